// Runs only inside the tests' private GNOME Shell: leaves the overview the shell opens at start,
// gives each new window the focus (as a user who just started an application has it), and lets
// the tests give the focus to a process's window or open the overview, over the session bus.
const { Gio, GLib } = imports.gi;
const Main = imports.ui.main;

const INTERFACE = `<node>
  <interface name="org.selectionbridge.TestShell">
    <method name="FocusProcess">
      <arg type="u" name="pid" direction="in"/>
      <arg type="b" name="focused" direction="out"/>
    </method>
    <method name="Windows">
      <arg type="s" name="json" direction="out"/>
    </method>
    <method name="ActivateWindow">
      <arg type="s" name="title" direction="in"/>
      <arg type="s" name="wmClass" direction="in"/>
      <arg type="b" name="activated" direction="out"/>
    </method>
    <method name="FocusedProcess">
      <arg type="i" name="pid" direction="out"/>
    </method>
    <method name="ShowOverview">
      <arg type="b" name="shown" direction="in"/>
    </method>
  </interface>
</node>`;

class TestShell {
  FocusProcess(pid) {
    for (const actor of global.get_window_actors()) {
      const window = actor.get_meta_window();
      if (window.get_pid() === pid) {
        window.activate(global.display.get_current_time_roundtrip());
        return true;
      }
    }
    return false;
  }

  // Every window the shell manages: title, class and process.
  Windows() {
    return JSON.stringify(global.get_window_actors().map(actor => {
      const window = actor.get_meta_window();
      return {title: window.get_title() || '', wmClass: window.get_wm_class() || '',
              pid: window.get_pid()};
    }));
  }

  // The first window whose title holds `title` (where given) or whose class holds `wmClass`
  // (where given, whatever the case).
  ActivateWindow(title, wmClass) {
    for (const actor of global.get_window_actors()) {
      const window = actor.get_meta_window();
      const named = title && (window.get_title() || '').includes(title);
      const classed = wmClass &&
          (window.get_wm_class() || '').toLowerCase().includes(wmClass.toLowerCase());
      if (named || classed) {
        window.activate(global.display.get_current_time_roundtrip());
        return true;
      }
    }
    return false;
  }

  FocusedProcess() {
    const window = global.display.focus_window;
    return window ? window.get_pid() : 0;
  }

  // The overview takes the keyboard, as when the user presses the Super key.
  ShowOverview(shown) {
    if (shown)
      Main.overview.show();
    else
      Main.overview.hide();
  }
}

let exported = null;
let nameId = 0;
let createdId = 0;

function init() {}

function enable() {
  Main.overview.hide();
  // The shell may show the overview once more when its start-up animation ends.
  GLib.timeout_add(GLib.PRIORITY_DEFAULT, 500, () => {
    Main.overview.hide();
    return GLib.SOURCE_REMOVE;
  });
  createdId = global.display.connect('window-created', (display, window) => {
    GLib.timeout_add(GLib.PRIORITY_DEFAULT, 50, () => {
      window.activate(global.display.get_current_time_roundtrip());
      return GLib.SOURCE_REMOVE;
    });
  });
  exported = Gio.DBusExportedObject.wrapJSObject(INTERFACE, new TestShell());
  exported.export(Gio.DBus.session, '/org/selectionbridge/TestShell');
  nameId = Gio.bus_own_name_on_connection(Gio.DBus.session, 'org.selectionbridge.TestShell',
                                          Gio.BusNameOwnerFlags.NONE, null, null);
}

function disable() {
  if (createdId) global.display.disconnect(createdId);
  if (nameId) Gio.bus_unown_name(nameId);
  if (exported) exported.unexport();
  createdId = nameId = 0;
  exported = null;
}
