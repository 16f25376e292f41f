"""The X keyboard as the user leaves it, read and set through the X server itself."""
import ctypes
import subprocess


class Keyboard:
    """The X keyboard as the user leaves it: layouts, locks, keys held, and the keymap's spare
    keycodes, read and set through the X server, not through the process under test."""

    def __init__(self):
        self.x11 = ctypes.CDLL("libX11.so.6")
        self.x11.XOpenDisplay.restype = ctypes.c_void_p
        self.x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
        self.x11.XkbLockGroup.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_uint]
        self.x11.XkbGetState.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_char_p]
        self.x11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
        self.x11.XQueryKeymap.argtypes = [ctypes.c_void_p, ctypes.c_char_p]
        self.x11.XkbLatchModifiers.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_uint,
                                               ctypes.c_uint]
        self.x11.XkbLatchGroup.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_uint]
        self.display = self.x11.XOpenDisplay(None)

    def _state(self):
        """The core keyboard's XkbStateRec: group, locked_group, base_group (2), latched_group
        (2), mods, base_mods, latched_mods, locked_mods, ..."""
        state = ctypes.create_string_buffer(32)
        self.x11.XkbGetState(self.display, 0x100, state)
        return state.raw

    def locks(self):
        """(locked modifiers, locked group)"""
        state = self._state()
        return state[9], state[1]

    def held(self):
        """What the X server holds: (the keycodes of the keys down, the modifiers they hold,
        the latched modifiers, the latched group). A key left down makes every typed insert wait
        and then refuse."""
        keys = ctypes.create_string_buffer(32)
        self.x11.XQueryKeymap(self.display, keys)
        down = [i * 8 + bit for i, byte in enumerate(keys.raw) for bit in range(8)
                if byte >> bit & 1]
        state = self._state()
        return down, state[7], state[8], int.from_bytes(state[4:6], "little")

    def let_go(self):
        """Lets go of every key down and every latch, as a user lifting their hands."""
        xtst = ctypes.CDLL("libXtst.so.6")
        xtst.XTestFakeKeyEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int,
                                           ctypes.c_ulong]
        for keycode in self.held()[0]:
            xtst.XTestFakeKeyEvent(self.display, keycode, 0, 0)
        self.x11.XkbLatchModifiers(self.display, 0x100, 0xFF, 0)
        self.x11.XkbLatchGroup(self.display, 0x100, 0)
        self.x11.XSync(self.display, 0)

    def lock_group(self, group):
        self.x11.XkbLockGroup(self.display, 0x100, group)
        self.x11.XSync(self.display, 0)

    @staticmethod
    def xdotool(*args):
        subprocess.run(["xdotool"] + list(args), check=True)

    @staticmethod
    def layout(layouts):
        subprocess.run(["setxkbmap", "-layout", layouts], check=True)

    @staticmethod
    def spare_keycodes():
        out = subprocess.run(["xmodmap", "-pke"], capture_output=True, text=True, check=True)
        return sum(1 for line in out.stdout.splitlines() if line.rstrip().endswith("="))
