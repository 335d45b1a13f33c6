#pragma once
// Deleters that let std::unique_ptr own what GLib and GIO hand out.
#include <gio/gio.h>
#include <glib.h>

namespace norvik::platform {

struct GErrorFree {
    void operator()(GError* e) const { g_error_free(e); }
};
struct GFree {
    void operator()(char* p) const { g_free(p); }
};
struct GObjectUnref {
    void operator()(gpointer p) const { g_object_unref(p); }
};

}  // namespace norvik::platform
