"""School LaTeX read into sympy, independently of the server's own reader.

Reads the formulas a statement, a step or an answer holds (numbers with a
decimal point or comma, fractions, roots, powers, trigonometric functions
and their degrees, logarithms, |x|, implicit products, relations, integrals,
limits and derivatives) and works out what a statement asks: the solutions
of an equation, inequality or system on the reals (each candidate checked in
the equation as written), a derivative, an integral, a limit or a value.
"""
import re

import sympy as sp

X = sp.Symbol('x', real=True)


class Unreadable(Exception):
    pass


# ------------------------------------------------------------ tokens

_COMMANDS_DROPPED = {
    'left', 'right', 'big', 'Big', 'bigg', 'Bigg', 'displaystyle', ',', ';', ':', '!', 'quad', 'qquad',
    ' ', 'limits',
}
_FUNCTIONS = {
    'sin': sp.sin, 'sen': sp.sin, 'cos': sp.cos, 'tan': sp.tan, 'tg': sp.tan, 'cot': sp.cot, 'sec': sp.sec,
    'csc': sp.csc, 'arcsin': sp.asin, 'arccos': sp.acos, 'arctan': sp.atan, 'ln': sp.log, 'exp': sp.exp,
    'sinh': sp.sinh, 'cosh': sp.cosh, 'tanh': sp.tanh,
}
_RELATIONS = {'=': '=', '<': '<', '>': '>', 'le': '<=', 'leq': '<=', 'leqslant': '<=', 'ge': '>=', 'geq': '>=',
              'geqslant': '>=', 'ne': '!=', 'neq': '!=', 'approx': '≈', '≤': '<=', '≥': '>=', '≠': '!=',
              '≈': '≈', 'simeq': '≈'}
_GREEK = {'alpha', 'beta', 'gamma', 'delta', 'theta', 'varphi', 'phi', 'lambda', 'mu', 'omega', 'rho', 'sigma',
          'tau', 'Delta', 'epsilon', 'varepsilon'}


def tokens(text):
    """The LaTeX as a list of (kind, value): num, cmd, char, name."""
    out = []
    i = 0
    s = text.replace('−', '-').replace('–', '-').replace('·', '*').replace('×', '*').replace('÷', '/')
    s = s.replace('√', '\\sqrt ').replace('π', '\\pi ').replace('∞', '\\infty ').replace('°', '^\\circ ')
    s = s.replace('²', '^2').replace('³', '^3')
    while i < len(s):
        c = s[i]
        if c.isspace() or c == '~' or c == '&':
            i += 1
            continue
        if c.isdigit() or (c == '.' and i + 1 < len(s) and s[i + 1].isdigit()):
            m = re.match(r'\d+(?:(?:\.|,|\{,\})\d+)?', s[i:])
            num = m.group(0).replace('{,}', '.').replace(',', '.')
            # "1,5" is a decimal; "2, 3" (a space after it) is a list.
            out.append(('num', num))
            i += len(m.group(0))
            continue
        if c == '\\':
            m = re.match(r'\\([A-Za-z]+|.)', s[i:], re.S)
            if not m:
                raise Unreadable('a backslash ends the text')
            name = m.group(1)
            i += len(m.group(0))
            if name in ('text', 'mathrm', 'textrm', 'operatorname', 'mbox', 'textit', 'mathit'):
                # \text{...}: words or a unit, kept as one token.
                depth, j = 0, i
                while j < len(s) and s[j].isspace():
                    j += 1
                if j < len(s) and s[j] == '{':
                    depth, k = 1, j + 1
                    while k < len(s) and depth:
                        depth += {'{': 1, '}': -1}.get(s[k], 0)
                        k += 1
                    inner = s[j + 1:k - 1].strip()
                    i = k
                    if name == 'operatorname':
                        out.append(('cmd', inner))
                    else:
                        out.append(('text', inner))
                continue
            if name in _COMMANDS_DROPPED:
                continue
            out.append(('cmd', name))
            continue
        if c in '≤≥≠≈':
            out.append(('cmd', c))
            i += 1
            continue
        if c.isalpha():
            out.append(('name', c))
            i += 1
            continue
        out.append(('char', c))
        i += 1
    return out


# ------------------------------------------------------------ parser

class Parser:
    """Recursive descent over the tokens; relations split the sides."""

    def __init__(self, text, symbols=None):
        self.t = tokens(text)
        self.i = 0
        self.symbols = symbols if symbols is not None else {}
        self.integrals = []  # (integrand, variable, bounds or None) as read

    def peek(self, k=0):
        return self.t[self.i + k] if self.i + k < len(self.t) else (None, None)

    def take(self):
        tok = self.peek()
        self.i += 1
        return tok

    def expect(self, kind, value):
        tok = self.take()
        if tok != (kind, value):
            raise Unreadable(f'expected {value}, found {tok}')

    def symbol(self, name):
        if name not in self.symbols:
            self.symbols[name] = sp.Symbol(name, real=True)
        return self.symbols[name]

    # relation := expr (rel expr)*
    def statement(self):
        sides = [self.expr()]
        rels = []
        while True:
            kind, value = self.peek()
            rel = None
            if kind == 'char' and value in '=<>':
                rel = value
            elif kind == 'cmd' and value in _RELATIONS:
                rel = _RELATIONS[value]
            if rel is None:
                break
            self.take()
            rels.append(rel)
            sides.append(self.expr())
        return sides, rels

    def expr(self):
        kind, value = self.peek()
        sign = 1
        if kind == 'char' and value in '+-':
            self.take()
            sign = -1 if value == '-' else 1
        if self.peek() == ('cmd', 'pm'):
            raise Unreadable('±')
        out = sign * self.term()
        while True:
            kind, value = self.peek()
            if kind == 'char' and value in '+-':
                self.take()
                t = self.term()
                out = out + t if value == '+' else out - t
            else:
                return out

    def term(self):
        out = self.factor()
        while True:
            kind, value = self.peek()
            if (kind == 'char' and value in '*/') or (kind == 'cmd' and value in ('cdot', 'times', 'div')):
                self.take()
                f = self.factor()
                out = out / f if value in ('/', 'div') else out * f
            elif self.startsFactor():
                out = out * self.factor()
            else:
                return out

    def startsFactor(self):
        kind, value = self.peek()
        if kind in ('num', 'name', 'text'):
            return True
        if kind == 'char' and value in '([|':
            return value != '|' or self.absOpens()
        if kind == 'cmd':
            return value in ('frac', 'dfrac', 'tfrac', 'sqrt', 'pi', 'infty', 'int', 'lim', 'log', '{', 'lvert',
                             'vert') or value in _FUNCTIONS or value in _GREEK
        return kind == 'char' and value == '{'

    def absOpens(self):
        # "|" opens an absolute value unless it closes one being read.
        return not getattr(self, '_inAbs', 0)

    def factor(self):
        base = self.atom()
        while True:
            kind, value = self.peek()
            if kind == 'char' and value == '^':
                self.take()
                if self.peek() == ('cmd', 'circ'):
                    self.take()
                    base = base * sp.pi / 180
                    continue
                exponent = self.group()
                if exponent == 'circ':
                    base = base * sp.pi / 180
                else:
                    base = base ** exponent
            elif kind == 'char' and value == '!':
                self.take()
                base = sp.factorial(base)
            elif kind == 'char' and value == '%':
                self.take()
                base = base / 100
            elif kind == 'char' and value == "'":
                raise Unreadable('prime')
            else:
                return base

    def group(self):
        """A braced group or a single token (an exponent, an argument)."""
        kind, value = self.peek()
        if kind == 'char' and value == '{':
            self.take()
            if self.peek() == ('cmd', 'circ'):
                self.take()
                self.expect('char', '}')
                return 'circ'
            e = self.expr()
            self.expect('char', '}')
            return e
        if kind == 'num':
            self.take()
            # An exponent or argument of one digit: "x^23" is x^2 * 3 rarely; take one digit.
            if len(value) > 1 and '.' not in value:
                self.t[self.i - 1] = ('num', value[0])
                self.t.insert(self.i, ('num', value[1:]))
                return sp.Integer(value[0])
            return sp.Rational(value)
        if kind == 'char' and value == '-':
            self.take()
            return -self.group()
        return self.atom()

    def argument(self):
        """What a function takes: (…), {…}, or a run of factors up to +, -, a relation."""
        kind, value = self.peek()
        if kind == 'char' and value in '({':
            return self.factor()
        out = self.factor()
        while True:
            kind, value = self.peek()
            if kind == 'name' and value == 'd' and self.peek(1)[0] == 'name':
                return out  # an integral's "dx" ends the argument: \sin x\,dx
            if kind in ('num', 'name') or (kind == 'cmd' and (value in _GREEK or value == 'pi')):
                out = out * self.factor()
            else:
                return out

    def atom(self):
        kind, value = self.take()
        if kind == 'num':
            return sp.Rational(value)
        if kind == 'name':
            name = value
            if self.peek() == ('char', '_'):
                self.take()
                sub = self.take()
                if sub == ('char', '{'):
                    parts = []
                    while self.peek() != ('char', '}'):
                        parts.append(str(self.take()[1]))
                    self.take()
                    sub = ('x', ''.join(parts))
                name = f'{name}_{sub[1]}'
            if name == 'e':
                return sp.E
            return self.symbol(name)
        if kind == 'char' and value in '([':
            close = ')' if value == '(' else ']'
            e = self.expr()
            if self.peek() == ('char', ','):
                raise Unreadable('interval')
            self.expect('char', close)
            return e
        if kind == 'char' and value == '{':
            e = self.expr()
            self.expect('char', '}')
            return e
        if kind == 'char' and value == '|' or (kind == 'cmd' and value in ('lvert', 'vert')):
            self._inAbs = getattr(self, '_inAbs', 0) + 1
            e = self.expr()
            self._inAbs -= 1
            tok = self.take()
            if tok not in (('char', '|'), ('cmd', 'rvert'), ('cmd', 'vert')):
                raise Unreadable('|')
            return sp.Abs(e)
        if kind == 'cmd':
            return self.command(value)
        if kind == 'text':
            return sp.Integer(1)  # a unit or a word: no value of its own
        raise Unreadable(f'token {kind} {value}')

    def command(self, name):
        if name in ('frac', 'dfrac', 'tfrac'):
            if self.peek() == ('char', '{') and self.peek(1) == ('name', 'd') and self.peek(2) == ('char', '}'):
                # \frac{d}{dx} (…)
                self.take(), self.take(), self.take()
                self.expect('char', '{')
                self.expect('name', 'd')
                var = self.symbol(self.take()[1])
                self.expect('char', '}')
                return sp.diff(self.factor(), var)
            a = self.group()
            b = self.group()
            return a / b
        if name == 'sqrt':
            if self.peek() == ('char', '['):
                self.take()
                n = self.expr()
                self.expect('char', ']')
                return sp.root(self.group(), n)
            return sp.sqrt(self.group())
        if name == 'pi':
            return sp.pi
        if name == 'infty':
            return sp.oo
        if name in _GREEK:
            return self.symbol(name)
        if name == 'log':
            base = 10
            if self.peek() == ('char', '_'):
                self.take()
                base = self.group()
            return sp.log(self.argument(), base)
        if name in _FUNCTIONS:
            power = None
            if self.peek() == ('char', '^'):
                self.take()
                power = self.group()
            f = _FUNCTIONS[name](self.argument())
            return f ** power if power is not None else f
        if name == 'int':
            lo = hi = None
            if self.peek() == ('char', '_'):
                self.take()
                lo = self.group()
                self.expect('char', '^')
                hi = self.group()
            body = self.integrand()
            var = self.symbol(self.take()[1])
            self.integrals.append((body, var, (lo, hi) if lo is not None else None))
            return sp.integrate(body, (var, lo, hi)) if lo is not None else sp.integrate(body, var)
        if name == 'lim':
            self.expect('char', '_')
            self.expect('char', '{')
            var = self.symbol(self.take()[1])
            arrow = self.take()
            if arrow not in (('cmd', 'to'), ('cmd', 'rightarrow')):
                raise Unreadable('lim')
            to = self.expr()
            self.expect('char', '}')
            body = self.term()
            return sp.limit(body, var, to)
        raise Unreadable(f'command {name}')

    def integrand(self):
        """Factors up to "dx"."""
        out = sp.Integer(1)
        while True:
            kind, value = self.peek()
            if kind == 'name' and value == 'd' and self.peek(1)[0] == 'name':
                self.take()
                return out
            if kind is None:
                raise Unreadable('integral without d')
            if kind == 'char' and value in '+-':
                self.take()
                t = self.term_until_d()
                out = out + t if value == '+' else out - t
                continue
            out = out * self.factor()

    def term_until_d(self):
        out = self.factor()
        while not (self.peek()[0] == 'name' and self.peek()[1] == 'd' and self.peek(1)[0] == 'name') \
                and self.startsFactor():
            out = out * self.factor()
        return out

    def done(self):
        return self.i >= len(self.t)


def read(latex, symbols=None):
    """(sides, relations) of one formula."""
    text = re.sub(r'\\(?:begin|end)\{[a-z]*\*?\}', ' ', latex)
    text = re.sub(r'\\(?:mathrm|text)\{\s*d\s*\}', 'd', text)
    p = Parser(text, symbols)
    sides, rels = p.statement()
    if not p.done():
        raise Unreadable(f'left over: {p.t[p.i:]}')
    return sides, rels


def value(latex, symbols=None):
    sides, rels = read(latex, symbols)
    if rels:
        raise Unreadable('a relation')
    return sides[0]


# ------------------------------------------------------------ statements

def formulas(text):
    """The formulas of a text: between $ or $$, else the whole text."""
    found = re.findall(r'\$\$(.+?)\$\$|\$(.+?)\$', text, re.S)
    if not found:
        return [text.strip()] if text.strip() else []
    return [(a or b).strip() for a, b in found]


def words(text):
    return re.sub(r'\$[^$]*\$', ' ', text).lower()


def pieces(latex):
    """A formula with several statements ("x = 1,\\; x = 2", cases, ";") split."""
    text = re.sub(r'\\(?:begin|end)\{[a-z]*\*?\}', ';', latex)
    text = re.sub(r'\\\\', ';', text)
    text = re.sub(r'\\(?:quad|qquad)|\\text\{\s*(?:o|ó|or|y|and|u)\s*\}|\\lor|\\vee', ';', text)
    text = re.sub(r',\s*\\[;,]', ';', text)
    text = re.sub(r'\\[;,:!]', ' ', text)
    out = []
    depth = 0
    current = ''
    for c in text:
        depth += {'{': 1, '}': -1, '(': 1, ')': -1, '[': 1, ']': -1}.get(c, 0)
        if c == ';' and depth == 0:
            out.append(current)
            current = ''
        else:
            current += c
    out.append(current)
    return [p.strip() for p in out if p.strip()]


def realDomainHolds(expr, at):
    """expr is real and finite at the point (every root, log and denominator defined)."""
    try:
        v = expr.subs(at)
        v = sp.nsimplify(v) if v.is_number and not v.free_symbols else v
        if v.has(sp.zoo, sp.oo, -sp.oo, sp.nan):
            return False
        n = complex(sp.N(v, 30))
        return abs(n.imag) < 1e-12
    except (TypeError, ValueError, ZeroDivisionError):
        return False


def subexpressions(e):
    return list(sp.preorder_traversal(e))


def definedAt(exprs, at):
    """Every part of the expressions as written (roots, logs, quotients) is real there."""
    for e in exprs:
        for part in subexpressions(e):
            if isinstance(part, (sp.Pow, sp.log)) or part.func in (sp.log,):
                if not realDomainHolds(part, at):
                    return False
        if not realDomainHolds(e, at):
            return False
    return True


def holds(sides, rels, at, tolerance=None):
    """The relations hold at the point, with every side defined."""
    if not definedAt(sides, at):
        return False
    vals = [sp.N(s.subs(at), 40) for s in sides]
    for (a, b), r in zip(zip(vals, vals[1:]), rels):
        d = complex(a - b)
        tol = tolerance if tolerance is not None else 1e-20 * max(1, abs(complex(a)), abs(complex(b)))
        if r in ('=', '≈'):
            ok = abs(d) <= (tol if r == '=' else max(tol, 5e-3 * max(1, abs(complex(b)))))
        elif r == '<':
            ok = d.real < 0
        elif r == '>':
            ok = d.real > 0
        elif r == '<=':
            ok = d.real <= tol
        elif r == '>=':
            ok = d.real >= -tol
        else:
            ok = abs(d) > tol
        if not ok:
            return False
    return True


def solveEquations(equations, variables):
    """Real solutions of equations given as (sides, relations): each candidate
    of sympy's solve checked in the equations as written."""
    eqs = [sp.Eq(s[0], s[1]) for s, r in equations]
    try:
        found = sp.solve(eqs, variables, dict=True)
    except (NotImplementedError, ValueError):
        raise Unreadable('not solved')
    out = []
    for sol in found:
        if any(not v.is_real and v.is_real is not None for v in sol.values()):
            continue
        if len(sol) != len(variables):
            continue
        if all(holds(s, r, sol) for s, r in equations):
            out.append(sol)
    return out


def inequalitySet(sides, rels, var):
    """The solution set of an inequality (perhaps a chain) in one unknown on the reals."""
    ops = {'<': sp.Lt, '>': sp.Gt, '<=': sp.Le, '>=': sp.Ge}
    domain = sp.S.Reals
    for s in sides:
        domain = domain.intersect(sp.calculus.util.continuous_domain(s, var, sp.S.Reals))
    out = domain
    for (a, b), r in zip(zip(sides, sides[1:]), rels):
        if r not in ops:
            raise Unreadable('not an inequality')
        out = out.intersect(sp.solveset(ops[r](a, b), var, domain))
    return out


def intervalOf(latex, symbols):
    """An interval or union of intervals written as a set: (a, b], [a, \\infty), A \\cup B."""
    text = latex.strip()
    text = re.sub(r'^[A-Za-z]\s*(?:\\in|∈)\s*', '', text)
    parts = re.split(r'\\cup|∪', text)
    out = sp.S.EmptySet
    for part in parts:
        part = part.strip()
        part = re.sub(r'\\left|\\right', '', part).strip()
        m = re.match(r'^([\(\[\]])(.*),(.*)([\)\]\[])$', part)
        if not m:
            raise Unreadable('not an interval')
        lo = value(m.group(2), symbols)
        hi = value(m.group(3), symbols)
        out = out.union(sp.Interval(lo, hi, left_open=m.group(1) in '(]', right_open=m.group(4) in ')['))
    return out


def answerOf(latex, symbols=None):
    """An answer as written: {'values': {var: set}}, {'set': set}, or {'expr': e}.

    Values named several times ("x_1 = 2, x_2 = 3") gather under the letter;
    an inequality or interval gives the set; anything else is an expression
    (the last side of a chain)."""
    symbols = symbols if symbols is not None else {}
    text = latex.strip().strip('$').strip()
    text = re.sub(r'\+\s*C\s*$', '', text)
    # A condition in words after the answer ("x = 4, para x > 0") is no part of it.
    text = re.sub(r'(?:,\s*|\s+|\\[,;:]\s*|\(\s*)(?:\\(?:text|mathrm)\{\s*)?(?:para|for|con|with|where|si|if|siendo)\b.*$',
                  '', text).strip()
    # Values of several letters after a plain comma ("x = 3, y = 2") are
    # as many statements.
    text = re.sub(r',\s*(?=[A-Za-z](?:_\{?\d+\}?)?\s*(?:=|\\approx|≈))', ',\\; ', text)
    if re.search(r'\\emptyset|\\varnothing|∅|\\\{\s*\\\}', text):
        return {'set': sp.S.EmptySet}
    if re.search(r'\\cup|∪|\\in\b|∈', text) or re.match(r'^\s*[\(\[\]].*,.*[\)\]\[]\s*$', text):
        m = re.match(r'^\s*[A-Za-z]\s*(?:\\in|∈)\s*\\\{(.*)\\\}\s*$', text)
        if m:
            name = text.strip()[0]
            return {'values': {name: {sp.nsimplify(value(v, symbols)) for v in m.group(1).split(',')}}}
        return {'set': intervalOf(text, symbols)}
    values = {}
    sets = []
    last = None
    for piece in pieces(text):
        piece = re.sub(r"^\s*[A-Za-z]'+\s*(?:\([^)]*\))?\s*=", '', piece)
        piece = re.sub(r"^\s*\\frac\{d\^?\d?[a-z]?\}\{d[a-z]\^?\d?\}\s*=", '', piece)
        sides, rels = read(piece, symbols)
        # "\frac{\ln 10}{\ln 2} \approx 3.32": the exact value before the
        # rounded one is the answer, when there is one.
        if '≈' in rels:
            exact = rels.index('≈') + 1
            if exact >= 2 or not isinstance(sides[0], sp.Symbol):
                sides, rels = sides[:exact], rels[:exact - 1]
        if any(r in ('<', '>', '<=', '>=') for r in rels):
            free = set().union(*[s.free_symbols for s in sides])
            if len(free) != 1:
                raise Unreadable('inequality in several letters')
            sets.append(inequalitySet(sides, rels, free.pop()))
            continue
        if len(sides) >= 2 and isinstance(sides[0], sp.Symbol) and not sides[-1].free_symbols:
            name = str(sides[0]).split('_')[0]
            values.setdefault(name, set()).add(sides[-1])
            continue
        last = sides[-1]
    if sets:
        out = sets[0]
        for s in sets[1:]:
            out = out.union(s)
        return {'set': out}
    if values:
        return {'values': values}
    if last is None:
        raise Unreadable('no answer')
    return {'expr': last}


def sameNumber(a, b, decimals=None):
    try:
        d = sp.N(a - b, 40)
        if decimals is not None:
            return abs(complex(d)) <= 0.5 * 10 ** (-decimals) + 1e-12
        if d == 0:
            return True
        return abs(complex(d)) <= 1e-25 * max(1, abs(complex(sp.N(a, 40))))
    except (TypeError, ValueError):
        return False


def answerDecimals(result, answer):
    """The places a result is rounded to: its own, else those of an answer
    written rounded ("a \\approx 8.96")."""
    places = writtenDecimals(result)
    if places is None and re.search(r'\\approx|≈', answer):
        places = roundedPlaces(answer)
    return places


def roundedPlaces(latex):
    """The places of a value written rounded: its decimals, or none (whole
    units) for "x \\approx 2"; None when it is not written rounded."""
    places = writtenDecimals(latex)
    if places is None and re.search(r'\\approx|≈', latex):
        return 0
    return places


def writtenDecimals(latex):
    places = [len(m) for m in re.findall(r'\d(?:[.,]|\{,\})(\d+)', latex)]
    return max(places) if places else None


def sameExpression(a, b, decimals=None, constant=False):
    """Equal values, or functions equal at many points (up to a constant)."""
    if not (a.free_symbols or b.free_symbols):
        return sameNumber(a, b, decimals)
    diff = sp.simplify(a - b)
    if diff == 0:
        return True
    if constant and not diff.free_symbols:
        return True
    syms = sorted(a.free_symbols | b.free_symbols, key=str)
    points = [sp.Rational(k, 7) + sp.Rational(1, 3) for k in range(1, 12)]
    seen = None
    agreed = 0
    for p in points:
        at = {s: p + i for i, s in enumerate(syms)}
        try:
            v = complex(sp.N(diff.subs(at), 30))
        except (TypeError, ValueError):
            continue
        if v != v or abs(v.imag) > 1e-12:
            continue
        if constant:
            if seen is None:
                seen = v
            elif abs(v - seen) > 1e-9:
                return False
        elif abs(v) > 1e-9:
            return False
        agreed += 1
    return agreed >= 4


def sameAnswer(got, want, decimals=None):
    """Two answers of answerOf() agree."""
    if 'values' in want and 'values' in got:
        if set(want['values']) != set(got['values']):
            return False
        for name, vals in want['values'].items():
            other = got['values'][name]
            if len(vals) != len(other):
                return False
            for v in vals:
                if not any(sameNumber(v, o, decimals) for o in other):
                    return False
        return True
    if 'set' in want or 'set' in got:
        a = want.get('set') if 'set' in want else setOfValues(want)
        b = got.get('set') if 'set' in got else setOfValues(got)
        return a is not None and b is not None and sp.simplify(a.symmetric_difference(b)) == sp.S.EmptySet
    if 'expr' in want and 'expr' in got:
        return sameExpression(got['expr'], want['expr'], decimals)
    if 'expr' in want and 'values' in got and len(got['values']) == 1:
        vals = next(iter(got['values'].values()))
        return len(vals) == 1 and sameExpression(next(iter(vals)), want['expr'], decimals)
    if 'values' in want and 'expr' in got and len(want['values']) == 1:
        vals = next(iter(want['values'].values()))
        return len(vals) == 1 and sameExpression(got['expr'], next(iter(vals)), decimals)
    return False


def setOfValues(answer):
    if 'values' in answer and len(answer['values']) == 1:
        return sp.FiniteSet(*next(iter(answer['values'].values())))
    return None


# ------------------------------------------------------------ what a statement asks

def task(statement):
    """What the statement asks, worked out: ('values', {var: set}), ('set', S),
    ('expr', e, indefinite) or ('equation', equations, variables) (for the
    check of offered values). Raises Unreadable when it cannot tell."""
    symbols = {}
    said = words(statement)
    found = []
    stated = []  # intervals written beside the formulas ("en $[0, 2\\pi)$")
    for f in formulas(statement):
        for piece in pieces(f):
            try:
                found.append((piece, read(piece, symbols)))
            except Unreadable:
                try:
                    stated.append(intervalOf(piece, symbols))
                except Unreadable:
                    pass
                continue
    if not found:
        raise Unreadable('no formula')
    givens = {}
    relations = []
    expressions = []
    definitions = []
    for latex, (sides, rels) in found:
        if re.match(r"^\s*[a-zA-Z]\s*\(\s*[a-z]\s*\)\s*=", latex):
            definitions.append(sides[-1])
            continue
        if len(sides) == 2 and rels == ['='] and isinstance(sides[0], sp.Symbol) and not sides[1].free_symbols:
            givens[sides[0]] = sides[1]
            continue
        if rels:
            relations.append((latex, sides, rels))
        else:
            expressions.append((latex, sides[0]))
    derive = re.search(r'deriv|differentiat', said)
    if derive:
        source = definitions[-1] if definitions else relations[-1][1][-1] if relations else expressions[-1][1]
        free = sorted(source.free_symbols, key=str)
        var = symbols.get('x', free[0] if free else X)
        return ('expr', sp.diff(source, var), False)
    inequalities = [r for r in relations if any(k in ('<', '>', '<=', '>=') for k in r[2])]
    if inequalities:
        latex, sides, rels = inequalities[-1]
        free = set().union(*[s.free_symbols for s in sides])
        if len(free) != 1:
            raise Unreadable('inequality in several letters')
        return ('set', inequalitySet(sides, rels, free.pop()))
    equations = [(s, r) for latex, s, r in relations if r == ['=']]
    if equations:
        subs = {k: v for k, v in givens.items()}
        eqs = [([side.subs(subs) for side in s], r) for s, r in equations]
        free = sorted(set().union(*[side.free_symbols for s, r in eqs for side in s]), key=str)
        if not free:
            raise Unreadable('nothing to solve')
        if len(free) == 1 and len(eqs) == 1 and len(stated) == 1:
            # One unknown in a stated interval: its values there.
            (left, right), _ = eqs[0]
            inside = sp.solveset(sp.simplify(left - right), free[0], domain=stated[0])
            if isinstance(inside, sp.FiniteSet):
                if not inside:
                    return ('set', sp.S.EmptySet, eqs, free)
                return ('values', {str(free[0]).split('_')[0]: set(inside)}, eqs, free)
        solutions = solveEquations(eqs, free)
        values = {}
        for sol in solutions:
            for k, v in sol.items():
                values.setdefault(str(k).split('_')[0], set()).add(sp.nsimplify(v) if v.is_Float else v)
        if not solutions:
            return ('set', sp.S.EmptySet, eqs, free)
        return ('values', values, eqs, free)
    if expressions:
        latex, e = expressions[-1]
        if definitions or isinstance(e, sp.Symbol):
            raise Unreadable('a quantity named, or functions defined')
        e = e.subs(givens)
        indefinite = '\\int' in latex and not re.search(r'\\int\s*_', latex)
        return ('expr', e, indefinite)
    raise Unreadable('no task')


def givensOf(statement):
    """The statement's letters equal to a number (units and degrees read)."""
    out = {}
    for f in formulas(statement):
        for piece in pieces(f):
            try:
                sides, rels = read(piece)
            except Unreadable:
                continue
            if len(sides) == 2 and rels == ['='] and isinstance(sides[0], sp.Symbol) and not sides[1].free_symbols:
                out[str(sides[0])] = sides[1]
    return out


def answerOfTask(t):
    if t[0] == 'values':
        return {'values': t[1]}
    if t[0] == 'set':
        return {'set': t[1]}
    return {'expr': t[1]}


def failingValues(statement, text):
    """Values a text offers for the statement's equation ("x = -1") that do
    not satisfy it as written (undefined there, or unequal)."""
    try:
        t = task(statement)
    except Unreadable:
        return []
    if t[0] not in ('values', 'set') or len(t) < 4:
        return []
    eqs, free = t[2], t[3]
    if len(free) != 1:
        return []
    name = str(free[0])
    out = []
    for f in formulas(text) if '$' in text else []:
        for piece in pieces(f):
            m = re.match(r'^\s*' + re.escape(name) + r'(?:_\{?\d\}?)?\s*=\s*(.+)$', piece)
            if not m:
                continue
            try:
                v = value(m.group(1), {})
            except Unreadable:
                continue
            if v.free_symbols:
                continue
            decimals = writtenDecimals(m.group(1))
            tol = 0.5 * 10 ** (-decimals) * 50 if decimals is not None else None
            if not all(holds(s, r, {free[0]: v}, tol) for s, r in eqs):
                out.append(piece.strip())
    return out


# ------------------------------------------------------------ the form of an exercise

def classes(e, var):
    """The kinds of function in an expression of var: poly, trig, exp, log, root, rational."""
    if not e.has(var):
        return set()
    if e == var:
        return {'poly'}
    inner = lambda a: classes(a, var) - {'poly'}  # noqa: E731 (what a function takes)
    if isinstance(e, (sp.Add, sp.Mul)):
        return set().union(*[classes(a, var) for a in e.args])
    if isinstance(e, sp.exp):
        return {'exp'} | inner(e.args[0])
    if isinstance(e, sp.Pow):
        if not e.base.has(var):
            return {'exp'} | inner(e.exp)
        if e.exp.is_Integer and e.exp > 0:
            return classes(e.base, var)
        if e.exp.is_Integer:
            return {'rational'} | classes(e.base, var)
        return {'root'} | inner(e.base)
    if isinstance(e, sp.log):
        return {'log'} | inner(e.args[0])
    if isinstance(e, sp.Function) and e.func in (sp.sin, sp.cos, sp.tan, sp.cot, sp.sec, sp.csc, sp.asin, sp.acos,
                                                  sp.atan):
        return {'trig'} | inner(e.args[0])
    return set().union(*[classes(a, var) for a in e.args]) if e.args else {'poly'}


def top(e, var):
    """How the expression is built at its top: product, quotient, chain, sum, simple."""
    if isinstance(e, sp.Mul):
        dependent = [a for a in e.args if a.has(var)]
        if len(dependent) >= 2:
            if any(isinstance(a, sp.Pow) and a.exp.is_negative for a in dependent):
                return 'quotient'
            return 'product'
        if dependent:
            return top(dependent[0], var)
    if isinstance(e, sp.Pow) and e.base.has(var) and not e.base.is_Symbol:
        return 'chain'
    if isinstance(e, sp.Function) and e.args and e.args[0].has(var) and not e.args[0].is_Symbol:
        return 'chain'
    if isinstance(e, sp.Add):
        return 'sum'
    return 'simple'


def unevaluated(latex, symbols):
    with sp.evaluate(False):
        try:
            return value(latex, symbols)
        except Unreadable:
            sides, rels = read(latex, symbols)
            return sides[-1]


def shape(statement):
    """The form of an exercise, to compare a practice exercise with its base:
    what it asks and of what kinds of function; none when unread."""
    said = words(statement)
    symbols = {}
    try:
        fs = [p for f in formulas(statement) for p in pieces(f)]
        if not fs:
            return None
        main = fs[-1]
        if re.search(r'deriv|differentiat', said) or '\\frac{d}{d' in main:
            sides, rels = read(main, symbols)
            e = sides[-1]
            var = symbols.get('x') or next(iter(e.free_symbols), X)
            raw = main.split('=')[-1]
            raw_e = unevaluated(raw, {}) if '\\frac{d}{d' not in raw else e
            return ('derivative', top(raw_e, list(raw_e.free_symbols)[0] if raw_e.free_symbols else var),
                    frozenset(classes(e, var)))
        if '\\int' in main:
            p = Parser(main, symbols)
            p.statement()
            e, var, bounds = p.integrals[0]
            return ('integral', bounds is not None, top(e, var), frozenset(classes(e, var)))
        if '\\lim' in main:
            m = re.search(r'\\to\s*([^}]*)\}', main)
            return ('limit', 'infty' in (m.group(1) if m else ''))
        t = task(statement)
        if t[0] in ('values', 'set') and len(t) >= 4:
            eqs, free = t[2], t[3]
            if len(eqs) > 1:
                return ('system', len(eqs))
            e = eqs[0][0][0] - eqs[0][0][1]
            kinds = classes(e, free[0])
            if kinds == {'poly'}:
                degree = sp.Poly(sp.expand(e), free[0]).degree()
                return ('equation', 'degree', min(degree, 3))
            return ('equation', frozenset(kinds))
        if t[0] == 'set':
            return ('inequality',)
        return ('value', 'letters' if t[1].free_symbols else 'number')
    except Exception:  # noqa: B014 (sympy raises many kinds)
        return None
