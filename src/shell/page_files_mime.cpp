/*
 * Picks a content type by scanning a small fixed table for the text after the last dot of the
 * path's final component, ignoring ASCII case.
 */
#include "shell/page_files_mime.hpp"

#include <array>
#include <utility>

namespace trawlex::shell {
namespace {

constexpr std::array<std::pair<std::string_view, std::string_view>, 18> kTypes = {{
    {"html", "text/html"},
    {"js", "text/javascript"},
    {"mjs", "text/javascript"},
    {"css", "text/css"},
    {"json", "application/json"},
    {"map", "application/json"},
    {"svg", "image/svg+xml"},
    {"png", "image/png"},
    {"jpg", "image/jpeg"},
    {"jpeg", "image/jpeg"},
    {"gif", "image/gif"},
    {"webp", "image/webp"},
    {"ico", "image/x-icon"},
    {"woff2", "font/woff2"},
    {"woff", "font/woff"},
    {"ttf", "font/ttf"},
    {"txt", "text/plain"},
    {"wasm", "application/wasm"},
}};

// Only `a` is folded, so `b` must already be lower case, as the table's keys are; a key added with
// a capital would never match.
bool iequals(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char c = a[i] >= 'A' && a[i] <= 'Z' ? char(a[i] - 'A' + 'a') : a[i];
        if (c != b[i]) return false;
    }
    return true;
}

}  // namespace

std::string_view mime_type_for(std::string_view path) {
    std::size_t slash = path.rfind('/');
    std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    std::size_t dot = name.rfind('.');
    // A leading dot marks a hidden file, not an extension: `.html` gets the fallback type, while
    // `a/app.min.JS` yields `JS` and matches `js`.
    if (dot != std::string_view::npos && dot > 0) {
        std::string_view ext = name.substr(dot + 1);
        for (const auto& [known, type] : kTypes)
            if (iequals(ext, known)) return type;
    }
    return "application/octet-stream";
}

}  // namespace trawlex::shell
