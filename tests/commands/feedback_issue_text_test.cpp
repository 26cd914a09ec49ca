/*
 * Pins the texts that make up a feedback issue: the two GraphQL documents, the title, the Markdown
 * description, and the name and content type given to an attachment. The functions under test are
 * called directly with literal input, with no server or files involved. Attachment paths are
 * therefore judged by their spelling alone, and none of them has to exist.
 */
#include "commands/feedback_issue_text.hpp"

#include <gtest/gtest.h>

namespace trawlex::commands::feedback {
namespace {

TEST(FeedbackIssueTextTest, DocumentsHaveTheirExactLength) {
    // Sizes are in bytes, so a change in the indentation or line breaks of a document fails here
    // even when its GraphQL meaning is the same.
    EXPECT_EQ(kFileUploadDocument.size(), 309u);
    EXPECT_EQ(kIssueCreateDocument.size(), 154u);
    EXPECT_TRUE(kFileUploadDocument.starts_with("\n    mutation FileUpload("));
    EXPECT_TRUE(kIssueCreateDocument.ends_with("        }\n    }\n"));
}

TEST(FeedbackIssueTextTest, TitleIsTheFirstLine) {
    // The cut falls at the first line feed, and a carriage return goes only if it stands right
    // before that line feed. So "first\r\nsecond" gives "first", while "ends in cr\r" has no line
    // feed and keeps its last character. Nothing is trimmed, and a leading break leaves just the
    // category.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"one line", "[General] one line"},
        {"\nafter a break", "[General] "},
        {"first\r\nsecond", "[General] first"},
        {"first\nsecond\r\n", "[General] first"},
        {"  padded \t\nx", "[General]   padded \t"},
        {"ends in cr\r", "[General] ends in cr\r"},
    };
    for (const auto& [message, title] : cases) EXPECT_EQ(issue_title("General", message), title) << message;
}

TEST(FeedbackIssueTextTest, DescriptionBlocks) {
    EXPECT_EQ(issue_description("Bug Report", "a\r\nb", "", {}), "**Category:** Bug Report\n\n**Message:**\na\r\nb\n");
    // An email of nothing but white space counts as not given, so its whole block is left out;
    // otherwise it is trimmed before use. The message is never trimmed or rewritten.
    EXPECT_EQ(issue_description("General", "m", "  \t ", {}), "**Category:** General\n\n**Message:**\nm\n");
    EXPECT_EQ(issue_description("General", "m", " me@x.org\n", {}),
              "**Category:** General\n\n**Message:**\nm\n\n**Email:** me@x.org\n");
    EXPECT_EQ(issue_description("General", "m", "", {"https://a/1", "https://a/2"}),
              "**Category:** General\n\n**Message:**\nm\n\n**Attachments:**\n"
              "- [Attachment](https://a/1)\n- [Attachment](https://a/2)\n");
}

TEST(FeedbackIssueTextTest, AttachmentNameAndType) {
    struct Case {
        std::string path, name, type;
    };
    // Extensions match by exact case, and a leading dot starts a name, not an extension, so ".log"
    // gets the generic type. Name and type are worked out separately: a name that is not valid
    // UTF-8 falls back to "attachment", yet a readable ".png" after the bad byte still gives
    // image/png.
    const std::vector<Case> cases = {
        {"/tmp/app.log", "app.log", "text/plain"},
        {"/tmp/APP.LOG", "APP.LOG", "application/octet-stream"},
        {"/tmp/a.png", "a.png", "image/png"},
        {"/tmp/a.jpg", "a.jpg", "image/jpeg"},
        {"/tmp/a.jpeg", "a.jpeg", "image/jpeg"},
        {"/tmp/a.gif", "a.gif", "image/gif"},
        {"/tmp/a.pdf", "a.pdf", "application/pdf"},
        {"/tmp/a.txt", "a.txt", "text/plain"},
        {"/tmp/a.json", "a.json", "application/json"},
        {"/tmp/a.tar.gz", "a.tar.gz", "application/octet-stream"},
        {"/tmp/Makefile", "Makefile", "application/octet-stream"},
        {"/tmp/.log", ".log", "application/octet-stream"},
        {"/tmp/a.", "a.", "application/octet-stream"},
        {"/tmp/caf\xff.png", "attachment", "image/png"},
        {"/tmp/x.\xffpng", "attachment", "application/octet-stream"},
        {"relative.txt", "relative.txt", "text/plain"},
        {"/", "attachment", "application/octet-stream"},
        // "." and empty components are not names; ".." leaves none.
        {"/tmp/logs/app.log/.", "app.log", "text/plain"},
        {"/tmp/logs/app.log/./", "app.log", "text/plain"},
        {"/tmp/a.pdf//.//./", "a.pdf", "application/pdf"},
        {"/tmp/a.png/", "a.png", "image/png"},
        {".", "attachment", "application/octet-stream"},
        {"/tmp/a.txt/..", "attachment", "application/octet-stream"},
        {"/tmp/../a.txt", "a.txt", "text/plain"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(attachment_file_name(c.path), c.name);
        EXPECT_EQ(attachment_content_type(c.path), c.type);
    }
}

}  // namespace
}  // namespace trawlex::commands::feedback
