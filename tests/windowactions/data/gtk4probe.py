#!/usr/bin/python3
# A GTK 4 window made of GTK's own widgets, for the tests that reach controls through the
# accessibility bus. Argument: the window title. It prints "ready <X window id>" once shown,
# "clicked" when "Press me" is pressed, "key <label>" for the keys "7", "=", "Clear" and "8" (its
# label in a box inside it), "dark <0|1>" when the settings row's check box "Dark theme" turns,
# "option <0|1>" when the check box "Option A" turns, and
# takes lines on standard input: "rename <name>" ("Press me" gets that label, with a mnemonic),
# "tab <0|1>" (the notebook's page), "quit". Two menu buttons, one
# labelled "Tools", one an icon with the tooltip "Main menu", open a small menu; the notebook's
# second page, not selected, holds "Tab Option".
import sys

import gi

gi.require_version("Gtk", "4.0")
gi.require_version("GdkX11", "4.0")
from gi.repository import Gio, GLib, Gtk  # noqa: E402


def say(text):
    print(text, flush=True)


def main():
    title = sys.argv[1] if len(sys.argv) > 1 else "Probe GTK 4"
    app = Gtk.Application(application_id=None, flags=Gio.ApplicationFlags.NON_UNIQUE)
    state = {}

    def activate(application):
        window = Gtk.ApplicationWindow(application=application, title=title)
        window.set_default_size(360, 240)
        box = Gtk.Box(orientation=Gtk.Orientation.VERTICAL, spacing=4)
        window.set_child(box)

        button = Gtk.Button(label="Press me")
        button.connect("clicked", lambda *_: say("clicked"))
        box.append(button)
        state["button"] = button

        # Keys labelled as a calculator's are: GTK 4 names them twice ("_7 7", "= =").
        keys = Gtk.Box(orientation=Gtk.Orientation.HORIZONTAL, spacing=4)
        seven = Gtk.Button(label="_7", use_underline=True)
        equals = Gtk.Button(label="=")
        equals.get_child().set_mnemonic_widget(equals)
        # A label of its own: GTK 4 names the button by its class.
        clear = Gtk.Button()
        clear.set_child(Gtk.Label(label="Clear"))
        # Its label in a box of its own inside the button, as some calculators have it.
        eight = Gtk.Button()
        inner = Gtk.Box()
        inner.append(Gtk.Label(label="8"))
        eight.set_child(inner)
        for key, text in ((seven, "7"), (equals, "="), (clear, "Clear"), (eight, "8")):
            key.connect("clicked", lambda _b, text=text: say("key " + text))
            keys.append(key)
        box.append(keys)

        menu = Gio.Menu()
        menu.append("Preferences", "app.preferences")
        tools = Gtk.MenuButton(label="Tools")
        tools.set_menu_model(menu)
        box.append(tools)
        # An icon alone: what the user reads is its tooltip.
        main_menu = Gtk.MenuButton(icon_name="open-menu-symbolic")
        main_menu.set_tooltip_text("Main menu")
        main_menu.set_menu_model(menu)
        box.append(main_menu)

        option = Gtk.CheckButton(label="Option A")
        option.connect("toggled", lambda b: say("option %d" % int(b.get_active())))
        box.append(option)

        # A settings row as preference windows make them: its title beside a check box that
        # carries the title as its name.
        settings = Gtk.ListBox()
        row = Gtk.ListBoxRow()
        line = Gtk.Box(orientation=Gtk.Orientation.HORIZONTAL, spacing=4)
        line.append(Gtk.Label(label="Dark theme"))
        dark = Gtk.CheckButton()
        dark.update_property([Gtk.AccessibleProperty.LABEL], ["Dark theme"])
        dark.connect("toggled", lambda b: say("dark %d" % int(b.get_active())))
        line.append(dark)
        row.set_child(line)
        settings.append(row)
        box.append(settings)

        notebook = Gtk.Notebook()
        notebook.append_page(Gtk.Label(label="First page"), Gtk.Label(label="Page One"))
        notebook.append_page(Gtk.CheckButton(label="Tab Option"), Gtk.Label(label="Page Two"))
        box.append(notebook)
        state["notebook"] = notebook

        def mapped(*_):
            surface = window.get_surface()
            say("ready %d" % surface.get_xid())

        window.connect("map", mapped)
        window.present()
        state["window"] = window

    def command(channel, condition):
        line = sys.stdin.readline()
        if not line:
            app.quit()
            return False
        parts = line.split()
        if len(parts) >= 2 and parts[0] == "rename" and "button" in state:
            state["button"].set_label("_" + line.strip().split(" ", 1)[1])
            state["button"].set_use_underline(True)
            say("done")
        elif len(parts) == 2 and parts[0] == "tab" and "notebook" in state:
            state["notebook"].set_current_page(int(parts[1]))
            say("done")
        elif parts == ["quit"]:
            app.quit()
        return True

    GLib.io_add_watch(sys.stdin, GLib.IO_IN | GLib.IO_HUP, command)
    app.connect("activate", activate)
    app.run([sys.argv[0]])


main()
