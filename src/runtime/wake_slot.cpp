#include "runtime/wake_slot.hpp"

#include <mutex>
#include <vector>

namespace trawlex::runtime::detail {

// The parked wakes of one execution context. Shared with every wake, so a wake that outlives its
// context (inside a queue kept by a producer) never touches a destroyed service.
class WakeRegistry {
public:
    void add(Wake& wake) {
        std::lock_guard lock(mutex_);
        // Too late to park: the handler stays with the wake and goes with it.
        if (shut_down_) return;
        wake.next_ = first_;
        if (first_) first_->prev_ = &wake;
        first_ = &wake;
    }

    // Unlinks the wake; its handler, if still there, is the caller's to destroy outside the lock.
    std::unique_ptr<ParkedHandler> remove(Wake& wake) {
        std::lock_guard lock(mutex_);
        unlink_locked(wake);
        return std::move(wake.handler_);
    }

    void fire(Wake& wake) {
        std::unique_ptr<ParkedHandler> dropped;
        {
            std::lock_guard lock(mutex_);
            unlink_locked(wake);
            if (!wake.handler_) return;
            // Posting under the lock orders it before shutdown(): a handler posted here is one the
            // scheduler still holds and destroys when it shuts down (after this registry).
            if (!shut_down_) {
                wake.handler_->post();
                wake.handler_.reset();
                return;
            }
            dropped = std::move(wake.handler_);
        }
    }

    // Destroys every parked handler, and so its coroutine frame, outside the lock: the frames may
    // close queues, whose wakes come back here.
    void shutdown() {
        std::vector<std::unique_ptr<ParkedHandler>> dropped;
        {
            std::lock_guard lock(mutex_);
            shut_down_ = true;
            for (Wake* wake = first_; wake;) {
                Wake* next = wake->next_;
                dropped.push_back(std::move(wake->handler_));
                wake->prev_ = nullptr;
                wake->next_ = nullptr;
                wake = next;
            }
            first_ = nullptr;
        }
        dropped.clear();
    }

private:
    void unlink_locked(Wake& wake) {
        if (wake.prev_) {
            wake.prev_->next_ = wake.next_;
        } else if (first_ == &wake) {
            first_ = wake.next_;
        } else {
            return;  // not linked
        }
        if (wake.next_) wake.next_->prev_ = wake.prev_;
        wake.prev_ = nullptr;
        wake.next_ = nullptr;
    }

    std::mutex mutex_;
    bool shut_down_ = false;
    Wake* first_ = nullptr;
};

namespace {

// Created on a context's first parked wait. Services are shut down newest first, so this one goes
// before the scheduler, whose own shutdown then destroys whatever fire() had posted.
class WakeService final : public asio::execution_context::service {
public:
    static asio::execution_context::id id;

    explicit WakeService(asio::execution_context& context)
        : asio::execution_context::service(context), registry(std::make_shared<WakeRegistry>()) {}

    const std::shared_ptr<WakeRegistry> registry;

private:
    // Called again by the context's destructor; the second call finds nothing.
    void shutdown() override { registry->shutdown(); }
};

asio::execution_context::id WakeService::id;

}  // namespace

Wake::Wake(asio::execution_context& context, std::unique_ptr<ParkedHandler> handler)
    : registry_(asio::use_service<WakeService>(context).registry), handler_(std::move(handler)) {
    registry_->add(*this);
}

Wake::~Wake() {
    // Destroyed here, outside the registry's lock.
    std::unique_ptr<ParkedHandler> handler = registry_->remove(*this);
}

void Wake::fire() { registry_->fire(*this); }

}  // namespace trawlex::runtime::detail
