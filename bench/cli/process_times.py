#!/usr/bin/env python3
"""Whole-process times of the command line against a running Kelvora: `kelvora open-url` (start of the process until
the running Kelvora has taken the link and answered), `kelvora status`, `kelvora --version` and `kelvora history
today`, next to `true` as the cost of starting any process and a QCoreApplication that prints one line
(build/bench/kelvora_qt_core_floor) as the floor of a Qt command line. Median and 90th percentile of many runs, in
milliseconds.

Also the median CPU time (user + system) of each, which a busy machine does not inflate, and the shared libraries
each loads (at start and by dlopen), as the dynamic loader reports them.

Usage: bench/cli/process_times.py [--runs N] [--kelvora PATH]   (inside scripts/desktop-session.sh for X11 backends)
"""
import argparse
import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time


def once(cmd, env):
    """Wall-clock and CPU (user + system) milliseconds of one run."""
    start = time.perf_counter()
    child = subprocess.Popen(cmd, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    _, status, usage = os.wait4(child.pid, 0)
    wall = (time.perf_counter() - start) * 1000
    if os.waitstatus_to_exitcode(status) != 0:
        sys.exit(f"{' '.join(cmd)} failed")
    return wall, (usage.ru_utime + usage.ru_stime) * 1000


def libraries(cmd, env):
    """How many shared objects one run initialises (the program itself not counted)."""
    with tempfile.TemporaryDirectory() as folder:
        subprocess.run(cmd, env=dict(env, LD_DEBUG="files", LD_DEBUG_OUTPUT=os.path.join(folder, "ld")),
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        return sum(open(os.path.join(folder, name)).read().count("calling init:") for name in os.listdir(folder))


def main():
    root = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
    parser = argparse.ArgumentParser()
    parser.add_argument("--runs", type=int, default=200)
    parser.add_argument("--kelvora", default=os.path.join(root, "build", "bin", "kelvora"))
    parser.add_argument("--floor", default=os.path.join(root, "build", "bench", "kelvora_qt_core_floor"))
    args = parser.parse_args()

    home = tempfile.mkdtemp(prefix="kelvora-bench-")
    env = dict(os.environ)
    env.pop("KELVORA_TEST_HOST", None)
    for name in ("XDG_RUNTIME_DIR", "XDG_DATA_HOME", "XDG_CONFIG_HOME"):
        env[name] = os.path.join(home, name)
        os.makedirs(env[name], mode=0o700)
    kelvora = subprocess.Popen([args.kelvora], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        for _ in range(200):
            out = subprocess.run([args.kelvora, "status", "--json"], env=env, capture_output=True).stdout
            if out and json.loads(out).get("running"):
                break
            time.sleep(0.05)
        else:
            sys.exit("Kelvora did not come up")
        rows = [
            ("true", ["true"]),
            ("Qt Core floor", [args.floor]),
            ("kelvora --version", [args.kelvora, "--version"]),
            ("kelvora open-url", [args.kelvora, "open-url", "kelvora://auth?token=bench&nonce=bench"]),
            ("kelvora status", [args.kelvora, "status"]),
            ("kelvora status --json", [args.kelvora, "status", "--json"]),
            ("kelvora history today", [args.kelvora, "history", "today"]),
        ]
        # Let the launch's own work (registering the link handler runs xdg-mime) finish first.
        time.sleep(2)
        # Interleaved, so a busy moment of the machine weighs on every command alike.
        samples = {name: [] for name, _ in rows}
        for _ in range(args.runs):
            for name, cmd in rows:
                samples[name].append(once(cmd, env))
        # CPU time tells this program's own cost apart from waiting for a busy machine.
        print(f"{'command':<24}{'median ms':>10}{'p90 ms':>10}{'CPU ms':>10}{'libs':>6}   ({args.runs} runs each)")
        for name, cmd in rows:
            walls = sorted(wall for wall, _ in samples[name])
            cpu = statistics.median(c for _, c in samples[name])
            print(f"{name:<24}{statistics.median(walls):>10.1f}{walls[int(len(walls) * 0.9) - 1]:>10.1f}{cpu:>10.1f}"
                  f"{libraries(cmd, env):>6}")
    finally:
        kelvora.terminate()
        kelvora.wait()
        shutil.rmtree(home, ignore_errors=True)


if __name__ == "__main__":
    main()
