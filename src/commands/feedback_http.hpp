#pragma once
// A small blocking HTTP client for the feedback requests: one connection cache per call, no
// redirects, https only (plain http only to 127.0.0.1), TLS verified, bounded waits.

#include "base/result.hpp"

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace trawlex::commands::feedback {

struct HttpHeader {
    std::string name;
    std::string value;
};

struct HttpLimits {
    std::chrono::milliseconds connect_timeout;
    std::chrono::seconds stall_timeout;  // below one byte a second for this long
};

struct HttpResponse {
    long status = 0;
    std::string status_text;  // "403 Forbidden"
    std::string body;
};

// A request's end: the response, or a transport failure with the client's text.
struct HttpOutcome {
    base::Result<HttpResponse> response;
    // On failure: the response head had arrived and its body was cut short (dropped, stalled or
    // over the size cap), so the request itself went through.
    bool failed_in_body = false;
};

// A header name or value holding CR, LF or NUL would end the header early.
bool is_safe_header(const HttpHeader& header);

// "{code} {reason}" with the standard reason phrase, else the one the server sent, else
// "<unknown status code>".
std::string status_text(long status, std::string_view server_reason);

class HttpClient {
public:
    static base::Result<std::unique_ptr<HttpClient>> create(HttpLimits limits);
    ~HttpClient();
    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

    // Any HTTP status is a response.
    HttpOutcome post(const std::string& url, const std::vector<HttpHeader>& headers, std::string_view body);
    // Sends `size` bytes read from `fd`, in pieces of 4096 bytes.
    HttpOutcome put(const std::string& url, const std::vector<HttpHeader>& headers, int fd, std::uint64_t size);

private:
    struct Handle;
    struct Transfer;
    HttpClient(std::unique_ptr<Handle> handle, HttpLimits limits);
    HttpOutcome perform(const std::string& url, const std::vector<HttpHeader>& headers, Transfer& transfer);

    std::unique_ptr<Handle> handle_;
    HttpLimits limits_;
};

}  // namespace trawlex::commands::feedback
