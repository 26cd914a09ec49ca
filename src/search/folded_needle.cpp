#include "search/folded_needle.hpp"

#include "base/byte_masks.hpp"
#include "base/unicode.hpp"
#include "parser/scratch_limit.hpp"
#include "search/folded_find.hpp"
#include "types/signature.hpp"

#include <algorithm>

namespace trawlex::search::matcher {

namespace {

constexpr std::string_view kKelvinSign = "\u212a";  // folds to k
constexpr std::string_view kLongS = "\u017f";       // folds to s

// An ASCII byte that every spelling of it writes as itself, in one case or the other.
bool shared_byte(unsigned char b) { return b < 0x80 && b != 'k' && b != 's'; }

// The signature of the runs of shared bytes only: a spelling of a letter beyond ASCII, or of k
// and s, may write other bytes there.
// The longest run is kept too.
std::uint64_t shared_signature(std::string_view folded, std::string& longest) {
    std::uint64_t out = 0;
    std::size_t at = 0;
    while (at < folded.size()) {
        while (at < folded.size() && !shared_byte(static_cast<unsigned char>(folded[at]))) ++at;
        std::size_t end = at;
        while (end < folded.size() && shared_byte(static_cast<unsigned char>(folded[end]))) ++end;
        out |= types::signature(folded.substr(at, end - at));
        if (end - at > longest.size()) longest.assign(folded.substr(at, end - at));
        at = end;
    }
    return out;
}

}  // namespace

FoldedNeedle::FoldedNeedle(std::string_view value) : folded_(base::simple_fold(value)) {
    signature_ = types::signature(folded_);
    for (const char c : folded_) {
        const auto b = static_cast<unsigned char>(c);
        if (shared_byte(b)) byte_signature_ |= types::signature_detail::kTables.bits[b];
    }
    if (!base::bytes::all_ascii(folded_)) {
        beyond_ascii_ = Beyond::any;
        loose_signature_ = shared_signature(folded_, longest_shared_run_);
        // Every spelling holds some byte beyond ASCII, whose bits are not known here.
        spelling_signature_ = 0;
        return;
    }
    const bool k = folded_.find('k') != std::string::npos;
    const bool s = folded_.find('s') != std::string::npos;
    if (!k && !s) return;
    beyond_ascii_ = Beyond::fold_to_k_s;
    loose_signature_ = shared_signature(folded_, longest_shared_run_);
    // A spelling that is not plain ASCII holds the Kelvin sign or the long s.
    const std::uint64_t kelvin = types::signature(kKelvinSign);
    const std::uint64_t long_s = types::signature(kLongS);
    spelling_signature_ = k && s ? (kelvin & long_s) : (k ? kelvin : long_s);
}

bool FoldedNeedle::found_in(std::string_view text) const {
    if (find_folded(text, folded_) != std::string_view::npos) return true;
    return beyond_ascii_ != Beyond::none && found_beyond_ascii(text);
}

bool FoldedNeedle::found_beyond_ascii(std::string_view text) const {
    if (base::bytes::all_ascii(text)) return false;
    if (beyond_ascii_ == Beyond::fold_to_k_s) {
        if (text.find(kKelvinSign) == std::string_view::npos && text.find(kLongS) == std::string_view::npos) {
            return false;
        }
    } else if (!longest_shared_run_.empty() && find_folded(text, longest_shared_run_) == std::string_view::npos) {
        return false;
    }
    thread_local std::string folded;
    folded.clear();
    base::append_simple_fold(folded, text);
    const bool found = folded.find(folded_) != std::string::npos;
    // One huge entry does not keep its copy for the lines after it.
    parser::release_if_large(folded);
    return found;
}

}  // namespace trawlex::search::matcher
