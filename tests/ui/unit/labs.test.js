'use strict';
// The Labs screens' pure parts: the Markdown reader (blocks, inline marks,
// check links, unsafe links and markup left as text), the sections list,
// today's wording of drafts, the plan's duplicates and old reach texts, and
// the order in which checks are drafted.
const { test } = require('node:test');
const assert = require('assert');
const fs = require('fs');
const path = require('path');
const { load, CORE, UI } = require('./load');

function stubDocument() {
  const el = { classList: { toggle() {}, add() {}, remove() {}, contains() { return false; } }, setAttribute() {}, getAttribute() { return null; } };
  return {
    readyState: 'complete', body: null, documentElement: el,
    getElementById() { return null; }, querySelector() { return null; }, querySelectorAll() { return []; },
    addEventListener() {}, removeEventListener() {}, createElement() { return { ...el, style: {}, appendChild() {}, addEventListener() {} }; },
  };
}
const fixture = (n) => JSON.parse(fs.readFileSync(path.join(UI, 'test/fixtures', n + '.json'), 'utf8'));
function app(data) {
  const g = load(['kit.js', 'info.js', 'engine.js', ...CORE, 'library-map.js', 'labs.js', 'analysis.js', 'action-plan.js', 'competitors.js'], { globals: { document: stubDocument(), setInterval: () => 0, setTimeout: () => 0 } });
  if (data) {
    const ix = g.deriveCrawl(data, null);
    Object.assign(g.App, { run: 'r', data, byUrl: ix.byUrl, byCheck: ix.byCheck, findingsByUrl: ix.findingsByUrl, issues: ix.issues });
  }
  return g;
}
const plain = (v) => JSON.parse(JSON.stringify(v));

test('the Markdown reader: headings a level lower, the title heading dropped, rules, tables, quotes, lists, inline marks', () => {
  const L = app().VekraLabs;
  const cases = [
    ['# Report\n## Current state', 'Report', '<h3>Current state</h3>'],
    ['# Other\ntext', 'Report', '<h2>Other</h2><p>text</p>'],
    ['#### Deep', '', '<h5>Deep</h5>'],
    ['a\nb\n\nc', '', '<p>a b</p><p>c</p>'],
    ['---', '', '<hr>'],
    ['| Metric | Value |\n|:--|--:|\n| Pages | 12 URLs |', '', '<div class="mdtable"><table><thead><tr><th>Metric</th><th>Value</th></tr></thead><tbody><tr><td>Pages</td><td><b>12 URLs</b></td></tr></tbody></table></div>'],
    ['> quoted\n> on', '', '<blockquote><p>quoted on</p></blockquote>'],
    ['- one\n- 1,204 HTML pages', '', '<ul><li>one</li><li><b>1,204 HTML pages</b></li></ul>'],
    ['1. first\n2) second', '', '<ol><li>first</li><li>second</li></ol>'],
    ['a `<b>` code', '', '<p>a <code>&lt;b&gt;</code> code</p>'],
    ['*it* and _un_ but snake_case_name stays', '', '<p><i>it</i> and <i>un</i> but snake_case_name stays</p>'],
    ['[docs](https://example.org/x) and [bad](javascript:alert(1))', '', '<p><a href="#" data-ourl="https://example.org/x">docs</a> and [bad](javascript:alert(1))</p>'],
    ['<script>alert(1)</script>', '', '<p>&lt;script&gt;alert(1)&lt;/script&gt;</p>'],
    ['7 / 24 URLs in a paragraph', '', '<p>7 / 24 URLs in a paragraph</p>'],
  ];
  for (const [text, title, want] of cases) assert.strictEqual(L.md(text, title), want, text);
  // A bold short title of the check library links to its check.
  const lib = app().VEKRA_LIBRARY;
  const id = Object.keys(lib).find((k) => !/\(/.test(lib[k][0]));
  const h = L.md('**' + lib[id][0].toUpperCase() + '** matters');
  assert.match(h, new RegExp('^<p><b>' + lib[id][0].toUpperCase().replace(/[.*+?^${}()|[\]\\]/g, '\\$&') + '</b><span class="kcheck"[^>]*data-kcheck="' + id + '"'));
  assert.strictEqual(L.md('**Not a check title at all**'), '<p><b>Not a check title at all</b></p>');
});

test('sections: more than two "## " lines make the list, with the To Write and To Verify tags; two do not', () => {
  const L = app().VekraLabs;
  assert.deepStrictEqual(plain(L.sections('## A\n## B')), []);
  assert.deepStrictEqual(plain(L.sections('# T\n## Business Context (to Write)\ntext\n## Current State\n## False Positives (to Verify)\n### sub')), [
    { text: 'Business Context', tag: 'To Write' }, { text: 'Current State', tag: '' }, { text: 'False Positives', tag: 'To Verify' }]);
});

test('drafts read in today\'s wording', () => {
  const L = app().VekraAnalysis;
  const cases = [
    ['## Business context (to write)', '## Business Context (to Write)'],
    ['## Methodology and limitations', '## Methodology and Limitations'],
    ['3 Must fix checks', '3 Must Fix checks'],
    ['These are numbers of a sample, not the full site. Re-crawl before relying on them.', 'These are numbers of a sample, not the full site: re-crawl the full site to rely on them.'],
    ['- Vs. previous crawl: 1 new flag, 4 resolved flags.', '- Vs. previous crawl: 1 new checks with flags, 4 resolved checks.'],
    ['Pages; 12 of 24 HTML pages have no Must Fix flags.', 'Pages; **12 / 24 HTML pages** have no Must Fix flags.'],
    ['Sections marked "to write" are yours.', 'Sections marked "to Write" are yours.'],
    ['The crawl of Oct 27 is a Full crawl (1,200 URLs).', 'The crawl of Oct 27 is a Full Site Crawl (1,200 URLs).'],
  ];
  for (const [from, want] of cases) assert.strictEqual(L.todayWording(from), want, from);
});

test('the plan: untouched repeats dropped, old reach texts rewritten with Resolve, touched repeats kept', () => {
  const L = app().VekraPlan;
  const items = [
    { id: 'p1', title: 'Resolve: Missing Title', why: '3 pages, 12 clicks at risk, must fix', check: 'ON-036', status: 'todo' },
    { id: 'p2', title: 'Resolve: Missing title (3 pages)', why: '', check: 'ON-036', status: 'todo' },
    { id: 'p3', title: 'missing-title', why: '', check: '', status: 'todo', owner: 'Ann' },
    { id: 'p4', title: 'Thin Pages', why: '1 page, worth a look', check: 'CO-002', status: 'doing' },
    { id: 'p5', title: 'Own work', why: '2 pages, to fix', check: '', status: 'todo' },
  ];
  const c = plain(L.cleanPlan(items));
  assert.strictEqual(c.changed, true);
  assert.deepStrictEqual(c.items.map((i) => i.id), ['p1', 'p3', 'p4', 'p5']);
  assert.deepStrictEqual(c.items.map((i) => [i.title, i.why]), [
    ['Resolve: Missing Title', '3 URLs, 12 clicks on flagged URLs (Google Search Console), Must Fix'],
    ['missing-title', ''],
    ['Resolve: Thin Pages', '1 URL, Review'],
    ['Own work', '2 URLs, Must Fix'],
  ]);
  assert.strictEqual(L.cleanPlan([{ title: 'A', why: '2 URLs, Review' }]).changed, false);
  assert.deepStrictEqual(plain(L.reachOf('1,204 URLs, 3 clicks on flagged URLs (Google Search Console, last 90 days), Must Fix')), { urls: 1204, clicks: 3, sev: 'Must Fix' });
  assert.deepStrictEqual(plain(L.reachOf('Talk to the team')), { urls: null, clicks: null, sev: '' });
});

test('drafting: Must Fix first, then clicks on the flagged URLs, then flagged URLs; checks already in the plan left out; at most 12', () => {
  const g = app(fixture('crawl-data'));
  const L = g.VekraPlan;
  const all = plain(L.draftItems([], g.App.issues, 40));
  assert.deepStrictEqual(all.map((i) => i.check), ['IN-001B', 'IM-002', 'ON-004', 'DU-006', 'ON-036', 'IN-016', 'AC-002', 'ON-037', 'SE-001', 'ON-018', 'RE-004', 'PE-001', 'XM-007', 'LI-020']);
  assert.strictEqual(all[0].why, '2 URLs, 124 clicks on flagged URLs (Google Search Console, last 90 days), Must Fix');
  assert.ok(all.every((i) => /^Resolve: /.test(i.title) && i.status === 'todo' && i.done === false && /^p[a-z0-9]{6}$/.test(i.id)));
  const next = plain(L.draftItems([{ title: 'Something', check: 'IN-001B' }, { title: all[1].title.replace('Resolve: ', '').toUpperCase() + ' (3 pages)' }], g.App.issues, 3));
  assert.deepStrictEqual(next.map((i) => i.check), ['ON-004', 'DU-006', 'ON-036'], 'a check in the plan, by id or by title, is not drafted again');
  assert.strictEqual(L.draftItems([], g.App.issues).length, 12);
  // Without click data: Must Fix first, then flagged URLs.
  const data = fixture('crawl-data');
  data.pages.forEach((p) => { delete p.clicks; });
  const h = app(data);
  const bare = plain(h.VekraPlan.draftItems([], h.App.issues, 4));
  assert.deepStrictEqual(bare.map((i) => i.check), ['ON-004', 'DU-006', 'IN-001B', 'ON-036']);
  assert.strictEqual(bare[0].why, '4 URLs, Must Fix');
});

test('competitors: positions tie, best, worst and mid; advantages by relative gap, shares first; gap words', () => {
  const L = app().VekraCompetitors;
  const m = (vals, o = {}) => ({ label: o.label || 'x', ranked: o.ranked !== false, vals, base: o.base || null, unit: o.unit || '' });
  assert.deepStrictEqual(plain(L.positions(m([3, 3, 3]), [0, 1, 2])), { 0: 'tie', 1: 'tie', 2: 'tie' });
  assert.deepStrictEqual(plain(L.positions(m([1, 5, 3]), [0, 1, 2])), { 0: 'best', 1: 'worst', 2: 'mid' });
  assert.deepStrictEqual(plain(L.positions(m([1, 5, 3]), [0, 2])), { 0: 'best', 2: 'worst' }, 'a crawl cut short is not ranked');
  assert.deepStrictEqual(plain(L.positions(m([10, 20], { ranked: false }), [0, 1])), {}, 'sizes are not ranked');
  assert.deepStrictEqual(plain(L.positions(m([null, 2, 3]), [0, 1, 2])), { 1: 'best', 2: 'worst' });
  const share = m([30, 10, 40], { label: 'share', base: [100, 100, 100] });
  const count = m([5, 2, 9], { label: 'count' });
  const ms = m([400, 100, 900], { label: 'ms', unit: ' ms' });
  const level = m([2, 2, 2], { label: 'level' });
  const adv = L.advantages([count, share, ms, level], [0, 1, 2], 0);
  assert.deepStrictEqual(plain(adv.map((a) => a.m.label)), ['ms', 'share', 'count'], 'the largest relative gap first; a tie is no advantage');
  assert.deepStrictEqual(plain(adv.map((a) => [a.best, a.ahead, a.of])), [[1, 1, 2], [1, 1, 2], [1, 1, 2]]);
  const tied = L.advantages([m([4, 2], { label: 'a' }), m([40, 20], { label: 'b', base: [100, 100] })], [0, 1], 0);
  assert.deepStrictEqual(plain(tied.map((a) => a.m.label)), ['b', 'a'], 'equal relative gaps: shares first');
  assert.strictEqual(L.advantages([count], [1, 2], 0).length, 0, 'nothing when the property is not ranked');
  const words = [[share, 0.2, '20 pts'], [share, 0.0534, '5.3 pts'], [share, 0.0004, '<0.1 pts'], [ms, 300, '300 ms'], [count, 3, '3 checks'], [ms, 1234.4, '1,234 ms']];
  for (const [mm, gap, want] of words) assert.strictEqual(L.gapWord(mm, gap), want, mm.label + ' ' + gap);
});

test('competitors: pasting six domains with four primaries adds one primary and five secondary; repeats and the property are left out', () => {
  const L = app().VekraCompetitors;
  const cur = { primary: ['a.example', 'b.example', 'c.example', 'd.example'], secondary: ['s.example'], off: [] };
  const text = 'Our rivals: https://www.one.example/shop, two.example; three.example (and four.example)\nfive.example/x six.example ONE.example shop.example b.example';
  const p = plain(L.pasted(text, 'seven.example s.example one.example', cur, 'shop.example'));
  assert.deepStrictEqual(p.primary, ['one.example']);
  assert.deepStrictEqual(p.over, ['two.example', 'three.example', 'four.example', 'five.example', 'six.example']);
  assert.deepStrictEqual(p.secondary, ['two.example', 'three.example', 'four.example', 'five.example', 'six.example', 'seven.example']);
  assert.deepStrictEqual(p.listed, ['b.example', 's.example']);
  assert.deepStrictEqual(plain(L.pasted('no domains here, v1.2 or x.y', '', cur, 'shop.example')).primary, []);
});

test('competitors: suggestions scored 1.0, 0.9, 0.3 and lower fill primary with the first three, then only scores of 0.4 of the best', () => {
  const L = app().VekraCompetitors;
  const found = [1.0, 0.9, 0.3, 0.5, 0.2, 0.45, 0.1, 0.39, 0.05, 0.01].map((score, i) => ({ domain: 'www.f' + i + '.example', score }));
  const r = plain(L.placeFound(found, { primary: [], secondary: [], off: [] }));
  assert.deepStrictEqual(r.primary, ['f0.example', 'f1.example', 'f2.example', 'f3.example', 'f5.example']);
  assert.deepStrictEqual(r.secondary, ['f4.example', 'f6.example', 'f7.example', 'f8.example', 'f9.example']);
  const full = plain(L.placeFound([{ domain: 'x.example', shared: 3 }, { domain: 'y.example', shared: 9 }], { primary: ['p1', 'p2', 'p3', 'p4', 'p5'], secondary: ['s1', 's2', 's3', 's4', 's5', 's6'], off: ['y.example'] }));
  assert.deepStrictEqual([full.secondary.slice(-1), full.off], [['x.example'], ['y.example']], 'a set-aside domain stays set aside; the score falls back to shared');
});

test('competitors: the usable crawl ranks complete with checks first, then newest; a crawl is cut short by folders, a stopped sample without checks, a stop or a limit', () => {
  const g = app();
  const L = g.VekraCompetitors;
  const c = (o) => ({ kind: 'crawl', state: 'done', started_at: 100, ...o });
  const cases = [[c({ kind: 'sections' }), true], [c({ kind: 'sample', state: 'stopped' }), true], [c({ kind: 'sample', state: 'stopped', checks: 3, findings: 1 }), false],
    [c({ state: 'stopped', checks: 3, findings: 1 }), true], [c({ state: 'limit' }), true], [c({}), false], [c({ kind: 'sample', state: 'limit' }), false]];
  for (const [crawl, want] of cases) assert.strictEqual(L.cutShort(crawl), want, JSON.stringify(crawl));
  g.App.sites = [{ host: 'rival.example', crawls: [c({ run: 'new-running', state: 'running', started_at: 900 }), c({ run: 'new-nochecks', started_at: 800 }),
    c({ run: 'old-checked', started_at: 300, checks: 9, findings: 2 }), c({ run: 'interrupted', state: 'interrupted', started_at: 950 }), c({ run: 'import', kind: 'import', started_at: 990, checks: 1, findings: 1 })] }];
  assert.strictEqual(L.lastRun('www.rival.example').run, 'old-checked');
  g.App.sites[0].crawls = g.App.sites[0].crawls.filter((x) => x.run !== 'old-checked');
  assert.strictEqual(L.lastRun('rival.example').run, 'new-nochecks');
  g.App.sites[0].crawls = [c({ run: 'i', state: 'interrupted' })];
  assert.strictEqual(L.lastRun('rival.example'), null);
});
