#!/usr/bin/python3
# A GTK 3 window made of GTK's own widgets, for the tests that reach controls through the
# accessibility bus. Arguments: the window title. It prints "ready <X window id>" once shown,
# "clicked" when its button is pressed, "menu hello" when File > Say hello runs, and takes
# lines on standard input: "check <A|B> <0|1|2>" (unchecked, checked, mixed), "quit".
import sys

import gi

gi.require_version("Gtk", "3.0")
gi.require_version("GdkX11", "3.0")
from gi.repository import GLib, Gtk  # noqa: E402


def say(text):
    print(text, flush=True)


def main():
    title = sys.argv[1] if len(sys.argv) > 1 else "Probe GTK"
    window = Gtk.Window(title=title)
    window.set_default_size(360, 240)
    window.move(40, 40)
    window.connect("destroy", Gtk.main_quit)
    box = Gtk.Box(orientation=Gtk.Orientation.VERTICAL, spacing=4)
    window.add(box)

    bar = Gtk.MenuBar()
    file_item = Gtk.MenuItem(label="File")
    menu = Gtk.Menu()
    hello = Gtk.MenuItem(label="Say hello")
    hello.connect("activate", lambda *_: say("menu hello"))
    menu.append(hello)
    other = Gtk.MenuItem(label="Say goodbye")
    other.connect("activate", lambda *_: say("menu goodbye"))
    menu.append(other)
    file_item.set_submenu(menu)
    bar.append(file_item)
    box.pack_start(bar, False, False, 0)

    boxes = {}
    for name in ("A", "B"):
        check = Gtk.CheckButton(label="Option " + name)
        box.pack_start(check, False, False, 0)
        boxes[name] = check

    extra = int(sys.argv[2]) if len(sys.argv) > 2 else 0
    if extra:
        grid = Gtk.FlowBox()
        for i in range(extra):
            grid.add(Gtk.CheckButton(label="Extra %d" % i))
        scroller = Gtk.ScrolledWindow()
        scroller.add(grid)
        box.pack_start(scroller, True, True, 0)

    button = Gtk.Button(label="Press me")
    button.connect("clicked", lambda *_: say("clicked"))
    box.pack_start(button, False, False, 0)

    entry = Gtk.Entry()
    entry.set_text("start")
    box.pack_start(entry, False, False, 0)

    def command(source, condition):
        line = sys.stdin.readline()
        if not line:
            Gtk.main_quit()
            return False
        parts = line.split()
        if len(parts) == 3 and parts[0] == "check" and parts[1] in boxes:
            check = boxes[parts[1]]
            check.set_inconsistent(parts[2] == "2")
            check.set_active(parts[2] == "1")
            say("done")
        elif parts == ["quit"]:
            Gtk.main_quit()
        return True

    GLib.io_add_watch(sys.stdin, GLib.IO_IN | GLib.IO_HUP, command)

    def shown(*_):
        say("ready %d" % window.get_window().get_xid())
        return False

    window.connect("map-event", shown)
    window.show_all()
    Gtk.main()


main()
