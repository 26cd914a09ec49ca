/*
 * Decodes the tracker's two GraphQL answers into typed records and reports a fault together with
 * its position in the body. read_response parses the text into a JSON tree, then the readers
 * descend record by record, each calling read_record with its table of fields and a callback that
 * stores a value or descends further. An At travels beside each tree value to tell where that
 * value stands in the text. The first fault is passed straight up, so a caller gets either a whole
 * record or one error.
 */
#include "commands/feedback_records.hpp"

#include "base/json_position.hpp"
#include "base/json_record.hpp"
#include "base/json_syntax.hpp"

#include <fmt/format.h>

#include <array>

namespace trawlex::commands::feedback {

namespace {

using base::Json;
template <class T>
using Result = base::Result<T>;

// One entry of a record's table. Its position in the table is the index handed to the read
// callback, and also the element's place when the record comes as an array.
struct Field {
    std::string_view name;
    // Matters for objects only: in array form each field needs an element, optional ones too.
    bool required;
};

// A value of the body with where it starts, so that every fault ends with the place in the body
// where reading stopped.
struct At {
    std::string_view body;
    std::size_t start = 0;  // the value's first byte

    // Computed from the text on demand; it is called only where a fault is being built.
    std::size_t end() const { return base::json_value_end(body, start); }
    base::Error fault(base::Error error, std::size_t consumed) const {
        return base::with_position(std::move(error), body, consumed);
    }
    // A container is refused at its opening bracket, anything else once it has been read.
    base::Error wrong_type(const Json& v, std::string_view expected) const {
        // Where a string is expected, {"url":5} has its value at offset 7 and the fault counts 8
        // bytes as consumed; for {"url":[]} the count stays at 7.
        return fault(base::invalid_type(v, expected), v.is_array() || v.is_object() ? start : end());
    }
};

// Where each element of the array at `at` starts; `count` of them (the body is known to be JSON,
// so the scan agrees with the tree; past its end stands for a mismatch that cannot happen).
std::vector<At> element_places(const At& at, std::size_t count) {
    const auto spans = base::json_array_elements(at.body, at.start);
    std::vector<At> places(count, At{at.body, at.body.size()});
    for (std::size_t i = 0; i < count && i < spans.size(); ++i) places[i].start = spans[i].start;
    return places;
}

// Reads a record from an object (unknown keys skipped) or from an array of exactly as many values
// in field order. A known key given twice fails first, whatever its values hold (an envelope with
// `data` twice is a duplicate even when both are empty objects). Then each field's value goes to
// `read(index, value, place)` as it is met, in document order, so the first fault in the document
// is the one reported; missing required fields are checked at the end, where the object closes.
// An absent optional field is never handed over; a null one is.
template <std::size_t N, class Read>
Result<void> read_record(const Json& v, const At& at, std::string_view record, const std::array<Field, N>& fields,
                         Read read) {
    if (v.is_array()) {
        const auto& items = v.as_array();
        const auto places = element_places(at, items.size());
        for (std::size_t i = 0; i < N; ++i) {
            // Tested inside the loop, after the earlier elements were read, so a fault in one of
            // them is reported before the short length. For LinearHeader, ["a"] reads the key and
            // then fails with "invalid length 1, expected struct LinearHeader with 2 elements".
            if (i == items.size()) {
                return at.fault(base::make_error(fmt::format("invalid length {}, expected struct {} with {} element{}",
                                                             items.size(), record, N, N == 1 ? "" : "s")),
                                at.end());
            }
            if (auto r = read(i, items[i], places[i]); !r) return r;
        }
        // A surplus is noticed only after the N expected values were read without a fault; three
        // elements for two fields give "invalid length 3, expected fewer elements in array".
        if (items.size() > N) {
            return at.fault(
                base::make_error(fmt::format("invalid length {}, expected fewer elements in array", items.size())),
                at.end());
        }
        return {};
    }
    if (!v.is_object()) return at.wrong_type(v, fmt::format("struct {}", record));
    // Members and spans are paired by index, which relies on the tree keeping the document's order
    // and its repeated keys.
    const auto& members = v.as_object();
    const auto spans = base::json_object_members(at.body, at.start);
    const auto span = [&](std::size_t k) {
        return k < spans.size() ? spans[k] : base::MemberSpan{at.body.size(), at.body.size(), at.body.size()};
    };
    // Filled by the first pass and read again at the end, where a false entry means that the key
    // never occurred.
    std::array<bool, N> seen{};
    for (std::size_t k = 0; k < members.size(); ++k) {
        for (std::size_t i = 0; i < N; ++i) {
            // An unknown key matches no field, so it is passed over here and in the second pass,
            // and repeating it is no fault.
            if (fields[i].name != members[k].first) continue;
            // The second occurrence is the one blamed, at the end of its key.
            if (seen[i]) return at.fault(base::duplicate_field(members[k].first), span(k).key_end);
            seen[i] = true;
        }
    }
    for (std::size_t k = 0; k < members.size(); ++k) {
        for (std::size_t i = 0; i < N; ++i) {
            // The search goes on after a match, so the names in a table must differ, or one value
            // would be read twice.
            if (fields[i].name == members[k].first) {
                if (auto r = read(i, members[k].second, At{at.body, span(k).value_start}); !r) return r;
            }
        }
    }
    for (std::size_t i = 0; i < N; ++i) {
        // Only the absence of the key counts. {"url":null} does have the key, and the string
        // reader has already refused its value as a wrong type.
        if (!seen[i] && fields[i].required) return at.fault(base::missing_field(fields[i].name), at.end());
    }
    return {};
}

// out is written only on success; a refused value leaves it as it was.
Result<void> read_string_into(std::string& out, const Json& v, const At& at) {
    if (!v.is_string()) return at.wrong_type(v, "a string");
    out = v.as_string();
    return {};
}

Result<LinearHeader> read_header(const Json& v, const At& at) {
    LinearHeader out;
    // The template argument must equal the number of table entries, and the callback's index
    // follows the table: 0 is the key, 1 the value. Reordering the table means changing the
    // callback too.
    auto r = read_record<2>(v, at, "LinearHeader", {{{"key", true}, {"value", true}}},
                            [&](std::size_t i, const Json& value, const At& place) {
                                return read_string_into(i == 0 ? out.key : out.value, value, place);
                            });
    if (!r) return r.take_error();
    return out;
}

Result<std::vector<LinearHeader>> read_headers(const Json& v, const At& at) {
    // Unlike a record, the list has no fixed length: [] is accepted and gives no headers. A null
    // is not a list and is refused.
    if (!v.is_array()) return at.wrong_type(v, "a sequence");
    const auto& items = v.as_array();
    const auto places = element_places(at, items.size());
    std::vector<LinearHeader> out;
    for (std::size_t i = 0; i < items.size(); ++i) {
        // One bad header discards the whole list, including those already read.
        auto header = read_header(items[i], places[i]);
        if (!header) return header.take_error();
        out.push_back(std::move(*header));
    }
    return out;
}

Result<UploadFile> read_upload_file(const Json& v, const At& at) {
    UploadFile out;
    // headers is required as well, so a slot with no extra headers must still carry an empty list.
    auto r = read_record<3>(v, at, "UploadFile", {{{"uploadUrl", true}, {"assetUrl", true}, {"headers", true}}},
                            [&](std::size_t i, const Json& value, const At& place) -> Result<void> {
                                if (i == 0) return read_string_into(out.upload_url, value, place);
                                if (i == 1) return read_string_into(out.asset_url, value, place);
                                auto headers = read_headers(value, place);
                                if (!headers) return headers.take_error();
                                out.headers = std::move(*headers);
                                return {};
                            });
    if (!r) return r.take_error();
    return out;
}

Result<FileUploadPayload> read_file_upload_payload(const Json& v, const At& at) {
    FileUploadPayload out;
    auto r = read_record<1>(v, at, "FileUploadPayload", {{{"uploadFile", true}}},
                            [&](std::size_t, const Json& value, const At& place) -> Result<void> {
                                // The nested reader gets the member's own place, not that of the
                                // enclosing object, so a fault deep inside still points at its own
                                // spot.
                                auto upload = read_upload_file(value, place);
                                if (!upload) return upload.take_error();
                                out.upload_file = std::move(*upload);
                                return {};
                            });
    if (!r) return r.take_error();
    return out;
}

Result<FileUploadData> read_file_upload_data(const Json& v, const At& at) {
    FileUploadData out;
    auto r = read_record<1>(v, at, "FileUploadData", {{{"fileUpload", true}}},
                            [&](std::size_t, const Json& value, const At& place) -> Result<void> {
                                auto payload = read_file_upload_payload(value, place);
                                if (!payload) return payload.take_error();
                                out.file_upload = std::move(*payload);
                                return {};
                            });
    if (!r) return r.take_error();
    return out;
}

Result<IssueRef> read_issue_ref(const Json& v, const At& at) {
    IssueRef out;
    auto r = read_record<1>(v, at, "IssueRef", {{{"url", true}}},
                            [&](std::size_t, const Json& value, const At& place) {
                                return read_string_into(out.url, value, place);
                            });
    if (!r) return r.take_error();
    return out;
}

Result<IssueCreatePayload> read_issue_create_payload(const Json& v, const At& at) {
    IssueCreatePayload out;
    // An absent issue and a null one both leave out.issue empty. success must be a real boolean; 1
    // or "true" is refused.
    auto r = read_record<2>(v, at, "IssueCreatePayload", {{{"success", true}, {"issue", false}}},
                            [&](std::size_t i, const Json& value, const At& place) -> Result<void> {
                                if (i == 0) {
                                    if (!value.is_bool()) return place.wrong_type(value, "a boolean");
                                    out.success = value.as_bool();
                                    return {};
                                }
                                // Makes the result depend on this value alone, so that null ends
                                // with no issue.
                                out.issue.reset();
                                if (value.is_null()) return {};
                                auto issue = read_issue_ref(value, place);
                                if (!issue) return issue.take_error();
                                out.issue = std::move(*issue);
                                return {};
                            });
    if (!r) return r.take_error();
    return out;
}

Result<IssueCreateData> read_issue_create_data(const Json& v, const At& at) {
    IssueCreateData out;
    auto r = read_record<1>(v, at, "IssueCreateData", {{{"issueCreate", true}}},
                            [&](std::size_t, const Json& value, const At& place) -> Result<void> {
                                auto payload = read_issue_create_payload(value, place);
                                if (!payload) return payload.take_error();
                                out.issue_create = std::move(*payload);
                                return {};
                            });
    if (!r) return r.take_error();
    return out;
}

template <class Data, class ReadData>
Result<GraphqlResponse<Data>> read_response(std::string_view body, ReadData read_data) {
    // Malformed JSON ends here; the scans for element and member places further down rely on the
    // text having parsed.
    auto json = base::read_json_text(body);
    if (!json) return json.take_error();
    // The root's place must be its first byte, not the white space before it: with two spaces
    // ahead of the { it is 2. These four characters are the only white space JSON allows between
    // tokens.
    const std::size_t first = body.find_first_not_of(" \t\n\r");
    const At root{body, first == std::string_view::npos ? body.size() : first};
    GraphqlResponse<Data> out;
    // Neither field is required, so {} decodes without a fault and leaves both optionals empty;
    // payload_of then reports that no data came.
    auto r = read_record<2>(*json, root, "GraphqlResponse", {{{"data", false}, {"errors", false}}},
                            [&](std::size_t i, const Json& value, const At& place) -> Result<void> {
                                // A null in either field is treated as if its key were absent, so
                                // {"data":null,"errors":[...]} reaches the caller with errors
                                // only.
                                if (value.is_null()) return {};
                                if (i == 0) {
                                    auto data = read_data(value, place);
                                    if (!data) return data.take_error();
                                    out.data = std::move(*data);
                                    return {};
                                }
                                if (!value.is_array()) return place.wrong_type(value, "a sequence");
                                // The elements are kept as raw JSON and their shape is not
                                // checked; payload_of only prints them.
                                out.errors = value.as_array();
                                return {};
                            });
    if (!r) return r.take_error();
    return out;
}

}  // namespace

// Success here means only that the answer had the expected shape; it may still hold errors or lack
// data, which the caller has to check.
Result<GraphqlResponse<FileUploadData>> read_file_upload_response(std::string_view body) {
    return read_response<FileUploadData>(body, read_file_upload_data);
}

Result<GraphqlResponse<IssueCreateData>> read_issue_create_response(std::string_view body) {
    return read_response<IssueCreateData>(body, read_issue_create_data);
}

}  // namespace trawlex::commands::feedback
