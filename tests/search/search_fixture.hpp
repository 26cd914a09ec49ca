#pragma once
// Sources written to temporary files and indexed directly, a runtime to search them on, and a
// sink that records what a search sends.

#include "base/uuid.hpp"
#include "support/builtin_format.hpp"
#include "support/temp_dir.hpp"
#include "formats/loaded_format.hpp"
#include "formats/registry.hpp"
#include "runtime/runtime.hpp"
#include "search/search_service.hpp"
#include "storage/shared_index.hpp"
#include "types/index_entry.hpp"
#include "types/records.hpp"
#include "types/signature.hpp"

#include <asio/co_spawn.hpp>
#include <asio/use_future.hpp>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace trawlex::search_test {

using formats::loader::FormatPtr;

using testing::builtin;

inline std::string text_query(const std::string& value) { return R"({"type":"text","value":")" + value + "\"}"; }

// Records every message; `before_send` may fail a send or act on the message (set the cancel
// flag, say) as the search runs.
struct RecordingSink {
    std::shared_ptr<std::vector<types::SearchMessage>> messages = std::make_shared<std::vector<types::SearchMessage>>();
    std::function<base::Result<void>(const types::SearchMessage&)> before_send;

    base::Result<void> send_result(types::SearchMessage message) {
        if (before_send) {
            auto r = before_send(message);
            if (!r) return r;
        }
        messages->push_back(std::move(message));
        return {};
    }
};

// The shape of what a search sent.
struct Outcome {
    base::Result<void> result;
    std::vector<types::SearchMessage> messages;

    std::vector<types::SearchBatch> batches() const {
        std::vector<types::SearchBatch> out;
        for (const auto& m : messages) {
            if (const auto* b = std::get_if<types::SearchBatch>(&m)) out.push_back(*b);
        }
        return out;
    }
    std::vector<std::uint64_t> seqs() const {
        std::vector<std::uint64_t> out;
        for (const auto& b : batches()) out.insert(out.end(), b.seqs.begin(), b.seqs.end());
        return out;
    }
    // The last message when it is a complete.
    const types::SearchComplete* complete() const {
        return messages.empty() ? nullptr : std::get_if<types::SearchComplete>(&messages.back());
    }
    bool cancelled() const {
        return !messages.empty() && std::holds_alternative<types::SearchCancelled>(messages.back());
    }
    // The last message when it is an error.
    const types::SearchError* error() const {
        return messages.empty() ? nullptr : std::get_if<types::SearchError>(&messages.back());
    }
};

inline void write_file(const std::filesystem::path& path, const std::string& content) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
    if (!out.good()) throw std::runtime_error("cannot write " + path.string());
}

using testing::TempDir;

class SearchTest : public ::testing::Test {
protected:
    struct Source {
        base::Uuid id;
        std::filesystem::path path;
        std::vector<std::uint64_t> seqs;  // of its entries, in file order
    };

    // Writes the entries (each its first line and any continuation lines, "\n"-terminated) to a
    // new file and indexes one entry per element at the offset it landed at.
    Source add_source(const std::vector<std::string>& entries, FormatPtr format = nullptr, bool with_path = true) {
        Source s{base::Uuid::random_v4(), dir / ("source-" + std::to_string(++file_count) + ".log"), {}};
        s.seqs = write_and_index(s.id, s.path, entries);
        auto index = shared->lock();
        if (with_path) index->register_source_path(s.id, s.path.string());
        if (format) index->register_source_format(s.id, std::move(format));
        return s;
    }

    // Writes the entries to `path` (replacing it) and indexes them as the source's; their seqs.
    std::vector<std::uint64_t> write_and_index(const base::Uuid& id, const std::filesystem::path& path,
                                               const std::vector<std::string>& entries) {
        std::string content;
        std::vector<types::IndexEntry> batch;
        std::vector<std::uint64_t> seqs;
        for (const std::string& text : entries) {
            types::IndexEntry e;
            e.source_id = id;
            e.start_offset = content.size();
            e.end_offset = content.size() + text.size();
            e.seq = next_seq++;
            e.signature = signature_of(text);
            content += text;
            batch.push_back(e);
            seqs.push_back(e.seq);
        }
        write_file(path, content);
        shared->lock()->push_batch(batch);
        return seqs;
    }

    // The indexer's signature: every line of the entry without its line end.
    static std::uint64_t signature_of(std::string_view text) {
        std::uint64_t bits = 0;
        while (!text.empty()) {
            std::size_t end = text.find('\n');
            std::string_view line = text.substr(0, end);
            while (!line.empty() && line.back() == '\r') line.remove_suffix(1);
            bits |= types::signature(line);
            text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        }
        return bits;
    }

    // Runs the awaitable on the runtime and waits for it, up to a deadline.
    template <class T>
    T wait(asio::awaitable<T> task) {
        auto future = asio::co_spawn(runtime.io(), std::move(task), asio::use_future);
        if (future.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
            ADD_FAILURE() << "the search did not end";
            std::abort();
        }
        return future.get();
    }

    template <class Sink>
    base::Result<void> search_with(const std::string& query, Sink sink, std::size_t workers = 8) {
        search::SearchService service(shared, cancel, runtime.pool(), workers);
        return wait(service.search(query, std::move(sink)));
    }

    Outcome search(const std::string& query, std::size_t workers = 8, RecordingSink sink = {}) {
        auto messages = sink.messages;
        auto result = search_with(query, std::move(sink), workers);
        return Outcome{std::move(result), std::move(*messages)};
    }

    TempDir dir;
    runtime::Runtime runtime{2};
    storage::SharedIndexPtr shared = std::make_shared<storage::SharedIndex>();
    search::CancelFlag cancel = std::make_shared<std::atomic<bool>>(false);
    std::uint64_t next_seq = 0;
    int file_count = 0;
};

// n single-line entries "line <i> <word>\n", with `word` on those that `has_word(i)` picks.
inline std::vector<std::string> numbered_lines(std::size_t n, const std::function<bool(std::size_t)>& has_word,
                                               const std::string& word = "needle") {
    std::vector<std::string> out;
    out.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        out.push_back("line " + std::to_string(i) + (has_word(i) ? " " + word : std::string()) + "\n");
    }
    return out;
}

}  // namespace trawlex::search_test
