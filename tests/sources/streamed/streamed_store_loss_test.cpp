/*
 * Checks the wording of a store loss and the moments at which it is reported. The loss passed in
 * is a running total, and StoreLossReport remembers what it has already sent: due() tells whether
 * something is unreported, and on_tick() sends it along with the task's current status.
 */
#include "sources/streamed/streamed_store_loss.hpp"

#include "runtime/recording_channel.hpp"

#include <gtest/gtest.h>

#include <cerrno>

namespace trawlex::sources {
namespace {

// Dereferenced without a check, so the literal has to remain a valid UUID.
const base::Uuid kSourceId = *base::Uuid::parse("0f8fad5b-d9cb-469f-a165-70867728950e");

TEST(StoreLossText, CountsWithThousandsAndNamesTheCause) {
    struct Case {
        session::StoreLoss loss;
        const char* text;
    };
    // ENOSPC and EDQUOT share one wording, while another errno shows the system's own text and its
    // number. Commas start at four digits, and only a count of 1 uses the singular "line".
    for (const Case& c : {Case{{1, ENOSPC}, "disk full: 1 line not stored"},
                          Case{{1204, ENOSPC}, "disk full: 1,204 lines not stored"},
                          Case{{1234567, EDQUOT}, "disk full: 1,234,567 lines not stored"},
                          Case{{999, EIO}, "Input/output error (os error 5): 999 lines not stored"}}) {
        EXPECT_EQ(store_loss_text(c.loss), c.text);
    }
}

// A report is due (and the task asks for a tick) only until the tick has sent it.
TEST(StoreLossReport, SendsTheStatusOnlyWhenTheLossGrows) {
    ::trawlex::runtime::RecordingChannel channel;
    StoreLossReport report;
    EXPECT_FALSE(report.due({0, 0}));
    report.on_tick({0, 0}, channel, kSourceId, "active");
    EXPECT_TRUE(channel.messages().empty());
    EXPECT_TRUE(report.due({3, ENOSPC}));
    report.on_tick({3, ENOSPC}, channel, kSourceId, "active");
    EXPECT_FALSE(report.due({3, ENOSPC}));
    report.on_tick({3, ENOSPC}, channel, kSourceId, "active");
    // Growth from 3 to 5 is reported as the new total, 5, not as the 2 added lines.
    report.on_tick({5, ENOSPC}, channel, kSourceId, "waiting");
    const auto sent = channel.messages();
    // Four ticks give two messages: the zero loss and the repeated total of 3 send nothing.
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_NE(sent[0].find(R"("status":"active")"), std::string::npos) << sent[0];
    EXPECT_NE(sent[0].find(R"("message":"disk full: 3 lines not stored")"), std::string::npos) << sent[0];
    EXPECT_NE(sent[1].find(R"("status":"waiting")"), std::string::npos) << sent[1];
    EXPECT_NE(sent[1].find("disk full: 5 lines not stored"), std::string::npos) << sent[1];
}

}  // namespace
}  // namespace trawlex::sources
