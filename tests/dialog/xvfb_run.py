#!/usr/bin/env python3
"""Runs a test program of the update dialog on an X display of its own.

    xvfb_run.py SHOTS_DIR WINE_RUN PROGRAM [ARGUMENTS...]

Starts Xvfb on a display number that it picks itself (-displayfd), runs PROGRAM under
Wine inside a virtual desktop on that display (Wine's default desktop of a persistent
wineserver may have been made without a display, and then shows no window at all), and
takes the screenshots that the program asks for: the program writes NAME.request (the
window's rectangle, "left top right bottom") into KORVEX_TEST_SHOT_REQUESTS and waits for
NAME.done; the picture goes to SHOTS_DIR/NAME.png. Xvfb is stopped at the end, whatever
happened. Without Xvfb the program still runs, told why in KORVEX_TEST_NO_DISPLAY, and
skips its tests. The result is the program's, read from its GoogleTest XML report, since a
virtual desktop does not pass the exit code on.
"""
import os
import pathlib
import select
import shutil
import subprocess
import sys
import tempfile
import time
import xml.etree.ElementTree as ElementTree

START_SECONDS = 10
RUN_SECONDS = 240


def start_display():
    """(process, display number), or (None, why not)."""
    if not shutil.which("Xvfb"):
        return None, "Xvfb is not installed (Debian package xvfb)"
    read, write = os.pipe()
    process = subprocess.Popen(
        ["Xvfb", "-displayfd", str(write), "-screen", "0", "1024x768x24", "-nolisten", "tcp"],
        pass_fds=(write,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write)
    number = b""
    deadline = time.monotonic() + START_SECONDS
    while time.monotonic() < deadline and not number.endswith(b"\n"):
        ready, _, _ = select.select([read], [], [], 0.2)
        if ready:
            chunk = os.read(read, 16)
            if not chunk:
                break
            number += chunk
    os.close(read)
    if not number.strip().isdigit():
        process.kill()
        process.wait()
        return None, "Xvfb did not start a display"
    return process, int(number)


def take_shot(display, request, shots):
    name = request.stem
    try:
        left, top, right, bottom = (int(v) for v in request.read_text().split())
    except ValueError:
        left = top = right = bottom = 0
    margin = 32
    crop = []
    if right > left and bottom > top:
        crop = ["-crop", f"{right - left + 2 * margin}x{bottom - top + 2 * margin}"
                f"+{max(left - margin, 0)}+{max(top - margin, 0)}", "+repage"]
    shots.mkdir(parents=True, exist_ok=True)
    if shutil.which("xwd") and shutil.which("convert"):
        shot = subprocess.run(["xwd", "-root", "-silent", "-display", f":{display}"],
                              capture_output=True, timeout=20)
        subprocess.run(["convert", "xwd:-"] + crop + [str(shots / f"{name}.png")],
                       input=shot.stdout, timeout=20)
    request.with_suffix(".done").write_text("")
    request.unlink()


def main():
    shots = pathlib.Path(sys.argv[1])
    wine_run, program, arguments = sys.argv[2], sys.argv[3], sys.argv[4:]
    work = pathlib.Path(tempfile.mkdtemp(prefix="korvex-dialog-"))
    report = work / "report.xml"
    requests = work / "requests"
    requests.mkdir()
    environment = dict(os.environ)
    environment["KORVEX_TEST_SHOT_REQUESTS"] = str(requests)
    xvfb, display = start_display()
    command = [wine_run]
    if xvfb is None:
        environment["KORVEX_TEST_NO_DISPLAY"] = display
        print(f"xvfb_run: no X display ({display}); the tests skip", flush=True)
    else:
        environment["DISPLAY"] = f":{display}"
        command += ["explorer", f"/desktop=korvex-dialog-{display},1024x768"]
    command += [program, f"--gtest_output=xml:Z:{report}"] + arguments
    try:
        run = subprocess.Popen(command, env=environment, stdin=subprocess.DEVNULL)
        deadline = time.monotonic() + RUN_SECONDS
        while run.poll() is None and time.monotonic() < deadline:
            for request in sorted(requests.glob("*.request")):
                take_shot(display, request, shots)
            time.sleep(0.05)
        if run.poll() is None:
            run.kill()
            run.wait()
            sys.exit("xvfb_run: the tests did not end in time")
    finally:
        if xvfb is not None:
            xvfb.terminate()
            try:
                xvfb.wait(timeout=10)
            except subprocess.TimeoutExpired:
                xvfb.kill()
                xvfb.wait()
    if not report.exists():
        sys.exit("xvfb_run: the tests wrote no report")
    suites = ElementTree.parse(report).getroot()
    failures = int(suites.get("failures", "0")) + int(suites.get("errors", "0"))
    tests = int(suites.get("tests", "0"))
    shutil.rmtree(work, ignore_errors=True)
    if failures or tests == 0:
        sys.exit(f"xvfb_run: {failures} of {tests} tests failed")
    print(f"xvfb_run: {tests} tests passed or skipped")


if __name__ == "__main__":
    main()
