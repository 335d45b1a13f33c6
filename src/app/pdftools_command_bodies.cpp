/*
 * Creates the PDF tools' managed state, registers their commands and opens their window. The tools
 * get only the shell's file picker as a neighbour; the other callbacks keep the defaults they are
 * constructed with. The window is opened separately, through the shell, and fails with a message
 * when there is none.
 */
#include "app/pdftools_command_bodies.h"

#include "app/app_handle.h"
#include "app/app_state.h"
#include "core/language.h"
#include "pdftools/run/command_bodies.h"
#include "pdftools/run/pdf_tools.h"
#include "shell/dialogs.h"

namespace norvik::app {
namespace {

using pdftools::PdfTools;

constexpr BiText kWindowTitle{"Strumenti PDF – Norvik", "PDF tools – Norvik"};

// The neighbours this build has: the system dialog of the shell. The pet,
// the question window and the tidy-up join here.
pdftools::PdfToolsNeighbours neighbours_of(App&) {
    pdftools::PdfToolsNeighbours n;
    // The answer comes through done, not as a return value; done is moved into the inner callback
    // so that it outlives this call.
    n.pick_files = [](pdftools::PickRequest request, std::function<void(pdftools::PickAnswer)> done) {
        shell::pick_files(std::move(request.title), {std::move(request.filter_name), std::move(request.patterns)},
                          request.multiple, [done = std::move(done)](auto answer) { done(std::move(answer)); });
    };
    return n;
}

}  // namespace

void manage_pdf_tools(App& app) {
    ManagedStates& states = app.states();
    auto tools = std::make_shared<PdfTools>(app.runtime(), states.find<AcceptedPaths>(), neighbours_of(app));
    // Asked anew at each call, and false until AppState is managed.
    tools->portable = [&states] {
        const auto state = states.find<AppState>();
        return state && state->paths.portable();
    };
    states.manage(tools);

    pdftools::register_pdf_tools_commands(app.commands());
}

std::expected<void, std::string> open_pdf_tools_window(App& app) {
    if (!app.shell()) return std::unexpected(std::string("nessuno schermo"));
    shell::WindowDecl decl;
    decl.label = "pdftools";
    decl.page = "pdftools.html";
    // The language is chosen when the window is opened, not when the program starts.
    decl.title = std::string(kWindowTitle.pick());
    decl.width = 560;
    decl.height = 600;
    decl.min_width = 460;
    decl.min_height = 460;
    return app.shell()->open_window(decl);
}

}  // namespace norvik::app
