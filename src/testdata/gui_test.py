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
     and the shell ends with exit code 0; a second shell started meanwhile on
     the same data folder is told the folder another window holds;
  3. the desktop program as a user starts it, with the embedded interface and
     the real engine beside it (no VEKRA_HOME): started from / it shows the
     first-run screen (whose Ask box's list, shut, stays shut when the window
     is minimised and brought back), crawls the sample site served on 127.0.0.1 through the
     New Crawl wizard (mouse and keys), keeps the crawl in the user's crawls
     folder and nothing in the checkout; quit and started again, the property
     switcher reopens that property on its screen (the engine reads its crawl
     again: its link scores come back); started from the checkout's root folder it crawls as well.
HOME and the XDG folders point into a temporary folder.
"""
import argparse
import glob
import json
import os
import re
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
    # The build's version, as the shared contract carries it (the shell's own tests hold the two equal).
    with open(os.path.join(args.home, "ui", "shell-contract.json"), encoding="utf-8") as f:
        assert found["version"] == json.load(f)["version"], found["version"]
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
        # A second window on the same data folder is given that folder as held by
        # another window: its bundle plays the script left there. It is killed
        # outright, so the first window's quit below is the only one.
        told = os.path.join(root, "second-told")
        with open(os.path.join(root, "data", "shared.txt"), "w") as f:
            f.write("touch %s\nexit 0\n" % told)
        p2 = subprocess.Popen([args.shell], env=e, stderr=subprocess.DEVNULL)
        try:
            wait_for(lambda: os.path.exists(told), 60, "the second window to be told of the first")
        finally:
            p2.kill()
            p2.wait(timeout=10)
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


def user_env(root):
    """A user's environment: a fresh home, no VEKRA_ variable at all."""
    home = os.path.join(root, "home")
    e = {k: v for k, v in os.environ.items() if not k.startswith("VEKRA_") and not k.startswith("FAKE_")}
    e.update({
        "HOME": home,
        "XDG_CONFIG_HOME": os.path.join(home, ".config"),
        "XDG_DATA_HOME": os.path.join(home, ".local/share"),
        "XDG_CACHE_HOME": os.path.join(home, ".cache"),
        "XDG_RUNTIME_DIR": os.path.join(root, "runtime"),
        "WEBKIT_DISABLE_COMPOSITING_MODE": "1",
    })
    for d in ("home", "runtime"):
        os.makedirs(os.path.join(root, d), exist_ok=True)
    os.chmod(os.path.join(root, "runtime"), 0o700)
    return e


class Shell:
    """vekra-shell started in a folder; its standard error is collected as it comes."""

    def __init__(self, program, cwd, env):
        self.err = []
        self.p = subprocess.Popen([program], cwd=cwd, env=env, stdout=subprocess.DEVNULL,
                                  stderr=subprocess.PIPE, text=True)
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()
        self.env = env

    def _read(self):
        for line in self.p.stderr:
            self.err.append(line)

    def said(self, text):
        return any(text in line for line in list(self.err))

    def engines(self, word):
        """The shell's engine processes now running the command word."""
        found = []
        for pid in os.listdir("/proc"):
            if not pid.isdigit():
                continue
            try:
                with open("/proc/%s/stat" % pid) as f:
                    ppid = int(f.read().rsplit(")", 1)[1].split()[1])
                with open("/proc/%s/cmdline" % pid, "rb") as f:
                    argv = f.read().split(b"\0")
            except (OSError, ValueError, IndexError):
                continue
            if ppid == self.p.pid and len(argv) > 1 and argv[1] == word.encode():
                found.append(int(pid))
        return found

    def quit(self):
        subprocess.run(["wmctrl", "-c", "Vekra SEO Platform"], check=True, env=self.env)
        code = self.p.wait(timeout=60)
        assert code == 0, "the shell ended with %d:\n%s" % (code, "".join(self.err))

    def kill(self):
        if self.p.poll() is None:
            self.p.kill()
            self.p.wait(timeout=10)


def colour(x, y):
    m = re.search(r"s?rgba?\((\d+),(\d+),(\d+)", pixel(x, y))
    return tuple(int(v) for v in m.groups()) if m else (0, 0, 0)


def accent(x, y):
    """Whether the screen shows the accent colour of a primary button there."""
    r, g, b = colour(x, y)
    return b > 170 and r < 140 and g < 110


def click(x, y, env):
    subprocess.run(["xdotool", "mousemove", str(x), str(y), "click", "1"], check=True, env=env)


def keys(env, *words):
    subprocess.run(["xdotool"] + list(words), check=True, env=env)


def shot(name, root):
    out = os.environ.get("VEKRA_GUI_SHOTS") or root
    os.makedirs(out, exist_ok=True)
    subprocess.run(["import", "-window", "root", os.path.join(out, name + ".png")], check=True)


# Where things sit in a first placement on a 1280 by 800 screen: the first-run
# screen's "New Crawl…" button, the sidebar's property switcher and, with a
# property open, the All URLs row.
NEW_CRAWL = (697, 249)
SWITCHER = (131, 97)
ALL_URLS = (70, 503)
HOME_ROW = (200, 145)      # on the first-run screen, no property open
OVERVIEW_ROW = (200, 329)  # with a property open
PROPERTY_ROW = (200, 300)  # the row above it: the Property screen
# The sidebar's connections line ("0 / 18 Services Connected"), drawn once the
# connections are read, moves the rows below the switcher down by this much.
SIDE_CONN = 26


def marked(x, y, chosen):
    """Whether the sidebar row at y, or where the connections line moves it,
    carries the mark of the screen shown."""
    return any(alike(colour(x, y + d), chosen) for d in (0, SIDE_CONN))


def alike(a, b):
    return all(abs(x - y) <= 12 for x, y in zip(a, b))


def sample_site(root):
    """A copy of the sample site served on 127.0.0.1. The wizard's defaults check
    external links, so the copy's one outside link (example.org) points at the
    same server under the name localhost: every request stays on this machine."""
    here = os.path.dirname(os.path.abspath(__file__))
    folder = os.path.join(root, "site")
    shutil.copytree(os.path.normpath(os.path.join(here, "..", "..", "tests", "sites", "sample")), folder)
    p = subprocess.Popen([sys.executable, "-u", "-m", "http.server", "0", "--bind", "127.0.0.1", "--directory", folder],
                         stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    m = re.search(r"port (\d+)", p.stdout.readline())
    assert m, "the sample site's server did not start"
    threading.Thread(target=lambda: [None for _ in p.stdout], daemon=True).start()
    for dirpath, _, names in os.walk(folder):
        for name in names:
            path = os.path.join(dirpath, name)
            with open(path, "rb") as f:
                body = f.read()
            local = body.replace(b"https://example.org/", b"http://localhost:%s/" % m.group(1).encode())
            if local != body:
                with open(path, "wb") as f:
                    f.write(local)
            assert re.search(rb"(?:src|href)=[\"']?https?://(?!localhost:|127\.0\.0\.1:)", local) is None, \
                "the sample site links off the machine: " + path
    return p, "http://127.0.0.1:%s/" % m.group(1)


def checkout_runs(home):
    """The crawl folders inside the checkout (none may appear)."""
    found = set()
    for pat in ("runs/*", "build/runs/*", "build/bin/runs/*", "build/runs/_app", "*/crawl.sqlite"):
        found.update(glob.glob(os.path.join(home, pat)))
    return found


def screen():
    """The whole screen as rows of (r, g, b) bytes."""
    raw = subprocess.run(["import", "-window", "root", "-depth", "8", "rgb:-"], capture_output=True, check=True).stdout
    assert len(raw) == W * H * 3, "a screenshot of %d bytes" % len(raw)
    return raw


def accent_at(raw, x, y):
    i = (y * W + x) * 3
    r, g, b = raw[i], raw[i + 1], raw[i + 2]
    return b > 170 and r < 140 and g < 110


def main_button(near=None):
    """Where the wizard's main button (Continue, Start Crawl) is while it can be
    pressed: the lowest accent-coloured run in the right half of the screen's
    lower part, or, once found, the run at the same right edge and about the
    same height (the sheet's height follows its step by a few pixels)."""
    raw = screen()
    if near is None:
        for y in range(H - 1, H * 3 // 5, -1):
            xs = [x for x in range(W // 2, W) if accent_at(raw, x, y)]
            if len(xs) >= 40:
                edge = max(xs)
                ys = [yy for yy in range(y, y - 60, -1) if accent_at(raw, edge - 6, yy)]
                return edge, (min(ys) + max(ys)) // 2
        return None
    edge, y0 = near
    ys = [y for y in range(y0 - 40, y0 + 40) if accent_at(raw, edge - 6, y)]
    return (edge, (min(ys) + max(ys)) // 2) if len(ys) >= 12 else None


def crawl_from_first_run(sh, url, e):
    """New Crawl… on the first-run screen opens the wizard; Continue, the address
    typed and Enter, then Continue through the steps with their recommended
    choices to Start Crawl; waits for the job's end."""
    wait_for(lambda: "Vekra SEO Platform" in subprocess.run(["wmctrl", "-l"], capture_output=True, text=True,
                                                           env=e).stdout, 60, "the main window")
    wait_for(lambda: accent(*NEW_CRAWL), 60, "the first-run screen's New Crawl button")
    # The sidebar's mark of the screen shown, read off the Home row wherever the
    # connections line has put it: of the two places, the one that differs from
    # the sidebar's ground and is the darker.
    marks = []

    def home_mark():
        a, b = colour(*HOME_ROW), colour(HOME_ROW[0], HOME_ROW[1] + SIDE_CONN)
        marks.append(None if alike(a, b) else min(a, b, key=sum))
        return marks[-1]
    wait_for(home_mark, 30, "the Home row's mark")
    chosen = marks[-1]
    found = []

    def open_wizard():
        # Pressed again only while the first-run screen still shows the button
        # (a press the page missed); once the sheet is over it, only waited for.
        if accent(*NEW_CRAWL):
            click(*NEW_CRAWL, e)
        try:
            wait_for(lambda: found.append(main_button()) or found[-1], 10, "the wizard's Continue button")
            return True
        except AssertionError:
            return False
    wait_for(open_wizard, 40, "the wizard's Continue button")
    at = found[-1]
    shot("user-wizard-mode", os.path.dirname(e["HOME"]))
    click(at[0] - 6, at[1], e)  # Crawl Mode: Spider, the recommended one
    time.sleep(1.0)
    keys(e, "type", "--delay", "30", url)  # Start URL takes the caret
    # Continue waits for the site's analysis; Enter in the address then acts as Continue.
    wait_for(lambda: found.append(main_button(at)) or found[-1], 60, "the analysis of the typed address")
    shot("user-wizard-start-url", os.path.dirname(e["HOME"]))
    keys(e, "key", "Return")
    # Scope, Fetching and Checks: Continue; Review: Start Crawl. Exactly four
    # presses, so nothing is clicked once the wizard has closed.
    for step in ("scope", "fetching", "checks", "review"):
        time.sleep(1.0)
        found.clear()
        wait_for(lambda: found.append(main_button(at)) or found[-1], 30, "Continue on " + step)
        if step == "review":
            shot("user-wizard-review", os.path.dirname(e["HOME"]))
        click(found[-1][0] - 6, found[-1][1], e)
    # A press the page missed on a busy machine (a step still being worked
    # out) leaves the wizard open on its main button: while no crawl job has
    # started, that button is pressed again every ten seconds.
    last = [time.time()]

    def started():
        if sh.engines("crawl"):
            return True
        # A crawl job that ended before it was seen running (refused at
        # once: a disk nearly full, say) is told with what it said.
        assert not sh.said("ended, ok false"), "a job failed:\n" + "".join(sh.err)
        if time.time() - last[0] > 10:
            last[0] = time.time()
            again = main_button(at)
            if again and not sh.engines("crawl"):
                click(again[0] - 6, again[1], e)
        return False
    wait_for(started, 90, "the crawl job to start")
    wait_for(lambda: not sh.engines("crawl"), 600, "the crawl job to end")
    wait_for(lambda: sh.said("ended, ok"), 30, "the shell to see the job end")
    assert not sh.said("ended, ok false"), "a job failed:\n" + "".join(sh.err)
    wait_for(lambda: marked(*OVERVIEW_ROW, chosen), 60, "the finished crawl's Overview")
    return chosen


def user_start_run(args, root):
    assert os.path.isfile(os.path.join(os.path.dirname(args.shell), "vekra-engine")), "no engine beside the shell"
    e = user_env(root)
    runs = os.path.join(e["XDG_DATA_HOME"], "Vekra", "runs")
    before = checkout_runs(args.home)
    server, url = sample_site(root)
    try:
        user_runs(args, root, e, runs, url)
    finally:
        server.terminate()
        server.wait(timeout=10)
    after = checkout_runs(args.home)
    assert after <= before, "crawls went into the checkout: %s" % sorted(after - before)
    print("user start run: ok")


def ask_list_region(raw):
    """The part of the screen under the toolbar where the Ask box's list drops down."""
    return [raw[(y * W + 300) * 3:(y * W + 1000) * 3] for y in range(85, 260)]


def differing(a, b):
    return sum(1 for ra, rb in zip(a, b) for i in range(0, len(ra), 3) if ra[i:i + 3] != rb[i:i + 3])


def ask_list_stays_shut(e):
    """On the first-run screen: Ctrl+/ opens the Ask box's list and Escape shuts it; the
    window minimised and brought back gives the box its focus again, and the list stays shut."""
    wait_for(lambda: accent(*NEW_CRAWL), 60, "the first-run screen's New Crawl button")
    time.sleep(2.0)
    shut = ask_list_region(screen())
    keys(e, "key", "ctrl+slash")
    wait_for(lambda: differing(ask_list_region(screen()), shut) > 2000, 20, "the Ask box's list")
    keys(e, "key", "Escape")
    wait_for(lambda: differing(ask_list_region(screen()), shut) < 200, 20, "the Ask box's list to shut")
    win = subprocess.run(["xdotool", "search", "--name", "Vekra SEO Platform"], capture_output=True, text=True,
                         env=e).stdout.split()[0]
    keys(e, "windowminimize", win)
    time.sleep(1.5)
    keys(e, "windowactivate", "--sync", win)
    time.sleep(2.0)
    back = differing(ask_list_region(screen()), shut)
    assert back < 200, "the Ask box's list opened again when the window came back (%d pixels)" % back
    keys(e, "key", "Escape")


def user_runs(args, root, e, runs, url):
    sh = None
    try:
        # Started from /, the user's first crawl.
        sh = Shell(args.shell, "/", e)
        wait_for(lambda: "Vekra SEO Platform" in subprocess.run(["wmctrl", "-l"], capture_output=True, text=True,
                                                               env=e).stdout, 60, "the main window")
        ask_list_stays_shut(e)
        chosen = crawl_from_first_run(sh, url, e)
        crawls = glob.glob(os.path.join(runs, "*", "crawl.sqlite"))
        assert len(crawls) == 1, "the crawl is not in the user's crawls folder: %s" % os.listdir(e["XDG_DATA_HOME"])
        folder = os.path.dirname(crawls[0])
        assert os.path.exists(os.path.join(folder, "tickets", "tickets.json")), "the crawl has no tickets"
        shot("user-first-crawl", root)
        sh.quit()
        sh = None

        # Started again: the switcher's search field takes the focus, Enter opens
        # the one property, and the engine reads its crawl again.
        os.remove(os.path.join(folder, "link_score.json"))
        sh = Shell(args.shell, "/", e)
        wait_for(lambda: "Vekra SEO Platform" in subprocess.run(["wmctrl", "-l"], capture_output=True, text=True,
                                                               env=e).stdout, 60, "the main window")
        # Home lists the property; the switcher's search opens it once the catalogue is read
        # (asked again, with Escape in between, until the crawl is read).
        wait_for(lambda: marked(*HOME_ROW, chosen), 60, "Home")

        def reopen():
            click(*SWITCHER, e)
            keys(e, "key", "Return")
            try:
                wait_for(lambda: os.path.exists(os.path.join(folder, "link_score.json")), 10, "the reopened crawl to be read")
                return True
            except AssertionError:
                keys(e, "key", "Escape")
                return False
        wait_for(reopen, 60, "the reopened crawl to be read")
        wait_for(lambda: marked(*PROPERTY_ROW, chosen), 60, "the reopened property's screen")
        shot("user-reopened-property", root)
        # The connections line comes once the keyring has answered, which may be
        # after the screen is drawn; the rows are clicked once it has moved them.
        def settled():
            return alike(colour(PROPERTY_ROW[0], PROPERTY_ROW[1] + SIDE_CONN), chosen)
        try:
            wait_for(settled, 60, "the sidebar's connections line")
        except AssertionError:
            pass
        shift = SIDE_CONN if settled() else 0

        def all_urls():
            click(ALL_URLS[0], ALL_URLS[1] + shift, e)
            try:
                wait_for(lambda: alike(colour(200, ALL_URLS[1] + shift), chosen), 10, "All URLs")
                return True
            except AssertionError:
                return False
        wait_for(all_urls, 40, "All URLs")
        shot("user-reopened-all-urls", root)
        sh.quit()
        sh = None

        # Started from the checkout's root folder, with a home of its own.
        root2 = os.path.join(root, "second")
        e2 = user_env(root2)
        sh = Shell(args.shell, args.home, e2)
        crawl_from_first_run(sh, url, e2)
        crawls2 = glob.glob(os.path.join(e2["XDG_DATA_HOME"], "Vekra", "runs", "*", "crawl.sqlite"))
        assert len(crawls2) == 1, "the crawl started from the root folder is not in the user's crawls folder"
        sh.quit()
        sh = None
    except AssertionError:
        shot("user-start-failed", root)
        # The screenshot goes with the temporary folder: say what the sidebar
        # column showed, and what the shell said last.
        print("the sidebar at x=200, y: colour", file=sys.stderr)
        for y in range(80, H, 13):
            print("  %d: %s" % (y, colour(200, y)), file=sys.stderr)
        if sh:
            print("the shell said last:\n" + "".join(sh.err[-40:]), file=sys.stderr)
        raise
    finally:
        if sh:
            sh.kill()


def inner(args):
    wm = subprocess.Popen(["openbox"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        time.sleep(1.0)
        for run in (selftest_run, quit_run, user_start_run):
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
    return subprocess.run(cmd, timeout=1500).returncode


if __name__ == "__main__":
    sys.exit(main())
