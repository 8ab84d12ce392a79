'use strict';
// The dashboard builder's pure pieces: the drop index among the canvas blocks,
// the span of a width in four and two columns, and the preset blocks kept.
const { test } = require('node:test');
const assert = require('assert');
const { load, CORE } = require('./load');

function page() { return load(['kit.js', 'engine.js', ...CORE, 'sites.js', 'property.js', 'dash.js'], { globals: { document: undefined } }); }
const R = (left, top, right, bottom) => ({ left, top, right, bottom });

test('the drop index: none outside the widened canvas, 0 on an empty one, else before or after the nearest block by dx² + 9·dy²', () => {
  const { dropIndex } = page().SIP;
  const canvas = R(100, 100, 700, 400);
  const row = [R(100, 100, 300, 200), R(310, 100, 510, 200), R(100, 210, 700, 300)];
  const cases = [
    [[50, 150, row], null, 'more than 40 px left'], [[61, 150, row], 0, 'within 40 px left'], [[400, 479, row], 2, 'within 80 px below'], [[400, 481, row], null, 'over 80 px below'],
    [[400, 59, row], null, 'over 40 px above'], [[400, 150, []], 0, 'an empty canvas'],
    [[150, 150, row], 0, 'left half of the first'], [[250, 150, row], 1, 'right half of the first'], [[480, 150, row], 2, 'right half of the second'],
    [[305, 150, row], 1, 'in the gap, the nearer block by dx'], [[650, 150, row], 2, 'beside the second, 9·dy² keeps the row'], [[600, 250, row], 3, 'right half of the last'],
  ];
  for (const [[x, y, rects], want, why] of cases) assert.strictEqual(dropIndex(x, y, rects, canvas), want, why);
});

test('widths: six columns keep the width, four and two columns span as the layout does; presets keep only built blocks with their widths', () => {
  const { spanOf, built, PRESETS, B } = page().SIP;
  assert.deepStrictEqual([1, 2, 3, 4, 5, 6].map((w) => spanOf(w, 6)), [1, 2, 3, 4, 5, 6]);
  assert.deepStrictEqual([1, 2, 3, 4, 5, 6].map((w) => spanOf(w, 4)), [1, 1, 2, 2, 4, 4]);
  assert.deepStrictEqual([1, 2, 3, 4, 5, 6].map((w) => spanOf(w, 2)), [1, 2, 2, 2, 2, 2]);
  const summary = JSON.parse(JSON.stringify(built(PRESETS.exec.blocks)));
  assert.deepStrictEqual(summary.map((x) => [x.b, x.size]), [['k-pages', 1], ['k-fix', 1], ['k-review', 1], ['k-errors', 1], ['k-complete', 1], ['fix-first', 6], ['families', 3], ['status-mix', 3]]);
  assert.ok(Object.keys(B).length >= 15);
});
