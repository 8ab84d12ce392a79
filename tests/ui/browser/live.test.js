'use strict';
// The live crawl screen with the fake shell replaying a recorded crawl: the
// Content, AI Search and Dashboard sections show what was fetched so far,
// every other section says when it opens, and the screen follows the section.
const { test, before, after } = require('node:test');
const assert = require('assert');
const fs = require('fs');
const path = require('path');
const h = require('./harness');

let B;
before(async () => { B = await h.open(); });
after(async () => { if (B) await B.close(); });

const tr = JSON.parse(fs.readFileSync(path.join(h.UI, 'test/transcripts/crawl.json'), 'utf8'));
const store = { 'prefs get': { prefs: {}, backups: [] }, 'prefs put': { ok: true }, 'companion send': { ok: true } };
const config = { answers: { sites: tr.sites, chrome: { installed: true }, variants: { error: 'variants is not in this build yet' } }, store,
  jobs: { crawl: { answerAfter: tr.answerAfter, events: tr.events } } };
async function start(t) {
  await t.page.goto(B.base + '/');
  await t.page.waitForFunction(() => window.App && App.loaded);
  // The recorded crawl's events are timers: time moves only when the test moves it, so no event of
  // the transcript lands between the lines a test emits, however slow the machine.
  await t.page.clock.pauseAt(await t.page.evaluate(() => Date.now() + 1000));
  await t.page.evaluate(() => { ['vekra-render', 'vekra-lighthouse', 'vekra-external'].forEach((k) => localStorage.setItem(k, 'off')); newCrawl(true); });
  await t.page.fill('#url', tr.start);
  await t.page.click('#b-start');
  await t.page.clock.runFor(5000);
}
const text = (t, sel) => t.page.evaluate((s) => { const el = document.querySelector(s); return el ? el.innerText.replace(/\s+/g, ' ').trim() : null; }, sel);

const emitUrl = (t, status, type, url, title) => t.page.evaluate((line) => window.__VEKRA_FAKE__.emit('job-line', { id: App.live.job, line }),
  ['@URL', status, type, 4, 100, 1, url, title].join('\t'));
const go = async (t, sec) => { await t.page.evaluate((s) => VekraShell.go(s), sec); await t.page.clock.runFor(800); };

test('during a crawl, Content lists the titles so far, AI Search counts the pages by answer, Dashboard says when it shows', async () => {
  const t = await B.page({ config, clock: true });
  await start(t);
  await emitUrl(t, 200, 'text/html', tr.start + 'dup/a', 'Same Title');
  await emitUrl(t, 200, 'text/html', tr.start + 'dup/b', 'Same Title');
  await emitUrl(t, 200, 'text/html; charset=utf-8', tr.start + 'untitled', '');
  await emitUrl(t, 200, 'image/png', tr.start + 'logo.png', '');
  await go(t, 'content');
  assert.ok(await t.page.$('#vl-prog'), 'the progress block stays');
  assert.strictEqual(await t.page.$('#vl-feed'), null, 'the summary takes the place of the Overview\'s boxes');
  const fig = await t.page.$$eval('#vl-sum .ks', (els) => Object.fromEntries(els.map((e) => [e.querySelector('.ks-l').textContent, e.querySelector('.ks-v').textContent])));
  const html = await t.page.evaluate(() => App.live.rows.filter((x) => x.status === 200 && /^text\/html/.test(x.content_type)).length);
  assert.deepStrictEqual(fig, { 'HTML Pages': String(html), 'Without a Title': '1', 'Sharing Their Title': '2' });
  assert.match(await text(t, '#vl-sum'), /Titles \(newest first\)\. The checks run when the crawl ends\./);
  const titles = await t.page.$$eval('#vl-sum .vl-titles li', (els) => els.map((e) => e.textContent));
  const at = titles.indexOf('No title');
  assert.deepStrictEqual(titles.slice(at, at + 3), ['No title', 'Same Title', 'Same Title'], 'newest first; the image is no page');
  assert.strictEqual(titles[titles.length - 1], 'Home', 'the first page last');
  assert.strictEqual(titles.length, html);

  await emitUrl(t, 301, '', tr.start + 'moved', '');
  await emitUrl(t, 404, 'text/html', tr.start + 'missing', 'Not Found');
  await emitUrl(t, 'timeout', '', tr.start + 'slow', '');
  await go(t, 'ai');
  assert.match(await text(t, '#vl-sum'), /^Shown when the crawl ends\. So far:/);
  const ai = await t.page.$$eval('#vl-sum .ks', (els) => els.map((e) => e.querySelector('.ks-v').textContent));
  const want = await t.page.evaluate(() => {
    const rows = App.live.rows;
    const ok = rows.filter((x) => x.status === 200 && /^text\/html/.test(x.content_type)).length;
    const moved = rows.filter((x) => x.status >= 300 && x.status < 400).length;
    const failed = rows.filter((x) => !(x.status >= 200 && x.status < 400)).length;
    return [ok, moved, failed].map((n) => n + ' / ' + (ok + moved + failed));
  });
  assert.deepStrictEqual(ai, want);
  assert.ok(/ \/ /.test(ai[2]) && !/^0 /.test(ai[2]), 'the 404 and the timeout failed');

  await go(t, 'dashboard');
  assert.strictEqual(await text(t, '#vl-sum'), 'Shown when the crawl ends.');
  await go(t, 'overview');
  assert.ok(await t.page.$('#vl-feed'), 'the Overview has its feed again');
  assert.strictEqual(await t.page.$('#vl-sum'), null);
  await t.clean();
});

test('during a crawl, another section says when it opens by its name, and the screen follows a change of section', async () => {
  const t = await B.page({ config, clock: true });
  await start(t);
  assert.strictEqual(await t.page.$('#studio .vlive .kbanner'), null, 'the Overview has no banner');
  const CASES = [['compare', 'Compare Crawls opens when the crawl ends. Live URLs below.'], ['indexability', 'Flags are available when the crawl ends. Live URLs below.'],
    ['issues', 'Flags are available when the crawl ends. Live URLs below.'], ['urls', 'All URLs opens when the crawl ends. Live URLs below.']];
  for (const [sec, say] of CASES) {
    await go(t, sec);
    assert.strictEqual(await text(t, '#studio .vlive .kbanner'), say, sec);
    assert.ok(await t.page.$('#vl-feed'), sec + ': the live URLs are below');
  }
  await t.clean();
});

test('a job whose end was never heard: releaseBusy lets crawls start again and refreshes the buttons and status', async () => {
  const t = await B.page({ config, clock: true });
  await t.page.goto(B.base + '/');
  await t.page.waitForFunction(() => window.App && App.loaded);
  await t.page.evaluate(() => { App.busy = true; App.busyKind = 'import'; App.busyAt = Date.now(); App.busyTitle = 'Importing'; setButtons(); drawStatus(); });
  assert.strictEqual(await t.page.evaluate(() => [busyBlocks(), document.getElementById('b-start').disabled].join()), 'true,true');
  await t.page.evaluate(() => releaseBusy());
  assert.deepStrictEqual(await t.page.evaluate(() => [busyBlocks(), document.getElementById('b-start').disabled, App.busyKind, App.busyAt]), [false, false, '', 0]);
  // A check re-run leaves the start free, and its end releases the runner through the same path.
  await t.page.evaluate(() => { window.__end = run('recheck', 'Running the checks', () => Promise.resolve({ ok: true, result: {} })); });
  await t.page.evaluate(() => window.__end);
  assert.deepStrictEqual(await t.page.evaluate(() => [App.busy, App.busyKind, App.lastJob.kind, App.lastJob.ok]), [false, '', 'recheck', true]);
  await t.clean();
});

test('while a crawl runs, Home, In Progress, Schedule, Portfolios and the Full Audit keep their own screen; the Full Audit\'s crawl step follows the crawl', async () => {
  const t = await B.page({ config, clock: true });
  await start(t);
  const host = await t.page.evaluate(() => liveName(App.live));
  await t.page.evaluate((h) => localStorage.setItem('vekra-audit:' + h, JSON.stringify({ id: 'a1', host: h, level: 'audit', started: Date.now(), finished: 0, run: '',
    steps: [{ k: 'crawl', state: 'wait', said: 'Queued: it starts when the running crawl ends.' }, { k: 'sources', state: 'wait' }, { k: 'cwv', state: 'wait' }, { k: 'plan', state: 'wait' }] })), host);
  const HEADS = { home: 'Home', progress: 'In Progress', calendar: 'Schedule', org: 'Portfolios', audit: 'Site Audit · ' + host };
  for (const [sec, head] of Object.entries(HEADS)) {
    await go(t, sec);
    await t.page.clock.runFor(3000);
    assert.strictEqual(await t.page.$('#studio .vlive'), null, sec + ' is not replaced by the live screen');
    assert.strictEqual(await t.page.evaluate(() => { const h = (document.querySelector('#studio h2 .kh-t') || document.querySelector('#studio h2')).cloneNode(true); h.querySelectorAll('.kinfo').forEach((b) => b.remove()); return h.textContent.replace(/\s+/g, ' ').trim(); }), head, sec);
  }
  const step = await t.page.evaluate(() => { const li = document.querySelector('.aulist li'); return [li.className, li.querySelector('p').innerText]; });
  assert.strictEqual(step[0], 'au-run');
  assert.match(step[1], /^\d+ URLs fetched\nCrawling$/);
  const fetched = () => t.page.evaluate(() => [document.querySelector('.aulist li p').innerText.split('\n')[0], App.lives[0].fetched]);
  const before = (await fetched())[0];
  await t.page.clock.runFor(3000);
  await t.page.evaluate(() => tickLive());
  const [said, got] = await fetched();
  // The step is drawn once a second, so a line may have come since its last drawing: it shows a figure
  // the crawl has reached since the first reading, never one ahead of the crawl.
  const n = (text) => Number(/^(\d+) URLs fetched$/.exec(text)[1]);
  assert.ok(n(said) > n(before) && n(said) <= got, 'the step follows the crawl every second: ' + before + ' then ' + said + ' of ' + got);
  await go(t, 'overview');
  assert.ok(await t.page.$('#studio .vlive #vl-feed'), 'the Overview shows the live screen again');
  await t.clean();
});

test('the live head carries the site icon; the progress bar carries the spider at its end, and it moves with the bar', async () => {
  const t = await B.page({ config, clock: true });
  await start(t);
  const at = () => t.page.evaluate(() => { const i = document.querySelector('#vl-prog .kbar > i'), sp = document.querySelector('#vl-prog .kbar .vl-spider svg');
    return sp ? [i.style.width, sp.parentNode.style.left] : [i.style.width, null]; });
  const first = await at();
  assert.ok(first[1], 'the spider rides the bar');
  assert.strictEqual(first[1], first[0]);
  await t.page.clock.runFor(3000);
  const later = await at();
  assert.strictEqual(later[1], later[0], 'it keeps to the end of the bar');
  assert.strictEqual(await t.page.evaluate(() => document.querySelector('#studio .vl-head h2 .fav').getAttribute('data-fh') || 'img'), await t.page.evaluate(() => liveName(App.live)), 'the head has the site icon');
  await h.shot(t.page, 'live-spider');
  await t.clean();
});

test('a runner job keeps its title for what it runs, while the status bar says its kind\'s word', async () => {
  const t = await B.page({ config, clock: true });
  await t.page.goto(B.base + '/');
  await t.page.waitForFunction(() => window.App && App.loaded);
  const CASES = [['import', 'Importing a crawl', 'Importing'], ['refetch', 'Re-fetching 4 URLs', ''], ['logs', 'Reading the server log', 'Reading logs']];
  for (const [kind, title, word] of CASES) {
    await t.page.evaluate(([k, ti]) => { window.__stop = null; run(k, ti, () => new Promise((res) => { window.__stop = res; })); }, [kind, title]);
    assert.deepStrictEqual(await t.page.evaluate(() => [App.busyTitle, document.getElementById('st-mode').textContent, document.querySelector('#job .j-h').textContent]), [title, word, title], kind);
    await t.page.evaluate(() => window.__stop({ ok: true, result: {} }));
    await t.page.waitForFunction(() => !App.busy);
  }
  await t.clean();
});
