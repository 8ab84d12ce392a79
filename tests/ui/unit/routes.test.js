'use strict';
// Messages and Exports: the channels a property or a portfolio sends to, as
// its own list, its portfolio's, or the default channels.
const { test } = require('node:test');
const assert = require('assert');
const { load } = require('./load');

function routes() { return load(['kit.js', 'routes.js'], { globals: { document: undefined } }).VekraRoutes; }
const CH = [{ id: 'slack', service: 'slack', name: '#seo', default: true }, { id: 'c2', service: 'teams', name: 'Acme Team' }, { id: 'c3', service: 'slack', name: '#client', default: true }];
const data = (r) => ({ chat: { channels: CH, routes: r } });
const prop = { kind: 'property', host: 'www.Acme.example', portfolio: { id: 'f1', name: 'Acme Group' } };
const alone = { kind: 'property', host: 'solo.example', portfolio: null };
const folio = { kind: 'portfolio', id: 'f1', name: 'Acme Group' };

test('the effect: a subject\'s own list, else its portfolio\'s, else the default channels; an own empty list sends nothing', () => {
  const R = routes();
  const cases = [
    ['own list', prop, { 'property:acme.example': ['c2'], 'portfolio:f1': ['c3'] }, ['Acme Team']],
    ['portfolio list', prop, { 'portfolio:f1': ['c3'] }, ['#client']],
    ['defaults', prop, {}, ['#seo', '#client']],
    ['inherit (null)', prop, { 'property:acme.example': null, 'portfolio:f1': ['c2'] }, ['Acme Team']],
    ['own empty', prop, { 'property:acme.example': [], 'portfolio:f1': ['c3'] }, []],
    ['no portfolio', alone, { 'portfolio:f1': ['c2'] }, ['#seo', '#client']],
    ['a portfolio itself', folio, { 'portfolio:f1': ['c2'] }, ['Acme Team']],
    ['a portfolio on defaults', folio, {}, ['#seo', '#client']],
  ];
  for (const [name, s, r, want] of cases) assert.deepStrictEqual(R.effective(s, data(r)).map((c) => c.name), want, name);
});

test('the Files card: kinds as shown and a long folder cut to its last two parts', () => {
  const F = load(['kit.js', 'files.js'], { globals: { document: undefined } }).VekraFiles;
  const kinds = [['pack', 'Client Pack'], ['pdf', 'PDF Report'], ['export:screaming_frog-seo', 'Export: Screaming Frog Seo'], ['export:jira', 'Export: Jira'], ['odd', 'File'], ['', 'File']];
  for (const [k, want] of kinds) assert.strictEqual(F.kindOf(k), want, k);
  const folders = [['/Users/ana/Downloads', '~/Downloads'], ['C:\\Users\\ana\\Desktop', '~\\Desktop'], ['/Users/ana/Library/CloudStorage/GoogleDrive-ana@acme.example/My Drive/Vekra', '…/My Drive/Vekra']];
  for (const [f, want] of folders) assert.strictEqual(F.folderSay(f), want, f);
  // The engine's `folder` says whether what was made is itself a folder: never shown as the place.
  const places = [
    ['a Markdown export, itself a folder', { path: '/Users/ana/Downloads/example-markdown', folder: true }, '/Users/ana/Downloads'],
    ['a CSV export folder ending in a slash', { path: '/Users/ana/Downloads/example-csv/', folder: true }, '/Users/ana/Downloads'],
    ['a file', { path: '/Users/ana/Downloads/report.pdf', folder: false }, '/Users/ana/Downloads'],
    ['a place named by the record', { path: '/x/all/summary.csv', folder: '/x/all' }, '/x/all'],
  ];
  for (const [name, f, want] of places) assert.strictEqual(F.folderOf(f), want, name);
});
