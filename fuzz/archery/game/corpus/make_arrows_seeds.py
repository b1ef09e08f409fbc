#!/usr/bin/env python3
"""Writes the seeds of the arrows' state fuzz target into arrows_state/:
saved records of the bow and the five arrow pools, big-endian as the data
streams write them."""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "arrows_state")


def i32(v):
    return struct.pack(">i", v)


def f32(v):
    return struct.pack(">f", v)


def boolean(v):
    return b"\x01" if v else b"\x00"


def ref(obj=-1, aim=-1):
    return i32(obj) + i32(aim)


def vector(x=0.0, y=0.0, z=0.0):
    return f32(x) + f32(y) + f32(z)


def transform(at=None):
    if at is None:
        return boolean(True)
    x, y, z = at
    values = [1, 0, 0, x, 0, 1, 0, y, 0, 0, 1, z, 0, 0, 0, 1]
    return boolean(False) + b"".join(f32(v) for v in values)


def bow(kind=0, shots=0, state=0, tension=0.0, triple=False, marker=False):
    marker_target = boolean(False) + i32(0) + i32(0) + boolean(False) + boolean(False) + ref() + vector()
    return (f32(0.0) + f32(0.0) + i32(0) + f32(0.0) + f32(tension) + i32(state) + boolean(True) + i32(shots) +
            boolean(triple) + boolean(marker) + ref() + f32(3.5) + i32(kind) + marker_target + i32(2100) +
            boolean(True))


def shot(kind, hit_time=0, hits_level=False, targets=()):
    body = (f32(1.0) + f32(5.5) + vector() + transform((0, 0, 1)) + transform() + boolean(hits_level) + ref() + ref() +
            vector() + i32(hit_time) + i32(kind) + i32(len(targets)))
    for obj, value in targets:
        body += ref(obj, 0) + i32(value)
    return body


def arrow(ident, kind, time=300, state=0, **shot_fields):
    physics = i32(time) + transform((0, time / 1000.0, 1)) + vector(0, 5.5, -1.0) + transform((0, time / 1000.0, 1)) + \
        transform((0, 0, 1)) + ref()
    return (i32(ident) + i32(time) + i32(state) + physics + shot(kind, **shot_fields) + transform((0, 1, 1)) +
            transform() + boolean(False) + i32(0))


def pools(*arrows_by_kind):
    body = b""
    for kind in range(5):
        listed = arrows_by_kind[kind] if kind < len(arrows_by_kind) else []
        body += i32(len(listed)) + b"".join(listed)
    return body


def main():
    os.makedirs(OUT, exist_ok=True)
    seeds = {
        "empty": bow() + pools(),
        "explosive_bonus": bow(kind=4, shots=3) + pools([], [], [], [], [arrow(7, 4)]),
        "gold_flights": bow(kind=2, shots=5) + pools([], [], [arrow(1, 2, 100), arrow(2, 2, 7000)]),
        "level_hit": bow() + pools([arrow(3, 0, hits_level=True, hit_time=900)]),
        "unresolved_target": bow(triple=True, shots=2) + pools([arrow(4, 0, targets=[(99, -3)])]),
        "drawing": bow(state=1, tension=250.0) + pools(),
    }
    for name, data in seeds.items():
        with open(os.path.join(OUT, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
