// What the toolkit shows for a page in the real shell on the test display,
// driven by real clicks: the menu of a right click (a text field's edit
// items in the user's language, nothing of the engine's own menu) and the
// drop-down list of a page's select, in the pages' accent.
#include <gtk/gtk.h>

#include "core/language.h"
#include "shell/gui_support.h"

namespace norvik::test {
namespace {
using namespace std::chrono_literals;

struct MenuItem {
    std::string label;
    bool sensitive = false;
    bool operator==(const MenuItem&) const = default;
};
using Menu = std::vector<MenuItem>;

std::ostream& operator<<(std::ostream& out, const MenuItem& item) {
    return out << item.label << (item.sensitive ? "" : " (off)");
}

class PageControls : public ShellFixture {
protected:
    void SetUp() override {
        ShellFixture::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        // Every menu that opens is recorded as it maps, however briefly.
        map_hook_ = g_signal_add_emission_hook(g_signal_lookup("map", GTK_TYPE_WIDGET), 0, record_menu, this, nullptr);
        open_test_page("reminders");
        eval("reminders", "document.body.insertAdjacentHTML('afterbegin', '<p><span id=\"words\" style=\"font-size:20px\">"
                    "Parole da copiare</span></p><input id=\"field\" class=\"field\" style=\"width:200px\">"
                    "<select id=\"choice\" style=\"margin-left:20px\"><option>Uno</option><option>Due</option>"
                    "<option>Tre</option></select>'); return true;");
        shell->show_window("reminders");
        ASSERT_TRUE(pump_until([&] { return shown_window_titled("Norvik – reminders") != nullptr; }, 30s));
        const auto xid = shell->x11_window("reminders");
        ASSERT_TRUE(xid);
        xid_ = *xid;
        ASSERT_TRUE(pump_until([&] {
            std::string info;
            run_pumping({"xwininfo", "-id", std::to_string(xid_)}, &info);
            return info.find("Map State: IsViewable") != std::string::npos;
        }, 30s));
    }
    void TearDown() override {
        if (map_hook_) g_signal_remove_emission_hook(g_signal_lookup("map", GTK_TYPE_WIDGET), map_hook_);
        ShellFixture::TearDown();
    }

    static gboolean record_menu(GSignalInvocationHint*, guint, const GValue* params, gpointer self) {
        auto* widget = GTK_WIDGET(g_value_get_object(&params[0]));
        if (!GTK_IS_MENU(widget)) return TRUE;
        Menu menu;
        GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
        for (GList* l = children; l; l = l->next) {
            if (!GTK_IS_MENU_ITEM(l->data) || GTK_IS_SEPARATOR_MENU_ITEM(l->data)) {
                menu.push_back({"—", false});
                continue;
            }
            const char* label = gtk_menu_item_get_label(GTK_MENU_ITEM(l->data));
            menu.push_back({label ? label : "", gtk_widget_get_sensitive(GTK_WIDGET(l->data)) != FALSE});
        }
        g_list_free(children);
        auto* test = static_cast<PageControls*>(self);
        test->menus_.push_back(std::move(menu));
        test->open_menu_ = GTK_MENU(widget);
        return TRUE;
    }

    // A click with `button` at the middle of the element, as the pointer
    // makes it.
    void click(const std::string& selector, int button) {
        const auto box = eval("reminders", "const r = document.querySelector(s).getBoundingClientRect(); "
                                     "return [r.left + r.width / 2, r.top + r.height / 2, window.innerWidth];",
                              {{"s", selector}});
        GtkWindow* window = shown_window_titled("Norvik – reminders");
        ASSERT_TRUE(window);
        const double k = gtk_widget_get_allocated_width(GTK_WIDGET(window)) / box[2].get<double>();
        const int x = static_cast<int>(box[0].get<double>() * k), y = static_cast<int>(box[1].get<double>() * k);
        EXPECT_EQ(run_pumping({"xdotool", "mousemove", "--window", std::to_string(xid_), std::to_string(x),
                               std::to_string(y), "click", std::to_string(button)}),
                  0);
    }
    // The menus opened so far, once there are `count` of them; the open one is closed.
    std::vector<Menu> menus_once(std::size_t count) {
        EXPECT_TRUE(pump_until([&] { return menus_.size() >= count; }, 30s)) << menus_.size() << " menus opened";
        if (open_menu_) gtk_menu_popdown(open_menu_);
        open_menu_ = nullptr;
        return menus_;
    }
    // The list a select opened beside the page: the toolkit's tree view in a
    // window attached to the page's view.
    GtkWidget* open_list() {
        GtkWidget* found = nullptr;
        pump_until([&] {
            GList* windows = gtk_window_list_toplevels();
            for (GList* l = windows; l && !found; l = l->next) {
                if (!gtk_widget_get_mapped(GTK_WIDGET(l->data)) || !gtk_window_get_attached_to(GTK_WINDOW(l->data))) continue;
                found = find_tree(GTK_WIDGET(l->data));
            }
            g_list_free(windows);
            return found != nullptr;
        }, 30s);
        return found;
    }
    static GtkWidget* find_tree(GtkWidget* widget) {
        if (GTK_IS_TREE_VIEW(widget)) return widget;
        if (!GTK_IS_CONTAINER(widget)) return nullptr;
        GtkWidget* found = nullptr;
        GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
        for (GList* l = children; l && !found; l = l->next) found = find_tree(GTK_WIDGET(l->data));
        g_list_free(children);
        return found;
    }
    // The colours of a chosen row of the list, as "#rrggbb on #rrggbb".
    static std::string chosen_row_colours(GtkWidget* tree) {
        GtkStyleContext* style = gtk_widget_get_style_context(tree);
        gtk_style_context_save(style);
        gtk_style_context_set_state(style, GTK_STATE_FLAG_SELECTED);
        GdkRGBA* background = nullptr;
        GdkRGBA text{};
        gtk_style_context_get(style, GTK_STATE_FLAG_SELECTED, GTK_STYLE_PROPERTY_BACKGROUND_COLOR, &background, nullptr);
        gtk_style_context_get_color(style, GTK_STATE_FLAG_SELECTED, &text);
        gtk_style_context_restore(style);
        const auto hex = [](const GdkRGBA& c) {
            char out[8];
            std::snprintf(out, sizeof out, "#%02x%02x%02x", static_cast<int>(c.red * 255 + 0.5),
                          static_cast<int>(c.green * 255 + 0.5), static_cast<int>(c.blue * 255 + 0.5));
            return std::string(out);
        };
        std::string shown = hex(text) + " on " + (background ? hex(*background) : std::string("nothing"));
        if (background) gdk_rgba_free(background);
        return shown;
    }

    unsigned long xid_ = 0;
    gulong map_hook_ = 0;
    std::vector<Menu> menus_;
    GtkMenu* open_menu_ = nullptr;
};

// A right click on words opens nothing; on the field it opens Cut, Copy and
// Paste (Cut and Copy only with something selected to take); on selected
// words it opens Copy. In the user's language at the moment of the click.
TEST_F(PageControls, ARightClickOffersTheEditItemsOfTextAndNothingElse) {
    struct Case {
        Language language;
        std::array<const char*, 3> labels;
    };
    for (const Case& c : {Case{Language::it, {"_Taglia", "_Copia", "_Incolla"}}, Case{Language::en, {"Cu_t", "_Copy", "_Paste"}}}) {
        SCOPED_TRACE(language_tag(c.language));
        LanguageOverride language(c.language);
        menus_.clear();
        eval("reminders", "const f = document.querySelector('#field'); f.value = ''; window.getSelection().removeAllRanges(); "
                    "return true;");
        click("#words", 3);  // words without a selection: no menu
        click("#field", 3);
        auto menus = menus_once(1);
        ASSERT_EQ(menus.size(), 1u) << "only the field opened a menu";
        const Menu field_menu = menus[0];
        ASSERT_EQ(field_menu.size(), 3u);
        EXPECT_EQ(field_menu[0], (MenuItem{c.labels[0], false})) << "nothing to cut";
        EXPECT_EQ(field_menu[1], (MenuItem{c.labels[1], false})) << "nothing to copy";
        EXPECT_EQ(field_menu[2].label, c.labels[2]);

        eval("reminders", "const f = document.querySelector('#field'); f.value = 'da tagliare da tagliare da tagliare'; f.focus(); f.select(); return true;");
        click("#field", 3);
        menus = menus_once(2);
        EXPECT_EQ(menus[1], (Menu{{c.labels[0], true}, {c.labels[1], true}, {c.labels[2], field_menu[2].sensitive}}));

        eval("reminders", "document.querySelector('#field').blur(); "
                    "window.getSelection().selectAllChildren(document.querySelector('#words')); return true;");
        click("#words", 3);
        menus = menus_once(3);
        EXPECT_EQ(menus[2], (Menu{{c.labels[1], true}}));
    }
}

// The list of a select highlights its chosen row in the pages' orange, the
// light scheme's or the dark one's as the desktop turns.
TEST_F(PageControls, ASelectsListHighlightsInThePagesAccent) {
    GtkSettings* settings = gtk_settings_get_default();
    struct Case {
        gboolean dark;
        const char* colours;
    };
    for (const Case& c : {Case{FALSE, "#ffffff on #c9481a"}, Case{TRUE, "#1a1a1a on #f07a45"}, Case{FALSE, "#ffffff on #c9481a"}}) {
        SCOPED_TRACE(c.dark ? "dark" : "light");
        g_object_set(settings, "gtk-application-prefer-dark-theme", c.dark, nullptr);
        click("#choice", 1);
        GtkWidget* list = open_list();
        ASSERT_TRUE(list) << "the select opened no list";
        EXPECT_EQ(chosen_row_colours(list), c.colours);
        // The engine destroys the list's window once it closes.
        GtkWidget* popup = gtk_widget_get_toplevel(list);
        g_object_add_weak_pointer(G_OBJECT(popup), reinterpret_cast<gpointer*>(&popup));
        EXPECT_EQ(run_pumping({"xdotool", "key", "Escape"}), 0);
        ASSERT_TRUE(pump_until([&] { return !popup || !gtk_widget_get_mapped(popup); }, 30s)) << "the list stayed open";
        if (popup) g_object_remove_weak_pointer(G_OBJECT(popup), reinterpret_cast<gpointer*>(&popup));
    }
}

}  // namespace
}  // namespace norvik::test
