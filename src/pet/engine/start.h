#pragma once
// Starting the pet engine thread `norvik-pet` once, and ending it with the
// program.
#include <memory>
#include <thread>

#include "pet/pet_app.h"
#include "pet/rng.h"

namespace norvik::pet {

class EngineThread {
public:
    EngineThread(std::shared_ptr<EngineSender> sender, std::jthread thread)
        : sender_(std::move(sender)), thread_(std::move(thread)) {}
    // Closes the inbox and waits for the thread: any wait or move ends at
    // its next look at the inbox.
    ~EngineThread();
    EngineThread(const EngineThread&) = delete;
    EngineThread& operator=(const EngineThread&) = delete;

private:
    std::shared_ptr<EngineSender> sender_;
    std::jthread thread_;
};

// Null when the engine was started before or its thread cannot be made
// (both logged). `random` defaults to a generator seeded by the system.
std::unique_ptr<EngineThread> start_pet_engine(PetApp& app, std::unique_ptr<RandomSource> random = nullptr);

}  // namespace norvik::pet
