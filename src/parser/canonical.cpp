#include "parser/canonical.hpp"

#include "base/byte_masks.hpp"
#include "base/json_writer.hpp"
#include "base/unicode.hpp"
#include "parser/line_parts.hpp"
#include "parser/scratch_limit.hpp"
#include "text/ansi.hpp"

#include <cstring>

namespace trawlex::parser {

using formats::loader::FileType;
using formats::loader::LoadedFormat;

namespace {

void append_pair(std::string& out, std::string_view key, std::string_view value) {
    out.push_back(' ');
    out.append(key);
    out.push_back('=');
    if (value.find(' ') == std::string_view::npos) {
        out.append(value);
    } else {
        out.push_back('"');
        out.append(value);
        out.push_back('"');
    }
}

void append_head(std::string& out, types::LogLevel level, std::string_view message, const LoadedFormat& format) {
    out.append("level=");
    out.append(types::level_lower_name(level));
    thread_local std::string scratch;
    const std::string_view clean = strip_ansi(message, scratch);
    if (!clean.empty()) {
        const std::string& body_key = format.body_fields.front();
        append_pair(out, body_key, clean);
        if (body_key != "message") append_pair(out, "message", clean);
    }
    // A huge message's copy is not kept for the lines after it.
    release_if_large(scratch);
}

// Writes the head when the first field arrives: the parts are complete by then.
class CanonicalFields final : public FieldSink {
public:
    CanonicalFields(std::string& out, const LineParts& parts, const LoadedFormat& format)
        : out_(out), parts_(parts), format_(format) {}

    void text_field(std::string_view key, std::string_view value) override {
        head();
        append_pair(out_, key, value);
    }
    void json_field(std::string_view key, const JsonFieldValue& value) override {
        head();
        append_pair(out_, key, value.text());
    }
    void head() {
        if (head_written_) return;
        head_written_ = true;
        append_head(out_, parts_.level, parts_.message, format_);
    }

private:
    std::string& out_;
    const LineParts& parts_;
    const LoadedFormat& format_;
    bool head_written_ = false;
};

// Values only, each followed by a line end; the message comes last, once the parse is done.
class CanonicalValues final : public FieldSink {
public:
    explicit CanonicalValues(std::string& out) : out_(out) {}

    void text_field(std::string_view, std::string_view value) override { add(value); }
    void json_field(std::string_view, const JsonFieldValue& value) override { add(value.text()); }
    void add(std::string_view value) {
        out_.append(value);
        out_.push_back('\n');
    }

private:
    std::string& out_;
};

// The set bits of a mask that has few: a block opens or closes a value or two, and the build
// counts bits by a call.
int few_bits(std::uint64_t mask) {
    int n = 0;
    for (; mask != 0; mask &= mask - 1) ++n;
    return n;
}

}  // namespace

bool canonical_prefix_into(std::string_view line, const LoadedFormat& format, std::string& out) {
    out.clear();
    if (format.file_type == FileType::plaintext) return false;
    LineParts parts;
    CanonicalFields sink(out, parts, format);
    if (!parse_parts(base::trim_white_space_start(line), format, Detail::full, parts, &sink)) {
        out.clear();
        return false;
    }
    sink.head();
    return true;
}

bool canonical_values_into(std::string_view line, const LoadedFormat& format, std::string& out) {
    out.clear();
    if (format.file_type == FileType::plaintext) return false;
    LineParts parts;
    CanonicalValues sink(out);
    if (!parse_parts(base::trim_white_space_start(line), format, Detail::full, parts, &sink)) {
        out.clear();
        return false;
    }
    thread_local std::string scratch;
    const std::string_view clean = strip_ansi(parts.message, scratch);
    if (!clean.empty()) sink.add(clean);
    release_if_large(scratch);
    return true;
}

std::optional<std::string> canonical_prefix(std::string_view line, const LoadedFormat& format) {
    std::string out;
    if (!canonical_prefix_into(line, format, out)) return std::nullopt;
    return out;
}

PrefixVocabulary prefix_vocabulary(const LoadedFormat& format) {
    using Closure = PrefixVocabulary::Closure;
    PrefixVocabulary out;
    // Plain-text lines have no prefix. JSON values are decoded and numbers rewritten, so only
    // some lines keep their bytes; logfmt values are the line's own bytes, escapes as written.
    switch (format.file_type) {
        case FileType::plaintext: return out;
        case FileType::text: out.closure = Closure::unescaped; break;
        case FileType::logfmt: out.closure = Closure::unescaped; break;
        case FileType::json: out.closure = Closure::json_verbatim; break;
    }
    out.keys.emplace_back("level");
    out.keys.emplace_back("message");
    if (!format.body_fields.empty()) out.keys.push_back(format.body_fields.front());
    if (format.file_type == FileType::text) {
        for (const auto& pattern : format.patterns) {
            for (const auto& field : pattern.field_groups) out.keys.push_back(field.first);
        }
    }
    out.words = out.keys;
    for (std::size_t level = 0; level < types::kLevelCount; ++level) {
        out.words.emplace_back(types::level_lower_name(static_cast<types::LogLevel>(level)));
    }
    // Other formats' keys come from the line, so their word list is not all a prefix adds.
    out.closed = format.file_type == FileType::text;
    return out;
}

bool json_values_verbatim(std::string_view line, bool beyond_ascii) {
    using namespace base::bytes;
    using Lanes = base::bytes::Lanes;
    constexpr int kMaxDepth = 64;
    constexpr int kMaxDigits = 18;
    constexpr std::size_t npos = std::string_view::npos;
    // The line end is no part of the parsed text.
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
    // Masks over 64 bytes at a time: without escapes a string runs from a quote to the next, and
    // only the bytes outside strings are tokens the reader may write anew.
    std::uint64_t open_string = 0;  // all ones while a string runs on from the block before
    bool digit_before = false;      // the byte before the block is a digit outside strings
    bool minus_before = false;
    int digits = 0;  // the run of digits that reaches the block's start
    int depth = 0;
    std::size_t last_quote = npos;
    std::size_t first_string_tab = npos;
    bool ends_in_string = false;
    for (std::size_t at = 0; at < line.size(); at += kBlock) {
        const Block block(line.data() + at, line.size() - at);
        const std::uint64_t valid = block.valid();
        // Escapes are decoded and control bytes escaped again; beyond ASCII the search folds
        // letters its own way.
        const std::uint64_t low = block.mask([](Lanes v) { return v < 0x20; }) & valid;
        std::uint64_t tabs = 0;
        if (low != 0) {
            tabs = block.equal('\t') & valid;
            if ((low & ~tabs) != 0) return false;
        }
        const std::uint64_t unsafe = beyond_ascii ? block.equal('\\')
                                                  : block.mask([](Lanes v) { return (v >= 0x80) | (v == '\\'); });
        if ((unsafe & valid) != 0) return false;
        const std::uint64_t quotes = block.equal('"');
        const std::uint64_t strings = prefix_xor(quotes) ^ open_string;  // opening quotes and insides
        open_string = (strings >> 63) != 0 ? ~std::uint64_t{0} : 0;
        ends_in_string = ((strings >> (block.size() - 1)) & 1) != 0;
        if (quotes != 0) last_quote = at + 63 - static_cast<std::size_t>(__builtin_clzll(quotes));
        // A tab in a string is escaped when written again.
        if ((tabs & strings) != 0 && first_string_tab == npos) {
            first_string_tab = at + static_cast<std::size_t>(__builtin_ctzll(tabs & strings));
        }
        const std::uint64_t outside = ~(strings | quotes) & valid;
        const std::uint64_t digit = block.mask([](Lanes v) { return (v - '0') < 10; }) & outside;
        // Setting bit 5 folds '[' onto '{', ']' onto '}' and 'E' onto 'e'.
        const std::uint64_t opens = block.mask([](Lanes v) { return (v | 0x20) == '{'; }) & outside;
        const std::uint64_t closes = block.mask([](Lanes v) { return (v | 0x20) == '}'; }) & outside;
        // Outside strings most blocks hold nothing but digits, colons, commas and braces.
        const std::uint64_t other =
            outside & ~(digit | opens | closes | block.mask([](Lanes v) { return (v == ':') | (v == ','); }));
        const std::uint64_t after_digit = digit << 1 | (digit_before ? 1 : 0);
        std::uint64_t minus = 0;
        std::uint64_t spaces = 0;
        if (other != 0) {
            // Numbers are written again from their value.
            if ((block.mask([](Lanes v) { return (v == '.') | (v == '+'); }) & other) != 0) return false;
            if ((block.mask([](Lanes v) { return (v | 0x20) == 'e'; }) & other & after_digit) != 0) return false;
            minus = block.equal('-') & other;
            spaces = (block.equal(' ') | tabs) & other;
        }
        const std::uint64_t after_minus = minus << 1 | (minus_before ? 1 : 0);
        if (after_minus != 0 && (block.equal('0') & outside & after_minus) != 0) return false;
        digit_before = (digit >> 63) != 0;
        minus_before = (minus >> 63) != 0;
        // Runs of digits, one reaching in from the block before.
        int carried = digits;
        digits = 0;
        for (std::uint64_t rest = digit; rest != 0;) {
            const int start = __builtin_ctzll(rest);
            const std::uint64_t from = rest >> start;
            const int length = ~from == 0 ? 64 : __builtin_ctzll(~from);
            const int run = length + (start == 0 ? carried : 0);
            if (run > kMaxDigits) return false;
            if (start + length >= 64) {
                digits = run;
                break;
            }
            rest &= ~(((std::uint64_t{1} << length) - 1) << start);
        }
        // A nested value is written again without its white space, which joins its tokens.
        const int deepest = depth + few_bits(opens);
        if (deepest <= kMaxDepth && (spaces == 0 || deepest < 2)) {
            depth = deepest - few_bits(closes);
            continue;
        }
        for (std::uint64_t events = opens | closes | spaces; events != 0; events &= events - 1) {
            const std::uint64_t bit = events & (~events + 1);
            if ((opens & bit) != 0) {
                if (++depth > kMaxDepth) return false;
            } else if ((closes & bit) != 0) {
                --depth;
            } else if (depth >= 2) {
                return false;
            }
        }
    }
    // A string left open does not parse (no prefix): a tab in it does not count.
    if (first_string_tab == npos) return true;
    return ends_in_string && first_string_tab > last_quote;
}

namespace text {

std::string canonical_search_text(const types::LogEntry& entry, const LoadedFormat& format) {
    std::string out;
    append_head(out, entry.level, entry.message, format);
    for (const auto& [key, value] : entry.fields) {
        if (value.is_string()) append_pair(out, key, value.as_string());
        else append_pair(out, key, base::to_json_text(value));
    }
    return out;
}

}  // namespace text

}  // namespace trawlex::parser
