#pragma once
// One bucket of the level histogram, with its JSON form.

#include "base/json.hpp"
#include "base/json_writer.hpp"
#include "base/result.hpp"

#include <cstdint>
#include <span>

namespace trawlex::entries {

struct HistogramBucket {
    std::int64_t timestamp_ms = 0;  // start of the bucket
    std::uint32_t trace = 0;
    std::uint32_t debug = 0;
    std::uint32_t info = 0;
    std::uint32_t warn = 0;
    std::uint32_t error = 0;
    std::uint32_t fatal = 0;
    std::uint32_t unknown = 0;

    friend bool operator==(const HistogramBucket&, const HistogramBucket&) = default;
};

// {"timestampMs", "trace", "debug", "info", "warn", "error", "fatal", "unknown"}
void write_json(base::JsonWriter& w, const HistogramBucket& bucket);
void write_json(base::JsonWriter& w, std::span<const HistogramBucket> buckets);

// The object form (any key order, unknown keys ignored) or an array of the eight values.
base::Result<HistogramBucket> read_histogram_bucket(const base::Json& v);

}  // namespace trawlex::entries
