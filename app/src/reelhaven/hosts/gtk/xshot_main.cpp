// Saves a PNG of the whole X screen and prints how many distinct colours it holds, so that a test
// can tell a drawn page from an empty window.
#include <cstdio>
#include <set>

#include <gdk/gdk.h>
#include <gdk-pixbuf/gdk-pixbuf.h>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: reelhaven_xshot <file.png>\n");
        return 2;
    }
    if (!gdk_init_check(&argc, &argv)) {
        std::fprintf(stderr, "no display\n");
        return 1;
    }
    GdkWindow* root = gdk_get_default_root_window();
    const int w = gdk_window_get_width(root);
    const int h = gdk_window_get_height(root);
    GdkPixbuf* shot = gdk_pixbuf_get_from_window(root, 0, 0, w, h);
    if (!shot) {
        std::fprintf(stderr, "could not read the screen\n");
        return 1;
    }
    GError* error = nullptr;
    if (!gdk_pixbuf_save(shot, argv[1], "png", &error, nullptr)) {
        std::fprintf(stderr, "could not save: %s\n", error->message);
        g_error_free(error);
        return 1;
    }
    const int channels = gdk_pixbuf_get_n_channels(shot);
    const int stride = gdk_pixbuf_get_rowstride(shot);
    const guchar* px = gdk_pixbuf_read_pixels(shot);
    std::set<unsigned> colours;
    for (int y = 0; y < h; y += 2)
        for (int x = 0; x < w; x += 2) {
            const guchar* p = px + y * stride + x * channels;
            colours.insert((unsigned(p[0]) << 16) | (unsigned(p[1]) << 8) | p[2]);
        }
    std::printf("%dx%d colours %zu\n", w, h, colours.size());
    g_object_unref(shot);
    return 0;
}
