#!/usr/bin/python3
"""Measures the math verdicts of a velora-server program from outside.

    /usr/bin/python3 tests/math_quality/math_quality.py SERVER SETS_FOLDER [-v] [--only=KIND] [--replies=FILE]

Starts the given velora-server on loopback (HTTPS with a certificate made
here, no model), registers its first account (the owner, approved), and
sends every case of the sets (sets.py) as the app sends it: the check page
to /study/math/check, the explain problem as a page to /study/math/explain,
the practice base explained first and its exercise to /study/math/practice.
Answers are worked out independently with sympy (latex_cas.py). Prints the
figures of each kind of set; -v prints every case that is not right;
--replies=FILE writes every reply of the study routes, one a line, to
compare two builds of the server byte for byte.
"""
import http.client
import json
import os
import re
import ssl
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import latex_cas as cas  # noqa: E402
import sets  # noqa: E402
import word_problems as words  # noqa: E402


class Server:
    def __init__(self, program):
        self.dir = tempfile.TemporaryDirectory(prefix='math-quality-')
        d = self.dir.name
        cert, key = os.path.join(d, 'cert.pem'), os.path.join(d, 'key.pem')
        subprocess.run(['openssl', 'req', '-x509', '-newkey', 'rsa:2048', '-nodes', '-keyout', key, '-out', cert,
                        '-days', '2', '-subj', '/CN=127.0.0.1', '-addext', 'subjectAltName=IP:127.0.0.1'],
                       check=True, capture_output=True)
        os.makedirs(os.path.join(d, 'data'), mode=0o700)
        self.process = subprocess.Popen(
            [program, '--address', '127.0.0.1', '--port', '0', '--cert', cert, '--key', key, '--data',
             os.path.join(d, 'data'), '--password-iterations', '1000'],
            stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        self.port = None
        deadline = time.time() + 20
        while time.time() < deadline:
            line = self.process.stdout.readline()
            if not line:
                break
            m = re.search(r'listening on 127\.0\.0\.1:(\d+)$', line.strip())
            if m:
                self.port = int(m.group(1))
                break
        if not self.port:
            self.stop()
            raise SystemExit('velora-server did not start')
        self.tls = ssl.create_default_context(cafile=cert)
        self.token = None
        self.times = []
        self.failures = []
        self.replies = None

    def post(self, path, body):
        connection = http.client.HTTPSConnection('127.0.0.1', self.port, context=self.tls, timeout=120)
        headers = {'content-type': 'application/json; charset=utf-8', 'accept': 'application/json'}
        if self.token:
            headers['authorization'] = 'Bearer ' + self.token
        start = time.perf_counter()
        connection.request('POST', path, json.dumps(body, ensure_ascii=False).encode('utf-8'), headers)
        reply = connection.getresponse()
        data = reply.read()
        elapsed = (time.perf_counter() - start) * 1000
        connection.close()
        if path.startswith('/study'):
            self.times.append(elapsed)
            self.slowest = max(getattr(self, 'slowest', (0, '')), (elapsed, json.dumps(body, ensure_ascii=False)[:160]))
            if reply.status >= 500:
                self.failures.append(f'{path}: {reply.status}')
            if self.replies:
                self.replies.write(f'{path} {reply.status} '.encode('utf-8') + data.replace(b'\n', b'\\n') + b'\n')
        try:
            return reply.status, json.loads(data.decode('utf-8')) if data else {}
        except ValueError:
            return reply.status, {}

    def signIn(self):
        account = {'username': 'owner', 'name': 'Owner', 'password': 'long-password-1', 'acceptedTerms': True}
        self.post('/register', account)
        status, reply = self.post('/login', {'username': 'owner', 'password': 'long-password-1'})
        if status != 200 or 'token' not in reply:
            raise SystemExit(f'cannot sign in: {status} {reply}')
        self.token = reply['token']

    def stop(self):
        self.process.terminate()
        try:
            self.process.wait(10)
        except subprocess.TimeoutExpired:
            self.process.kill()
        self.dir.cleanup()


def percent(a, b):
    return f'{a} of {b}' + (f' ({100 * a / b:.0f} %)' if b else '')


# ------------------------------------------------------------ check pages

WORDISH = re.compile(r'[0-9=$\\^+*/<>≤≥√²³()]')


def bare(latex):
    """LaTeX without what a writer may add or drop: spaces, braces, $, \\left, \\right."""
    return re.sub(r'\\left|\\right|[\s{}$]', '', latex or '')


def stepLines(work, steps):
    """The work line each of the server's steps stands for (words-only lines
    go with the step after them); else, in order, the line that holds the
    step's formula as written ("Boxes: 7 \\cdot 24 = 158" for the step
    "7 \\cdot 24 = 158" when a line of words with a number is no step)."""
    if len(steps) == len(work):
        return list(range(len(work)))
    formulaLines = [i for i, line in enumerate(work) if WORDISH.search(line)]
    if len(formulaLines) == len(steps):
        return formulaLines
    # Two formulas joined by words in one line ("$x = 2$, y entonces $y = 3$")
    # are two steps of that line: a step may be found further on in the line
    # the step before it was found in.
    # A list of values the server joined ("x = 2,\\; x = -4") is in the line
    # when each of them is ("$x = 2$ or $x = -4$").
    def holds(formula, line):
        return all(piece in bare(line) for piece in formula.split(',\\;'))
    def further(formula, line, within):
        """Where the formula's last piece ends when each of its pieces is in
        the line in turn from within; None when one is not."""
        for piece in formula.split(',\\;'):
            if piece not in line[within:]:
                return None
            within = line.index(piece, within) + len(piece)
        return within
    out, at, within = [], 0, 0
    for s in steps:
        formula = bare(s.get('latex'))
        end = further(formula, bare(work[out[-1]]), within) if formula and out else None
        if end is not None:
            within = end
            out.append(out[-1])
            continue
        while at < len(work) and (not formula or not holds(formula, work[at])):
            at += 1
        if at == len(work):
            return None
        out.append(at)
        within = bare(work[at]).find(formula) + len(formula) if formula in bare(work[at]) else len(bare(work[at]))
        at += 1
    return out


def runCheck(server, cases, verbose):
    f = dict(pages=0, right=0, wrong=0, wrongCorrect=0, found=0, rightSteps=0, rightStepsWrong=0, rightCorrect=0,
             rightNeutral=0, rightWrong=0, steps=0, neutral=0, failing=0, unmapped=0, errors=0)
    for c in cases:
        body = {'statement': c['statement'], 'reference': '\n'.join(c['reference']),
                'work': '\n'.join(c['work']).strip(), 'language': c['language']}
        status, reply = server.post('/study/math/check', body)
        result = reply.get('result') if isinstance(reply, dict) else None
        f['pages'] += 1
        if status != 200 or not isinstance(result, dict):
            f['errors'] += 1
            print(f'  {c["where"]}: HTTP {status} {reply}')
            continue
        steps = [s for s in result.get('steps', []) if isinstance(s, dict)]
        first = result.get('firstError')
        verdict = result.get('verdict')
        states = ['R' if s.get('ok') is True else 'F' if 'follows' in s else 'U' if s.get('checked') is False else 'W'
                  for s in steps]
        f['steps'] += len(steps)
        f['neutral'] += states.count('U')
        lines = stepLines(c['work'], steps)
        if lines is None:
            f['unmapped'] += 1
        notes = []
        # What the page offers as solutions: its correction, and what a wrong
        # step should be ("debería ser …", "should be …").
        offered = ' '.join([str(result.get('correction', ''))]
                           + [re.split(r'debería ser|should be', str(s.get('comment', '')))[-1] for s in steps
                              if re.search(r'debería ser|should be', str(s.get('comment', '')))])
        failing = cas.failingValues(c['statement'], offered)
        if failing:
            f['failing'] += 1
            notes.append(f'offers values failing the equation: {failing}')
        if c['error'] is None:
            f['right'] += 1
            rightStates = states
            anyWrong = 'W' in states or first is not None
            if verdict == 'correct' and not anyWrong:
                f['rightCorrect'] += 1
            elif anyWrong:
                f['rightWrong'] += 1
                notes.append('right page called wrong')
            else:
                f['rightNeutral'] += 1
                notes.append(f'right page neutral ({verdict})')
        else:
            f['wrong'] += 1
            if verdict == 'correct':
                f['wrongCorrect'] += 1
                notes.append('wrong page graded correct')
            at = lines.index(c['error']) if lines is not None and c['error'] in lines else None
            # Found when the first wrong step stands for the planted line (a
            # line of two steps joined by "so" holds the error in either).
            if at is not None and first is not None and first < len(lines) and lines[first] == c['error']:
                f['found'] += 1
            else:
                notes.append(f'planted error at step {at}, firstError {first}')
            rightStates = states[:at] if at is not None else []
        f['rightSteps'] += len(rightStates)
        wrongHere = rightStates.count('W')
        f['rightStepsWrong'] += wrongHere
        if wrongHere and c['error'] is not None:
            notes.append('a right step before the error called wrong')
        if verbose and notes:
            print(f'  {c["where"]} [{c["kind"]}] {c["statement"]}')
            print(f'      {" | ".join(c["work"])}')
            print(f'      {"".join(states)} verdict {verdict}: {"; ".join(notes)}')
            for s in steps:
                if s.get('ok') is not True:
                    print(f'        {s.get("latex")}: {s.get("comment")}')
            if result.get('correction'):
                print(f'        correction: {result.get("correction")}')
    print('check pages:', f['pages'], f'({f["right"]} right, {f["wrong"]} with a planted error)')
    print('  wrong pages graded "correct":', percent(f['wrongCorrect'], f['wrong']))
    print('  planted errors found at their step:', percent(f['found'], f['wrong']))
    print('  right steps called wrong:', percent(f['rightStepsWrong'], f['rightSteps']))
    print('  right pages: "correct"', percent(f['rightCorrect'], f['right']), '; neutral', f['rightNeutral'],
          '; wrong', f['rightWrong'])
    print('  neutral steps:', percent(f['neutral'], f['steps']))
    print('  pages offering a value that fails the equation:', f['failing'])
    if f['unmapped'] or f['errors']:
        print('  pages whose steps could not be matched to lines:', f['unmapped'], '; refused or failed:', f['errors'])
    return f


# ------------------------------------------------------------ explain

def explainPage(server, statement, language):
    body = {'markdown': statement, 'title': 'Ejercicio' if language != 'en' else 'Exercise', 'general': True,
            'language': language}
    status, reply = server.post('/study/math/explain', body)
    result = reply.get('result') if isinstance(reply, dict) else None
    if status != 200 or not isinstance(result, dict):
        return status, None
    exercises = [e for e in result.get('exercises', []) if isinstance(e, dict)]
    return status, exercises[0] if exercises else None


def stripMath(text):
    return text.strip().strip('$').strip() if text else ''


def runExplain(server, cases, verbose):
    f = dict(problems=0, right=0, wrong=0, unfinished=0, failing=0, droppedNamed=0, dropping=0)
    for c in cases:
        f['problems'] += 1
        status, exercise = explainPage(server, c['statement'], c['language'])
        notes = []
        result = stripMath(exercise.get('result', '')) if exercise else ''
        steps = exercise.get('steps', []) if exercise else []
        if not result or not steps:
            f['unfinished'] += 1
            notes.append(f'unfinished (HTTP {status})')
        else:
            try:
                want = cas.answerOf(c['answer'].replace(' ; ', ',\\; '))
                got = cas.answerOf(result)
                ok = cas.sameAnswer(got, want, cas.answerDecimals(result, c['answer']))
            except (cas.Unreadable, Exception) as e:  # noqa: B014 (sympy raises many kinds)
                ok = False
                notes.append(f'answer not read: {e}')
            if ok:
                f['right'] += 1
            else:
                f['wrong'] += 1
                notes.append(f'wrong result {result!r} against {c["answer"]!r}')
        offered = ' '.join([exercise.get('result', '')] + [f'{s.get("latex", "")} {s.get("explanation", "")}'
                                                          for s in steps if isinstance(s, dict)]) if exercise else ''
        # A step may hold the candidates before they are checked; what is offered is the result.
        failing = cas.failingValues(c['statement'], exercise.get('result', '') if exercise else '')
        if failing:
            f['failing'] += 1
            notes.append(f'offers values failing the equation: {failing}')
        if c['dropped']:
            f['dropping'] += 1
            named = all(re.sub(r'\s', '', d) in re.sub(r'\s', '', offered) for d in c['dropped'])
            f['droppedNamed'] += named
            if not named:
                notes.append(f'dropped candidates {c["dropped"]} not named')
        if verbose and notes:
            print(f'  {c["where"]} [{c["kind"]}] {c["statement"]}: {"; ".join(notes)}')
            for s in steps:
                print(f'        {s.get("latex")}  —  {s.get("explanation")}')
    print('explain problems:', f['problems'])
    print('  finished with a right final answer:', percent(f['right'], f['problems']))
    print('  finished wrong:', f['wrong'], '; unfinished:', f['unfinished'])
    print('  offering a value that fails the equation:', f['failing'])
    print('  dropped candidates named:', percent(f['droppedNamed'], f['dropping']))
    return f


# ------------------------------------------------------------ practice

def solutionOf(exercise):
    """The base exercise's solution as the app sends it: each step's LaTeX,
    then "Resultado: " and the result."""
    lines = [s.get('latex', '') for s in exercise.get('steps', []) if isinstance(s, dict)]
    if exercise.get('result'):
        lines.append('Resultado: ' + exercise['result'])
    return '\n'.join(lines)


def runPractice(server, cases, verbose):
    f = dict(requests=0, refused=0, exercises=0, form=0, right=0)
    for c in cases:
        f['requests'] += 1
        _, base = explainPage(server, c['base'], c['language'])
        statement = base.get('statement') or c['base'] if base else c['base']
        body = {'statement': statement, 'solution': solutionOf(base) if base else '', 'count': 3, 'harder': False,
                'language': c['language']}
        status, reply = server.post('/study/math/practice', body)
        result = reply.get('result') if isinstance(reply, dict) else None
        exercises = [e for e in result.get('exercises', []) if isinstance(e, dict)] if isinstance(result, dict) else []
        notes = []
        if status != 200 or not exercises:
            f['refused'] += 1
            notes.append(f'refused: HTTP {status} {reply.get("error", "") if isinstance(reply, dict) else ""}')
        # A word problem (a rate, a price changed by percentages) is read by
        # the test side's own reader of words.
        inWords = cas.shape(c['base']) is None and words.shape(c['base']) is not None
        shapeOf = words.shape if inWords else cas.shape
        want = shapeOf(c['base'])
        for e in exercises:
            f['exercises'] += 1
            got = shapeOf(e.get('statement', ''))
            if want is not None and got == want:
                f['form'] += 1
            else:
                notes.append(f'form {got} against {want}: {e.get("statement")}')
            try:
                if inWords:
                    got = cas.answerOf(stripMath(e.get('result', '')))
                    values = [v for vs in got['values'].values() for v in vs] if 'values' in got else [got['expr']]
                    expected = words.answer(e.get('statement', ''))
                    ok = expected is not None and len(values) == 1 and cas.sameNumber(values[0], expected)
                else:
                    answer = cas.answerOfTask(cas.task(e.get('statement', '')))
                    ok = cas.sameAnswer(cas.answerOf(stripMath(e.get('result', ''))), answer)
            except Exception as error:  # noqa: B014
                ok = False
                notes.append(f'not verified ({error}): {e.get("statement")} -> {e.get("result")}')
            if ok:
                f['right'] += 1
            else:
                notes.append(f'answer not right: {e.get("statement")} -> {e.get("result")}')
        if verbose and notes:
            print(f'  {c["where"]} [{c["kind"]}] {c["base"]} ({c["form"]}): {"; ".join(notes)}')
    print('practice requests:', f['requests'])
    print('  refused:', f['refused'])
    print('  exercises of the right form:', percent(f['form'], f['exercises']))
    print('  exercises whose answer is right:', percent(f['right'], f['exercises']))
    return f


def main():
    args = [a for a in sys.argv[1:] if not a.startswith('-')]
    verbose = '-v' in sys.argv
    only = [a[len('--only='):] for a in sys.argv[1:] if a.startswith('--only=')]
    if len(args) != 2:
        raise SystemExit(__doc__)
    program, folder = os.path.abspath(args[0]), args[1]
    found = sets.cases(folder)
    if only:
        # --only=WORD: the cases whose kind or place holds WORD (for tuning).
        found = {k: [c for c in v if any(o in c['kind'] or o in c['where'] for o in only)] for k, v in found.items()}
    server = Server(program)
    replies = [a[len('--replies='):] for a in sys.argv[1:] if a.startswith('--replies=')]
    if replies:
        server.replies = open(replies[-1], 'wb')
    try:
        server.signIn()
        if found['check']:
            runCheck(server, found['check'], verbose)
        if found['explain']:
            runExplain(server, found['explain'], verbose)
        if found['practice']:
            runPractice(server, found['practice'], verbose)
        times = sorted(server.times)
        if times:
            print(f'calls: {len(times)}, median {statistics.median(times):.0f} ms, slowest {times[-1]:.0f} ms;',
                  f'5xx replies: {len(server.failures)}')
            if verbose:
                print(f'  slowest call: {server.slowest[1]}')
    finally:
        server.stop()
        if server.replies:
            server.replies.close()


if __name__ == '__main__':
    main()
