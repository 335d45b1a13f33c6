#include "app/pdftools_command_bodies.h"

#include "app/app_handle.h"
#include "app/app_state.h"
#include "commands/dispatcher.h"
#include "core/language.h"
#include "pdftools/run/tool_commands.h"
#include "shell/dialogs.h"
#include "shell/main_thread.h"

namespace norvik::app {
namespace {

using commands::CallContext;
using commands::CommandId;
using commands::CommandResult;
using pdftools::PdfTools;

constexpr BiText kWindowTitle{"Strumenti PDF – Norvik", "PDF tools – Norvik"};

CommandResult to_page(const pdftools::ToolAnswer& answer) {
    if (!answer) return std::unexpected(answer.error());
    // The page reads the keys by name; the table's JSON keeps them sorted.
    return nlohmann::json::parse(answer->dump());
}

// The neighbours this build has: the system dialog of the shell, when there
// is a display. The pet, the question window and the tidy-up join here.
pdftools::PdfToolsNeighbours neighbours_of(App& app) {
    pdftools::PdfToolsNeighbours n;
    n.pick_files = [&app](pdftools::PickRequest request, std::function<void(pdftools::PickAnswer)> done) {
        if (app.headless()) return;
        shell::pick_files(std::move(request.title), {std::move(request.filter_name), std::move(request.patterns)},
                          request.multiple, [done = std::move(done)](auto answer) { done(std::move(answer)); });
    };
    return n;
}

template <CommandId Id, class Run>
void set_tool_body(commands::CommandTable& table, Run run) {
    table.set_body<Id>([run](CallContext ctx, typename commands::ArgsOf<Id>::type a) -> asio::awaitable<CommandResult> {
        auto tools = ctx.states.find<PdfTools>();
        if (!tools) co_return std::unexpected(commands::state_not_managed_text(commands::command_name(Id)));
        co_return to_page(co_await run(*tools, std::move(a)));
    });
}

}  // namespace

void manage_pdf_tools(App& app) {
    ManagedStates& states = app.states();
    auto tools = std::make_shared<PdfTools>(app.runtime(), states.find<AcceptedPaths>(), neighbours_of(app));
    tools->portable = [&states] {
        const auto state = states.find<AppState>();
        return state && state->paths.portable();
    };
    states.manage(tools);

    auto& table = app.commands();
    set_tool_body<CommandId::pdf_combine>(
        table, [](PdfTools& t, commands::args::PdfCombine a) { return pdftools::pdf_combine(t, std::move(a.paths)); });
    set_tool_body<CommandId::pdf_extract>(table, [](PdfTools& t, commands::args::PdfExtract a) {
        return pdftools::pdf_extract(t, std::move(a.path), std::move(a.pages));
    });
    set_tool_body<CommandId::pdf_inspect>(
        table, [](PdfTools& t, commands::args::PdfInspect a) { return pdftools::pdf_inspect(t, std::move(a.paths)); });
    set_tool_body<CommandId::pdf_pick>(
        table, [](PdfTools& t, commands::args::PdfPick a) { return pdftools::pdf_pick(t, std::move(a.what)); });
    set_tool_body<CommandId::pdf_show>(table, [](PdfTools& t, commands::args::PdfShow a) {
        return pdftools::pdf_show(t, std::move(a.path), a.reveal);
    });
    set_tool_body<CommandId::pdf_undo>(
        table, [](PdfTools& t, commands::args::PdfUndo a) { return pdftools::pdf_undo(t, std::move(a.path)); });
}

std::expected<void, std::string> open_pdf_tools_window(App& app) {
    if (!app.shell()) return std::unexpected(std::string("nessuno schermo"));
    shell::WindowDecl decl;
    decl.label = "pdftools";
    decl.page = "pdftools.html";
    decl.title = std::string(kWindowTitle.pick());
    decl.width = 560;
    decl.height = 600;
    decl.min_width = 460;
    decl.min_height = 460;
    return app.shell()->open_window(decl);
}

}  // namespace norvik::app
