#pragma once
// The JSON text of a command's success value: nothing is null, numbers, booleans and texts are
// themselves, records use the write_json of their own namespace, lists are arrays of those, and
// an optional value is null when it is absent.

#include "base/json_writer.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace trawlex::startup {

inline void write_result(base::JsonWriter& w, std::uint64_t v) { w.u64(v); }
inline void write_result(base::JsonWriter& w, bool v) { w.boolean(v); }
inline void write_result(base::JsonWriter& w, std::string_view v) { w.string(v); }
inline void write_result(base::JsonWriter& w, const std::string& v) { w.string(v); }

// A record: its writer is found by argument-dependent lookup.
template <class T>
void write_result(base::JsonWriter& w, const T& record) {
    write_json(w, record);
}

template <class T>
void write_result(base::JsonWriter& w, const std::vector<T>& items) {
    w.begin_array();
    for (const auto& item : items) write_result(w, item);
    w.end_array();
}

template <class T>
void write_result(base::JsonWriter& w, const std::optional<T>& value) {
    if (value) {
        write_result(w, *value);
    } else {
        w.null();
    }
}

template <class T>
std::string result_json(const T& value) {
    std::string out;
    base::JsonWriter w(out);
    write_result(w, value);
    return out;
}

inline std::string null_result_json() { return "null"; }

}  // namespace trawlex::startup
