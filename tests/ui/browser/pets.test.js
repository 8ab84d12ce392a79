'use strict';
// The desktop pet against the fake shell, the main window and the pet window
// played by two pages of one browser context: the pet window opens, takes the
// state and draws the pet; a crawl's end says its bubble there and its action
// runs in the main window; a message said before the pet window was ready
// shows again; moves are kept; the pet window may not start jobs. Then every
// pet in its two styles in the main window, and a replayed crawl whose site
// refuses three times in a row.
const { test, before, after } = require('node:test');
const assert = require('assert');
const h = require('./harness');

let B;
before(async () => { B = await h.open(); });
after(async () => { if (B) await B.close(); });

const RUN = 'example.com-20261027-1100';
function config() {
  return {
    answers: { sites: h.fixture('audit-sites'), crawl_data: { $by: 'run', values: { [RUN]: h.fixture('crawl-data') } } },
    store: { 'issuediff get': h.fixture('issuediff'), 'pagefacts get': {}, 'prefs get': { prefs: {} }, 'prefs put': { ok: true }, 'cloudflare status': { set: false }, 'companion send': { ok: true },
      'slots get': { at_once: 2, running: [], free_mb: null } },
  };
}
async function opened(storage, opts = {}) {
  const t = await B.page({ config: config(), storage, colorScheme: opts.colorScheme });
  await t.page.goto(B.base + '/');
  await t.page.waitForFunction(() => App.loaded);
  await t.page.evaluate((r) => { loadCrawl(r); VekraShell.go('overview'); }, RUN);
  await t.page.waitForFunction((r) => App.data && App.run === r, RUN);
  return t;
}
const calls = (p, cmd) => p.evaluate((c) => __VEKRA_FAKE__.calls(c).map((x) => x.args), cmd);

test('Webster on the desktop: the pet window draws the state, the pill and the bubble of a crawl\'s end; Open Must Fix brings the main window forward on its Must Fix flags', async () => {
  const t = await opened({ 'vekra-pet': 'webster' });
  await t.page.waitForFunction(() => __VEKRA_FAKE__.calls('pet_window').length === 1);
  assert.deepStrictEqual((await calls(t.page, 'pet_window'))[0], { on: true, x: null, y: null });
  assert.strictEqual(await t.page.$('.pet'), null, 'no figure in the main window in desktop mode');
  // A message before the pet window is ready: it shows again once the window says ready.
  await t.page.evaluate(() => VekraPets.event({ kind: 'blocked', host: 'example.com', run: 'example.com-20261025-0800', status: 403 }));
  const pet = await t.window('/pet.html');
  await pet.waitForSelector('.pet .pet-svg');
  assert.strictEqual(await pet.getAttribute('.pet .pet-fig', 'aria-label'), 'Webster');
  await pet.waitForSelector('.pet-bubble:not([hidden])');
  assert.match(await pet.innerText('.pet-bubble'), /example\.com\s+The site blocked the crawler \(status code 403\)\.\s+The crawl’s Overview says what to try next\.\s+Open the Crawl/);
  assert.ok((await calls(pet, 'pet_fit')).length >= 1, 'the pet window is fitted');
  // The pill of a running crawl.
  await t.page.evaluate(() => { App.lives = [{ host: 'www.example.com', run: 'x', fetched: 45, found: 150, ended: false, log: [], rows: [] }]; });
  await pet.waitForFunction(() => /example\.com 30%/.test(document.querySelector('.pet-pill').textContent), null, { timeout: 10000 });
  await t.page.evaluate(() => { App.lives = []; });
  // A crawl's end: the bubble and its action, run in the main window.
  await t.page.evaluate((r) => VekraPets.event({ kind: 'done', host: 'example.com', run: r, urls: 1240, fix: 7 }), RUN);
  await pet.waitForFunction(() => /Crawl finished: 1,240 URLs\./.test(document.querySelector('.pet-bubble').innerText));
  assert.match(await pet.innerText('.pet-bubble'), /Must Fix checks: 7\.\s+Open Must Fix\s+1 earlier message/);
  await h.shot(pet, 'pet-window-bubble-light');
  await pet.click('.pet-bubble [data-pet="act"]');
  await t.page.waitForFunction(() => App.section === 'issues' && App.flagShow === 'fix');
  assert.strictEqual((await calls(t.page, 'pet_show_main')).length, 1);
  assert.strictEqual(await pet.isVisible('.pet-bubble'), false);
  // The pet window reports its moves; the main window keeps them.
  await pet.evaluate(() => __VEKRA_FAKE__.move(812.4, 640.6));
  await t.page.waitForFunction(() => localStorage.getItem('vekra-pet-dpos'));
  assert.deepStrictEqual(JSON.parse(await t.page.evaluate(() => localStorage.getItem('vekra-pet-dpos'))), { x: 812, y: 641 });
  // The pet window's status press: the main window answers through the same bubble.
  await pet.click('.pet-fig');
  await pet.waitForFunction(() => /Nothing is running\. Ask me about this crawl\./.test(document.querySelector('.pet-bubble').innerText));
  // Only the pet commands are granted to the pet window.
  const refused = await pet.evaluate(() => __VEKRA__.invoke('run_job', { kind: 'crawl', args: ['https://example.com/'] }).then(() => 'ran', (e) => String(e)));
  assert.strictEqual(refused, 'run_job is not allowed in this window');
  assert.strictEqual((await calls(t.page, 'run_job')).length, 0);
  // None: the window closes and the queue is emptied.
  await t.page.evaluate(() => VekraPets.set('vekra-pet', ''));
  await t.page.waitForFunction(() => __VEKRA_FAKE__.calls('pet_window').some((c) => c.args.on === false));
  assert.strictEqual(await t.page.evaluate(() => VekraPets.queue().length), 0);
  await pet.close();
  await t.clean();
});

test('in the window: a crawl\'s end in a text bubble (a host with markup stays text); each pet in its two styles, light and dark', async () => {
  const t = await opened({ 'vekra-pet': 'webster', 'vekra-pet-where': 'window' });
  await t.page.waitForSelector('.pet .pet-svg');
  assert.strictEqual((await calls(t.page, 'pet_window')).length, 0);
  await t.page.evaluate(() => VekraPets.event({ kind: 'failed', host: '<img src=x onerror="window.__x=1">', run: 'r', reason: 'vekra_crawl: no answer', lines: ['a line'] }));
  await t.page.waitForSelector('.pet-bubble:not([hidden])');
  assert.match(await t.page.innerText('.pet-bubble'), /<img src=x onerror="window\.__x=1">\s+The crawl stopped with an error\.\s+vekra_crawl: no answer\s+Show the Log/);
  assert.strictEqual(await t.page.evaluate(() => window.__x), undefined);
  await t.page.click('.pet-bubble .pet-x');
  for (const scheme of ['light', 'dark']) {
    await t.page.emulateMedia({ colorScheme: scheme });
    for (const pet of ['webster', 'head', 'canon', 'polly', 'hopper', 'shelly', 'bo', 'zap']) {
      for (const style of ['cute', 'pixel']) {
        await t.page.evaluate(([p, s]) => { localStorage.setItem('vekra-pet-style', s); return VekraPets.set('vekra-pet', p); }, [pet, style]);
        await t.page.waitForSelector(style === 'pixel' ? '.pet .pet-pixel' : '.pet .pet-svg');
        await (await t.page.$('.pet')).screenshot({ path: require('path').join(h.ROOT, 'tests/ui/artifacts', `pet-${pet}-${style}-${scheme}.png`) });
      }
    }
  }
  await t.clean();
});

test('Settings › Appearance: choosing a pet there shows it, the preview says the sample message, None takes it away', async () => {
  const t = await opened({ 'vekra-pet-where': 'window' });
  await t.page.evaluate(() => VekraSettings.open('appearance'));
  await t.page.waitForSelector('[data-petroot] [data-petpick="polly"]');
  assert.match(await t.page.innerText('[data-petroot]'), /Pick a pet below\. It sits in a corner of the window and speaks up when a crawl needs you\./);
  await t.page.click('[data-petroot] [data-petpick="polly"]');
  await t.page.waitForSelector('.pet .pet-svg');
  assert.strictEqual(await t.page.evaluate(() => localStorage.getItem('vekra-pet')), 'polly');
  await t.page.waitForSelector('[data-petroot] [data-pettry]');
  await t.page.click('[data-petroot] [data-pettry]');
  await t.page.waitForSelector('.pet .pet-bubble:not([hidden])');
  assert.match(await t.page.innerText('.pet .pet-bubble'), /Crawl finished: 1,240 URLs\.\s+Must Fix checks: 6, 2 new since the previous crawl\.\s+Open Pets Settings/);
  await t.page.click('[data-petroot] [data-petpick=""]');
  await t.page.waitForFunction(() => !document.querySelector('.pet'));
  assert.strictEqual(await t.page.evaluate(() => localStorage.getItem('vekra-pet')), null);
  await t.clean();
});

// The recorded crawl transcript, and a page with a pet in the window that starts a crawl replaying these events of it on the page clock.
function transcript() {
  const fs = require('fs'), path = require('path');
  return JSON.parse(fs.readFileSync(path.join(h.UI, 'test/transcripts/crawl.json'), 'utf8'));
}
async function replaying(pet, tr, events) {
  const t = await B.page({ clock: true, storage: { 'vekra-pet': pet, 'vekra-pet-where': 'window', 'vekra-render': 'off', 'vekra-lighthouse': 'off', 'vekra-external': 'off' },
    config: { answers: { sites: tr.sites, chrome: { installed: true }, variants: { error: 'variants is not in this build yet' } }, store: { 'prefs get': { prefs: {}, backups: [] }, 'prefs put': { ok: true }, 'companion send': { ok: true },
      'slots get': { at_once: 2, running: [], free_mb: null } }, jobs: { crawl: { answerAfter: tr.answerAfter, events } } } });
  await t.page.goto(B.base + '/');
  await t.page.waitForFunction(() => window.App && App.loaded);
  await t.page.clock.runFor(1000);
  await t.page.waitForSelector('.pet .pet-svg');
  await t.page.evaluate(() => newCrawl(true));
  await t.page.fill('#url', tr.start);
  await t.page.click('#b-start');
  return t;
}

test('a replayed crawl ends with the pet\'s bubble "Crawl finished: <n> URLs." and its action', async () => {
  const tr = transcript();
  const t = await replaying('hopper', tr, tr.events);
  await t.page.clock.runFor(30000);
  assert.match(await t.page.textContent('.pet .pet-pill'), /\d+%$/, 'the pill follows the running crawl');
  // Just past the end: a bubble without keep hides after 14 s of the page clock.
  await t.page.clock.runFor(tr.events[tr.events.length - 1].at - 30000 + 1000);
  await t.page.waitForFunction(() => App.lives.length === 0);
  const urls = tr.events[tr.events.length - 1].end.result.urls;
  await t.page.waitForFunction((n) => new RegExp('Crawl finished: ' + n + ' URLs\\.').test((document.querySelector('.pet .pet-bubble') || {}).innerText || ''), urls);
  const text = await t.page.innerText('.pet .pet-bubble');
  assert.match(text, /Open Must Fix|Open the Crawl/);
  await t.page.click('.pet .pet-bubble [data-pet="act"]');
  assert.strictEqual(await t.page.isVisible('.pet .pet-bubble'), false);
  await t.clean();
});

test('a replayed crawl whose site refuses 3 times in a row: the pet says it is blocking the crawler, once, and its action opens that crawl', async () => {
  const tr = transcript();
  // After the 20th URL the site answers 429 three times, as the crawler's @WAIT lines say it; the crawl goes on 20 s later.
  const cut = tr.events.findIndex((e, i) => tr.events.slice(0, i + 1).filter((x) => x.line && x.line.startsWith('@URL\t')).length === 20);
  const at = tr.events[cut].at;
  const waits = [[429, 15, 1], [429, 45, 2], [429, 60, 3]].map(([s, secs, n], i) => ({ at: at + 100 + i * 100, line: ['@WAIT', s, secs, n, 6].join('\t') }));
  const events = tr.events.slice(0, cut + 1).concat(waits, tr.events.slice(cut + 1).map((e) => ({ ...e, at: e.at + 20000 })));
  const t = await replaying('bo', tr, events);
  const blocking = () => t.page.evaluate(() => VekraPets.queue().filter((m) => /blocking the crawler/.test(m.lines[0])).map((m) => m.lines));
  await t.page.clock.runFor(Math.max(0, at - 3000));
  assert.deepStrictEqual(await blocking(), [], 'nothing before the refusals');
  // The pill's timer runs every 3 s: within the 20 s wait it sees the third refusal.
  await t.page.clock.runFor(10000);
  await t.page.waitForFunction(() => /blocking the crawler/.test((document.querySelector('.pet .pet-bubble') || {}).innerText || ''));
  assert.deepStrictEqual(await blocking(), [['The site is blocking the crawler: status code 429, 3 times in a row.', 'The crawl waits and tries again; the live screen says when.']]);
  assert.match(await t.page.innerText('.pet .pet-bubble'), /Open the Crawl/);
  await t.page.evaluate(() => VekraShell.go('issues'));
  await t.page.click('.pet .pet-bubble [data-pet="act"]');
  await t.page.waitForFunction(() => App.section === 'overview' && App.live && !App.live.ended && !App.browse);
  assert.strictEqual(await t.page.isVisible('.pet .pet-bubble'), false);
  // The crawl goes on and ends: the notice is not said again.
  await t.page.clock.runFor(events[events.length - 1].at - at + 1000);
  await t.page.waitForFunction(() => App.lives.length === 0);
  assert.strictEqual((await blocking()).length, 1);
  await t.clean();
});
