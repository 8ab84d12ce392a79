'use strict';
// The recorded answers the New Crawl wizard and the queue replay (ui/test/fixtures/newcrawl.json)
// against the engine's own: `slots get`, `urllist put`, `crawlsettings get` and `import-preview`
// are asked of build/bin/vekra-engine in a temporary data folder, and every key of the fixture
// must be in the live answer with the same JSON type (or null). A word the engine does not answer
// yet is skipped, saying so. The property screens' fixtures are held against their words the same way.
const { test } = require('node:test');
const assert = require('assert');
const fs = require('fs');
const path = require('path');
const { ROOT, ENGINE, folder, ask, differences, check } = require('./live');
const FX = JSON.parse(fs.readFileSync(path.join(ROOT, 'ui/test/fixtures/newcrawl.json'), 'utf8'));

test('slots get: the fixtures of a free slot, no free slot and critical memory have the engine\'s keys', (t) => {
  check(t, 'slots', () => ['slots', 'get', '2'], '', Object.entries(FX.slots));
});

test('urllist put: the stored list answers with its path', (t) => {
  check(t, 'urllist', () => ['urllist', 'put'], 'https://shop.example/a\nhttps://shop.example/b\n', [['pasted', FX.urllist]]);
});

test('crawlsettings get: the settings the wizard prefills from', (t) => {
  check(t, 'crawlsettings', () => ['crawlsettings', 'get'], '', [['empty', FX.crawlsettings]]);
});

test('import-preview: the first line of a list file', (t) => {
  check(t, 'import-preview', (dir) => {
    const f = path.join(dir, 'list.csv');
    fs.writeFileSync(f, 'url,status\nhttps://shop.example/a,200\nhttps://shop.example/b,200\n');
    return ['import-preview', f];
  }, '', [['list', FX.importPreview]]);
});

test('schedule: the recorded answer of the scheduler has the keys of a live schedule put, and its schedules those of a stored one', (t) => {
  const SCHED = JSON.parse(fs.readFileSync(path.join(ROOT, 'ui/test/fixtures/schedules.json'), 'utf8'));
  const body = JSON.stringify({ url: 'https://example.com/', every: 'weeks', n: 2, day: 2, time: '06:00' });
  const { about, ...answer } = SCHED;
  void about;
  check(t, 'schedule', () => ['schedule', 'put'], body, [['the answer', answer]]);
  if (!fs.existsSync(ENGINE)) return;
  const dir = folder();
  try {
    const got = ask(dir, ['schedule', 'put'], body);
    if (got.refused !== undefined) return;
    const live = got.answer.schedules[0];
    for (const sc of SCHED.schedules) {
      // The scheduled run's own notes (the wait and the run it told of) come on top of a stored schedule.
      const { waiting, waited, ...rest } = sc;
      assert.deepStrictEqual(differences(rest, live), [], sc.id);
      assert.deepStrictEqual(Object.keys(live).filter((k) => !(k in rest)), [], sc.id + ': keys the engine has that the fixture lacks');
      void waiting; void waited;
    }
  } finally { fs.rmSync(dir, { recursive: true, force: true }); }
});

// The property screens' recorded answers (ui/test/fixtures/property.json): Core Web Vitals, the
// search archives and the history of a property, and the dashboards list, asked of an empty data folder.
test('property screens: cwv, gscarchive, ga4archive and history get have the fixture\'s keys; dashboards get answers a list', (t) => {
  const PFX = JSON.parse(fs.readFileSync(path.join(ROOT, 'ui/test/fixtures/property.json'), 'utf8'));
  const pick = (o, keys) => Object.fromEntries(keys.map((k) => [k, o[k]]));
  check(t, 'cwv', () => ['cwv', 'get', 'example.com'], '', [['readings', pick(PFX.cwv, ['key', 'snapshots', 'crawls', 'history'])]]);
  check(t, 'gscarchive', () => ['gscarchive', 'get', 'example.com'], '', [['months', pick(PFX.gsc, ['host', 'property', 'connected', 'months'])]]);
  check(t, 'ga4archive', () => ['ga4archive', 'get', 'example.com'], '', [['months', PFX.ga4]]);
  check(t, 'history', () => ['history', 'get', 'example.com'], '', [['versions and changes', PFX.history]]);
  if (!fs.existsSync(ENGINE)) return;
  const dir = folder();
  try {
    const got = ask(dir, ['dashboards', 'get'], '');
    assert.ok(got.refused === undefined && Array.isArray(got.answer), JSON.stringify(got));
  } finally { fs.rmSync(dir, { recursive: true, force: true }); }
});

test('crawlsettings put with a platform profile: the engine records the profile by its key and the day, as the wizard and Settings › Crawl read them', (t) => {
  if (!fs.existsSync(ENGINE)) { t.skip('build/bin/vekra-engine is not built'); return; }
  const dir = folder();
  try {
    const put = ask(dir, ['crawlsettings', 'put'], JSON.stringify({ property: 'shop.example', profile: 'shopify', strict: false }));
    if (put.refused !== undefined && /not in this build yet/.test(put.refused)) { t.skip(put.refused); return; }
    assert.strictEqual(put.refused, undefined, put.refused);
    const got = ask(dir, ['crawlsettings', 'get'], '');
    const rec = ((got.answer.properties || {})['shop.example'] || {}).platform;
    assert.ok(rec, JSON.stringify(got.answer));
    assert.strictEqual(rec.name, 'shopify');
    assert.match(rec.applied, /^\d{4}-\d{2}-\d{2}$/);
  } finally { fs.rmSync(dir, { recursive: true, force: true }); }
});
