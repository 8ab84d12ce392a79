'use strict';
// The main page's fixed parts: style sheets and scripts in their order, every
// referenced file present, no inline handlers or scripts; the bridge and the
// fake shell keep to the shell's contract.
const { test } = require('node:test');
const assert = require('assert');
const fs = require('fs');
const path = require('path');
const { UI, load } = require('./load');

const ORDER = ['kit', 'info', 'prefs', 'platform', 'help', 'videos', 'problem', 'themes', 'i18n', 'design', 'vendor/qrcode', 'online-sync', 'pets',
  'settings', 'connections', 'engine', 'app', 'crawl-data', 'inspector', 'job-runner', 'status-bar', 'quit-flow', 'boot', 'rendering', 'sites', 'access', 'views', 'cols', 'update', 'needs', 'needs-map', 'library-map', 'wizard',
  'tree', 'rendering-view', 'share', 'files', 'links', 'shell', 'intl-local', 'extras', 'site-structure', 'custom-search', 'robots-tester', 'migration', 'external-links',
  'link-opportunities', 'schedules', 'export-panel', 'crawl-map', 'backlinks', 'ai-prompts', 'sharegate', 'resumeopts', 'follow', 'grow', 'acct', 'codes',
  'routes', 'switches', 'compare', 'home', 'calendar', 'progress', 'sizing', 'labs', 'analysis', 'action-plan', 'competitors', 'property', 'audit', 'org', 'history', 'googledata', 'resize',
  'mobile', 'dash', 'palette'];
const SHEETS = ['fonts/fonts.css', 'skins.css', 'views.css', 'dash.css', 'INLINE', 'kit.css', 'kit-audit.css', 'kit-tools.css', 'kit-settings.css',
  'kit-home.css', 'kit-property.css', 'mobile.css'];
const html = fs.readFileSync(path.join(UI, 'index.html'), 'utf8');

test('index.html: the style sheets in their order, the scripts a subsequence of the fixed order, every file present', () => {
  const head = html.slice(0, html.indexOf('</head>'));
  const sheets = [...head.matchAll(/<link rel="stylesheet" href="([^"]+)">|<style>/g)].map((m) => m[1] || 'INLINE');
  assert.deepStrictEqual(sheets, SHEETS);
  const scripts = [...html.matchAll(/<script src="([^"]+)\.js"><\/script>/g)].map((m) => m[1]);
  let at = -1;
  for (const s of scripts) {
    const i = ORDER.indexOf(s);
    assert.ok(i > at, `${s} is out of the fixed order`);
    at = i;
  }
  for (const must of ['kit', 'prefs', 'platform', 'themes', 'i18n', 'design', 'vendor/qrcode', 'engine', 'app', 'crawl-data', 'inspector', 'job-runner', 'status-bar', 'quit-flow', 'boot']) assert.ok(scripts.includes(must), must);
  for (const f of [...sheets.filter((s) => s !== 'INLINE'), ...scripts.map((s) => s + '.js')]) assert.ok(fs.existsSync(path.join(UI, f)), f);
  assert.ok(!/<script>(?!<\/script>)|<script(?![^>]*\bsrc=)[^>]*>/.test(html), 'no inline script');
  assert.ok(!/\son[a-z]+=|javascript:/i.test(html), 'no inline handler or javascript: URL');
  for (const id of ['sw-host', 'nav', 'b-help', 'helpmenu', 'b-settings', 'swpop', 'toolbar', 'vt', 'ask', 'palette', 'b-recrawl', 'rcmenu', 'panel', 'job',
    'tabs', 'filterbar', 'filter', 'q', 'count', 'grid', 'detail', 'dtabs', 'dview', 'overview', 'studio', 'st-mode', 'st-bar', 'st-text', 'st-conn',
    'ts-minus', 'ts-val', 'ts-plus', 'st-ver', 'nm', 'nc-title', 'nc-x', 'nc-home', 'startrow', 'dm', 'sheet', 'sm', 'ssheet', 'wz', 'toast']) {
    assert.ok(html.includes(`id="${id}"`), id);
  }
});

test('the scripts use no eval, no Function constructor and no inline handlers', () => {
  for (const f of fs.readdirSync(UI).filter((f) => f.endsWith('.js')).concat(['test/fake-shell.js', 'test/gallery.js'])) {
    const js = fs.readFileSync(path.join(UI, f), 'utf8');
    assert.ok(!/\beval\(|new Function\(|setTimeout\(\s*['"]|\son[a-z]+=\\?["']|javascript:/.test(js), f);
  }
});

test('the bridge calls only commands of the shell contract; the fake shell offers every member of the injected object', () => {
  const contract = JSON.parse(fs.readFileSync(path.join(UI, 'shell-contract.json'), 'utf8'));
  const js = fs.readFileSync(path.join(UI, 'engine.js'), 'utf8');
  const used = new Set([...js.matchAll(/\bcall\('([a-z_]+)'/g)].map((m) => m[1]));
  for (const c of used) assert.ok(contract.commands[c], c);
  assert.ok(used.size >= 25, "every answer, job and self-test command");
  const g = load(['test/fake-shell.js'], { globals: { __VEKRA_FAKE_CONFIG__: { contract: contract.commands } } });
  const shell = g[contract.object.name];
  for (const m of Object.keys(contract.object.members)) assert.ok(shell[m] !== undefined, m);
  for (const m of ['message', 'open', 'save']) assert.strictEqual(typeof shell.dialog[m], 'function', m);
  for (const m of ['openUrl', 'openPath', 'revealItemInDir']) assert.strictEqual(typeof shell.opener[m], 'function', m);
  assert.ok(Object.isFrozen(shell));
});

// Each store word and action, and each job kind, the scripts name: the direct
// calls, and the two wrappers that fix the word and pass the action.
const STORE_CALLS = [
  [/\bstore\('([a-z0-9]+)', '([a-z0-9-]+)'/g, null],
  [/\bcall\('([a-z0-9-]+)'/g, 'follow', 'follow.js'],
  [/\bsend\(r, '([a-z0-9-]+)'/g, 'crawlctl', 'grow.js'],
];
test('every store word and action the scripts call is on the shell\'s allow-list, every job they start one of its kinds', () => {
  const contract = JSON.parse(fs.readFileSync(path.join(UI, 'shell-contract.json'), 'utf8')).commands;
  const allow = contract.store.allow, kinds = contract.run_job.kinds;
  const pairs = [];
  for (const f of fs.readdirSync(UI).filter((f) => f.endsWith('.js'))) {
    const js = fs.readFileSync(path.join(UI, f), 'utf8');
    for (const [re, word, only] of STORE_CALLS) {
      if (only && f !== only) continue;
      for (const m of js.matchAll(re)) pairs.push([f, word || m[1], word ? m[1] : m[2]]);
    }
  }
  const off = pairs.filter(([, w, a]) => !(allow[w] || []).includes(a)).map((p) => p.join(' '));
  assert.deepStrictEqual(off, [], 'store calls the shell refuses');
  assert.ok(pairs.length >= 20, 'the scan finds the calls');
  const started = [...fs.readFileSync(path.join(UI, 'engine.js'), 'utf8').matchAll(/\bfg\('([a-z]+)'/g)].map((m) => m[1]);
  assert.deepStrictEqual(started.filter((k) => !kinds.includes(k)), [], 'job kinds the shell refuses');
  assert.ok(started.length >= 15);
});

test('the fake shell refuses what the shell refuses, with its words, and keeps each refusal', async () => {
  const contract = JSON.parse(fs.readFileSync(path.join(UI, 'shell-contract.json'), 'utf8'));
  const g = load(['test/fake-shell.js'], { globals: { __VEKRA_FAKE_CONFIG__: { contract: contract.commands, store: { 'prefs get': {} } } } });
  const shell = g[contract.object.name];
  const cases = [
    ['store', { cmd: 'prefs', action: 'drop', arg: '', input: '' }, 'unknown: prefs drop'],
    ['store', { cmd: 'nothing', action: 'get', arg: '', input: '' }, 'unknown: nothing get'],
    ['store', { cmd: 'toString', action: 'get', arg: '', input: '' }, 'unknown: toString get'],
    ['run_job', { kind: 'format-disk', args: [] }, 'unknown job: format-disk'],
    ['ranges', { action: 'erase' }, 'unknown action: erase'],
  ];
  for (const [cmd, args, want] of cases) await assert.rejects(shell.invoke(cmd, args), (e) => e === want, want);
  assert.deepStrictEqual(Array.from(g.__VEKRA_FAKE__.refused()), cases.map((c) => c[2]));
  assert.strictEqual(await shell.invoke('store', { cmd: 'prefs', action: 'get', arg: '', input: '' }), '{}', 'an allowed pair passes');
  assert.strictEqual(g.__VEKRA_FAKE__.refused().length, cases.length);
});

test('the test server looks paths up as the shell\'s asset store does', () => {
  const { lookup } = require('../server');
  const cases = [['/', 'index.html'], ['', 'index.html'], ['/index', 'index.html'], ['/lang/en.json/', 'lang/en.json'],
    ['/lang/xx.json', 'index.html'], ['/kit%2Daudit.css', 'kit-audit.css'], ['/test/gallery', 'test/gallery.html'], ['/../etc/passwd', 'index.html'],
    ['/fonts/inter/inter-latin-wght-normal.woff2?v=1', 'fonts/inter/inter-latin-wght-normal.woff2']];
  for (const [p, want] of cases) assert.strictEqual(lookup(p), want, p);
});
