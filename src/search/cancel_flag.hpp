#pragma once
// The search-cancel flag shared by every search of the window and the command line.

#include <atomic>
#include <memory>

namespace trawlex::search {

using CancelFlag = std::shared_ptr<std::atomic<bool>>;

}  // namespace trawlex::search
