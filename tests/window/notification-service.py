#!/usr/bin/python3
"""A stand-in for the desktop's notification service on a test's private session bus.

It owns org.freedesktop.Notifications, answers Notify like a real service (a new id, or the
replaced one), and prints one JSON line per thing a program did on the bus: "notify", "close",
and "badge" for com.canonical.Unity.LauncherEntry Update signals. A JSON line on its standard
input, {"invoke": ID, "action": "default"}, makes it emit ActionInvoked for that notification,
then NotificationClosed as a desktop does once a notification has been clicked; {"spoof": ID}
makes another client of the bus, which does not own the service's name, emit the same
ActionInvoked signal, as any program in the session could. With --plain it is a service that does
not read bodies as markup (no "body-markup" among its capabilities).
"""
import json
import sys

import dbus
import dbus.mainloop.glib
import dbus.service
from gi.repository import GLib

NAME = "org.freedesktop.Notifications"
PATH = "/org/freedesktop/Notifications"
CLOSED_BY_CALL = 3
CLOSED_DISMISSED = 2


def say(event):
    print(json.dumps(event), flush=True)


def plain(value):
    """D-Bus values as JSON ones."""
    if isinstance(value, dbus.Boolean):
        return bool(value)
    if isinstance(value, (dbus.Byte, dbus.Int16, dbus.Int32, dbus.Int64, dbus.UInt16, dbus.UInt32, dbus.UInt64)):
        return int(value)
    if isinstance(value, (dbus.String, dbus.ObjectPath)):
        return str(value)
    if isinstance(value, dbus.Dictionary):
        return {str(k): plain(v) for k, v in value.items()}
    if isinstance(value, (dbus.Array, dbus.Struct, list, tuple)):
        return [plain(v) for v in value]
    return value


class Notifications(dbus.service.Object):
    def __init__(self, bus, markup=True):
        super().__init__(bus, PATH)
        self.next_id = 1
        self.open = set()
        self.markup = markup

    @dbus.service.method(NAME, in_signature="susssasa{sv}i", out_signature="u", sender_keyword="sender")
    def Notify(self, app_name, replaces_id, app_icon, summary, body, actions, hints, expire_timeout, sender=None):
        if replaces_id and replaces_id in self.open:
            nid = int(replaces_id)
        else:
            nid = self.next_id
            self.next_id += 1
        self.open.add(nid)
        say({"event": "notify", "id": nid, "replaces_id": int(replaces_id), "app_name": str(app_name),
             "app_icon": str(app_icon), "summary": str(summary), "body": str(body), "actions": plain(actions),
             "hints": plain(hints), "expire_timeout": int(expire_timeout)})
        return dbus.UInt32(nid)

    @dbus.service.method(NAME, in_signature="u", out_signature="")
    def CloseNotification(self, nid):
        say({"event": "close", "id": int(nid)})
        if nid in self.open:
            self.open.discard(nid)
            self.NotificationClosed(nid, CLOSED_BY_CALL)

    @dbus.service.method(NAME, in_signature="", out_signature="as")
    def GetCapabilities(self):
        say({"event": "capabilities"})
        return ["body", "body-markup", "actions", "persistence"] if self.markup else ["body", "actions", "persistence"]

    @dbus.service.method(NAME, in_signature="", out_signature="ssss")
    def GetServerInformation(self):
        return ["kestro-test", "kestro", "1", "1.2"]

    @dbus.service.signal(NAME, signature="us")
    def ActionInvoked(self, nid, action_key):
        pass

    @dbus.service.signal(NAME, signature="uu")
    def NotificationClosed(self, nid, reason):
        pass


class Impostor(dbus.service.Object):
    """The service's signals, sent from a connection that does not own its name."""

    @dbus.service.signal(NAME, signature="us")
    def ActionInvoked(self, nid, action_key):
        pass


def main():
    dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()
    service = Notifications(bus, markup="--plain" not in sys.argv[1:])
    name = dbus.service.BusName(NAME, bus, do_not_queue=True)

    def badge(app_uri, properties, path=None):
        say({"event": "badge", "app_uri": str(app_uri), "path": str(path), "properties": plain(properties)})

    bus.add_signal_receiver(badge, signal_name="Update", dbus_interface="com.canonical.Unity.LauncherEntry",
                            path_keyword="path")

    impostor = Impostor(dbus.bus.BusConnection(dbus.bus.BusConnection.TYPE_SESSION), PATH)

    def command(source, condition):
        line = sys.stdin.readline()
        if not line:
            loop.quit()
            return False
        request = json.loads(line)
        if "spoof" in request:
            impostor.ActionInvoked(dbus.UInt32(request["spoof"]), "default")
            say({"event": "spoofed", "id": int(request["spoof"])})
            return True
        nid = dbus.UInt32(request["invoke"])
        service.ActionInvoked(nid, request.get("action", "default"))
        service.open.discard(int(nid))
        service.NotificationClosed(nid, CLOSED_DISMISSED)
        return True

    loop = GLib.MainLoop()
    GLib.io_add_watch(sys.stdin, GLib.IO_IN | GLib.IO_HUP, command)
    say({"event": "ready", "name": str(name.get_name())})
    loop.run()


if __name__ == "__main__":
    main()
