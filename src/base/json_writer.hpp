#pragma once
// Compact JSON writing. Callers fix the key order; strings that are not valid UTF-8 are written
// with U+FFFD in place of each invalid sequence, so writing never fails.

#include "base/json.hpp"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace trawlex::base {

class JsonWriter {
public:
    explicit JsonWriter(std::string& out) : out_(out) {}

    JsonWriter& null();
    JsonWriter& boolean(bool b);
    JsonWriter& u64(std::uint64_t v);
    JsonWriter& i64(std::int64_t v);
    // Shortest text that reads back as the same double; not finite -> null.
    JsonWriter& f64(double v);
    // Shortest text that reads back as the same float; not finite -> null.
    JsonWriter& f32(float v);
    JsonWriter& string(std::string_view s);
    JsonWriter& value(const Json& v);

    JsonWriter& begin_object();
    JsonWriter& key(std::string_view k);
    JsonWriter& end_object();
    JsonWriter& begin_array();
    JsonWriter& end_array();

private:
    void separate();
    std::string& out_;
    std::vector<bool> first_;  // one per open container: no member written yet
    bool after_key_ = false;
};

// Appends `s` as a JSON string literal (quotes included).
void append_json_string(std::string& out, std::string_view s);
void append_json_double(std::string& out, double v);

// The compact JSON text of a value.
std::string to_json_text(const Json& v);

}  // namespace trawlex::base
