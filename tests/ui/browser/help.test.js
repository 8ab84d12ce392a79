'use strict';
// The Help menu and its companions against the fake shell: the menu and its
// version line, the shortcuts, the bug mail; Report a Problem listing what
// the ZIP holds for a crawl and for none, and saving it; the update check
// with its markers and dialog (notes as text, an address other than http(s)
// never opened); the videos with Watch links by screen and the player, which
// plays a small video the test records in the browser and serves on
// loopback; What's New after an upgrade.
const { test, before, after } = require('node:test');
const assert = require('assert');
const h = require('./harness');

let B;
before(async () => { B = await h.open(); });
after(async () => { if (B) await B.close(); });

const RUN = 'example.com-20261027-1100';
const PROBLEM = { crawls: [{ run: RUN, host: 'example.com', label: 'Vekra crawl of Oct 27', state: 'done', started_at: 1793523600, files: ['crawl.log', 'job.json', 'ledger.json'], log: true },
  { run: 'example.com-20261025-0800', host: 'example.com', state: 'blocked', started_at: 1793347200, files: [], log: false }], scheduler: true };
function config(extra = {}) {
  return {
    version: '0.1.0',
    answers: { sites: h.fixture('audit-sites'), crawl_data: { $by: 'run', values: { [RUN]: h.fixture('crawl-data') } }, update_check: extra.update || { available: false, current: '0.1.0' } },
    store: { 'issuediff get': h.fixture('issuediff'), 'pagefacts get': {}, 'prefs get': { prefs: {} }, 'prefs put': { ok: true }, 'cloudflare status': { set: false }, 'companion send': { ok: true },
      'problem list': PROBLEM, 'problem make': { name: 'Vekra problem report example.com.zip', path: '/home/user/Downloads/Vekra problem report example.com.zip', bytes: 12900 },
      'videos get': extra.videos || { videos: [], coming: [] } },
  };
}
async function opened(extra, opts = {}) {
  const t = await B.page({ config: config(extra), ua: opts.ua, colorScheme: opts.colorScheme, storage: opts.storage });
  await t.page.goto(B.base + '/');
  await t.page.waitForFunction(() => App.loaded);
  await t.page.evaluate((r) => { loadCrawl(r); VekraShell.go('overview'); }, RUN);
  await t.page.waitForFunction((r) => App.data && App.run === r, RUN);
  return t;
}
const opened_ = (t) => t.page.evaluate(() => __VEKRA_FAKE__.calls('opener.openUrl').map((c) => c.args));

test('the Help menu: its items and version line, the shortcuts, the bug mail; Report a Problem lists what the ZIP holds and saves it', async () => {
  const t = await opened();
  await t.page.click('#b-help');
  assert.deepStrictEqual(await t.page.$$eval('#helpmenu [data-help]', (b) => b.map((x) => x.textContent)),
    ['Check Library', 'Vekra SEO Platform Help', 'Keyboard Shortcuts…', 'Check for Updates', 'Videos…', 'What’s New…', 'Report a Problem…', 'Report a Bug…']);
  assert.strictEqual(await t.page.textContent('#help-ver'), 'Vekra SEO Platform, version 0.1.0');
  await h.shot(t.page, 'help-menu-light');
  await t.page.click('#helpmenu [data-help="shortcuts"]');
  assert.strictEqual(await t.page.isVisible('#helpmenu'), false);
  assert.match(await t.page.innerText('.kdlg'), /Keyboard Shortcuts[\s\S]*New Crawl[\s\S]*Close the Sheet or Menu in Front/);
  await t.page.click('.kdlg [data-kclose]');
  await t.page.evaluate(() => { App.lastJob = { kind: 'crawl', ok: false, error: 'Traceback\nvekra_crawl: the site answered nothing' }; K.mod('VekraHelp').act('vekra-help-bug'); });
  const mail = (await opened_(t)).pop();
  assert.match(mail, /^mailto:support@vekra\.app\?subject=Vekra%20SEO%20Platform%200\.1\.0%3A%20bug%20report&body=/);
  assert.match(decodeURIComponent(mail.split('body=')[1]), /^What happened:\n\n\nWhat I expected:\n\n\n---\nVekra SEO Platform 0\.1\.0, Linux\nLast error: vekra_crawl: the site answered nothing$/);
  // Report a Problem for the open crawl.
  await t.page.click('#b-help');
  await t.page.click('#helpmenu [data-help="problem"]');
  await t.page.waitForSelector('.kdlg [data-prmake]');
  const files = () => t.page.$$eval('.kdlg .prlist code', (c) => c.map((x) => x.textContent));
  assert.deepStrictEqual(await files(), ['about.txt', 'crawl/crawl.log', 'crawl/job.json', 'crawl/ledger.json', 'crawl/result.txt', 'scheduler-last-500-lines.log', 'README.txt']);
  assert.match(await t.page.innerText('.kdlg'), /It is saved in Downloads\. Send it to support@vekra\.app/);
  await h.shot(t.page, 'problem-report-light');
  await t.page.selectOption('.kdlg [data-prrun]', 'example.com-20261025-0800');
  assert.match(await t.page.innerText('.kdlg'), /This crawl has no crawl\.log: it ran before version 0\.10\.33/);
  await t.page.selectOption('.kdlg [data-prrun]', '');
  assert.deepStrictEqual(await files(), ['about.txt', 'scheduler-last-500-lines.log', 'README.txt']);
  await t.page.selectOption('.kdlg [data-prrun]', RUN);
  await t.page.click('.kdlg [data-prmake]');
  await t.page.waitForSelector('.kdlg [data-prname]');
  assert.strictEqual(await t.page.textContent('.kdlg [data-prname]'), 'Vekra problem report example.com.zip');
  assert.strictEqual(await t.page.textContent('.kdlg [data-prsize]'), '13 KB');
  assert.strictEqual(await t.page.isVisible('.kdlg [data-prmake]'), false);
  const made = await t.page.evaluate(() => __VEKRA_FAKE__.log.filter((e) => e.cmd === 'store' && e.args.cmd === 'problem' && e.args.action === 'make').map((e) => [e.args.arg, JSON.parse(e.args.input)]));
  assert.deepStrictEqual(made, [[RUN, { app: '0.1.0', lang: 'en', online: false }]]);
  await t.page.click('.kdlg [data-prshow]');
  assert.deepStrictEqual(await t.page.evaluate(() => __VEKRA_FAKE__.calls('opener.revealItemInDir').map((c) => c.args)), ['/home/user/Downloads/Vekra problem report example.com.zip']);
  await t.page.emulateMedia({ colorScheme: 'dark' });
  await h.shot(t.page, 'problem-report-dark');
  await t.clean();
});

test('Check for Updates: the dialog with its notes as text, the three markers; a download address other than http(s) is not opened', async () => {
  const t = await opened({ update: { available: true, current: '0.1.0', version: '0.2.0', notes: 'Faster crawls <img src=x onerror="window.__x=1">', url: 'javascript:alert(1)' } });
  await t.page.click('#b-help');
  await t.page.click('#helpmenu [data-help="updates"]');
  await t.page.waitForSelector('.kdlg [data-updl]');
  assert.match(await t.page.innerText('.kdlg'), /Installed 0\.1\.0 · Latest 0\.2\.0\s+Faster crawls <img src=x onerror="window\.__x=1">/);
  assert.strictEqual(await t.page.evaluate(() => window.__x), undefined);
  await h.shot(t.page, 'update-dialog-light');
  await t.page.click('.kdlg [data-updl]');
  assert.deepStrictEqual((await opened_(t)).pop(), 'https://vekra.app/download');
  assert.strictEqual(await t.page.textContent('#upd-top'), 'New Version Available');
  assert.match(await t.page.innerText('#upd-side'), /New Version Available\s+0\.2\.0 · Download/);
  assert.ok(await t.page.$('#upd'), 'the hidden status element');
  await t.page.click('#b-help');
  assert.strictEqual(await t.page.textContent('#helpmenu button >> nth=0'), 'New Version Available: 0.2.0');
  await t.page.emulateMedia({ colorScheme: 'dark' });
  await t.page.click('#b-help');
  await t.page.evaluate(() => VekraUpdate.check());
  await t.page.waitForSelector('.kdlg [data-updl]');
  await h.shot(t.page, 'update-dialog-dark');
  await t.clean();
});

test('videos: a Watch link on the screens a "go-further" video explains, its title as text; the player says when a video cannot play', async () => {
  const videos = { videos: [{ n: 7, slug: '07-go-further', title: 'Go <b>further</b>', what: 'Dashboards, competitors and the audit.', seconds: 125, src: B.base + '/test/no-such-video.mp4', poster: 'javascript:alert(1)', screens: [] },
    { n: 1, slug: '01-in-two-minutes', title: 'Vekra in two minutes', what: 'A first look.', seconds: 118, src: B.base + '/test/two.mp4', screens: [] }], coming: [{ n: 8, title: 'Logs and bots' }] };
  const t = await opened({ videos });
  await t.page.evaluate(() => VekraVideos.load());
  await t.page.evaluate(() => VekraShell.go('competitors'));
  await t.page.waitForSelector('#studio .kwatch[data-video="7"]');
  assert.strictEqual(await t.page.getAttribute('#studio .kwatch[data-video="7"] button', 'title'), 'Watch the video: Go <b>further</b>');
  assert.match(await t.page.innerText('#studio .kwatch[data-video="7"]'), /Go <b>further<\/b> 2:05/);
  await t.page.click('#studio .kwatch[data-video="7"] button');
  await t.page.waitForSelector('.kdlg [data-vdplayer] video');
  assert.strictEqual(await t.page.$('.kdlg video[poster]'), null, 'a poster that is no web address is left out');
  await t.page.waitForSelector('.kdlg [data-vdfail]');
  assert.match(await t.page.innerText('.kdlg'), /Go <b>further<\/b> 2:05[\s\S]*This video cannot play here\. Open it in your browser\./);
  assert.match(await t.page.innerText('.kdlg .vdlist'), /8 Logs and bots\s*Coming Soon/);
  await h.shot(t.page, 'videos-dialog-light');
  await t.page.uncheck('.kdlg [data-vdlinks]');
  assert.strictEqual(await t.page.isVisible('#studio .kwatch'), false);
  await t.page.click('.kdlg [data-vdweb]');
  assert.strictEqual((await opened_(t)).pop(), 'https://vekra.app/videos#v7');
  await t.page.emulateMedia({ colorScheme: 'dark' });
  await h.shot(t.page, 'videos-dialog-dark');
  await t.clean();
});

// A second of coloured frames drawn on a canvas, recorded by the browser's MediaRecorder: the bytes of a small WebM video.
async function madeVideo(page) {
  const b64 = await page.evaluate(async () => {
    const c = document.createElement('canvas');
    c.width = 64; c.height = 48;
    const g = c.getContext('2d');
    const rec = new MediaRecorder(c.captureStream(25), { mimeType: 'video/webm;codecs=vp8' });
    const parts = [];
    rec.ondataavailable = (e) => { if (e.data.size) parts.push(e.data); };
    const stopped = new Promise((r) => { rec.onstop = r; });
    rec.start(100);
    for (let i = 0; i < 25; i++) {
      g.fillStyle = 'hsl(' + i * 14 + ', 80%, 50%)';
      g.fillRect(0, 0, 64, 48);
      await new Promise((r) => setTimeout(r, 40));
    }
    rec.stop();
    await stopped;
    const bytes = new Uint8Array(await new Blob(parts).arrayBuffer());
    let text = '';
    for (let i = 0; i < bytes.length; i++) text += String.fromCharCode(bytes[i]);
    return btoa(text);
  });
  return Buffer.from(b64, 'base64');
}

test('videos: the player plays a video served on loopback, with its title and length, and no failure line', async () => {
  const src = B.base + '/test/made-video.webm';
  const videos = { videos: [{ n: 1, slug: '01-in-two-minutes', title: 'Vekra in <i>two</i> minutes', what: 'A first look.', seconds: 118, src, screens: [] }], coming: [] };
  const t = await opened({ videos });
  const bytes = await madeVideo(t.page);
  assert.strictEqual(bytes.slice(0, 4).toString('hex'), '1a45dfa3', 'an EBML header: a WebM file');
  // The address the answer gives serves that video (routes added later answer first).
  await t.context.route(src, (route) => route.fulfill({ status: 200, contentType: 'video/webm', body: bytes }));
  await t.page.evaluate(() => VekraVideos.load());
  await t.page.click('#b-help');
  await t.page.click('#helpmenu [data-help="videos"]');
  await t.page.waitForSelector('.kdlg [data-vdplayer] video');
  await t.page.waitForFunction(() => { const v = document.querySelector('.kdlg [data-vdplayer] video'); return v && v.currentTime > 0 && v.readyState >= 2; }, null, { timeout: 20000 });
  const played = await t.page.evaluate(() => { const v = document.querySelector('.kdlg [data-vdplayer] video'); return { src: v.currentSrc, width: v.videoWidth, height: v.videoHeight, error: v.error }; });
  assert.deepStrictEqual(played, { src, width: 64, height: 48, error: null });
  assert.strictEqual(await t.page.$('.kdlg [data-vdfail]'), null, 'no failure line');
  assert.match(await t.page.innerText('.kdlg [data-vdplayer]'), /Vekra in <i>two<\/i> minutes 1:58\s*A first look\./);
  assert.deepStrictEqual(t.outside, []);
  await t.clean();
});

test('What\'s New: a first start stores the version and shows nothing; a newer version shows only its own notes', async () => {
  const t = await opened();
  const first = await t.page.evaluate(() => { localStorage.removeItem('vekra-seen-version'); return VekraUpdate.afterStart('0.1.0').then((d) => [!!d, !!__vekraUsedBefore]); });
  assert.strictEqual(first[0], first[1], 'a first start shows What\'s New only when the app was used before');
  await t.page.evaluate(() => { document.querySelectorAll('.kdlg').forEach((d) => d.remove()); localStorage.setItem('vekra-seen-version', '0.0.9'); return VekraUpdate.afterStart('0.1.0'); });
  await t.page.waitForSelector('.kdlg .wnver');
  assert.strictEqual(await t.page.$$eval('.kdlg .wnver', (v) => v.length), 1);
  assert.match(await t.page.innerText('.kdlg'), /0\.1\.0[\s\S]*New\s+Crawls with live progress/);
  assert.strictEqual(await t.page.evaluate(() => localStorage.getItem('vekra-seen-version')), '0.1.0');
  await t.page.click('.kdlg [data-wnall]');
  await t.page.waitForSelector('.kdlg .wnver');
  await t.clean();
});

test('the Help menu stays inside a 1600×1000 window and a short one: every item can be seen and clicked', async () => {
  for (const [w, hgt] of [[1600, 1000], [1280, 640]]) {
    const t = await opened();
    await t.page.setViewportSize({ width: w, height: hgt });
    await t.page.click('#b-help');
    const box = await t.page.$eval('#helpmenu', (e) => { const r = e.getBoundingClientRect(); return { top: r.top, bottom: r.bottom, left: r.left }; });
    assert.ok(box.top >= 0 && box.bottom <= hgt, `${w}×${hgt}: the menu from ${box.top} to ${box.bottom}`);
    const hidden = await t.page.$$eval('#helpmenu [data-help]', (els) => els.filter((e) => {
      const r = e.getBoundingClientRect();
      const at = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
      return !(at && e.contains(at));
    }).map((e) => e.textContent));
    assert.deepStrictEqual(hidden, [], `${w}×${hgt}`);
    await t.page.click('#helpmenu [data-help="shortcuts"]');
    await t.page.waitForSelector('.kdlg');
    await t.clean();
  }
});

test('automatic update checks: on, the first comes 5 s after start and a focus after 10 minutes asks again; off, neither the timers nor focus ask, and Check for Updates still does', async () => {
  const checks = (t) => t.page.evaluate(() => __VEKRA_FAKE__.calls('update_check').length);
  for (const auto of ['on', 'off']) {
    const t = await B.page({ config: config(), clock: true, storage: { 'vekra-updates': auto } });
    await t.page.goto(B.base + '/');
    await t.page.waitForFunction(() => App.loaded);
    await t.page.clock.runFor(5100);
    await t.page.clock.runFor(11 * 60000);
    await t.page.evaluate(() => window.dispatchEvent(new Event('focus')));
    await t.page.clock.runFor(50);
    assert.strictEqual(await checks(t), auto === 'on' ? 2 : 0, auto);
    await t.page.clock.runFor(30 * 60000);
    assert.strictEqual(await checks(t), auto === 'on' ? 3 : 0, auto + ', the 30-minute timer');
    // The Help menu item's action, asked directly: a dialog opened during these 40 minutes covers the menu button.
    await t.page.evaluate(() => VekraHelp.act('updates'));
    await t.page.waitForFunction((n) => __VEKRA_FAKE__.calls('update_check').length === n, auto === 'on' ? 4 : 1);
    await t.page.clock.runFor(50);
    assert.strictEqual(await t.page.textContent('#toast span'), 'You have the latest version, 0.1.0');
    await t.clean();
  }
});
