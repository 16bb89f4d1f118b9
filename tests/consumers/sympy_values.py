"""Reads one output file of kelvane with SymPy and prints the value of every
result, in file order, at one point: "re im" per line.

    python3 sympy_values.py sympy|expr|json FILE '{"values": {"r1": 1.5}, "s": [re, im]}'

sympy: the file is executed and its `results` dict read. expr: each line
"name = expression  # definition" is read by sympify, with the identifiers of
the "# symbols:" lines (id or id=name) as its symbols. json: the file is read
by the json module (NaN and Infinity refused) and each result built from its
terms, as the README shows.
"""
import json
import sys

import sympy as sp

kind, path, point_text = sys.argv[1:4]
point = json.loads(point_text)
s = sp.Symbol('s')
subs = {sp.Symbol(name): sp.Float(value, 30) for name, value in point['values'].items()}
subs[s] = sp.Float(point['s'][0], 30) + sp.I * sp.Float(point['s'][1], 30)
text = open(path, encoding='utf-8').read()


def refuse(name):
    raise ValueError('not JSON: ' + name)


expressions = []
if kind == 'sympy':
    namespace = {}
    exec(compile(text, path, 'exec'), namespace)
    expressions = list(namespace['results'].values())
elif kind == 'expr':
    local = {'s': s}
    for line in text.splitlines():
        if line.startswith('# symbols:'):
            for item in line[len('# symbols:'):].split():
                ident, _, name = item.partition('=')
                local[ident] = sp.Symbol(name or ident)
        elif line and not line.startswith('#'):
            name, _, rest = line.partition(' = ')
            expressions.append(sp.sympify(rest.split('  #')[0], locals=local))
elif kind == 'json':
    data = json.loads(text, parse_constant=refuse)

    def poly(terms):
        return sp.Add(*[t['coef'] * s**t['s'] * sp.Mul(*[sp.Symbol(n)**e for n, e in t['symbols'].items()])
                        for t in terms])

    for netlist in data['netlists']:
        for result in netlist['results']:
            expressions.append(poly(result['numerator']) / poly(result['denominator']))
else:
    sys.exit('unknown kind ' + kind)

for e in expressions:
    v = complex(sp.N(sp.sympify(e).subs(subs), 30))
    print(repr(v.real), repr(v.imag))
