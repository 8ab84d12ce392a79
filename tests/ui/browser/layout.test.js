'use strict';
// Pane sizes and narrow windows in the browser: dragging the sidebar's grip
// to 150 px stops at 200 px and is kept across a reload, a double-click gives
// 264 px back; at 1,024 px the sidebar is an overlay behind the menu button,
// closed by its scrim, by Escape and by choosing a section; at 700 px the
// toolbar keeps the menu button, the title and the tools. The Settings
// section list's grip stops at 150 px and 320 px, is kept when the sheet
// opens again and gives 210 px back; at 700 px that list is one row.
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
    store: { 'issuediff get': h.fixture('issuediff'), 'pagefacts get': {}, 'prefs get': { prefs: {} }, 'prefs put': { ok: true }, 'cloudflare status': { set: false }, 'companion send': { ok: true } },
  };
}
async function opened(opts = {}) {
  const t = await B.page({ config: config(), colorScheme: opts.colorScheme, storage: opts.storage });
  if (opts.width) await t.page.setViewportSize({ width: opts.width, height: 800 });
  await t.page.goto(B.base + '/');
  await t.page.waitForFunction(() => App.loaded);
  await t.page.evaluate((r) => { loadCrawl(r); VekraShell.go('overview'); }, RUN);
  await t.page.waitForFunction((r) => App.data && App.run === r, RUN);
  return t;
}
const sideWidth = (t) => t.page.evaluate(() => Math.round(document.querySelector('aside.side').getBoundingClientRect().width));

test('the sidebar\'s grip: dragged to 150 px it stops at 200 px, kept across a reload; a double-click gives 264 px back', async () => {
  const t = await opened();
  await t.page.waitForSelector('aside.side > .rsz[data-rsz="--side-w"]');
  assert.strictEqual(await t.page.getAttribute('aside.side > .rsz', 'title'), 'Drag to resize, double-click to reset');
  const g = await t.page.$('aside.side > .rsz');
  const box = await g.boundingBox();
  const x = box.x + box.width / 2, y = box.y + 200;
  await t.page.mouse.move(x, y);
  await t.page.mouse.down();
  await t.page.mouse.move(x - 60, y, { steps: 3 });
  assert.strictEqual(await t.page.evaluate(() => document.documentElement.classList.contains('resizing-x')), true);
  await t.page.mouse.move(150, y, { steps: 3 });
  await t.page.mouse.up();
  assert.strictEqual(await sideWidth(t), 200);
  assert.strictEqual(await t.page.evaluate(() => localStorage.getItem('vekra-size---side-w')), '200');
  await t.page.reload();
  await t.page.waitForFunction(() => App.loaded);
  assert.strictEqual(await sideWidth(t), 200);
  await t.page.dblclick('aside.side > .rsz');
  assert.strictEqual(await sideWidth(t), 264);
  assert.strictEqual(await t.page.evaluate(() => localStorage.getItem('vekra-size---side-w')), null);
  // The category rail has its grip once a category is open.
  await t.page.evaluate((r) => { loadCrawl(r); }, RUN);
  await t.page.waitForFunction((r) => App.data && App.run === r, RUN);
  await t.page.evaluate(() => VekraShell.open('ON-036'));
  await t.page.waitForSelector('.catwrap > .rail > .rsz[data-rsz="--tlist-w"]');
  await t.clean();
});

test('narrow windows: at 1,024 px the menu button slides the sidebar in, the scrim, Escape and a section close it; at 700 px the toolbar keeps the menu, the title and the tools', async () => {
  const t = await opened({ width: 1024 });
  assert.strictEqual(await t.page.isVisible('#m-menu'), true);
  assert.strictEqual(await t.page.getAttribute('#m-menu', 'aria-label'), 'Menu');
  const onScreen = () => t.page.evaluate(() => document.querySelector('aside.side').getBoundingClientRect().right > 1);
  const settle = () => t.page.evaluate(() => new Promise((r) => setTimeout(r, 300)));
  await settle();
  assert.strictEqual(await onScreen(), false, 'the sidebar is out of view');
  await t.page.click('#m-menu');
  await settle();
  assert.strictEqual(await onScreen(), true);
  assert.strictEqual(await t.page.isVisible('#m-scrim'), true);
  await h.shot(t.page, 'narrow-sidebar-out-light');
  await t.page.click('#m-scrim', { position: { x: 900, y: 400 } });
  assert.strictEqual(await t.page.evaluate(() => document.documentElement.classList.contains('side-open')), false);
  await t.page.click('#m-menu');
  await t.page.keyboard.press('Escape');
  assert.strictEqual(await t.page.evaluate(() => document.documentElement.classList.contains('side-open')), false);
  await t.page.click('#m-menu');
  await settle();
  await t.page.click('#nav [data-sec="issues"]');
  await t.page.waitForFunction(() => !document.documentElement.classList.contains('side-open'));
  assert.strictEqual(await t.page.evaluate(() => App.section), 'issues');
  // Widening the window closes it.
  await t.page.click('#m-menu');
  await t.page.setViewportSize({ width: 1300, height: 800 });
  await t.page.waitForFunction(() => !document.documentElement.classList.contains('side-open'));
  assert.strictEqual(await t.page.isVisible('#m-menu'), false);
  // Phone width.
  await t.page.setViewportSize({ width: 700, height: 800 });
  for (const [sel, shown] of [['#m-menu', true], ['#vt', true], ['#toolbar .tools', true], ['#toolbar .askbar', false], ['#b-export', false], ['#b-back', false]]) {
    assert.strictEqual(await t.page.isVisible(sel), shown, sel);
  }
  await t.page.click('#m-menu');
  await settle();
  await t.page.emulateMedia({ colorScheme: 'dark' });
  await h.shot(t.page, 'narrow-sidebar-out-dark');
  await t.clean();
});

test('the Settings section list\'s grip: 150 px at least, 320 px at most, kept when the sheet opens again, a double-click gives 210 px back; at 700 px the list is one row without it', async () => {
  const t = await opened();
  const navWidth = () => t.page.evaluate(() => Math.round(document.querySelector('#ssheet .snav').getBoundingClientRect().width));
  await t.page.evaluate(() => VekraSettings.open({ section: 'General' }));
  await t.page.waitForSelector('#ssheet .snav > .rsz[data-rsz="--snav-w"]');
  assert.strictEqual(await navWidth(), 210);
  const drag = async (dx) => {
    const box = await (await t.page.$('#ssheet .snav > .rsz')).boundingBox();
    const x = box.x + box.width / 2, y = box.y + 100;
    await t.page.mouse.move(x, y);
    await t.page.mouse.down();
    await t.page.mouse.move(x + dx, y, { steps: 4 });
    await t.page.mouse.up();
  };
  await drag(-120);
  assert.strictEqual(await navWidth(), 150);
  await drag(400);
  assert.strictEqual(await navWidth(), 320);
  await drag(-50);
  assert.strictEqual(await navWidth(), 270);
  assert.strictEqual(await t.page.evaluate(() => localStorage.getItem('vekra-size---snav-w')), '270');
  // The pane beside the list takes the rest of the sheet.
  assert.strictEqual(await t.page.evaluate(() => Math.round(document.getElementById('s-panes').getBoundingClientRect().left - document.querySelector('#ssheet .snav').getBoundingClientRect().right)), 0);
  await t.page.reload();
  await t.page.waitForFunction(() => App.loaded);
  await t.page.evaluate(() => VekraSettings.open({ section: 'Appearance' }));
  await t.page.waitForSelector('#ssheet .snav > .rsz[data-rsz="--snav-w"]');
  assert.strictEqual(await navWidth(), 270);
  await t.page.dblclick('#ssheet .snav > .rsz');
  assert.strictEqual(await navWidth(), 210);
  assert.strictEqual(await t.page.evaluate(() => localStorage.getItem('vekra-size---snav-w')), null);
  await t.page.setViewportSize({ width: 700, height: 800 });
  const row = await t.page.evaluate(() => {
    const nav = document.querySelector('#ssheet .snav'), b = [...nav.querySelectorAll('[data-sec]')].map((e) => e.getBoundingClientRect());
    return { oneRow: b.every((r) => Math.abs(r.top - b[0].top) < 1), scrolls: nav.scrollWidth > nav.clientWidth, grip: getComputedStyle(nav.querySelector('.rsz')).display,
      paneBelow: document.getElementById('s-panes').getBoundingClientRect().top >= nav.getBoundingClientRect().bottom - 1 };
  });
  assert.deepStrictEqual(row, { oneRow: true, scrolls: true, grip: 'none', paneBelow: true });
  await h.shot(t.page, 'settings-narrow-light');
  await t.clean();
});

test('at 1,600 px the toolbar keeps one row with a long heading, a long back label and the run controls: the heading and the back label are cut, no button wraps', async () => {
  const t = await opened({ width: 1600 });
  await t.page.evaluate(() => { VekraShell.go('search'); VekraShell.go('links'); });
  // The run controls as a crawl on screen shows them.
  await t.page.evaluate(() => { for (const id of ['b-new', 'runctl', 'b-pause', 'b-stop', 'b-share']) document.getElementById(id).hidden = false; });
  const rows = await t.page.evaluate(() => {
    const single = (e) => e.getBoundingClientRect().height < 1.5 * parseFloat(getComputedStyle(e).lineHeight) + 12;
    const shown = [...document.querySelectorAll('#toolbar button, #toolbar #vt, #toolbar #ask')].filter((e) => e.offsetParent && e.getBoundingClientRect().width);
    const centres = new Set(shown.map((e) => { const r = e.getBoundingClientRect(); return Math.round((r.top + r.bottom) / 2 / 4); }));
    return { rows: centres.size, wrapped: shown.filter((e) => !single(e)).map((e) => e.id || e.textContent), right: Math.round(document.getElementById('b-recrawl').getBoundingClientRect().right) };
  });
  assert.deepStrictEqual(rows.wrapped, []);
  assert.strictEqual(rows.rows, 1, 'every control on one line');
  assert.ok(rows.right <= 1600, 'the Crawl button inside the window');
  await t.clean();
});
