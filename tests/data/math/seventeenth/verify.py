#!/usr/bin/python3
"""Independent sympy check of check_pages.txt beside this file.

Every student line is read from the file: each chain "a = b = c" is read side by side (a number, a product,
a quotient, a root, with its unit word turned into base units), and every link between two sides that hold
no unknown letter must be true on a right step. The table below gives, per page, the statement's givens
(letters worth a value) and the ties of a step to the problem that arithmetic alone cannot see (a rise is
added, a percentage is its decimal times 100, the roots of a line solve the line before it); each tie is
a sympy claim on the numbers the line writes. A right page holds everywhere; a page with a planted error
holds on every step before its marked one and fails on the marked one.

Run:  /usr/bin/python3 verify.py      (one line per page that fails, a total; exits 1 on any failure)
"""
import os
import re
import sys

import sympy as sp
from sympy import Rational, pi, sqrt

HERE = os.path.dirname(os.path.abspath(__file__))
x = sp.Symbol('x')

UNITS = {  # base-unit factor of every unit word the set writes
    'km/h': Rational(1000, 3600), 'm/s': 1, 'cm^3': Rational(1, 10**6), 'm^3': 1, 'cm^2': Rational(1, 10**4),
    'm^2': 1, 'km': 1000, 'cm': Rational(1, 100), 'm': 1, 'min': 60, 'h': 3600, 's': 1, 'L': Rational(1, 1000),
    '€': 1, '%': Rational(1, 100),
}
UNIT_RE = re.compile(r'\s*(km/h|m/s|cm\^3|m\^3|cm\^2|m\^2|km|cm|min|m|h|s|L|€|%)\s*$')


def numeric(text, unitAfter=None):
    """The sympy value of one side of a chain, in base units, or None when it holds a letter; a side with no
    unit word takes the unit written after it in the chain (unitAfter)."""
    text = text.strip()
    factor = UNITS[unitAfter] if unitAfter else 1
    unit = UNIT_RE.search(text)
    if unit:
        factor = UNITS[unit.group(1)]
        text = text[:unit.start()]
    t = text.replace('{,}', '.').replace('\\,', '').replace('\\cdot', '*').replace('\\pi', '*pi')
    t = re.sub(r'\\sqrt\{([^}]*)\}', r'sqrt(\1)', t).replace('^', '**')
    t = re.sub(r'(\d)\s*\(', r'\1*(', t).strip()
    t = t.lstrip('*')
    if not t or re.search(r'[a-zA-Z]', t.replace('sqrt', '').replace('pi', '')):
        return None
    return sp.nsimplify(sp.sympify(t.replace('(*pi', '(pi')), rational=True) * factor


def chain(line):
    """The sides of the line's chain: the text from its first '$' on, '$' dropped, cut at '=' and '≈'."""
    if '$' not in line:
        return []
    text = line[line.index('$'):].replace('$', '')
    parts = re.split(r'(=|\\approx)', text)
    sides, links = [parts[0]], []
    for i in range(1, len(parts), 2):
        links.append(parts[i])
        sides.append(parts[i + 1])
    return sides, links


def chainHolds(line):
    """Every link between two numeric sides is true (≈ to the places written)."""
    got = chain(line)
    if not got:
        return True
    sides, links = got
    units = [(UNIT_RE.search(s) or [None, None])[1] for s in sides]
    after = [next((u for u in units[i:] if u), None) for i in range(len(sides))]
    values = [numeric(s, after[i]) for i, s in enumerate(sides)]
    for i, link in enumerate(links):
        a, b = values[i], values[i + 1]
        if a is None or b is None:
            continue
        if link == '=':
            if sp.simplify(a - b) != 0:
                return False
        else:
            places = len(sides[i + 1].split('.')[-1].split()[0]) if '.' in sides[i + 1] else 0
            if abs(float(a) - float(b)) > 0.5 * 10 ** -places * float(UNITS.get(
                    (UNIT_RE.search(sides[i + 1]) or re.match('', '')).group(1) or '€', 1)):
                return False
    return True


def last(line):
    """The value of the last numeric side of the line (base units)."""
    sides, _ = chain(line)
    return numeric(sides[-1])


def roots(line):
    return sorted(sp.Rational(v) for v in re.findall(r'-?\d+', line.split('$', 1)[1]) if v)


def wordNumbers(line):
    return sorted(sp.Rational(v) for v in re.findall(r'-?\d+', line))


def solves(equation, values):
    lhs, rhs = equation.replace('$', '').split('=')
    expr = sp.sympify(re.sub(r'(\d)x', r'\1*x', lhs).replace('^', '**').replace('x(', 'x*(')) - sp.sympify(rhs)
    return all(expr.subs(x, v) == 0 for v in values) and sp.degree(expr, x) == len(values)


KM, H, MIN, CM3 = Rational(1000), Rational(3600), Rational(60), Rational(1, 10**6)
# Per page (in file order): {step: claim(line, lines)} ties beyond the chains.
TIES = [
    {0: lambda l, w: last(l) == Rational(7, 2) * H, 1: lambda l, w: last(l) == Rational(210 * KM, 7 * H // 2)},
    {0: lambda l, w: numeric('8^2 + 15^2') == 289, 1: lambda l, w: last(l) == 17},
    {0: lambda l, w: True, 1: lambda l, w: last(l) == 36 * Rational(1, 10**4)},
    {1: lambda l, w: last(l) == pi * 25 * 12 * CM3, 2: lambda l, w: True},
    {0: lambda l, w: last(l) == 15 * MIN, 1: lambda l, w: last(l) == 6 * KM / H * 15 * MIN, 2: lambda l, w: last(l) == 1500},
    {0: lambda l, w: last(l) == 300, 1: lambda l, w: last(l) == 4 * 300},
    {0: lambda l, w: last(l) == 800 * Rational(5, 100), 1: lambda l, w: last(l) == 800 * Rational(105, 100)},
    {0: lambda l, w: last(l) == 120 * Rational(15, 100), 1: lambda l, w: last(l) == 120 * Rational(85, 100)},
    {1: lambda l, w: last(l) == Rational(30 - 25, 25), 2: lambda l, w: numeric(l.split('$')[1]) == 100 * Rational(5, 25)},
    {0: lambda l, w: last(l) == Rational(150000, 2500000),
     1: lambda l, w: numeric(l.split('$')[1]) == 100 * Rational(150000, 2500000)},
    {1: lambda l, w: solves(l, [4, 5]), 2: lambda l, w: solves(w[1], roots(l)),
     3: lambda l, w: wordNumbers(l) == [4, 5] and sum(wordNumbers(l)) == 9},
    {1: lambda l, w: solves(l, [4, -5]), 2: lambda l, w: solves(w[1], roots(l)),
     3: lambda l, w: wordNumbers(l) == [-5, 4] and sp.prod(wordNumbers(l)) == -20},
    {0: lambda l, w: last(l) == 10, 1: lambda l, w: last(l) == 10},
    {0: lambda l, w: last(l) == 6000 * CM3, 1: lambda l, w: last(l) == Rational(6, 1000)},
    {0: lambda l, w: last(l) == 242},
    {0: lambda l, w: last(l) == Rational(150, 60) * H, 1: lambda l, w: last(l) == 150 * MIN},
    # planted
    {0: lambda l, w: last(l) == Rational(9, 4) * H, 1: lambda l, w: last(l) == Rational(180 * KM * 4, 9 * H)},
    {0: lambda l, w: last(l) == 9**2 + 40**2, 1: lambda l, w: last(l) == 41 * Rational(1, 100)},
    {1: lambda l, w: last(l) == 35},
    {1: lambda l, w: last(l) == pi * 100 * 30 * CM3, 2: lambda l, w: last(l) == pi * 3000 * CM3},
    {0: lambda l, w: last(l) == 20 * MIN},
    {0: lambda l, w: last(l) == 240, 1: lambda l, w: last(l) == Rational(3, 2) * 240},
    {0: lambda l, w: last(l) == 54, 1: lambda l, w: last(l) == 1800 + 54},
    {0: lambda l, w: last(l) == 70, 1: lambda l, w: last(l) == 350 - 70},
    {0: lambda l, w: last(l) == 15, 1: lambda l, w: last(l) == Rational(15, 60)},
    {0: lambda l, w: last(l) == Rational(450000, 3000000),
     1: lambda l, w: numeric(l.split('$')[1]) == 100 * Rational(450000, 3000000)},
    {0: lambda l, w: solves(l.replace('x(7 - x)', '7*x - x**2'), [3, 4]), 1: lambda l, w: solves(l, [3, 4]),
     2: lambda l, w: solves(w[1], roots(l))},
    {0: lambda l, w: solves(l, [3, 7])},
    {0: lambda l, w: last(l) == Rational(7, 4) * H},
    {0: lambda l, w: last(l) == 105},
    {0: lambda l, w: last(l) == Rational(24, 10), 1: lambda l, w: last(l) == Rational(24, 10)},
]


def pages():
    out, page = [], {}
    with open(os.path.join(HERE, 'check_pages.txt'), encoding='utf-8') as f:
        for raw in f:
            line = raw.rstrip('\n')
            if line.startswith('S: '):
                page = {'S': line[3:]}
                out.append(page)
            elif line[:3] in ('W: ', 'E: '):
                page[line[0]] = line[3:]
    return out


def stepHolds(tie, line, lines):
    return chainHolds(line) and (tie is None or bool(tie(line, lines)))


def main():
    cases = pages()
    if len(cases) != len(TIES):
        print(f'{len(cases)} pages against {len(TIES)} rows of ties')
        return 1
    failures = 0
    for page, ties in zip(cases, TIES):
        lines = [s.strip() for s in page['W'].split(' | ')]
        planted = None if page['E'] == '-' else int(page['E'])
        for i, line in enumerate(lines):
            held = stepHolds(ties.get(i), line, lines)
            if planted is None or i < planted:
                want = True
            elif i == planted:
                want = False
            else:
                continue
            if held != want:
                failures += 1
                print(f'FAIL step {i} ({"holds" if held else "fails"}): {page["S"][:60]} | {line}')
    print(f'{len(cases)} pages, {failures} failures')
    return 1 if failures else 0


if __name__ == '__main__':
    sys.exit(main())
