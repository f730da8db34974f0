#!/usr/bin/python3
# A GTK window that offers the files named on its command line as a drag (text/uri-list), the way
# a file manager does. Usage: drag_source.py x y file...; prints "ready" once mapped.
import sys

import gi

gi.require_version("Gtk", "3.0")
gi.require_version("Gdk", "3.0")
from gi.repository import Gdk, Gio, GLib, Gtk  # noqa: E402

x, y = int(sys.argv[1]), int(sys.argv[2])
uris = [Gio.File.new_for_path(p).get_uri() for p in sys.argv[3:]]

window = Gtk.Window(title="rvh-drag-source")
window.set_default_size(200, 200)
window.move(x, y)
source = Gtk.EventBox()
source.add(Gtk.Label(label="drag me"))
source.drag_source_set(Gdk.ModifierType.BUTTON1_MASK, [], Gdk.DragAction.COPY)
source.drag_source_add_uri_targets()
source.connect("drag-data-get", lambda _w, _c, data, _i, _t: data.set_uris(uris))
window.add(source)
window.connect("destroy", Gtk.main_quit)


def mapped(*_):
    print("ready", flush=True)


window.connect("map-event", mapped)
window.show_all()
GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, 15, Gtk.main_quit)
Gtk.main()
