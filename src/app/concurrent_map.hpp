#pragma once
// A sharded hash map for state shared across threads (tabs, sources, searches by id). One mutex
// per shard; values replaced or removed are handed back so the caller destroys them outside the
// lock. Hashes are mixed with a per-process random seed, so outside keys cannot aim at one shard.

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <thread>
#include <unordered_map>
#include <utility>

namespace trawlex::app {

namespace detail {

inline std::uint64_t process_hash_seed() {
    static const std::uint64_t seed = [] {
        std::random_device device;
        return (std::uint64_t{device()} << 32) ^ std::uint64_t{device()};
    }();
    return seed;
}

// The splitmix64 finaliser: every input bit reaches every output bit.
inline std::uint64_t mix_hash(std::uint64_t x) {
    x ^= x >> 30;
    x *= 0xbf58476d1ce4e5b9ULL;
    x ^= x >> 27;
    x *= 0x94d049bb133111ebULL;
    x ^= x >> 31;
    return x;
}

inline std::size_t default_shard_count() {
    const std::size_t processors = std::max(1u, std::thread::hardware_concurrency());
    return std::bit_ceil(4 * processors);
}

}  // namespace detail

template <class K, class V, class Hash = std::hash<K>>
class ConcurrentMap {
    struct SeededHash {
        Hash hash;
        std::size_t operator()(const K& key) const {
            return static_cast<std::size_t>(
                detail::mix_hash(static_cast<std::uint64_t>(hash(key)) ^ detail::process_hash_seed()));
        }
    };

    // Own cache line per shard, so locking one does not slow its neighbours.
    struct alignas(64) Shard {
        mutable std::mutex mutex;
        std::unordered_map<K, V, SeededHash> map;
    };

public:
    // shard_count is rounded up to a power of two.
    explicit ConcurrentMap(std::size_t shard_count = detail::default_shard_count())
        : shard_bits_(std::countr_zero(std::bit_ceil(std::max<std::size_t>(shard_count, 1)))),
          shards_(std::make_unique<Shard[]>(std::size_t{1} << shard_bits_)) {}

    ConcurrentMap(const ConcurrentMap&) = delete;
    ConcurrentMap& operator=(const ConcurrentMap&) = delete;

    // Returns the value replaced, if any.
    std::optional<V> insert_or_assign(K key, V value) {
        std::optional<V> replaced;
        Shard& shard = shard_for(key);
        std::lock_guard lock(shard.mutex);
        auto it = shard.map.find(key);
        if (it == shard.map.end()) {
            shard.map.emplace(std::move(key), std::move(value));
        } else {
            replaced.emplace(std::move(it->second));
            it->second = std::move(value);
        }
        return replaced;
    }

    std::optional<V> remove(const K& key) {
        typename std::unordered_map<K, V, SeededHash>::node_type node;
        {
            Shard& shard = shard_for(key);
            std::lock_guard lock(shard.mutex);
            node = shard.map.extract(key);
        }
        if (node.empty()) return std::nullopt;
        return std::optional<V>(std::move(node.mapped()));
    }

    // Calls f(V&) under the shard's lock; false when the key is absent. f must not touch this map.
    template <class F>
    bool with(const K& key, F&& f) {
        Shard& shard = shard_for(key);
        std::lock_guard lock(shard.mutex);
        auto it = shard.map.find(key);
        if (it == shard.map.end()) return false;
        std::forward<F>(f)(it->second);
        return true;
    }

    bool contains(const K& key) const {
        const Shard& shard = shard_for(key);
        std::lock_guard lock(shard.mutex);
        return shard.map.find(key) != shard.map.end();
    }

    // A sum over the shards, each read under its own lock: exact only when nothing changes.
    std::size_t size() const {
        std::size_t total = 0;
        for (std::size_t i = 0; i < shard_count(); ++i) {
            std::lock_guard lock(shards_[i].mutex);
            total += shards_[i].map.size();
        }
        return total;
    }

    // Calls f(const K&, V&) for every entry, one shard locked at a time. f must not touch this map.
    template <class F>
    void for_each(F&& f) {
        for (std::size_t i = 0; i < shard_count(); ++i) {
            std::lock_guard lock(shards_[i].mutex);
            for (auto& [key, value] : shards_[i].map) f(key, value);
        }
    }

    std::size_t shard_count() const { return std::size_t{1} << shard_bits_; }

private:
    Shard& shard_for(const K& key) const {
        // The top bits pick the shard; the shard's own table uses the low bits.
        const std::uint64_t h = SeededHash{}(key);
        const std::size_t index = shard_bits_ == 0 ? 0 : static_cast<std::size_t>(h >> (64 - shard_bits_));
        return shards_[index];
    }

    int shard_bits_;
    std::unique_ptr<Shard[]> shards_;
};

}  // namespace trawlex::app
