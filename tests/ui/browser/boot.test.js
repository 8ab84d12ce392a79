'use strict';
// The main page boots to its skeleton, with and without the optional scripts;
// fold boxes, the preferences mirror and its restore, and the Appearance sheet.
const { test, before, after } = require('node:test');
const assert = require('assert');
const h = require('./harness');

let B;
before(async () => { B = await h.open(); });
after(async () => { if (B) await B.close(); });

const answers = { sites: h.SITES };
const store = { 'prefs get': { prefs: {}, backups: [] }, 'prefs put': { ok: true }, 'companion send': { ok: true } };

test('the main page boots to its skeleton: Idle, the version, Text 100%, the catalogue read into App.sites', async () => {
  const t = await B.page({ config: { answers, store } });
  await t.page.goto(B.base + '/');
  await t.page.waitForFunction(() => App.loaded);
  assert.strictEqual(await t.page.textContent('#st-mode'), 'Idle');
  await t.page.waitForFunction(() => document.getElementById('st-ver').textContent === 'v0.10.99');
  assert.strictEqual(await t.page.textContent('#ts-val'), 'Text 100%');
  assert.strictEqual(await t.page.title(), 'Vekra SEO Platform');
  assert.deepStrictEqual(await t.page.evaluate(() => App.sites.map((s) => s.host)), ['example.com', 'shop.example.org']);
  assert.strictEqual(await t.page.evaluate(() => localStorage.getItem('vekra-section')), 'home');
  assert.ok(await t.page.$('#st-log'), 'the Crawler Log button is added');
  assert.strictEqual(await t.page.getAttribute('#b-settings', 'title'), 'Settings (Ctrl+,)', 'the Linux wording reaches attributes');
  assert.strictEqual(await t.page.textContent('#ask-kbd'), 'Ctrl /');
  await t.page.keyboard.press('Control+n');
  assert.strictEqual(await t.page.evaluate(() => !document.getElementById('wz').hidden && !!document.querySelector('#wz .wz-head')), true, 'Ctrl+N opens the New Crawl wizard');
  await t.page.keyboard.press('Escape');
  assert.strictEqual(await t.page.evaluate(() => document.getElementById('wz').hidden), true, 'Escape closes it, nothing changed');
  await t.page.keyboard.press('Control+Comma');
  assert.strictEqual(await t.page.evaluate(() => document.getElementById('sm').classList.contains('on')), true, 'Ctrl+, opens the Settings sheet');
  await t.page.keyboard.press('Escape');
  assert.strictEqual(await t.page.evaluate(() => document.querySelector('#st-many').nextElementSibling.id), 'st-mode');
  await h.shot(t.page, 'main-page');
  const core = await t.page.evaluate(() => {
    const before = drawGrid;
    let wrapped = 0;
    window.drawGrid = function () { wrapped++; return before.apply(this, arguments); };
    App.section = 'urls';
    drawAll();
    App.live = { run: 'r', paused: false };
    App.browse = true;
    const browsing = { live: App.live, any: anyCrawl() };
    App.browse = false;
    const back = App.live && App.live.run;
    App.live = null;
    return { wrapped, browsing, back, pct: [pct(0, 0), pct(1, 300), pct(0, 5), pct(2, 3)], n: [n(1234567), n(''), n('<b>')] };
  });
  assert.strictEqual(core.wrapped, 1, 'the core redraw reaches a later wrapper of drawGrid');
  assert.deepStrictEqual(core.browsing, { live: null, any: true }, 'while browsing App.live is none, anyCrawl still true');
  assert.strictEqual(core.back, 'r');
  assert.deepStrictEqual(core.pct, ['', '<1%', '0%', '67%']);
  assert.deepStrictEqual(core.n, ['1,234,567', '', '&lt;b&gt;']);
  await t.clean();
});

test('with every optional script removed the core still draws the grid, the detail pane and the status bar', async () => {
  const drop = ['prefs.js', 'platform.js', 'themes.js', 'i18n.js', 'design.js', 'vendor/qrcode.js', 'codes.js', 'info.js', 'views.js', 'cols.js', 'needs.js',
    'needs-map.js', 'library-map.js', 'shell.js'];
  const t = await B.page({ config: { answers, store }, drop });
  await t.page.goto(B.base + '/');
  await t.page.waitForFunction(() => App.loaded);
  assert.strictEqual(await t.page.evaluate(() => typeof VekraLang + typeof VekraDesign + typeof VekraPrefs), 'undefinedundefinedundefined');
  assert.match(await t.page.textContent('#grid'), /Choose a property/i);
  assert.strictEqual(await t.page.textContent('#st-mode'), 'Idle');
  assert.ok(await t.page.$('#dview'));
  await t.clean();
});

test('a failed catalogue read shows its last line in the grid; outside the shell the page still loads', async () => {
  const t = await B.page({ config: { answers: { sites: { error: 'Traceback\nvekra: the crawls folder is not readable' } }, store } });
  await t.page.goto(B.base + '/');
  await t.page.waitForFunction(() => App.loaded);
  assert.strictEqual(await t.page.textContent('#grid .kerr'), 'vekra: the crawls folder is not readable');
  await t.clean();
  const u = await B.page({ noShell: true });
  await u.page.goto(B.base + '/');
  await u.page.waitForFunction(() => App.loaded);
  assert.match(await u.page.textContent('#grid'), /desktop program is not available/);
  assert.strictEqual(await u.page.evaluate(() => typeof VekraPrefs), 'undefined');
  await u.clean();
});

test('a fold box folded by the user stays folded after a reload', async () => {
  const t = await B.page({ config: { answers, store } });
  const box = () => t.page.evaluate(() => {
    // A container of its own, shown whatever screen the page opens on.
    document.getElementById('toast').insertAdjacentHTML('beforebegin', '<div class="kfoldbox" id="fb"><button type="button" data-kfold="crawlinfo">' + K.chevron('down') + 'Crawl</button><div class="kfoldbody">x</div></div>');
  });
  const chevron = () => t.page.evaluate(() => { const d = document.querySelector('[data-kfold] .kchev path').getAttribute('d'); return d === K.chevron('right').match(/d="([^"]+)"/)[1] ? 'right' : 'down'; });
  await t.page.goto(B.base + '/');
  await box();
  await t.page.click('[data-kfold]');
  assert.strictEqual(await t.page.evaluate(() => localStorage.getItem('vekra-fold-crawlinfo')), '0');
  assert.strictEqual(await chevron(), 'right', 'the chevron turns as the box folds');
  await t.page.reload();
  await box();
  await t.page.waitForFunction(() => document.getElementById('fb').classList.contains('folded'));
  assert.strictEqual(await t.page.getAttribute('[data-kfold]', 'aria-expanded'), 'false');
  assert.strictEqual(await chevron(), 'right', 'and is drawn turned after the reload');
  await t.page.click('[data-kfold]');
  assert.strictEqual(await chevron(), 'down');
  await t.clean();
});

test('restore: 2 keys here and 60 in the engine reload once, then the mirror writes the full set back', async () => {
  const theirs = {};
  for (let i = 0; i < 60; i++) theirs['vekra-k' + i] = 'v' + i;
  const t = await B.page({ config: { answers, store: { ...store, 'prefs get': { prefs: theirs } } }, storage: { 'vekra-id': 'abcdefgh12345678', 'vekra-section': 'home' } });
  await t.context.addInitScript(() => { sessionStorage.setItem('boots', String(Number(sessionStorage.getItem('boots') || 0) + 1)); });
  await t.page.goto(B.base + '/');
  await t.page.waitForFunction(() => sessionStorage.getItem('vekra-restored') === '1' && document.readyState === 'complete' && window.App && App.loaded);
  await t.page.waitForFunction(() => window.__VEKRA_FAKE__.calls('store').some((c) => c.args.action === 'put'), null, { timeout: 5000 });
  assert.strictEqual(await t.page.evaluate(() => sessionStorage.getItem('boots')), '2', 'one reload after the restore');
  const put = await t.page.evaluate(() => window.__VEKRA_FAKE__.calls('store').filter((c) => c.args.action === 'put'));
  assert.strictEqual(put.length, 1);
  const sent = JSON.parse(put[0].args.input);
  assert.strictEqual(sent.version, '0.10.99');
  assert.ok(Object.keys(sent.prefs).length >= 62, 'the restored keys and the page\'s own');
  assert.strictEqual(sent.prefs['vekra-k59'], 'v59');
  assert.strictEqual(put[0].args.arg, '');
  await t.clean();
});

test('restore: with 2 keys in the engine there is no restore and the mirror writes the page\'s keys', async () => {
  const t = await B.page({ config: { answers, store: { ...store, 'prefs get': { prefs: { 'vekra-a': '1', 'vekra-b': '2' } } } }, storage: { 'vekra-id': 'abcdefgh12345678', 'vekra-section': 'home' } });
  await t.page.goto(B.base + '/');
  await t.page.waitForFunction(() => window.__VEKRA_FAKE__.calls('store').some((c) => c.args.action === 'put'), null, { timeout: 5000 });
  assert.strictEqual(await t.page.evaluate(() => sessionStorage.getItem('vekra-restored')), null);
  const sent = JSON.parse(await t.page.evaluate(() => window.__VEKRA_FAKE__.calls('store').find((c) => c.args.action === 'put').args.input));
  assert.strictEqual(sent.prefs['vekra-a'], undefined);
  assert.strictEqual(sent.prefs['vekra-id'], 'abcdefgh12345678');
  await t.clean();
});

test('ten writes within 500 ms send one prefs put, 800 ms after the last, on the page\'s clock; other keys do not arm it', async () => {
  const t = await B.page({ config: { answers, store: { ...store, 'prefs get': { error: 'no preferences file' } } }, clock: true });
  await t.page.goto(B.base + '/');
  await t.page.clock.pauseAt(new Date('2026-10-27T13:35:00-05:00')); // time moves only when the test moves it
  await t.page.clock.runFor(2000);
  assert.strictEqual(await t.page.evaluate(() => window.__VEKRA_FAKE__.calls('store').filter((c) => c.args.cmd === 'companion').length), 1,
    'the companion ping 60 s after load');
  const puts = () => t.page.evaluate(() => window.__VEKRA_FAKE__.calls('store').filter((c) => c.args.action === 'put').length);
  const before = await puts();
  await t.page.evaluate(() => localStorage.setItem('other-key', 'x'));
  await t.page.clock.runFor(1000);
  assert.strictEqual(await puts(), before, 'a key that does not begin with vekra arms nothing');
  for (let i = 0; i < 10; i++) {
    await t.page.evaluate((i) => localStorage.setItem('vekra-w' + i, String(i)), i);
    await t.page.clock.runFor(50);
  }
  await t.page.clock.runFor(749);
  assert.strictEqual(await puts(), before, 'nothing before 800 ms after the last write');
  await t.page.clock.runFor(2);
  assert.strictEqual(await puts(), before + 1);
  await t.page.evaluate(() => localStorage.removeItem('vekra-w0'));
  await t.page.clock.runFor(801);
  assert.strictEqual(await puts(), before + 2, 'a removal arms the mirror too');
  await t.clean();
});

test('a look and mode chosen in the Appearance sheet apply at once and survive a reload; text size runs from 80 to 150 %', async () => {
  const t = await B.page({ config: { answers, store } });
  await t.page.goto(B.base + '/');
  await t.page.evaluate(() => VekraDesign.open());
  await t.page.click('[data-dz-mode="dark"]');
  await t.page.click('[data-dz-look="terminal"]');
  const read = () => t.page.evaluate(() => ({ theme: document.documentElement.dataset.theme, look: document.documentElement.dataset.look,
    bg: getComputedStyle(document.documentElement).getPropertyValue('--bg').trim(), radius: getComputedStyle(document.documentElement).getPropertyValue('--radius').trim() }));
  assert.deepStrictEqual(await read(), { theme: 'dark', look: 'terminal', bg: '#000000', radius: '0px' });
  assert.ok(await t.page.$('[data-dz-undo]'), 'Undo offered once the choice differs');
  await t.page.keyboard.press('Escape');
  assert.strictEqual(await t.page.evaluate(() => document.getElementById('dm').classList.contains('on')), false);
  await t.page.reload();
  assert.deepStrictEqual(await read(), { theme: 'dark', look: 'terminal', bg: '#000000', radius: '0px' });
  for (let i = 0; i < 8; i++) await t.page.click('#ts-minus', { force: true });
  assert.strictEqual(await t.page.textContent('#ts-val'), 'Text 80%');
  assert.strictEqual(await t.page.isDisabled('#ts-minus'), true);
  await t.page.keyboard.press('Control+0');
  assert.strictEqual(await t.page.textContent('#ts-val'), 'Text 100%');
  for (let i = 0; i < 8; i++) await t.page.keyboard.press('Control+Equal');
  assert.strictEqual(await t.page.textContent('#ts-val'), 'Text 150%');
  assert.strictEqual(await t.page.isDisabled('#ts-plus'), true);
  assert.strictEqual(await t.page.evaluate(() => localStorage.getItem('vekra-zoom')), '1.5');
  await t.clean();
});

test('in System mode the look follows the system into dark at once; an accent and Undo; the sheet closes on its backdrop', async () => {
  const t = await B.page({ config: { answers, store } });
  await t.page.goto(B.base + '/');
  const root = () => t.page.evaluate(() => { const s = getComputedStyle(document.documentElement); return [document.documentElement.dataset.theme, s.getPropertyValue('--bg').trim(), s.getPropertyValue('--mint').trim()]; });
  assert.deepStrictEqual(await root(), ['light', 'rgba(255,255,255,.24)', '#5B4BDB'], 'Vekra Marble, light');
  await t.page.emulateMedia({ colorScheme: 'dark' });
  await t.page.waitForFunction(() => document.documentElement.dataset.theme === 'dark');
  assert.deepStrictEqual(await root(), ['dark', 'rgba(12,9,34,.34)', '#4FE8B0']);
  await t.page.evaluate(() => VekraDesign.open());
  await t.page.click('[data-dz-accent="plum"]');
  assert.deepStrictEqual((await root()).slice(2), ['#C38BF0'], 'the accent in its dark colour');
  await t.page.click('[data-dz-undo]');
  assert.deepStrictEqual(await root(), ['dark', 'rgba(12,9,34,.34)', '#4FE8B0']);
  assert.strictEqual(await t.page.$('[data-dz-undo]'), null, 'nothing left to undo');
  await t.page.mouse.click(5, 450);
  assert.strictEqual(await t.page.evaluate(() => document.getElementById('dm').classList.contains('on')), false);
  await t.clean();
});

test('a recorded crawl transcript replays with its timing: lines before the run_job answer reach the job first, in order', async () => {
  const t = await B.page({ config: { answers, store, jobs: { crawl: h.fixture('crawl-job') } } });
  await t.page.goto(B.base + '/');
  const got = await t.page.evaluate(async () => {
    const lines = [];
    let idAt = null;
    const end = await engine.crawl({ url: 'https://www.example.com/', rps: 2, max: 20 }, (l) => lines.push(l), () => { idAt = lines.length; });
    return { lines, idAt, end, current: engine.current() };
  });
  assert.strictEqual(got.idAt, 0, 'the identifier comes before any line is handed on');
  assert.deepStrictEqual(got.lines, ['@STEP crawl 1/4 Fetching', '@URL 200 https://www.example.com/ 12345 80', '@URL 404 https://www.example.com/gone 512 20', '@STEP checks 3/4 Running checks']);
  assert.deepStrictEqual(got.end, { id: 1, ok: true, result: { run: 'example.com-20261027-1333', urls: 2 }, error: null });
  assert.strictEqual(got.current, null);
  const call = await t.page.evaluate(() => window.__VEKRA_FAKE__.calls('run_job')[0].args);
  assert.deepStrictEqual(call, { kind: 'crawl', args: ['https://www.example.com/', '--rps', '2', '--max', '20'] });
  await t.clean();
});

test('a refused preferences restore rejects with the engine\'s text and leaves local storage as it was', async () => {
  const t = await B.page({ config: { answers, store: { ...store, 'prefs restore': { error: 'no such copy: prefs-2026-01-01.json' } } } });
  await t.page.goto(B.base + '/');
  await t.page.evaluate(() => localStorage.setItem('vekra-keep', 'yes'));
  const err = await t.page.evaluate(() => VekraPrefs.restore('prefs-2026-01-01.json').then(() => 'restored', (e) => String(e)));
  assert.strictEqual(err, 'no such copy: prefs-2026-01-01.json');
  assert.strictEqual(await t.page.evaluate(() => localStorage.getItem('vekra-keep')), 'yes');
  await t.clean();
});

// When the catalogue's answer comes against the page's own scripts: a script held back at the
// network until the catalogue is read, or the answer held until after the page is in.
const STARTS = [
  { name: 'before the shell\'s script', hold: 'shell.js' },
  { name: 'between the shell\'s script and Home\'s', hold: 'home.js' },
  { name: 'after Home\'s script, before the page is parsed', hold: 'palette.js' },
  { name: 'after the page is in', late: 1500 },
];
test('the start draws Home once with the catalogue and leaves the leftover-crawl stop and the follow shares until after the first picture', async () => {
  for (const c of STARTS) {
    const late = { $by: 'none', values: { undefined: h.SITES }, delays: { undefined: c.late || 80 } };
    const t = await B.page({ config: { answers: { sites: late }, store: { ...store, 'leftovers stop': { stopped: [] }, 'follow get': { shares: [] } } } });
    // The held script comes once the catalogue is read, so the answer lands where the case says.
    if (c.hold) await t.page.route('**/' + c.hold, async (route) => {
      await t.page.waitForFunction(() => window.App && App.loaded);
      return route.fallback();
    });
    await t.page.addInitScript(() => {
      // Each Home written: what it was written with (the catalogue, the schedules).
      window.__start = { homes: [], calls: null };
      new MutationObserver((list) => {
        for (const m of list) for (const n of m.addedNodes) {
          if (n.nodeType !== 1 || !n.matches('#studio > .home')) continue;
          const text = n.textContent;
          window.__start.homes.push((text.includes('example.com') ? 'catalogue' : 'no catalogue') + (text.includes('Reading Schedules') ? '' : ', schedules'));
        }
      }).observe(document, { childList: true, subtree: true });
      // The shell calls made until two frames after the load.
      window.addEventListener('load', () => requestAnimationFrame(() => requestAnimationFrame(() => {
        window.__start.calls = window.__VEKRA_FAKE__.log.map((x) => (x.cmd === 'store' ? x.args.cmd + ' ' + x.args.action : x.cmd));
      })));
    });
    await t.page.goto(B.base + '/');
    await t.page.waitForFunction(() => window.__start.calls && App.loaded && window.__start.homes.includes('catalogue, schedules'));
    // Every answer is in; the leftover stop comes after the first picture, and a draw it made would show too.
    await t.page.waitForFunction(() => ['leftovers stop', 'follow get'].every((w) => window.__VEKRA_FAKE__.calls('store').some((x) => x.args.cmd + ' ' + x.args.action === w)));
    await t.page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))));
    const start = await t.page.evaluate(() => window.__start);
    assert.deepStrictEqual(start.homes, ['catalogue', 'catalogue, schedules'], c.name + ': Home is written with the catalogue, then again with its schedules, nothing more');
    assert.ok(start.calls.includes('sites') && start.calls.includes('prefs get'), c.name + ': the catalogue and the preferences are read for it: ' + start.calls.join(', '));
    assert.deepStrictEqual(start.calls.filter((x) => x === 'leftovers stop' || x === 'follow get'), [], c.name + ': nothing the first screen does not show is asked before it is drawn');
    await t.clean();
  }
});
