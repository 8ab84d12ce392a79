'use strict';
// Check needs and the check library map: the need kinds and their wording,
// the counts over the needs table, and the build check that keeps the table
// in step with the engine's check catalogue.
const { test } = require('node:test');
const assert = require('assert');
const { load } = require('./load');
const { build } = require('../../../scripts/gen_ui_library');

const needs = (provide) => load(['kit.js', 'needs.js', 'needs-map.js'], { provide }).VekraNeeds;

test('a free text falls under the first need kind that matches it', () => {
  const N = needs();
  const cases = [
    ['Runs with Lighthouse after rendering the page', 'lighthouse', 'setting'],
    ['sitemaps listed for the site', 'sitemaps', 'crawl'],
    ['Reads the sitemaps of the site', 'other', 'setting'],
    ['Google Search Console data for the period', 'google', 'connect'],
    ['needs GA4', 'google', 'connect'],
    ['the AI reader (Ollama)', 'ai', 'ai'],
    ['a previous full crawl of the site', 'compare', 'crawl'],
    ['the crawl was stopped', 'stopped', 'crawl'],
    ['links to other hosts (--external)', 'external', 'setting'],
    ['links to other sites (not checked by this crawl: turn on Settings, Expert, Links to other sites)', 'external', 'setting'],
    // Links to other sites asked by the crawl, none of them judged: not a missing setting.
    ['links to other sites (not judged: 1 timed out or refused the connection, which can be bot protection; check them in a browser)', 'other', 'setting'],
    ['links to other sites, in this crawl and the previous one (not judged yet: 1 answered a server error in this crawl only, which can be temporary; the next crawl with links to other sites decides)', 'other', 'setting'],
    ['a decisions.json file', 'decision', 'yours'],
    ['decisionsXjson', 'other', 'setting'],
    ['', 'other', 'setting'],
  ];
  for (const [text, kind, family] of cases) {
    const r = N.of(text);
    assert.deepStrictEqual([r.kind, r.family], [kind, family], text);
  }
  assert.strictEqual(N.of('nothing known').label, 'Needs configuration');
  assert.strictEqual(N.KINDS.length, 18);
});

test('reasons name the service, and say when it was connected after the crawl', () => {
  const off = needs();
  const on = needs({ VekraConnections: { list: [{ key: 'google', on: true }, { key: 'bing', on: false }] } });
  const cases = [
    [off, 'dataforseo', 'Not run: requires DataForSEO'],
    [off, 'google', 'Not run: requires Google Search Console or Google Analytics 4'],
    [on, 'google', 'Not run: Google Search Console or Google Analytics 4 was connected after this crawl'],
    [on, 'bing', 'Not run: requires Bing Webmaster Tools'],
    [on, 'render', 'Not run: requires JavaScript Rendering'],
    [off, 'lighthouse', 'Not run: requires Lighthouse'],
    [off, 'mystery', 'Not run: requires Configuration'],
  ];
  for (const [N, need, want] of cases) assert.strictEqual(N.reason(need), want, need);
  assert.deepStrictEqual([off.short('mystery'), off.short('stopped'), off.family('crawl'), off.family('ai'), off.bucket('ai'), off.family('nope')],
    ['Configuration', 'A complete crawl', 'crawl', 'ai', 'setting', 'setting']);
});

test('counts over the needs table: New Crawl tally, categories without the AI checks, out of the box', () => {
  const N = needs();
  assert.strictEqual(N.total(), 695);
  const t = N.tally([], () => false);
  assert.strictEqual(t.run, 461);
  assert.deepStrictEqual([t.off, t.wait.ai, t.wait.render, t.wait.lighthouse, t.wait.google, t.wait.stopped, t.wait.crawl],
    [0, 44, 39, 34, 34, 25, undefined]);
  const met = N.tally(['Accessibility'], (need) => need === 'render');
  assert.strictEqual(met.off, 112);
  assert.deepStrictEqual([met.run, met.wait.render, met.wait.ai], [395, undefined, 37], 'rendering met: its checks outside Accessibility run');
  const cats = N.byCategory([], () => false);
  const all = Object.values(cats).reduce((s, c) => s + c.all, 0);
  assert.strictEqual(all, 695 - 44, 'AI checks never counted by category');
  assert.strictEqual(N.inCategory('Content').length, cats.Content.all);
  assert.deepStrictEqual({ ...N.outOfBox() }, { crawl: 491, setting: 79, connect: 65, ai: 44, yours: 16 });
  assert.strictEqual(N.free(), 491);
});

test('the check counts of a finished crawl, from its summary or its rows', () => {
  const N = needs();
  const rows = [{ check_id: 'AC-002', state: 'found' }, { check_id: 'AC-004', state: 'cant' }, { check_id: 'TE-015', state: 'clean' },
    { check_id: 'TE-023', state: 'cant' }];
  const cases = [
    [{ checks: rows }, { total: 695, ran: 2, cant: 1, ai: 43, off: 695 - 44 - 2 }],
    [{ checks: rows, summary: { checks: 640, not_run: 30 } }, { total: 695, ran: 611, cant: 30, ai: 43, off: 11 }],
    [{ checks: rows, summary: { checks: 700, not_run: 0 } }, { total: 695, ran: 701, cant: 0, ai: 43, off: 0 }],
  ];
  for (const [data, want] of cases) assert.deepStrictEqual({ ...N.ofCrawl(data) }, want);
  const empty = load(['kit.js', 'needs.js']).VekraNeeds;
  assert.deepStrictEqual({ ...empty.ofCrawl({ checks: rows.slice(0, 2) }) }, { total: 2, ran: 1, cant: 1, ai: 0, off: 0 });
});

test('the library map: every needs identifier with a known title, in identifier order; retired identifiers link through their replacement', () => {
  const g = load(['kit.js', 'needs-map.js', 'library-map.js']);
  const ids = Object.keys(g.VEKRA_LIBRARY);
  const byId = (a, b) => (a < b ? -1 : a > b ? 1 : 0);
  assert.deepStrictEqual(ids, [...ids].sort(byId));
  assert.ok(ids.every((id) => g.VEKRA_NEEDS[id]), 'only needs identifiers');
  // No entry without its title (it would carry an invented page path), and
  // no two entries share a short title, the empty one included.
  const shorts = ids.map((id) => g.VEKRA_LIBRARY[id][0].replace(/\s*\([^()]*\)\s*$/, '').toLowerCase());
  assert.deepStrictEqual(ids.filter((id, i) => !shorts[i]), []);
  assert.strictEqual(new Set(shorts).size, ids.length);
  // A check whose title the library does not know: not in the map, so
  // screens show its identifier.
  assert.ok(g.VEKRA_NEEDS['AM-007']);
  assert.strictEqual(g.VEKRA_LIBRARY['AM-007'], undefined);
  assert.strictEqual(Object.keys(g.VEKRA_LIBRARY_ALIASES).length, 35);
  const cases = [
    ['AC-002', 'Form Field Has No Label', 'https://vekra.app/checks/id/AC-002'],
    ['D12', 'Paginated URL Returns 200 With No Items', 'https://vekra.app/checks/id/D12'],
    ['RE-002', undefined, 'https://vekra.app/checks/id/RE-002'],
    ['IX-001', undefined, ''],
  ];
  for (const [id, title, url] of cases) {
    assert.strictEqual(g.VEKRA_LIBRARY[id] && g.VEKRA_LIBRARY[id][0], title, id);
    assert.strictEqual(g.K.checkUrl(id), url, id);
  }
  assert.strictEqual(g.VEKRA_LIBRARY['XM-011'][1], '/checks/xml-sitemaps/xml-sitemap-over-10mb');
  const bare = load(['kit.js']).K;
  assert.deepStrictEqual([bare.checkUrl('IN-001') !== '', bare.checkUrl('IN-001B')], [true, '']);
});

test('the build check: a catalogue check outside the table, in another group or category, or with a repeated short title fails', () => {
  const base = { 'AA-001': ['links', 'crawl', 'Links'], 'AA-002': ['links', 'crawl', 'Links'], 'IM-002': ['images', 'crawl', 'Images'] };
  const lib = (checks) => ({ checks, aliases: {} });
  const cases = [
    ['clean', { 'AA-001': { title: 'one thing', group: 'links' }, 'ON-014': { title: 'old', group: 'page_signals' } }, []],
    ['outside', { 'ZZ-009': { title: 'lost', group: 'links' } }, [/ZZ-009 of the catalogue is neither/]],
    ['group', { 'AA-002': { title: 'two', group: 'images' } }, [/AA-002 is in the group images of the catalogue but links/]],
    ['category', { 'AA-001': { title: 'one', group: 'links', category: 'Links' }, 'AA-002': { title: 'two', group: 'links', category: 'Indexability' } },
      [/AA-002 is in the category Indexability of the catalogue but Links/]],
    ['retired identifier under its check\'s category', { 'IM-002': { title: 'alt', group: 'images', category: 'Images' }, 'ON-014': { title: 'old', group: 'page_signals', category: 'Content' } },
      [/ON-014 is in the category Content of the catalogue but Images/]],
    ['repeat', { 'AA-001': { title: 'Same title (html)', group: 'links' }, 'AA-002': { title: 'same Title', group: 'links' } }, [/AA-002 repeats the short title of AA-001/]],
  ];
  for (const [name, checks, want] of cases) {
    const r = build({ needs: base, library: lib(checks), addr: {} });
    const mine = r.faults.filter((f) => !/^the retired identifier/.test(f));
    assert.strictEqual(mine.length, want.length, name + ': ' + mine.join('; '));
    want.forEach((re, i) => assert.match(mine[i], re, name));
  }
  const r = build({ needs: base, library: lib({ 'AA-001': { title: 'one thing', group: 'links' } }), addr: { 'AA-001': '/checks/links/x' } });
  assert.deepStrictEqual(r.untitled, ['AA-002', 'IM-002']);
  assert.match(r.text, /"AA-001": \["One Thing","\/checks\/links\/x"\]/);
  assert.doesNotMatch(r.text.split('VEKRA_LIBRARY_ALIASES')[0], /"AA-002"|"IM-002"/, 'an identifier without a title stays out of the map');
  // Two untitled checks share no (empty) short title, and a retired
  // identifier may point at a check whose title is not known yet.
  const two = build({ needs: base, library: { checks: {}, aliases: { 'ON-014': 'IM-002' } }, addr: {} });
  assert.deepStrictEqual(two.faults.filter((f) => /repeats|ON-014/.test(f)), []);
});
