#pragma once
// Per-worker copies of compiled expressions. An RE2 object takes a shared lock on its state
// cache for every match; used from many threads at once that lock's cache line becomes the
// bottleneck (measured: a third of a search's time on 8 threads), so a search makes one copy
// per worker. Each copy grows its own cache, so it makes no more than that.

#include <memory>

namespace re2 {
class RE2;
}

namespace trawlex::search::matcher {

// The same expression compiled anew; the original itself should that fail.
std::shared_ptr<const re2::RE2> own_copy(const std::shared_ptr<const re2::RE2>& regex);

}  // namespace trawlex::search::matcher
