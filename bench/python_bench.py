#!/usr/bin/python3
"""./benchmark --python: the Python module's blurs beside cv2.blur and Pillow's BoxBlur.

Usage: bench/python_bench.py [--quick] [--repetitions N]
  --quick          1024x768 alone (4096x4096 too unless told)
  --repetitions N  timed runs of each case, after one untimed run (default 7)

Times each blur on the same random BGRA image at radii 1, 5, 50 and 500, on one thread and
on all cores, and prints the medians in milliseconds as a Markdown table. The module and
cv2.blur write into an array made beforehand (out=, dst=), so neither pays for a new
output's first touch; Pillow's filter makes a new image every time, as it must, and has one
thread only. cv2.blur gets a (2r + 1)-square box with the edge pixels repeated
(BORDER_REPLICATE), Pillow BoxBlur(r) one pass of radius r: the same work as running_sum at
one iteration, but not the same bytes (each rounds its means its own way), so the table
compares times, not results.

Debian's python3 is named in full: NumPy, OpenCV and Pillow are installed for it
(python3-numpy, python3-opencv, python3-pil), and the module is built for it.
"""

import argparse
import os
import statistics
import sys
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "build", "python"))

import boxblur  # noqa: E402  (built into build/python)
import cv2  # noqa: E402
import numpy as np  # noqa: E402
from PIL import Image, ImageFilter  # noqa: E402

SIZES = [(1024, 768), (4096, 4096)]
RADII = [1, 5, 50, 500]
CORES = os.cpu_count() or 1


def median_ms(run, repetitions):
    run()
    times = []
    for _ in range(repetitions):
        start = time.perf_counter()
        run()
        times.append(time.perf_counter() - start)
    return 1000 * statistics.median(times)


def candidates(a, out, radius, threads):
    """Name and call of each blur of `a` on `threads` threads (None: it has one thread only)."""
    box = (2 * radius + 1, 2 * radius + 1)
    image = Image.frombuffer("RGBA", (a.shape[1], a.shape[0]), a, "raw", "RGBA", 0, 1)

    def opencv():
        cv2.blur(a, box, dst=out, borderType=cv2.BORDER_REPLICATE)

    return [
        ("running_sum", lambda: boxblur.running_sum(a, radius, threads=threads, out=out)),
        ("three_pass", lambda: boxblur.three_pass(a, radius, threads=threads, out=out)),
        ("cv2.blur", opencv),
        ("Pillow BoxBlur", (lambda: image.filter(ImageFilter.BoxBlur(radius)))
         if threads == 1 else None),
    ]


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--quick", action="store_true")
    parser.add_argument("--repetitions", type=int, default=7)
    options = parser.parse_args()
    if options.repetitions < 1:
        parser.error("--repetitions must be at least 1")

    rng = np.random.default_rng(20261221)
    with open("/proc/cpuinfo", encoding="utf-8") as info:
        cpu = next((line.split(":", 1)[1].strip() for line in info
                    if line.startswith("model name")), "unknown")
    load = os.getloadavg()[0]
    print(f"{cpu}, {CORES} cores; load average {load:.1f} at the start")
    print(f"medians of {options.repetitions} runs, milliseconds; OpenCV {cv2.__version__}, "
          f"Pillow {Image.__version__}, NumPy {np.__version__}")
    print()
    names = ["running_sum", "three_pass", "cv2.blur", "Pillow BoxBlur"]
    print("| image | radius | threads | " + " | ".join(names) + " | cv2.blur / running_sum |")
    print("|---|---:|---:|" + "---:|" * (len(names) + 1))
    for width, height in SIZES[:1] if options.quick else SIZES:
        a = rng.integers(0, 256, (height, width, 4), dtype=np.uint8)
        out = np.empty_like(a)
        for radius in RADII:
            for threads, shown in ((1, "1"), (0, f"all ({CORES})")):
                cv2.setNumThreads(1 if threads == 1 else CORES)
                ms = {name: median_ms(run, options.repetitions) if run else None
                      for name, run in candidates(a, out, radius, threads)}
                cells = [f"{ms[name]:.1f}" if ms[name] is not None else "—" for name in names]
                ratio = ms["cv2.blur"] / ms["running_sum"]
                print(f"| {width}x{height} | {radius} | {shown} | " + " | ".join(cells) +
                      f" | {ratio:.2f} |", flush=True)
    print()
    print(f"load average {os.getloadavg()[0]:.1f} at the end")


if __name__ == "__main__":
    main()
