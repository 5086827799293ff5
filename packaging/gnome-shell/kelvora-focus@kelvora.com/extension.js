// Publishes the focused window's application id, title and process id on the session bus (inside GNOME Shell's
// own connection, so under the name org.gnome.Shell) at /com/kelvora/FocusedWindow: Get() for the current
// window, and a Changed signal after each focus change, title change and lock or unlock. While the screen is
// locked the application is "org.gnome.ScreenSaver", which Kelvora never records.
import Gio from 'gi://Gio';
import GLib from 'gi://GLib';
import Shell from 'gi://Shell';
import * as Main from 'resource:///org/gnome/shell/ui/main.js';
import {Extension} from 'resource:///org/gnome/shell/extensions/extension.js';

const PATH = '/com/kelvora/FocusedWindow';
const INTERFACE = `<node>
  <interface name="com.kelvora.FocusedWindow">
    <method name="Get">
      <arg type="s" name="appId" direction="out"/>
      <arg type="s" name="title" direction="out"/>
      <arg type="u" name="pid" direction="out"/>
    </method>
    <signal name="Changed">
      <arg type="s" name="appId"/>
      <arg type="s" name="title"/>
      <arg type="u" name="pid"/>
    </signal>
  </interface>
</node>`;

export default class KelvoraFocusExtension extends Extension {
    enable() {
        this._tracker = Shell.WindowTracker.get_default();
        this._exported = Gio.DBusExportedObject.wrapJSObject(INTERFACE, this);
        this._exported.export(Gio.DBus.session, PATH);
        this._focusId = global.display.connect('notify::focus-window', () => this._follow());
        this._modeId = Main.sessionMode.connect('updated', () => this._changed());
        this._follow();
    }

    disable() {
        this._unwatchWindow();
        global.display.disconnect(this._focusId);
        Main.sessionMode.disconnect(this._modeId);
        this._exported.unexport();
        this._exported = null;
        this._tracker = null;
    }

    Get() {
        return this._current();
    }

    _follow() {
        this._unwatchWindow();
        this._window = global.display.focus_window;
        if (this._window)
            this._titleId = this._window.connect('notify::title', () => this._changed());
        this._changed();
    }

    _unwatchWindow() {
        if (this._window && this._titleId)
            this._window.disconnect(this._titleId);
        this._window = null;
        this._titleId = 0;
    }

    _current() {
        if (Main.sessionMode.isLocked)
            return ['org.gnome.ScreenSaver', '', 0];
        const window = this._window;
        if (!window)
            return ['', '', 0];
        const app = this._tracker.get_window_app(window);
        let id = app?.get_id() ?? '';
        if (id.endsWith('.desktop'))
            id = id.slice(0, -'.desktop'.length);
        // Windows GNOME matched to no installed application get a made-up "window:<n>" id: use the toolkit's.
        if (!id || id.startsWith('window:'))
            id = window.get_gtk_application_id() ?? window.get_wm_class() ?? '';
        return [id, window.get_title() ?? '', Math.max(0, window.get_pid())];
    }

    _changed() {
        this._exported?.emit_signal('Changed', new GLib.Variant('(ssu)', this._current()));
    }
}
