"""Word problems read on the test side, independently of the server: a rate
(two of distance, time and speed given with their units, the third asked),
a price changed by percentages, and the price of an amount from the price
of another. Their form and their answer, worked out
with sympy's exact rationals.
"""
import re

import sympy as sp

UNITS = {'km/h': sp.Rational(5, 18), 'm/s': 1, 'km': 1000, 'm': 1, 'h': 3600, 'min': 60, 's': 1}
KIND = {'km/h': 'v', 'm/s': 'v', 'km': 'd', 'm': 'd', 'h': 't', 'min': 't', 's': 't'}
QUANTITY = re.compile(r'(\d+(?:[.,]\d+)?)\s*(km/h|m/s|km|min|m|h|s)(?![\w/])')
ASKED_UNIT = re.compile(r'(?:en|in)\s+(km/h|m/s|km|min|m|h|s)\s*[?.]?\s*$')
UP = re.compile(r'\b(?:sube|suben|subida|aumenta\w*|increase\w*|rises?|goes up|up|grew|grows?|crece\w*|recargo)\b', re.I)
# A question that asks for the value before the changes ("¿Cuánto costaba
# antes?", "What was its original price?").
BEFORE = re.compile(r'\b(?:antes|original|before|inicial)\b', re.I)
DOWN = re.compile(r'\b(?:baja|bajan|bajada|rebaja\w*|descuento\w*|discount\w*|decrease\w*|falls?|goes down|down|off)\b', re.I)


def number(text):
    return sp.Rational(text.replace(',', '.'))


def rate(statement):
    """(unknown, {letter: value in base units}, asked unit) or None."""
    text = statement.replace('\\,', ' ')
    found = {}
    for m in QUANTITY.finditer(text):
        kind = KIND[m.group(2)]
        found[kind] = found.get(kind, 0) + number(m.group(1)) * UNITS[m.group(2)]
    asked = ASKED_UNIT.search(text.strip())
    if len(found) != 2 or not asked:
        return None
    unknown = ({'v', 'd', 't'} - set(found)).pop()
    if KIND[asked.group(1)] != unknown:
        return None
    return unknown, found, asked.group(1)


def percentages(statement):
    """(price, [(percent, +1 or -1), ...]) or None."""
    text = statement.replace('\\%', '%').replace('$', ' ').replace('\\', ' ')
    changes = []
    plain = []
    for m in re.finditer(r'(\d+(?:[.,]\d+)?)\s*(%)?', text):
        if not m.group(2):
            plain.append(number(m.group(1)))
            continue
        before = re.split(r'[.;]|\bthen\b|\bluego\b|\bdespués\b', text[:m.start()])[-1]
        ups = [u.end() for u in UP.finditer(before)]
        downs = [d.end() for d in DOWN.finditer(before)]
        if not ups and not downs:
            return None
        changes.append((number(m.group(1)), 1 if max(ups or [-1]) > max(downs or [-1]) else -1))
    if len(plain) != 1 or not changes:
        return None
    return plain[0], changes


PART = re.compile(r'(\d+(?:[.,]\d+)?)\s*(%|/\s*(\d+))\s+(?:de|del|of)\s+(\d+(?:[.,]\d+)?)')


def part(statement):
    """A percentage or a fraction of a number asked with no rise or fall
    ("el 15 % de 240", "3/4 of 60"): ('%' or '/', its value) or None."""
    text = statement.replace('\\%', '%').replace('$', ' ')
    m = PART.search(text)
    if not m or UP.search(text) or DOWN.search(text) or len(re.findall(r'\d+(?:[.,]\d+)?', text)) != (2 if m.group(2) == '%' else 3):
        return None
    whole = number(m.group(4))
    if m.group(2) == '%':
        return '%', whole * number(m.group(1)) / 100
    return '/', whole * number(m.group(1)) / number(m.group(3))


COUNTS = {w: n for n, (es, en) in enumerate(zip(
    'dos tres cuatro cinco seis siete ocho nueve diez once doce'.split(),
    'two three four five six seven eight nine ten eleven twelve'.split()), start=2) for w in (es, en)}
MONEY = re.compile(r'\s*(?:€|euros?\b|dollars?\b|dólar(?:es)?\b|pesos?\b|pounds?\b|libras?\b)', re.I)
HOW_MUCH = re.compile(r'\b(?:how much|cu[aá]nto)\b', re.I)


def proportion(statement):
    """"Tres kilos cuestan 4,50 €. ¿Cuánto cuestan 7 kilos?": (first amount,
    its price, amount asked), the amounts in digits or words; None otherwise."""
    asked = HOW_MUCH.search(statement)
    if not asked or '%' in statement:
        return None
    found = []
    for m in re.finditer(r'\d+(?:[.,]\d+)?|[^\W\d_]+', statement):
        word = m.group(0)
        if word[0].isdigit():
            found.append((number(word), bool(MONEY.match(statement, m.end())), m.start() > asked.start()))
        elif word.lower() in COUNTS:
            found.append((sp.Integer(COUNTS[word.lower()]), False, m.start() > asked.start()))
    if [(money, late) for _, money, late in found] != [(False, False), (True, False), (False, True)]:
        return None
    return tuple(value for value, _, _ in found)


def shape(statement):
    """The form of a word problem: ('rate', unknown), ('percentage', directions)
    or ('part', '%' or '/'); None otherwise."""
    r = rate(statement)
    if r:
        return ('rate', r[0])
    p = percentages(statement)
    if p:
        asked = re.split(r'[.¿]', statement.replace('\\%', '%'))[-1]
        return ('percentage', tuple(d for _, d in p[1]), bool(BEFORE.search(asked)))
    q = part(statement)
    if q:
        return ('part', q[0])
    if proportion(statement):
        return ('proportion',)
    return None


def answer(statement):
    """The value asked, in the unit asked; None when the statement is not read."""
    r = rate(statement)
    if r:
        unknown, found, unit = r
        value = {'v': lambda: found['d'] / found['t'], 'd': lambda: found['v'] * found['t'],
                 't': lambda: found['d'] / found['v']}[unknown]()
        return value / UNITS[unit]
    p = percentages(statement)
    if p:
        price, changes = p
        asked = re.split(r'[.¿]', statement.replace('\\%', '%'))[-1]
        for percent, direction in changes:
            factor = sp.Rational(100 + direction * percent, 100)
            price = price / factor if BEFORE.search(asked) else price * factor
        return price
    q = part(statement)
    if q:
        return q[1]
    o = proportion(statement)
    if o:
        return o[1] / o[0] * o[2]
    return None
