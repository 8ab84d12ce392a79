'use strict';
// Words the screens build from counts and answers: a count of one takes the
// singular, a transfer error reads as what it means for the user, a kit
// dialog keeps its width rule, and the sidebar's counts follow its watch
// without a redraw.
const { test, before, after } = require('node:test');
const assert = require('assert');
const h = require('./harness');

let B;
before(async () => { B = await h.open(); });
after(async () => { if (B) await B.close(); });

const RUN = 'example.com-20261027-1100';
const T0 = Date.parse('2026-10-27T09:00:00-05:00') / 1000;
const ONE = [{ host: 'solo.example', crawls: [{ host: 'solo.example', run: 'solo.example-20261027-0900', started_at: T0, state: 'done', kind: 'crawl', urls: 10, findings: 1, flagged: 1, checks: 30, html200: 9 }] }];
function config(o = {}) {
  return {
    version: '0.1.0',
    answers: { sites: o.sites || h.fixture('audit-sites'), crawl_data: { $by: 'run', values: { [RUN]: h.fixture('crawl-data') } },
      update_check: o.update || { available: false, current: '0.1.0' } },
    store: { 'prefs get': { prefs: {} }, 'prefs put': { ok: true }, 'schedule get': { schedules: [], running: [] }, 'slots get': { at_once: 2, running: [], free_mb: null },
      'crawlsettings get': { properties: {} }, 'issuediff get': h.fixture('issuediff'), 'pagefacts get': {}, 'cloudflare status': { set: false } },
  };
}
async function booted(o) {
  const t = await B.page({ config: config(o) });
  await t.page.goto(B.base + '/');
  await t.page.waitForFunction(() => window.App && App.loaded);
  return t;
}

test('a count of one is singular: Home\'s crawls, the calendar\'s crawls of the month', async () => {
  const t = await booted({ sites: ONE });
  await t.page.evaluate(() => VekraShell.go('home'));
  await t.page.waitForSelector('.hm-strip');
  const strip = await t.page.innerText('.hm-strip');
  assert.match(strip, /\b1\s+Crawl\b/);
  assert.doesNotMatch(strip, /\b1\s+Crawls\b/);
  await t.page.evaluate(() => VekraShell.go('calendar'));
  await t.page.waitForSelector('[data-callist="crawls"]');
  const month = await t.page.innerText('[data-callist="crawls"]');
  assert.doesNotMatch(month, /\b1\s+Crawls\b/, month);
  await t.clean();
});

test('a failed update check says what it means and what to do, not the transfer\'s own words; any other reason stands as it is', async () => {
  const cases = [
    ['Could not resolve host: account.vekra.app', /^Update check failed: the update service could not be reached; check the internet connection, then try Check Now again$/],
    ['Failed to connect to account.vekra.app port 443 after 3 ms: Connection refused', /^Update check failed: the update service could not be reached; check the internet connection/],
    ['The update service answered 503.', /^Update check failed: The update service answered 503$/],
  ];
  // The shell refuses with the error, or the engine answers with it as said; either way the toast and
  // the Settings row say the same.
  for (const [said, want] of cases) {
    for (const update of [{ error: said }, { available: false, current: '0.1.0', said }]) {
      const t = await booted({ update });
      await t.page.evaluate(() => VekraUpdate.check());
      await t.page.waitForFunction(() => /Update check failed/.test(document.getElementById('toast').textContent));
      assert.match(await t.page.textContent('#toast span'), want, said);
      await t.page.evaluate(() => VekraSettings.open({ section: 'General' }));
      await t.page.waitForFunction(() => /Update check failed/.test(document.getElementById('ssheet').textContent));
      const row = await t.page.evaluate(() => /Update check failed: [^.]*\./.exec(document.getElementById('ssheet').textContent)[0]);
      assert.match(row.replace(/\.$/, ''), want, said + ' in Settings');
      await t.clean();
    }
  }
});

test('a kit dialog is min(520 px, 94% of the window) wide, its padding inside', async () => {
  for (const [w, want] of [[1440, 520], [1024, 520]]) {
    const t = await booted();
    await t.page.setViewportSize({ width: w, height: 800 });
    await t.page.evaluate(() => K.dialog({ title: 'Width', body: '<p>x</p>' }));
    await t.page.waitForSelector('.kdlg-box');
    const box = await t.page.$eval('.kdlg-box', (e) => e.getBoundingClientRect().width);
    assert.ok(Math.abs(box - want) < 1, w + ': ' + box);
    await t.clean();
  }
});

test('the sidebar\'s count of running work follows its 300 ms watch when the count changes without a redraw', async () => {
  const t = await B.page({ config: config(), clock: true });
  await t.page.goto(B.base + '/');
  await t.page.waitForFunction(() => window.App && App.loaded);
  await t.page.clock.runFor(1000);
  const before = await t.page.innerText('#nav');
  await t.page.evaluate(() => { App.lives.push({ url: 'https://example.com/', run: 'example.com-20261027-1300', state: 'crawling', done: 1, of: 9 }); });
  await t.page.clock.runFor(350);
  assert.notStrictEqual(await t.page.innerText('#nav'), before);
  await t.clean();
});

test('a tool screen\'s crawl line keeps its Overview button apart from the crawl\'s words', async () => {
  const t = await booted();
  await t.page.evaluate((r) => { loadCrawl(r); }, RUN);
  await t.page.waitForFunction((r) => App.data && App.run === r, RUN);
  await t.page.evaluate(() => VekraShell.go('structure'));
  await t.page.waitForSelector('.kcrawlline [data-go="overview"]');
  const gap = await t.page.$eval('.kcrawlline', (line) => {
    const b = line.querySelector('[data-go="overview"]');
    const text = b.previousSibling;
    const r = document.createRange();
    r.selectNodeContents(text);
    const rects = r.getClientRects();
    return b.getBoundingClientRect().left - rects[rects.length - 1].right;
  });
  assert.ok(gap >= 6, 'gap ' + gap);
  await t.clean();
});

// The toasts and confirmations the screens build around a value, as they write them, each with the
// source key it must be read by: in every language each reads as its own entry's translation (never as
// a general pattern that also matches it, such as "{name} failed: {name}" or "Remove {name}"), with
// none of its English words left.
const SAID = [
  { key: 'Save failed: {name}', text: 'Save failed: the disk is full', toast: true },
  { key: 'Copy failed: {name}', text: 'Copy failed: no access', toast: true },
  { key: 'Open failed: {name}', text: 'Open failed: the file is gone', toast: true },
  { key: 'The portfolio {name} is deleted. Its properties are under No portfolio.', text: 'The portfolio Clients is deleted. Its properties are under No portfolio.', toast: true },
  { key: '{host} is deleted. Its crawls are in the Trash.', text: 'shop.example is deleted. Its crawls are in the Trash.', toast: true },
  { key: 'Vekra ended a stuck step on {host}. Nothing moved for {n} minutes; what it did is kept and the crawl goes on.',
    text: 'Vekra ended a stuck step on shop.example. Nothing moved for 12 minutes; what it did is kept and the crawl goes on.', toast: true },
  { key: 'Delete the report {name}? The file is removed from Vekra; your own copy stays where it was.', text: 'Delete the report Audit October? The file is removed from Vekra; your own copy stays where it was.' },
  { key: 'Remove {name}? Vekra\'s access is removed at Google; properties that used this account read nothing from it until you choose another.',
    text: 'Remove ann@example.com? Vekra\'s access is removed at Google; properties that used this account read nothing from it until you choose another.' },
  { key: 'Remove {name} from {name}? Its data leaves the open crawl and the next crawls; the file you chose stays where it is.',
    text: 'Remove access.log from shop.example? Its data leaves the open crawl and the next crawls; the file you chose stays where it is.' },
  { key: 'Some pages are {n} clicks from the home page. Pages that deep are hard to reach for visitors and crawlers alike; important pages should be a few clicks from the home page.',
    text: 'Some pages are 12 clicks from the home page. Pages that deep are hard to reach for visitors and crawlers alike; important pages should be a few clicks from the home page.' },
  { key: 'The disk is getting full. The crawl stops safely when {size} are left, and keeps everything it fetched; Resume continues it once space is freed.',
    text: 'The disk is getting full. The crawl stops safely when 2 GB are left, and keeps everything it fetched; Resume continues it once space is freed.' },
  { key: '{size} on disk; the file is smaller: Vekra compresses it.', text: '1.2 GB on disk; the file is smaller: Vekra compresses it.' },
  { key: 'Status code, title, meta description, H1, canonical and meta robots, URL by URL. {n} crawls compared; only URLs two consecutive crawls share.',
    text: 'Status code, title, meta description, H1, canonical and meta robots, URL by URL. 3 crawls compared; only URLs two consecutive crawls share.' },
  { key: 'DataForSEO: up to about ${price}, rounded up to be safe; never more than your cap of ${price}. About ${price} per competitor; 500 searches read per site, the biggest ones, whatever its size.',
    text: 'DataForSEO: up to about $3, rounded up to be safe; never more than your cap of $10. About $0.25 per competitor; 500 searches read per site, the biggest ones, whatever its size.' },
  { key: 'Nofollow when the link carries rel=nofollow.', text: 'Nofollow when the link carries rel=nofollow.' },
  { key: 'One rule per line: regex => replacement.', text: 'One rule per line: regex => replacement.' },
  { key: '= In Both Crawls', text: '= In Both Crawls' },
  { key: 'Site Audit of {host} done.', text: 'Site Audit of shop.example done.', toast: true },
  { key: 'Full Audit of {host} ended with {n} failed.', text: 'Full Audit of shop.example ended with 2 failed.', toast: true },
  { key: 'Full Audit of {host} ended on a crawl that was stopped before its end.', text: 'Full Audit of shop.example ended on a crawl that was stopped before its end.', toast: true },
];

test('the toasts and confirmations built around a value read as their own entry in every language, none of their words left in English', async () => {
  const fs = require('fs');
  const path = require('path');
  const source = new Set(JSON.parse(fs.readFileSync(path.join(h.UI, 'lang/en.json'), 'utf8')));
  const I18N = fs.readFileSync(path.join(h.UI, 'i18n.js'), 'utf8');
  const foreign = /var SHIPPED = \[([^\]]*)\]/.exec(I18N)[1].split(',').map((c) => c.trim().replace(/'/g, '')).filter((c) => c && c !== 'en');
  for (const s of SAID) assert.ok(source.has(s.key), 'in the source list: ' + s.key);
  const wrong = [];
  for (const code of foreign) {
    const table = JSON.parse(fs.readFileSync(path.join(h.UI, 'lang', code + '.json'), 'utf8'));
    const t = await B.page({ config: config(), storage: { 'vekra-lang': code } });
    await t.page.goto(B.base + '/');
    await t.page.waitForFunction(() => window.App && App.loaded && document.body.hasAttribute('data-vekra-tr'));
    const shown = await t.page.evaluate(async (said) => {
      const out = [];
      for (const s of said) {
        let node;
        if (s.toast) { K.toast(s.text, 60000); node = document.querySelector('#toast span'); }
        else { node = document.createElement('p'); node.textContent = s.text; document.body.appendChild(node); }
        await new Promise((r) => setTimeout(r, 0));
        out.push(node.textContent);
        if (!s.toast) node.remove();
      }
      return out;
    }, SAID);
    SAID.forEach((s, i) => {
      const want = table[s.key];
      if (!want) { wrong.push(`${code}: no entry for ${s.key}`); return; }
      const got = shown[i];
      // Every literal part of the entry's translation is there, and no English part of the key.
      const mine = want.split(/\{[A-Za-z0-9]+\}/).map((x) => x.trim()).filter((x) => /\p{L}{2}/u.test(x));
      const english = s.key.split(/\{[A-Za-z0-9]+\}/).map((x) => x.trim()).filter((x) => /\p{L}{2}/u.test(x) && !mine.some((m) => m.includes(x)));
      if (got === s.text || mine.some((x) => !got.includes(x)) || english.some((x) => got.includes(x))) wrong.push(`${code}: "${s.text}" reads "${got}", not as "${want}"`);
    });
    await t.clean();
  }
  assert.deepStrictEqual(wrong, []);
});
