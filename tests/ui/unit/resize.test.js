'use strict';
// Pane sizes: each variable within its limits, a stored size that is no
// number ignored, and the default back on reset (the crawl list's removed).
const { test } = require('node:test');
const assert = require('assert');
const { load } = require('./load');

function app(storage) {
  const props = {};
  const el = { style: { setProperty: (k, v) => { props[k] = v; }, removeProperty: (k) => { delete props[k]; } }, getAttribute: () => null, classList: { add() {}, remove() {} } };
  const document = { documentElement: el, body: null, readyState: 'complete', addEventListener() {}, querySelectorAll: () => [], getElementById: () => null };
  const g = load(['kit.js', 'resize.js'], { storage, globals: { document, setInterval: () => 0 } });
  return { R: g.VekraResize, props, g };
}

test('pane sizes: 150 px of the sidebar stops at 200, 500 at 440; a double-click gives 264 back; the crawl list goes back to the style\'s height', () => {
  const { R, props, g } = app();
  const cases = [['--side-w', 150, 200], ['--side-w', 500, 440], ['--side-w', 301.6, 302], ['--tlist-w', 100, 220], ['--crawls-h', 2000, 900], ['--detail-w', 100, 280], ['--detail-h', 900, 800],
    ['--kpane-w', 600, 560], ['--snav-w', 149, 150]];
  for (const [v, px, want] of cases) {
    assert.strictEqual(R.set(v, px), want, v + ' ' + px);
    assert.strictEqual(props[v], want + 'px');
    assert.strictEqual(g.localStorage.getItem('vekra-size-' + v), String(want));
  }
  assert.strictEqual(R.reset('--side-w'), 264);
  assert.strictEqual(props['--side-w'], '264px');
  assert.strictEqual(g.localStorage.getItem('vekra-size---side-w'), null);
  assert.strictEqual(R.reset('--crawls-h'), null);
  assert.strictEqual(props['--crawls-h'], undefined);
  assert.strictEqual(R.set('--other-w', 100), null, 'only the variables of the table');
});

test('stored sizes at start: clamped to their limits; a value that is no number is ignored', () => {
  const { props } = app({ 'vekra-size---side-w': '120', 'vekra-size---detail-w': 'wide', 'vekra-size---kpane-w': '333', 'vekra-size---crawls-h': '' });
  assert.deepStrictEqual({ ...props }, { '--side-w': '200px', '--kpane-w': '333px' });
});
