#!/usr/bin/env python3
"""Makes docs/images/overview.png: the desktop program's Overview of a crawl.

Starts the built desktop program (build/bin/vekra-shell, with the engine
beside it) under a private X server and window manager at 1280 by 800, with a
fresh home folder, serves the bundled sample site (tests/sites/sample) on
127.0.0.1, crawls it through the New Crawl wizard with its recommended
choices, exactly as the desktop test does, and keeps a picture of the screen
once the finished crawl's Overview shows. Nothing outside the temporary
folder and the picture is written.

  scripts/make_screenshot.py [--bin build/bin] [--out docs/images/overview.png]

Needs xvfb-run, dbus-run-session, openbox, xdotool, wmctrl and ImageMagick's
import (scripts/deps installs them).
"""
import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "src", "testdata"))
import gui_test as drive  # noqa: E402  the desktop test's mouse and screen helpers


def inner(args):
    wm = subprocess.Popen(["openbox"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    root = tempfile.mkdtemp(prefix="vekra-shot-")
    server = sh = None
    try:
        time.sleep(1.0)
        e = drive.user_env(root)
        server, url = drive.sample_site(root)
        sh = drive.Shell(os.path.join(args.bin, "vekra-shell"), "/", e)
        drive.crawl_from_first_run(sh, url, e)
        time.sleep(2.0)  # the Overview's cards and charts settle after the screen is marked
        os.makedirs(os.path.dirname(args.out), exist_ok=True)
        subprocess.run(["import", "-window", "root", args.out], check=True)
        sh.quit()
        sh = None
        print("wrote " + os.path.relpath(args.out, ROOT))
    finally:
        if sh:
            sh.kill()
        if server:
            server.terminate()
            server.wait(timeout=10)
        wm.terminate()
        wm.wait(timeout=10)
        shutil.rmtree(root, ignore_errors=True)
    return 0


def main():
    ap = argparse.ArgumentParser(description="Make docs/images/overview.png from the bundled sample site.")
    ap.add_argument("--bin", default=os.path.join(ROOT, "build", "bin"), help="the folder of vekra-shell and vekra-engine")
    ap.add_argument("--out", default=os.path.join(ROOT, "docs", "images", "overview.png"), help="the picture to write")
    ap.add_argument("--inner", action="store_true", help=argparse.SUPPRESS)
    args = ap.parse_args()
    args.bin, args.out = os.path.abspath(args.bin), os.path.abspath(args.out)
    if args.inner:
        return inner(args)
    if not os.path.isfile(os.path.join(args.bin, "vekra-shell")):
        print("make_screenshot: no vekra-shell in %s: build first (scripts/build)" % args.bin, file=sys.stderr)
        return 1
    cmd = ["xvfb-run", "-a", "-s", "-screen 0 %dx%dx24" % (drive.W, drive.H), "dbus-run-session", "--",
           sys.executable, os.path.abspath(__file__), "--inner", "--bin", args.bin, "--out", args.out]
    return subprocess.run(cmd, timeout=900).returncode


if __name__ == "__main__":
    sys.exit(main())
