/*
 * Looks up a source's path and format in a borrowed snapshot, which must outlive the resolver and
 * the path pointers it hands out.
 */
#include "entries/entry_resolver.hpp"

namespace trawlex::entries {

base::Result<const std::string*> EntryResolver::path_for(const base::Uuid& source_id) const {
    auto it = snapshot_.paths.find(source_id);
    if (it == snapshot_.paths.end()) return base::make_error("source path not found");
    return &it->second;
}

const formats::loader::LoadedFormat& EntryResolver::format_for(const base::Uuid& source_id,
                                                               const formats::loader::LoadedFormat& fallback) const {
    auto it = snapshot_.formats.find(source_id);
    // A null entry counts as having no format, so it is never dereferenced.
    if (it == snapshot_.formats.end() || !it->second) return fallback;
    return *it->second;
}

}  // namespace trawlex::entries
