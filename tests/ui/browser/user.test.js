'use strict';
// The interface as a user meets it after a start, driven by clicks and keys:
// past crawls reopened from the property switcher, its crawl list, the Crawl
// menu and the Ask box; every sidebar entry shows a screen or says that it is
// not in this build, under a title that names it; the toolbar's Export and
// the sidebar's Help and Vekra Go; a watched crawl ends on its Overview; the
// live screen names the stage that runs after the crawl.
const { test, before, after } = require('node:test');
const assert = require('assert');
const fs = require('fs');
const path = require('path');
const h = require('./harness');

let B;
before(async () => { B = await h.open(); });
after(async () => { if (B) await B.close(); });

const NEWEST = 'example.com-20261027-1100', OLDER = 'example.com-20261026-1010', IMPORT = 'shop.example.org-import-1';
function config(extra = {}) {
  return {
    answers: {
      sites: h.fixture('audit-sites'),
      crawl_data: { $by: 'run', values: { [NEWEST]: h.fixture('crawl-data'), [OLDER]: h.fixture('crawl-data'), [IMPORT]: h.fixture('crawl-data-import') } },
      page_data: { $by: 'url', values: h.fixture('page-data') },
      ...(extra.answers || {}),
    },
    store: { 'issuediff get': h.fixture('issuediff'), 'pagefacts get': {}, 'prefs get': { prefs: {} }, 'prefs put': { ok: true }, 'companion send': { ok: true },
      'leftovers stop': { stopped: [] }, 'cloudflare status': { set: false }, ...(extra.store || {}) },
  };
}
async function booted(opts = {}) {
  const t = await B.page({ config: config(opts.extra), storage: opts.storage, clock: opts.clock || !!opts.clockAt, clockAt: opts.clockAt });
  await t.page.goto(B.base + '/');
  await t.page.waitForFunction(() => App.loaded && document.getElementById('vt').textContent === 'Home');
  return t;
}
const visible = (t, sel) => t.page.evaluate((s) => { const el = document.querySelector(s); return !!el && !el.hidden && el.offsetParent !== null; }, sel);
const text = (t, sel) => t.page.evaluate((s) => { const el = document.querySelector(s); return el ? el.innerText.replace(/\s+/g, ' ').trim() : null; }, sel);

test('after a restart the switcher, the crawl list, the Crawl menu and the Ask box reopen past crawls; the sidebar starts at its top', async () => {
  // The last section of the session before sits at the bottom of the sidebar. A fixed
  // clock: the crawls are of this year, so their dates read without one.
  const t = await booted({ storage: { 'vekra-section': 'plan' }, clockAt: new Date('2026-11-05T12:00:00Z') });
  assert.strictEqual(await t.page.evaluate(() => document.querySelector('aside.side').scrollTop), 0, 'the sidebar opens at its top');
  assert.match(await text(t, '#studio'), /^Home Cards List /, 'Home, with its properties');
  assert.deepStrictEqual(await t.page.$$eval('#studio .hm-card .hm-site', (els) => els.map((e) => e.textContent)), ['example.com', 'empty.example.net', 'shop.example.org'], 'newest crawl first');

  // The Crawl menu offers the newest crawls before any is open.
  await t.page.click('#b-recrawl');
  const items = await t.page.$$eval('#kmenu .km-i > span', (els) => els.map((e) => e.textContent));
  assert.deepStrictEqual(items.slice(0, 2), ['New Crawl…', 'Import a Crawl…']);
  assert.deepStrictEqual(items.slice(2), ['Open example.com, Crawl of Nov 1, 3:00 AM', 'Open empty.example.net, Crawl of Nov 1, 1:00 AM', 'Open shop.example.org, Crawl of Oct 29, 2:46 AM']);
  await t.page.keyboard.press('Escape');

  // The switcher: styled as a pop-up over the page, every property newest first.
  await t.page.click('#sw');
  assert.strictEqual(await t.page.evaluate(() => getComputedStyle(document.getElementById('swpop')).position), 'fixed');
  assert.strictEqual(await t.page.evaluate(() => document.activeElement.id), 'tree-q', 'the search field takes the focus');
  const hosts = await t.page.$$eval('#tree [data-thost] .th', (els) => els.map((e) => e.textContent));
  assert.deepStrictEqual(hosts, ['example.com', 'empty.example.net', 'shop.example.org']);
  await t.page.click('#tree [data-thost="example.com"]');
  await t.page.waitForFunction((r) => App.data && App.run === r, NEWEST);
  assert.strictEqual(await visible(t, '#swpop'), false, 'the pop-up closes');
  assert.strictEqual(await t.page.textContent('#vt'), 'Property');
  await t.page.waitForSelector('#studio .prop .pgrid');
  assert.ok(await t.page.$('#studio [data-prow="' + NEWEST + '"].kcur'), 'the Property screen on the newest crawl');
  assert.strictEqual(await t.page.evaluate(() => document.getElementById('sw').innerText), 'example.com\nNo Portfolio', 'host and portfolio on lines of their own');

  // The property's crawl list in the sidebar opens an older crawl.
  const listed = await t.page.$$eval('#crawls .crow', (els) => els.map((e) => e.getAttribute('data-run')));
  assert.strictEqual(listed.length, 4);
  await t.page.click(`#crawls .crow[data-run="${OLDER}"]`);
  await t.page.waitForFunction((r) => App.data && App.run === r, OLDER);

  // The switcher's search: Enter opens the one property that matches; the Crawl menu then acts on it.
  await t.page.click('#sw');
  await t.page.keyboard.type('shop');
  assert.deepStrictEqual(await t.page.$$eval('#tree [data-thost] .th', (els) => els.map((e) => e.textContent)), ['shop.example.org']);
  await t.page.keyboard.press('Enter');
  await t.page.waitForFunction((r) => App.data && App.run === r, IMPORT);
  assert.strictEqual(await t.page.textContent('#vt'), 'Property', 'the screen shown stays');

  // The Ask box finds a crawl by its host and day; arrows move, Enter opens.
  await t.page.click('#ask');
  await t.page.keyboard.type('example oct 31');
  const found = await t.page.$$eval('#palette [role="option"] span', (els) => els.map((e) => e.textContent));
  assert.deepStrictEqual(found, ['example.com · Crawl of Oct 31, 4:10 AM']);
  await t.page.keyboard.press('Enter');
  await t.page.waitForFunction((r) => App.data && App.run === r, OLDER);
  assert.strictEqual(await visible(t, '#palette'), false);
  await t.page.fill('#ask', 'nothing.like.this');
  assert.match(await text(t, '#palette'), /^No view, site, check or page matches\./);
  await t.page.keyboard.press('Escape');
  await t.clean();
});

test('no sidebar entry shows a blank page: each shows its screen or says it is not in this build yet, under a title that names it', async () => {
  const t = await booted();
  await t.page.click('#sw');
  await t.page.click('#tree [data-thost="example.com"]');
  await t.page.waitForFunction((r) => App.data && App.run === r, NEWEST);
  const rows = await t.page.$$eval('#nav [data-sec]', (els) => els.filter((e) => !e.disabled).map((e) => [e.getAttribute('data-sec'), e.querySelector('span').textContent]));
  assert.ok(rows.length >= 44, 'every entry: ' + rows.length);
  const missing = [];
  for (const [id, label] of rows) {
    await t.page.click(`#nav [data-sec="${id}"]`);
    const shown = await t.page.evaluate(() => ({ title: document.getElementById('vt').textContent, body: document.querySelector('main.content').innerText.replace(/\s+/g, ' ').trim() }));
    assert.strictEqual(shown.title, label, 'the title of ' + id);
    assert.ok(shown.body.length > label.length + 10, id + ' shows next to nothing: ' + JSON.stringify(shown.body));
    if (shown.body.includes(label + ' is not in this build yet.')) missing.push(id);
    else assert.ok(!/not in this build yet/.test(shown.body), id + ': ' + shown.body.slice(0, 200));
  }
  // The screens whose scripts this build does not have.
  assert.deepStrictEqual(missing, []);
  await t.clean();
});

test('Export writes the All Flags workbook and shows it; Help opens what it names; Vekra Go opens its section of Settings', async () => {
  const file = '/home/user/Downloads/All flags - example.com - 2026-10-27.xlsx';
  const t = await booted({ extra: { store: { 'xlsx make': { file, flags: 37 } } } });
  assert.strictEqual(await t.page.getAttribute('#b-export', 'title'), 'Open a crawl first');
  assert.strictEqual(await t.page.isDisabled('#b-export'), true);
  await t.page.click('#sw');
  await t.page.click('#tree [data-thost="example.com"]');
  await t.page.waitForFunction((r) => App.data && App.run === r, NEWEST);
  await t.page.click('#b-export');
  const items = await t.page.$$eval('#kmenu .km-i', (els) => els.map((e) => [e.querySelector('span').textContent, e.disabled]));
  assert.deepStrictEqual(items, [['All Flags Workbook', false], ['Audit Report (PDF)', false]]);
  await t.page.click('#kmenu .km-i >> text=All Flags Workbook');
  await t.page.waitForFunction(() => /^Saved /.test(document.getElementById('toast').textContent));
  const asked = await t.page.evaluate(() => window.__VEKRA_FAKE__.calls('store').filter((c) => c.args.cmd === 'xlsx').map((c) => [c.args.action, c.args.arg]));
  assert.deepStrictEqual(asked, [['make', NEWEST]]);
  assert.strictEqual(await t.page.textContent('#toast span'), 'Saved "All flags - example.com - 2026-10-27.xlsx".');
  await t.page.click('#toast .ktoast-a');
  assert.deepStrictEqual(await t.page.evaluate(() => window.__VEKRA_FAKE__.log.filter((c) => c.cmd === 'opener.revealItemInDir').length), 1);

  await t.page.click('#b-help');
  assert.strictEqual(await visible(t, '#helpmenu'), true);
  const help = await t.page.$$eval('#helpmenu [data-help]', (els) => els.map((e) => [e.getAttribute('data-help'), e.disabled, e.title]));
  // Every item acts now; the two that open the web site say so.
  for (const [key, off, title] of help) assert.deepStrictEqual([off, title], [false, key === 'checks' || key === 'help' ? 'Opens the web site' : ''], key);
  await t.page.click('#helpmenu [data-help="checks"]');
  assert.strictEqual(await visible(t, '#helpmenu'), false, 'the menu closes');
  const urls = await t.page.evaluate(() => window.__VEKRA_FAKE__.log.filter((c) => c.cmd === 'opener.openUrl').map((c) => c.args));
  assert.strictEqual(urls.length, 1);
  assert.match(JSON.stringify(urls[0]), /\/checks"/);
  await t.page.click('#b-help');
  await t.page.keyboard.press('Escape');
  assert.strictEqual(await visible(t, '#helpmenu'), false, 'Escape closes it');

  assert.strictEqual(await t.page.getAttribute('#b-companion', 'title'), 'The spider in this computer\'s menu bar: alerts, Check now, your phone');
  await t.page.click('#b-companion');
  assert.strictEqual(await t.page.textContent('#sm.on .spane h3'), 'Vekra Go');
  await t.clean();
});

function transcript(name) { return JSON.parse(fs.readFileSync(path.join(h.UI, 'test/transcripts', name + '.json'), 'utf8')); }
function crawlConfig(tr) {
  return { answers: { sites: tr.sites, chrome: { installed: true }, variants: { error: 'variants is not in this build yet' },
    crawl_data: { $by: 'run', values: { [tr.run]: h.fixture('crawl-data') } } },
  store: { 'prefs get': { prefs: {}, backups: [] }, 'prefs put': { ok: true }, 'companion send': { ok: true }, 'leftovers stop': { stopped: [] }, 'issuediff get': { known: false } },
  jobs: { crawl: { answerAfter: tr.answerAfter, events: tr.events } } };
}
// Ctrl+N, the address typed, Enter: the crawl of the transcript starts.
async function startByKeys(t, tr) {
  await t.page.goto(B.base + '/');
  await t.page.waitForFunction(() => App.loaded);
  // Time moves only when the test moves it, so the transcript's moments are met exactly.
  await t.page.clock.pauseAt(new Date('2026-10-27T13:34:00-05:00'));
  // Ctrl+N opens the New Crawl wizard; this start goes through the start row's sheet.
  await t.page.evaluate(() => newCrawl(true));
  await t.page.keyboard.type(tr.start);
  await t.page.keyboard.press('Enter');
  await t.page.waitForFunction(() => App.lives.length === 1);
}

test('a crawl the user watched ends on its Overview, and the end toast stays', async () => {
  const tr = transcript('crawl');
  const t = await B.page({ config: crawlConfig(tr), clock: true });
  await startByKeys(t, tr);
  await t.page.clock.runFor(tr.events[tr.events.length - 1].at + 1000);
  await t.page.waitForFunction((r) => App.lives.length === 0 && App.data && App.run === r, tr.run);
  const end = await t.page.evaluate(() => ({ section: App.section, title: $('vt').textContent, toast: $('toast').textContent, band: !!document.querySelector('#studio .band') }));
  assert.deepStrictEqual({ ...end, toast: /^Crawl finished: /.test(end.toast) }, { section: 'overview', title: 'Overview', toast: true, band: true });
  await t.clean();
});

test('the live screen names the stage that runs after the crawl, with its own progress, never a stall', async () => {
  const tr = transcript('crawl-lighthouse');
  const t = await B.page({ config: crawlConfig(tr), clock: true });
  await startByKeys(t, tr);
  // The moments of the transcript: the crawl saved, Lighthouse going through its pages, the checks, the tickets.
  const at = (re) => { const e = tr.events.find((x) => x.line !== undefined && re.test(x.line)); assert.ok(e, 'the transcript has ' + re); return e.at; };
  const lhPages = tr.events.filter((x) => /^ {4}http\S+ .+: .+ in \d+ ms$/.test(x.line || ''));
  const lhOf = Number(/Lighthouse on (\d+) pages/.exec(tr.events.find((x) => /Lighthouse on \d+ pages/.test(x.line || '')).line)[1]);
  assert.ok(lhPages.length >= 1 && lhOf >= 1, 'Lighthouse measured pages in the transcript');
  // Each moment lies halfway between the line that begins it and the next line that changes it.
  const mid = (a, b) => Math.round((a + b) / 2);
  const lhAt = at(/^  Lighthouse on \d+ pages$/);
  const moments = [
    [mid(at(/^@SAVE\tdone/), at(/^  \{"/)), /^Extra requests$/, /step 1 of 3/],
    [mid(lhAt, lhPages[0].at), /^Lighthouse$/, new RegExp('^0 of ' + lhOf + ' HTML pages · step 1 of 3')],
    [mid(lhPages[0].at, (lhPages[1] || { at: at(/^STEP 2\/3/) }).at), /^Lighthouse$/, new RegExp('^1 of ' + lhOf + ' HTML pages · step 1 of 3')],
    [mid(at(/^STEP 2\/3/), at(/^STEP 3\/3/)), /^Running checks$/, /./],
    [mid(at(/^STEP 3\/3/), tr.events[tr.events.length - 1].at), /^Creating tickets$/, /./],
  ];
  let now = 0;
  for (const [when, mode, said] of moments) {
    await t.page.clock.runFor(when - now);
    now = when;
    const st = await t.page.evaluate(() => ({ mode: $('st-mode').textContent, text: $('st-text').textContent }));
    assert.match(st.mode, mode, JSON.stringify(st));
    assert.match(st.text, said, JSON.stringify(st));
    assert.doesNotMatch(st.text, /Waiting for the next URL|No URL fetched/, JSON.stringify(st));
  }
  await t.page.clock.runFor(tr.events[tr.events.length - 1].at - now + 1000);
  await t.page.waitForFunction(() => App.lives.length === 0);
  await t.clean();
});
