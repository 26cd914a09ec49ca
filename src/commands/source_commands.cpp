#include "commands/source_commands.hpp"

#include <utility>

namespace trawlex::commands::sources {

namespace {

std::vector<types::SourceInfo> list_under_lock(const storage::GlobalIndex& index) {
    std::vector<types::SourceInfo> out;
    out.reserve(index.catalog().metas.size());
    for (const auto& [id, meta] : index.catalog().metas) {
        types::SourceInfo info;
        info.id = id;
        info.name = meta.name;
        info.source_type = meta.source_type;
        info.status = meta.status;
        info.entry_count = index.source_entry_count(id);
        out.push_back(std::move(info));
    }
    return out;
}

}  // namespace

asio::awaitable<std::vector<types::SourceInfo>> list_sources(const CommandContext& ctx) {
    co_return ctx.state.global_index->with([](const storage::GlobalIndex& index) { return list_under_lock(index); });
}

asio::awaitable<base::Result<std::string>> open_file_source(std::string path, ::trawlex::runtime::ChannelPtr on_message,
                                                            const CommandContext& ctx) {
    co_return ctx.sources.open_file(path, std::move(on_message));
}

asio::awaitable<base::Result<std::uint64_t>> stop_source(std::string source_id, const CommandContext& ctx) {
    co_return ::trawlex::sources::service::SourceService::stop(source_id, ctx.state);
}

base::Result<void> stop_command_source(const std::string& source_id, const CommandContext& ctx) {
    return ::trawlex::sources::service::SourceService::stop_command(source_id, ctx.state);
}

}  // namespace trawlex::commands::sources
