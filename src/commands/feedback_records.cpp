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

// Reads a record from an object (unknown keys skipped) or from an array of exactly as many values
// in field order. A known key given twice fails first, whatever its values hold (an envelope with
// `data` twice is a duplicate even when both are empty objects). Then each field's value goes to
// `read(index, value)` as it is met, in document order, so the first fault in the document is
// the one reported; missing required fields are checked at the end. An absent optional field is
// never handed over; a null one is.
template <std::size_t N, class Read>
Result<void> read_record(const Json& v, std::string_view record, const std::array<Field, N>& fields, Read read) {
    if (v.is_array()) {
        const auto& items = v.as_array();
        for (std::size_t i = 0; i < N; ++i) {
            if (i == items.size()) {
                return base::make_error(fmt::format("invalid length {}, expected struct {} with {} element{}",
                                                    items.size(), record, N, N == 1 ? "" : "s"));
            }
            if (auto r = read(i, items[i]); !r) return r;
        }
        if (items.size() > N) {
            return base::make_error(fmt::format("invalid length {}, expected fewer elements in array", items.size()));
        }
        return {};
    }
    if (!v.is_object()) return base::invalid_type(v, fmt::format("struct {}", record));
    std::array<bool, N> seen{};
    for (const auto& [key, value] : v.as_object()) {
        for (std::size_t i = 0; i < N; ++i) {
            if (fields[i].name != key) continue;
            if (seen[i]) return base::duplicate_field(key);
            seen[i] = true;
        }
    }
    for (const auto& [key, value] : v.as_object()) {
        for (std::size_t i = 0; i < N; ++i) {
            if (fields[i].name == key) {
                if (auto r = read(i, value); !r) return r;
            }
        }
    }
    for (std::size_t i = 0; i < N; ++i) {
        if (!seen[i] && fields[i].required) return base::missing_field(fields[i].name);
    }
    return {};
}

Result<void> read_string_into(std::string& out, const Json& v) {
    auto s = base::read_string(v);
    if (!s) return s.take_error();
    out = std::move(*s);
    return {};
}

Result<LinearHeader> read_header(const Json& v) {
    LinearHeader out;
    auto r = read_record<2>(v, "LinearHeader", {{{"key", true}, {"value", true}}},
                            [&](std::size_t i, const Json& value) {
                                return read_string_into(i == 0 ? out.key : out.value, value);
                            });
    if (!r) return r.take_error();
    return out;
}

Result<std::vector<LinearHeader>> read_headers(const Json& v) {
    if (!v.is_array()) return base::invalid_type(v, "a sequence");
    std::vector<LinearHeader> out;
    for (const Json& item : v.as_array()) {
        auto header = read_header(item);
        if (!header) return header.take_error();
        out.push_back(std::move(*header));
    }
    return out;
}

Result<UploadFile> read_upload_file(const Json& v) {
    UploadFile out;
    auto r = read_record<3>(v, "UploadFile", {{{"uploadUrl", true}, {"assetUrl", true}, {"headers", true}}},
                            [&](std::size_t i, const Json& value) -> Result<void> {
                                if (i == 0) return read_string_into(out.upload_url, value);
                                if (i == 1) return read_string_into(out.asset_url, value);
                                auto headers = read_headers(value);
                                if (!headers) return headers.take_error();
                                out.headers = std::move(*headers);
                                return {};
                            });
    if (!r) return r.take_error();
    return out;
}

Result<FileUploadPayload> read_file_upload_payload(const Json& v) {
    FileUploadPayload out;
    auto r = read_record<1>(v, "FileUploadPayload", {{{"uploadFile", true}}},
                            [&](std::size_t, const Json& value) -> Result<void> {
                                auto upload = read_upload_file(value);
                                if (!upload) return upload.take_error();
                                out.upload_file = std::move(*upload);
                                return {};
                            });
    if (!r) return r.take_error();
    return out;
}

Result<FileUploadData> read_file_upload_data(const Json& v) {
    FileUploadData out;
    auto r = read_record<1>(v, "FileUploadData", {{{"fileUpload", true}}},
                            [&](std::size_t, const Json& value) -> Result<void> {
                                auto payload = read_file_upload_payload(value);
                                if (!payload) return payload.take_error();
                                out.file_upload = std::move(*payload);
                                return {};
                            });
    if (!r) return r.take_error();
    return out;
}

Result<IssueRef> read_issue_ref(const Json& v) {
    IssueRef out;
    auto r = read_record<1>(v, "IssueRef", {{{"url", true}}},
                            [&](std::size_t, const Json& value) { return read_string_into(out.url, value); });
    if (!r) return r.take_error();
    return out;
}

Result<IssueCreatePayload> read_issue_create_payload(const Json& v) {
    IssueCreatePayload out;
    auto r = read_record<2>(v, "IssueCreatePayload", {{{"success", true}, {"issue", false}}},
                            [&](std::size_t i, const Json& value) -> Result<void> {
                                if (i == 0) {
                                    auto success = base::read_bool(value);
                                    if (!success) return success.take_error();
                                    out.success = *success;
                                    return {};
                                }
                                out.issue.reset();
                                if (value.is_null()) return {};
                                auto issue = read_issue_ref(value);
                                if (!issue) return issue.take_error();
                                out.issue = std::move(*issue);
                                return {};
                            });
    if (!r) return r.take_error();
    return out;
}

Result<IssueCreateData> read_issue_create_data(const Json& v) {
    IssueCreateData out;
    auto r = read_record<1>(v, "IssueCreateData", {{{"issueCreate", true}}},
                            [&](std::size_t, const Json& value) -> Result<void> {
                                auto payload = read_issue_create_payload(value);
                                if (!payload) return payload.take_error();
                                out.issue_create = std::move(*payload);
                                return {};
                            });
    if (!r) return r.take_error();
    return out;
}

template <class Data, class ReadData>
Result<GraphqlResponse<Data>> read_response(std::string_view body, ReadData read_data) {
    auto json = base::parse_json(body);
    if (!json) return json.take_error();
    GraphqlResponse<Data> out;
    auto r = read_record<2>(*json, "GraphqlResponse", {{{"data", false}, {"errors", false}}},
                            [&](std::size_t i, const Json& value) -> Result<void> {
                                if (i == 0) {
                                    if (value.is_null()) return {};
                                    auto data = read_data(value);
                                    if (!data) return data.take_error();
                                    out.data = std::move(*data);
                                    return {};
                                }
                                if (value.is_null()) return {};
                                if (!value.is_array()) return base::invalid_type(value, "a sequence");
                                out.errors = value.as_array();
                                return {};
                            });
    if (!r) return r.take_error();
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
