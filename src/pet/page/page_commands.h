#pragma once
// The pet page's commands: `get_wisp_state` when the page loads,
// `wisp_input` for every gesture, `load_skin` for the drawing and
// `skin_drawn` once it is drawn, and the pet's
// side of the bubble page's `bubble_hold`. The page may load before start-up
// has got far enough; the first two wait for it.
#include <chrono>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include "commands/dispatcher.h"
#include "pet/pet_app.h"
#include "pet/skin/skin_files.h"

namespace norvik::pet {

struct PetPageDeps {
    // The pet's handle once start-up has registered the application state
    // and started the pet; null before.
    std::function<std::shared_ptr<PetApp>()> pet;
    // Where the skin is looked for, in order: the installed copy in the data
    // folder, then the copy that ships with the program (the last one alone
    // when the page asks for the shipped skin).
    std::function<std::vector<std::filesystem::path>()> skin_folders;
    // The page was handed the skin read from this folder, with the folders
    // passed over before it, and later drew its first frame with it: the
    // program's deadline for that drawing, its watch over the page from then
    // on, and a word to the user about a skin of theirs that was refused.
    // Any thread.
    std::function<void(const std::filesystem::path& folder, const std::vector<RefusedSkin>& passed_over)>
        skin_served;
    std::function<void()> skin_drawn;
    // How long the page waits for start-up, and how often it looks.
    std::chrono::milliseconds startup_limit{20'000};
    std::chrono::milliseconds startup_step{25};
};

// await_startup_for_pet_page: the pet once start-up is far enough, or
// "Norvik non ha finito di avviarsi." in the UI language after the limit.
asio::awaitable<std::expected<std::shared_ptr<PetApp>, std::string>> await_startup_for_pet_page(
    const PetPageDeps& deps);

// PetPageState: the animation, facing, outfit and clip under one hold of
// the lock, the seasonal setting, and no date override.
nlohmann::json pet_page_state(PetApp& app);

// The effect of one gesture the page reports: the context menu only pops up
// the pet menu, every other kind goes to the engine (the chat bar of a double
// click is the pet window's own, see PetDoubleClicks).
void handle_wisp_input(PetApp& app, PetInputKind kind, std::optional<std::string> data);

void register_pet_page_commands(commands::CommandTable& table, PetPageDeps deps);
commands::BubbleSeam pet_bubble_seam(std::function<std::shared_ptr<PetApp>()> pet);

}  // namespace norvik::pet
