/*
 * Turns a definition text into its one format, reads single lines with that format, and renders
 * times as RFC 3339 text so that tests compare strings. A test that expects the current time
 * builds a NowWindow before the parse and asks it about the entry's timestamp afterwards.
 */
#pragma once
// Formats and small helpers shared by the parser tests.

#include "base/uuid.hpp"
#include "formats/loader.hpp"
#include "formats/registry.hpp"
#include "parser/parse_line.hpp"
#include "types/log_entry.hpp"
#include "types/timestamp.hpp"
#include "support/builtin_format.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace trawlex::testing {

using formats::loader::FormatPtr;
using formats::loader::LoadedFormat;


// The single format that a definition file text holds.
inline FormatPtr format_from_json(std::string_view text) {
    auto loaded = formats::loader::parse_format_file(text);
    // A bad definition throws here, so a test stops before it dereferences a format that does not
    // exist.
    if (!loaded) throw std::logic_error("definition text does not load: " + loaded.error().message);
    if (loaded->size() != 1) throw std::logic_error("definition text holds " + std::to_string(loaded->size()) + " formats");
    return loaded->front();
}

inline std::optional<types::LogEntry> parse(std::string_view line, const LoadedFormat& format) {
    return parser::parse_line(line, base::Uuid::nil(), 0, format);
}

inline std::optional<std::string> iso(const std::optional<types::Timestamp>& ts) {
    // An absent time stays absent, so a comparison can tell it from every time that was read.
    if (!ts) return std::nullopt;
    return types::format_rfc3339(*ts);
}
inline std::string iso(const types::Timestamp& ts) { return types::format_rfc3339(ts); }

// Brackets a parse whose timestamp must be the current time.
class NowWindow {
public:
    NowWindow() : before_(types::Timestamp::now()) {}
    ::testing::AssertionResult contains(const types::Timestamp& ts) const {
        const types::Timestamp after = types::Timestamp::now();
        // Both ends are inclusive, since two clock reads may return the same instant.
        if (before_ <= ts && ts <= after) return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << iso(ts) << " is not the current time (between " << iso(before_)
                                             << " and " << iso(after) << ")";
    }

private:
    types::Timestamp before_;
};

}  // namespace trawlex::testing
