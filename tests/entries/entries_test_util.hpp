#pragma once
// A shared index over log files written by the test: each pushed entry's text is appended to
// its source's file and indexed with the offsets it landed at.

#include "base/uuid.hpp"
#include "formats/loaded_format.hpp"
#include "formats/registry.hpp"
#include "storage/shared_index.hpp"
#include "types/index_entry.hpp"
#include "support/builtin_format.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <string_view>

namespace trawlex::entries_test {

using formats::loader::FormatPtr;
using types::IndexEntry;
using types::LogLevel;

using testing::builtin;

inline base::Uuid source_id(std::uint8_t n) {
    base::Uuid u;
    u.bytes[0] = 0xA0;
    u.bytes[15] = n;
    return u;
}

inline void append_to_file(const std::filesystem::path& path, std::string_view text) {
    std::ofstream out(path, std::ios::binary | std::ios::app);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    if (!out.good()) throw std::runtime_error("cannot write " + path.string());
}

using testing::TempDir;

class IndexFixture : public ::testing::Test {
protected:
    struct Source {
        base::Uuid id;
        std::filesystem::path path;
        std::uint64_t size = 0;
    };

    // Registers a source whose file is `name` in the temp directory (created empty).
    Source add_source(std::uint8_t n, FormatPtr format, std::string_view name = {}) {
        Source s{source_id(n), dir / (name.empty() ? "source-" + std::to_string(n) + ".log" : std::string(name))};
        append_to_file(s.path, "");
        auto index = shared->lock();
        index->register_source_path(s.id, s.path.string());
        if (format) index->register_source_format(s.id, std::move(format));
        return s;
    }

    // Appends `text` to the source's file and indexes it as one entry over exactly those bytes.
    IndexEntry push(Source& s, std::string_view text, std::int64_t ts = 0, LogLevel level = LogLevel::Info) {
        IndexEntry e;
        e.source_id = s.id;
        e.start_offset = s.size;
        e.end_offset = s.size + text.size();
        e.seq = next_seq++;
        e.timestamp_ms = ts;
        e.level = level;
        append_to_file(s.path, text);
        s.size += text.size();
        shared->lock()->push(e);
        return e;
    }

    TempDir dir;
    storage::SharedIndexPtr shared = std::make_shared<storage::SharedIndex>();
    std::uint64_t next_seq = 0;
};

}  // namespace trawlex::entries_test
