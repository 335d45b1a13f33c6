/*
 * Builds the PDF tools' managed state and joins it to the rest of the application through a table
 * of callbacks. manage_pdf_tools has neighbours_of fill that table with the file picker, the pet,
 * the question window and the file manager. The pet callbacks hold a reference to the managed
 * states and look the pet up on each call, so the tools can be made before the pet and start
 * reaching it once it is managed. Two small switches translate the tools' own enums into the
 * pet's.
 */
#include "app/pdftools/pdftools_command_bodies.h"

#include "app/app_handle.h"
#include "app/app_state.h"
#include "app/companions/ask_window.h"
#include "app/reveal_file.h"
#include "companions/ask/ask_question.h"
#include "pdftools/run/command_bodies.h"
#include "pdftools/run/pdf_tools.h"
#include "pet/operations.h"
#include "pet/pet_app.h"
#include "pet/window_ops.h"
#include "shell/dialogs.h"

namespace norvik::app {
namespace {

using pdftools::PdfTools;

// The final return serves idle and also a value outside the enum. With no default case, a compiler
// that checks enum switches can point out a new animation that has no case here.
pet::PetAnim pet_anim(pdftools::PetAnim a) {
    switch (a) {
        case pdftools::PetAnim::read: return pet::PetAnim::read;
        case pdftools::PetAnim::happy: return pet::PetAnim::happy;
        case pdftools::PetAnim::confused: return pet::PetAnim::confused;
        case pdftools::PetAnim::idle: break;
    }
    return pet::PetAnim::idle;
}

// Same shape as pet_anim: info leaves the switch and doubles as the fallback.
pet::BubbleMood pet_mood(pdftools::BubbleMood m) {
    switch (m) {
        case pdftools::BubbleMood::progress: return pet::BubbleMood::progress;
        case pdftools::BubbleMood::error: return pet::BubbleMood::error;
        case pdftools::BubbleMood::success: return pet::BubbleMood::success;
        case pdftools::BubbleMood::info: break;
    }
    return pet::BubbleMood::info;
}


// The pet and the question window exist once the setup step is done: each
// call looks them up, so a call before then keeps the seam's quiet default.
void wire_pet_and_questions(pdftools::PdfToolsNeighbours& n, ManagedStates& states) {
    // Copied before the members below are overwritten: the fallbacks must call the original
    // functions, not the new ones, and must not refer to n, which the caller returns by value.
    const auto defaults = n.pet;
    auto pet = [&states] { return states.find<pet::PetApp>(); };
    n.pet.is_reading = [pet, defaults] {
        const auto p = pet();
        return p ? pet::current_pet_anim(*p) == pet::PetAnim::read : defaults.is_reading();
    };
    n.pet.set_anim = [pet](pdftools::PetAnim a) {
        // With no pet yet this does nothing, as do play_for, sound and fade_out_bubble;
        // is_reading, say and notify fall back to the defaults instead.
        if (const auto p = pet()) pet::set_pet_anim(*p, pet_anim(a), pet::FacingOrder::keep, std::nullopt);
    };
    n.pet.play_for = [pet](pdftools::PetAnim a, std::uint32_t ms) {
        if (const auto p = pet()) pet::pet_play_for(*p, pet_anim(a), ms);
    };
    n.pet.say = [pet, defaults](const std::string& text, pdftools::BubbleMood mood, std::optional<std::uint32_t> ttl) {
        const auto p = pet();
        if (!p) return defaults.say(text, mood, ttl);
        // The optional is rebuilt because the pet counts in 64 bits: a ttl of 4000 stays 4000, and
        // an absent one stays absent rather than becoming 0.
        pet::pet_say(*p, text, pet_mood(mood), ttl ? std::optional<std::uint64_t>(*ttl) : std::nullopt);
    };
    n.pet.notify = [pet, defaults](const std::string& text, pdftools::BubbleMood mood, std::optional<std::uint32_t> ttl) {
        const auto p = pet();
        if (!p) return defaults.notify(text, mood, ttl);
        pet::pet_notify(*p, text, pet_mood(mood), ttl ? std::optional<std::uint64_t>(*ttl) : std::nullopt);
    };
    n.pet.sound = [pet](pdftools::PetSound s) {
        // Any sound other than ask is played as the error sound.
        if (const auto p = pet()) pet::pet_sound(*p, s == pdftools::PetSound::ask ? pet::PetSound::ask : pet::PetSound::error);
    };
    n.pet.fade_out_bubble = [pet] {
        if (const auto p = pet()) pet::hide_bubble_with_fade(*p);
    };
    // The question is taken by value so that it lives in the coroutine's frame across the wait.
    // The captured reference is read from the closure itself, so this function object must stay in
    // place until the coroutine ends.
    n.questions.ask_question = [&states](pdftools::AskQuestion q) -> asio::awaitable<pdftools::AskOutcome> {
        // Named first: GCC 12 destroys temporaries inside a co_await expression twice.
        auto actions = ask_buttons(std::move(q.actions));
        auto outcome = co_await companions::ask_question(states, std::move(q.text), std::move(actions));
        co_return outcome;
    };
    n.questions.ask_question_focused = [&states](pdftools::AskQuestion q) -> asio::awaitable<pdftools::AskOutcome> {
        // Named first: GCC 12 destroys temporaries inside a co_await expression twice.
        auto actions = ask_buttons(std::move(q.actions));
        auto outcome = co_await companions::ask_question_focused(states, std::move(q.text), std::move(actions));
        co_return outcome;
    };
}

// The neighbours this build has: the system dialog of the shell, the pet,
// the question window, the companions' short names and the file manager. The
// tidy-up joins here.
pdftools::PdfToolsNeighbours neighbours_of(App& app) {
    pdftools::PdfToolsNeighbours n;
    n.pick_files = [](pdftools::PickRequest request, std::function<void(pdftools::PickAnswer)> done) {
        shell::pick_files(std::move(request.title), {std::move(request.filter_name), std::move(request.patterns)},
                          request.multiple, [done = std::move(done)](auto answer) { done(std::move(answer)); });
    };
    wire_pet_and_questions(n, app.states());
    n.tidy.reveal_in_explorer = reveal_or_open_folder;
    return n;
}

}  // namespace

void manage_pdf_tools(App& app) {
    ManagedStates& states = app.states();
    // AcceptedPaths is looked up once, here, while AppState below is looked up at each call.
    auto tools = std::make_shared<PdfTools>(app.runtime(), states.find<AcceptedPaths>(), neighbours_of(app));
    // Counts as not portable for as long as AppState is not managed.
    tools->portable = [&states] {
        const auto state = states.find<AppState>();
        return state && state->paths.portable();
    };
    // Shared only once portable is set, so whoever finds the tools finds them complete; the
    // commands are registered after that.
    states.manage(tools);

    pdftools::register_pdf_tools_commands(app.commands());
}

}  // namespace norvik::app
