/*
 * Gives a matcher the text to test for one line, computing the costly parts on first request and
 * keeping the results. text(), head(), has_prefix() and head_signature() go through build(), which
 * joins prefix and line in the caller's buffer; decoded_values() parses separately into a
 * per-thread string. The views borrow the line, that buffer or that string, so they hold only
 * while these stay unchanged.
 */
#include "search/match_input.hpp"

#include "base/byte_masks.hpp"
#include "formats/loaded_format.hpp"
#include "parser/canonical.hpp"
#include "parser/scratch_limit.hpp"
#include "types/signature.hpp"

namespace trawlex::search::matcher {

MatchInput::MatchInput(std::string_view line, std::uint64_t signature, const formats::loader::LoadedFormat* format,
                       std::string& buffer, std::string_view continuation)
    : line_(line), continuation_(continuation), signature_(signature), format_(format), buffer_(buffer) {}

// format_ stays null here, so decoded_values() is empty for such an input.
MatchInput::MatchInput(std::string_view line, std::uint64_t signature, std::optional<std::string_view> prefix,
                       std::string& buffer)
    : line_(line), signature_(signature), given_prefix_(prefix), buffer_(buffer) {}

void MatchInput::build() {
    if (built_) return;
    built_ = true;
    bool have = false;
    if (given_prefix_) {
        buffer_.assign(*given_prefix_);
        have = true;
    } else if (format_ != nullptr) {
        have = parser::canonical_prefix_into(bare_line(), *format_, buffer_);
    }
    // buffer_ may still hold other text at this point; a head_length_ of 0 makes text() return
    // line_ instead.
    if (!have) return;
    buffer_.push_back(' ');
    // The joining space is counted, so even an empty prefix gives 1, and 0 can stand for no
    // prefix.
    head_length_ = buffer_.size();
    buffer_.append(line_);
}

bool MatchInput::has_prefix() {
    build();
    return head_length_ != 0;
}

std::string_view MatchInput::text() {
    build();
    return head_length_ == 0 ? line_ : std::string_view(buffer_);
}

std::string_view MatchInput::head() {
    build();
    return std::string_view(buffer_).substr(0, head_length_);
}

// Sixteen bytes at a time: the OR of them all and whether any is the escape byte.
MatchInput::LineBytes MatchInput::scan_bytes(std::string_view text) {
    using base::bytes::Lanes;
    const std::size_t n = text.size();
    const Lanes escape_byte = base::bytes::splat(0x1b);
    Lanes high{};
    Lanes escapes{};
    std::size_t i = 0;
    for (; i + 16 <= n; i += 16) {
        const Lanes v = base::bytes::load(text.data() + i);
        high |= v;
        escapes |= reinterpret_cast<Lanes>(v == escape_byte);
    }
    unsigned char any_high = 0;
    bool escape = false;
    for (int lane = 0; lane < 16; ++lane) {
        any_high |= high[lane];
        escape |= escapes[lane] != 0;
    }
    for (; i < n; ++i) {
        any_high |= static_cast<unsigned char>(text[i]);
        escape |= text[i] == '\x1b';
    }
    // A byte beyond ASCII has its top bit set and the OR keeps that bit, so one test covers the
    // whole text.
    return LineBytes{!escape, any_high < 0x80};
}

const MatchInput::LineBytes& MatchInput::scan_line() {
    if (!line_bytes_) line_bytes_ = scan_bytes(line_);
    return *line_bytes_;
}

bool MatchInput::continuation_plain_ascii() {
    if (!continuation_ascii_) continuation_ascii_ = scan_bytes(continuation_).ascii;
    return *continuation_ascii_;
}

bool MatchInput::line_json_verbatim() {
    if (!json_verbatim_) json_verbatim_ = parser::json_values_verbatim(line_);
    return *json_verbatim_;
}

bool MatchInput::values_are_line_bytes() const {
    using formats::loader::FileType;
    return format_ != nullptr && (format_->file_type == FileType::text || format_->file_type == FileType::logfmt);
}

std::string_view MatchInput::decoded_values() {
    if (decoded_values_) return *decoded_values_;
    // Stored before the cases below, so that each early return and a failed parse leave a cached
    // empty result.
    decoded_values_ = std::string_view();
    if (format_ == nullptr) return *decoded_values_;
    using formats::loader::FileType;
    switch (format_->file_type) {
        case FileType::plaintext: return *decoded_values_;
        // Captured values and logfmt values are the line's own bytes; only the removal of an
        // ANSI escape from the message joins bytes that the line keeps apart.
        case FileType::text:
        case FileType::logfmt:
            if (line_unescaped()) return *decoded_values_;
            break;
        case FileType::json:
            if (parser::json_values_verbatim(line_, true)) return *decoded_values_;
            break;
    }
    thread_local std::string values;
    // Done before reuse rather than after parsing, because the returned view points into this
    // string; the next input parsed on this thread overwrites it.
    parser::release_if_large(values);
    if (parser::canonical_values_into(bare_line(), *format_, values)) decoded_values_ = std::string_view(values);
    return *decoded_values_;
}

std::uint64_t MatchInput::head_signature() {
    if (!head_signature_) {
        build();
        // One byte past the head adds the pair of joining space and first line byte: prefix ab and
        // line cd sign "ab c". For an empty line substr() stops at the end.
        head_signature_ = head_length_ == 0 ? 0 : types::signature(text().substr(0, head_length_ + 1));
    }
    return *head_signature_;
}

}  // namespace trawlex::search::matcher
