'use strict';
// Portfolios: the logo size kept for an image, and the bucket of a property's
// newest crawl on the Portfolios screen.
const { test } = require('node:test');
const assert = require('assert');
const { load, CORE } = require('./load');

function page() { return load(['kit.js', 'engine.js', ...CORE, 'sites.js', 'org.js'], { globals: { document: undefined } }); }

test('logoSize: the longer side at most 128 px, each side rounded and at least 1 px, 128 for an unknown size', () => {
  const { logoSize } = page().VekraSites;
  const cases = [[[2000, 1000], [128, 64]], [[1000, 2000], [64, 128]], [[64, 32], [64, 32]], [[128, 128], [128, 128]], [[3000, 10], [128, 1]],
    [[300, 299], [128, 128]], [[0, 0], [128, 128]], [[undefined, 50], [128, 50]], [[129, 1], [128, 1]]];
  for (const [[w, h], want] of cases) { const z = logoSize(w, h); assert.deepStrictEqual([z.w, z.h], want, w + ' × ' + h); }
});

test('the latest-crawl bucket of a property', () => {
  const { _bucketOf } = page().VekraOrg;
  const cases = [['running', 'running'], ['done', 'done'], ['checked', 'done'], ['stopped', 'open'], ['interrupted', 'open'], ['limit', 'limit'], ['blocked', 'blocked'], ['empty', 'empty']];
  for (const [state, want] of cases) assert.strictEqual(_bucketOf({ state }), want, state);
  assert.strictEqual(_bucketOf(null), '');
});
