// The shell's side of selection-bridge: it says which process's window has the keyboard focus
// and whether a text input is focused there, and commits a piece of text into that text input
// after checking, in the same turn of the shell's main loop, that the focus is still the caller's
// target's. It keeps no state between calls, writes no file and logs nothing. It answers
// selection-bridge only (the caller's executable, as the bus's credentials say, is the file an
// allowed path names).
//
// This body is shared by the extension's two forms (GNOME Shell 43 and 44; 45 and later), which
// give it Gio, GLib, Main and ALLOWED_CALLERS.

const BUS_NAME = 'org.selectionbridge.Shell';
const OBJECT_PATH = '/org/selectionbridge/Shell';
// libwayland puts at most 4096 bytes in one message, and a larger event cuts the client off:
// a commit carries 12 bytes of header and length, the text, its NUL and padding.
const MOST_BYTES = 4000;
// The shell's input method keeps the focused text input's purpose in IBus's numbering.
const PURPOSE_PASSWORD = 8;
const PURPOSE_PIN = 9;

const INTERFACE = `<node>
  <interface name="org.selectionbridge.Shell">
    <method name="Focus">
      <arg type="i" name="pid" direction="out"/>
      <arg type="s" name="title" direction="out"/>
      <arg type="b" name="textInput" direction="out"/>
      <arg type="u" name="purpose" direction="out"/>
    </method>
    <method name="Commit">
      <arg type="i" name="pid" direction="in"/>
      <arg type="s" name="text" direction="in"/>
      <arg type="s" name="outcome" direction="out"/>
    </method>
  </interface>
</node>`;

// What has the keyboard, as the compositor will act on it; null where the shell holds it (the
// overview, a menu, a dialog) or no window does.
function keyboardFocus() {
    const keyFocus = global.stage.get_key_focus();
    if (Main.modalCount > 0 || (keyFocus !== null && keyFocus !== global.stage))
        return null;
    const window = global.display.focus_window;
    if (!window)
        return null;
    const pid = window.get_pid();
    if (!Number.isInteger(pid) || pid <= 0)
        return null;
    const input = Main.inputMethod;
    const textInput = !!(input && input.currentFocus);
    const purpose = textInput && Number.isInteger(input._purpose) ? input._purpose : 0;
    return {pid, title: window.get_title() || '', textInput, purpose};
}

function focusAnswer() {
    const focus = keyboardFocus();
    if (!focus)
        return new GLib.Variant('(isbu)', [0, '', false, 0]);
    return new GLib.Variant('(isbu)', [focus.pid, focus.title, focus.textInput, focus.purpose]);
}

// Checks and commits in one go: nothing can move the focus in between.
function commit(pid, text) {
    if (!Number.isInteger(pid) || pid <= 0 || typeof text !== 'string' || text.length === 0)
        return 'invalid';
    if (new TextEncoder().encode(text).length > MOST_BYTES)
        return 'too_long';
    const focus = keyboardFocus();
    if (!focus)
        return 'no_window';
    if (focus.pid !== pid)
        return 'other_window';
    if (!focus.textInput)
        return 'no_text_input';
    if (focus.purpose === PURPOSE_PASSWORD || focus.purpose === PURPOSE_PIN)
        return 'secret';
    Main.inputMethod.commit(text);
    return 'committed';
}

// Which file a path is (its device and inode), following links: the same however the path is
// written, from whatever mount namespace a process was started in. Null where there is none.
function fileId(path) {
    try {
        return Gio.File.new_for_path(path).query_info('id::file', Gio.FileQueryInfoFlags.NONE,
            null).get_attribute_string('id::file');
    } catch (e) {
        return null;
    }
}

// Runs `answer` for the call once its sender is known to be selection-bridge; refuses it
// otherwise. Nothing thrown here reaches the shell.
function answerCaller(invocation, answer) {
    const bus = invocation.get_connection();
    bus.call('org.freedesktop.DBus', '/org/freedesktop/DBus', 'org.freedesktop.DBus',
        'GetConnectionUnixProcessID', new GLib.Variant('(s)', [invocation.get_sender()]),
        new GLib.VariantType('(u)'), Gio.DBusCallFlags.NONE, 1000, null, (_bus, result) => {
            try {
                const [pid] = bus.call_finish(result).deepUnpack();
                const executable = fileId(`/proc/${pid}/exe`);
                if (!executable || !ALLOWED_CALLERS.some(path => fileId(path) === executable)) {
                    invocation.return_dbus_error('org.freedesktop.DBus.Error.AccessDenied',
                        'selection-bridge only');
                    return;
                }
                invocation.return_value(answer());
            } catch (e) {
                invocation.return_dbus_error('org.freedesktop.DBus.Error.Failed',
                    'not answered');
            }
        });
}

class SelectionBridgeService {
    FocusAsync(_parameters, invocation) {
        answerCaller(invocation, focusAnswer);
    }

    CommitAsync(parameters, invocation) {
        const [pid, text] = parameters;
        answerCaller(invocation, () => new GLib.Variant('(s)', [commit(pid, text)]));
    }
}

// Puts the service on the session bus; `stopService` takes it off.
function startService() {
    const exported = Gio.DBusExportedObject.wrapJSObject(INTERFACE, new SelectionBridgeService());
    exported.export(Gio.DBus.session, OBJECT_PATH);
    const nameId = Gio.bus_own_name_on_connection(Gio.DBus.session, BUS_NAME,
        Gio.BusNameOwnerFlags.NONE, null, null);
    return {exported, nameId};
}

function stopService(service) {
    if (!service)
        return;
    Gio.bus_unown_name(service.nameId);
    service.exported.unexport();
}
