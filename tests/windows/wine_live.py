"""Windows programs in windows of their own under Wine, driven as a user
would: a private Xvfb display, a Wine prefix of the test's own (its display
DPI set through LogPixels), keys and pointer through xdotool (XTEST), the
screen read back with Python's imaging library. Used by the live tests of
the windows preset; they run on the Linux side and start the Windows
programs through Wine."""

import os
import shutil
import subprocess
import sys
import tempfile
import time

SKIP = 77  # CTest's SKIP_RETURN_CODE for these tests


def skip(reason):
    print("SKIPPED: " + reason)
    sys.exit(SKIP)


def require_tools():
    missing = [tool for tool in ("wine", "wineserver", "Xvfb", "xdotool") if shutil.which(tool) is None]
    try:
        from PIL import ImageGrab, features  # noqa: F401

        if not features.check("xcb"):
            missing.append("python3-pil with X grabbing")
    except ImportError:
        missing.append("python3-pil")
    if missing:
        skip("missing: " + " ".join(missing))


def test_rom(source_dir):
    rom = os.environ.get("TESSARIN_TEST_ROM") or os.path.join(source_dir, "..", "shared", "roms", "m64p_test_rom.v64")
    if not os.path.isfile(rom):
        skip("test ROM not found at %s (set TESSARIN_TEST_ROM)" % rom)
    return os.path.realpath(rom)


def windows_path(path):
    """A Linux path as the Windows programs see it: Wine's drive Z:."""
    return "Z:" + os.path.realpath(path).replace("/", "\\")


class Display:
    """An Xvfb server of its own: no other test's windows or keyboard focus."""

    def __init__(self, width, height):
        self.width = width
        self.height = height
        base = 300 + os.getpid() % 400
        for number in range(base, base + 60):
            if os.path.exists("/tmp/.X11-unix/X%d" % number) or os.path.exists("/tmp/.X%d-lock" % number):
                continue
            self.name = ":%d" % number
            self.server = subprocess.Popen(
                ["Xvfb", self.name, "-screen", "0", "%dx%dx24" % (width, height), "-nolisten", "tcp"],
                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            end = time.monotonic() + 10
            while time.monotonic() < end and self.server.poll() is None:
                if os.path.exists("/tmp/.X11-unix/X%d" % number):
                    time.sleep(0.2)
                    if self.server.poll() is None:
                        return
                time.sleep(0.05)
            self.server.kill()
            self.server.wait()
        raise RuntimeError("no Xvfb display could be started")

    def close(self):
        self.server.terminate()
        try:
            self.server.wait(10)
        except subprocess.TimeoutExpired:
            self.server.kill()
            self.server.wait()

    def xdotool(self, *arguments, check=True):
        run = subprocess.run(["xdotool", *arguments], env=dict(os.environ, DISPLAY=self.name),
                             capture_output=True, text=True, timeout=60)
        if check and run.returncode != 0:
            raise AssertionError("xdotool %s failed: %s" % (" ".join(arguments), run.stderr))
        return run.stdout

    def find_window(self, title, limit_s):
        """The id of the visible window whose name holds `title`."""
        end = time.monotonic() + limit_s
        while time.monotonic() < end:
            found = self.xdotool("search", "--onlyvisible", "--name", title, check=False).split()
            if found:
                return found[0]
            time.sleep(0.25)
        return None

    def geometry(self, window):
        """(x, y, width, height) of a window on the screen."""
        values = {}
        for line in self.xdotool("getwindowgeometry", "--shell", window).splitlines():
            name, _, value = line.partition("=")
            values[name] = int(value) if value.lstrip("-").isdigit() else value
        return values["X"], values["Y"], values["WIDTH"], values["HEIGHT"]

    def focus(self, window):
        self.xdotool("windowfocus", "--sync", window)

    def keys(self, *names, delay_ms=60):
        self.xdotool("key", "--clearmodifiers", "--delay", str(delay_ms), *names)

    def grab(self):
        from PIL import ImageGrab

        return ImageGrab.grab(xdisplay=self.name).convert("RGB")


class WinePrefix:
    """A Wine prefix of the test's own in ~/.cache/tessarin (made once, a
    minute's work), with the display DPI `dpi`; its server is ended before
    and after each use, so the session it starts belongs to this display."""

    def __init__(self, source_dir, name, dpi, display):
        self.source_dir = source_dir
        self.path = os.path.join(os.path.expanduser("~"), ".cache", "tessarin", name)
        self.display = display
        self.env = dict(os.environ, WINEPREFIX=self.path, WINEDEBUG="-all", WINEDLLOVERRIDES="mscoree,mshtml=",
                        DISPLAY=display.name, SDL_AUDIODRIVER="dummy")
        for variable in ("WINEPATH", "TESSARIN_WINEPREFIX"):
            self.env.pop(variable, None)
        self.kill_server()
        wrapper = os.path.join(source_dir, "scripts", "wine_run.sh")
        subprocess.run([wrapper, "cmd", "/c", "exit", "0"], env=dict(self.env, TESSARIN_WINEPREFIX=self.path),
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=600, check=True)
        key = "HKCU\\Control Panel\\Desktop"
        shown = subprocess.run(["wine", "reg", "query", key, "/v", "LogPixels"], env=self.env, capture_output=True,
                               text=True, timeout=120).stdout
        if "0x%x" % dpi not in shown.lower():
            # The user's scale setting, and the machine-wide one Wine also reads.
            for where in (key, "HKLM\\System\\CurrentControlSet\\Hardware Profiles\\Current\\Software\\Fonts"):
                subprocess.run(["wine", "reg", "add", where, "/v", "LogPixels", "/t", "REG_DWORD", "/d", str(dpi),
                                "/f"], env=self.env, capture_output=True, timeout=120, check=True)
            self.kill_server()
            subprocess.run([wrapper, "cmd", "/c", "exit", "0"], env=dict(self.env, TESSARIN_WINEPREFIX=self.path),
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=600, check=True)

    def kill_server(self):
        subprocess.run(["wineserver", "-k"], env=self.env, capture_output=True, timeout=60)
        subprocess.run(["wineserver", "-w"], env=self.env, capture_output=True, timeout=60)


class Program:
    """A Windows program started through Wine, its output going to files
    that can be read while it runs."""

    def __init__(self, prefix, program, arguments, cwd, extra_env=None):
        self.folder = tempfile.mkdtemp(prefix="wine_live.")
        self.out_path = os.path.join(self.folder, "out.txt")
        self.err_path = os.path.join(self.folder, "err.txt")
        env = dict(prefix.env, **(extra_env or {}))
        with open(self.out_path, "wb") as out, open(self.err_path, "wb") as err:
            self.process = subprocess.Popen(["wine", program, *arguments], cwd=cwd, env=env, stdin=subprocess.DEVNULL,
                                            stdout=out, stderr=err)

    def out(self):
        with open(self.out_path, "rb") as f:
            return f.read().decode("utf-8", "replace").replace("\r\n", "\n")

    def err(self):
        with open(self.err_path, "rb") as f:
            return f.read().decode("utf-8", "replace").replace("\r\n", "\n")

    def wait_for(self, text, limit_s, start=0, stream="out"):
        """The end of `text` in the output at `start` or later, or None when
        it did not come within the limit or the program ended without it."""
        read = self.out if stream == "out" else self.err
        end = time.monotonic() + limit_s
        while True:
            at = read().find(text, start)
            if at >= 0:
                return at + len(text)
            if time.monotonic() > end or self.process.poll() is not None:
                at = read().find(text, start)
                return at + len(text) if at >= 0 else None
            time.sleep(0.1)

    def finish(self, limit_s):
        """The exit status, or None when it had to be ended."""
        try:
            return self.process.wait(limit_s)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
            return None

    def report(self):
        return "--- standard output ---\n%s\n--- standard error ---\n%s" % (self.out()[-6000:], self.err()[-4000:])

    def close(self):
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait()
        shutil.rmtree(self.folder, ignore_errors=True)


class Failures:
    """Checks that go on after a failure, reported together at the end."""

    def __init__(self):
        self.messages = []

    def check(self, condition, message):
        if not condition:
            self.messages.append(message)
            print("FAILED: " + message, flush=True)
        return condition

    def exit(self):
        if self.messages:
            print("%d check(s) failed" % len(self.messages))
            sys.exit(1)
        print("all checks passed")
        sys.exit(0)
