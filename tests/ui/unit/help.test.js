'use strict';
// The Help companions' rules: the screens a video explains by its slug, the
// video length, What's New on a first start and after an upgrade, and the
// update timing with automatic checks on and off.
const { test } = require('node:test');
const assert = require('assert');
const { load } = require('./load');

function stubDocument() {
  const el = { classList: { toggle() {}, add() {}, remove() {}, contains() { return false; } }, setAttribute() {}, getAttribute() { return null; } };
  return { readyState: 'complete', body: null, documentElement: el, hidden: false, getElementById() { return null; }, querySelector() { return null; }, querySelectorAll() { return []; },
    addEventListener() {}, removeEventListener() {}, createElement() { return { ...el, style: {} }; } };
}

test('video screens by slug: a video\'s own screens first, else the table by the end of its slug; "go-further" with no screens', () => {
  const V = load(['kit.js', 'videos.js']).VekraVideos;
  const cases = [
    [{ slug: '07-go-further', screens: [] }, ['Dashboard', 'Competitors', 'Full Audit', 'Analysis']],
    [{ slug: 'go-further' }, ['Dashboard', 'Competitors', 'Full Audit', 'Analysis']],
    [{ slug: '03-read-the-results', screens: ['Overview'] }, ['Overview']],
    [{ slug: '02-your-first-crawl' }, ['In Progress']],
    [{ slug: 'not-going-further' }, []],
    [{ slug: 'xgo-further' }, []],
  ];
  for (const [v, want] of cases) assert.deepStrictEqual(Array.from(V.screensOf(v)), want, v.slug);
  assert.deepStrictEqual([0, 5, 65, 125, 3600].map(V.length), ['0:00', '0:05', '1:05', '2:05', '60:00']);
});

test('What\'s New: a first start stores the version and shows nothing; a start of a newer version, or after earlier use, shows that version', async () => {
  const cases = [
    [{}, false, '0.1.0', false], [{}, true, '0.1.0', true], [{ 'vekra-seen-version': '0.1.0' }, true, '0.1.0', false], [{ 'vekra-seen-version': '0.0.9' }, false, '0.1.0', true],
  ];
  for (const [storage, used, version, shows] of cases) {
    const asked = [];
    const g = load(['kit.js', 'update.js'], { storage, globals: { fetch: () => { asked.push(1); return Promise.resolve({ ok: true, json: () => ({ versions: [] }) }); } } });
    g.__vekraUsedBefore = used;
    await g.VekraUpdate.afterStart(version);
    assert.strictEqual(asked.length > 0, shows, JSON.stringify([storage, used]));
    assert.strictEqual(g.localStorage.getItem('vekra-seen-version'), version);
  }
});

test('update timing: 5 s after start, every 30 minutes and on focus after 10 minutes; with checks off only Check for Updates asks', async () => {
  for (const off of [false, true]) {
    const timers = [], intervals = [], focus = [];
    let checks = 0;
    const g = load(['kit.js', 'update.js'], {
      storage: off ? { 'vekra-updates': 'off' } : {}, now: 1000000,
      globals: { document: stubDocument(), setTimeout: (fn, ms) => timers.push([ms, fn]), setInterval: (fn, ms) => intervals.push([ms, fn]),
        addEventListener: (name, fn) => { if (name === 'focus') focus.push(fn); }, engine: { updateCheck: () => { checks++; return Promise.resolve({ available: false, current: '0.1.0' }); } } },
    });
    g.K.toast = () => {};
    assert.deepStrictEqual(timers.map((x) => x[0]).filter((ms) => ms === 5000), [5000]);
    const every = intervals.filter((x) => x[0] === 30 * 60000);
    assert.strictEqual(every.length, 1);
    timers.find((x) => x[0] === 5000)[1]();
    await Promise.resolve();
    every[0][1]();
    await new Promise((r) => setImmediate(r));
    const auto = checks;
    g.__now += 11 * 60000;
    focus.forEach((fn) => fn());
    await new Promise((r) => setImmediate(r));
    assert.strictEqual(checks, off ? 0 : auto + 1, 'focus after 10 minutes');
    assert.strictEqual(auto, off ? 0 : 2);
    await g.VekraUpdate.check();
    assert.strictEqual(checks, off ? 1 : auto + 2, 'Check for Updates always asks');
  }
});
