#!/usr/bin/python3
"""What a screen reader gets from the installer window over AT-SPI.

Started by the end-to-end tests beside the window, on the same session bus.
It prints one JSON line per event a screen reader acts on (announcements,
inserted text, names that change, children added, focus), and answers
commands read from standard input, one per line:

  tree <application name>   one JSON line: the application's accessible tree
  ping                      one JSON line {"pong": true}, after every event
                            received before it has been printed
"""

import json
import sys

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi, GLib  # noqa: E402

EVENTS = [
    "object:announcement",
    "object:text-changed:insert",
    "object:property-change:accessible-name",
    "object:children-changed:add",
    "object:state-changed:focused",
    "object:state-changed:expanded",
]

# Deeper than any page we draw; a tree that loops cannot hang the listener.
MAX_DEPTH = 60


def emit(record):
    sys.stdout.write(json.dumps(record, ensure_ascii=False) + "\n")
    sys.stdout.flush()


def safe(call, default=""):
    try:
        value = call()
    except Exception:  # an object that went away meanwhile
        return default
    return default if value is None else value


def describe(node):
    if node is None:
        return None
    states = safe(node.get_state_set, None)
    return {
        "role": safe(node.get_role_name),
        "name": safe(node.get_name),
        "app": safe(lambda: node.get_application().get_name()),
        "focused": bool(states and states.contains(Atspi.StateType.FOCUSED)),
    }


def text_of(node):
    text = safe(node.get_text_iface, None)
    if text is None:
        return ""
    return safe(lambda: Atspi.Text.get_text(node, 0, Atspi.Text.get_character_count(node)))


def tree(node, depth=0):
    if node is None or depth > MAX_DEPTH:
        return None
    states = safe(node.get_state_set, None)
    kids = []
    for index in range(safe(node.get_child_count, 0)):
        child = tree(safe(lambda: node.get_child_at_index(index), None), depth + 1)
        if child is not None:
            kids.append(child)
    record = {"role": safe(node.get_role_name), "name": safe(node.get_name)}
    description = safe(node.get_description)
    if description:
        record["description"] = description
    text = text_of(node)
    if text and not kids:
        record["text"] = text
    attributes = safe(node.get_attributes, {}) or {}
    for key in ("current", "level", "xml-roles"):
        if key in attributes:
            record[key] = attributes[key]
    if states is not None:
        names = [
            state.value_nick
            for state in (
                Atspi.StateType.CHECKED,
                Atspi.StateType.EXPANDED,
                Atspi.StateType.EXPANDABLE,
                Atspi.StateType.FOCUSED,
                Atspi.StateType.SENSITIVE,
                Atspi.StateType.SHOWING,
            )
            if states.contains(state)
        ]
        record["states"] = names
    if kids:
        record["children"] = kids
    return record


def on_event(event):
    record = {"type": event.type, "source": describe(event.source)}
    if event.type.startswith("object:announcement") or event.type.startswith("object:text-changed"):
        record["text"] = event.any_data if isinstance(event.any_data, str) else ""
    elif event.type.startswith("object:property-change:accessible-name"):
        record["text"] = safe(event.source.get_name)
    elif event.type.startswith("object:children-changed"):
        child = event.any_data if isinstance(event.any_data, Atspi.Accessible) else None
        record["child"] = describe(child)
        record["text"] = text_of(child) if child is not None else ""
    else:
        record["detail"] = event.detail1
    emit(record)


def find_application(name):
    desktop = Atspi.get_desktop(0)
    for index in range(safe(desktop.get_child_count, 0)):
        app = safe(lambda: desktop.get_child_at_index(index), None)
        if app is not None and safe(app.get_name) == name:
            return app
    return None


def on_command(line):
    words = line.strip().split(" ", 1)
    if words[0] == "ping":
        emit({"pong": True})
    elif words[0] == "tree" and len(words) == 2:
        app = find_application(words[1])
        emit({"tree": tree(app) if app is not None else None})
    else:
        emit({"error": f"unknown command: {line.strip()}"})


def on_stdin(channel, condition):
    if condition & (GLib.IO_HUP | GLib.IO_ERR):
        Atspi.event_quit()
        return False
    line = channel.readline()
    if not line:
        Atspi.event_quit()
        return False
    on_command(line)
    return True


def main():
    Atspi.init()
    listener = Atspi.EventListener.new(on_event)
    for name in EVENTS:
        listener.register(name)
    channel = GLib.IOChannel.unix_new(sys.stdin.fileno())
    GLib.io_add_watch(channel, GLib.PRIORITY_DEFAULT, GLib.IO_IN | GLib.IO_HUP | GLib.IO_ERR, on_stdin)
    emit({"ready": True})
    Atspi.event_main()


if __name__ == "__main__":
    main()
