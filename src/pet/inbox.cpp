/*
 * Carries messages to the engine through one block of shared data that both ends own, so either
 * end may outlive the other. Senders append under the mutex and wake the receiver, which takes
 * from the front. Closing the sending side lets queued messages still be delivered, while
 * destroying the inbox discards them and makes later posts fail.
 */
#include "pet/inbox.h"

#include "core/log.h"

namespace norvik::pet {
namespace {

struct Shared {
    std::mutex mutex;
    std::condition_variable ready;
    std::deque<EngineMsg> queue;
    bool sender_closed = false;
    bool receiver_gone = false;
};

class QueueSender final : public EngineSender {
public:
    explicit QueueSender(std::shared_ptr<Shared> s) : s_(std::move(s)) {}
    bool post(EngineMsg msg) override {
        {
            std::lock_guard lock(s_->mutex);
            if (s_->receiver_gone || s_->sender_closed) return false;
            s_->queue.push_back(std::move(msg));
        }
        // Notified after the lock is released, so the woken receiver doesn't run straight into a
        // held mutex.
        s_->ready.notify_one();
        return true;
    }
    void close() {
        {
            std::lock_guard lock(s_->mutex);
            s_->sender_closed = true;
        }
        s_->ready.notify_all();
    }

private:
    std::shared_ptr<Shared> s_;
};

class QueueInbox final : public Inbox {
public:
    explicit QueueInbox(std::shared_ptr<Shared> s) : s_(std::move(s)) {}
    ~QueueInbox() override {
        std::lock_guard lock(s_->mutex);
        s_->receiver_gone = true;
        // Senders may keep the shared block alive for long, so the undelivered messages are freed
        // here.
        s_->queue.clear();
    }
    std::optional<EngineMsg> try_take() override {
        std::lock_guard lock(s_->mutex);
        return pop();
    }
    Received wait_until(Instant deadline) override {
        std::unique_lock lock(s_->mutex);
        auto ready = [&] { return !s_->queue.empty() || s_->sender_closed; };
        // A wait without limit avoids handing the clock's maximum to a timed wait, where time
        // arithmetic could overflow.
        if (deadline == Instant::max()) {
            s_->ready.wait(lock, ready);
        } else if (!s_->ready.wait_until(lock, deadline, ready)) {
            return {Status::timeout, std::nullopt};
        }
        // Messages come before the closed status: with two queued at closing, the receiver gets
        // both and only then `closed`.
        if (auto m = pop()) return {Status::message, std::move(m)};
        return {Status::closed, std::nullopt};
    }
    bool closed() override {
        std::lock_guard lock(s_->mutex);
        return s_->sender_closed && s_->queue.empty();
    }

private:
    std::optional<EngineMsg> pop() {
        if (s_->queue.empty()) return std::nullopt;
        EngineMsg m = std::move(s_->queue.front());
        s_->queue.pop_front();
        return m;
    }
    std::shared_ptr<Shared> s_;
};

}  // namespace

Channel make_channel() {
    auto shared = std::make_shared<Shared>();
    return {std::make_shared<QueueSender>(shared), std::make_unique<QueueInbox>(shared)};
}

void close_channel(EngineSender& sender) {
    // A sender of another type is left as it is.
    if (auto* q = dynamic_cast<QueueSender*>(&sender)) q->close();
}

bool EngineLink::store(std::shared_ptr<EngineSender> sender) {
    std::lock_guard lock(mutex_);
    if (sender_) return false;
    sender_ = std::move(sender);
    return true;
}

bool EngineLink::stored() {
    std::lock_guard lock(mutex_);
    return sender_ != nullptr;
}

std::shared_ptr<EngineSender> EngineLink::sender() {
    std::lock_guard lock(mutex_);
    return sender_;
}

void EngineLink::send(EngineMsg msg) {
    // Works on its own shared pointer, so the link's mutex isn't held while posting.
    auto s = sender();
    if (!s) return;
    if (!s->post(std::move(msg))) {
        log::get("norvik_lib::pet_state::engine")->warn("motore della zirla fermo: messaggio perso");
    }
}

}  // namespace norvik::pet
