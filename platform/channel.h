#pragma once
// Unbounded multi-producer, single-consumer queue. Senders never block; a send after the receiver
// is gone drops the value silently.
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace platform {

template <class T>
class ChannelState {
  public:
    void push(T value) {
        std::lock_guard lock(mutex_);
        if (receiver_alive_) queue_.push_back(std::move(value));
    }
    std::optional<T> pop() {
        std::lock_guard lock(mutex_);
        if (queue_.empty()) return std::nullopt;
        T value = std::move(queue_.front());
        queue_.pop_front();
        return value;
    }
    // Everything queued, oldest first, taken in one step.
    std::deque<T> pop_all() {
        std::deque<T> taken;
        std::lock_guard lock(mutex_);
        taken.swap(queue_);
        return taken;
    }
    void close_receiver() {
        std::deque<T> dropped;
        std::lock_guard lock(mutex_);
        receiver_alive_ = false;
        dropped.swap(queue_);
    }

  private:
    std::mutex mutex_;
    std::deque<T> queue_;
    bool receiver_alive_ = true;
};

template <class T>
class Sender {
  public:
    explicit Sender(std::shared_ptr<ChannelState<T>> state) : state_(std::move(state)) {}
    void send(T value) const { state_->push(std::move(value)); }

  private:
    std::shared_ptr<ChannelState<T>> state_;
};

template <class T>
class Receiver {
  public:
    explicit Receiver(std::shared_ptr<ChannelState<T>> state) : state_(std::move(state)) {}
    Receiver(Receiver&&) noexcept = default;
    Receiver& operator=(Receiver&& other) noexcept {
        if (this != &other) {
            close();
            state_ = std::move(other.state_);
        }
        return *this;
    }
    Receiver(const Receiver&) = delete;
    Receiver& operator=(const Receiver&) = delete;
    ~Receiver() { close(); }

    // The oldest queued value, without waiting.
    std::optional<T> try_recv() { return state_ ? state_->pop() : std::nullopt; }
    // Every value queued at this moment, oldest first, without waiting: one hand-over for all of
    // them, so a sender is held up at most once per call.
    std::deque<T> try_recv_all() { return state_ ? state_->pop_all() : std::deque<T>(); }

  private:
    void close() {
        if (state_) state_->close_receiver();
        state_.reset();
    }
    std::shared_ptr<ChannelState<T>> state_;
};

template <class T>
std::pair<Sender<T>, Receiver<T>> make_channel() {
    auto state = std::make_shared<ChannelState<T>>();
    return {Sender<T>(state), Receiver<T>(state)};
}

}  // namespace platform
