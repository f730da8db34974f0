/*
 * Follows a drag through the view's GTK signals and sends the page a JSON record for each stage.
 * The first motion becomes "enter", later ones "over", and a leave is held back briefly because a
 * drop may follow it. The paths arrive through a separate signal, before or after the drop, so
 * "drop" is sent by whichever of on_drop and on_data completes the pair. The handlers ask for no
 * data themselves and let the view's own handling go on.
 */
#include "reelhaven/hosts/gtk/drag.hpp"

#include <nlohmann/json.hpp>

namespace reelhaven::hosts::gtk {

DragReporter::DragReporter(GtkWidget* view, Send send) : view_(view), send_(std::move(send)) {
    // The view may go before this reporter (it dies with the window).
    g_object_add_weak_pointer(G_OBJECT(view_), reinterpret_cast<gpointer*>(&view_));
    // Ours run before the view's own handlers, which still see every drag.
    g_signal_connect(view_, "drag-motion", G_CALLBACK(&DragReporter::on_motion), this);
    g_signal_connect(view_, "drag-leave", G_CALLBACK(&DragReporter::on_leave), this);
    g_signal_connect(view_, "drag-drop", G_CALLBACK(&DragReporter::on_drop), this);
    g_signal_connect(view_, "drag-data-received", G_CALLBACK(&DragReporter::on_data), this);
}

DragReporter::~DragReporter() {
    // The timer holds a bare pointer to this object and would otherwise fire after its end.
    if (pending_leave_) g_source_remove(pending_leave_);
    // The weak pointer has set view_ to null if the view went first; its signal connections went
    // with it.
    if (view_) {
        g_signal_handlers_disconnect_by_data(view_, this);
        g_object_remove_weak_pointer(G_OBJECT(view_), reinterpret_cast<gpointer*>(&view_));
    }
}

// The flags decide which keys appear, so an empty list can still be reported: "enter" carries
// "paths":[] while "over" has no such key. "leave" is just {"type":"leave"}.
std::string DragReporter::record(std::string_view type, const std::vector<std::string>& paths, bool with_paths, int x,
                                 int y, bool with_position) {
    nlohmann::ordered_json r;
    r["type"] = std::string(type);
    if (with_paths) r["paths"] = paths;
    if (with_position) r["position"] = {{"x", x}, {"y", y}};
    return r.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

gboolean DragReporter::on_motion(GtkWidget* widget, GdkDragContext*, gint x, gint y, guint, gpointer self) {
    auto* d = static_cast<DragReporter*>(self);
    const int scale = gtk_widget_get_scale_factor(widget);
    // GTK gives logical pixels: at scale factor 2, x = 100 is reported as 200.
    d->x_ = x * scale;
    d->y_ = y * scale;
    // The drag is back before the delay ran out, so the leave is dropped and the page sees "over"
    // rather than a second "enter".
    if (d->pending_leave_) {
        g_source_remove(d->pending_leave_);
        d->pending_leave_ = 0;
    }
    if (!d->inside_) {
        d->inside_ = true;
        d->dropped_ = false;
        // Paths from an earlier drag must not reach this one's drop.
        d->paths_.clear();
        d->have_paths_ = false;
        d->send_(record("enter", {}, true, d->x_, d->y_, true));
    } else {
        d->send_(record("over", {}, false, d->x_, d->y_, true));
    }
    return FALSE;
}

void DragReporter::on_leave(GtkWidget*, GdkDragContext*, guint, gpointer self) {
    auto* d = static_cast<DragReporter*>(self);
    // GTK also leaves right before a drop: wait a moment to tell the two apart.
    if (!d->pending_leave_) d->pending_leave_ = g_timeout_add(60, &DragReporter::send_leave, d);
}

gboolean DragReporter::send_leave(gpointer self) {
    auto* d = static_cast<DragReporter*>(self);
    // The source ends with this call, so its id must be forgotten before anything tries to remove
    // it.
    d->pending_leave_ = 0;
    if (d->inside_ && !d->dropped_) d->send_(record("leave", {}, false, 0, 0, false));
    d->inside_ = false;
    return G_SOURCE_REMOVE;
}

gboolean DragReporter::on_drop(GtkWidget* widget, GdkDragContext*, gint x, gint y, guint, gpointer self) {
    auto* d = static_cast<DragReporter*>(self);
    const int scale = gtk_widget_get_scale_factor(widget);
    d->x_ = x * scale;
    d->y_ = y * scale;
    d->dropped_ = true;
    if (d->pending_leave_) {
        g_source_remove(d->pending_leave_);
        d->pending_leave_ = 0;
    }
    // Without paths yet, dropped_ stays set and on_data sends the record when they come.
    if (d->have_paths_) d->send_drop();
    return FALSE;
}

void DragReporter::send_drop() {
    send_(record("drop", paths_, true, x_, y_, true));
    // Cleared so that further data does not send the drop twice, and so that the next motion
    // starts with "enter".
    dropped_ = false;
    inside_ = false;
    paths_.clear();
    have_paths_ = false;
}

void DragReporter::on_data(GtkWidget*, GdkDragContext*, gint, gint, GtkSelectionData* data, guint, guint,
                           gpointer self) {
    auto* d = static_cast<DragReporter*>(self);
    if (!d->have_paths_) {
        if (gchar** uris = gtk_selection_data_get_uris(data)) {
            for (gchar** u = uris; *u; ++u) {
                if (gchar* path = g_filename_from_uri(*u, nullptr, nullptr)) {
                    d->paths_.emplace_back(path);
                    g_free(path);
                }
            }
            g_strfreev(uris);
        }
        // Set even when the data held no URIs, so the drop is still reported, with an empty list.
        d->have_paths_ = true;
    }
    if (d->dropped_) d->send_drop();
}

} // namespace reelhaven::hosts::gtk
