#include "commands/feedback_records.hpp"

#include "base/json_reader.hpp"
#include "base/json_record.hpp"

#include <fmt/format.h>

#include <array>

namespace trawlex::commands::feedback {

namespace {

using base::Json;
template <class T>
using Result = base::Result<T>;

struct Field {
    std::string_view name;
    bool required;
};

// The values of a record's fields in field order, from an object (unknown keys skipped) or an
// array of exactly as many values. An absent optional field is null.
template <std::size_t N>
Result<std::array<const Json*, N>> record_fields(const Json& v, std::string_view record,
                                                 const std::array<Field, N>& fields) {
    static const Json kNull;
    std::array<const Json*, N> out{};
    if (v.is_array()) {
        const auto& items = v.as_array();
        if (items.size() < N) {
            return base::make_error(fmt::format("invalid length {}, expected struct {} with {} element{}", items.size(),
                                                record, N, N == 1 ? "" : "s"));
        }
        if (items.size() > N) {
            return base::make_error(fmt::format("invalid length {}, expected fewer elements in array", items.size()));
        }
        for (std::size_t i = 0; i < N; ++i) out[i] = &items[i];
        return out;
    }
    if (!v.is_object()) return base::invalid_type(v, fmt::format("struct {}", record));
    for (const auto& [key, value] : v.as_object()) {
        for (std::size_t i = 0; i < N; ++i) {
            if (fields[i].name != key) continue;
            if (out[i] != nullptr) return base::duplicate_field(key);
            out[i] = &value;
        }
    }
    for (std::size_t i = 0; i < N; ++i) {
        if (out[i] != nullptr) continue;
        if (fields[i].required) return base::missing_field(fields[i].name);
        out[i] = &kNull;
    }
    return out;
}

Result<LinearHeader> read_header(const Json& v) {
    auto f = record_fields<2>(v, "LinearHeader", {{{"key", true}, {"value", true}}});
    if (!f) return f.take_error();
    auto key = base::read_string(*(*f)[0]);
    if (!key) return key.take_error();
    auto value = base::read_string(*(*f)[1]);
    if (!value) return value.take_error();
    return LinearHeader{std::move(*key), std::move(*value)};
}

Result<UploadFile> read_upload_file(const Json& v) {
    auto f = record_fields<3>(v, "UploadFile", {{{"uploadUrl", true}, {"assetUrl", true}, {"headers", true}}});
    if (!f) return f.take_error();
    UploadFile out;
    auto upload_url = base::read_string(*(*f)[0]);
    if (!upload_url) return upload_url.take_error();
    out.upload_url = std::move(*upload_url);
    auto asset_url = base::read_string(*(*f)[1]);
    if (!asset_url) return asset_url.take_error();
    out.asset_url = std::move(*asset_url);
    const Json& headers = *(*f)[2];
    if (!headers.is_array()) return base::invalid_type(headers, "a sequence");
    for (const Json& item : headers.as_array()) {
        auto header = read_header(item);
        if (!header) return header.take_error();
        out.headers.push_back(std::move(*header));
    }
    return out;
}

Result<FileUploadData> read_file_upload_data(const Json& v) {
    auto outer = record_fields<1>(v, "FileUploadData", {{{"fileUpload", true}}});
    if (!outer) return outer.take_error();
    auto inner = record_fields<1>(*(*outer)[0], "FileUploadPayload", {{{"uploadFile", true}}});
    if (!inner) return inner.take_error();
    auto upload = read_upload_file(*(*inner)[0]);
    if (!upload) return upload.take_error();
    return FileUploadData{FileUploadPayload{std::move(*upload)}};
}

Result<IssueRef> read_issue_ref(const Json& v) {
    auto f = record_fields<1>(v, "IssueRef", {{{"url", true}}});
    if (!f) return f.take_error();
    auto url = base::read_string(*(*f)[0]);
    if (!url) return url.take_error();
    return IssueRef{std::move(*url)};
}

Result<IssueCreateData> read_issue_create_data(const Json& v) {
    auto outer = record_fields<1>(v, "IssueCreateData", {{{"issueCreate", true}}});
    if (!outer) return outer.take_error();
    auto f = record_fields<2>(*(*outer)[0], "IssueCreatePayload", {{{"success", true}, {"issue", false}}});
    if (!f) return f.take_error();
    IssueCreatePayload payload;
    auto success = base::read_bool(*(*f)[0]);
    if (!success) return success.take_error();
    payload.success = *success;
    if (!(*f)[1]->is_null()) {
        auto issue = read_issue_ref(*(*f)[1]);
        if (!issue) return issue.take_error();
        payload.issue = std::move(*issue);
    }
    return IssueCreateData{std::move(payload)};
}

template <class Data, class ReadData>
Result<GraphqlResponse<Data>> read_response(std::string_view body, ReadData read_data) {
    auto json = base::parse_json(body);
    if (!json) return json.take_error();
    auto f = record_fields<2>(*json, "GraphqlResponse", {{{"data", false}, {"errors", false}}});
    if (!f) return f.take_error();
    GraphqlResponse<Data> out;
    if (!(*f)[0]->is_null()) {
        auto data = read_data(*(*f)[0]);
        if (!data) return data.take_error();
        out.data = std::move(*data);
    }
    const Json& errors = *(*f)[1];
    if (!errors.is_null()) {
        if (!errors.is_array()) return base::invalid_type(errors, "a sequence");
        out.errors = errors.as_array();
    }
    return out;
}

}  // namespace

Result<GraphqlResponse<FileUploadData>> read_file_upload_response(std::string_view body) {
    return read_response<FileUploadData>(body, read_file_upload_data);
}

Result<GraphqlResponse<IssueCreateData>> read_issue_create_response(std::string_view body) {
    return read_response<IssueCreateData>(body, read_issue_create_data);
}

}  // namespace trawlex::commands::feedback
