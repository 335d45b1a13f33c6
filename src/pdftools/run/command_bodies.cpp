/*
 * Connects six command ids to the coroutines that do the PDF work. A registered body looks up the
 * shared PdfTools when the command is called, moves the arguments into the tool's coroutine and
 * awaits it. The answer, or the error text, then goes through to_page into the form the command
 * table returns.
 */
#include "pdftools/run/command_bodies.h"

#include "commands/dispatcher.h"
#include "pdftools/run/tool_commands.h"

namespace norvik::pdftools {
namespace {

using commands::CallContext;
using commands::CommandId;
using commands::CommandResult;

// Goes through text because the two JSON types store objects differently. dump() throws on a
// string that is not valid UTF-8, so paths must already be page text here.
CommandResult to_page(const ToolAnswer& answer) {
    if (!answer) return std::unexpected(answer.error());
    // The page reads the keys by name; the table's JSON keeps them sorted.
    return nlohmann::json::parse(answer->dump());
}

template <CommandId Id, class Run>
void set_tool_body(commands::CommandTable& table, Run run) {
    table.set_body<Id>([run](CallContext ctx, typename commands::ArgsOf<Id>::type a) -> asio::awaitable<CommandResult> {
        // Stays a local of the coroutine until the tool has finished, since `run` gets a bare
        // reference.
        auto tools = ctx.states.find<PdfTools>();
        if (!tools) co_return std::unexpected(commands::state_not_managed_text(commands::command_name(Id)));
        co_return to_page(co_await run(*tools, std::move(a)));
    });
}

}  // namespace

void register_pdf_tools_commands(commands::CommandTable& table) {
    set_tool_body<CommandId::pdf_combine>(
        table, [](PdfTools& t, commands::args::PdfCombine a) { return pdf_combine(t, std::move(a.paths)); });
    set_tool_body<CommandId::pdf_extract>(table, [](PdfTools& t, commands::args::PdfExtract a) {
        return pdf_extract(t, std::move(a.path), std::move(a.pages));
    });
    set_tool_body<CommandId::pdf_inspect>(
        table, [](PdfTools& t, commands::args::PdfInspect a) { return pdf_inspect(t, std::move(a.paths)); });
    set_tool_body<CommandId::pdf_pick>(table,
                                       [](PdfTools& t, commands::args::PdfPick a) { return pdf_pick(t, std::move(a.what)); });
    set_tool_body<CommandId::pdf_show>(
        table, [](PdfTools& t, commands::args::PdfShow a) { return pdf_show(t, std::move(a.path), a.reveal); });
    set_tool_body<CommandId::pdf_undo>(table,
                                       [](PdfTools& t, commands::args::PdfUndo a) { return pdf_undo(t, std::move(a.path)); });
}

}  // namespace norvik::pdftools
