#pragma once
// One entry as the matcher sees it: its first line as read, the entry's stored signature, the
// text field comparisons and regular expressions test, which is the line's canonical prefix, one
// space and the line (or the line alone when it has no prefix), and the entry's continuation
// lines, which only text terms and regular expressions read. Text terms read the entry's own
// text: its lines, and the values its parse decodes where they differ from the line's bytes. The
// prefix and the values are each built at most once, and only when a term asks for them.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace trawlex::formats::loader {
struct LoadedFormat;
}

namespace trawlex::search::matcher {

class MatchInput {
public:
    // `line` as read, line end included; `format` the source's format, or null when none is
    // known. `buffer` holds the built text and may be reused from line to line. `continuation`:
    // the lines after the first, each with its line end but the last; empty for one line.
    MatchInput(std::string_view line, std::uint64_t signature, const formats::loader::LoadedFormat* format,
               std::string& buffer, std::string_view continuation = {});
    // A line whose prefix is already known (none: the line alone is tested).
    MatchInput(std::string_view line, std::uint64_t signature, std::optional<std::string_view> prefix,
               std::string& buffer);

    std::string_view line() const { return line_; }
    std::string_view continuation() const { return continuation_; }
    // Whether every byte of the continuation lines is ASCII.
    bool continuation_plain_ascii();
    // The line without its "\n", as the prefix is parsed from it; a "\r" before it stays.
    std::string_view bare_line() const {
        std::string_view bare = line_;
        if (!bare.empty() && bare.back() == '\n') bare.remove_suffix(1);
        return bare;
    }
    // Whether the line holds no ANSI escape byte (its prefix then holds its bytes unchanged).
    bool line_unescaped() { return scan_line().unescaped; }
    // The same, and every byte is ASCII.
    bool line_plain_ascii() { return scan_line().unescaped && scan_line().ascii; }
    // Whether the line, read as JSON, gives its prefix its keys and values as written
    // (parser::json_values_verbatim).
    bool line_json_verbatim();
    std::uint64_t signature() const { return signature_; }

    // The values of the line's prefix, each followed by "\n" (parser::canonical_values_into),
    // where the parse may have decoded them; empty where the line holds them as written (no JSON
    // escape, no ANSI escape) or gives none.
    std::string_view decoded_values();
    // Whether every byte of decoded_values() is a byte of the line: the values of text and
    // logfmt lines are cut from it, and only ANSI escapes are taken out.
    bool values_are_line_bytes() const;

    // Whether the tested text carries a prefix before the line.
    bool has_prefix();
    // The whole tested text.
    std::string_view text();
    // The prefix and its joining space, at the start of text(); empty without a prefix.
    std::string_view head();
    // The signature of the head and the line's first byte: with the stored signature it covers
    // every byte and byte pair of text().
    std::uint64_t head_signature();

private:
    struct LineBytes {
        bool unescaped;
        bool ascii;
    };
    static LineBytes scan_bytes(std::string_view text);
    void build();
    const LineBytes& scan_line();

    std::string_view line_;
    std::string_view continuation_;
    std::uint64_t signature_;
    const formats::loader::LoadedFormat* format_ = nullptr;
    std::optional<std::string_view> given_prefix_;
    std::string& buffer_;
    bool built_ = false;
    std::size_t head_length_ = 0;  // 0: no prefix
    std::optional<std::uint64_t> head_signature_;
    std::optional<LineBytes> line_bytes_;
    std::optional<bool> json_verbatim_;
    std::optional<bool> continuation_ascii_;
    std::optional<std::string_view> decoded_values_;
};

}  // namespace trawlex::search::matcher
