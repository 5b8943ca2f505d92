#!/usr/bin/python3
"""Trains the math reader's symbol classifier on the features math_ink_train
wrote, and writes the model the reader loads.

  train.py DATA_DIR OUT.bin [--exclude SOURCE] [--kind mlp|linear|knn] [--hidden N] [--epochs N] [--seed N]

--exclude leaves a source out of training and reports the share of its
symbols the model names right (leave-one-source-out). --seed is the random
start of the network's weights and of the order it sees the rows in: a
change is judged over several starts, not one."""
import argparse
import struct
import time

import numpy as np

FEATURES = 206


def load(data):
    x = np.fromfile(f"{data}/features.f32", dtype=np.float32).reshape(-1, FEATURES)
    labels = open(f"{data}/labels.txt", encoding="utf-8").read().split("\n")[: len(x)]
    sources = open(f"{data}/sources.txt", encoding="utf-8").read().split("\n")[: len(x)]
    return x, np.array(labels), np.array(sources)


def softmax(z):
    z = z - z.max(axis=1, keepdims=True)
    e = np.exp(z)
    return e / e.sum(axis=1, keepdims=True)


def train_mlp(x, y, classes, hidden, epochs, seed=1):
    rng = np.random.default_rng(seed)
    n, d = x.shape
    w1 = rng.normal(0, np.sqrt(2 / d), (d, hidden)).astype(np.float32)
    b1 = np.zeros(hidden, np.float32)
    w2 = rng.normal(0, np.sqrt(1 / hidden), (hidden, classes)).astype(np.float32)
    b2 = np.zeros(classes, np.float32)
    params = [w1, b1, w2, b2]
    m = [np.zeros_like(p) for p in params]
    v = [np.zeros_like(p) for p in params]
    step, batch = 0, 256
    for epoch in range(epochs):
        lr = 2e-3 * (0.5 * (1 + np.cos(np.pi * epoch / epochs)))
        order = rng.permutation(n)
        for k in range(0, n, batch):
            idx = order[k:k + batch]
            xb, yb = x[idx], y[idx]
            h = np.maximum(0, xb @ w1 + b1)
            p = softmax(h @ w2 + b2)
            p[np.arange(len(idx)), yb] -= 1
            p /= len(idx)
            g2 = h.T @ p + 1e-5 * w2
            gb2 = p.sum(0)
            dh = (p @ w2.T) * (h > 0)
            g1 = xb.T @ dh + 1e-5 * w1
            gb1 = dh.sum(0)
            step += 1
            for i, g in enumerate((g1, gb1, g2, gb2)):
                m[i] = 0.9 * m[i] + 0.1 * g
                v[i] = 0.999 * v[i] + 0.001 * g * g
                mh = m[i] / (1 - 0.9 ** step)
                vh = v[i] / (1 - 0.999 ** step)
                params[i] -= (lr * mh / (np.sqrt(vh) + 1e-8)).astype(np.float32)
    return params


def predict(kind, model, x):
    if kind == "knn":
        tx, ty = model
        out = np.empty(len(x), dtype=np.int64)
        tn = (tx * tx).sum(1)
        for k in range(0, len(x), 512):
            xb = x[k:k + 512]
            d = tn[None, :] - 2 * xb @ tx.T
            out[k:k + 512] = ty[d.argmin(1)]
        return out
    w1, b1, w2, b2 = model
    h = np.maximum(0, x @ w1 + b1) if w1 is not None else x
    return (h @ w2 + b2).argmax(1)


def save(path, classes, mean, scale, params):
    w1, b1, w2, b2 = params
    names = "\n".join(classes).encode("utf-8")
    with open(path, "wb") as f:
        f.write(b"VMI1")
        f.write(struct.pack("<iiii", FEATURES, w1.shape[1], len(classes), len(names)))
        f.write(names)
        for a in (mean, scale, w1.T, b1, w2.T, b2):
            f.write(np.ascontiguousarray(a, dtype="<f4").tobytes())


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("data")
    ap.add_argument("out")
    ap.add_argument("--exclude", default="")
    ap.add_argument("--kind", default="mlp")
    ap.add_argument("--hidden", type=int, default=192)
    ap.add_argument("--epochs", type=int, default=12)
    ap.add_argument("--seed", type=int, default=1)
    a = ap.parse_args()
    x, labels, sources = load(a.data)
    classes = sorted(set(labels))
    index = {c: i for i, c in enumerate(classes)}
    y = np.array([index[c] for c in labels])
    train = sources != a.exclude
    mean = x[train].mean(0)
    scale = 1 / (x[train].std(0) + 1e-3)
    xs = ((x - mean) * scale).astype(np.float32)
    t = time.time()
    if a.kind == "mlp":
        model = train_mlp(xs[train], y[train], len(classes), a.hidden, a.epochs, a.seed)
    elif a.kind == "linear":
        w1, b1, w2, b2 = train_mlp(xs[train], y[train], len(classes), 1, 0)  # shapes only
        # A softmax on the features alone: an MLP whose hidden layer passes them through.
        d = xs.shape[1]
        eye = np.eye(d, dtype=np.float32)
        pos = train_mlp(xs[train], y[train], len(classes), 1, 0)
        w = np.zeros((d, len(classes)), np.float32)
        b = np.zeros(len(classes), np.float32)
        m = [np.zeros_like(w), np.zeros_like(b)]
        v = [np.zeros_like(w), np.zeros_like(b)]
        rng = np.random.default_rng(1)
        xt, yt = xs[train], y[train]
        step = 0
        for epoch in range(a.epochs):
            for k in range(0, len(xt), 256):
                idx = rng.integers(0, len(xt), 256)
                p = softmax(xt[idx] @ w + b)
                p[np.arange(256), yt[idx]] -= 1
                p /= 256
                step += 1
                for i, g in enumerate((xt[idx].T @ p, p.sum(0))):
                    m[i] = 0.9 * m[i] + 0.1 * g
                    v[i] = 0.999 * v[i] + 0.001 * g * g
                    [w, b][i] -= 2e-3 * (m[i] / (1 - 0.9 ** step)) / (np.sqrt(v[i] / (1 - 0.999 ** step)) + 1e-8)
        model = (None, None, w, b)
        del eye, pos, w1, b1, w2, b2
    else:
        model = (xs[train], y[train])
    seconds = time.time() - t
    held = ~train
    if held.any():
        right = predict(a.kind, model, xs[held]) == y[held]
        print(f"{a.kind}: without {a.exclude}: {right.mean() * 100:.1f} % of its {held.sum()} symbols named right "
              f"(trained in {seconds:.0f} s on {train.sum()} symbols)")
    else:
        print(f"{a.kind}: trained in {seconds:.0f} s on {train.sum()} symbols")
    if a.kind == "mlp":
        save(a.out, classes, mean, scale, model)


if __name__ == "__main__":
    main()
