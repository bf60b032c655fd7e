"""The Windows runtime playing the test ROM in its window under Wine,
through the Windows stand-ins over Mupen64Plus for Windows, with keys
pressed through xdotool as a user would: a custom key map drives controller
1 as the game reads it (the input stand-in logs each word GetKeys returns),
and the emulator hotkeys pause, resume, take a screenshot and stop.

usage: live_keys_test.py SOURCE_DIR BIN_DIR MUPEN64PLUS_WINDOWS_DIR"""

import os
import shutil
import sys
import tempfile
import time

import wine_live

START_LIMIT_S = 120
REACTION_LIMIT_S = 30
END_LIMIT_S = 60

# SDL2 scancodes.
ESCAPE, Q, H, G, T, B, U, O, APOSTROPHE = 41, 20, 11, 10, 23, 5, 24, 18, 52
DEFAULT_KEYS = [7, 4, 26, 22, 40, 29, 224, 225, 15, 13, 12, 14, 6, 27, 79, 80, 82, 81]
STICK_RIGHT, STICK_LEFT, STICK_UP, STICK_DOWN = 14, 15, 16, 17
STOP, SCREENSHOT, PAUSE, MUTE = 0, 8, 9, 10


def key_map(overrides):
    codes = list(DEFAULT_KEYS)
    for index, code in overrides.items():
        codes[index] = code
    return "-1|" + ",".join("1:%d:0" % code for code in codes)


def hotkeys(bound):
    return ",".join("1:%d:0:-1" % bound[i] if i in bound else "0:0:0:-1" for i in range(27))


def keys_line(word):
    return "Input INFO: controller 1 keys 0x%08x\n" % word


def cfg_value(cfg, section, name):
    inside = False
    for line in cfg.splitlines():
        if line.startswith("["):
            inside = line.strip() == "[%s]" % section
        elif inside and line.split("=")[0].strip() == name:
            return line.split("=", 1)[1].strip()
    return None


class Session:
    def __init__(self, source_dir, bin_dir, m64p, rom, prefix):
        self.folder = tempfile.mkdtemp(prefix="tessarin live keys ")
        for sub in ("config", "screenshots", "saves"):
            os.makedirs(os.path.join(self.folder, sub))
        w = wine_live.windows_path
        self.arguments = [
            "--rom", w(rom), "--core", w(os.path.join(bin_dir, "tessarin_standin_core.dll")),
            "--config-dir", w(os.path.join(self.folder, "config")), "--data-dir", w(m64p),
            "--screenshot-dir", w(os.path.join(self.folder, "screenshots")),
            "--video", w(os.path.join(m64p, "mupen64plus-video-rice.dll")), "--audio", "dummy",
            "--input", w(os.path.join(bin_dir, "tessarin_standin_input.dll")),
            "--rsp", w(os.path.join(m64p, "mupen64plus-rsp-hle.dll")),
            "--save-dir", w(os.path.join(self.folder, "saves")), "--save-name", "m64p_test_rom",
            "--interactive", "--stop-request-file", w(os.path.join(self.folder, "stop.request"))]
        self.env = {"TESSARIN_STANDIN_REAL_CORE": w(os.path.join(m64p, "mupen64plus.dll")),
                    "TESSARIN_STANDIN_INPUT_PLUGIN": w(os.path.join(m64p, "mupen64plus-input-sdl.dll"))}
        self.runtime = os.path.join(bin_dir, "tessarin_n64_runtime_frontend.exe")
        self.prefix = prefix
        self.program = None

    def start(self, failures, *extra):
        """Starts the run and focuses its window; False when it did not get
        there (reported)."""
        self.program = wine_live.Program(self.prefix, self.runtime, self.arguments + list(extra), self.folder,
                                         self.env)
        self.position = self.program.wait_for("N64 Runtime STATE: emulator=2\n", START_LIMIT_S)
        display = self.prefix.display
        window = display.find_window("Mupen64Plus", 30) if self.position is not None else None
        if not failures.check(window is not None, "the run did not start\n" + self.program.report()):
            return False
        display.focus(window)
        self.geometry = display.geometry(window)
        return True

    def wait(self, text):
        """Waits for `text` after the last one found."""
        at = self.program.wait_for(text, REACTION_LIMIT_S, self.position)
        if at is not None:
            self.position = at
        return at is not None

    def config(self):
        path = os.path.join(self.folder, "config", "mupen64plus.cfg")
        return open(path, encoding="utf-8", errors="replace").read() if os.path.exists(path) else ""

    def close(self):
        if self.program is not None:
            self.program.close()
        shutil.rmtree(self.folder, ignore_errors=True)


def custom_map_drives_controller_one(failures, make_session, display):
    """Keys of no default binding for A and the stick: each held key gives
    its word to the game, letting go gives 0; the stop request ends the run
    and the configuration keeps the runtime's mappings."""
    session = make_session()
    try:
        mapping = key_map({7: Q, STICK_RIGHT: H, STICK_LEFT: G, STICK_UP: T, STICK_DOWN: B})
        if not session.start(failures, "--controller-map1", mapping):
            return
        # At 100 % the window is the size asked for (640 x 480 by default).
        failures.check(session.geometry[2:] == (640, 480), "window at 96 DPI: %s" % (session.geometry,))
        rows = [("q", 0x00000080), ("h", 0x00500000), ("g", 0x00b00000), ("t", 0x50000000), ("b", 0xb0000000)]
        for key, word in rows:
            display.xdotool("keydown", key)
            if not failures.check(session.wait(keys_line(word)), "%s: no %s" % (key, keys_line(word).strip())):
                break
            display.xdotool("keyup", key)
            if not failures.check(session.wait(keys_line(0)), "%s released: no keys 0" % key):
                break
        with open(os.path.join(session.folder, "stop.request"), "w") as f:
            f.write("S64STOP1\n")
        status = session.program.finish(END_LIMIT_S)
        failures.check(status == 0, "custom map run: exit %s\n%s" % (status, session.program.report()))
        cfg = session.config()
        failures.check(cfg_value(cfg, "Input-SDL-Control1", "A Button") == '"scancode(20)"', "A Button in the cfg")
        failures.check(cfg_value(cfg, "Input-SDL-Control1", "X Axis") == '"scancode(10,11)"', "X Axis in the cfg")
        failures.check(cfg_value(cfg, "Input-SDL-Control1", "Y Axis") == '"scancode(23,5)"', "Y Axis in the cfg")
        if failures.messages:
            print(session.program.report())
    finally:
        session.close()


def hotkeys_pause_screenshot_and_stop(failures, make_session, display):
    """Pause and resume through the state callback, a screenshot in
    --screenshot-dir, Escape as Stop ending the run with 0; a key the core
    cannot take is reported; the cfg keeps the runtime's Kbd Mapping 0."""
    session = make_session()
    try:
        spec = hotkeys({STOP: ESCAPE, SCREENSHOT: U, PAUSE: O, MUTE: APOSTROPHE})
        if not session.start(failures, "--hotkeys", spec):
            return
        display.keys("o")
        failures.check(session.wait("N64 Runtime STATE: emulator=3\n"), "no pause")
        display.keys("o")
        failures.check(session.wait("N64 Runtime STATE: emulator=2\n"), "no resume")
        display.keys("u")
        shots = os.path.join(session.folder, "screenshots")
        end = time.monotonic() + REACTION_LIMIT_S
        while not os.listdir(shots) and time.monotonic() < end:
            time.sleep(0.1)
        failures.check(len(os.listdir(shots)) == 1, "screenshots: %s" % os.listdir(shots))
        display.keys("Escape")
        status = session.program.finish(END_LIMIT_S)
        out = session.program.out()
        failures.check(status == 0, "hotkey run: exit %s" % status)
        failures.check("N64 Runtime STATE: emulator=1\n" in out[session.position:], "no stop state after Escape")
        failures.check("stop request received" not in out, "ended by a stop request, not by Escape")
        failures.check("Core WARNING: hotkey Mute: scancode 52 has no SDL 1.2 key symbol" in out,
                       "the key without a symbol was not reported")
        cfg = session.config()
        for name in ("Stop", "Pause", "Screenshot"):
            failures.check(cfg_value(cfg, "CoreEvents", "Kbd Mapping " + name) == "0", "Kbd Mapping " + name)
        failures.check(cfg_value(cfg, "CoreEvents", "Kbd Scancode Stop") == "41", "Kbd Scancode Stop")
        if failures.messages:
            print(session.program.report())
    finally:
        session.close()


def main():
    source_dir, bin_dir, m64p = sys.argv[1:4]
    wine_live.require_tools()
    m64p = os.environ.get("TESSARIN_MUPEN64PLUS_WINDOWS_DIR") or m64p
    if not os.path.isfile(os.path.join(m64p, "mupen64plus.dll")):
        wine_live.skip("Mupen64Plus for Windows not found in %s (scripts/setup_windows.sh)" % m64p)
    rom = wine_live.test_rom(source_dir)
    failures = wine_live.Failures()
    display = wine_live.Display(1280, 1024)
    prefix = None
    try:
        prefix = wine_live.WinePrefix(source_dir, "wineprefix-live", 96, display)

        def make_session():
            return Session(source_dir, bin_dir, m64p, rom, prefix)

        custom_map_drives_controller_one(failures, make_session, display)
        hotkeys_pause_screenshot_and_stop(failures, make_session, display)
    finally:
        if prefix is not None:
            prefix.kill_server()
        display.close()
    failures.exit()


if __name__ == "__main__":
    main()
