'use strict';
// The main screens by keyboard: the Crawl menu keeps the arrows and Tab to
// itself while it is open; a Review reached from Re-Crawl focuses its Start
// button, so Return starts the crawl; every pop-up and sheet keeps Tab inside
// and gives the focus back on Escape.
const { test, before, after } = require('node:test');
const assert = require('assert');
const h = require('./harness');

let B;
before(async () => { B = await h.open(); });
after(async () => { if (B) await B.close(); });

const RUN = 'example.com-20261027-1100';
const FX = h.fixture('newcrawl');
function config() {
  return {
    answers: { sites: h.fixture('audit-sites'), crawl_data: { $by: 'run', values: { [RUN]: h.fixture('crawl-data') } }, chrome: { installed: true },
      siteinfo: { $by: 'target', values: FX.siteinfo }, variants: { $by: 'target', values: FX.variants }, subdomains: { error: 'subdomains is not in this build yet' },
      export_crawl: { $by: 'dest', values: { '': { places: [{ path: '/home/u/Downloads', name: 'Downloads', id: 'downloads' }], server: { connected: false }, dests: [] } } } },
    store: { 'issuediff get': h.fixture('issuediff'), 'pagefacts get': {}, 'prefs get': { prefs: {} }, 'prefs put': { ok: true }, 'cloudflare status': { set: false }, 'companion send': { ok: true },
      'slots get': FX.slots.free, 'crawlsettings get': FX.crawlsettings, 'schedule get': { schedules: [], agent: { installed: true } }, 'exportroute get': { path: '' } },
    jobs: { crawl: { answerAfter: 10, events: [{ at: 20, line: 'STEP 1/3 crawling' }, { at: 600000, end: { ok: true, result: {} } }] } },
  };
}
async function opened(section, storage) {
  const t = await B.page({ config: config(), storage });
  await t.page.goto(B.base + '/');
  await t.page.waitForFunction(() => App.loaded);
  await t.page.evaluate(([r, s]) => { loadCrawl(r); VekraShell.go(s); }, [RUN, section]);
  await t.page.waitForFunction((r) => App.data && App.run === r, RUN);
  return t;
}
const focused = (t) => t.page.evaluate(() => { const a = document.activeElement; return a ? (a.id || (a.closest('#kmenu') ? 'menu:' + a.querySelector('span').textContent : a.tagName)) : ''; });

test('the Crawl menu by keyboard: Return opens it on its first item, the arrows move in it and not the grid behind, Tab closes it and goes on from the Crawl button', async () => {
  const t = await opened('urls');
  await t.page.waitForSelector('#grid table[data-grid] tr.r');
  await t.page.click('#grid table[data-grid] tr.r >> nth=0');
  await t.page.waitForFunction(() => App.sel && App.sel.kind === 'url');
  await t.page.keyboard.press('Escape');
  await t.page.waitForFunction(() => !App.sel);
  await t.page.focus('#b-recrawl');
  await t.page.keyboard.press('Enter');
  await t.page.waitForSelector('#kmenu');
  const items = await t.page.$$eval('#kmenu .km-i:not([disabled]) > span', (s) => s.map((x) => x.textContent));
  assert.strictEqual(await focused(t), 'menu:' + items[0], 'the first item has the focus');
  await t.page.keyboard.press('ArrowDown');
  await t.page.keyboard.press('ArrowDown');
  assert.strictEqual(await focused(t), 'menu:' + items[2]);
  await t.page.keyboard.press('ArrowUp');
  assert.strictEqual(await focused(t), 'menu:' + items[1]);
  await t.page.keyboard.press('End');
  assert.strictEqual(await focused(t), 'menu:' + items[items.length - 1]);
  await t.page.keyboard.press('ArrowDown');
  assert.strictEqual(await focused(t), 'menu:' + items[0], 'the arrows go round');
  assert.strictEqual(await t.page.evaluate(() => !!App.sel || !!document.querySelector('#grid tr.r.sel')), false, 'the grid behind the menu keeps its selection');
  await t.page.keyboard.press('Tab');
  assert.strictEqual(await t.page.$('#kmenu'), null, 'Tab closes the menu');
  const next = await t.page.evaluate(() => { const a = document.activeElement, b = document.getElementById('b-recrawl'); return !!a && a !== document.body && !!(b.compareDocumentPosition(a) & Node.DOCUMENT_POSITION_FOLLOWING); });
  assert.strictEqual(next, true, 'the focus goes on from the Crawl button');
  await t.page.focus('#b-recrawl');
  await t.page.keyboard.press('Enter');
  await t.page.waitForSelector('#kmenu');
  await t.page.keyboard.press('Escape');
  assert.strictEqual(await t.page.$('#kmenu'), null);
  assert.strictEqual(await focused(t), 'b-recrawl', 'Escape gives the focus back to the Crawl button');
  await t.clean();
});

test('the Crawl menu opened by a click: its first item is current and drawn so, the arrows move the current item, Return runs it', async () => {
  const t = await opened('overview');
  // Whether each usable item is drawn as the current one, told from its background alone: some web
  // views draw no focus ring for an item focused after a click.
  const drawn = () => t.page.$$eval('#kmenu .km-i:not([disabled])', (bs) => {
    const plain = getComputedStyle(document.getElementById('kmenu')).backgroundColor;
    return bs.map((b) => { const bg = getComputedStyle(b).backgroundColor; return bg !== 'rgba(0, 0, 0, 0)' && bg !== plain; });
  });
  await t.page.click('#b-recrawl');
  await t.page.waitForSelector('#kmenu');
  await t.page.mouse.move(2, 600);
  const items = await t.page.$$eval('#kmenu .km-i:not([disabled]) > span', (s) => s.map((x) => x.textContent));
  assert.ok(items.length >= 3, items.join(', '));
  assert.strictEqual(await focused(t), 'menu:' + items[0], 'the first item has the focus');
  assert.deepStrictEqual(await drawn(), items.map((x, i) => i === 0), 'the first item is drawn as the current one');
  await t.page.keyboard.press('ArrowDown');
  assert.strictEqual(await focused(t), 'menu:' + items[1]);
  assert.deepStrictEqual(await drawn(), items.map((x, i) => i === 1), 'the arrow moves the current item on the screen');
  await t.page.keyboard.press('ArrowUp');
  await t.page.keyboard.press('Enter');
  await t.page.waitForFunction(() => !document.getElementById('kmenu') && !document.getElementById('wz').hidden);
  await t.clean();
});

test('Re-Crawl from the Crawl menu opens a remembered setup on Review with Start Crawl focused: Return starts the crawl', async () => {
  const t = await opened('overview', { 'vekra-setup:example.com': JSON.stringify({ level: 'audit' }) });
  await t.page.focus('#b-recrawl');
  await t.page.keyboard.press('Enter');
  await t.page.waitForSelector('#kmenu');
  for (let i = 0; i < 20 && !/^menu:Re-Crawl /.test(await focused(t)); i++) await t.page.keyboard.press('ArrowDown');
  assert.match(await focused(t), /^menu:Re-Crawl example\.com…$/);
  await t.page.keyboard.press('Enter');
  await t.page.waitForFunction(() => { const s = document.querySelector('.wz-stage h2'); return s && s.textContent === 'Review'; });
  assert.strictEqual(await focused(t), 'wz-main');
  assert.strictEqual(await t.page.textContent('#wz-main'), 'Start Crawl');
  await t.page.keyboard.press('Enter');
  await t.page.waitForFunction(() => window.__VEKRA_FAKE__.calls('run_job').length === 1);
  assert.strictEqual(await t.page.evaluate(() => window.__VEKRA_FAKE__.calls('run_job')[0].args.kind), 'crawl');
  await t.clean();
});

test('Start Crawl on a Re-Crawl Review shows its focus ring, whether the menu was worked by keys or by the pointer', async () => {
  const t = await opened('overview', { 'vekra-setup:example.com': JSON.stringify({ level: 'audit' }) });
  const ring = () => t.page.evaluate(() => { const a = document.activeElement; return [a.id, a.matches(':focus-visible')]; });
  for (const how of ['keys', 'pointer']) {
    if (how === 'keys') { await t.page.focus('#b-recrawl'); await t.page.keyboard.press('Enter'); } else await t.page.click('#b-recrawl');
    await t.page.waitForSelector('#kmenu');
    if (how === 'keys') {
      for (let i = 0; i < 20 && !/^menu:Re-Crawl /.test(await focused(t)); i++) await t.page.keyboard.press('ArrowDown');
      await t.page.keyboard.press('Enter');
    } else await t.page.click('#kmenu .km-i:has-text("Re-Crawl example.com")');
    await t.page.waitForFunction(() => { const s = document.querySelector('.wz-stage h2'); return s && s.textContent === 'Review'; });
    assert.deepStrictEqual(await ring(), ['wz-main', true], how);
    await t.page.keyboard.press('Escape');
    await t.page.waitForFunction(() => document.getElementById('wz').hidden);
  }
  await t.clean();
});

// A browser may judge a focus moved by script after mouse work as the pointer's, and draw no ring:
// the sheet's Tab draws one whatever the window went through, until the pointer is used again.
test('Tab in the Connections sheet after a while of mouse work rings each stop; the pointer takes the keyboard mark away', async () => {
  const t = await opened('overview');
  await t.page.setViewportSize({ width: 1440, height: 900 });
  await ask(t, 'Connections');
  await t.page.waitForSelector('#cm.on');
  await t.page.waitForFunction(() => K.tabStops(document.getElementById('cm')).length >= 1);
  // Mouse work: clicks inside the sheet, on its text and its services.
  const box = await t.page.$eval('#cm.on h2, #cm.on h3', (e) => { const r = e.getBoundingClientRect(); return { x: r.left + 4, y: r.top + r.height / 2 }; });
  for (let i = 0; i < 3; i++) await t.page.mouse.click(box.x + i * 3, box.y);
  assert.strictEqual(await t.page.evaluate(() => document.getElementById('cm').classList.contains('on')), true, 'the sheet stays open');
  const ring = () => t.page.evaluate(() => { const a = document.activeElement, c = getComputedStyle(a); return { on: a !== document.body, width: c.outlineStyle !== 'none' ? parseFloat(c.outlineWidth) : 0, mark: document.documentElement.classList.contains('kfocus') }; });
  for (let i = 0; i < 2; i++) {
    await t.page.keyboard.press('Tab');
    const r = await ring();
    assert.ok(r.on && r.width >= 1 && r.mark, 'Tab ' + (i + 1) + ': ' + JSON.stringify(r));
  }
  await t.page.mouse.click(box.x, box.y);
  assert.strictEqual((await ring()).mark, false);
  assert.strictEqual(await t.page.evaluate(() => document.getElementById('cm').classList.contains('on')), true);
  await t.clean();
});

// Where the focus is: the id of the dialog or sheet holding it ('' for none), whether it shows,
// and whether it draws a ring.
const where = (t) => t.page.evaluate(() => {
  const a = document.activeElement;
  if (!a || a === document.body) return { layer: '', id: '', shown: false, ring: false };
  const layer = a.closest('#wz, #sm, #cm, #dm, #nm, #am, .kdlg, #panel, #swpop, #gpop');
  const r = a.getBoundingClientRect(), c = getComputedStyle(a);
  const ring = c.outlineStyle !== 'none' && parseFloat(c.outlineWidth) >= 1;
  const x = Math.min(Math.max(r.left + 2, 0), innerWidth - 1), y = Math.min(Math.max(r.top + r.height / 2, 0), innerHeight - 1);
  const hit = document.elementFromPoint(x, y);
  return { layer: layer ? (layer.classList.contains('kdlg') ? 'kdlg' : layer.id) : '', id: a.id || a.getAttribute('data-w') || a.textContent.trim().slice(0, 30), shown: r.width > 0 && r.height > 0 && r.bottom > 0 && r.top < innerHeight && r.right > 0 && r.left < innerWidth && !!hit && (hit === a || a.contains(hit) || hit.contains(a)), ring };
});
// Tab (or Shift+Tab) n times: every stop is in the layer, shows and draws its ring.
async function staysIn(t, layer, n, shift) {
  const out = [];
  for (let i = 0; i < n; i++) {
    await t.page.keyboard.press(shift ? 'Shift+Tab' : 'Tab');
    const w = await where(t);
    if (w.layer !== layer || !w.shown || !w.ring) out.push(`${shift ? 'Shift+' : ''}Tab ${i + 1}: ${JSON.stringify(w)}`);
  }
  assert.deepStrictEqual(out, [], `every Tab stop inside ${layer}, shown with its ring`);
}
async function tabTo(t, id, max) {
  for (let i = 0; i < max; i++) {
    await t.page.keyboard.press('Tab');
    if ((await where(t)).id === id) return i + 1;
  }
  assert.fail(`${id} not reached in ${max} Tab stops`);
}
async function ask(t, words) {
  await t.page.keyboard.press('Control+/');
  await t.page.keyboard.type(words);
  await t.page.waitForSelector('#palette:not([hidden]) [aria-selected="true"], #palette:not([hidden]) .on');
  await t.page.keyboard.press('Enter');
}
const tipShown = (t) => t.page.evaluate(() => { const k = document.getElementById('kinfo'); return !!k && !k.hidden; });

test('a day by keys alone: past the sidebar to the Crawl button, New Crawl to Start Crawl, the Crawl menu, the grid and its inspector, All Flags and a check, Export, Settings; each dialog holds the focus and gives it back', async () => {
  let t = await opened('overview');
  await t.page.setViewportSize({ width: 1440, height: 900 });
  // The first Tab stop shows and leads past the sidebar; the Crawl button a few stops on.
  await t.page.evaluate(() => { document.activeElement.blur(); window.scrollTo(0, 0); });
  await t.page.keyboard.press('Tab');
  assert.deepStrictEqual(await where(t), { layer: '', id: 'skip', shown: true, ring: true });
  assert.strictEqual(await t.page.textContent('#skip'), 'Skip to the Screen');
  await t.page.keyboard.press('Enter');
  assert.ok(await tabTo(t, 'b-recrawl', 8) <= 8);

  // The Crawl menu's Re-Crawl: Review with Start Crawl focused and ringed; Tab stays in the sheet;
  // Escape closes it and gives the focus back to the Crawl button.
  await t.page.keyboard.press('Enter');
  await t.page.waitForSelector('#kmenu');
  for (let i = 0; i < 20 && !/^menu:Re-Crawl /.test(await focused(t)); i++) await t.page.keyboard.press('ArrowDown');
  await t.page.keyboard.press('Enter');
  await t.page.waitForFunction(() => { const s = document.querySelector('.wz-stage h2'); return s && s.textContent === 'Review'; });
  assert.deepStrictEqual(await where(t), { layer: 'wz', id: 'wz-main', shown: true, ring: true });
  await staysIn(t, 'wz', 12);
  await staysIn(t, 'wz', 12, true);
  await t.page.keyboard.press('Escape');
  assert.strictEqual(await t.page.evaluate(() => document.getElementById('wz').hidden), true, 'one Escape closes it');
  assert.strictEqual((await where(t)).id, 'b-recrawl', 'the focus is back on the Crawl button');

  // Ctrl+N from a sidebar row with a tile's explanation showing: the wizard takes the focus, the
  // explanation behind it goes, nothing behind it takes the focus or a click, and Escape once closes it.
  await t.page.focus('#nav [data-sec="overview"]');
  await t.page.focus('main.content .kinfo >> nth=0');
  assert.strictEqual(await tipShown(t), true);
  await t.page.keyboard.press('Control+n');
  await t.page.waitForSelector('#wz:not([hidden]) .wz-sheet');
  assert.strictEqual((await where(t)).layer, 'wz', 'the wizard has the focus');
  assert.strictEqual(await tipShown(t), false, 'no explanation of the page behind over the wizard');
  assert.deepStrictEqual(await t.page.evaluate(() => ['aside.side', '#toolbar', 'main.content'].map((s) => document.querySelector(s).inert)), [true, true, true]);
  await staysIn(t, 'wz', 40);
  await staysIn(t, 'wz', 10, true);
  // Continue and the typed address carry the wizard to Review and Start Crawl, by keys.
  await t.page.evaluate(() => document.getElementById('wz').focus());
  assert.ok(await tabTo(t, 'wz-main', 40));
  for (let i = 0; i < 3 && !(await t.page.$('#wz-start')); i++) await t.page.keyboard.press('Enter');
  await t.page.waitForSelector('#wz-start');
  assert.strictEqual((await where(t)).id, 'wz-start', 'Start URL takes the caret');
  await t.page.keyboard.type('example.com');
  await t.page.waitForFunction(() => { const s = VekraWizard._state(); return s && s.info && !s.info.loading; });
  // A changed wizard asks before it closes: the question takes the focus, Escape closes only it.
  await t.page.keyboard.press('Escape');
  await t.page.waitForSelector('#wzdiscard');
  assert.strictEqual((await where(t)).layer, 'kdlg');
  await staysIn(t, 'kdlg', 4);
  await t.page.keyboard.press('Escape');
  assert.strictEqual(await t.page.$('#wzdiscard'), null);
  assert.deepStrictEqual([(await where(t)).layer, (await where(t)).id], ['wz', 'wz-start'], 'the focus is back in the wizard');
  for (let i = 0; i < 8 && (await t.page.textContent('#wz-main')) !== 'Start Crawl'; i++) {
    await t.page.focus('#wz-main');
    await t.page.keyboard.press('Enter');
  }
  assert.strictEqual((await where(t)).id, 'wz-main');
  await t.page.keyboard.press('Enter');
  await t.page.waitForFunction(() => window.__VEKRA_FAKE__.calls('run_job').length === 1);
  assert.strictEqual(await t.page.evaluate(() => document.getElementById('wz').hidden), true);
  assert.deepStrictEqual(await t.page.evaluate(() => ['aside.side', '#toolbar', 'main.content'].map((s) => document.querySelector(s).inert)), [false, false, false], 'the page is live again');

  await t.clean();
  // The rest of the day in a window with the crawl open and none running.
  t = await opened('overview');
  await t.page.setViewportSize({ width: 1440, height: 900 });

  // Ctrl+N over Connections puts the wizard in front of the sheet.
  await ask(t, 'Connections');
  await t.page.waitForSelector('#cm.on');
  assert.strictEqual((await where(t)).layer, 'cm');
  await staysIn(t, 'cm', 6);
  const opener = (await where(t)).id;
  await t.page.keyboard.press('Control+n');
  await t.page.waitForSelector('#wz:not([hidden]) .wz-sheet');
  const front = await t.page.evaluate(() => { const b = document.querySelector('#wz .wz-sheet').getBoundingClientRect(); const e = document.elementFromPoint(b.left + b.width / 2, b.top + 20); return !!e && !!e.closest('#wz'); });
  assert.strictEqual(front, true, 'the wizard lies over the Connections sheet');
  assert.strictEqual((await where(t)).layer, 'wz');
  await t.page.keyboard.press('Escape');
  assert.deepStrictEqual([(await where(t)).layer, (await where(t)).id], ['cm', opener], 'back in the sheet, on what opened the wizard');
  await t.page.keyboard.press('Escape');
  assert.strictEqual(await t.page.evaluate(() => document.getElementById('cm').classList.contains('on')), false);

  // The grid and its inspector: the arrows select a row, Escape closes the inspector.
  await ask(t, 'All URLs');
  await t.page.waitForFunction(() => App.section === 'urls');
  await t.page.waitForSelector('#grid table[data-grid] tr.r');
  await t.page.evaluate(() => document.activeElement.blur());
  await t.page.keyboard.press('ArrowDown');
  await t.page.waitForFunction(() => App.sel && App.sel.kind === 'url' && !document.getElementById('detail').hidden);
  await t.page.keyboard.press('ArrowDown');
  await t.page.keyboard.press('Escape');
  await t.page.waitForFunction(() => !App.sel);

  // All Flags and a check, from the finder.
  const check = await t.page.evaluate(() => { const f = (App.data.findings || App.data.checks || [])[0]; return f && (f.title || f.name); });
  await ask(t, check || 'Title');
  await t.page.waitForFunction(() => App.section === 'issues' || /flags|issues/.test(App.section));

  // Export: the sheet takes the focus, keeps Tab, and Escape gives it back to the Export button.
  await t.page.focus('#b-export');
  await t.page.keyboard.press('Enter');
  await t.page.waitForSelector('#kmenu');
  for (let i = 0; i < 20 && (await focused(t)) !== 'menu:Audit Report (PDF)'; i++) await t.page.keyboard.press('ArrowDown');
  await t.page.keyboard.press('Enter');
  await t.page.waitForSelector('#xp-to');
  assert.strictEqual((await where(t)).layer, 'dm');
  await staysIn(t, 'dm', 30);
  await staysIn(t, 'dm', 5, true);
  await t.page.keyboard.press('Escape');
  assert.strictEqual(await t.page.evaluate(() => document.getElementById('dm').classList.contains('on')), false);
  assert.strictEqual((await where(t)).id, 'b-export');

  // Settings by its key: the same, back to where the focus was.
  await t.page.keyboard.press('Control+Comma');
  await t.page.waitForSelector('#sm.on');
  assert.strictEqual((await where(t)).layer, 'sm');
  await staysIn(t, 'sm', 30);
  await t.page.keyboard.press('Escape');
  assert.strictEqual(await t.page.evaluate(() => document.getElementById('sm').classList.contains('on')), false);
  assert.strictEqual((await where(t)).id, 'b-export');
  await t.clean();
});

test('the schedule dialog and a kit dialog hold the focus and give it back; the slid-in sidebar is out of the Tab order while closed', async () => {
  const t = await opened('overview');
  await t.page.focus('#b-export');
  await t.page.evaluate(() => VekraSchedule.open('example.com'));
  await t.page.waitForFunction(() => document.getElementById('dm').getAttribute('data-sheet') === 'schedule');
  assert.strictEqual((await where(t)).layer, 'dm');
  await staysIn(t, 'dm', 15);
  await t.page.keyboard.press('Escape');
  assert.strictEqual((await where(t)).id, 'b-export');
  await t.page.evaluate(() => { window.__d = K.dialog({ title: 'T', body: '<p>Text</p>', actions: '<button type="button" class="btn" data-kclose>Close</button><button type="button" class="btn go">Go</button>' }); });
  assert.deepStrictEqual(await where(t), { layer: 'kdlg', id: 'Go', shown: true, ring: true });
  await staysIn(t, 'kdlg', 3);
  await t.page.keyboard.press('Escape');
  assert.strictEqual(await t.page.$('.kdlg'), null);
  assert.strictEqual((await where(t)).id, 'b-export');
  // At 1,024 px the sidebar stands out of the window until the menu button slides it in.
  await t.page.setViewportSize({ width: 1024, height: 700 });
  await t.page.waitForFunction(() => getComputedStyle(document.querySelector('aside.side')).visibility === 'hidden');
  await t.page.evaluate(() => document.activeElement.blur());
  const stops = [];
  for (let i = 0; i < 4; i++) { await t.page.keyboard.press('Tab'); stops.push(await where(t)); }
  assert.deepStrictEqual(stops.filter((w) => !w.shown || !w.ring), [], 'the first Tab stops land on what shows');
  await t.clean();
});

// Every pop-up and sheet, opened from the Export button or its own: the focus goes in; Tab and
// Shift+Tab go round inside, Shift+Tab at the first stop reaching the last at once, from a Tab stop or
// from a focused part that is none (the sheet's heading); Escape gives the focus back to the button.
const POPUPS = [
  ['the property switcher', 'swpop', (t) => t.page.keyboard.press('Control+k')],
  // Opened from the Ask box: the focus goes back to the box.
  ['Connections from the Ask palette', 'cm', (t) => ask(t, 'Connections'), null, 'ask'],
  ['Settings', 'sm', (t) => t.page.keyboard.press('Control+Comma')],
  ['the export sheet', 'dm', async (t) => {
    await t.page.keyboard.press('Enter');
    await t.page.waitForSelector('#kmenu');
    for (let i = 0; i < 20 && (await focused(t)) !== 'menu:Audit Report (PDF)'; i++) await t.page.keyboard.press('ArrowDown');
    await t.page.keyboard.press('Enter');
    await t.page.waitForSelector('#xp-to');
  }],
  ['the New Crawl wizard', 'wz', (t) => t.page.keyboard.press('Control+n')],
  ['the schedule sheet', 'dm', (t) => t.page.evaluate(() => VekraSchedule.open('example.com'))],
  ['a kit dialog', 'kdlg', (t) => t.page.evaluate(() => { K.dialog({ title: 'T', body: '<p>Text</p>', actions: '<button type="button" class="btn" data-kclose>Close</button><button type="button" class="btn go">Go</button>' }); })],
  // The grid's own pop-ups, opened from their buttons: the focus goes back there.
  ['the grid\'s Filter pop-up', 'gpop', (t) => t.page.keyboard.press('Enter'), '#grid [data-gfilter]'],
  ['the grid\'s Columns pop-up', 'gpop', (t) => t.page.keyboard.press('Enter'), '#grid [data-gcols]'],
];
test('every pop-up and sheet holds Tab inside, wraps Shift+Tab at once and gives the focus back to its opener on Escape', async () => {
  const t = await opened('overview');
  await t.page.setViewportSize({ width: 1440, height: 900 });
  const bad = [];
  for (const [name, layer, open, from, returns] of POPUPS) {
    if (from) {
      await t.page.evaluate(() => VekraShell.go('urls'));
      await t.page.waitForSelector(from);
    }
    await t.page.focus(from || '#b-export');
    const opener = returns || await t.page.evaluate(() => { const a = document.activeElement; return a.id || a.textContent.trim().slice(0, 30); });
    await open(t);
    await t.page.waitForFunction(() => !!K.modal.top() || !document.getElementById('swpop').hidden || !!document.querySelector('#gpop:not([hidden])'));
    const w = await where(t);
    if (w.layer !== layer || !(await t.page.evaluate(() => !!K.modal.top()))) { bad.push(`${name}: opens as no layer, with the focus on ${JSON.stringify(w)}`); await t.page.keyboard.press('Escape'); continue; }
    const n = await t.page.evaluate(() => K.tabStops(K.modal.top() || document.querySelector('#gpop:not([hidden])') || document.getElementById('swpop')).length);
    await staysIn(t, layer, n + 2);
    await staysIn(t, layer, n + 2, true);
    const wraps = await t.page.evaluate(() => { const s = K.tabStops(K.modal.top()); s[0].focus(); return s.length; });
    await t.page.keyboard.press('Shift+Tab');
    if (!(await t.page.evaluate((k) => K.tabStops(K.modal.top()).indexOf(document.activeElement) === k - 1, wraps))) bad.push(`${name}: Shift+Tab at the first stop lands on ${JSON.stringify(await where(t))}`);
    await t.page.evaluate(() => { const h = K.modal.top().querySelector('h1, h2, h3, h4, [role="dialog"]') || K.modal.top(); h.setAttribute('tabindex', '-1'); h.focus(); });
    await t.page.keyboard.press('Shift+Tab');
    if ((await where(t)).layer !== layer) bad.push(`${name}: Shift+Tab from its heading lands on ${JSON.stringify(await where(t))}`);
    await t.page.keyboard.press('Escape');
    await t.page.waitForFunction(() => !K.modal.top() && document.getElementById('swpop').hidden && !document.querySelector('#gpop:not([hidden])'));
    const back = await where(t);
    if (back.id !== opener) bad.push(`${name}: Escape leaves the focus on ${JSON.stringify(back)}`);
    if (back.id === 'ask' && await t.page.evaluate(() => !document.getElementById('palette').hidden)) bad.push(`${name}: the focus given back opens the Ask box's list`);
  }
  assert.deepStrictEqual(bad, []);
  await t.clean();
});

// Shift+Tab as WebKitGTK sends it: the key "Unidentified" (the toolkit's ISO_Left_Tab), the code
// and key code of Tab. Pressed at each pop-up's first control, it goes round inside at once; after
// the focus strayed onto the page behind a light pop-up, Escape still gives it back to the opener.
async function webkitShiftTab(t) {
  return t.page.evaluate(() => {
    const e = new KeyboardEvent('keydown', { key: 'Unidentified', code: 'Tab', shiftKey: true, bubbles: true, cancelable: true });
    Object.defineProperty(e, 'keyCode', { get: () => 9 });
    (document.activeElement || document.body).dispatchEvent(e);
    return e.defaultPrevented;
  });
}
test('each pop-up and sheet takes WebKit\'s Shift+Tab from its first control round inside, and Escape after a stray focus gives it back to its opener', async () => {
  const t = await opened('overview');
  await t.page.setViewportSize({ width: 1440, height: 900 });
  const bad = [];
  for (const [name, layer, open, from, returns] of POPUPS) {
    if (from) {
      await t.page.evaluate(() => VekraShell.go('urls'));
      await t.page.waitForSelector(from);
    }
    await t.page.focus(from || '#b-export');
    const opener = returns || await t.page.evaluate(() => { const a = document.activeElement; return a.id || a.textContent.trim().slice(0, 30); });
    await open(t);
    await t.page.waitForFunction(() => !!K.modal.top());
    const n = await t.page.evaluate(() => { const s = K.tabStops(K.modal.top()); s[0].focus(); return s.length; });
    const taken = await webkitShiftTab(t);
    const at = await t.page.evaluate(() => K.tabStops(K.modal.top()).indexOf(document.activeElement));
    if (!taken || at !== n - 1) bad.push(`${name}: WebKit's Shift+Tab at the first control lands on ${JSON.stringify(await where(t))}`);
    // A light pop-up leaves the page live: the focus may stray onto it (a click there); Escape gives it back.
    const light = await t.page.evaluate(() => { const top = K.modal.top(); const b = document.getElementById('b-export'); if (!b.inert && !b.closest('[inert]')) { b.focus(); return document.activeElement === b; } return false; });
    await t.page.keyboard.press('Escape');
    await t.page.waitForFunction(() => !K.modal.top() && document.getElementById('swpop').hidden && !document.querySelector('#gpop:not([hidden])'));
    const back = await where(t);
    if (back.id !== opener && !(light && opener === 'b-export')) bad.push(`${name}${light ? ' after a stray focus' : ''}: Escape leaves the focus on ${JSON.stringify(back)}`);
  }
  assert.deepStrictEqual(bad, []);
  await t.clean();
});

test('the Help menu closes when Tab or Shift+Tab leaves it; Keyboard Shortcuts chosen there gives the focus back to Help on Escape', async () => {
  const t = await opened('overview');
  const shut = () => t.page.evaluate(() => document.getElementById('helpmenu').hidden);
  // Shift+Tab passes the Help button on its way to the sidebar.
  for (const key of ['Tab', 'Shift+Tab']) {
    await t.page.click('#b-help');
    await t.page.waitForSelector('#helpmenu:not([hidden])');
    const items = await t.page.$$eval('#helpmenu [data-help]:not(:disabled)', (b) => b.length);
    const walked = [];
    for (let i = 0; i < items + 2 && !(await shut()); i++) {
      await t.page.keyboard.press(key);
      // The menu is closed a task after the focus moved.
      await t.page.evaluate(() => new Promise((resolve) => setTimeout(resolve, 0)));
      walked.push((await where(t)).id);
    }
    assert.strictEqual(await shut(), true, key + ' out of the menu closes it, by ' + walked.join(', '));
  }
  await t.page.click('#b-help');
  await t.page.click('#helpmenu [data-help="shortcuts"]');
  await t.page.waitForSelector('.kdlg');
  await t.page.keyboard.press('Escape');
  assert.strictEqual((await where(t)).id, 'b-help');
  await t.clean();
});

test('the wizard opened with Ctrl+N from the Settings button, and from inside Settings, gives the focus back on Escape', async () => {
  const t = await opened('overview');
  await t.page.focus('#b-settings');
  await t.page.keyboard.press('Control+n');
  await t.page.waitForFunction(() => K.modal.top() && K.modal.top().id === 'wz');
  await t.page.keyboard.press('Escape');
  await t.page.waitForFunction(() => !K.modal.top());
  assert.strictEqual((await where(t)).id, 'b-settings');
  // Opened over Settings, whose sheet is gone by the time the wizard closes: the focus goes back to
  // what opened Settings.
  await t.page.focus('#b-settings');
  await t.page.keyboard.press('Control+Comma');
  await t.page.waitForFunction(() => K.modal.top() && K.modal.top().id === 'sm');
  await t.page.keyboard.press('Control+n');
  await t.page.waitForFunction(() => K.modal.top() && K.modal.top().id === 'wz');
  await t.page.evaluate(() => { const s = document.getElementById('sm'); if (s && K.modal.isOpen(s)) K.modal.close(s); });
  await t.page.keyboard.press('Escape');
  await t.page.waitForFunction(() => !K.modal.top());
  assert.notStrictEqual((await where(t)).id, '', 'the focus lands on something');
  await t.clean();
});

test('the Ask palette by keys: Escape shuts its list, a second Escape leaves the box for what had the focus before', async () => {
  const t = await opened('overview');
  await t.page.focus('#b-export');
  await t.page.keyboard.press('Control+/');
  await t.page.waitForSelector('#palette:not([hidden])');
  await t.page.keyboard.press('Escape');
  assert.deepStrictEqual(await t.page.evaluate(() => [document.getElementById('palette').hidden, document.activeElement.id]), [true, 'ask']);
  await t.page.keyboard.press('Escape');
  assert.strictEqual((await where(t)).id, 'b-export');
  await t.clean();
});
