#include "sources/session/session_files.hpp"

#include "sources/session/session_directory.hpp"
#include "sources/session/session_sweep.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace trawlex::sources::session {
namespace {

std::string read_file(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct SessionFilesFixture {
    testing::TempDir home;
    Paths paths = Paths::under_home(home.path());
    SessionFiles sessions;
    base::Uuid id = base::Uuid::random_v4();
    std::filesystem::path file = paths.session_dir() / session_file_name(id);
};

// A removal while the ending task still writes: the file goes at once, the task's writes land in
// the deleted file, and no later run of the source makes it again.
TEST(SessionFiles, DiscardDeletesTheFileAndRefusesItAnyLaterWriter) {
    SessionFilesFixture f;
    auto ending = f.sessions.open_writer(f.paths, f.id);
    ASSERT_TRUE(ending.ok()) << ending.error().message;
    ASSERT_TRUE((*ending)->write_line("kept until removed").ok());

    f.sessions.discard(f.id);
    EXPECT_FALSE(std::filesystem::exists(f.file));
    EXPECT_TRUE((*ending)->write_line("after removal").ok());
    EXPECT_FALSE(std::filesystem::exists(f.file));

    auto late = f.sessions.open_writer(f.paths, f.id);
    ASSERT_FALSE(late.ok());
    EXPECT_EQ(late.error().message, "the source was removed");
    EXPECT_FALSE(std::filesystem::exists(f.file));
}

// Only files this process made go: a file that merely has a source's session name (one an earlier
// run left, opened here as a file source, say) stays when that id is discarded.
TEST(SessionFiles, DiscardLeavesAFileItDidNotMake) {
    SessionFilesFixture f;
    ASSERT_TRUE(create_private_directories(f.paths.session_dir()).ok());
    std::ofstream(f.file) << "the user's\n";
    f.sessions.discard(f.id);
    EXPECT_EQ(read_file(f.file), "the user's\n");
}

// A sessions directory with one entry per case; the sweep must delete exactly the stale files.
TEST(SessionSweep, DeletesOnlyUnusedSessionFiles) {
    testing::TempDir home;
    const Paths paths = Paths::under_home(home.path());
    const auto dir = paths.session_dir();
    ASSERT_TRUE(create_private_directories(dir).ok());
    auto session_path = [&](const base::Uuid& id) { return dir / session_file_name(id); };
    auto write = [](const std::filesystem::path& p, const std::string& bytes) { std::ofstream(p) << bytes; };

    struct Case {
        const char* what;
        std::filesystem::path path;
        bool removed;
    };
    std::vector<Case> cases;

    const auto stale = session_path(base::Uuid::random_v4());
    write(stale, "left by an earlier run\n");
    cases.push_back({"stale session file", stale, true});

    // Another instance's source: its lock is held through an open file description of its own.
    const auto other_instance = session_path(base::Uuid::random_v4());
    write(other_instance, "another instance's\n");
    const int other_fd = ::open(other_instance.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(other_fd, 0);
    ASSERT_EQ(::flock(other_fd, LOCK_SH), 0);
    cases.push_back({"locked by another instance", other_instance, false});

    // This process's sources, one running and one stopped (its writer closed).
    SessionFiles sessions;
    const base::Uuid running_id = base::Uuid::random_v4();
    auto running = sessions.open_writer(paths, running_id);
    ASSERT_TRUE(running.ok()) << running.error().message;
    cases.push_back({"a running source's", session_path(running_id), false});
    const base::Uuid stopped_id = base::Uuid::random_v4();
    ASSERT_TRUE(sessions.open_writer(paths, stopped_id).ok());
    cases.push_back({"a stopped source's", session_path(stopped_id), false});

    const std::string id_text = base::Uuid::random_v4().to_string();
    std::string upper = id_text;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    for (const std::string& name :
         std::vector<std::string>{"notes.txt", "x.log", id_text + ".log.bak", id_text + ".txt", upper + ".log"}) {
        write(dir / name, "not a session file\n");
        cases.push_back({"not named like a session file", dir / name, false});
    }

    const auto outside = home / "user.log";
    write(outside, "the user's own\n");
    const auto link = session_path(base::Uuid::random_v4());
    std::filesystem::create_symlink(outside, link);
    cases.push_back({"symbolic link", link, false});
    cases.push_back({"the link's target", outside, false});
    const auto directory = session_path(base::Uuid::random_v4());
    std::filesystem::create_directory(directory);
    cases.push_back({"directory", directory, false});

    const SweptFiles swept = remove_unused_session_files(dir);
    for (const Case& c : cases) {
        EXPECT_EQ(std::filesystem::exists(std::filesystem::symlink_status(c.path)), !c.removed) << c.what;
    }
    EXPECT_EQ(swept.files, 1u);
    EXPECT_EQ(swept.bytes, std::string("left by an earlier run\n").size());

    // Once the other instance has gone, its file is a stale one too.
    ::close(other_fd);
    EXPECT_EQ(remove_unused_session_files(dir).files, 1u);
    EXPECT_FALSE(std::filesystem::exists(other_instance));
    EXPECT_EQ(remove_unused_session_files(home / "no such directory").files, 0u);
}

}  // namespace
}  // namespace trawlex::sources::session
