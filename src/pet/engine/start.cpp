/*
 * Sets up the engine's channel, publishes its sending end in the app's link and runs the engine on
 * its own thread, whose owner closes the channel and joins on destruction; since the link accepts
 * one sender, a second start fails before any thread is made.
 */
#include "pet/engine/start.h"

#include <system_error>

#include "core/log.h"
#include "pet/engine/engine.h"
#include "platform/named_thread.h"

namespace norvik::pet {

EngineThread::~EngineThread() {
    // Closing must precede the join: the engine isn't given the jthread's stop token, so joining
    // first could wait forever.
    if (sender_) close_channel(*sender_);
    if (thread_.joinable()) thread_.join();
}

std::unique_ptr<EngineThread> start_pet_engine(PetApp& app, std::unique_ptr<RandomSource> random) {
    const auto logger = log::get("norvik_lib::pet_state::engine");
    Channel channel = make_channel();
    if (!app.link.store(channel.sender)) {
        logger->error("motore della zirla già avviato");
        return nullptr;
    }
    if (!random) random = system_random();
    try {
        std::jthread thread([&app, inbox = std::move(channel.inbox), random = std::move(random)] {
            platform::set_current_thread_name("norvik-pet");
            run_pet_engine(app, *inbox, *random);
        });
        return std::make_unique<EngineThread>(channel.sender, std::move(thread));
    } catch (const std::system_error& e) {
        // The sending end stays: later messages are lost with a warning.
        logger->error("motore della zirla non avviato: {}", e.what());
        return nullptr;
    }
}

}  // namespace norvik::pet
