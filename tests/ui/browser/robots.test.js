'use strict';
// The robots.txt Tester with the fake shell: one URL against one user agent
// in the page, the line-by-line explanation with markup in its lines shown as
// text, Run Test's newly blocked URLs per crawler, the draft saved to
// Downloads, and an unreadable live file.
const { test, before, after } = require('node:test');
const assert = require('assert');
const h = require('./harness');

let B;
before(async () => { B = await h.open(); });
after(async () => { if (B) await B.close(); });

const RUN = 'example.com-20261027-1100';
const FX = h.fixture('robots');
function config(store = {}) {
  return {
    answers: { sites: h.fixture('audit-sites'), crawl_data: h.fixture('crawl-data'), connections: {} },
    store: { 'issuediff get': h.fixture('issuediff'), 'prefs get': { prefs: {} }, 'prefs put': { ok: true }, 'companion send': { ok: true }, 'schedule get': [],
      'robots get': FX.get, 'robots put': FX.put, 'robots explain': FX.explain, 'robots delete': FX.get, 'csvfile put': { name: 'robots-draft-example.com.txt' }, ...store },
  };
}
async function open(t) {
  await t.page.goto(B.base + '/');
  await t.page.waitForFunction(() => App.loaded);
  await t.page.evaluate((r) => loadCrawl(r), RUN);
  await t.page.waitForFunction(() => App.data);
  await t.page.evaluate(() => VekraShell.go('robots'));
  await t.page.waitForSelector('#rb-url');
}
const verdicts = (t) => t.page.$$eval('#rb-verdicts .rbv', (els) => els.map((e) => e.innerText.replace(/\s+/g, ' ').trim()));

test('Test a URL: /p is Blocked by line 3 and /p?x Allowed; markup in the lines stays text; Run Test lists the newly blocked URLs per crawler', async () => {
  const t = await B.page({ config: config() });
  await open(t);
  await t.page.fill('#rb-url', '/p');
  assert.deepStrictEqual(await verdicts(t), ['Draft Blocked Line 3: Disallow: /p$', 'Live File Blocked Line 3: Disallow: /p$']);
  await t.page.fill('#rb-url', 'example.com/p?x');
  assert.deepStrictEqual(await verdicts(t), ['Draft Allowed Line 2: Allow: /', 'Live File Allowed Line 2: Allow: /']);
  await t.page.fill('#rb-url', '');
  assert.deepStrictEqual(await verdicts(t), []);
  await t.page.waitForSelector('.rblines');
  assert.match(await t.page.innerText('.rblines'), /# <img src="http:\/\/evil\.example\/r\.png">\s*A comment <b>bold<\/b>\./);
  assert.strictEqual(await t.page.evaluate(() => document.querySelectorAll('#grid img, #grid b b').length), 0);
  await h.shot(t.page, 'robots-light');
  await t.page.click('[data-rbtab="draft"]');
  await t.page.fill('#rb-text', 'User-agent: *\nAllow: /\nDisallow: /p$\nDisallow: /blog/');
  assert.strictEqual(await t.page.innerText('#rb-tag'), 'Unsaved Changes');
  await t.page.click('.khead [data-krun]');
  await t.page.waitForSelector('[data-ktbl="rb-res"]');
  const put = await t.page.evaluate(() => window.__VEKRA_FAKE__.calls('store').filter((c) => c.args.cmd === 'robots' && c.args.action === 'put').map((c) => c.args.input));
  assert.deepStrictEqual(put, ['User-agent: *\nAllow: /\nDisallow: /p$\nDisallow: /blog/']);
  assert.deepStrictEqual(await t.page.$$eval('[data-ktbl="rb-res"] tbody tr', (els) => els.map((e) => [...e.cells].map((c) => c.innerText.trim()))),
    [['Googlebot', '2', '0', '3'], ['GPTBot', '2', '1', '3'], ['Bingbot', '0', '0', '1']]);
  await t.page.click('[data-rbagent="GPTBot"]');
  assert.deepStrictEqual(await t.page.$$eval('[data-ktbl="rb-urls"] tbody tr', (els) => els.map((e) => e.cells[1].innerText.trim())), ['Newly Blocked', 'Newly Blocked', 'Newly Allowed']);
  await t.page.click('[data-rb="txt"]');
  await t.page.waitForFunction(() => /Saved to Downloads: robots-draft-example\.com\.txt/.test(document.getElementById('toast').innerText));
  const file = await t.page.evaluate(() => window.__VEKRA_FAKE__.calls('store').filter((c) => c.args.cmd === 'csvfile')[0].args);
  assert.deepStrictEqual([file.arg, file.input], ['robots-draft-example.com.txt', 'User-agent: *\nAllow: /\nDisallow: /p$\nDisallow: /blog/']);
  assert.deepStrictEqual(t.outside, []);
  await t.clean();
});

test('dark, an unreadable live file: the draft starts empty, Empty, Not Read; a failed test shows its last line', async () => {
  const t = await B.page({ colorScheme: 'dark', config: config({ 'robots get': { ...FX.get, live: 'unavailable: 503' }, 'robots put': { error: 'Traceback\nvekra: the draft could not be saved' } }) });
  await open(t);
  assert.strictEqual(await t.page.innerText('#rb-tag'), 'Empty');
  await t.page.fill('#rb-url', '/p');
  assert.deepStrictEqual(await verdicts(t), ['Draft Allowed No rule matches', 'Live File Not Read']);
  await t.page.click('[data-rbtab="res"]');
  await t.page.waitForSelector('.rb .kstate');
  await h.shot(t.page, 'robots-empty-dark');
  await t.page.click('.rb .kstate [data-krun]');
  await t.page.waitForSelector('.rb .kerr');
  assert.match(await t.page.innerText('.rb .kerr'), /robots\.txt Test Failed\s+vekra: the draft could not be saved\. Check the draft, then run the test again\./);
  await t.clean();
});

test('What Each Crawler May Fetch: blocked crawlers first, filled up to 3, the rest behind "1 more allowed everywhere"; a row lists the URLs the explained draft blocks', async () => {
  const t = await B.page({ config: config({ 'robots get': { ...FX.get, draft: 'User-agent: *\nDisallow: /blog/', saved: true }, 'robots explain': { ...FX.explain, of: 'draft' } }) });
  await open(t);
  await t.page.waitForSelector('.rbcrawl');
  const rows = () => t.page.$$eval('.rbcrawl tbody tr', (els) => els.map((e) => [...e.cells].map((c) => c.innerText.trim())));
  assert.deepStrictEqual(await rows(), [['Googlebot', 'Google Search', 'No: uses the * group', 'Allowed', '1 / 30'],
    ['GPTBot', 'OpenAI training', 'No: uses the * group', 'Allowed', '1 / 30'], ['Bingbot', 'Bing', 'No: uses the * group', 'Allowed', '0 / 30']]);
  await t.page.click('[data-rb="allc"]');
  assert.deepStrictEqual((await rows()).map((r) => r[0]), ['Googlebot', 'GPTBot', 'Bingbot', 'ClaudeBot']);
  assert.strictEqual(await t.page.innerText('[data-rb="allc"]'), 'Show Fewer');
  assert.strictEqual(await t.page.evaluate(() => localStorage.getItem('vekra-rb-crawlers-all')), 'true');
  await t.page.click('[data-rbcrawler="Googlebot"]');
  await t.page.waitForSelector('[data-ktbl="rb-cblk"]');
  assert.match(await t.page.innerText('[data-ktbl="rb-cblk"]'), /Googlebot\s*1 \/ 30 found URLs blocked; the ones fetched are listed\./);
  const blocked = await t.page.$$eval('[data-ktbl="rb-cblk"] tbody tr', (els) => els.map((e) => [e.cells[0].innerText.trim(), e.cells[2].innerText.trim()]));
  assert.deepStrictEqual(blocked, [1, 2, 3, 4, 5, 6, 7, 8].map((i) => ['/blog/post-' + i, 'Line 2: Disallow: /blog/']));
  await t.clean();
});

test('a Results pick survives a tab change; Discard Draft confirms, then the box is the live file again on the Draft tab; another crawl starts the URL test over', async () => {
  const saved = { ...FX.put, draft: 'User-agent: *\nDisallow: /', saved: true };
  const t = await B.page({ config: { ...config({ 'robots get': saved }), dialog: 'ok' } });
  await open(t);
  await t.page.waitForSelector('[data-ktbl="rb-res"]');
  await t.page.click('[data-rbagent="GPTBot"]');
  await t.page.click('[data-rbtab="analysis"]');
  await t.page.click('[data-rbtab="res"]');
  await t.page.waitForSelector('[data-ktbl="rb-urls"]');
  assert.strictEqual(await t.page.innerText('#rb-tag'), 'Saved');
  await t.page.click('[data-rb="discard"]');
  await t.page.waitForSelector('#rb-text');
  const msg = await t.page.evaluate(() => window.__VEKRA_FAKE__.calls('dialog.message')[0].args);
  assert.deepStrictEqual([msg.message, msg.buttons], ['Discard this draft? The box goes back to a copy of the live file.', ['Discard', 'Cancel']]);
  assert.strictEqual(await t.page.inputValue('#rb-text'), FX.get.live);
  assert.strictEqual(await t.page.innerText('#rb-tag'), 'Copy of Live File');
  await t.page.fill('#rb-url', '/p');
  await t.page.selectOption('#rb-ua', 'custom');
  await t.page.evaluate(() => loadCrawl('example.com-20261026-1010'));
  await t.page.waitForFunction(() => VekraRobots._state().run === 'example.com-20261026-1010' && document.getElementById('rb-url'));
  assert.deepStrictEqual(await t.page.evaluate(() => [document.getElementById('rb-url').value, document.getElementById('rb-ua').value, !!document.getElementById('rb-token')]), ['', 'Googlebot', false]);
  await t.clean();
});
