"""Geometry of the suite's brand mark: three interlocking rounded triangles.

Each ring is a filled shape: the rounded offset of a "core" triangle outward
by (corner radius + half the ring width), minus its offset by (corner radius -
half the ring width), drawn with the even-odd rule. The triangles sit 120
degrees apart round the centre, overlap in the middle, and are stacked green,
red, blue; a second green piece (the stretch of the green base that crosses
the other two) is drawn last, so that green passes over both at the base and
under both at its sides: the rings interlock instead of merely overlapping.
"""

import math

CANVAS = 40.0
GREEN = "#089949"
BLUE = "#226DB4"
RED = "#E42527"


def _fmt(value):
    text = f"{value:.2f}".rstrip("0").rstrip(".")
    return "0" if text in ("", "-0") else text


def _triangle(angle, distance, radius):
    cx = CANVAS / 2 + distance * math.cos(angle)
    cy = CANVAS / 2 + distance * math.sin(angle)
    points = [
        (cx + radius * math.cos(angle + k * 2 * math.pi / 3), cy + radius * math.sin(angle + k * 2 * math.pi / 3))
        for k in range(3)
    ]
    return points  # clockwise on screen, so each edge's outward normal is (dy, -dx)


def _offset_edges(points, rho):
    edges = []
    for i in range(3):
        (ax, ay), (bx, by) = points[i], points[(i + 1) % 3]
        length = math.hypot(bx - ax, by - ay)
        nx, ny = (by - ay) / length, -(bx - ax) / length
        edges.append(((ax + nx * rho, ay + ny * rho), (bx + nx * rho, by + ny * rho)))
    return edges


def _rounded(points, rho):
    edges = _offset_edges(points, rho)
    path = f"M{_fmt(edges[0][0][0])} {_fmt(edges[0][0][1])}"
    for i in range(3):
        end, start_next = edges[i][1], edges[(i + 1) % 3][0]
        path += f"L{_fmt(end[0])} {_fmt(end[1])}"
        path += f"A{_fmt(rho)} {_fmt(rho)} 0 0 1 {_fmt(start_next[0])} {_fmt(start_next[1])}"
    return path + "Z"


def mark_paths(ring_width=3.0, margin=1.5):
    """The mark's shapes in drawing order, as (colour, SVG path data) on a 40x40 canvas."""
    corner = 2.2
    triangles = [_triangle(-math.pi / 2 + i * 2 * math.pi / 3, 4.5, 11.0) for i in range(3)]
    # Scale and centre the whole mark into the canvas, less the margin.
    pad = corner + ring_width / 2
    xs = [x for t in triangles for x, _ in t]
    ys = [y for t in triangles for _, y in t]
    x0, x1, y0, y1 = min(xs) - pad, max(xs) + pad, min(ys) - pad, max(ys) + pad
    scale = (CANVAS - 2 * margin) / max(x1 - x0, y1 - y0)

    def place(p):
        return ((p[0] - (x0 + x1) / 2) * scale + CANVAS / 2, (p[1] - (y0 + y1) / 2) * scale + CANVAS / 2)

    triangles = [[place(p) for p in t] for t in triangles]
    corner, ring_width = corner * scale, ring_width * scale
    outer, inner = corner + ring_width / 2, corner - ring_width / 2
    green, blue, red = ((_rounded(t, outer) + _rounded(t, inner)) for t in triangles)

    # The green base (edge 1 runs right to left) from just before it meets the
    # red ring to just past the blue ring.
    (oa, ob), (ia, ib) = _offset_edges(triangles[0], outer)[1], _offset_edges(triangles[0], inner)[1]

    def along(a, b, t):
        return (a[0] + (b[0] - a[0]) * t, a[1] + (b[1] - a[1]) * t)

    quad = [along(oa, ob, 0.05), along(oa, ob, 0.96), along(ia, ib, 0.96), along(ia, ib, 0.05)]
    green_over = "M" + "L".join(f"{_fmt(x)} {_fmt(y)}" for x, y in quad) + "Z"
    return [(GREEN, green), (RED, red), (BLUE, blue), (GREEN, green_over)]


def mark_svg_group(ring_width=3.0, transform=""):
    """The mark as an SVG group, for embedding in a larger drawing."""
    attr = f' transform="{transform}"' if transform else ""
    shapes = "".join(f'<path fill="{c}" fill-rule="evenodd" d="{d}"/>' for c, d in mark_paths(ring_width))
    return f"<g{attr}>{shapes}</g>"


def mark_svg(size, ring_width=3.0):
    """A standalone SVG document of the mark on a transparent ground."""
    return (
        f'<svg xmlns="http://www.w3.org/2000/svg" width="{size}" height="{size}" viewBox="0 0 40 40">'
        f"{mark_svg_group(ring_width)}</svg>"
    )


def small_mark_paths(gap=2.5, corner=0.8, margin=0.5):
    """The mark simplified for 16 and 24 pixels: its outline as one triangle,
    cut into three filled corner triangles in the rings' places and colours
    (green on top, blue lower right, red lower left), apart by `gap`. Thin
    interlocking rings blur at those sizes; solid shapes stay apart."""
    side = CANVAS - 2 * margin
    height = side * math.sqrt(3) / 2
    top = (CANVAS - height) / 2
    apex, right, left = (CANVAS / 2, top), (CANVAS / 2 + side / 2, top + height), (CANVAS / 2 - side / 2, top + height)

    def mid(a, b):
        return ((a[0] + b[0]) / 2, (a[1] + b[1]) / 2)

    def inset(points, distance):
        # An equilateral triangle's edges move in by `distance` when it shrinks about its centre.
        cx, cy = sum(x for x, _ in points) / 3, sum(y for _, y in points) / 3
        inradius = math.dist(points[0], points[1]) / (2 * math.sqrt(3))
        scale = (inradius - distance) / inradius
        return [(cx + (x - cx) * scale, cy + (y - cy) * scale) for x, y in points]

    # Clockwise on screen from the top corner, as _rounded expects.
    corners = [
        (GREEN, [apex, mid(apex, right), mid(left, apex)]),
        (BLUE, [mid(apex, right), right, mid(right, left)]),
        (RED, [mid(left, apex), mid(right, left), left]),
    ]
    return [(colour, _rounded(inset(points, gap / 2 + corner), corner)) for colour, points in corners]


def small_mark_svg(size):
    """The simplified mark as a standalone SVG document on a transparent ground."""
    shapes = "".join(f'<path fill="{c}" d="{d}"/>' for c, d in small_mark_paths())
    return f'<svg xmlns="http://www.w3.org/2000/svg" width="{size}" height="{size}" viewBox="0 0 40 40">{shapes}</svg>'
