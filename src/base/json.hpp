#pragma once
// A JSON value. Objects keep their members in the order read, duplicates included, so that
// readers can apply their own rule (reject, or last one wins).

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace trawlex::base {

class Json {
public:
    using Array = std::vector<Json>;
    using Member = std::pair<std::string, Json>;
    using Object = std::vector<Member>;

    // Non-negative integers are always Uint; Int holds negative ones.
    enum class Kind { Null, Bool, Int, Uint, Float, String, Array, Object };

    Json() = default;
    Json(std::nullptr_t) {}
    Json(bool b) : v_(b) {}
    Json(std::int64_t i) { set_int(i); }
    Json(int i) { set_int(i); }
    Json(std::uint64_t u) : v_(u) {}
    Json(double d) : v_(d) {}
    Json(std::string s) : v_(std::move(s)) {}
    Json(std::string_view s) : v_(std::string(s)) {}
    Json(const char* s) : v_(std::string(s)) {}
    Json(Array a) : v_(std::move(a)) {}
    Json(Object o) : v_(std::move(o)) {}

    Kind kind() const { return static_cast<Kind>(v_.index()); }
    bool is_null() const { return kind() == Kind::Null; }
    bool is_bool() const { return kind() == Kind::Bool; }
    bool is_string() const { return kind() == Kind::String; }
    bool is_number() const { return kind() == Kind::Int || kind() == Kind::Uint || kind() == Kind::Float; }
    bool is_integer() const { return kind() == Kind::Int || kind() == Kind::Uint; }
    bool is_array() const { return kind() == Kind::Array; }
    bool is_object() const { return kind() == Kind::Object; }

    bool as_bool() const { return std::get<bool>(v_); }
    std::int64_t as_int() const { return std::get<std::int64_t>(v_); }
    std::uint64_t as_uint() const { return std::get<std::uint64_t>(v_); }
    double as_float() const { return std::get<double>(v_); }
    // Any number as a double.
    double as_double() const;
    const std::string& as_string() const { return std::get<std::string>(v_); }
    const Array& as_array() const { return std::get<Array>(v_); }
    Array& as_array() { return std::get<Array>(v_); }
    const Object& as_object() const { return std::get<Object>(v_); }
    Object& as_object() { return std::get<Object>(v_); }

    // The first member with this key, or null when there is none (objects only).
    const Json* find(std::string_view key) const;

    friend bool operator==(const Json& a, const Json& b) { return a.v_ == b.v_; }

private:
    void set_int(std::int64_t i) {
        if (i >= 0) v_ = static_cast<std::uint64_t>(i);
        else v_ = i;
    }
    std::variant<std::monostate, bool, std::int64_t, std::uint64_t, double, std::string, Array, Object> v_;
};

// Collapses repeated keys of every object, at every depth: a repeated key keeps the position of
// its first occurrence and the value of its last.
void collapse_duplicate_keys(Json& value);

}  // namespace trawlex::base
