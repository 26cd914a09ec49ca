/*
 * Lets a test play the part of the page: it builds a call, hands it to the dispatcher and waits
 * for the result. CallProbe ties each call to an AnswerBox and a FakeChannels. Answers and channel
 * requests may come from other threads, so both guard their data with a mutex.
 */
#pragma once
// Calls made of JSON text and answers read back as text, with a channel factory that records
// which channel ids the dispatcher opened.

#include "base/json_reader.hpp"
#include "runtime/recording_channel.hpp"
#include "startup/dispatch_call.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

namespace trawlex::startup::testing {

// Ten seconds from the moment of the call, so a polling loop must take it once, before it starts.
inline std::chrono::steady_clock::time_point deadline() {
    return std::chrono::steady_clock::now() + std::chrono::seconds(10);
}

// What the page would see: "ok <json>" or "err <text>".
inline std::string show(const Answer& answer) { return answer ? "ok " + answer.value() : "err " + answer.error().message; }

struct AnswerBox {
    std::mutex mutex;
    std::condition_variable changed;
    std::optional<std::string> shown;
    int count = 0;
    std::thread::id thread;

    void deliver(Answer answer) {
        std::lock_guard lock(mutex);
        shown = show(answer);
        ++count;
        thread = std::this_thread::get_id();
        changed.notify_all();
    }
    // The predicate also catches an answer delivered before the wait began. After the deadline a
    // marker text is returned, so a lost answer fails a comparison instead of hanging the test.
    std::string wait() {
        std::unique_lock lock(mutex);
        if (!changed.wait_until(lock, deadline(), [&] { return shown.has_value(); })) return "<no answer>";
        return *shown;
    }
    bool answered() {
        std::lock_guard lock(mutex);
        return shown.has_value();
    }
};

struct FakeChannels {
    std::mutex mutex;
    std::map<std::uint32_t, std::shared_ptr<runtime::RecordingChannel>> opened;

    ChannelFactory factory(std::shared_ptr<FakeChannels> self) {
        return [self](std::uint32_t id) -> runtime::ChannelPtr {
            std::lock_guard lock(self->mutex);
            // A new id inserts a null pointer, filled in on the next line. Opening the same id
            // again returns the same channel.
            auto& channel = self->opened[id];
            if (!channel) channel = std::make_shared<runtime::RecordingChannel>();
            return channel;
        };
    }
    std::shared_ptr<runtime::RecordingChannel> channel(std::uint32_t id) {
        std::lock_guard lock(mutex);
        // Uses find because indexing would insert the id and change count().
        auto it = opened.find(id);
        return it == opened.end() ? nullptr : it->second;
    }
    std::size_t count() {
        std::lock_guard lock(mutex);
        return opened.size();
    }
};

inline Payload json_payload(std::string_view text) {
    auto parsed = base::parse_json(text);
    EXPECT_TRUE(parsed.ok()) << text;
    return parsed ? Payload(std::move(parsed).value()) : Payload(base::Json());
}

// One call with its answer box and channels.
struct CallProbe {
    std::shared_ptr<AnswerBox> answer = std::make_shared<AnswerBox>();
    std::shared_ptr<FakeChannels> channels = std::make_shared<FakeChannels>();

    Call make_payload(std::string command, Payload payload) {
        // The callbacks hold shared pointers, so an answer that arrives after the probe is gone
        // still has a box to go to.
        return Call(std::move(command), std::move(payload), channels->factory(channels),
                    [box = answer](Answer a) { box->deliver(std::move(a)); });
    }
    Call make(std::string command, std::string_view json) { return make_payload(std::move(command), json_payload(json)); }
};

}  // namespace trawlex::startup::testing
