/*
 * Feeds Docker container-list bodies to the parser as plain text, with no engine or socket
 * involved. A good body must give one summary per entry, in the order of the array. A bad body
 * must give an error whose message points at the entry and field at fault.
 */
#include "sources/docker/docker_container_info.hpp"

#include <gtest/gtest.h>

namespace trawlex::sources::docker {
namespace {

TEST(DockerContainerInfo, SummariesInTheEnginesOrder) {
    const auto list = parse_container_list(R"([
        {"Id":"0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef","Names":["/web","/alias"],
         "Image":"nginx:1.25","Status":"Up 5 minutes","State":"running"},
        {"Id":"short","Names":["//double"],"Image":"redis","Status":"Up 1 second"},
        {"Id":null,"Names":[],"Image":null},
        {"Names":null},
        {"Id":"ééééééééééééé","Names":["plain"]}
    ])");
    ASSERT_TRUE(list.ok()) << list.error().message;
    // An id is cut to 12 characters, not bytes: the thirteen é come out as twelve. The name is the
    // first of `Names` without its leading slashes, so `//double` gives `double`. Null and absent
    // fields both become empty strings, and `State` has no place in the summary.
    const std::vector<DockerContainerInfo> expected = {
        {"0123456789ab", "web", "nginx:1.25", "Up 5 minutes"},
        {"short", "double", "redis", "Up 1 second"},
        {"", "", "", ""},
        {"", "", "", ""},
        {"éééééééééééé", "plain", "", ""},
    };
    EXPECT_EQ(*list, expected);
}

TEST(DockerContainerInfo, EmptyList) {
    const auto list = parse_container_list("[]");
    ASSERT_TRUE(list.ok());
    EXPECT_TRUE(list->empty());
}

TEST(DockerContainerInfo, BodiesThatDoNotDecode) {
    struct Case {
        std::string_view body;
        std::string_view error;  // empty: the JSON reader's own text
    };
    // Entries are counted from 0, and one bad entry fails the whole list: in the third row the
    // good `a` does not save it.
    const Case cases[] = {
        {"{\"message\":\"x\"}", "the container list is not a JSON array"},
        {"[1]", "container 0 is not a JSON object"},
        {R"([{"Id":"a"},{"Id":7}])", "container 1: `Id` is not a string"},
        {R"([{"Names":"/web"}])", "container 0: `Names` is not a list of strings"},
        {R"([{"Names":[3]}])", "container 0: `Names` is not a list of strings"},
        {R"([{"Status":true}])", "container 0: `Status` is not a string"},
        {"[", ""},
        {"", ""},
    };
    for (const Case& c : cases) {
        const auto list = parse_container_list(c.body);
        ASSERT_FALSE(list.ok()) << c.body;
        if (!c.error.empty()) EXPECT_EQ(list.error().message, c.error) << c.body;
        else EXPECT_FALSE(list.error().message.empty());
    }
}

}  // namespace
}  // namespace trawlex::sources::docker
