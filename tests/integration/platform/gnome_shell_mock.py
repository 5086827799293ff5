'''A stand-in for GNOME Shell on the session bus (a python3-dbusmock template). Kelvora's extension is off until
EnableExtension() is called; SetFocus(appId, title, pid) then plays a focus or title change as the extension
reports it. Parameters: "version", the ShellVersion it reports (default 46.0); "state", the extension's state as
GetExtensionInfo reports it (default: unknown to the Shell, an empty answer).'''
import dbus

BUS_NAME = 'org.gnome.Shell'
MAIN_OBJ = '/org/gnome/Shell'
MAIN_IFACE = 'org.gnome.Shell'
SYSTEM_BUS = False

EXTENSION = "objects['/com/kelvora/FocusedWindow']"


def load(mock, parameters):
    mock.AddProperties(MAIN_IFACE, {'ShellVersion': dbus.String(parameters.get('version', '46.0'))})
    state = parameters.get('state')
    mock.AddMethod('org.gnome.Shell.Extensions', 'GetExtensionInfo', 's', 'a{sv}',
                   f"ret = {{'state': dbus.Double({state})}}" if state is not None else "ret = dbus.Dictionary({}, "
                   "signature='sv')")
    mock.AddMethod(MAIN_IFACE, 'EnableExtension', '', '',
                   "self.AddObject('/com/kelvora/FocusedWindow', 'com.kelvora.FocusedWindow', {}, "
                   f"[('Get', '', 'ssu', 'ret = tuple(self.focused)')]); {EXTENSION}.focused = ('', '', 0)")
    mock.AddMethod(MAIN_IFACE, 'SetFocus', 'ssu', '',
                   f"{EXTENSION}.focused = args; "
                   f"{EXTENSION}.EmitSignal('com.kelvora.FocusedWindow', 'Changed', 'ssu', args)")
