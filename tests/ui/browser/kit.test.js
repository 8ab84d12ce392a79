'use strict';
// The kit's widgets on the gallery page, the fixture language, platform
// wording, dropped files, and the check-lookup notice on the main page.
const { test, before, after } = require('node:test');
const assert = require('assert');
const h = require('./harness');

let B;
before(async () => { B = await h.open(); });
after(async () => { if (B) await B.close(); });

const store = { 'prefs get': { prefs: {} }, 'prefs put': { ok: true }, 'csvfile put': { name: 'pages (1).csv' } };
async function gallery(opts = {}) {
  const t = await B.page({ config: { store, ...(opts.config || {}) }, ...opts });
  await t.page.goto(B.base + '/test/gallery.html');
  await t.page.waitForSelector('#g-t11');
  return t;
}

test('toasts: a failing text is red without a tone, a new toast replaces the old one', async () => {
  const t = await gallery();
  await t.page.click('#g-toast');
  assert.strictEqual(await t.page.getAttribute('#toast', 'class'), 'ktoast on');
  await t.page.click('#g-toast-bad');
  assert.strictEqual(await t.page.getAttribute('#toast', 'class'), 'ktoast on bad');
  assert.strictEqual(await t.page.textContent('#toast'), 'Export failed: disk full');
  await t.clean();
});

test('menu: separators cleaned, danger last, disabled reason shown; Escape closes it; the dialog closes on Escape', async () => {
  const t = await gallery();
  await t.page.click('#g-menu-b');
  const items = await t.page.$$eval('#kmenu > *', (els) => els.map((e) => (e.classList.contains('km-sep') ? '-' : e.textContent)));
  assert.deepStrictEqual(items, ['Crawl', 'Open', '-', 'RenameNot while it runs', '-', 'Delete']);
  assert.strictEqual(await t.page.isDisabled('#kmenu button:nth-of-type(2)'), true);
  await t.page.keyboard.press('Escape');
  assert.strictEqual(await t.page.$('#kmenu'), null);
  await t.page.click('#g-menu-b');
  await t.page.click('#kmenu button >> text=Open');
  assert.strictEqual(await t.page.$('#kmenu'), null, 'a chosen item closes the menu');
  assert.strictEqual(await t.page.textContent('#toast'), 'Opened');
  await t.page.click('#g-dialog');
  assert.strictEqual(await t.page.evaluate(() => document.activeElement.id), 'g-name', 'the first input takes the focus');
  await t.page.keyboard.press('Escape');
  assert.strictEqual(await t.page.$('.kdlg'), null);
  assert.strictEqual(await t.page.getAttribute('body', 'data-closed'), '1');
  await t.clean();
});

test('confirm with "Delete" is true when the translated Delete button is pressed', async () => {
  const t = await gallery({ config: { dialog: 'ok' } });
  await t.page.click('#g-confirm');
  await t.page.waitForSelector('body[data-confirmed]');
  assert.strictEqual(await t.page.getAttribute('body', 'data-confirmed'), 'true');
  const args = await t.page.evaluate(() => window.__VEKRA_FAKE__.calls('dialog.message')[0].args);
  assert.deepStrictEqual(args.buttons, ['Delete', 'Cancel']);
  await t.clean();
  const c = await gallery({ config: { dialog: 'cancel' } });
  await c.page.click('#g-confirm');
  await c.page.waitForSelector('body[data-confirmed]');
  assert.strictEqual(await c.page.getAttribute('body', 'data-confirmed'), 'false');
  await c.clean();
});

test('status codes in text: "returned 503" and "Forbidden (403)" are marked, a year and a text area are not', async () => {
  const t = await gallery();
  await t.page.waitForSelector('#g-codes .kcode');
  assert.strictEqual(await t.page.innerHTML('#g-codes'), 'The server returned <span class="kcode kc5">503</span> twice');
  assert.strictEqual(await t.page.innerHTML('#g-forbidden'), 'Forbidden (<span class="kcode kc4">403</span>) for the bot');
  assert.strictEqual(await t.page.innerHTML('#g-year'), 'in 2025 the site');
  assert.strictEqual(await t.page.$('#g-ta .kcode'), null);
  await t.page.evaluate(() => { const p = document.createElement('p'); p.id = 'g-late'; p.textContent = 'It answers 429 now'; document.body.appendChild(p); });
  await t.page.waitForSelector('#g-late .kc429');
  await t.clean();
});

test('small table: no pager at 10 rows; 11 rows page at 25 and at 10; empty cells last; CSV through the engine; the 48 px grip', async () => {
  const t = await gallery();
  assert.strictEqual(await t.page.$('#g-t10 .kpager'), null);
  assert.strictEqual(await t.page.textContent('#g-t11 .kp-t'), '1-11 / 11 · Page 1 / 1');
  assert.strictEqual(await t.page.$$eval('#g-t11 tbody tr', (r) => r.length), 11);
  const words = () => t.page.$$eval('#g-t11 tbody tr td:nth-child(2)', (c) => c.map((x) => x.textContent));
  assert.strictEqual((await words()).at(-1), '', 'an empty cell is last when sorted descending');
  await t.page.click('#g-t11 [data-ksort="g11|words"]');
  assert.deepStrictEqual((await words()).slice(0, 2), ['100', '200']);
  assert.strictEqual((await words()).at(-1), '', 'and ascending');
  await t.page.click('#g-t11 [data-kper="10"]');
  assert.strictEqual(await t.page.textContent('#g-t11 .kp-t'), '1-10 / 11 · Page 1 / 2');
  await t.page.click('#g-t11 [data-kpg="1"]');
  assert.strictEqual(await t.page.textContent('#g-t11 .kp-t'), '11-11 / 11 · Page 2 / 2');
  assert.strictEqual(await t.page.isDisabled('#g-t11 [data-kpg="1"]'), true);
  await t.page.click('#g-t10 [data-kcsv]');
  await t.page.waitForFunction(() => document.getElementById('toast').textContent.startsWith('Saved to Downloads'));
  assert.strictEqual(await t.page.textContent('#toast'), 'Saved to Downloads: pages (1).csv');
  const put = await t.page.evaluate(() => window.__VEKRA_FAKE__.calls('store').find((c) => c.args.cmd === 'csvfile').args);
  assert.strictEqual(put.arg, 'pages.csv');
  const lines = put.input.split('\n');
  assert.strictEqual(lines[0], 'URL,Words,Title');
  assert.ok(lines.includes('https://www.example.com/page-5,500,"\'=HYPERLINK(""x"")"'), 'a formula cell is defused and quoted');
  assert.ok(lines.includes('https://www.example.com/page-3,,"Page 3, part"'));
  const grip = await t.page.$('#g-t10 th[data-k="words"] .kgrip');
  const box = await grip.boundingBox();
  await t.page.mouse.move(box.x + 2, box.y + box.height / 2);
  await t.page.mouse.down();
  await t.page.mouse.move(box.x - 400, box.y + box.height / 2, { steps: 4 });
  await t.page.mouse.up();
  const widths = JSON.parse(await t.page.evaluate(() => localStorage.getItem('vekra-kcol:g10')));
  assert.strictEqual(widths.words, 48);
  assert.strictEqual(await t.page.$eval('#g-t10 th[data-k="words"]', (th) => Math.round(th.getBoundingClientRect().width)), 48);
  await t.clean();
});

test('the fixture language on: numbers, dates, contexts, attributes and a changed text; back to English reloads', async () => {
  const t = await gallery();
  await t.page.evaluate(() => VekraLang.set('fr'));
  const text = (sel) => t.page.textContent(sel).then((s) => s.replace(/[\u202f\u00a0]/g, ' '));
  assert.strictEqual(await t.page.getAttribute('html', 'lang'), 'fr');
  assert.strictEqual(await text('#g-open-p'), 'Ouvert');
  assert.strictEqual(await text('#g-open-b'), 'Ouvrir');
  assert.strictEqual(await text('#g-period'), 'Période du crawl A : du 3 octobre au 4 novembre.'.replace('octobre', 'octobre 2026').replace('novembre', 'novembre 2026'));
  assert.strictEqual(await text('#g-count'), '1 234 URL');
  assert.strictEqual(await text('#g-zero'), '007');
  assert.strictEqual(await text('#g-step'), 'Vérification');
  // A context key wins inside its marked element (the nearest mark, before the command form); the plain key
  // holds everywhere else and inside a mark that has no key of its own for the text.
  await t.page.evaluate(() => {
    const d = document.createElement('div');
    d.id = 'g-ctx';
    d.innerHTML = '<p>Review</p><div data-i18n="dash"><span>Added</span><div data-i18n="step"><span>Review</span></div></div><p>Added</p>' +
      '<div data-i18n="maplayout"><button type="button">Organic</button><button type="button">Open</button></div><p>Organic</p><div data-i18n="step"><span>Settings</span></div>';
    document.body.appendChild(d);
  });
  await t.page.waitForFunction(() => document.querySelector('#g-ctx p').textContent === 'Avis');
  assert.deepStrictEqual(await t.page.$$eval('#g-ctx p, #g-ctx span, #g-ctx button', (e) => e.map((x) => x.textContent)),
    ['Avis', 'Ajouté', 'Vérification', 'Ajoutés', 'Organique', 'Ouvrir', 'Organic', 'Réglages']);
  assert.strictEqual(await t.page.getAttribute('#g-ph', 'placeholder'), 'Rechercher');
  await t.page.evaluate(() => { document.getElementById('g-changing').textContent = 'Settings'; });
  await t.page.waitForFunction(() => document.getElementById('g-changing').textContent === 'Réglages');
  await t.page.evaluate(() => { document.getElementById('g-changing').firstChild.nodeValue = 'Close'; });
  await t.page.waitForFunction(() => document.getElementById('g-changing').textContent === 'Fermer');
  await h.shot(t.page, 'gallery-fr');
  // From one language to another: what was translated is looked up again from its English source.
  await t.page.evaluate(() => VekraLang.set('de'));
  assert.deepStrictEqual([await text('#g-open-p'), await text('#g-open-b'), await text('#g-count'), await t.page.getAttribute('#g-ph', 'placeholder')],
    ['Offen', 'Öffnen', '1.234 Adressen', 'Suchen']);
  assert.strictEqual(await text('#g-changing'), 'Close', 'a text German lacks is English again, not French');
  await Promise.all([t.page.waitForNavigation(), t.page.evaluate(() => VekraLang.set('en'))]);
  await t.page.waitForSelector('#g-t11');
  assert.strictEqual(await t.page.textContent('#g-open-p'), 'Open');
  assert.strictEqual(await t.page.evaluate(() => localStorage.getItem('vekra-lang')), 'en');
  await t.clean();
});

test('a language file that cannot be read fails the change and leaves the page as it was', async () => {
  const t = await B.page({ config: { store } });
  // As the shell answers a file it does not hold: with the main page.
  await t.page.route('**/lang/de.json', (r) => r.fulfill({ status: 200, contentType: 'text/html', body: '<!doctype html><html><body></body></html>' }));
  await t.page.goto(B.base + '/');
  const err = await t.page.evaluate(() => VekraLang.set('de').then(() => 'ok', (e) => String(e)));
  assert.match(err, /SyntaxError|JSON/);
  assert.strictEqual(await t.page.textContent('#st-mode'), 'Idle');
  await t.clean();
});

test('Windows wording: Show in Explorer, Ctrl+K, and Ctrl+K fires the ⌘K handler; Linux: the system keyring', async () => {
  const w = await gallery({ ua: 'windows' });
  assert.strictEqual(await w.page.getAttribute('html', 'data-os'), 'windows');
  assert.strictEqual(await w.page.textContent('#g-finder button'), 'Show in Explorer');
  assert.strictEqual(await w.page.textContent('#g-kbd'), 'Press Ctrl+K to find a property');
  assert.strictEqual(await w.page.textContent('#g-keychain'), 'Keys stay in the Windows Credential Manager.');
  await w.page.keyboard.press('Control+k');
  assert.strictEqual(await w.page.getAttribute('body', 'data-cmdk'), '1');
  await w.page.evaluate(() => { const p = document.createElement('p'); p.id = 'g-new'; p.textContent = 'Saved on this Mac'; document.body.appendChild(p); });
  await w.page.waitForFunction(() => document.getElementById('g-new').textContent === 'Saved on this PC');
  await w.clean();
  const l = await gallery({ ua: 'linux' });
  assert.strictEqual(await l.page.textContent('#g-keychain'), 'Keys stay in the system keyring.');
  assert.strictEqual(await l.page.textContent('#g-finder button'), 'Show in the file manager');
  await l.clean();
  const m = await gallery({ ua: 'mac' });
  assert.strictEqual(await m.page.textContent('#g-finder button'), 'Show in Finder');
  await m.page.keyboard.press('Control+k');
  assert.strictEqual(await m.page.getAttribute('body', 'data-cmdk'), null, 'on a Mac Ctrl is not Command');
  await m.clean();
});

test('files dropped on the window are refused with the drop effect none', async () => {
  const t = await gallery();
  const r = await t.page.evaluate(() => {
    const dt = new DataTransfer();
    dt.items.add(new File(['x'], 'crawl.csv', { type: 'text/csv' }));
    const over = new DragEvent('dragover', { dataTransfer: dt, bubbles: true, cancelable: true });
    document.body.dispatchEvent(over);
    const drop = new DragEvent('drop', { dataTransfer: dt, bubbles: true, cancelable: true });
    document.body.dispatchEvent(drop);
    const text = new DataTransfer();
    text.setData('text/plain', 'hello');
    const plain = new DragEvent('dragover', { dataTransfer: text, bubbles: true, cancelable: true });
    document.body.dispatchEvent(plain);
    return { over: over.defaultPrevented, drop: drop.defaultPrevented, effect: dt.dropEffect, plain: plain.defaultPrevented };
  });
  assert.deepStrictEqual(r, { over: true, drop: true, effect: 'none', plain: false });
  await t.clean();
});

test('the check-lookup notice: off sends nothing; on sends one POST with its fields, aborted and ignored', async () => {
  // A container of its own, shown whatever screen the page opens on.
  const link = () => t.page.evaluate(() => { document.getElementById('toast').insertAdjacentHTML('beforebegin', '<div>' + K.checkLink('IN-001', { text: true }) + '</div>'); });
  let t = await B.page({ config: { answers: { sites: [] }, store } });
  await t.page.goto(B.base + '/');
  await link();
  await t.page.click('.kcheck');
  await t.page.waitForFunction(() => window.__VEKRA_FAKE__.calls('opener.openUrl').length === 1);
  assert.strictEqual(await t.page.evaluate(() => window.__VEKRA_FAKE__.calls('opener.openUrl')[0].args), 'https://vekra.app/checks/id/IN-001');
  await t.page.waitForTimeout(200);
  assert.deepStrictEqual(t.outside, []);
  await t.clean();
  t = await B.page({ config: { answers: { sites: [] }, store }, storage: { 'vekra-glossary-optin': 'on', 'vekra-id': 'abcd1234efgh5678' } });
  await t.page.goto(B.base + '/');
  await link();
  await t.page.click('.kcheck');
  await t.page.waitForFunction(() => window.__VEKRA_FAKE__.calls('opener.openUrl').length === 1);
  for (let i = 0; i < 20 && !t.outside.length; i++) await t.page.waitForTimeout(50);
  assert.strictEqual(t.outside.length, 1);
  const req = t.outside[0];
  assert.strictEqual(req.method, 'POST');
  assert.strictEqual(req.url, 'https://vekra.app/api/glossary-opened');
  assert.match(req.headers['content-type'], /application\/json/);
  const body = JSON.parse(req.body);
  assert.deepStrictEqual(Object.keys(body), ['install', 'check', 'lang', 'v', 'at']);
  assert.deepStrictEqual([body.install, body.check, body.lang, body.v], ['abcd1234efgh5678', 'IN-001', 'en', '0.10.99']);
  assert.ok(!isNaN(Date.parse(body.at)));
  await t.clean();
});

test('the gallery and the eight looks in light and dark: computed tokens follow the look', async () => {
  for (const scheme of ['light', 'dark']) {
    const t = await gallery({ colorScheme: scheme });
    const want = scheme === 'dark' ? 'dark' : 'light';
    assert.strictEqual(await t.page.getAttribute('html', 'data-theme'), want, 'the default mode follows the system');
    await h.shot(t.page, 'gallery-' + scheme);
    for (const look of ['vekra', 'marble', 'macos', 'glass', 'windows', 'gnome', 'terminal', 'contrast']) {
      const got = await t.page.evaluate((look) => {
        VekraDesign.set({ theme: look });
        const cs = getComputedStyle(document.documentElement);
        const tk = VekraDesign.tokens(VekraDesign.get(), document.documentElement.dataset.theme === 'dark');
        return { look: document.documentElement.dataset.look, panel: cs.getPropertyValue('--panel').trim(), want: tk['--panel'],
          glass: document.documentElement.getAttribute('data-glass'), radius: cs.getPropertyValue('--radius').trim() };
      }, look);
      assert.strictEqual(got.look, look);
      assert.strictEqual(got.panel, got.want, look + ' ' + scheme);
      assert.strictEqual(got.glass, ['marble', 'glass'].includes(look) ? '1' : null);
      if (look === 'terminal') assert.strictEqual(got.radius, '0px');
      await h.shot(t.page, `look-${look}-${scheme}`);
    }
    await t.clean();
  }
});

test('the Marble look lays its grain from the picture, pixel for pixel the noise filter it stands for, computed nowhere at start', async () => {
  const t = await B.page({ config: { answers: { sites: h.SITES }, store } });
  await t.page.goto(B.base + '/');
  await t.page.waitForFunction(() => App.loaded);
  const got = await t.page.evaluate(async () => {
    VekraDesign.set({ theme: 'marble' });
    const grain = getComputedStyle(document.body, '::after').backgroundImage;
    const filters = [...document.styleSheets].flatMap((s) => [...s.cssRules].map((r) => r.cssText)).filter((c) => /feTurbulence/.test(c)).length;
    const read = async (src) => {
      const img = new Image();
      img.src = src;
      await img.decode();
      const c = document.createElement('canvas');
      c.width = c.height = 400;
      c.getContext('2d').drawImage(img, 0, 0);
      return c.getContext('2d').getImageData(0, 0, 400, 400).data;
    };
    const svg = "<svg xmlns='http://www.w3.org/2000/svg' width='400' height='400'><filter id='m'><feTurbulence type='fractalNoise' baseFrequency='.008 .02' numOctaves='4' seed='7'/>" +
      "<feColorMatrix values='0 0 0 0 .45 0 0 0 0 .42 0 0 0 0 .6 0 0 0 -1.6 1.2'/></filter><rect width='400' height='400' filter='url(#m)'/></svg>";
    const [pic, noise] = await Promise.all([read('marble-grain.png'), read('data:image/svg+xml,' + encodeURIComponent(svg))]);
    let differ = 0;
    for (let i = 0; i < pic.length; i++) if (pic[i] !== noise[i]) differ++;
    return { grain, filters, differ, opaque: pic.some((v, i) => i % 4 === 3 && v > 0) };
  });
  assert.match(got.grain, /marble-grain\.png/);
  assert.strictEqual(got.filters, 0, 'no style sheet computes the noise');
  assert.strictEqual(got.differ, 0, 'the picture holds the filter\'s pixels');
  assert.ok(got.opaque);
  await t.clean();
});

test('a sheet closes only when press and click both land on the backdrop; its grip keeps 520 px and stores the size; a filter keeps its caret', async () => {
  const t = await gallery();
  await t.page.click('#g-sheet-b');
  const box = await (await t.page.$('#g-sheet-box')).boundingBox();
  await t.page.mouse.move(box.x + 20, box.y + 20);
  await t.page.mouse.down();
  await t.page.mouse.move(box.x - 100, box.y + 20, { steps: 3 });
  await t.page.mouse.up();
  assert.ok(await t.page.$('#g-sheet'), 'a drag from inside the sheet to the backdrop keeps it open');
  const grip = await (await t.page.$('#g-sheet-box .ksgrip')).boundingBox();
  await t.page.mouse.move(grip.x + 4, grip.y + 4);
  await t.page.mouse.down();
  await t.page.mouse.move(grip.x - 900, grip.y - 900, { steps: 4 });
  await t.page.mouse.up();
  assert.deepStrictEqual(JSON.parse(await t.page.evaluate(() => localStorage.getItem('vekra-size-gallery'))), { w: 520, h: 360 });
  await t.page.mouse.click(box.x - 100, box.y + 20);
  assert.strictEqual(await t.page.$('#g-sheet'), null, 'a click on the backdrop closes it');
  await t.page.click('#g-type');
  await t.page.keyboard.type('abd');
  await t.page.keyboard.press('ArrowLeft');
  await t.page.keyboard.type('c');
  assert.strictEqual(await t.page.textContent('#g-typed-v'), 'abcd', 'each keystroke redraws and the caret stays where it was');
  assert.strictEqual(await t.page.evaluate(() => document.activeElement.id), 'g-type');
  await t.clean();
});

test('a busy state counts its elapsed time from its first showing, on the page clock, and from its new showing once it was gone', async () => {
  const t = await B.page({ config: { store }, clock: true });
  await t.page.goto(B.base + '/test/gallery.html');
  await t.page.clock.pauseAt(new Date('2026-10-27T13:34:00-05:00'));
  await t.page.evaluate(() => { document.getElementById('gallery').insertAdjacentHTML('beforeend', '<div id="g-busy">' + K.busy('Reading the crawls on this computer') + '</div>'); });
  const line = () => t.page.textContent('#g-busy .kelapsed');
  await t.page.clock.runFor(2000);
  assert.strictEqual(await line(), '');
  await t.page.clock.runFor(1000);
  assert.strictEqual(await line(), 'Elapsed 3 s');
  await t.page.clock.runFor(60000);
  assert.strictEqual(await line(), 'Elapsed 1 min 3 s');
  await t.page.evaluate(() => { document.getElementById('g-busy').innerHTML = K.busy('Reading the crawls on this computer'); });
  await t.page.clock.runFor(1000);
  assert.strictEqual(await line(), 'Elapsed 1 min 4 s', 'the same text keeps counting');
  // Gone (its answer came) and shown again: at once, and after the page's next second.
  for (const wait of [0, 1000]) {
    await t.page.evaluate(() => { document.getElementById('g-busy').innerHTML = 'done'; });
    await t.page.clock.runFor(wait);
    await t.page.evaluate(() => { document.getElementById('g-busy').innerHTML = K.busy('Reading the crawls on this computer'); });
    await t.page.clock.runFor(1000);
    assert.strictEqual(await line(), '', 'shown again after ' + wait + ' ms: counted from this showing');
    await t.page.clock.runFor(2000);
    assert.strictEqual(await line(), 'Elapsed 3 s');
  }
  await t.clean();
});

test('the right-edge shadow of a table follows its box when only the box changes size; the good tone of a tag is green', async () => {
  const t = await gallery();
  await t.page.evaluate(() => {
    document.body.insertAdjacentHTML('beforeend', '<div class="ktscroll" id="g-cut" style="width:900px;overflow:auto"><table style="width:600px"><tr><td>x</td></tr></table></div>' +
      '<p id="g-tags">' + K.tag('Indexable', 'good') + K.tag('Connected', 'ok') + K.tag('Plain') + '</p>');
  });
  await t.page.waitForFunction(() => document.getElementById('g-cut').dataset && document.getElementById('g-cut')._kcut);
  assert.strictEqual(await t.page.$eval('#g-cut', (b) => b.classList.contains('kcut-r')), false);
  // Only a style changes: no node is added, the window keeps its size.
  await t.page.evaluate(() => { document.getElementById('g-cut').style.width = '300px'; });
  await t.page.waitForFunction(() => document.getElementById('g-cut').classList.contains('kcut-r'), null, { timeout: 2000 });
  await t.page.evaluate(() => { document.getElementById('g-cut').style.width = '900px'; });
  await t.page.waitForFunction(() => !document.getElementById('g-cut').classList.contains('kcut-r'), null, { timeout: 2000 });
  const bg = await t.page.$$eval('#g-tags .ktag', (els) => els.map((e) => getComputedStyle(e).backgroundColor));
  assert.strictEqual(bg[0], bg[1], 'good reads as ok');
  assert.notStrictEqual(bg[0], bg[2], 'and not as the grey of no tone');
  await t.clean();
});
