#!/usr/bin/env python3
"""Table, goals and plot of a remote-play soak (scripts/soak_remote_play.sh).

    soak_report.py WORK_DIR [--ci] [--no-plot]

Intervals are the viewer's 10-second reports; the frame and input logs carry
the same monotonic clock. Exit status 1 when a goal is missed. With --ci only
the goals that hold on any machine count: a clean end of both modes, frames
shown, no capture failure in the whole run, audio heard with no packet lost
and no more unheard than the start and end explain, the runtime seen, its
descriptors and the viewer's sampled without growth, nothing left running."""
import json
import os
import re
import sys

FRAME_BUDGET_MS = 1000.0 / 60.0


def percentile(values, p):
    if not values:
        return float("nan")
    ordered = sorted(values)
    rank = max(1, -(-len(ordered) * p // 100))
    return ordered[int(rank) - 1]


def read_lines(path):
    try:
        with open(path, encoding="utf-8", errors="replace") as f:
            return f.read().splitlines()
    except OSError:
        return []


def probe_fields(text):
    header, metrics = {}, {}
    for chunk in re.findall(r"\{[^{}]*\}", text or ""):
        try:
            obj = json.loads(chunk)
        except ValueError:
            continue
        if obj.get("event") == "header":
            header = obj
        elif obj.get("event") == "metrics" and obj.get("stable"):
            metrics = obj
    return header, metrics


def load_mode(directory):
    reports = []
    for line in read_lines(os.path.join(directory, "viewer.out")):
        m = re.search(r"report ms=(\d+) frames=(\d+) audio_received=(\d+) audio_lost=(\d+) audio_dropped=(\d+)", line)
        if m:
            reports.append(tuple(int(x) for x in m.groups()))
    samples = []
    for line in read_lines(os.path.join(directory, "samples.txt")):
        m = re.match(r"t_ms=(\d+) runtime=(\S+) viewer=(\S+) probe=(.*)$", line)
        if not m:
            continue
        header, metrics = probe_fields(m.group(4))

        def use(text):
            parts = text.split(",")
            return (int(parts[0]), int(parts[1])) if len(parts) == 2 and parts[0].isdigit() else (None, None)

        samples.append({"t_ms": int(m.group(1)), "runtime": use(m.group(2)), "viewer": use(m.group(3)),
                        "header": header, "metrics": metrics})
    frames = []
    for line in read_lines(os.path.join(directory, "frames.txt")):
        parts = line.split()
        if len(parts) >= 4:
            frames.append((int(parts[3]), int(parts[2]) / 1000.0))
    ages = []
    for line in read_lines(os.path.join(directory, "input_age.txt")):
        parts = line.split()
        if len(parts) >= 2:
            ages.append((int(parts[1]), int(parts[0])))
    pushed = None
    for line in read_lines(os.path.join(directory, "pushed.txt")):
        m = re.match(r"pushed (\d+)", line)
        if m:
            pushed = int(m.group(1))
    status_lines = read_lines(os.path.join(directory, "viewer.status"))
    status = int(status_lines[0]) if status_lines and status_lines[0].strip().isdigit() else -1
    pid_lines = read_lines(os.path.join(directory, "runtime.pid"))
    runtime_pid = int(pid_lines[0]) if pid_lines and pid_lines[0].strip().isdigit() else None
    left = os.path.exists(os.path.join(directory, "runtime.left"))
    # The viewer's end-of-run lines; None when it never wrote them.
    received_total = lost_total = shown = None
    for line in read_lines(os.path.join(directory, "viewer.out")):
        m = re.search(r"audio packets: (\d+) received, (\d+) lost", line)
        if m:
            received_total, lost_total = int(m.group(1)), int(m.group(2))
        m = re.search(r"shown (\d+) frames", line)
        if m:
            shown = int(m.group(1))
    end_header, end_metrics = probe_fields("\n".join(read_lines(os.path.join(directory, "end.txt"))))
    return {"reports": reports, "samples": samples, "frames": frames, "ages": ages, "pushed": pushed,
            "status": status, "runtime_pid": runtime_pid, "left": left, "received": received_total,
            "lost": lost_total, "shown": shown, "end_header": end_header, "end_metrics": end_metrics}


def rows_of(data):
    rows = []
    reports, samples = data["reports"], data["samples"]
    for i in range(1, len(reports)):
        t0, f0, r0, l0, d0 = reports[i - 1]
        t1, f1, r1, l1, d1 = reports[i]
        seconds = (t1 - t0) / 1000.0
        shown = [ms for (mono, ms) in data["frames"] if t0 < mono <= t1]
        ages = [age for (mono, age) in data["ages"] if t0 < mono <= t1]
        row = {"t_s": t1 / 1000.0 - reports[0][0] / 1000.0 + 10.0, "presented": (f1 - f0) / seconds,
               "p50": percentile(shown, 50), "p99": percentile(shown, 99), "age": percentile(ages, 50),
               "received": (r1 - r0) / seconds, "lost": l1 - l0, "dropped": d1 - d0}
        if i < len(samples):
            a, b = samples[i - 1], samples[i]
            dt = (b["t_ms"] - a["t_ms"]) / 1000.0 or 1.0
            ma, mb = a["metrics"], b["metrics"]
            ha, hb = a["header"], b["header"]
            row["published"] = (mb.get("frames_published", 0) - ma.get("frames_published", 0)) / dt if ma and mb else float("nan")
            row["failures"] = mb.get("capture_failures", 0) - ma.get("capture_failures", 0) if ma and mb else 0
            row["pushed"] = ((hb.get("audio_packet", 0) - ha.get("audio_packet", 0)) & 0xFFFFFFFF) / dt if ha and hb else float("nan")
            row["runtime_rss"], row["runtime_fds"] = b["runtime"]
            row["viewer_rss"], row["viewer_fds"] = b["viewer"]
        rows.append(row)
    return rows


def fmt(value, spec):
    if value is None or (isinstance(value, float) and value != value):
        return "-"
    return format(value, spec)


def memory_growth(rows, who):
    """KiB the resident memory's highest sample grew from the first five
    minutes after the first one to the last five (a third of the samples each
    in shorter runs), with the two highs; None with too few samples. The
    resident size swings by a few MiB within every frame (the GL driver's
    scratch), so one sample against another says nothing; a leak lifts the
    high of every window."""
    after = [r.get(f"{who}_rss") for r in rows if r["t_s"] > 60 and r.get(f"{who}_rss") is not None]
    if len(after) < 2:
        return None
    window = max(1, min(30, len(after) // 3))
    first, last = max(after[:window]), max(after[-window:])
    return last - first, first, last


# Packets are numbered, and a gap after the first one heard counts as lost,
# so the packets never heard are those pushed before the viewer listened and
# after it stopped: a second or two of the run, never a share of it.
UNHEARD_MAX = 100
UNHEARD_MAX_SHARE = 0.02


def check_end(mode, data):
    """The run as a whole: how it ended and the counters at its end."""
    failures = []
    status = data["status"]
    if status in (124, 137):
        failures.append(f"{mode}: the viewer did not end within its bound and was ended (status {status})")
    elif status != 0:
        failures.append(f"{mode}: the viewer ended with status {status}")
    if data["runtime_pid"] is None:
        failures.append(f"{mode}: the runtime was never seen, so neither its descriptors nor whether it was "
                        "left running could be checked")
    elif data["left"]:
        failures.append(f"{mode}: the runtime was left running")
    if not data["shown"]:
        failures.append(f"{mode}: the viewer showed no frame")
    metrics = data["end_metrics"]
    if not metrics:
        failures.append(f"{mode}: the channel's counters at the end could not be read")
    else:
        if metrics.get("capture_failures", 0) != 0:
            failures.append(f"{mode}: {metrics['capture_failures']} capture failures in the run")
        if metrics.get("frames_published", 0) == 0:
            failures.append(f"{mode}: the runtime published no frame")
    received, lost, pushed = data["received"], data["lost"], data["pushed"]
    if received is None:
        failures.append(f"{mode}: the viewer never said how many audio packets it heard")
        return failures
    if lost != 0:
        failures.append(f"{mode}: {lost} audio packets lost")
    if received == 0:
        failures.append(f"{mode}: no audio packet was heard")
    if pushed is None:
        failures.append(f"{mode}: the audio source's count of packets pushed is missing")
    elif received > pushed:
        failures.append(f"{mode}: {received} audio packets heard but only {pushed} pushed")
    elif pushed - received > max(UNHEARD_MAX, int(pushed * UNHEARD_MAX_SHARE)):
        failures.append(f"{mode}: {pushed - received} of {pushed} audio packets pushed were never heard")
    return failures


def check(mode, data, rows, ci):
    failures = check_end(mode, data)
    if any(r["lost"] for r in rows) and not data["lost"]:
        failures.append(f"{mode}: audio packets lost during the run")
    for who in ("runtime", "viewer"):
        fds = [r.get(f"{who}_fds") for r in rows if r.get(f"{who}_fds") is not None]
        if len(fds) < 2:
            failures.append(f"{mode}: {who} descriptors sampled {len(fds)} times, too few to see growth")
            continue
        # A descriptor open at the moment of one sample (the controller-state
        # file being rewritten) is not growth: a leak keeps its descriptors,
        # so the fewest open at the end must exceed the most at the start.
        window = max(1, min(3, len(fds) // 3))
        if min(fds[-window:]) > max(fds[:window]):
            failures.append(f"{mode}: {who} descriptors grew from {max(fds[:window])} to {min(fds[-window:])}")
    if ci:
        return failures
    # The first window holds the start, the last the stop request and the
    # runtime's exit: neither is a second of play.
    for r in rows[1:-1]:
        if r.get("published") == r.get("published") and abs(r.get("published", 30) - 30.0) > 0.3:
            failures.append(f"{mode}: {r['published']:.2f} frames published per second at {r['t_s']:.0f} s")
            break
    for r in rows:
        if r["p99"] == r["p99"] and r["p99"] > FRAME_BUDGET_MS:
            failures.append(f"{mode}: p99 publish to present {r['p99']:.2f} ms at {r['t_s']:.0f} s")
            break
    for who in ("runtime", "viewer"):
        grown = memory_growth(rows, who)
        if grown is not None and grown[0] >= 1024:
            failures.append(f"{mode}: {who} memory grew {grown[0]} KiB after the first minute "
                            f"({grown[1]} to {grown[2]} KiB at its highest)")
    return failures


def plot(work, modes):
    try:
        import matplotlib
        matplotlib.use("Agg")
        import matplotlib.pyplot as plt
    except ImportError:
        print("soak: matplotlib missing, no plot")
        return None
    fig, axes = plt.subplots(3, 2, figsize=(13, 10), sharex=True)
    panels = [("frames per second", [("published", "published"), ("presented", "presented")]),
              ("publish to present (ms)", [("p50", "median"), ("p99", "p99")]),
              ("controller state age (ms)", [("age", "median")]),
              ("audio packets per second", [("pushed", "pushed"), ("received", "received")]),
              ("resident memory (MiB)", [("runtime_rss", "runtime"), ("viewer_rss", "viewer")]),
              ("open descriptors", [("runtime_fds", "runtime"), ("viewer_fds", "viewer")])]
    for axis, (title, series) in zip(axes.flat, panels):
        for mode, rows in modes.items():
            for key, label in series:
                xs = [r["t_s"] / 60.0 for r in rows if r.get(key) is not None]
                ys = [r[key] / 1024.0 if key.endswith("_rss") else r[key] for r in rows if r.get(key) is not None]
                axis.plot(xs, ys, label=f"{mode} {label}", linewidth=1)
        axis.set_title(title)
        axis.grid(True, alpha=0.3)
        axis.legend(fontsize=7)
    for axis in axes[-1]:
        axis.set_xlabel("minutes")
    fig.tight_layout()
    path = os.path.join(work, "soak.png")
    fig.savefig(path, dpi=90)
    return path


def main():
    if len(sys.argv) < 2:
        print(__doc__)
        return 2
    work, ci, drawn = sys.argv[1], "--ci" in sys.argv[2:], "--no-plot" not in sys.argv[2:]
    failures, modes = [], {}
    for mode in ("window", "headless"):
        directory = os.path.join(work, mode)
        if not os.path.isdir(directory):
            failures.append(f"{mode}: no record of this mode in {work}")
            continue
        data = load_mode(directory)
        rows = rows_of(data)
        modes[mode] = rows
        print(f"\n{mode}: viewer status {data['status']}, audio {fmt(data['received'], 'd')} received, "
              f"{fmt(data['lost'], 'd')} lost, "
              f"{data['pushed']} pushed by the source (before the viewer listened and after it stopped included)")
        print(f"{'t s':>6} {'pub/s':>6} {'shown/s':>7} {'fail':>4} {'p50 ms':>6} {'p99 ms':>6} {'age ms':>6} "
              f"{'push/s':>6} {'recv/s':>6} {'lost':>4} {'rt MiB':>7} {'rt fd':>5} {'vw MiB':>7} {'vw fd':>5}")
        for r in rows:
            print(f"{r['t_s']:6.0f} {fmt(r.get('published'), '6.2f')} {r['presented']:7.2f} {fmt(r.get('failures'), '4d')} "
                  f"{fmt(r['p50'], '6.2f')} {fmt(r['p99'], '6.2f')} {fmt(r['age'], '6.0f')} {fmt(r.get('pushed'), '6.2f')} "
                  f"{r['received']:6.2f} {r['lost']:4d} {fmt((r.get('runtime_rss') or 0) / 1024.0, '7.1f')} "
                  f"{fmt(r.get('runtime_fds'), '5d')} {fmt((r.get('viewer_rss') or 0) / 1024.0, '7.1f')} "
                  f"{fmt(r.get('viewer_fds'), '5d')}")
        if not rows:
            failures.append(f"{mode}: no complete 10-second interval was recorded")
        failures += check(mode, data, rows, ci)
    path = plot(work, modes) if drawn else None
    if path:
        print(f"\nsoak: plot in {path}")
    for failure in failures:
        print(f"soak: FAILED {failure}")
    print(f"soak: {'all goals met' if not failures else str(len(failures)) + ' goal(s) missed'} ({work})")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
