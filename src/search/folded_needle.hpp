#pragma once
// A text term's needle, matched across letter case for every letter by Unicode simple case
// folding, as the expressions' "(?i)" folds. The text is searched as read with ASCII folded
// first (the common case costs no copy); only a text that may hold a letter beyond ASCII in
// another case is folded whole.

#include <cstdint>
#include <string>
#include <string_view>

namespace trawlex::search::matcher {

class FoldedNeedle {
public:
    FoldedNeedle() = default;
    // `value` as the user typed it.
    explicit FoldedNeedle(std::string_view value);

    const std::string& text() const { return folded_; }  // simple-folded
    bool empty() const { return folded_.empty(); }

    // How a text with this stored signature may hold the needle: its bits cover the bytes and
    // byte pairs of the needle as folded (ascii), or only those that every spelling shares (beyond:
    // the text may hold it only through a letter beyond ASCII).
    enum class Fit : std::uint8_t { none, ascii, beyond };
    Fit fit(std::uint64_t signature) const {
        if ((signature_ & ~signature) == 0) return Fit::ascii;
        if (beyond_ascii_ != Beyond::none && (loose_signature_ & ~signature) == 0 &&
            (spelling_signature_ & ~signature) == 0) {
            return Fit::beyond;
        }
        return Fit::none;
    }
    // The same for a text whose bytes all stand in the signed text, in any order (the values of
    // a text line, cut from it): only single bytes count.
    bool bytes_allowed(std::uint64_t signature) const { return (byte_signature_ & ~signature) == 0; }
    // Whether `text` (UTF-8) holds the needle once both are folded. The empty needle is in
    // every text.
    bool found_in(std::string_view text) const;
    // The same where the signature fit is `fit` (not none).
    bool found_in(std::string_view text, Fit fit) const {
        return fit == Fit::ascii ? found_in(text) : found_beyond_ascii(text);
    }

private:
    // Whether the text holds the needle through a spelling that is not plain ASCII.
    bool found_beyond_ascii(std::string_view text) const;

    // What a text must hold for a spelling beyond ASCII to match.
    enum class Beyond : std::uint8_t {
        none,       // ASCII letters other than k and s: the ASCII folding decides
        fold_to_k_s,  // k or s, which the Kelvin sign and the long s fold to
        any,        // a letter beyond ASCII
    };
    std::string folded_;
    std::uint64_t signature_ = 0;        // of the folded needle as written
    std::uint64_t loose_signature_ = 0;  // of its bytes that every spelling shares
    std::uint64_t spelling_signature_ = 0;  // bits that a spelling beyond ASCII brings along
    std::uint64_t byte_signature_ = 0;      // the single-byte bits of the shared bytes
    Beyond beyond_ascii_ = Beyond::none;
    std::string longest_shared_run_;  // every spelling holds it, ASCII case aside
};

}  // namespace trawlex::search::matcher
