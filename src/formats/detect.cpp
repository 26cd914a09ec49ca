#include "base/json_reader.hpp"
#include "base/unicode.hpp"
#include "formats/registry.hpp"
#include "parser/detector.hpp"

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

// Most lines must be logfmt in shape: a text log whose messages now and then carry pairs is
// not logfmt, while a banner or a stray line in a logfmt file does not hide it.
bool accepts_logfmt(std::span<const std::string_view> lines) {
    std::size_t shaped = 0;
    std::size_t other = 0;
    for (auto line : lines) {
        ++(parser::detector::is_logfmt_shaped(line) ? shaped : other);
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
    for (const auto& f : formats) {
        switch (f->file_type) {
            case FileType::plaintext: break;
            case FileType::json:
                if (!json_lines) json_lines = has_json_object_line(lines);
                if (*json_lines && holds_detect_fields(*f, lines)) return f;
                break;
            case FileType::logfmt: if (accepts_logfmt(lines)) return f; break;
            case FileType::text: if (accepts_text(*f, lines)) return f; break;
        }
    }
    return fallback;
}

}  // namespace trawlex::formats::registry
