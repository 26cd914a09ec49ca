#pragma once
// The per-process secret that marks calls coming from the bridge the shell injected.

#include <string>
#include <string_view>

namespace trawlex::shell {

// 32 lower-case hex digits from the kernel's random source.
std::string make_invoke_key();

// Comparison in time independent of where the texts differ.
bool invoke_keys_equal(std::string_view a, std::string_view b);

}  // namespace trawlex::shell
