#pragma once
// The issue tracker's two GraphQL answers, read strictly: unknown keys are skipped, a repeated
// key, a missing required key or a value of the wrong type fails the whole answer. Every fault's
// text ends with " at line {} column {}", where reading stopped in the body.

#include "base/json.hpp"
#include "base/result.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace trawlex::commands::feedback {

// One header that the upload request must carry.
struct LinearHeader {
    std::string key;
    std::string value;
};

// Where and how to upload one attachment.
struct UploadFile {
    std::string upload_url;
    std::string asset_url;
    std::vector<LinearHeader> headers;
};

struct FileUploadPayload {
    UploadFile upload_file;
};

struct FileUploadData {
    FileUploadPayload file_upload;
};

struct IssueRef {
    std::string url;
};

struct IssueCreatePayload {
    bool success = false;
    std::optional<IssueRef> issue;
};

struct IssueCreateData {
    IssueCreatePayload issue_create;
};

// The envelope of both answers.
template <class Data>
struct GraphqlResponse {
    std::optional<Data> data;
    std::optional<std::vector<base::Json>> errors;  // present even when empty
};

// Read one whole response body (one JSON value, only white space after it).
base::Result<GraphqlResponse<FileUploadData>> read_file_upload_response(std::string_view body);
base::Result<GraphqlResponse<IssueCreateData>> read_issue_create_response(std::string_view body);

}  // namespace trawlex::commands::feedback
