#!/usr/bin/env python3
"""One table of b800's figures, each beside its peer or baseline measured in
the same run, as a ratio (b800 / peer), the median of at least five runs.

Called by bench/run after the release build: report.py SOURCE BUILD [--quick]
"""

import json
import os
import pty
import random
import re
import select
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time

SOURCE, BUILD = sys.argv[1], sys.argv[2]
QUICK = "--quick" in sys.argv[3:]
# --only=NAME runs one group of figures (pictures, folders, first screen, CPU, web, benchmarks).
ONLY = next((a.split("=", 1)[1] for a in sys.argv[3:] if a.startswith("--only=")), None)
B800 = os.path.join(BUILD, "b800")
RUNS = 5
CORPUS = os.path.normpath(os.path.join(SOURCE, "..", "shared", "corpus", "ansi"))
ROWS = []  # (group, figure, b800 value, peer name, peer value, unit)


def row(group, figure, value, peer="", peer_value=None, unit=""):
    ROWS.append((group, figure, value, peer, peer_value, unit))


def run_measured(argv, cwd=None):
    """Wall time (s) and peak resident memory (KiB) of one run of argv. The
    peak comes from GNU time, a small process of its own: a child forked
    from this interpreter would carry its memory into the figure."""
    with tempfile.NamedTemporaryFile("r") as peak:
        start = time.perf_counter()
        proc = subprocess.run(["/usr/bin/time", "-q", "-f", "%M", "-o", peak.name] + argv, cwd=cwd,
                              stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        seconds = time.perf_counter() - start
        text = peak.read().strip().splitlines()
    rss = int(text[-1]) if text and text[-1].isdigit() else 0
    return seconds, rss, proc.returncode


def median_run(argvs, cwd=None):
    """Median over RUNS of the total time of running every argv in turn, and
    the largest peak memory of any of them."""
    totals, peak = [], 0
    for _ in range(RUNS):
        total = 0.0
        for argv in argvs:
            seconds, rss, _ = run_measured(argv, cwd=cwd)
            total += seconds
            peak = max(peak, rss)
        totals.append(total)
    return statistics.median(totals), peak


# ---------------------------------------------------------------- pictures

def make_picture(path, rows, seed, line_ends=True):
    """A picture of `rows` rows of shaded blocks and letters in changing colours.
    Without line ends, each full row wraps to the next by itself."""
    rng = random.Random(seed)
    shades = [0xB0, 0xB1, 0xB2, 0xDB, 0xDC, 0xDF]
    out = bytearray()
    for _ in range(rows):
        for _ in range(80):
            if rng.random() < 0.17:
                out += b"\x1b[%d;%d;%dm" % (rng.choice((1, 0)), 30 + rng.randrange(8), 40 + rng.randrange(8))
            out.append(rng.randrange(97, 123) if rng.random() < 0.2 else rng.choice(shades))
        if line_ends:
            out += b"\r\n"
    with open(path, "wb") as f:
        f.write(out)


def real_pictures(work, count=20):
    """Twenty real pictures from the shared corpus when it is there (read in
    place, never copied into the project), else pictures made here."""
    found = []
    if os.path.isdir(CORPUS):
        for root, _, files in sorted(os.walk(CORPUS)):
            for name in sorted(files):
                if name.lower().endswith(".ans"):
                    found.append(os.path.join(root, name))
    if len(found) >= count:
        step = len(found) / count
        return [found[int(i * step)] for i in range(count)], "corpus"
    made = []
    for i in range(count):
        path = os.path.join(work, "pic%02d.ans" % i)
        make_picture(path, 25 + 9 * i, i)
        made.append(path)
    return made, "generated"


def b800_view(picture):
    # Headless, virtual time: the first key ends a preview, the second leaves.
    return [B800, "--display=headless", "--keys=Esc Esc", picture]


def has_render():
    out = subprocess.run([B800, "--help"], capture_output=True, text=True).stdout
    return "--render" in out


def bench_whole_runs(work):
    pictures, source = real_pictures(work)
    tall = os.path.join(work, "tall204.ans")
    make_picture(tall, 204, 204)

    t, m = median_run([b800_view(tall)])
    row("pictures", "view a 204-row picture, whole run", t * 1e3, "", None, "ms")
    row("pictures", "  peak memory", m / 1024, "", None, "MiB")
    t, m = median_run([b800_view(p) for p in pictures])
    row("pictures", "view 20 %s pictures, whole runs" % source, t * 1e3, "", None, "ms")
    row("pictures", "  peak memory", m / 1024, "", None, "MiB")

    if has_render():
        # A batch against the same pictures one run each: what loading the
        # next pictures while two threads compress the last ones saves.
        out_dir = os.path.join(work, "png")
        os.makedirs(out_dir, exist_ok=True)

        def one(p):
            return [B800, "--render=" + os.path.join(out_dir, "one.png"), p]

        t, m = median_run([one(tall)])
        row("PNG", "render a 204-row picture", t * 1e3, "", None, "ms")
        row("PNG", "  peak memory", m / 1024, "", None, "MiB")
        t, m = median_run([[B800, "--render=" + out_dir + "/"] + pictures])
        pt, pm = median_run([one(p) for p in pictures])
        row("PNG", "render 20 %s pictures (one run)" % source, t * 1e3, "b800 (20 runs)", pt * 1e3, "ms")
        row("PNG", "  peak memory", m / 1024, "b800 (one run)", pm / 1024, "MiB")
        batch = []
        for i in range(100):
            path = os.path.join(work, "batch%03d.ans" % i)
            make_picture(path, 40 + i, 1000 + i)
            batch.append(path)
        t, m = median_run([[B800, "--render=" + out_dir + "/"] + batch])
        pt, pm = median_run([one(p) for p in batch])
        row("PNG", "render a batch of 100 pictures", t * 1e3, "b800 (100 runs)", pt * 1e3, "ms")
        row("PNG", "  peak memory", m / 1024, "b800 (one run)", pm / 1024, "MiB")


# ---------------------------------------------------------------- Google Benchmark binaries

def google_benchmarks():
    results = {}
    for name in sorted(os.listdir(BUILD)):
        path = os.path.join(BUILD, name)
        if not (name.startswith("bench_") and os.access(path, os.X_OK) and os.path.isfile(path)):
            continue
        out = subprocess.run([path, "--benchmark_format=json", "--benchmark_repetitions=%d" % RUNS,
                              "--benchmark_report_aggregates_only=true"],
                             capture_output=True, text=True, timeout=900)
        try:
            data = json.loads(out.stdout)
        except json.JSONDecodeError:
            row("benchmarks", name + " (did not run)", None)
            continue
        for b in data.get("benchmarks", []):
            if b.get("aggregate_name") == "median":
                results[b["run_name"]] = b
    return results


def bench_interpreter(results):
    b = results.get("BM_LoadDensePicture")
    if b:
        row("interpreter", "parse and draw a dense 204-row picture", b["real_time"],
            "", None, b.get("time_unit", ""))


def bench_terminal_bytes(results):
    figures = [("BM_ScrollByScanLine", "terminal bytes per scan-line step"),
               ("BM_ScrollByRowAFrame", "terminal bytes per row step"),
               ("BM_FullRedrawEveryFrame", "terminal bytes per full redraw")]
    full = results.get("BM_FullRedrawEveryFrame", {}).get("bytes_per_frame")
    for name, figure in figures:
        b = results.get(name)
        if b and "bytes_per_frame" in b:
            row("terminal", figure, b["bytes_per_frame"], "full redraw" if full else "", full, "bytes")
    # Pixel protocols, where their benchmarks exist: bytes per step against a full image.
    for name, b in sorted(results.items()):
        if "bytes_per_step" in b and "bytes_per_full" in b:
            row("terminal", name + ": bytes per scan-line step", b["bytes_per_step"], "full image",
                b["bytes_per_full"], "bytes")


WINDOW_FIGURES = [
    ("BM_WindowScrollFrame/1/process_time", "window CPU per presented frame, scrolling, scale 1"),
    ("BM_WindowScrollFrame/2/process_time", "window CPU per presented frame, scrolling, scale 2"),
    ("BM_WindowScrollUpdate/2/process_time", "  of which its own work (rasterise, convert, upload)"),
    ("BM_WindowUnchangedFrame/2/process_time", "window CPU for a frame that changes nothing"),
]


def bench_window(results):
    """CPU time (the whole process's) against the frame budget of 14 ms;
    the wall time would count the renderer's wait for the refresh."""
    for name, figure in WINDOW_FIGURES:
        b = results.get(name)
        if b:
            scale = {"ns": 1e-3, "us": 1.0, "ms": 1e3}.get(b.get("time_unit", "us"), 1.0)
            row("window", figure + " (" + b.get("label", "") + ")", b["cpu_time"] * scale, "frame budget", 14000.0,
                "us")


PACK_FIGURES = [
    ("open a 2 MB pack of 100 pictures, show its list (first visit)", "BM_OpenList/pack:1/cold:1",
     "BM_OpenList/pack:0/cold:1"),
    ("show a pack's list again", "BM_OpenList/pack:1/cold:0", "BM_OpenList/pack:0/cold:0"),
    ("open and draw a picture in a pack (first open)", "BM_OpenPicture/pack:1/cold:1",
     "BM_OpenPicture/pack:0/cold:1"),
    ("open and draw a picture in a pack again", "BM_OpenPicture/pack:1/cold:0", "BM_OpenPicture/pack:0/cold:0"),
]


def bench_packs(results):
    """Art packs beside the same pictures as loose files."""
    for figure, pack, loose in PACK_FIGURES:
        p, l = results.get(pack), results.get(loose)
        if p and l:
            row("packs", figure, p["real_time"], "loose files", l["real_time"], p.get("time_unit", ""))
    return {name for _, pack, loose in PACK_FIGURES for name in (pack, loose)}


def bench_whole_picture(results):
    """A 5,000-row 160-column picture beside one the seed's canvas holds
    (204 x 80); the frame at row 4,000 beside the frame at the top."""
    pairs = [("load a 5,000 x 160 picture", "BM_LoadWhole5000x160", "204 x 80", "BM_LoadSeed204x80", "real_time"),
             ("a frame at row 4,000 (step and text render)", "BM_FrameAtRow4000", "at the top", "BM_FrameAtTheTop",
              "real_time"),
             ("text display: bytes a scan-line step, 5,000 x 160 top to bottom", "BM_TextBytesPerStepWhole",
              "204 x 80", "BM_TextBytesPerStepSeed", "bytes_per_step"),
             ("kitty: bytes a scan-line step, 5,000 x 160 top to bottom", "BM_KittyBytesPerStepWhole", "204 x 80",
              "BM_KittyBytesPerStepSeed", "bytes_per_step")]
    for figure, name, peer, peer_name, key in pairs:
        b, p = results.get(name), results.get(peer_name)
        if b and p and key in b and key in p:
            unit = "bytes" if key == "bytes_per_step" else b.get("time_unit", "")
            row("whole picture", figure, b[key], peer, p[key], unit)
    m = results.get("BM_PeakMemory/iterations:1")
    if m and "whole_5000x160_KiB" in m:
        row("whole picture", "peak memory showing a 5,000 x 160 picture", m["whole_5000x160_KiB"], "204 x 80",
            m.get("seed_204x80_KiB"), "KiB")
    used = {"BM_PeakMemory/iterations:1"}
    for _, name, _, peer_name, _ in pairs:
        used |= {name, peer_name}
    return used


def bench_other(results, used):
    for name, b in sorted(results.items()):
        if name in used:
            continue
        row("benchmarks", name, b["real_time"], "", None, b.get("time_unit", ""))


# ---------------------------------------------------------------- folders

def make_folder(path, files):
    os.makedirs(path, exist_ok=True)
    for i in range(files):
        with open(os.path.join(path, "f%07d.ans" % i), "wb"):
            pass


def bench_folders(work):
    sizes = [10_000, 100_000] if QUICK else [10_000, 100_000, 300_000]
    for n in sizes:
        folder = os.path.join(work, "folder%d" % n)
        make_folder(folder, n)
        t, _ = median_run([[B800, "--display=headless", "--keys=Esc", folder + "/"]])
        pt, _ = median_run([["ls", "-f", folder]])
        row("folders", "browser start, %d files" % n, t * 1e3, "ls -f", pt * 1e3, "ms")
        shutil.rmtree(folder)

    # A picture beside a huge parent: the path's own components, not their siblings.
    huge = os.path.join(work, "huge")
    make_folder(huge, 100_000)
    small = os.path.join(work, "small")
    make_folder(small, 10)
    for parent in (huge, small):
        os.makedirs(os.path.join(parent, "art"), exist_ok=True)
        make_picture(os.path.join(parent, "art", "pic.ans"), 60, 5)
    t, _ = median_run([[B800, "--display=headless", "--keys=Esc Esc", "pic.ans"]], cwd=os.path.join(huge, "art"))
    pt, _ = median_run([[B800, "--display=headless", "--keys=Esc Esc", "pic.ans"]], cwd=os.path.join(small, "art"))
    row("folders", "show a picture beside a parent of 100,000 files", t * 1e3, "parent of 10", pt * 1e3, "ms")
    shutil.rmtree(huge)
    shutil.rmtree(small)


# ---------------------------------------------------------------- the first screen in a terminal

def first_screen_ms(argv, cwd, quiet_s=0.3, limit_s=3.0):
    """Time from start until the last byte of the first screen, in a pty of
    80x25: the screen is complete when no byte has come for `quiet_s`."""
    pid, fd = pty.fork()
    if pid == 0:
        os.chdir(cwd)
        os.environ["TERM"] = "xterm-256color"
        os.environ["LANG"] = "C.UTF-8"
        os.environ["LESS"] = ""
        os.execvp(argv[0], argv)
    import fcntl
    import struct
    import termios
    fcntl.ioctl(fd, termios.TIOCSWINSZ, struct.pack("HHHH", 25, 80, 0, 0))
    start = time.perf_counter()
    last = start
    while True:
        wait = quiet_s - (time.perf_counter() - last)
        if wait <= 0 or time.perf_counter() - start > limit_s:
            break
        ready, _, _ = select.select([fd], [], [], wait)
        if not ready:
            break
        try:
            data = os.read(fd, 65536)
        except OSError:
            break
        if not data:
            break
        last = time.perf_counter()
        # Answer a cursor-position or device-attributes query as a terminal would.
        if b"\x1b[6n" in data:
            os.write(fd, b"\x1b[1;1R")
        if b"\x1b[c" in data:
            os.write(fd, b"\x1b[?62;22c")
    try:
        os.kill(pid, signal.SIGTERM)
    except ProcessLookupError:
        pass
    try:
        os.waitpid(pid, 0)
    except ChildProcessError:
        pass
    os.close(fd)
    return (last - start) * 1e3


def bench_first_screen(work):
    art = os.path.join(work, "first")
    os.makedirs(art, exist_ok=True)
    # One screen: a taller picture would start its preview, which never ends
    # the output. Rows of 80 cells and a line end would take two rows each.
    make_picture(os.path.join(art, "pic.ans"), 24, 7, line_ends=False)
    with open(os.path.join(art, "pic.ans"), "rb") as f:
        utf8 = f.read().decode("cp437").encode("utf-8")
    with open(os.path.join(art, "pic.txt"), "wb") as f:
        f.write(utf8)

    def med(argv):
        return statistics.median(first_screen_ms(argv, art) for _ in range(RUNS))

    cat = med(["cat", "pic.txt"])
    less = med(["less", "-R", "pic.txt"])
    picture = med([B800, "pic.ans"])
    browser = med([B800, "./"])
    row("first screen", "a picture, in a pty", picture, "less -R", less, "ms")
    row("first screen", "  the same", picture, "cat", cat, "ms")
    row("first screen", "the browser, in a pty", browser, "less -R", less, "ms")


# ---------------------------------------------------------------- CPU in tmux

def bench_cpu():
    script = os.path.join(SOURCE, "bench", "bench_terminal.sh")
    if not os.path.exists(script) or shutil.which("tmux") is None:
        return
    out = subprocess.run(["bash", script, B800], capture_output=True, text=True, timeout=600).stdout
    for line in out.splitlines():
        m = re.match(r"(\S.*?)\s+[\d.]+ s .*CPU\s+([\d.]+)%", line)
        if m:
            row("CPU in tmux", m.group(1), float(m.group(2)), "frame budget", 100.0, "% of a core")


def bench_web():
    # The page and its program built with em++ (scripts/web.sh installs
    # what it needs), measured in headless Chromium by bench/bench_web.js.
    out = os.path.join(BUILD, "web")
    env = dict(os.environ, B800_WEB_BUILD=os.path.join(BUILD, "web-build"))
    subprocess.run(["bash", os.path.join(SOURCE, "scripts", "web.sh"), out], env=env, check=True,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=1800)
    text = subprocess.run(["node", os.path.join(SOURCE, "bench", "bench_web.js"), out, "--tsv"], check=True,
                          capture_output=True, text=True, timeout=600).stdout
    for line in text.splitlines():
        name, value, unit = line.split("\t")
        if unit == "ms" and name.startswith("a frame"):
            row("web page", name, float(value), "frame budget", 1000 / 70.086, unit)
        elif "at rest" in name:
            row("web page", name, float(value), "aim", 1.0, unit)
        else:
            row("web page", name, float(value), unit=unit)


# ---------------------------------------------------------------- the table

def show(value):
    if value is None:
        return "n/a"
    if value >= 100:
        return "%.0f" % value
    if value >= 10:
        return "%.1f" % value
    return "%.3g" % value


def print_table():
    head = ("figure", "b800", "peer", "peer value", "ratio", "unit")
    lines = []
    group = None
    for g, figure, value, peer, peer_value, unit in ROWS:
        if g != group:
            lines.append(("[%s]" % g, "", "", "", "", ""))
            group = g
        ratio = ""
        if value is not None and peer_value:
            ratio = "%.3f" % (value / peer_value)
        lines.append((figure, show(value), peer, show(peer_value) if peer else "", ratio, unit))
    widths = [max(len(str(r[i])) for r in lines + [head]) for i in range(len(head))]
    fmt = "  ".join("{:<%d}" % w if i in (0, 2, 5) else "{:>%d}" % w for i, w in enumerate(widths))
    print(fmt.format(*head))
    print("  ".join("-" * w for w in widths))
    for r in lines:
        print(fmt.format(*r))
    print("\n(median of %d runs each; ratio = b800 / peer, lower is better for times, bytes and memory)" % RUNS)


def main():
    work = tempfile.mkdtemp(prefix="b800-bench-")
    try:
        steps = [("pictures", lambda: bench_whole_runs(work)),
                 ("folders", lambda: bench_folders(work)),
                 ("first screen", lambda: bench_first_screen(work)),
                 ("CPU", bench_cpu),
                 ("web", bench_web)]
        if ONLY is not None:
            steps = [(n, f) for n, f in steps if n == ONLY]
        results = {}
        try:
            if ONLY in (None, "benchmarks"):
                results = google_benchmarks()
        except Exception as e:  # a benchmark that cannot run is shown, not fatal
            row("benchmarks", "Google Benchmark binaries failed: %s" % e, None)
        bench_interpreter(results)
        bench_terminal_bytes(results)
        bench_window(results)
        for name, step in steps:
            try:
                step()
            except Exception as e:
                row(name, "failed: %s" % e, None)
        used = {"BM_LoadDensePicture", "BM_ScrollByScanLine", "BM_ScrollByRowAFrame", "BM_FullRedrawEveryFrame"}
        used |= {name for name, _ in WINDOW_FIGURES}
        used |= bench_packs(results)
        used |= bench_whole_picture(results)
        bench_other(results, used)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    print_table()


main()
