/*
 * Gives the format tests a short way from definition text or sample files to values they can
 * compare. Definition text goes through load_file, which load_one builds on, and the small list
 * functions then reduce the loaded formats to names, levels or pattern texts in their stored
 * order. Sample files go through data_path, read_file and split_lines. Most failures here are
 * recorded without stopping the test, so callers still have to check for null or empty results.
 */
#pragma once
// Shared helpers of the format tests.

#include "formats/loaded_format.hpp"
#include "formats/loader.hpp"
#include "support/log_capture.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace trawlex::formats_test {

using formats::loader::FileType;
using formats::loader::FormatPtr;
using formats::loader::LoadedFormat;

// There is no default label, so compilers that check enum switches can point out a missing
// enumerator; "?" covers values outside the list.
inline const char* file_type_name(FileType t) {
    switch (t) {
        case FileType::text: return "text";
        case FileType::json: return "json";
        case FileType::logfmt: return "logfmt";
        case FileType::plaintext: return "plaintext";
    }
    return "?";
}

// Texts that the "formats" logger wrote while `capture` lived.
inline std::vector<std::string> formats_log(const testing::LogCapture& capture) {
    std::vector<std::string> out;
    for (const auto& e : capture.events()) {
        if (e.logger == "formats") out.push_back(e.text);
    }
    return out;
}

// The formats of one definition file; the file must be a JSON object.
inline std::vector<FormatPtr> load_file(std::string_view text) {
    auto result = formats::loader::parse_format_file(text);
    // The error is read only when the parse failed, since a successful result has none to give.
    EXPECT_TRUE(result.ok()) << "parse_format_file failed: " << (result.ok() ? "" : result.error().message);
    if (!result.ok()) return {};
    // Moving the result lets the list be moved out of it instead of copied.
    return std::move(result).value();
}

// The one format that a file holding `{"<name>": <definition>}` gives (null when none).
inline FormatPtr load_one(std::string_view name, std::string_view definition) {
    // Both parts are pasted in unescaped, so the name must need no JSON escaping and the
    // definition must itself be JSON.
    const std::string text = "{\"" + std::string(name) + "\": " + std::string(definition) + "}";
    auto formats = load_file(text);
    EXPECT_EQ(formats.size(), 1u) << text;
    // The failed EXPECT_EQ does not end the function, and front() on an empty list would be
    // undefined.
    if (formats.size() != 1) return nullptr;
    return formats.front();
}

inline std::vector<std::string> names_of(const std::vector<FormatPtr>& formats) {
    std::vector<std::string> out;
    for (const auto& f : formats) out.push_back(f->name);
    return out;
}

inline std::vector<std::string> pattern_names(const LoadedFormat& f) {
    std::vector<std::string> out;
    for (const auto& p : f.patterns) out.push_back(p.name);
    return out;
}

// Keeps the stored order, which is the priority order that the level tests check.
inline std::vector<types::LogLevel> level_pattern_levels(const LoadedFormat& f) {
    std::vector<types::LogLevel> out;
    for (const auto& [level, re] : f.level_patterns) out.push_back(level);
    return out;
}

inline std::vector<std::string> level_pattern_texts(const LoadedFormat& f) {
    std::vector<std::string> out;
    for (const auto& [level, re] : f.level_patterns) out.push_back(re->pattern());
    return out;
}

inline std::string data_path(std::string_view relative) {
    // The macro has to come from the build as a string naming the data directory.
    return std::string(TRAWLEX_TEST_DATA) + "/" + std::string(relative);
}

inline std::string read_file(const std::filesystem::path& path) {
    // Binary mode keeps "\r\n" as it is in the file, leaving its removal to split_lines.
    std::ifstream in(path, std::ios::binary);
    EXPECT_TRUE(in.good()) << "cannot open " << path;
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The lines of a text, without their terminators ("\n" or "\r\n"); no final empty line.
inline std::vector<std::string> split_lines(std::string_view text) {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        // A last line without a terminator runs to the end of the text. For example, "a\r\n\nb"
        // gives "a", "" and "b".
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        out.emplace_back(line);
        start = end + 1;
    }
    return out;
}

inline void write_file(const std::filesystem::path& path, std::string_view text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    // ASSERT_TRUE needs a function returning void and leaves only this one; the calling test goes
    // on.
    ASSERT_TRUE(out.good()) << "cannot write " << path;
}

using testing::TempDir;

}  // namespace trawlex::formats_test
