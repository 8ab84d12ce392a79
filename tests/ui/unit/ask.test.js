'use strict';
// The Ask box's pure parts over the recorded crawl: the menu and its fitting
// to the budget, the question words and their stems, action words, narrowing
// to a folder, widening a one-bot pick and the sentence said.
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
// The page's scripts without the navigation module, with the recorded crawl open.
function app(data = fixture('crawl-data')) {
  const g = load(['kit.js', 'info.js', 'engine.js', ...CORE], { globals: { document: stubDocument(), setInterval: () => 0, setTimeout: () => 0 } });
  const ix = g.deriveCrawl(data, null);
  Object.assign(g.App, { run: 'r1', data, byUrl: ix.byUrl, byCheck: ix.byCheck, findingsByUrl: ix.findingsByUrl, issues: ix.issues });
  return g;
}
const ids = (menu) => JSON.parse(JSON.stringify(menu.map((m) => m.id)));

test('the menu: URL tabs with their filters, sorted lists, bots and logs without data, checks not already a filter, gaps', () => {
  const g = app();
  const menu = g.askMenu();
  const got = ids(menu);
  for (const id of ['internal:all', 'internal:html200', 'codes:3', 'h1:c:ON-004', 'internal:all:most-linked', 'internal:html:largest', 'bots', 'logs', 'issues',
    'issues:IN-001B', 'tickets', 'alerts', 'compare', 'gap:traffic', 'gap:write']) assert.ok(got.includes(id), id);
  for (const id of ['internal:3', 'codes:all', 'issues:ON-004', 'internal:all:most-visited', 'gap:changes']) assert.ok(!got.includes(id), id);
  const by = Object.fromEntries(menu.map((m) => [m.id, m.text]));
  assert.strictEqual(by['codes:4'], 'Status Codes tab: Client Error (4xx) (broken pages, not found, 404, 410)');
  assert.strictEqual(by['h1:all'], 'H1 tab: all HTML pages');
  assert.match(by['internal:new'], /^All URLs tab: New vs\. Previous Crawl \(compared with the earlier crawl, /);
  assert.match(by.logs, /no server access log read on this crawl yet/);
  assert.strictEqual(new Set(got).size, got.length, 'ids are unique');
  g.App.data = null;
  assert.strictEqual(g.askMenu().length, 0);
});

test('question words, stems and action words', () => {
  const g = app();
  assert.deepStrictEqual(Array.from(g.askWords('Which pages are missing H1 headings in the blog?')), ['miss', 'h1', 'head', 'blog']);
  const stems = [['headings', 'head'], ['titles', 'titl'], ['missing', 'miss'], ['categories', 'categor'], ['redirected', 'redirect'], ['boxes', 'box'], ['urls', 'urls'], ['alts', 'alts']];
  for (const [w, want] of stems) assert.strictEqual(g.askStem(w), want, w);
  const acts = [['rewrite the titles of the blog', 'rewrite'], ['Re-Write all titles', 're-write'], ['please OPTIMIZE the descriptions', 'optimize'], ['optimise pages', 'optimise'],
    ['which pages were rewritten', ''], ['the editor pages', ''], ['remove-me', 'remove'], ['titles over 60', '']];
  for (const [q, want] of acts) assert.strictEqual(g.askAction(q), want, q);
});

test('fitting: every plain item kept, a check named by id ahead of checks sharing words, nothing unscored, the budget kept', () => {
  const g = app();
  const menu = [{ id: 'internal:all', text: 'All URLs tab: all URLs' },
    { id: 'issues:ON-900', text: 'All flags, check ON-900: Page titles repeated' },
    { id: 'issues:AC-002', text: 'All flags, check AC-002: Images without alt text' },
    { id: 'issues:ON-036', text: 'All flags, check ON-036: Page unreachable' },
    { id: 'issues:XX-001', text: 'All flags, check XX-001: Nothing the question says' }];
  assert.deepStrictEqual(ids(g.askFit(menu, 'is ON-036 about titles?')), ['internal:all', 'issues:ON-036', 'issues:ON-900']);
  assert.deepStrictEqual(ids(g.askFit(menu, 'titles on-036')), ['internal:all', 'issues:ON-036', 'issues:ON-900'], 'an id in any case');
  assert.deepStrictEqual(ids(g.askFit(menu, 'XON-036 titles')), ['internal:all', 'issues:ON-900'], 'only a whole word names a check');
  assert.ok(g.askFit(menu, 'x').every((m) => Object.keys(m).join() === 'id,text'), 'only id and text are sent');
  // A menu far over the budget: the plain items and as many scored checks as fit.
  const big = [{ id: 'issues', text: 'x'.repeat(100) }];
  for (let i = 0; i < 400; i++) big.push({ id: 'issues:TT-' + String(i).padStart(3, '0'), text: 'All flags, check TT-' + i + ': broken title link ' + 'y'.repeat(40) });
  const fitted = g.askFit(big, 'broken links TT-399');
  const size = fitted.reduce((s, m) => s + m.id.length + m.text.length + 24, 0);
  assert.ok(size <= g.ASK_BUDGET, 'within the budget: ' + size);
  assert.ok(fitted.length < big.length && fitted.length > 100);
  assert.strictEqual(fitted[1].id, 'issues:TT-399', 'the named check first');
});

test('narrowing: a folder segment, hyphenated words, left-out words, words the item already says, a tab that cannot be narrowed', () => {
  const data = fixture('crawl-data');
  data.pages.push({ url: 'https://www.example.com/garden-tools/spade', status: 200, content_type: 'text/html' });
  const g = app(data);
  const h1 = { id: 'h1:c:ON-004', text: 'H1 tab: Missing H1' };
  const cases = [
    ['blog', h1, true, { search: '/blog/' }],
    ['the blog section', h1, true, { search: '/blog/' }],
    ['Garden tools', h1, true, { search: '/garden-tools/' }],
    ['tools', h1, true, { search: '/tools/' }],
    ['recipes', h1, true, { missing: 'recipes' }],
    ['our pages', h1, true, {}],
    ['missing h1', h1, true, {}],
    ['', h1, true, {}],
    ['blog', { id: 'issues:IN-001B', text: 'All flags, check IN-001B: x' }, false, { missing: 'blog' }],
  ];
  for (const [part, item, urlTab, want] of cases) assert.deepStrictEqual({ ...g.askNarrow(part, item, urlTab) }, want, part);
});

test('a one-bot pick widens to the general view unless the question names it', () => {
  const data = fixture('crawl-data-logs');
  const g = app(data);
  const menu = g.askMenu();
  const gpt = menu.find((m) => m.id === 'logs:GPTBot');
  const claude = menu.find((m) => m.id === 'bots:ClaudeBot');
  assert.ok(gpt && claude, 'the log fixture has GPTBot in the log and ClaudeBot among the agents');
  const cases = [[gpt, 'is the site blocking bots?', 'logs'], [gpt, 'what did gptbot get', 'logs:GPTBot'], [gpt, 'what did GPT-Bot get', 'logs'],
    [gpt, 'gptbots', 'logs'], [claude, 'what can claudebot take', 'bots:ClaudeBot'], [claude, 'what may AI assistants take', 'bots']];
  for (const [item, q, want] of cases) assert.strictEqual(g.askWiden(item, q, menu).id, want, q);
  // A character other than a letter or digit in a name matches one character or nothing.
  const names = [['Googlebot-Image', 'is googlebot image here', true], ['Googlebot-Image', 'googlebotimage', true], ['Googlebot-Image', 'googlebot_image', true],
    ['Googlebot-Image', 'googlebot', false], ['Meta AI', 'what does meta-ai get', true], ['GPTBot', 'xgptbot', false]];
  for (const [name, q, want] of names) assert.strictEqual(g.askNames(q, name), want, name + ' in ' + q);
});

test('sentences: a folder on a URL tab, an action word, a best guess, a gap, none, a part that is missing', () => {
  const g = app();
  const menu = g.askMenu();
  const h1 = menu.find((m) => m.id === 'h1:c:ON-004');
  let applied = g.askApply(h1, { part: 'blog' });
  assert.strictEqual(g.App.q, '/blog/');
  assert.strictEqual(g.App.tab, 'h1');
  assert.strictEqual(g.App.filter, 'c:ON-004');
  const said = g.askSentence('pages in the blog folder without h1', h1, { pick: h1.id, sure: 0.9 }, applied);
  assert.match(said, /^H1, .*, search "\/blog\/": \d+ \/ \d+ HTML pages\.$|^H1, .*, search "\/blog\/": .*\.$/);
  const titles = menu.find((m) => m.id === 'titles:all');
  applied = g.askApply(titles, {});
  assert.match(g.askSentence('rewrite the titles', titles, { sure: 0.3 }, applied),
    /^I could not be sure what you meant, so this is my best guess: Page Titles, all: .*; I could not rewrite anything: the box finds URLs in the crawl, it does not change them\.$/);
  const gap = menu.find((m) => m.id === 'gap:traffic');
  assert.strictEqual(g.askSentence('clicks last month', gap, {}, g.askApply(gap, {})), 'I could not do that: a crawl holds what the site serves, not its traffic, rankings or visitors.');
  assert.strictEqual(g.askSentence('why <b>', null, {}, {}), 'I could not answer "why <b>": nothing in the tabs and filters of this crawl shows it.');
  applied = g.askApply(h1, { part: 'recipes' });
  assert.match(g.askSentence('h1 of recipes', h1, {}, applied), /; I could not narrow it to "recipes", no folder of this crawl has that name and the window has no filter for a kind of page\.$/);
  const sorted = menu.find((m) => m.id === 'internal:all:most-linked');
  g.askApply(sorted, {});
  assert.match(g.askSentence('most linked pages', sorted, {}, {}), /^All URLs, all, inlinks highest first: .*, first https:\/\/\S+ with [\d,]+ inlinks\.$/);
});
