"""The Windows programs on a 200 % display under Wine (LogPixels 192 on a
1920 x 1080 Xvfb screen): each window covers the share of the screen it
covers at 100 %, twice as wide and high in pixels, its picture drawn to the
whole window at that scale (the menus' text with square font cells, the
game rendered at the window's size), and keys and the pointer reach the
places drawn. The screenshots are left in OUTPUT_DIR.

usage: high_dpi_test.py SOURCE_DIR BIN_DIR MUPEN64PLUS_WINDOWS_DIR OUTPUT_DIR"""

import os
import shutil
import sys
import tempfile
import time

from PIL import Image

import wine_live

SCREEN = (1920, 1080)
DPI = 192
FACTOR = 2  # DPI / 96
START_LIMIT_S = 120
SCREEN_LIMIT_S = 30
END_LIMIT_S = 60


def measure(name, geometry):
    x, y, width, height = geometry
    print("measured: %s window %dx%d at (%d, %d), %.1f %% of the screen's width and %.1f %% of its height"
          % (name, width, height, x, y, 100.0 * width / SCREEN[0], 100.0 * height / SCREEN[1]), flush=True)


def blocks_uniform(image, factor):
    """True when the image is made of factor x factor blocks of one colour."""
    small = image.resize((image.width // factor, image.height // factor), Image.NEAREST)
    return small.resize(image.size, Image.NEAREST).tobytes() == image.tobytes()


def difference(image, expected):
    """'' when equal, else where and how many pixels differ."""
    if image.size != expected.size:
        return "size %s, expected %s" % (image.size, expected.size)
    a = image.load()
    b = expected.load()
    wrong = [(x, y) for y in range(image.height) for x in range(image.width) if a[x, y] != b[x, y]]
    if not wrong:
        return ""
    x, y = wrong[0]
    return "%d pixels differ, first at (%d, %d): %s, expected %s" % (len(wrong), x, y, a[x, y], b[x, y])


def wait_window_picture(display, geometry, check):
    """Grabs the window until `check(picture)` gives '' or the limit passes;
    the last picture and the last complaint."""
    x, y, width, height = geometry
    end = time.monotonic() + SCREEN_LIMIT_S
    while True:
        picture = display.grab().crop((x, y, x + width, y + height))
        complaint = check(picture)
        if not complaint or time.monotonic() > end:
            return picture, complaint
        time.sleep(0.3)


def n64_setup_menu(failures, prefix, display, bin_dir, output_dir):
    """The setup menu opens at twice its size, centred, drawn as its
    100 % canvas magnified twice pixel for pixel; keys move through it."""
    runtime = os.path.join(bin_dir, "tessarin_n64_runtime_frontend.exe")
    folder = tempfile.mkdtemp(prefix="tessarin dpi menü ")
    try:
        os.makedirs(os.path.join(folder, "roms"))
        open(os.path.join(folder, "roms", "dpi test.z64"), "wb").close()
        # The smoke screens draw the canvas at 100 % whatever the display.
        canvases = {}
        for switch, name in (("--menu-smoke", "main"), ("--menu-smoke-controllers", "controllers")):
            smoke = wine_live.Program(prefix, runtime, [switch, name + ".bmp"], folder)
            status = smoke.finish(START_LIMIT_S)
            smoke.close()
            path = os.path.join(folder, name + ".bmp")
            if not failures.check(status == 0 and os.path.exists(path), "%s: exit %s" % (switch, status)):
                return
            canvases[name] = Image.open(path).convert("RGB")
            failures.check(canvases[name].size == (480, 480), "%s picture %s" % (switch, canvases[name].size))

        menu = wine_live.Program(prefix, runtime, [], folder)
        try:
            window = display.find_window("TESSARIN EMULATOR - N64 Runtime", START_LIMIT_S)
            if not failures.check(window is not None, "no setup menu window\n" + menu.report()):
                return
            geometry = display.geometry(window)
            measure("N64 setup menu", geometry)
            size = 480 * FACTOR
            failures.check(geometry[2:] == (size, size), "setup menu %s, expected %dx%d" % (geometry, size, size))
            failures.check(geometry[:2] == ((SCREEN[0] - size) // 2, (SCREEN[1] - size) // 2),
                           "setup menu not centred: %s" % (geometry,))
            display.focus(window)

            def shows(canvas):
                def check(picture):
                    if not blocks_uniform(picture, FACTOR):
                        return "not drawn in %dx%d blocks" % (FACTOR, FACTOR)
                    small = picture.resize((picture.width // FACTOR, picture.height // FACTOR), Image.NEAREST)
                    return difference(small, canvas)
                return check

            picture, complaint = wait_window_picture(display, geometry, shows(canvases["main"]))
            picture.save(os.path.join(output_dir, "n64_menu_200.png"))
            failures.check(not complaint, "main screen at 200 %: " + complaint)
            # Down to CONTROLLERS, Return opens its screen on row 0.
            display.keys("Down", "Return")
            picture, complaint = wait_window_picture(display, geometry, shows(canvases["controllers"]))
            picture.save(os.path.join(output_dir, "n64_menu_controllers_200.png"))
            failures.check(not complaint, "controllers screen at 200 % after Down, Return: " + complaint)
            display.keys("Escape", "Escape")
            status = menu.finish(END_LIMIT_S)
            failures.check(status == 0, "setup menu: exit %s\n%s" % (status, menu.report()))
        finally:
            menu.close()
    finally:
        shutil.rmtree(folder, ignore_errors=True)


def gb_menu(failures, prefix, display, bin_dir, output_dir):
    """DISPLAY SCALE 1 opens the GB menu at twice 480 pixels, integer scaled;
    the selection bar follows Down where it is drawn; the pointer enters and
    leaves the window at its drawn edges."""
    program = os.path.join(bin_dir, "tessarin_gb_runtime_menu.exe")
    root = tempfile.mkdtemp(prefix="tessarin dpi gb ")
    try:
        os.makedirs(os.path.join(root, "config"))
        with open(os.path.join(root, "config", "gb_runtime_keys.conf"), "w") as f:
            f.write("display_scale=1\n")
        menu = wine_live.Program(prefix, program, [], root, {"GB_RUNTIME_PACKAGE_ROOT": wine_live.windows_path(root)})
        try:
            window = display.find_window("TESSARIN EMULATOR - GB Runtime", START_LIMIT_S)
            if not failures.check(window is not None, "no GB menu window\n" + menu.report()):
                return
            geometry = display.geometry(window)
            measure("GB menu (DISPLAY SCALE 1)", geometry)
            size = 480 * FACTOR
            failures.check(geometry[2:] == (size, size), "GB menu %s, expected %dx%d" % (geometry, size, size))
            display.focus(window)
            bar = (38, 72, 62)

            def bar_on_row(row):
                # Row 0's bar spans logical y 64 to 91, row 1's 106 to 133.
                on, off = (70, 112) if row == 0 else (112, 70)

                def check(picture):
                    if not blocks_uniform(picture, FACTOR):
                        return "not drawn in %dx%d blocks" % (FACTOR, FACTOR)
                    here = picture.getpixel((20 * FACTOR, on * FACTOR))
                    there = picture.getpixel((20 * FACTOR, off * FACTOR))
                    if here != bar or there == bar:
                        return "row %d: bar colour %s at y %d, %s at y %d" % (row, here, on, there, off)
                    return ""
                return check

            picture, complaint = wait_window_picture(display, geometry, bar_on_row(0))
            picture.save(os.path.join(output_dir, "gb_menu_200.png"))
            failures.check(not complaint, "GB menu at 200 %: " + complaint)
            display.keys("Down")
            picture, complaint = wait_window_picture(display, geometry, bar_on_row(1))
            failures.check(not complaint, "GB menu after Down: " + complaint)

            # The pointer: in at the window's last pixel, out one pixel
            # further (SDL's ENTER and LEAVE window events, logged).
            x, y, width, height = geometry
            position = len(menu.err())
            for at, event in (((5, 5), "LEAVE"), ((x + width - 1, y + height - 1), "ENTER"),
                              ((x + width + 1, y + height - 1), "LEAVE"), ((x + width // 2, y + 2), "ENTER")):
                display.xdotool("mousemove", str(at[0]), str(at[1]))
                found = menu.wait_for("SDL_WINDOWEVENT %s " % event, 15, position, stream="err")
                if not failures.check(found is not None, "pointer at %s: no %s" % (at, event)):
                    break
                position = found
            display.keys("Escape", "Left", "Return")
            status = menu.finish(END_LIMIT_S)
            failures.check(status == 0, "GB menu: exit %s\n%s" % (status, menu.report()))
        finally:
            menu.close()
    finally:
        shutil.rmtree(root, ignore_errors=True)


def game_window(failures, prefix, display, bin_dir, m64p, rom, output_dir):
    """The runtime's window is 1280 x 960 for 640 x 480 at 100 %, the game
    rendered to all of it; a key of a custom map reaches controller 1, the
    screenshot hotkey saves the picture at that size, Escape stops."""
    session = tempfile.mkdtemp(prefix="tessarin dpi session ")
    try:
        for sub in ("config", "screenshots", "saves"):
            os.makedirs(os.path.join(session, sub))
        w = wine_live.windows_path
        keys = [7, 4, 26, 22, 40, 29, 224, 20, 15, 13, 12, 14, 6, 27, 79, 80, 82, 81]  # Q is A
        hotkeys = ["0:0:0:-1"] * 27
        hotkeys[0] = "1:41:0:-1"  # Stop: Escape
        hotkeys[8] = "1:69:0:-1"  # Screenshot: F12
        arguments = [
            "--rom", w(rom), "--core", w(os.path.join(bin_dir, "tessarin_standin_core.dll")),
            "--config-dir", w(os.path.join(session, "config")), "--data-dir", w(m64p),
            "--screenshot-dir", w(os.path.join(session, "screenshots")),
            "--video", w(os.path.join(m64p, "mupen64plus-video-rice.dll")), "--audio", "dummy",
            "--input", w(os.path.join(bin_dir, "tessarin_standin_input.dll")),
            "--rsp", w(os.path.join(m64p, "mupen64plus-rsp-hle.dll")),
            "--save-dir", w(os.path.join(session, "saves")), "--save-name", "m64p_test_rom", "--interactive",
            "--controller-map1", "-1|" + ",".join("1:%d:0" % code for code in keys),
            "--hotkeys", ",".join(hotkeys)]
        env = {"TESSARIN_STANDIN_REAL_CORE": w(os.path.join(m64p, "mupen64plus.dll")),
               "TESSARIN_STANDIN_INPUT_PLUGIN": w(os.path.join(m64p, "mupen64plus-input-sdl.dll"))}
        run = wine_live.Program(prefix, os.path.join(bin_dir, "tessarin_n64_runtime_frontend.exe"), arguments,
                                session, env)
        try:
            started = run.wait_for("N64 Runtime STATE: emulator=2\n", START_LIMIT_S)
            window = display.find_window("Mupen64Plus", 30) if started is not None else None
            if not failures.check(window is not None, "the run did not start\n" + run.report()):
                return
            failures.check("N64 Runtime: video window 1280x960 for a display at 192 DPI\n" in run.out(),
                           "no video window line")
            geometry = display.geometry(window)
            measure("game", geometry)
            failures.check(geometry[2:] == (1280, 960), "game window %s, expected 1280x960" % (geometry,))
            display.focus(window)

            def fills(picture):
                # The test ROM's white ground in all four corners, and its
                # red logo across the middle at the window's scale (a
                # 640 x 480 picture in a corner of the window fails both).
                width, height = picture.size
                for cx, cy in ((8, 8), (width - 9, 8), (8, height - 9), (width - 9, height - 9)):
                    if min(picture.getpixel((cx, cy))) < 200:
                        return "corner (%d, %d) is %s, not the white ground" % (cx, cy, picture.getpixel((cx, cy)))
                pixels = picture.load()
                xs = [px for px in range(0, width, 4) for py in range(0, height, 4)
                      if pixels[px, py][0] > 150 and pixels[px, py][1] < 90 and pixels[px, py][2] < 90]
                if not xs or max(xs) - min(xs) < 0.45 * width or abs((max(xs) + min(xs)) / 2 - width / 2) > 0.1 * width:
                    return "the logo does not span the window: red from x %s to %s of %d" % (
                        min(xs) if xs else None, max(xs) if xs else None, width)
                return ""

            picture, complaint = wait_window_picture(display, geometry, fills)
            picture.save(os.path.join(output_dir, "game_200.png"))
            failures.check(not complaint, "game picture at 200 %: " + complaint)
            position = started
            display.xdotool("keydown", "q")
            found = run.wait_for("Input INFO: controller 1 keys 0x00000080\n", 30, position)
            failures.check(found is not None, "q held: controller 1 does not read A")
            display.xdotool("keyup", "q")
            display.keys("F12")
            shots = os.path.join(session, "screenshots")
            end = time.monotonic() + 30
            while not os.listdir(shots) and time.monotonic() < end:
                time.sleep(0.1)
            names = os.listdir(shots)
            if failures.check(len(names) == 1, "screenshots: %s" % names):
                time.sleep(1)
                size = Image.open(os.path.join(shots, names[0])).size
                print("measured: game screenshot %dx%d" % size)
                failures.check(size == (1280, 960), "screenshot %s, expected 1280x960" % (size,))
            display.keys("Escape")
            status = run.finish(END_LIMIT_S)
            failures.check(status == 0, "game: exit %s\n%s" % (status, run.report()))
        finally:
            run.close()
    finally:
        shutil.rmtree(session, ignore_errors=True)


def main():
    source_dir, bin_dir, m64p, output_dir = sys.argv[1:5]
    wine_live.require_tools()
    m64p = os.environ.get("TESSARIN_MUPEN64PLUS_WINDOWS_DIR") or m64p
    os.makedirs(output_dir, exist_ok=True)
    failures = wine_live.Failures()
    display = wine_live.Display(*SCREEN)
    prefix = None
    try:
        prefix = wine_live.WinePrefix(source_dir, "wineprefix-dpi192", DPI, display)
        n64_setup_menu(failures, prefix, display, bin_dir, output_dir)
        gb_menu(failures, prefix, display, bin_dir, output_dir)
        rom = os.environ.get("TESSARIN_TEST_ROM") or os.path.join(source_dir, "..", "shared", "roms",
                                                                  "m64p_test_rom.v64")
        if not os.path.isfile(os.path.join(m64p, "mupen64plus.dll")):
            print("game window not checked: Mupen64Plus for Windows not found in %s" % m64p)
        elif not os.path.isfile(rom):
            print("game window not checked: test ROM not found at %s (set TESSARIN_TEST_ROM)" % rom)
        else:
            game_window(failures, prefix, display, bin_dir, m64p, os.path.realpath(rom), output_dir)
    finally:
        if prefix is not None:
            prefix.kill_server()
        display.close()
    failures.exit()


if __name__ == "__main__":
    main()
