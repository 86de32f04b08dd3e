#!/usr/bin/python3
"""A notification-area host on the session bus, for the shell tests.

Xvfb has no tray. With a StatusNotifierWatcher on the bus, Qt publishes its tray icon as a
StatusNotifierItem with a com.canonical.dbusmenu menu, exactly as on a desktop with a
panel; this host plays the panel, so the tests read the icon, tooltip and menu and click
the menu entries through the program's real tray code. It also plays the desktop's
notification service (org.freedesktop.Notifications), where a tray icon of that kind sends
its messages: each one is reported, and a click on it is the service's ActionInvoked.

Prints {"ready": true} once it owns org.kde.StatusNotifierWatcher, {"registered": ...} for
each item, then answers one JSON command per line on stdin:
  {"cmd": "items"}                          -> {"items": [{"service", "path"}]}
  {"cmd": "props", "item": i}               -> {"tooltip", "title", "status", "icons": [...]}
  {"cmd": "menu", "item": i}                -> {"entries": [{"id", "label", "enabled", "visible", "shortcut"}]}
  {"cmd": "click", "item": i, "label": l}   -> {"clicked": id}
  {"cmd": "notifications"}                  -> {"notifications": [{"id", "app", "summary", "body", "actions"}]}
  {"cmd": "click-notification", "id": n}    -> {"invoked": n}
i is an index into the registered items. Errors answer {"error": text}.
"""

import base64
import json
import sys

import gi

gi.require_version("Gio", "2.0")
from gi.repository import Gio, GLib  # noqa: E402

WATCHER = "org.kde.StatusNotifierWatcher"
WATCHER_XML = """
<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg name="service" type="s" direction="in"/></method>
    <method name="RegisterStatusNotifierHost"><arg name="service" type="s" direction="in"/></method>
    <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>
    <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
    <signal name="StatusNotifierItemUnregistered"><arg type="s"/></signal>
    <signal name="StatusNotifierHostRegistered"/>
  </interface>
</node>
"""

NOTIFICATIONS = "org.freedesktop.Notifications"
NOTIFICATIONS_PATH = "/org/freedesktop/Notifications"
NOTIFICATIONS_XML = """
<node>
  <interface name="org.freedesktop.Notifications">
    <method name="Notify">
      <arg name="app_name" type="s" direction="in"/>
      <arg name="replaces_id" type="u" direction="in"/>
      <arg name="app_icon" type="s" direction="in"/>
      <arg name="summary" type="s" direction="in"/>
      <arg name="body" type="s" direction="in"/>
      <arg name="actions" type="as" direction="in"/>
      <arg name="hints" type="a{sv}" direction="in"/>
      <arg name="expire_timeout" type="i" direction="in"/>
      <arg name="id" type="u" direction="out"/>
    </method>
    <method name="CloseNotification"><arg name="id" type="u" direction="in"/></method>
    <method name="GetCapabilities"><arg name="caps" type="as" direction="out"/></method>
    <method name="GetServerInformation">
      <arg name="name" type="s" direction="out"/>
      <arg name="vendor" type="s" direction="out"/>
      <arg name="version" type="s" direction="out"/>
      <arg name="spec_version" type="s" direction="out"/>
    </method>
    <signal name="NotificationClosed"><arg name="id" type="u"/><arg name="reason" type="u"/></signal>
    <signal name="ActionInvoked"><arg name="id" type="u"/><arg name="action_key" type="s"/></signal>
  </interface>
</node>
"""

items = []  # {"service", "path"}
notifications = []  # {"id", "app", "summary", "body", "actions"}
bus = None


def emit(message):
    sys.stdout.write(json.dumps(message, ensure_ascii=False) + "\n")
    sys.stdout.flush()


def on_method(connection, sender, path, interface, method, params, invocation):
    if method == "RegisterStatusNotifierItem":
        (name,) = params.unpack()
        # Qt passes its bus name; some items pass an object path and mean the sender.
        item = {"service": sender, "path": name} if name.startswith("/") else {"service": name, "path": "/StatusNotifierItem"}
        items.append(item)
        connection.emit_signal(None, "/StatusNotifierWatcher", WATCHER, "StatusNotifierItemRegistered",
                               GLib.Variant("(s)", (item["service"] + item["path"],)))
        emit({"registered": item})
    invocation.return_value(None)


def on_get_property(connection, sender, path, interface, name):
    if name == "RegisteredStatusNotifierItems":
        return GLib.Variant("as", [i["service"] + i["path"] for i in items])
    if name == "IsStatusNotifierHostRegistered":
        return GLib.Variant("b", True)
    return GLib.Variant("i", 0)


def on_notifications_method(connection, sender, path, interface, method, params, invocation):
    if method == "Notify":
        app, replaces, _icon, summary, body, actions, _hints, _timeout = params.unpack()
        shown = {"id": replaces or len(notifications) + 1, "app": app, "summary": summary, "body": body,
                 "actions": list(actions)}
        notifications.append(shown)
        invocation.return_value(GLib.Variant("(u)", (shown["id"],)))
    elif method == "GetCapabilities":
        invocation.return_value(GLib.Variant("(as)", (["actions", "body"],)))
    elif method == "GetServerInformation":
        invocation.return_value(GLib.Variant("(ssss)", ("tamsell-test-panel", "tamsell", "1", "1.2")))
    else:
        invocation.return_value(None)


def click_notification(notification_id):
    # What a desktop sends when the user clicks a notification's body: its default action,
    # then the end of the notification.
    bus.emit_signal(None, NOTIFICATIONS_PATH, NOTIFICATIONS, "ActionInvoked",
                    GLib.Variant("(us)", (notification_id, "default")))
    bus.emit_signal(None, NOTIFICATIONS_PATH, NOTIFICATIONS, "NotificationClosed",
                    GLib.Variant("(uu)", (notification_id, 2)))
    return {"invoked": notification_id}


def get_property(item, interface, name):
    reply = bus.call_sync(item["service"], item["path"], "org.freedesktop.DBus.Properties", "Get",
                          GLib.Variant("(ss)", (interface, name)), GLib.VariantType("(v)"),
                          Gio.DBusCallFlags.NONE, 5000, None)
    return reply.unpack()[0]


def menu_entries(item):
    menu_path = get_property(item, "org.kde.StatusNotifierItem", "Menu")
    reply = bus.call_sync(item["service"], menu_path, "com.canonical.dbusmenu", "GetLayout",
                          GLib.Variant("(iias)", (0, -1, [])), None, Gio.DBusCallFlags.NONE, 5000, None)
    _revision, (_root, _props, children) = reply.unpack()
    entries = []
    for child_id, props, _grandchildren in children:
        if props.get("type") == "separator":
            continue
        entries.append({
            "id": child_id,
            "label": props.get("label", ""),
            "enabled": props.get("enabled", True),
            "visible": props.get("visible", True),
            "shortcut": props.get("shortcut", []),
        })
    return menu_path, entries


def answer(command):
    if command["cmd"] == "items":
        return {"items": items}
    if command["cmd"] == "notifications":
        return {"notifications": notifications}
    if command["cmd"] == "click-notification":
        return click_notification(command["id"])
    item = items[command["item"]]
    if command["cmd"] == "props":
        tooltip = get_property(item, "org.kde.StatusNotifierItem", "ToolTip")
        icons = get_property(item, "org.kde.StatusNotifierItem", "IconPixmap")
        return {
            "tooltip": {"icon": tooltip[0], "title": tooltip[2], "text": tooltip[3]},
            "title": get_property(item, "org.kde.StatusNotifierItem", "Title"),
            "status": get_property(item, "org.kde.StatusNotifierItem", "Status"),
            # ARGB32 in network byte order, as the protocol defines it
            "icons": [{"width": w, "height": h, "argb": base64.b64encode(bytes(data)).decode()} for w, h, data in icons],
        }
    if command["cmd"] == "menu":
        return {"entries": menu_entries(item)[1]}
    if command["cmd"] == "click":
        menu_path, entries = menu_entries(item)
        matches = [e for e in entries if e["label"] == command["label"]]
        if not matches:
            return {"error": "no menu entry " + command["label"]}
        entry_id = matches[0]["id"]
        bus.call_sync(item["service"], menu_path, "com.canonical.dbusmenu", "Event",
                      GLib.Variant("(isvu)", (entry_id, "clicked", GLib.Variant("i", 0), 0)),
                      None, Gio.DBusCallFlags.NONE, 5000, None)
        return {"clicked": entry_id}
    return {"error": "unknown command " + command["cmd"]}


def on_stdin(channel, condition):
    line = channel.readline()
    if not line:
        loop.quit()
        return False
    try:
        emit(answer(json.loads(line)))
    except Exception as error:  # noqa: BLE001 - every failure goes back to the test as text
        emit({"error": str(error)})
    return True


def on_bus(connection, _name):
    global bus
    bus = connection
    node = Gio.DBusNodeInfo.new_for_xml(WATCHER_XML)
    connection.register_object("/StatusNotifierWatcher", node.interfaces[0], on_method, on_get_property, None)
    notifier = Gio.DBusNodeInfo.new_for_xml(NOTIFICATIONS_XML)
    connection.register_object(NOTIFICATIONS_PATH, notifier.interfaces[0], on_notifications_method, None, None)
    Gio.bus_own_name_on_connection(connection, NOTIFICATIONS, Gio.BusNameOwnerFlags.NONE, None, None)


loop = GLib.MainLoop()
Gio.bus_own_name(Gio.BusType.SESSION, WATCHER, Gio.BusNameOwnerFlags.NONE, on_bus,
                 lambda *_: emit({"ready": True}), lambda *_: (emit({"error": "watcher name taken"}), loop.quit()))
GLib.io_add_watch(GLib.IOChannel.unix_new(sys.stdin.fileno()), GLib.PRIORITY_DEFAULT, GLib.IO_IN | GLib.IO_HUP, on_stdin)
loop.run()
