"""Outline fonts reduced to pen strokes: a glyph is rendered, thinned to its
centre line, and the centre line traced into ordered, directed strokes."""
import math

import numpy as np
from PIL import Image, ImageDraw, ImageFont

_N8 = [(-1, 0), (-1, 1), (0, 1), (1, 1), (1, 0), (1, -1), (0, -1), (-1, -1)]


def render(font, ch, size=96):
    """The glyph as a boolean array (rows down) and the pixel row of the baseline;
    hairlines are thickened a pixel so that they stay whole."""
    ascent, descent = font.getmetrics()
    w = int(size * 3)
    img = Image.new("L", (w, ascent + descent + 20), 0)
    ImageDraw.Draw(img).text((size // 2, 10), ch, font=font, fill=255)
    on = np.array(img) > 60
    grown = on.copy()
    grown[1:, :] |= on[:-1, :]
    grown[:, 1:] |= on[:, :-1]
    return grown, 10 + ascent


def thin(img):
    """Zhang-Suen thinning."""
    a = np.pad(img.astype(np.uint8), 1)
    changed = True
    while changed:
        changed = False
        for step in (0, 1):
            p = [np.roll(np.roll(a, -dy, 0), -dx, 1) for dy, dx in _N8]  # P2..P9
            b = sum(p)
            seq = p + [p[0]]
            t = sum(((seq[k] == 0) & (seq[k + 1] == 1)).astype(np.uint8) for k in range(8))
            if step == 0:
                c = (p[0] * p[2] * p[4] == 0) & (p[2] * p[4] * p[6] == 0)
            else:
                c = (p[0] * p[2] * p[6] == 0) & (p[0] * p[4] * p[6] == 0)
            rm = (a == 1) & (b >= 2) & (b <= 6) & (t == 1) & c
            if rm.any():
                a[rm] = 0
                changed = True
    return a[1:-1, 1:-1].astype(bool)


def _neighbours(on, y, x):
    h, w = on.shape
    out = []
    for dy, dx in _N8:
        yy, xx = y + dy, x + dx
        if 0 <= yy < h and 0 <= xx < w and on[yy, xx]:
            out.append((yy, xx))
    return out


def _crossings(on, y, x):
    """Ways out of a pixel: runs of set neighbours around it (1 at an end, 3 or more at a crossing)."""
    h, w = on.shape
    ring = [0 <= y + dy < h and 0 <= x + dx < w and on[y + dy, x + dx] for dy, dx in _N8]
    runs = sum(1 for k in range(8) if ring[k] and not ring[k - 1])
    return runs if any(ring) else 0


def trace(skel, min_len):
    """Centre-line pieces between ends and crossings, short spurs left out."""
    pixels = set(zip(*np.nonzero(skel)))
    deg = {p: _crossings(skel, *p) for p in pixels}
    nodes = {p for p, d in deg.items() if d != 2}
    used = set()
    pieces = []

    def walk(start, nxt):
        path = [start, nxt]
        used.add(frozenset((start, nxt)))
        while path[-1] not in nodes:
            cur = path[-1]
            step = [n for n in _neighbours(skel, *cur) if frozenset((cur, n)) not in used and n not in path[-3:]]
            step.sort(key=lambda n: abs(n[0] - cur[0]) + abs(n[1] - cur[1]))
            if not step:
                break
            used.add(frozenset((cur, step[0])))
            path.append(step[0])
        return path

    for n in sorted(nodes):
        for m in _neighbours(skel, *n):
            if frozenset((n, m)) not in used:
                pieces.append(walk(n, m))
    # Loops with no end or crossing (an o, a 0).
    for p in sorted(pixels):
        if p in nodes:
            continue
        free = [m for m in _neighbours(skel, *p) if frozenset((p, m)) not in used]
        if len(free) == 2:
            nodes.add(p)
            pieces.append(walk(p, free[0]))
            nodes.discard(p)
    ends = {p for p, d in deg.items() if d == 1}
    keep = []
    for pc in pieces:
        length = sum(math.dist(a, b) for a, b in zip(pc, pc[1:]))
        spur = (pc[0] in ends) != (pc[-1] in ends)
        if length < 2 or (spur and length < min_len):
            continue
        keep.append(pc)
    return keep


def _chain(pieces):
    """Pieces that meet at a crossing joined where the pen would go straight on."""
    pieces = [list(p) for p in pieces]
    merged = True
    while merged:
        merged = False
        for i in range(len(pieces)):
            for j in range(len(pieces)):
                if i == j:
                    continue
                a, b = pieces[i], pieces[j]
                for ra in (False, True):
                    for rb in (False, True):
                        aa = a[::-1] if ra else a
                        bb = b[::-1] if rb else b
                        if math.dist(aa[-1], bb[0]) > 2.5:
                            continue
                        meeting = sum(1 for p in pieces if math.dist(p[0], aa[-1]) <= 2.5 or math.dist(p[-1], aa[-1]) <= 2.5)
                        if meeting == 2:
                            pieces[i] = aa + bb[1:]
                            del pieces[j]
                            merged = True
                            break
                        da = np.subtract(aa[-1], aa[max(0, len(aa) - 6)])
                        db = np.subtract(bb[min(len(bb) - 1, 5)], bb[0])
                        na, nb = np.linalg.norm(da), np.linalg.norm(db)
                        if na and nb and np.dot(da, db) / (na * nb) > 0.7:
                            pieces[i] = aa + bb[1:]
                            del pieces[j]
                            merged = True
                            break
                    if merged:
                        break
                if merged:
                    break
            if merged:
                break
    return pieces


def _join_touching(pieces, most):
    """While there are more than `most` pieces, the two whose ends touch
    closest become one, as a pen goes on through a crossing."""
    pieces = [list(p) for p in pieces]
    while len(pieces) > most:
        best = None
        for i in range(len(pieces)):
            for j in range(i + 1, len(pieces)):
                for a in (pieces[i], pieces[i][::-1]):
                    for b in (pieces[j], pieces[j][::-1]):
                        d = math.dist(a[-1], b[0])
                        if best is None or d < best[0]:
                            best = (d, i, j, a + b[1:])
        if best is None or best[0] > 4:
            break
        _, i, j, joined = best
        pieces = [p for k, p in enumerate(pieces) if k not in (i, j)] + [joined]
    return pieces


def _simplify(pts, tol):
    if len(pts) < 3:
        return pts
    a, b = np.array(pts[0], float), np.array(pts[-1], float)
    ab = b - a
    n = np.linalg.norm(ab)
    best, idx = 0, 0
    for k in range(1, len(pts) - 1):
        p = np.array(pts[k], float)
        d = abs(ab[0] * (a[1] - p[1]) - (a[0] - p[0]) * ab[1]) / n if n else np.linalg.norm(p - a)
        if d > best:
            best, idx = d, k
    if best <= tol:
        return [pts[0], pts[-1]]
    return _simplify(pts[: idx + 1], tol)[:-1] + _simplify(pts[idx:], tol)


def strokes(font, ch, cap_px, size=96):
    """The glyph as strokes in the em box (y 0 at the top of a capital, 1 on the
    baseline), in a plausible writing order and direction."""
    img, base = render(font, ch, size)
    if not img.any():
        return []
    skel = thin(img)
    pieces = _join_touching(_chain(trace(skel, min_len=0.08 * cap_px)), 3)
    out = []
    for pc in pieces:
        pts = [(x, y) for y, x in pc]
        closed = math.dist(pts[0], pts[-1]) <= 2.5 and len(pts) > 8
        if closed:
            # A loop starts at its top right and runs anticlockwise, as an o is written.
            k = min(range(len(pts)), key=lambda i: pts[i][1] - 0.3 * pts[i][0])
            pts = pts[k:] + pts[1:k + 1]
            cx = sum(p[0] for p in pts) / len(pts)
            cy = sum(p[1] for p in pts) / len(pts)
            area = sum((pts[i][0] - cx) * (pts[i + 1][1] - cy) - (pts[i + 1][0] - cx) * (pts[i][1] - cy)
                       for i in range(len(pts) - 1))
            if area > 0:  # clockwise on screen: turn it round
                pts = pts[::-1]
        else:
            # An open stroke starts at its upper or left end.
            s, e = pts[0], pts[-1]
            if (e[1] - s[1]) + 0.6 * (e[0] - s[0]) < 0:
                pts = pts[::-1]
        pts = _simplify(pts, 0.012 * cap_px)
        out.append([((x - size / 2) / cap_px, 1 + (y - base) / cap_px) for x, y in pts])
    # Writing order: left to right, a stroke over another first.
    out.sort(key=lambda s: (round(min(p[0] for p in s) * 3), min(p[1] for p in s)))
    return out


def cap_height(font, size=96):
    img, base = render(font, "H", size)
    rows = np.nonzero(img.any(axis=1))[0]
    return float(base - rows[0]) if len(rows) else 0.7 * size
