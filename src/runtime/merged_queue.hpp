#pragma once
// Merges the items of many producers (plain pool threads) into one stream read by one coroutine,
// in arrival order. Each producer may have at most `per_producer_capacity` items not yet taken;
// beyond that its push blocks, so a fast chunk job cannot run ahead of the consumer. Closing or
// dropping the consumer side discards what is queued and releases every blocked producer.

#include "runtime/wake_slot.hpp"

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace trawlex::runtime {

template <class T>
class MergedQueue {
    struct Slot {
        std::size_t outstanding = 0;
        bool ended = false;
        std::condition_variable space;
    };

    struct Item {
        Item(Slot* s, T v) : slot(s), value(std::move(v)) {}
        Slot* slot;
        T value;
    };

    struct State {
        explicit State(std::size_t cap) : capacity(std::max<std::size_t>(cap, 1)) {}

        const std::size_t capacity;
        std::mutex mutex;
        std::deque<Item> items;
        // A deque keeps slot addresses stable as producers are added.
        std::deque<Slot> slots;
        std::size_t ended = 0;
        // Producers waiting in push() for space.
        std::size_t blocked = 0;
        bool closed = false;
        detail::WakePtr waiter;

        bool readable_locked() const { return closed || !items.empty() || ended == slots.size(); }

        // Takes the parked consumer if the queue just became readable.
        detail::WakePtr take_waiter_locked() {
            if (waiter && readable_locked()) return std::move(waiter);
            return nullptr;
        }

        void end(Slot* slot) {
            detail::WakePtr wake;
            {
                std::lock_guard lock(mutex);
                if (slot->ended) return;
                slot->ended = true;
                ++ended;
                wake = take_waiter_locked();
            }
            if (wake) wake->fire();
        }

        void close() {
            detail::WakePtr wake;
            std::deque<Item> discarded;
            {
                std::lock_guard lock(mutex);
                if (closed) return;
                closed = true;
                discarded.swap(items);
                for (auto& slot : slots) slot.space.notify_all();
                wake = std::move(waiter);
            }
            // Items are dropped outside the lock.
            discarded.clear();
            if (wake) wake->fire();
        }
    };

public:
    // One producer; push only from a thread that may block (a pool thread), never from an
    // io_context worker.
    class Producer {
    public:
        Producer() = default;
        Producer(Producer&& other) noexcept
            : state_(std::move(other.state_)), slot_(std::exchange(other.slot_, nullptr)) {}
        Producer& operator=(Producer&& other) noexcept {
            if (this != &other) {
                close();
                state_ = std::move(other.state_);
                slot_ = std::exchange(other.slot_, nullptr);
            }
            return *this;
        }
        Producer(const Producer&) = delete;
        Producer& operator=(const Producer&) = delete;
        ~Producer() { close(); }

        // Waits while this producer has `capacity` items not yet taken. False (the item dropped)
        // once the consumer side is closed or gone, or after this producer's close().
        bool push(T value) {
            if (!state_) return false;
            detail::WakePtr wake;
            {
                std::unique_lock lock(state_->mutex);
                const auto may_go = [&] { return state_->closed || slot_->outstanding < state_->capacity; };
                if (!may_go()) {
                    ++state_->blocked;
                    slot_->space.wait(lock, may_go);
                    --state_->blocked;
                }
                if (state_->closed) return false;
                ++slot_->outstanding;
                state_->items.emplace_back(slot_, std::move(value));
                wake = state_->take_waiter_locked();
            }
            if (wake) wake->fire();
            return true;
        }

        // Never waits, so it may be called from an io_context worker: false (the item dropped)
        // when this producer has `capacity` items not yet taken or the consumer side is gone.
        bool try_push(T value) {
            if (!state_) return false;
            detail::WakePtr wake;
            {
                std::lock_guard lock(state_->mutex);
                if (state_->closed || slot_->outstanding >= state_->capacity) return false;
                ++slot_->outstanding;
                state_->items.emplace_back(slot_, std::move(value));
                wake = state_->take_waiter_locked();
            }
            if (wake) wake->fire();
            return true;
        }

        // False once the consumer side is closed or gone: nothing pushed would be read.
        bool consumer_open() const {
            if (!state_) return false;
            std::lock_guard lock(state_->mutex);
            return !state_->closed;
        }

        // Ends this producer; its items already pushed are still delivered.
        void close() {
            if (!state_) return;
            state_->end(slot_);
            state_.reset();
            slot_ = nullptr;
        }

    private:
        friend class MergedQueue;
        Producer(std::shared_ptr<State> state, Slot* slot) : state_(std::move(state)), slot_(slot) {}

        std::shared_ptr<State> state_;
        Slot* slot_ = nullptr;
    };

    static std::shared_ptr<MergedQueue> create(asio::any_io_executor executor,
                                               std::size_t per_producer_capacity) {
        return std::shared_ptr<MergedQueue>(new MergedQueue(std::move(executor), per_producer_capacity));
    }

    MergedQueue(const MergedQueue&) = delete;
    MergedQueue& operator=(const MergedQueue&) = delete;
    ~MergedQueue() { state_->close(); }

    Producer make_producer() {
        std::lock_guard lock(state_->mutex);
        Slot* slot = &state_->slots.emplace_back();
        return Producer(state_, slot);
    }

    // The next item in arrival order; nullopt once every producer made so far has ended and all
    // items are taken, or after close(). One consumer at a time.
    asio::awaitable<std::optional<T>> next() {
        for (;;) {
            if (auto taken = try_take()) co_return std::move(*taken);
            // A named callable: g++ 12 mishandles class temporaries inside co_await.
            auto park = [state = state_](detail::WakePtr wake) {
                {
                    std::lock_guard lock(state->mutex);
                    if (!state->readable_locked()) {
                        state->waiter = std::move(wake);
                        return;
                    }
                }
                wake->fire();
            };
            co_await detail::park_until_woken(std::move(park));
        }
    }

    // The next item if one is queued now; nullopt otherwise, the end included (next() tells it).
    std::optional<T> try_next() {
        auto taken = try_take();
        if (!taken) return std::nullopt;
        return std::move(*taken);
    }

    // Discards queued items, releases blocked producers; later pushes return false.
    void close() { state_->close(); }

    const asio::any_io_executor& executor() const { return executor_; }

    // Producers waiting in push() for space right now; lets a caller (a test) see that a push
    // has really blocked.
    std::size_t blocked_producers() const {
        std::lock_guard lock(state_->mutex);
        return state_->blocked;
    }

private:
    MergedQueue(asio::any_io_executor executor, std::size_t capacity)
        : executor_(std::move(executor)), state_(std::make_shared<State>(capacity)) {}

    // Outer nullopt: nothing to hand out yet, wait. Inner nullopt: the stream has ended.
    std::optional<std::optional<T>> try_take() {
        std::optional<T> value;
        {
            std::lock_guard lock(state_->mutex);
            if (state_->closed) return std::optional<T>();
            if (state_->items.empty()) {
                if (state_->ended == state_->slots.size()) return std::optional<T>();
                return std::nullopt;
            }
            Item& front = state_->items.front();
            value.emplace(std::move(front.value));
            if (front.slot->outstanding-- == state_->capacity) front.slot->space.notify_one();
            state_->items.pop_front();
        }
        return value;
    }

    asio::any_io_executor executor_;
    std::shared_ptr<State> state_;
};

}  // namespace trawlex::runtime
