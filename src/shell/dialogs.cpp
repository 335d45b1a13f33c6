/*
 * Shows the system's file chooser and reports the answer through a callback. Both pickers go
 * through run_chooser, which moves the work to the main thread, shows the dialog and returns at
 * once; the response handler later collects the paths and calls back. Inside the file a cancel is
 * an empty list and a choice with no local path is a list holding one empty path. pick_folder
 * passes that difference on, while pick_files drops it.
 */
#include "shell/dialogs.h"

#include <gtk/gtk.h>

#include "shell/main_thread.h"

namespace norvik::shell {
namespace {

using Paths = std::vector<std::filesystem::path>;

// A chosen item that is no local file (a network location) comes back as an
// empty path, so the caller can tell it from a cancel.

// Runs a native chooser and hands the chosen paths to `done`.
void run_chooser(std::string title, GtkFileChooserAction action, std::optional<FileFilter> filter, bool multiple,
                 std::function<void(std::expected<Paths, std::string>)> done) {
    // The captures own their data, because the caller's arguments may be gone by the time this
    // runs.
    on_main([title = std::move(title), action, filter = std::move(filter), multiple, done = std::move(done)] {
        GtkFileChooserNative* chooser =
            gtk_file_chooser_native_new(title.c_str(), nullptr, action, nullptr, nullptr);
        gtk_file_chooser_set_select_multiple(GTK_FILE_CHOOSER(chooser), multiple);
        gtk_file_chooser_set_local_only(GTK_FILE_CHOOSER(chooser), TRUE);
        if (filter) {
            GtkFileFilter* f = gtk_file_filter_new();
            gtk_file_filter_set_name(f, filter->name.c_str());
            for (const auto& p : filter->patterns) gtk_file_filter_add_pattern(f, p.c_str());
            // The new filter has a floating reference, which the chooser takes over here, so it
            // needs no unref.
            gtk_file_chooser_add_filter(GTK_FILE_CHOOSER(chooser), f);
        }
        // A C signal carries just a pointer, so the callback moves to the heap. The response
        // handler takes it into a unique_ptr and frees it, which means it may run just once per
        // dialog.
        auto* callback = new std::function<void(std::expected<Paths, std::string>)>(done);
        g_signal_connect(chooser, "response", G_CALLBACK(+[](GtkNativeDialog* dialog, gint response, gpointer data) {
                             std::unique_ptr<std::function<void(std::expected<Paths, std::string>)>> cb(
                                 static_cast<std::function<void(std::expected<Paths, std::string>)>*>(data));
                             Paths paths;
                             if (response == GTK_RESPONSE_ACCEPT) {
                                 // The list and each of its strings belong to the caller: the
                                 // strings are freed one by one after copying, then the list
                                 // itself.
                                 GSList* files = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(dialog));
                                 for (GSList* f = files; f; f = f->next) {
                                     paths.emplace_back(static_cast<char*>(f->data));
                                     g_free(f->data);
                                 }
                                 g_slist_free(files);
                                 // Accepted, yet without a local name: the empty path keeps this
                                 // apart from a cancel, which leaves the list empty.
                                 if (paths.empty()) paths.emplace_back();
                             }
                             // Drops the reference taken when the chooser was created; until now
                             // it kept the dialog alive after run_chooser had returned. The paths
                             // are copies, so the callback can still use them.
                             g_object_unref(dialog);
                             (*cb)(std::move(paths));
                         }),
                         callback);
        gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
    });
}

}  // namespace

void pick_folder(std::string title,
                 std::function<void(std::expected<std::optional<std::filesystem::path>, std::string>)> done) {
    run_chooser(std::move(title), GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, std::nullopt, false,
                [done = std::move(done)](std::expected<Paths, std::string> r) {
                    if (!r) return done(std::unexpected(r.error()));
                    // The order matters: front() on the empty list of a cancel would be undefined.
                    if (r->empty()) return done(std::optional<std::filesystem::path>{});
                    // An empty path: the choice was no local folder.
                    done(std::optional<std::filesystem::path>{r->front()});
                });
}

void pick_files(std::string title, FileFilter filter, bool multiple,
                std::function<void(std::expected<Paths, std::string>)> done) {
    run_chooser(std::move(title), GTK_FILE_CHOOSER_ACTION_OPEN, std::move(filter), multiple,
                [done = std::move(done)](std::expected<Paths, std::string> r) {
                    // Removes the empty marker path, so a choice with nothing local reaches the
                    // caller as an empty list, just like a cancel.
                    if (r) std::erase_if(*r, [](const std::filesystem::path& p) { return p.empty(); });
                    done(std::move(r));
                });
}

}  // namespace norvik::shell
