#pragma once
// Closing a source for good: its task is told to stop, it leaves the index, and a streamed
// source's session file goes.

#include "app/app_state.hpp"
#include "base/result.hpp"

#include <cstdint>
#include <string_view>

namespace trawlex::sources {

// Stops and drops the id's handle and relay, if any, then removes the source from the index and
// deletes its session file, if it has one; answers the active view's entry count after that. An id without a handle is removed all the same; a text
// that is not a UUID changes nothing and answers the parser's message.
base::Result<std::uint64_t> stop_source(std::string_view id_text, const app::AppState& state);

}  // namespace trawlex::sources
