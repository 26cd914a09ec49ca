// Times without a year in a file's lines are read against the file's modification time when the
// source opened it: in the initial read, in one pass and in chunks, and in the tail reads after it.

#include "sources/file/file_source.hpp"

#include "runtime/recording_channel.hpp"
#include "runtime/runtime.hpp"
#include "sources/streamed_test_support.hpp"
#include "support/temp_dir.hpp"
#include "text/timestamp_layout.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

namespace trawlex::sources::file {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::int64_t ms(const std::string& rfc3339) { return parser::parse_rfc3339(rfc3339)->to_millis(); }

void set_modified(const fs::path& path, const std::string& rfc3339) {
    const std::int64_t seconds = parser::parse_rfc3339(rfc3339)->seconds;
    const struct timespec times[2] = {{seconds, 0}, {seconds, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

void append(const fs::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::app);
    out << text;
}

std::vector<std::int64_t> times_of(const std::vector<types::IndexEntry>& entries) {
    std::vector<std::int64_t> out;
    for (const auto& e : entries) out.push_back(e.timestamp_ms);
    return out;
}

TEST(FileSourceTimes, YearlessLinesTakeTheYearOfTheFilesModificationTime) {
    // A syslog file read on the 2nd of January that began on the last evening of December; more
    // lines than detection takes, so that the chunked read has lines to cut.
    std::string text;
    std::vector<std::int64_t> expected;
    for (int m = 30; m < 60; ++m) {
        text += fmt::format("Dec 31 23:{:02}:00 web-1 cron[7]: run {}\n", m, m);
        expected.push_back(ms(fmt::format("2024-12-31T23:{:02}:00Z", m)));
    }
    for (int m = 0; m < 30; ++m) {
        text += fmt::format("Jan  1 00:{:02}:00 web-1 cron[7]: run {}\n", m, m);
        expected.push_back(ms(fmt::format("2025-01-01T00:{:02}:00Z", m)));
    }

    InitialReadOptions one_pass;
    one_pass.parallel = false;
    InitialReadOptions chunked;
    chunked.chunk_bytes = 64;
    chunked.workers = 4;
    for (const auto& [name, options] : {std::pair{"one pass", one_pass}, std::pair{"chunked", chunked}}) {
        SCOPED_TRACE(name);
        trawlex::testing::TempDir dir;
        const fs::path path = dir / "syslog";
        append(path, text);
        set_modified(path, "2025-01-02T09:00:00Z");

        const base::Uuid id = base::Uuid::random_v4();
        ::trawlex::runtime::Runtime rt(2);
        auto index = std::make_shared<storage::SharedIndex>();
        index->lock()->register_source_path(id, path.string());
        FileTask task(id, path.string(), std::make_shared<::trawlex::runtime::RecordingChannel>(), index,
                      std::make_shared<ingest::SeqCounter>(0), rt.pool());
        task.initial_read = options;
        auto done = testing::start(rt, load_initial_content(task));
        ASSERT_EQ(done.wait_for(30s), std::future_status::ready);
        const auto loaded = done.get();
        ASSERT_TRUE(loaded.ok()) << loaded.error().message;
        ASSERT_NE(task.format, nullptr);
        EXPECT_EQ(task.format->name, "syslog");
        EXPECT_EQ(times_of(index->lock()->entries_for_source(id, UINT64_MAX)), expected);

        // Written later, which moves the file's time: the time taken at the open still holds.
        append(path, "Jan  2 09:30:00 web-1 cron[7]: later\n");
        auto tail = read_new_entries(task);
        ASSERT_TRUE(tail.ok()) << tail.error().message;
        // The tail holds its last entry for lines that may join it.
        release_held_entry(task, *tail);
        EXPECT_EQ(times_of(*tail), (std::vector<std::int64_t>{ms("2025-01-02T09:30:00Z")}));

        rt.stop_and_join();
        entries::file_generations().forget(id);
    }
}

}  // namespace
}  // namespace trawlex::sources::file
