/*
 * Checks that malformed JSON is described in the same words wherever it is found. Each text in the
 * table goes to base::json_syntax_error and then to both record readers, and all three must give
 * the same message with the same line and column. Two further tests show well-formed texts that
 * pass and the exact depth at which nesting is refused.
 */
#include "ipc/protocol.hpp"
#include "base/json_syntax.hpp"

#include <gtest/gtest.h>

#include <string>

namespace trawlex::ipc {
namespace {

// A bad text and its message, which ends with the place where reading stopped.
struct SyntaxCase {
    std::string text;
    const char* message;
};

// Shows the text itself when a case fails.
void PrintTo(const SyntaxCase& c, std::ostream* os) { *os << c.text; }

class SyntaxFaults : public ::testing::TestWithParam<SyntaxCase> {};

// The readers of both records report these, and a request's goes back in the error line.
TEST_P(SyntaxFaults, AreNamedWithWhereReadingStopped) {
    // Both readers get every text, whichever record it resembles. They can agree only if syntax
    // faults are reported ahead of tag and field faults: most of these texts have no "type" for
    // read_response to find.
    EXPECT_EQ(base::json_syntax_error(GetParam().text), std::optional<std::string>(GetParam().message));
    auto request = read_request(GetParam().text);
    ASSERT_FALSE(request.ok());
    EXPECT_EQ(request.error().message, GetParam().message);
    auto response = read_response(GetParam().text);
    ASSERT_FALSE(response.ok());
    EXPECT_EQ(response.error().message, GetParam().message);
}

INSTANTIATE_TEST_SUITE_P(
    Table, SyntaxFaults,
    ::testing::Values(
        // Cut short.
        SyntaxCase{"", "EOF while parsing a value at line 1 column 0"},
        SyntaxCase{R"({"cmd":)", "EOF while parsing a value at line 1 column 7"},
        SyntaxCase{R"({"cmd":"sources")", "EOF while parsing an object at line 1 column 16"},
        SyntaxCase{R"({"cmd")", "EOF while parsing an object at line 1 column 6"},
        SyntaxCase{"{", "EOF while parsing an object at line 1 column 1"},
        SyntaxCase{R"(["tail","x")", "EOF while parsing a list at line 1 column 11"},
        SyntaxCase{R"({"cmd":"sour)", "EOF while parsing a string at line 1 column 12"},
        SyntaxCase{R"({"cmd":nul)", "EOF while parsing a value at line 1 column 10"},
        SyntaxCase{R"(["tail","x",-)", "EOF while parsing a value at line 1 column 13"},
        SyntaxCase{R"({"cmd":"tail","last":1,)", "EOF while parsing a value at line 1 column 23"},
        // Not JSON.
        SyntaxCase{"x", "expected value at line 1 column 1"},
        SyntaxCase{R"({"cmd":x})", "expected value at line 1 column 8"},
        SyntaxCase{R"({"cmd":nope})", "expected ident at line 1 column 9"},
        SyntaxCase{R"({cmd:"tail"})", "key must be a string at line 1 column 2"},
        SyntaxCase{R"({"cmd" "tail"})", "expected `:` at line 1 column 8"},
        SyntaxCase{R"({"cmd":"sources" "x":1})", "expected `,` or `}` at line 1 column 18"},
        SyntaxCase{R"(["tail" "x"])", "expected `,` or `]` at line 1 column 9"},
        SyntaxCase{R"({"cmd":"sources",})", "trailing comma at line 1 column 18"},
        SyntaxCase{R"(["sources",])", "trailing comma at line 1 column 12"},
        SyntaxCase{R"({"cmd":"tail","last":01})", "invalid number at line 1 column 23"},
        SyntaxCase{R"({"cmd":"tail","last":1.})", "invalid number at line 1 column 24"},
        SyntaxCase{R"({"cmd":"tail","last":-x})", "invalid number at line 1 column 23"},
        SyntaxCase{R"({"cmd":"tail","last":1ex})", "invalid number at line 1 column 24"},
        SyntaxCase{R"({"cmd":"so\x"})", "invalid escape at line 1 column 12"},
        SyntaxCase{R"({"cmd":"\u12G4"})", "invalid escape at line 1 column 14"},
        SyntaxCase{R"({"cmd":"\ud800x"})", "unexpected end of hex escape at line 1 column 15"},
        SyntaxCase{R"({"cmd":"\udc00"})", "lone leading surrogate in hex escape at line 1 column 14"},
        SyntaxCase{"{\"cmd\":\"a\tb\"}", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 10"},
        // Text after the value.
        SyntaxCase{R"({"cmd":"sources"}})", "trailing characters at line 1 column 18"},
        SyntaxCase{"{\"cmd\":\"sources\"}\n{\"cmd\":\"sources\"}", "trailing characters at line 2 column 1"},
        // Lines and columns count from the text as given (after trimming).
        SyntaxCase{"{\"x\":1,\n  \"cmd\" 5}", "expected `:` at line 2 column 9"}));

TEST(SyntaxFaults, WellFormedTextHasNone) {
    for (const char* text : {R"({"cmd":"sources"})", R"(["tail","x",null])", R"({"a":[1,-2.5e+3,true,false,null,{}]})",
                             R"("\ud83d\ude00 \u00e9 \/ \n")", "0", "-0.0E-1", " [ ] "}) {
        EXPECT_EQ(base::json_syntax_error(text), std::nullopt) << text;
    }
}

TEST(SyntaxFaults, NestingIsBounded) {
    // For a depth of 3 this gives [[[]]], so the bracket that goes too deep is always the last
    // opening one.
    const auto nested = [](int depth) { return std::string(depth, '[') + std::string(depth, ']'); };
    // The limit itself is still allowed; only one level more fails.
    EXPECT_EQ(base::json_syntax_error(nested(base::kMaxSyntaxDepth)), std::nullopt);
    const int over = base::kMaxSyntaxDepth + 1;
    // With one bracket per column, the first one beyond the limit stands at column kMaxSyntaxDepth
    // + 1.
    EXPECT_EQ(base::json_syntax_error(nested(over)),
              std::optional<std::string>("recursion limit exceeded at line 1 column " + std::to_string(over)));
}

}  // namespace
}  // namespace trawlex::ipc
