// The command argument converter: the input is a call's payload (JSON text, else taken as a
// byte buffer), from which every kind of argument is taken under the keys it holds and a few
// fixed ones. Every failure is one of the converter's own texts, and the optional and required
// forms of a text argument agree.

#include "base/json_reader.hpp"
#include "fuzz_check.hpp"
#include "runtime/channel.hpp"
#include "startup/dispatch_args.hpp"
#include "startup/dispatch_call.hpp"

#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace {

using namespace trawlex;

// Page calls arrive as one message; larger ones only slow the search for faults.
constexpr std::size_t kMaxInput = 256 * 1024;
constexpr std::size_t kMaxKeys = 8;
constexpr std::string_view kCommand = "fuzz_command";

class NullChannel final : public runtime::Channel {
public:
    base::Result<void> send(std::string) override { return {}; }
};

// What the converter's failures begin with, for an argument under `key`.
void check_error(const base::Error& error, std::string_view key) {
    const std::string args = "invalid args `" + std::string(key) + "` for command `" + std::string(kCommand) + "`: ";
    const std::string_view m = error.message;
    fuzz::check(m.starts_with(args) || m.starts_with("invalid channel value `"), "the converter fails with its own text",
                m);
}

template <class Result>
void check(const Result& r, std::string_view key) {
    if (!r) check_error(r.error(), key);
}

// The reference rule: the prefix, an optional "+", then only digits, of a value below 2^32.
bool is_channel_reference(std::string_view text) {
    if (!text.starts_with(startup::kChannelPrefix)) return false;
    text.remove_prefix(startup::kChannelPrefix.size());
    if (text.starts_with('+')) text.remove_prefix(1);
    if (text.empty()) return false;
    std::uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + static_cast<unsigned>(c - '0');
        if (value > std::numeric_limits<std::uint32_t>::max()) return false;
    }
    return true;
}

void take_all(const startup::Call& call, std::string_view key) {
    using namespace startup;
    check(take(call, arg::U64{key}), key);
    check(take(call, arg::Usize{key}), key);
    check(take(call, arg::OptionalI64{key}), key);
    check(take(call, arg::TextList{key}), key);
    check(take(call, arg::U64List{key}), key);
    auto channel = take(call, arg::Channel{key});
    check(channel, key);

    auto text = take(call, arg::Text{key});
    auto optional = take(call, arg::OptionalText{key});
    check(text, key);
    check(optional, key);
    if (text) {
        fuzz::check(optional && *optional && **optional == *text, "an optional text reads as the required one");
        fuzz::check(channel.ok() == is_channel_reference(*text), "a channel is taken exactly from a reference", *text);
        fuzz::check(parse_channel_reference(*text).has_value() == is_channel_reference(*text),
                    "channel references read by the rule", *text);
    }
    if (optional && *optional) fuzz::check(text && *text == **optional, "a present optional text is a required one");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > kMaxInput) return 0;
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    auto json = base::parse_json(input);
    startup::Payload payload = json ? startup::Payload(std::move(*json))
                                    : startup::Payload(startup::RawBytes{std::vector<std::uint8_t>(data, data + size)});

    std::vector<std::string> keys = {"path", "sourceId", "onEvent", "ids", ""};
    if (const auto* object = std::get_if<base::Json>(&payload); object != nullptr && object->is_object()) {
        for (const auto& member : object->as_object()) {
            if (keys.size() >= kMaxKeys) break;
            keys.push_back(member.first);
        }
    }
    const startup::Call call(
        std::string(kCommand), std::move(payload),
        [](std::uint32_t) -> runtime::ChannelPtr { return std::make_shared<NullChannel>(); }, [](startup::Answer) {});
    for (const auto& key : keys) take_all(call, key);
    return 0;
}
