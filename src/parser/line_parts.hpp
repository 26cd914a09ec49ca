#pragma once
// The parts of one parsed line, before they become a LogEntry or a canonical search text.
// Views point into the line or into per-thread scratch space: they stay valid until the next
// parse on the same thread.

#include "base/json.hpp"
#include "formats/loaded_format.hpp"
#include "types/log_level.hpp"
#include "types/timestamp.hpp"

#include <optional>
#include <string_view>

namespace trawlex::parser {

// How much of a line a caller needs; less is faster.
enum class Detail {
    time_level,  // timestamp (with its raw text) and level: what indexing needs
    message,     // and the message
    full,        // and every field
};

struct LineParts {
    std::optional<types::Timestamp> timestamp;  // empty: no readable timestamp (callers use now)
    std::optional<std::string_view> timestamp_raw;
    types::LogLevel level = types::LogLevel::Unknown;
    std::string_view message;
};

// A JSON member handed to a field sink.
class JsonFieldValue {
public:
    virtual ~JsonFieldValue() = default;
    // A string's own text, or any other value's compact JSON text.
    virtual std::string_view text() const = 0;
    virtual base::Json value() const = 0;
};

// Receives the fields of a line (Detail::full), after the timestamp, level and message are set.
class FieldSink {
public:
    virtual ~FieldSink() = default;
    virtual void text_field(std::string_view key, std::string_view value) = 0;
    virtual void json_field(std::string_view key, const JsonFieldValue& value) = 0;
};

// Parses a line by its format's kind. False when the line gives no entry (a JSON line that is
// not an object, a text line that no pattern matches and that does not begin with a time of its
// format). A time without a year is read against
// `reference` (the time its source recorded for that; see TimestampLayout::parse).
bool parse_parts(std::string_view line, const formats::loader::LoadedFormat& format, Detail detail, LineParts& out,
                 FieldSink* fields = nullptr, std::optional<types::Timestamp> reference = std::nullopt);

namespace json {
bool parse_json_parts(std::string_view line, const formats::loader::LoadedFormat& format, Detail detail,
                      LineParts& out, FieldSink* fields, std::optional<types::Timestamp> reference);
}
namespace logfmt {
bool parse_logfmt_parts(std::string_view line, const formats::loader::LoadedFormat& format, Detail detail,
                        LineParts& out, FieldSink* fields, std::optional<types::Timestamp> reference);
}
namespace text {
bool parse_text_parts(std::string_view line, const formats::loader::LoadedFormat& format, Detail detail,
                      LineParts& out, FieldSink* fields, std::optional<types::Timestamp> reference);
}
bool parse_plaintext_parts(std::string_view line, LineParts& out);

}  // namespace trawlex::parser
