#!/usr/bin/python3
# Reads one control of a running program back from the accessibility bus, independently of the
# code under test. Arguments: pid, role name, control name ("" for any), index among the matches.
# Prints one JSON object: found, states (names), text (Text interface, else the name), extents
# on the screen (x, y, width, height).
import json
import sys

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi  # noqa: E402


def walk(node, depth=0):
    if depth > 64:
        return
    for i in range(node.get_child_count()):
        child = node.get_child_at_index(i)
        if child is None:
            continue
        yield child
        yield from walk(child, depth + 1)


def main():
    pid, role, name, index = int(sys.argv[1]), sys.argv[2], sys.argv[3], int(sys.argv[4])
    Atspi.set_timeout(2000, 2000)
    desktop = Atspi.get_desktop(0)
    matches = []
    for i in range(desktop.get_child_count()):
        app = desktop.get_child_at_index(i)
        if app is None or app.get_process_id() != pid:
            continue
        for node in walk(app):
            if node.get_role_name() == role and (not name or node.get_name() == name):
                matches.append(node)
    if index >= len(matches):
        print(json.dumps({"found": False}))
        return
    node = matches[index]
    states = [Atspi.StateType(s).value_nick for s in node.get_state_set().get_states()]
    text = node.get_text_iface()
    value = text.get_text(0, text.get_character_count()) if text else node.get_name()
    component = node.get_component_iface()
    rect = component.get_extents(Atspi.CoordType.SCREEN) if component else None
    extents = [rect.x, rect.y, rect.width, rect.height] if rect else []
    print(json.dumps({"found": True, "states": states, "text": value, "extents": extents}))


main()
