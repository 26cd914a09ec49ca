// A stack trace whose frames come after its first line was shown, from a stream and from a
// file's tail: the frames are an entry of their own, which the table, the count and search see.

#include "base/json_reader.hpp"
#include "base/unique_fd.hpp"
#include "commands/query_entry_commands.hpp"
#include "commands/search_commands.hpp"
#include "commands/source_stream_commands.hpp"
#include "source_context_fixture.hpp"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace trawlex::commands {
namespace {

using testing::ContextFixture;
using testing::eventually;
using testing::recording_channel;

const std::string kFailed = "2024-03-15 10:22:33.789 ERROR com.example.shop.PaymentClient - Payment gateway returned HTTP 502";
const std::string kFrames = "\tat com.example.shop.Gateway.call(Gateway.java:41)\n"
                            "\tat com.example.shop.PaymentClient.pay(PaymentClient.java:17)\n";

std::vector<types::IndexEntry> entries_of(ContextFixture& f, const std::string& id) {
    return f.state.global_index->lock()->entries_for_source(base::Uuid::parse(id).value(), UINT64_MAX);
}

// The count the source's channel told last; 0 before any.
std::uint64_t last_total(const ::trawlex::runtime::RecordingChannel& channel) {
    std::uint64_t total = 0;
    for (const auto& m : channel.messages()) {
        auto json = base::parse_json(m);
        if (json && json->find("type")->as_string() == "totalCount") total = json->find("total")->as_uint();
    }
    return total;
}

// The seqs a search for `word` matched.
std::vector<std::uint64_t> found(ContextFixture& f, const std::string& word) {
    auto channel = recording_channel();
    auto searched = f.run(search::search_entries(R"({"type":"text","value":")" + word + "\"}", channel, f.ctx));
    EXPECT_TRUE(searched.ok());
    std::vector<std::uint64_t> seqs;
    for (const auto& m : channel->messages()) {
        auto json = base::parse_json(m);
        if (!json || json->find("type")->as_string() != "batch") continue;
        for (const auto& seq : json->find("seqs")->as_array()) seqs.push_back(seq.as_uint());
    }
    return seqs;
}

// The source's two entries: the trace's first line, and its late frames right after it, which
// reach to `end` (no byte is left out), counted, found and shown with `frames_message`.
void expect_late_frames_shown(ContextFixture& f, const std::string& id,
                              const ::trawlex::runtime::RecordingChannel& channel, std::uint64_t end,
                              const std::string& frames_message) {
    const auto entries = entries_of(f, id);
    ASSERT_EQ(entries.size(), 2u);
    const types::IndexEntry& late = entries[1];
    EXPECT_EQ(entries[0].start_offset, 0u);
    EXPECT_EQ(late.start_offset, entries[0].end_offset);
    EXPECT_EQ(late.end_offset, end);
    EXPECT_EQ(late.timestamp_ms, entries[0].timestamp_ms);
    EXPECT_EQ(late.level, types::LogLevel::Unknown);
    EXPECT_TRUE(eventually([&] { return last_total(channel) == 2; }));

    EXPECT_EQ(found(f, "Gateway.java"), std::vector<std::uint64_t>{late.seq});

    const auto rows = f.run(query::get_entries_by_seqs({late.seq}, f.ctx));
    ASSERT_TRUE(rows.ok());
    ASSERT_EQ(rows->size(), 1u);
    EXPECT_EQ(rows->front().message, frames_message);
    const auto detail = f.run(query::get_entry_detail(late.seq, f.ctx));
    ASSERT_TRUE(detail.ok()) << detail.error().message;
    EXPECT_EQ(detail->message, frames_message);
    EXPECT_EQ(detail->level, types::LogLevel::Unknown);
    EXPECT_EQ(detail->timestamp.to_millis(), late.timestamp_ms);
    EXPECT_EQ(detail->format, "java_log");
}

// A txpipe-like writer: connects to the pipe source's socket and writes.
class PipeWriter {
public:
    explicit PipeWriter(const std::string& socket) : fd_(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, socket.c_str(), sizeof(address.sun_path) - 1);
        connected_ = ::connect(fd_.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    }
    bool connected() const { return connected_; }
    bool write(const std::string& bytes) { return ::write(fd_.get(), bytes.data(), bytes.size()) == ssize_t(bytes.size()); }

private:
    base::UniqueFd fd_;
    bool connected_ = false;
};

TEST(LateLines, FramesOfAStreamAfterItsEntryWasShownAreAnEntryOfTheirOwn) {
    ContextFixture f;
    auto channel = recording_channel();
    auto pipe = f.run(sources::create_pipe_source("app", channel, f.ctx));
    ASSERT_TRUE(pipe.ok()) << pipe.error().message;
    PipeWriter writer(pipe->socket_path);
    ASSERT_TRUE(writer.connected());
    ASSERT_TRUE(writer.write(kFailed + "\n"));
    // Shown once the stream has been quiet for a while; the frames come after that.
    ASSERT_TRUE(eventually([&] { return f.entry_count(pipe->source_id) == 1; }));
    ASSERT_TRUE(writer.write(kFrames));
    ASSERT_TRUE(eventually([&] { return f.entry_count(pipe->source_id) == 2; }));

    // The stream stores its lines trimmed.
    const std::string stored_frames = "at com.example.shop.Gateway.call(Gateway.java:41)\n"
                                      "at com.example.shop.PaymentClient.pay(PaymentClient.java:17)";
    const std::uint64_t end = kFailed.size() + 1 + stored_frames.size() + 1;
    expect_late_frames_shown(f, pipe->source_id, *channel, end, stored_frames);
}

TEST(LateLines, FramesOfAFileAfterItsEntryWasShownAreAnEntryOfTheirOwn) {
    ContextFixture f;
    const auto path = f.write_file("app.log", kFailed + "\n");
    auto channel = recording_channel();
    auto opened = f.ctx.sources.open_file(path.string(), channel);
    ASSERT_TRUE(opened.ok()) << opened.error().message;
    // The initial read has shown the trace's first line by its end.
    ASSERT_TRUE(eventually([&] { return f.entry_count(opened.value()) == 1; }));
    std::ofstream(path, std::ios::binary | std::ios::app) << kFrames;
    ASSERT_TRUE(eventually([&] { return f.entry_count(opened.value()) == 2; }));

    std::string frames_message = kFrames;
    frames_message.pop_back();
    // The first line of an entry is shown trimmed.
    frames_message.erase(0, 1);
    expect_late_frames_shown(f, opened.value(), *channel, kFailed.size() + 1 + kFrames.size(), frames_message);
}

}  // namespace
}  // namespace trawlex::commands
