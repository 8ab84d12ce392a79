'use strict';
// The registry of screens and modules: every module name a script asks for
// (K.mod, the navigation's tables of screens, a module's global used after the
// ask) is one that a script registers, or one of the screens and modules still
// to be built listed here. A misspelt name, or a script that lands without
// registering itself, fails here instead of skipping its feature in silence.
const { test } = require('node:test');
const assert = require('assert');
const fs = require('fs');
const path = require('path');
const { UI, load, CORE } = require('./load');

// Screens and modules other scripts already call but that are not built yet.
// When one lands and registers itself, take it off this list.
const STILL_TO_BUILD = [];
// Words that look like module names but are not: the crawler's user-agent label, the crawl-default accessors and the
// share-link viewer's own page object.
const NOT_MODULES = ['VekraBot', 'VekraExternal', 'VekraLighthouse', 'VekraRender', 'VekraRenderMenu', 'VekraStay', 'VekraViewer'];
// Modules a script loads when they are needed, not the page: the pets' drawings once a pet is chosen.
const ON_DEMAND = ['VekraPetsArt'];

const html = fs.readFileSync(path.join(UI, 'index.html'), 'utf8');
const PAGE = [...html.matchAll(/<script src="([^"]+\.js)"><\/script>/g)].map((m) => m[1]);
const SOURCES = fs.readdirSync(UI).filter((f) => f.endsWith('.js')).concat(['test/gallery.js'])
  .map((f) => ({ f, js: fs.readFileSync(path.join(UI, f), 'utf8') }));

function names(re) {
  const out = new Map();
  for (const { f, js } of SOURCES) for (const m of js.matchAll(re)) out.set(m[1], (out.get(m[1]) || new Set()).add(f));
  return out;
}
const registered = names(/K\.provide\('([^']+)'/g);
const named = names(/\b(Vekra[A-Z]\w*)\b/g);
const asked = names(/K\.mod\('([^']*)'\)/g);

test('every module name in the scripts is registered by a script or still to be built, and the list of those is current', () => {
  const known = new Set([...registered.keys(), ...STILL_TO_BUILD, ...NOT_MODULES]);
  const unknown = [...new Set([...named.keys(), ...asked.keys()])].filter((n) => !known.has(n)).map((n) => `${n} (${[...(named.get(n) || asked.get(n))].join(', ')})`);
  assert.deepStrictEqual(unknown, [], 'names no script registers');
  const built = STILL_TO_BUILD.filter((n) => registered.has(n));
  assert.deepStrictEqual(built, [], 'registered now: take them off the list of those still to be built');
  const unused = STILL_TO_BUILD.filter((n) => !named.has(n));
  assert.deepStrictEqual(unused, [], 'no script asks for these any more');
  for (const [n, files] of registered) assert.strictEqual(files.size, 1, `${n} is registered by ${[...files].join(' and ')}`);
});

test('no script tests a module global itself: each asks the registry', () => {
  const guards = [];
  for (const { f, js } of SOURCES) for (const m of js.matchAll(/typeof (Vekra[A-Z]\w*) *[!=]==? *'undefined'/g)) guards.push(`${f}: ${m[0]}`);
  assert.deepStrictEqual(guards, []);
});

// The core's scripts (engine.js and CORE) are in every page that loads a later
// script, so the globals they define are there when any other script runs; only
// the pet window's scripts (pet.html loads kit.js, platform.js, i18n.js and
// pets.js without the core) may test for them.
const WITHOUT_CORE = ['kit.js', 'platform.js', 'i18n.js', 'pets.js', 'pet-window.js', 'viewer.js'];

test('no script tests whether a global of the core is there', () => {
  const core = new Set();
  for (const f of ['engine.js', ...CORE]) {
    const js = fs.readFileSync(path.join(UI, f), 'utf8');
    for (const m of js.matchAll(/^(?:function|var) +([A-Za-z_$][\w$]*)/gm)) core.add(m[1]);
  }
  assert.ok(['engine', 'App', 'crawlMeta', 'drawAll', 'loadCrawl', 'lastLine', 'run', 'drawStatus', 'setButtons', 'newCrawl'].every((n) => core.has(n)));
  const guards = [];
  for (const { f, js } of SOURCES) {
    if (WITHOUT_CORE.includes(f)) continue;
    for (const m of js.matchAll(/typeof +(?:window\.)?([A-Za-z_$][\w$]*)/g)) if (core.has(m[1])) guards.push(`${f}: ${m[0]}`);
  }
  assert.deepStrictEqual(guards, []);
});

test('the page\'s scripts register each module under the name of the global it publishes, on every system', () => {
  const files = PAGE.filter((f) => !f.startsWith('vendor/'));
  for (const ua of ['Mozilla/5.0 (X11; Linux x86_64)', 'Mozilla/5.0 (Macintosh; Intel Mac OS X 14_5)']) {
    const g = load(files, { ua, globals: { document: undefined } });
    const got = [...g.K.mods()].sort();
    // Outside the shell the preferences mirror publishes nothing; on the Mac the platform words neither.
    const want = [...registered.keys()].filter((n) => n !== 'VekraPrefs' && !ON_DEMAND.includes(n) && !(n === 'VekraPlatform' && /Mac/.test(ua))).sort();
    assert.deepStrictEqual(got, want, ua);
    for (const n of got) assert.strictEqual(g.K.mod(n), g[n], n);
    for (const n of STILL_TO_BUILD) assert.strictEqual(g.K.mod(n), null, n);
  }
});

test('the registry refuses a second object under a taken name, registers no empty object, answers null for a name not registered', () => {
  const { K } = load(['kit.js']);
  const a = { draw() {} };
  assert.strictEqual(K.provide('VekraA', a), a);
  assert.strictEqual(K.provide('VekraA', a), a, 'the same object again is no conflict');
  assert.throws(() => K.provide('VekraA', {}), /registered twice/);
  for (const none of [undefined, null]) K.provide('VekraB', none);
  assert.strictEqual(K.mod('VekraB'), null);
  assert.deepStrictEqual([...K.mods()], ['VekraA']);
  assert.strictEqual(K.mod('toString'), null, 'no name inherited from Object');
  assert.strictEqual(K.provide('VekraOS', 'linux'), 'linux', 'a plain value registers too');
});
