/*
 * Checks the JSON text written for command results, and that the writers can be reached from code
 * outside the trawlex namespaces. Two small helpers do the same work from different namespaces:
 * json_of serves the tests of exact text, write_unqualified the test of name lookup.
 */
#include "commands/records_json.hpp"

#include "entries/entry_records.hpp"
#include "entries/histogram_bucket.hpp"
#include "types/records_json.hpp"

#include <gtest/gtest.h>

#include <vector>

// Outside trawlex, as a caller elsewhere would be: only argument-dependent lookup finds the writers.
namespace outside {

// The write_json call depends on T, so it is resolved when the template is instantiated, through
// the namespaces of JsonWriter and T; for a vector these include its element type's namespace. A
// writer declared only in trawlex::commands would not be found for these types, and the test would
// not compile.
template <class T>
std::string write_unqualified(const T& value) {
    std::string out;
    trawlex::base::JsonWriter w(out);
    write_json(w, value);
    return out;
}

}  // namespace outside

namespace trawlex::commands {
namespace {

template <class T>
std::string json_of(const T& value) {
    std::string out;
    base::JsonWriter w(out);
    write_json(w, value);
    return out;
}

TEST(CommandRecordsJson, PipeSourceResultKeysInOrderAndInvalidUtf8Replaced) {
    ::trawlex::sources::service::PipeSourceResult result;
    result.source_id = "67e55044-10b1-426f-9247-bb680e5fe0c8";
    // The byte 0xFF cannot occur in UTF-8. The writer puts U+FFFD, the bytes EF BF BD, in its
    // place, so the output remains valid text.
    result.socket_path = "/home/u/.trawlex/pipes/a\xff.sock";
    EXPECT_EQ(json_of(result),
              "{\"sourceId\":\"67e55044-10b1-426f-9247-bb680e5fe0c8\","
              "\"socketPath\":\"/home/u/.trawlex/pipes/a\xEF\xBF\xBD.sock\"}");
}

TEST(CommandRecordsJson, DockerContainerLists) {
    using Info = ::trawlex::sources::docker::DockerContainerInfo;
    const std::vector<Info> none;
    EXPECT_EQ(json_of(std::span<const Info>(none)), "[]");
    // The second element is blank to show that empty fields keep their keys.
    const std::vector<Info> two{{"0123456789ab", "web", "nginx:1", "Up 5 minutes"}, {"", "", "", ""}};
    EXPECT_EQ(json_of(std::span<const Info>(two)),
              "[{\"id\":\"0123456789ab\",\"name\":\"web\",\"image\":\"nginx:1\",\"status\":\"Up 5 minutes\"},"
              "{\"id\":\"\",\"name\":\"\",\"image\":\"\",\"status\":\"\"}]");
}

TEST(CommandRecordsJson, TextLists) {
    const std::vector<std::string> names{"a", "b\"c"};
    EXPECT_EQ(json_of(std::span<const std::string>(names)), "[\"a\",\"b\\\"c\"]");
}

TEST(CommandRecordsJson, EveryResultTypeHasAWriterFoundByItsType) {
    // Compiling is the real check here. The first character only confirms the shape: '[' for
    // lists, '{' for single records.
    EXPECT_EQ(outside::write_unqualified(std::vector<entries::HistogramBucket>(1)).front(), '[');
    EXPECT_EQ(outside::write_unqualified(std::vector<entries::ContextResult>(1)).front(), '[');
    EXPECT_EQ(outside::write_unqualified(std::vector<entries::EntryFieldValues>(1)).front(), '[');
    EXPECT_EQ(outside::write_unqualified(std::vector<::trawlex::sources::docker::DockerContainerInfo>(1)).front(), '[');
    EXPECT_EQ(outside::write_unqualified(::trawlex::sources::service::PipeSourceResult{}).front(), '{');
    EXPECT_EQ(outside::write_unqualified(types::LogEntry{}).front(), '{');
    EXPECT_EQ(outside::write_unqualified(std::vector<types::DisplayEntry>(1)).front(), '[');
    EXPECT_EQ(outside::write_unqualified(std::vector<types::SourceInfo>(1)).front(), '[');
}

}  // namespace
}  // namespace trawlex::commands
