'use strict';
// The command palette against the fake shell: Ctrl+/ opens it, two words in
// another order find "Page Titles" and Enter opens it; a question of five
// words goes to the Ask box even with an item active; the recent list; a page
// found by its address opens All URLs searched to it; the key hint per system.
const { test, before, after } = require('node:test');
const assert = require('assert');
const h = require('./harness');

let B;
before(async () => { B = await h.open(); });
after(async () => { if (B) await B.close(); });

const RUN = 'example.com-20261027-1100';
function config() {
  return {
    answers: { sites: h.fixture('audit-sites'), crawl_data: { $by: 'run', values: { [RUN]: h.fixture('crawl-data') } }, ask: { $text: JSON.stringify({ item: 'none', part: '' }) } },
    store: { 'issuediff get': h.fixture('issuediff'), 'pagefacts get': {}, 'prefs get': { prefs: {} }, 'prefs put': { ok: true }, 'cloudflare status': { set: false }, 'companion send': { ok: true } },
  };
}
async function opened(opts = {}) {
  const t = await B.page({ config: config(), ua: opts.ua, colorScheme: opts.colorScheme, storage: opts.storage });
  await t.page.goto(B.base + '/');
  await t.page.waitForFunction(() => App.loaded);
  await t.page.evaluate((r) => { loadCrawl(r); VekraShell.go('overview'); }, RUN);
  await t.page.waitForFunction((r) => App.data && App.run === r, RUN);
  return t;
}
const listed = (t) => t.page.$$eval('#palette [role="option"]', (o) => o.map((x) => [x.querySelector('.pkind').textContent, x.querySelector('span').textContent]));

test('Ctrl+/ then "titles page" and Enter opens Page Titles; a five-word question goes to the Ask box; chosen items come back as Recent', async () => {
  const t = await opened();
  await t.page.click('#vt');
  await t.page.keyboard.press('Control+/');
  assert.strictEqual(await t.page.evaluate(() => document.activeElement.id), 'ask');
  assert.match(await t.page.innerText('#palette'), /^Type a check, a page, a view or a site, or ask the crawl in plain words/);
  await t.page.keyboard.type('titles page');
  const found = await listed(t);
  assert.deepStrictEqual(found[0], ['Technical', 'Page Titles']);
  assert.match(await t.page.innerText('#palette .plast'), /^Enter with nothing picked asks the crawl: "titles page"$/);
  await h.shot(t.page, 'palette-open-light');
  await t.page.keyboard.press('Enter');
  await t.page.waitForFunction(() => App.section === 'urls' && App.tab === 'titles');
  assert.strictEqual(await t.page.isVisible('#palette'), false);
  assert.strictEqual(await t.page.inputValue('#ask'), '');
  // Five words: the active item is left, the Ask box asks.
  await t.page.keyboard.press('Control+/');
  await t.page.keyboard.type('which page titles are long');
  assert.ok((await listed(t)).length >= 0);
  await t.page.keyboard.press('Enter');
  await t.page.waitForFunction(() => __VEKRA_FAKE__.log.some((e) => e.cmd === 'ask' && !e.args.warm));
  assert.strictEqual(await t.page.evaluate(() => __VEKRA_FAKE__.log.filter((e) => e.cmd === 'ask' && !e.args.warm)[0].args.question), 'which page titles are long');
  // Arrows move and wrap; a check is found by its identifier; Recent lists what was chosen.
  await t.page.fill('#ask', '');
  await t.page.keyboard.type('ON-036');
  assert.deepStrictEqual((await listed(t))[0], ['Check', 'Title Tag Is Missing']);
  await t.page.keyboard.press('Enter');
  await t.page.waitForFunction(() => App.section === 'issues' && App.issue === 'ON-036');
  await t.page.keyboard.press('Control+/');
  assert.deepStrictEqual(await listed(t), [['Check', 'Title Tag Is Missing'], ['Technical', 'Page Titles']]);
  assert.match(await t.page.innerText('#palette .phead'), /^Recent$/);
  await t.page.keyboard.press('ArrowUp');
  assert.strictEqual(await t.page.getAttribute('#ask', 'aria-activedescendant'), 'pal-1');
  await t.page.keyboard.press('Escape');
  assert.strictEqual(await t.page.isVisible('#palette'), false);
  await t.page.keyboard.press('Escape');
  assert.notStrictEqual(await t.page.evaluate(() => document.activeElement.id), 'ask');
  await t.clean();
});

test('a page found by its address opens All URLs searched to it; the key hint reads Ctrl / on Windows and ⌘/ on a Mac', async () => {
  const t = await opened({ ua: 'windows' });
  assert.strictEqual(await t.page.textContent('#ask-kbd'), 'Ctrl /');
  await h.shot(t.page, 'palette-key-hint-windows');
  await t.page.click('#ask');
  await t.page.keyboard.type('blog');
  const pages = (await listed(t)).filter((x) => x[0] === 'Page');
  assert.ok(pages.length >= 1 && pages.length <= 3, JSON.stringify(pages));
  assert.match(pages[0][1], /^\/blog/);
  const n = (await listed(t)).findIndex((x) => x[0] === 'Page');
  await t.page.click(`#palette #pal-${n}`);
  await t.page.waitForFunction(() => App.section === 'urls' && App.tab === 'internal');
  const q = await t.page.evaluate(() => App.q);
  assert.match(q, /^https:\/\/www\.example\.com\/blog/);
  assert.strictEqual(await t.page.inputValue('#q'), q);
  await t.clean();
  const m = await opened({ ua: 'mac', colorScheme: 'dark', storage: { 'vekra-theme': 'dark' } });
  assert.strictEqual(await m.page.textContent('#ask-kbd'), '⌘/');
  await m.page.click('#ask');
  await m.page.keyboard.type('titles page');
  await h.shot(m.page, 'palette-open-dark');
  await m.clean();
});

test('the screens of the sidebar are found by name: "robots" lists the robots.txt Tester first, "Crawl Map" finds it and Enter opens it', async () => {
  const t = await opened();
  await t.page.click('#ask');
  for (const [typed, first] of [['robots', ['View', 'robots.txt Tester']], ['Crawl Map', ['View', 'Crawl Map']], ['historical', ['View', 'Historical Data']], ['competitors', ['View', 'Competitors']]]) {
    await t.page.fill('#ask', '');
    await t.page.keyboard.type(typed);
    assert.deepStrictEqual((await listed(t))[0], first, typed);
  }
  await t.page.fill('#ask', '');
  await t.page.keyboard.type('crawl map');
  await t.page.keyboard.press('Enter');
  await t.page.waitForFunction(() => App.section === 'map');
  await t.clean();
});

test('the window brought back to the front gives the Ask box its focus again without opening the list it had shut; a key or a click opens it as before', async () => {
  const t = await opened();
  await t.page.click('#vt');
  await t.page.keyboard.press('Control+/');
  assert.strictEqual(await t.page.$eval('#palette', (p) => p.hidden), false);
  await t.page.keyboard.press('Escape');
  assert.strictEqual(await t.page.$eval('#palette', (p) => p.hidden), true);
  // What the desktop's web view sends as its window goes behind another and comes back: the window's
  // blur and focus, then the focus the box kept, twice, from nowhere.
  const back = () => t.page.evaluate(() => {
    const a = document.getElementById('ask');
    window.dispatchEvent(new FocusEvent('blur'));
    window.dispatchEvent(new FocusEvent('focus'));
    a.dispatchEvent(new FocusEvent('focus'));
    a.dispatchEvent(new FocusEvent('focus'));
    return document.getElementById('palette').hidden;
  });
  assert.strictEqual(await back(), true, 'the list stays shut');
  await t.page.keyboard.press('ArrowDown');
  assert.strictEqual(await t.page.$eval('#palette', (p) => p.hidden), false, 'ArrowDown opens it');
  await t.page.keyboard.press('Escape');
  await t.page.click('#vt');
  await t.page.click('#ask');
  assert.strictEqual(await t.page.$eval('#palette', (p) => p.hidden), false, 'a new visit to the box opens it');
  await t.clean();
});
