#!/usr/bin/env python3
"""Draws the program's icon, a database drum with a green renewal arrow, as the two 16-colour
XPM images the program and its desktop entry use. Run it from this folder after a change."""
import math

# 15 colours and transparency: the classic 16-colour palette.
PALETTE = {
    '.': (0x00, 0x00, 0x00), 'a': (0x80, 0x80, 0x80), 'b': (0xC0, 0xC0, 0xC0),
    'c': (0xFF, 0xFF, 0xFF), 'd': (0x00, 0x00, 0x80), 'e': (0x00, 0x00, 0xFF),
    'f': (0x00, 0x80, 0x80), 'g': (0x00, 0xFF, 0xFF), 'h': (0x00, 0x80, 0x00),
    'i': (0x00, 0xFF, 0x00), 'j': (0x80, 0x80, 0x00), 'k': (0xFF, 0xFF, 0x00),
    'l': (0x80, 0x00, 0x00), 'm': (0xFF, 0x00, 0x00),
}
SS = 4  # supersampling per pixel side


def ellipse(cx, cy, rx, ry):
    return lambda x, y: ((x - cx) / rx) ** 2 + ((y - cy) / ry) ** 2 <= 1.0


def rect(x0, y0, x1, y1):
    return lambda x, y: x0 <= x <= x1 and y0 <= y <= y1


def union(*shapes):
    return lambda x, y: any(s(x, y) for s in shapes)


def minus(a, b):
    return lambda x, y: a(x, y) and not b(x, y)


def ring_arc(cx, cy, r0, r1, a0, a1):
    """Ring between radii r0 and r1, from angle a0 to a1 (degrees, clockwise from east)."""
    def inside(x, y):
        d = math.hypot(x - cx, y - cy)
        if not r0 <= d <= r1:
            return False
        a = math.degrees(math.atan2(y - cy, x - cx)) % 360
        return (a - a0) % 360 <= (a1 - a0) % 360
    return inside


def triangle(p, q, r):
    def side(a, b, x, y):
        return (b[0] - a[0]) * (y - a[1]) - (b[1] - a[1]) * (x - a[0])
    def inside(x, y):
        s1, s2, s3 = side(p, q, x, y), side(q, r, x, y), side(r, p, x, y)
        return (s1 >= 0 and s2 >= 0 and s3 >= 0) or (s1 <= 0 and s2 <= 0 and s3 <= 0)
    return inside


def arrow_head(cx, cy, r0, r1, angle, u):
    """The head at the clockwise end of a ring arc; grown by g units for its outline."""
    a = math.radians(angle)
    radial = (math.cos(a), math.sin(a))
    forward = (-math.sin(a), math.cos(a))  # clockwise on screen, where y grows downwards
    mid = (r0 + r1) / 2
    half = (r1 - r0) / 2 + 2.6
    base = (cx + mid * radial[0], cy + mid * radial[1])
    def grown(g):
        h = half + g
        p = (base[0] + h * radial[0] - g * forward[0], base[1] + h * radial[1] - g * forward[1])
        q = (base[0] - h * radial[0] - g * forward[0], base[1] - h * radial[1] - g * forward[1])
        tip = (base[0] + (1.3 * half + 1.6 * g) * forward[0], base[1] + (1.3 * half + 1.6 * g) * forward[1])
        return triangle(p, q, tip)
    return grown


def scene(u):
    """Shapes in drawing order, in a 32-unit square; u is the outline width in units."""
    drum_l, drum_r, top, bottom, ry = 2.5, 20.5, 12.0, 27.5, 3.2
    cx = (drum_l + drum_r) / 2
    rx = (drum_r - drum_l) / 2
    body = union(rect(drum_l, top, drum_r, bottom), ellipse(cx, bottom, rx, ry),
                 ellipse(cx, top, rx, ry))
    inner = union(rect(drum_l + u, top, drum_r - u, bottom),
                  ellipse(cx, bottom, rx - u, ry - u), ellipse(cx, top, rx - u, ry - u))
    lid = ellipse(cx, top, rx - u, ry - u)
    shapes = [
        (body, 'd'),
        (inner, 'f'),
        (minus(rect(drum_l + u, top, drum_l + 2.2 * u + 2, bottom + 1), minus(body, inner)), 'g'),
    ]
    for band in (top + 5.2, top + 10.4):
        shapes.append((minus(ellipse(cx, band, rx, ry), union(
            ellipse(cx, band - u, rx, ry), rect(0, 0, 32, band - 0.01))), 'd'))
    shapes += [
        (ellipse(cx, top, rx - u, ry - u), 'g'),
        (minus(lid, ellipse(cx, top - 0.6, rx - 2.5 * u, max(ry - 1.6 * u, 0.8))), 'b'),
    ]
    # The renewal arrow: a thick arc over the drum's upper right, its head pointing back
    # down towards the drum.
    ax, ay, r0, r1, start, end = 22.0, 10.5, 4.2, 7.6, 190, 70
    head = arrow_head(ax, ay, r0, r1, end, u)
    shapes += [
        (ring_arc(ax, ay, r0 - u, r1 + u, start, end), '.'),
        (head(1.0 * u), '.'),
        (ring_arc(ax, ay, r0, r1, start, end), 'h'),
        (head(0.0), 'h'),
        (ring_arc(ax, ay, r1 - 1.4, r1 - 0.2, start + 5, end - 2), 'i'),
    ]
    return shapes


def render(size):
    u = 1.0 * 32 / size  # an outline stays one pixel wide at any size
    shapes = scene(u)
    rows = []
    for py in range(size):
        row = ''
        for px in range(size):
            votes = {}
            for sy in range(SS):
                for sx in range(SS):
                    x = (px + (sx + 0.5) / SS) * 32 / size
                    y = (py + (sy + 0.5) / SS) * 32 / size
                    colour = ' '
                    for shape, c in shapes:
                        if shape(x, y):
                            colour = c
                    votes[colour] = votes.get(colour, 0) + 1
            row += max(votes, key=lambda c: (votes[c], c != ' '))
        rows.append(row)
    return rows


def write_xpm(size):
    rows = render(size)
    used = sorted({c for row in rows for c in row})
    name = f'aggiorna_taric_{size}'
    lines = [f'/* XPM */', f'static const char* const {name}[] = {{',
             f'"{size} {size} {len(used)} 1",']
    for c in used:
        value = 'None' if c == ' ' else '#%02X%02X%02X' % PALETTE[c]
        lines.append(f'"{c} c {value}",')
    lines += [f'"{row}",' for row in rows[:-1]] + [f'"{rows[-1]}"', '};']
    with open(f'aggiorna-taric-{size}.xpm', 'w') as f:
        f.write('\n'.join(lines) + '\n')


for s in (16, 32):
    write_xpm(s)
