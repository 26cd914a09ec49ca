#pragma once
// A search-cancel flag: the window's searches share one, a command-line query has its own.

#include <atomic>
#include <memory>

namespace trawlex::search {

using CancelFlag = std::shared_ptr<std::atomic<bool>>;

}  // namespace trawlex::search
