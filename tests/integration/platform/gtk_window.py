#!/usr/bin/python3
'''A GTK 3 window on Wayland for the desktop tests: gtk_window.py APP_ID TITLE. Each line on standard input is its
new title; the window closes at the end of input.'''
import sys

import gi
gi.require_version('Gtk', '3.0')
from gi.repository import GLib, Gtk  # noqa: E402

app_id, title = sys.argv[1], sys.argv[2]
GLib.set_prgname(app_id)   # GTK gives the window this app_id
window = Gtk.Window(title=title)
window.set_default_size(320, 200)
window.connect('destroy', Gtk.main_quit)


def read(channel, condition):
    line = channel.readline()
    if not line:
        Gtk.main_quit()
        return False
    window.set_title(line.rstrip('\n'))
    return True


GLib.io_add_watch(GLib.IOChannel.unix_new(sys.stdin.fileno()), GLib.IO_IN | GLib.IO_HUP, read)
window.show_all()
Gtk.main()
