// The pet windows as the window manager and a person see them: their X
// properties, transparency under a compositor, and a real drag of a file
// onto the pet.
#include <fstream>

#include <gtk/gtk.h>

#include "commands/dispatcher.h"
#include "shell/gui_support.h"
#include "support/temp_dir.h"

namespace norvik::test {
namespace {
using nlohmann::json;
using namespace std::chrono_literals;

class PetWindow : public ShellFixture {
protected:
    std::string xprop(unsigned long xid) {
        std::string out;
        run_pumping({"xprop", "-id", std::to_string(xid)}, &out);
        return out;
    }
    // An opaque window of one colour, to look through the pet window at.
    GtkWidget* solid_window(int x, int y, int w, int h, const char* colour) {
        GtkWidget* win = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        gtk_window_set_decorated(GTK_WINDOW(win), FALSE);
        gtk_window_set_default_size(GTK_WINDOW(win), w, h);
        gtk_window_move(GTK_WINDOW(win), x, y);
        GtkCssProvider* css = gtk_css_provider_new();
        const std::string rule = std::string("window { background: ") + colour + "; }";
        gtk_css_provider_load_from_data(css, rule.c_str(), -1, nullptr);
        gtk_style_context_add_provider(gtk_widget_get_style_context(win), GTK_STYLE_PROVIDER(css),
                                       GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
        g_object_unref(css);
        gtk_widget_show_all(win);
        return win;
    }
    void show_pet_at(int x, int y) {
        open_test_page("wisp");
        shell->move_window("wisp", x, y);
        shell->show_window("wisp");
        ASSERT_TRUE(pump_until([&] { return shell->x11_window("wisp").has_value(); }, 5s));
        // Let the window manager place it and the compositor draw it.
        pump_for(800ms);
    }
};

TEST_F(PetWindow, PropertiesSeenByTheWindowManager) {
    show_pet_at(200, 200);
    const auto xid = shell->x11_window("wisp");
    ASSERT_TRUE(xid);
    const std::string props = xprop(*xid);
    for (auto state : {"_NET_WM_STATE_ABOVE", "_NET_WM_STATE_SKIP_TASKBAR", "_NET_WM_STATE_SKIP_PAGER"}) {
        EXPECT_NE(props.find(state), std::string::npos) << state << "\n" << props;
    }
    EXPECT_NE(props.find("_NET_WM_WINDOW_TYPE(ATOM) = _NET_WM_WINDOW_TYPE_UTILITY"), std::string::npos) << props;
    // Never takes the keyboard: the input hint is off.
    EXPECT_NE(props.find("Client accepts input or input focus: False"), std::string::npos) << props;
    // Sticky: on every desktop (window managers say so with the desktop
    // number all ones, some also with the sticky state).
    EXPECT_NE(props.find("_NET_WM_DESKTOP(CARDINAL) = 4294967295"), std::string::npos) << props;
    EXPECT_NE(props.find("WM_NAME(UTF8_STRING) = \"Norvik\""), std::string::npos) << props;
    // Undecorated through the Motif hints, and managed (not override-redirect).
    EXPECT_NE(props.find("_MOTIF_WM_HINTS"), std::string::npos) << props;
    std::string info;
    run_pumping({"xwininfo", "-id", std::to_string(*xid)}, &info);
    EXPECT_NE(info.find("Override Redirect State: no"), std::string::npos) << info;
    EXPECT_NE(info.find("Depth: 32"), std::string::npos) << info;
    EXPECT_NE(info.find("Width: 160"), std::string::npos) << info;
    EXPECT_NE(info.find("Height: 200"), std::string::npos) << info;
}

TEST_F(PetWindow, TransparentUnderTheCompositor) {
    GtkWidget* backdrop = solid_window(50, 50, 500, 500, "rgb(0,64,255)");
    show_pet_at(100, 100);
    // The screen as raw RGB bytes to read pixels from, and as a picture for a
    // person to look at beside the build.
    const auto raw = tmp->path() / "screen.rgb";
    ASSERT_EQ(run_pumping({"import", "-window", "root", "-depth", "8", "rgb:" + raw.string()}), 0);
    if (const char* bin = std::getenv("NORVIK_BINARY_DIR")) {
        run_pumping({"import", "-window", "root", (std::filesystem::path(bin) / "pet-window.png").string()});
    }
    const std::string bytes = read_file(raw);
    const int width = gdk_screen_get_width(gdk_screen_get_default());
    auto pixel = [&](int x, int y) {
        const std::size_t at = (static_cast<std::size_t>(y) * width + x) * 3;
        if (at + 3 > bytes.size()) return std::string("outside");
        char out[8];
        std::snprintf(out, sizeof out, "#%02X%02X%02X", static_cast<unsigned char>(bytes[at]),
                      static_cast<unsigned char>(bytes[at + 1]), static_cast<unsigned char>(bytes[at + 2]));
        return std::string(out);
    };
    const auto rect = shell->window_rect("wisp");
    ASSERT_TRUE(rect);
    // Through the empty parts of the page the backdrop shows; the page's
    // square is drawn opaque.
    EXPECT_EQ(pixel(rect->x + 5, rect->y + 5), "#0040FF");
    EXPECT_EQ(pixel(rect->x + 150, rect->y + 190), "#0040FF");
    EXPECT_EQ(pixel(rect->x + 80, rect->y + 100), "#FF0000");
    gtk_widget_destroy(backdrop);
}

// A window offering one file to drag, like a file manager does.
struct DragSource {
    GtkWidget* window = nullptr;
    std::string uri;
};

void offer_uri(GtkWidget*, GdkDragContext*, GtkSelectionData* data, guint, guint, gpointer p) {
    const auto* s = static_cast<DragSource*>(p);
    gchar* uris[] = {const_cast<gchar*>(s->uri.c_str()), nullptr};
    gtk_selection_data_set_uris(data, uris);
}

TEST_F(PetWindow, DroppedFilesAreAcceptedBeforeThePageHearsOfThem) {
    const auto file = tmp->path() / "fattura luglio.pdf";
    write_file(file, "%PDF-1.4\n");
    // The page's command checks what the shell accepted by the time it runs.
    table->set_body<commands::CommandId::drop_files>(
        [this](commands::CallContext, commands::args::DropFiles a) -> asio::awaitable<commands::CommandResult> {
            for (const auto& p : a.paths) {
                if (!accepted->contains(p)) co_return std::unexpected("not accepted: " + p);
            }
            co_return json(a.paths.size());
        });
    show_pet_at(100, 100);

    DragSource source;
    gchar* uri = g_filename_to_uri(file.c_str(), nullptr, nullptr);
    source.uri = uri;
    g_free(uri);
    source.window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_decorated(GTK_WINDOW(source.window), FALSE);
    gtk_window_set_default_size(GTK_WINDOW(source.window), 120, 120);
    gtk_window_move(GTK_WINDOW(source.window), 700, 100);
    GtkWidget* box = gtk_event_box_new();
    gtk_container_add(GTK_CONTAINER(source.window), box);
    static const GtkTargetEntry kTargets[] = {{const_cast<gchar*>("text/uri-list"), 0, 0}};
    gtk_drag_source_set(box, GDK_BUTTON1_MASK, kTargets, 1, GDK_ACTION_COPY);
    g_signal_connect(box, "drag-data-get", G_CALLBACK(offer_uri), &source);
    gtk_widget_show_all(source.window);
    pump_for(500ms);

    const auto pet = shell->window_rect("wisp");
    ASSERT_TRUE(pet);
    const std::string tx = std::to_string(pet->x + 80), ty = std::to_string(pet->y + 100);
    ASSERT_EQ(run_pumping({"xdotool", "mousemove", "760", "160", "mousedown", "1", "sleep", "0.2", "mousemove", "780",
                           "180", "sleep", "0.2", "mousemove", "500", "180", "sleep", "0.2", "mousemove", tx, ty,
                           "sleep", "0.3", "mousemove", std::to_string(pet->x + 82), std::to_string(pet->y + 102),
                           "sleep", "0.3", "mouseup", "1"}),
              0);
    ASSERT_TRUE(wait_in_page("wisp", "return window.shellTest.dropCalls.length === 1;"))
        << eval("wisp", "return window.shellTest.drags;").dump();
    EXPECT_EQ(eval("wisp", "return window.shellTest.dropCalls[0];"), json({{"ok", 1}}));
    const json drags = eval("wisp", "return window.shellTest.drags.map(d => d.type);");
    EXPECT_EQ(drags.front(), "enter") << drags.dump();
    EXPECT_EQ(drags.back(), "drop") << drags.dump();
    EXPECT_EQ(eval("wisp", "return window.shellTest.drags.at(-1).paths;"), json::array({file.string()}));
    EXPECT_TRUE(accepted->contains(file));
    // The page never navigated to the file.
    EXPECT_EQ(eval("wisp", "return location.href;"), json("norvik://localhost/shelltest.html"));
    gtk_widget_destroy(source.window);
}

}  // namespace
}  // namespace norvik::test
