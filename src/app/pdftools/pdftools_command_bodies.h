#pragma once
// The PDF tools in the application: their managed state with its neighbours
// and the commands of the PDF tools page (its window is the menus' tool
// window).
namespace norvik::app {

class App;

// Registers the PDF tools' state and the bodies of their commands.
void manage_pdf_tools(App& app);

}  // namespace norvik::app
