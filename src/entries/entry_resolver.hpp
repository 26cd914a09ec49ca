#pragma once
// Where and how to read a source's entries, from a snapshot of the catalog.

#include "base/result.hpp"
#include "base/uuid.hpp"
#include "formats/loaded_format.hpp"
#include "storage/snapshot.hpp"

#include <string>

namespace trawlex::entries {

class EntryResolver {
public:
    explicit EntryResolver(const storage::EntryReadSnapshot& snapshot) : snapshot_(snapshot) {}

    // The recorded file path, borrowed from the snapshot; "source path not found" without one.
    base::Result<const std::string*> path_for(const base::Uuid& source_id) const;
    // The source's format, or `fallback` when it has none.
    const formats::loader::LoadedFormat& format_for(const base::Uuid& source_id,
                                                    const formats::loader::LoadedFormat& fallback) const;

private:
    const storage::EntryReadSnapshot& snapshot_;
};

}  // namespace trawlex::entries
