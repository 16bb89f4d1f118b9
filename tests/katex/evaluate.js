// Reads a file of the latex format, renders every display block with KaTeX
// (strict: any construct KaTeX does not know is an error) and evaluates each
// row of its aligned environment from KaTeX's own parse tree at one point.
//
//   node evaluate.js FILE.tex '{"values": {"r1": 1.5, ...}, "s": [re, im]}'
//
// prints one line per row, "BLOCK ROW re im", or "error MESSAGE" and exits 1.
// Juxtaposition, \, and \cdot multiply; a_{b} names the symbol "ab";
// \mathrm{...} names a symbol by its letters; 10^{k} after digits scales them.
'use strict';
const fs = require('fs');
const katex = require('katex');

const C = (re, im = 0) => ({re, im});
const add = (a, b) => C(a.re + b.re, a.im + b.im);
const sub = (a, b) => C(a.re - b.re, a.im - b.im);
const mul = (a, b) => C(a.re * b.re - a.im * b.im, a.re * b.im + a.im * b.re);
const div = (a, b) => {
  const d = b.re * b.re + b.im * b.im;
  return C((a.re * b.re + a.im * b.im) / d, (a.im * b.re - a.re * b.im) / d);
};
const pow = (a, n) => {
  if (n < 0) return div(C(1), pow(a, -n));
  let r = C(1);
  for (let k = 0; k < n; ++k) r = mul(r, a);
  return r;
};

function fail(message) {
  console.log('error ' + message);
  process.exit(1);
}

const [file, pointText] = process.argv.slice(2);
const point = JSON.parse(pointText);
const values = point.values;
const s = C(point.s[0], point.s[1]);

// Plain text of a group of ords: the letters and digits of a name or subscript.
function flat(node) {
  if (!node) return '';
  if (Array.isArray(node)) return node.map(flat).join('');
  switch (node.type) {
    case 'ordgroup': case 'styling': return flat(node.body);
    case 'font': return flat(node.body);
    case 'mathord': case 'textord': return node.text.replace(/^\\/, '');
    case 'atom': return node.text;
    default: fail('unexpected node in a name: ' + node.type);
  }
}

function lookup(name) {
  if (name === 's') return s;
  if (!(name in values)) fail('no value for symbol ' + name);
  return C(values[name]);
}

function integerOf(node) {
  const v = evaluate(node.type === 'ordgroup' ? node.body : [node]);
  if (v.im !== 0 || !Number.isInteger(v.re)) fail('exponent is not an integer');
  return v.re;
}

// A factor at nodes[i]; returns [value, next index].
function factor(nodes, i) {
  const n = nodes[i];
  const digit = (m) => m && m.type === 'textord' && /^[0-9.]$/.test(m.text);
  if (digit(n)) {
    let text = '';
    while (digit(nodes[i])) text += nodes[i++].text;
    const m = nodes[i];
    if (m && m.type === 'supsub' && digit(m.base) && !m.sub) {
      text += m.base.text;
      return [pow(C(Number(text)), integerOf(m.sup)), i + 1];
    }
    return [C(Number(text)), i];
  }
  switch (n.type) {
    case 'mathord': return [lookup(n.text), i + 1];
    case 'font': return [lookup(flat(n.body)), i + 1];
    case 'ordgroup': return [evaluate(n.body), i + 1];
    case 'leftright':
      if (n.left !== '(' || n.right !== ')') fail('unexpected delimiters ' + n.left + n.right);
      return [evaluate(n.body), i + 1];
    case 'genfrac':
      if (n.hasBarLine === false) fail('a fraction without a bar');
      return [div(evaluate([n.numer]), evaluate([n.denom])), i + 1];
    case 'supsub': {
      const base = n.base.type === 'mathord' || n.base.type === 'font' ? lookup(flat(n.base) + flat(n.sub))
                                                                       : factor([n.base], 0)[0];
      if (n.sub && !(n.base.type === 'mathord' || n.base.type === 'font')) fail('subscript on a value');
      return [n.sup ? pow(base, integerOf(n.sup)) : base, i + 1];
    }
    default: fail('unexpected node ' + n.type + (n.text ? ' ' + n.text : ''));
  }
}

// A sum of products over a node list.
function evaluate(nodes) {
  let total = C(0), term = null, sign = 1, i = 0;
  const close = () => {
    if (term === null) fail('an operator without an operand');
    total = add(total, sign > 0 ? term : sub(C(0), term));
  };
  while (i < nodes.length) {
    const n = nodes[i];
    if (n.type === 'kern' || n.type === 'spacing' || (n.type === 'ordgroup' && n.body.length === 0)) {
      ++i;
    } else if (n.type === 'atom' && n.family === 'bin' && (n.text === '+' || n.text === '-')) {
      if (term !== null) close();
      sign = n.text === '+' ? 1 : -1;
      term = null;
      ++i;
    } else if (n.type === 'atom' && n.family === 'bin' && n.text === '\\cdot') {
      ++i;
    } else {
      const [v, next] = factor(nodes, i);
      term = term === null ? v : mul(term, v);
      i = next;
    }
  }
  close();
  return total;
}

const text = fs.readFileSync(file, 'utf8');
const blocks = [...text.matchAll(/^\\\[\n([\s\S]*?)\n\\\]$/gm)].map((m) => m[1]);
if (blocks.length === 0) fail('no display block');
blocks.forEach((block, b) => {
  try {
    katex.renderToString(block, {displayMode: true, throwOnError: true, strict: 'error'});
  } catch (e) {
    fail('KaTeX: ' + e.message);
  }
  const tree = katex.__parse(block, {strict: 'error'});
  if (tree.length !== 1 || tree[0].type !== 'array') fail('block is not one aligned environment');
  tree[0].body.forEach((row, r) => {
    const cell = row[1].body[0].body;  // styling > ordgroup > nodes, starting "{}="
    const at = cell.findIndex((n) => n.type === 'atom' && n.family === 'rel' && n.text === '=');
    if (at < 0) fail('row without =');
    const v = evaluate(cell.slice(at + 1));
    console.log(`${b} ${r} ${v.re} ${v.im}`);
  });
});
