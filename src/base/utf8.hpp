#pragma once
// Strict UTF-8 checking and lossy decoding (one U+FFFD per maximal invalid subpart).

#include <cstddef>
#include <string>
#include <string_view>

namespace trawlex::base {

inline constexpr std::string_view kReplacementChar = "\xEF\xBF\xBD";
inline constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// `text` without a leading UTF-8 byte-order mark. Text that begins a file or a stream (at offset
// 0) is read so; its offsets still count the mark's bytes.
inline std::string_view without_byte_order_mark(std::string_view text) {
    if (text.starts_with(kByteOrderMark)) text.remove_prefix(kByteOrderMark.size());
    return text;
}

// Length of the well-formed UTF-8 sequence starting at s[i], or 0 when the bytes there do not
// begin one. `*subpart` (optional) receives the length of the maximal subpart to replace.
std::size_t utf8_sequence_length(std::string_view s, std::size_t i, std::size_t* subpart = nullptr);

bool is_valid_utf8(std::string_view s);

// Appends `in` to `out`, each maximal invalid subpart replaced by U+FFFD.
void append_lossy_utf8(std::string& out, std::string_view in);

// The lossy decoding of `in` as a new string.
std::string decode_lossy_utf8(std::string_view in);

// Decodes the code point at s[i] and advances i; an invalid byte yields U+FFFD and advances by
// its maximal subpart.
char32_t next_code_point(std::string_view s, std::size_t& i);

// Appends the UTF-8 form of a code point (U+FFFD for surrogates and values past U+10FFFF).
void append_code_point(std::string& out, char32_t cp);

}  // namespace trawlex::base
