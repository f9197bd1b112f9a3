#!/usr/bin/env python3
"""Writes a closed binary STL for the slicing benchmark: a tube whose outer wall bulges and
twists with height, so every layer has an outer boundary and a hole of a different shape.

Facets: 4 * segments * rows (outer and inner walls) + 4 * segments (top and bottom rings).
The defaults give 120,000 facets and a part 80 mm tall.
"""
import argparse
import math
import struct


def ring_points(segments, radius_at, z):
    return [(radius_at(i, z) * math.cos(2 * math.pi * i / segments),
             radius_at(i, z) * math.sin(2 * math.pi * i / segments), z) for i in range(segments)]


def normal(a, b, c):
    ux, uy, uz = b[0] - a[0], b[1] - a[1], b[2] - a[2]
    vx, vy, vz = c[0] - a[0], c[1] - a[1], c[2] - a[2]
    nx, ny, nz = uy * vz - uz * vy, uz * vx - ux * vz, ux * vy - uy * vx
    length = math.sqrt(nx * nx + ny * ny + nz * nz) or 1.0
    return nx / length, ny / length, nz / length


def main():
    ap = argparse.ArgumentParser(description=__doc__)
    ap.add_argument("output")
    ap.add_argument("--segments", type=int, default=300, help="points around each ring")
    ap.add_argument("--rows", type=int, default=99, help="bands of facets up each wall")
    ap.add_argument("--height", type=float, default=80.0, help="height in mm")
    ap.add_argument("--radius", type=float, default=30.0, help="mean outer radius in mm")
    args = ap.parse_args()
    n, rows, height, r0 = args.segments, args.rows, args.height, args.radius

    def outer(i, z):
        t = z / height
        a = 2 * math.pi * i / n
        return r0 * (1 + 0.25 * math.sin(math.pi * t)) + 3.0 * math.sin(6 * a + 4 * math.pi * t)

    def inner(i, z):
        a = 2 * math.pi * i / n
        return 0.45 * r0 + 1.5 * math.cos(3 * a)

    zs = [height * k / rows for k in range(rows + 1)]
    outer_rings = [ring_points(n, outer, z) for z in zs]
    inner_rings = [ring_points(n, inner, z) for z in zs]

    facets = []
    for k in range(rows):
        lo_o, hi_o, lo_i, hi_i = outer_rings[k], outer_rings[k + 1], inner_rings[k], inner_rings[k + 1]
        for i in range(n):
            j = (i + 1) % n
            facets.append((lo_o[i], lo_o[j], hi_o[j]))  # outward
            facets.append((lo_o[i], hi_o[j], hi_o[i]))
            facets.append((lo_i[i], hi_i[j], lo_i[j]))  # facing the axis
            facets.append((lo_i[i], hi_i[i], hi_i[j]))
    for ring_o, ring_i, up in ((outer_rings[0], inner_rings[0], False), (outer_rings[-1], inner_rings[-1], True)):
        for i in range(n):
            j = (i + 1) % n
            if up:
                facets.append((ring_i[i], ring_o[i], ring_o[j]))
                facets.append((ring_i[i], ring_o[j], ring_i[j]))
            else:
                facets.append((ring_i[i], ring_o[j], ring_o[i]))
                facets.append((ring_i[i], ring_i[j], ring_o[j]))

    with open(args.output, "wb") as f:
        f.write(b"bench tube".ljust(80, b" "))
        f.write(struct.pack("<I", len(facets)))
        for a, b, c in facets:
            f.write(struct.pack("<12fH", *normal(a, b, c), *a, *b, *c, 0))
    print(f"{args.output}: {len(facets)} facets, {height} mm tall")


if __name__ == "__main__":
    main()
