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
// The resume recorded after the stopped crawl, else a job that names the run and ends a minute later.
function resumeJob(tr) {
  const file = path.join(h.UI, 'test/transcripts/crawl-stopped-resume.json');
  if (tr.run && fs.existsSync(file)) { const r = JSON.parse(fs.readFileSync(file, 'utf8')); if (r.run === tr.run) return { answerAfter: r.answerAfter, events: r.events }; }
  return { answerAfter: 10, events: [{ at: 20, line: '@RUN\t' + tr.run }, { at: 60000, end: { ok: true, result: { run: tr.run } } }] };
}
function config(tr, extra) {
  return { answers: { sites: tr.sites, chrome: { installed: true }, variants: { error: 'variants is not in this build yet' } }, store,
    jobs: { crawl: { answerAfter: tr.answerAfter, events: tr.events }, resume: resumeJob(tr) }, ...(extra || {}) };
}
// Boots the page, types the address in the start row and presses Start crawl.
async function start(t, tr) {
  await t.page.goto(B.base + '/');
  await t.page.waitForFunction(() => window.App && App.loaded);
  // The recorder crawls without rendering, Lighthouse and external links; the crawl defaults say so here.
  await t.page.evaluate(() => { ['vekra-render', 'vekra-lighthouse', 'vekra-external'].forEach((k) => localStorage.setItem(k, 'off')); newCrawl(true); });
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
  const resumed = transcript('crawl-stopped-resume');
  await t.page.evaluate((sites) => { window.__VEKRA_FAKE_CONFIG__.answers.sites = sites; }, resumed.sites);
  await t.page.clock.runFor(5000);
  const kept = await t.page.evaluate(() => ({ kept: App.live.kept, fetched: App.live.fetched, sub: document.getElementById('vl-sub').textContent }));
  assert.strictEqual(kept.kept, 40);
  assert.ok(kept.fetched >= 40, JSON.stringify(kept));
  assert.strictEqual(kept.sub, 'Resumed: 40 URLs kept from before');
  await t.page.clock.runFor(resumed.events[resumed.events.length - 1].at);
  await t.page.waitForFunction(() => App.lives.length === 0);
  const urls = resumed.events[resumed.events.length - 1].end.result.urls;
  assert.match(await t.page.textContent('#toast'), new RegExp('^Crawl finished: ' + urls + ' URLs in 00:00:\\d\\d\\.$'), 'the resume runs to the end');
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

test('a crawl the shell refuses to start ends at once with the banner saying it did not start; the log view shows lines as text', async () => {
  const tr = transcript('crawl');
  const t = await B.page({ config: config(tr, { refuseKinds: ['crawl'] }), clock: true });
  await start(t, tr);
  await t.page.waitForFunction(() => App.lives.length === 0 && !document.getElementById('crawlend').hidden);
  assert.match(await t.page.textContent('#crawlend'), /The crawl of 127\.0\.0\.1:\d+ did not start.*unknown job: crawl/);
  await t.page.evaluate(() => { App.log = ['<img src="http://127.0.0.1:9/x.png" onerror="window.__bad=1">', '@URL\t200\ttext/html\t5\t10\t0\thttps://a.com/<b>x</b>\tT', 'STEP 2/3 <i>checks</i> failed']; showLog(); });
  assert.strictEqual(await t.page.$('#logrows img, #logrows b, #logrows i'), null, 'markup in lines makes no element');
  assert.match(await t.page.textContent('#logrows'), /<img src=/);
  assert.strictEqual(await t.page.evaluate(() => window.__bad), undefined);
  assert.deepStrictEqual(t.outside, []);
  await t.clean();
});

test('the sidebar\'s running count follows a crawl\'s start and its failed end from the shell at once, with the page clock stopped', async () => {
  const tr = transcript('crawl');
  const t = await B.page({ config: config(tr, { jobs: { crawl: { answerAfter: 0, events: [] } } }), clock: true });
  await start(t, tr);
  await t.page.waitForFunction(() => App.lives.length === 1 && App.lives[0].job !== undefined);
  const count = () => t.page.evaluate(() => { const b = document.querySelector('#nav [data-sec="progress"] .ncount'); return b ? b.textContent : ''; });
  assert.strictEqual(await count(), '1', 'the start draws the count');
  // No timer runs from here: what follows the end is driven by the end itself.
  await t.page.clock.pauseAt(Date.parse('2026-10-27T14:00:00-05:00'));
  const ended = await t.page.evaluate(async (run) => {
    window.__VEKRA_FAKE__.emit('job-end', { id: App.lives[0].job, ok: false, result: { run: run }, error: 'the crawler stopped' });
    for (let i = 0; i < 200 && App.lives.length; i++) await Promise.resolve();
    for (let i = 0; i < 200; i++) await Promise.resolve();
    return App.lives.length;
  }, tr.run);
  assert.strictEqual(ended, 0);
  assert.strictEqual(await count(), '', 'the end clears the count');
  assert.match(await t.page.textContent('#crawlend'), /the crawler stopped/);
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
    // The live screen may draw once more for a line already on its way:
    // wait until In Progress is what the studio shows.
    await t.page.waitForFunction(() => /In Progress.*Crawl.*127\.0\.0\.1.*Stop…/s.test(document.getElementById('studio').textContent));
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

test('Resume With Changes: each field says what it does; a crawl with a custom user agent is told it stays', async () => {
  const tr = transcript('crawl-stopped');
  const sites = JSON.parse(JSON.stringify(tr.sites));
  Object.assign(sites[0].crawls[0], { state: 'stopped', urls: 500, left: 20, agent: 'custom', fetch: 'http', opts: { max: 0, max_depth: 0, include: [], exclude: [], skip: [], drop_params: false, follow_nofollow: false } });
  const t = await B.page({ config: config({ ...tr, sites }), clock: true });
  await t.page.goto(B.base + '/');
  await t.page.waitForFunction(() => window.App && App.loaded);
  await t.page.evaluate((run) => VekraResumeOpts.open(run, {}), tr.run);
  await t.page.waitForSelector('#resumeopts');
  const text = await t.page.evaluate(() => document.getElementById('resumeopts').innerText.replace(/\s+/g, ' '));
  for (const note of ['This crawl uses a custom user agent: it stays. Re-Crawl… to change it.', 'Crawl internal links with rel="nofollow".', 'Counts every URL fetched, those already fetched included.',
    'Maximum crawl depth from the start URL.', 'URL patterns to crawl, one regex per line.', 'URL patterns to skip, one regex per line.', 'Crawled in addition to HTML pages.', 'Query strings (?param=value).']) {
    assert.ok(text.includes(note), note);
  }
  assert.ok(await t.page.$('#resumeopts [data-info="csSpeed"]'), 'the speed has its explanation');
  assert.deepStrictEqual(await t.page.$$eval('#resumeopts .kinfo', (b) => b.map((x) => x.getAttribute('data-info'))),
    ['csSpeed', 'csAgent', 'csChrome', 'csNofollow', 'csMax', 'csDepth', 'csInclude', 'csExclude', 'csResources', 'csParams'], 'every field has its explanation');
  await t.page.focus('#resumeopts .kinfo[data-info="csExclude"]');
  await t.page.waitForSelector('#kinfo:not([hidden])');
  assert.match(await t.page.innerText('#kinfo'), /^Exclude\s+.*Exclude wins over Include\./s);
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

test('a live control from Discovery: a blank pattern sends nothing; a pattern goes to store crawlctl; the crawler\'s @CTL answer is told', async () => {
  const tr = transcript('crawl');
  const t = await B.page({ config: config(tr, { store: { ...store, 'crawlctl exclude': { ok: true } } }), clock: true });
  await start(t, tr);
  await t.page.clock.runFor(5000);
  const grow = { new: 40, got: 12, groups: [{ key: 'page|/cal/*', kind: 'page', new: 30, queued: 25, flags: ['calendar'], pattern: '/cal/*', example: tr.start + 'cal/2026-10-27', depth: 3 }] };
  await t.page.evaluate((g) => window.__VEKRA_FAKE__.emit('job-line', { id: App.live.job, line: '@GROW\t' + JSON.stringify(g) }), grow);
  await t.page.waitForSelector('#vl-grow [data-growmenu="0"]');
  assert.match(await t.page.textContent('#vl-grow'), /Some patterns look like crawl traps/);
  await t.page.click('#vl-grow [data-growmenu="0"]');
  await t.page.click('#kmenu .km-i:has-text("Exclude This Pattern…")');
  await t.page.fill('#gx-pat', '   ');
  await t.page.click('#gx-go');
  assert.strictEqual(await t.page.textContent('#gx-err'), 'Type a pattern first.');
  assert.strictEqual(await t.page.evaluate(() => window.__VEKRA_FAKE__.calls('store').filter((c) => c.args.cmd === 'crawlctl').length), 0);
  await t.page.fill('#gx-pat', ' /cal/\\d{4} ');
  await t.page.click('#gx-go');
  await t.page.waitForFunction(() => window.__VEKRA_FAKE__.calls('store').some((c) => c.args.cmd === 'crawlctl'));
  const sent = await t.page.evaluate(() => window.__VEKRA_FAKE__.calls('store').filter((c) => c.args.cmd === 'crawlctl').map((c) => c.args));
  assert.deepStrictEqual(sent, [{ cmd: 'crawlctl', action: 'exclude', arg: tr.run, input: '/cal/\\d{4}' }]);
  assert.match(await t.page.textContent('#toast'), /Excluding: the crawl applies it before its next batch\./);
  await t.page.evaluate(() => window.__VEKRA_FAKE__.emit('job-line', { id: App.live.job, line: '@CTL\texclude\t/cal/\\d{4}\t25\t0' }));
  assert.strictEqual(await t.page.textContent('#toast'), 'Excluded: 25 queued URLs left out');
  assert.match(await t.page.textContent('#vl-grow'), /Excluded: 25 queued URLs left out/);
  await t.clean();
});

test('the image card: the engine\'s count per sample size, a chosen size sent as a sample, the crawler\'s answer, then every image again', async () => {
  const tr = transcript('crawl');
  const est = { groups: 4, pages: 120, rows: [{ n: 1, keep: 40, got: 0, left: 40 }, { n: 5, keep: 150, got: 10, left: 140 }, { n: 10, keep: 260, got: 10, left: 250 }] };
  const t = await B.page({ config: config(tr, { store: { ...store, 'imgsample get': est, 'crawlctl sample': { ok: true } } }), clock: true });
  await start(t, tr);
  await t.page.clock.runFor(5000);
  const acct = { total: 26000, rows: [{ b: 'pages', n: 1000, got: 900, q: 100, new: 0, pages: 900 }, { b: 'images', n: 25000, got: 1000, q: 24000, new: 0, pages: 900 }] };
  await t.page.evaluate((a) => window.__VEKRA_FAKE__.emit('job-line', { id: App.live.job, line: '@ACCT\t' + JSON.stringify(a) }), acct);
  await t.page.clock.runFor(2000);
  await t.page.waitForSelector('#vl-imgs [data-imgper="5"].on');
  const card = () => t.page.evaluate(() => document.getElementById('vl-imgs').innerText.replace(/\s+/g, ' '));
  assert.match(await card(), /^24,000 Images Still to Fetch 1,000 \/ 25,000 images fetched \(4%\)\. Which fits this audit\?/);
  assert.match(await card(), /The images of the first 5 pages of each of the 4 page groups: 150 images so far, 140 still to fetch/);
  // Choosing the row of 10 pages (by keyboard) changes the offer; the estimate was asked once for all the redraws.
  await t.page.focus('#vl-imgs [data-imgper="10"]');
  await t.page.keyboard.press('Enter');
  assert.strictEqual(await t.page.evaluate(() => document.activeElement.getAttribute('data-imgper')), '10');
  assert.match(await card(), /260 images so far, 250 still to fetch/);
  const calls = (cmd) => t.page.evaluate((c) => window.__VEKRA_FAKE__.calls('store').filter((x) => x.args.cmd === c).map((x) => x.args), cmd);
  assert.deepStrictEqual(await calls('imgsample'), [{ cmd: 'imgsample', action: 'get', arg: tr.run, input: '' }]);
  await t.page.click('#vl-imgs [data-imgact="sample"]');
  await t.page.waitForFunction(() => window.__VEKRA_FAKE__.calls('store').some((c) => c.args.cmd === 'crawlctl'));
  // The card is not replaced under the pointer; moved away, the next redraw replaces it.
  await t.page.mouse.move(1, 1);
  assert.deepStrictEqual(await calls('crawlctl'), [{ cmd: 'crawlctl', action: 'sample', arg: tr.run, input: 'images:10' }]);
  // The crawler's answer: the toast, the card now sampling, and the estimate asked again.
  await t.page.evaluate(() => window.__VEKRA_FAKE__.emit('job-line', { id: App.live.job, line: '@CTL\tsample\timages:10\t23000\t0' }));
  assert.strictEqual(await t.page.textContent('#toast'), 'Sampling the images of 10 pages per page group: 23,000 queued images left out.');
  await t.page.clock.runFor(1000);
  await t.page.waitForFunction(() => /Sampling 10 Pages per Group/.test(document.getElementById('vl-imgs').textContent));
  assert.match(await card(), /Now: the images of the first 10 pages of each page group\./);
  assert.strictEqual(await t.page.isDisabled('#vl-imgs [data-imgact="sample"]'), true);
  assert.strictEqual((await calls('imgsample')).length, 2);
  // Crawl Every Image while sampled sends a sample of 0.
  await t.page.click('#vl-imgs [data-imgact="keep"]');
  await t.page.waitForFunction(() => window.__VEKRA_FAKE__.calls('store').filter((c) => c.args.cmd === 'crawlctl').length === 2);
  assert.deepStrictEqual((await calls('crawlctl'))[1], { cmd: 'crawlctl', action: 'sample', arg: tr.run, input: 'images:0' });
  // Choose What Happens for the images carries the same sample table: a row picked there is the size sent.
  await t.page.evaluate(() => VekraGrow.choose(App.live, { key: 'acct:images', label: 'Images', kind: 'images', queued: 24000 }));
  await t.page.click('#choosedlg [data-imgper="1"]');
  assert.strictEqual(await t.page.getAttribute('#choosedlg [data-imgper="1"]', 'aria-checked'), 'true');
  assert.strictEqual(await t.page.isChecked('#choosedlg [name="gc-pick"][value="sample"]'), true);
  await t.page.click('#gc-go');
  await t.page.waitForFunction(() => window.__VEKRA_FAKE__.calls('store').filter((c) => c.args.cmd === 'crawlctl').length === 3);
  assert.deepStrictEqual((await calls('crawlctl'))[2], { cmd: 'crawlctl', action: 'sample', arg: tr.run, input: 'images:1' });
  await t.clean();
});

test('the audit by category: Open All shows each group\'s checks, switched-off checks leave, figures change in place, results sort by flags, the box folds', async () => {
  const tr = transcript('crawl');
  const host = new URL(tr.start).host.replace(/^www\./, '');
  const t = await B.page({ config: config(tr, { store: { ...store, 'crawlsettings get': { properties: { [host]: { checks: { off: ['HT-002'] } } } } } }), clock: true });
  await start(t, tr);
  await t.page.clock.runFor(5000);
  const emit = (chk) => t.page.evaluate((c) => window.__VEKRA_FAKE__.emit('job-line', { id: App.live.job, line: '@CHK\t' + JSON.stringify(c) }), chk);
  const tree = { Indexability: { markup_outline: 4, duplicates: 2 }, Content: { page_signals: 3 } };
  await emit({ st: 'pages', p: [5, 10], tree, g: { markup_outline: [5, 10], duplicates: [0, 0], page_signals: [2, 10] } });
  await t.page.waitForSelector('#vl-audit [data-audit-all]');
  const box = () => t.page.evaluate(() => document.getElementById('vl-audit').innerText.replace(/\s+/g, ' '));
  assert.match(await box(), /The Audit, by Category 9 checks · 5 \/ 10 URLs read Open All/);
  await t.page.click('#vl-audit [data-audit-all]');
  await t.page.waitForSelector('#vl-audit .vg');
  assert.match(await box(), /Close All/);
  const rows = () => t.page.$$eval('#vl-audit .vg[data-g="markup_outline"] .vc', (els) => els.map((e) => e.querySelector('code').textContent + ' ' + e.querySelector('.vc-w').textContent));
  await t.page.waitForFunction(() => document.querySelectorAll('#vl-audit .vg[data-g="markup_outline"] .vc').length === 4);
  assert.deepStrictEqual(await rows(), ['HT-001 Reading', 'HT-005 Reading', 'HT-034 Reading', 'HT-035 Reading'], 'HT-002 is switched off for the property');
  assert.strictEqual(await t.page.evaluate(() => window.__VEKRA_FAKE__.calls('store').filter((c) => c.args.cmd === 'crawlsettings' && c.args.action === 'get').length), 1, 'the crawl settings are read once');
  // A new figure changes the drawn tree in place: the same category node, its new label.
  await t.page.evaluate(() => { document.querySelector('#vl-audit li.va').__mark = 1; });
  await emit({ p: [8, 10], g: { markup_outline: [8, 10], duplicates: [0, 0], page_signals: [9, 10] } });
  assert.strictEqual(await t.page.evaluate(() => document.querySelector('#vl-audit li.va').__mark), 1);
  assert.match(await box(), /9 checks · 8 \/ 10 URLs read/);
  assert.match(await t.page.textContent('#vl-audit .vg[data-g="markup_outline"] .vg-l'), /^80%$/);
  // Done with results: the flagged checks first, the summary counts the flags.
  await emit({ st: 'done', flags: { Indexability: 15, Content: 0 }, ck: { 'HT-001': [0, 'clean'], 'HT-005': [3, 'found'], 'HT-035': [12, 'found'], 'HT-034': [0, 'cant'] } });
  assert.deepStrictEqual(await rows(), ['HT-035 12 flags', 'HT-005 3 flags', 'HT-001 No flags', 'HT-034 Not run']);
  assert.match(await box(), /9 checks · 8 \/ 10 URLs read · 15 flags/);
  assert.strictEqual(await t.page.$$eval('#vl-audit li.va.done .va-ring .ok', (els) => els.length), 2);
  await t.page.click('#vl-audit [data-audit-fold]');
  assert.strictEqual(await t.page.$('#vl-audit .vaud'), null);
  assert.strictEqual(await t.page.getAttribute('#vl-audit [data-audit-fold]', 'title'), 'Show the categories');
  assert.strictEqual(await t.page.evaluate(() => localStorage.getItem('vekra-audit-fold')), '1');
  await t.clean();
});

test('Import a Crawl: a tool read as it is starts the import job; a mapped tool waits for a preview the engine can read', async () => {
  const t = await B.page({ config: { answers: { sites: h.SITES, chrome: { installed: true }, import_preview: { error: 'import_preview is not in this build yet' } }, store,
    jobs: { import: { answerAfter: 5, events: [{ at: 20, end: { ok: true, result: { run: 'example.com-imp', label: 'Import of internal_all.csv', html200: 3, urls: 4, findings: 2, checks: 9, open: 1, tickets: 1 } } }] } } } });
  await t.page.goto(B.base + '/');
  await t.page.waitForFunction(() => window.App && App.loaded);
  await t.page.evaluate(() => importPanel());
  await t.page.click('#panel [data-im="go"]');
  assert.strictEqual(await t.page.textContent('#im-err'), 'Choose the export file.');
  await t.page.selectOption('#im-tool', 'ahrefs');
  await t.page.fill('#im-file', '/tmp/pages.csv');
  await t.page.dispatchEvent('#im-file', 'change');
  await t.page.waitForFunction(() => /import_preview is not in this build yet/.test(document.getElementById('im-map').textContent));
  assert.strictEqual(await t.page.getAttribute('#panel [data-im="go"]', 'title'), 'Choose a file Vekra can read');
  await t.page.selectOption('#im-tool', 'screamingfrog');
  await t.page.fill('#im-file', '/tmp/internal_all.csv');
  await t.page.dispatchEvent('#im-file', 'change');
  await t.page.uncheck('#im-grade');
  await t.page.click('#panel [data-im="go"]');
  await t.page.waitForFunction(() => !App.busy && App.lastJob);
  const calls = await t.page.evaluate(() => window.__VEKRA_FAKE__.calls('run_job').map((c) => c.args));
  assert.deepStrictEqual(calls, [{ kind: 'import', args: ['screamingfrog', '/tmp/internal_all.csv', '--no-grade'] }]);
  assert.match(await t.page.textContent('#j-step'), /^Done in \d+ seconds: Import of internal_all\.csv, 3 HTML pages of 4 URLs, 2 flags from 9 checks, 1 open tickets of 1/);
  assert.match(await t.page.textContent('#job .j-h'), /^Import Done$/);
  await t.clean();
});

test('Import a Crawl from any other tool: the header question first, then the columns and the tool name the crawl is shown with', async () => {
  const headed = { header: true, first: ['Address', 'Code', 'Title'], headers: ['Address', 'Code', 'Title'], match: { url: 'Address', status: 'Code', title: 'Title' },
    tool: 'Lumar', urls: 3, rows: 3, site: 'example.com' };
  const previews = { '': { header: null, first: ['https://example.com/', '', '200', '<b>Home</b>', 'x'.repeat(60), 'a', 'b', 'c'] }, '{"_header":true}': headed };
  const t = await B.page({ config: { answers: { sites: h.SITES, chrome: { installed: true }, import_preview: { $by: 'mapping', values: previews } }, store,
    jobs: { import: { answerAfter: 5, events: [{ at: 20, end: { ok: true, result: { run: 'example.com-imp', label: 'Import', html200: 3, urls: 3, findings: 0, checks: 9, open: 0, tickets: 0 } } }] } } } });
  await t.page.goto(B.base + '/');
  await t.page.waitForFunction(() => window.App && App.loaded);
  await t.page.evaluate(() => importPanel());
  await t.page.selectOption('#im-tool', 'csv');
  await t.page.fill('#im-file', '/tmp/export.csv');
  await t.page.dispatchEvent('#im-file', 'change');
  await t.page.waitForSelector('#im-map [data-im="hdr1"]');
  // While the preview cannot tell, the question stands alone: six non-empty cells of 40 characters at most, as text.
  assert.strictEqual(await t.page.textContent('#im-map .imq .knote'), 'First row: https://example.com/ · 200 · <b>Home</b> · ' + 'x'.repeat(40) + ' · a · b');
  assert.strictEqual(await t.page.$('#im-map [data-imf]'), null);
  assert.strictEqual(await t.page.getAttribute('#panel [data-im="go"]', 'title'), 'Say whether the first row contains headers first');
  await t.page.click('#im-map [data-im="hdr1"]');
  await t.page.waitForSelector('#im-map [data-imf="url"]');
  assert.match(await t.page.textContent('#im-map'), /Export recognized: Lumar.*3 URLs of example\.com in 3 rows/s);
  assert.strictEqual(await t.page.inputValue('#im-map [data-imf="status"]'), 'Code');
  assert.strictEqual(await t.page.inputValue('#im-name'), 'Lumar', 'prefilled with the recognised tool');
  assert.strictEqual(await t.page.getAttribute('#im-map [data-im="hdr1"]', 'aria-pressed'), 'true');
  await t.page.fill('#im-name', 'Our Crawler');
  await t.page.dispatchEvent('#im-name', 'change');
  await t.page.uncheck('#im-grade');
  await t.page.click('#panel [data-im="go"]');
  await t.page.waitForFunction(() => !App.busy && App.lastJob);
  const calls = await t.page.evaluate(() => window.__VEKRA_FAKE__.calls('run_job').map((c) => c.args));
  const args = calls[0].args;
  assert.deepStrictEqual([calls[0].kind, args[0], args[1], args[2], args[4], args[5], args[6]], ['import', 'csv', '/tmp/export.csv', '--map', '--tool-name', 'Our Crawler', '--no-grade']);
  const sent = JSON.parse(args[3]);
  assert.deepStrictEqual([sent._header, sent.url, sent.status, sent.title, sent._preset], [true, 'Address', 'Code', 'Title', undefined]);
  assert.strictEqual(await t.page.evaluate(() => window.__VEKRA_FAKE__.calls('import_preview').map((c) => c.args.mapping).join('|')), '|{"_header":true}');
  await t.clean();
});

test('the Stop dialog: its count of URLs fetched follows the crawl while it is open, and a site without XML Sitemaps is not offered the move on to them', async () => {
  const tr = transcript('crawl-stopped');
  for (const [listed, moveOn] of [[0, false], [120, true]]) {
    const info = { sitemap_urls: listed, sitemaps: listed ? ['http://127.0.0.1/sitemap.xml'] : [] };
    const t = await B.page({ config: config(tr, { answers: { sites: tr.sites, chrome: { installed: true }, variants: { error: 'variants is not in this build yet' }, siteinfo: info } }), clock: true });
    await start(t, tr);
    await t.page.clock.runFor(12000);
    await t.page.click('#b-stop');
    await t.page.clock.runFor(100);
    const labels = await t.page.$$eval('#stopdlg [data-stop] b', (els) => els.map((e) => e.textContent));
    assert.strictEqual(labels.includes('Move on to the XML Sitemaps'), moveOn, `${listed} listed: ${labels.join(', ')}`);
    const before = await t.page.textContent('#stopdlg [data-stopn]');
    await t.page.clock.runFor(15000);
    const now = await t.page.evaluate(() => [document.querySelector('#stopdlg [data-stopn]').textContent, (/^([\d,]+) \//.exec(document.getElementById('st-text').textContent) || [])[1]]);
    assert.strictEqual(now[0], now[1], 'the dialog says what the status bar says');
    assert.notStrictEqual(now[0], before, 'the crawl went on while the dialog was open');
    await t.page.keyboard.press('Escape');
    await t.clean();
  }
});

test('the live URL Breakdown: the bar\'s key, each bucket\'s explanation, where its URLs were found, the pages\' depth bands and outcomes; Discovery\'s bar of the last minute by kind', async () => {
  const tr = transcript('crawl');
  const t = await B.page({ config: config(tr), clock: true });
  await start(t, tr);
  await t.page.clock.runFor(5000);
  const acct = { total: 1460, offsite: { images: 12, files: 0, hosts: [] }, rows: [
    { b: 'pages', n: 1000, got: 900, q: 100, new: 40, pages: 900, subs: [['0-3', 600, ''], ['4-9', 350, ''], ['10-19', 40, ''], ['20+', 10, '']], out: { redirect: 3, '4xx': 2, file: 1 },
      src: [['/blog/*', 700, 40, 'https://shop.example/blog/a'], ['start URL', 1, 1, '']] },
    { b: 'params', n: 60, got: 20, q: 40, new: 0, pages: 12, subs: [['sort', 60, 'https://shop.example/c?sort=price']], src: [['/c/*', 60, 12, 'https://shop.example/c/x']] },
    { b: 'images', n: 400, got: 100, q: 250, new: 0, pages: 100, subs: [['/media/*.jpg', 400, '']], src: [] }] };
  await t.page.evaluate((a) => window.__VEKRA_FAKE__.emit('job-line', { id: App.live.job, line: '@ACCT\t' + JSON.stringify(a) }), acct);
  const grow = { secs: 60, new: 90, got: 50, groups: [{ key: 'page|/blog/*', kind: 'page', new: 60, queued: 10, flags: [], pattern: '/blog/*' }, { key: 'images|/media/*', kind: 'images', new: 20, queued: 5, flags: [], pattern: '/media/*' },
    { key: 'css|/s/*', kind: 'css', new: 10, queued: 0, flags: [], pattern: '/s/*' }] };
  await t.page.evaluate((g) => window.__VEKRA_FAKE__.emit('job-line', { id: App.live.job, line: '@GROW\t' + JSON.stringify(g) }), grow);
  await t.page.clock.runFor(2000);
  const box = await t.page.evaluate(() => document.getElementById('vl-acct').innerText.replace(/\s+/g, ' '));
  assert.match(box, /Fetched Still to fetch Not crawled \(skipped or excluded\) In “Found on”, \* stands for any folder name Clean Page URLs Parameter Variants Images/);
  assert.match(box, /Clean Page URLs To Review 900 \/ 1,000 100 queued \+40 new Always Crawled ⋯ 50 of them \(5%\) are 10 or more clicks from the start URL/);
  assert.match(box, /Fetched so far: 3xx 3 · 4xx 2 · 1 is a file, not a page/);
  assert.match(box, /0-3 clicks: 600 · 4-9 clicks: 350 · 10-19 clicks: 40 · 20\+ clicks: 10/);
  assert.match(box, /Found on \/blog\/\* 700 for example \/blog\/a · start URL 1/);
  assert.match(box, /The same pages again with a parameter added, on 12 pages: tracking, promotions, sorts or filters\. Each one is crawled as a separate URL\./);
  assert.match(box, /\?sort= 60/);
  assert.match(box, /Images the pages show: about 4 per page, on 100 pages\. [\s\S]*The pages also show 12 images from other hosts: listed, not crawled\./);
  assert.ok(await t.page.$('#vl-acct [data-acctchoose="images"]'), 'a bucket other than the pages has Choose…');
  const disc = await t.page.evaluate(() => document.getElementById('vl-grow').innerText.replace(/\s+/g, ' '));
  assert.match(disc, /New in the last minute, by kind: Pages 60 Images 20 CSS, JavaScript and Fonts 10/);
  assert.strictEqual(await t.page.$$eval('#vl-grow .gbar i', (els) => els.length), 3);
  await t.clean();
});

test('Resume of a crawl set to 2 URL/s: the live view says its limit of 2, Resume says at once that it is on its way, and a second click starts no second resume', async () => {
  const tr = transcript('crawl-stopped');
  const slots = { at_once: 2, running: [], free_mb: null };
  const t = await B.page({ config: config(tr, { store: { ...store, 'slots get': { $by: 'arg', values: { 1: slots, 2: slots, 3: slots }, delays: { 1: 3000, 2: 3000, 3: 3000 } } } }), clock: true });
  await t.page.goto(B.base + '/');
  await t.page.waitForFunction(() => window.App && App.loaded);
  await t.page.evaluate(() => { ['vekra-render', 'vekra-lighthouse', 'vekra-external'].forEach((k) => localStorage.setItem(k, 'off')); newCrawl(true); });
  await t.page.fill('#url', tr.start);
  await t.page.selectOption('#rps', '2');
  await t.page.click('#b-start');
  await t.page.clock.runFor(34000);
  await t.page.click('#b-stop');
  await t.page.click('#stopdlg [data-stop="stop"]');
  await t.page.clock.runFor(10000);
  await t.page.waitForFunction(() => App.lives.length === 0);
  const resumeItem = async () => { await t.page.click('#b-recrawl'); await t.page.click('#kmenu .km-i:has-text("Resume This Crawl")'); };
  await resumeItem();
  assert.match(await t.page.textContent('#toast'), /^Resuming 127\.0\.0\.1:\d+…/, 'at once, before the slots answer');
  await resumeItem();
  assert.match(await t.page.textContent('#toast'), /^Resuming 127\.0\.0\.1:\d+: it starts as soon as a crawl slot is free\./);
  await t.page.clock.runFor(4000);
  await t.page.waitForFunction(() => App.lives.length === 1);
  await t.page.clock.runFor(3000);
  const jobs = await t.page.evaluate(() => window.__VEKRA_FAKE__.calls('run_job').map((c) => c.args.kind));
  assert.deepStrictEqual(jobs, ['crawl', 'resume'], 'one resume');
  assert.deepStrictEqual(await t.page.evaluate(() => App.queue.map((e) => e.resume)), [], 'nothing left in the queue to resume again');
  assert.strictEqual(await t.page.evaluate(() => App.live.asked), 2);
  assert.match(await t.page.evaluate(() => document.body.innerText), /Limit 2 URL\/s/);
  assert.doesNotMatch(await t.page.evaluate(() => document.body.innerText), /Limit 3 URL\/s/);
  await t.clean();
});
