// The page's module (run in node) against the native program: the same
// console text, status and pictures for generated expressions over several
// domains and views, the status line with FMin and FMax included. What the
// two builds share is the C++ and the mathematical functions of
// platform/maths/; a difference in the last bit of one function's result is
// enough to move a line or a figure of the status line.
import assert from 'node:assert/strict';
import path from 'node:path';
import { after, before, test } from 'node:test';

import { displayRows, moduleDir, pbmRows, pixelsApart, privateFolder, runNative } from './helpers.mjs';
import { runOndra } from './node_run.mjs';

let folder;
before(() => {
  folder = privateFolder();
});
after(() => folder?.remove());

// A small generator with a seed of its own, so that every run tries the same.
function generator(seed) {
  let s = seed >>> 0;
  const next = () => {
    s = (s * 1664525 + 1013904223) >>> 0;
    return s / 4294967296;
  };
  const pick = (list) => list[Math.floor(next() * list.length)];
  const constant = () => pick(['0.5', '2', '3', '1.7', '9', '0.01', '31.4', '1e3', '0.3333']);
  function expression(depth) {
    if (depth === 0 || next() < 0.2) return next() < 0.75 ? pick(['x', 'y', 'x*y', 'x+y', 'x-y']) : constant();
    const a = () => expression(depth - 1);
    switch (Math.floor(next() * 9)) {
      case 0: return `sin(${constant()}*${a()})`;
      case 1: return `cos(${a()}*${constant()})`;
      case 2: return `atan(${a()}*${constant()})`;
      case 3: return `exp(${pick(['-', ''])}${a()}^2)`;
      case 4: return `ln(${a()})`;
      case 5: return `sqrt(${a()})`;
      case 6: return `${pick(['min', 'max'])}(${a()},${a()})`;
      case 7: return `(${a()})${pick(['+', '-', '*', '/'])}(${a()})`;
      default: return `(${a()})^${pick(['2', '3', '0.5', '-1', '1.5'])}`;
    }
  }
  return { expression, pick };
}

// Where a result that is 0 or 1 in exact arithmetic is left to the last bit
// of a function, or a rounding sits near a half.
// 0 at a point of the grid in one build where the other's function is a bit
// apart: the C library of the native build gives these constants there.
const aBitApart = [
  'ln(abs(sin(x)-0.44991188055599968))',
  'ln(abs(cos(4*x)-0.10394158271335095))',
  '1/(atan(7*x)-1.2277723863741932)',
];

const nearTheEdge = [
  '1e8*sqrt(sin(x)^2+cos(x)^2-1)',
  'ln(abs(sin(x*y)^2+cos(x*y)^2-1))',
  '1/(sin(x)^2+cos(x)^2-1)',
  'atan(1e9*(sin(3*x)-cos(3*y)))',
  '1e12*(exp(ln(x*x+1))-x*x-1)',
  'sqrt(atan(x)-atan(x))*1e9',
];

const domains = [[], ['/s4'], ['/x1', '/y-2', '/s0.02'], ['/s30'], ['/x3', '/s0.5']];
const views = [[], ['--frames=5', '--keys=up,up,pgup,,pgup'], ['--frames=12', '--keys=down,down,pgdn,left']];

export function cases(count) {
  const g = generator(20240601);
  const list = [
    ...aBitApart.map((e) => ({ words: [e] })),
    ...nearTheEdge.map((e, i) => ({ words: [...domains[i % domains.length], e] })),
  ];
  for (let i = list.length; i < count; i++) {
    list.push({ words: [...domains[i % domains.length], g.expression(3)], view: views[i % views.length] });
  }
  return list;
}

// One comparison: the console's bytes, the status and the last picture.
export async function compare(words, dir) {
  const file = path.join(dir, 'same.pbm');
  const native = await runNative([`--output=${file}`, ...words], dir);
  const page = await runOndra(moduleDir, [`--output=${file}`, ...words]);
  const differences = [];
  if (native.stdout.toString('latin1') !== page.out) differences.push('console text');
  if (native.code !== page.code) differences.push(`status ${native.code} and ${page.code}`);
  if (native.code === 0 && page.display !== null) {
    const want = pbmRows(file);
    const apart = pixelsApart(displayRows(page.display), want);
    if (apart > 0) differences.push(`${apart} pixels`);
  }
  return differences;
}

test('the page\'s module computes what the native program computes', async () => {
  const failures = [];
  for (const c of cases(240)) {
    const words = [...(c.view ?? []), ...c.words];
    const differences = await compare(words, folder.dir);
    if (differences.length > 0) failures.push(`${words.join(' ')}: ${differences.join(', ')}`);
  }
  assert.deepEqual(failures, []);
});
