// Reading query trees from JSON: every kind, the reader's error texts, and the depth limit.

#include "search/query_reader.hpp"

#include <gtest/gtest.h>

#include <string>

namespace trawlex::search::query {
namespace {

// A text that reads gives "(read)", which equals none of the expected messages. Such a case fails
// as a plain difference, and error() is not called on a result that has none.
std::string error_of(const std::string& text) {
    auto r = read_query(text);
    return r ? std::string("(read)") : r.error().message;
}

TEST(ReadQuery, ReadsEveryKind) {
    auto r = read_query(R"({"type":"and","children":[
        {"type":"or","children":[]},
        {"type":"not","child":{"type":"text","value":"x"}},
        {"type":"fieldMatch","field":"status","op":"gte","value":"200"},
        {"type":"regex","pattern":"a+","flags":"gi"}]})");
    ASSERT_TRUE(r) << r.error().message;
    // std::get throws when the node is of another kind, so each of these calls also checks the
    // kind that was read.
    const auto& top = std::get<And>(r->kind);
    // An ASSERT, because the lines below index all four children.
    ASSERT_EQ(top.children.size(), 4u);
    EXPECT_TRUE(std::get<Or>(top.children[0].kind).children.empty());
    // A `not` holds its one child behind a pointer, unlike the children of `and` and `or`, which
    // sit in a list.
    EXPECT_EQ(std::get<Text>(std::get<Not>(top.children[1].kind).child->kind).value, "x");
    const auto& field = std::get<FieldMatch>(top.children[2].kind);
    EXPECT_EQ(field.field, "status");
    EXPECT_EQ(field.op, FieldOp::Gte);
    EXPECT_EQ(field.value, "200");
    const auto& regex = std::get<Regex>(top.children[3].kind);
    EXPECT_EQ(regex.pattern, "a+");
    // The flags come back as written, in the same order; the reader does not split or sort them.
    EXPECT_EQ(regex.flags, "gi");
}

TEST(ReadQuery, ReadsEveryOperator) {
    const std::pair<const char*, FieldOp> ops[] = {{"eq", FieldOp::Eq},   {"notEq", FieldOp::NotEq},
                                                   {"contains", FieldOp::Contains}, {"gt", FieldOp::Gt},
                                                   {"lt", FieldOp::Lt},   {"gte", FieldOp::Gte},
                                                   {"lte", FieldOp::Lte}};
    for (const auto& [name, op] : ops) {
        // Here "op" comes last, after the value, while the test above has it in the middle. The
        // order of the keys does not matter.
        auto r = read_query(std::string(R"({"type":"fieldMatch","field":"f","value":"v","op":")") + name + "\"}");
        ASSERT_TRUE(r) << name << ": " << r.error().message;
        EXPECT_EQ(std::get<FieldMatch>(r->kind).op, op) << name;
    }
}

TEST(ReadQuery, TypeAnywhereAndUnknownKeysIgnored) {
    // The value arrives before the reader knows which kind it belongs to, and the unknown key
    // holds an object that has to be passed over whole. Blanks around the tree and an empty value
    // are accepted.
    auto r = read_query(R"(  {"value":"","pos":{"start":1},"type":"text"}  )");
    ASSERT_TRUE(r) << r.error().message;
    EXPECT_EQ(std::get<Text>(r->kind).value, "");
}

TEST(ReadQuery, ErrorTexts) {
    // Whole messages are compared. Names are matched with their case, so "Text" is unknown, and a
    // number is not turned into a string, so the value 200 needs quotes. A repeated key is an
    // error even when both values could be read, and an error in a child reads the same as one at
    // the top.
    const std::pair<std::string, std::string> cases[] = {
        {R"({"value":"x"})", "missing field `type`"},
        {R"({"type":"Text","value":"x"})",
         "unknown variant `Text`, expected one of `and`, `or`, `not`, `fieldMatch`, `text`, `regex`"},
        {R"({"type":"fieldMatch","field":"f","op":"like","value":"v"})",
         "unknown variant `like`, expected one of `eq`, `notEq`, `contains`, `gt`, `lt`, `gte`, `lte`"},
        {R"({"type":"regex","pattern":"a"})", "missing field `flags`"},
        {R"({"type":"fieldMatch","field":"f","op":"eq"})", "missing field `value`"},
        {R"({"type":"and"})", "missing field `children`"},
        {R"({"type":"not","child":{"type":"text","value":"a"},"child":{"type":"text","value":"b"}})",
         "duplicate field `child`"},
        {R"({"type":"text","type":"text","value":"a"})", "duplicate field `type`"},
        {R"({"type":"fieldMatch","field":"status","op":"eq","value":200})",
         "invalid type: integer `200`, expected a string"},
        {R"({"type":"text","value":null})", "invalid type: null, expected a string"},
        {R"({"type":"and","children":{}})", "invalid type: map, expected a sequence"},
        {R"({"type":"and","children":[{"type":"text"}]})", "missing field `value`"},
        {R"({"type":"not","child":"x"})", "invalid type: string \"x\", expected internally tagged enum QueryNode"},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(error_of(text), expected) << text;
}

TEST(ReadQuery, MalformedOrTrailingTextFails) {
    // Two complete trees with something after them, a trailing comma, an empty text and an array
    // that is not closed. Only failure is asked for, not a certain message.
    for (const char* text : {R"({"type":"text","value":"x"} x)", R"({"type":"text","value":"x"}})",
                             R"({"type":"text","value":"x",})", "", "[1"}) {
        EXPECT_FALSE(read_query(text)) << text;
    }
}

// n `not` nodes around one text node nest n + 1 objects.
std::string nested_nots(int n) {
    std::string text;
    for (int i = 0; i < n; ++i) text += R"({"type":"not","child":)";
    text += R"({"type":"text","value":"x"})";
    // Closes the n `not` objects; the text node has closed its own brace. For n = 2 the result
    // ends in three braces.
    text.append(static_cast<std::size_t>(n), '}');
    return text;
}

TEST(ReadQuery, DepthLimit) {
    // 126 `not` nodes and the text node nest 127 objects, the deepest that still reads. One more
    // makes 128 and fails.
    EXPECT_TRUE(read_query(nested_nots(126)));
    auto deep = read_query(nested_nots(127));
    ASSERT_FALSE(deep);
    // Looks for the reason inside the message, where the error cases above compare the whole text.
    EXPECT_NE(deep.error().message.find("recursion limit exceeded"), std::string::npos) << deep.error().message;
    // An `and` costs its object and its array: 63 of them around a text node nest 127.
    auto ands = [](int n) {
        std::string text;
        for (int i = 0; i < n; ++i) text += R"({"type":"and","children":[)";
        text += R"({"type":"text","value":"x"})";
        for (int i = 0; i < n; ++i) text += "]}";
        return text;
    };
    EXPECT_TRUE(read_query(ands(63)));
    // 64 of them nest 64 * 2 + 1 = 129 levels. Each `and` adds two, so this shape steps from 127
    // straight past 128.
    EXPECT_FALSE(read_query(ands(64)));
}

}  // namespace
}  // namespace trawlex::search::query
