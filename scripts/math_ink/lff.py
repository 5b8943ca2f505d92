"""Single-stroke line fonts (LibreCAD's .lff): each glyph as polylines."""
import math
import re


def _arc(p, q, bulge, steps):
    """Points from p to q along the arc of the given bulge (tan of a quarter of its angle)."""
    (x1, y1), (x2, y2) = p, q
    theta = 4 * math.atan(bulge)
    chord = math.hypot(x2 - x1, y2 - y1)
    if abs(theta) < 1e-6 or chord == 0:
        return [q]
    r = chord / (2 * math.sin(theta / 2))
    mx, my = (x1 + x2) / 2, (y1 + y2) / 2
    d = r * math.cos(theta / 2)
    nx, ny = -(y2 - y1) / chord, (x2 - x1) / chord
    cx, cy = mx + nx * d, my + ny * d
    a1 = math.atan2(y1 - cy, x1 - cx)
    rr = abs(r)
    return [(cx + rr * math.cos(a1 + theta * k / steps), cy + rr * math.sin(a1 + theta * k / steps))
            for k in range(1, steps + 1)]


def read(path):
    """{character: [polyline, ...]}, each polyline a list of (x, y), y up, baseline 0, capitals 9 high."""
    glyphs, raw, current = {}, {}, None
    for line in open(path, encoding="utf-8", errors="replace"):
        line = line.strip()
        m = re.match(r"\[#?([0-9A-Fa-f]{4,5})\]", line)
        if m:
            current = chr(int(m.group(1), 16))
            raw[current] = []
            continue
        if current is None or not line or line.startswith("#"):
            continue
        raw[current].append(line)

    def build(ch, depth=0):
        out = []
        for line in raw.get(ch, []):
            if line.startswith("C") and depth < 4:
                ref = chr(int(line[1:], 16))
                out.extend(build(ref, depth + 1))
                continue
            pts = []
            for vertex in line.split(";"):
                parts = vertex.split(",")
                try:
                    x, y = float(parts[0]), float(parts[1])
                except (ValueError, IndexError):
                    continue
                bulge = None
                for extra in parts[2:]:
                    if extra.startswith("A"):
                        bulge = float(extra[1:])
                if bulge and pts:
                    pts.extend(_arc(pts[-1], (x, y), bulge, 8))
                else:
                    pts.append((x, y))
            if pts:
                out.append(pts)
        return out

    for ch in raw:
        glyphs[ch] = build(ch)
    return glyphs


def joined(polylines, tolerance=0.05):
    """Polylines that continue one another (segment files) chained into strokes."""
    strokes = []
    for pl in polylines:
        if strokes and math.dist(strokes[-1][-1], pl[0]) <= tolerance:
            strokes[-1].extend(pl[1:])
        else:
            strokes.append(list(pl))
    return strokes
