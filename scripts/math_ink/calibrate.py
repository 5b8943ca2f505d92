#!/usr/bin/python3
"""Learns how sure the math reader may be of a line: the weights of a line's
evidence (math_ink::LineEvidence) in its confidence, and the confidence below
which a line is marked for checking.

  calibrate.py [--share 97] FIT.tsv... [--measure MEASURE.tsv...]

Each row is a line as `math_ink_eval --evidence` writes it: the lines file,
the pixel step, whether it was read exactly, then the evidence. The rows to
fit from must be lines read by a model that never saw their source (the
sources' tuning sets read by scripts/math_ink/loso.sh's models), so that the
confidence is that of a hand the reader has not learnt; the source is the
lines file's name after "set_".

Prints, for each source left out, the marks on its measured lines with the
weights and mark learnt from the other sources (and with the reader's
present confidence and mark, for comparison), then the weights and the mark
learnt from every source, in the order math_ink.cpp's kCalibration takes them.
"""
import argparse
import math

import numpy as np

NAMES = ["sure", "weakest", "margin", "surprise", "broken", "layoutDoubts", "symbols", "clashes", "rereads"]


def load(paths):
    rows = []
    for path in paths:
        for line in open(path, encoding="utf-8"):
            f = line.rstrip("\n").split("\t")
            if len(f) < 12:
                continue
            source = f[0][4:] if f[0].startswith("set_") else f[0].removesuffix("_lines")
            e = [float(v) for v in f[3:12]]
            x = [e[0], e[1], e[2], e[3], e[4], e[5], math.log(max(1.0, e[6])), min(e[7], 3.0), e[8]]
            rows.append((source, int(f[2]), x, e, f[12:]))
    return rows


def fit(x, y, l2=1.0, steps=50):
    """A logistic regression by Newton's method, with an L2 penalty on the weights."""
    n, d = x.shape
    a = np.hstack([np.ones((n, 1)), x])
    w = np.zeros(d + 1)
    penalty = np.full(d + 1, l2)
    penalty[0] = 0
    for _ in range(steps):
        p = 1 / (1 + np.exp(-(a @ w)))
        g = a.T @ (p - y) + penalty * w
        h = (a * (p * (1 - p))[:, None]).T @ a + np.diag(penalty) + 1e-9 * np.eye(d + 1)
        step = np.linalg.solve(h, g)
        w -= step
        if np.abs(step).max() < 1e-8:
            break
    return w


def confidence(w, x):
    return 1 / (1 + np.exp(-(w[0] + x @ w[1:])))


def sure_for(conf, exact, share, force=None):
    """The lowest confidence at which the lines at or above it, the forced marks aside, are exact `share` % of the time."""
    keep = ~force if force is not None else np.ones(len(conf), dtype=bool)
    order = np.argsort(-conf[keep])
    c, e = conf[keep][order], exact[keep][order]
    kept = np.arange(1, len(c) + 1)
    right = np.cumsum(e)
    sure = 1.0
    for i in range(len(c)):
        last = i + 1 == len(c) or c[i + 1] < c[i]
        if last and 100 * right[i] >= share * kept[i]:
            sure = c[i]
    return float(sure)


def forced(evidence):
    """Lines marked whatever their confidence: a run of strokes likely no symbol, a clash with school math, a symbol read as its runner-up to clear one."""
    return np.array([r[4] > 0 or r[7] > 0 or r[8] > 0 for r in evidence], dtype=bool)


def cheapest(conf, exact, force, cost):
    """The mark that costs least: a line marked though read right costs 1, a wrong line left unmarked `cost`."""
    best, sure = None, 1.0
    for t in np.unique(np.concatenate([conf, [1.01]])):
        marked = force | (conf < t)
        c = (marked & (exact == 1)).sum() + cost * (~marked & (exact == 0)).sum()
        if best is None or c < best:
            best, sure = c, float(t)
    return sure


def marks(conf, exact, sure, force=None):
    marked = conf < sure
    if force is not None:
        marked = marked | force
    unmarked = ~marked
    unmarked_exact = 100 * exact[unmarked].mean() if unmarked.any() else float("nan")
    return 100 * marked.mean(), unmarked_exact, int(unmarked.sum() - exact[unmarked].sum())


def old_confidence(e):
    """The confidence the reader gave before: every symbol's score, a third for a run of no symbol, half for a doubt of layout."""
    return np.array([math.exp(r[0]) * 0.3 ** r[4] * (0.5 if r[5] > 0 else 1.0) for r in e])


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("fit", nargs="+")
    ap.add_argument("--measure", nargs="*", default=[])
    ap.add_argument("--share", type=float, default=97.0)
    ap.add_argument("--cost", type=float, default=1.0)
    ap.add_argument("--l2", type=float, default=1.0)
    ap.add_argument("--old-sure", type=float, default=0.6)
    a = ap.parse_args()
    rows = load(a.fit)
    measure = load(a.measure) if a.measure else rows
    x = np.array([r[2] for r in rows])
    y = np.array([r[1] for r in rows], dtype=float)
    src = np.array([r[0] for r in rows])
    force = forced([r[3] for r in rows])
    mx = np.array([r[2] for r in measure])
    my = np.array([r[1] for r in measure], dtype=float)
    msrc = np.array([r[0] for r in measure])
    me = [r[3] for r in measure]
    mforce = forced(me)
    print(f"{len(rows)} lines to fit from ({y.mean() * 100:.1f} % exact), {len(measure)} to measure")
    print(f"each cell: marked % / of unmarked lines exact % (unmarked but wrong); "
          f"'exact {a.share:g}': the mark for {a.share:g} % of unmarked lines exact, 'cost {a.cost:g}': the mark that costs least")
    print(f"{'left out':10} {'lines':>5} {'exact':>6}  {'before':>20}  {'exact ' + format(a.share, 'g'):>26}  {'cost ' + format(a.cost, 'g'):>26}")
    for s in sorted(set(src)):
        others = src != s
        w = fit(x[others], y[others], a.l2)
        conf = confidence(w, x[others])
        by_share = sure_for(conf, y[others], a.share, force[others])
        by_cost = cheapest(conf, y[others], force[others], a.cost)
        keep = msrc == s
        if not keep.any():
            continue
        cells = [marks(old_confidence([e for e, k in zip(me, keep) if k]), my[keep], a.old_sure)]
        mc = confidence(w, mx[keep])
        cells += [marks(mc, my[keep], by_share, mforce[keep]), marks(mc, my[keep], by_cost, mforce[keep])]
        text = [f"{m:5.1f} / {u:5.1f} ({wr:3})" for m, u, wr in cells]
        print(f"{s:10} {keep.sum():5} {my[keep].mean() * 100:6.1f}  {text[0]:>20}  {text[1]:>18} <{by_share:.3f}"
              f"  {text[2]:>18} <{by_cost:.3f}")
    w = fit(x, y, a.l2)
    conf = confidence(w, x)
    by_share, by_cost = sure_for(conf, y, a.share, force), cheapest(conf, y, force, a.cost)
    print("from every source: " + " ".join(f"{n} {v:.3f}" for n, v in zip(["bias"] + NAMES, w)))
    print(f"kCalibration{{{', '.join(f'{v:.3f}' for v in w)}}}")
    for name, sure in ((f"exact {a.share:g}", by_share), (f"cost {a.cost:g}", by_cost)):
        m = marks(conf, y, sure, force)
        print(f"mark below {sure:.3f} ({name}): on the lines fitted from, {m[0]:.1f} % marked, {m[1]:.1f} % of unmarked exact")


if __name__ == "__main__":
    main()
