/*
 * Performs blocking POST and PUT requests on one libcurl easy handle that is kept between calls.
 * post and put each fill a Transfer on the stack and pass it to perform, which sets the options
 * anew, runs the request and turns the result into an HttpOutcome. While curl runs, the static
 * callbacks of Transfer get that object as their user pointer and record the server's reason, the
 * body, the upload's progress and the cause of a failure. perform then picks the error text or
 * builds the response from these records. The handle is shared mutable state, so a client can
 * serve one request at a time.
 */
#include "commands/feedback_http.hpp"

#include "base/os_error.hpp"

#include <curl/curl.h>
#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <mutex>
#include <unistd.h>

namespace trawlex::commands::feedback {

namespace {
// Equals 8,388,608 bytes; a body of exactly this size is still accepted, one byte more ends the
// transfer.
constexpr std::size_t kMaxResponseBytes = std::size_t{8} << 20;
}  // namespace

namespace {

// Upper bound on one file read, even when curl offers a larger buffer.
constexpr std::size_t kUploadPiece = 4096;
constexpr std::string_view kUnknownReason = "<unknown status code>";

// curl's global setup has to come before the first handle; the once flag lets several threads
// create clients without running it twice.
void init_curl_once() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct SlistDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using Slist = std::unique_ptr<curl_slist, SlistDeleter>;

struct UrlDeleter {
    void operator()(CURLU* url) const { curl_url_cleanup(url); }
};

// Plain http is for a local peer only (the tests' server); everything else must be https.
const char* allowed_protocols(const std::string& url) {
    std::unique_ptr<CURLU, UrlDeleter> parsed(curl_url());
    // No default scheme is assumed, so an address that does not parse or lacks a scheme falls to
    // the stricter https.
    if (!parsed || curl_url_set(parsed.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) return "https";
    char* scheme = nullptr;
    char* host = nullptr;
    curl_url_get(parsed.get(), CURLUPART_SCHEME, &scheme, 0);
    curl_url_get(parsed.get(), CURLUPART_HOST, &host, 0);
    const bool local_http = scheme != nullptr && host != nullptr && std::string_view(scheme) == "http" &&
                            std::string_view(host) == "127.0.0.1";
    curl_free(scheme);
    curl_free(host);
    return local_http ? "http" : "https";
}

// An empty result means the code has no entry here; status_text then turns to the server's
// wording.
std::string_view reason_phrase(long status) {
    switch (status) {
        case 100: return "Continue";
        case 101: return "Switching Protocols";
        case 102: return "Processing";
        case 103: return "Early Hints";
        case 200: return "OK";
        case 201: return "Created";
        case 202: return "Accepted";
        case 203: return "Non Authoritative Information";
        case 204: return "No Content";
        case 205: return "Reset Content";
        case 206: return "Partial Content";
        case 207: return "Multi-Status";
        case 208: return "Already Reported";
        case 226: return "IM Used";
        case 300: return "Multiple Choices";
        case 301: return "Moved Permanently";
        case 302: return "Found";
        case 303: return "See Other";
        case 304: return "Not Modified";
        case 305: return "Use Proxy";
        case 307: return "Temporary Redirect";
        case 308: return "Permanent Redirect";
        case 400: return "Bad Request";
        case 401: return "Unauthorized";
        case 402: return "Payment Required";
        case 403: return "Forbidden";
        case 404: return "Not Found";
        case 405: return "Method Not Allowed";
        case 406: return "Not Acceptable";
        case 407: return "Proxy Authentication Required";
        case 408: return "Request Timeout";
        case 409: return "Conflict";
        case 410: return "Gone";
        case 411: return "Length Required";
        case 412: return "Precondition Failed";
        case 413: return "Payload Too Large";
        case 414: return "URI Too Long";
        case 415: return "Unsupported Media Type";
        case 416: return "Range Not Satisfiable";
        case 417: return "Expectation Failed";
        case 418: return "I'm a teapot";
        case 421: return "Misdirected Request";
        case 422: return "Unprocessable Entity";
        case 423: return "Locked";
        case 424: return "Failed Dependency";
        case 425: return "Too Early";
        case 426: return "Upgrade Required";
        case 428: return "Precondition Required";
        case 429: return "Too Many Requests";
        case 431: return "Request Header Fields Too Large";
        case 451: return "Unavailable For Legal Reasons";
        case 500: return "Internal Server Error";
        case 501: return "Not Implemented";
        case 502: return "Bad Gateway";
        case 503: return "Service Unavailable";
        case 504: return "Gateway Timeout";
        case 505: return "HTTP Version Not Supported";
        case 506: return "Variant Also Negotiates";
        case 507: return "Insufficient Storage";
        case 508: return "Loop Detected";
        case 510: return "Not Extended";
        case 511: return "Network Authentication Required";
        default: return {};
    }
}

std::string header_line(const HttpHeader& h) {
    // "Name:" alone would make the client drop the header; "Name;" sends it with an empty value.
    if (h.value.empty()) return h.name + ";";
    return h.name + ": " + h.value;
}

}  // namespace

bool is_safe_header(const HttpHeader& header) {
    // The explicit length 3 keeps the NUL in the search set; a plain literal would be cut off
    // before it.
    auto safe = [](const std::string& s) { return s.find_first_of(std::string_view("\r\n\0", 3)) == std::string::npos; };
    return safe(header.name) && safe(header.value);
}

std::string status_text(long status, std::string_view server_reason) {
    // The table wins over the server's wording: 403 with "Nope" gives "403 Forbidden", while 599
    // with "Busy" gives "599 Busy".
    std::string_view reason = reason_phrase(status);
    if (reason.empty()) reason = server_reason;
    // A bare number would read as if the message had been cut off.
    if (reason.empty()) reason = kUnknownReason;
    return fmt::format("{} {}", status, reason);
}

struct HttpClient::Handle {
    CURL* easy = nullptr;
    ~Handle() {
        // easy is still null when curl_easy_init failed in create.
        if (easy != nullptr) curl_easy_cleanup(easy);
    }
};

// State of one request, alive for a single call of post or put. curl holds its address as a raw
// pointer, so it must outlive curl_easy_perform.
struct HttpClient::Transfer {
    // POST
    std::string_view post_body;
    // Selects the branch in perform: false sends post_body, true sends from fd.
    bool is_put = false;
    // PUT
    int fd = -1;
    // Bytes still to send; starts at the announced size and falls with each read.
    std::uint64_t remaining = 0;
    // Stays 0 unless reading the file failed, so a nonzero value tells perform that the local
    // file, not the network, broke the request.
    int read_errno = 0;
    // Response
    long head_status = 0;  // of the head being read; 1xx heads are interim
    bool head_seen = false;  // the final head has ended: later failures strike in the body
    bool body_too_large = false;
    std::string server_reason;
    std::string body;

    // curl calls this once per header line, including the status line and the blank line that
    // closes a head. A new status line restarts the parse, so the final head replaces the code and
    // reason of a 103 before it.
    static size_t on_header(char* data, size_t size, size_t count, void* user) {
        auto* self = static_cast<Transfer*>(user);
        std::string_view line(data, size * count);
        if (line.starts_with("HTTP/")) {
            // "HTTP/1.1 403 Forbidden\r\n": the code, then the reason.
            std::string_view rest = line.substr(std::min(line.find(' '), line.size()));
            // The min calls turn find's npos into the end of the text, so a status line without a
            // space leaves an empty rest instead of going out of range.
            rest.remove_prefix(std::min(rest.find_first_not_of(' '), rest.size()));
            self->head_status = 0;
            // At most three digits are taken: "403 Forbidden" builds 4, 40, 403. Without a leading
            // digit the code stays 0, which the blank-line test below counts as a final head.
            for (std::size_t i = 0; i < rest.size() && i < 3 && rest[i] >= '0' && rest[i] <= '9'; ++i) {
                self->head_status = self->head_status * 10 + (rest[i] - '0');
            }
            // The reason is what follows the next space; HTTP/2 status lines carry none, which
            // leaves server_reason empty.
            rest = rest.substr(std::min(rest.find(' '), rest.size()));
            while (!rest.empty() && (rest.front() == ' ')) rest.remove_prefix(1);
            while (!rest.empty() && (rest.back() == '\n' || rest.back() == '\r')) rest.remove_suffix(1);
            self->server_reason = std::string(rest);
        } else if ((line == "\r\n" || line == "\n") && (self->head_status < 100 || self->head_status >= 200)) {
            self->head_seen = true;
        }
        // Any other return value would make curl abort the transfer.
        return size * count;
    }
    static size_t on_body(char* data, size_t size, size_t count, void* user) {
        auto* self = static_cast<Transfer*>(user);
        // The tracker's answers are small; a server that streams without end is cut off.
        if (self->body.size() + size * count > kMaxResponseBytes) {
            // Set before the short return, so that perform can tell this abort from curl's other
            // write errors.
            self->body_too_large = true;
            return 0;
        }
        self->body.append(data, size * count);
        return size * count;
    }
    static size_t on_read(char* buffer, size_t size, size_t count, void* user) {
        auto* self = static_cast<Transfer*>(user);
        // The cap by remaining keeps a file that has grown from sending more than was announced.
        // With 5000 bytes, a roomy buffer and full reads, the pieces are 4096, then 904, then 0.
        const std::size_t want = std::min<std::uint64_t>({size * count, kUploadPiece, self->remaining});
        // Zero tells curl that the upload has ended.
        if (want == 0) return 0;
        ssize_t got;
        // A signal can interrupt the read before a byte arrives; that is retried, not reported.
        do {
            got = ::read(self->fd, buffer, want);
        } while (got < 0 && errno == EINTR);
        if (got < 0) {
            self->read_errno = errno;
            return CURL_READFUNC_ABORT;
        }
        self->remaining -= static_cast<std::uint64_t>(got);
        return static_cast<size_t>(got);
    }
};

HttpClient::HttpClient(std::unique_ptr<Handle> handle, HttpLimits limits)
    : handle_(std::move(handle)), limits_(limits) {}

HttpClient::~HttpClient() = default;

base::Result<std::unique_ptr<HttpClient>> HttpClient::create(HttpLimits limits) {
    init_curl_once();
    auto handle = std::make_unique<Handle>();
    handle->easy = curl_easy_init();
    if (handle->easy == nullptr) return base::make_error("cannot create an HTTP client");
    // The constructor is private, so make_unique cannot reach it.
    return std::unique_ptr<HttpClient>(new HttpClient(std::move(handle), limits));
}

HttpOutcome HttpClient::post(const std::string& url, const std::vector<HttpHeader>& headers, std::string_view body) {
    Transfer transfer;
    // Only a view: the caller's body must stay alive until perform returns.
    transfer.post_body = body;
    return perform(url, headers, transfer);
}

HttpOutcome HttpClient::put(const std::string& url, const std::vector<HttpHeader>& headers, int fd,
                            std::uint64_t size) {
    Transfer transfer;
    transfer.is_put = true;
    transfer.fd = fd;
    transfer.remaining = size;
    return perform(url, headers, transfer);
}

HttpOutcome HttpClient::perform(const std::string& url, const std::vector<HttpHeader>& headers, Transfer& transfer) {
    CURL* easy = handle_->easy;
    // Reset between requests keeps the connection cache but no option of the previous one.
    curl_easy_reset(easy);

    Slist list;
    auto append = [&list](const std::string& line) {
        // On failure curl_slist_append returns null and leaves the old list as it was, still owned
        // by list. On success the result includes the old nodes, so ownership must be released
        // before reset, which would otherwise free the nodes just extended.
        curl_slist* grown = curl_slist_append(list.get(), line.c_str());
        if (grown == nullptr) return false;
        (void)list.release();
        list.reset(grown);
        return true;
    };
    for (const HttpHeader& h : headers) {
        if (!is_safe_header(h)) return HttpOutcome{base::make_error("invalid header")};
        if (!append(header_line(h))) return HttpOutcome{base::make_error("out of memory")};
    }
    // No waiting for "100 Continue" before the body: the request carries everything it needs.
    if (!append("Expect:")) return HttpOutcome{base::make_error("out of memory")};

    // Starts empty because some failures leave no text in it; curl's generic text for the code is
    // used then.
    char error_buffer[CURL_ERROR_SIZE] = {};
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, error_buffer);
    curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, allowed_protocols(url));
    // A 3xx answer therefore comes back to the caller as an ordinary response.
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
    // Keeps curl from using signals for its timeouts, which would disturb a process with several
    // threads.
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(limits_.connect_timeout.count()));
    // Works together with the next option. No limit on the total time is set, so a slow upload
    // that keeps moving may finish.
    curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, static_cast<long>(limits_.stall_timeout.count()));
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, list.get());
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &Transfer::on_header);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, &transfer);
    // A proxy's answer to CONNECT is not the server's head.
    curl_easy_setopt(easy, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Transfer::on_body);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &transfer);
    if (transfer.is_put) {
        // For an HTTP address, upload mode makes the method PUT.
        curl_easy_setopt(easy, CURLOPT_UPLOAD, 1L);
        curl_easy_setopt(easy, CURLOPT_READFUNCTION, &Transfer::on_read);
        curl_easy_setopt(easy, CURLOPT_READDATA, &transfer);
        curl_easy_setopt(easy, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(transfer.remaining));
    } else {
        curl_easy_setopt(easy, CURLOPT_POST, 1L);
        // curl does not copy the body but reads through this pointer during the call. The explicit
        // size below lets the body hold NUL bytes.
        curl_easy_setopt(easy, CURLOPT_POSTFIELDS, transfer.post_body.data());
        curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(transfer.post_body.size()));
    }

    const CURLcode code = curl_easy_perform(easy);
    // The buffer and the list die with this call; the handle must not point at them.
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, nullptr);
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, nullptr);
    if (code != CURLE_OK) {
        std::string text;
        // A recorded cause goes first, since curl itself knows only that a callback stopped the
        // transfer.
        if (transfer.read_errno != 0) {
            text = base::os_error_text(transfer.read_errno);
        } else if (transfer.body_too_large) {
            text = fmt::format("response body larger than {} bytes", kMaxResponseBytes);
        } else {
            text = error_buffer[0] != '\0' ? std::string(error_buffer) : curl_easy_strerror(code);
        }
        return HttpOutcome{base::make_error(std::move(text)), transfer.head_seen};
    }
    // Reached for 404 or 500 as well: without CURLOPT_FAILONERROR curl does not treat such a
    // status as an error.
    HttpResponse response;
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &response.status);
    response.status_text = status_text(response.status, transfer.server_reason);
    response.body = std::move(transfer.body);
    return HttpOutcome{std::move(response)};
}

}  // namespace trawlex::commands::feedback
