'use strict';
// Share a Link and Install a Vekra File with the fake shell, replaying the
// answers of ui/test/fixtures/links.json: the link job gets the request of what
// is ticked; an update keeps its address and says so; a link turned off
// leaves the list once it is read again; a property with no finished crawl
// cannot be shared; the sign-in gate comes first and its cancel stops the
// link; the install dialog shows what is new against what is here and
// installs it; Share Progress goes through the gate with the engine's route.
const { test, before, after } = require('node:test');
const assert = require('assert');
const h = require('./harness');

let B;
before(async () => { B = await h.open(); });
after(async () => { if (B) await B.close(); });

const FX = h.fixture('links');
// A shared link's record keeps what it was made from under the engine's member of that name.
const SAVED = 'spec'; // the engine's member for what a link was made from
FX.links.links[0][SAVED] = FX.linkMadeFrom;
const PASS = 'pw-Secret-4711';
function config(o = {}) {
  return {
    answers: { sites: [], tools: { cli: { installed: false }, claude: { added: false }, ollama: { running: false } } },
    store: { 'prefs get': { prefs: {}, backups: [] }, 'prefs put': { ok: true }, 'crawlsettings get': { properties: {} }, 'schedule get': { running: [], schedules: [] },
      'follow get': FX.follow, 'follow route': FX.routeOk, 'links plan': FX.plan, 'links get': FX.links, 'links off': { ok: true }, ...(o.store || {}) },
    jobs: o.jobs || {}, openPath: o.openPath, dialog: o.dialog,
  };
}
async function start(o = {}) {
  const t = await B.page({ config: config(o), clock: true });
  await t.context.grantPermissions(['clipboard-read', 'clipboard-write'], { origin: B.base });
  await t.page.goto(B.base + '/');
  await t.page.waitForFunction(() => window.App && App.loaded);
  return t;
}
const text = (t, sel) => t.page.evaluate((s) => { const el = [...document.querySelectorAll(s)].pop(); return el ? el.innerText.replace(/\s+/g, ' ').trim() : null; }, sel);
const jobs = (t, kind) => t.page.evaluate((k) => window.__VEKRA_FAKE__.calls('run_job').map((c) => c.args).filter((a) => a.kind === k), kind);
// The texts a progress block showed, as they changed: "<line>|<bar width>|<small line>".
const watch = (t, prefix) => t.page.evaluate((p) => {
  window.__seen = [];
  const q = (s) => document.getElementById(p + s);
  new MutationObserver(() => { const l = q('-line'); if (!l) return; const b = q('-bar'), m = q('-small'); const v = [l.textContent, b ? b.style.width : '', m ? m.textContent : ''].join('|'); if (window.__seen[window.__seen.length - 1] !== v) window.__seen.push(v); })
    .observe(document.body, { subtree: true, childList: true, characterData: true, attributes: true });
}, prefix);
const seen = (t) => t.page.evaluate(() => window.__seen);
// Each wanted state was shown, in this order (the observer may see two changes of one turn as one).
function shown(got, want) { let i = 0; for (const g of got) if (g === want[i]) i++; assert.strictEqual(i, want.length, JSON.stringify(got)); }
const LINK_JOB = (result) => ({ link: { answerAfter: 0, events: [{ at: 10, line: '@LINK\t1\t4\tpacking acme.example' }, { at: 20, line: '@LINK\t3\t4\tuploading the locked copy' },
  { at: 40, end: result ? { ok: true, result } : { ok: false, error: 'Traceback (most recent call last):\nvekra_mirror: the share service answered HTTP 503' } }] } });

test('a property\'s link: the newest crawl ticked, a second crawl and an added file go in the request; the link is copied at once', async () => {
  const t = await start({ jobs: LINK_JOB(FX.made), openPath: '/Users/ana/Desktop/Acme Brief.VEKRA' });
  await t.page.evaluate(() => VekraShare.link('acme.example'));
  await t.page.clock.runFor(50);
  await t.page.waitForSelector('#vl-go');
  assert.strictEqual(await t.page.inputValue('#vl-title'), 'acme.example');
  const runs = await t.page.$$eval('[data-vlrun]', (els) => els.map((e) => [e.value, e.checked]));
  assert.deepStrictEqual(runs, [['acme.example-20261027-0900', true], ['acme.example-20261020-0900', false], ['acme.example-20261013-0900', false]]);
  const body = await text(t, '.kdlg-b');
  assert.match(body, /Crawls .*latest.*Files acme\.example flags\.csv Export: All Flags · 2 MB Add a File…/);
  assert.match(body, /Vekra Labs Action Plan 4 items Analysis 1 document Locked on this computer/);
  assert.doesNotMatch(body, /Competitors/, 'no site has competitors');
  assert.match(body, /Links You Shared Acme for the agency acme\.example · .* Copy Update… Turn Off…$/);
  await h.shot(t.page, 'share-link');
  await t.page.emulateMedia({ colorScheme: 'dark' });
  await h.shot(t.page, 'share-link-dark');
  await t.page.emulateMedia({ colorScheme: 'light' });
  await t.page.check('[data-vlrun][value="acme.example-20261013-0900"]');
  await t.page.click('[data-vladd="0"]');
  await t.page.clock.runFor(20);
  assert.strictEqual(await t.page.isChecked('[data-vlfile="0"][data-j="1"]'), true, 'the added file is ticked');
  assert.match(await text(t, '.vl-site'), /Acme Brief\.VEKRA Vekra File/);
  await t.page.fill('#vl-title', '  Acme for Ana  ');
  await t.page.uncheck('[data-vllabs="analysis"]');
  await watch(t, 'vl');
  await t.page.click('#vl-go');
  await t.page.clock.runFor(60);
  shown(await seen(t), ['Packing and locking the link…||', 'Packing acme.example…|25%|', 'Uploading the locked copy…|75%|']);
  const sent = await jobs(t, 'link');
  assert.strictEqual(sent.length, 1);
  assert.deepStrictEqual(JSON.parse(sent[0].args[0]), { title: 'Acme for Ana', hosts: ['acme.example'], crawls: { 'acme.example': ['acme.example-20261027-0900', 'acme.example-20261013-0900'] },
    labs: { plan: true, analysis: false, competitors: true }, files: [{ host: 'acme.example', path: '/Users/ana/Desktop/Acme Brief.VEKRA' }] });
  assert.match(await text(t, '.kdlg-b'), /^Link made\. 1 property, 2 crawls, 1 file\. Read-only; anyone with the link can open it\.$/);
  assert.strictEqual(await t.page.inputValue('#vl-link'), FX.made.link);
  assert.strictEqual(await t.page.evaluate(() => navigator.clipboard.readText()), FX.made.link, 'copied at once');
  assert.strictEqual(await text(t, '#toast'), 'Link copied');
  await t.page.click('#vl-open');
  assert.deepStrictEqual(await t.page.evaluate(() => window.__VEKRA_FAKE__.calls('opener.openUrl').map((c) => c.args)), [FX.made.link]);
  await t.clean();
});

test('updating a shared link keeps its address and says so; turning one off leaves the list once it is read again', async () => {
  const t = await start({ jobs: LINK_JOB({ ...FX.made, id: 'k7Qx2', link: FX.links.links[0].link, updated_link: true, files: 0, crawls: 1 }) });
  await t.page.evaluate(() => VekraShare.links('acme.example'));
  await t.page.clock.runFor(50);
  await t.page.click('[data-vlupdate="0"]');
  await t.page.clock.runFor(50);
  assert.strictEqual(await t.page.$$eval('.kdlg', (d) => d.length), 1, 'the first dialog closed');
  assert.strictEqual(await t.page.inputValue('#vl-title'), 'Acme for the agency');
  assert.strictEqual(await text(t, '#vl-go'), 'Update the Link');
  assert.deepStrictEqual(await t.page.$$eval('[data-vlrun]', (els) => els.map((e) => e.checked)), [false, true, false], 'the link\'s own crawl');
  assert.strictEqual(await t.page.isChecked('[data-vllabs="analysis"]'), false);
  await t.page.click('#vl-go');
  await t.page.clock.runFor(60);
  const req = JSON.parse((await jobs(t, 'link'))[0].args[0]);
  assert.strictEqual(req.id, 'k7Qx2');
  assert.deepStrictEqual(req.crawls, { 'acme.example': ['acme.example-20261020-0900'] });
  assert.match(await text(t, '.kdlg-b'), /^Link updated: the same address shows the new copy\. 1 property, 1 crawl, 0 files\./);
  assert.strictEqual(await t.page.inputValue('#vl-link'), FX.links.links[0].link);
  await t.page.keyboard.press('Escape');

  await t.page.evaluate(() => VekraShare.links('acme.example'));
  await t.page.clock.runFor(50);
  await t.page.evaluate(() => { window.__VEKRA_FAKE_CONFIG__.store['links get'] = { links: [] }; });
  await t.page.click('[data-vloff="0"]');
  await t.page.clock.runFor(50);
  const asked = await t.page.evaluate(() => window.__VEKRA_FAKE__.calls('dialog.message').map((c) => [c.args.message, c.args.buttons[0]]));
  assert.deepStrictEqual(asked, [['Turn off the link "Acme for the agency"? Whoever has it will not open it any more, and its copy leaves the server.', 'Turn Off']]);
  assert.deepStrictEqual(await t.page.evaluate(() => window.__VEKRA_FAKE__.calls('store').filter((c) => c.args.cmd === 'links' && c.args.action === 'off').map((c) => c.args.arg)), ['k7Qx2']);
  assert.strictEqual(await text(t, '#toast'), 'Link turned off');
  assert.strictEqual(await t.page.$$eval('.vl-link', (e) => e.length), 0);
  await t.clean();
});

test('a property with no finished crawl cannot be shared; a failed plan and a failed link job show their last line; the gate\'s cancel stops the link', async () => {
  const t = await start({ store: { 'links plan': FX.planNone }, jobs: LINK_JOB(null) });
  await t.page.evaluate(() => VekraShare.link('new.example'));
  await t.page.clock.runFor(50);
  assert.match(await text(t, '.vl-site'), /No finished crawl .*No file made yet/);
  assert.strictEqual(await t.page.isDisabled('#vl-go'), true);
  await t.page.keyboard.press('Escape');

  await t.page.evaluate(() => { window.__VEKRA_FAKE_CONFIG__.store['links plan'] = { error: 'Traceback (most recent call last):\nChoose a property to share.' }; VekraShare.link({ kind: 'portfolio', id: 'f1' }); });
  await t.page.clock.runFor(50);
  assert.strictEqual(await text(t, '.kdlg-b'), 'Choose a property to share.');
  assert.deepStrictEqual(await t.page.$$eval('.kdlg-a button', (b) => b.map((x) => x.textContent)), ['Cancel']);
  const planInput = await t.page.evaluate(() => window.__VEKRA_FAKE__.calls('store').filter((c) => c.args.cmd === 'links' && c.args.action === 'plan').map((c) => JSON.parse(c.args.input)));
  assert.deepStrictEqual(planInput.pop(), { hosts: [], portfolio: 'f1' });
  await t.page.keyboard.press('Escape');

  // Not signed in: the gate asks first; cancelling it makes no link.
  await t.page.evaluate((fx) => { const s = window.__VEKRA_FAKE_CONFIG__.store; s['links plan'] = fx.plan; s['follow route'] = fx.route; }, FX);
  await t.page.evaluate(() => VekraShare.link('acme.example'));
  await t.page.clock.runFor(50);
  await t.page.click('#vl-go');
  await t.page.clock.runFor(20);
  await t.page.waitForSelector('#sg-pass');
  assert.strictEqual(await t.page.inputValue('#sg-email'), '', 'the route says only that no e-mail is set');
  assert.match(await text(t, '.kdlg-b'), /^A share link goes through your Vekra Online account.*Sign in once: Vekra makes the link right after\./);
  await t.page.click('.kdlg:last-child [data-kclose]');
  await t.page.clock.runFor(20);
  assert.deepStrictEqual(await jobs(t, 'link'), []);
  // Signed in: the job fails and its last line shows.
  await t.page.evaluate((fx) => { window.__VEKRA_FAKE_CONFIG__.store['follow route'] = fx.routeOk; }, FX);
  await t.page.click('#vl-go');
  await t.page.clock.runFor(60);
  assert.strictEqual(await text(t, '.kdlg-b'), 'vekra_mirror: the share service answered HTTP 503');
  assert.deepStrictEqual(await t.page.$$eval('.kdlg-a button', (b) => b.map((x) => x.textContent)), ['Close']);
  await t.clean();
});

test('Share Progress through the gate with the engine\'s route: the password goes only in the input and its field empties; the follow link shows', async () => {
  const t = await start({ store: { 'follow route': FX.route, 'follow start': FX.followOn, 'online link': { error: 'Error: the email or the password is wrong' } } });
  await t.page.evaluate(() => { VekraFollow.open('acme.example-20261027-0900'); });
  await t.page.clock.runFor(30);
  await t.page.waitForSelector('#sg-pass');
  assert.strictEqual(await t.page.inputValue('#sg-email'), '', 'a route that says "email": false prefills nothing');
  assert.match(await text(t, '.kdlg-b'), /^Share Progress goes through your Vekra Online account/);
  await t.page.fill('#sg-email', 'ana@acme.example');
  await t.page.fill('#sg-pass', PASS);
  await t.page.press('#sg-pass', 'Enter');
  await t.page.clock.runFor(30);
  assert.strictEqual(await text(t, '#sg-err'), 'the email or the password is wrong');
  assert.strictEqual(await t.page.inputValue('#sg-pass'), '');
  await t.page.evaluate((fx) => { const s = window.__VEKRA_FAKE_CONFIG__.store; s['online link'] = { linked: true }; s['follow route'] = fx.routeOk; }, FX);
  await t.page.fill('#sg-pass', PASS);
  await t.page.click('#sg-go');
  await t.page.clock.runFor(50);
  assert.strictEqual(await t.page.inputValue('#fo-link'), FX.followOn.shares[0].link);
  assert.match(await text(t, '#toast'), /^This computer is signed in to Vekra Online\. Sharing now\.$/);
  const calls = await t.page.evaluate((x) => window.__VEKRA_FAKE__.log.filter((c) => JSON.stringify(c.args || {}).includes(x)).map((c) => [c.cmd, c.args.cmd + ' ' + c.args.action, JSON.parse(c.args.input)]), PASS);
  assert.deepStrictEqual(calls.map((c) => c.slice(0, 2)), [['store', 'online link'], ['store', 'online link']]);
  assert.deepStrictEqual(calls[1][2], { email: 'ana@acme.example', password: PASS, server: '' }, 'the route\'s "server": false sends no server');
  assert.deepStrictEqual(await t.page.evaluate(() => window.__VEKRA_FAKE__.calls('store').filter((c) => c.args.cmd === 'follow' && c.args.action === 'start').map((c) => c.args.arg)), ['acme.example-20261027-0900']);
  assert.strictEqual(await t.page.evaluate((x) => document.documentElement.outerHTML.includes(x), PASS), false);
  await t.clean();
});

test('installing a Vekra file: new, here and renamed crawls, then the install job; a file with nothing new; a file that cannot be read', async () => {
  const PATH = '/Users/ana/Downloads/Acme Group 2026-10-27.vekra';
  const t = await start({ store: { 'sharefile look': FX.look }, openPath: PATH,
    jobs: { install: { answerAfter: 0, events: [{ at: 10, line: '@SHARESTEP\tReading the file' }, { at: 20, line: '@SHARE\t100\t400' }, { at: 40, end: { ok: true, result: FX.installed } }] } } });
  await t.page.evaluate(() => document.getElementById('b-install').click());
  await t.page.clock.runFor(30);
  await t.page.waitForSelector('#vi-go');
  assert.deepStrictEqual(await t.page.evaluate(() => window.__VEKRA_FAKE__.calls('dialog.open').map((c) => [c.args.title, c.args.filters[0].extensions])), [['Install a Vekra File', ['vekra']]]);
  const body = await text(t, '.kdlg-b');
  assert.match(body, /^Acme Group · 3 crawls Vekra 0\.10\.99, .*, 412 MB/);
  assert.deepStrictEqual(await t.page.$$eval('.kdlg-b tbody tr td:last-child', (e) => e.map((x) => x.textContent)), ['New', 'Already on This Computer', 'New, Under Another Name']);
  assert.match(body, /acme\.example Already Here blog\.example New Property A property already here gets only what it lacks/);
  assert.match(body, /A new portfolio: Acme Group Without the stored HTML: every result shows.* Nothing on this computer is replaced: what is already here stays as it is\.$/);
  assert.strictEqual(await text(t, '#vi-go'), 'Install');
  await h.shot(t.page, 'share-install');
  await t.page.emulateMedia({ colorScheme: 'dark' });
  await h.shot(t.page, 'share-install-dark');
  await t.page.emulateMedia({ colorScheme: 'light' });
  const before = (await t.page.evaluate(() => window.__VEKRA_FAKE__.calls('sites').length));
  await watch(t, 'vi');
  await t.page.click('#vi-go');
  await t.page.clock.runFor(60);
  shown(await seen(t), ['Installing…|1%|', 'Reading the file||', 'Reading the file|25%|1 KB of 1 KB']);
  assert.deepStrictEqual((await jobs(t, 'install')).map((a) => a.args), [[PATH]]);
  assert.strictEqual(await text(t, '.kdlg-b'), 'Installed: 2 crawls · 1 crawl already here Under another name, as a different crawl had the same one here: blog.example-20261020-0900-2 In the portfolio Acme Group Not taken, as this Vekra does not use these values: density');
  assert.ok((await t.page.evaluate(() => window.__VEKRA_FAKE__.calls('sites').length)) > before, 'the site list is read again');
  assert.strictEqual(await text(t, '#vi-open'), 'Open acme.example');
  await t.page.keyboard.press('Escape');

  // Every crawl already here and no property: nothing to install.
  await t.page.evaluate(() => { window.__VEKRA_FAKE_CONFIG__.store['sharefile look'] = { crawls: [{ host: 'acme.example', run: 'r1', started_at: 1792504800, bytes: 1e8, state: 'here' }], properties: [], portfolio: null, made_with: '', made_at: 1793113980, file_bytes: 9e7, bodies: true }; });
  await t.page.evaluate(() => VekraShare.install('/tmp/again.vekra'));
  await t.page.clock.runFor(30);
  assert.strictEqual(await text(t, '#vi-go'), 'Nothing New to Install');
  assert.strictEqual(await t.page.isDisabled('#vi-go'), true);
  await t.page.keyboard.press('Escape');

  // From the Import a Crawl panel, with a file that cannot be read.
  await t.page.evaluate(() => { window.__VEKRA_FAKE_CONFIG__.store['sharefile look'] = { error: 'failure in vekra-engine\nOSError: Cannot open the file: it is not a Vekra file' }; importPanel(); });
  await t.page.click('[data-im="install"]');
  await t.page.clock.runFor(30);
  assert.strictEqual(await t.page.isHidden('#panel'), true, 'the import panel closed');
  assert.strictEqual(await text(t, '.kdlg-b'), 'OSError: Cannot open the file: it is not a Vekra file');
  assert.deepStrictEqual(await t.page.$$eval('.kdlg-a button', (b) => b.map((x) => x.textContent)), ['Close']);
  await t.clean();
});
