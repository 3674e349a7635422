#!/usr/bin/python3
# A GTK 3 window made of GTK's own widgets, for the tests that reach controls through the
# accessibility bus. Arguments: the window title, optionally a count of extra check boxes and a
# count of extra menu items (in a menu "More", as an editor's many menus hold them), and a time in
# ms after which the window, shown empty, gets its contents (as a program still starting fills its
# window after showing it). It
# prints "ready <X window id>" once shown, "clicked" when its button is pressed, "menu hello" when
# File > Say hello runs, "menu new window" for File > New Window (published with trailing spaces,
# as some programs do), "modal open" / "modal closed" around Help > About's modal dialog, and
# takes lines on standard input: "check <A|B> <0|1|2>" (unchecked, checked, mixed), "slow <ms>"
# (its loop stalls that long again and again, so that every call on the bus answers late; 0 ends
# it), "rename <name>" (the button's label), "grow <name>" (one more check box), "tab <0|1>" (the
# notebook's page), "close modal",
# "quit". A notebook's second page, not selected, holds "Tab Option".
import sys
import time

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
    late = int(sys.argv[4]) if len(sys.argv) > 4 else 0
    if not late:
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
    spaced = Gtk.MenuItem(label="New Window   ")
    spaced.connect("activate", lambda *_: say("menu new window"))
    menu.append(spaced)
    file_item.set_submenu(menu)
    bar.append(file_item)

    modal = {}

    def about(*_):
        dialog = Gtk.Dialog(title="About Probe", transient_for=window, modal=True)
        dialog.add_button("Close", Gtk.ResponseType.CLOSE)
        modal["dialog"] = dialog
        say("modal open")
        dialog.run()
        dialog.destroy()
        modal.pop("dialog", None)
        say("modal closed")

    help_item = Gtk.MenuItem(label="Help")
    help_menu = Gtk.Menu()
    about_item = Gtk.MenuItem(label="About")
    about_item.connect("activate", about)
    help_menu.append(about_item)
    help_item.set_submenu(help_menu)
    bar.append(help_item)

    more = int(sys.argv[3]) if len(sys.argv) > 3 else 0
    if more:
        more_item = Gtk.MenuItem(label="More")
        more_menu = Gtk.Menu()
        for i in range(more):
            more_menu.append(Gtk.MenuItem(label="Item %d" % i))
        more_item.set_submenu(more_menu)
        bar.append(more_item)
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

    notebook = Gtk.Notebook()
    notebook.append_page(Gtk.Label(label="First page"), Gtk.Label(label="Page One"))
    notebook.append_page(Gtk.CheckButton(label="Tab Option"), Gtk.Label(label="Page Two"))
    box.pack_start(notebook, False, False, 0)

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
        elif len(parts) == 2 and parts[0] == "slow":
            if "slow" in modal:
                GLib.source_remove(modal.pop("slow"))
            stall = int(parts[1]) / 1000.0
            if stall > 0:
                def stalled():
                    time.sleep(stall)
                    return True
                modal["slow"] = GLib.timeout_add(20, stalled)
            say("done")
        elif len(parts) >= 2 and parts[0] == "rename":
            button.set_label(line.strip().split(" ", 1)[1])
            say("done")
        elif len(parts) >= 2 and parts[0] == "grow":
            grown = Gtk.CheckButton(label=line.strip().split(" ", 1)[1])
            box.pack_start(grown, False, False, 0)
            grown.show()
            say("done")
        elif len(parts) == 2 and parts[0] == "tab":
            notebook.set_current_page(int(parts[1]))
            say("done")
        elif parts == ["close", "modal"]:
            if "dialog" in modal:
                modal["dialog"].response(Gtk.ResponseType.CLOSE)
        elif parts == ["quit"]:
            Gtk.main_quit()
        return True

    GLib.io_add_watch(sys.stdin, GLib.IO_IN | GLib.IO_HUP, command)

    def shown(*_):
        say("ready %d" % window.get_window().get_xid())
        return False

    window.connect("map-event", shown)
    window.show_all()
    if late:
        def fill():
            window.add(box)
            box.show_all()
            return False

        GLib.timeout_add(late, fill)
    Gtk.main()


main()
