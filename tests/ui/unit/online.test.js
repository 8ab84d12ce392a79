'use strict';
// The online account's sizes and the automatic transfers: what is pushed, and
// what is pulled within the disk's budget (its free bytes less 5 GiB, less
// the pulls already queued).
const { test } = require('node:test');
const assert = require('assert');
const { load } = require('./load');

function sync() { return load(['kit.js', 'online-sync.js'], { globals: { document: undefined } }).VekraOnlineSync; }
const GB = 1e9, MB = 1e6;

test('sizes: a crawl\'s size and the storage gigabytes', () => {
  const O = sync();
  const sizes = [[0, '0 KB'], [null, '0 KB'], [1, '1 KB'], [400, '1 KB'], [12345, '12 KB'], [999999, '1000 KB'], [1e6, '1 MB'], [1.4e6, '1 MB'], [800 * MB, '800 MB'],
    [1e9, '1.0 GB'], [1.25e9, '1.3 GB'], [12.34e9, '12.3 GB']];
  for (const [b, want] of sizes) assert.strictEqual(O.size(b), want, String(b));
  const gbs = [[0, '0'], [undefined, '0'], [5e6, '0.01'], [0.5e9, '0.5'], [0.25e9, '0.25'], [1e9, '1'], [1.04e9, '1'], [2.55e9, '2.5'], [9.96e9, '10'], [10.4e9, '10'], [123.6e9, '124']];
  for (const [b, want] of gbs) assert.strictEqual(O.gb(b), want, String(b));
});

test('the automatic transfers: pushes of finished crawls only here, pulls within the budget, the rest waiting for space', () => {
  const O = sync();
  const c = (run, where, bytes, o = {}) => ({ run, where, bytes, done: true, ...o });
  const two = [c('a.example-20261020-0900', 'online', 800 * MB), c('b.example-20261021-0900', 'online', 800 * MB)];
  const cases = [
    ['6 GB free and two 800 MB crawls: the 5 GiB reserve leaves too little for both', two, { auto_download: true, free: 6 * GB }, {}, { push: [], pull: [], waiting: 2 }],
    ['6.9 GB free: the newer one fits, the older one waits', two, { auto_download: true, free: 6.9 * GB }, {}, { push: [], pull: ['b.example-20261021-0900'], waiting: 1 }],
    ['free unknown: no limit', two, { auto_download: true, free: null }, {}, { push: [], pull: ['b.example-20261021-0900', 'a.example-20261020-0900'], waiting: 0 }],
    ['a queued pull counts against the budget', [two[0], c('z.example-20261022-0900', 'online', 1 * GB)], { auto_download: true, free: 6.8 * GB },
      { 'z.example-20261022-0900': { action: 'pull', bytes: 1 * GB } }, { push: [], pull: [], waiting: 1 }],
    ['a failed pull does not', [two[0], c('z.example-20261022-0900', 'online', 1 * GB)], { auto_download: true, free: 6.8 * GB },
      { 'z.example-20261022-0900': { action: 'pull', bytes: 1 * GB, error: 'stopped' } }, { push: [], pull: ['z.example-20261022-0900'], waiting: 1 }],
    ['crawls running, saving or queued online stay there', [c('r-20261020-0900', 'online', 1, { state: 'running' }), c('s-20261020-0900', 'online', 1, { state: 'saving' }), c('q-20261020-0900', 'online', 1, { state: 'queued' })],
      { auto_download: true, free: 100 * GB }, {}, { push: [], pull: [], waiting: 0 }],
    ['download off: nothing pulled', two, { auto_download: false, free: 100 * GB }, {}, { push: [], pull: [], waiting: 0 }],
    ['upload: finished crawls only here, newest first, not those queued', [c('a-20261020-0900', 'mac', 1), c('b-20261021-0900', 'mac', 1, { done: false }), c('c-20261022-0900', 'mac', 1),
      c('d-20261023-0900', 'mac', 1), c('e-20261024-0900', 'both', 1)], { auto_upload: true }, { 'd-20261023-0900': { action: 'push' } }, { push: ['c-20261022-0900', 'a-20261020-0900'], pull: [], waiting: 0 }],
  ];
  for (const [name, crawls, status, trans, want] of cases) assert.deepStrictEqual(JSON.parse(JSON.stringify(O.plan(crawls, status, trans))), want, name);
});
