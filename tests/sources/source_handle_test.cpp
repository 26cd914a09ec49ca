/*
 * Checks the handles through which sources are identified and stopped. A table of paths covers how
 * a file source gets its name, and a second table runs the same checks on each kind of handle: the
 * test keeps the receiving end of a stop signal, gives the sending end to the handle and waits for
 * a task to wake. The remaining tests bind real Unix sockets to see when stopping a pipe source
 * deletes the file at its path. There the order counts, since the result depends on what was at
 * the path when the source was made.
 */
#include "sources/source_handle.hpp"

#include "runtime/runtime.hpp"
#include "streamed_test_support.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>

namespace trawlex::sources {
namespace {

struct NameCase {
    std::string path;
    std::string name;
};

class FileSourceName : public ::testing::TestWithParam<NameCase> {};

// Trailing slashes and "." are skipped, so "/var/log/." gives "log". A path that ends in "..", has
// no component left or has a name that is not valid UTF-8 gives "unknown", while "..." is an
// ordinary name.
TEST_P(FileSourceName, IsTheLastNormalComponent) {
    EXPECT_EQ(file_source_name(GetParam().path), GetParam().name);
}

INSTANTIATE_TEST_SUITE_P(
    Table, FileSourceName,
    ::testing::Values(NameCase{"/var/log/system.log", "system.log"}, NameCase{"app.log", "app.log"},
                      NameCase{"/var/log/", "log"}, NameCase{"/var/log/.", "log"}, NameCase{"./x.log", "x.log"},
                      NameCase{"/tmp/caf\xC3\xA9.log", "caf\xC3\xA9.log"}, NameCase{"/", "unknown"},
                      NameCase{"", "unknown"}, NameCase{".", "unknown"}, NameCase{"..", "unknown"},
                      NameCase{"/var/..", "unknown"}, NameCase{"/var/log/../", "unknown"},
                      NameCase{"/tmp/\xFF.log", "unknown"}, NameCase{"/tmp/...", "..."}));

// Takes the receiver by value so that the coroutine frame owns it for as long as the task waits.
asio::awaitable<base::Result<void>> wait_for_stop(StopReceiver stop) {
    co_await stop.wait();
    co_return base::Result<void>();
}

// The factory takes the sender from outside, which lets the test hold on to the matching receiver.
struct KindCase {
    const char* type;
    const char* name;
    std::function<std::unique_ptr<app::SourceHandle>(StopSender, base::Uuid)> make;
};

class HandleKind : public ::testing::TestWithParam<KindCase> {};

TEST_P(HandleKind, ReportsItselfAndStopsOnce) {
    ::trawlex::runtime::Runtime rt(2);
    const auto id = base::Uuid::random_v4();
    auto [sender, receiver] = make_stop_signal();
    auto handle = GetParam().make(std::move(sender), id);
    EXPECT_EQ(handle->id(), id);
    EXPECT_EQ(handle->source_type(), GetParam().type);
    EXPECT_EQ(handle->name(), GetParam().name);

    auto stopped = testing::start(rt, wait_for_stop(std::move(receiver)));
    handle->stop();
    // The task wakes while the handle still lives: stop sent the signal.
    ASSERT_EQ(stopped.wait_until(testing::deadline()), std::future_status::ready);
    // A repeated stop must be harmless, and the handle must still answer afterwards.
    handle->stop();
    EXPECT_EQ(handle->id(), id);
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, HandleKind,
    ::testing::Values(
        KindCase{"file", "system.log",
                 [](StopSender s, base::Uuid id) {
                     return std::make_unique<FileSource>(std::move(s), "/var/log/system.log", id);
                 }},
        KindCase{"pipe", "pipe",
                 [](StopSender s, base::Uuid id) {
                     // Nothing exists at this path, so both making the handle and stopping it have
                     // to cope with a missing socket file. The name stays "pipe" whatever the path
                     // is.
                     return std::make_unique<PipeSource>(std::move(s), "/nonexistent/dir/x.sock", id);
                 }},
        KindCase{"stdin", "stdin",
                 [](StopSender s, base::Uuid id) { return std::make_unique<StdinSource>(std::move(s), id); }},
        KindCase{"docker", "docker",
                 [](StopSender s, base::Uuid id) { return std::make_unique<DockerHandle>(std::move(s), id); }},
        KindCase{"command", "command",
                 [](StopSender s, base::Uuid id) { return std::make_unique<CommandHandle>(std::move(s), id); }}));

// A listening socket bound at the path; closed on destruction, leaving the file.
class BoundSocket {
public:
    explicit BoundSocket(const std::filesystem::path& path) : fd_(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        // The struct starts zeroed and the last byte is never copied over, so the path stays
        // terminated; a longer one is cut short.
        std::strncpy(addr.sun_path, path.c_str(), sizeof(addr.sun_path) - 1);
        // Each step runs only if the one before succeeded. A constructor cannot return a result,
        // so tests must check ok before they rely on the socket.
        ok_ = fd_ >= 0 && ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0 && ::listen(fd_, 1) == 0;
    }
    ~BoundSocket() {
        if (fd_ >= 0) ::close(fd_);
    }
    // A copy would close the same descriptor a second time.
    BoundSocket(const BoundSocket&) = delete;
    BoundSocket& operator=(const BoundSocket&) = delete;
    bool ok() const { return ok_; }

private:
    int fd_;
    bool ok_ = false;
};

// Call this only once the path is in the state the test wants the source to find. The receiver is
// dropped on return, so these tests look at the file and not at the signal.
PipeSource make_pipe(const std::filesystem::path& path) {
    auto [sender, receiver] = make_stop_signal();
    return PipeSource(std::move(sender), path, base::Uuid::random_v4());
}

TEST(PipeSourceStop, DeletesItsSocketFile) {
    trawlex::testing::TempDir dir;
    const auto path = dir / "app.sock";
    BoundSocket socket(path);
    ASSERT_TRUE(socket.ok());
    auto pipe = make_pipe(path);
    pipe.stop();
    // Examines the path itself without following a link, so even a dangling link left there would
    // count as existing.
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(path)));
}

TEST(PipeSourceStop, LeavesASocketBoundSinceUnderTheSameName) {
    trawlex::testing::TempDir dir;
    const auto path = dir / "app.sock";
    BoundSocket first_socket(path);
    ASSERT_TRUE(first_socket.ok());
    auto first = make_pipe(path);

    // A second source of the same name replaces the file with its own socket while the first
    // still listens, which keeps the first inode from being reused.
    std::filesystem::remove(path);
    BoundSocket second_socket(path);
    ASSERT_TRUE(second_socket.ok());
    auto second = make_pipe(path);

    // The path matches but the socket is a different one, so the first handle must leave it alone.
    // The second handle was made after the replacement and does delete it.
    first.stop();
    EXPECT_TRUE(std::filesystem::exists(std::filesystem::symlink_status(path)));
    second.stop();
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(path)));
}

// Matching the path is not enough: a regular file found there at the start stays after stop.
TEST(PipeSourceStop, LeavesAFileThatWasNoSocketWhenMade) {
    trawlex::testing::TempDir dir;
    const auto path = dir / "app.sock";
    std::ofstream(path) << "x";
    auto pipe = make_pipe(path);
    pipe.stop();
    EXPECT_TRUE(std::filesystem::exists(path));
}

TEST(PipeSourceStop, SecondStopDeletesNothing) {
    trawlex::testing::TempDir dir;
    const auto path = dir / "app.sock";
    BoundSocket socket(path);
    ASSERT_TRUE(socket.ok());
    auto pipe = make_pipe(path);
    pipe.stop();
    // A file made at the path after the first stop is not the handle's to delete.
    std::ofstream(path) << "x";
    // The first stop has already removed the socket, so this one meets a regular file at the same
    // path and must leave it.
    pipe.stop();
    EXPECT_TRUE(std::filesystem::exists(path));
}

}  // namespace
}  // namespace trawlex::sources
