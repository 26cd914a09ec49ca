/*
 * Runs the updater against a small HTTP server on the loopback interface. A test sets the routes,
 * calls `check` to turn the manifest into an optional `UpdateInfo`, and in the install tests
 * passes that to `download_and_install` with a program file in a temp dir. The server counts
 * requests by path, which lets tests prove that something was refused before any request was made.
 * Install tests sign their packages with the `minisign` program and are skipped where it is
 * missing.
 */
#include "shell/updater.hpp"

#include "shell/minisign_tool.hpp"
#include "shell/updater_install.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <sodium.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <thread>

namespace trawlex::shell {
namespace {

// A one-connection-at-a-time HTTP/1.1 server on 127.0.0.1 answering GETs from a table of paths.
class LocalHttpServer {
public:
    struct Response {
        // Not explicit, so that tests can pass a brace list such as `{200, body}` to `set`.
        Response(int status, std::string body, bool send_length = true, std::string location = {})
            : status(status), body(std::move(body)), send_length(send_length), location(std::move(location)) {}
        int status;
        std::string body;
        bool send_length;  // without it the body ends when the connection closes
        std::string location;
    };

    // Port 0 lets the kernel pick a free port, and `getsockname` reads it back for `url`. On
    // failure no thread is started, and the destructor copes with that.
    LocalHttpServer() {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        addr.sin_port = 0;
        if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd_, 8) != 0) {
            ADD_FAILURE() << "cannot listen on 127.0.0.1";
            return;
        }
        socklen_t len = sizeof addr;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
        port_ = ntohs(addr.sin_port);
        // Started last, when the socket is already listening: a client that connects at once waits
        // in the backlog. The thread reads `fd_` without a lock, which works because it stays
        // unchanged until the join.
        thread_ = std::thread([this] { serve(); });
    }
    ~LocalHttpServer() {
        // The order matters: the thread must have ended before the socket is closed, or it could
        // poll a closed or reused descriptor. An idle thread notices the flag within about 50 ms.
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        if (fd_ >= 0) ::close(fd_);
    }

    std::string url(std::string_view path) const {
        return "http://127.0.0.1:" + std::to_string(port_) + std::string(path);
    }
    // Replaces an existing route, so a test can change the answer between two calls. The lock is
    // needed because the server thread reads the table.
    void set(const std::string& path, Response response) {
        std::lock_guard lock(mutex_);
        routes_.insert_or_assign(path, std::move(response));
    }
    int requests(const std::string& path) {
        std::lock_guard lock(mutex_);
        // `operator[]` adds a zero entry for a path that was not requested, so the answer is 0 and
        // the method cannot be const.
        return hits_[path];
    }

private:
    void serve() {
        while (!stop_) {
            pollfd p{fd_, POLLIN, 0};
            // The timeout brings the loop back to `stop_` even when no client connects; a blocking
            // accept would hang the join.
            if (::poll(&p, 1, 50) <= 0) continue;
            int client = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0) continue;
            answer(client);
            ::close(client);
        }
    }

    void answer(int client) {
        std::string request;
        char buf[4096];
        // Searches all the text received so far, since the blank line ending the head may be split
        // between two reads. A client that hangs up earlier gets no answer and is not counted.
        while (request.find("\r\n\r\n") == std::string::npos) {
            ssize_t n = ::recv(client, buf, sizeof buf, 0);
            if (n <= 0) return;
            request.append(buf, static_cast<std::size_t>(n));
        }
        // In `GET /latest.json HTTP/1.1` the spaces are at 3 and 16, so the path is the 12
        // characters from index 4.
        auto first_space = request.find(' ');
        auto second_space = request.find(' ', first_space + 1);
        std::string path = request.substr(first_space + 1, second_space - first_space - 1);
        // Stands for paths without a route, which are counted as well.
        Response response(404, "not found");
        {
            std::lock_guard lock(mutex_);
            // Counted before the answer is sent, so a client that has its response also finds the
            // request in `requests`. The route is copied out so that sending happens without the
            // lock.
            ++hits_[path];
            if (auto it = routes_.find(path); it != routes_.end()) response = it->second;
        }
        std::string head = "HTTP/1.1 " + std::to_string(response.status) + " X\r\nConnection: close\r\n";
        if (response.send_length) head += "Content-Length: " + std::to_string(response.body.size()) + "\r\n";
        if (!response.location.empty()) head += "Location: " + response.location + "\r\n";
        head += "\r\n";
        send_all(client, head);
        send_all(client, response.body);
    }

    // `send` may accept only part of the data, hence the loop. `MSG_NOSIGNAL` turns a hang-up by
    // the client into an error return; otherwise SIGPIPE could end the test program.
    static void send_all(int fd, std::string_view data) {
        while (!data.empty()) {
            ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
            if (n <= 0) return;
            data.remove_prefix(static_cast<std::size_t>(n));
        }
    }

    int fd_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    std::map<std::string, Response> routes_;
    std::map<std::string, int> hits_;
    std::thread thread_;
};

// The tab matters because the trusted comment written by `UpdaterInstallTest::sign` contains one,
// and JSON forbids it raw. Control characters other than newline and tab are not handled.
std::string json_escaped(std::string_view s) {
    std::string out;
    for (char c : s) {
        if (c == '\n') out += "\\n";
        else if (c == '\t') out += "\\t";
        else if (c == '"' || c == '\\') out += std::string("\\") + c;
        else out += c;
    }
    return out;
}

// Only the signature is escaped; version and URL must be free of quotes and backslashes. The fixed
// notes and date are compared again in the tests of `UpdateInfo`.
std::string manifest(std::string_view version, std::string_view url, std::string_view signature) {
    return R"({"version":")" + std::string(version) + R"(","notes":"New things","pub_date":"2026-12-01T10:00:00Z",)" +
           R"("platforms":{"linux-x86_64":{"url":")" + std::string(url) + R"(","signature":")" +
           json_escaped(signature) + R"("}}})";
}

// Has the shape the manifest parser asks for but verifies nothing, which is enough for tests that
// stop at `check`.
const std::string kFakeSig = "untrusted comment: x\nRUQ\ntrusted comment: t\nAAA\n";

class UpdaterCheckTest : public ::testing::Test {
protected:
    UpdaterConfig config() const {
        UpdaterConfig c;
        c.endpoints = {server_.url("/latest.json")};
        // Not a key at all, so a successful `check` shows that the key plays no part in this step.
        c.pubkey = "unused by check";
        c.allow_loopback_http = true;
        return c;
    }
    LocalHttpServer server_;
};

TEST_F(UpdaterCheckTest, OnlyAStrictlyNewerVersionIsAnUpdate) {
    struct Case {
        std::string offered;
        std::string current;
        bool update;
    } cases[] = {
        {"0.2.27", "0.2.26", true},   {"0.2.26", "0.2.26", false},    {"0.2.25", "0.2.26", false},
        {"0.3.0-rc.1", "0.2.26", true}, {"0.3.0-rc.1", "0.3.0", false}, {"0.3.0", "0.3.0-rc.1", true},
        {"0.2.26+build.2", "0.2.26", false},
    };
    for (const auto& c : cases) {
        server_.set("/latest.json", {200, manifest(c.offered, "https://h/trawlex", kFakeSig)});
        auto found = check(config(), c.current);
        ASSERT_TRUE(found) << found.error().message;
        // Two layers are told apart here: the outer result says whether the check worked, the
        // inner optional whether there is an update.
        EXPECT_EQ(found->has_value(), c.update) << c.offered << " over " << c.current;
    }
}

TEST_F(UpdaterCheckTest, UpdateCarriesWhatThePageAndTheDownloadNeed) {
    server_.set("/latest.json", {200, manifest("0.3.0", "https://h/trawlex", kFakeSig)});
    auto found = check(config(), "0.2.26");
    ASSERT_TRUE(found) << found.error().message;
    ASSERT_TRUE(*found);
    const UpdateInfo& info = **found;
    EXPECT_EQ(info.version, "0.3.0");
    EXPECT_EQ(info.current_version, "0.2.26");
    EXPECT_EQ(info.date, "2026-12-01T10:00:00Z");
    EXPECT_EQ(info.body, "New things");
    EXPECT_EQ(info.download_url, "https://h/trawlex");
    EXPECT_EQ(info.signature, kFakeSig);
    // The page's JSON leaves out the download URL and the signature, which stay in `UpdateInfo`
    // for the install step.
    EXPECT_EQ(check_result_json(*found),
              R"({"version":"0.3.0","currentVersion":"0.2.26","date":"2026-12-01T10:00:00Z","body":"New things"})");
}

TEST_F(UpdaterCheckTest, JsonForNoUpdateAndForMissingDateAndNotes) {
    EXPECT_EQ(check_result_json(std::nullopt), "null");
    UpdateInfo info;
    info.version = "1.0.0";
    info.current_version = "0.9.0";
    EXPECT_EQ(update_info_json(info), R"({"version":"1.0.0","currentVersion":"0.9.0","date":null,"body":null})");
}

// The offered 9.0.0 is newer, so only the missing platform entry can be the reason for no update.
TEST_F(UpdaterCheckTest, NoEntryForOurPlatformIsNoUpdate) {
    server_.set("/latest.json",
                {200, R"({"version":"9.0.0","platforms":{"darwin-aarch64":{"url":"https://h/x","signature":"s"}}})"});
    auto found = check(config(), "0.2.26");
    ASSERT_TRUE(found) << found.error().message;
    EXPECT_FALSE(*found);
}

TEST_F(UpdaterCheckTest, FailuresAreErrors) {
    server_.set("/latest.json", {200, "{not json"});
    auto malformed = check(config(), "0.2.26");
    ASSERT_FALSE(malformed);
    EXPECT_TRUE(malformed.error().message.starts_with("invalid update manifest: ")) << malformed.error().message;

    server_.set("/latest.json", {200, manifest("latest", "https://h/t", kFakeSig)});
    auto bad_version = check(config(), "0.2.26");
    ASSERT_FALSE(bad_version);
    EXPECT_EQ(bad_version.error().message, "invalid update manifest: invalid version `latest`");

    server_.set("/latest.json", {500, "oops"});
    auto status = check(config(), "0.2.26");
    ASSERT_FALSE(status);
    EXPECT_EQ(status.error().message, "request to `" + server_.url("/latest.json") + "` answered status 500");

    // The route still answers 500 at this point, so getting the version error shows that a bad
    // current version takes precedence over a failed request.
    auto bad_current = check(config(), "dev");
    ASSERT_FALSE(bad_current);
    EXPECT_EQ(bad_current.error().message, "invalid version `dev`");

    // An empty endpoint list is an error, not a quiet "no update".
    UpdaterConfig none = config();
    none.endpoints.clear();
    EXPECT_FALSE(check(none, "0.2.26"));
}

TEST_F(UpdaterCheckTest, LaterEndpointIsTriedWhenAnEarlierOneFails) {
    server_.set("/second.json", {200, manifest("0.3.0", "https://h/t", kFakeSig)});
    UpdaterConfig c = config();
    // `/missing.json` has no route and answers 404. The count below shows that it was really
    // tried, and just once, before the second endpoint.
    c.endpoints = {server_.url("/missing.json"), server_.url("/second.json")};
    auto found = check(c, "0.2.26");
    ASSERT_TRUE(found) << found.error().message;
    EXPECT_TRUE(*found);
    EXPECT_EQ(server_.requests("/missing.json"), 1);
}

TEST_F(UpdaterCheckTest, OnlyHttpsUnlessLoopbackHttpIsAllowed) {
    server_.set("/latest.json", {200, manifest("0.3.0", "https://h/t", kFakeSig)});
    UpdaterConfig strict = config();
    strict.allow_loopback_http = false;
    auto refused = check(strict, "0.2.26");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message, "refused URL `" + server_.url("/latest.json") + "`: only https is allowed");
    // No request arrived, so the URL was refused before connecting.
    EXPECT_EQ(server_.requests("/latest.json"), 0);

    // These run with `allow_loopback_http` on: the flag admits plain http to loopback only, not
    // http to another host nor another scheme on loopback.
    for (std::string url : {"http://example.com/latest.json", "ftp://127.0.0.1/latest.json", "file:///etc/passwd"}) {
        UpdaterConfig c = config();
        c.endpoints = {url};
        auto r = check(c, "0.2.26");
        ASSERT_FALSE(r) << url;
        EXPECT_EQ(r.error().message, "refused URL `" + url + "`: only https is allowed");
    }
}

// The target would give a valid update and lies on loopback with the flag on, so the check can
// only fail because the redirect is not followed.
TEST_F(UpdaterCheckTest, RedirectsToPlainHttpAreNotFollowed) {
    server_.set("/latest.json", {302, "", true, server_.url("/moved.json")});
    server_.set("/moved.json", {200, manifest("0.3.0", "https://h/t", kFakeSig)});
    auto r = check(config(), "0.2.26");
    ASSERT_FALSE(r);
    EXPECT_EQ(server_.requests("/moved.json"), 0);
}

class UpdaterInstallTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Skipping in `SetUp` keeps the test body from running, so the bodies may use `tool_`
        // without testing it for null.
        if (!testing::minisign_available()) GTEST_SKIP() << "the minisign program is not installed";
        tool_ = std::make_unique<testing::MinisignTool>(keys_.path(), "release");
        ASSERT_TRUE(tool_->ok());
        testing::write_text_file(install_dir_ / "trawlex", "old program");
        // Differs from the 0755 expected after an install, so the first install has to set the
        // mode itself.
        std::filesystem::permissions(install_dir_ / "trawlex", std::filesystem::perms(0700));
    }

    UpdaterConfig config() const {
        UpdaterConfig c;
        c.endpoints = {server_.url("/latest.json")};
        c.pubkey = tool_->public_key_file();
        c.allow_loopback_http = true;
        return c;
    }
    // Serves `package` with a manifest whose signature is `signature`; checks and returns the update.
    UpdateInfo offer(const std::string& package, const std::string& signature, bool send_length = true) {
        server_.set("/trawlex-0.3.0", {200, package, send_length});
        server_.set("/latest.json", {200, manifest("0.3.0", server_.url("/trawlex-0.3.0"), signature)});
        auto found = check(config(), "0.2.26");
        EXPECT_TRUE(found && *found);
        // A failed check is recorded above and gives an empty update, so the caller goes on
        // instead of reading a missing value.
        return found && *found ? **found : UpdateInfo{};
    }
    std::string sign(const std::string& package, bool prehashed = true) {
        // Written next to the keys, not into `install_dir_`, where an extra file would upset the
        // entry counts.
        testing::write_text_file(keys_ / "package", package);
        return tool_->sign(keys_ / "package", prehashed, "timestamp:1\tfile:trawlex");
    }
    // Besides the program's old text this wants it to be the sole entry, so a download left behind
    // after a refusal fails the test too.
    void expect_untouched() {
        EXPECT_EQ(testing::read_text_file(install_dir_ / "trawlex"), "old program");
        int entries = 0;
        for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(install_dir_.path())) ++entries;
        EXPECT_EQ(entries, 1) << "a temporary file was left behind";
    }

    testing::TempDir keys_;
    testing::TempDir install_dir_;
    LocalHttpServer server_;
    std::unique_ptr<testing::MinisignTool> tool_;
    // The literal is split because `E` is a hex digit and would be read as part of `\x7f`. The
    // size is 16 + 3000 = 3016 bytes, and the zeros show that content is not cut at a NUL.
    std::string package_ = std::string("\x7f" "ELF new program", 16) + std::string(3000, '\0');
};

TEST_F(UpdaterInstallTest, VerifiedPackageReplacesTheExecutable) {
    for (bool prehashed : {true, false}) {
        // Puts the old program back, so the second round cannot pass on the result of the first.
        testing::write_text_file(install_dir_ / "trawlex", "old program");
        auto update = offer(package_, sign(package_, prehashed));
        auto ok = download_and_install(config(), update, install_dir_ / "trawlex");
        ASSERT_TRUE(ok) << ok.error().message;
        EXPECT_EQ(testing::read_text_file(install_dir_ / "trawlex"), package_);
        auto perms = std::filesystem::status(install_dir_ / "trawlex").permissions();
        EXPECT_EQ(perms & std::filesystem::perms::mask, std::filesystem::perms(0755));
        int entries = 0;
        for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(install_dir_.path())) ++entries;
        EXPECT_EQ(entries, 1);
    }
}

TEST_F(UpdaterInstallTest, SignatureAsBase64InTheManifestIsAccepted) {
    std::string sig = sign(package_);
    std::string encoded(sodium_base64_encoded_len(sig.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(encoded.data(), encoded.size(), reinterpret_cast<const unsigned char*>(sig.data()), sig.size(),
                      sodium_base64_VARIANT_ORIGINAL);
    // Drops the NUL that the encoded length includes; left in, it would end up inside the JSON
    // string.
    encoded.pop_back();
    auto ok = download_and_install(config(), offer(package_, encoded), install_dir_ / "trawlex");
    ASSERT_TRUE(ok) << ok.error().message;
    EXPECT_EQ(testing::read_text_file(install_dir_ / "trawlex"), package_);
}

TEST_F(UpdaterInstallTest, TamperedPackageLeavesTheExecutableUntouched) {
    std::string sig = sign(package_);
    std::string tampered = package_;
    // Index 100 lies in the zero padding and the length stays the same, so only verifying the
    // content can reveal the change.
    tampered[100] = 'X';
    auto r = download_and_install(config(), offer(tampered, sig), install_dir_ / "trawlex");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message, "update 0.3.0 refused: signature verification failed");
    expect_untouched();
}

TEST_F(UpdaterInstallTest, PackageSignedWithAnotherKeyLeavesTheExecutableUntouched) {
    testing::MinisignTool stranger(keys_.path(), "stranger");
    ASSERT_TRUE(stranger.ok());
    testing::write_text_file(keys_ / "package", package_);
    // The signature is valid for these exact bytes, but made with another key. The distinct
    // message separates this case from altered content.
    std::string sig = stranger.sign(keys_ / "package", true, "c");
    auto r = download_and_install(config(), offer(package_, sig), install_dir_ / "trawlex");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message, "update 0.3.0 refused: signature made with another key than the configured one");
    expect_untouched();
}

TEST_F(UpdaterInstallTest, MalformedSignatureOrKeyRefusesBeforeDownloading) {
    // This text passes `check`, as `offer` expects; the four-line rule is applied only at install
    // time.
    auto update = offer(package_, "untrusted comment: x\nbroken\n");
    auto r = download_and_install(config(), update, install_dir_ / "trawlex");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message, "invalid signature: expected four lines");

    update = offer(package_, sign(package_));
    // The signature is good this time, leaving the empty key as the sole reason to refuse.
    UpdaterConfig no_key = config();
    no_key.pubkey.clear();
    r = download_and_install(no_key, update, install_dir_ / "trawlex");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message, "invalid public key: empty");
    // Covers both attempts above: signature and key are parsed before the package is requested.
    EXPECT_EQ(server_.requests("/trawlex-0.3.0"), 0);
    expect_untouched();
}

TEST_F(UpdaterInstallTest, OversizePackageIsRefused) {
    std::string sig = sign(package_);
    // With a length header the size is known in advance; without one the excess shows only as the
    // body arrives. Both ways must end in the same message.
    for (bool send_length : {true, false}) {
        UpdaterConfig small = config();
        // One byte under the package's 3016, so the limit is 3015.
        small.max_package_bytes = package_.size() - 1;
        auto update = offer(package_, sig, send_length);
        auto r = download_and_install(small, update, install_dir_ / "trawlex");
        ASSERT_FALSE(r) << "length sent: " << send_length;
        EXPECT_EQ(r.error().message, "download from `" + update.download_url + "` refused: larger than " +
                                         std::to_string(package_.size() - 1) + " bytes");
        expect_untouched();
    }
    // The limit is inclusive: a package of exactly that size installs. This comes last because it
    // replaces the program that `expect_untouched` looks for.
    UpdaterConfig exact = config();
    exact.max_package_bytes = package_.size();
    EXPECT_TRUE(download_and_install(exact, offer(package_, sig, false), install_dir_ / "trawlex"));
}

TEST_F(UpdaterInstallTest, MissingPackageIsAnError) {
    auto update = offer(package_, sign(package_));
    // Changed after the check, so the manifest and signature are fine and only the download meets
    // a 404.
    update.download_url = server_.url("/gone");
    auto r = download_and_install(config(), update, install_dir_ / "trawlex");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message, "request to `" + update.download_url + "` answered status 404");
    expect_untouched();
}

TEST(UpdaterInstallPathTest, RunningExecutableIsThisTestProgram) {
    auto path = running_executable_path();
    ASSERT_TRUE(path) << path.error().message;
    EXPECT_TRUE(path->is_absolute());
    // Tied to the name of the built test program; renaming that program means changing this line.
    EXPECT_EQ(path->filename(), "test_shell_updater");
}

}  // namespace
}  // namespace trawlex::shell
