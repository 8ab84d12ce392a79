#!/usr/bin/env python3
"""Runs a crawl job and splits its CPU by stage.

Usage: stages.py LOG STAGES -- COMMAND [ARGS...]

Runs COMMAND with its standard output and error written to LOG, reads the
CPU of its process tree (user and system, reaped children included) from
/proc every 0.1 s and, when it ends, writes to STAGES one line per stage of
the job with its CPU seconds: crawl (from the start to the finish), finish
(the body store, ledger.json, pages.csv and the compaction), checks and
tickets (the rest, to the job's end), as the job's own lines mark them. A
stage's figure is good to a sample, a tenth of a second times the threads
busy at its ends. Exits with COMMAND's status.
"""
import os
import subprocess
import sys
import threading
import time

# The job's lines that begin each stage after the first, in order.
MARKS = [("finish", "@SAVE\thtml\t0\t"), ("checks", "STEP 2/"), ("tickets", "STEP 3/")]
TICK = os.sysconf("SC_CLK_TCK")


def tree_cpu(root):
    """CPU seconds of root and its descendants (their reaped children included)."""
    parent = {}
    stats = {}
    for name in os.listdir("/proc"):
        if not name.isdigit():
            continue
        # A process that ends while it is read gives an error or a short,
        # empty line: it is skipped (its CPU is in its parent's once reaped),
        # never let end the sampling thread.
        try:
            with open("/proc/%s/stat" % name) as f:
                fields = f.read().rsplit(")", 1)[1].split()
            ppid = int(fields[1])
            ticks = sum(int(x) for x in fields[11:15])  # utime stime cutime cstime
        except (OSError, IndexError, ValueError):
            continue
        pid = int(name)
        parent[pid] = ppid
        stats[pid] = ticks
    total = 0
    for pid, ticks in stats.items():
        p = pid
        while p and p != root and p in parent:
            p = parent[p]
        if p == root:
            total += ticks
    return total / TICK


def main():
    if len(sys.argv) < 5 or sys.argv[3] != "--":
        sys.stderr.write(__doc__)
        return 2
    log_path, stages_path, command = sys.argv[1], sys.argv[2], sys.argv[4:]
    samples = []  # (time, CPU seconds)
    with open(log_path, "wb") as log:
        proc = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        marks = [(time.time(), "crawl")]  # (time, stage)
        done = threading.Event()

        def sample():
            while not done.is_set():
                samples.append((time.time(), tree_cpu(proc.pid)))
                done.wait(0.1)

        sampler = threading.Thread(target=sample)
        sampler.start()
        for line in proc.stdout:
            log.write(line)
            text = line.decode("utf-8", "replace")
            for stage, start in MARKS:
                if text.startswith(start) and stage not in (m[1] for m in marks):
                    # The CPU at a stage's start is read here too, so the
                    # split does not rest on the sampler's timing alone.
                    now = time.time()
                    samples.append((now, tree_cpu(proc.pid)))
                    marks.append((now, stage))
        # The last sample is taken while the process is a zombie, its CPU
        # still readable.
        samples.append((time.time(), tree_cpu(proc.pid)))
        done.set()
        sampler.join()
        status = proc.wait()

    # Both threads add samples: the latest one taken by time t counts.
    samples.sort(key=lambda sample: sample[0])

    def cpu_at(t):
        before = [c for s, c in samples if s <= t]
        return before[-1] if before else 0.0

    end = samples[-1][0]
    with open(stages_path, "w") as out:
        for i, (t, stage) in enumerate(marks):
            t_next = marks[i + 1][0] if i + 1 < len(marks) else end
            out.write("%s %.2f\n" % (stage, cpu_at(t_next) - cpu_at(t)))
    return status


if __name__ == "__main__":
    sys.exit(main())
