/*
 * Turns one line of the bridge's JSON protocol into a typed request or response. Both directions
 * run through read_record, which trims the line, parses it, finds the variant from its tag and
 * hands the tagged fields to a reader for that direction. That reader switches on the variant's
 * number, and each case pairs a table of field names with a callback that stores the field at a
 * given position. The first error met ends the reading and is returned in place of a record.
 */
#include "base/json_record.hpp"
#include "base/json_syntax.hpp"
#include "base/unicode.hpp"
#include "ipc/protocol.hpp"
#include "ipc/protocol_tag.hpp"
#include "types/records_json.hpp"

#include <fmt/format.h>

#include <array>

namespace trawlex::ipc {

namespace {

using base::Json;
using base::Result;

// The order is part of the code: a name's position is the case number in read_request_fields,
// where the last name falls to `default`. A new command therefore needs its own case, or it would
// be read as a histogram.
constexpr std::array<std::string_view, 4> kRequestVariants = {"sources", "tail", "query", "histogram"};
// Tied in the same way to the cases of read_response_fields, with "error" as the `default`.
constexpr std::array<std::string_view, 6> kResponseVariants = {"sources", "entry",     "context",
                                                               "done",    "histogram", "error"};

// Joins a reader that returns a value to a callback that returns only success or an error. `out`
// is written on success alone, so a field that fails to read keeps what it had.
template <class T>
Result<void> take(Result<T> r, T& out) {
    if (!r) return r.take_error();
    out = std::move(r).value();
    return {};
}

// Request sizes: null is "no value".
Result<void> read_size(const Json& v, std::optional<std::uint64_t>& out) {
    // An explicit null ends up the same as a key left out, since the optional starts empty. The
    // server then applies its default.
    if (v.is_null()) {
        out.reset();
        return {};
    }
    // Only the unsigned kind is accepted. An Int is refused with its value in the message, and
    // other kinds, such as a string, get the general type error.
    if (v.kind() == Json::Kind::Uint) {
        out = v.as_uint();
        return {};
    }
    if (v.kind() == Json::Kind::Int) {
        return base::make_error(fmt::format("invalid value: integer `{}`, expected usize", v.as_int()));
    }
    return base::invalid_type(v, "usize");
}

// Can fail in two ways, each with its own message: the value is not a string, or the string is not
// a UUID.
Result<base::Uuid> read_uuid(const Json& v) {
    auto text = base::read_string(v);
    if (!text) return text.take_error();
    return base::Uuid::parse(*text);
}

// Stops at the first item that fails. `out` then holds the items before it, which does no harm
// here because the callers return the error and drop the record they were filling.
template <class T, class ReadOne>
Result<void> read_list(const Json& v, std::vector<T>& out, ReadOne read_one) {
    if (!v.is_array()) return base::invalid_type(v, "a sequence");
    out.clear();
    for (const Json& item : v.as_array()) {
        auto one = read_one(item);
        if (!one) return one.take_error();
        out.push_back(std::move(one).value());
    }
    return {};
}

using FieldReader = std::function<Result<void>(std::size_t, const Json&)>;

Result<CliRequest> read_request_fields(const TaggedFields& f) {
    switch (f.variant) {
        case 0: {
            // There are no fields, so the reader is an empty std::function. Calling one throws
            // std::bad_function_call, so a field added to this table needs a real reader along
            // with it.
            if (auto r = read_variant_fields(f, "CliRequest::Sources", {}, FieldReader{}); !r) return r.take_error();
            return CliRequest{SourcesRequest{}};
        }
        case 1: {
            // `i` in the callback is the position in this table, so reordering the names means
            // changing the callback too. For {"cmd":"tail","source_id":"x"} the record gets
            // source_id "x" and an empty `last`; that "x" is no UUID goes unnoticed here.
            static constexpr std::array<VariantField, 2> kFields = {{{"source_id", true}, {"last", false}}};
            TailRequest t;
            auto r = read_variant_fields(f, "CliRequest::Tail", kFields, [&](std::size_t i, const Json& v) {
                return i == 0 ? take(base::read_string(v), t.source_id) : read_size(v, t.last);
            });
            if (!r) return r.take_error();
            return CliRequest{std::move(t)};
        }
        case 2: {
            static constexpr std::array<VariantField, 4> kFields = {
                {{"query", true}, {"context", false}, {"limit", false}, {"offset", false}}};
            QueryRequest q;
            auto r = read_variant_fields(f, "CliRequest::Query", kFields, [&](std::size_t i, const Json& v) {
                switch (i) {
                    case 0: return take(base::read_string(v), q.query);
                    case 1: return read_size(v, q.context);
                    case 2: return read_size(v, q.limit);
                    // `default` stands for position 3, the offset. A fifth name in the table would
                    // land here as well and overwrite it, unless it gets a case of its own.
                    default: return read_size(v, q.offset);
                }
            });
            if (!r) return r.take_error();
            return CliRequest{std::move(q)};
        }
        default: {
            static constexpr std::array<VariantField, 1> kFields = {{{"bucket_count", false}}};
            HistogramRequest h;
            // The position is ignored because the table has a single name.
            auto r = read_variant_fields(f, "CliRequest::Histogram", kFields,
                                         [&](std::size_t, const Json& v) { return read_size(v, h.bucket_count); });
            if (!r) return r.take_error();
            return CliRequest{h};
        }
    }
}

Result<CliResponse> read_response_fields(const TaggedFields& f) {
    switch (f.variant) {
        case 0: {
            static constexpr std::array<VariantField, 1> kFields = {{{"sources", true}}};
            SourcesResponse s;
            auto r = read_variant_fields(f, "CliResponse::Sources", kFields, [&](std::size_t, const Json& v) {
                // Every source must read well: one bad item fails the whole response.
                return read_list(v, s.sources, types::read_source_info);
            });
            if (!r) return r.take_error();
            return CliResponse{std::move(s)};
        }
        case 1: {
            // text_gone has to stay last, because the array form is cut to the first five names by
            // position.
            static constexpr std::array<VariantField, 6> kFields = {{{"seq", true},
                                                                     {"timestamp_ms", true},
                                                                     {"level", true},
                                                                     {"message", true},
                                                                     {"source_id", true},
                                                                     {"text_gone", false}}};
            // The key of a row whose text is gone is written only when true: an array holds the five others.
            const auto names = f.array_form ? std::span(kFields).first(5) : std::span(kFields);
            EntryResponse e;
            auto r = read_variant_fields(f, "CliResponse::Entry", names, [&](std::size_t i, const Json& v) {
                switch (i) {
                    case 0: return take(base::read_u64(v), e.entry.seq);
                    case 1: return take(base::read_i64(v), e.entry.timestamp_ms);
                    case 2: return take(types::read_log_level(v), e.entry.level);
                    case 3: return take(base::read_string(v), e.entry.message);
                    case 4: return take(read_uuid(v), e.entry.source_id);
                    // Reached only for text_gone. When the key is absent the callback is not run
                    // for it, and the entry keeps its initial value.
                    default: return take(base::read_bool(v), e.entry.text_gone);
                }
            });
            if (!r) return r.take_error();
            return CliResponse{std::move(e)};
        }
        case 2: {
            static constexpr std::array<VariantField, 3> kFields = {
                {{"match_seq", true}, {"before", true}, {"after", true}}};
            ContextResponse c;
            auto r = read_variant_fields(f, "CliResponse::Context", kFields, [&](std::size_t i, const Json& v) {
                switch (i) {
                    case 0: return take(base::read_u64(v), c.match_seq);
                    // Both lists hold whole display entries, read by the types' own reader and not
                    // by the field table of the entry response above.
                    case 1: return read_list(v, c.before, types::read_display_entry);
                    default: return read_list(v, c.after, types::read_display_entry);
                }
            });
            if (!r) return r.take_error();
            return CliResponse{std::move(c)};
        }
        case 3: {
            static constexpr std::array<VariantField, 2> kFields = {{{"total_matches", true}, {"lines_scanned", true}}};
            DoneResponse d;
            auto r = read_variant_fields(f, "CliResponse::Done", kFields, [&](std::size_t i, const Json& v) {
                // Both members have the same type, so the conditional yields the member itself and
                // not a copy, and take writes straight into the record.
                return take(base::read_u64(v), i == 0 ? d.total_matches : d.lines_scanned);
            });
            if (!r) return r.take_error();
            return CliResponse{d};
        }
        case 4: {
            static constexpr std::array<VariantField, 1> kFields = {{{"buckets", true}}};
            HistogramResponse h;
            auto r = read_variant_fields(f, "CliResponse::Histogram", kFields, [&](std::size_t, const Json& v) {
                return read_list(v, h.buckets, entries::read_histogram_bucket);
            });
            if (!r) return r.take_error();
            return CliResponse{std::move(h)};
        }
        default: {
            static constexpr std::array<VariantField, 1> kFields = {{{"message", true}}};
            ErrorResponse e;
            auto r = read_variant_fields(f, "CliResponse::Error", kFields, [&](std::size_t, const Json& v) {
                return take(base::read_string(v), e.message);
            });
            if (!r) return r.take_error();
            return CliResponse{std::move(e)};
        }
    }
}

// The steps shared by requests and responses; only the tag description and the field reader
// differ. The parsed tree is a local that stays alive until read_fields returns, so the fields can
// be read from it, while the record returned holds its own values.
template <class Record, class ReadFields>
Result<Record> read_record(std::string_view line, const TaggedEnum& e, ReadFields read_fields) {
    const std::string_view text = trim_line(line);
    auto root = base::read_json_text(text);
    if (!root) return root.take_error();
    auto tagged = read_tag(text, *root, e);
    if (!tagged) return tagged.take_error();
    return read_fields(*tagged);
}

}  // namespace

std::string_view trim_line(std::string_view line) { return base::trim_white_space(line); }

Result<CliRequest> read_request(std::string_view line) {
    // The tag key is what tells the directions apart: requests name their variant under "cmd",
    // responses under "type". Both have a "sources" and a "histogram", so a line must go to the
    // reader for its direction.
    const TaggedEnum e{"cmd", "CliRequest", kRequestVariants};
    return read_record<CliRequest>(line, e, read_request_fields);
}

Result<CliResponse> read_response(std::string_view line) {
    const TaggedEnum e{"type", "CliResponse", kResponseVariants};
    return read_record<CliResponse>(line, e, read_response_fields);
}

}  // namespace trawlex::ipc
