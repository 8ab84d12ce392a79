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
const { faults } = require('./layout-faults');

let B;
before(async () => { B = await h.open(); });
after(async () => { if (B) await B.close(); });

const RUN = 'example.com-20261027-1100';
// The recorded crawl made as wide as real crawls are: addresses of deep folders with long slugs,
// titles of a long sentence, and counts of five digits.
const SLUG = 'a-long-folder-name-as-real-sites-have/and-a-longer-page-slug-that-goes-on-for-a-while-2026';
function wide(fx) {
  const url = (u) => (/^https:\/\/www\.example\.com\/./.test(u) ? u.replace(/\/?$/, '/') + SLUG + '/' : u);
  const big = { inlinks: 12840, unique_inlinks: 10417, inlinks_body: 11020, inlinks_nav: 18411, outlinks: 10233, impressions: 48211, clicks: 12077, pages_judged: 24301, pages: 13560 };
  const walk = (v, k) => {
    if (typeof v === 'string') return url(v);
    if (typeof v === 'number' && big[k] && v > 0) return big[k] + (v % 97);
    if (Array.isArray(v)) return v.map((x) => walk(x, k));
    if (v && typeof v === 'object') { const o = {}; for (const key of Object.keys(v)) o[key] = walk(v[key], key); return o; }
    return v;
  };
  const out = walk(fx, '');
  for (const p of out.pages || []) if (p.title) p.title = p.title + ' — and the Rest of a Title as Long as Real Sites Write Them for Search';
  return out;
}
const ROBOTS = h.fixture('robots');
function config() {
  return {
    answers: { sites: h.fixture('audit-sites'), crawl_data: { $by: 'run', values: { [RUN]: wide(h.fixture('crawl-data')) } }, connections: h.fixture('connections'), dashboards: { $keep: [] } },
    store: { 'robots get': ROBOTS.get, 'robots explain': ROBOTS.explain, 'schedule get': h.fixture('schedules'), 'issuediff get': h.fixture('issuediff'), 'pagefacts get': {}, 'prefs get': { prefs: {} }, 'prefs put': { ok: true }, 'cloudflare status': { set: false }, 'companion send': { ok: true } },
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

test('at 1,600 px the toolbar keeps one row with a long heading, a long back label and the run controls: no button wraps', async () => {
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

const alpha = (c) => { const m = /rgba?\(([^)]+)\)/.exec(c); if (!m) return c === 'transparent' ? 0 : 1; const p = m[1].split(/[ ,/]+/).filter(Boolean); return p.length > 3 ? Number(p[3]) : 1; };
const settle = (t) => t.page.evaluate(() => new Promise((r) => setTimeout(r, 300)));

test('at 1,024 × 700: the slid-in sidebar is opaque in every look, the property switcher lies above it, one menu glyph on All URLs, and the connections line keeps its place', async () => {
  const t = await opened({ width: 1024 });
  await t.page.setViewportSize({ width: 1024, height: 700 });
  await t.page.evaluate(() => VekraShell.go('urls'));
  // One three-line glyph: the section heading's; the menu button shows the sidebar.
  const glyphs = await t.page.evaluate(() => [...document.querySelectorAll('button, h1, h2, .kh-i')].filter((e) => { const r = e.getBoundingClientRect(); return r.width > 0 && r.right > 0 && r.left < innerWidth && getComputedStyle(e).visibility !== 'hidden'; })
    .filter((e) => /^\s*[☰≡]\s*$/.test(e.textContent) || (e.querySelector('svg path') && e.querySelector('svg path').getAttribute('d') === 'M2 3h12M2 8h12M2 13h12' && e.querySelectorAll('svg').length === 1 && !e.querySelector('.kh-t')))
    .map((e) => e.id || e.className));
  assert.strictEqual(glyphs.length, 1, glyphs.join(', '));
  await t.page.click('#m-menu');
  await settle(t);
  for (const theme of ['marble', 'glass', 'macos', 'windows']) {
    await t.page.evaluate((th) => VekraDesign.set({ theme: th }), theme);
    const bg = await t.page.evaluate(() => { const c = getComputedStyle(document.querySelector('aside.side')); return { color: c.backgroundColor, filter: c.backdropFilter }; });
    assert.strictEqual(alpha(bg.color), 1, theme + ': ' + bg.color);
    assert.ok(bg.filter === 'none' || !bg.filter, theme + ': ' + bg.filter);
  }
  await t.page.evaluate(() => VekraDesign.set({ theme: 'marble' }));
  await h.shot(t.page, 'narrow-sidebar-opaque');
  // The property switcher: every point of it is its own, over the sidebar and past its edge.
  await t.page.click('#sw');
  await t.page.waitForSelector('#swpop:not([hidden])');
  const covered = await t.page.evaluate(() => {
    const pop = document.getElementById('swpop'), r = pop.getBoundingClientRect(), side = document.querySelector('aside.side').getBoundingClientRect();
    const xs = [r.left + 10, (r.left + r.right) / 2, side.right - 4, side.right + 4, r.right - 10].filter((x) => x > r.left && x < r.right);
    const out = [];
    for (const x of xs) for (const y of [r.top + 10, (r.top + r.bottom) / 2, r.bottom - 10]) { const e = document.elementFromPoint(x, y); if (!pop.contains(e)) out.push(Math.round(x) + ',' + Math.round(y) + ' ' + (e && (e.id || e.className))); }
    return out;
  });
  assert.deepStrictEqual(covered, []);
  await h.shot(t.page, 'narrow-switcher');
  // Choosing a property in the switcher closes the slid-in sidebar.
  await t.page.click('#tree [data-thost] >> nth=0');
  await t.page.waitForFunction(() => !document.documentElement.classList.contains('side-open'));
  // The connections line: the rows below it stand where they stand once it shows.
  const navTop = (hidden) => t.page.evaluate((hd) => { document.getElementById('side-conn').hidden = hd; return document.getElementById('nav').getBoundingClientRect().top; }, hidden);
  assert.strictEqual(await navTop(true), await navTop(false));
  await t.clean();
});

test('at 1,600 px the heading and the back label are whole: "Internal & External Links" after Compare Crawls', async () => {
  const t = await opened({ width: 1600 });
  await t.page.setViewportSize({ width: 1600, height: 1000 });
  await t.page.evaluate(() => { VekraShell.go('compare'); VekraShell.go('links'); });
  await t.page.waitForFunction(() => document.getElementById('vt').textContent === 'Internal & External Links');
  const cut = await t.page.evaluate(() => ['vt', 'b-back'].map((id) => { const e = document.getElementById(id); return [id, e.textContent.trim(), e.scrollWidth > e.clientWidth + 1]; }));
  assert.deepStrictEqual(cut.map((c) => c[2]), [false, false], JSON.stringify(cut));
  assert.match(cut[1][1], /Compare Crawls/);
  await t.clean();
});

test('a category\'s rail: a passed check with a two-line name keeps the name clear of its book icon', async () => {
  const t = await opened({ width: 1024 });
  await t.page.evaluate(() => VekraShell.go('content'));
  await t.page.waitForSelector('.rail .rfold');
  const fold = await t.page.$$eval('.rail .rfold', (bs) => bs.map((b) => b.textContent));
  const i = fold.findIndex((x) => /^Passed/.test(x.trim()));
  assert.ok(i >= 0, fold.join(' | '));
  if (await t.page.$eval('.rail .rfold >> nth=' + i, (b) => b.getAttribute('aria-expanded')) !== 'true') await t.page.click('.rail .rfold >> nth=' + i);
  const geo = await t.page.evaluate(() => {
    const row = [...document.querySelectorAll('.rail .rgroup.fold .rrow')].find((r) => /Passed/.test(r.textContent));
    row.querySelector('.rt').textContent = 'A passed check whose name is long enough to take two lines in the rail';
    const rect = (q) => row.querySelector(q).getBoundingClientRect();
    const rt = rect('.rt'), rr = rect('.rr'), cell = rect('.kcheck'), book = rect('.kcheck svg'), box = row.getBoundingClientRect();
    const meets = (a, b) => !(a.left >= b.right - 0.5 || a.right <= b.left + 0.5 || a.top >= b.bottom - 0.5 || a.bottom <= b.top + 0.5);
    const lines = Math.round(rt.height / parseFloat(getComputedStyle(row.querySelector('.rt')).lineHeight));
    // The icon stands in its own cell, beside the name and the figure, never over them.
    return { lines, overlap: meets(book, rt) || meets(book, rr), inside: book.left >= cell.left - 0.5 && book.right <= cell.right + 0.5 && book.right <= box.right + 0.5 && rt.left >= box.left };
  });
  assert.ok(geo.lines >= 2, JSON.stringify(geo));
  assert.deepStrictEqual([geo.overlap, geo.inside], [false, true], JSON.stringify(geo));
  await t.clean();
});

test('All URLs opened from a scrolled check starts at its top: its Filter, Search and Columns bar below the heading', async () => {
  const t = await opened({ width: 1024 });
  await t.page.setViewportSize({ width: 1024, height: 700 });
  await t.page.evaluate(() => { VekraShell.go('content'); VekraShell.open('ON-004'); });
  await t.page.waitForSelector('.catmain table[data-grid] tr.r');
  await t.page.evaluate(() => { for (const e of [document.querySelector('main.content'), document.querySelector('.catmain'), document.getElementById('grid')]) if (e) e.scrollTop = 400; });
  await t.page.evaluate(() => document.querySelector('#nav [data-sec="urls"]').click());
  await t.page.waitForFunction(() => App.section === 'urls');
  const at = await t.page.evaluate(() => {
    const bar = [...document.querySelectorAll('#grid button')].find((b) => b.textContent.trim() === 'Filter').getBoundingClientRect();
    const head = document.querySelector('#ghead, .khead') ? (document.getElementById('ghead') || document.querySelector('.khead')).getBoundingClientRect() : { bottom: 0 };
    const grid = document.getElementById('grid').getBoundingClientRect();
    return { scroll: document.getElementById('grid').scrollTop, below: bar.top >= head.bottom - 1 && bar.top >= grid.top - 1, inView: bar.bottom <= innerHeight };
  });
  assert.deepStrictEqual(at, { scroll: 0, below: true, inView: true });
  await t.clean();
});

test('every sidebar screen at 1,024 × 700, 1,440 × 900 and 1,920 × 1,080: nothing outside the window, no control under another box, no text cut without an ellipsis and its whole in the tooltip; the same with the inspector and with Settings open', async () => {
  const t = await opened();
  const secs = await t.page.$$eval('#nav [data-sec]', (b) => b.map((x) => x.getAttribute('data-sec')));
  assert.ok(secs.length > 30, secs.join(' '));
  const found = [];
  const look = async (what) => { for (const f of await t.page.evaluate(faults)) found.push(what + ': ' + f); };
  for (const [w, hgt] of [[1024, 700], [1440, 900], [1920, 1080]]) {
    await t.page.setViewportSize({ width: w, height: hgt });
    await settle(t);
    for (const s of secs) {
      await t.page.evaluate((x) => VekraShell.go(x), s);
      await t.page.waitForFunction((x) => App.section === x, s);
      await settle(t);
      await look(w + 'x' + hgt + ' ' + s);
    }
    await t.page.evaluate(() => VekraShell.go('urls'));
    await t.page.waitForSelector('#grid table[data-grid] tr.r');
    await t.page.click('#grid table[data-grid] tr.r >> nth=0');
    await t.page.waitForFunction(() => App.sel && !document.querySelector('.work').classList.contains('nosel'));
    await t.page.evaluate(() => { document.getElementById('grid').scrollTop = 0; });
    await look(w + 'x' + hgt + ' urls with the inspector');
    await t.page.keyboard.press('Escape');
    await t.page.evaluate(() => VekraSettings.open({ section: 'General' }));
    await settle(t);
    await look(w + 'x' + hgt + ' Settings');
    await t.page.keyboard.press('Escape');
    if (w > 1024) {
      await t.page.click('#sw');
      await t.page.waitForSelector('#swpop:not([hidden])');
      // A pop-up, not a modal: what lies under it is not a fault, the sidebar's scroll bar is.
      for (const f of await t.page.evaluate(faults)) if (f.startsWith('a scroll bar')) found.push(w + 'x' + hgt + ' the property switcher: ' + f);
      await t.page.keyboard.press('Escape');
      await t.page.waitForSelector('#swpop', { state: 'hidden' });
    }
  }
  assert.deepStrictEqual(found, []);
  await t.clean();
});

test('with real-width data at 1,024 × 700, 1,440 × 900 and 1,920 × 1,080: All Flags\' columns end inside the window when they fit, and the Ask palette never widens the page', async () => {
  const t = await opened();
  const bad = [];
  for (const [w, hgt] of [[1024, 700], [1440, 900], [1920, 1080]]) {
    await t.page.setViewportSize({ width: w, height: hgt });
    // At 1,920 px All Flags' columns fit: the last one ends inside the box, not past it by the box's
    // padding (a table as wide as the padded box). Narrower, the long addresses need the grid to scroll.
    await t.page.evaluate(() => VekraShell.go('issues'));
    await t.page.waitForSelector('#grid table[data-grid].gfix');
    await settle(t);
    const g = await t.page.evaluate(() => {
      const box = document.getElementById('grid'), tb = box.querySelector('table[data-grid]'), c = getComputedStyle(box);
      const ths = tb.tHead.rows[0].cells, last = ths[ths.length - 1];
      return { last: last.textContent.trim(), right: Math.round(last.getBoundingClientRect().right), edge: Math.round(box.getBoundingClientRect().left + box.clientLeft + box.clientWidth - parseFloat(c.paddingRight)), sideways: box.scrollWidth > box.clientWidth };
    });
    if (w === 1920 && (g.right > g.edge || g.right > w || g.sideways)) bad.push(`${w}x${hgt} All Flags: "${g.last}" ends at ${g.right} px, the box at ${g.edge}${g.sideways ? ', the grid scrolls sideways' : ''}`);
    // The palette with its list: the page keeps its width and its place.
    await t.page.evaluate(() => VekraShell.go('overview'));
    await t.page.keyboard.press('Control+/');
    await t.page.keyboard.type('page');
    await t.page.waitForSelector('#palette:not([hidden]) .popt');
    for (let i = 0; i < 6; i++) await t.page.keyboard.press('ArrowDown');
    const pal = await t.page.evaluate(() => {
      const r = document.getElementById('palette').getBoundingClientRect();
      return { scroll: [document.scrollingElement.scrollLeft, document.body.scrollLeft, document.documentElement.scrollLeft], side: Math.round(document.querySelector('aside.side').getBoundingClientRect().left), right: Math.round(r.right), wide: document.documentElement.scrollWidth };
    });
    if (pal.scroll.some((x) => x !== 0) || pal.right > w || (w > 1024 && pal.side !== 0)) bad.push(`${w}x${hgt} the palette: ${JSON.stringify(pal)}`);
    await t.page.keyboard.press('Escape');
  }
  assert.deepStrictEqual(bad, []);
  await t.clean();
});

test('the Overview\'s figures line up in each row of tiles at 1,024, 1,200, 1,440 and 1,920 px, when a label such as "URLs With 4xx or 5xx" takes two lines', async () => {
  const t = await opened();
  const bad = [];
  for (const w of [1024, 1200, 1440, 1920]) {
    await t.page.setViewportSize({ width: w, height: 800 });
    await settle(t);
    const rows = await t.page.evaluate(() => {
      const by = {};
      for (const b of document.querySelectorAll('#studio .band .bt')) {
        const top = Math.round(b.getBoundingClientRect().top);
        (by[top] = by[top] || []).push([b.querySelector('.bt-l').textContent, Math.round(b.querySelector('.bt-v').getBoundingClientRect().top), b.querySelector('.bt-l').getBoundingClientRect().height]);
      }
      return Object.values(by);
    });
    for (const row of rows) if (new Set(row.map((x) => x[1])).size > 1) bad.push(w + ': ' + row.map((x) => `${x[0]} at ${x[1]}`).join(', '));
  }
  assert.deepStrictEqual(bad, []);
  await t.clean();
});

test('with long texts at 1,024 × 700 and 1,440 × 900: the toolbar beside the run controls, Compare Crawls, Competitors, the robots.txt Tester, the Dashboard, Home, Schedule and Connections cut no text without its whole in the tooltip', async () => {
  const t = await opened();
  const found = [];
  for (const [w, hgt] of [[1024, 700], [1440, 900]]) {
    await t.page.setViewportSize({ width: w, height: hgt });
    for (const s of ['compare', 'competitors', 'robots', 'dashboard', 'home', 'calendar']) {
      const known = await t.page.evaluate((x) => { try { VekraShell.go(x); return App.section === x; } catch (e) { return false; } }, s);
      if (!known) { found.push('no section ' + s); continue; }
      // The run controls as a crawl on screen shows them.
      await t.page.evaluate(() => { for (const id of ['b-new', 'runctl', 'b-pause', 'b-stop', 'b-share']) document.getElementById(id).hidden = false; });
      await settle(t);
      for (const f of await t.page.evaluate(faults)) found.push(w + 'x' + hgt + ' ' + s + ': ' + f);
    }
    await t.page.evaluate(() => VekraConnections.open());
    await t.page.waitForSelector('.cneeds .ks');
    await settle(t);
    for (const f of await t.page.evaluate(faults)) found.push(w + 'x' + hgt + ' Connections: ' + f);
    await t.page.keyboard.press('Escape');
  }
  assert.deepStrictEqual(found, []);
  await t.clean();
});

test('All URLs with the inspector opened at 1,024 × 700 and 1,440 × 900, by the keys or by a click: the View, Filter, Search and Columns bar stays whole in view', async () => {
  const t = await opened();
  const seen = [];
  for (const [w, hgt] of [[1024, 700], [1440, 900]]) {
    await t.page.setViewportSize({ width: w, height: hgt });
    for (const how of ['keys', 'click']) {
      await t.page.evaluate(() => { if (App.sel) closeDetail(); VekraShell.go('overview'); VekraShell.go('urls'); });
      await t.page.waitForSelector('#grid table[data-grid] tr.r');
      await t.page.waitForFunction(() => !App.sel && document.querySelector('.work').classList.contains('nosel'));
      await t.page.evaluate(() => { document.getElementById('grid').scrollTop = 0; });
      if (how === 'keys') {
        // A row chosen by its keys, as a user does it.
        await t.page.evaluate(() => { if (document.activeElement) document.activeElement.blur(); });
        await t.page.keyboard.press('ArrowDown');
      } else {
        // A click where the row lies, with no scrolling first.
        const r = await t.page.evaluate(() => { const q = document.querySelector('#grid table[data-grid] tr.r td:nth-child(2)').getBoundingClientRect(); return { x: q.left + q.width / 2, y: q.top + q.height / 2 }; });
        await t.page.mouse.click(r.x, r.y);
      }
      await t.page.waitForFunction(() => App.sel && !document.querySelector('.work').classList.contains('nosel'));
      await settle(t);
      const bar = await t.page.evaluate(() => {
        const b = document.querySelector('#grid > .gbar'), box = document.getElementById('grid').getBoundingClientRect();
        return [...b.querySelectorAll('.gview select, [data-gfilter], [data-gq], [data-gcols]')].map((e) => {
          const q = e.getBoundingClientRect(), hit = document.elementFromPoint((q.left + q.right) / 2, (q.top + q.bottom) / 2);
          const what = e.getAttribute('data-gq') !== null ? 'Search' : e.getAttribute('data-gview') !== null ? 'View' : e.textContent.trim();
          return what + ': ' + (q.top >= box.top - 0.5 && (hit === e || e.contains(hit)) && q.width >= 50 ? 'whole' : Math.round(q.top - box.top) + ' px from the top of the grid, under ' + (hit ? hit.id || hit.className : 'nothing'));
        });
      });
      seen.push(w + ' ' + how + ': ' + bar.join(', '));
    }
  }
  assert.deepStrictEqual(seen, [1024, 1440].flatMap((w) => ['keys', 'click'].map((how) => w + ' ' + how + ': View: whole, Filter: whole, Search: whole, Columns: whole')));
  await t.clean();
});

test('the counters of Home and Schedule at 1,024 × 700 and 1,440 × 900: each (i) sits on its label\'s line, whole and clear of the box below', async () => {
  const t = await opened();
  const off = [];
  for (const [w, hgt] of [[1024, 700], [1440, 900]]) {
    await t.page.setViewportSize({ width: w, height: hgt });
    for (const s of ['home', 'calendar']) {
      await t.page.evaluate((x) => VekraShell.go(x), s);
      await t.page.waitForSelector('.kstrip > div .kinfo');
      await settle(t);
      off.push(...await t.page.evaluate((where) => [...document.querySelectorAll('.kstrip > div')].filter((d) => d.querySelector(':scope > .kinfo')).map((d) => {
        const i = d.querySelector(':scope > .kinfo').getBoundingClientRect(), b = d.querySelector(':scope > b').getBoundingClientRect();
        const hit = document.elementFromPoint(i.left + i.width / 2, i.bottom - 2);
        // The label's line: the first line under the figure.
        const rg = document.createRange(); const tx = [...d.childNodes].find((n) => n.nodeType === 3 && n.textContent.trim()); rg.selectNodeContents(tx);
        const l = rg.getClientRects()[0];
        const onLine = i.top < l.bottom && i.bottom > l.top && i.top >= b.bottom - 0.5;
        const clear = hit && (hit === d.querySelector(':scope > .kinfo') || d.querySelector(':scope > .kinfo').contains(hit));
        return onLine && clear ? '' : where + ' ' + tx.textContent.trim() + ': ' + (onLine ? '' : 'the (i) is not on the label\'s line ') + (clear ? '' : 'the (i) is under ' + (hit ? hit.className || hit.tagName : 'nothing'));
      }).filter(Boolean), w + ' ' + s));
    }
  }
  assert.deepStrictEqual(off, []);
  await t.clean();
});
