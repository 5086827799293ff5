'''A stand-in for KWin's script loader on the session bus (a python3-dbusmock template): loadScript answers with
script id 7 and keeps the path it was given; the script object, at /7 as on KWin 5.27, counts its runs.
Parameter "refusals": how many loadScript calls first fail as on a KWin that owns its name but has no /Scripting
yet (default 0).'''
import dbus

BUS_NAME = 'org.kde.KWin'
MAIN_OBJ = '/Scripting'
MAIN_IFACE = 'org.kde.kwin.Scripting'
SYSTEM_BUS = False


def load(mock, parameters):
    mock.AddProperties(MAIN_IFACE, {'LoadedScript': dbus.String(''), 'Loads': dbus.Int32(0),
                                    'Unloads': dbus.Int32(0), 'Runs': dbus.Int32(0),
                                    'Refusals': dbus.Int32(parameters.get('refusals', 0))})
    props = "self.props['org.kde.kwin.Scripting']"
    mock.AddMethod(MAIN_IFACE, 'loadScript', 'ss', 'i',
                   f"if {props}['Refusals'] > 0:\n"
                   f"    {props}['Refusals'] -= 1\n"
                   "    raise dbus.exceptions.DBusException('No such object path', "
                   "name='org.freedesktop.DBus.Error.UnknownObject')\n"
                   f"{props}['LoadedScript'] = args[0]; {props}['Loads'] += 1; ret = 7")
    mock.AddMethod(MAIN_IFACE, 'unloadScript', 's', 'b', f"{props}['Unloads'] += 1; ret = True")
    mock.AddObject('/7', 'org.kde.kwin.Script', {}, [
        ('run', '', '', "objects['/Scripting'].props['org.kde.kwin.Scripting']['Runs'] += 1")])
