/*
 * Runs a line reader on a pool thread and turns each result into an inbox event. The job occupies
 * its thread until the reader fails, reports its end or a line is refused by the inbox.
 */
#include "sources/streamed_input.hpp"

#include <utility>

namespace trawlex::sources {

namespace {

void read_until_done(StreamedLineReader& reader, StreamedInbox::Sender& inbox) {
    for (;;) {
        auto next = reader.read_line();
        if (!next) {
            inbox.push(StreamedEvent::input_error(next.take_error().message));
            return;
        }
        if (!next.value()) {
            inbox.push(StreamedEvent::input_end());
            return;
        }
        // A refused line ends the job at once, with no end event, since the same inbox would have
        // to take it.
        if (!inbox.push(StreamedEvent::line(std::move(*next.value())))) return;
    }
}

}  // namespace

void pump_lines(::trawlex::runtime::BlockingPool& pool, std::unique_ptr<StreamedLineReader> reader,
                StreamedInboxSender inbox) {
    // std::function needs a copyable job; the reader is move-only.
    std::shared_ptr<StreamedLineReader> shared_reader = std::move(reader);
    pool.submit([shared_reader, inbox = std::move(inbox)]() mutable {
        read_until_done(*shared_reader, *inbox);
    });
}

}  // namespace trawlex::sources
