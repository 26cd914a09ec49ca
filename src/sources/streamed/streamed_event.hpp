#pragma once
// What a streamed source task's one inbox carries: input lines and the input's end, ticks and the
// stop signal all arrive in one queue, in the order they happened, so none is lost or starved.

#include "ingest/line_batch.hpp"
#include "runtime/merged_queue.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace trawlex::sources {

struct StreamedEvent {
    enum class Kind {
        Lines,        // lines of input, each without its line end; or records already stored (below)
        InputEnd,     // one input reached its end; text, when not empty, says why
        InputError,   // one input failed; text is the message
        Connected,    // a pipe writer connected; a container's log stream opened
        AcceptError,  // the pipe listener failed; text is the message
        Tick,
        Stop,
    };

    // Constructors, not braces: g++ 12 mishandles aggregate temporaries near co_await.
    static StreamedEvent lines(ingest::LineBatch batch) {
        StreamedEvent event(Kind::Lines, {});
        event.batch = std::move(batch);
        return event;
    }
    // Lines the input's thread has stored already: trimmed records ending in "\n" and where each
    // starts in the session file; `store_error` is the message of a write that failed after them.
    static StreamedEvent stored_lines(ingest::LineBatch records, std::vector<std::uint64_t> offsets,
                                      std::string store_error) {
        StreamedEvent event(Kind::Lines, std::move(store_error));
        event.batch = std::move(records);
        event.offsets = std::move(offsets);
        event.stored = true;
        return event;
    }
    static StreamedEvent line(std::string_view text) {
        ingest::LineBatch batch;
        batch.add(text);
        return lines(std::move(batch));
    }
    // A line that comes with its own time (a container's, stamped by the Docker engine).
    static StreamedEvent timed_line(std::optional<std::int64_t> timestamp_ms, std::string_view text) {
        StreamedEvent event = line(text);
        event.timestamps_ms.push_back(timestamp_ms);
        return event;
    }
    static StreamedEvent input_end(std::string why = {}) { return StreamedEvent(Kind::InputEnd, std::move(why)); }
    static StreamedEvent input_error(std::string message) { return StreamedEvent(Kind::InputError, std::move(message)); }
    static StreamedEvent connected() { return StreamedEvent(Kind::Connected, {}); }
    static StreamedEvent accept_error(std::string message) {
        return StreamedEvent(Kind::AcceptError, std::move(message));
    }
    static StreamedEvent tick() { return StreamedEvent(Kind::Tick, {}); }
    static StreamedEvent stop() { return StreamedEvent(Kind::Stop, {}); }

    Kind kind;
    ingest::LineBatch batch;
    std::vector<std::uint64_t> offsets;
    bool stored = false;
    // One per line of `batch` for an input whose lines come with their own time; else empty.
    std::vector<std::optional<std::int64_t>> timestamps_ms;
    // An error's message.
    std::string text;

private:
    StreamedEvent(Kind k, std::string t) : kind(k), text(std::move(t)) {}
};

// Each input may run this many events (a batch of lines is one) ahead of the task before its reader waits, so a fast
// writer cannot fill memory while the task stores and indexes.
inline constexpr std::size_t kStreamedInboxCapacity = 64;

using StreamedInbox = ::trawlex::runtime::MergedQueue<StreamedEvent>;
using StreamedProducer = StreamedInbox::Producer;

}  // namespace trawlex::sources
