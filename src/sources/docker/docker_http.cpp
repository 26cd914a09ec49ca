/*
 * Runs one GET through libcurl's multi interface, so the transfer advances only while the caller
 * is inside poll(). start() sets up the handles and the deadline for the head; poll() drives
 * libcurl, whose callbacks fill headers_ and received_, then collects the outcome and hands the
 * body bytes over. Once done_ is set, further polls do no more I/O and report the same final
 * state. The object has no lock of its own, so one thread at a time may use it.
 */
#include "sources/docker/docker_http.hpp"

#include "base/unicode.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <mutex>

namespace trawlex::sources::docker {

struct HttpGet::Handles {
    CURL* easy = nullptr;
    CURLM* multi = nullptr;
    ~Handles() {
        // libcurl wants the easy handle taken out of the multi handle before either is cleaned up.
        // The null checks cover a start() that failed halfway.
        if (multi && easy) curl_multi_remove_handle(multi, easy);
        if (easy) curl_easy_cleanup(easy);
        if (multi) curl_multi_cleanup(multi);
    }
};

struct HttpCallbacks {
    // libcurl calls this once per complete header line, status lines and the blank line that ends
    // a head included. Returning any other count than the one received would abort the transfer.
    static size_t on_header(char* data, size_t size, size_t count, void* user) {
        auto* self = static_cast<HttpGet*>(user);
        const std::string_view line(data, size * count);
        if (line.starts_with("HTTP/")) {
            self->headers_.clear();  // a new head, such as the one after an interim answer
        } else if (const auto colon = line.find(':'); colon != std::string_view::npos) {
            self->headers_.emplace_back(std::string(line.substr(0, colon)),
                                        std::string(base::trim_white_space(line.substr(colon + 1))));
        }
        if (line == "\r\n" || line == "\n") {
            // An interim (1xx) response is followed by the real head.
            long code = 0;
            curl_easy_getinfo(self->handles_->easy, CURLINFO_RESPONSE_CODE, &code);
            // After a 100 the blank line leaves head_complete_ false, so the head deadline goes on
            // running until the final answer's head has arrived.
            if (code >= 200) self->head_complete_ = true;
        }
        return size * count;
    }
    static size_t on_body(char* data, size_t size, size_t count, void* user) {
        auto* self = static_cast<HttpGet*>(user);
        // Body bytes can only follow a finished head.
        self->head_complete_ = true;
        self->received_.append(data, size * count);
        return size * count;
    }
};

namespace {
std::string duration_text(std::chrono::milliseconds d) {
    // 120000 ms reads "120 s", while 1500 ms stays "1500 ms".
    if (d.count() % 1000 == 0) return std::to_string(d.count() / 1000) + " s";
    return std::to_string(d.count()) + " ms";
}

void init_curl_once() {
    // Clients on several threads may start their first request together, and global initialisation
    // is not thread-safe in every libcurl build.
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}
}  // namespace

base::Result<std::unique_ptr<HttpGet>> HttpGet::start(const std::filesystem::path& socket, std::string_view target,
                                                     std::chrono::milliseconds head_timeout) {
    init_curl_once();
    // On the heap because libcurl keeps this object's address for the callbacks and the error
    // buffer; it must not move while the transfer exists.
    std::unique_ptr<HttpGet> get(new HttpGet());
    get->handles_ = std::make_unique<Handles>();
    get->head_timeout_ = head_timeout;
    get->head_deadline_ = std::chrono::steady_clock::now() + head_timeout;
    CURL* easy = get->handles_->easy = curl_easy_init();
    CURLM* multi = get->handles_->multi = curl_multi_init();
    if (!easy || !multi) return base::make_error("cannot create an HTTP transfer");

    // The host only fills the URL and the Host header; the connection goes to the socket path set
    // below. libcurl copies both strings, so these locals may end with the function.
    const std::string url = "http://localhost" + std::string(target);
    const std::string socket_path = socket.string();
    curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
    curl_easy_setopt(easy, CURLOPT_UNIX_SOCKET_PATH, socket_path.c_str());
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    // At least 1, since libcurl reads 0 as its own default connect time-out.
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(std::max<std::int64_t>(1, head_timeout.count())));
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, get->error_buffer_);
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &HttpCallbacks::on_header);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, get.get());
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &HttpCallbacks::on_body);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, get.get());
    if (curl_multi_add_handle(multi, easy) != CURLM_OK) return base::make_error("cannot start an HTTP transfer");
    return get;
}

// Defined here, where Handles is complete, as the unique_ptr needs to delete it.
HttpGet::~HttpGet() = default;

void HttpGet::fail(std::string text) {
    done_ = true;
    failed_ = true;
    failure_ = std::move(text);
}

void HttpGet::check_done() {
    int left = 0;
    while (CURLMsg* msg = curl_multi_info_read(handles_->multi, &left)) {
        if (msg->msg != CURLMSG_DONE) continue;
        const CURLcode code = msg->data.result;
        if (code == CURLE_OK) {
            done_ = true;
        } else {
            // The buffer holds the more detailed message, but libcurl may leave it empty; the
            // general text for the code then stands in.
            fail(error_buffer_[0] != '\0' ? std::string(error_buffer_) : std::string(curl_easy_strerror(code)));
        }
    }
}

HttpGet::State HttpGet::poll(std::string& body, std::chrono::milliseconds wait, int wake_fd) {
    if (!done_) {
        int running = 0;
        curl_multi_perform(handles_->multi, &running);
        check_done();
        // Bytes the first perform brought in are returned at once instead of waiting for more.
        if (!done_ && received_.empty()) {
            auto timeout = wait;
            if (!head_complete_) {
                const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                    head_deadline_ - std::chrono::steady_clock::now());
                // With a wait of 5000 ms and 1200 ms left for the head, it sleeps 1200 ms; a
                // deadline already past gives 0. `wait` must not be negative, or the clamp's
                // bounds would be reversed.
                timeout = std::clamp(left, std::chrono::milliseconds(0), wait);
            }
            curl_waitfd wake{wake_fd, CURL_WAIT_POLLIN, 0};
            curl_multi_poll(handles_->multi, wake_fd >= 0 ? &wake : nullptr, wake_fd >= 0 ? 1 : 0,
                            static_cast<int>(timeout.count()), nullptr);
            curl_multi_perform(handles_->multi, &running);
            check_done();
        }
        // Tested after the last perform, so a head that arrived during the wait still counts.
        if (!done_ && !head_complete_ && std::chrono::steady_clock::now() >= head_deadline_) {
            fail("no answer from the Docker engine within " + duration_text(head_timeout_));
        }
    }
    // Moved out on each path, so a byte is handed over once and those received before a failure
    // are not lost.
    body.append(received_);
    received_.clear();
    if (!done_) return State::Open;
    return failed_ ? State::Failed : State::Complete;
}

long HttpGet::status() const {
    long code = 0;
    curl_easy_getinfo(handles_->easy, CURLINFO_RESPONSE_CODE, &code);
    return code;
}

std::string HttpGet::content_type() const {
    char* type = nullptr;
    curl_easy_getinfo(handles_->easy, CURLINFO_CONTENT_TYPE, &type);
    return type ? std::string(type) : std::string();
}

std::optional<std::string> HttpGet::header(std::string_view name) const {
    // With a repeated header the first one wins.
    for (const auto& [key, value] : headers_)
        if (base::equals_ignoring_ascii_case(key, name)) return value;
    return std::nullopt;
}

}  // namespace trawlex::sources::docker
