#include "entries/entry_text.hpp"

#include "base/unicode.hpp"
#include "parser/line_parts.hpp"
#include "parser/parse_line.hpp"

#include <fmt/format.h>

#include <vector>

namespace trawlex::entries {

namespace {

// Lines split at line feeds; a carriage return before a line feed goes with it, and a final
// line feed does not start another line.
std::vector<std::string_view> split_lines(std::string_view text) {
    std::vector<std::string_view> lines;
    std::size_t pos = 0;
    while (pos < text.size()) {
        const std::size_t nl = text.find('\n', pos);
        if (nl == std::string_view::npos) {
            lines.push_back(text.substr(pos));
            break;
        }
        std::string_view line = text.substr(pos, nl - pos);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.push_back(line);
        pos = nl + 1;
    }
    return lines;
}

std::string_view first_line(const std::vector<std::string_view>& lines) {
    return base::trim_white_space(lines.empty() ? std::string_view{} : lines.front());
}

// Continuation lines follow the first line's message as they stand, empty ones included.
void append_continuation(std::string& message, const std::vector<std::string_view>& lines) {
    for (std::size_t i = 1; i < lines.size(); ++i) {
        message += '\n';
        message += lines[i];
    }
}

base::Error parse_failure(std::uint64_t start) {
    return base::make_error(fmt::format("failed to parse line at offset {}", start));
}

// An entry whose first line the format does not parse (lines that came after the entry they
// continue was shown start one of their own) is shown as its text; an empty text shows nothing.
bool has_text(const std::vector<std::string_view>& lines) {
    for (const std::string_view line : lines) {
        if (!base::trim_white_space(line).empty()) return true;
    }
    return false;
}

std::string unparsed_message(const std::vector<std::string_view>& lines) {
    std::string message(first_line(lines));
    append_continuation(message, lines);
    return message;
}

std::string_view without_final_line_feeds(std::string_view text) {
    while (!text.empty() && text.back() == '\n') text.remove_suffix(1);
    return text;
}

}  // namespace

std::string extract_message(std::string_view line, const formats::loader::LoadedFormat& format) {
    const std::string_view trimmed = base::trim_white_space(line);
    parser::LineParts parts;
    if (!parser::parse_parts(trimmed, format, parser::Detail::message, parts)) return std::string(trimmed);
    return std::string(parts.message);
}

base::Result<types::LogEntry> parse_entry_text(std::string_view text, std::uint64_t start,
                                              const formats::loader::LoadedFormat& format,
                                              const base::Uuid& source_id, std::uint64_t seq) {
    const auto lines = split_lines(text);
    auto entry = parser::parse_line(first_line(lines), source_id, seq, format);
    if (!entry) {
        if (!has_text(lines)) return parse_failure(start);
        // Its time is the index entry's (take_index_time); it has no level and no fields.
        types::LogEntry unparsed;
        unparsed.seq = seq;
        unparsed.source_id = source_id;
        unparsed.message = unparsed_message(lines);
        unparsed.raw = std::string(without_final_line_feeds(text));
        unparsed.format = format.name;
        return unparsed;
    }
    if (lines.size() > 1) {
        append_continuation(entry->message, lines);
        entry->raw = std::string(without_final_line_feeds(text));
    }
    return std::move(*entry);
}

void take_index_time(types::LogEntry& entry, std::int64_t timestamp_ms) {
    if (entry.timestamp.to_millis() == timestamp_ms) return;
    if (auto indexed = types::Timestamp::from_millis(timestamp_ms)) entry.timestamp = *indexed;
}

base::Result<std::string> entry_text_message(std::string_view text, std::uint64_t start,
                                             const formats::loader::LoadedFormat& format) {
    const auto lines = split_lines(text);
    parser::LineParts parts;
    if (!parser::parse_parts(first_line(lines), format, parser::Detail::message, parts)) {
        if (!has_text(lines)) return parse_failure(start);
        return unparsed_message(lines);
    }
    std::string message(parts.message);
    append_continuation(message, lines);
    return message;
}

}  // namespace trawlex::entries
