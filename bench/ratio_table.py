#!/usr/bin/env python3
"""Prints the side-by-side tables of a boxblur-bench JSON report as Markdown.

Usage: ratio_table.py REPORT.json

Takes the median wall time of each case (the library's median aggregate, or the median of
the repetitions when the report holds no aggregates). Case names read
<candidate>/<W>x<H>/r<R>, memcpy has no radius, and the library may add /real_time.
"""

import json
import statistics
import sys
from collections import defaultdict

FILTERS = ["RunningSumBlur", "BoxBlur", "RunningSumBlur_mt", "BoxBlur_mt",
           "RunningSumBlur_weighted", "BoxBlur_weighted",
           "RunningSumBlur_weighted_mt", "BoxBlur_weighted_mt"]
PEERS = ["cv_blur", "cv_blur3"]
TIMED = FILTERS + PEERS
RATIOS = [  # (numerator, denominator), a denominator of "memcpy" meaning the copy of that size
    ("RunningSumBlur", "cv_blur"),
    ("RunningSumBlur", "memcpy"),
    ("BoxBlur", "cv_blur3"),
    ("BoxBlur", "memcpy"),
    ("RunningSumBlur_mt", "memcpy"),
    ("BoxBlur_mt", "memcpy"),
    ("RunningSumBlur_weighted", "RunningSumBlur"),
    ("BoxBlur_weighted", "BoxBlur"),
    ("RunningSumBlur_weighted_mt", "RunningSumBlur_mt"),
    ("BoxBlur_weighted_mt", "BoxBlur_mt"),
]
TO_MS = {"ns": 1e-6, "us": 1e-3, "ms": 1.0, "s": 1e3}


def parse_case(run_name):
    """(candidate, (width, height), radius or None) of a case name."""
    parts = [p for p in run_name.split("/") if p != "real_time"]
    width, height = (int(v) for v in parts[1].split("x"))
    radius = int(parts[2][1:]) if len(parts) > 2 else None
    return parts[0], (width, height), radius


def median_times(report):
    """{(candidate, size, radius): median wall time in ms}."""
    medians, repetitions = {}, defaultdict(list)
    for run in report["benchmarks"]:
        if run.get("error_occurred"):
            continue
        ms = run["real_time"] * TO_MS[run["time_unit"]]
        case = parse_case(run["run_name"])
        if run["run_type"] == "aggregate" and run.get("aggregate_name") == "median":
            medians[case] = ms
        elif run["run_type"] == "iteration":
            repetitions[case].append(ms)
    for case, times in repetitions.items():
        medians.setdefault(case, statistics.median(times))
    return medians


def ratio(numerator, denominator):
    if numerator is None or denominator is None:
        return "-"
    value = numerator / denominator
    return f"{value:.2f}" if value >= 0.1 else f"{value:.3f}"


def table(title, header, rows):
    print(f"\n{title}\n")
    print("| " + " | ".join(header) + " |")
    print("|" + "|".join("---:" if i else "---" for i in range(len(header))) + "|")
    for row in rows:
        print("| " + " | ".join(row) + " |")


def main(path):
    with open(path, encoding="utf-8") as stream:
        report = json.load(stream)
    times = median_times(report)
    sizes = sorted({size for _, size, _ in times}, key=lambda s: s[0] * s[1])
    radii = sorted({r for _, _, r in times if r is not None})
    name = lambda size: f"{size[0]}x{size[1]}"

    def get(candidate, size, radius):
        return times.get((candidate, size, None if candidate == "memcpy" else radius))

    def ms(value):
        return "-" if value is None else f"{value:.3g}" if value < 100 else f"{value:.0f}"

    context = report.get("context", {})
    print(f"\nboxblur-bench, median wall time over the repetitions; {context.get('num_cpus')} CPUs,"
          f" _mt on {context.get('mt_threads')} threads, OpenCV {context.get('opencv', '-')},"
          f" vector path {context.get('vector_path', '-')}")
    table("Time per image, ms",
          ["size", "r", "memcpy"] + TIMED,
          [[name(s), str(r), ms(get("memcpy", s, r))] + [ms(get(c, s, r)) for c in TIMED]
           for s in sizes for r in radii])
    table("Ratios of times",
          ["size", "r"] + [f"{n} / {d}" for n, d in RATIOS],
          [[name(s), str(r)] + [ratio(get(n, s, r), get(d, s, r)) for n, d in RATIOS]
           for s in sizes for r in radii])
    if 5 in radii and 500 in radii:
        table("Radius 500 against radius 5 (time r500 / time r5)",
              ["size"] + TIMED,
              [[name(s)] + [ratio(get(c, s, 500), get(c, s, 5)) for c in TIMED] for s in sizes])
    if len(sizes) > 1:
        small, large = sizes[0], sizes[-1]
        scale = (small[0] * small[1]) / (large[0] * large[1])
        per_pixel = lambda c, r: (None if get(c, large, r) is None or get(c, small, r) is None
                                  else get(c, large, r) * scale)
        table(f"Time per pixel, {name(large)} against {name(small)}",
              ["r", "memcpy"] + TIMED,
              [[str(r), ratio(per_pixel("memcpy", r), get("memcpy", small, r))] +
               [ratio(per_pixel(c, r), get(c, small, r)) for c in TIMED] for r in radii])


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    main(sys.argv[1])
