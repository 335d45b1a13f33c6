#pragma once
// The pet engine's inbox: one unbounded first-in first-out channel, any
// number of senders, the engine as its one receiver. Sending never blocks.
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>

#include "pet/pet_state.h"

namespace norvik::pet {

// The receiving end, as the engine waits on it.
class Inbox {
public:
    enum class Status { message, timeout, closed };
    struct Received {
        Status status = Status::timeout;
        std::optional<EngineMsg> msg;
    };
    virtual ~Inbox() = default;
    // A waiting message, without waiting.
    virtual std::optional<EngineMsg> try_take() = 0;
    // Waits for a message until `deadline` (Instant::max(): without limit).
    virtual Received wait_until(Instant deadline) = 0;
    // True once no message can come any more.
    virtual bool closed() = 0;
};

// The sending end.
class EngineSender {
public:
    virtual ~EngineSender() = default;
    // False when the receiving end is gone; the message is dropped then.
    virtual bool post(EngineMsg msg) = 0;
};

struct Channel {
    std::shared_ptr<EngineSender> sender;
    std::unique_ptr<Inbox> inbox;
};

// A channel on the steady clock. Closing the sending side (`close`) wakes the
// receiver, which then finds the channel closed once it is empty.
Channel make_channel();
void close_channel(EngineSender& sender);

// The process-wide cell that holds the engine's sending end once it started.
class EngineLink {
public:
    // False when a sending end was stored before: the engine runs already.
    bool store(std::shared_ptr<EngineSender> sender);
    bool stored();
    // Posts without waiting. Before the start the message is dropped
    // silently; after the engine ended it is dropped with a warning.
    void send(EngineMsg msg);
    std::shared_ptr<EngineSender> sender();

private:
    std::mutex mutex_;
    std::shared_ptr<EngineSender> sender_;
};

}  // namespace norvik::pet
