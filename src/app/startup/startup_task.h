#pragma once
// The start-up task: brings the pet onto the desktop, starts its engine,
// tells what went wrong at start (or greets a demo run), launches the
// first-run check, repairs start with the computer, registers the chat
// shortcut, refreshes the tray's undo item and starts the watched folder,
// each once and in this order; then it becomes the periodic upkeep.
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <asio/awaitable.hpp>

#include "app/startup/startup_inputs.h"
#include "app/startup/upkeep.h"
#include "pet/vocabulary.h"

namespace norvik::app {

// Everything the task reaches of other subsystems. The defaults log or do
// nothing, so the task runs before its neighbours are joined; the
// application wires the real services in.
struct StartupServices {
    // Window work, run on the main thread by `on_main`.
    std::function<asio::awaitable<void>(std::function<void()>)> on_main;
    // Success also when there is no bubble window (skipped silently).
    std::function<std::expected<void, std::string>()> make_bubble_click_through;
    // Sizes for the factor, places and shows the pet; false: no pet window.
    std::function<bool(double size_factor)> size_place_and_show_pet;
    // 1.0 while the application state is not registered.
    std::function<double()> pet_size_factor;
    // Starts "norvik-pet" once; refusals are logged by the pet.
    std::function<void()> start_pet_engine;

    // The pet's voice.
    std::function<void(pet::PetAnim, std::uint64_t ms)> pet_play_for;
    std::function<void(pet::PetSound)> pet_sound;
    std::function<void(const std::string&, pet::BubbleMood, std::uint64_t ttl_ms)> pet_say;
    std::function<void(const std::string&, pet::BubbleMood, std::uint64_t ttl_ms)> pet_notify;

    // The first free set-aside name of the damaged config.json.
    std::function<std::expected<std::filesystem::path, std::string>()> config_backup_path;
    // Blocking: the folder shown selected in the file manager, else opened
    // with the default application.
    std::function<std::expected<void, std::string>(const std::filesystem::path&)> reveal_in_file_manager;
    // Spawns its own task.
    std::function<void()> first_run_check;
    // Blocking, each reporting its own failures.
    std::function<void()> repair_autostart;
    std::function<void()> register_chat_shortcut;
    // Spawns its own task.
    std::function<void()> refresh_undo_item;
    // Blocking.
    std::function<void()> start_folder_watch;

    std::function<std::optional<std::filesystem::path>()> demo_documents_root;
    // The notices' delays; ends early (false) when the program exits.
    std::function<asio::awaitable<bool>(std::chrono::milliseconds)> wait;

    UpkeepServices upkeep;
    std::function<std::shared_ptr<TickSource>()> make_ticks;
};

// Defaults that log what is not joined yet and otherwise do nothing.
StartupServices default_startup_services(Runtime& runtime, StopSignal& exit);

// "Modalità demo: …" with the drop folder's name, in the current language.
std::string demo_greeting(const std::filesystem::path& drop_folder);
// The same with the folder's whole path, for a user who has to find it alone.
std::string demo_greeting_with_path(const std::filesystem::path& drop_folder);

// Runs the steps, then the upkeep, until the portable folder is gone or
// `exit` is requested.
asio::awaitable<void> startup_task(StartupServices services, StartupTaskInputs inputs, Runtime& runtime,
                                   StopSignal& exit);

}  // namespace norvik::app
