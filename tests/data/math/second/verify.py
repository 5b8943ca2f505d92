#!/usr/bin/python3
"""Independent sympy check of the B2 math tuning set (check_pages.txt, explain.txt, practice.txt).

Every statement and every student line is read from the .txt files and converted to sympy by the
small LaTeX reader below (no hand-copied formulas of the lines).  The side tables at the end of
this file only say how to read a case (which $...$ segment holds the equation, which lines are
squaring steps, conditions, ...) and give the hand-made answer key, which is itself checked.

Run:  /usr/bin/python3 verify.py      (prints one line per case, a total, exits 1 on any FAIL)
"""
import math
import os
import re
import sys

import sympy as sp
from sympy import Rational, oo, pi, E

HERE = os.path.dirname(os.path.abspath(__file__))

# --------------------------------------------------------------------------- symbols, units

_SYMS = {}


def sym(name):
    if name not in _SYMS:
        _SYMS[name] = sp.Symbol(name, real=True)
    return _SYMS[name]


X = sym('x')
UNITS = {  # SI factor of each unit word used in the set
    'm': 1, 'cm': Rational(1, 100), 'mm': Rational(1, 1000), 'km': 1000,
    's': 1, 'min': 60, 'h': 3600, 'km/h': Rational(1000, 3600), 'm/s': 1,
    'kg': 1, 'g': Rational(1, 1000), 'L': 1, 'L/min': Rational(1, 60),
    'euros': 1, 'pesos': 1,
}
OR_WORDS = {'o', 'ó', 'u', 'or'}
AND_WORDS = {'y', 'and', 'e'}
GREEK = {'alpha', 'beta', 'gamma', 'delta', 'theta', 'phi', 'varphi', 'Delta', 'lambda', 'mu',
         'omega', 'rho', 'sigma', 'tau', 'epsilon'}
FUNCS = {'sin': sp.sin, 'sen': sp.sin, 'cos': sp.cos, 'tan': sp.tan, 'tg': sp.tan,
         'ln': sp.log, 'log': None, 'exp': sp.exp, 'arcsin': sp.asin, 'arccos': sp.acos,
         'arctan': sp.atan, 'arctg': sp.atan}


class ParseError(Exception):
    pass


# --------------------------------------------------------------------------- preprocessing

def preprocess(s):
    s = s.replace('\\dfrac', '\\frac').replace('\\tfrac', '\\frac')
    s = re.sub(r'\\frac\s*\{\s*d\s*\}\s*\{\s*dx\s*\}', r' \\DDX ', s)
    if '\\int' in s:
        s = re.sub(r'(?:\\,|\\;|\\!|\s)*(?:\\mathrm\{d\}|(?<![A-Za-z\\])d)\s*([a-z])(?![A-Za-z])',
                   r' \\DIFF{\1} ', s)
    s = re.sub(r'\\(left|right|bigl|bigr|Bigl|Bigr|biggl|biggr|big|Big|bigg|Bigg)(?![A-Za-z])', '', s)
    s = s.replace('\\lvert', '|').replace('\\rvert', '|').replace('\\vert', '|')
    while True:
        t = re.sub(r'(\d)\\,(\d{3})(?!\d)', r'\1\2', s)
        if t == s:
            break
        s = t
    s = re.sub(r'(\d)\{,\}(\d)', r'\1,\2', s)
    s = re.sub(r'\^\s*\{\s*\\circ\s*\}|\^\s*\\circ|°', r' \\DEG ', s)
    s = s.replace('\\%', ' \\PCT ').replace('%', ' \\PCT ')
    s = s.replace('\\$', ' ').replace('€', ' ').replace('£', ' ')
    s = s.replace('\\{', ' \\SETL ').replace('\\}', ' \\SETR ')
    s = re.sub(r'\\mathbb\s*\{\s*R\s*\}', r' \\REALS ', s)
    s = re.sub(r'\\frac(\d)(\d)', r'\\frac{\1}{\2}', s)
    s = re.sub(r'\\sqrt\s*(\d)', r'\\sqrt{\1}', s)

    def text_repl(m):
        c = m.group(2).strip()
        if c == '':
            return ' '
        if c in OR_WORDS:
            return ' \\OR '
        if c in AND_WORDS:
            return ' \\AND '
        if c in UNITS:
            return ' \\UNIT{%s} ' % c
        raise ParseError('unknown \\text content: %r' % c)
    s = re.sub(r'\\(text|mathrm|textrm|mbox)\s*\{([^{}]*)\}', text_repl, s)
    s = re.sub(r'\\(,|;|:|!|quad|qquad)(?![A-Za-z])|~|\\ ', ' ', s)
    return s


_TOKRE = re.compile(r'\s+|\\UNIT\{([^}]*)\}|\\DIFF\{([a-z])\}|\\([A-Za-z]+)|(\d+(?:\.\d+|,\d+)?)'
                    r'|(<=|>=|!=)|(.)', re.S)


def tokenize(s):
    s = preprocess(s)
    toks = []
    pos = 0
    while pos < len(s):
        m = _TOKRE.match(s, pos)
        pos = m.end()
        unit, diff, cmd, num, rel2, ch = m.groups()
        if unit is not None:
            toks.append(('unit', unit))
        elif diff is not None:
            toks.append(('diff', diff))
        elif cmd is not None:
            toks.append(_command(cmd))
        elif num is not None:
            toks.append(('num', num))
        elif rel2 is not None:
            toks.append(('rel', rel2))
        elif ch is not None:
            if ch.isalpha() and ch.isascii():
                toks.append(('name', ch))
            elif ch in '+-*/^_':
                toks.append(('op', ch))
            elif ch == "'":
                toks.append(('prime', ch))
            elif ch in '([])':
                toks.append(('br', ch))
            elif ch == '{':
                toks.append(('lb', ch))
            elif ch == '}':
                toks.append(('rb', ch))
            elif ch == '|':
                toks.append(('bar', ch))
            elif ch in ',;':
                toks.append(('comma', ch))
            elif ch in '=<>':
                toks.append(('rel', ch))
            elif ch == '$':
                continue
            else:
                raise ParseError('unexpected character %r in %r' % (ch, s))
    return _resolve_brackets(toks)


def _command(c):
    if c == 'frac':
        return ('frac', c)
    if c == 'sqrt':
        return ('sqrt', c)
    if c == 'lim':
        return ('lim', c)
    if c == 'int':
        return ('int', c)
    if c == 'DDX':
        return ('ddx', c)
    if c in FUNCS:
        return ('func', c)
    if c in GREEK:
        return ('name', c)
    if c == 'pi':
        return ('pi', c)
    if c == 'infty':
        return ('inf', c)
    if c in ('cdot', 'times', 'ast'):
        return ('op', '*')
    if c == 'div':
        return ('op', '/')
    if c in ('le', 'leq', 'leqslant'):
        return ('rel', '<=')
    if c in ('ge', 'geq', 'geqslant'):
        return ('rel', '>=')
    if c in ('ne', 'neq'):
        return ('rel', '!=')
    if c == 'approx':
        return ('rel', '~~')
    if c == 'lt':
        return ('rel', '<')
    if c == 'gt':
        return ('rel', '>')
    if c == 'in':
        return ('rel', 'in')
    if c in ('Rightarrow', 'implies', 'Longrightarrow', 'iff', 'Leftrightarrow'):
        return ('imp', c)
    if c == 'to':
        return ('to', c)
    if c == 'cup':
        return ('cup', c)
    if c == 'cap':
        return ('cap', c)
    if c in ('emptyset', 'varnothing'):
        return ('empty', c)
    if c == 'REALS':
        return ('reals', c)
    if c == 'SETL':
        return ('setl', c)
    if c == 'SETR':
        return ('setr', c)
    if c == 'DEG':
        return ('deg', c)
    if c == 'PCT':
        return ('pct', c)
    if c in ('OR', 'vee', 'lor'):
        return ('conj', 'or')
    if c in ('AND', 'wedge', 'land'):
        return ('conj', 'and')
    if c == 'pm':
        raise ParseError('\\pm must be expanded before tokenizing')
    raise ParseError('unknown command \\%s' % c)


_OPERAND_END = ('num', 'name', 'pi', 'inf', 'deg', 'pct', 'unit', 'prime', 'close', 'rb', 'bar', 'setr')


def _resolve_brackets(toks):
    """Turn the raw '(' '[' ']' ')' into open/close tokens; ']' where an operand is expected opens
    an interval (]a, b[), '[' closes an interval that already holds a comma."""
    out = []
    stack = []  # [char, comma_seen]
    for t in toks:
        prev = out[-1] if out else None
        if t[0] == 'br':
            ch = t[1]
            if ch == '(':
                stack.append(['(', False])
                out.append(('open', '('))
            elif ch == ')':
                if stack:
                    stack.pop()
                out.append(('close', ')'))
            elif ch == '[':
                if stack and stack[-1][1] and stack[-1][0] in '([]':
                    stack.pop()
                    out.append(('close', '['))
                else:
                    stack.append(['[', False])
                    out.append(('open', '['))
            else:  # ']'
                if prev is None or prev[0] not in _OPERAND_END:
                    stack.append([']', False])
                    out.append(('open', ']'))
                else:
                    if stack:
                        stack.pop()
                    out.append(('close', ']'))
        else:
            if t[0] in ('lb', 'setl'):
                stack.append([t[1], False])
            elif t[0] in ('rb', 'setr'):
                if stack:
                    stack.pop()
            elif t[0] == 'comma' and stack:
                stack[-1][1] = True
            out.append(t)
    return out


# --------------------------------------------------------------------------- context and parser

class Ctx:
    def __init__(self, var='x', si=False):
        self.env = {}        # name -> sympy value
        self.funcs = {}      # name -> (Symbol, expr)
        self.bound = set()   # names whose value is the problem's truth
        self.var = var       # differentiation / integration / bracket variable
        self.solve_var = None  # in solve mode: subscripted names x_1 -> x
        self.si = si
        self.free = set()    # names allowed to stay free
        self.perturb = None  # index of the decimal literal to move by one unit in the last digit


class Item:
    def __init__(self, kind, val, span, bound):
        self.kind = kind   # 'expr' | 'set' | 'tuple'
        self.val = val
        self.span = span   # (start, end) token indices, or None
        self.bound = bound


class Parser:
    def __init__(self, toks, ctx):
        self.t = toks
        self.i = 0
        self.ctx = ctx
        self.abs_depth = 0
        self.lit = 0          # decimal literal counter
        self.used_bound = False

    # --- helpers
    def peek(self, k=0):
        j = self.i + k
        return self.t[j] if j < len(self.t) else (None, None)

    def take(self):
        tok = self.peek()
        self.i += 1
        return tok

    def expect(self, typ, val=None):
        tok = self.take()
        if tok[0] != typ or (val is not None and tok[1] != val):
            raise ParseError('expected %s %s, got %s' % (typ, val or '', tok))
        return tok

    def at_end(self):
        return self.i >= len(self.t)

    # --- expressions
    def expr(self):
        v = self.term()
        while self.peek()[0] == 'op' and self.peek()[1] in '+-':
            op = self.take()[1]
            w = self.term()
            v = v + w if op == '+' else v - w
        return v

    def term(self):
        v = self.factor()
        while True:
            tok = self.peek()
            if tok[0] == 'op' and tok[1] in '*/':
                self.take()
                w = self.factor()
                v = v * w if tok[1] == '*' else v / w
            elif self.starts_atom(tok):
                v = v * self.power()
            else:
                return v

    def factor(self):
        tok = self.peek()
        if tok[0] == 'op' and tok[1] == '-':
            self.take()
            return -self.factor()
        if tok[0] == 'op' and tok[1] == '+':
            self.take()
            return self.factor()
        return self.power()

    def starts_atom(self, tok):
        typ = tok[0]
        if typ in ('num', 'name', 'func', 'frac', 'sqrt', 'lim', 'int', 'ddx', 'pi', 'inf', 'unit', 'lb'):
            return True
        if typ == 'open':
            return True
        if typ == 'bar':
            return self.abs_depth == 0
        return False

    def power(self):
        v = self.postfix(self.atom())
        if self.peek() == ('op', '^'):
            self.take()
            e = self.script()
            v = v ** e
        while self.peek()[0] in ('deg', 'pct'):
            typ = self.take()[0]
            v = v * (pi / 180 if typ == 'deg' else Rational(1, 100))
        return v

    def postfix(self, v):
        n = 0
        while self.peek()[0] == 'prime':
            self.take()
            n += 1
        if n:
            self.used_bound = True
            v = sp.diff(v, sym(self.ctx.var), n)
        return v

    def script(self):
        tok = self.peek()
        if tok[0] == 'lb':
            self.take()
            v = self.expr()
            self.expect('rb')
            return v
        if tok[0] == 'open' and tok[1] == '(':
            self.take()
            v = self.expr()
            self.expect('close')
            return v
        if tok[0] == 'op' and tok[1] == '-':
            self.take()
            return -self.script()
        if tok[0] in ('num', 'name', 'pi', 'inf'):
            return self.atom()
        raise ParseError('bad script %s' % (tok,))

    def script_text(self):
        tok = self.take()
        if tok[0] == 'lb':
            parts = []
            while self.peek()[0] != 'rb':
                parts.append(str(self.take()[1]))
            self.take()
            return ''.join(parts)
        return str(tok[1])

    def number(self, text):
        val = Rational(text.replace(',', '.'))
        if '.' in text or ',' in text:
            d = len(re.split('[.,]', text)[1])
            if self.ctx.perturb == self.lit:
                val = val + Rational(1, 10 ** d)
            self.lit += 1
        return val

    def atom(self):
        tok = self.take()
        typ, val = tok
        if typ == 'num':
            return self.number(val)
        if typ == 'pi':
            return pi
        if typ == 'inf':
            return oo
        if typ == 'unit':
            f = UNITS[val] if self.ctx.si else 1
            return sp.sympify(f)
        if typ == 'name':
            return self.name(val)
        if typ == 'open':
            return self.group(val)
        if typ == 'lb':
            v = self.expr()
            self.expect('rb')
            return v
        if typ == 'bar':
            self.abs_depth += 1
            v = self.expr()
            self.expect('bar')
            self.abs_depth -= 1
            return sp.Abs(v)
        if typ == 'frac':
            a = self.arg_group()
            b = self.arg_group()
            return a / b
        if typ == 'sqrt':
            n = 2
            if self.peek() == ('open', '['):
                self.take()
                n = self.expr()
                self.expect('close')
            a = self.arg_group()
            return sp.sqrt(a) if n == 2 else sp.root(a, n)
        if typ == 'func':
            return self.func(val)
        if typ == 'lim':
            return self.limit()
        if typ == 'int':
            return self.integral()
        if typ == 'ddx':
            a = self.power()
            return sp.diff(a, sym(self.ctx.var))
        raise ParseError('unexpected token %s' % (tok,))

    def arg_group(self):
        if self.peek()[0] == 'lb':
            self.take()
            v = self.expr()
            self.expect('rb')
            return v
        return self.atom()

    def group(self, ch):
        v = self.expr()
        if self.peek()[0] == 'comma':
            vals = [v]
            while self.peek()[0] == 'comma':
                self.take()
                vals.append(self.expr())
            self.expect('close')
            return tuple(vals)
        close = self.expect('close')
        if ch == '[' and close[1] == ']' and self.peek() in (('op', '_'), ('op', '^')):
            lo = hi = None
            for _ in range(2):
                op = self.take()[1]
                if op == '_':
                    lo = self.script()
                else:
                    hi = self.script()
            var = sym(self.ctx.var)
            return v.subs(var, hi) - v.subs(var, lo)
        return v

    def name(self, n):
        if self.peek() == ('op', '_'):
            self.take()
            sub = self.script_text()
            if self.ctx.solve_var and n == self.ctx.solve_var:
                pass  # x_1, x_2 are the unknown itself
            else:
                n = '%s_%s' % (n, sub)
        primes = 0
        while self.peek()[0] == 'prime':
            self.take()
            primes += 1
        if n in self.ctx.funcs and self.peek() == ('open', '('):
            self.take()
            arg = self.expr()
            self.expect('close')
            v, body = self.ctx.funcs[n]
            if primes:
                body = sp.diff(body, v, primes)
            self.used_bound = True
            return body.subs(v, arg)
        if n in self.ctx.funcs:
            v, body = self.ctx.funcs[n]
            self.used_bound = True
            return sp.diff(body, v, primes) if primes else body
        if n == 'e' and n not in self.ctx.env:
            if primes:
                raise ParseError("e'")
            return E
        if n in self.ctx.env:
            val = self.ctx.env[n]
            if n in self.ctx.bound or primes:
                self.used_bound = True
            return sp.diff(val, sym(self.ctx.var), primes) if primes else val
        if primes:
            raise ParseError("derivative of unknown name %s" % n)
        return sym(n)

    def func(self, fname):
        powr = None
        base = None
        while self.peek()[0] == 'op' and self.peek()[1] in '^_':
            op = self.take()[1]
            if op == '^':
                powr = self.script()
            else:
                base = self.script()
        tok = self.peek()
        if tok[0] == 'open':
            self.take()
            a = self.group(tok[1])
        elif tok[0] == 'lb':
            self.take()
            a = self.expr()
            self.expect('rb')
        else:
            a = self.simple_arg()
        if fname == 'log':
            v = sp.log(a, base if base is not None else 10)
        elif fname == 'ln':
            v = sp.log(a)
        else:
            v = FUNCS[fname](a)
        return v ** powr if powr is not None else v

    def simple_arg(self):
        v = None
        while self.peek()[0] in ('num', 'name', 'pi', 'frac', 'sqrt', 'lb', 'unit'):
            f = self.power()
            v = f if v is None else v * f
        if v is None:
            raise ParseError('function without argument at %s' % (self.peek(),))
        return v

    def limit(self):
        self.expect('op', '_')
        self.expect('lb')
        var = self.take()
        if var[0] != 'name':
            raise ParseError('limit variable')
        self.expect('to')
        point = self.expr()
        self.expect('rb')
        body = self.expr()
        return sp.limit(body, sym(var[1]), point)

    def integral(self):
        lo = hi = None
        while self.peek()[0] == 'op' and self.peek()[1] in '_^':
            op = self.take()[1]
            if op == '_':
                lo = self.script()
            else:
                hi = self.script()
        body = self.expr()
        d = self.expect('diff')
        return sp.integrate(body, (sym(d[1]), lo, hi))

    # --- sets
    def set_expr(self):
        s = self.set_term()
        while self.peek()[0] in ('cup', 'cap'):
            op = self.take()[0]
            t = self.set_term()
            s = sp.Union(s, t) if op == 'cup' else sp.Intersection(s, t)
        return s

    def set_term(self):
        tok = self.take()
        if tok[0] == 'setl':
            vals = []
            if self.peek()[0] != 'setr':
                vals.append(self.expr())
                while self.peek()[0] == 'comma':
                    self.take()
                    vals.append(self.expr())
            self.expect('setr')
            return sp.FiniteSet(*vals)
        if tok[0] == 'empty':
            return sp.S.EmptySet
        if tok[0] == 'reals':
            return sp.S.Reals
        if tok[0] == 'open':
            lo = self.expr()
            self.expect('comma')
            hi = self.expr()
            close = self.expect('close')
            return sp.Interval(lo, hi, tok[1] in '(]', close[1] in ')[')
        raise ParseError('not a set: %s' % (tok,))

    def looks_like_set(self):
        tok = self.peek()
        if tok[0] in ('setl', 'empty', 'reals'):
            return True
        if tok[0] != 'open' or self.ctx.solve_var is None:
            return False
        depth = 0
        comma = False
        for j in range(self.i, len(self.t)):
            typ = self.t[j][0]
            if typ in ('open', 'lb', 'setl'):
                depth += 1
            elif typ in ('close', 'rb', 'setr'):
                depth -= 1
                if depth == 0:
                    nxt = self.t[j + 1][0] if j + 1 < len(self.t) else None
                    return comma and nxt in (None, 'cup', 'cap', 'rel', 'comma', 'conj', 'imp')
            elif typ == 'comma' and depth == 1:
                comma = True
        return False

    def item(self, want_set):
        start = self.i
        self.used_bound = False
        if want_set or self.looks_like_set():
            v = self.set_expr()
            return Item('set', v, (start, self.i), False)
        v = self.expr()
        kind = 'tuple' if isinstance(v, tuple) else 'expr'
        return Item(kind, v, (start, self.i), self.used_bound)


# --------------------------------------------------------------------------- lines

NO_SOLUTION = re.compile(r'no (real )?solutions?|sin soluci[oó]n|no tiene soluci[oó]n|no hay soluci[oó]n', re.I)


def has_words(s):
    t = re.sub(r'\\(text|mathrm|textrm|mbox|operatorname)\s*\{[^{}]*\}', ' ', s)
    t = re.sub(r'\\[A-Za-z]+', ' ', t)
    return re.search(r'[A-Za-zÀ-ÿñÑ]{3,}', t) is not None


def split_words(line):
    """(words, math): words then math are separated by the last ': '."""
    line = line.strip()
    k = line.rfind(': ')
    if k >= 0:
        return line[:k], line[k + 2:].strip()
    if has_words(line):
        return line, ''
    return '', line


def expand_pm(s):
    if '\\pm' in s:
        return [s.replace('\\pm', '+'), s.replace('\\pm', '-')]
    return [s]


def split_top(toks, kinds):
    """Split a token list at depth 0 on tokens whose type is in kinds; returns [(sep, toks)]."""
    parts = []
    cur = []
    sep = None
    depth = 0
    for t in toks:
        if t[0] in ('open', 'lb', 'setl'):
            depth += 1
        elif t[0] in ('close', 'rb', 'setr'):
            depth -= 1
        if depth == 0 and t[0] in kinds and not (t[0] == 'bar'):
            parts.append((sep, cur))
            sep = t
            cur = []
            continue
        cur.append(t)
    parts.append((sep, cur))
    return parts


class Chain:
    """One piece of a line: items joined by relations."""

    def __init__(self, items, rels, toks, ctx):
        self.items = items
        self.rels = rels
        self.toks = toks
        self.ctx = ctx


def parse_chain(toks, ctx):
    p = Parser(toks, ctx)
    items = []
    rels = []
    if p.peek()[0] == 'rel':
        items.append(None)  # continuation: filled by the caller
    else:
        items.append(p.item(False))
    while p.peek()[0] == 'rel':
        r = p.take()[1]
        rels.append(r)
        items.append(p.item(r == 'in'))
    if not p.at_end():
        raise ParseError('trailing tokens %s' % (p.t[p.i:],))
    return Chain(items, rels, toks, ctx)


def parse_math(math, ctx):
    """math text -> list of alternatives (for \\pm) of list of sub-lines of list of (conj, Chain)."""
    alts = []
    for s in expand_pm(math):
        toks = tokenize(s)
        subs = []
        for _, sub in split_top(toks, ('imp',)):
            pieces = []
            for sep, pt in split_top(sub, ('comma', 'conj')):
                conj = None if sep is None else ('comma' if sep[0] == 'comma' else sep[1])
                pieces.append((conj, pt))
            subs.append(pieces)
        alts.append(subs)
    return alts


def item_tol(item, ctx, point=None):
    """Allowed error of an item written with rounded decimals: the sum over its decimal literals of
    the change caused by moving that literal by one unit in its last digit."""
    if item is None or item.span is None or item.kind != 'expr':
        return 0
    toks = item_toks(item)
    n = sum(1 for t in toks if t[0] == 'num' and ('.' in t[1] or ',' in t[1]))
    if n == 0:
        return 0
    base = item.val
    total = 0
    saved_si = ctx.si
    ctx.si = getattr(item, 'si', ctx.si)
    for k in range(n):
        ctx.perturb = k
        try:
            v = Parser(toks, ctx).expr()
        finally:
            ctx.perturb = None
            ctx.si = saved_si if k == n - 1 else ctx.si
        d = v - base
        if point:
            d = d.subs(point)
        total += abs(complex(sp.N(d, 30)))
    return total


def item_toks(item):
    return item.toks


def int_literal_only(item):
    return item is not None and item.kind == 'expr' and len(item.toks) == 1 and item.toks[0][0] == 'num' \
        and '.' not in item.toks[0][1] and ',' not in item.toks[0][1]


def attach_toks(chain):
    for it in chain.items:
        if it is not None and it.span is not None:
            it.toks = chain.toks[it.span[0]:it.span[1]]
            it.si = chain.ctx.si


# --------------------------------------------------------------------------- numeric relations

SAMPLES = {
    'x': [Rational(37, 100), Rational(83, 100), Rational(141, 100), Rational(229, 100), Rational(307, 100)],
    'y': [Rational(17, 10), Rational(6, 10), Rational(29, 10), Rational(12, 10), Rational(45, 100)],
    'a': [Rational(13, 10), Rational(7, 10), Rational(21, 10), Rational(33, 10), Rational(9, 10)],
}


def sample_points(exprs, free):
    syms = set()
    for e in exprs:
        if isinstance(e, sp.Basic):
            syms |= e.free_symbols
    for s in syms:
        if s.name not in free:
            raise ParseError('unexpected free symbol %s' % s)
    if not syms:
        return [{}]
    return [{s: SAMPLES[s.name][k] for s in syms} for k in range(5)]


def cnum(e):
    v = complex(sp.N(e, 40))
    return v


def relation_true(rel, a, b, ctx, free):
    """True/False for 'a rel b' (items); identities in free symbols are checked at sample points."""
    va, vb = a.val, b.val
    if rel == 'in':
        raise ParseError('membership in eval mode')
    pts = sample_points([va, vb], free)
    for pt in pts:
        try:
            xa = cnum(va.subs(pt) if pt else va)
            xb = cnum(vb.subs(pt) if pt else vb)
        except (TypeError, ValueError):
            return False
        if any(math.isnan(z.real) or math.isinf(z.real) for z in (xa, xb)):
            return False
        if abs(xa.imag) > 1e-12 or abs(xb.imag) > 1e-12:
            return False
        xa, xb = xa.real, xb.real
        eps = 1e-20 + 1e-24 * max(abs(xa), abs(xb))
        tol = item_tol(b, ctx, pt)  # the written (rounded) result is the right-hand side
        if rel == '~~' and int_literal_only(b):
            tol += 0.5
        if rel in ('=', '~~'):
            ok = abs(xa - xb) <= tol + eps
        elif rel == '!=':
            ok = abs(xa - xb) > tol + 1e-9
        elif rel == '<':
            ok = xa < xb
        elif rel == '>':
            ok = xa > xb
        elif rel == '<=':
            ok = xa <= xb + eps
        elif rel == '>=':
            ok = xa >= xb - eps
        else:
            raise ParseError('relation %s' % rel)
        if not ok:
            return False
    return True


# --------------------------------------------------------------------------- real sets

def to_atoms(s):
    """sympy real set -> (points, intervals) as floats."""
    if s == sp.S.EmptySet:
        return [], []
    if s == sp.S.Reals:
        return [], [(-math.inf, math.inf, True, True)]
    if isinstance(s, sp.FiniteSet):
        pts = []
        for v in s:
            z = complex(sp.N(v, 30))
            if abs(z.imag) < 1e-12:
                pts.append(z.real)
        return pts, []
    if isinstance(s, sp.Interval):
        return [], [(float(s.start), float(s.end), bool(s.left_open), bool(s.right_open))]
    if isinstance(s, sp.Union):
        pts, ivs = [], []
        for a in s.args:
            p, i = to_atoms(a)
            pts += p
            ivs += i
        return pts, ivs
    if isinstance(s, sp.Complement) and s.args[0] == sp.S.Reals and isinstance(s.args[1], sp.FiniteSet):
        cut = sorted(float(v) for v in s.args[1])
        edges = [-math.inf] + cut + [math.inf]
        return [], [(edges[k], edges[k + 1], True, True) for k in range(len(edges) - 1)]
    raise ParseError('cannot read set %s' % (s,))


class RSet:
    def __init__(self, s, tol=0.0):
        self.sym = s
        self.pts, self.ivs = to_atoms(s)
        self.tol = float(tol)

    @staticmethod
    def of(pts, ivs=(), tol=0.0):
        r = RSet(sp.S.EmptySet, tol)
        r.pts, r.ivs = list(pts), list(ivs)
        return r

    def contains(self, p, tol):
        if any(abs(p - q) <= tol for q in self.pts):
            return True
        exact = tol <= 1e-9
        for lo, hi, lo_open, hi_open in self.ivs:
            if lo + 1e-9 < p < hi - 1e-9:
                return True
            if abs(p - lo) <= max(tol, 1e-9) and (not lo_open or not exact):
                return True
            if abs(p - hi) <= max(tol, 1e-9) and (not hi_open or not exact):
                return True
        return False

    def __repr__(self):
        parts = ['%.6g' % p for p in sorted(self.pts)]
        for lo, hi, a, b in self.ivs:
            parts.append('%s%.6g, %.6g%s' % ('(' if a else '[', lo, hi, ')' if b else ']'))
        return '{' + ' u '.join(parts) + '}' if parts else '{}'


def merged(r):
    ivs = sorted(r.ivs)
    out = []
    for iv in ivs:
        if out and (iv[0] < out[-1][1] or (iv[0] == out[-1][1] and not (iv[2] and out[-1][3]))):
            lo, hi, lo_open, hi_open = out[-1]
            if iv[1] > hi or (iv[1] == hi and not iv[3]):
                hi, hi_open = iv[1], iv[3]
            out[-1] = (lo, hi, lo_open, hi_open)
        else:
            out.append(iv)
    return out


def subset(A, B, extra=0.0):
    """A within B (points with tolerance; each interval of A inside one merged interval of B)."""
    tol = max(A.tol + B.tol + extra, 1e-9)
    for p in A.pts:
        if not B.contains(p, tol):
            return False
    bivs = merged(B)

    def end_ok(a, a_open, b, b_open, outward):
        if math.isinf(a) or math.isinf(b):
            return a == b or (math.isinf(b) and not math.isinf(a) and outward(b, a))
        if outward(b, a) and abs(a - b) > tol:
            return True
        if abs(a - b) <= tol:
            return (not b_open) or a_open or any(abs(q - a) <= tol for q in B.pts)
        return False

    for lo, hi, lo_open, hi_open in merged(A):
        if not any(end_ok(lo, lo_open, blo, blo_open, lambda b, a: b < a) and
                   end_ok(hi, hi_open, bhi, bhi_open, lambda b, a: b > a)
                   for blo, bhi, blo_open, bhi_open in bivs):
            return False
    return True


def set_equal(A, B):
    return subset(A, B) and subset(B, A)


def union(A, B):
    r = RSet.of(A.pts + B.pts, A.ivs + B.ivs, max(A.tol, B.tol))
    return r


def intersect(A, B):
    """Intersection for the shapes used here (intervals with intervals, points with anything)."""
    pts = [p for p in A.pts if B.contains(p, 1e-9)] + [p for p in B.pts if A.contains(p, 1e-9)]
    ivs = []
    for a in A.ivs:
        for b in B.ivs:
            lo = max(a[0], b[0])
            hi = min(a[1], b[1])
            lo_open = (a[2] if a[0] == lo else False) or (b[2] if b[0] == lo else False)
            hi_open = (a[3] if a[1] == hi else False) or (b[3] if b[1] == hi else False)
            if lo < hi:
                ivs.append((lo, hi, lo_open, hi_open))
            elif lo == hi and not lo_open and not hi_open:
                pts.append(lo)
    uniq = []
    for p in pts:
        if not any(abs(p - q) < 1e-9 for q in uniq):
            uniq.append(p)
    return RSet.of(uniq, ivs, max(A.tol, B.tol))


def numeric_roots(f, var, dom):
    """Real roots of f on dom (within [-60, 60]) by a sign-change scan; used only when solveset
    returns a set it cannot make explicit."""
    lo = max(float(dom.inf), -60.0)
    hi = min(float(dom.sup), 60.0)
    fn = sp.lambdify(var, f, modules='math')

    def ev(z):
        try:
            v = fn(z)
        except (ValueError, ZeroDivisionError, OverflowError):
            return None
        if isinstance(v, complex):
            if abs(v.imag) > 1e-12:
                return None
            v = v.real
        if v != v or abs(v) == math.inf:
            return None
        return v

    n = 24000
    xs = [lo + (hi - lo) * k / n for k in range(n + 1)]
    vs = [ev(z) for z in xs]
    roots = []
    for k in range(n):
        a, b = vs[k], vs[k + 1]
        if a is None or b is None:
            continue
        if a == 0:
            roots.append(xs[k])
        elif a * b < 0:
            l, r = xs[k], xs[k + 1]
            for _ in range(80):
                m = (l + r) / 2
                vm = ev(m)
                if vm is None:
                    break
                if (vm < 0) == (ev(l) < 0):
                    l = m
                else:
                    r = m
            z = (l + r) / 2
            vz = ev(z)
            if vz is not None and abs(vz) < 1e-7:
                roots.append(z)
    out = []
    for z in roots:
        if dom.contains(sp.Float(z)) in (True, sp.true) and not any(abs(z - q) < 1e-7 for q in out):
            out.append(z)
    return out


def solve_rel(a, rel, b, var, dom):
    """Solution set (RSet) of 'a rel b' in var over dom."""
    if rel in ('=', '~~', '!='):
        s = sp.solveset(sp.Eq(a, b), var, dom)
        try:
            r = RSet(s)
        except ParseError:
            r = RSet.of(numeric_roots(a - b, var, dom))
        if rel == '!=':
            return complement(r, dom)
        return r
    R = {'<': sp.Lt, '>': sp.Gt, '<=': sp.Le, '>=': sp.Ge}[rel]
    s = sp.solveset(R(a, b), var, dom)
    return RSet(s)


def complement(r, dom):
    return RSet(sp.Complement(dom, sp.FiniteSet(*r.pts)))


# --------------------------------------------------------------------------- statement helpers

def segments(S):
    return [m.group(1) for m in re.finditer(r'(?<!\\)\$(.+?)(?<!\\)\$', S)]


def stmt_math(S, src):
    if src == 'tail':
        return S.split(':', 1)[1].strip()
    return segments(S)[src]


def single_chain(text, ctx):
    alts = parse_math(text, ctx)
    if len(alts) != 1 or len(alts[0]) != 1 or len(alts[0][0]) != 1:
        raise ParseError('not a single relation: %s' % text)
    ch = parse_chain(alts[0][0][0][1], ctx)
    attach_toks(ch)
    return ch


def bind_statement(S, ctx, skip=()):
    """Bind 'name = value' and 'f(x) = ...' segments of the statement."""
    for k, seg in enumerate(segments(S)):
        if k in skip:
            continue
        m = re.match(r'^\s*([a-zA-Z])\s*\(\s*([a-z])\s*\)\s*=(.*)$', seg)
        if m:
            v = sym(m.group(2))
            body = Parser(tokenize(m.group(3)), ctx).expr()
            ctx.funcs[m.group(1)] = (v, body)
            ctx.bound.add(m.group(1))
            continue
        m = re.match(r'^\s*(\\?[A-Za-z]+)\s*=(.*)$', seg)
        if m and (len(m.group(1)) == 1 or m.group(1)[1:] in GREEK):
            name = m.group(1).lstrip('\\')
            try:
                val = Parser(tokenize(m.group(2)), ctx).expr()
            except ParseError:
                continue
            ctx.env[name] = val
            ctx.bound.add(name)


def parse_set_text(text, ctx):
    """'\\{1, 2\\}', '(-\\infty, 3]', 'x = 1 ; x = 2', 'x \\le 2' -> RSet."""
    p = Parser(tokenize(text), ctx)
    if p.looks_like_set() or p.peek()[0] in ('setl', 'empty', 'reals', 'open'):
        try:
            s = p.set_expr()
            if p.at_end():
                return RSet(s)
        except ParseError:
            pass
    raise ParseError('not a set literal: %s' % text)


def eval_float(e):
    z = complex(sp.N(e, 30))
    if abs(z.imag) > 1e-12:
        raise ValueError('complex')
    return z.real


def holds(lhs, rel, rhs, var, val):
    """Does the original relation hold (and is it defined) at var = val?"""
    try:
        a = complex(sp.N(lhs.subs(var, val), 40))
        b = complex(sp.N(rhs.subs(var, val), 40))
    except (TypeError, ValueError, ZeroDivisionError):
        return False
    for z in (a, b):
        if z != z or abs(z) == math.inf or abs(z.imag) > 1e-15:
            return False
    a, b = a.real, b.real
    return {'=': abs(a - b) < 1e-12 * (1 + abs(a)), '<': a < b, '>': a > b,
            '<=': a <= b + 1e-15, '>=': a >= b - 1e-15}[rel]


# --------------------------------------------------------------------------- solve mode

class SolveCase:
    """Lines of a one-unknown problem are read as solution sets and compared with the previous line."""

    def __init__(self, case, form):
        self.case = case
        self.form = form
        self.ctx = Ctx('x')
        self.ctx.solve_var = 'x'
        self.var = X
        self.log = []

    def fail(self, msg):
        raise CheckFail(msg)

    def setup(self):
        form, S = self.form, self.case['S']
        ctx = self.ctx
        skip = [form['eq']] if isinstance(form.get('eq'), int) else []
        if 'domain' in form:
            skip.append(form['domain'])
        bind_statement(S, ctx, skip)
        self.D = sp.S.Reals
        if 'domain' in form:
            dch = single_chain(stmt_math(S, form['domain']), ctx)
            self.D = chain_to_symset(dch, self.var)
        self.Dr = RSet(self.D)
        self.subst = None
        if 'subst' in form:
            tname, texpr = form['subst']
            self.subst = (sym(tname), Parser(tokenize(texpr), ctx).expr())
        # the original problem
        if form.get('eq') is not None:
            self.orig = single_chain(stmt_math(S, form['eq']), ctx)
        else:
            self.orig = single_chain(form['model'], ctx)
        if len(self.orig.rels) != 1:
            self.fail('statement is not one relation')
        self.olhs, self.orel, self.orhs = self.orig.items[0].val, self.orig.rels[0], self.orig.items[1].val
        self.star = parse_set_text(form['sol'], ctx)
        self.check_answer_key()

    def check_answer_key(self):
        """The hand answer key must be what the statement gives."""
        v = self.var
        computed = self.symbolic_set(self.olhs, self.orel, self.orhs)
        if not set_equal(computed, self.star):
            self.fail('answer key %s differs from the statement\'s solution set %s' % (self.star, computed))
        exact = list(self.star.sym) if isinstance(self.star.sym, sp.FiniteSet) else []
        for p in exact:
            if not holds(self.olhs, self.orel, self.orhs, v, p):
                self.fail('key value %s does not satisfy the statement' % p)
        for d in self.form.get('drop', []):
            dv = Parser(tokenize(d), self.ctx).expr()
            if holds(self.olhs, self.orel, self.orhs, v, dv):
                self.fail('dropped candidate %s satisfies the statement' % d)
        self.log.append('key %s ok' % self.star)

    def symbolic_set(self, a, rel, b):
        r = solve_rel(a, rel, b, self.var, self.D)
        r.sym = None
        return intersect(r, self.Dr) if self.D != sp.S.Reals else r

    # ---- one piece -> ('set', RSet) | ('truth', bool) | ('def', bool) | ('fresh', name)
    def piece(self, chain, prev_last):
        ctx = self.ctx
        items, rels = chain.items, chain.rels
        if items[0] is None:
            self.fail('continuation line in solve mode')
        # fresh definition:  Delta = ..., a = 2
        if rels and rels[0] == '=' and items[0].kind == 'expr' and isinstance(items[0].val, sp.Symbol) \
                and items[0].val.name not in ('x', 't', 'k', 'S') and len(chain.items[0].toks) <= 3 \
                and not self.has_unknown(items[1].val):
            name = items[0].val.name
            ctx.env[name] = items[1].val
            rest = Chain(items[1:], rels[1:], chain.toks, ctx)
            return ('truth', all(relation_true(r, a, b, ctx, set()) for a, r, b in zip(rest.items, rest.rels, rest.items[1:])))
        # S = set
        if rels == ['='] and items[1].kind == 'set':
            return ('set', RSet(items[1].val))
        if not rels:
            it = items[0]
            if it.kind == 'set':
                return ('set', RSet(it.val))
            return ('bare', it.val)
        # t = 2^x definition of the substitution
        if self.subst is not None and rels == ['='] and items[0].val == self.subst[0] \
                and isinstance(items[1].val, sp.Basic) and X in items[1].val.free_symbols:
            ok = sp.simplify(items[1].val - self.subst[1]) == 0
            return ('def', ok)
        if not any(self.has_unknown(it.val) for it in items if it.kind == 'expr'):
            return ('truth', all(relation_true(r, a, b, ctx, set()) for a, r, b in zip(items, rels, items[1:])))
        return ('set', self.chain_set(items, rels))

    def has_unknown(self, v):
        if not isinstance(v, sp.Basic):
            return False
        names = {s.name for s in v.free_symbols}
        return bool(names & {'x', 't', 'k'})

    def chain_set(self, items, rels):
        ctx = self.ctx
        names = set()
        for it in items:
            if it.kind == 'expr':
                names |= {s.name for s in it.val.free_symbols}
        bad = names - {'x', 't', 'k'}
        if bad:
            self.fail('unknown names %s' % bad)
        if 'k' in names:
            out = RSet.of([])
            for kv in range(-6, 7):
                sub = [Item(it.kind, it.val.subs(sym('k'), kv) if it.kind == 'expr' else it.val, it.span, it.bound)
                       for it in items]
                for it, orig in zip(sub, items):
                    it.toks = getattr(orig, 'toks', [])
                out = union(out, self.chain_set(sub, rels))
            return intersect(out, self.Dr)
        uses_t = 't' in names
        var = sym('t') if uses_t else self.var
        dom = sp.S.Reals if uses_t else self.D
        res = None
        tol = 0.0
        for a, r, b in zip(items, rels, items[1:]):
            if r == 'in':
                if a.val != var:
                    self.fail('membership of an expression')
                s = RSet(sp.Intersection(b.val, dom))
            elif not (self.has_unknown(a.val) or self.has_unknown(b.val)):
                s = RSet(dom) if relation_true(r, a, b, ctx, set()) else RSet.of([])
            else:
                s = solve_rel(a.val, '=' if r == '~~' else r, b.val, var, dom)
                if r == '~~':  # x \approx 2.27: the set is known to the last written digit
                    if a.val != var:
                        self.fail('approximation of an expression in the unknown')
                    tol += item_tol(b, ctx) + (0.5 if int_literal_only(b) else 0)
            res = s if res is None else intersect(res, s)
        res.tol = tol
        if uses_t:
            pts = []
            if res.ivs:
                self.fail('interval in the substitution variable')
            for tv in res.pts:
                xs = solve_rel(self.subst[1], '=', sp.nsimplify(tv), self.var, self.D)
                pts += xs.pts
            res = RSet.of(pts, [], tol)
        return res

    # ---- a whole line -> list of sub-line results
    def line_results(self, math_text):
        alts = parse_math(math_text, self.ctx)
        per_alt = []
        for subs in alts:
            res_subs = []
            for pieces in subs:
                acc = None
                truths = []
                for conj, ptoks in pieces:
                    ch = parse_chain(ptoks, self.ctx)
                    attach_toks(ch)
                    kind, val = self.piece(ch, None)
                    if kind in ('truth', 'def'):
                        truths.append(val)
                        continue
                    if kind == 'bare':
                        val = RSet(sp.FiniteSet(val))
                    if acc is None:
                        acc = val
                    elif conj == 'and' and (acc.ivs or val.ivs):
                        acc = intersect(acc, val)
                    else:
                        acc = union(acc, val)
                res_subs.append((acc, all(truths)))
            per_alt.append(res_subs)
        if len(per_alt) == 1:
            return per_alt[0]
        # \pm: the two readings give the union, sub-line by sub-line
        out = []
        for k in range(len(per_alt[0])):
            sets = [alt[k][0] for alt in per_alt]
            acc = sets[0]
            for s in sets[1:]:
                acc = union(acc, s) if (acc is not None and s is not None) else acc
            out.append((acc, all(alt[k][1] for alt in per_alt)))
        return out

    def crit_set(self, expr):
        num, den = sp.fraction(sp.together(expr))
        pts = solve_rel(num, '=', 0, self.var, sp.S.Reals).pts + solve_rel(den, '=', 0, self.var, sp.S.Reals).pts
        return RSet.of(pts)

    def excl_set(self):
        e = self.olhs - self.orhs
        pts = []
        for pw in e.atoms(sp.Pow):
            if pw.exp.is_negative:
                pts += solve_rel(pw.base, '=', 0, self.var, sp.S.Reals).pts
        return RSet.of(pts)

    def run(self):
        self.setup()
        case, form = self.case, self.form
        W, E = case['W'], case['E']
        hints = form.get('hints', {})
        # pass 1: results of every line
        results = []
        prev_expr = self.olhs - self.orhs
        for i, line in enumerate(W):
            words, math_text = split_words(line)
            if not math_text:
                if NO_SOLUTION.search(words):
                    results.append([(RSet.of([]), True)])
                else:
                    results.append(None)
                continue
            try:
                r = self.line_results(math_text)
            except ParseError as ex:
                self.fail('line %d unreadable: %s' % (i, ex))
            results.append(r)
        set_lines = [i for i, r in enumerate(results)
                     if r and any(s is not None for s, _ in r) and hints.get(i) not in ('cond', 'crit', 'excl')]
        if not set_lines:
            self.fail('no line gives a solution set')
        final = set_lines[-1]
        # pass 2: rules
        S_prev = self.star
        verdict = {}
        group_base = None
        group_union = None
        for i, r in enumerate(results):
            after = E is not None and i > E
            hint = hints.get(i)
            why = []
            if r is None:
                verdict[i] = (True, 'words')
                continue
            if hint == 'part' and group_base is None:
                group_base = S_prev
                group_union = RSet.of([])
            base = group_base if hint == 'part' else S_prev
            cur = base
            for s, truth in r:
                if not truth:
                    why.append('false numeric or definition step')
                if s is None:
                    continue
                if hint == 'cond':
                    C = parse_set_text(form['cond'], self.ctx)
                    if not set_equal(s, C):
                        why.append('condition %s is not %s' % (s, C))
                    continue
                if hint == 'crit':
                    C = self.crit_set(prev_expr)
                    if not set_equal(s, C):
                        why.append('critical values %s, expected %s' % (s, C))
                    continue
                if hint == 'excl':
                    C = self.excl_set()
                    if not set_equal(s, C):
                        why.append('excluded values %s, expected %s' % (s, C))
                    continue
                if set_equal(s, self.Dr) and not set_equal(cur, self.Dr):
                    continue  # an identity written as a remark (9^x = (3^x)^2)
                if hint == 'widen':
                    if not subset(cur, s):
                        why.append('squaring/clearing step lost solutions: %s does not contain %s' % (s, cur))
                else:
                    if not subset(s, cur):
                        why.append('%s is not within the previous set %s' % (s, cur))
                if not after and hint != 'part' and not subset(self.star, s):
                    why.append('true solutions %s not all in %s' % (self.star, s))
                cur = s
            if hint == 'part':
                group_union = union(group_union, cur)
                if hints.get(i + 1) != 'part':
                    if not after and not subset(self.star, group_union):
                        why.append('the cases give %s, missing solutions of %s' % (group_union, self.star))
                    S_prev = group_union
                    group_base = None
            elif hint not in ('cond', 'crit', 'excl'):
                S_prev = cur
            if i == final and not after and not set_equal(cur, self.star):
                why.append('final answer %s differs from the solution set %s' % (cur, self.star))
            if i == final and after and set_equal(cur, self.star):
                why.append('the planted error does not reach the final answer')
            verdict[i] = (not why, '; '.join(why) or 'ok')
        return verdict


def chain_to_symset(ch, var):
    """Domain segment such as 0 \\le x < 2\\pi, or x \\in [0, 360), or a bare interval."""
    if not ch.rels:
        return ch.items[0].val
    res = sp.S.Reals
    for a, r, b in zip(ch.items, ch.rels, ch.items[1:]):
        if r == 'in':
            res = sp.Intersection(res, b.val)
        else:
            R = {'<': sp.Lt, '>': sp.Gt, '<=': sp.Le, '>=': sp.Ge}[r]
            res = sp.Intersection(res, sp.solveset(R(a.val, b.val), var, sp.S.Reals))
    return res


class CheckFail(Exception):
    pass


# --------------------------------------------------------------------------- eval mode

class EvalCase:
    """Lines are chains of equalities/approximations between known quantities (or identities in x)."""

    def __init__(self, case, form):
        self.case = case
        self.form = form
        self.ctx = Ctx(form.get('dvar', 'x'))
        self.free = set(form.get('free', ['x']))

    def run(self):
        case, form, ctx = self.case, self.form, self.ctx
        S = case['S']
        bind_statement(S, ctx, [form['expr']] if 'expr' in form else [])
        for name, latex in form.get('truth', {}).items():
            ctx.env[name] = Parser(tokenize(latex), ctx).expr()
            ctx.bound.add(name)
        last = None
        if 'expr' in form:
            ch = single_chain(stmt_math(S, form['expr']), ctx)
            last = ch.items[0]
            last.bound = True
        ans = None
        if form.get('ans') is not None:
            ans = Parser(tokenize(form['ans']), ctx).expr()
            if 'ans_check' in form:  # the answer key must equal what sympy computes for the statement
                comp = Parser(tokenize(form['ans_check']), ctx).expr()
                a_it, c_it = Item('expr', ans, None, False), Item('expr', comp, None, False)
                if not relation_true('=', a_it, c_it, ctx, self.free):
                    raise CheckFail('answer key %s differs from sympy %s' % (ans, comp))
            if last is not None and not relation_true('=', Item('expr', ans, None, False), last, ctx, self.free):
                raise CheckFail('answer key %s differs from the statement\'s value %s' % (ans, short(last.val)))
        E = case['E']
        hints = form.get('hints', {})
        verdict = {}
        final_item = None
        for i, line in enumerate(case['W']):
            words, math_text = split_words(line)
            if not math_text:
                verdict[i] = (True, 'words')
                continue
            ctx.si = hints.get(i) == 'si'
            after = E is not None and i > E
            why = []
            try:
                alts = parse_math(math_text, ctx)
            except ParseError as ex:
                raise CheckFail('line %d unreadable: %s' % (i, ex))
            for subs in alts:
                for pieces in subs:
                    for conj, ptoks in pieces:
                        try:
                            ch = parse_chain(ptoks, ctx)
                        except ParseError as ex:
                            raise CheckFail('line %d unreadable: %s' % (i, ex))
                        attach_toks(ch)
                        items = list(ch.items)
                        if items[0] is None:
                            if last is None:
                                raise CheckFail('line %d continues nothing' % i)
                            items[0] = last
                        rels = ch.rels
                        first = items[0]
                        if rels and rels[0] == '=' and first is not None and first.kind == 'expr' \
                                and isinstance(first.val, sp.Symbol) and first.val.name not in self.free \
                                and first.val.name not in ctx.env and len(getattr(first, 'toks', [])) <= 3:
                            ctx.env[first.val.name] = items[1].val   # the student names a quantity
                            items, rels = items[1:], rels[1:]
                        for a, r, b in zip(items, rels, items[1:]):
                            bound = a.bound or b.bound
                            if after and bound:
                                continue
                            try:
                                ok = relation_true(r, a, b, ctx, self.free)
                            except ParseError as ex:
                                raise CheckFail('line %d: %s' % (i, ex))
                            if not ok:
                                why.append('false: %s %s %s' % (short(a.val), r, short(b.val)))
                        last = items[-1]
                        final_item = last
            ctx.si = False
            verdict[i] = (not why, '; '.join(why) or 'ok')
        if ans is not None:
            if final_item is None:
                raise CheckFail('no final value')
            ok = relation_true('=', Item('expr', ans, None, False), final_item, ctx, self.free)
            lastline = max(k for k in verdict if verdict[k][1] != 'words')
            if E is None and not ok:
                verdict[lastline] = (False, verdict[lastline][1] + '; final value differs from the key')
            if E is not None and ok:
                verdict[lastline] = (False, 'the planted error does not reach the final value')
        return verdict


def short(v):
    s = str(v)
    return s if len(s) < 60 else s[:57] + '...'


# --------------------------------------------------------------------------- system mode

class SystemCase:
    def __init__(self, case, form):
        self.case = case
        self.form = form
        self.ctx = Ctx('x')
        self.vars = [sym(n) for n in form.get('vars', ['x', 'y'])]

    def equations_of(self, text):
        out = []
        for subs in parse_math(text, self.ctx):
            for pieces in subs:
                for conj, ptoks in pieces:
                    ch = parse_chain(ptoks, self.ctx)
                    attach_toks(ch)
                    out.append(ch)
        return out

    @staticmethod
    def rel_pairs(ch):
        for a, r, b in zip(ch.items, ch.rels, ch.items[1:]):
            if a.kind == 'tuple' and b.kind == 'tuple':
                for p, q in zip(a.val, b.val):
                    yield Item('expr', p, None, False), r, Item('expr', q, None, False)
            else:
                yield a, r, b

    def holds_at(self, chains, point):
        for ch in chains:
            for a, r, b in self.rel_pairs(ch):
                A = Item('expr', sp.sympify(a.val).subs(point), None, False)
                A.toks = getattr(a, 'toks', [])
                B = Item('expr', sp.sympify(b.val).subs(point), None, False)
                B.toks = getattr(b, 'toks', [])
                if not relation_true(r, A, B, self.ctx, set()):
                    return False
        return True

    def solve_chains(self, chains):
        eqs = []
        for ch in chains:
            for a, r, b in self.rel_pairs(ch):
                if r != '=':
                    raise CheckFail('non-equation in a system line')
                eqs.append(sp.Eq(a.val, b.val))
        sol = sp.solve(eqs, self.vars, dict=True)
        return sol

    def run(self):
        S = self.case['S']
        form = self.form
        if 'cases' in form:
            body = re.search(r'\\begin\{cases\}(.*)\\end\{cases\}', S, re.S).group(1)
            texts = [t for t in body.split('\\\\')]
        else:
            texts = [stmt_math(S, k) for k in form['eqs']]
        orig = []
        for t in texts:
            orig += self.equations_of(t)
        sols = self.solve_chains(orig)
        key = {sym(k): Parser(tokenize(v), self.ctx).expr() for k, v in form['sol'].items()}
        if len(sols) != 1 or any(sp.simplify(sols[0][v] - key[v]) != 0 for v in self.vars):
            raise CheckFail('answer key %s differs from sympy %s' % (key, sols))
        E = self.case['E']
        per_line = []
        for i, line in enumerate(self.case['W']):
            words, math_text = split_words(line)
            if not math_text:
                per_line.append(None)
                continue
            try:
                per_line.append(self.equations_of(math_text))
            except ParseError as ex:
                raise CheckFail('line %d unreadable: %s' % (i, ex))
        final = max(i for i, c in enumerate(per_line) if c)
        fsol = self.solve_chains(per_line[final])
        if len(fsol) != 1 or any(v not in fsol[0] for v in self.vars):
            raise CheckFail('final line does not fix both unknowns: %s' % fsol)
        fpoint = fsol[0]
        verdict = {}
        for i, chains in enumerate(per_line):
            if chains is None:
                verdict[i] = (True, 'words')
                continue
            if E is not None and i > E:
                ok = self.holds_at(chains, fpoint)
                verdict[i] = (ok, 'ok' if ok else 'does not follow the wrong line (false at %s)' % fpoint)
            else:
                ok = self.holds_at(chains, key)
                verdict[i] = (ok, 'ok' if ok else 'false at the solution %s' % key)
        same = all(sp.simplify(fpoint[v] - key[v]) == 0 for v in self.vars)
        if E is None and not same:
            verdict[final] = (False, 'final point %s is not the solution' % fpoint)
        if E is not None and same:
            verdict[final] = (False, 'the planted error does not reach the final answer')
        return verdict


# --------------------------------------------------------------------------- file readers

def read_blocks(path):
    blocks = []
    cur = {}
    cid = None
    with open(path, encoding='utf-8') as f:
        for raw in f:
            line = raw.rstrip('\n')
            if line.startswith('#'):
                m = re.match(r'#\s*(c\d+)\s*$', line)
                if m:
                    cid = m.group(1)
                continue
            if not line.strip():
                if cur:
                    cur['_id'] = cid
                    blocks.append(cur)
                    cur = {}
                    cid = None
                continue
            key, _, val = line.partition(':')
            if key in cur:
                raise SystemExit('%s: key %s twice in a block' % (path, key))
            cur[key] = val[1:] if val.startswith(' ') else val
    if cur:
        cur['_id'] = cid
        blocks.append(cur)
    return blocks


def load_checks():
    cases = []
    for b in read_blocks(os.path.join(HERE, 'check_pages.txt')):
        for k in ('S', 'R', 'W', 'E', 'L'):
            if k not in b:
                raise SystemExit('check case %s lacks %s' % (b.get('_id'), k))
        if b['R'].strip():
            raise SystemExit('case %s: R must be empty' % b['_id'])
        W = b['W'].split(' | ')
        if any(not w.strip() for w in W):
            raise SystemExit('case %s: empty W line' % b['_id'])
        E = None if b['E'].strip() == '-' else int(b['E'])
        if E is not None and not (0 <= E < len(W)):
            raise SystemExit('case %s: E out of range' % b['_id'])
        if (E is None) == ('X' in b):
            raise SystemExit('case %s: X must be present exactly on wrong pages' % b['_id'])
        if b['L'] not in ('es', 'en'):
            raise SystemExit('case %s: bad L' % b['_id'])
        cases.append({'id': b['_id'], 'S': b['S'], 'W': W, 'E': E, 'L': b['L'], 'K': b.get('K', '')})
    return cases


def run_check_case(case, form):
    mode = form['mode']
    runner = {'solve': SolveCase, 'eval': EvalCase, 'system': SystemCase}[mode](case, form)
    verdict = runner.run()
    E = case['E']
    problems = []
    for i in range(len(case['W'])):
        ok, why = verdict[i]
        if E is None or i < E:
            if not ok:
                problems.append('line %d should be right: %s' % (i, why))
        elif i == E:
            if ok:
                problems.append('line %d (E) should be wrong but checks as %s' % (i, why))
            elif why == 'words':
                problems.append('E points at a words-only line')
        else:
            if not ok:
                problems.append('line %d does not follow consistently: %s' % (i, why))
    return problems


# --------------------------------------------------------------------------- explain and practice

def answer_pieces(text):
    return [p.strip() for p in text.split(' ; ')]


def check_solution_text(S, seg, answer_text, drop_text, extra):
    """Equation/inequality answers: A is the whole solution set; each D candidate fails."""
    ctx = Ctx('x')
    ctx.solve_var = 'x'
    skip = [seg] + ([extra['domain']] if 'domain' in extra else [])
    bind_statement(S, ctx, skip)
    D = sp.S.Reals
    if 'domain' in extra:
        D = chain_to_symset(single_chain(stmt_math(S, extra['domain']), ctx), X)
    orig = single_chain(stmt_math(S, seg), ctx)
    lhs, rel, rhs = orig.items[0].val, orig.rels[0], orig.items[1].val
    sc = SolveCase({'S': S}, {})
    sc.ctx, sc.D, sc.Dr, sc.subst = ctx, D, RSet(D), None
    A = None
    for piece in answer_pieces(answer_text):
        try:
            r = RSet(Parser(tokenize(piece), ctx).set_expr()) if piece[0] in '([]' else None
        except ParseError:
            r = None
        if r is None:
            res = sc.line_results(piece)
            r = res[0][0]
        A = r if A is None else union(A, r)
    computed = solve_rel(lhs, rel, rhs, X, D)
    if D != sp.S.Reals:
        computed = intersect(computed, RSet(D))
    msgs = []
    if not set_equal(A, computed):
        msgs.append('answer %s differs from the solution set %s' % (A, computed))
    for p in A.pts:
        if not holds(lhs, rel, rhs, X, p):
            msgs.append('answer value %g fails the statement' % p)
    if drop_text.strip() != '-':
        for piece in answer_pieces(drop_text):
            d = sc.line_results(piece)[0][0]
            for p in d.pts:
                if holds(lhs, rel, rhs, X, p):
                    msgs.append('dropped candidate %g satisfies the statement' % p)
                if computed.contains(p, 1e-9):
                    msgs.append('dropped candidate %g is in the solution set' % p)
    return msgs, 'solution set %s' % A


def check_value_text(S, seg, answer_text, form):
    """Derivatives, integrals, limits, arithmetic: A equals what sympy gets from the statement."""
    ctx = Ctx('x')
    free = set(form.get('free', ['x']))
    if form.get('kind') == 'deriv':
        bind_statement(S, ctx)
        ch = single_chain(answer_text, ctx)
        ok = all(relation_true(r, a, b, ctx, free) for a, r, b in zip(ch.items, ch.rels, ch.items[1:]))
        if not ch.rels or not ch.items[0].bound:
            return ['the answer is not a relation about the derivative'], ''
        return ([] if ok else ['derivative differs: %s' % answer_text]), 'derivative ok'
    stmt = single_chain(stmt_math(S, seg), ctx).items[0]
    ans = single_chain(answer_text, ctx).items[0]
    if not relation_true('=', stmt, ans, ctx, free):
        return ['value %s differs from sympy %s' % (short(ans.val), short(stmt.val))], ''
    return [], 'value %s' % short(stmt.val)


def check_truth_text(S, answer_text, form):
    """Triangle and word problems: each answer piece 'name ~~ value' against the model values."""
    ctx = Ctx('x')
    bind_statement(S, ctx)
    for name, latex in form['truth'].items():
        ctx.env[name] = Parser(tokenize(latex), ctx).expr()
    msgs = []
    for piece in answer_pieces(answer_text):
        ch = single_chain(piece, ctx)
        if 'model' in form and len(ch.rels) == 0:
            ch = single_chain('%s = %s' % (form['model'], piece), ctx)
        for a, r, b in zip(ch.items, ch.rels, ch.items[1:]):
            if not relation_true(r, a, b, ctx, set()):
                msgs.append('false: %s' % piece)
    for rel_text in form.get('relations', []):
        ch = single_chain(rel_text, ctx)
        for a, r, b in zip(ch.items, ch.rels, ch.items[1:]):
            if not relation_true(r, a, b, ctx, set()):
                msgs.append('model relation fails: %s' % rel_text)
    return msgs, 'values ok'


def check_system_text(S, answer_text):
    ctx = Ctx('x')
    body = re.search(r'\\begin\{cases\}(.*)\\end\{cases\}', S, re.S).group(1)
    sc = SystemCase({'S': S}, {})
    sc.ctx = ctx
    orig = []
    for t in body.split('\\\\'):
        orig += sc.equations_of(t)
    sols = sc.solve_chains(orig)
    ans = sc.solve_chains(sc.equations_of(answer_text))
    if len(sols) != 1 or len(ans) != 1 or any(sp.simplify(sols[0][v] - ans[0][v]) != 0 for v in sc.vars):
        return ['answer %s, sympy %s' % (ans, sols)], ''
    if not sc.holds_at(orig, ans[0]):
        return ['answer fails the system'], ''
    return [], 'point %s' % ans[0]


def run_answer_check(S, A, Dtext, form):
    kind = form['kind']
    if kind in ('eq', 'ineq'):
        return check_solution_text(S, form['seg'], A, Dtext, form)
    if kind in ('value', 'deriv'):
        if Dtext.strip() != '-':
            return ['D given for a value problem'], ''
        return check_value_text(S, form.get('seg', 0), A, form)
    if kind == 'truth':
        return check_truth_text(S, A, form)
    if kind == 'system':
        return check_system_text(S, A)
    raise SystemExit('unknown kind %s' % kind)


# --------------------------------------------------------------------------- side tables
# Check pages.  mode solve: eq = $-segment of the equation (or 'tail'), sol = answer key (checked),
# drop = candidates that must fail, hints: line -> widen (squaring / clearing denominators / joining
# logs: may add candidates), cond (a necessary condition, must equal 'cond'), crit (critical values of
# the statement's relation), excl (values excluded by the denominators), part (one branch of a case split).
# mode eval: expr = segment continued by lines starting with '=', truth = true values of the named
# quantities, ans = expected final value (ans_check: what sympy computes, must agree), si = line read
# with units in SI.  mode system: eqs = segments, sol = answer key.

CHECK = {
    'c01': dict(mode='solve', eq=0, sol='\\{6\\}', drop=['1'], hints={0: 'widen'}),
    'c02': dict(mode='solve', eq=0, sol='\\{4\\}', drop=['0'], hints={1: 'widen'}),
    'c03': dict(mode='solve', eq=0, sol='\\{2\\}', drop=['-3'], hints={0: 'cond', 1: 'widen'},
                cond='[-1, \\infty)'),
    'c04': dict(mode='solve', eq=0, sol='\\{1\\}', drop=['-4'], hints={0: 'widen'}),
    'c05': dict(mode='solve', eq=0, sol='\\{4\\}', drop=['-2'], hints={0: 'cond', 1: 'widen'},
                cond='(2, \\infty)'),
    'c06': dict(mode='solve', eq=0, sol='\\{4\\}', drop=['-1'], hints={0: 'widen'}),
    'c07': dict(mode='solve', eq=0, sol='\\{-4\\}', drop=['2', '0'], hints={0: 'excl', 1: 'widen'}),
    'c08': dict(mode='solve', eq=0, sol='\\emptyset', drop=['2'], hints={0: 'widen'}),
    'c09': dict(mode='solve', eq=0, sol='\\emptyset', drop=['1'], hints={1: 'widen'}),
    'c10': dict(mode='eval', free=[], truth={'a': '10\\cos 35^\\circ', 'b': '10\\sin 35^\\circ',
                                             'alpha': '55^\\circ'}),
    'c11': dict(mode='eval', free=[], truth={'a': '6', 'b': '6\\sqrt{3}'}, ans='6\\sqrt{3}',
                ans_check='\\sqrt{12^2 - (12\\sin 30^\\circ)^2}'),
    'c12': dict(mode='eval', free=[], expr=0, ans='1', ans_check='\\sin 90^\\circ'),
    'c13': dict(mode='solve', eq=0, domain=1, sol='\\{\\frac{\\pi}{6}, \\frac{5\\pi}{6}\\}'),
    'c14': dict(mode='solve', eq=0, domain=1, subst=('t', '\\cos x'),
                sol='\\{0, \\frac{2\\pi}{3}, \\frac{4\\pi}{3}\\}', hints={3: 'part', 4: 'part'}),
    'c15': dict(mode='solve', eq=0, domain=1, sol='\\{\\frac{\\pi}{3}, \\frac{4\\pi}{3}\\}'),
    'c16': dict(mode='solve', eq=0, sol='[-4, \\infty)'),
    'c17': dict(mode='solve', eq=0, sol='(-\\infty, -\\frac{2}{5})'),
    'c18': dict(mode='solve', eq=0, sol='(-2, 3)', hints={0: 'crit'}),
    'c19': dict(mode='solve', eq=0, sol='(-1, 5)'),
    'c20': dict(mode='solve', eq=0, sol='(-\\infty, -2) \\cup [1, \\infty)', hints={0: 'crit'}),
    'c21': dict(mode='solve', eq=0, sol='(-\\infty, 1) \\cup (4, \\infty)'),
    'c22': dict(mode='eval', free=[], ans='42.9', ans_check='52 \\cdot (1 - \\frac{25}{100}) \\cdot (1 + \\frac{10}{100})'),
    'c23': dict(mode='eval', free=[], ans='\\frac{13}{40}',
                ans_check='1 - (1 - \\frac{25}{100})(1 - \\frac{10}{100})'),
    'c24': dict(mode='solve', eq=None, model='\\frac{x}{7} = \\frac{4.5}{3}', sol='\\{\\frac{21}{2}\\}'),
    'c25': dict(mode='eval', free=[], truth={'v': '24'}, hints={0: 'si', 2: 'si'}, ans='\\frac{20}{3}',
                ans_check='\\frac{18000}{45 \\cdot 60}'),
    'c26': dict(mode='eval', free=[], truth={'t': '2'}, ans='140', ans_check='70 \\cdot \\frac{300}{70 + 80}'),
    'c27': dict(mode='eval', free=[], expr=0, ans='2', ans_check='\\log_2 (48 \\cdot \\frac{1}{3} \\cdot \\frac14)'),
    'c28': dict(mode='eval', free=[], expr=0, ans='1', ans_check='\\log_3 \\frac{27}{9}'),
    'c29': dict(mode='eval', free=['x', 'y'], expr=0, ans='3\\ln x + \\frac{1}{2}\\ln y - 2',
                ans_check='\\ln \\frac{x^3 \\sqrt{y}}{e^2}'),
    'c30': dict(mode='solve', eq=0, sol='\\{-2\\}'),
    'c31': dict(mode='solve', eq=0, sol='\\{\\frac{3\\ln 2}{\\ln 5 - \\ln 2}\\}'),
    'c32': dict(mode='solve', eq=0, sol='\\{\\frac{\\ln 8}{\\ln 3}\\}'),
    'c33': dict(mode='solve', eq=0, subst=('t', '2^x'), sol='\\{2\\}'),
    'c34': dict(mode='solve', eq=0, subst=('t', '3^x'), sol='\\{0, 1\\}'),
    'c35': dict(mode='eval', free=[], expr=0, ans='2\\ln 3', ans_check='\\int_1^3 \\frac{2}{x} dx'),
    'c36': dict(mode='eval', free=[], expr=0, ans='2'),
    'c37': dict(mode='eval', free=[], expr=0, ans='1', ans_check='\\int_0^1 x e^x dx'),
    'c38': dict(mode='eval', free=['x'], ans='2x\\sin x + x^2\\cos x', ans_check="f'(x)"),
    'c39': dict(mode='eval', free=['x'], ans='2e^{2x}\\cos x - e^{2x}\\sin x', ans_check="y'"),
    'c40': dict(mode='eval', free=['x'], expr=0, ans='3x^2\\ln x + x^2',
                ans_check='\\frac{d}{dx}(x^3 \\ln x)'),
    'c41': dict(mode='eval', free=['x'], ans='\\cos x \\ln x + \\frac{\\sin x}{x}', ans_check="h'(x)"),
    'c42': dict(mode='eval', free=[], expr=0, ans='6'),
    'c43': dict(mode='eval', free=['x'], expr=0, ans='4', ans_check='\\lim_{x \\to 2} \\frac{x + 2}{x - 1}'),
    'c44': dict(mode='eval', free=[], expr=0, ans='\\frac{2}{3}'),
    'c45': dict(mode='eval', free=['x'], expr=0, ans='\\frac{5x + 2}{x^2 + x}'),
    'c46': dict(mode='eval', free=[], expr=0, ans='6\\sqrt{2}', ans_check='\\sqrt{72}'),
    'c47': dict(mode='eval', free=[], expr=0, ans='3\\sqrt{2}', ans_check='\\sqrt{18}'),
    'c48': dict(mode='system', eqs=[0, 1], sol={'x': '4', 'y': '2'}),
    'c49': dict(mode='system', eqs=[0, 1], sol={'x': '3', 'y': '2'}),
    'c50': dict(mode='eval', free=[], expr=0, ans='250'),
    'c51': dict(mode='eval', free=[], expr=0, ans='999999'),
    'c52': dict(mode='eval', free=[], expr=0, ans='-8'),
    'c53': dict(mode='solve', eq=0, sol='\\{5, -2\\}'),
    'c54': dict(mode='solve', eq=0, sol='\\{\\frac{1}{4}\\}', drop=['-\\frac{3}{2}'], hints={0: 'widen'}),
    'c55': dict(mode='solve', eq=0, sol='[-1, 7]'),
    'c56': dict(mode='solve', eq=1, sol='\\{1, 3\\}'),
    'c57': dict(mode='solve', eq=1, sol='\\{\\frac{3}{5}\\}'),
    'c58': dict(mode='solve', eq=0, sol='\\{\\frac{1}{2}, -2\\}'),
    'c59': dict(mode='solve', eq=0, sol='\\{\\frac{1}{2}, -2\\}'),
    'c60': dict(mode='solve', eq=0, sol='\\{\\frac{1}{2}, -2\\}'),
    'c61': dict(mode='solve', eq='tail', sol='\\{14\\}'),
    'c62': dict(mode='solve', eq=0, sol='\\{2\\}'),
    'c63': dict(mode='eval', free=[], truth={'theta': '\\arccos 0.35'}, ans='\\arccos\\frac{2.1}{6}'),
    'c64': dict(mode='eval', free=[], truth={'v': '30', 't': '25', 'd': '750'}, hints={0: 'si'},
                ans='750', ans_check='\\frac{108 \\cdot 1000}{3600} \\cdot 25'),
    'c65': dict(mode='solve', eq=0, sol='\\{3\\}', drop=['-9'], hints={1: 'widen'}),
    'c66': dict(mode='solve', eq=0, sol='\\{2\\}', drop=['-5']),
}

# explain.txt, in file order: kind and where the statement's math is.
EXPLAIN = [
    dict(kind='eq', seg=0),
    dict(kind='eq', seg=0),
    dict(kind='eq', seg=0),
    dict(kind='eq', seg=0),
    dict(kind='eq', seg=0),
    dict(kind='system'),
    dict(kind='deriv'),
    dict(kind='value', seg=0),
    dict(kind='value', seg=0),
    dict(kind='value', seg=0),
    dict(kind='value', seg=0),
    dict(kind='eq', seg=0),
    dict(kind='ineq', seg=0),
    dict(kind='value', seg=0),
    dict(kind='truth', truth={'a': 'b \\tan A', 'c': '\\frac{b}{\\cos A}'},
         relations=['a^2 + b^2 = c^2', '\\tan A = \\frac{a}{b}']),
    dict(kind='eq', seg=0, domain=1),
    dict(kind='ineq', seg=0),
    dict(kind='eq', seg=1),
    dict(kind='truth', model='T', truth={'T': '\\frac{1200 + 25 \\cdot 20}{15 + 25}'},
         relations=['15 T + 25 (T - 20) = 1200']),
]

# practice.txt, in file order: the base exercise's own answer (hand-written) and how sympy gets it.
PRACTICE = [
    dict(kind='deriv', answer="f'(x) = 3x^2 \\sen x + x^3 \\cos x"),
    dict(kind='deriv', answer="y' = 3e^{3x}\\cos 2x - 2e^{3x}\\sin 2x"),
    dict(kind='deriv', answer="g'(x) = 2x\\ln x + x"),
    dict(kind='eq', seg=0, answer='x = 4', drop='x = -1'),
    dict(kind='eq', seg=0, answer='x = 1 ; x = 2', drop='-'),
    dict(kind='value', seg=0, answer='\\frac{7}{4}'),
    dict(kind='value', seg=0, answer='a^{-3}', free=['a']),
    dict(kind='truth', truth={'P': '240 \\cdot \\frac{115}{100} \\cdot \\frac{85}{100}'}, answer='P = 234.60'),
    dict(kind='eq', seg=0, answer='x = 2', drop='x = -2'),
    dict(kind='ineq', seg=0, answer='x \\le -1', drop='-'),
    dict(kind='value', seg=0, answer='512'),
    dict(kind='truth', truth={'v': '\\frac{150}{1 + \\frac{15}{60}}'}, answer='v = 120'),
    dict(kind='eq', seg=0, domain=1, answer='x = \\frac{\\pi}{6} ; x = \\frac{5\\pi}{6} ; x = \\frac{3\\pi}{2}',
         drop='-'),
]


# --------------------------------------------------------------------------- main

def main():
    fails = 0
    total = 0
    out = []

    def report(tag, ok, msg):
        nonlocal fails, total
        total += 1
        if not ok:
            fails += 1
        out.append('%s %s: %s' % ('PASS' if ok else 'FAIL', tag, msg))
        print(out[-1], flush=True)

    checks = load_checks()
    ids = [c['id'] for c in checks]
    if len(set(ids)) != len(ids) or None in ids:
        raise SystemExit('check ids missing or repeated')
    if set(ids) != set(CHECK):
        raise SystemExit('side table and file differ: %s' % (set(ids) ^ set(CHECK)))
    for c in checks:
        try:
            problems = run_check_case(c, CHECK[c['id']])
        except (CheckFail, ParseError) as ex:
            problems = ['cannot check: %s' % ex]
        label = 'right page' if c['E'] is None else 'error at line %d' % c['E']
        report('check %s [%s, %s]' % (c['id'], c['L'], label), not problems,
               '; '.join(problems) or 'all %d lines as marked' % len(c['W']))

    blocks = read_blocks(os.path.join(HERE, 'explain.txt'))
    if len(blocks) != len(EXPLAIN):
        raise SystemExit('explain.txt has %d problems, table %d' % (len(blocks), len(EXPLAIN)))
    for k, (b, form) in enumerate(zip(blocks, EXPLAIN)):
        for key in ('S', 'A', 'D', 'K', 'L'):
            if key not in b:
                raise SystemExit('explain %d lacks %s' % (k + 1, key))
        try:
            msgs, info = run_answer_check(b['S'], b['A'], b['D'], form)
        except (CheckFail, ParseError) as ex:
            msgs, info = ['cannot check: %s' % ex], ''
        report('explain e%02d [%s, %s]' % (k + 1, b['L'], b['K']), not msgs, '; '.join(msgs) or info)

    blocks = read_blocks(os.path.join(HERE, 'practice.txt'))
    if len(blocks) != len(PRACTICE):
        raise SystemExit('practice.txt has %d requests, table %d' % (len(blocks), len(PRACTICE)))
    for k, (b, form) in enumerate(zip(blocks, PRACTICE)):
        for key in ('P', 'F', 'K', 'L'):
            if key not in b:
                raise SystemExit('practice %d lacks %s' % (k + 1, key))
        try:
            msgs, info = run_answer_check(b['P'], form['answer'], form.get('drop', '-'), form)
        except (CheckFail, ParseError) as ex:
            msgs, info = ['cannot check: %s' % ex], ''
        report('practice p%02d [%s, %s]' % (k + 1, b['L'], b['K']), not msgs, '; '.join(msgs) or info)

    print('TOTAL: %d cases, %d passed, %d failed' % (total, total - fails, fails))
    return 1 if fails else 0


# --------------------------------------------------------------------------- mutants
# "--mutants": plant faults in memory (nothing is written) and require the checks above to catch
# every one; shows that the checks can fail.

MUTANTS = [  # (case, line, new text or None, new E or 'same')
    ('c01', 8, 'Solución: x = 1 \\text{ o } x = 6', 'same'),
    ('c01', 3, '(x + 1)(x - 6) = 0', 'same'),
    ('c01', 6, 'Compruebo x = 6: \\sqrt{6 + 3} = 3 = 6 + 3', 'same'),
    ('c02', None, None, 4),
    ('c02', None, None, None),
    ('c03', 0, 'cond: x + 1 \\ge 0 \\Rightarrow x \\le -1', 'same'),
    ('c05', 7, 'Solución: x = -2', 'same'),
    ('c07', 0, 'Valores prohibidos: x = 0 \\text{ y } x = 3', 'same'),
    ('c10', 1, 'a = c \\cos\\beta = 10 \\cos 35^\\circ \\approx 8,29 \\text{ cm}', 'same'),
    ('c10', 1, 'a = c \\sen\\beta \\approx 5,74 \\text{ cm}', 'same'),
    ('c11', 2, '\\sin 30^\\circ = \\frac{1}{2}', 'same'),
    ('c14', 4, '\\cos x = -\\frac12 \\Rightarrow x = 120^\\circ \\text{ or } x = 240^\\circ', 'same'),
    ('c16', 2, 'Divide by -3: x \\le -4', 'same'),
    ('c18', 0, 'Raíces: x^2 - x - 6 = 0 \\Rightarrow x = 3, \\; x = 2', 'same'),
    ('c20', 4, '(-\\infty, -2] \\cup [1, +\\infty)', 'same'),
    ('c22', 0, 'Sale price: 52 \\cdot 0.75 = 38', 'same'),
    ('c23', 2, 'Me ahorro: 52 - 35,90 = 16,90 €', 'same'),
    ('c25', 0, '45 \\text{ min} = 0.45 \\text{ h}', 'same'),
    ('c29', 1, '= \\ln x^3 + \\ln \\sqrt{y} - 2', 'same'),
    ('c31', 4, 'x \\approx 2.37', 'same'),
    ('c33', 7, 'x = 2 \\text{ or } x = -3', 'same'),
    ('c35', 2, '= 3\\ln 2', 'same'),
    ('c38', 1, '= 2x \\sen x - x^2 \\cos x', 'same'),
    ('c42', 3, '= 9', 'same'),
    ('c45', 1, '= \\frac{2x + 1 + 3x}{x(x + 1)}', 'same'),
    ('c48', 2, '5y + 6 = 18', 'same'),
    ('c49', 4, 'y = 5', 'same'),
    ('c51', 3, '= 998\\,999', 'same'),
    ('c55', 2, 'Multiply by -1: 7 \\le x \\le -1', 'same'),
    ('c59', 1, 'x = \\frac{-3 \\pm \\sqrt{25}}{2}', 'same'),
    ('c60', None, None, 0),
    ('c64', 0, '108 \\text{ km/h} = \\frac{108\\,000 \\text{ m}}{3600 \\text{ s}} = 30 \\text{ m/s}', 'same'),
]
ANSWER_MUTANTS = [  # (explain number, new A, new D)
    (1, 'x = 11', '-'), (3, 'x = 8', 'x = 8'), (3, 'x = 8 ; x = 3', '-'),
    (7, "f'(x) = 2x\\cos x + (x^2 + 1)\\sen x", '-'), (13, 'x \\ge 2', '-'),
    (15, 'a \\approx 8.86 \\text{ m} ; c \\approx 11.37 \\text{ m}', '-'), (17, '[-3, 2]', 'x = 2'),
]


def run_mutants():
    import copy
    cases = {c['id']: c for c in load_checks()}
    missed = 0
    for cid, line, text, new_e in MUTANTS:
        c = copy.deepcopy(cases[cid])
        if line is not None:
            c['W'][line] = text
        if new_e != 'same':
            c['E'] = new_e
        try:
            problems = run_check_case(c, CHECK[cid])
        except (CheckFail, ParseError) as ex:
            problems = ['cannot check: %s' % ex]
        what = 'line %s -> %s' % (line, text) if line is not None else 'E -> %s' % new_e
        print('%s %s %s%s' % ('caught' if problems else 'MISSED', cid, what,
                              (' :: ' + problems[0]) if problems else ''))
        missed += not problems
    blocks = read_blocks(os.path.join(HERE, 'explain.txt'))
    for k, A, D in ANSWER_MUTANTS:
        try:
            msgs, _ = run_answer_check(blocks[k - 1]['S'], A, D, EXPLAIN[k - 1])
        except (CheckFail, ParseError) as ex:
            msgs = ['cannot check: %s' % ex]
        print('%s e%02d A=%s D=%s%s' % ('caught' if msgs else 'MISSED', k, A, D, (' :: ' + msgs[0]) if msgs else ''))
        missed += not msgs
    n = len(MUTANTS) + len(ANSWER_MUTANTS)
    print('MUTANTS: %d planted, %d caught, %d missed' % (n, n - missed, missed))
    return 1 if missed else 0


if __name__ == '__main__':
    sys.exit(run_mutants() if '--mutants' in sys.argv[1:] else main())
