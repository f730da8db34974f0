#pragma once
// Files dragged over the view, reported to the page as records {type, paths, position}: "enter",
// "over", "drop" (with the absolute paths, in order) and "leave". Positions are physical pixels of
// the view. The page itself never sees the paths of dropped files, so they come from here.
#include <functional>
#include <string>
#include <vector>

#include <gtk/gtk.h>

namespace reelhaven::hosts::gtk {

class DragReporter {
public:
    using Send = std::function<void(const std::string& record)>;
    DragReporter(GtkWidget* view, Send send);
    ~DragReporter();

    static std::string record(std::string_view type, const std::vector<std::string>& paths, bool with_paths, int x,
                              int y, bool with_position);

private:
    static gboolean on_motion(GtkWidget*, GdkDragContext*, gint x, gint y, guint time, gpointer self);
    static void on_leave(GtkWidget*, GdkDragContext*, guint time, gpointer self);
    static gboolean on_drop(GtkWidget*, GdkDragContext*, gint x, gint y, guint time, gpointer self);
    static void on_data(GtkWidget*, GdkDragContext*, gint x, gint y, GtkSelectionData* data, guint info, guint time,
                        gpointer self);
    static gboolean send_leave(gpointer self);
    void send_drop();

    GtkWidget* view_;
    Send send_;
    bool inside_ = false;
    bool dropped_ = false;
    // The view asks for the drag's data while it moves, and may not ask again at the drop: the
    // paths are kept from the first answer of this drag.
    std::vector<std::string> paths_;
    bool have_paths_ = false;
    int x_ = 0, y_ = 0;
    guint pending_leave_ = 0;
};

} // namespace reelhaven::hosts::gtk
