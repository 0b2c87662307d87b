#!/usr/bin/env python3
"""Checks a capture of the emulator's sine against what the emulator played:
buffer count and size, frequency, amplitude, and that each buffer starts at
a rising crossing of the trigger level. Optionally checks the PNG."""
import argparse
import csv
import sys
from collections import defaultdict

SAMPLE_RATE = 5720.0


def load(path):
    buffers = defaultdict(list)
    with open(path, newline="") as f:
        # The capture opens with '#' lines describing the run; the table follows.
        for row in csv.DictReader(line for line in f if not line.startswith("#")):
            buffers[int(row["buffer"])].append(int(row["counts"]))
    return [buffers[k] for k in sorted(buffers)]


def frequency(samples):
    mid = (max(samples) + min(samples)) / 2
    ups = [i for i in range(1, len(samples)) if samples[i - 1] < mid <= samples[i]]
    # Noise can add a crossing next to a real one; keep crossings a few ms apart.
    kept = [ups[0]] if ups else []
    for i in ups[1:]:
        if i - kept[-1] > SAMPLE_RATE / 200:
            kept.append(i)
    if len(kept) < 2:
        return 0.0
    return (len(kept) - 1) * SAMPLE_RATE / (kept[-1] - kept[0])


def main():
    p = argparse.ArgumentParser()
    p.add_argument("csv")
    p.add_argument("--buffers", type=int, required=True)
    p.add_argument("--size", type=int, default=1024)
    p.add_argument("--freq", type=float, default=50.0)
    p.add_argument("--amplitude", type=float, default=300.0)
    p.add_argument("--level", type=int, default=512, help="trigger level in counts")
    p.add_argument("--png")
    a = p.parse_args()
    problems = []
    buffers = load(a.csv)
    if len(buffers) != a.buffers:
        problems.append(f"{len(buffers)} buffers, expected {a.buffers}")
    for n, b in enumerate(buffers):
        if len(b) != a.size:
            problems.append(f"buffer {n}: {len(b)} samples, expected {a.size}")
            continue
        f = frequency(b)
        if abs(f - a.freq) > a.freq * 0.05:
            problems.append(f"buffer {n}: {f:.1f} Hz, expected {a.freq}")
        amp = (max(b) - min(b)) / 2
        if abs(amp - a.amplitude) > a.amplitude * 0.1:
            problems.append(f"buffer {n}: amplitude {amp:.0f} counts, expected {a.amplitude}")
        if not (b[0] < a.level and b[1] <= a.level and b[2] >= a.level and b[3] > a.level):
            problems.append(f"buffer {n}: does not start at a rising edge through {a.level}: {b[:4]}")
    if a.png:
        with open(a.png, "rb") as f:
            if f.read(8) != b"\x89PNG\r\n\x1a\n":
                problems.append(f"{a.png} is not a PNG image")
    for line in problems:
        print("FAIL:", line)
    print(f"{len(buffers)} buffers checked, {len(problems)} problems")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
