/*
 * Puts JSON payloads through take() and compares each outcome as one line of text, either "ok"
 * with the value or "err" with the message. Turning typed results into text lets a single table
 * cover numbers, strings, optionals and lists. Channel arguments are tested apart from the table,
 * because they yield a channel object and a malformed reference has its own message without the
 * usual prefix.
 */
#include "startup/dispatch_args.hpp"

#include "dispatch_test_support.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace trawlex::startup {
namespace {

using testing::CallProbe;

// The plain overloads have to come before the templates that call them. Integers and standard
// types do not make the compiler look in this namespace at instantiation, so an overload declared
// later would not be found.
std::string describe(std::uint64_t v) { return std::to_string(v); }
std::string describe(std::int64_t v) { return std::to_string(v); }
// The quotes keep the string "7" apart from the number 7, and the string "none" apart from an
// empty optional. Quotes inside the value are not escaped.
std::string describe(const std::string& v) { return "\"" + v + "\""; }
template <class T>
std::string describe(const std::optional<T>& v) {
    return v ? describe(*v) : "none";
}
template <class T>
std::string describe(const std::vector<T>& v) {
    std::string out = "[";
    // The comma goes before every element but the first, so {3, 1, 3} becomes [3,1,3].
    for (std::size_t i = 0; i < v.size(); ++i) out += (i ? "," : "") + describe(v[i]);
    return out + "]";
}

// The kind of argument decides the type that take() returns, and that type picks the describe()
// overload. No overload accepts a channel, so the channel tests call take() directly.
template <class Arg>
std::string outcome(const Call& call, Arg arg) {
    auto taken = take(call, arg);
    return taken ? "ok " + describe(taken.value()) : "err " + taken.error().message;
}

struct Case {
    const char* payload;
    std::function<std::string(const Call&)> take;
    std::string expected;
};

template <class Arg>
std::function<std::string(const Call&)> taking(Arg arg) {
    // Captures the argument by value because the function stored in the table outlives this call.
    return [arg](const Call& call) { return outcome(call, arg); };
}

// The key and command names are fixed here, so a case that expects this prefix has to use `k` and
// `fake_cmd`.
constexpr const char* kWrap = "err invalid args `k` for command `fake_cmd`: ";

std::string wrapped(const std::string& detail) { return kWrap + detail; }

TEST(DispatchArgs, ConvertsOrNamesTheMismatch) {
    // The large numbers sit on the type limits. 18446744073709551615 is 2^64-1, the largest u64.
    // For i64, -9223372036854775808 is the minimum and is accepted, while 9223372036854775808 is
    // one above the maximum and is refused. A null is a wrong type for a required argument but no
    // value for an optional one. With a duplicate key the last one wins, so -1 followed by 4 gives
    // 4.
    const std::vector<Case> cases = {
        // Unsigned: a negative integer is an invalid value, anything else not an integer an invalid type.
        {R"({"k":0})", taking(arg::U64{"k"}), "ok 0"},
        {R"({"k":18446744073709551615})", taking(arg::U64{"k"}), "ok 18446744073709551615"},
        {R"({"k":-1})", taking(arg::U64{"k"}), wrapped("invalid value: integer `-1`, expected u64")},
        {R"({"k":1.5})", taking(arg::U64{"k"}), wrapped("invalid type: floating point `1.5`, expected u64")},
        {R"({"k":"7"})", taking(arg::U64{"k"}), wrapped("invalid type: string \"7\", expected u64")},
        {R"({"k":null})", taking(arg::U64{"k"}), wrapped("invalid type: null, expected u64")},
        {R"({"k":true})", taking(arg::U64{"k"}), wrapped("invalid type: boolean `true`, expected u64")},
        {R"({"k":-3})", taking(arg::Usize{"k"}), wrapped("invalid value: integer `-3`, expected usize")},
        {R"({"k":[1]})", taking(arg::Usize{"k"}), wrapped("invalid type: sequence, expected usize")},
        // Optional signed: missing and null are no value; too large is an invalid value.
        {R"({})", taking(arg::OptionalI64{"k"}), "ok none"},
        {R"({"k":null})", taking(arg::OptionalI64{"k"}), "ok none"},
        {R"({"k":-9223372036854775808})", taking(arg::OptionalI64{"k"}), "ok -9223372036854775808"},
        {R"({"k":9223372036854775808})", taking(arg::OptionalI64{"k"}),
         wrapped("invalid value: integer `9223372036854775808`, expected i64")},
        {R"({"k":1.5})", taking(arg::OptionalI64{"k"}), wrapped("invalid type: floating point `1.5`, expected i64")},
        {R"({"k":{}})", taking(arg::OptionalI64{"k"}), wrapped("invalid type: map, expected i64")},
        // Text.
        {R"({"k":"x"})", taking(arg::Text{"k"}), "ok \"x\""},
        {R"({"k":5})", taking(arg::Text{"k"}), wrapped("invalid type: integer `5`, expected a string")},
        {R"({"k":null})", taking(arg::Text{"k"}), wrapped("invalid type: null, expected a string")},
        {R"({"k":null})", taking(arg::OptionalText{"k"}), "ok none"},
        {R"({"k":false})", taking(arg::OptionalText{"k"}), wrapped("invalid type: boolean `false`, expected a string")},
        // Lists: the first bad element fails the whole list.
        {R"({"k":[]})", taking(arg::U64List{"k"}), "ok []"},
        {R"({"k":[3,1,3]})", taking(arg::U64List{"k"}), "ok [3,1,3]"},
        {R"({"k":[1,-2,-3]})", taking(arg::U64List{"k"}), wrapped("invalid value: integer `-2`, expected u64")},
        {R"({"k":7})", taking(arg::U64List{"k"}), wrapped("invalid type: integer `7`, expected a sequence")},
        {R"({"k":["a","b"]})", taking(arg::TextList{"k"}), "ok [\"a\",\"b\"]"},
        {R"({"k":["a",null]})", taking(arg::TextList{"k"}), wrapped("invalid type: null, expected a string")},
        {R"({"k":"a"})", taking(arg::TextList{"k"}), wrapped("invalid type: string \"a\", expected a sequence")},
        // The key is looked up exactly; other keys are ignored; a payload that is no object has no keys.
        {R"({"K":1,"other":2})", taking(arg::U64{"k"}), wrapped("command fake_cmd missing required key k")},
        {R"({"other":2,"k":4})", taking(arg::U64{"k"}), "ok 4"},
        {R"({"k":-1,"k":4})", taking(arg::U64{"k"}), "ok 4"},
        {R"([1])", taking(arg::U64{"k"}), wrapped("command fake_cmd missing required key k")},
        {R"(null)", taking(arg::Text{"k"}), wrapped("command fake_cmd missing required key k")},
        {R"("k")", taking(arg::OptionalText{"k"}), "ok none"},
    };
    for (const auto& c : cases) {
        CallProbe probe;
        const auto call = probe.make("fake_cmd", c.payload);
        // Appends the payload so that a failure shows which row it came from.
        EXPECT_EQ(c.take(call), c.expected) << c.payload;
    }
}

TEST(DispatchArgs, BytesPayloadFailsEveryValueKind) {
    CallProbe probe;
    const auto call = probe.make_payload("fake_cmd", Payload(RawBytes{{1, 2, 3}}));
    const std::string expected = wrapped("command fake_cmd expected a value for key k but the IPC call used a bytes payload");
    EXPECT_EQ(outcome(call, arg::U64{"k"}), expected);
    // Optional kinds fail too: a key absent from JSON means no value, but a bytes payload is an
    // error, not an absent key.
    EXPECT_EQ(outcome(call, arg::OptionalI64{"k"}), expected);
    EXPECT_EQ(outcome(call, arg::OptionalText{"k"}), expected);
    EXPECT_EQ(outcome(call, arg::TextList{"k"}), expected);
    // take() returns the bare message, so the four characters "err " that outcome() puts in front
    // are cut off.
    EXPECT_EQ(take(call, arg::Channel{"k"}).error().message, expected.substr(4));
}

// After the exact, case-sensitive prefix comes at most one `+` and then decimal digits only, with
// no spaces on either side. Leading zeros are fine, so 007 is 7. The number must fit in 32 bits:
// 4294967295 passes and 4294967296 does not.
TEST(DispatchArgs, ChannelReferences) {
    struct Ref {
        const char* text;
        std::optional<std::uint32_t> id;
    };
    const Ref refs[] = {
        {"__CHANNEL__:0", 0u},
        {"__CHANNEL__:17", 17u},
        {"__CHANNEL__:+5", 5u},
        {"__CHANNEL__:007", 7u},
        {"__CHANNEL__:4294967295", 4294967295u},
        {"__CHANNEL__:4294967296", std::nullopt},  // beyond 32 bits
        {"__CHANNEL__:99999999999999999999", std::nullopt},
        {"__CHANNEL__:", std::nullopt},
        {"__CHANNEL__:+", std::nullopt},
        {"__CHANNEL__:-1", std::nullopt},
        {"__CHANNEL__:+-1", std::nullopt},
        {"__CHANNEL__:++1", std::nullopt},
        {"__CHANNEL__: 1", std::nullopt},
        {"__CHANNEL__:1 ", std::nullopt},
        {"__CHANNEL__:0x1", std::nullopt},
        {"__channel__:1", std::nullopt},
        {" __CHANNEL__:1", std::nullopt},
        {"1", std::nullopt},
    };
    for (const auto& r : refs) EXPECT_EQ(parse_channel_reference(r.text), r.id) << r.text;
}

TEST(DispatchArgs, ChannelOpensTheReferencedIdOrFailsUnwrapped) {
    CallProbe probe;
    auto taken = take(probe.make("fake_cmd", R"({"k":"__CHANNEL__:+5"})"), arg::Channel{"k"});
    ASSERT_TRUE(taken.ok());
    // The argument yields the very channel that the probe registered under id 5; the `+` is not
    // part of the id.
    EXPECT_EQ(taken.value(), probe.channels->channel(5));

    // A string that is not a valid reference gets this message on its own. A wrong type or a
    // missing key, tested next, still gets the "invalid args" prefix.
    EXPECT_EQ(take(probe.make("fake_cmd", R"({"k":"__CHANNEL__:4294967296"})"), arg::Channel{"k"}).error().message,
              "invalid channel value `__CHANNEL__:4294967296`, expected a string in the `__CHANNEL__:ID` format");
    EXPECT_EQ(take(probe.make("fake_cmd", R"({"k":12})"), arg::Channel{"k"}).error().message,
              "invalid args `k` for command `fake_cmd`: invalid type: integer `12`, expected a string");
    EXPECT_EQ(take(probe.make("fake_cmd", R"({})"), arg::Channel{"k"}).error().message,
              "invalid args `k` for command `fake_cmd`: command fake_cmd missing required key k");
    // All four takes share one probe, so a count of 1 shows that the three failures opened no
    // channel.
    EXPECT_EQ(probe.channels->count(), 1u);
}

}  // namespace
}  // namespace trawlex::startup
