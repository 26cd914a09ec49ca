#pragma once
// The page's files, compiled into the executable as Brotli streams, and the answers the page
// protocol (trawlex://localhost/...) gives for a request path.

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.hpp"

namespace trawlex::shell {

struct PageFile {
    std::string_view path;  // begins with "/"
    std::string_view mime_type;
    std::size_t size;  // bytes when decompressed
    std::span<const unsigned char> compressed;
};

// Sent with every answer of the page protocol.
inline constexpr std::string_view kContentSecurityPolicy =
    "default-src 'none'; script-src 'self'; style-src 'self' 'unsafe-inline'; font-src 'self'; "
    "img-src 'self' data:; connect-src 'self'; object-src 'none'; frame-src 'none'; base-uri 'none'; "
    "form-action 'none'";

// The table, sorted by path (generated at build time from the page's build output).
std::span<const PageFile> page_files();

// The file for a request path ("/" and "" name "/index.html"), or null.
const PageFile* find_page_file(std::string_view request_path);

// The file's bytes; fails when the stream does not decode to exactly `size` bytes.
base::Result<std::string> decompress_page_file(const PageFile& file);

struct PageResponse {
    int status = 200;
    std::string_view content_type;
    std::string body;
    // Content-Type and Content-Security-Policy, to be set as the response's headers.
    std::vector<std::pair<std::string_view, std::string_view>> headers;
};

// The answer for a request path (the URI's path, without query or fragment): the file with its
// type, or 404.
PageResponse serve_page_file(std::string_view request_path);

}  // namespace trawlex::shell
