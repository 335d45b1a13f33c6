#include "pet/page/page_commands.h"

#include <exception>

#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include "core/language.h"
#include "core/log.h"
#include "pet/loggers.h"
#include "pet/operations.h"
#include "pet/skin/skin_files.h"

namespace norvik::pet {
namespace {

using commands::CallContext;
using commands::CommandId;
using commands::CommandResult;

constexpr BiText kNotStarted{"Norvik non ha finito di avviarsi.", "Norvik hasn't finished starting up."};
// Why the installed skin is passed over when the page asks for the shipped one.
constexpr BiText kEngineCannotDraw{"il motore non riesce a disegnarla", "the engine can't draw it"};

}  // namespace

asio::awaitable<std::expected<std::shared_ptr<PetApp>, std::string>> await_startup_for_pet_page(
    const PetPageDeps& deps) {
    const auto start = std::chrono::steady_clock::now();
    asio::steady_timer timer(co_await asio::this_coro::executor);
    for (;;) {
        const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
        if (auto pet = deps.pet ? deps.pet() : nullptr) {
            if (waited >= std::chrono::milliseconds(50)) {
                commands_log()->info("pagina della zirla in anticipo sull'avvio: attesi {} ms", waited.count());
            }
            co_return pet;
        }
        if (waited >= deps.startup_limit) co_return std::unexpected(std::string(kNotStarted.pick()));
        timer.expires_after(deps.startup_step);
        co_await timer.async_wait(asio::use_awaitable);
    }
}

nlohmann::json pet_page_state(PetApp& app) {
    const PetState s = app.state.with([](PetState& p) {
        PetState copy;
        copy.anim = p.anim;
        copy.facing = p.facing;
        copy.outfit = p.outfit;
        copy.clip = p.clip;
        return copy;
    });
    const bool seasonal = app.settings().seasonal;
    return {{"anim", anim_name(s.anim)},
            {"facing", facing_name(s.facing)},
            {"outfit", s.outfit ? nlohmann::json(category_key(*s.outfit)) : nlohmann::json(nullptr)},
            {"seasonal", seasonal},
            {"clip", {{"left", s.clip.left}, {"right", s.clip.right}}},
            {"today_override", nullptr}};
}

void handle_wisp_input(PetApp& app, PetInputKind kind, std::optional<std::string> data) {
    if (kind == PetInputKind::context_menu) {
        // The menu opens at the pointer over the pet: the pet stands still
        // under it from now until it goes.
        app.state.with([](PetState& s) { ++s.menus_open; });
        send_to_engine(app, EngineMsg::refresh());
        later(app, Duration::zero(), [&app] {
            auto closed = [&app] {
                app.state.with([](PetState& s) {
                    if (s.menus_open > 0) --s.menus_open;
                });
                send_to_engine(app, EngineMsg::refresh());
            };
            if (app.neighbours.show_pet_menu) {
                app.neighbours.show_pet_menu(std::move(closed));
                return;
            }
            log::get("norvik_lib::menu")->info("menu della zirla non disponibile in questa versione");
            closed();
        });
        return;
    }
    // The page's double click is the pet's to react to. The chat bar is
    // opened from the pet window's own clicks, judged by the display's times
    // with the keys held from the second press (see PetDoubleClicks): the
    // page says it 400 ms late, by when it handled the clicks.
    send_to_engine(app, EngineMsg::gesture(kind, std::move(data)));
}

void register_pet_page_commands(commands::CommandTable& table, PetPageDeps deps) {
    auto shared = std::make_shared<const PetPageDeps>(std::move(deps));
    table.set_body<CommandId::get_wisp_state>(
        [shared](CallContext, commands::args::GetWispState) -> asio::awaitable<CommandResult> {
            auto pet = co_await await_startup_for_pet_page(*shared);
            if (!pet) co_return std::unexpected(pet.error());
            co_return pet_page_state(**pet);
        });
    table.set_body<CommandId::wisp_input>(
        [shared](CallContext, commands::args::WispInput a) -> asio::awaitable<CommandResult> {
            const auto kind = parse_input_kind(a.kind);
            // Gestures before start-up are lost, as the engine would lose them.
            if (auto pet = shared->pet ? shared->pet() : nullptr; pet && kind) {
                handle_wisp_input(*pet, *kind, std::move(a.data));
            }
            co_return nullptr;
        });
    table.set_body<CommandId::load_skin>(
        [shared](CallContext ctx, commands::args::LoadSkin a) -> asio::awaitable<CommandResult> {
            auto pet = co_await await_startup_for_pet_page(*shared);
            if (!pet) co_return std::unexpected(pet.error());
            auto folders = shared->skin_folders ? shared->skin_folders() : std::vector<std::filesystem::path>{};
            // The page asks for the shipped skin when the engine could not
            // draw the one it was handed.
            std::vector<RefusedSkin> undrawn;
            if (a.shipped && folders.size() > 1) {
                undrawn.push_back({folders.front(), BiString::of(kEngineCannotDraw)});
                folders.erase(folders.begin(), folders.end() - 1);
            }
            std::expected<LoadedSkin, std::string> skin = std::unexpected(std::string());
            try {
                // Captured by reference: GCC 12 destroys owning temporaries of
                // a co_await expression twice.
                skin = co_await ctx.runtime.run_blocking([&folders] { return read_skin_files(folders); });
            } catch (const std::exception& e) {
                co_return std::unexpected(std::string(e.what()));
            }
            if (!skin) co_return std::unexpected(skin.error());
            auto lengths = one_shot_lengths(skin->manifest);
            (*pet)->state.with([&](PetState& s) { s.one_shot_ms = std::move(lengths); });
            undrawn.insert(undrawn.end(), skin->passed_over.begin(), skin->passed_over.end());
            if (shared->skin_served) shared->skin_served(skin->folder, undrawn);
            co_return to_json(*skin);
        });
    table.set_body<CommandId::skin_drawn>(
        [shared](CallContext, commands::args::SkinDrawn) -> asio::awaitable<CommandResult> {
            if (shared->skin_drawn) shared->skin_drawn();
            co_return nullptr;
        });
}

commands::BubbleSeam pet_bubble_seam(std::function<std::shared_ptr<PetApp>()> pet) {
    commands::BubbleSeam seam;
    seam.renew_if_timed = [pet]() -> std::optional<std::uint64_t> {
        auto app = pet ? pet() : nullptr;
        return app ? renew_timed_bubble(*app) : std::nullopt;
    };
    seam.release_after = [pet](std::uint64_t token) {
        if (auto app = pet ? pet() : nullptr) bubble_release_task(*app, token);
    };
    return seam;
}

}  // namespace norvik::pet
