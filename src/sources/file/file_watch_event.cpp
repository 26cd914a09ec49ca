/*
 * Turns an event kind into a fixed lower-case word; a value outside the enumeration gives
 * "unknown".
 */
#include "sources/file/file_watch_event.hpp"

namespace trawlex::sources {

std::string_view file_event_kind_name(FileEventKind kind) {
    switch (kind) {
        case FileEventKind::Modified: return "modified";
        case FileEventKind::Created: return "created";
        case FileEventKind::Removed: return "removed";
    }
    return "unknown";
}

}  // namespace trawlex::sources
