'''A stand-in for KWin's script loader on the session bus (a python3-dbusmock template): loadScript answers with
script id 7 and keeps the path it was given; the script object counts its runs.'''
import dbus

BUS_NAME = 'org.kde.KWin'
MAIN_OBJ = '/Scripting'
MAIN_IFACE = 'org.kde.kwin.Scripting'
SYSTEM_BUS = False


def load(mock, parameters):
    mock.AddProperties(MAIN_IFACE, {'LoadedScript': dbus.String(''), 'Loads': dbus.Int32(0),
                                    'Unloads': dbus.Int32(0), 'Runs': dbus.Int32(0)})
    props = "self.props['org.kde.kwin.Scripting']"
    mock.AddMethod(MAIN_IFACE, 'loadScript', 'ss', 'i',
                   f"{props}['LoadedScript'] = args[0]; {props}['Loads'] += 1; ret = 7")
    mock.AddMethod(MAIN_IFACE, 'unloadScript', 's', 'b', f"{props}['Unloads'] += 1; ret = True")
    mock.AddObject('/Scripting/Script7', 'org.kde.kwin.Script', {}, [
        ('run', '', '', "objects['/Scripting'].props['org.kde.kwin.Scripting']['Runs'] += 1")])
