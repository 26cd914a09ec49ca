#pragma once
// What a streamed source tells the page when its session file could not take lines (a full
// disk): its status again, with a message that counts the lines lost so far.

#include "base/uuid.hpp"
#include "runtime/channel.hpp"
#include "sources/session/session_writer.hpp"

#include <cstdint>
#include <string>

namespace trawlex::sources {

// "disk full: 1,204 lines not stored"; another error's own text in place of "disk full".
std::string store_loss_text(const session::StoreLoss& loss);

// One per source task, asked on every tick; the task asks for a tick while one is due.
class StoreLossReport {
public:
    // Sends `status` with the loss's text when more lines were lost since the last report.
    void on_tick(const session::StoreLoss& loss, ::trawlex::runtime::Channel& channel, const base::Uuid& source_id,
                 const char* status);
    // More lines were lost since the last report: the next tick sends it.
    bool due(const session::StoreLoss& loss) const { return loss.lines > reported_lines_; }

private:
    std::uint64_t reported_lines_ = 0;
};

}  // namespace trawlex::sources
