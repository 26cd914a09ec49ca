/*
 * Picks the JSON, logfmt, text or plain-text parser by the format's file type and turns the parts
 * it returns into a LogEntry. parse_line asks for full detail, so fields go straight into the
 * entry's own map during the parse, while the remaining parts come back as views and are copied
 * afterwards. line_matches_format makes its own lighter test and builds no entry.
 */
#include "parser/parse_line.hpp"

#include "base/unicode.hpp"
#include "parser/line_parts.hpp"
#include "text/detector.hpp"

#include <re2/re2.h>

namespace trawlex::parser {

using formats::loader::FileType;
using formats::loader::LoadedFormat;

namespace {

// Keeps a reference to the map, so the entry must outlive the sink; repeated keys are appended as
// they come.
class EntryFields final : public FieldSink {
public:
    explicit EntryFields(types::FieldMap& fields) : fields_(fields) {}
    void text_field(std::string_view key, std::string_view value) override {
        fields_.emplace_back(std::string(key), base::Json(value));
    }
    void json_field(std::string_view key, const JsonFieldValue& value) override {
        fields_.emplace_back(std::string(key), value.value());
    }

private:
    types::FieldMap& fields_;
};

}  // namespace

bool parse_parts(std::string_view line, const LoadedFormat& format, Detail detail, LineParts& out, FieldSink* fields,
                 std::optional<types::Timestamp> reference) {
    // The parsers set only what they find, so a reused out would otherwise keep the previous
    // line's time or level.
    out = LineParts{};
    switch (format.file_type) {
        case FileType::json: return json::parse_json_parts(line, format, detail, out, fields, reference);
        case FileType::logfmt: return logfmt::parse_logfmt_parts(line, format, detail, out, fields, reference);
        case FileType::text:
            return !format.patterns.empty() && text::parse_text_parts(line, format, detail, out, fields, reference);
        case FileType::plaintext: return parse_plaintext_parts(line, out);
    }
    return false;
}

std::optional<types::LogEntry> parse_line(std::string_view line, const base::Uuid& source_id, std::uint64_t seq,
                                          const LoadedFormat& format, std::optional<types::Timestamp> reference) {
    types::LogEntry entry;
    EntryFields sink(entry.fields);
    LineParts parts;
    if (!parse_parts(line, format, Detail::full, parts, &sink, reference)) return std::nullopt;
    entry.seq = seq;
    entry.timestamp = parts.timestamp.value_or(types::Timestamp::now());
    // A time that was found but could not be read keeps its raw text here, though the instant
    // above is the current time.
    if (parts.timestamp_raw) entry.timestamp_raw = std::string(*parts.timestamp_raw);
    entry.level = parts.level;
    entry.message = std::string(parts.message);
    entry.source_id = source_id;
    entry.raw = std::string(line);
    entry.format = format.name;
    return entry;
}

bool line_matches_format(std::string_view line, const LoadedFormat& format) {
    switch (format.file_type) {
        // Only the first character after white space counts; the JSON itself is not parsed.
        case FileType::json: return base::trim_white_space_start(line).starts_with('{');
        case FileType::logfmt: return detector::is_logfmt_shaped(line);
        case FileType::text:
        case FileType::plaintext:
            for (const auto& p : format.patterns) {
                // The match is unanchored: a pattern without ^ may also match in mid-line.
                if (RE2::PartialMatch(re2::StringPiece(line.data(), line.size()), *p.regex)) return true;
            }
            // As the text parser reads it: a line that begins with the format's time.
            return format.file_type == FileType::text && !format.patterns.empty() &&
                   format.parse_leading_timestamp(line).has_value();
    }
    return false;
}

}  // namespace trawlex::parser
