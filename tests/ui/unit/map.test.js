'use strict';
// The Crawl Map's tree: hubs for URLs without a shown parent, a parent loop,
// levels in breadth-first order; the layouts place every dot; labels are cut.
const { test } = require('node:test');
const assert = require('assert');
const { load, CORE } = require('./load');

const M = load(['kit.js', 'engine.js', ...CORE, 'extras.js', 'crawl-map.js'], { globals: { document: undefined } }).VekraMap;
const U = (p) => 'https://e.com' + p;
const row = (p, depth, parent, via) => [U(p), depth, 200, 'html', 1, parent, via];

test('the tree: the start URL is the root; a parent past the limit, a sitemap URL and a parent loop hang from their hubs', () => {
  const g = M.build({ nodes: [row('/', 0), row('/a', 1, 0), row('/a/b', 2, 1), row('/far', 5, null, U('/beyond')), row('/sm', 3, undefined, 'sitemap'),
    row('/x', 4, 6), row('/y', 4, 5), row('/self', 2, 7), row('/odd', 2, 99, 'redirect')] });
  const hubs = Object.fromEntries(Object.entries(g.hub).map(([k, i]) => [k, g.nodes[i].kids.map((c) => g.nodes[c].url.replace('https://e.com', ''))]));
  assert.deepStrictEqual(JSON.parse(JSON.stringify(hubs)), { limit: ['/far'], sitemap: ['/sm'], other: ['/self', '/odd', '/x', '/y'] });
  assert.strictEqual(g.root, 0);
  assert.deepStrictEqual([g.level[1], g.level[2], g.level[3], g.level[5], g.level[6]], [1, 2, 2, 2, 2], 'a hub is level 1, URLs under it level 2');
  assert.deepStrictEqual(JSON.parse(JSON.stringify([g.nodes[5].orph, g.nodes[3].orph, g.nodes[2].orph || null])), ['other', 'limit', null]);
  assert.strictEqual(g.order.length, g.nodes.length, 'every node is in the order once');
  assert.strictEqual(new Set(g.order).size, g.nodes.length);
  assert.strictEqual(g.urls, 9);
});

test('a crawl of one URL: no hub, no heat; both layouts place every dot at a finite point', () => {
  const one = M.build({ nodes: [row('/', 0)] });
  const L = M.organic(one);
  assert.deepStrictEqual([Object.keys(one.hub).length, L.heat, L.pos[0], L.pos[1]], [0, 0, 0, 0]);
  const nodes = [row('/', 0)];
  for (let i = 1; i < 300; i++) nodes.push(row('/p' + i, 1 + (i % 4), i < 20 ? 0 : i % 20, i % 37 === 0 ? 'sitemap' : ''));
  nodes.push(row('/orphan', 3, null, 'sitemap'));
  const g = M.build({ nodes });
  const rad = Float64Array.from(g.nodes.map((_, i) => M.radius(g, i, 'inlinks')));
  for (const lay of [M.organic(g), M.rings(g)]) {
    for (let s = 0; s < 5; s++) M.relax(g, lay, rad);
    assert.ok(Array.from(lay.pos).every(Number.isFinite));
    assert.strictEqual(lay.pos[2 * g.root], 0, 'the root stays fixed');
  }
});

test('dot radius and labels', () => {
  const g = M.build({ nodes: [row('/', 0), [U('/a'), 1, 200, 'html', 100, 0], [U('/b'), 1, 200, 'html', 10000, 0]] });
  assert.deepStrictEqual([M.radius(g, 0, 'inlinks'), M.radius(g, 1, 'inlinks'), M.radius(g, 2, 'inlinks')], [8, 7.2, 15]);
  const long = '/' + 'a'.repeat(59);
  assert.strictEqual(M.shortLabel(U(long)), '…' + long.slice(-39));
  assert.strictEqual(M.shortLabel(U('')), '/');
});
