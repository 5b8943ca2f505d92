#!/usr/bin/python3
"""Verifies the answers of a folder of math quality sets with sympy.

    /usr/bin/python3 tests/math_quality/verify_sets.py FOLDER

Explain problems: the statement worked out gives the answer "A", and every
candidate of "D" fails the equation as written. Practice requests: the base
is read and worked out. Check pages: every line of numbers alone holds on a
right page, and the planted error's line of numbers alone does not; where
the statement can be worked out, a right page ends on its answer and a page
with an error does not. Prints what it could not verify; exits 1 on any
contradiction.
"""
import os
import re
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import latex_cas as cas  # noqa: E402
import sets  # noqa: E402
import word_problems as words  # noqa: E402


# Units are not read here: a value in another unit is not told apart.
UNITS = re.compile(r'\\text|\\mathrm|km|m/s|\bN\b|kN')


def joinedThousands(text):
    """Digits grouped by thousands ("2\\,097\\,152", "2.097.152") as one number."""
    text = re.sub(r'(?<![\d.,{])\d{1,3}(?:\\,\d{3})+(?!\d|\{(?!,\}))', lambda m: m.group(0).replace('\\,', ''), text)
    return re.sub(r'(?<![\d.,{])\d{1,3}(?:\.\d{3}){2,}(?![\d{])', lambda m: m.group(0).replace('.', ''), text)


def commaPageThousands(case):
    """The work lines of a Spanish page whose decimal mark is the comma, with
    each dot before exactly three digits read as a thousands mark ("16.000")."""
    text = ' '.join(case['work'])
    if case['language'] != 'es' or re.search(r'\d\.(?:\d{1,2}|\d{4,})(?!\d)', text):
        return case['work']
    return [re.sub(r'(?<![\d.,{])\d{1,3}(?:\.\d{3})+(?![\d{])', lambda m: m.group(0).replace('.', ''), line)
            for line in case['work']]


def lineFormulas(line):
    """The formulas of a work line: between $, else the text after its words."""
    line = joinedThousands(line)
    if '$' in line:
        return [re.sub(r'^\s*(?:=|\\approx|≈|\\Rightarrow)', '', f) for f in cas.formulas(line)]
    # The words end at the colon after a word ("Un kilo: 5{,}40 : 3"); a colon
    # between numbers divides; words after a comma give the reason.
    text = re.split(r'(?<=[^\W\d]):', line)[-1]
    text = re.sub(r'(?<=[\d}])\s*:\s*(?=\d)', r' \\div ', text)
    text = re.sub(r',\s*(?:pues|porque|ya que|since|because|as)\b.*$', '', text)
    # An answer restated after "es decir" / "i.e." says the same again.
    text = re.sub(r',?\s*(?:es decir|o sea|i\.\s?e\.|that is)\b.*$', '', text)
    # Words before a comma lead to the formula ("luego por Pitágoras, x = 13").
    text = re.sub(r'^[^$=\\\d]*,\s*(?=[A-Za-z]\s*=)', '', text)
    text = re.sub(r'^\s*(?:=|\\approx|≈|\\Rightarrow)', '', text)
    text = re.sub(r'(?:\s+|\\,)(?:euros?|€|cm|m|s|kg|km/h|m/s|N)\s*$', '', text.strip())
    text = re.sub(r'\s+(?:o|or)\s+', ',\\; ', text)
    return [text.strip()]


def numericLine(line):
    """True or False for a line of numbers alone that holds or not; None otherwise."""
    for f in lineFormulas(line):
        for piece in cas.pieces(f):
            try:
                sides, rels = cas.read(piece)
            except Exception:  # noqa: B014 (sympy raises many kinds)
                continue
            if len(sides) < 2 or any(s.free_symbols for s in sides):
                continue
            decimals = cas.writtenDecimals(piece)
            tol = 0.5 * 10 ** (-decimals) if decimals is not None else None
            return cas.holds(sides, rels, {}, tol)
    return None


PAIR = re.compile(r'^\s*(?:\(\s*([a-z])\s*,\s*([a-z])\s*\)\s*=\s*)?\(([^,()]+),([^,()]+)\)\s*$')


def pairOf(line):
    """A system's answer written as a pair ("Solución (7, 3)", "(x, y) = (2, -1)"):
    the values of x and y, else None."""
    words = re.match(r'^\s*(?:[^\W\d_]+\s*)*:?', line)
    m = PAIR.match(line[words.end():]) if words else None
    if not m:
        return None
    names = (m.group(1) or 'x', m.group(2) or 'y')
    return {'values': {n: {cas.sp.nsimplify(cas.value(v.strip()))} for n, v in zip(names, m.group(3, 4))}}


def onlyData(statement):
    """True when every formula of the statement is a lone number or angle, or
    the lone letter of the unknown it names ("¿Qué altura $h$ …?"): its data,
    with what is asked in the words."""
    found = [f for f in cas.formulas(statement)]
    return bool(found) and all(re.fullmatch(r'\s*-?[\d.,{}]+\s*(?:\^\\circ|\^\{\\circ\})?\s*|\s*[a-zA-Z]\s*', f)
                               for f in found)


NO_SOLUTION = re.compile(r'no hay soluci|no solution|\\varnothing|\\emptyset')
VALUE_IN_WORDS = re.compile(r'^[^$\d=]*\b(?:vale|es|is|equals)\s+(-?\d+(?:[.,]\d+)?)\s*\.?\s*$')


def lineAnswerFormula(line):
    """The formula a line answers with: a value said in words ("El límite
    vale 6"), the last formula after a candidate dropped ("but $x = 1$ is
    excluded, so there is no solution: $\\varnothing$"), else its formulas
    joined ("$x = 2$, y entonces $y = 3$", "$x = 2$ or $x = -4$")."""
    said = VALUE_IN_WORDS.match(line)
    if said:
        return said.group(1).replace(',', '.')
    found = lineFormulas(line)
    if '$' in line and NO_SOLUTION.search(line):
        return found[-1]
    dropped = re.search(r'\(\s*\$|\bnot?\b|excluded|descart', line) or DROPPED.search(line)
    if '$' in line and not dropped and len(found) > 1 and all(re.match(r'^\s*[a-z]\s*=[^=]*$', f) for f in found):
        return ',\\; '.join(found)
    return found[0]


def lastAnswer(work):
    """The answer the work ends on: its last formula line (its first formula),
    with the values found for other letters on the lines just before it."""
    answer, decimals = None, None
    for line in reversed(work):
        f = lineAnswerFormula(line)
        try:
            got = pairOf(line) or cas.answerOf(f)
        except Exception:  # noqa: B014
            continue
        if answer is None:
            answer, decimals = got, cas.writtenDecimals(f)
            if 'values' not in got:
                break
        elif 'values' in got:
            for letter, values in got['values'].items():
                answer['values'].setdefault(letter, values)
    return answer, decimals


# A candidate dropped in words: discarded, rejected, or said not to hold.
DROPPED = re.compile(r'descart|rejected|excluded|discard|no (?:vale|sirve|cumple|es v[aá]lid)|se rechaza'
                     r'|not valid|invalid|does(?: not|n\'t) (?:work|hold|satisfy)')


def onlyAsked(got, want):
    """The values of the letters asked only: a letter brought in by a
    substitution ("sea $t = e^x$") is an aid, not the answer."""
    if 'values' not in got or 'values' not in want or not set(want['values']) < set(got['values']):
        return got
    return {'values': {k: v for k, v in got['values'].items() if k in want['values']}}


def valuesAlong(statement, work):
    """Per line, the value a letter takes there ("b = c \\sin\\beta" with the
    statement's data put in), as (letter, value, decimals); None elsewhere."""
    givens = cas.givensOf(statement)
    out = []
    for line in work:
        found = None
        # A candidate dropped on its line is no value the letter takes.
        # Nor are two candidates offered on one line ("$x = 4$ o $x = -2$").
        formulas = lineFormulas(line)
        letters = [re.match(r'^\s*([a-z])\s*=', f) for f in formulas]
        offered = len(formulas) > 1 and all(letters) and len({m.group(1) for m in letters}) == 1
        for f in ([] if DROPPED.search(line) or offered else formulas[:1]):
            try:
                sides, rels = cas.read(f)
            except Exception:  # noqa: B014
                continue
            if len(sides) >= 2 and isinstance(sides[0], cas.sp.Symbol) and all(r in ('=', '≈') for r in rels):
                value = sides[-1].subs({cas.sp.Symbol(k, real=True): v for k, v in givens.items()})
                if not value.free_symbols and str(sides[0]) not in givens:
                    found = (str(sides[0]), value, cas.writtenDecimals(f))
        out.append(found)
    return out


def roundedSlack(formula):
    """How far a value worked from a rounded table value in the formula ("12
    \\cdot 0{,}643" for 12 cos 50°) may be from the exact one: the relative
    half unit of the last place of its least precise decimal below one."""
    sides = re.split(r'=|\\approx|≈', formula)[1:-1]
    slack = 0.0
    for side in sides:
        for whole, places in re.findall(r'(?<![\d.,}])(0(?:[.,]|\{,\})(\d+))', side):
            number = float(re.sub(r'\{,\}|,', '.', whole))
            if number:
                slack = max(slack, 0.5 * 10 ** -len(places) / number)
    return slack


def agreesAlong(before, found, formula):
    """A letter's value on a later line agrees with the one it had: to half a
    unit of the last written place, and within what a rounded table value on
    the line may carry."""
    if cas.sameNumber(before, found[1], found[2]):
        return True
    slack = roundedSlack(formula)
    places = 0.5 * 10 ** -found[2] if found[2] is not None else 0
    try:
        return slack > 0 and abs(float(before - found[1])) <= slack * abs(float(found[1])) + places
    except (TypeError, ValueError):
        return False


DOMAIN = re.compile(r'\b(?:para|for|con|with|where|donde|when|si)\s*\$[^$]*[<>][^$]*\$')


def withoutDomain(statement):
    """The statement without the domain it states ("para $x > 0$"): what is
    asked is the formula before it, which holds on that domain."""
    return DOMAIN.sub('', statement)


def sameOnDomain(got, want, statement):
    """Two expressions of one letter equal at points of the domain the
    statement states; None when it states none or they are not expressions."""
    found = DOMAIN.search(statement)
    if not found or 'expr' not in got or 'expr' not in want:
        return None
    sides, rels = cas.read(found.group(0).split('$')[1])
    free = set().union(*[s.free_symbols for s in sides])
    if len(free) != 1:
        return None
    var = free.pop()
    domain = cas.inequalitySet(sides, rels, var)
    start = domain.inf if domain.inf.is_finite else -10
    points = [p for p in (start + cas.sp.Rational(k, 7) for k in (1, 5, 12, 30, 71)) if p in domain]
    return bool(points) and all(cas.sameNumber(got['expr'].subs(var, p), want['expr'].subs(var, p)) for p in points)


VALUE_AT = re.compile(r"^\s*[a-zA-Z]'\s*\(([^()]+)\)\s*=")


def atThePoint(work, want):
    """The answer asked when the work ends on a derivative's value at a point
    ("f'(1) = 3e"): the derivative worked out there."""
    found = VALUE_AT.match(lineFormulas(work[-1])[0])
    if not found or 'expr' not in want or len(want['expr'].free_symbols) != 1:
        return want
    var = next(iter(want['expr'].free_symbols))
    return {'expr': want['expr'].subs(var, cas.value(found.group(1)))}


def workedValue(expression):
    """The value of a "V:" line: a sympy expression of the statement's numbers
    (angles through rad(), an angle asked for through deg(), letters a and k
    free for a system)."""
    names = {n: getattr(cas.sp, n) for n in ('sin', 'cos', 'tan', 'asin', 'acos', 'atan', 'sqrt', 'Rational',
                                             'solve', 'pi', 'log', 'exp')}
    names.update(rad=lambda d: d * cas.sp.pi / 180, deg=lambda r: r * 180 / cas.sp.pi,
                 a=cas.sp.Symbol('a'), k=cas.sp.Symbol('k'))
    return cas.sp.sympify(eval(expression, {'__builtins__': {}}, names))  # noqa: S307 (the set's own text)


def agreesWithWorked(answer, expression):
    """True when the one number of answer "A" (an angle in degrees read as
    written) equals the worked value, to half a unit of its last decimal."""
    got = cas.answerOf(answer)
    numbers = [v for vs in got['values'].values() for v in vs] if 'values' in got else [got.get('expr')]
    if len(numbers) != 1 or numbers[0] is None:
        raise cas.Unreadable('not one number')
    number = numbers[0] * 180 / cas.sp.pi if '^\\circ' in answer else numbers[0]
    decimals = cas.roundedPlaces(answer)
    return cas.sameNumber(cas.sp.nsimplify(number), workedValue(expression), decimals)


def main():
    folder = sys.argv[1]
    found = sets.cases(folder)
    wrong, unverified, verified = [], [], 0
    for c in found['explain']:
        if c['worked']:
            try:
                if agreesWithWorked(c['answer'], c['worked']):
                    verified += 1
                else:
                    wrong.append(f'{c["where"]}: the answer is {workedValue(c["worked"])}')
            except Exception as e:  # noqa: B014
                unverified.append(f'{c["where"]}: {e}')
            continue
        try:
            t = cas.task(c['statement'])
            ok = cas.sameAnswer(cas.answerOf(c['answer'].replace(' ; ', ',\\; ')), cas.answerOfTask(t))
        except Exception as e:  # noqa: B014
            unverified.append(f'{c["where"]}: {e}')
            continue
        if not ok:
            wrong.append(f'{c["where"]}: the answer is {cas.answerOfTask(t)}')
        for d in c['dropped']:
            if not cas.failingValues(c['statement'], f'${d}$'):
                wrong.append(f'{c["where"]}: {d} satisfies the equation')
        verified += 1
    for c in found['practice']:
        if c['worked']:
            try:
                worked = workedValue(c['worked'])
                if not worked.is_number:
                    raise cas.Unreadable('not a number')
                # The reader of words the harness uses agrees with it.
                read = words.answer(c['base'])
                if read is not None and not cas.sameNumber(read, worked):
                    wrong.append(f'{c["where"]}: the words read give {read}, the base is {worked}')
                verified += 1
            except Exception as e:  # noqa: B014
                wrong.append(f'{c["where"]}: the base is not worked out: {e}')
            continue
        try:
            cas.task(c['base'])
            if cas.shape(c['base']) is None:
                raise cas.Unreadable('no form')
            verified += 1
        except Exception as e:  # noqa: B014
            wrong.append(f'{c["where"]}: the base is not read: {e}')
    for c in found['check']:
        told = False
        c['work'] = commaPageThousands(c)
        for i, line in enumerate(c['work']):
            holds = numericLine(line)
            if holds is None:
                continue
            if c['error'] is None and not holds:
                wrong.append(f'{c["where"]}: line {i} does not hold on a right page: {line}')
            if c['error'] == i:
                told = True
                if holds:
                    wrong.append(f'{c["where"]}: the planted error holds: {line}')
        # The values a letter takes line by line agree on a right page; the
        # planted error's line gives another value than the lines before it.
        along = valuesAlong(c['statement'], c['work'])
        for i, found in enumerate(along):
            if not found:
                continue
            before = [b for b in along[:i] if b and b[0] == found[0]]
            if not before:
                continue
            agrees = agreesAlong(before[-1][1], found, lineFormulas(c['work'][i])[0])
            if c['error'] is None and not agrees:
                wrong.append(f'{c["where"]}: line {i} gives {found[0]} another value')
            if c['error'] == i and not (agrees and UNITS.search(c['work'][i])):
                told = True
                if agrees:
                    wrong.append(f'{c["where"]}: the planted error gives the value before it')
        try:
            if onlyData(c['statement']):
                raise cas.Unreadable('the data alone')
            t = cas.task(joinedThousands(withoutDomain(c['statement'])))
            want = atThePoint(c['work'], cas.answerOfTask(t))
            # A set sympy leaves as a condition (older releases, a logarithm
            # in an inequality) is not worked out.
            if isinstance(want.get('set'), cas.sp.ConditionSet):
                want = None
        except Exception:  # noqa: B014
            want = None
        got, decimals = lastAnswer(c['work'])
        if want is not None and got is not None:
            got = onlyAsked(got, want)
            same = sameOnDomain(got, want, c['statement'])
            if same is None:
                same = cas.sameAnswer(got, want, decimals)
            if c['error'] is None and not same:
                wrong.append(f'{c["where"]}: a right page ends on {got}, the answer is {want}')
            elif c['error'] is not None and same and not told:
                wrong.append(f'{c["where"]}: a page with an error ends on the right answer')
            else:
                verified += 1
        elif told:
            verified += 1
        else:
            unverified.append(f'{c["where"]}: {c["statement"]}')
    for w in unverified:
        print('not verified:', w)
    for w in wrong:
        print('WRONG:', w)
    print(f'{verified} cases verified, {len(unverified)} not verified, {len(wrong)} contradictions')
    sys.exit(1 if wrong else 0)


if __name__ == '__main__':
    main()
