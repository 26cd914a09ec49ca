/*
 * Performs one GET per call with libcurl and collects the body in memory. The URL is checked
 * first, then a fresh handle is set up with protocol, redirect, time and size limits, and
 * `write_body` appends each received piece to a `Sink`. The outcome is judged in order: size,
 * transfer error, then status. Only the one-time libcurl initialisation is shared between calls.
 */
#include "shell/updater_http.hpp"

#include <curl/curl.h>

#include <fmt/format.h>

#include <memory>
#include <mutex>

namespace trawlex::shell {
namespace {

struct CurlDeleter {
    void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
};
struct CurlUrlDeleter {
    void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
struct CurlStringDeleter {
    void operator()(char* s) const { curl_free(s); }
};

// The first outcome is kept for the life of the process, so a failed initialisation is not tried
// again.
bool curl_ready() {
    // curl_global_init is not thread-safe; the updater may run on any thread.
    static std::once_flag once;
    static bool ready = false;
    std::call_once(once, [] { ready = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK; });
    return ready;
}

// libcurl allocates the text, which must go back through `curl_free`. A part that cannot be read
// comes back empty, which matches no accepted scheme or host.
std::string url_part(CURLU* url, CURLUPart part) {
    char* raw = nullptr;
    if (curl_url_get(url, part, &raw, 0) != CURLUE_OK) return {};
    std::unique_ptr<char, CurlStringDeleter> owned(raw);
    return std::string(raw);
}

// Uses libcurl's own parser rather than a prefix test, so user info placed before an `@` is not
// mistaken for the host. The loopback host is compared as text: `localhost` is refused.
base::Result<void> check_url(std::string_view text, bool allow_loopback_http) {
    std::unique_ptr<CURLU, CurlUrlDeleter> url(curl_url());
    if (!url) return base::make_error("out of memory");
    // The view may not end in a NUL, which libcurl's C string argument needs.
    std::string copy(text);
    if (curl_url_set(url.get(), CURLUPART_URL, copy.c_str(), 0) != CURLUE_OK) {
        return base::make_error(fmt::format("invalid URL `{}`", text));
    }
    std::string scheme = url_part(url.get(), CURLUPART_SCHEME);
    if (scheme == "https") return {};
    if (scheme == "http" && allow_loopback_http && url_part(url.get(), CURLUPART_HOST) == "127.0.0.1") return {};
    return base::make_error(fmt::format("refused URL `{}`: only https is allowed", text));
}

// `too_large` tells an abort by `write_body` from other failed transfers.
struct Sink {
    std::vector<std::uint8_t> body;
    std::uint64_t max_bytes = 0;
    bool too_large = false;
};

// libcurl calls this repeatedly as data arrives. With a cap of 10 and 8 bytes held, 2 more are
// accepted and 3 more abort.
std::size_t write_body(char* data, std::size_t size, std::size_t count, void* user) {
    auto* sink = static_cast<Sink*>(user);
    std::size_t n = size * count;
    if (sink->body.size() + n > sink->max_bytes) {
        sink->too_large = true;
        return 0;  // aborts the transfer
    }
    sink->body.insert(sink->body.end(), data, data + n);
    return n;
}

}  // namespace

base::Result<std::vector<std::uint8_t>> fetch_url(std::string_view url, const FetchLimits& limits) {
    if (auto ok = check_url(url, limits.allow_loopback_http); !ok) return ok.take_error();
    if (!curl_ready()) return base::make_error("HTTP client unavailable: libcurl did not initialise");
    std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
    if (!curl) return base::make_error("HTTP client unavailable: libcurl did not initialise");

    std::string url_text(url);
    Sink sink;
    sink.max_bytes = limits.max_bytes;
    char error_text[CURL_ERROR_SIZE] = {};
    CURL* h = curl.get();
    curl_easy_setopt(h, CURLOPT_URL, url_text.c_str());
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, limits.allow_loopback_http ? "http,https" : "https");
    // Stays https even when loopback HTTP is allowed, so a test server cannot redirect to another
    // plain HTTP address.
    curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(h, CURLOPT_MAXREDIRS, 5L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
    // Keeps libcurl from using signals for timeouts, which is needed when transfers run on several
    // threads.
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, static_cast<long>(limits.connect_timeout.count()));
    curl_easy_setopt(h, CURLOPT_TIMEOUT, static_cast<long>(limits.total_timeout.count()));
    // Acts on a length the server announces; `write_body` enforces the same cap when none is sent.
    curl_easy_setopt(h, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(limits.max_bytes));
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &write_body);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &sink);
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, error_text);

    CURLcode rc = curl_easy_perform(h);
    // Tested before the general error, because an abort from `write_body` arrives as a plain write
    // error that would hide the real reason.
    if (sink.too_large || rc == CURLE_FILESIZE_EXCEEDED) {
        return base::make_error(fmt::format("download from `{}` refused: larger than {} bytes", url, limits.max_bytes));
    }
    if (rc != CURLE_OK) {
        // libcurl does not fill the buffer for every error, so the generic text stands in.
        std::string detail = error_text[0] ? std::string(error_text) : std::string(curl_easy_strerror(rc));
        return base::make_error(fmt::format("request to `{}` failed: {}", url, detail));
    }
    long status = 0;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
    // To libcurl a 404 page is a successful transfer, so without this its body would be returned
    // as the file.
    if (status != 200) return base::make_error(fmt::format("request to `{}` answered status {}", url, status));
    return std::move(sink.body);
}

}  // namespace trawlex::shell
