#include "parser/canonical.hpp"

#include "base/json_writer.hpp"
#include "base/unicode.hpp"
#include "parser/ansi.hpp"
#include "parser/line_parts.hpp"
#include "parser/scratch_limit.hpp"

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

bool json_values_verbatim(std::string_view line) {
    constexpr int kMaxDepth = 64;
    constexpr int kMaxDigits = 18;
    // The line end is no part of the parsed text.
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
    // Escapes are decoded and control bytes escaped again; beyond ASCII the search folds letters
    // its own way. One pass the compiler turns into vector operations.
    unsigned char high = 0;
    bool odd = false;
    for (const char ch : line) {
        const auto c = static_cast<unsigned char>(ch);
        high |= c;
        odd |= c == '\\' || (c < 0x20 && c != '\t');
    }
    if (high >= 0x80 || odd) return false;
    int depth = 0;
    int digits = 0;
    char previous = 0;
    const char* p = line.data();
    const char* const end = p + line.size();
    while (p < end) {
        const char c = *p++;
        if (c == '"') {
            // A string holds no escape here, so it ends at the next quote; a tab in it is escaped
            // when written again.
            const auto* close = static_cast<const char*>(std::memchr(p, '"', static_cast<std::size_t>(end - p)));
            if (close == nullptr) return true;  // does not parse: no prefix
            if (std::memchr(p, '\t', static_cast<std::size_t>(close - p)) != nullptr) return false;
            p = close + 1;
            digits = 0;
            previous = '"';
            continue;
        }
        switch (c) {
            case '{':
            case '[':
                if (++depth > kMaxDepth) return false;
                break;
            case '}':
            case ']': --depth; break;
            // A nested value is written again without its white space, which joins its tokens.
            case ' ':
            case '\t':
                if (depth >= 2) return false;
                break;
            // Numbers are written again from their value.
            case '.':
            case '+': return false;
            case 'e':
            case 'E':
                if (previous >= '0' && previous <= '9') return false;
                break;
            default: break;
        }
        if (c >= '0' && c <= '9') {
            if (c == '0' && previous == '-') return false;
            if (++digits > kMaxDigits) return false;
        } else {
            digits = 0;
        }
        previous = c;
    }
    return true;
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
