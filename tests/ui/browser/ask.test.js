'use strict';
// The Ask box against the fake shell: a question opens the view the model
// picked, narrowed to the folder it names, and says what it shows; a newer
// question voids an older one; the waiting line on the page clock; a model
// error is shown as text; no question while a crawl is on screen.
const { test, before, after } = require('node:test');
const assert = require('assert');
const h = require('./harness');

let B;
before(async () => { B = await h.open(); });
after(async () => { if (B) await B.close(); });

const RUN = 'example.com-20261027-1100';
// The recorded crawl with one blog post that has no H1 beside the four other pages without one.
function crawl() {
  const d = h.fixture('crawl-data');
  const f = d.findings.find((x) => x.check_id === 'ON-004');
  d.findings.push({ ...f, url: 'https://www.example.com/blog/post-3' });
  return d;
}
// An answer as the engine prints it: a record, also when it holds an error.
const printed = (v) => ({ $text: JSON.stringify(v) });
function config(ask) {
  return {
    answers: { sites: h.fixture('audit-sites'), crawl_data: { $by: 'run', values: { [RUN]: crawl() } }, ask },
    store: { 'issuediff get': h.fixture('issuediff'), 'pagefacts get': {}, 'prefs get': { prefs: {} }, 'prefs put': { ok: true }, 'cloudflare status': { set: false }, 'companion send': { ok: true } },
  };
}
async function opened(ask, opts = {}) {
  const t = await B.page({ config: config(ask), clock: opts.clock });
  await t.page.goto(B.base + '/');
  await t.page.waitForFunction(() => App.loaded);
  await t.page.evaluate((r) => { loadCrawl(r); VekraShell.go('overview'); }, RUN);
  await t.page.waitForFunction((r) => App.data && App.run === r, RUN);
  // Timers move only with the test's runFor, not with the time the browser takes.
  if (opts.clock) await t.page.clock.pauseAt(await t.page.evaluate(() => Date.now() + 1000));
  return t;
}
const said = (t) => t.page.evaluate(() => { const el = document.getElementById('ask-said'); return { text: el.innerText.replace(/\s+/g, ' ').trim(), cls: el.className, html: el.innerHTML }; });
const asks = (t) => t.page.evaluate(() => __VEKRA_FAKE__.log.filter((e) => e.cmd === 'ask'));

test('pages in the blog folder without h1: the H1 view searched to /blog/, and the box says what it shows', async () => {
  const Q = 'pages in the blog folder without h1';
  const t = await opened({ $by: 'question', values: { [Q]: h.fixture('ask-h1-blog'), '': h.fixture('ask-warm') } });
  await t.page.focus('#ask');
  await t.page.fill('#ask', Q);
  await t.page.keyboard.press('Enter');
  await t.page.waitForFunction(() => App.lastAsk);
  const st = await t.page.evaluate(() => ({ section: App.section, tab: App.tab, filter: App.filter, q: App.q, item: App.lastAsk.item }));
  assert.deepStrictEqual(st, { section: 'urls', tab: 'h1', filter: 'c:ON-004', q: '/blog/', item: 'h1:c:ON-004' });
  const s = await said(t);
  assert.strictEqual(s.text, 'H1, H1 Is Missing, search "/blog/": 1 / 24 URLs.');
  const rows = await t.page.$$eval('#grid table tr.r', (r) => r.map((x) => x.innerText));
  assert.strictEqual(rows.length, 1);
  assert.match(rows[0], /\/blog\/post-3/);
  const log = await asks(t);
  const warm = log.filter((e) => e.args.warm), asked = log.filter((e) => !e.args.warm);
  assert.strictEqual(warm.length, 1, 'the focus warms the model up once');
  assert.strictEqual(asked.length, 1);
  const menu = JSON.parse(asked[0].args.menu);
  assert.ok(menu.some((m) => m.id === 'h1:c:ON-004') && menu.every((m) => Object.keys(m).join() === 'id,text'));
  await t.page.evaluate(() => document.getElementById('ask').blur());
  await t.page.focus('#ask');
  assert.strictEqual((await asks(t)).filter((e) => e.args.warm).length, 1, 'one warm-up per open run');
  await h.shot(t.page, 'ask-blog-h1');
  assert.deepStrictEqual(t.outside, []);
  await t.clean();
});

test('a second question voids the first; the waiting line counts on the page clock and gives up at 150 s', async () => {
  const first = 'titles over 60 characters', second = 'rewrite the page titles';
  const t = await opened({ $by: 'question', values: { [first]: h.fixture('ask-h1-blog'), [second]: { pick: 'titles:all', sure: 0.3, part: '' }, slow: { pick: 'issues' } },
    delays: { [first]: 5000, [second]: 1000, slow: 200000 } }, { clock: true });
  await t.page.evaluate(([a, b]) => { VekraAsk(a); VekraAsk(b); }, [first, second]);
  await t.page.clock.runFor(1500);
  await t.page.waitForFunction(() => App.lastAsk);
  await t.page.clock.runFor(6000);
  const st = await t.page.evaluate(() => ({ tab: App.tab, q: App.q, question: App.lastAsk.question }));
  assert.deepStrictEqual(st, { tab: 'titles', q: '', question: second });
  assert.match((await said(t)).text, /^I could not be sure what you meant, so this is my best guess: Page Titles, all: .*; I could not rewrite anything: the box finds URLs in the crawl, it does not change them\.$/);

  const echoed = await t.page.evaluate(() => { window.__echo = []; VekraAsk('slow', (parts, style) => window.__echo.push([parts.join(' '), style])); return true; });
  assert.ok(echoed);
  await t.page.clock.runFor(3000);
  let s = await said(t);
  assert.match(s.text, /^Asking the AI model \(3 s\)\. The first question loads it, which can take a minute\.$/);
  assert.match(s.cls, /ask-waiting/);
  assert.strictEqual(await t.page.evaluate(() => document.getElementById('b-ask').disabled), true);
  await t.page.clock.runFor(60000);
  assert.match((await said(t)).text, /^Still waiting for the AI model \(63 s\)\. It may be loading or busy/);
  await t.page.clock.runFor(87000);
  s = await said(t);
  assert.strictEqual(s.text, 'No answer from the AI model after 150 s. Check that Ollama is running, or your own AI key, then ask again.');
  assert.match(s.cls, /ask-failure/);
  assert.strictEqual(await t.page.evaluate(() => document.getElementById('b-ask').disabled), false);
  const echo = await t.page.evaluate(() => window.__echo);
  assert.deepStrictEqual(echo[echo.length - 1][1], 'failure');
  assert.ok(echo.slice(0, -1).every((e) => e[1] === 'waiting'));
  await t.clean();
});

test('a model error holding markup is shown as text; a coded error says its two sentences; a running crawl is not asked', async () => {
  const t = await opened({ $by: 'question', values: {
    markup: printed({ error: 'the model said <img src=x onerror="window.__x=1">', code: 'stopped?' }), coded: printed(h.fixture('ask-no-ollama')),
    shell: { error: 'Traceback\nask: not available in Vekra Online' } } });
  await t.page.evaluate(() => VekraAsk('markup'));
  await t.page.waitForFunction(() => App.lastAsk);
  let s = await said(t);
  assert.strictEqual(s.text, 'I could not ask: the model said <img src=x onerror="window.__x=1">.');
  assert.doesNotMatch(s.html, /<img/);
  assert.strictEqual(await t.page.evaluate(() => window.__x), undefined);
  await t.page.evaluate(() => VekraAsk('coded'));
  await t.page.waitForFunction(() => App.lastAsk.question === 'coded');
  s = await said(t);
  assert.strictEqual(s.text, 'I could not ask: Ollama is not running on this computer. Start it, or give your own AI key, then ask again.');
  assert.match(s.cls, /ask-failure/);
  await t.page.evaluate(() => VekraAsk('shell'));
  await t.page.waitForFunction(() => App.lastAsk.question === 'shell');
  assert.match((await said(t)).text, /^I could not ask: The Ask box needs the AI model of the desktop app: Vekra Online has none yet\. Find a check/);
  await t.page.evaluate(() => { App.live = { host: 'www.example.com', run: 'x' }; return VekraAsk('anything'); });
  assert.strictEqual((await said(t)).text, 'Ask when the crawl has ended: the answers come from a stored crawl.');
  assert.strictEqual((await asks(t)).filter((e) => e.args.question === 'anything').length, 0);
  await t.page.evaluate(() => { App.live = null; });
  await t.clean();
});
