#pragma once
// The tracker's error values in a readable, typed debug form, e.g.
// [Object {"message": String("Forbidden"), "path": Array [String("issueCreate")]}].

#include "base/json.hpp"

#include <string>
#include <vector>

namespace trawlex::commands::feedback {

// Each value as its kind (Null, Bool, Number, String, Array, Object) followed by its contents;
// the list in square brackets, separated by ", ". A key repeated in an object keeps its last value.
std::string debug_text(const std::vector<base::Json>& values);

}  // namespace trawlex::commands::feedback
