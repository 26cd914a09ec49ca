/*
 * Checks the table of page files and the responses served from it. The first test walks the whole
 * table, comparing each entry with the MIME lookup, the decompressor and the path lookup; later
 * ones go through `serve_page_file` and look at status, headers and body as a client would get
 * them. Damaged copies of a real entry show that decompression reports an error instead of
 * returning wrong bytes.
 */
#include "shell/page_files.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "shell/page_files_mime.hpp"

namespace trawlex::shell {
namespace {

// Compares names exactly, including case, and returns the first match. A missing header yields
// `<absent>`, so a failed comparison can be told from a header that is present but empty.
std::string_view header(const PageResponse& r, std::string_view name) {
    for (const auto& [key, value] : r.headers)
        if (key == name) return value;
    return "<absent>";
}

TEST(PageFiles, EveryFileDecompressesToItsSize) {
    auto files = page_files();
    ASSERT_FALSE(files.empty());
    for (const PageFile& file : files) {
        EXPECT_TRUE(file.path.starts_with("/")) << file.path;
        EXPECT_EQ(file.mime_type, mime_type_for(file.path)) << file.path;
        auto bytes = decompress_page_file(file);
        ASSERT_TRUE(bytes.ok()) << bytes.error().message;
        EXPECT_EQ(bytes->size(), file.size) << file.path;
        // Compares addresses, not contents: the lookup must hand out the table's own entry. Two
        // entries with the same path would fail here for one of them.
        EXPECT_EQ(find_page_file(file.path), &file) << file.path;
    }
    // Searches for a neighbouring pair that is equal or descending. Reaching `end()` therefore
    // means the paths are strictly ascending and free of duplicates.
    EXPECT_TRUE(std::adjacent_find(files.begin(), files.end(), [](const PageFile& a, const PageFile& b) {
                    return a.path >= b.path;
                }) == files.end());
}

TEST(PageFiles, RootServesTheEntryPage) {
    const PageFile* index = find_page_file("/index.html");
    ASSERT_NE(index, nullptr);
    EXPECT_EQ(find_page_file("/"), index);
    EXPECT_EQ(find_page_file(""), index);

    PageResponse r = serve_page_file("/");
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.content_type, "text/html");
    EXPECT_EQ(r.body.size(), index->size);
    EXPECT_TRUE(r.body.starts_with("<!doctype html>") || r.body.starts_with("<!DOCTYPE html>")) << r.body;
    EXPECT_EQ(header(r, "Content-Type"), "text/html");
    EXPECT_EQ(header(r, "Content-Security-Policy"), kContentSecurityPolicy);
}

// Width and height from a PNG's header, or 0x0 when the bytes are no PNG.
std::pair<unsigned, unsigned> png_size(std::string_view bytes) {
    auto be32 = [&](std::size_t at) {
        unsigned v = 0;
        // The cast to `unsigned char` keeps bytes from 0x80 up from being sign-extended. The bytes
        // 00 00 01 3f give 0x13f, which is 319.
        for (std::size_t i = 0; i < 4; ++i) v = v << 8 | static_cast<unsigned char>(bytes[at + i]);
        return v;
    };
    // A PNG has 8 signature bytes, then 8 for the chunk's length and type, then width at 16 and
    // height at 20. Testing for 24 bytes first keeps `be32(20)` inside the data.
    if (bytes.size() < 24 || !bytes.starts_with("\x89PNG\r\n\x1a\n")) return {0, 0};
    return {be32(16), be32(20)};
}

TEST(PageFiles, ServesTheEntryPagesIconAndTheLogo) {
    const std::string entry = serve_page_file("/index.html").body;
    if (entry.find("id=\"root\"") == std::string::npos) GTEST_SKIP() << "the page is not built; the placeholder is in";

    const std::string_view link = R"(<link rel="icon" type="image/svg+xml" href=")";
    const std::size_t at = entry.find(link);
    ASSERT_NE(at, std::string::npos) << entry;
    const std::size_t start = at + link.size();
    // `start` is just past the opening quote, so the text up to the next quote is the link's
    // target.
    const std::string href = entry.substr(start, entry.find('"', start) - start);
    // The search starts at 1 to pass over the leading slash; `/assets/x.svg` would be caught at
    // index 7.
    EXPECT_EQ(href.find('/', 1), std::string::npos) << "the icon lies at the top level: " << href;
    PageResponse icon = serve_page_file(href);
    EXPECT_EQ(icon.status, 200) << href;
    EXPECT_EQ(icon.content_type, "image/svg+xml");
    EXPECT_TRUE(icon.body.starts_with("<svg")) << icon.body.substr(0, 40);

    PageResponse logo = serve_page_file("/logo.png");
    EXPECT_EQ(logo.status, 200);
    EXPECT_EQ(logo.content_type, "image/png");
    EXPECT_EQ(png_size(logo.body), std::make_pair(319u, 319u));
}

TEST(PageFiles, UnknownPathsAre404) {
    // Lookup is by exact path: case, a missing or extra slash, dot segments and a query string are
    // not normalised away.
    for (std::string_view path : {"/nosuch.js", "index.html", "/index.html/", "/INDEX.HTML", "/assets/",
                                  "/../index.html", "/index.html?x=1"}) {
        EXPECT_EQ(find_page_file(path), nullptr) << path;
        PageResponse r = serve_page_file(path);
        EXPECT_EQ(r.status, 404) << path;
        EXPECT_EQ(r.body, "not found");
        EXPECT_EQ(header(r, "Content-Type"), "text/plain");
        EXPECT_EQ(header(r, "Content-Security-Policy"), kContentSecurityPolicy);
    }
}

TEST(PageFiles, DamagedStreamsFail) {
    const PageFile& real = *find_page_file("/index.html");
    // Only the declared size is changed, so the stream itself is still valid. One byte too many
    // and one too few must both fail.
    PageFile wrong_size = real;
    wrong_size.size = real.size + 1;
    EXPECT_FALSE(decompress_page_file(wrong_size).ok());
    wrong_size.size = real.size - 1;
    EXPECT_FALSE(decompress_page_file(wrong_size).ok());

    const unsigned char garbage[] = {0xff, 0x00, 0x12, 0x34};
    EXPECT_FALSE(decompress_page_file(PageFile{"/x", "text/plain", 4, garbage}).ok());
    // A real stream cut to three bytes must be an error, not a short result.
    EXPECT_FALSE(decompress_page_file(PageFile{"/x", "text/plain", 10, real.compressed.first(3)}).ok());
}

TEST(PageFiles, ContentSecurityPolicy) {
    EXPECT_EQ(kContentSecurityPolicy,
              "default-src 'none'; script-src 'self'; style-src 'self' 'unsafe-inline'; font-src 'self'; "
              "img-src 'self' data:; connect-src 'self'; object-src 'none'; frame-src 'none'; base-uri 'none'; "
              "form-action 'none'");
}

TEST(PageFiles, MimeTypes) {
    struct Case {
        std::string_view path, type;
    };
    // The last extension decides, in either case: `index.js.map` goes by `.map`, while
    // `archive.tar.gz` goes by `.gz` and gets the fallback type. A dot in a directory name, as in
    // `/dir.js/file`, does not count.
    const Case cases[] = {
        {"/index.html", "text/html"},
        {"/assets/index-D5goQBA6.js", "text/javascript"},
        {"/assets/index-uYWvMtI6.css", "text/css"},
        {"/assets/inter-latin-wght-normal-Dx4kXJAl.woff2", "font/woff2"},
        {"/logo.png", "image/png"},
        {"/vite.svg", "image/svg+xml"},
        {"/manifest.json", "application/json"},
        {"/assets/index.js.map", "application/json"},
        {"/LOGO.PNG", "image/png"},
        {"/favicon.ico", "image/x-icon"},
        {"/font.woff", "font/woff"},
        {"/README", "application/octet-stream"},
        {"/.hidden", "application/octet-stream"},
        {"/archive.tar.gz", "application/octet-stream"},
        {"/dir.js/file", "application/octet-stream"},
    };
    for (const Case& c : cases) EXPECT_EQ(mime_type_for(c.path), c.type) << c.path;
}

}  // namespace
}  // namespace trawlex::shell
