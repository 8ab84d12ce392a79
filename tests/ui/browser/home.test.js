'use strict';
// Home's properties with the fake shell: families of a property and its
// competitors, pinned properties first, the portfolio filter, the selection
// and deleting it, reordering by drag, and the projects record kept across a
// reload even when an answer comes back late. Timers run on the page clock.
const { test, before, after } = require('node:test');
const assert = require('assert');
const h = require('./harness');

let B;
before(async () => { B = await h.open(); });
after(async () => { if (B) await B.close(); });

const T0 = Date.parse('2026-10-27T09:00:00-05:00') / 1000;
const crawl = (host, day, o = {}) => ({ host, run: `${host}-202610${String(20 + day)}-0900`, started_at: T0 - (7 - day) * 86400, state: 'done', kind: 'crawl', urls: 100, findings: 10, flagged: 4, checks: 300, html200: 90, ...o });
const SITES = [
  { host: 'www.acme.example', crawls: [crawl('acme.example', 6, { urls: 200, findings: 100, flagged: 12 })] },
  { host: 'rival.example', crawls: [crawl('rival.example', 5, { urls: 100, findings: 80 })] },
  { host: 'blog.example', crawls: [crawl('blog.example', 4, { urls: 50, findings: 0, flagged: 0 })] },
  { host: 'shop.example', crawls: [crawl('shop.example', 3, { state: 'stopped', urls: 1200, left: 300, findings: null })] },
];
const PROJECTS = { folders: [{ id: 'f1', name: 'Acme Group', color: '#4C8DFF', sites: ['acme.example'] }], recent: [],
  competitors: { 'acme.example': ['rival.example', 'new-rival.example'] } };
// The grouping proposal for acme.example's competitors in no portfolio is declined: it would cover the page.
const QUIET = { 'vekra-rivals-declined': '["acme.example"]' };
function config(o = {}) {
  return {
    answers: { sites: SITES, projects: { $keep: o.projects || PROJECTS, delays: o.delays || [] }, ...(o.answers || {}) },
    store: { 'prefs get': { prefs: {}, backups: [] }, 'prefs put': { ok: true }, 'schedule get': { schedules: [], running: [] }, 'slots get': { at_once: 2, running: [], free_mb: null },
      'crawlsettings get': { properties: {} }, 'crawlsettings put': { properties: {} }, ...(o.store || {}) },
  };
}
async function home(t) {
  await t.page.goto(B.base + '/');
  await t.page.waitForFunction(() => window.App && App.loaded);
  await t.page.evaluate(() => VekraShell.go('home'));
  await t.page.clock.runFor(50);
  await t.page.waitForSelector('.hm-card');
}
const cards = (t) => t.page.$$eval('.hm-card', (els) => els.map((e) => e.getAttribute('data-hmfam')));
async function menu(t, host) {
  await t.page.hover(`#tree [data-tline="${host}"]`);
  await t.page.click(`#tree [data-tline="${host}"] [data-tmenu]`);
}
const puts = (t) => t.page.evaluate(() => window.__VEKRA_FAKE__.calls('projects').filter((c) => c.args.action === 'put').map((c) => JSON.parse(c.args.input)));

test('Home: a property\'s card holds its competitors with their rate against its own; pinned first; the strip counts; the portfolio filter', async () => {
  for (const scheme of ['light', 'dark']) {
    const t = await B.page({ config: config({ projects: { ...PROJECTS, pinned: ['shop.example'] } }), clock: true, colorScheme: scheme, storage: { ...QUIET } });
    await home(t);
    assert.deepStrictEqual(await cards(t), ['shop.example', 'acme.example', 'blog.example'], 'pinned first, then the latest crawl; the competitor is inside its owner\'s card');
    const acme = await t.page.textContent('.hm-card[data-hmfam="acme.example"]');
    assert.match(acme, /Acme Group/);
    assert.match(acme, /200 URLs · 12 checks with flags · 2 competitors/);
    assert.match(acme, /Competitors\s*2\s*i?\s*acme\.example: 0\.5 flags per URL/);
    assert.strictEqual(await t.page.getAttribute('.hm-ctbl tr[data-hmhost="rival.example"] td.num:last-child', 'title'), 'More than yours: your property does better.');
    assert.match(await t.page.textContent('.hm-notyet'), /Not Crawled Yet\s*new-rival\.example Crawl…/);
    assert.match(await t.page.textContent('.hm-strip'), /3 Properties.*1 Competitor.*1 Portfolio.*4 Crawls.*1 Crawl Not Finished/s);
    assert.ok(await t.page.$('.hm-card[data-hmfam="shop.example"] .kpinned'), 'the pin mark');
    await h.shot(t.page, 'home-families-' + scheme);
    if (scheme === 'dark') { await t.clean(); continue; }
    await t.page.selectOption('#hm-folder', 'f1');
    await t.page.clock.runFor(20);
    assert.deepStrictEqual(await cards(t), ['acme.example']);
    assert.match(await t.page.textContent('.hm-bar'), /1 \/ 3 properties/);
    await t.page.selectOption('#hm-folder', '-');
    assert.deepStrictEqual(await cards(t), ['shop.example', 'blog.example'], 'No Portfolio');
    await t.page.selectOption('#hm-folder', '');
    await t.page.click('.hm-strip [data-hm="notfinished"]');
    assert.deepStrictEqual(await cards(t), ['shop.example'], 'the crawls-not-finished mode');
    await t.page.click('.hm-bar [data-hm="showall"]');
    await t.page.selectOption('#hm-sort', 'flags');
    assert.deepStrictEqual(await cards(t), ['shop.example', 'acme.example', 'blog.example'], 'pinned stays first; checks that did not run count below zero flags');
    await t.page.evaluate(() => VekraSites.setPinned('shop.example', false));
    await t.page.clock.runFor(20);
    await t.page.evaluate(() => VekraHome.draw());
    assert.deepStrictEqual(await cards(t), ['acme.example', 'blog.example', 'shop.example'], 'by flags, a crawl whose checks did not run after zero findings');
    await t.page.selectOption('#hm-sort', 'org');
    assert.deepStrictEqual(await t.page.$$eval('.hm-orgh', (els) => els.map((e) => e.textContent.trim())), ['Acme Group 1 property', 'No Portfolio 2 properties']);
    await t.clean();
  }
});

test('Home: a selection holds properties or the competitors of one property; deleting three stops at the one that fails', async () => {
  const t = await B.page({ config: config({ store: { 'crawldelete property': { $by: 'arg', values: { 'acme.example': { ok: true }, 'blog.example': { ok: false, error: 'the crawls folder is read-only' }, 'shop.example': { ok: true } } } } }), clock: true, storage: { ...QUIET } });
  await home(t);
  await t.page.check('.hm-card[data-hmfam="blog.example"] > .hm-ch [data-hmsel]');
  await t.page.check('.hm-card[data-hmfam="shop.example"] > .hm-ch [data-hmsel]');
  assert.strictEqual(await t.page.textContent('#hm-selbar b'), '2 properties selected');
  await t.page.check('.hm-ctbl [data-hmsel="rival.example"]');
  assert.strictEqual(await t.page.textContent('#toast span'), 'A selection holds properties, or the competitors of one property: the earlier one is cleared.');
  assert.strictEqual(await t.page.textContent('#hm-selbar b'), '1 competitor of acme.example selected');
  await t.page.click('[data-hm="selclear"]');
  assert.strictEqual(await t.page.$('#hm-selbar'), null);
  await t.page.check('#hm-selall');
  assert.strictEqual(await t.page.textContent('#hm-selbar b'), '3 properties selected');
  await t.page.click('[data-hm="seldelete"]');
  assert.match(await t.page.textContent('.kdlg'), /Delete 3 properties\?.*Their 3 crawls go to the Trash/s);
  await t.page.click('.kdlg [data-pdel]');
  await t.page.waitForFunction(() => /Deleted 1 of 3\./.test(document.getElementById('pd-err').textContent));
  assert.strictEqual(await t.page.textContent('#pd-err'), 'Deleted 1 of 3. the crawls folder is read-only');
  const asked = await t.page.evaluate(() => window.__VEKRA_FAKE__.calls('store').filter((c) => c.args.cmd === 'crawldelete').map((c) => c.args.arg));
  assert.deepStrictEqual(asked, ['acme.example', 'blog.example'], 'the third is not tried after the failure');
  const stored = (await puts(t)).pop();
  assert.ok(stored && !JSON.stringify(stored).includes(asked[0]), 'the deleted property left the record');
  await t.clean();
});

test('Home: dragging a family before another keeps the order, switches to My Order, and both survive a reload', async () => {
  const t = await B.page({ config: config(), clock: true, storage: { ...QUIET } });
  await home(t);
  assert.deepStrictEqual(await cards(t), ['acme.example', 'blog.example', 'shop.example']);
  const grip = await t.page.$('.hm-card[data-hmfam="blog.example"] [data-hmgrip]');
  const g = await grip.boundingBox();
  const target = await (await t.page.$('.hm-card[data-hmfam="acme.example"]')).boundingBox();
  await t.page.mouse.move(g.x + g.width / 2, g.y + g.height / 2);
  await t.page.mouse.down();
  await t.page.mouse.move(target.x + 40, target.y + 10, { steps: 4 });
  await t.page.mouse.up();
  await t.page.clock.runFor(20);
  assert.deepStrictEqual(await cards(t), ['blog.example', 'acme.example', 'shop.example']);
  assert.strictEqual(await t.page.textContent('#toast span'), 'Your order is kept. Sort By, My Order shows it.');
  assert.strictEqual(await t.page.inputValue('#hm-sort'), 'mine');
  assert.deepStrictEqual((await puts(t)).pop().order, ['blog.example', 'acme.example', 'shop.example']);
  await t.page.reload();
  await t.page.waitForFunction(() => window.App && App.loaded);
  await t.page.evaluate(() => VekraShell.go('home'));
  await t.page.clock.runFor(50);
  await t.page.waitForFunction(() => VekraSites.order().length === 3);
  await t.page.evaluate(() => VekraHome.draw());
  assert.deepStrictEqual(await cards(t), ['blog.example', 'acme.example', 'shop.example']);
  await t.clean();
});

test('the projects record: two changes 10 ms apart with the first answer held back both reach the stored record', async () => {
  const t = await B.page({ config: config({ delays: [500] }), clock: true, storage: { ...QUIET } });
  await home(t);
  await t.page.evaluate(() => { VekraSites.setPinned('blog.example', true); setTimeout(() => VekraSites.setPinned('shop.example', true), 10); });
  await t.page.clock.runFor(1000);
  // A third change after both answers: it saves what memory holds.
  await t.page.evaluate(() => VekraSites.assign('blog.example', 'f1'));
  await t.page.clock.runFor(50);
  await t.page.reload();
  await t.page.waitForFunction(() => window.App && App.loaded);
  await t.page.clock.runFor(50);
  await t.page.waitForFunction(() => (VekraSites.projects().pinned || []).length > 0);
  const rec = await t.page.evaluate(() => VekraSites.projects());
  assert.deepStrictEqual(rec.pinned, ['shop.example', 'blog.example']);
  assert.deepStrictEqual(rec.folders[0].sites, ['acme.example', 'blog.example']);
  await t.clean();
});

test('the switcher: pin a property and move it into a new portfolio from its row menu; after a reload both are kept; presentation mode blurs the others', async () => {
  for (const scheme of ['light', 'dark']) {
    const t = await B.page({ config: config(), clock: true, colorScheme: scheme, storage: { ...QUIET } });
    await home(t);
    await t.page.click('#sw');
    const groups = () => t.page.$$eval('#tree .tgroup', (els) => els.map((e) => (e.querySelector('.tname') ? [e.querySelector('.tname').textContent, e.querySelector('.tcount').textContent] : e.textContent).toString()));
    assert.deepStrictEqual(await groups(), ['Portfolios New Portfolio…', 'Acme Group,1', 'No Portfolio,2']);
    assert.deepStrictEqual(await t.page.$$eval('#tree [data-thost]', (els) => els.map((e) => e.getAttribute('data-thost'))), ['acme.example', 'rival.example', 'blog.example', 'shop.example'],
      'the competitor under its owner');
    assert.strictEqual(await t.page.getAttribute('#tree [data-thost="rival.example"]', 'title'), 'Open rival.example, a competitor of acme.example');
    await menu(t, 'blog.example');
    await t.page.click('#tmenu [data-tact="pin"]');
    assert.deepStrictEqual((await groups())[0], '★Pinned', 'a pinned group on top');
    await menu(t, 'blog.example');
    await t.page.click('#tmenu [data-tact="neworg"]');
    await t.page.fill('#pa-name', 'Blogs');
    await t.page.click('#padlg [data-pasave]');
    await t.page.clock.runFor(50);
    await t.page.reload();
    await t.page.waitForFunction(() => window.App && App.loaded);
    await t.page.clock.runFor(50);
    await t.page.waitForFunction(() => (VekraSites.projects().pinned || []).length === 1);
    await t.page.click('#sw');
    assert.deepStrictEqual(await groups(), ['★Pinned', 'Portfolios New Portfolio…', 'Acme Group,1', 'Blogs,1', 'No Portfolio,1']);
    assert.strictEqual(await t.page.evaluate(() => VekraSites.portfolioPath('blog.example')), 'Blogs');
    await t.page.locator('#tree [data-thost="blog.example"]').first().click();
    await t.page.waitForFunction(() => App.run === 'blog.example-20261024-0900');
    await t.page.click('#sw');
    await t.page.keyboard.press('Control+Shift+P');
    assert.strictEqual(await t.page.textContent('#presenting'), 'Presenting: only Blogs is shown · Ctrl+Shift+P to stop');
    assert.strictEqual(await t.page.evaluate(() => getComputedStyle(document.querySelector('#tree [data-tline="acme.example"] .th')).filter), 'blur(5px)');
    await h.shot(t.page, 'switcher-presenting-' + scheme);
    await t.clean();
  }
});

test('the switcher: a pin whose save fails says why instead of passing for kept', async () => {
  const t = await B.page({ config: config({ answers: { projects: { error: 'Traceback (most recent call last):\nOSError: the crawls folder is read-only' } } }), clock: true, storage: { ...QUIET } });
  await home(t);
  await t.page.click('#sw');
  await menu(t, 'shop.example');
  await t.page.click('#tmenu [data-tact="pin"]');
  await t.page.waitForFunction(() => /read-only/.test(document.getElementById('toast').textContent));
  assert.strictEqual(await t.page.textContent('#toast span'), 'OSError: the crawls folder is read-only');
  await t.clean();
});

test('a property\'s row menu: Pin puts it first, Color… saves a palette colour, Property Code… keeps letters and digits and refuses a short or taken code', async () => {
  const t = await B.page({ config: config({ store: { 'crawlsettings get': { properties: { 'blog.example': { code: 'BLG' } } }, 'crawlsettings put': { properties: { 'blog.example': { code: 'BLG' } } } } }), clock: true, storage: { ...QUIET } });
  await home(t);
  await t.page.click('.hm-card[data-hmfam="shop.example"] [data-pmore]');
  assert.deepStrictEqual(await t.page.$$eval('#pmenu .km-i > span', (els) => els.map((e) => e.textContent)),
    ['Open Property', 'Resume', 'Re-Crawl…', 'Portfolio…', 'Share a Link…', 'Share as a Vekra File…', 'Color…', 'Property Code…', 'Pin', 'Delete Property…']);
  assert.deepStrictEqual(await t.page.$$eval('#pmenu .km-i', (els) => els.filter((e) => /^Share/.test(e.textContent)).map((e) => e.querySelector('small').textContent)),
    ['Read-only, for your people', 'Its crawls, settings and data, in one file']);
  await t.page.click('#pmenu .km-i >> text=Pin');
  assert.deepStrictEqual(await cards(t), ['shop.example', 'acme.example', 'blog.example']);
  await t.page.click('.hm-card[data-hmfam="acme.example"] [data-pmore]');
  await t.page.click('#pmenu .km-i >> text=Color…');
  await t.page.click('#pcdlg [data-pc="#C38BF0"]');
  const sets = () => t.page.evaluate(() => window.__VEKRA_FAKE__.calls('store').filter((c) => c.args.cmd === 'crawlsettings' && c.args.action === 'put').map((c) => JSON.parse(c.args.input)));
  await t.page.waitForFunction(() => !document.getElementById('pcdlg'));
  assert.ok((await sets()).some((x) => JSON.stringify(x) === JSON.stringify({ property: 'acme.example', set: { color: '#C38BF0' } })), 'the chosen colour is saved');
  await t.page.click('.hm-card[data-hmfam="acme.example"] [data-pmore]');
  await t.page.click('#pmenu .km-i >> text=Property Code…');
  assert.strictEqual(await t.page.inputValue('#pc-code'), 'ACM', 'the suggestion: the first letter and two consonants');
  for (const [typed, shown, say] of [['ab-1c', 'AB1C', ''], ['x', 'X', '2 to 6 capital letters or digits.'], ['blg', 'BLG', 'BLG is already the code of blog.example.']]) {
    await t.page.fill('#pc-code', typed);
    assert.deepStrictEqual([await t.page.inputValue('#pc-code'), await t.page.textContent('#pc-say')], [shown, say], typed);
  }
  await t.page.click('#pcodedlg [data-pcsave]');
  assert.strictEqual(await t.page.textContent('#toast span'), 'BLG is already the code of blog.example.');
  await t.page.fill('#pc-code', 'ab-1c');
  await t.page.keyboard.press('Enter');
  await t.page.waitForFunction(() => !document.getElementById('pcodedlg'));
  assert.deepStrictEqual((await sets()).filter((x) => 'code' in x.set), [{ property: 'acme.example', set: { code: 'AB1C' } }], 'one code saved, after the refusals');
  assert.strictEqual(await t.page.textContent('#toast span'), 'Code AB1C saved: the next tickets of acme.example start with [AB1C].');
  await t.clean();
});

test('Home as a list: the property table with competitors under their owner, pinned first, fetched of found, the flag change against a comparable crawl, folding', async () => {
  const sites = SITES.map((s) => (s.host === 'blog.example' ? { ...s, crawls: s.crawls.concat([crawl('blog.example', 1, { flagged: 3, findings: 9, html200: 60 })]) } : s));
  for (const scheme of ['light', 'dark']) {
    const t = await B.page({ config: config({ answers: { sites }, projects: { ...PROJECTS, pinned: ['blog.example'] } }), clock: true, colorScheme: scheme, storage: { ...QUIET, 'vekra-home-view': 'list' } });
    await t.page.goto(B.base + '/');
    await t.page.waitForFunction(() => window.App && App.loaded);
    await t.page.evaluate(() => VekraShell.go('home'));
    await t.page.clock.runFor(50);
    await t.page.waitForSelector('#hm-table tr[data-prop]');
    const rows = () => t.page.$$eval('#hm-table tr[data-prop]', (els) => els.map((e) => e.getAttribute('data-prop') + (e.classList.contains('ksubrow') ? ' (sub)' : '')));
    assert.deepStrictEqual(await rows(), ['blog.example', 'acme.example', 'rival.example (sub)', 'shop.example'], 'pinned first; the competitor under its owner');
    const cell = (host, n) => t.page.$eval(`#hm-table tr[data-prop="${host}"] td:nth-child(${n})`, (e) => e.textContent.trim());
    assert.strictEqual(await cell('shop.example', 6), '1,200 / 1,500', 'fetched of found for a stopped crawl');
    assert.strictEqual(await t.page.getAttribute('#hm-table tr[data-prop="shop.example"] td:nth-child(6) [title]', 'title'), '1,200 fetched / 1,500 found: 300 URLs left to fetch. Opens All URLs of this crawl.');
    assert.match(await cell('blog.example', 7), /^▼ 3\s*0\s*checks · 0 flags$/, 'three checks fewer with flags than the comparable crawl');
    assert.strictEqual(await cell('shop.example', 7), 'Not Run');
    assert.match(await cell('acme.example', 2), /Acme Group/);
    await h.shot(t.page, 'home-list-' + scheme);
    if (scheme === 'light') {
      await t.page.click('#hm-table [data-pfold="acme.example"]');
      assert.deepStrictEqual(await rows(), ['blog.example', 'acme.example', 'shop.example'], 'a folded owner hides its competitors');
      await t.page.click('#hm-table tr[data-prop="shop.example"] td:nth-child(3)');
      await t.page.waitForFunction(() => App.run === 'shop.example-20261023-0900');
    }
    await t.clean();
  }
});

test('first run: No Crawls Yet with the checks counted by what they need, and Connections… opens the Connections sheet', async () => {
  const t = await B.page({ config: config({ answers: { sites: [], connections: { google: { connected: false }, sites: {}, keys: {} } } }), clock: true, storage: { ...QUIET } });
  await t.page.goto(B.base + '/');
  await t.page.waitForFunction(() => window.App && App.loaded);
  await t.page.evaluate(() => VekraShell.go('home'));
  await t.page.waitForSelector('.hm-needs');
  assert.match(await t.page.evaluate(() => document.body.innerText), /No Crawls Yet/);
  const want = await t.page.evaluate(() => VekraNeeds.outOfBox());
  assert.ok(want.crawl > 0 && want.setting > 0 && want.connect > 0, JSON.stringify(want));
  assert.deepStrictEqual(await t.page.$$eval('.hm-need .kinfo', (b) => b.map((x) => x.getAttribute('data-info'))), ['hmChkSetting', 'hmChkConn']);
  const boxes = await t.page.$$eval('.hm-need', (els) => els.map((e) => { e.querySelectorAll('.kinfo').forEach((b) => b.remove()); return e.innerText.replace(/\s+/g, ' ').trim(); }));
  const nf = (n) => n.toLocaleString('en-US');
  assert.deepStrictEqual(boxes, [
    nf(want.crawl) + ' checks work without an account No sign-up, no key: indexability, redirects, links, content, images, security and structured data, from the crawl alone.',
    nf(want.setting) + ' more with a setting JavaScript rendering, Lighthouse and external links: choose them when you start a crawl.',
    nf(want.connect) + ' more with a connection Google Search Console, Google Analytics 4, Bing Webmaster Tools and others, each optional. Connections…']);
  await t.page.click('.hm-need [data-first="connections"]');
  await t.page.waitForSelector('#cm.on .csvc[data-svc="google"]');
  await t.clean();
});

test('Home\'s explanations: each figure, the competitors, the live, scheduled and queued rows open their own', async () => {
  const NOW = Date.parse('2026-10-27T13:33:00-05:00') / 1000;
  const sched = { schedules: [{ id: 's1', host: 'blog.example', every: 'weekly', day: 2, time: '14:00', next: NOW + 1800, on: true }, { id: 's2', host: 'acme.example', every: 'daily', time: '02:00', next: NOW + 40000, on: true }],
    running: [{ host: 'acme.example', run: 'acme.example-20261027-1300' }] };
  const t = await B.page({ config: config({ store: { 'schedule get': sched } }), clock: true, storage: { ...QUIET } });
  await home(t);
  await t.page.evaluate(() => {
    App.lives = [{ url: 'https://blog.example/', run: 'blog.example-20261027-1330', state: 'crawling', done: 10, of: 40 }];
    App.queue.push({ id: 'q1', host: 'rival.example', url: 'https://rival.example/', f: { kind: 'full' } });
    VekraHome.draw();
  });
  await t.page.clock.runFor(50);
  const CASES = [
    ['.hm-strip', 'stProperties', 'Properties'], ['.hm-strip', 'stCompetitors', 'Competitors'], ['.hm-strip', 'stPortfolios', 'Portfolios'],
    ['.hm-strip', 'stCrawls', 'Crawls'], ['.hm-strip', 'stSchedules', 'Active Schedules'], ['.hm-strip', 'stNext', 'Next Crawl'],
    ['.hm-strip', 'stNotFinished', 'Crawls Not Finished'], ['.hm-ctbl thead', 'colFlagsPerUrl', 'Flags / URL'], ['.hm-comps .hm-ch', 'hmComps', 'Competitors'],
    ['.hm-live', 'hmLive', 'Crawl in Progress'], ['#qcard h3', 'hmQueue', 'Queue'],
    ['.hm-sched', 'hmSchRun', 'In Progress (Scheduled)'], ['.hm-sched', 'hmSchSoon', 'Starts Soon'],
  ];
  for (const [where, key, title] of CASES) {
    const sel = where + ' .kinfo[data-info="' + key + '"]';
    assert.ok(await t.page.$(sel), key + ' has its button in ' + where);
    await t.page.click(sel);
    assert.strictEqual(await t.page.textContent('#kinfo b'), title, key);
    assert.match(await t.page.textContent('#kinfo p'), /\w/, key);
    await t.page.keyboard.press('Escape');
  }
  // A click on a figure's button explains it instead of acting on the figure.
  assert.strictEqual(await t.page.evaluate(() => App.section), 'home');
  await t.clean();
});

// A crawl of the list that runs outside this window (another window, a schedule, the command line) ends
// there: its process leaves the slots first, and the list may still say it runs while its end is written.
// Also after this window's own crawl of the site was refused because of it.
const REFUSED = 'A crawl of blog.example is running now: Vekra never crawls one site twice at once. Start this one when it ends, or add it to the queue.';
test('Home: a crawl that ends outside this window shows as ended within 5 s, also when the first list read after its end still says it runs', async () => {
  const run = SITES[2].crawls[0].run;
  const sites = (state) => SITES.map((s, i) => (i === 2 ? { ...s, crawls: [{ ...s.crawls[0], state, findings: state === 'done' ? 0 : null }] } : s));
  const slot = { run, host: 'blog.example', by: 'window', kind: 'crawl', started: T0 };
  for (const c of [{ name: 'another window\'s crawl' }, { name: 'after this window\'s crawl of the site was refused', refuse: true }]) {
    const t = await B.page({ config: { ...config({ answers: { sites: sites('running') }, store: { 'slots get': { at_once: 2, running: [slot], free_mb: null }, 'companion send': { ok: true } } }),
      jobs: { crawl: { answerAfter: 0, events: [{ at: 30, end: { ok: false, error: REFUSED } }] } } }, clock: true, storage: { ...QUIET } });
    await home(t);
    if (c.refuse) {
      await t.page.evaluate(() => { VekraWizard.opts = { url: 'https://blog.example/', rps: 2, max: 20 }; launchCrawl({}); });
      await t.page.clock.runFor(1000);
      await t.page.evaluate(() => VekraShell.go('home'));
      await t.page.waitForSelector('.hm-card[data-hmfam="blog.example"]');
    }
    const card = () => t.page.textContent('.hm-card[data-hmfam="blog.example"]');
    assert.match(await card(), /In Progress/, c.name);
    // Its process ends; the list still says it runs for one read, then says it is done.
    await t.page.evaluate((s) => { const x = window.__VEKRA_FAKE_CONFIG__; x.store['slots get'] = { at_once: 2, running: [], free_mb: null }; x.answers.sites = s; }, sites('running'));
    await t.page.clock.runFor(5000);
    assert.match(await card(), /In Progress/, c.name + ': the list still says it runs');
    await t.page.evaluate((s) => { window.__VEKRA_FAKE_CONFIG__.answers.sites = s; }, sites('done'));
    await t.page.clock.runFor(5000);
    assert.doesNotMatch(await card(), /In Progress/, c.name + ': ended within 5 s of the list saying so');
    await t.clean();
  }
});

// No system scheduler runs the schedules (no user session of the service manager, a timer linked but
// refused its start, a portable copy): when the window opens it has the engine start the run whose time
// passed while it was closed, says so, and the strip says the schedules run only while Vekra is open.
// With the scheduler running the window leaves the run to it and says nothing.
test('Home: with no system scheduler the window starts the run missed while it was closed and says the schedules run only while it is open; with the scheduler, neither', async () => {
  const NOW = Date.parse('2026-10-27T13:33:00-05:00') / 1000;
  const past = { id: 's1', host: 'blog.example', kind: 'crawl', every: 'daily', day: 0, time: '06:00', on: true, url: 'https://blog.example/', next: NOW - 7 * 3600 };
  const ahead = { ...past, next: NOW + 16 * 3600 + 27 * 60 };
  const cases = [
    { name: 'no system scheduler', agent: { installed: false, skipped: false }, started: ['s1'], cell: 'Overdue', word: true },
    { name: 'the scheduler runs', agent: { installed: true, skipped: false }, started: [], cell: null, word: false },
  ];
  for (const c of cases) {
    const store = { 'schedule get': { schedules: [past], running: [], agent: c.agent },
      'schedule due': { schedules: c.started.length ? [ahead] : [past], running: [], agent: c.agent, started: c.started } };
    const t = await B.page({ config: config({ store }), clock: true, clockAt: new Date(NOW * 1000), storage: { ...QUIET } });
    await home(t);
    await t.page.waitForFunction(() => !/Reading Schedules/.test(document.querySelector('.hm-card[data-hmfam="blog.example"]').textContent));
    const next = () => t.page.$$eval('.hm-card[data-hmfam="blog.example"] .hm-f', (fs) => fs.filter((f) => f.querySelector('small').textContent === 'Next Crawl').map((f) => f.querySelector('b').textContent)[0]);
    if (c.cell) assert.strictEqual(await next(), c.cell, c.name + ': before the window has asked');
    // The window asks once its first picture is drawn.
    await t.page.clock.runFor(4000);
    await t.page.waitForFunction(() => window.__VEKRA_FAKE__.calls('store').some((x) => x.args.cmd === 'schedule' && x.args.action === 'due'));
    const toast = await t.page.evaluate(() => { const el = document.getElementById('toast'); return el && !el.hidden ? el.textContent : ''; });
    assert.strictEqual(/The system scheduler is not running, so Vekra started the scheduled runs whose time passed while it was closed\./.test(toast), c.word, c.name + ': ' + toast);
    assert.doesNotMatch(toast, /Save a schedule again/, c.name);
    const strip = await t.page.textContent('.hm-strip');
    assert.match(strip, /1 Active Schedules/, c.name);
    assert.strictEqual(/Schedules Run Only While Vekra Is Open/.test(strip), c.word, c.name + ': ' + strip);
    if (c.word) {
      assert.match(await t.page.getAttribute('#hm-nosched', 'title'), /^The system scheduler is not running on this computer: schedules run while Vekra is open, and a run missed while it was closed runs when it opens\.$/);
      assert.notStrictEqual(await next(), 'Overdue', 'the started run moved the schedule on');
    }
    // While the window stays open it asks again every 10 minutes.
    const asked = () => t.page.evaluate(() => window.__VEKRA_FAKE__.calls('store').filter((x) => x.args.cmd === 'schedule' && x.args.action === 'due').length);
    assert.strictEqual(await asked(), 1, c.name);
    await t.page.clock.runFor(600000);
    assert.strictEqual(await asked(), 2, c.name);
    await t.clean();
  }
});

// A crawl of the data folder started and ended outside this window (`vekra crawl` in a terminal, a
// scheduled run): the shell's watch on the crawls folder says so, and Home and the sidebar show it
// In Progress, then ended with the new crawl as the property's latest. Without the shell's word nothing
// reads the list again.
test('Home: a crawl run in a terminal or by a schedule shows In Progress when the shell says it started, and ended, as the latest crawl, when it says it ended', async () => {
  const run = 'blog.example-20261027-1000';
  const fresh = (state) => ({ host: 'blog.example', run, started_at: T0 + 3600, state, kind: 'crawl', urls: 40, findings: state === 'done' ? 3 : null, flagged: 1, checks: 300, html200: 40 });
  const sites = (state) => SITES.map((s, i) => (i === 2 ? { ...s, crawls: [fresh(state), ...s.crawls] } : s));
  for (const c of [{ name: 'a terminal crawl', by: 'cli' }, { name: 'a scheduled crawl', by: 'scheduler' }]) {
    const t = await B.page({ config: config({ store: { 'companion send': { ok: true } } }), clock: true, storage: { ...QUIET } });
    await home(t);
    const card = () => t.page.textContent('.hm-card[data-hmfam="blog.example"]');
    const tasks = () => t.page.evaluate(() => { const b = document.querySelector('[data-sec="progress"] .ncount'); return b ? b.textContent.trim() : ''; });
    assert.doesNotMatch(await card(), /In Progress/, c.name);
    const schedule = { id: 's1', host: 'blog.example', kind: 'crawl', every: 'daily', time: '10:00', on: true, url: 'https://blog.example/', next: T0 + 86400 };
    await t.page.evaluate(([s, slot, sc]) => {
      const x = window.__VEKRA_FAKE_CONFIG__;
      x.answers.sites = s;
      x.store['slots get'] = { at_once: 2, running: [slot], free_mb: null };
      if (sc) x.store['schedule get'] = { schedules: [sc], running: [{ host: 'blog.example', run: slot.run }] };
    }, [sites('running'), { run, host: 'blog.example', by: c.by, kind: 'crawl', started: T0 + 3600 }, c.by === 'scheduler' ? schedule : null]);
    await t.page.clock.runFor(1000);
    assert.doesNotMatch(await card(), /In Progress/, c.name + ': not read again by itself');
    await t.page.evaluate((r) => window.__VEKRA_FAKE__.emit('crawls-changed', { running: [r] }), run);
    await t.page.clock.runFor(1000);
    assert.match(await card(), /In Progress/, c.name + ': started');
    assert.strictEqual(await tasks(), '1', c.name + ': the sidebar counts it');
    // It ends: the slots and the schedules no longer name it, and the list has it done.
    await t.page.evaluate(([s, sc]) => {
      const x = window.__VEKRA_FAKE_CONFIG__;
      x.answers.sites = s;
      x.store['slots get'] = { at_once: 2, running: [], free_mb: null };
      if (sc) x.store['schedule get'] = { schedules: [sc], running: [] };
    }, [sites('done'), c.by === 'scheduler' ? schedule : null]);
    await t.page.evaluate(() => window.__VEKRA_FAKE__.emit('crawls-changed', { running: [] }));
    await t.page.clock.runFor(1000);
    const text = await card();
    assert.doesNotMatch(text, /In Progress/, c.name + ': ended');
    const latest = await t.page.evaluate((cr) => K.crawlDate(cr), fresh('done'));
    assert.ok(text.includes(latest), c.name + ': the new crawl is the latest: ' + latest + ' in ' + text);
    assert.strictEqual(await tasks(), '', c.name + ': nothing runs');
    await t.clean();
  }
});

// A crawl running in this window, in each place of Home that shows the crawl list's figures: the card of
// the property, the List view's row, and the row of its owner's competitors table. Each counts what the
// live record has fetched, as the live screens do, and follows it each second (the crawl list's figure was
// read when the crawl began); its flags come after the crawl ends. After the end each shows the list read
// then.
const LIVE_PLACES = [
  { place: 'the card', host: 'blog.example', view: 'cards', at: '.hm-card[data-hmfam="blog.example"]', ended: { urls: '1,200', flags: '30', sum: '1,200 URLs · 5 checks with flags' } },
  { place: 'the List view', host: 'blog.example', view: 'list', at: '#hm-table tr[data-prop="blog.example"]', ended: { urls: '1,200', flags: '5 checks · 30 flags' } },
  { place: 'the competitors table', host: 'rival.example', view: 'cards', at: '.hm-ctbl tr[data-hmhost="rival.example"]', ended: { urls: '1,200', flags: '30' } },
  // Resumed in this window, the crawl the list read as interrupted, 24 fetched of 124 found, runs again.
  { place: 'the List view', host: 'blog.example', view: 'list', at: '#hm-table tr[data-prop="blog.example"]', ended: { urls: '1,200', flags: '5 checks · 30 flags' },
    resumed: { state: 'interrupted', left: 100 } },
];
for (const p of LIVE_PLACES) {
  test(`Home: ${p.place} of a crawl ${p.resumed ? 'resumed' : 'running'} in this window shows the URLs fetched so far, follows them, and its flags after the end`, async () => {
    const run = `${p.host}-20261027-1330`;
    const now = { host: p.host, run, started_at: T0 + 3600, state: 'running', kind: 'crawl', urls: 24, findings: null, checks: 300, html200: 20, ...(p.resumed || {}) };
    const withCrawl = (c) => SITES.map((s) => (s.host === p.host ? { ...s, crawls: [c, ...s.crawls] } : s));
    const sites = withCrawl(now);
    const t = await B.page({ config: config({ answers: { sites }, store: { 'companion send': { ok: true } } }), clock: true, storage: { ...QUIET, 'vekra-home-view': p.view } });
    await t.page.goto(B.base + '/');
    await t.page.waitForFunction(() => window.App && App.loaded);
    await t.page.evaluate(([r, url, resumed]) => {
      window.__rec = newLive({ url, run: r, ...(resumed ? { kind: 'resume', urls: 24 } : {}) });
      startLive(window.__rec, { focus: false }, (lines, onId) => { onId(21); return new Promise((ok) => { window.__end = ok; }); });
      window.__rec.fetched = 75; window.__rec.queued = 25;
      VekraShell.go('home');
    }, [run, `https://${p.host}/`, !!p.resumed]);
    await t.page.clock.runFor(50);
    await t.page.waitForSelector(p.at);
    // The figures the place shows: its URLs and Flags (a card's fields and summary line; a table's cells
    // under the URLs and Flags headings).
    const shown = () => t.page.evaluate((at) => {
      const el = document.querySelector(at);
      if (el.tagName !== 'TR') {
        const f = (l) => [...el.querySelectorAll('.hm-f')].find((e) => e.querySelector('small').textContent === l).querySelector('b').textContent;
        return { urls: f('URLs'), flags: f('Flags'), sum: el.querySelector('.hm-sum').textContent };
      }
      const heads = [...el.closest('table').querySelectorAll('thead th')].map((th) => th.textContent.replace(/i$/, '').trim());
      const cell = (l) => el.cells[heads.indexOf(l)].innerText.replace(/\s+/g, ' ').trim();
      return { urls: cell('URLs'), flags: cell('Flags') };
    }, p.at);
    const card = p.at.startsWith('.hm-card');
    const live = () => t.page.evaluate(() => liveFigures(window.__rec).line.split(' / ')[0]);
    assert.strictEqual(await live(), '75', 'the live screens count 75');
    assert.deepStrictEqual(await shown(), { urls: '75', flags: 'After the Crawl Ends', ...(card ? { sum: '75 URLs' } : {}) }, p.place + ' while it runs');
    await t.page.evaluate(() => { window.__rec.fetched = 1180; window.__rec.queued = 20; });
    await t.page.clock.runFor(1000);
    assert.strictEqual(await live(), '1,180');
    assert.deepStrictEqual(await shown(), { urls: '1,180', flags: 'After the Crawl Ends', ...(card ? { sum: '1,180 URLs' } : {}) }, p.place + ': drawn again as the crawl moves');
    // Another property keeps its list figure.
    if (p.view === 'cards') assert.match(await t.page.textContent('.hm-card[data-hmfam="acme.example"] .hm-sum'), /^200 URLs/);
    else assert.match(await t.page.textContent('#hm-table tr[data-prop="acme.example"]'), /Full Site Crawl\s*200\s*12/);
    // It ends: the place shows the list read after the end, and no longer follows a live record.
    const done = withCrawl({ ...now, state: 'done', urls: 1200, left: 0, findings: 30, flagged: 5 });
    await t.page.evaluate((s) => { window.__VEKRA_FAKE_CONFIG__.answers.sites = s; window.__end({ ok: true }); }, done);
    await t.page.clock.runFor(2000);
    await t.page.evaluate(() => { if (App.section !== 'home') VekraShell.go('home'); });
    await t.page.clock.runFor(50);
    await t.page.waitForFunction(() => !(App.lives || []).some((r) => !r.ended));
    await t.page.waitForSelector('.hm-card[data-hmlive], [data-liveurls]', { state: 'detached' });
    assert.deepStrictEqual(await shown(), p.ended, p.place + ' after its end');
    await t.clean();
  });
}
