#pragma once
// The bodies of the PDF tools page's commands in the command table. Each
// finds the managed `PdfTools` state; `pdf_can_pick` is answered by the
// dispatcher itself.
namespace norvik::commands {
class CommandTable;
}

namespace norvik::pdftools {

void register_pdf_tools_commands(commands::CommandTable& table);

}  // namespace norvik::pdftools
