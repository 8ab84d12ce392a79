'use strict';
// The Connections view with the fake shell: a Bing key saved goes to the
// engine on standard input and its field is emptied; failed Jira and chat
// attempts empty their token and webhook too; DataForSEO wants both fields;
// a sign-in cancelled, then finished in the browser, counts; a revoked
// account holds a crawl at the gate until the user goes on without it, and
// then the gate stays silent for an hour.
const { test, before, after } = require('node:test');
const assert = require('assert');
const h = require('./harness');

let B;
before(async () => { B = await h.open(); });
after(async () => { if (B) await B.close(); });

const FX = h.fixture('connections');
const T0 = Date.parse('2026-10-27T09:00:00-05:00') / 1000;
const SITES = ['acme.example', 'blog.example'].map((host) => ({ host, crawls: [{ host, run: `${host}-20261026-0900`, started_at: T0 - 86400, state: 'done', kind: 'crawl', urls: 120, findings: 10, checks: 300, html200: 100 }] }));
const KEY = 'bk-7f3a9c0e55d14b2a';
const TOKEN = 'jira-TOKEN-secret-123';
const HOOK = 'https://hooks.slack.com/services/T000/B000/XXXXsecret';

function config(o = {}) {
  return {
    answers: {
      sites: SITES,
      connections: { $by: 'action', values: { status: o.status || FX.status, 'google-properties': FX.props, 'key-set': { ok: true }, 'key-test': FX.bingTest, 'google-connect': { ok: true }, 'site-set': { ok: true } },
        delays: o.delays || {} },
      tracker: { $by: 'action', values: { status: FX.jira, connect: { error: 'Jira said 401: the token was refused' } } },
      export_crawl: FX.places,
      ...(o.answers || {}),
    },
    store: { 'prefs get': { prefs: {}, backups: [] }, 'prefs put': { ok: true }, 'crawlsettings get': { properties: { 'acme.example': { color: '#C38BF0' }, 'blog.example': { color: '#E08AD0' } } },
      'chat get': FX.chat, 'chat add': { error: 'Slack answered 404: no such webhook' }, 'slots get': { at_once: 2, running: [], free_mb: null }, 'schedule get': { running: [], schedules: [] }, 'dataimport get': { ok: true, files: [] },
      ...(o.store || {}) },
    ...(o.rest || {}),
  };
}
async function start(t) {
  await t.page.goto(B.base + '/');
  await t.page.waitForFunction(() => window.App && App.loaded && window.VekraConnections);
}
async function openConn(t, ctx) {
  await t.page.evaluate((c) => VekraConnections.open(c), ctx || { host: 'acme.example' });
  await t.page.waitForSelector('#cm.on .csvc[data-svc="google"]');
}
const row = (t, id) => t.page.evaluate((s) => { const el = document.querySelector(`.csvc[data-svc="${s}"] .crow`); return el ? el.innerText.replace(/\s+/g, ' ').trim() : null; }, id);
// Every call to the shell with a secret somewhere in it, and where.
const leaks = (t, secret) => t.page.evaluate((x) => window.__VEKRA_FAKE__.log.flatMap((c) => Object.entries(c.args || {}).filter(([k, v]) => k !== 'input' && JSON.stringify(v).includes(x)).map(([k]) => c.cmd + '.' + k)), secret);
const inputs = (t, secret) => t.page.evaluate((x) => window.__VEKRA_FAKE__.log.filter((c) => String((c.args || {}).input || '').includes(x)).map((c) => c.cmd + ' ' + c.args.action), secret);
const pageHas = (t, secret) => t.page.evaluate((x) => document.documentElement.outerHTML.includes(x) || [...document.querySelectorAll('input')].some((i) => i.value.includes(x)), secret);

test('a Bing key pasted and saved goes on standard input only; the field is empty and the row is Connected with the test\'s text', async () => {
  const t = await B.page({ config: config(), clock: true });
  await start(t);
  await t.page.evaluate((s) => { window.__statusAfter = s; }, FX.statusBing);
  await openConn(t);
  await h.shot(t.page, 'connections-light');
  await t.page.emulateMedia({ colorScheme: 'dark' });
  await h.shot(t.page, 'connections-dark');
  await t.page.emulateMedia({ colorScheme: 'light' });
  assert.match(await row(t, 'bing'), /Bing Webmaster Tools .*Not Connected ?Connect…$/);
  await t.page.click('[data-ctoggle="bing"]');
  await t.page.fill('#c-k-bing', KEY);
  // The status read after the save answers with the key kept.
  await t.page.evaluate(() => { const c = window.__VEKRA_FAKE_CONFIG__; c.answers.connections.values.status = window.__statusAfter; });
  await t.page.click('[data-csave="bing"]');
  assert.strictEqual(await t.page.inputValue('#c-k-bing').catch(() => ''), '', 'emptied at once');
  await t.page.clock.runFor(100);
  assert.deepStrictEqual(await inputs(t, KEY), ['connections key-set']);
  assert.deepStrictEqual(await leaks(t, KEY), [], 'never an argument');
  assert.strictEqual(await pageHas(t, KEY), false, 'never in the page');
  assert.match(await row(t, 'bing'), /Bing answered: 3 sites in this account\..*Connected/);
  await t.clean();
});

test('the SEO Gets row goes by the engine\'s word for its key: saved, tested and read back as Connected', async () => {
  const t = await B.page({ config: config(), clock: true });
  await start(t);
  const after = JSON.parse(JSON.stringify(FX.status));
  after.keys.zuvurar = true;
  await t.page.evaluate((s) => { window.__statusAfter = s; }, after);
  await openConn(t);
  assert.match(await row(t, 'seogets'), /SEO Gets .*Not Connected/);
  await t.page.click('[data-ctoggle="seogets"]');
  await t.page.fill('#c-k-seogets', 'sg-key-123');
  await t.page.evaluate(() => { const c = window.__VEKRA_FAKE_CONFIG__; c.answers.connections.values.status = window.__statusAfter; });
  await t.page.click('[data-csave="seogets"]');
  await t.page.clock.runFor(100);
  const sent = await t.page.evaluate(() => window.__VEKRA_FAKE__.calls('connections').filter((c) => c.args.action === 'key-set' || c.args.action === 'key-test').map((c) => c.args.action + ' ' + c.args.arg));
  assert.ok(sent.includes('key-set zuvurar'), sent.join(', '));
  assert.ok(sent.every((c) => !c.endsWith(' seogets')), sent.join(', '));
  assert.match(await row(t, 'seogets'), /Connected/);
  assert.doesNotMatch(await row(t, 'seogets'), /Not Connected/);
  await t.clean();
});

test('DataForSEO with only the login asks for both; failed Jira and chat attempts empty the token and the webhook', async () => {
  const t = await B.page({ config: config({ status: FX.statusSlack }), clock: true });
  await start(t);
  await openConn(t);
  await t.page.click('[data-ctoggle="dataforseo"]');
  await t.page.fill('#c-k-dataforseo-login', 'ana-login');
  await t.page.click('[data-csave="dataforseo"]');
  assert.strictEqual(await t.page.textContent('#c-said-dataforseo'), 'Both fields are needed.');
  assert.strictEqual(await t.page.evaluate(() => document.activeElement.id), 'c-k-dataforseo-pass');
  assert.deepStrictEqual(await t.page.evaluate(() => window.__VEKRA_FAKE__.calls('connections').filter((c) => c.args.action === 'key-set').length), 0, 'nothing sent');
  await t.page.click('[data-ctoggle="jira"]');
  await t.page.fill('#c-j-site', 'https://acme.atlassian.net');
  await t.page.fill('#c-j-project', 'SEO');
  await t.page.fill('#c-j-email', 'ana@acme.example');
  await t.page.fill('#c-j-token', TOKEN);
  await t.page.click('[data-cjira="connect"]');
  await t.page.clock.runFor(100);
  assert.strictEqual(await t.page.textContent('#c-said-jira'), 'Jira said 401: the token was refused');
  assert.strictEqual(await t.page.inputValue('#c-j-token'), '', 'the token is emptied after a failed attempt');
  assert.strictEqual(await t.page.inputValue('#c-j-site'), 'https://acme.atlassian.net', 'the other fields stay');
  const jira = await t.page.evaluate(() => window.__VEKRA_FAKE__.calls('tracker').filter((c) => c.args.action === 'connect').map((c) => [c.args.name, JSON.parse(c.args.input).token]));
  assert.deepStrictEqual(jira, [['jira', TOKEN]], 'the token goes in the input');
  assert.deepStrictEqual(await leaks(t, TOKEN), []);
  await t.page.click('[data-ctoggle="slack"]');
  await t.page.click('[data-cchannew="slack"]');
  await t.page.fill('#c-chan-name', '#client-acme');
  await t.page.fill('#c-chan-url', HOOK);
  await t.page.click('[data-cchanadd="slack"]');
  await t.page.clock.runFor(100);
  assert.strictEqual(await t.page.textContent('#toast span'), 'Slack answered 404: no such webhook');
  assert.strictEqual(await t.page.inputValue('#c-chan-url'), '', 'the webhook is emptied after a failed attempt');
  assert.deepStrictEqual(await inputs(t, HOOK), ['store add']);
  assert.deepStrictEqual(await leaks(t, HOOK), []);
  assert.strictEqual(await pageHas(t, TOKEN) || await pageHas(t, HOOK), false);
  await h.shot(t.page, 'connections-forms');
  await t.clean();
});

test('a sign-in cancelled, then finished in the browser, counts when the status is read again', async () => {
  const notYet = { ...FX.status, google: { client: true, connected: false, email: '', accounts: [], expired: false, revoked: [] } };
  const t = await B.page({ config: config({ status: notYet, delays: { 'google-connect': 5000 } }), clock: true });
  await start(t);
  await openConn(t, { host: 'blog.example' });
  assert.match(await row(t, 'google'), /Not Connected/);
  await t.page.click('[data-ctoggle="google"]');
  await t.page.click('[data-cg="signin"]');
  await t.page.waitForSelector('.cwait');
  await t.page.click('[data-cg="cancel"]');
  assert.strictEqual(await t.page.textContent('#c-said-google'), 'Sign-in cancelled. If you already finished in the browser, it counts.');
  // The user finishes in the browser: the late answer only reads the status again.
  await t.page.evaluate((s) => { window.__VEKRA_FAKE_CONFIG__.answers.connections.values.status = s; }, FX.status);
  await t.page.clock.runFor(5200);
  assert.match(await row(t, 'google'), /2 accounts.*Connected/);
  assert.strictEqual(await t.page.textContent('#c-said-google'), 'Sign-in cancelled. If you already finished in the browser, it counts.', 'the late answer writes no result');
  await t.clean();
});

test('without a keyring the sheet says where the keys are kept, and a late answer for a sheet since closed never fills the next one', async () => {
  const late = { ok: false, error: 'TimeoutError: vekra_connect status did not answer within 330 seconds' };
  const KEPT = 'The system keyring did not answer within 2 seconds, so Vekra keeps your keys in /home/u/.local/share/vekra/secrets.json, a file only you can read.';
  const t = await B.page({ config: config({ status: late, delays: { status: 8000 } }), clock: true });
  await start(t);
  await t.page.evaluate(() => VekraConnections.open({ host: 'acme.example' }));
  await t.page.waitForSelector('#cm.on');
  await t.page.clock.runFor(200);
  await t.page.keyboard.press('Escape');
  await t.page.waitForSelector('#cm:not(.on)', { state: 'attached' });
  // The keyring gave up within the run: the next status answers at once with the sentence.
  await t.page.evaluate((s) => { const c = window.__VEKRA_FAKE_CONFIG__.answers.connections; c.values.status = s; c.delays = {}; }, { ...FX.status, kept: KEPT });
  await openConn(t, { host: 'blog.example' });
  assert.strictEqual(await t.page.textContent('#c-kept'), KEPT);
  assert.match(await t.page.textContent('.cfoot'), /keys stay in the file named at the top/);
  await t.page.clock.runFor(9000);
  assert.strictEqual(await t.page.textContent('#c-kept'), KEPT, 'the first sheet\'s late failure is dropped');
  assert.strictEqual(await t.page.$('#cm .kerr, #cm [class*="error"]'), null);
  assert.doesNotMatch(await t.page.textContent('#csheet'), /TimeoutError|Reading Your Connections Failed/);
  await t.page.keyboard.press('Escape');
  await t.page.clock.runFor(9000);
  assert.strictEqual(await t.page.evaluate(() => document.querySelector('#cm').classList.contains('on')), false, 'no answer opens a closed sheet');
  await t.clean();
});

test('a revoked account: the gate lists the problem; Crawl Without It starts the crawl and the gate is silent for that host for an hour', async () => {
  const t = await B.page({ config: config({ rest: { jobs: { crawl: { answerAfter: 0, events: [{ at: 50, end: { ok: true, result: { urls: 1 } } }] } } } }), clock: true });
  await start(t);
  await t.page.clock.runFor(3600);
  assert.match(await t.page.textContent('#st-conn'), /^\s*1 \/ 18 Services Connected$/);
  const probs = await t.page.evaluate(() => VekraConnections.problemsFor('https://www.acme.example/'));
  assert.strictEqual(probs.length, 1);
  assert.match(probs[0].text, /Google ended the sign-in of old@acme\.example\./);
  assert.deepStrictEqual(await t.page.evaluate(() => VekraConnections.problemsFor('blog.example')), [], 'the default account is signed in');
  const first = t.page.evaluate(() => VekraConnections.gate('acme.example', 'crawl'));
  await t.page.waitForSelector('.kdlg');
  assert.strictEqual(await t.page.textContent('.kdlg-t'), 'Connections of acme.example Not Ready');
  await h.shot(t.page, 'connections-gate');
  await t.page.click('[data-cgate="go"]');
  assert.strictEqual(await first, true);
  assert.strictEqual(await t.page.evaluate(() => VekraConnections.gate('acme.example', 'crawl')), true, 'silent within the hour');
  assert.strictEqual(await t.page.evaluate(() => VekraConnections.held('acme.example', 'crawl')), false);
  await t.page.clock.runFor(3601000);
  assert.strictEqual(await t.page.evaluate(() => VekraConnections.held('acme.example', 'crawl')), true, 'asked again after an hour');
  await t.page.click('[data-cgate="no"]');
  await t.clean();
});

test('Google properties of a site with none: Partial, the suggestion used, another account chosen, Test Connection counts, an account removed', async () => {
  const sites = { 'acme.example': FX.status.sites['acme.example'] };
  const status = { ...FX.status, sites, google: { ...FX.status.google, revoked: [] } };
  const props = { ...FX.props, suggest: { gsc: 'https://blog.example/', ga4: '123', account: 'ana@acme.example' } };
  const t = await B.page({ config: config({ status, answers: { connections: { $by: 'action', values: { status, 'google-properties': props, 'site-set': { ok: true }, 'google-disconnect': { ok: true }, 'key-test': FX.bingTest } } }, rest: { dialog: 'ok' } }) });
  await start(t);
  await openConn(t, { host: 'blog.example', focus: 'google' });
  // Read as words: the explanation buttons are tested on their own.
  await t.page.addStyleTag({ content: '.kinfo { display: none !important; }' });
  await t.page.waitForSelector('#c-gsc');
  assert.match(await row(t, 'google'), /Google Search Console and Google Analytics 4 2 accounts\. Choose the properties for blog\.example\./);
  assert.match(await row(t, 'google'), /Partial/);
  const said = () => t.page.textContent('#c-said-google');
  const calls = (action) => t.page.evaluate((a) => window.__VEKRA_FAKE__.calls('connections').filter((c) => c.args.action === a).map((c) => [c.args.arg, c.args.host, c.args.input ? JSON.parse(c.args.input) : null]), action);
  assert.match(await t.page.innerText('.csvc[data-svc="google"] .cdetail'), /Suggested: https:\/\/blog\.example\/ · Acme › acme\.example \(123\)/);
  await t.page.click('[data-cg="suggest"]');
  await t.page.waitForFunction(() => /Saved for/.test((document.getElementById('c-said-google') || {}).textContent || ''));
  assert.strictEqual(await said(), 'Saved for blog.example. Read after its next crawl.');
  assert.deepStrictEqual((await calls('site-set'))[0], ['', 'blog.example', { gsc: 'https://blog.example/', ga4: '123', account: 'ana@acme.example' }]);
  assert.match(await row(t, 'google'), /Connected/);
  await t.page.selectOption('#c-acct', 'old@acme.example');
  await t.page.waitForFunction(() => /now reads from/.test((document.getElementById('c-said-google') || {}).textContent || ''));
  assert.strictEqual(await said(), 'blog.example now reads from old@acme.example. Choose its properties.');
  assert.deepStrictEqual((await calls('site-set'))[1], ['', 'blog.example', { gsc: '', ga4: '', account: 'old@acme.example' }]);
  await t.page.waitForSelector('[data-cg="test"]');
  await t.page.click('[data-cg="test"]');
  await t.page.waitForFunction(() => /Google responded/.test((document.getElementById('c-said-google') || {}).textContent || ''));
  assert.strictEqual(await said(), 'Google responded: 2 Google Search Console properties, 1 Google Analytics 4 property.');
  assert.deepStrictEqual((await calls('google-properties')).pop().slice(0, 2), ['old@acme.example', 'blog.example']);
  await t.page.click('[data-cg="remove"][data-acct="old@acme.example"]');
  await t.page.waitForFunction(() => /Removed/.test((document.getElementById('c-said-google') || {}).textContent || ''));
  assert.strictEqual(await said(), 'Removed old@acme.example. Vekra\'s access was removed at Google.');
  const ask = await t.page.evaluate(() => window.__VEKRA_FAKE__.calls('dialog.message')[0].args);
  assert.deepStrictEqual([ask.message, ask.buttons[0]], ['Remove old@acme.example? Vekra\'s access is removed at Google; properties that used this account read nothing from it until you choose another.', 'Remove']);
  assert.deepStrictEqual((await calls('google-disconnect'))[0].slice(0, 1), ['old@acme.example']);
  await t.clean();
});

test('IndexNow makes a new 32-character key each time, in clear; two Bing keys are listed and one is removed by its quoted name; a Clarity project of another host is Partial; Cloudflare without a site asks for a crawl', async () => {
  const status = { ...FX.status, keys: { ...FX.status.keys, bing: true, clarity: true, cloudflare: true }, bing: ['Agency', 'Client'], clarity: [{ host: 'other.example', name: 'Other Project' }] };
  const t = await B.page({ config: config({ status, answers: { connections: { $by: 'action', values: { status, 'google-properties': FX.props, 'key-test': { ok: true, said: 'Bing answered: 3 sites.' }, 'key-delete': { ok: true } } } }, rest: { dialog: 'ok' } }) });
  await start(t);
  await t.page.evaluate(() => VekraConnections.open({ host: 'blog.example', focus: 'indexnow' }));
  await t.page.waitForSelector('[data-cmake]');
  await t.page.click('[data-cmake]');
  const k1 = await t.page.inputValue('#c-k-indexnow');
  await t.page.click('[data-cmake]');
  const k2 = await t.page.inputValue('#c-k-indexnow');
  assert.match(k1, /^[0-9a-f]{32}$/);
  assert.match(k2, /^[0-9a-f]{32}$/);
  assert.notStrictEqual(k1, k2);
  assert.strictEqual(await t.page.getAttribute('#c-k-indexnow', 'type'), 'text');
  assert.strictEqual(await t.page.textContent('#c-made'), `Key made. The file to host: ${k2}.txt, holding only ${k2}. Then Save, and Test Connection once the file is on the site.`);
  assert.match(await row(t, 'clarity'), /No Clarity project is connected for blog\.example\..*Partial/);
  await t.page.click('[data-ctoggle="bing"]');
  await t.page.waitForSelector('.csvc[data-svc="bing"] [data-cdel="bing"]');
  assert.deepStrictEqual(await t.page.$$eval('.csvc[data-svc="bing"] [data-cdel="bing"]', (els) => els.map((e) => e.getAttribute('data-cname'))), ['Agency', 'Client']);
  await t.page.click('.csvc[data-svc="bing"] [data-cdel="bing"][data-cname="Client"]');
  await t.page.waitForFunction(() => window.__VEKRA_FAKE__.calls('connections').some((c) => c.args.action === 'key-delete'));
  const ask = await t.page.evaluate(() => window.__VEKRA_FAKE__.calls('dialog.message')[0].args.message);
  assert.strictEqual(ask, 'Remove the Bing key "Client" from this computer?');
  const del = await t.page.evaluate(() => window.__VEKRA_FAKE__.calls('connections').filter((c) => c.args.action === 'key-delete').map((c) => [c.args.arg, c.args.host]));
  assert.deepStrictEqual(del, [['bing', 'Client']]);
  await t.page.evaluate(() => { VekraConnections.close(); VekraConnections.open({}); });
  await t.page.waitForSelector('#cm.on .csvc[data-svc="cloudflare"]');
  await t.page.click('[data-ctoggle="cloudflare"]');
  await t.page.waitForFunction(() => /Open a crawl of a site behind Cloudflare to turn its logs on\./.test(document.querySelector('.csvc[data-svc="cloudflare"]').innerText));
  await t.clean();
});

test('drives, Jira and the server: a Dropbox switch sends every turned-on id but downloads; an ended Google sign-in warns under its Drive; the sync preview groups the plan; removing Jira turns the sync off; a failed server test empties the password', async () => {
  const places = { ...FX.places, all_places: FX.places.all_places.concat([{ id: 'gdrive-old', name: 'Google Drive (old@acme.example)', path: 'gdrive:old@acme.example', on: false, api: true }]) };
  const plan = ['@PLAN\t3|5\tSEO-1\twould update', '@PLAN\t0|4\tSEO-2\twould close', '@PLAN\t0|2\tSEO-3\twould close'];
  const t = await B.page({ config: config({ answers: { export_crawl: places, crawl_data: h.fixture('crawl-data'),
    tracker: { $by: 'action', values: { status: { connected: true, project: 'SEO', sent: {} }, forget: { connected: false }, connect: { ok: false, error: 'Authentication failed' } } } },
  store: { 'drives put': { ok: true } }, rest: { dialog: 'ok', jobs: { send: { answerAfter: 0, events: plan.map((line, i) => ({ at: i, line })).concat([{ at: 10, end: { ok: true, result: {} } }]) } } } }) });
  await start(t);
  await t.page.evaluate(() => loadCrawl('acme.example-20261026-0900'));
  await openConn(t, { host: 'acme.example', focus: 'dropbox' });
  await t.page.waitForSelector('[data-cdrive="dropbox-1"]', { state: 'attached' });
  await t.page.click('.csvc[data-svc="dropbox"] details summary');
  await t.page.click('[data-cdrive="dropbox-1"]');
  await t.page.waitForFunction(() => window.__VEKRA_FAKE__.calls('store').some((c) => c.args.cmd === 'drives'));
  const put = await t.page.evaluate(() => window.__VEKRA_FAKE__.calls('store').filter((c) => c.args.cmd === 'drives').map((c) => JSON.parse(c.args.input)));
  assert.deepStrictEqual(put, [{ on: ['gdrive-ana', 'dropbox-1'] }]);
  await t.page.click('[data-ctoggle="gdrive"]');
  const gd = await t.page.innerText('.csvc[data-svc="gdrive"] .cdetail');
  assert.match(gd, /old@acme\.example\s*Google ended this sign-in: Sign in with Google again with it, in Google Search Console and Google Analytics 4 above\./);
  assert.match(gd, /ana@acme\.example\s*Exports are uploaded to its folder "Vekra exports"\. Vekra sees only the files it sends\./);
  await t.page.click('[data-ctoggle="jira"]');
  await t.page.click('[data-cjira="sync"]');
  await t.page.waitForSelector('[data-cjira="enable"]');
  assert.match(await t.page.innerText('.cprev'), /With this crawl, Jira would change like this:\s*Close 2 issues\s*SEO-2 \(0, 4\); SEO-3 \(0, 2\)\s*Update the URL count of 1 issue\s*SEO-1 \(3, 5\)/);
  assert.strictEqual(await t.page.evaluate(() => App.busy), false, 'the preview clears the busy flag');
  await t.page.click('[data-cjira="enable"]');
  assert.strictEqual(await t.page.evaluate(() => localStorage.getItem('vekra-jira-autosync')), 'on');
  await t.page.click('[data-cjira="forget"]');
  await t.page.waitForFunction(() => /Removed\./.test((document.getElementById('c-said-jira') || {}).textContent || ''));
  assert.strictEqual(await t.page.evaluate(() => localStorage.getItem('vekra-jira-autosync')), 'off');
  await t.page.click('[data-ctoggle="sftp"]');
  await t.page.waitForSelector('#c-s-host');
  await t.page.fill('#c-s-host', 'files.example.org');
  await t.page.fill('#c-s-pass', 'pw-secret-2');
  await t.page.click('#c-s-save');
  await t.page.waitForFunction(() => /Authentication failed/.test(document.getElementById('c-s-say').textContent));
  assert.strictEqual(await t.page.inputValue('#c-s-pass'), '');
  assert.strictEqual(await pageHas(t, 'pw-secret-2'), false);
  await t.clean();
});
