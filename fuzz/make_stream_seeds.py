#!/usr/bin/env python3
"""Writes the stream fuzzer's seed inputs into corpus/stream/: one per
trigger mode and a few host-call sequences, in the format described at the
top of stream_fuzzer.cpp."""
import math
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "corpus", "stream")

# Host mode indices: 0 auto, 1 normal, 2 single, 3 free-run.
def run(flag): return bytes([0xA0, flag])
def manual(): return bytes([0xB0])
def mode(index): return bytes([0xC0, index])
def level(percent): return bytes([0xD0, percent & 0xFF])
def edge(index): return bytes([0xE0, index])
def size(index): return bytes([0xF0, index])

def read(data):
    return bytes([0x00]) + struct.pack("<H", len(data)) + data

def samples(values):
    return b"".join(struct.pack(">H", v & 0xFFFF) for v in values)

def ramp(start, n, mod=1024): return [(start + i) % mod for i in range(n)]
def sine(start, n): return [int(512 + 300 * math.sin(2 * math.pi * 50 * (start + i) / 5720)) for i in range(n)]

def reads(data, splits):
    """The bytes cut into reads of the given lengths, repeating the pattern."""
    out, at, k = b"", 0, 0
    while at < len(data):
        n = splits[k % len(splits)]
        out += read(data[at:at + n])
        at, k = at + n, k + 1
    return out

def slipped(data, lost_at, stray_at, stray):
    """The bytes with one lost and one stray byte, as a real line may deliver them."""
    data = data[:lost_at] + data[lost_at + 1:]
    return data[:stray_at] + stray + data[stray_at:]

SEEDS = {
    "free_run_ramp": mode(3) + size(0) + run(1) + reads(samples(ramp(0, 4096)), [1024]),
    "free_run_blocks_of_500": mode(3) + run(1) + reads(samples(ramp(0, 3000)), [1000]),
    "free_run_stopped_manual": mode(3) + manual() + reads(samples(ramp(0, 3000)), [1000]),
    "normal_sine_odd_splits": mode(1) + level(50) + run(1)
        + reads(samples(sine(0, 3000)), [5, 4, 3, 1, 1023, 777]),
    "normal_falling_edge": mode(1) + edge(1) + level(40) + run(1) + reads(samples(sine(0, 2500)), [1024]),
    "single_then_rerun": mode(2) + level(50) + run(1) + reads(samples(sine(0, 2000)), [1024])
        + run(1) + reads(samples(sine(2000, 2000)), [1024]),
    "auto_flat": mode(0) + run(1) + reads(samples([700] * 3584), [1024]),
    "host_calls_mid_buffer": mode(3) + run(1) + reads(samples(ramp(0, 700)), [1024]) + size(5)
        + reads(samples(ramp(700, 700)), [1024]) + run(0) + run(1) + mode(1) + level(-30)
        + reads(samples(sine(0, 1500)), [1023, 1]) + manual() + run(0x00) + manual()
        + reads(samples(ramp(0, 2048)), [1024]) + size(6) + mode(4) + edge(2),
    "free_run_slipped_bytes": mode(3) + run(1)
        + reads(slipped(samples(ramp(0, 3000)), 1401, 3001, b"\xa5"), [1024, 777]),
    "lone_bytes": mode(3) + run(1) + read(b"\x03") + read(b"") + read(b"\xff\x00\x00") + read(b"\x01")
        + reads(samples(ramp(0, 1100)), [1]),
}

os.makedirs(OUT, exist_ok=True)
for name, data in SEEDS.items():
    with open(os.path.join(OUT, name), "wb") as f:
        f.write(data)
