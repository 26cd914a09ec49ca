#pragma once
// A per-call channel of the page: JSON messages delivered in the order sent. The shell's
// channels implement it; sources and searches only send.

#include "base/result.hpp"

#include <memory>
#include <string>

namespace trawlex::runtime {

class Channel {
public:
    virtual ~Channel() = default;
    // Delivers one message; fails with the channel's own text once the page side is gone.
    virtual base::Result<void> send(std::string json) = 0;
};

using ChannelPtr = std::shared_ptr<Channel>;

}  // namespace trawlex::runtime
