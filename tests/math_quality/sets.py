"""The math quality sets: check pages, explain problems and practice requests.

A folder holds text files of cases separated by blank lines ("#" lines are
notes). A case is told by its keys:
  check page:  S statement, R reference (lines joined by " | ", may be empty),
               W the work (lines joined by " | "), E the planted error's line
               (zero-based) or "-", L language, K kind, X what the error is;
  explain:     S statement, A the final answer (several joined by " ; "),
               D candidates that must be dropped (" ; ") or "-", K, L, and
               for a statement in words V, its answer as a sympy expression;
  practice:    P the base exercise, F the form a similar one must have, K, L,
               and for a base in words V, its answer as a sympy expression.
"""
import os


def cases(folder):
    out = {'check': [], 'explain': [], 'practice': []}
    for name in sorted(os.listdir(folder)):
        if not name.endswith('.txt'):
            continue
        with open(os.path.join(folder, name), encoding='utf-8') as f:
            block = {}
            line_no = 0
            for raw in f.read().split('\n') + ['']:
                line_no += 1
                line = raw.rstrip('\r')
                if line.startswith('#'):
                    continue
                if not line.strip():
                    if block:
                        add(out, block, name)
                    block = {}
                    continue
                key, sep, rest = line.partition(':')
                if not sep or len(key) != 1:
                    continue
                if key == 'S' and 'S' in block:
                    add(out, block, name)
                    block = {}
                if not block:
                    block['where'] = f'{name}:{line_no}'
                block[key] = rest[1:] if rest.startswith(' ') else rest
    return out


def add(out, block, name):
    if 'W' in block:
        out['check'].append({
            'where': block['where'], 'statement': block.get('S', ''),
            'reference': [s for s in block.get('R', '').split(' | ') if s.strip()],
            'work': block['W'].split(' | '),
            'error': None if block.get('E', '-').strip() == '-' else int(block['E']),
            'language': block.get('L', 'es').strip(), 'kind': block.get('K', '').strip(),
            'planted': block.get('X', '').strip()})
    elif 'A' in block:
        dropped = block.get('D', '-').strip()
        out['explain'].append({
            'where': block['where'], 'statement': block.get('S', ''), 'answer': block['A'].strip(),
            'dropped': [] if dropped in ('-', '') else [d.strip() for d in dropped.split(' ; ')],
            'kind': block.get('K', '').strip(), 'language': block.get('L', 'es').strip(),
            'worked': block.get('V', '').strip()})
    elif 'P' in block:
        out['practice'].append({
            'where': block['where'], 'base': block['P'], 'form': block.get('F', '').strip(),
            'kind': block.get('K', '').strip(), 'language': block.get('L', 'es').strip(),
            'worked': block.get('V', '').strip()})
