// A multi-producer, single-consumer channel between threads. The receiver
// waits with a deadline; the channel closes when the last sender is gone.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>

namespace uxa {

template <class T>
class Channel {
    // State shared by every Sender and the one Receiver of a channel, owned jointly through
    // shared_ptr; the mutex guards all the fields below it.
    struct Shared {
        std::mutex mutex;
        std::condition_variable ready;
        std::deque<T> queue;
        // The number of live Senders that hold this state; receive_until reports closed once it
        // reaches zero and the queue is empty.
        int senders = 0;
        // Set only by the Receiver's destructor; from then on send refuses new values.
        bool closed = false;
    };

public:
    class Sender {
    public:
        Sender() = default;
        // Each constructor or assignment that gives a Sender the state counts it once through
        // attach, and detach undoes that exactly once.
        explicit Sender(std::shared_ptr<Shared> s) : s_(std::move(s)) { attach(); }
        Sender(const Sender& o) : s_(o.s_) { attach(); }
        // Detaching first keeps the count right when o shares the same state: it drops by one and
        // comes back up by one.
        Sender& operator=(const Sender& o) {
            if (this != &o) {
                detach();
                s_ = o.s_;
                attach();
            }
            return *this;
        }
        // A move hands over the registration without touching the count, because the moved-from
        // shared_ptr is left empty and its later detach does nothing.
        Sender(Sender&& o) noexcept : s_(std::move(o.s_)) {}
        Sender& operator=(Sender&& o) noexcept {
            if (this != &o) {
                detach();
                s_ = std::move(o.s_);
            }
            return *this;
        }
        ~Sender() { detach(); }

        // False when the receiver is gone.
        bool send(T value) const {
            if (!s_) return false;
            {
                std::lock_guard lock(s_->mutex);
                if (s_->closed) return false;
                s_->queue.push_back(std::move(value));
            }
            // Notifying after the lock is released lets the woken receiver take the mutex at once.
            s_->ready.notify_one();
            return true;
        }

    private:
        void attach() {
            if (!s_) return;
            std::lock_guard lock(s_->mutex);
            ++s_->senders;
        }
        void detach() {
            if (!s_) return;
            {
                std::lock_guard lock(s_->mutex);
                --s_->senders;
            }
            // Every waiter is woken so that a receiver blocked in receive_until can see senders
            // reach zero and return closed.
            s_->ready.notify_all();
            s_.reset();
        }
        std::shared_ptr<Shared> s_;
    };

    class Receiver {
    public:
        Receiver() = default;
        explicit Receiver(std::shared_ptr<Shared> s) : s_(std::move(s)) {}
        Receiver(Receiver&&) noexcept = default;
        Receiver& operator=(Receiver&&) noexcept = default;
        ~Receiver() {
            if (!s_) return;
            std::lock_guard lock(s_->mutex);
            s_->closed = true;
        }

        enum class Status { value, timeout, closed };
        struct Received {
            Status status;
            std::optional<T> value;
        };

        // Waits until a value comes, the deadline passes, or every sender is gone
        // (values already sent are still handed out first).
        Received receive_until(std::chrono::steady_clock::time_point deadline) {
            std::unique_lock lock(s_->mutex);
            // Wakes for a queued value or for no senders left; spurious wakeups just test this
            // again.
            auto pred = [&] { return !s_->queue.empty() || s_->senders == 0; };
            // The max time point means wait forever, so it takes the untimed wait.
            if (deadline == std::chrono::steady_clock::time_point::max())
                s_->ready.wait(lock, pred);
            else
                s_->ready.wait_until(lock, deadline, pred);
            // Queued values are handed out before closed is reported, so nothing a sender sent
            // before leaving is lost.
            if (!s_->queue.empty()) {
                T v = std::move(s_->queue.front());
                s_->queue.pop_front();
                return {Status::value, std::move(v)};
            }
            if (s_->senders == 0) return {Status::closed, std::nullopt};
            return {Status::timeout, std::nullopt};
        }
        Received receive() { return receive_until(std::chrono::steady_clock::time_point::max()); }

    private:
        std::shared_ptr<Shared> s_;
    };

    static std::pair<Sender, Receiver> make() {
        auto s = std::make_shared<Shared>();
        // Building the Sender attaches it, so a fresh channel starts with exactly one sender.
        return {Sender(s), Receiver(s)};
    }
};

}  // namespace uxa
