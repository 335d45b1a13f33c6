#include "app/hooks.h"

#include "app/app_handle.h"
#include "app/app_state.h"
#include "app/chat/chat_start.h"
#include "app/companions/companion_start.h"
#include "app/desktop/desktop_start.h"
#include "app/model/model_command_bodies.h"
#include "app/model/model_pet.h"
#include "app/orderly_exit.h"
#include "app/pdftools/pdftools_command_bodies.h"
#include "app/pet/pet_page_watch.h"
#include "app/pet/pet_start.h"
#include "app/tidy/preview_host.h"
#include "app/settings/settings_wiring.h"
#include "app/startup/startup_wiring.h"
#include "app/tidy/tidy_command_bodies.h"
#include "app/tidy/tidy_pet.h"
#include "core/log.h"
#include "pet/page/page_commands.h"
#include "pet/pet_state.h"
#include "shell/main_thread.h"

namespace norvik::app::hooks {

void manage_builder_states(App& app) {
    auto& table = app.commands();
    ManagedStates& states = app.states();
    states.manage(std::make_shared<pet::PetStateCell>());
    table.set_app_state_ready([&states] { return states.contains<AppState>(); });
    // The system file picker would leave traces outside a portable folder.
    table.set_picker_allowed([&states]() -> std::optional<bool> {
        const auto state = states.find<AppState>();
        if (!state) return std::nullopt;
        return !state->paths.portable();
    });
    register_model_commands(table);
    manage_pdf_tools(app);
    manage_companion_states(app);
    // The pet page's commands and the pet's side of the bubble's hold.
    auto pet = [&states] { return states.find<pet::PetApp>(); };
    pet::PetPageDeps page;
    page.pet = pet;
    page.skin_folders = [&states] {
        const auto state = states.find<AppState>();
        if (!state) return std::vector<std::filesystem::path>{};
        return std::vector<std::filesystem::path>{state->paths.data_dir / "skin", state->paths.shared_dir / "skin"};
    };
    auto watch = std::make_shared<PetPageWatch>(app);
    page.skin_served = [watch](const std::filesystem::path& folder, const std::vector<pet::RefusedSkin>& passed_over) {
        watch->served(folder, passed_over);
    };
    page.skin_drawn = [watch] { watch->drawn(); };
    pet::register_pet_page_commands(table, std::move(page));
    table.set_bubble_seam(pet::pet_bubble_seam(pet));
    register_settings_commands(table);
    register_tidy_commands(table);
    register_chat(app);
}

void on_setup_state(App& app, AppState& state) {
    wire_tidy_neighbours(app, state.tidy.neighbours);
    shell::Shell* sh = app.shell();
    if (sh) {
        state.tidy.preview_host = std::make_shared<ShellPreviewHost>(*sh);
        // Before the pet runs, the shell closes the preview itself.
        state.tidy.pet.close_preview_window = [sh] {
            shell::on_main([sh] { sh->close_window(organizer::kPreviewLabel); });
        };
    }
    state.tidy.pet = tidy_pet_services(app.states(), std::move(state.tidy.pet));
    join_model_voice_to_pet(app.states(), state.model.services);
}

void on_setup_done(App& app) {
    start_pet(app);
    start_chat(app);
    start_companions(app);
    start_settings(app);
    start_desktop(app);
    spawn_startup_task(app);
}

void on_second_instance(App& app) {
    log::get("norvik_lib")->info("Norvik avviata di nuovo: resta aperta la prima");
    show_pet(app);
}

void on_exit(App& app) {
    // The start-up task and its upkeep end first; then the companions, the
    // pet's state is saved, the model server stopped and the archive
    // checkpointed; "Norvik chiusa" follows from the caller.
    end_startup_task(app);
    stop_desktop(app);
    stop_companions(app);
    stop_pet(app);
    orderly_exit_work(app.states().find<AppState>().get());
}

}  // namespace norvik::app::hooks
