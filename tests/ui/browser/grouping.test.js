'use strict';
// Competitors in no portfolio and the demo, with the fake shell: a rival
// portfolio takes new competitors with a note; otherwise the grouping is
// proposed once the page is quiet, a declined owner is never proposed again,
// an empty name is refused; Remove the Demo deletes its properties, its
// portfolios, their settings and plans, and stops at the first failure.
const { test, before, after } = require('node:test');
const assert = require('assert');
const h = require('./harness');

let B;
before(async () => { B = await h.open(); });
after(async () => { if (B) await B.close(); });

const T0 = 1793523600;
const crawl = (host, day) => ({ host, run: `${host}-202610${20 + day}-0900`, started_at: T0 - (7 - day) * 86400, state: 'done', kind: 'crawl', urls: 100, findings: 10, flagged: 4, checks: 300, html200: 90 });
const SITES = ['acme.example', 'rival.example', 'blog.example', 'demo-shop.example', 'demo-blog.example', 'shared.example'].map((x, i) => ({ host: x, crawls: [crawl(x, i % 7)] }));
function config(projects, store) {
  return {
    answers: { sites: SITES, projects: { $keep: projects } },
    store: { 'prefs get': { prefs: {}, backups: [] }, 'prefs put': { ok: true }, 'schedule get': { schedules: [], running: [] }, 'slots get': { at_once: 2, running: [], free_mb: null },
      'crawlsettings get': { properties: { 'demo-shop.example': { color: '#118833', code: 'DSH' } } }, 'crawlsettings put': { properties: {} }, ...(store || {}) },
  };
}
async function home(t) {
  await t.page.goto(B.base + '/');
  await t.page.waitForFunction(() => window.App && App.loaded && K.mod('VekraSites').projects().folders);
}
const stored = (t) => t.page.evaluate(() => JSON.parse(sessionStorage.getItem('__fake_kept_projects')));
const calls = (t, key) => t.page.evaluate((k) => window.__VEKRA_FAKE__.log.filter((c) => c.cmd === 'store' && c.args.cmd + ' ' + c.args.action === k).map((c) => [c.args.arg, c.args.input]), key);

test('a rival portfolio takes the competitors in no portfolio with a note; no proposal then', async () => {
  const t = await B.page({ config: config({ folders: [{ id: 'f1', name: 'Acme Group', color: '#4C8DFF', sites: ['acme.example'] }, { id: 'f2', name: 'Acme | Competitors', sites: ['rival.example'] }],
    recent: [], competitors: { 'acme.example': ['rival.example', 'blog.example'] } }) });
  await home(t);
  await t.page.waitForFunction(() => /blog\.example added to Acme \| Competitors\./.test(document.getElementById('toast').textContent));
  const rec = await stored(t);
  assert.deepStrictEqual(rec.folders[1], { id: 'f2', name: 'Acme | Competitors', sites: ['rival.example', 'blog.example'], rivals: 'acme.example' });
  assert.strictEqual(await t.page.$('#rvdlg'), null);
  await t.clean();
});

test('the proposal: two owners, an empty name refused, one unticked is declined for good, the other gets its sub-portfolio; a reload proposes nothing', async () => {
  const t = await B.page({ config: config({ folders: [{ id: 'f1', name: 'Acme Group', color: '#9C90FF', sites: ['acme.example'] }], recent: [],
    competitors: { 'acme.example': ['rival.example', 'shared.example'], 'blog.example': ['demo-blog.example'] } }) });
  await home(t);
  await t.page.waitForSelector('#rvdlg');
  assert.strictEqual(await t.page.textContent('#rvdlg .kdlg-t'), 'Group the Competitors in Portfolios?');
  assert.deepStrictEqual(await t.page.$$eval('#rvdlg .rvrow .sshelp', (els) => els.map((e) => e.textContent.trim())), ['Sub-portfolio of Acme Group', 'Portfolio of its own (blog.example is in no portfolio)']);
  assert.strictEqual(await t.page.textContent('#rvdlg [data-rvgo]'), 'Create');
  await t.page.fill('[data-rvname="acme.example"]', ' ');
  await t.page.click('[data-rvgo]');
  assert.strictEqual(await t.page.textContent('#rv-err'), 'Name the portfolio of acme.example');
  await t.page.fill('[data-rvname="acme.example"]', 'Acme Rivals');
  await t.page.uncheck('[data-rv="blog.example"]');
  assert.ok(await t.page.isDisabled('[data-rvname="blog.example"]'));
  await t.page.click('[data-rvgo]');
  await t.page.waitForFunction(() => !document.getElementById('rvdlg'));
  assert.strictEqual(await t.page.textContent('#toast span'), 'Created: Acme Group › Acme Rivals (2 competitors).');
  const f = (await stored(t)).folders[1];
  assert.deepStrictEqual([f.name, f.sites, f.rivals, f.parent, f.color, /^f[0-9a-z]+$/.test(f.id)], ['Acme Rivals', ['rival.example', 'shared.example'], 'acme.example', 'f1', '#2BB5B5', true]);
  assert.strictEqual(await t.page.evaluate(() => localStorage.getItem('vekra-rivals-declined')), '["blog.example"]');
  await t.page.reload();
  await home(t);
  assert.deepStrictEqual(await t.page.evaluate(() => K.mod('VekraSites').group().propose), [], 'declined and grouped: nothing to propose');
  await t.clean();
});

test('Not Now dismisses for the session; one owner in no portfolio is offered a portfolio of its own', async () => {
  const t = await B.page({ config: config({ folders: [], recent: [], competitors: { 'blog.example': ['demo-blog.example'] } }) });
  await home(t);
  await t.page.waitForSelector('#rvdlg');
  assert.strictEqual(await t.page.textContent('#rvdlg .kdlg-t'), 'Group the Competitors of blog.example?');
  assert.strictEqual(await t.page.textContent('#rvdlg [data-rvgo]'), 'Create the Portfolio');
  assert.strictEqual(await t.page.inputValue('[data-rvname="blog.example"]'), 'blog.example | Competitors');
  await t.page.click('#rvdlg [data-kclose]');
  await t.page.evaluate(() => K.mod('VekraSites').setCompetitors('blog.example', ['demo-blog.example', 'shared.example']));
  assert.deepStrictEqual(await t.page.evaluate(() => K.mod('VekraSites').group(['blog.example']).propose), [], 'dismissed for this session');
  assert.strictEqual(await t.page.evaluate(() => localStorage.getItem('vekra-rivals-declined')), null, 'not declined');
  await t.clean();
});

const DEMO = { folders: [{ id: 'demo', name: 'Demo', sites: ['demo-shop.example'] }, { id: 'd2', name: 'Demo Blogs', parent: 'demo', sites: ['demo-blog.example', 'shared.example'] },
  { id: 'f1', name: 'Mine', sites: ['shared.example', 'acme.example'] }], recent: ['demo-shop.example', 'acme.example'], pinned: ['demo-blog.example'], order: ['demo-shop.example', 'acme.example'],
  competitors: { 'demo-shop.example': ['rival.example'] } };

test('Remove the Demo: its properties deleted, its portfolios gone, its hosts out of the lists, its settings and plans cleared; a host also in your portfolio stays', async () => {
  const t = await B.page({ config: config(DEMO, { 'crawldelete property': { ok: true }, 'plan get': { $by: 'arg', values: { 'demo-shop.example': { items: [{ id: 'a', title: 'x' }] }, 'demo-blog.example': { items: [] } } }, 'plan put': { items: [] } }) });
  await home(t);
  await t.page.evaluate(() => { const S = K.mod('VekraSites'); S.orgMenu(document.body, S.orgById('d2')); });
  assert.ok(await t.page.$('#omenu >> text=Remove the Demo…'));
  await t.page.click('#omenu >> text=Remove the Demo…');
  await t.page.waitForSelector('#demodlg');
  assert.match(await t.page.textContent('#demodlg'), /Its portfolios, its properties and their crawls go\. Your own portfolios and crawls stay\./);
  await t.page.click('[data-demodel]');
  await t.page.waitForFunction(() => /The Demo is removed\./.test(document.getElementById('toast').textContent));
  assert.deepStrictEqual((await calls(t, 'crawldelete property')).map((c) => c[0]), ['demo-shop.example', 'demo-blog.example']);
  const rec = await stored(t);
  assert.deepStrictEqual(rec.folders.map((f) => f.id), ['f1']);
  assert.deepStrictEqual([rec.recent, rec.pinned, rec.order, rec.competitors], [['acme.example'], [], ['acme.example'], {}]);
  assert.deepStrictEqual((await calls(t, 'crawlsettings put')).map((c) => JSON.parse(c[1])).filter((x) => Object.values(x.set)[0] === null), [{ property: 'demo-shop.example', set: { color: null } }, { property: 'demo-shop.example', set: { code: null } }]);
  assert.deepStrictEqual(await calls(t, 'plan put'), [['demo-shop.example', '{"items":[],"cleared":true}']]);
  await t.clean();
});

test('Remove the Demo stops at the first property that cannot be deleted and says why, and keeps the portfolios', async () => {
  const t = await B.page({ config: config(DEMO, { 'crawldelete property': { $by: 'arg', values: { 'demo-shop.example': { ok: false, error: 'a crawl of demo-shop.example is running: stop it first' }, 'demo-blog.example': { ok: true } } } }) });
  await home(t);
  await t.page.evaluate(() => K.mod('VekraSites').removeDemo());
  await t.page.click('[data-demodel]');
  await t.page.waitForFunction(() => /running/.test(document.getElementById('pd-err').textContent));
  assert.strictEqual(await t.page.textContent('#pd-err'), 'a crawl of demo-shop.example is running: stop it first');
  assert.deepStrictEqual((await calls(t, 'crawldelete property')).map((c) => c[0]), ['demo-shop.example'], 'the rest are not tried');
  assert.strictEqual(await t.page.textContent('[data-demodel]'), 'Remove the Demo');
  assert.deepStrictEqual((await t.page.evaluate(() => K.mod('VekraSites').projects().folders.map((f) => f.id))), ['demo', 'd2', 'f1'], 'the portfolios stay');
  await t.clean();
});
