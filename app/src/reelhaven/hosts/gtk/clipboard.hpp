#pragma once
// The image on the system clipboard for the page ("plugin:clipboard|read_image"): WebKitGTK gives a
// pasted image no files in the paste event, so the page asks for it here. Answers
// {"type", "base64"} with the clipboard's own PNG bytes when it offers them, else the clipboard's
// image converted to PNG, or null when it holds no image.
#include <gtk/gtk.h>

#include "reelhaven/web/platform.hpp"

namespace reelhaven::hosts::gtk {

class ClipboardImage {
public:
    void offer(web::PlatformServices& platform);
    void read(dispatch::Responder reply);
};

} // namespace reelhaven::hosts::gtk
