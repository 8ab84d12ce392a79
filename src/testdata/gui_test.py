#!/usr/bin/env python3
"""The shell under a real X server and window manager (Xvfb, openbox).

Two runs of vekra-shell with the test bundle as its interface folder and the
fake engine as its engine:
  1. self-test mode: the bundle runs a job, checks that an inline script is
     blocked, opens the pet (which may not start jobs) and reports; the pet
     must show in a screenshot of the screen;
  2. normal mode: the bundle starts a job; closing the window through the
     window manager asks the quit question, the bundle answers quit_now,
     the job sees its quitting- mark when it is stopped, the mark is removed
     and the shell ends with exit code 0.
HOME and the XDG folders point into a temporary folder.
"""
import argparse
import json
import os
import shutil
import subprocess
import sys
import tempfile
import threading
import time

W, H = 1280, 800


def wait_for(pred, secs, what):
    end = time.time() + secs
    while time.time() < end:
        if pred():
            return
        time.sleep(0.1)
    raise AssertionError("timed out waiting for " + what)


def env_for(root, args):
    home = os.path.join(root, "home")
    e = dict(os.environ)
    for k in list(e):
        if k.startswith("VEKRA_") or k.startswith("FAKE_"):
            del e[k]
    e.update({
        "HOME": home,
        "XDG_CONFIG_HOME": os.path.join(home, ".config"),
        "XDG_DATA_HOME": os.path.join(home, ".local/share"),
        "XDG_CACHE_HOME": os.path.join(home, ".cache"),
        "XDG_RUNTIME_DIR": os.path.join(root, "runtime"),
        "VEKRA_HOME": os.path.join(root, "tree"),
        "VEKRA_UI_DIR": args.bundle,
        "VEKRA_DATA": os.path.join(root, "data"),
        "WEBKIT_DISABLE_COMPOSITING_MODE": "1",
    })
    for d in ("home", "runtime", "data", "tree/build/bin"):
        os.makedirs(os.path.join(root, d), exist_ok=True)
    os.chmod(os.path.join(root, "runtime"), 0o700)
    link = os.path.join(root, "tree/build/bin/vekra-engine")
    if not os.path.exists(link):
        os.symlink(args.fake, link)
    return e


def pixel(x, y):
    out = subprocess.run(["import", "-window", "root", "-crop", "1x1+%d+%d" % (x, y), "txt:-"],
                         capture_output=True, text=True, check=True).stdout
    return out.strip().splitlines()[-1]


def selftest_run(args, root):
    e = env_for(root, args)
    script = os.path.join(root, "job.txt")
    with open(script, "w") as f:
        f.write("out one\nout two\nout three\nexit 0\n")
    report = os.path.join(root, "report.json")
    e["VEKRA_SELFTEST"] = json.dumps({"script": script, "hold": 4000})
    e["VEKRA_SELFTEST_OUT"] = report
    p = subprocess.Popen([args.shell], env=e, stderr=subprocess.PIPE, text=True)
    watchdog = threading.Timer(90, p.kill)  # a hung shell must not outlive the test
    watchdog.start()
    try:
        shown = False
        err = []
        for line in p.stderr:
            err.append(line)
            if "selftest: pet-shown" in line:
                shown = True
                # The pet sits 16 pixels inside the bottom-right corner; the page
                # holds the program open for a few seconds while it paints.
                x, y = W - 16 - 70, H - 16 - 85
                end = time.time() + 3.5
                while True:
                    px = pixel(x, y)
                    if any(c in px.upper() for c in ("#FF00FF", "#FFFF0000FFFF")):
                        break
                    assert time.time() < end, "the pet is not on the screen: " + px
                    time.sleep(0.25)
        code = p.wait(timeout=60)
    finally:
        watchdog.cancel()
        if p.poll() is None:
            p.kill()
    assert shown, "the bundle never showed the pet:\n" + "".join(err)
    assert code == 0, "self-test run ended with %d:\n%s" % (code, "".join(err))
    found = json.load(open(report))
    assert "failed" not in found, found
    assert found["inlineRan"] is False, "an inline script ran"
    assert "script-src-elem" in found["violations"] or "script-src" in found["violations"], found
    job = str(found["job"])
    assert found["lines"][job] == ["one", "two", "three"], found["lines"]
    assert found["ends"][job]["ok"] is True
    assert found["pet"]["refused"] == "run_job is not allowed in this window", found["pet"]
    assert found["pet"]["dialog"] == "dialog is not allowed in this window", found["pet"]
    assert found["pet"]["opener"] == "opener is not allowed in this window", found["pet"]
    assert found["pet"]["label"] == "pet", found["pet"]
    assert found["drag"] == "startDragging is not allowed in this window", found
    assert found["openPath"] == "not allowed: /etc/passwd", found
    assert found["unknown"] == "unknown command: RUN_JOB"
    assert found["platform"] == "linux" and found["signals"] == ["stop", "later", "next"], (found["platform"], found["signals"])
    assert found["version"] == "0.10.99"
    assert found["unshipped"] is True
    print("self-test run: ok")


def quit_run(args, root):
    e = env_for(root, args)
    started = os.path.join(root, "started")
    term_log = os.path.join(root, "term.log")
    script = os.path.join(root, "crawl.txt")
    with open(script, "w") as f:
        f.write("onterm 0 saved\nout @RUN r\ntouch %s\nsleep 60000\nexit 0\n" % started)
    e["FAKE_SCRIPT"] = script
    e["FAKE_SCRIPT_WORD"] = "crawl"
    e["FAKE_TERM_LOG"] = term_log
    p = subprocess.Popen([args.shell], env=e, stderr=subprocess.PIPE, text=True)
    try:
        wait_for(lambda: os.path.exists(started), 30, "the job to start")
        wait_for(lambda: "Vekra SEO Platform" in subprocess.run(["wmctrl", "-l"], capture_output=True,
                                                               text=True, env=e).stdout,
                 30, "the main window")
        subprocess.run(["wmctrl", "-c", "Vekra SEO Platform"], check=True, env=e)
        code = p.wait(timeout=60)
    finally:
        if p.poll() is None:
            p.kill()
    err = p.stderr.read()
    assert code == 0, "the shell ended with %d:\n%s" % (code, err)
    assert open(term_log).read().strip() == "marker yes", "the job did not see its quitting- mark"
    left = [n for n in os.listdir(os.path.join(root, "data")) if n.startswith("quitting-")]
    assert not left, "marks left behind: %s" % left
    assert "ended, ok true" in err, err
    state = os.path.join(e["XDG_CONFIG_HOME"], "app.vekra.desktop", ".window-state.json")
    assert os.path.exists(state), "no window state was kept"
    print("quit run: ok")


def inner(args):
    wm = subprocess.Popen(["openbox"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        time.sleep(1.0)
        for run in (selftest_run, quit_run):
            root = tempfile.mkdtemp(prefix="vekra-gui-")
            try:
                run(args, root)
            finally:
                shutil.rmtree(root, ignore_errors=True)
    finally:
        wm.terminate()
        wm.wait(timeout=10)


def main():
    ap = argparse.ArgumentParser(description=__doc__)
    ap.add_argument("--shell", required=True)
    ap.add_argument("--engine", required=False)
    ap.add_argument("--home", required=False)
    ap.add_argument("--bundle", required=True)
    ap.add_argument("--fake", required=True)
    ap.add_argument("--inner", action="store_true")
    args = ap.parse_args()
    if args.inner:
        inner(args)
        return 0
    cmd = ["xvfb-run", "-a", "-s", "-screen 0 %dx%dx24" % (W, H), "dbus-run-session", "--",
           sys.executable, os.path.abspath(__file__), "--inner"] + sys.argv[1:]
    return subprocess.run(cmd, timeout=200).returncode


if __name__ == "__main__":
    sys.exit(main())
