#!/usr/bin/python3
"""Writes what the math reader expects of a line of school math: for each
symbol the classifier names, how likely each symbol is to be written next
(a digit after a digit or a variable, an operator between operands, a decimal
mark between digits, ...), as log-probabilities.

It learns them from the lines of school math the team wrote for the math
engine (worked solutions, explain and practice statements), tokenised into
the symbols as they are written (a fraction's numerator, its bar, its
denominator; sin as s, i, n). No set the reader is measured on is read.

  prior.py MODEL.bin OUT.txt [TEXT_FILES...]

The output: a first line with the symbols (tab-separated, "^" standing for
the start and the end of a line), then one line per symbol, that symbol
first, with log10 P(next | symbol) for each symbol of the first line, in
hundredths."""
import math
import re
import struct
import sys
from collections import Counter, defaultdict
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]
SOURCES = ["tests/data/math/check_solutions.txt", "tests/data/math/explain.txt", "tests/data/math/practice.txt",
           "tests/data/math/second/check_pages.txt", "tests/data/math/second/explain.txt",
           "tests/data/math/second/practice.txt"]
EDGE = "^"
# Commands written as the sign the classifier names.
SIGNS = {"\\le": "\\leq", "\\leq": "\\leq", "\\leqslant": "\\leq", "\\ge": "\\geq", "\\geq": "\\geq",
         "\\geqslant": "\\geq", "\\ne": "\\neq", "\\neq": "\\neq", "\\cdot": "\\cdot", "\\times": "\\times",
         "\\div": "\\div", "\\pm": "\\pm", "\\pi": "\\pi", "\\alpha": "\\alpha", "\\beta": "\\beta",
         "\\theta": "\\theta", "\\Delta": "\\Delta", "\\int": "\\int", "\\sum": "\\sum", "\\sqrt": "\\sqrt",
         "\\{": "\\{", "\\}": "\\}", "\\%": "\\%", "\\circ": "\\circ", "\\degree": "\\circ", "\\lvert": "|",
         "\\rvert": "|", "\\vert": "|", "\\mid": "|", "\\prime": "'"}
# Function names, written letter by letter.
WORDS = {"\\sin", "\\cos", "\\tan", "\\log", "\\ln", "\\lim", "\\sen", "\\tg", "\\exp"}
SHORT_WORDS = ["al", "de", "la", "el", "en", "lo", "es", "se", "si", "no", "un", "of", "or", "is", "to", "so", "if",
               "by", "in", "on", "as", "at", "we", "it", "be", "do", "he"]
# Commands that are only spacing or sizing.
QUIET = {"\\left", "\\right", "\\,", "\\;", "\\!", "\\quad", "\\qquad", "\\displaystyle", "\\big", "\\Big",
         "\\dfrac", "\\tfrac", "\\mathrm", "\\mathit", "\\ "}


def classes_of(model):
    b = open(model, "rb").read()
    _, _, _, n = struct.unpack("<iiii", b[4:20])
    return [c for c in b[20:20 + n].decode("utf-8").split("\n") if c != "#"]


def lines_of(path):
    """The formulas of a team's file: whole work and reference lines, and
    what stands between $ in statements."""
    for raw in open(path, encoding="utf-8"):
        raw = raw.rstrip("\n")
        if raw.startswith(("W:", "R:")):
            yield from (part.strip() for part in raw[2:].split(" | "))
        elif raw.startswith(("S:", "P:", "A:")):
            yield from re.findall(r"\$([^$]+)\$", raw)
            if raw.startswith("A:"):
                yield from (part.strip() for part in raw[2:].split(" ; "))


def tokens(latex, vocabulary):
    """The line's symbols in writing order; None where something stands
    that the reader has no symbol for (a word, a unit, an arrow), which
    breaks the line."""
    # Words between the formulas (three letters or more that name no
    # function, and the short words of Spanish and English) are no math.
    latex = re.sub(r"(?<![\\A-Za-z])([A-Za-zÀ-ÿ]{3,})",
                   lambda m: m.group(1) if m.group(1) in ("sin", "cos", "tan", "log", "lim", "sen") else "\\text{}",
                   latex)
    latex = re.sub(r"(?<![\\A-Za-z])(%s)(?![A-Za-z])" % "|".join(SHORT_WORDS), lambda m: "\\text{}", latex)
    out = []
    i = 0
    while i < len(latex):
        c = latex[i]
        if c == "\\":
            m = re.match(r"\\([A-Za-z]+|.)", latex[i:])
            cmd = m.group(0)
            i += len(cmd)
            if cmd == "\\text" or cmd == "\\mathrm" or cmd == "\\operatorname":
                # A word or a unit: skip its group.
                depth = 0
                while i < len(latex):
                    depth += latex[i] == "{"
                    depth -= latex[i] == "}"
                    i += 1
                    if depth == 0:
                        break
                out.append(None)
            elif cmd in ("\\frac", "\\dfrac", "\\tfrac"):
                out.append("\\frac")  # the bar, placed once the numerator is known
            elif cmd in WORDS:
                out.extend(cmd[1:])
            elif cmd in SIGNS:
                out.append(SIGNS[cmd])
            elif cmd not in QUIET:
                out.append(None)
            continue
        i += 1
        if c in "{}^_ &":
            out.append(c if c in "{}" else "")
        elif c == "*":
            out.append("\\cdot")
        elif c == "%":
            out.append("\\%")
        elif c == "·":
            out.append("\\cdot")
        elif c == "×":
            out.append("\\times")
        elif c in vocabulary:
            out.append(c)
        else:
            out.append(None)
    # A fraction is written numerator, bar, denominator: its bar goes after
    # the numerator's group.
    written = []
    depth, bars = 0, []
    for t in out:
        if t == "\\frac":
            bars.append(depth)
        elif t == "{":
            depth += 1
        elif t == "}":
            depth -= 1
            if bars and bars[-1] == depth:
                written.append("-|")
                bars.pop()
        elif t != "":
            written.append(t)
    return ["-" if t == "-|" else t for t in written]


def main():
    model, out = sys.argv[1], sys.argv[2]
    files = sys.argv[3:] or [str(ROOT / f) for f in SOURCES]
    vocabulary = classes_of(model)
    symbols = set(vocabulary)
    kind = {}
    for s in vocabulary:
        if s.isdigit():
            kind[s] = "digit"
        elif len(s) == 1 and s.isalpha() or s in ("\\pi", "\\alpha", "\\beta", "\\theta", "\\Delta"):
            kind[s] = "letter"
        elif s in ("+", "-", "\\pm", "\\times", "\\cdot", "\\div", "/"):
            kind[s] = "operator"
        elif s in ("=", "<", ">", "\\leq", "\\geq", "\\neq"):
            kind[s] = "relation"
        elif s in ("(", "[", "\\{"):
            kind[s] = "open"
        elif s in (")", "]", "\\}"):
            kind[s] = "close"
        elif s in (",", "."):
            kind[s] = "mark"
        elif s in ("'", "\\circ", "\\%"):
            kind[s] = "after"
        else:
            kind[s] = s  # |, roots, integrals, sums: each its own kind
    kind[EDGE] = EDGE
    pairs, firsts, seen = Counter(), Counter(), 0
    for f in files:
        for line in lines_of(f):
            run = [EDGE]
            for t in tokens(line, symbols) + [None]:
                if t is None:
                    if len(run) > 1:
                        run.append(EDGE)
                        for a, b in zip(run, run[1:]):
                            pairs[a, b] += 1
                            firsts[a] += 1
                        seen += 1
                    run = [EDGE]
                else:
                    run.append(t)
    # Kinds after kinds, and each symbol among its kind, smoothed so that
    # nothing is impossible; a symbol's own counts weigh in as they grow.
    all_symbols = vocabulary + [EDGE]
    kinds = sorted(set(kind.values()))
    kind_pairs, kind_firsts, members = Counter(), Counter(), Counter()
    for (a, b), c in pairs.items():
        kind_pairs[kind[a], kind[b]] += c
        kind_firsts[kind[a]] += c
        members[b] += c
    in_kind = defaultdict(float)
    for s in all_symbols:
        in_kind[kind[s]] += members[s] + 0.5
    weight = 20.0
    rows = []
    for a in all_symbols:
        row = []
        for b in all_symbols:
            ka, kb = kind[a], kind[b]
            p_kind = (kind_pairs[ka, kb] + 0.2) / (kind_firsts[ka] + 0.2 * len(kinds))
            p_back = p_kind * (members[b] + 0.5) / in_kind[kb]
            p = (pairs[a, b] + weight * p_back) / (firsts[a] + weight)
            row.append(p)
        rows.append(row)
    # A capital is told from its small letter by its size, not by what
    # surrounds it: it takes the small letter's expectations.
    index = {s: i for i, s in enumerate(all_symbols)}
    for s in all_symbols:
        if len(s) == 1 and s.isupper() and s.lower() in index:
            rows[index[s]] = list(rows[index[s.lower()]])
    for row in rows:
        for s in all_symbols:
            if len(s) == 1 and s.isupper() and s.lower() in index:
                row[index[s]] = row[index[s.lower()]]
    with open(out, "w", encoding="utf-8") as o:
        o.write("\t".join(all_symbols) + "\n")
        for a, row in zip(all_symbols, rows):
            total = sum(row)
            o.write(a + "\t" + "\t".join(str(round(100 * math.log10(p / total))) for p in row) + "\n")
    print(f"{seen} runs of symbols, {sum(pairs.values())} pairs, from {len(files)} files")


if __name__ == "__main__":
    main()
