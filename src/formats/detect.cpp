#include "base/json_reader.hpp"
#include "base/unicode.hpp"
#include "formats/registry.hpp"
#include "text/detector.hpp"
#include "types/log_level.hpp"

#include <algorithm>
#include <vector>

namespace trawlex::formats::registry {

using loader::FileType;
using loader::FormatPtr;
using loader::LoadedFormat;

namespace {

// A line of a JSON log is a JSON object. A brace at the start is not enough: a Python traceback
// quotes source lines such as `{}["key"]`, and one of them must not make the whole log JSON.
bool is_json_object_line(std::string_view line) {
    if (!base::trim_white_space_start(line).starts_with('{')) return false;
    const auto value = base::parse_json(line);
    return value.ok() && value->is_object();
}

bool has_json_object_line(std::span<const std::string_view> lines) {
    for (auto line : lines) {
        if (is_json_object_line(line)) return true;
    }
    return false;
}

bool holds_detect_fields(const LoadedFormat& f, std::span<const std::string_view> lines) {
    if (f.detect_fields.empty()) return true;
    for (auto line : lines) {
        bool all = true;
        for (const auto& field : f.detect_fields) {
            if (line.find(field) == std::string_view::npos) {
                all = false;
                break;
            }
        }
        if (all) return true;
    }
    return false;
}

// Whether one of `readers` (text definitions) reads the line with a time and a level. Such a
// line is that format's, whatever pairs its message carries: a program's lines then detect
// alike, however many pairs each happens to hold.
bool read_with_time_and_level(std::string_view line, std::span<const FormatPtr> readers) {
    for (const auto& f : readers) {
        if (f->file_type != FileType::text) continue;
        for (const auto& p : f->patterns) {
            if (p.timestamp_group == 0 || p.level_group == 0) continue;
            const int n = std::max(p.timestamp_group, p.level_group) + 1;
            std::vector<re2::StringPiece> groups(static_cast<std::size_t>(n));
            if (!p.regex->Match(line, 0, line.size(), RE2::UNANCHORED, groups.data(), n)) continue;
            const auto& ts = groups[static_cast<std::size_t>(p.timestamp_group)];
            const auto& level = groups[static_cast<std::size_t>(p.level_group)];
            if (ts.data() == nullptr || level.data() == nullptr) continue;
            if (!f->parse_timestamp(std::string_view(ts.data(), ts.size()))) continue;
            if (f->map_level(std::string_view(level.data(), level.size())) == types::LogLevel::Unknown) continue;
            return true;
        }
    }
    return false;
}

// Most lines must be logfmt in shape: a text log whose messages now and then carry pairs is
// not logfmt, while a banner or a stray line in a logfmt file does not hide it. A line that a
// later text definition reads with a time and a level counts against it.
bool accepts_logfmt(std::span<const std::string_view> lines, std::span<const FormatPtr> later) {
    std::size_t shaped = 0;
    std::size_t other = 0;
    for (auto line : lines) {
        const bool logfmt = parser::detector::is_logfmt_shaped(line) && !read_with_time_and_level(line, later);
        ++(logfmt ? shaped : other);
        if (2 * shaped > lines.size()) return true;
        if (2 * other >= lines.size()) return false;
    }
    return false;
}

bool accepts_text(const LoadedFormat& f, std::span<const std::string_view> lines) {
    for (auto line : lines) {
        for (const auto& p : f.patterns) {
            if (RE2::PartialMatch(line, *p.regex)) return true;
        }
    }
    return false;
}

}  // namespace

FormatPtr FormatRegistry::detect(std::span<const std::string_view> lines, std::optional<std::string_view> file_name) const {
    if (file_name) {
        for (const auto& f : formats) {
            if (f->file_pattern && RE2::PartialMatch(*file_name, *f->file_pattern)) return f;
        }
    }
    // Read once for all the JSON definitions.
    std::optional<bool> json_lines;
    for (std::size_t i = 0; i < formats.size(); ++i) {
        const auto& f = formats[i];
        switch (f->file_type) {
            case FileType::plaintext: break;
            case FileType::json:
                if (!json_lines) json_lines = has_json_object_line(lines);
                if (*json_lines && holds_detect_fields(*f, lines)) return f;
                break;
            case FileType::logfmt:
                if (accepts_logfmt(lines, std::span(formats).subspan(i + 1))) return f;
                break;
            case FileType::text: if (accepts_text(*f, lines)) return f; break;
        }
    }
    return fallback;
}

}  // namespace trawlex::formats::registry
