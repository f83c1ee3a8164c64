#!/usr/bin/env python3
"""Runs one test executable (the arguments) and ends with its result.

When the test outlives VYL_TEST_GUARD_SECONDS (default 540, before CTest's
600 s limit kills it without a word), the stacks of all its threads are
printed and the test is ended with SIGABRT. A test that hangs, also after its
last function (while the process exits), so leaves a report saying where.
"""

import os
import shutil
import signal
import subprocess
import sys


def tracer_of(pid):
    try:
        with open(f"/proc/{pid}/status") as f:
            for line in f:
                if line.startswith("TracerPid:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


def report(pid):
    out = sys.stderr
    print(f"\n*** test_guard: the test ran longer than its limit; threads of process {pid}:", file=out)
    try:
        for tid in sorted(os.listdir(f"/proc/{pid}/task"), key=int):
            base = f"/proc/{pid}/task/{tid}"
            with open(f"{base}/comm") as f:
                name = f.read().strip()
            with open(f"{base}/stat") as f:
                state = f.read().rsplit(")", 1)[1].split()[0]
            with open(f"{base}/wchan") as f:
                wchan = f.read().strip()
            print(f"  thread {tid} '{name}' state {state} waiting in {wchan or '-'}", file=out)
    except OSError:
        pass
    # The leak check at exit holds the process with a tracer of its own: then
    # the tracer's stack is the one that says what is going on.
    target = tracer_of(pid) or pid
    gdb = shutil.which("gdb")
    if not gdb:
        print("*** test_guard: no gdb installed, no stacks", file=out)
        return
    if target != pid:
        print(f"*** test_guard: process {pid} is held by tracer {target} (sanitizer leak check); its stack:", file=out)
    out.flush()
    try:
        subprocess.run([gdb, "-p", str(target), "-batch", "-nx", "-ex", "set pagination off",
                        "-ex", "thread apply all bt 60"],
                       stdout=out, stderr=subprocess.DEVNULL, timeout=50, check=False)
    except subprocess.TimeoutExpired:
        print("*** test_guard: gdb did not finish within 50 s", file=out)


def main():
    limit = float(os.environ.get("VYL_TEST_GUARD_SECONDS", "540"))
    test = subprocess.Popen(sys.argv[1:])
    # CTest or a user ending the guard ends the test with it.
    for sig in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
        signal.signal(sig, lambda s, _frame: test.send_signal(s))
    try:
        rc = test.wait(timeout=limit)
    except subprocess.TimeoutExpired:
        report(test.pid)
        test.send_signal(signal.SIGABRT)
        try:
            test.wait(timeout=15)
        except subprocess.TimeoutExpired:
            test.kill()
            test.wait()
        print("*** test_guard: test ended by the guard", file=sys.stderr)
        return 124
    if rc < 0:
        # Die of the same signal, so CTest reports the crash as it would.
        signal.signal(-rc, signal.SIG_DFL)
        os.kill(os.getpid(), -rc)
    return rc


if __name__ == "__main__":
    sys.exit(main())
