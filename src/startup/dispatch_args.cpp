/*
 * Turns one key of a call's JSON payload into a typed value, or into the error text the call is
 * answered with. A `take` overload picks a reader and passes it to take_required or take_optional,
 * which look the key up through find_value, run the reader and wrap its failure. The channel
 * overload goes on to parse the text it read and opens the channel with that id.
 */
#include "startup/dispatch_args.hpp"

#include "base/json_record.hpp"

#include <fmt/format.h>

#include <charconv>

namespace trawlex::startup {

namespace {

// A detail from find_value or find_required names the command and key again, so a missing `seq`
// reads "invalid args `seq` for command `get_entry_detail`: command get_entry_detail missing
// required key seq".
base::Error wrap(const Call& call, std::string_view key, std::string_view detail) {
    return base::make_error(fmt::format("invalid args `{}` for command `{}`: {}", key, call.command(), detail));
}

// The key's value; null when the payload has no such key (a payload that is no object has none).
base::Result<const base::Json*> find_value(const Call& call, std::string_view key) {
    // A bytes payload is an error even for an optional argument, because both paths start here.
    const auto* json = std::get_if<base::Json>(&call.payload());
    if (json == nullptr) {
        return wrap(call, key,
                    fmt::format("command {} expected a value for key {} but the IPC call used a bytes payload",
                                call.command(), key));
    }
    // A null pointer is a success at this level: find_required turns it into an error,
    // take_optional into an empty value.
    if (!json->is_object()) return static_cast<const base::Json*>(nullptr);
    // A repeated key: the last one wins, as when the page's object is read into a map.
    const auto& members = json->as_object();
    // Walking backwards makes {"seq":1,"seq":2} yield 2. The returned pointer leads into the
    // call's payload, so it must not outlive the call.
    for (auto it = members.rbegin(); it != members.rend(); ++it) {
        if (it->first == key) return &it->second;
    }
    return static_cast<const base::Json*>(nullptr);
}

base::Result<const base::Json*> find_required(const Call& call, std::string_view key) {
    auto found = find_value(call, key);
    // A key that holds JSON null gives a non-null pointer and passes, so the reader decides what
    // to say about it.
    if (found && *found == nullptr) {
        return wrap(call, key, fmt::format("command {} missing required key {}", call.command(), key));
    }
    return found;
}

base::Result<std::uint64_t> read_usize(const base::Json& v) {
    if (v.kind() == base::Json::Kind::Uint) return v.as_uint();
    // An integer held as Int is refused whatever its value: -3 gives "invalid value: integer `-3`,
    // expected usize".
    if (v.kind() == base::Json::Kind::Int) {
        return base::make_error(fmt::format("invalid value: integer `{}`, expected usize", v.as_int()));
    }
    return base::invalid_type(v, "usize");
}

// The first element that fails ends the read and the elements gathered so far are dropped. An
// empty array gives an empty list.
template <class T, class Read>
base::Result<std::vector<T>> read_list(const base::Json& v, Read read) {
    if (!v.is_array()) return base::invalid_type(v, "a sequence");
    std::vector<T> out;
    out.reserve(v.as_array().size());
    for (const auto& item : v.as_array()) {
        auto element = read(item);
        if (!element) return element.take_error();
        out.push_back(std::move(element).value());
    }
    return out;
}

// A required value read by `read`, its failure wrapped with the key and command.
template <class Read>
auto take_required(const Call& call, std::string_view key, Read read) -> decltype(read(base::Json())) {
    auto found = find_required(call, key);
    if (!found) return found.take_error();
    // The double dereference relies on find_required having replaced a null pointer by an error.
    auto value = read(**found);
    if (!value) return wrap(call, key, value.error().message);
    return value;
}

template <class T, class Read>
base::Result<std::optional<T>> take_optional(const Call& call, std::string_view key, Read read) {
    auto found = find_value(call, key);
    if (!found) return found.take_error();
    // Absence and null are equal here, but a present value of the wrong type still fails below
    // instead of counting as absent.
    if (*found == nullptr || (*found)->is_null()) return std::optional<T>();
    auto value = read(**found);
    if (!value) return wrap(call, key, value.error().message);
    return std::optional<T>(std::move(value).value());
}

}  // namespace

std::optional<std::uint32_t> parse_channel_reference(std::string_view text) {
    if (!text.starts_with(kChannelPrefix)) return std::nullopt;
    auto digits = text.substr(kChannelPrefix.size());
    if (digits.starts_with('+')) digits.remove_prefix(1);
    // from_chars alone would accept a leading '-' and stop at the first non-digit.
    if (digits.empty() || digits.front() < '0' || digits.front() > '9') return std::nullopt;
    std::uint32_t id = 0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), id);
    // "7a" stops before the end and 4294967296 overflows 32 bits, so both give nothing, while "+7"
    // and "007" give 7.
    if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
    return id;
}

base::Result<std::uint64_t> take(const Call& call, arg::U64 arg) { return take_required(call, arg.key, base::read_u64); }

base::Result<std::size_t> take(const Call& call, arg::Usize arg) {
    // read_usize yields 64 bits, so a platform with a narrower size_t must fail to build rather
    // than cut values.
    static_assert(sizeof(std::size_t) == sizeof(std::uint64_t));
    return take_required(call, arg.key, read_usize);
}

base::Result<std::string> take(const Call& call, arg::Text arg) {
    return take_required(call, arg.key, base::read_string);
}

base::Result<std::optional<std::string>> take(const Call& call, arg::OptionalText arg) {
    return take_optional<std::string>(call, arg.key, base::read_string);
}

base::Result<std::optional<std::int64_t>> take(const Call& call, arg::OptionalI64 arg) {
    return take_optional<std::int64_t>(call, arg.key, base::read_i64);
}

base::Result<std::vector<std::string>> take(const Call& call, arg::TextList arg) {
    return take_required(call, arg.key,
                         [](const base::Json& v) { return read_list<std::string>(v, base::read_string); });
}

base::Result<std::vector<std::uint64_t>> take(const Call& call, arg::U64List arg) {
    return take_required(call, arg.key,
                         [](const base::Json& v) { return read_list<std::uint64_t>(v, base::read_u64); });
}

base::Result<runtime::ChannelPtr> take(const Call& call, arg::Channel arg) {
    auto text = take_required(call, arg.key, base::read_string);
    if (!text) return text.take_error();
    const auto id = parse_channel_reference(*text);
    if (!id) {
        return base::make_error(fmt::format("invalid channel value `{}`, expected a string in the `{}ID` format",
                                            *text, kChannelPrefix));
    }
    // Opening is a side effect of taking the argument, so it happens before the command's body
    // runs.
    return call.open_channel(*id);
}

}  // namespace trawlex::startup
