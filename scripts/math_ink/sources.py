#!/usr/bin/python3
"""Writes the symbol shapes of the packaged fonts as pen strokes, one JSON
file a source: {"source": name, "forms": [{"symbol": LaTeX, "font": file,
"strokes": [[x, y, x, y, ...], ...]}, ...]} with x, y in the em box (y = 0 at
the top of a digit, 1 on the baseline).

  sources.py OUTPUT_DIR

Sources: "lines", the single-stroke line fonts of librecad-data that are not
Hershey's (standard.lff, iso3098.lff, lc_opengost-ar.lff, lc_opengost-br.lff);
"outline", handwriting fonts reduced to their centre lines.
Reads only installed packages (scripts/setup.sh): nothing is downloaded."""
import json
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import lff  # noqa: E402
import outline  # noqa: E402

SYMBOLS = {
    **{c: c for c in "0123456789abcdefghijklmnopqrstuvwxyzABCPV+=<>()[]|/,.'"},
    "-": "-", "\\times": "×", "\\cdot": "·", "\\div": "÷", "\\neq": "≠", "\\leq": "≤", "\\geq": "≥",
    "\\pm": "±", "\\{": "{", "\\}": "}", "\\sqrt": "√", "\\int": "∫", "\\sum": "Σ", "\\%": "%",
    "\\circ": "°", "\\alpha": "α", "\\beta": "β", "\\theta": "θ", "\\pi": "π", "\\Delta": "Δ",
    "\\to": "→",
}

LINE_FONTS = ["standard.lff", "iso3098.lff", "lc_opengost-ar.lff", "lc_opengost-br.lff"]
LFF_DIR = "/usr/share/librecad/fonts"

OUTLINE_FONTS = [
    "/usr/share/fonts/truetype/fifthhorseman/dkg.ttf",
    "/usr/share/fonts/truetype/fifthhorseman/dkgIt.ttf",
    "/usr/share/fonts/opentype/bwht/BecauseWeBuild-Regular.otf",
    "/usr/share/fonts/opentype/bwht/BecauseWeConnect-Regular.otf",
    "/usr/share/fonts/opentype/bwht/BecauseWeLearn-Regular.otf",
    "/usr/share/fonts/opentype/bwht/BecauseWeMentor-Regular.otf",
    "/usr/share/fonts/opentype/bwht/BecauseWeOrganize-Regular.otf",
    "/usr/share/fonts/truetype/breip/Breip.ttf",
    "/usr/share/fonts/truetype/ecolier-court/Ecolier-court.ttf",
    "/usr/share/fonts/truetype/humor-sans/Humor-Sans.ttf",
    "/usr/share/fonts/opentype/comic-neue/ComicNeue-Regular.otf",
    "/usr/share/fonts/opentype/comic-neue/ComicNeue-Italic.otf",
    "/usr/share/fonts/truetype/rufscript/Rufscript010.ttf",
]


def flat(strokes):
    return [[round(v, 4) for p in s for v in p] for s in strokes if s]


def line_forms():
    forms = []
    for name in LINE_FONTS:
        glyphs = lff.read(os.path.join(LFF_DIR, name))
        for sym, ch in SYMBOLS.items():
            polylines = glyphs.get(ch)
            if not polylines:
                continue
            strokes = lff.joined(polylines)
            # y up, capitals 9 high, baseline 0 -> the em box.
            em = [[(x / 9, 1 - y / 9) for x, y in s] for s in strokes]
            forms.append({"symbol": sym, "font": name, "strokes": flat(em)})
    return forms


def outline_forms():
    from PIL import ImageFont
    forms = []
    for path in OUTLINE_FONTS:
        if not os.path.exists(path):
            continue
        font = ImageFont.truetype(path, 200)
        cap = outline.cap_height(font, 200)
        notdef = outline.render(font, "\uffff", 200)[0]
        for sym, ch in SYMBOLS.items():
            if ch == "-" and sym == "-":
                ch = "-"
            img = outline.render(font, ch, 200)[0]
            if not img.any() or (img.shape == notdef.shape and (img == notdef).all()):
                continue
            strokes = outline.strokes(font, ch, cap, 200)
            if strokes:
                forms.append({"symbol": sym, "font": os.path.basename(path), "strokes": flat(strokes)})
    return forms


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    for name, make in (("lines", line_forms), ("outline", outline_forms)):
        forms = make()
        with open(os.path.join(out, name + ".json"), "w") as f:
            json.dump({"source": name, "forms": forms}, f)
        print(f"{name}: {len(forms)} forms")


if __name__ == "__main__":
    main()


def mouse_forms(path):
    """Symbols written with the mouse ({"symbols": [{"label", "writer", "strokes": [[x, y, t, …]]}]}, baseline
    at y = 80, page units): in the em box, each writer's digits giving the em."""
    data = json.load(open(path, encoding="utf-8"))["symbols"]
    digits = {}
    for s in data:
        if s["label"] in "0123456789" and len(s["label"]) == 1:
            ys = [v for st in s["strokes"] for v in st[1::3]]
            digits.setdefault(s["writer"], []).append(max(ys) - min(ys))
    em = {w: sorted(h)[len(h) // 2] for w, h in digits.items()}
    rename = {"^{\\circ}": "\\circ", "\\frac": "-"}
    forms = []
    for s in data:
        label = rename.get(s["label"], s["label"])
        if label in ("\\sin", "\\cos", "\\tan", "\\log", "\\ln", "\\lim") or label not in SYMBOLS:
            continue
        e = em.get(s["writer"], 40)
        strokes = [[(st[i] / e, 1 + (st[i + 1] - 80) / e) for i in range(0, len(st), 6 if len(st) > 12 else 3)]
                   + [(st[-3] / e, 1 + (st[-2] - 80) / e)] for st in s["strokes"]]
        forms.append({"symbol": label, "font": s["writer"], "strokes": flat(strokes)})
    return forms
