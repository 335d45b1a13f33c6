// The program's icons show the pet the user knows, the orange squirrel: the
// tray's four embedded pictures and the launcher's drawing, read back as
// pixels at the sizes a desktop shows them.
#include <filesystem>

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>

#include "desktop/menu/tray_icon.h"

namespace norvik::test {
namespace {

struct Colours {
    int opaque = 0;
    int fur = 0;    // the pet's orange
    int cream = 0;  // its belly and muzzle
    int teal = 0;   // more green than red: no part of the squirrel
};

Colours colours_of(GdkPixbuf* pixbuf) {
    Colours c;
    const int channels = gdk_pixbuf_get_n_channels(pixbuf);
    const int stride = gdk_pixbuf_get_rowstride(pixbuf);
    const guchar* pixels = gdk_pixbuf_read_pixels(pixbuf);
    for (int y = 0; y < gdk_pixbuf_get_height(pixbuf); ++y) {
        for (int x = 0; x < gdk_pixbuf_get_width(pixbuf); ++x) {
            const guchar* p = pixels + y * stride + x * channels;
            if (channels == 4 && p[3] < 128) continue;
            ++c.opaque;
            const int r = p[0], g = p[1], b = p[2];
            if (r > 150 && g > 50 && g < 150 && b < 110) ++c.fur;
            if (r > 230 && g > 200 && b > 180) ++c.cream;
            if (g > r + 10) ++c.teal;
        }
    }
    return c;
}

void expect_squirrel(GdkPixbuf* pixbuf, int size, const std::string& what) {
    ASSERT_TRUE(pixbuf) << what;
    EXPECT_EQ(gdk_pixbuf_get_width(pixbuf), size) << what;
    EXPECT_EQ(gdk_pixbuf_get_height(pixbuf), size) << what;
    const Colours c = colours_of(pixbuf);
    // A figure that fills a good part of its square, mostly orange fur with
    // a cream belly, and nothing teal.
    EXPECT_GT(c.opaque, size * size / 3) << what;
    EXPECT_GT(c.fur * 2, c.opaque) << what << ": " << c.fur << " of " << c.opaque << " pixels are fur";
    EXPECT_GT(c.cream, 0) << what;
    EXPECT_EQ(c.teal, 0) << what;
}

TEST(ProgramIcons, TheTrayAndTheLauncherShowTheOrangeSquirrelAtEverySize) {
    for (const int size : {16, 20, 24, 32}) {
        const auto png = desktop::tray_icon_png(size);
        ASSERT_FALSE(png.empty()) << size;
        GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
        ASSERT_TRUE(gdk_pixbuf_loader_write(loader, png.data(), png.size(), nullptr));
        ASSERT_TRUE(gdk_pixbuf_loader_close(loader, nullptr));
        expect_squirrel(gdk_pixbuf_loader_get_pixbuf(loader), size, "tray " + std::to_string(size));
        g_object_unref(loader);
    }
    const std::filesystem::path icons = std::filesystem::path(NORVIK_TEST_SOURCE_DIR) / "icons";
    for (const int size : {16, 22, 24, 32, 48, 64, 128, 256}) {
        const auto source = icons / (size < 32 ? "norvik-small.svg" : "norvik.svg");
        GdkPixbuf* pixbuf = gdk_pixbuf_new_from_file_at_size(source.c_str(), size, size, nullptr);
        expect_squirrel(pixbuf, size, "launcher " + std::to_string(size));
        if (pixbuf) g_object_unref(pixbuf);
    }
}

}  // namespace
}  // namespace norvik::test
