// Renders an SVG picture to a PNG of a given square size, through the
// toolkit's image loaders: render_icon <in.svg> <size> <out.png>. Used to
// make the launcher's PNGs at build time, and the committed tray icon PNGs
// (16, 20 and 24 px from icons/norvik-small.svg, 32 px from icons/norvik.svg).
#include <cstdio>
#include <cstdlib>

#include <gdk-pixbuf/gdk-pixbuf.h>

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "uso: %s <in.svg> <lato> <out.png>\n", argv[0]);
        return 2;
    }
    const int size = std::atoi(argv[2]);
    GError* error = nullptr;
    GdkPixbuf* pixbuf = gdk_pixbuf_new_from_file_at_size(argv[1], size, size, &error);
    if (!pixbuf) {
        std::fprintf(stderr, "%s: %s\n", argv[1], error->message);
        return 1;
    }
    const bool saved = gdk_pixbuf_save(pixbuf, argv[3], "png", &error, nullptr);
    g_object_unref(pixbuf);
    if (!saved) {
        std::fprintf(stderr, "%s: %s\n", argv[3], error->message);
        return 1;
    }
    return 0;
}
