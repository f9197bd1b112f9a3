#!/usr/bin/env python3
"""Writes plate_with_bosses.stl, the part the window workflow tests slice: a 40 x 30 x 3 mm plate
with a 5 mm square hole and a 10 mm square hole, a pin standing free inside the large hole, and
two separate bosses beside the plate, a solid cylinder and a tube. Low layers hold an outer
boundary with holes, an island inside a hole, and further islands, one of them with a hole of
its own; layers above the plate hold only the pin and the bosses.

Every body is a closed, consistently oriented mesh (normals outwards): the plate is built from
2.5 mm grid cells so that its faces and walls meet at shared vertices only.
"""
import math
import struct
import sys

CELL = 2.5
NX, NY = 16, 12          # plate of 40 x 30 mm
PLATE_H = 3.0
HOLE_CELLS = {(x, y) for x in (2, 3) for y in (2, 3)} | {(x, y) for x in range(8, 12) for y in range(4, 8)}
SIDES = 32


def normal(a, b, c):
    ux, uy, uz = (b[i] - a[i] for i in range(3))
    vx, vy, vz = (c[i] - a[i] for i in range(3))
    nx, ny, nz = uy * vz - uz * vy, uz * vx - ux * vz, ux * vy - uy * vx
    length = math.sqrt(nx * nx + ny * ny + nz * nz) or 1.0
    return nx / length, ny / length, nz / length


def quad(tris, a, b, c, d):
    """Two facets of the quad a-b-c-d, counter-clockwise seen from outside."""
    tris.append((a, b, c))
    tris.append((a, c, d))


def plate(tris):
    def solid(x, y):
        return 0 <= x < NX and 0 <= y < NY and (x, y) not in HOLE_CELLS

    for x in range(NX):
        for y in range(NY):
            if not solid(x, y):
                continue
            x0, x1, y0, y1 = x * CELL, (x + 1) * CELL, y * CELL, (y + 1) * CELL
            quad(tris, (x0, y0, PLATE_H), (x1, y0, PLATE_H), (x1, y1, PLATE_H), (x0, y1, PLATE_H))
            quad(tris, (x0, y0, 0.0), (x0, y1, 0.0), (x1, y1, 0.0), (x1, y0, 0.0))
            # A wall wherever the neighbouring cell is empty; the quad faces that neighbour.
            if not solid(x - 1, y):
                quad(tris, (x0, y1, 0.0), (x0, y0, 0.0), (x0, y0, PLATE_H), (x0, y1, PLATE_H))
            if not solid(x + 1, y):
                quad(tris, (x1, y0, 0.0), (x1, y1, 0.0), (x1, y1, PLATE_H), (x1, y0, PLATE_H))
            if not solid(x, y - 1):
                quad(tris, (x0, y0, 0.0), (x1, y0, 0.0), (x1, y0, PLATE_H), (x0, y0, PLATE_H))
            if not solid(x, y + 1):
                quad(tris, (x1, y1, 0.0), (x0, y1, 0.0), (x0, y1, PLATE_H), (x1, y1, PLATE_H))


def ring(cx, cy, r, z):
    return [(cx + r * math.cos(2 * math.pi * i / SIDES), cy + r * math.sin(2 * math.pi * i / SIDES), z)
            for i in range(SIDES)]


def cylinder(tris, cx, cy, r, h):
    bottom, top = ring(cx, cy, r, 0.0), ring(cx, cy, r, h)
    for i in range(SIDES):
        j = (i + 1) % SIDES
        quad(tris, bottom[i], bottom[j], top[j], top[i])
        tris.append(((cx, cy, h), top[i], top[j]))
        tris.append(((cx, cy, 0.0), bottom[j], bottom[i]))


def tube(tris, cx, cy, ro, ri, h):
    ob, ot = ring(cx, cy, ro, 0.0), ring(cx, cy, ro, h)
    ib, it = ring(cx, cy, ri, 0.0), ring(cx, cy, ri, h)
    for i in range(SIDES):
        j = (i + 1) % SIDES
        quad(tris, ob[i], ob[j], ot[j], ot[i])      # outer wall faces outwards
        quad(tris, ib[j], ib[i], it[i], it[j])      # inner wall faces the bore
        quad(tris, ot[i], ot[j], it[j], it[i])      # top annulus
        quad(tris, ob[j], ob[i], ib[i], ib[j])      # bottom annulus


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else "plate_with_bosses.stl"
    tris = []
    plate(tris)
    cylinder(tris, 25.0, 15.0, 2.5, 8.0)    # pin inside the 10 mm hole, clear of its walls
    cylinder(tris, 48.0, 8.0, 4.0, 6.0)     # solid boss beside the plate
    tube(tris, 48.0, 22.0, 5.0, 3.0, 8.0)   # boss with a bore
    with open(out, "wb") as f:
        f.write(b"plate with two holes, a pin in one of them, a boss and a tube".ljust(80, b" "))
        f.write(struct.pack("<I", len(tris)))
        for a, b, c in tris:
            f.write(struct.pack("<3f", *normal(a, b, c)))
            for v in (a, b, c):
                f.write(struct.pack("<3f", *v))
            f.write(struct.pack("<H", 0))


if __name__ == "__main__":
    main()
