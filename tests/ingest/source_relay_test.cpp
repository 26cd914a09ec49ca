/*
 * Checks how a relay placed between a source and its page passes messages on while keeping the
 * source's catalog status current. The tests send through the notify functions, then compare two
 * results: the status listed in the shared index and the exact JSON recorded by the page channel.
 * Further cases attach a second channel, which is first brought up to date and then gets what
 * follows, and cover a closed page, a retired relay and a removed source.
 */
#include "ingest/source_relay.hpp"

#include "ingest/notify.hpp"
#include "runtime/recording_channel.hpp"
#include "types/records.hpp"
#include "types/records_json.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace trawlex::ingest {
namespace {

using runtime::RecordingChannel;

// Serialises through the same message types as the code under test, so whole messages can be
// compared as text, order included.
std::string status_json(const base::Uuid& id, const std::string& status,
                        std::optional<std::string> message = std::nullopt) {
    return types::to_json(types::ChannelMessage(types::SourceStatusMessage(id, status, std::nullopt, message)));
}

std::string count_json(std::uint64_t total) {
    return types::to_json(types::ChannelMessage(types::TotalCountMessage(total)));
}

std::string format_json() {
    return types::to_json(types::ChannelMessage(types::FormatDetectedMessage({"service"}, true, "JSON")));
}

// A source registered in an index, with its relay to a first page channel.
struct Relayed {
    base::Uuid id = base::Uuid::random_v4();
    storage::SharedIndexPtr index = std::make_shared<storage::SharedIndex>();
    std::shared_ptr<RecordingChannel> page = std::make_shared<RecordingChannel>();
    std::shared_ptr<SourceRelay> relay;

    // The source is registered before the relay exists, and both get the same starting status. The
    // index lock is a temporary, released before the relay is built.
    explicit Relayed(const std::string& status) {
        index->lock()->register_source_meta(id, storage::SourceMeta{"app.log", "file", status});
        relay = std::make_shared<SourceRelay>(id, status, index, page);
    }

    // An ASSERT here leaves only this helper, not the calling test. It also makes every use check
    // that the send succeeded, even with a closed page or a removed source.
    void status(const std::string& text, std::optional<std::string> message = std::nullopt) {
        ASSERT_TRUE(notify::send_source_status(*relay, id, text, std::move(message), std::nullopt));
    }
    // nullopt means that the source is not in the catalog at all, which sets a removed source
    // apart from one with an old status. The text is copied out while the lock is held.
    std::optional<std::string> listed_status() {
        auto locked = index->lock();
        const auto& metas = locked->catalog().metas;
        const auto it = metas.find(id);
        if (it == metas.end()) return std::nullopt;
        return it->second.status;
    }
    // Writes straight to the index, past the relay, so no count message goes out. Each seq is the
    // total before its push: 0, 1, 2, 3 for four entries in an empty index.
    void push_entries(int n) {
        auto locked = index->lock();
        for (int i = 0; i < n; ++i) {
            types::IndexEntry e;
            e.source_id = id;
            e.seq = static_cast<std::uint64_t>(locked->total_count());
            locked->push(e);
        }
    }
};

TEST(SourceRelay, EveryStatusReachesTheCatalogAndThePageInOrder) {
    Relayed r("loading");
    std::vector<std::string> sent;
    // The first status equals the registered one and still must be sent: the relay does not drop a
    // status for being unchanged.
    for (const char* status : {"loading", "active", "waiting", "active", "stopped", "done"}) {
        r.status(status);
        EXPECT_EQ(r.listed_status(), status);
        sent.push_back(status_json(r.id, status));
    }
    // A count is passed on and leaves the status alone.
    ASSERT_TRUE(notify::send_total_count(*r.relay, 7));
    sent.push_back(count_json(7));
    EXPECT_EQ(r.listed_status(), "done");
    EXPECT_EQ(r.page->messages(), sent);
}

TEST(SourceRelay, AttachSendsFormatStatusAndTheCurrentCountThenWhatFollows) {
    Relayed r("loading");
    ASSERT_TRUE(r.relay->send(format_json()));
    r.status("done", "exited with code 3");
    ASSERT_TRUE(notify::send_total_count(*r.relay, 1));
    // Entries another source added since the last count sent.
    r.push_entries(4);

    auto next = std::make_shared<RecordingChannel>();
    r.relay->attach(next);
    // The count is 4, read from the index, and not the 1 that was last sent through the relay.
    const std::vector<std::string> attached = {format_json(), status_json(r.id, "done", "exited with code 3"),
                                               count_json(4)};
    EXPECT_EQ(next->messages(), attached);

    // Taken after the attach, so that the check below shows the old page gets nothing more once it
    // is replaced.
    const auto first_page = r.page->messages().size();
    ASSERT_TRUE(notify::send_total_count(*r.relay, 5));
    EXPECT_EQ(next->messages().back(), count_json(5));
    EXPECT_EQ(r.page->messages().size(), first_page);
}

TEST(SourceRelay, AttachBeforeTheTaskSaidAnythingSendsTheRegisteredStatus) {
    Relayed r("waiting");
    auto next = std::make_shared<RecordingChannel>();
    r.relay->attach(next);
    // With no format message sent so far there is none to repeat, so the status comes first.
    EXPECT_EQ(next->messages(), (std::vector<std::string>{status_json(r.id, "waiting"), count_json(0)}));
}

TEST(SourceRelay, AGonePageNeitherFailsTheSourceNorKeepsItsStatus) {
    Relayed r("active");
    r.page->close("channel closed: page gone");
    r.status("stopped");
    ASSERT_TRUE(notify::send_total_count(*r.relay, 2));
    EXPECT_EQ(r.listed_status(), "stopped");

    auto next = std::make_shared<RecordingChannel>();
    r.relay->attach(next);
    // The count is 0 although 2 was sent, because nothing was pushed to the index. The status set
    // while the page was closed is the one handed over.
    EXPECT_EQ(next->messages(), (std::vector<std::string>{status_json(r.id, "stopped"), count_json(0)}));
}

TEST(SourceRelay, ARetiredRelayStillTellsItsPageButNotTheCatalog) {
    Relayed r("active");
    r.relay->retire();
    r.status("stopped");
    // The catalog keeps the status from before retire(), while the page below still receives the
    // new one.
    EXPECT_EQ(r.listed_status(), "active");
    EXPECT_EQ(r.page->messages(), (std::vector<std::string>{status_json(r.id, "stopped")}));
}

TEST(SourceRelay, AStatusAfterTheRemovalListsNothingAgain) {
    Relayed r("active");
    r.index->lock()->remove_source(r.id);
    r.status("stopped");
    EXPECT_EQ(r.listed_status(), std::nullopt);
}

}  // namespace
}  // namespace trawlex::ingest
