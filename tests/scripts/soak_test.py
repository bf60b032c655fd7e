#!/usr/bin/env python3
"""The remote-play soak's judge and its bounds.

SoakReport: a good work folder passes scripts/soak_report.py --ci, and each
copy of it doctored to hold one fault the soak guards against must fail it,
for that fault. SoakBounds: scripts/soak_run.sh with fake programs that hang
or leave a runtime behind ends within its bounds and leaves nothing
running."""
import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import textwrap
import time
import unittest

REPO = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
REPORT = os.path.join(REPO, "scripts", "soak_report.py")
SOAK_RUN = os.path.join(REPO, "scripts", "soak_run.sh")

SAMPLES = 6
PACKETS_PER_10_S = 490
FRAMES_PER_10_S = 300


def probe_line(sample, capture_failures=0, frames=None, packet=None):
    frames = FRAMES_PER_10_S * sample if frames is None else frames
    packet = PACKETS_PER_10_S * sample if packet is None else packet
    header = {"event": "header", "magic": "S64IPC1", "version": 4, "video_frame": frames, "audio_packet": packet}
    metrics = {"event": "metrics", "stable": True, "frames_published": frames, "capture_failures": capture_failures}
    return " ".join(json.dumps(o, separators=(",", ":")) for o in ({"event": "open"}, header, metrics))


def write(path, text):
    with open(path, "w", encoding="utf-8") as f:
        f.write(text)


def write_good_mode(directory):
    """One mode of a clean one-minute soak, in the files the soak leaves."""
    os.makedirs(directory)
    start_ms = 1000000
    reports, samples, frames, ages = [], [], [], []
    for i in range(1, SAMPLES + 1):
        t = start_ms + 10000 * i
        received = PACKETS_PER_10_S * i - 2
        reports.append(f"remote play: report ms={t} frames={FRAMES_PER_10_S * i} audio_received={received} "
                       "audio_lost=0 audio_dropped=0")
        samples.append(f"t_ms={10000 * i} runtime=220000,18 viewer=110000,11 probe={probe_line(i)}")
        for k in range(FRAMES_PER_10_S):
            frames.append(f"{i * FRAMES_PER_10_S + k} 2000 4000 {t - 10000 + k * 33}")
            ages.append(f"2 {t - 10000 + k * 33}")
    pushed = PACKETS_PER_10_S * SAMPLES
    heard = pushed - 3
    out = ["remote play: runtime started", "remote play: channel open after 500 ms"] + reports + [
        f"remote play: shown {FRAMES_PER_10_S * SAMPLES} frames, {heard} audio packets",
        f"remote play: audio packets: {heard} received, 0 lost, 0 let go from a sound backlog",
        "remote play: runtime exit code 0"]
    write(os.path.join(directory, "viewer.out"), "\n".join(out) + "\n")
    write(os.path.join(directory, "viewer.err"), "")
    write(os.path.join(directory, "viewer.status"), "0\n")
    write(os.path.join(directory, "runtime.pid"), "4242\n")
    write(os.path.join(directory, "samples.txt"), "\n".join(samples) + "\n")
    write(os.path.join(directory, "frames.txt"), "\n".join(frames) + "\n")
    write(os.path.join(directory, "input_age.txt"), "\n".join(ages) + "\n")
    write(os.path.join(directory, "pushed.txt"), f"pushed {pushed}\n")
    write(os.path.join(directory, "end.txt"),
          probe_line(SAMPLES, frames=FRAMES_PER_10_S * SAMPLES + 5, packet=pushed) + " \n")


def write_good_work(work):
    for mode in ("window", "headless"):
        write_good_mode(os.path.join(work, mode))


def run_report(work):
    return subprocess.run([sys.executable, REPORT, work, "--ci", "--no-plot"], capture_output=True, text=True,
                          timeout=120)


def edit(path, change):
    with open(path, encoding="utf-8") as f:
        text = f.read()
    write(path, change(text))


def replace_in(name, old, new):
    def doctor(mode_dir):
        edit(os.path.join(mode_dir, name), lambda text: text.replace(old, new))
    return doctor


def remove(*names):
    def doctor(mode_dir):
        for name in names:
            os.remove(os.path.join(mode_dir, name))
    return doctor


def rewrite_samples(change):
    """Each sample line given to change(index, line)."""
    def doctor(mode_dir):
        path = os.path.join(mode_dir, "samples.txt")
        edit(path, lambda text: "\n".join(change(i + 1, line) for i, line in enumerate(text.splitlines())) + "\n")
    return doctor


def failures_throughout(mode_dir):
    # Failures from the first frames on: every sample and the end agree.
    rewrite_samples(lambda i, line: line.replace('"capture_failures":0', '"capture_failures":2'))(mode_dir)
    replace_in("end.txt", '"capture_failures":0', '"capture_failures":2')(mode_dir)


def heard(count, lost=0):
    def doctor(mode_dir):
        edit(os.path.join(mode_dir, "viewer.out"),
             lambda text: "\n".join(
                 f"remote play: audio packets: {count} received, {lost} lost, 0 let go from a sound backlog"
                 if "audio packets:" in line else line for line in text.splitlines()) + "\n")
    return doctor


def never_seen(mode_dir):
    os.remove(os.path.join(mode_dir, "runtime.pid"))
    rewrite_samples(lambda i, line: line.replace("runtime=220000,18", "runtime=-,-"))(mode_dir)


def descriptors_grow(mode_dir):
    rewrite_samples(lambda i, line: line.replace("runtime=220000,18", f"runtime=220000,{18 + 2 * i}"))(mode_dir)


def two_samples_only(mode_dir):
    path = os.path.join(mode_dir, "samples.txt")
    edit(path, lambda text: "\n".join(text.splitlines()[:2]) + "\n")


PUSHED = PACKETS_PER_10_S * SAMPLES

# Each: what the doctored folder holds, the mode doctored, how, and the
# words its failure must say.
DOCTORED = [
    ("capture failures from the first sample on", "window", failures_throughout, "2 capture failures in the run"),
    ("a capture failure after the last sample", "headless",
     replace_in("end.txt", '"capture_failures":0', '"capture_failures":1'), "1 capture failures in the run"),
    ("no audio packet heard and none lost", "window", heard(0), "no audio packet was heard"),
    ("audio packets lost", "headless", heard(PUSHED - 10, lost=7), "7 audio packets lost"),
    ("half the audio packets never heard", "window", heard(PUSHED // 2), "were never heard"),
    ("more audio heard than pushed", "headless", heard(PUSHED + 1), "heard but only"),
    ("no count of packets pushed", "window", remove("pushed.txt"), "count of packets pushed is missing"),
    ("no end-of-run audio line", "headless",
     replace_in("viewer.out", "remote play: audio packets:", "remote play: audio"), "never said"),
    ("the runtime never seen", "window", never_seen, "the runtime was never seen"),
    ("the runtime left running", "headless", lambda d: write(os.path.join(d, "runtime.left"), "left running\n"),
     "the runtime was left running"),
    ("the viewer stopped at its bound", "window", replace_in("viewer.status", "0", "124"),
     "did not end within its bound"),
    ("the viewer killed at its bound", "headless", replace_in("viewer.status", "0", "137"),
     "did not end within its bound"),
    ("the viewer failed", "window", replace_in("viewer.status", "0", "4"), "ended with status 4"),
    ("no viewer status", "headless", remove("viewer.status"), "ended with status -1"),
    ("no counters at the end", "window", remove("end.txt"), "counters at the end could not be read"),
    ("no frame shown", "headless", replace_in("viewer.out", "shown 1800 frames", "shown 0 frames"),
     "showed no frame"),
    ("runtime descriptors growing", "window", descriptors_grow, "runtime descriptors grew"),
    ("too few samples to see growth", "headless", two_samples_only, "too few to see growth"),
    ("a mode not recorded", "window", shutil.rmtree, "no record of this mode"),
]


class SoakReport(unittest.TestCase):
    def setUp(self):
        self.scratch = tempfile.mkdtemp(prefix="tessarin-soak-test.")
        self.addCleanup(shutil.rmtree, self.scratch, True)
        self.good = os.path.join(self.scratch, "good")
        write_good_work(self.good)

    def test_the_good_folder_meets_every_goal(self):
        result = run_report(self.good)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        self.assertIn("soak: all goals met", result.stdout)

    def test_each_doctored_folder_fails_for_its_fault(self):
        for index, (what, mode, doctor, says) in enumerate(DOCTORED):
            with self.subTest(what):
                work = os.path.join(self.scratch, f"doctored{index}")
                shutil.copytree(self.good, work)
                doctor(os.path.join(work, mode))
                result = run_report(work)
                self.assertEqual(result.returncode, 1, result.stdout + result.stderr)
                failed = [line for line in result.stdout.splitlines() if line.startswith("soak: FAILED")]
                self.assertTrue(any(line.startswith(f"soak: FAILED {mode}: ") and says in line for line in failed),
                                "\n".join(failed) or result.stdout + result.stderr)


FAKE_VIEWER = """\
#!/usr/bin/env bash
# A viewer that plays nothing: starts a "runtime" and behaves as
# FAKE_VIEWER says once --seconds are over.
seconds=0
while [ $# -gt 0 ]; do
  [ "$1" = --seconds ] && seconds=$2
  shift
done
runtime() { exec -a tessarin_n64_runtime_frontend sleep 1000; }
case $FAKE_VIEWER in
  hangs) trap '' TERM; runtime & sleep "$seconds"; sleep 1000 ;;
  leaves-runtime) setsid bash -c 'exec -a tessarin_n64_runtime_frontend sleep 1000' & sleep "$seconds" ;;
  *) runtime & sleep "$seconds"; kill $! ;;
esac
echo "remote play: shown 0 frames, 0 audio packets"
"""

FAKE_PROBE = """\
#!/usr/bin/env bash
# A probe that never answers, even when asked to end.
trap '' TERM
sleep 1000
"""


def process_gone(pid):
    try:
        with open(f"/proc/{pid}/stat", encoding="utf-8") as f:
            return f.read().rsplit(")", 1)[1].split()[0] == "Z"
    except OSError:
        return True


class SoakBounds(unittest.TestCase):
    """The real viewer and probe cannot be made to hang on demand: these
    fakes stand for them, named as soak_run.sh finds them."""

    def setUp(self):
        for tool in ("timeout", "pgrep", "setsid"):
            if shutil.which(tool) is None:
                self.skipTest(f"{tool} is missing")
        self.scratch = tempfile.mkdtemp(prefix="tessarin-soak-bounds.")
        self.addCleanup(shutil.rmtree, self.scratch, True)
        self.bin = os.path.join(self.scratch, "bin")
        os.makedirs(self.bin)
        for name, text in (("tessarin_remote_play", FAKE_VIEWER), ("tessarin_remote_media_probe", FAKE_PROBE)):
            path = os.path.join(self.bin, name)
            write(path, text)
            os.chmod(path, 0o755)

    def run_mode(self, viewer):
        """soak_run_mode for 2 s with short bounds; (seconds taken, folder)."""
        directory = os.path.join(self.scratch, "work", "window")
        os.makedirs(os.path.join(directory, "session"))
        # The channel is there from the start, so every sample asks the probe.
        write(os.path.join(directory, "session", "media.ipc"), "")
        script = textwrap.dedent(f"""\
            set -euo pipefail
            bin={self.bin} rom=/nonexistent.v64 seconds=2
            soak_viewer_slack_s=2 soak_probe_limit_s=1 soak_kill_grace_s=1 soak_sample_ms=1000
            . {SOAK_RUN}
            soak_run_mode window {directory}
            """)
        env = dict(os.environ, FAKE_VIEWER=viewer)
        started = time.monotonic()
        result = subprocess.run(["bash", "-c", script], env=env, capture_output=True, text=True, timeout=60,
                                start_new_session=True)
        taken = time.monotonic() - started
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        return taken, directory, result.stdout

    def read(self, directory, name):
        with open(os.path.join(directory, name), encoding="utf-8") as f:
            return f.read().strip()

    def assert_runtime_gone(self, directory):
        self.assertTrue(os.path.exists(os.path.join(directory, "runtime.pid")), "the runtime was never seen")
        pid = int(self.read(directory, "runtime.pid"))
        for _ in range(50):
            if process_gone(pid):
                return
            time.sleep(0.1)
        os.kill(pid, signal.SIGKILL)
        self.fail(f"the runtime {pid} was left running")

    def test_a_viewer_hanging_at_shutdown_is_ended_with_its_runtime(self):
        taken, directory, out = self.run_mode("hangs")
        # Viewer bound 2 + 2 s, 1 s from TERM to KILL; each hung probe 1 + 1 s.
        self.assertLess(taken, 25, out)
        self.assertIn(self.read(directory, "viewer.status"), ("124", "137"))
        self.assertIn("did not end within 4 s", out)
        self.assert_runtime_gone(directory)
        work = os.path.dirname(directory)
        write_good_mode(os.path.join(work, "headless"))
        report = run_report(work)
        self.assertEqual(report.returncode, 1, report.stdout)
        self.assertIn("soak: FAILED window: the viewer did not end within its bound", report.stdout)

    def test_a_runtime_outliving_its_viewer_is_noted_and_ended(self):
        taken, directory, out = self.run_mode("leaves-runtime")
        self.assertLess(taken, 25, out)
        self.assertEqual(self.read(directory, "viewer.status"), "0")
        self.assertTrue(os.path.exists(os.path.join(directory, "runtime.left")))
        self.assert_runtime_gone(directory)

    def test_a_probe_that_never_answers_holds_nothing_up(self):
        taken, directory, out = self.run_mode("ends")
        self.assertLess(taken, 25, out)
        self.assertEqual(self.read(directory, "viewer.status"), "0")
        self.assertFalse(os.path.exists(os.path.join(directory, "runtime.left")))
        self.assert_runtime_gone(directory)
        # Samples were taken, each with an empty answer, and the end probe
        # was bounded too.
        with open(os.path.join(directory, "samples.txt"), encoding="utf-8") as f:
            samples = f.read().splitlines()
        self.assertTrue(samples)
        self.assertTrue(all(line.endswith("probe=") for line in samples), samples)
        self.assertEqual(self.read(directory, "end.txt"), "")


if __name__ == "__main__":
    unittest.main()
