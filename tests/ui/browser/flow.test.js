'use strict';
// The crawl flow in the page, with the fake shell replaying transcripts
// recorded from the engine (ui/test/transcripts): a start from the start row,
// the live record growing, Stop and its dialog, the end toast, the resume.
// Timers run on the page clock.
const { test, before, after } = require('node:test');
const assert = require('assert');
const fs = require('fs');
const path = require('path');
const h = require('./harness');

let B;
before(async () => { B = await h.open(); });
after(async () => { if (B) await B.close(); });

function transcript(name) { return JSON.parse(fs.readFileSync(path.join(h.UI, 'test/transcripts', name + '.json'), 'utf8')); }
const store = { 'prefs get': { prefs: {}, backups: [] }, 'prefs put': { ok: true }, 'companion send': { ok: true } };
// The engine has no resume yet: its job here names the run and ends a minute later.
function resumeJob(tr) { return { answerAfter: 10, events: [{ at: 20, line: '@RUN\t' + tr.run }, { at: 60000, end: { ok: true, result: { run: tr.run } } }] }; }
function config(tr, extra) {
  return { answers: { sites: tr.sites, chrome: { installed: true }, variants: { error: 'variants is not in this build yet' } }, store,
    jobs: { crawl: { answerAfter: tr.answerAfter, events: tr.events }, resume: resumeJob(tr) }, ...(extra || {}) };
}
// Boots the page, types the address in the start row and presses Start crawl.
async function start(t, tr) {
  await t.page.goto(B.base + '/');
  await t.page.waitForFunction(() => window.App && App.loaded);
  // The recorder crawls without Lighthouse; the settings' default says so here.
  await t.page.evaluate(() => { window.VekraSettings = { crawlDefault: (k) => (k === 'lighthouse' ? false : undefined) }; newCrawl(true); });
  await t.page.fill('#url', tr.start);
  await t.page.click('#b-start');
}

test('a start from the start row runs the crawl with the interface\'s arguments; lines grow the record; the end toast says how it ended', async () => {
  const tr = transcript('crawl');
  const t = await B.page({ config: config(tr), clock: true });
  await start(t, tr);
  const run = await t.page.evaluate(() => window.__VEKRA_FAKE__.calls('run_job').map((c) => c.args));
  assert.deepStrictEqual(run, [{ kind: 'crawl', args: tr.args }], 'the exact run_job arguments of the start');
  assert.strictEqual(await t.page.evaluate(() => document.getElementById('nm').classList.contains('on')), false, 'the sheet closes');
  await t.page.clock.runFor(30000);
  const mid = await t.page.evaluate(() => ({ run: App.live.run, rows: App.live.rows.length, fetched: App.live.fetched, mode: $('st-mode').textContent, text: $('st-text').textContent }));
  assert.strictEqual(mid.run, tr.run, '@RUN names the run');
  assert.ok(mid.rows > 10 && mid.fetched >= mid.rows - 2, JSON.stringify(mid));
  assert.match(mid.mode, /^Crawling(, slowed)?$/, 'the 503 of the site slows the crawl');
  assert.match(mid.text, /^[\d,]+ \/ [\d,]+ URLs fetched \(\d+%\) · /);
  await t.page.clock.runFor(tr.events[tr.events.length - 1].at);
  await t.page.waitForFunction(() => App.lives.length === 0);
  const end = await t.page.evaluate(() => ({ toast: $('toast').textContent, mode: $('st-mode').textContent, run: App.run, job: App.lastJob.live_rows }));
  const urls = tr.events[tr.events.length - 1].end.result.urls;
  assert.match(end.toast, new RegExp('^Crawl finished: ' + urls + ' URLs in 00:01:\\d\\d\\.$'));
  assert.strictEqual(end.mode, 'Idle');
  assert.strictEqual(end.run, tr.run);
  assert.strictEqual(end.job, urls);
  await t.clean();
});

test('Stop, then "Stop and run the checks": the shell gets stop, the crawl ends "Crawl stopped at 40 URLs after <t>", Resume This Crawl runs resume <run>', async () => {
  const tr = transcript('crawl-stopped');
  const t = await B.page({ config: config(tr), clock: true });
  await start(t, tr);
  await t.page.clock.runFor(34000);
  assert.strictEqual(await t.page.isHidden('#b-pause'), true, 'the Linux shell takes no pause: no Pause button');
  await t.page.click('#b-stop');
  const labels = await t.page.$$eval('#stopdlg [data-stop] b', (els) => els.map((e) => e.textContent));
  assert.deepStrictEqual(labels, ['Move on to the XML Sitemaps', 'Pause and resume later', 'Stop and run the checks', 'Stop and delete this crawl']);
  await h.shot(t.page, 'stop-dialog-linux');
  await t.page.click('#stopdlg [data-stop="stop"]');
  const sig = await t.page.evaluate(() => window.__VEKRA_FAKE__.calls('signal_job').map((c) => c.args));
  assert.deepStrictEqual(sig, [{ id: 1, action: 'stop' }]);
  assert.strictEqual(await t.page.evaluate(() => App.live.stopping), true);
  await t.page.click('#b-stop');
  assert.deepStrictEqual(await t.page.evaluate(() => window.__VEKRA_FAKE__.calls('signal_job').map((c) => c.args.action)), ['stop', 'stop'],
    'a second Stop sends stop again without a dialog');
  assert.strictEqual(await t.page.$('#stopdlg'), null);
  await t.page.clock.runFor(10000);
  await t.page.waitForFunction(() => App.lives.length === 0);
  assert.match(await t.page.textContent('#toast'), /^Crawl stopped at 40 URLs after 00:00:\d\d\.$/);
  await t.page.click('#b-recrawl');
  const items = await t.page.$$eval('#kmenu .km-i > span', (els) => els.map((e) => e.textContent));
  assert.ok(items.includes('Resume This Crawl'), items.join(', '));
  await t.page.click('#kmenu .km-i:has-text("Resume This Crawl")');
  const resume = await t.page.evaluate(() => window.__VEKRA_FAKE__.calls('run_job').map((c) => c.args).slice(1));
  assert.deepStrictEqual(resume, [{ kind: 'resume', args: [tr.run] }], 'the exact run_job arguments of the resume');
  const rec = await t.page.evaluate(() => { const r = App.lives[0] || App._liveStored(); return r ? { kind: r.kind, fetched: r.fetched, run: r.run } : null; });
  assert.deepStrictEqual(rec, { kind: 'resume', fetched: 40, run: tr.run }, 'the resume starts from the stored count');
  await t.clean();
});

test('on Windows the Stop dialog offers only stop and delete, and there is no Pause', async () => {
  const tr = transcript('crawl-stopped');
  const t = await B.page({ config: config(tr), clock: true, ua: 'windows' });
  await start(t, tr);
  await t.page.clock.runFor(10000);
  assert.strictEqual(await t.page.isHidden('#b-pause'), true);
  await t.page.click('#b-stop');
  const labels = await t.page.$$eval('#stopdlg [data-stop] b', (els) => els.map((e) => e.textContent));
  assert.deepStrictEqual(labels, ['Stop and run the checks', 'Stop and delete this crawl']);
  await h.shot(t.page, 'stop-dialog-windows');
  await t.page.keyboard.press('Escape');
  await t.clean();
});

test('where the shell takes pause, Pause and Resume signal it and the active time stops growing while paused', async () => {
  const tr = transcript('crawl-stopped');
  const t = await B.page({ config: config(tr, { platform: 'mac' }), clock: true, ua: 'mac' });
  await start(t, tr);
  await t.page.clock.runFor(8000);
  await t.page.click('#b-pause');
  assert.strictEqual(await t.page.textContent('#b-pause'), 'Resume');
  const a = await t.page.evaluate(() => activeMs(App.live));
  await t.page.clock.runFor(5000);
  assert.strictEqual(await t.page.evaluate(() => activeMs(App.live)), a, 'paused time does not count');
  await t.page.click('#b-pause');
  assert.deepStrictEqual(await t.page.evaluate(() => window.__VEKRA_FAKE__.calls('signal_job').map((c) => c.args.action)), ['pause', 'resume']);
  const paused = await t.page.evaluate(() => App.live.pausedMs);
  assert.ok(paused >= 5000 && paused < 6000, String(paused));
  await t.clean();
});

test('a crawl the shell refuses to start ends at once with the failure banner; the log view shows lines as text', async () => {
  const tr = transcript('crawl');
  const t = await B.page({ config: config(tr, { refuseKinds: ['crawl'] }), clock: true });
  await start(t, tr);
  await t.page.waitForFunction(() => App.lives.length === 0 && !document.getElementById('crawlend').hidden);
  assert.match(await t.page.textContent('#crawlend'), /The crawl of 127\.0\.0\.1:\d+ stopped.*unknown job: crawl/);
  await t.page.evaluate(() => { App.log = ['<img src="http://127.0.0.1:9/x.png" onerror="window.__bad=1">', '@URL\t200\ttext/html\t5\t10\t0\thttps://a.com/<b>x</b>\tT', 'STEP 2/3 <i>checks</i> failed']; showLog(); });
  assert.strictEqual(await t.page.$('#logrows img, #logrows b, #logrows i'), null, 'markup in lines makes no element');
  assert.match(await t.page.textContent('#logrows'), /<img src=/);
  assert.strictEqual(await t.page.evaluate(() => window.__bad), undefined);
  assert.deepStrictEqual(t.outside, []);
  await t.clean();
});

test('the quit question answers quit_now or quit_cancel; the saving dialog offers Close Now from 15 s', async () => {
  const tr = transcript('crawl');
  const t = await B.page({ config: config(tr), clock: true });
  await start(t, tr);
  await t.page.clock.runFor(5000);
  await t.page.evaluate(() => window.__VEKRA_FAKE__.emit('vekra-quit-ask', { jobs: 1, background: [{ host: 'www.b.com', kind: 'crawl', scheduled: true }] }));
  const q = await t.page.$$eval('.kdlg .btn', (els) => els.map((e) => e.textContent));
  assert.deepStrictEqual(q, ['Cancel', 'Quit, keep it running', 'Stop all and quit']);
  await t.page.click('.kdlg [data-q="keep"]');
  await t.page.evaluate(() => window.__VEKRA_FAKE__.emit('vekra-quit-ask', { jobs: 1, background: [] }));
  await t.page.keyboard.press('Escape');
  assert.deepStrictEqual(await t.page.evaluate(() => window.__VEKRA_FAKE__.log.filter((c) => /^quit/.test(c.cmd)).map((c) => [c.cmd, c.args])),
    [['quit_now', { background: false }], ['quit_cancel', {}]]);
  await t.page.evaluate(() => window.__VEKRA_FAKE__.emit('vekra-quitting', 3));
  assert.strictEqual(await t.page.$('#quitting [data-q="now"]'), null);
  assert.deepStrictEqual(await t.page.evaluate(() => JSON.parse(localStorage.getItem('vekra-saved-later'))), [tr.run], 'the running crawl is kept for later');
  await t.page.evaluate(() => window.__VEKRA_FAKE__.emit('vekra-quitting', 15));
  await t.page.click('#quitting [data-q="now"]');
  assert.strictEqual(await t.page.evaluate(() => window.__VEKRA_FAKE__.calls('quit_close_now').length), 1);
  await t.clean();
});

test('the live screen: figures and feed grow as lines arrive; an older page of the feed stays put; markup in titles is text', async () => {
  const tr = transcript('crawl');
  // One line with markup in its title and address, as a site could send it.
  const events = tr.events.slice();
  const at = events.findIndex((e) => e.line && e.line.startsWith('@URL\t'));
  events.splice(at + 1, 0, { at: events[at].at + 1, line: '@URL\t200\ttext/html\t12\t100\t1\t' + tr.start + '<img src=x onerror="window.__bad=1">\t<b>Bold</b><img src="http://127.0.0.1:9/t.png">\tnew' });
  for (const scheme of ['light', 'dark']) {
    const t = await B.page({ config: config({ ...tr, events }), clock: true, colorScheme: scheme });
    await start(t, tr);
    await t.page.clock.runFor(20000);
    const a = await t.page.evaluate(() => ({ rows: App.live.rows.length, feed: document.querySelectorAll('.lf-rows li').length, prog: $('vl-prog').textContent }));
    assert.ok(a.rows > 5 && a.feed === Math.min(a.rows, 25), JSON.stringify(a));
    assert.match(a.prog, /URLs \(\d+%\)/);
    if (scheme === 'light') {
      assert.strictEqual(await t.page.$('#studio img, #grid img, .lf-rows b'), null, 'no element from a title or an address');
      await t.page.click('[data-lf="older"]');
      const first = await t.page.textContent('.lf-rows li');
      await t.page.clock.runFor(10000);
      assert.strictEqual(await t.page.textContent('.lf-rows li'), first, 'page 2 does not move when new URLs arrive');
      await t.page.click('[data-lf="newer"]');
      await t.page.fill('#lf-q', 'p/1');
      await t.page.clock.runFor(800);
      const n = await t.page.textContent('.lf-n');
      assert.match(n, /^\d+ \/ [\d,]+ URLs$/);
    }
    await h.shot(t.page, 'live-screen-' + scheme);
    await t.page.evaluate(() => VekraShell.go('progress'));
    assert.match(await t.page.textContent('#studio'), /In Progress.*Crawl.*127\.0\.0\.1.*Stop…/s);
    await h.shot(t.page, 'in-progress-' + scheme);
    assert.strictEqual(await t.page.evaluate(() => window.__bad), undefined);
    assert.deepStrictEqual(t.outside, []);
    await t.clean();
  }
});

test('two crawls running: when the one on screen ends the other comes on screen; a start without @RUN answers after 20 s', async () => {
  const tr = transcript('crawl');
  const t = await B.page({ config: config(tr), clock: true });
  await t.page.goto(B.base + '/');
  await t.page.waitForFunction(() => window.App && App.loaded);
  await t.page.evaluate(() => {
    window.__ends = {};
    window.__answered = [];
    const begin = (url, key) => {
      const rec = newLive({ url });
      startLive(rec, { focus: key === 'a' }, (lines, onId) => { onId(key === 'a' ? 11 : 12); lines('STEP 1/3 crawling'); return new Promise((r) => { window.__ends[key] = r; }); })
        .then((r) => window.__answered.push([key, r.run]));
      return rec;
    };
    window.__a = begin('https://www.a-site.com/', 'a');
    window.__b = begin('https://b-site.org/', 'b');
  });
  assert.deepStrictEqual(await t.page.evaluate(() => [App.live === window.__a, App.lives.length, $('st-many').textContent, $('st-many').hidden]), [true, 2, '2 Crawls Running', false]);
  await t.page.clock.runFor(19000);
  assert.deepStrictEqual(await t.page.evaluate(() => window.__answered), [], 'the start waits for @RUN');
  await t.page.clock.runFor(1500);
  assert.deepStrictEqual(await t.page.evaluate(() => window.__answered), [['a', ''], ['b', '']], 'then answers after 20 s');
  await t.page.evaluate(() => window.__ends.a({ ok: false, error: 'Traceback\nvekra: the site went away' }));
  await t.page.waitForFunction(() => App.lives.length === 1);
  const after = await t.page.evaluate(() => ({ live: App.live === window.__b, log: App.log === window.__b.log, many: $('st-many').hidden, mode: $('st-mode').textContent,
    banner: $('crawlend').textContent }));
  assert.deepStrictEqual([after.live, after.log, after.many], [true, true, true]);
  assert.match(after.mode, /^Crawling/);
  assert.match(after.banner, /The crawl of a-site\.com stopped.*vekra: the site went away/);
  await t.page.evaluate(() => window.__ends.b({ ok: true, result: {} }));
  await t.page.waitForFunction(() => App.lives.length === 0);
  await t.clean();
});

test('Continue Past the Limit: the offers, the refused limit, then resume with --rps, --agent and only the changed settings', async () => {
  const tr = transcript('crawl-stopped');
  const sites = JSON.parse(JSON.stringify(tr.sites));
  const c = sites[0].crawls[0];
  Object.assign(c, { state: 'limit', urls: 500, left: 2340, rps: 2, agent: 'vekrabot', fetch: 'http', opts: { max: 500, max_depth: 0, include: [], exclude: [], skip: [], drop_params: false, follow_nofollow: false } });
  const t = await B.page({ config: config({ ...tr, sites }), clock: true });
  await t.page.goto(B.base + '/');
  await t.page.waitForFunction(() => window.App && App.loaded);
  await t.page.evaluate((run) => { App.run = run; }, tr.run);
  await t.page.click('#b-recrawl');
  await t.page.click('#kmenu .km-i:has-text("Continue Past the Limit…")');
  await t.page.waitForSelector('#resumeopts');
  assert.deepStrictEqual(await t.page.$$eval('#resumeopts [data-ro-lim]', (b) => b.map((x) => x.textContent)), ['All Found: 3,000', 'No Limit']);
  assert.strictEqual(await t.page.inputValue('#ro-max'), '3000');
  await t.page.fill('#ro-max', '400');
  await t.page.click('#ro-go');
  assert.strictEqual(await t.page.textContent('#ro-err'), 'URL Limit: above the 500 URLs already fetched, or empty for no limit, so the crawl can go on.');
  await t.page.click('[data-ro-lim="3000"]');
  await t.page.uncheck('[data-res="pdf"]');
  await t.page.click('#ro-go');
  await t.page.waitForFunction(() => window.__VEKRA_FAKE__.calls('run_job').length === 1);
  const args = await t.page.evaluate(() => window.__VEKRA_FAKE__.calls('run_job')[0].args);
  assert.deepStrictEqual(args, { kind: 'resume', args: [tr.run, '--rps', '2', '--agent', 'vekrabot', '--changes', JSON.stringify({ max: 3000, skip: ['pdf'] })] });
  assert.strictEqual(await t.page.$('#resumeopts'), null);
  await t.clean();
});
