#include "formats/level_memo.hpp"

#include <cstring>

namespace trawlex::formats::loader {

LevelMemo::~LevelMemo() {
    for (auto& slot : slots_) delete slot.load(std::memory_order_relaxed);
}

void LevelMemo::store(std::atomic<const Node*>& slot, std::string_view value, types::LogLevel level) const {
    auto* node = new Node{};
    node->size = static_cast<std::uint8_t>(value.size());
    std::memcpy(node->text, value.data(), value.size());
    node->level = level;
    const Node* expected = nullptr;
    // Another thread may have filled the slot first; its node serves as well as ours.
    if (!slot.compare_exchange_strong(expected, node, std::memory_order_acq_rel)) delete node;
}

}  // namespace trawlex::formats::loader
