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
