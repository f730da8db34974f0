#pragma once
// The page's open and save dialogs ("plugin:dialog|open", "plugin:dialog|save") as native file
// choosers. A cancelled dialog answers null; a choice answers the path, or a list with "multiple".
#include <gtk/gtk.h>

#include "reelhaven/web/platform.hpp"

namespace reelhaven::hosts::gtk {

class Dialogs {
public:
    explicit Dialogs(GtkWindow* parent) : parent_(parent) {}
    void offer(web::PlatformServices& platform);
    void show(const nlohmann::json& args, dispatch::Responder reply, bool save);

private:
    GtkWindow* parent_;
};

// "*.[mM][kK][vV]": extensions match in either case.
std::string any_case_pattern(std::string_view extension);

} // namespace reelhaven::hosts::gtk
