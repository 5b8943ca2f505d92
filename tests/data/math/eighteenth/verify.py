#!/usr/bin/python3
"""Checks the eighteenth set with sympy: every value a line of a check page
states, the planted error's line failing and every other line holding, every
explain answer and dropped candidate, and every practice base's answer.

Run:  /usr/bin/python3 verify.py      (prints one line per failure and a total; exits 1 on any)
"""
import os
import sys

import sympy as sp
from sympy import Rational, sqrt, log, sin, cos, exp, pi, oo, integrate, limit, solve, Eq

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, '..', '..', '..', 'math_quality'))
import sets  # noqa: E402

x, y = sp.symbols('x y', real=True)


def roots(eq):
    return set(solve(eq, x))


def true_roots(eq, candidates):
    """The candidates that satisfy the equation as written (real, defined)."""
    out = set()
    for c in candidates:
        lhs, rhs = eq.lhs.subs(x, c), eq.rhs.subs(x, c)
        if lhs.is_real and rhs.is_real and sp.simplify(lhs - rhs) == 0:
            out.add(c)
    return out


def log_b(b, a):
    return log(a) / log(b)


# Each check page by its statement: one truth value per work line (True when
# the line holds for the problem as stated).
CHECK = {}


def page(statement, truths):
    CHECK[statement] = truths


# candidates dropped in words: line 0 the squared equation, line 1 the
# quadratic and its roots, line 2 (or 3) the kept set against the true solutions.
def dropped(eq, squared, quadratic, listed, kept, extra_line=None):
    cands = roots(quadratic)
    lines = [roots(squared) == cands, set(listed) == cands]
    if extra_line is not None:
        lines.append(set(extra_line) == cands)
    lines.append(set(kept) == true_roots(eq, cands))
    return lines


page('Resuelve $\\sqrt{x + 13} = x + 1$.',
     dropped(Eq(sqrt(x + 13), x + 1), Eq(x + 13, (x + 1)**2), Eq(x**2 + x - 12, 0), [3, -4], [3]))
page('Solve $\\sqrt{2x + 3} = x$.',
     dropped(Eq(sqrt(2*x + 3), x), Eq(2*x + 3, x**2), Eq(x**2 - 2*x - 3, 0), [3, -1], [3]))
page('Resuelve $\\log_3 x + \\log_3 (x - 6) = 3$.',
     [True] + dropped(Eq(log_b(3, x) + log_b(3, x - 6), 3), Eq(x*(x - 6), 27), Eq(x**2 - 6*x - 27, 0),
                      [9, -3], [9])[1:])
page('Solve $\\log_2 (x + 2) + \\log_2 (x - 4) = 4$.',
     dropped(Eq(log_b(2, x + 2) + log_b(2, x - 4), 4), Eq((x + 2)*(x - 4), 16), Eq(x**2 - 2*x - 24, 0),
             [6, -4], [6]))
page('Resuelve $\\sqrt{x + 10} = x - 2$.',
     dropped(Eq(sqrt(x + 10), x - 2), Eq(x + 10, (x - 2)**2), Eq(x**2 - 5*x - 6, 0), [6, -1], [6, -1],
             extra_line=[6, -1]))
page('Solve $\\log_5 x + \\log_5 (x + 4) = 1$.',
     dropped(Eq(log_b(5, x) + log_b(5, x + 4), 1), Eq(x*(x + 4), 5), Eq(x**2 + 4*x - 5, 0), [1, -5], [1, -5],
             extra_line=[1, -5]))
page('Resuelve $\\sqrt{3x + 4} = x$.',
     [True, roots(Eq(x**2 - 3*x - 4, 0)) == {-4, 1}])  # the kept x = 1 follows the wrong roots

# two steps in one line: a line holds when every part has the problem's solution
def same_solution(eq, var, value):
    return set(solve(eq, var)) == {value}


page('Solve the system $x = 2y - 1;\\; 3x + y = 11$.',
     [same_solution(Eq(3*(2*y - 1) + y, 11), y, 2) and same_solution(Eq(7*y - 3, 11), y, 2),
      same_solution(Eq(7*y, 14), y, 2), 2*2 - 1 == 3 and solve([Eq(x, 2*y - 1), Eq(3*x + y, 11)], [x, y]) == {x: 3, y: 2}])
page('Resuelve $5(x - 2) = 2x + 11$.',
     [same_solution(Eq(5*x - 10, 2*x + 11), x, 7) and same_solution(Eq(3*x, 21), x, 7),
      same_solution(Eq(5*(x - 2), 2*x + 11), x, 7)])
page('Solve $4(y + 3) - y = 27$.',
     [same_solution(Eq(4*y + 12 - y, 27), y, 5) and same_solution(Eq(3*y + 12, 27), y, 5),
      same_solution(Eq(3*y, 15), y, 5) and same_solution(Eq(4*(y + 3) - y, 27), y, 5)])
page('Solve the system $x = 3y + 2;\\; 2x + y = 25$.',
     [same_solution(Eq(2*(3*y + 2) + y, 25), y, 3) and same_solution(Eq(7*y + 2, 25), y, 3)])
page('Resuelve $3(x + 4) = x + 20$.',
     [same_solution(Eq(3*x + 12, x + 20), x, 4) and same_solution(Eq(2*x, 32), x, 4)])
page('Solve $6(x - 1) = 4x + 8$.',
     [same_solution(Eq(6*x - 6, 4*x + 8), x, 7), same_solution(Eq(2*x, 14), x, 7) and 8 == 7])


# evaluation brackets: each line's value against the integral
def bracket(f, a, b, F, lines):
    value = integrate(f, (x, a, b))
    first = sp.simplify(sp.diff(F, x) - f) == 0
    return [first] + [sp.simplify(v - value) == 0 for v in lines]


page('Evaluate $\\int_0^{\\pi/2} \\cos x \\, dx$.',
     bracket(cos(x), 0, pi/2, sin(x), [sin(pi/2) - sin(0), 1 - 0]))
page('Calcula $\\int_1^3 (3x^2 - 2x) \\, dx$.',
     bracket(3*x**2 - 2*x, 1, 3, x**3 - x**2, [(27 - 9) - (1 - 1), 18]))
page('Evaluate $\\int_0^2 (4x + 1) \\, dx$.',
     bracket(4*x + 1, 0, 2, 2*x**2 + x, [(8 + 2) - 0, 10]))
page('Calcula $\\int_{\\pi/2}^{\\pi} \\sin x \\, dx$.',
     bracket(sin(x), pi/2, pi, -cos(x), [-cos(pi) - (-cos(pi/2)), -1 + 0]))
page('Evaluate $\\int_1^2 (6x^2 + 2) \\, dx$.',
     bracket(6*x**2 + 2, 1, 2, 2*x**3 + 2*x, [(16 + 4) - (2 + 1)]))
page('Calcula $\\int_0^1 e^x \\, dx$.',
     bracket(exp(x), 0, 1, exp(x), [exp(1) - exp(0), sp.E - 0]))


# limits: line 0 the divided fraction equals the given one; line 1 its limit
def divided(f, g, value_said):
    return [sp.simplify(f - g) == 0, sp.simplify(limit(f, x, oo) - value_said) == 0]


page('Find $\\lim_{x \\to \\infty} \\frac{4x^2 + 3}{2x^2 - x}$.',
     divided((4*x**2 + 3)/(2*x**2 - x), (4 + 3/x**2)/(2 - 1/x), 2))
page('Calcula $\\lim_{x \\to \\infty} \\frac{6x - 1}{3x + 5}$.',
     divided((6*x - 1)/(3*x + 5), (6 - 1/x)/(3 + 5/x), 2))
page('Calcula $\\lim_{x \\to \\infty} \\frac{5x^2 - 2x}{x^2 + 7}$.',
     divided((5*x**2 - 2*x)/(x**2 + 7), (5 - 2/x)/(1 + 7/x**2), Rational(5, 7)))
page('Find $\\lim_{x \\to \\infty} \\frac{3x + 2}{6x^2 - 1}$.',
     divided((3*x + 2)/(6*x**2 - 1), (3/x + 2/x**2)/(6 - 1/x**2), Rational(1, 2)))
page('Find $\\lim_{x \\to \\infty} \\frac{2x^3 + x}{x^3 - 4}$.',
     divided((2*x**3 + x)/(x**3 - 4), (2 + 1/x**2)/(1 - 4/x**3), Rational(-1, 2)))


EXPLAIN = {
    'Resuelve $\\sqrt{x + 2} = x - 4$.': (Eq(sqrt(x + 2), x - 4), Eq(x + 2, (x - 4)**2)),
    'Solve $\\log_3 (x + 1) + \\log_3 (x - 1) = 1$.': (Eq(log_b(3, x + 1) + log_b(3, x - 1), 1), Eq((x + 1)*(x - 1), 3)),
}
DEFINITE = {'Evaluate $\\int_1^2 (3x^2 + 4x) \\, dx$.': integrate(3*x**2 + 4*x, (x, 1, 2))}
LIMITS = {'Calcula $\\lim_{x \\to \\infty} \\frac{3x^2 - x}{6x^2 + 5}$.': limit((3*x**2 - x)/(6*x**2 + 5), x, oo)}


def number(text):
    text = text.replace('\\frac{', '(').replace('}{', ')/(').replace('}', ')').replace('x =', '').replace('{,}', '.')
    return sp.nsimplify(sp.sympify(text))


def main():
    cases = sets.cases(HERE)
    failures, count = [], 0
    for case in cases['check']:
        truths = CHECK.get(case['statement'])
        if truths is None:
            failures.append(f"{case['where']}: no sympy table")
            continue
        error = case['error']
        for i, ok in enumerate(truths):
            count += 1
            expected = (error is None) or (i < error)
            if i == error:
                expected = False
            if error is not None and i > error:
                continue
            if bool(ok) != expected:
                failures.append(f"{case['where']}: line {i} {'holds' if ok else 'fails'} against the mark")
        if error is None and len(truths) != len(case['work']):
            failures.append(f"{case['where']}: {len(truths)} sympy values for {len(case['work'])} lines")
        if error is not None and error >= len(truths):
            failures.append(f"{case['where']}: the planted line {error} has no sympy value")
    for case in cases['explain']:
        count += 1
        st = case['statement']
        if case['worked']:
            ok = sp.simplify(sp.sympify(case['worked'], locals={'Rational': Rational}) - number(case['answer'])) == 0
        elif st in EXPLAIN:
            eq, squared = EXPLAIN[st]
            cands = set(solve(squared, x))
            kept = true_roots(eq, cands)
            ok = kept == {number(case['answer'])} and cands - kept == {number(d) for d in case['dropped']}
        elif st in DEFINITE:
            ok = DEFINITE[st] == number(case['answer'])
        elif st in LIMITS:
            ok = LIMITS[st] == number(case['answer'])
        else:
            ok = False
        if not ok:
            failures.append(f"{case['where']}: explain answer not confirmed")
    for case in cases['practice']:
        count += 1
        value = sp.sympify(case['worked'], locals={'rad': sp.rad, 'Rational': Rational})
        if not (value.is_real and value > 0):
            failures.append(f"{case['where']}: practice base not worked out")
    for f in failures:
        print('FAIL', f)
    print(f'{count} checks, {len(failures)} failures')
    return 1 if failures else 0


if __name__ == '__main__':
    sys.exit(main())
