#!/usr/bin/env python3
"""The desktop shell's start beside a bare GTK + WebKitGTK window.

Each program is started RUNS times (after one start that fills the graphics
driver's shader cache, not counted) on a private X server (Xvfb) of its own;
for each start the bench waits for the first drawn picture (the screen shows
more than a handful of colours where the window is) and notes the wall
seconds and the CPU seconds the program and all its processes (the web
process, the network process, the engine runs) had used by then. A
secret-tool on PATH that only notes its calls tells whether the keyring was
asked before the first picture. The shell runs in a home of its own, with
the engine beside it.

Usage: run.py --shell build/bin/vekra-shell --bare build/bench/bench_bare_window [--runs 5] [--verbose]
"""
import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

TICK = os.sysconf("SC_CLK_TCK")


def cpu_by_program(root):
    """CPU seconds of root and every process below it, by program name. A
    process that ended and was reaped counts in its parent (the engine runs
    the shell has ended count in the shell's own process)."""
    kids, stat, name = {}, {}, {}
    for pid in os.listdir("/proc"):
        if not pid.isdigit():
            continue
        try:
            with open("/proc/%s/stat" % pid) as f:
                head, rest = f.read().rsplit(")", 1)
        except OSError:
            continue
        rest = rest.split()
        kids.setdefault(int(rest[1]), []).append(int(pid))
        stat[int(pid)] = sum(int(x) for x in rest[11:15])  # utime stime cutime cstime
        name[int(pid)] = head.split("(", 1)[1]
    out, todo = {}, [root]
    while todo:
        p = todo.pop()
        out[name.get(p, "?")] = out.get(name.get(p, "?"), 0) + stat.get(p, 0) / TICK
        todo.extend(kids.get(p, []))
    return out


def colours(display):
    """Distinct colours on the screen, from a grey-scale sample of it."""
    out = subprocess.run(["import", "-display", display, "-window", "root", "-resize", "25%", "-format", "%k", "info:"],
                         capture_output=True, text=True)
    try:
        return int(out.stdout.strip() or 0)
    except ValueError:
        return 0


def one_start(argv, env, display, calls, verbose):
    start = time.time()
    # What the program says is kept, so that a start that ends before it draws says why.
    said = tempfile.TemporaryFile()
    p = subprocess.Popen(argv, env=env, stdout=said, stderr=subprocess.STDOUT)
    try:
        while True:
            if p.poll() is not None:
                said.seek(0)
                words = said.read().decode("utf-8", "replace").strip()[-2000:]
                raise RuntimeError("%s ended before it drew (exit %d)%s" % (argv[0], p.returncode, ":\n" + words if words else ", saying nothing"))
            shot = time.time()
            if colours(display) > 12:
                split = cpu_by_program(p.pid)
                cpu = sum(split.values())
                if verbose:
                    print("  %.2f s, %s" % (shot - start, ", ".join("%s %.2f" % kv for kv in sorted(split.items(), key=lambda kv: -kv[1]))))
                wall = shot - start
                break
            if time.time() - start > 120:
                raise RuntimeError("%s drew nothing in 120 seconds" % argv[0])
            time.sleep(0.02)
        # The picture was there when the screen was read: a keyring call noted before that moment
        # came before the first picture.
        asked = False
        if os.path.exists(calls):
            with open(calls) as f:
                first = min((float(line.split()[0]) for line in f if line.strip()), default=None)
            asked = first is not None and first < shot
            if asked and verbose:
                print("  picture at %.2f s, first keyring call at %.2f s" % (shot - start, first - start))
        return wall, cpu, asked
    finally:
        p.terminate()
        try:
            p.wait(timeout=20)
        except subprocess.TimeoutExpired:
            p.kill()
            p.wait()
        said.close()


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--shell", required=True, help="the vekra-shell program")
    ap.add_argument("--bare", required=True, help="the bench_bare_window program")
    ap.add_argument("--runs", type=int, default=5, help="starts of each program (default 5)")
    ap.add_argument("--display", default=":93", help="the private X display to use (default :93)")
    ap.add_argument("--verbose", action="store_true",
                    help="print each start's CPU by process at its first picture, and when the keyring was asked")
    a = ap.parse_args()
    root = tempfile.mkdtemp(prefix="vekra-start-")
    xvfb = subprocess.Popen(["Xvfb", a.display, "-screen", "0", "1440x900x24", "-nolisten", "tcp"],
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        time.sleep(1.0)
        if xvfb.poll() is not None:
            # Another X server holds the display: the starts would be drawn on it, among its windows.
            raise SystemExit("Xvfb could not start on %s (exit %d): the display is taken; pass another with --display" % (a.display, xvfb.returncode))
        bin_dir = os.path.join(root, "bin")
        os.makedirs(bin_dir)
        calls = os.path.join(root, "secret-tool-calls")
        with open(os.path.join(bin_dir, "secret-tool"), "w") as f:
            f.write("#!/bin/sh\necho \"$(date +%%s.%%N) $*\" >> %s\nexit 1\n" % calls)
        os.chmod(os.path.join(bin_dir, "secret-tool"), 0o755)
        results = {}
        for name, argv in (("bare window", [a.bare]), ("vekra-shell", [a.shell])):
            rows = []
            for i in range(a.runs + 1):
                home = os.path.join(root, "home-%s-%d" % (name.replace(" ", "-"), i))
                # The graphics driver's shader cache is kept between starts, as a user's is; the
                # first start of each program fills it and is not counted.
                env = dict(os.environ, DISPLAY=a.display, HOME=home, PATH=bin_dir + ":" + os.environ.get("PATH", ""),
                           MESA_SHADER_CACHE_DIR=os.path.join(root, "shader-cache-" + name.replace(" ", "-")),
                           XDG_CONFIG_HOME=home + "/config", XDG_DATA_HOME=home + "/data", XDG_CACHE_HOME=home + "/cache",
                           XDG_RUNTIME_DIR=home + "/runtime")
                for d in ("config", "data", "cache", "runtime"):
                    os.makedirs(os.path.join(home, d), exist_ok=True)
                os.chmod(home + "/runtime", 0o700)
                if os.path.exists(calls):
                    os.remove(calls)
                row = one_start(argv, env, a.display, calls, a.verbose)
                if i > 0:
                    rows.append(row)
                time.sleep(0.5)
            results[name] = rows
        for name, rows in results.items():
            walls = [r[0] for r in rows]
            cpus = [r[1] for r in rows]
            asked = sum(1 for r in rows if r[2])
            print("%-12s first picture %.2f-%.2f s (median %.2f), %.2f-%.2f CPU-s (median %.2f); keyring asked before it in %d of %d"
                  % (name, min(walls), max(walls), statistics.median(walls), min(cpus), max(cpus), statistics.median(cpus),
                     asked, len(rows)))
    finally:
        xvfb.terminate()
        xvfb.wait(timeout=10)
        shutil.rmtree(root, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
