#include "sources/file/file_source.hpp"

#include "base/json_reader.hpp"
#include "base/unique_fd.hpp"
#include "entries/batch_read.hpp"
#include "entries/entry_reader.hpp"
#include "ingest/batch.hpp"
#include "types/timestamp.hpp"
#include "runtime/recording_channel.hpp"
#include "runtime/runtime.hpp"
#include "sources/streamed_test_support.hpp"
#include "support/log_capture.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <asio/post.hpp>
#include <fmt/format.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <fstream>
#include <mutex>

namespace trawlex::sources::file {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// One message as the page would see it, with the source's entry count in the index at the moment
// it was sent: that shows what had been appended before each message.
struct Sent {
    std::string type;
    std::string status;                // sourceStatus only
    std::string message;               // sourceStatus only; empty for none
    std::optional<double> progress;    // sourceStatus only
    std::uint64_t total = 0;           // totalCount only
    std::uint64_t entries_at_send = 0;
};

class ObservingChannel final : public ::trawlex::runtime::Channel {
public:
    ObservingChannel(storage::SharedIndexPtr index, base::Uuid id) : index_(std::move(index)), id_(id) {}

    base::Result<void> send(std::string json) override {
        Sent sent;
        sent.entries_at_send = index_->lock()->source_entry_count(id_);
        auto parsed = base::parse_json(json);
        if (!parsed) return parsed.take_error();
        const auto& message = parsed.value();
        sent.type = message.find("type")->as_string();
        if (const auto* status = message.find("status")) sent.status = status->as_string();
        if (const auto* text = message.find("message"); text && text->is_string()) sent.message = text->as_string();
        if (const auto* progress = message.find("progress"); progress && progress->is_number()) {
            sent.progress = progress->as_double();
        }
        if (const auto* total = message.find("total")) sent.total = total->as_uint();
        std::lock_guard lock(mutex_);
        sent_.push_back(std::move(sent));
        return {};
    }

    std::vector<Sent> sent() const {
        std::lock_guard lock(mutex_);
        return sent_;
    }

private:
    storage::SharedIndexPtr index_;
    base::Uuid id_;
    mutable std::mutex mutex_;
    std::vector<Sent> sent_;
};

std::string json_line(std::size_t n, std::string_view word = "line") {
    return fmt::format(R"({{"level":"info","message":"{} {:06}"}})", word, n) + "\n";
}

std::string json_lines(std::size_t from, std::size_t count, std::string_view word = "line") {
    std::string text;
    for (std::size_t n = from; n < from + count; ++n) text += json_line(n, word);
    return text;
}

std::string message(std::size_t n, std::string_view word) { return fmt::format("{} {:06}", word, n); }

void write_file(const fs::path& path, const std::string& text, std::ios::openmode mode = std::ios::trunc) {
    std::ofstream out(path, std::ios::binary | mode);
    out << text;
}

void append_file(const fs::path& path, const std::string& text) { write_file(path, text, std::ios::app); }

// Members in destruction order: the task is stopped and the runtime joined before the file goes.
struct Fixture {
    trawlex::testing::TempDir dir;
    fs::path file = dir / "app.log";
    base::Uuid id = base::Uuid::random_v4();
    storage::SharedIndexPtr index = std::make_shared<storage::SharedIndex>();
    std::shared_ptr<ObservingChannel> channel = std::make_shared<ObservingChannel>(index, id);
    std::shared_ptr<ingest::SeqCounter> seq = std::make_shared<ingest::SeqCounter>(0);
    ::trawlex::runtime::Runtime rt;
    std::optional<StopSender> stop;

    explicit Fixture(std::size_t threads = 2) : rt(threads) { index->lock()->register_source_path(id, file.string()); }
    ~Fixture() {
        stop.reset();
        rt.stop_and_join();
    }

    std::future<base::Result<void>> run() {
        auto [sender, receiver] = make_stop_signal();
        stop.emplace(std::move(sender));
        return testing::start(rt, run_file_source(id, file.string(), channel, index, seq, std::move(receiver), rt.pool()));
    }

    std::uint64_t entries() { return index->lock()->source_entry_count(id); }
    // Every entry's row message, read back from the file as the table would.
    std::vector<std::string> messages() {
        const auto all = all_entries();
        const auto snapshot = index->lock()->entry_read_snapshot();
        std::vector<std::string> out;
        auto rows = entries::display_entries(all, snapshot).value();
        for (auto& row : rows) out.push_back(std::move(row.message));
        return out;
    }
    std::vector<types::DisplayEntry> rows() {
        const auto all = all_entries();
        const auto snapshot = index->lock()->entry_read_snapshot();
        return entries::display_entries(all, snapshot).value();
    }
    // The entry's message in full, or the text of what went wrong.
    std::string detail(std::uint64_t seq) {
        auto entry = entries::EntryReader(index).entry_detail(seq);
        return entry ? entry->message : "error: " + entry.error().message;
    }
    std::vector<types::IndexEntry> all_entries() { return index->lock()->entries_for_source(id, UINT64_MAX); }
    bool has_format() { return index->lock()->catalog().formats.contains(id); }
    bool sent_active() {
        const auto sent = channel->sent();
        return std::any_of(sent.begin(), sent.end(), [](const Sent& s) { return s.status == "active"; });
    }
    bool wait_active() { return testing::eventually([&] { return sent_active(); }); }
};

// Like testing::eventually, with room for a large file under the sanitizers.
template <class F>
bool within(std::chrono::seconds limit, F condition) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(2ms);
    }
    return true;
}

bool ended_ok(std::future<base::Result<void>>& done, std::chrono::seconds limit = 10s) {
    if (done.wait_for(limit) != std::future_status::ready) return false;
    auto result = done.get();
    EXPECT_TRUE(result.ok()) << result.error().message;
    return result.ok();
}

struct InitialCase {
    const char* name;
    std::size_t lines;
    std::vector<std::uint64_t> loading_at;  // entry counts at the "loading" reports
};

void PrintTo(const InitialCase& c, std::ostream* out) { *out << c.name; }

class FileSourceInitialRead : public ::testing::TestWithParam<InitialCase> {};

TEST_P(FileSourceInitialRead, ReportsFormatProgressCountAndActiveInOrder) {
    const auto& c = GetParam();
    Fixture f;
    write_file(f.file, json_lines(0, c.lines));
    const auto line_bytes = json_line(0).size();
    auto done = f.run();
    ASSERT_TRUE(within(30s, [&] { return f.sent_active(); }));

    const auto sent = f.channel->sent();
    ASSERT_EQ(sent.size(), 1 + 2 * c.loading_at.size() + 2);
    // The format is known before anything is appended.
    EXPECT_EQ(sent[0].type, "formatDetected");
    EXPECT_EQ(sent[0].entries_at_send, 0u);
    for (std::size_t i = 0; i < c.loading_at.size(); ++i) {
        const Sent& loading = sent[1 + 2 * i];
        const Sent& total = sent[2 + 2 * i];
        const auto at = c.loading_at[i];
        EXPECT_EQ(loading.status, "loading");
        ASSERT_TRUE(loading.progress);
        EXPECT_FLOAT_EQ(static_cast<float>(*loading.progress),
                        static_cast<float>(at * line_bytes) / static_cast<float>(c.lines * line_bytes));
        EXPECT_EQ(loading.entries_at_send, at);
        EXPECT_EQ(total.type, "totalCount");
        EXPECT_EQ(total.total, at);
    }
    const Sent& total = sent[sent.size() - 2];
    const Sent& active = sent.back();
    EXPECT_EQ(total.type, "totalCount");
    EXPECT_EQ(total.total, c.lines);
    EXPECT_EQ(active.status, "active");
    EXPECT_FALSE(active.progress);
    EXPECT_EQ(f.entries(), c.lines);
    EXPECT_TRUE(f.has_format());

    const auto all = f.all_entries();
    ASSERT_EQ(all.size(), c.lines);
    EXPECT_EQ(all.back().start_offset, (c.lines - 1) * line_bytes);
    EXPECT_EQ(all.back().end_offset, c.lines * line_bytes);
}

INSTANTIATE_TEST_SUITE_P(Files, FileSourceInitialRead,
                         ::testing::Values(InitialCase{"TenLines", 10, {}}, InitialCase{"Lines2500", 2500, {}},
                                           InitialCase{"Lines120000", 120000, {50000, 100000}}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(FileSourceInitialRead, InvalidUtf8MidFileIndexesEveryLineAndEndsActive) {
    Fixture f;
    std::string text = json_lines(0, 1499);
    text += "{\"level\":\"info\",\"message\":\"bad \xff\xfe here\"}\n";
    text += json_lines(1500, 1000);
    write_file(f.file, text);
    auto done = f.run();
    ASSERT_TRUE(f.wait_active());
    EXPECT_EQ(f.entries(), 2500u);
}

// A file that cannot be opened, or whose reads fail once it is open (this process's own memory
// reads EIO at offset 0), ends the task: logged once, and the source says "error" with the reason
// instead of staying "loading".
TEST(FileSourceInitialRead, AFailingOpenOrReadEndsTheTaskLoggedAndSaidWithTheReason) {
    struct Case {
        const char* name;
        std::string path;
        std::string reason;
        const char* handle_name;
    };
    trawlex::testing::TempDir dir;
    const Case cases[] = {
        {"missing", (dir.path() / "gone.log").string(), "No such file or directory (os error 2)", "gone.log"},
        {"unreadable", "/proc/self/mem", "Input/output error (os error 5)", "mem"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        trawlex::testing::LogCapture log({"sources"});
        Fixture f;
        auto handle = spawn_file_source(f.rt.io().get_executor(), f.rt.pool(), f.id, c.path, f.channel, f.index, f.seq);
        EXPECT_EQ(handle.id(), f.id);
        EXPECT_EQ(handle.name(), c.handle_name);
        const auto logged = [&] {
            const auto texts = log.texts();
            return std::count(texts.begin(), texts.end(), "File source error: " + c.reason);
        };
        ASSERT_TRUE(testing::eventually([&] { return logged() > 0; }));
        f.rt.stop_and_join();
        EXPECT_EQ(logged(), 1);
        const auto sent = f.channel->sent();
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].type, "sourceStatus");
        EXPECT_EQ(sent[0].status, "error");
        EXPECT_EQ(sent[0].message, c.reason);
    }
}

TEST(FileSourceInitialRead, StopDuringTheReadEndsWithoutActive) {
    Fixture f(1);
    write_file(f.file, json_lines(0, 120000));
    auto done = f.run();
    f.stop->send();
    ASSERT_TRUE(ended_ok(done, 30s));
    EXPECT_FALSE(f.sent_active());
    EXPECT_LT(f.entries(), 120000u);
}

// A stop removes the source from the index right after signalling; what the task still appends
// then must not bring it back.
TEST(FileSourceInitialRead, RemovedSourceGetsNoEntriesNorFormat) {
    Fixture f;
    write_file(f.file, json_lines(0, 2500));
    f.index->lock()->remove_source(f.id);
    auto done = f.run();
    ASSERT_TRUE(f.wait_active());
    EXPECT_EQ(f.entries(), 0u);
    EXPECT_FALSE(f.has_format());
}

// The files of /proc read as 0 bytes long whatever they hold: such a file is read to its end once,
// and its unchanging size is never taken for a truncation.
TEST(FileSourceInitialRead, FileWhoseSizeReadsZeroIsReadToItsEnd) {
    Fixture f;
    f.file = "/proc/self/status";
    f.index->lock()->register_source_path(f.id, f.file.string());
    auto done = f.run();
    ASSERT_TRUE(f.wait_active());
    const auto rows = f.messages();
    ASSERT_GT(rows.size(), 10u);
    EXPECT_NE(rows.front().find("Name:"), std::string::npos) << rows.front();
    EXPECT_TRUE(std::none_of(rows.begin(), rows.end(), [](const std::string& m) { return m.empty(); }));
    f.stop->send();
    ASSERT_TRUE(ended_ok(done));
    EXPECT_EQ(f.entries(), rows.size());
}

TEST(FileSourceTail, EmptyFileIsActiveAtOnceThenTheTailDetectsAndAppends) {
    Fixture f;
    write_file(f.file, "");
    auto done = f.run();
    ASSERT_TRUE(f.wait_active());
    ASSERT_EQ(f.channel->sent().size(), 1u);
    EXPECT_FALSE(f.has_format());

    append_file(f.file, json_lines(0, 3));
    ASSERT_TRUE(testing::eventually([&] { return f.entries() == 3; }));
    ASSERT_TRUE(testing::eventually([&] { return f.channel->sent().size() == 3; }));
    const auto sent = f.channel->sent();
    EXPECT_EQ(sent[1].type, "formatDetected");
    EXPECT_EQ(sent[1].entries_at_send, 0u);
    EXPECT_EQ(sent[2].type, "totalCount");
    EXPECT_EQ(sent[2].total, 3u);
    EXPECT_TRUE(f.has_format());
}

TEST(FileSourceTail, LastLineWithoutLineFeedAndItsRemainderAreTwoEntries) {
    Fixture f;
    std::string first = json_line(0);
    first.pop_back();
    write_file(f.file, first);
    auto done = f.run();
    ASSERT_TRUE(f.wait_active());
    ASSERT_EQ(f.entries(), 1u);

    append_file(f.file, json_line(1));
    ASSERT_TRUE(testing::eventually([&] { return f.entries() == 2; }));
    const auto all = f.all_entries();
    EXPECT_EQ(all[0].start_offset, 0u);
    EXPECT_EQ(all[0].end_offset, first.size());
    EXPECT_EQ(all[1].start_offset, first.size());
    EXPECT_EQ(all[1].end_offset, first.size() + json_line(1).size());
}

struct ReplaceCase {
    const char* name;
    void (*replace)(const fs::path& file, const std::string& text);
    // A renamed file still holds the old rows' text; a truncated one does not.
    bool old_rows_keep_text;
};

void PrintTo(const ReplaceCase& c, std::ostream* out) { *out << c.name; }

class FileSourceShorterContent : public ::testing::TestWithParam<ReplaceCase> {};

// Shorter than what was read, so the task cannot mistake the new text for growth.
TEST_P(FileSourceShorterContent, IsReadFromItsStartAndTheOldEntriesStay) {
    Fixture f;
    write_file(f.file, json_lines(0, 5));
    auto done = f.run();
    ASSERT_TRUE(f.wait_active());

    GetParam().replace(f.file, json_lines(100, 2));
    ASSERT_TRUE(testing::eventually([&] { return f.entries() == 7; }));
    const auto all = f.all_entries();
    const auto at_start = std::count_if(all.begin(), all.end(), [](const auto& e) { return e.start_offset == 0; });
    EXPECT_EQ(at_start, 2);
    EXPECT_EQ(all.back().end_offset, 2 * json_line(0).size());

    std::vector<std::string> rows;
    for (std::size_t n = 0; n < 5; ++n) rows.push_back(GetParam().old_rows_keep_text ? message(n, "line") : "");
    rows.push_back(message(100, "line"));
    rows.push_back(message(101, "line"));
    EXPECT_EQ(f.messages(), rows);
    // Rows whose text is gone say so; the new ones read as ever.
    std::vector<bool> gone;
    for (const auto& row : f.rows()) gone.push_back(row.text_gone);
    const bool old_gone = !GetParam().old_rows_keep_text;
    EXPECT_EQ(gone, (std::vector<bool>{old_gone, old_gone, old_gone, old_gone, old_gone, false, false}));
    EXPECT_EQ(f.detail(all.front().seq), old_gone ? "error: text no longer in the file" : message(0, "line"));
    EXPECT_EQ(f.detail(all.back().seq), message(101, "line"));
}

INSTANTIATE_TEST_SUITE_P(Ways, FileSourceShorterContent,
                         ::testing::Values(ReplaceCase{"TruncatedAndRewritten",
                                                       [](const fs::path& file, const std::string& text) {
                                                           write_file(file, "");
                                                           append_file(file, text);
                                                       },
                                                       false},
                                           ReplaceCase{"ReplacedByRename",
                                                       [](const fs::path& file, const std::string& text) {
                                                           const auto next = file.parent_path() / "next.log";
                                                           write_file(next, text);
                                                           fs::rename(next, file);
                                                       },
                                                       true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(FileSourceTail, StopEndsTheTaskSuccessfullyAndSendsNothing) {
    Fixture f;
    write_file(f.file, json_lines(0, 5));
    auto done = f.run();
    ASSERT_TRUE(f.wait_active());
    const auto before = f.channel->sent().size();
    f.stop->send();
    ASSERT_TRUE(ended_ok(done));
    EXPECT_EQ(f.channel->sent().size(), before);
    EXPECT_EQ(f.entries(), 5u);
}

TEST(FileSourceTail, DroppedHandleStopsTheTask) {
    Fixture f;
    write_file(f.file, json_lines(0, 5));
    auto done = f.run();
    ASSERT_TRUE(f.wait_active());
    f.stop.reset();
    ASSERT_TRUE(ended_ok(done));
}

// --- the path comes to name another file -------------------------------------------------------

std::vector<std::string> expected_messages(std::initializer_list<std::pair<std::size_t, std::string_view>> runs) {
    std::vector<std::string> out;
    for (const auto& [count, word] : runs) {
        for (std::size_t n = 0; n < count; ++n) out.push_back(word.empty() ? std::string() : message(n, word));
    }
    return out;
}

struct RotateCase {
    const char* name;
    std::size_t new_lines;      // fewer or more than the old file held
    std::size_t written_late;   // old lines written just before the rename, read by no tail read yet
};

void PrintTo(const RotateCase& c, std::ostream* out) { *out << c.name; }

class FileSourceRotated : public ::testing::TestWithParam<RotateCase> {};

TEST_P(FileSourceRotated, ReadsTheNewFileFromItsStartAndOldRowsKeepTheirText) {
    const auto& c = GetParam();
    Fixture f;
    write_file(f.file, json_lines(0, 50, "old"));
    auto done = f.run();
    ASSERT_TRUE(f.wait_active());

    append_file(f.file, json_lines(50, c.written_late, "old"));
    fs::rename(f.file, f.dir / "app.log.1");
    write_file(f.file, json_lines(0, c.new_lines, "new"));
    // Whether or not the task has looked yet, the rows come from the file they were read from.
    EXPECT_EQ(f.messages(), expected_messages({{50, "old"}}));

    const std::size_t old_lines = 50 + c.written_late;
    ASSERT_TRUE(testing::eventually([&] { return f.entries() == old_lines + c.new_lines; }));
    const auto all = f.all_entries();
    EXPECT_EQ(all[old_lines].start_offset, 0u);
    EXPECT_EQ(all.back().end_offset, c.new_lines * json_line(0, "new").size());
    EXPECT_EQ(f.messages(), expected_messages({{old_lines, "old"}, {c.new_lines, "new"}}));
}

INSTANTIATE_TEST_SUITE_P(Ways, FileSourceRotated,
                         ::testing::Values(RotateCase{"NewFileShorter", 20, 0}, RotateCase{"NewFileLonger", 80, 0},
                                           RotateCase{"OldFileGrewJustBefore", 80, 5}),
                         [](const auto& info) { return std::string(info.param.name); });

// Moved away with nothing at the path yet: the rows still come from the file the source holds.
TEST(FileSourceRotated, FileRenamedAwayWithNoNewOneKeepsItsRowsAndDetails) {
    Fixture f;
    write_file(f.file, json_lines(0, 5, "old"));
    auto done = f.run();
    ASSERT_TRUE(f.wait_active());
    fs::rename(f.file, f.dir / "app.log.1");
    EXPECT_EQ(f.messages(), expected_messages({{5, "old"}}));
    EXPECT_EQ(f.detail(f.all_entries()[2].seq), message(2, "old"));

    // A new file at the path is read from its start; the old rows keep their text.
    write_file(f.file, json_lines(0, 2, "new"));
    ASSERT_TRUE(testing::eventually([&] { return f.entries() == 7; }));
    EXPECT_EQ(f.messages(), expected_messages({{5, "old"}, {2, "new"}}));
}

// The descriptors this process holds on files in `dir`, deleted ones included.
std::size_t descriptors_open_under(const fs::path& dir) {
    const std::string prefix = fs::canonical(dir).string() + "/";
    std::size_t n = 0;
    for (const auto& fd : fs::directory_iterator("/proc/self/fd")) {
        std::error_code error;
        const auto target = fs::read_symlink(fd.path(), error);
        if (!error && target.string().starts_with(prefix)) ++n;
    }
    return n;
}

// One rotation as logrotate makes it with "rotate 4", "compress" and "delaycompress": the
// compressed copies move up and the fifth goes, the plain app.log.1 is compressed (the plain copy
// deleted), and app.log becomes app.log.1, to be made anew.
void rotate_as_logrotate(const fs::path& dir) {
    const auto gz = [&](int n) { return dir / fmt::format("app.log.{}.gz", n); };
    fs::remove(gz(4));
    for (int n = 3; n >= 2; --n) {
        if (fs::exists(gz(n))) fs::rename(gz(n), gz(n + 1));
    }
    if (fs::exists(dir / "app.log.1")) {
        write_file(gz(2), "compressed");
        fs::remove(dir / "app.log.1");
    }
    fs::rename(dir / "app.log", dir / "app.log.1");
}

// The live file and five replaced ones stay open, deleted or not; the rows of older ones keep
// their place and say their text is gone.
TEST(FileSourceRotated, RowsOfFilesBeyondTheKeptOnesSayTheirTextIsGone) {
    constexpr std::size_t kKept = 5;
    constexpr std::size_t kRotations = kKept + 2;
    Fixture f;
    write_file(f.file, json_lines(0, 3, "gen0"));
    auto done = f.run();
    ASSERT_TRUE(f.wait_active());
    std::vector<std::string> words{"gen0"};
    for (std::size_t g = 1; g <= kRotations; ++g) {
        rotate_as_logrotate(f.dir.path());
        words.push_back(fmt::format("gen{}", g));
        write_file(f.file, json_lines(0, 3, words.back()));
        ASSERT_TRUE(testing::eventually([&] { return f.entries() == 3 * (g + 1); })) << g;
    }
    const auto rows = f.rows();
    ASSERT_EQ(rows.size(), 3 * (kRotations + 1));
    for (std::size_t g = 0; g <= kRotations; ++g) {
        const bool gone = g + kKept < kRotations;
        for (std::size_t n = 0; n < 3; ++n) {
            const auto& row = rows[3 * g + n];
            EXPECT_EQ(row.text_gone, gone) << words[g] << " " << n;
            EXPECT_EQ(row.message, gone ? std::string() : message(n, words[g])) << words[g] << " " << n;
        }
    }
    EXPECT_EQ(f.detail(rows.front().seq), "error: text no longer in the file");
    EXPECT_EQ(f.detail(rows[3 * (kRotations - kKept)].seq), message(0, words[kRotations - kKept]));
    EXPECT_EQ(descriptors_open_under(f.dir.path()), kKept + 1);

    // Once the source is stopped its files are closed; nothing is left open for it.
    f.stop->send();
    ASSERT_TRUE(ended_ok(done));
    EXPECT_FALSE(entries::file_generations().find(f.id, f.all_entries().front().seq));
    EXPECT_EQ(descriptors_open_under(f.dir.path()), 0u);
}

// --- writers that write a line in pieces --------------------------------------------------------

TEST(FileSourceTail, WriterAppendingInBlocksGetsOneEntryPerLine) {
    Fixture f;
    write_file(f.file, "");
    auto done = f.run();
    ASSERT_TRUE(f.wait_active());

    const std::string text = json_lines(0, 1000, "write");
    constexpr std::size_t kBlock = 4096;
    for (std::size_t at = 0; at < text.size(); at += kBlock) {
        const std::string block = text.substr(at, kBlock);
        append_file(f.file, block);
        // Let the task see each block on its own before the next comes.
        const auto complete = static_cast<std::uint64_t>(std::count(text.begin(), text.begin() + at + block.size(), '\n'));
        ASSERT_TRUE(testing::eventually([&] { return f.entries() >= complete; })) << "block at " << at;
    }
    ASSERT_TRUE(testing::eventually([&] { return f.entries() >= 1000; }));
    const auto all = f.all_entries();
    ASSERT_EQ(all.size(), 1000u);
    const auto line_bytes = json_line(0, "write").size();
    for (std::size_t n = 0; n < all.size(); ++n) {
        EXPECT_EQ(all[n].start_offset, n * line_bytes) << n;
        EXPECT_EQ(all[n].end_offset, (n + 1) * line_bytes) << n;
    }
}

TEST(FileSourceTail, LineWrittenInTwoPiecesIsOneEntry) {
    Fixture f;
    write_file(f.file, "");
    auto done = f.run();
    ASSERT_TRUE(f.wait_active());

    const std::string first = json_line(0);
    const std::string second = json_line(1);
    append_file(f.file, first + second.substr(0, 10));
    // The task has read the file once it has the whole first line.
    ASSERT_TRUE(testing::eventually([&] { return f.entries() == 1; }));
    append_file(f.file, second.substr(10));
    ASSERT_TRUE(testing::eventually([&] { return f.entries() == 2; }));
    const auto all = f.all_entries();
    EXPECT_EQ(all[1].start_offset, first.size());
    EXPECT_EQ(all[1].end_offset, first.size() + second.size());
    EXPECT_EQ(f.messages(), (std::vector<std::string>{message(0, "line"), message(1, "line")}));
}

const std::string kSyslogHead = "Mar 15 10:22:31 web-1 sshd[2314]: Accepted publickey for deploy from 10.0.0.5 port 52144 ssh2\n"
                                "Mar 15 10:22:32 web-1 CRON[9921]: (root) CMD (run-parts /etc/cron.hourly)\n";
const std::string kSyslogLate = "Mar 15 10:22:40 web-1 sshd[2320]: Connection closed by 10.0.0.9 port 40022\n";
const std::string kSyslogSplit = "Mar 15 10:22:41 web-1 kernel: eth0: link up, 1000 Mbps, full duplex\n";

// A writer that leaves its last line without a line feed for longer than the tail's quiet time:
// the line waits for its line feed and is one entry, whole. The held entry before it is handed out
// after the quiet time, which shows that the tail has looked at the file well past it.
TEST(FileSourceTail, LineWrittenInPartsWithAQuietGapIsOneEntryWhole) {
    Fixture f;
    write_file(f.file, kSyslogHead);
    auto done = f.run();
    ASSERT_TRUE(f.wait_active());
    ASSERT_EQ(f.entries(), 2u);

    const std::size_t cut = 30;
    append_file(f.file, kSyslogLate + kSyslogSplit.substr(0, cut));
    ASSERT_TRUE(testing::eventually([&] { return f.entries() >= 3; }));
    EXPECT_EQ(f.entries(), 3u);
    append_file(f.file, kSyslogSplit.substr(cut));
    ASSERT_TRUE(testing::eventually([&] { return f.entries() >= 4; }));
    const auto all = f.all_entries();
    ASSERT_EQ(all.size(), 4u);
    const auto split_at = kSyslogHead.size() + kSyslogLate.size();
    EXPECT_EQ(all[3].start_offset, split_at);
    EXPECT_EQ(all[3].end_offset, split_at + kSyslogSplit.size());
    const auto rows = f.messages();
    EXPECT_EQ(rows.back(), "eth0: link up, 1000 Mbps, full duplex");
}

// What ends the reading of a file hands out the line it left without a line feed, as it stands.
struct HandOutCase {
    const char* name;
    void (*end_reading)(Fixture& f);
    std::size_t new_lines;  // read from the file that follows
    bool text_kept;         // the line's text is still in a file to read it back from
};

void PrintTo(const HandOutCase& c, std::ostream* out) { *out << c.name; }

class FileSourceUnterminatedLine : public ::testing::TestWithParam<HandOutCase> {};

TEST_P(FileSourceUnterminatedLine, IsHandedOutWhenTheFilesReadingEnds) {
    const auto& c = GetParam();
    Fixture f;
    write_file(f.file, "");
    auto done = f.run();
    ASSERT_TRUE(f.wait_active());

    std::string last = json_line(1);
    last.pop_back();
    append_file(f.file, json_line(0) + last);
    // The same read saw the unterminated line.
    ASSERT_TRUE(testing::eventually([&] { return f.entries() == 1; }));
    c.end_reading(f);
    if (c.new_lines == 0) {
        ASSERT_TRUE(ended_ok(done));
    }
    ASSERT_TRUE(testing::eventually([&] { return f.entries() == 2 + c.new_lines; }));
    const auto all = f.all_entries();
    EXPECT_EQ(all[1].start_offset, json_line(0).size());
    EXPECT_EQ(all[1].end_offset, json_line(0).size() + last.size());
    EXPECT_EQ(f.detail(all[1].seq), c.text_kept ? message(1, "line") : "error: text no longer in the file");
    if (c.new_lines > 0) {
        EXPECT_EQ(f.detail(all.back().seq), message(0, "new"));
    }
}

INSTANTIATE_TEST_SUITE_P(Ends, FileSourceUnterminatedLine,
                         ::testing::Values(HandOutCase{"Truncation",
                                                       [](Fixture& f) {
                                                           write_file(f.file, "");
                                                           append_file(f.file, json_line(0, "new"));
                                                       },
                                                       1, false},
                                           HandOutCase{"Rotation",
                                                       [](Fixture& f) {
                                                           fs::rename(f.file, f.dir / "app.log.1");
                                                           write_file(f.file, json_line(0, "new"));
                                                       },
                                                       1, true},
                                           HandOutCase{"Stop", [](Fixture& f) { f.stop->send(); }, 0, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// --- entries whose lines come in more than one read ------------------------------------------

const std::string kOrderPlaced = "2024-03-15 10:22:32.456 INFO com.example.shop.OrderService - Order 1042 placed\n";
const std::string kPaymentFailed = "2024-03-15 10:22:33.789 ERROR com.example.shop.PaymentClient - HTTP 502\n";
const std::string kTraceFrames = "\tat com.example.shop.Gateway.call(Gateway.java:41)\n"
                                 "\tat com.example.shop.PaymentClient.pay(PaymentClient.java:17)\n";

using Range = std::pair<std::uint64_t, std::uint64_t>;
std::vector<Range> ranges_of(const std::vector<types::IndexEntry>& entries) {
    std::vector<Range> out;
    for (const auto& e : entries) out.emplace_back(e.start_offset, e.end_offset);
    return out;
}

// A task whose initial read of `content` is done; its tail is read by the test, read by read.
struct TailedTask {
    TailedTask(const std::string& content, InitialReadOptions options) {
        write_file(file, content);
        index->lock()->register_source_path(id, file.string());
        task.initial_read = options;
        auto done = testing::start(rt, load_initial_content(task));
        loaded = done.wait_for(30s) == std::future_status::ready && done.get().ok();
    }
    ~TailedTask() {
        rt.stop_and_join();
        entries::file_generations().forget(id);
    }
    std::vector<Range> read() {
        auto entries = read_new_entries(task);
        EXPECT_TRUE(entries.ok()) << entries.error().message;
        return entries.ok() ? ranges_of(*entries) : std::vector<Range>{};
    }
    std::vector<Range> release() {
        std::vector<types::IndexEntry> entries;
        release_held_entry(task, entries);
        return ranges_of(entries);
    }

    trawlex::testing::TempDir dir;
    fs::path file = dir / "app.log";
    base::Uuid id = base::Uuid::random_v4();
    storage::SharedIndexPtr index = std::make_shared<storage::SharedIndex>();
    ::trawlex::runtime::Runtime rt{2};
    FileTask task{id, file.string(), std::make_shared<::trawlex::runtime::RecordingChannel>(), index,
                  std::make_shared<ingest::SeqCounter>(0), rt.pool()};
    bool loaded = false;
};

// The tail holds its last entry from one read to the next: the frames of a trace that reach the
// file in a later read than its first line join it. Lines of the file that took its place join
// none of the old file's entries.
TEST(FileSourceTail, TraceWrittenInTwoReadsIsOneEntry) {
    const std::uint64_t first = kOrderPlaced.size();
    const std::uint64_t failed_end = first + kPaymentFailed.size();
    TailedTask t(kOrderPlaced, {});
    ASSERT_TRUE(t.loaded);
    append_file(t.file, kPaymentFailed);
    EXPECT_TRUE(t.read().empty());
    append_file(t.file, kTraceFrames);
    EXPECT_TRUE(t.read().empty());
    EXPECT_EQ(t.release(), (std::vector<Range>{{first, failed_end + kTraceFrames.size()}}));

    // Truncated in place, then renamed over: each time the held entry is handed out as it stood,
    // and the new file's frames are an entry of their own.
    append_file(t.file, kPaymentFailed);
    EXPECT_TRUE(t.read().empty());
    write_file(t.file, kTraceFrames);
    const std::uint64_t again = failed_end + kTraceFrames.size();
    EXPECT_EQ(t.read(), (std::vector<Range>{{again, again + kPaymentFailed.size()}}));
    EXPECT_EQ(t.release(), (std::vector<Range>{{0, kTraceFrames.size()}}));

    append_file(t.file, kPaymentFailed);
    EXPECT_TRUE(t.read().empty());
    write_file(t.dir / "next.log", kTraceFrames);
    fs::rename(t.dir / "next.log", t.file);
    EXPECT_EQ(t.read(), (std::vector<Range>{{kTraceFrames.size(), kTraceFrames.size() + kPaymentFailed.size()}}));
    EXPECT_EQ(t.release(), (std::vector<Range>{{0, kTraceFrames.size()}}));
}

// Frames that come after the initial read handed out their entry start one of their own, of
// that entry's time, whichever way the initial read went.
TEST(FileSourceTail, FramesAfterTheInitialReadAreAnEntryOfTheirOwn) {
    InitialReadOptions one_pass;
    one_pass.parallel = false;
    InitialReadOptions chunked;
    chunked.chunk_bytes = 64;
    for (const auto& [name, options] : {std::pair{"one pass", one_pass}, std::pair{"chunked", chunked}}) {
        SCOPED_TRACE(name);
        const std::string content = kOrderPlaced + kPaymentFailed;
        TailedTask t(content, options);
        ASSERT_TRUE(t.loaded);
        const auto shown = t.index->lock()->entries_for_source(t.id, UINT64_MAX);
        ASSERT_EQ(ranges_of(shown), (std::vector<Range>{{0, kOrderPlaced.size()}, {kOrderPlaced.size(), content.size()}}));
        append_file(t.file, kTraceFrames);
        auto read = read_new_entries(t.task);
        ASSERT_TRUE(read.ok());
        EXPECT_TRUE(read->empty());
        std::vector<types::IndexEntry> late;
        release_held_entry(t.task, late);
        ASSERT_EQ(late.size(), 1u);
        EXPECT_EQ(ranges_of(late), (std::vector<Range>{{content.size(), content.size() + kTraceFrames.size()}}));
        EXPECT_EQ(late[0].timestamp_ms, shown[1].timestamp_ms);
        EXPECT_EQ(late[0].level, types::LogLevel::Unknown);
        EXPECT_GT(late[0].seq, shown[1].seq);
    }
}

// The tail's first look may come only after the file changed: what ends the reading then hands out
// what the file held and nothing more, however the initial read went.
TEST(FileSourceTail, FirstLookAfterTheInitialReadHandsOutOnlyWhatTheFileHolds) {
    const std::string old_text = json_lines(0, 5);
    const std::string new_text = json_lines(100, 2);
    const std::vector<Range> new_ranges{{0, json_line(100).size()}, {json_line(100).size(), new_text.size()}};
    struct Case {
        const char* name;
        std::function<void(TailedTask&)> change;
        // None: stopped before the tail looked.
        std::optional<std::vector<Range>> read;
    };
    const std::vector<Case> cases{
        {"truncated and rewritten", [&](TailedTask& t) { write_file(t.file, new_text); }, new_ranges},
        {"replaced by rename",
         [&](TailedTask& t) {
             write_file(t.dir / "next.log", new_text);
             fs::rename(t.dir / "next.log", t.file);
         },
         new_ranges},
        {"unchanged", [](TailedTask&) {}, std::vector<Range>{}},
        {"stopped before a look", [](TailedTask&) {}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TailedTask t(old_text, {});
        ASSERT_TRUE(t.loaded);
        c.change(t);
        if (c.read) {
            EXPECT_EQ(t.read(), *c.read);
        }
        std::vector<types::IndexEntry> at_stop;
        hand_out_held(t.task, at_stop);
        EXPECT_EQ(ranges_of(at_stop), std::vector<Range>{});
    }
}

// --- a replaced file that its writer still writes to ------------------------------------------

// A JSON line of a service with its time, `ms` after a fixed instant.
std::string timed_line(std::size_t n, std::string_view word, std::int64_t ms) {
    const types::Timestamp at{1'797'600'000 + ms / 1000, static_cast<std::uint32_t>(ms % 1000) * 1'000'000};
    return fmt::format(R"({{"timestamp":"{}","level":"info","message":"{} {:06}"}})", types::format_rfc3339(at), word,
                       n) +
           "\n";
}

// Rotation by "create": the file is renamed and a new one made at the path, and the daemon goes on
// writing to the renamed one until it is told to reopen the path. Every line reaches one entry, in
// the order written, and reads back from the file it was written to.
TEST(FileSourceRotated, WriterStillWritingTheRenamedFileLosesNoLine) {
    Fixture f;
    std::vector<std::string> written;
    std::int64_t ms = 0;
    std::string head;
    for (std::size_t n = 0; n < 20; ++n, ms += 10) {
        head += timed_line(n, "old", ms);
        written.push_back(message(n, "old"));
    }
    write_file(f.file, head);
    auto done = f.run();
    ASSERT_TRUE(f.wait_active());

    const auto renamed = f.dir / "app.log.1";
    fs::rename(f.file, renamed);
    write_file(f.file, "");
    std::size_t old_n = 20;
    std::size_t new_n = 0;
    for (int round = 0; round < 4; ++round) {
        std::string old_text;
        for (int k = 0; k < 3; ++k, ms += 10) {
            old_text += timed_line(old_n, "old", ms);
            written.push_back(message(old_n++, "old"));
        }
        append_file(renamed, old_text);
        ASSERT_TRUE(testing::eventually([&] { return f.entries() == written.size(); })) << "round " << round;
        // Its HUP comes after the second round: from then on it writes the new file only.
        if (round < 2) continue;
        std::string new_text;
        for (int k = 0; k < 3; ++k, ms += 10) {
            new_text += timed_line(new_n, "new", ms);
            written.push_back(message(new_n++, "new"));
        }
        append_file(f.file, new_text);
        ASSERT_TRUE(testing::eventually([&] { return f.entries() == written.size(); })) << "round " << round;
    }
    EXPECT_EQ(f.messages(), written);
    const auto all = f.all_entries();
    EXPECT_TRUE(std::is_sorted(all.begin(), all.end(),
                               [](const auto& a, const auto& b) { return a.timestamp_ms < b.timestamp_ms; }));
    EXPECT_EQ(f.detail(all[21].seq), message(21, "old"));
    EXPECT_EQ(f.detail(all.back().seq), written.back());
}

TailClock::time_point fake_now{std::chrono::hours(1)};
TailClock::time_point read_fake_now() { return fake_now; }

// Appends what a tail read gave, so that the rows read back from where they came.
std::vector<std::string> append_and_read(TailedTask& t, std::vector<types::IndexEntry> entries) {
    std::vector<std::string> out;
    ingest::BatchAppender::append_entries(entries, *t.index);
    for (const auto& e : entries) {
        auto entry = entries::EntryReader(t.index).entry_detail(e.seq);
        out.push_back(entry ? entry->message : "error: " + entry.error().message);
    }
    return out;
}

std::vector<std::string> read_rows(TailedTask& t) {
    auto entries = read_new_entries(t.task);
    EXPECT_TRUE(entries.ok()) << entries.error().message;
    return entries.ok() ? append_and_read(t, std::move(entries).value()) : std::vector<std::string>{};
}

TEST(FileSourceRotated, RenamedFileIsReadUntilItHasStayedTheSameForTheQuietTime) {
    TailedTask t(json_lines(0, 3, "old"), {});
    ASSERT_TRUE(t.loaded);
    t.task.now = &read_fake_now;
    const auto renamed = t.dir / "app.log.1";
    fs::rename(t.file, renamed);
    write_file(t.file, json_lines(0, 2, "new"));
    EXPECT_EQ(read_rows(t), (std::vector<std::string>{message(0, "new"), message(1, "new")}));

    append_file(renamed, json_lines(3, 2, "old"));
    EXPECT_EQ(read_rows(t), (std::vector<std::string>{message(3, "old"), message(4, "old")}));
    // Each change starts its quiet time again.
    fake_now += kReplacedQuietTime - 1ms;
    append_file(renamed, json_line(5, "old"));
    append_file(t.file, json_line(2, "new"));
    EXPECT_EQ(read_rows(t), (std::vector<std::string>{message(5, "old"), message(2, "new")}));
    fake_now += kReplacedQuietTime - 1ms;
    EXPECT_TRUE(read_rows(t).empty());

    // Quiet for long enough: it is read no more, and its rows still read back.
    fake_now += 1ms;
    EXPECT_TRUE(read_rows(t).empty());
    append_file(renamed, json_line(6, "old"));
    EXPECT_TRUE(read_rows(t).empty());
    const auto all = t.index->lock()->entries_for_source(t.id, UINT64_MAX);
    // The initial read's three, then those of the tail reads.
    ASSERT_EQ(all.size(), 9u);
    EXPECT_EQ(entries::EntryReader(t.index).entry_detail(all[5].seq)->message, message(3, "old"));
}

// Five replaced files are kept besides the current one: a sixth rotation closes the oldest, which
// is then read no more, while the others still are.
TEST(FileSourceRotated, ASixthRotationStopsReadingTheOldestStillWrittenFile) {
    constexpr std::size_t kRotations = entries::FileGenerations::kKeptReplaced + 1;
    TailedTask t(json_line(0, "gen0"), {});
    ASSERT_TRUE(t.loaded);
    t.task.now = &read_fake_now;
    std::vector<fs::path> renamed;
    for (std::size_t g = 1; g <= kRotations; ++g) {
        renamed.push_back(t.dir / fmt::format("app.log.gen{}", g - 1));
        fs::rename(t.file, renamed.back());
        write_file(t.file, json_line(0, fmt::format("gen{}", g)));
        EXPECT_EQ(read_rows(t), (std::vector<std::string>{message(0, fmt::format("gen{}", g))})) << g;
    }
    std::vector<std::string> expected;
    for (std::size_t g = 0; g < kRotations; ++g) {
        const auto word = fmt::format("gen{}", g);
        append_file(renamed[g], json_line(1, word));
        if (g > 0) expected.push_back(message(1, word));
    }
    EXPECT_EQ(read_rows(t), expected);
}

// --- long lines -------------------------------------------------------------------------------

struct LongLineCase {
    const char* name;
    bool written_while_tailing;
};

void PrintTo(const LongLineCase& c, std::ostream* out) { *out << c.name; }

class FileSourceLongLine : public ::testing::TestWithParam<LongLineCase> {};

TEST_P(FileSourceLongLine, IsCutIntoPiecesOfOneEntryEach) {
    constexpr std::size_t kPiece = std::size_t{16} << 20;
    const std::string line = std::string((20 << 20), 'a') + "\n";
    Fixture f;
    write_file(f.file, GetParam().written_while_tailing ? "" : line);
    auto done = f.run();
    ASSERT_TRUE(within(30s, [&] { return f.sent_active(); }));
    if (GetParam().written_while_tailing) append_file(f.file, line);

    ASSERT_TRUE(within(30s, [&] { return f.entries() == 2; }));
    const auto all = f.all_entries();
    EXPECT_EQ(all[0].start_offset, 0u);
    EXPECT_EQ(all[0].end_offset, kPiece);
    EXPECT_EQ(all[1].start_offset, kPiece);
    EXPECT_EQ(all[1].end_offset, line.size());
    const auto rows = f.messages();
    EXPECT_EQ(rows[0].size(), kPiece);
    EXPECT_EQ(rows[1].size(), line.size() - 1 - kPiece);
}

INSTANTIATE_TEST_SUITE_P(Reads, FileSourceLongLine,
                         ::testing::Values(LongLineCase{"InitialRead", false}, LongLineCase{"Tail", true}),
                         [](const auto& info) { return std::string(info.param.name); });

// --- the task never blocks a runtime worker -------------------------------------------------------

// Opening a FIFO waits for a writer; that wait is the blocking pool's, not the one worker's.
TEST(FileSourceInitialRead, OpenThatWaitsLeavesTheWorkerFree) {
    Fixture f(1);
    ASSERT_EQ(::mkfifo(f.file.c_str(), 0600), 0);
    auto done = f.run();
    std::promise<void> ran;
    auto other_task = ran.get_future();
    asio::post(f.rt.io(), [&ran] { ran.set_value(); });
    EXPECT_EQ(other_task.wait_for(5s), std::future_status::ready);

    // A writer that comes and goes lets every open of the FIFO finish, until the task has ended.
    base::UniqueFd(::open(f.file.c_str(), O_WRONLY | O_CLOEXEC));
    ASSERT_TRUE(f.wait_active());
    f.stop->send();
    ASSERT_TRUE(testing::eventually([&] {
        base::UniqueFd(::open(f.file.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC));
        return done.wait_for(0s) == std::future_status::ready;
    }));
}

}  // namespace
}  // namespace trawlex::sources::file
