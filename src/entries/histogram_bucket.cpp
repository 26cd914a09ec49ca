/*
 * Converts histogram buckets to and from JSON. Writer and reader both take their key names from
 * kKeys by position, so its order ties the two together: a key moved there must move in both
 * functions.
 */
#include "entries/histogram_bucket.hpp"

#include "base/json_record.hpp"

#include <fmt/format.h>

#include <array>
#include <limits>
#include <string_view>

namespace trawlex::entries {

namespace {

constexpr std::array<std::string_view, 8> kKeys = {"timestampMs", "trace", "debug", "info",
                                                   "warn",        "error", "fatal", "unknown"};

// Takes only the Uint kind, up to 4294967295; 4294967296 is refused by the range check, and an Int
// whatever its value.
base::Result<std::uint32_t> read_u32(const base::Json& v) {
    if (v.kind() == base::Json::Kind::Uint) {
        if (v.as_uint() > std::numeric_limits<std::uint32_t>::max()) {
            return base::make_error(fmt::format("invalid value: integer `{}`, expected u32", v.as_uint()));
        }
        return static_cast<std::uint32_t>(v.as_uint());
    }
    if (v.kind() == base::Json::Kind::Int) {
        return base::make_error(fmt::format("invalid value: integer `{}`, expected u32", v.as_int()));
    }
    return base::invalid_type(v, "u32");
}

}  // namespace

void write_json(base::JsonWriter& w, const HistogramBucket& b) {
    w.begin_object();
    w.key(kKeys[0]).i64(b.timestamp_ms);
    w.key(kKeys[1]).u64(b.trace);
    w.key(kKeys[2]).u64(b.debug);
    w.key(kKeys[3]).u64(b.info);
    w.key(kKeys[4]).u64(b.warn);
    w.key(kKeys[5]).u64(b.error);
    w.key(kKeys[6]).u64(b.fatal);
    w.key(kKeys[7]).u64(b.unknown);
    w.end_object();
}

void write_json(base::JsonWriter& w, std::span<const HistogramBucket> buckets) {
    w.begin_array();
    for (const auto& b : buckets) write_json(w, b);
    w.end_array();
}

// Stops at the first field that fails and returns its error, so no half-filled bucket gets out.
base::Result<HistogramBucket> read_histogram_bucket(const base::Json& v) {
    auto fields = base::read_record_fields(v, "HistogramBucket", kKeys);
    if (!fields) return fields.take_error();
    const auto& f = *fields;

    HistogramBucket b;
    auto ts = base::read_i64(*f[0]);
    if (!ts) return ts.take_error();
    b.timestamp_ms = *ts;
    // Same order as kKeys without the timestamp, which is why the loop reads f[i + 1]: i = 0 takes
    // `trace` from f[1], i = 6 takes `unknown` from f[7].
    std::uint32_t* const counts[] = {&b.trace, &b.debug, &b.info, &b.warn, &b.error, &b.fatal, &b.unknown};
    for (std::size_t i = 0; i < std::size(counts); ++i) {
        auto count = read_u32(*f[i + 1]);
        if (!count) return count.take_error();
        *counts[i] = *count;
    }
    return b;
}

}  // namespace trawlex::entries
