'use strict';
// The Portfolios screen and the portfolio dialogs with the fake shell: all
// portfolios with their buckets and the pinned No Portfolio row, one
// portfolio with its sub-portfolios, a sub-portfolio made and a top-level
// portfolio deleted, and logos scaled to 128 px or refused. The projects
// record is kept by the fake as the engine keeps it.
const { test, before, after } = require('node:test');
const assert = require('assert');
const fs = require('fs');
const os = require('os');
const path = require('path');
const h = require('./harness');

let B;
before(async () => { B = await h.open(); });
after(async () => { if (B) await B.close(); });

const T0 = Date.parse('2026-10-27T09:00:00-05:00') / 1000;
const crawl = (host, day, o = {}) => ({ host, run: `${host}-202610${String(20 + day)}-0900`, started_at: T0 - (7 - day) * 86400, state: 'done', kind: 'crawl', urls: 100, findings: 10, flagged: 4, checks: 300, html200: 90, ...o });
const SITES = [
  { host: 'acme.example', crawls: [crawl('acme.example', 6)] },
  { host: 'rival.example', crawls: [crawl('rival.example', 5, { state: 'blocked', urls: 1 })] },
  { host: 'blog.example', crawls: [crawl('blog.example', 4, { state: 'stopped', left: 30 })] },
  { host: 'shop.example', crawls: [crawl('shop.example', 3)] },
];
const PROJECTS = { recent: [], folders: [
  { id: 'f1', name: 'Acme Group', color: '#4C8DFF', sites: ['acme.example', 'blog.example'] },
  { id: 'f2', name: 'Acme | Competitors', color: '#2BB5B5', sites: ['rival.example'], parent: 'f1', rivals: 'acme.example' },
  { id: 'f3', name: 'Acme Labs', color: '#C38BF0', sites: [], parent: 'f1' },
] };
const SCHED = { running: [], schedules: [{ id: 's1', host: 'acme.example', kind: 'crawl', every: 'weekly', day: 2, time: '06:00', on: true, next: T0 + 86400 }] };
function config() {
  return {
    answers: { sites: SITES, projects: { $keep: PROJECTS } },
    store: { 'prefs get': { prefs: {}, backups: [] }, 'prefs put': { ok: true }, 'schedule get': SCHED, 'slots get': { at_once: 2, running: [], free_mb: null },
      'crawlsettings get': { properties: {} }, 'crawlsettings put': { properties: {} } },
  };
}
async function org(t, id) {
  await t.page.goto(B.base + '/');
  await t.page.waitForFunction(() => window.App && App.loaded && VekraSites.projects().folders.length === 3);
  await t.page.evaluate((x) => VekraShell.go('org', { org: x }), id);
  await t.page.waitForSelector('#studio .org');
}
const text = (t, sel) => t.page.evaluate((s) => { const el = document.querySelector(s); return el ? el.innerText.replace(/\s+/g, ' ').trim() : null; }, sel);

test('all portfolios: sub-portfolios under their parent, the latest-crawl buckets, the next crawl, and No Portfolio pinned last', async () => {
  const t = await B.page({ config: config() });
  await org(t, '*');
  const rows = await t.page.$$eval('[data-ktbl="orgs"] tbody tr', (els) => els.map((e) => [e.getAttribute('data-ogrow'), e.cells[0].innerText.replace(/\s+/g, ' ').trim(), e.cells[2].innerText.replace(/\s+/g, ' ').trim()]));
  assert.deepStrictEqual(rows.map((r) => r[0]), ['f1', 'f2', 'f3', '-']);
  assert.deepStrictEqual(rows.map((r) => r[1]), ['Acme Group', '↳ Acme | Competitors', '↳ Acme Labs', 'No Portfolio']);
  assert.deepStrictEqual(rows.map((r) => r[2]), ['1 Complete 1 Not Finished 1 Blocked', '1 Blocked', 'No Crawl Yet', '1 Complete'], 'a parent counts its sub-portfolios\' properties');
  assert.match(await text(t, '[data-ogrow="f1"] td:nth-child(6)'), /acme\.example$/);
  assert.match(await text(t, '[data-ogrow="f3"] td:nth-child(6)'), /^Not Scheduled$/);
  const fig = await t.page.$$eval('#studio .org > .kstrip .ks', (els) => els.map((e) => Array.from(e.children).map((c) => c.firstChild ? c.firstChild.textContent : '').join(' ').trim()));
  assert.deepStrictEqual(fig, ['3 Portfolios', '4 Properties', '3 In a Portfolio 1 with No Portfolio', '4 Crawls', '2 Crawls Not Finished']);
  assert.deepStrictEqual(await t.page.$$eval('#studio .org > .kstrip .kinfo', (b) => b.map((x) => x.getAttribute('data-info'))), ['orgCount', 'orgPlaced', 'pfCrawls', 'stNotFinished']);
  assert.deepStrictEqual(await t.page.$$eval('[data-ktbl="orgs"] thead .kinfo', (b) => b.map((x) => x.getAttribute('data-info'))),
    ['colOrgName', 'colOrgProps', 'colOrgStatus', 'colOrgCrawls', 'colOrgLatest', 'colOrgNext'], 'each column head carries its explanation');
  await t.page.click('[data-go="notfinished"]');
  assert.deepStrictEqual(await t.page.$$eval('[data-ktbl="orgnf"] tbody tr', (els) => els.map((e) => e.getAttribute('data-prop')).sort()), ['blog.example', 'rival.example'], 'stopped and blocked');
  await t.page.click('[data-ogall]');
  await t.page.click('[data-ogrow="-"] td:nth-child(4)');
  assert.strictEqual(await text(t, '#studio .khead .kh-t'), 'No Portfolio');
  await h.shot(t.page, 'portfolios-light');
  await t.clean();
});

test('one portfolio: its sub-portfolios, no New Sub-Portfolio in a sub-portfolio, a sub-portfolio created, and deleting the parent keeps both children top-level', async () => {
  const t = await B.page({ config: config(), clock: true });
  await org(t, 'f1');
  assert.match(await text(t, '.ogsubs'), /^Sub-Portfolios Acme \| Competitors 1 Acme Labs 0 New Sub-Portfolio…$/);
  assert.deepStrictEqual(await t.page.$$eval('[data-ktbl="org"] tbody tr', (els) => els.map((e) => e.getAttribute('data-prop')).sort()), ['acme.example', 'blog.example', 'rival.example']);
  await t.page.click('[data-ogsub]');
  await t.page.click('[data-socreate]');
  assert.strictEqual(await t.page.textContent('#so-err'), 'Name the sub-portfolio');
  await t.page.fill('#so-name', 'Acme Partners');
  await t.page.keyboard.press('Enter');
  await t.page.clock.runFor(50);
  assert.strictEqual(await t.page.textContent('#toast span'), 'Acme Group › Acme Partners created.');
  const rec = await t.page.evaluate(() => VekraSites.projects());
  const made = rec.folders.filter((f) => f.name === 'Acme Partners')[0];
  assert.strictEqual(made.parent, 'f1');
  await t.page.click('[data-ogopen="f3"]');
  assert.strictEqual(await t.page.$('[data-ogsub]'), null, 'a sub-portfolio has no New Sub-Portfolio…');
  await t.page.click('[data-ogmore]');
  assert.deepStrictEqual(await t.page.$$eval('#kmenu .km-i span', (els) => els.map((e) => e.textContent)), ['Edit…', 'Add a Property…', 'New Crawl…', 'All Portfolios', 'Delete Portfolio…']);
  await t.page.keyboard.press('Escape');
  await t.page.click('[data-ogopen="f1"]');
  await t.page.click('[data-ogmore]');
  await t.page.click('#kmenu .km-i.danger');
  assert.match(await text(t, '#dodlg'), /Delete Acme Group\? Its 2 properties and their crawls stay on this computer, under No portfolio\. 3 sub-portfolios stay, each as a portfolio of its own\./);
  await t.page.click('[data-dodel]');
  await t.page.clock.runFor(50);
  assert.strictEqual(await t.page.textContent('#toast span'), 'The portfolio Acme Group is deleted. Its properties are under No portfolio.');
  assert.strictEqual(await t.page.evaluate(() => App.org), '*');
  const after = await t.page.evaluate(() => VekraSites.projects().folders.map((f) => [f.id === 'f2' || f.id === 'f3' ? f.id : f.name, f.parent || null]));
  assert.deepStrictEqual(after, [['f2', null], ['f3', null], ['Acme Partners', null]]);
  assert.deepStrictEqual(await t.page.$$eval('[data-ktbl="orgs"] tbody tr', (els) => els.map((e) => e.cells[0].innerText.trim())), ['Acme | Competitors', 'Acme Labs', 'Acme Partners', 'No Portfolio']);
  await t.clean();
});

test('logos: a 2000 × 1000 image is kept as a 128 × 64 PNG, a file over 5 MB is refused and the logo stays, No Logo removes it', async () => {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'vekra-logo-'));
  const t = await B.page({ config: config(), clock: true });
  try {
    await org(t, 'f1');
    // A 2000 × 1000 PNG drawn in the page, and a file of 6 MB.
    const big = await t.page.evaluate(() => { const c = document.createElement('canvas'); c.width = 2000; c.height = 1000; const g = c.getContext('2d'); g.fillStyle = '#4C8DFF'; g.fillRect(0, 0, 2000, 1000); return c.toDataURL('image/png').split(',')[1]; });
    fs.writeFileSync(path.join(dir, 'wide.png'), Buffer.from(big, 'base64'));
    fs.writeFileSync(path.join(dir, 'huge.png'), Buffer.alloc(6 * 1024 * 1024, 1));
    fs.writeFileSync(path.join(dir, 'not.png'), 'not an image');
    await t.page.click('[data-ogedit]');
    await t.page.setInputFiles('#eo-file', path.join(dir, 'wide.png'));
    await t.page.waitForSelector('#eo-prev img');
    const size = await t.page.$eval('#eo-prev img', (img) => new Promise((ok) => { if (img.complete) ok([img.naturalWidth, img.naturalHeight]); else img.onload = () => ok([img.naturalWidth, img.naturalHeight]); }));
    assert.deepStrictEqual(size, [128, 64]);
    await t.page.setInputFiles('#eo-file', path.join(dir, 'huge.png'));
    await t.page.waitForFunction(() => /over 5 MB/.test(document.getElementById('eo-lerr').textContent));
    assert.strictEqual(await t.page.textContent('#eo-lerr'), 'This image is over 5 MB: choose a smaller one');
    await t.page.setInputFiles('#eo-file', path.join(dir, 'not.png'));
    await t.page.waitForFunction(() => /not an image/.test(document.getElementById('eo-lerr').textContent));
    assert.ok(await t.page.$('#eo-prev img'), 'the refused files leave the logo');
    await t.page.click('[data-eosave]');
    await t.page.clock.runFor(50);
    const logo = await t.page.evaluate(() => VekraSites.orgById('f1').logo);
    assert.match(logo, /^data:image\/png;base64,/);
    await t.page.click('[data-ogedit]');
    await t.page.click('#eo-nologo');
    await t.page.click('[data-eosave]');
    assert.strictEqual(await t.page.evaluate(() => VekraSites.orgById('f1').logo), undefined);
  } finally { fs.rmSync(dir, { recursive: true, force: true }); }
  await t.clean();
});

test('the editor refuses a state colour from the picker and keeps the swatch chosen before', async () => {
  const t = await B.page({ config: config(), clock: true });
  await org(t, 'f1');
  await t.page.click('[data-ogedit]');
  await t.page.click('[data-eoc="#C38BF0"]');
  await t.page.$eval('#eo-other', (el) => { el.value = '#00ff00'; el.dispatchEvent(new Event('input', { bubbles: true })); });
  assert.strictEqual(await t.page.textContent('#eo-cerr'), 'Red, orange and green mark states in Vekra (Must Fix, Review, Done): choose another color.');
  await t.page.fill('#eo-name', '');
  await t.page.click('[data-eosave]');
  assert.strictEqual(await t.page.textContent('#toast span'), 'Type a name');
  await t.page.fill('#eo-name', 'Acme Holdings');
  await t.page.click('[data-eosave]');
  await t.page.clock.runFor(50);
  assert.deepStrictEqual(await t.page.evaluate(() => { const f = VekraSites.orgById('f1'); return [f.name, f.color]; }), ['Acme Holdings', '#C38BF0']);
  await t.clean();
});

test('row menus: the not-finished figure names its properties; a right click or ⋯ opens a row\'s menu, ⋯ again closes it, and Command+Backspace in a row asks to delete it; the Portfolio cell links the parent and the sub-portfolio', async () => {
  const t = await B.page({ config: config() });
  await org(t, '*');
  const nf = await t.page.$('#studio .org > .kstrip [data-go="notfinished"]');
  assert.strictEqual(await nf.getAttribute('title'), 'rival.example: blocked\nblog.example: stopped');
  assert.strictEqual(await t.page.$eval('#studio .org > .kstrip [data-go="notfinished"] .kinfo', (e) => e.getAttribute('data-info')), 'stNotFinished');
  const menu = () => t.page.evaluate(() => { const m = document.querySelector('.kmenu'); return m ? [m.id, m.querySelector('.km-h').textContent, Array.from(m.querySelectorAll('.km-i span')).map((e) => e.textContent)] : null; });
  await t.page.click('[data-ogrow="f2"] td:nth-child(4)', { button: 'right' });
  assert.deepStrictEqual(await menu(), ['omenu', 'Acme Group › Acme | Competitors', ['Open Portfolio', 'Edit…', 'Share a Link…', 'Share as a Vekra File…', 'Delete Portfolio…']], 'a sub-portfolio has no New Sub-Portfolio…');
  await t.page.keyboard.press('Escape');
  await t.page.click('[data-ogrow="-"] td:nth-child(4)', { button: 'right' });
  assert.strictEqual(await menu(), null, 'the No Portfolio row has no menu');
  await t.page.click('[data-ogrow="f1"] [data-pmore="org"]');
  assert.strictEqual((await menu())[1], 'Acme Group');
  assert.strictEqual(await t.page.evaluate(() => App.org), '*', 'the ⋯ button does not open the row');
  await t.page.click('[data-ogrow="f1"] [data-pmore="org"]');
  assert.strictEqual(await menu(), null, 'a second click on its ⋯ closes the menu');
  await t.page.focus('[data-ogrow="f3"]');
  await t.page.keyboard.press('Control+Backspace');
  assert.match(await text(t, '#dodlg'), /^Delete Acme Group › Acme Labs\? It holds no property\./);
  await t.page.click('#dodlg [data-kclose]');
  await t.page.evaluate(() => VekraShell.go('org', { org: 'f1' }));
  await t.page.waitForSelector('[data-ktbl="org"] tbody tr[data-prop="blog.example"]');
  await t.page.click('tr[data-prop="blog.example"] td:nth-child(3)', { button: 'right' });
  const pm = await menu();
  assert.deepStrictEqual([pm[0], pm[1], pm[2][0], pm[2][pm[2].length - 1]], ['pmenu', 'blog.example', 'Open Property', 'Delete Property…']);
  assert.strictEqual(await t.page.evaluate(() => App.section), 'org', 'a right click does not open the property');
  await t.page.keyboard.press('Escape');
  const cell = (host) => t.page.$eval(`tr[data-prop="${host}"] td:nth-child(2)`, (td) => [td.innerText.replace(/\s+/g, ' ').trim(), td.firstElementChild.getAttribute('title'), (td.querySelector('small') || {}).title || '']);
  assert.deepStrictEqual(await cell('rival.example'), ['Acme Group › Acme | Competitors', 'Acme Group › Acme | Competitors', ''], 'a sub-portfolio under its parent');
  assert.deepStrictEqual(await cell('blog.example'), ['Acme Group +2', 'Acme Group', 'Acme | Competitors, Acme Labs'], 'a parent names its sub-portfolios');
  await t.page.click('tr[data-prop="rival.example"] td:nth-child(2) a:not(.kmuted)');
  assert.deepStrictEqual(await t.page.evaluate(() => [App.section, App.org]), ['org', 'f2'], 'the link opens the sub-portfolio, not the property');
  await t.page.evaluate(() => VekraShell.go('org', { org: 'f1' }));
  await t.page.waitForSelector('[data-ktbl="org"] tbody tr[data-prop="blog.example"]');
  await t.page.focus('tr[data-prop="blog.example"]');
  await t.page.keyboard.press('Control+Backspace');
  assert.match(await text(t, '.kdlg'), /^Delete blog\.example\? Its crawl goes to the Trash, where Put Back restores it\. Its schedules are removed, and it leaves Acme Group\./);
  await t.page.keyboard.press('Control+Backspace');
  assert.strictEqual(await t.page.$$eval('.kdlg', (d) => d.length), 1, 'nothing more while a dialog is open');
  await t.clean();
});

test('New Crawl… of a portfolio opens the wizard with that portfolio chosen among every portfolio by its path', async () => {
  const t = await B.page({ config: config() });
  await org(t, 'f2');
  await t.page.click('[data-ogcrawl]');
  await t.page.waitForFunction(() => !document.getElementById('wz').hidden);
  await t.page.click('#wz-main');
  await t.page.waitForSelector('#wz-client');
  assert.deepStrictEqual(await t.page.$$eval('#wz-client option', (o) => o.map((x) => [x.value, x.textContent])),
    [['', 'No Portfolio'], ['f1', 'Acme Group'], ['f2', 'Acme Group › Acme | Competitors'], ['f3', 'Acme Group › Acme Labs'], ['+', 'New Portfolio…']]);
  assert.strictEqual(await t.page.$eval('#wz-client', (e) => e.value), 'f2');
  await t.clean();
});

test('screenshot in the dark: all portfolios', async () => {
  const t = await B.page({ config: config(), colorScheme: 'dark' });
  await org(t, '*');
  await t.page.waitForSelector('[data-ktbl="orgs"] tbody tr');
  await h.shot(t.page, 'portfolios-dark');
  await t.clean();
});

// A crawl running in this window, in a portfolio's property table: its row counts the URLs the live record
// has fetched, as Home does, and follows them each second; after the end it shows the crawl list read then.
test('one portfolio: the row of a property whose crawl runs in this window counts its live URLs, follows them each second, and its flags after the end', async () => {
  const run = 'acme.example-20261027-1330';
  const now = { host: 'acme.example', run, started_at: T0 + 3600, state: 'running', kind: 'crawl', urls: 24, findings: null, checks: 300, html200: 20 };
  const withCrawl = (c) => SITES.map((s) => (s.host === 'acme.example' ? { ...s, crawls: [c, ...s.crawls] } : s));
  const cfg = config();
  cfg.answers.sites = withCrawl(now);
  cfg.store['companion send'] = { ok: true };
  const t = await B.page({ config: cfg, clock: true });
  await t.page.goto(B.base + '/');
  await t.page.waitForFunction(() => window.App && App.loaded && VekraSites.projects().folders.length === 3);
  await t.page.evaluate((r) => {
    window.__rec = newLive({ url: 'https://acme.example/', run: r });
    startLive(window.__rec, { focus: false }, (lines, onId) => { onId(21); return new Promise((ok) => { window.__end = ok; }); });
    window.__rec.fetched = 75; window.__rec.queued = 25;
    VekraShell.go('org', { org: 'f1' });
  }, run);
  await t.page.clock.runFor(50);
  await t.page.waitForSelector('#og-tbl tr[data-prop="acme.example"]');
  const shown = () => t.page.evaluate(() => {
    const tr = document.querySelector('#og-tbl tr[data-prop="acme.example"]');
    const heads = [...tr.closest('table').querySelectorAll('thead th')].map((th) => th.textContent.replace(/i$/, '').trim());
    const cell = (l) => tr.cells[heads.indexOf(l)].innerText.replace(/\s+/g, ' ').trim();
    return { urls: cell('URLs'), flags: cell('Flags') };
  });
  assert.deepStrictEqual(await shown(), { urls: '75', flags: 'After the Crawl Ends' }, 'while it runs');
  await t.page.evaluate(() => { window.__rec.fetched = 1180; window.__rec.queued = 20; });
  await t.page.clock.runFor(1000);
  assert.deepStrictEqual(await shown(), { urls: '1,180', flags: 'After the Crawl Ends' }, 'drawn again as the crawl moves');
  assert.match(await text(t, '#og-tbl tr[data-prop="blog.example"]'), /\b100 \/ 130\b/, 'another property keeps its list figure');
  const done = withCrawl({ ...now, state: 'done', urls: 1200, findings: 30, flagged: 5 });
  await t.page.evaluate((s) => { window.__VEKRA_FAKE_CONFIG__.answers.sites = s; window.__end({ ok: true }); }, done);
  await t.page.clock.runFor(2000);
  await t.page.waitForFunction(() => !(App.lives || []).some((r) => !r.ended));
  await t.page.evaluate(() => VekraShell.go('org', { org: 'f1' }));
  await t.page.clock.runFor(50);
  await t.page.waitForSelector('#og-tbl [data-liveurls]', { state: 'detached' });
  const ended = await shown();
  assert.strictEqual(ended.urls, '1,200', 'after the end');
  assert.match(ended.flags, /^5\s*checks · 30 flags$/, 'after the end');
  await t.clean();
});
