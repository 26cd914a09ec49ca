/*
 * Turns the writer's running loss count into a status message and sends it when the count has
 * grown since the last report.
 */
#include "sources/streamed/streamed_store_loss.hpp"

#include "base/os_error.hpp"
#include "ingest/notify.hpp"

#include <cerrno>

namespace trawlex::sources {

namespace {

std::string with_thousands(std::uint64_t n) {
    std::string digits = std::to_string(n);
    // Signed arithmetic lets short numbers skip the loop: 2 digits give -1. For 1204567 commas go
    // in at 4, then at 1, giving 1,204,567.
    for (auto at = static_cast<std::ptrdiff_t>(digits.size()) - 3; at > 0; at -= 3) digits.insert(at, 1, ',');
    return digits;
}

std::string reason_of(int error_number) {
    if (error_number == ENOSPC || error_number == EDQUOT || error_number == 0) return "disk full";
    return base::os_error_text(error_number);
}

}  // namespace

std::string store_loss_text(const session::StoreLoss& loss) {
    return reason_of(loss.error_number) + ": " + with_thousands(loss.lines) +
           (loss.lines == 1 ? " line not stored" : " lines not stored");
}

void StoreLossReport::on_tick(const session::StoreLoss& loss, ::trawlex::runtime::Channel& channel,
                              const base::Uuid& source_id, const char* status) {
    if (!due(loss)) return;
    // Keeps the running total: after a report at 3, a count of 5 is due and the message says 5,
    // not 2.
    reported_lines_ = loss.lines;
    // A lost status message must not stop the stream; the next loss sends it again.
    (void)ingest::notify::send_source_status(channel, source_id, status, store_loss_text(loss), std::nullopt);
}

}  // namespace trawlex::sources
