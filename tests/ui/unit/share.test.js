'use strict';
// The Vekra File: its name (characters a file name cannot hold become one
// space), its size wording and the share job's arguments.
const { test } = require('node:test');
const assert = require('assert');
const { load } = require('./load');

function share() { return load(['kit.js', 'engine.js', 'share.js'], { globals: { document: undefined } }).VekraShare; }
const NOW = Date.parse('2026-10-27T09:00:00-05:00');

test('share-file names: a portfolio with a slash and a colon, a property, a crawl', () => {
  const S = share();
  const cases = [[['portfolio', { name: 'Acme / Clients: 2026' }], 'Acme Clients 2026 2026-10-27.vekra'], [['portfolio', { name: 'a\\b*c?"d<e>f|g' }], 'a b c d e f g 2026-10-27.vekra'],
    [['portfolio', { name: '' }], 'Portfolio 2026-10-27.vekra'], [['property', { host: 'www.Acme.example' }], 'acme.example 2026-10-27.vekra'],
    [['crawl', { host: 'www.acme.example', run: 'acme.example-20261026-0900' }], 'acme.example acme.example-20261026-0900.vekra']];
  for (const [[kind, o], want] of cases) assert.strictEqual(S.fileName(kind, o, NOW), want, JSON.stringify(o));
});

test('sizes and the share job\'s arguments', () => {
  const S = share();
  assert.deepStrictEqual([0, 999, 1500, 2.4e6, 1.25e9].map(S.mb), ['1 KB', '1 KB', '2 KB', '2 MB', '1.3 GB']);
  assert.deepStrictEqual(JSON.parse(JSON.stringify(S.jobArgs({ kind: 'property', name: 'acme.example 2026-10-27.vekra', to: '', hosts: ['acme.example'], runs: ['r1', 'r2'], bodies: false, data: true }))),
    ['--name', 'acme.example 2026-10-27.vekra', '--kind', 'property', '--host', 'acme.example', '--crawl', 'r1', '--crawl', 'r2', '--no-bodies']);
  assert.deepStrictEqual(JSON.parse(JSON.stringify(S.jobArgs({ kind: 'portfolio', path: '/tmp/x.vekra', portfolio: 'f1', runs: ['r1'], bodies: true, data: false }))),
    ['/tmp/x.vekra', '--kind', 'portfolio', '--portfolio', 'f1', '--crawl', 'r1', '--no-data']);
  assert.deepStrictEqual(JSON.parse(JSON.stringify(S.jobArgs({ kind: 'crawl', name: 'n.vekra', to: '/Volumes/Drive', runs: ['r1'], bodies: true }))), ['--name', 'n.vekra', '--kind', 'crawl', '--to', '/Volumes/Drive', '--crawl', 'r1']);
});

// The Share a Link dialog's choices and the request it sends to the link job.
function links() { return load(['kit.js', 'engine.js', 'share.js', 'files.js', 'links.js'], { globals: { document: undefined } }).VekraLinks; }
const PLAN = { title: 'Acme Group', sites: [
  { host: 'acme.example', crawls: [{ run: 'a3', started_at: 3 }, { run: 'a2', started_at: 2 }, { run: 'a1', started_at: 1 }], files: [{ path: '/d/flags.csv', name: 'flags.csv', kind: 'export:sheets', bytes: 2e6 }], labs: { plan: 4, analysis: 1, competitors: 0 } },
  { host: 'blog.example', crawls: [], files: [], labs: { plan: 2, analysis: 0, competitors: 0 } },
  { host: 'shop.example', crawls: [{ run: 's1', started_at: 5 }], files: [], labs: {} }] };
const plain = (v) => JSON.parse(JSON.stringify(v));

test('link choices: fresh, from a link being updated, and the request of what is ticked', () => {
  const L = links();
  const fresh = L.initial(PLAN, { title: 'Given' });
  assert.strictEqual(fresh.title, 'Given');
  assert.deepStrictEqual(plain(fresh.sites.map((s) => [s.host, s.on, s.runs])), [['acme.example', true, ['a3']], ['blog.example', true, []], ['shop.example', true, ['s1']]]);
  assert.deepStrictEqual(plain(fresh.labs), { plan: true, analysis: true, competitors: true });
  // Only Labs parts some site has are offered, counted over the sites that are on.
  assert.deepStrictEqual(plain(L.labsCounts(fresh)), { plan: 6, analysis: 1 });
  fresh.sites[1].on = false;
  assert.deepStrictEqual(plain(L.labsCounts(fresh)), { plan: 4, analysis: 1 });

  // Updating: the saved title, hosts, runs (in the plan's order), files (one the plan no longer lists kept as an entry) and Labs.
  const saved = { title: 'Old title', hosts: ['acme.example'], crawls: { 'acme.example': ['a1', 'a3'] }, labs: { plan: true, analysis: false },
    files: [{ host: 'acme.example', path: '/d/flags.csv' }, { host: 'acme.example', path: '/d/old.pdf' }] };
  const up = L.initial(PLAN, { id: 'L1', saved, title: 'Other' });
  assert.strictEqual(up.title, 'Old title');
  assert.deepStrictEqual(plain(up.sites.map((s) => [s.host, s.on, s.runs])), [['acme.example', true, ['a3', 'a1']], ['blog.example', false, []], ['shop.example', false, ['s1']]]);
  assert.deepStrictEqual(plain(up.sites[0].files.map((f) => [f.name, f.kind, f.bytes])), [['flags.csv', 'export:sheets', 2e6], ['old.pdf', 'file', null]]);
  assert.deepStrictEqual(plain(up.labs), { plan: true, analysis: false, competitors: true });
  up.title = '   ';
  assert.deepStrictEqual(plain(L.requestOf(up, PLAN, { id: 'L1', portfolio: 'f1' })), { id: 'L1', title: 'Acme Group', portfolio: 'f1', hosts: ['acme.example'],
    crawls: { 'acme.example': ['a3', 'a1'] }, labs: { plan: true, analysis: false, competitors: true }, files: [{ host: 'acme.example', path: '/d/flags.csv' }, { host: 'acme.example', path: '/d/old.pdf' }] });

  // A site that is on without a crawl chosen stays out; nothing chosen anywhere is not ready.
  const none = L.initial({ title: 't', sites: [{ host: 'new.example', crawls: [], files: [] }] }, {});
  assert.strictEqual(L.ready(none), false);
  assert.deepStrictEqual(plain(L.requestOf(fresh, PLAN, {})).hosts, ['acme.example', 'shop.example']);
  assert.deepStrictEqual(['packing acme.example', 'Uploading 3 of 4...', '', 'locking…'].map(L.stepText), ['Packing acme.example…', 'Uploading 3 of 4…', '', 'Locking…']);
});
