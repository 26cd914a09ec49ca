/*
 * Answers page requests from the built-in file table: a path is looked up, its Brotli stream
 * decompressed in full, and the result wrapped with a status and headers. Failures become
 * plain-text answers, so the caller gets a response either way.
 */
#include "shell/page_files.hpp"

#include <algorithm>

#include <brotli/decode.h>

namespace trawlex::shell {

const PageFile* find_page_file(std::string_view request_path) {
    if (request_path.empty() || request_path == "/") request_path = "/index.html";
    auto files = page_files();
    // Binary search, so it relies on the table's order. lower_bound gives the first path not less
    // than the request, which may be a different file, hence the equality test.
    auto it = std::lower_bound(files.begin(), files.end(), request_path,
                               [](const PageFile& f, std::string_view p) { return f.path < p; });
    return it != files.end() && it->path == request_path ? &*it : nullptr;
}

base::Result<std::string> decompress_page_file(const PageFile& file) {
    std::string out(file.size, '\0');
    // Holds the buffer's capacity going in and the bytes written coming out. A stream that is too
    // short still decodes successfully, so the count is compared as well.
    std::size_t decoded = out.size();
    auto result = BrotliDecoderDecompress(file.compressed.size(), file.compressed.data(), &decoded,
                                          reinterpret_cast<std::uint8_t*>(out.data()));
    if (result != BROTLI_DECODER_RESULT_SUCCESS || decoded != file.size)
        return base::make_error("page file " + std::string(file.path) + " does not decompress to its size");
    return out;
}

PageResponse serve_page_file(std::string_view request_path) {
    PageResponse response;
    const PageFile* file = find_page_file(request_path);
    base::Result<std::string> body = file != nullptr ? decompress_page_file(*file)
                                                     : base::Result<std::string>(base::make_error("not found"));
    if (body) {
        response.status = 200;
        response.content_type = file->mime_type;
        response.body = std::move(body).value();
    } else {
        // A file that was found but did not decompress is a 500; an unknown path is a 404.
        response.status = file != nullptr ? 500 : 404;
        response.content_type = "text/plain";
        response.body = file != nullptr ? "internal error" : "not found";
    }
    response.headers = {{"Content-Type", response.content_type}, {"Content-Security-Policy", kContentSecurityPolicy}};
    return response;
}

}  // namespace trawlex::shell
