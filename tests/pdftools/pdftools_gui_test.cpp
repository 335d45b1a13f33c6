// The PDF tools page in the real shell on the test display, in the window the
// menus open: files dropped on the window reach the native tools, and the new
// PDF lands beside them.
#include <gtk/gtk.h>

#include <gtest/gtest.h>

#include "core/language.h"
#include "desktop/host/shell_window_host.h"
#include "desktop/menu/tool_windows.h"
#include "pdftools/pdf_fixtures.h"
#include "pdftools/run/command_bodies.h"
#include "pdftools/run/pdf_tools.h"
#include "shell/gui_support.h"
#include "support/test_env.h"

namespace norvik::pdftools {
namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;

class PdfToolsPageTest : public test::ShellFixture {
protected:
    void SetUp() override {
        set_ui_language(Language::it);
        test::ShellFixture::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        tools = std::make_shared<PdfTools>(*runtime, accepted);
        tools->portable = [] { return true; };  // undo deletes: no Trash involved
        states.manage(tools);
        register_pdf_tools_commands(*table);
        // In the program the setup step makes the application state ready.
        table->set_app_state_ready([] { return true; });
        // The window as the pet's menu and the tray open it.
        shell::WindowDecl decl = desktop::window_decl_of(desktop::tool_window_plan(desktop::MenuAction::PdfTools));
        decl.visible = true;
        ASSERT_TRUE(shell->open_window(decl));
        ASSERT_TRUE(wait_in_page("pdftools", "return document.querySelector('#tab-merge') !== null;"));
    }
    std::shared_ptr<PdfTools> tools;
};

TEST_F(PdfToolsPageTest, DroppedFilesBecomeOnePdfAndUndoTakesItBack) {
    test::make_pdf(tmp->path() / "Primo.pdf", 2);
    test::make_jpeg(tmp->path() / "foto.jpg", 60, 40);
    std::vector<std::string> uris;
    for (const char* name : {"foto.jpg", "Primo.pdf"}) uris.push_back("file://" + (tmp->path() / name).string());
    ASSERT_TRUE(shell->receive_drop_for_test("pdftools", uris, 40, 40));
    ASSERT_TRUE(wait_in_page("pdftools", "return document.querySelectorAll('.file-list li').length === 2;"));
    EXPECT_EQ(eval("pdftools", "return [...document.querySelectorAll('.entry-status')].map((s) => s.textContent);"),
              nlohmann::json({"Immagine", "2 pagine"}));
    eval("pdftools", "document.querySelector('.actions .btn.primary').click(); return true;");
    ASSERT_TRUE(wait_in_page("pdftools", "return document.querySelector('.result-name') !== null;", 60s));
    const fs::path made = tmp->path() / "foto e un altro.pdf";
    EXPECT_EQ(eval("pdftools", "return document.querySelector('.result-name').textContent;"), made.filename().string());
    EXPECT_TRUE(fs::exists(made));
    EXPECT_EQ(test::pdf_pages(made), 3);
    eval("pdftools", "[...document.querySelectorAll('.messages .btn')].at(-1).click(); return true;");
    ASSERT_TRUE(wait_in_page("pdftools", "return document.querySelector('.card-status').textContent === 'PDF eliminato.';"));
    EXPECT_FALSE(fs::exists(made));
    EXPECT_TRUE(fs::exists(tmp->path() / "Primo.pdf"));
}

// A file manager drops two PDFs on the drop zone ("Trascina qui i file"):
// both are listed with their pages, in the order of their names.
TEST_F(PdfToolsPageTest, PdfsDroppedOnTheDropZoneAreListed) {
    test::make_pdf(tmp->path() / "Uno.pdf", 1);
    test::make_pdf(tmp->path() / "Due.pdf", 3);
    const auto zone = eval("pdftools", "const r = document.querySelector('.dropzone').getBoundingClientRect(); "
                                       "return [r.left + r.width / 2, r.top + r.height / 2, window.innerWidth];");
    GtkWindow* window = nullptr;
    ASSERT_TRUE(test::pump_until([&] { return (window = test::shown_window_titled("Strumenti PDF – Norvik")) != nullptr; },
                                 30s));
    // The page's pixels to the window's: the engine zooms the page by the desktop's text size.
    const double k = gtk_widget_get_allocated_width(GTK_WIDGET(window)) * gtk_widget_get_scale_factor(GTK_WIDGET(window)) /
                     zone[2].get<double>();
    const auto id = shell->x11_window("pdftools");
    ASSERT_TRUE(id);
    const char* display = std::getenv("DISPLAY");
    ASSERT_TRUE(display);
    std::string output;
    const int dropped = test::run_pumping({test::required_path("NORVIK_XDND_DROP").string(), display, std::to_string(*id),
                                           std::to_string(static_cast<int>(zone[0].get<double>() * k)),
                                           std::to_string(static_cast<int>(zone[1].get<double>() * k)),
                                           (tmp->path() / "Uno.pdf").string(), (tmp->path() / "Due.pdf").string()},
                                          &output);
    EXPECT_EQ(dropped, 0) << output;
    ASSERT_TRUE(wait_in_page("pdftools", "return document.querySelectorAll('.file-list li').length === 2;"));
    EXPECT_EQ(eval("pdftools", "return [...document.querySelectorAll('.file-list li')].map((li) => "
                               "li.querySelector('.entry-name').textContent + ': ' + li.querySelector('.entry-status').textContent);"),
              nlohmann::json({"Due.pdf: 3 pagine", "Uno.pdf: 1 pagina"}));
}

TEST_F(PdfToolsPageTest, PathsNeverHandedOverAreRefusedInThePage) {
    test::make_pdf(tmp->path() / "nascosto.pdf", 1);
    const auto answer = eval("pdftools", "try { return { ok: await window.__NORVIK_SHELL__.invoke('pdf_inspect', "
                                         "{ paths: [path] }) }; } catch (e) { return { err: e }; }",
                             {{"path", (tmp->path() / "nascosto.pdf").string()}});
    EXPECT_EQ(answer.value("err", ""), "Si usano solo i file trascinati in questa finestra o scelti da qui.");
}

}  // namespace
}  // namespace norvik::pdftools
