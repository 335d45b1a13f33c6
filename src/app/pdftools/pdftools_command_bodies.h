#pragma once
// The PDF tools in the application: their managed state with its neighbours,
// the commands of the PDF tools page, and the page's window.
#include <expected>
#include <string>

namespace norvik::app {

class App;

// Registers the PDF tools' state and the bodies of their commands.
void manage_pdf_tools(App& app);

// Opens the PDF tools window, or brings it forward (the menus' item).
std::expected<void, std::string> open_pdf_tools_window(App& app);

}  // namespace norvik::app
