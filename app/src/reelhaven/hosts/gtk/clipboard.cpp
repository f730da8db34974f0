/*
 * Answers the page's request for the clipboard image through a chain of GTK callbacks. read() asks
 * for PNG bytes; on_png answers with them or asks GTK for a decoded image, which on_image encodes
 * as PNG. The reply travels along as one heap object passed as plain callback data, and answer()
 * both resolves and frees it, so each path must end in exactly one call of answer().
 */
#include "reelhaven/hosts/gtk/clipboard.hpp"

#include <string>

namespace reelhaven::hosts::gtk {

namespace {

struct Pending {
    dispatch::Responder reply;
};

void answer(Pending* pending, const char* type, const guchar* bytes, gsize size) {
    nlohmann::json out = nullptr;
    // No bytes leaves the JSON value null, which tells the page there is no image.
    if (bytes && size > 0) {
        gchar* text = g_base64_encode(bytes, size);
        out = {{"type", type}, {"base64", text}};
        g_free(text);
    }
    pending->reply.resolve(out.dump());
    delete pending;
}

// Any other image type the clipboard offers, as GTK reads it, written out as PNG.
void on_image(GtkClipboard*, GdkPixbuf* pixbuf, gpointer data) {
    auto* pending = static_cast<Pending*>(data);
    gchar* buffer = nullptr;
    gsize size = 0;
    if (!pixbuf || !gdk_pixbuf_save_to_buffer(pixbuf, &buffer, &size, "png", nullptr, nullptr)) {
        answer(pending, "image/png", nullptr, 0);
        return;
    }
    answer(pending, "image/png", reinterpret_cast<const guchar*>(buffer), size);
    // Freed only after answer() has encoded the bytes, since it reads them from this buffer.
    g_free(buffer);
}

// PNG bytes as the copying program put them, unchanged.
void on_png(GtkClipboard* clipboard, GtkSelectionData* selection, gpointer data) {
    // GTK reports a negative length when the clipboard cannot supply the type; zero is treated the
    // same way, and pending passes on untouched to the second request.
    const gint length = selection ? gtk_selection_data_get_length(selection) : -1;
    if (length > 0) {
        answer(static_cast<Pending*>(data), "image/png", gtk_selection_data_get_data(selection),
               static_cast<gsize>(length));
        return;
    }
    gtk_clipboard_request_image(clipboard, on_image, data);
}

} // namespace

void ClipboardImage::offer(web::PlatformServices& platform) {
    platform.offer("plugin:clipboard|read_image",
                   [this](const nlohmann::json&, dispatch::Responder reply) { read(std::move(reply)); });
}

void ClipboardImage::read(dispatch::Responder reply) {
    GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
    gtk_clipboard_request_contents(clipboard, gdk_atom_intern_static_string("image/png"), on_png,
                                   new Pending{std::move(reply)});
}

} // namespace reelhaven::hosts::gtk
