#pragma once
// Taking one argument of a call out of its payload, under its camelCase key, with the error
// texts the page receives. Each descriptor names its key and the type it yields.

#include "base/result.hpp"
#include "runtime/channel.hpp"
#include "startup/dispatch_call.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace trawlex::startup::arg {

struct U64 {
    using Value = std::uint64_t;
    std::string_view key;
};
struct Usize {
    using Value = std::size_t;
    std::string_view key;
};
struct Text {
    using Value = std::string;
    std::string_view key;
};
// Missing or null: no value.
struct OptionalText {
    using Value = std::optional<std::string>;
    std::string_view key;
};
struct OptionalI64 {
    using Value = std::optional<std::int64_t>;
    std::string_view key;
};
struct TextList {
    using Value = std::vector<std::string>;
    std::string_view key;
};
struct U64List {
    using Value = std::vector<std::uint64_t>;
    std::string_view key;
};
// A "__CHANNEL__:<id>" reference to a channel of the calling page.
struct Channel {
    using Value = runtime::ChannelPtr;
    std::string_view key;
};

}  // namespace trawlex::startup::arg

namespace trawlex::startup {

inline constexpr std::string_view kChannelPrefix = "__CHANNEL__:";

// Each fails with the whole text the call is answered with.
base::Result<std::uint64_t> take(const Call& call, arg::U64 arg);
base::Result<std::size_t> take(const Call& call, arg::Usize arg);
base::Result<std::string> take(const Call& call, arg::Text arg);
base::Result<std::optional<std::string>> take(const Call& call, arg::OptionalText arg);
base::Result<std::optional<std::int64_t>> take(const Call& call, arg::OptionalI64 arg);
base::Result<std::vector<std::string>> take(const Call& call, arg::TextList arg);
base::Result<std::vector<std::uint64_t>> take(const Call& call, arg::U64List arg);
base::Result<runtime::ChannelPtr> take(const Call& call, arg::Channel arg);

// The id of a channel reference: the prefix, then an unsigned 32-bit decimal number with an
// optional "+"; nothing when the text is anything else.
std::optional<std::uint32_t> parse_channel_reference(std::string_view text);

}  // namespace trawlex::startup
