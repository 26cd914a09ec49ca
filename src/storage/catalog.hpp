#pragma once
// What the index knows of each source besides its entries: file path, detected format, metadata.

#include "base/uuid.hpp"
#include "formats/loaded_format.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>

namespace trawlex::storage {

struct SourceMeta {
    std::string name;
    std::string source_type;  // "file", "pipe", "stdin", "command" or "docker"
    std::string status;
    std::optional<std::string> reason = std::nullopt;  // what the source said beside its status
    std::uint64_t order = 0;  // set by the index: the sources are listed in the order registered
};

using PathMap = std::unordered_map<base::Uuid, std::string, base::UuidHash>;
using FormatMap = std::unordered_map<base::Uuid, formats::loader::FormatPtr, base::UuidHash>;
using MetaMap = std::unordered_map<base::Uuid, SourceMeta, base::UuidHash>;

struct SourceCatalog {
    PathMap paths;
    FormatMap formats;
    MetaMap metas;

    void remove(const base::Uuid& id) {
        paths.erase(id);
        formats.erase(id);
        metas.erase(id);
    }
};

}  // namespace trawlex::storage
