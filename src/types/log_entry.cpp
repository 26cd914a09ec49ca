/*
 * Finds a field of an entry by name, scanning its fields in turn.
 */
#include "types/log_entry.hpp"

namespace trawlex::types {

const base::Json* LogEntry::field(std::string_view name) const {
    for (const auto& [key, value] : fields) {
        if (key == name) return &value;
    }
    return nullptr;
}

}  // namespace trawlex::types
