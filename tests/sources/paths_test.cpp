/*
 * Checks how the base directories are derived from environment variables, and how a private
 * directory is created, tightened or refused. Environment changes last for the whole process, so
 * the first test sets or clears all three variables for each row before it asks for the paths. The
 * directory tests use a fresh temporary home, put something at the path, call ensure_private_dir,
 * and then compare the mode bits on disk as well as the result.
 */
#include "sources/paths.hpp"

#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <functional>

namespace trawlex::sources {
namespace {

TEST(Paths, FromTheEnvironment) {
    struct Case {
        const char* home;
        const char* data;
        const char* config;
        std::string expected_data, expected_config;
    };
    // The third row shows that a relative value and an empty one are both ignored: they give the
    // same directories under HOME as the unset variables of the first row.
    const Case cases[] = {
        {"/h", nullptr, nullptr, "/h/.local/share", "/h/.config"},
        {"/h", "/x/data", "/x/config", "/x/data", "/x/config"},
        {"/h", "relative", "", "/h/.local/share", "/h/.config"},
    };
    for (const Case& c : cases) {
        setenv("HOME", c.home, 1);
        // Without the unsetenv, a null in a row would let through whatever the environment running
        // the tests had exported.
        if (c.data) setenv("XDG_DATA_HOME", c.data, 1); else unsetenv("XDG_DATA_HOME");
        if (c.config) setenv("XDG_CONFIG_HOME", c.config, 1); else unsetenv("XDG_CONFIG_HOME");
        auto p = Paths::from_environment();
        ASSERT_TRUE(p.ok());
        EXPECT_EQ(p->data_home, c.expected_data);
        EXPECT_EQ(p->config_home, c.expected_config);
        EXPECT_EQ(p->session_dir(), std::filesystem::path(c.expected_data) / "trawlex" / "sessions");
        // Holds in the second row too, where the data directory is /x/data: the pipes follow HOME,
        // while session_dir follows data_home.
        EXPECT_EQ(p->pipes_dir(), "/h/.trawlex/pipes");
    }
}

TEST(Paths, HomeMissingOrEmpty) {
    // The cast gives both list elements one type, without which the loop's braced list would not
    // compile.
    for (const char* home : {static_cast<const char*>(nullptr), ""}) {
        if (home) setenv("HOME", home, 1); else unsetenv("HOME");
        auto p = Paths::from_environment();
        ASSERT_FALSE(p.ok());
        EXPECT_EQ(p.error().message, "HOME environment variable not set");
    }
}

// lstat reports on a link itself, so a caller that wants the target must resolve the path first.
// The mask keeps the setuid, setgid and sticky bits along with the permissions.
mode_t mode_of(const std::filesystem::path& path) {
    struct stat st {};
    EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
}

// What may already stand at the private directory's path, and what comes of it.
TEST(PrivateDir, IsMadeOrTightenedOrRefused) {
    struct Case {
        const char* name;
        // `other` is a mutable reference so that a case can point the later mode check at a
        // different path.
        std::function<void(const std::filesystem::path& dir, std::filesystem::path& other)> prepare;
        bool ok;
        mode_t mode_after;  // of the directory (or where its link leads) when accepted, else of `other`
                            // (what must stay as it was)
        bool needs_root = false;
    };
    const Case cases[] = {
        {"missing", [](auto&, auto&) {}, true, 0700},
        {"ours, open to everyone", [](auto& dir, auto&) { std::filesystem::create_directory(dir); ::chmod(dir.c_str(), 0777); },
         true, 0700},
        {"ours, readable by others", [](auto& dir, auto&) { std::filesystem::create_directory(dir); ::chmod(dir.c_str(), 0755); },
         true, 0700},
        {"ours, already private", [](auto& dir, auto&) { std::filesystem::create_directory(dir); ::chmod(dir.c_str(), 0700); },
         true, 0700},
        {"a symbolic link to a directory of ours",
         [](auto& dir, auto& other) {
             // The mode given at creation is cut by the umask, so a chmod follows to get exactly
             // 0777.
             std::filesystem::create_directory(other);
             ::chmod(other.c_str(), 0777);
             std::filesystem::create_directory_symlink(other, dir);
         },
         true, 0700},
        {"a symbolic link to another user's directory",
         [](auto& dir, auto& other) {
             std::filesystem::create_directory(other);
             ::chmod(other.c_str(), 0777);
             ASSERT_EQ(::chown(other.c_str(), 65534, 65534), 0);
             std::filesystem::create_directory_symlink(other, dir);
         },
         false, 0777, true},
        {"a symbolic link that leads nowhere",
         [](auto& dir, auto& other) {
             // `other` is never created here, so the link dangles. Linux reports mode 0777 for a
             // link itself, which is the value this row expects.
             std::filesystem::create_directory_symlink(other, dir);
             other = dir;  // the link itself stays
         },
         false, 0777},
        {"a symbolic link to a file",
         [](auto& dir, auto& other) {
             std::ofstream(other) << "keep";
             ::chmod(other.c_str(), 0666);
             std::filesystem::create_symlink(other, dir);
         },
         false, 0666},
        {"another user's directory",
         [](auto& dir, auto& other) {
             std::filesystem::create_directory(dir);
             ::chmod(dir.c_str(), 0777);
             ASSERT_EQ(::chown(dir.c_str(), 65534, 65534), 0);
             other = dir;
         },
         false, 0777, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.needs_root && ::geteuid() != 0) continue;  // only root can hand a directory to another user
        testing::TempDir home;
        const auto dir = home / ".trawlex";
        auto other = home / "elsewhere";
        c.prepare(dir, other);
        auto made = ensure_private_dir(dir);
        // Stops here on a mismatch, since the branches below rely on the outcome matching the row.
        ASSERT_EQ(made.ok(), c.ok);
        if (c.ok) {
            // Resolving the link shows that its target was tightened, from 0777 to 0700 in the
            // linked row.
            EXPECT_EQ(mode_of(std::filesystem::canonical(dir)), c.mode_after);
        } else {
            EXPECT_EQ(made.error().message, dir.string() + " is not a directory owned by the current user");
            EXPECT_EQ(mode_of(other), c.mode_after);
        }
    }
}

TEST(PrivateDir, AFileIsRefusedAndKept) {
    testing::TempDir home;
    const auto path = home / ".trawlex";
    std::ofstream(path) << "keep";
    ::chmod(path.c_str(), 0666);
    auto made = ensure_private_dir(path);
    ASSERT_FALSE(made.ok());
    EXPECT_EQ(made.error().message, path.string() + " is not a directory owned by the current user");
    EXPECT_EQ(mode_of(path), 0666u);
}

}  // namespace
}  // namespace trawlex::sources
