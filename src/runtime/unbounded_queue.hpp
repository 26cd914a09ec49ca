#pragma once
// An in-process queue that never makes the writer wait: a move-only sender and receiver sharing
// one state. Pushing fails once the receiver is gone; the receiver sees the end once the sender
// is closed or gone and everything queued is taken.

#include "runtime/wake_slot.hpp"

#include <asio/awaitable.hpp>

#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace trawlex::runtime {

template <class T>
class UnboundedQueue {
    struct State {
        std::mutex mutex;
        std::deque<T> items;
        bool sender_closed = false;
        bool receiver_gone = false;
        detail::WakePtr waiter;

        void close_sender() {
            detail::WakePtr wake;
            {
                std::lock_guard lock(mutex);
                sender_closed = true;
                wake = std::move(waiter);
            }
            if (wake) wake->fire();
        }

        void drop_receiver() {
            std::deque<T> discarded;
            std::lock_guard lock(mutex);
            receiver_gone = true;
            discarded.swap(items);
        }
    };

public:
    class Sender {
    public:
        Sender(Sender&& other) noexcept = default;
        Sender& operator=(Sender&& other) noexcept {
            if (this != &other) {
                close();
                state_ = std::move(other.state_);
            }
            return *this;
        }
        Sender(const Sender&) = delete;
        Sender& operator=(const Sender&) = delete;
        ~Sender() { close(); }

        // Never waits; false (the item dropped) once the receiver is gone or after close().
        bool push(T value) {
            if (!state_) return false;
            detail::WakePtr wake;
            {
                std::lock_guard lock(state_->mutex);
                if (state_->receiver_gone) return false;
                state_->items.push_back(std::move(value));
                wake = std::move(state_->waiter);
            }
            if (wake) wake->fire();
            return true;
        }

        // Ends the stream; items already pushed are still delivered.
        void close() {
            if (!state_) return;
            state_->close_sender();
            state_.reset();
        }

    private:
        friend class UnboundedQueue;
        explicit Sender(std::shared_ptr<State> state) : state_(std::move(state)) {}
        std::shared_ptr<State> state_;
    };

    class Receiver {
    public:
        Receiver(Receiver&& other) noexcept = default;
        Receiver& operator=(Receiver&& other) noexcept {
            if (this != &other) {
                drop();
                state_ = std::move(other.state_);
            }
            return *this;
        }
        Receiver(const Receiver&) = delete;
        Receiver& operator=(const Receiver&) = delete;
        ~Receiver() { drop(); }

        // The next item; nullopt once the sender is closed or gone and the queue is empty.
        asio::awaitable<std::optional<T>> next() {
            for (;;) {
                if (auto taken = try_take()) co_return std::move(*taken);
                // A named callable: g++ 12 mishandles class temporaries inside co_await.
                auto park = [state = state_](detail::WakePtr wake) {
                    {
                        std::lock_guard lock(state->mutex);
                        if (state->items.empty() && !state->sender_closed) {
                            state->waiter = std::move(wake);
                            return;
                        }
                    }
                    wake->fire();
                };
                co_await detail::park_until_woken(std::move(park));
            }
        }

    private:
        friend class UnboundedQueue;
        explicit Receiver(std::shared_ptr<State> state) : state_(std::move(state)) {}

        // Outer nullopt: wait. Inner nullopt: the stream has ended.
        std::optional<std::optional<T>> try_take() {
            std::optional<T> value;
            {
                std::lock_guard lock(state_->mutex);
                if (state_->items.empty()) {
                    if (state_->sender_closed) return std::optional<T>();
                    return std::nullopt;
                }
                value.emplace(std::move(state_->items.front()));
                state_->items.pop_front();
            }
            return value;
        }

        void drop() {
            if (!state_) return;
            state_->drop_receiver();
            state_.reset();
        }

        std::shared_ptr<State> state_;
    };

    static std::pair<Sender, Receiver> create() {
        auto state = std::make_shared<State>();
        return {Sender(state), Receiver(state)};
    }
};

}  // namespace trawlex::runtime
