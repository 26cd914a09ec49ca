#pragma once
// WebKit carries a message to the web process inline only while it is small; a larger one goes
// in a shared-memory segment, which takes descriptors of this process. At the descriptor limit
// WebKit cannot create the segment and drops the message without telling the sender, so a page
// call whose answer is large would never be answered. Free of GTK.

#include "base/result.hpp"

#include <cstddef>

namespace trawlex::shell {

// Text up to this many bytes always goes inline: WebKit's inline limit is about 4 KiB of the
// whole message, and it may send a string as UTF-16, two bytes for each character.
inline constexpr std::size_t kInlinePageMessageBytes = 1800;

// Success when a message of `bytes` bytes can reach the page now: it goes inline, or the
// descriptors its segment takes are free. Else the system's text for why not.
base::Result<void> page_message_fits(std::size_t bytes);

}  // namespace trawlex::shell
