/*
 * Sends GraphQL requests to the issue tracker to upload an attachment or create an issue. Both
 * public methods follow one path: build the variables, send them with graphql_post, decode the
 * answer into records, and let payload_of turn reported errors or missing data into a failure. An
 * upload adds a second step, a PUT of the file to the address that the first answer supplied. The
 * first failure ends the operation and comes back as a text that tells the stage.
 */
#include "commands/feedback_linear.hpp"

#include "base/json_writer.hpp"
#include "base/log.hpp"
#include "base/os_error.hpp"
#include "base/unique_fd.hpp"
#include "commands/feedback_debug_text.hpp"
#include "commands/feedback_issue_text.hpp"
#include "commands/feedback_records.hpp"

#include <fmt/format.h>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>

namespace trawlex::commands::feedback {

namespace {

// Yields {"query": ..., "variables": {...}}; the writer takes care of escaping the document's line
// breaks.
std::string request_body(std::string_view document, const base::Json& variables) {
    std::string out;
    base::JsonWriter w(out);
    w.begin_object();
    w.key("query").string(document);
    w.key("variables").value(variables);
    w.end_object();
    return out;
}

// The payload of a decoded answer, after the envelope's errors and missing data are ruled out.
template <class Data>
base::Result<Data> payload_of(base::Result<GraphqlResponse<Data>> decoded) {
    if (!decoded) return base::make_error("Linear response parse error: " + decoded.error().message);
    // Errors are looked at before data, so an answer holding both fails. The test is for presence:
    // an empty list counts as errors too, while a null one was already dropped by the reader.
    if (decoded->errors) return base::make_error("Linear API error: " + debug_text(*decoded->errors));
    if (!decoded->data) return base::make_error("Linear returned no data");
    return std::move(*decoded->data);
}

// Opening a FIFO or a device could block or never end; only regular files are sent.
base::Result<base::UniqueFd> open_regular(const std::string& path) {
    // O_NONBLOCK lets the open of a FIFO without a writer return at once, so that the type check
    // below is reached.
    base::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (!fd) return base::make_error(fmt::format("Cannot open {}: {}", path, base::os_error_text(errno)));
    struct stat st {};
    // Asks the open descriptor, not the path, so the answer is about the very file that will be
    // read.
    if (::fstat(fd.get(), &st) != 0) return base::make_error(fmt::format("Cannot open {}: {}", path, base::os_error_text(errno)));
    if (!S_ISREG(st.st_mode)) return base::make_error(fmt::format("Cannot open {}: not a regular file", path));
    return fd;
}

}  // namespace

base::Result<std::string> LinearClient::graphql_post(std::string_view document, const base::Json& variables) {
    const std::vector<HttpHeader> headers{{"Authorization", settings_.api_key}, {"Content-Type", "application/json"}};
    // The request body is a temporary that post only views; it lives until the end of this
    // statement, which covers the whole transfer.
    HttpOutcome outcome = http_.post(settings_.endpoint, headers, request_body(document, variables));
    auto& response = outcome.response;
    if (!response) {
        // Once the head has arrived the request went through; only reading the answer failed.
        const std::string_view what =
            outcome.failed_in_body ? "Linear response parse error: " : "Linear request failed: ";
        return base::make_error(std::string(what) + response.error().message);
    }
    // The envelope is read whatever the status: the tracker reports its errors in it.
    return std::move(response->body);
}

base::Result<std::string> LinearClient::upload_file(const std::string& path) {
    const std::string file_name = attachment_file_name(path);
    struct stat st {};
    // Checked before the first request, so that a missing or special file fails without asking for
    // an upload slot.
    if (::stat(path.c_str(), &st) != 0) {
        return base::make_error(fmt::format("Cannot stat {}: {}", path, base::os_error_text(errno)));
    }
    if (!S_ISREG(st.st_mode)) return base::make_error(fmt::format("Cannot open {}: not a regular file", path));
    // This one number is announced to the tracker, sent as Content-Length and used as the byte
    // count of the PUT; the three must agree.
    const auto size = static_cast<std::uint64_t>(st.st_size);
    const std::string_view content_type = attachment_content_type(path);

    base::Json::Object variables;
    variables.emplace_back("contentType", base::Json(content_type));
    variables.emplace_back("filename", base::Json(file_name));
    variables.emplace_back("size", base::Json(size));
    auto body = graphql_post(kFileUploadDocument, base::Json(std::move(variables)));
    if (!body) return body.take_error();
    auto data = payload_of(read_file_upload_response(*body));
    if (!data) return data.take_error();
    UploadFile& slot = data->file_upload.upload_file;

    // Opened only after the slot was granted, so the type is checked again: the path may name
    // another file by now.
    auto fd = open_regular(path);
    if (!fd) return fd.take_error();

    std::vector<HttpHeader> headers{{"Content-Type", std::string(content_type)},
                                    {"Content-Length", std::to_string(size)}};
    for (LinearHeader& h : slot.headers) {
        HttpHeader header{std::move(h.key), std::move(h.value)};
        // perform refuses such a header as well, but the check here gives a text that names the
        // upload header.
        if (!is_safe_header(header)) return base::make_error("S3 upload failed: invalid upload header");
        headers.push_back(std::move(header));
    }
    base::log::get("commands")->debug("uploading feedback attachment {} ({} bytes)", file_name, size);
    HttpOutcome outcome = http_.put(slot.upload_url, headers, fd->get(), size);
    auto& response = outcome.response;
    if (!response) return base::make_error("S3 upload failed: " + response.error().message);
    // Redirects are not followed, so a 3xx ends here as a failure too.
    if (response->status < 200 || response->status > 299) {
        return base::make_error("S3 upload returned " + response->status_text);
    }
    // The loop above moved only the headers out of the slot, so its addresses are still whole.
    return std::move(slot.asset_url);
}

base::Result<std::string> LinearClient::create_issue(const std::string& title, const std::string& description) {
    base::Json::Object input;
    input.emplace_back("description", base::Json(description));
    input.emplace_back("teamId", base::Json(settings_.team_id));
    input.emplace_back("title", base::Json(title));
    base::Json::Object variables;
    variables.emplace_back("input", base::Json(std::move(input)));
    auto body = graphql_post(kIssueCreateDocument, base::Json(std::move(variables)));
    if (!body) return body.take_error();
    auto data = payload_of(read_issue_create_response(*body));
    if (!data) return data.take_error();
    if (!data->issue_create.success) return base::make_error("issueCreate returned success=false");
    // Success without an issue is not a failure; the caller gets an empty string in place of the
    // link.
    if (!data->issue_create.issue) return std::string();
    return std::move(data->issue_create.issue->url);
}

}  // namespace trawlex::commands::feedback
