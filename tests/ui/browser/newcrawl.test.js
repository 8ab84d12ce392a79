'use strict';
// New Crawl in the page with the fake shell: the wizard from a typed domain to
// the crawl job's arguments, its memory of a site, late answers, the
// authentication box's secrets, and the queue that holds a crawl back while
// the slots are full. Timers run on the page clock.
const { test, before, after } = require('node:test');
const assert = require('assert');
const h = require('./harness');

const FX = h.fixture('newcrawl');
// The scheduler's own answer, recorded by ui/test/record-schedules.js.
const SCHED = h.fixture('schedules');
let B;
before(async () => { B = await h.open(); });
after(async () => { if (B) await B.close(); });

const store = { 'prefs get': { prefs: {}, backups: [] }, 'prefs put': { ok: true }, 'companion send': { ok: true }, 'slots get': FX.slots.free,
  'crawlsettings get': FX.crawlsettings, 'urllist put': FX.urllist };
function config(extra) {
  const ex = extra || {};
  return { answers: { sites: h.SITES, chrome: { installed: true }, siteinfo: { $by: 'target', values: FX.siteinfo, delays: ex.delays || {} },
    variants: { $by: 'target', values: FX.variants }, subdomains: { error: 'subdomains is not in this build yet' }, ...(ex.answers || {}) },
  store: { ...store, ...(ex.store || {}) },
  jobs: { crawl: { answerAfter: 10, events: [{ at: 20, line: 'STEP 1/3 crawling' }, { at: ex.crawlEnds || 600000, end: { ok: true, result: {} } }] } } };
}
async function boot(t) {
  await t.page.goto(B.base + '/');
  await t.page.waitForFunction(() => window.App && App.loaded);
}
async function main(t) { await t.page.click('#wz-main'); }
// Opens New Crawl, types the domain and lets the analysis answer.
async function typeSite(t, host) {
  await t.page.evaluate(() => VekraWizard.open({}));
  await main(t);
  await t.page.fill('#wz-start', host);
  await t.page.clock.runFor(800);
  await t.page.waitForFunction((hh) => { const s = VekraWizard._state(); return s && s.info && s.info.for === hh && !s.info.loading; }, host);
}
async function startFromReview(t) {
  for (let i = 0; i < 6 && (await t.page.textContent('#wz-main')) === 'Continue'; i++) await main(t);
  await main(t);
}
const jobs = (t) => t.page.evaluate(() => window.__VEKRA_FAKE__.calls('run_job').map((c) => c.args));

test('shop.example: Shopify lowers the speed with a note, a sample of 7, Start gives one crawl job with the table\'s arguments, and a reopen lands on Review', async () => {
  const t = await B.page({ config: config(), clock: true });
  await boot(t);
  await typeSite(t, 'shop.example');
  assert.match(await t.page.textContent('#wz-analysis'), /Platform Shopify/);
  assert.ok(await t.page.$('[data-q="plat"]'), 'the platform profile question');
  await main(t);
  await t.page.click('[data-wzscope="sample"]');
  await t.page.fill('#wz-sample', '7');
  await h.shot(t.page, 'wizard-scope-light');
  await main(t);
  assert.strictEqual(await t.page.textContent('#wz-auto'), 'Shopify detected: speed set to 1 URL/s.');
  await h.shot(t.page, 'wizard-fetch-light');
  await main(t);
  await h.shot(t.page, 'wizard-checks-light');
  await main(t);
  assert.strictEqual(await t.page.textContent('#wz-main'), 'Start Crawl');
  await h.shot(t.page, 'wizard-review-light');
  await main(t);
  await t.page.clock.runFor(100);
  assert.deepStrictEqual(await jobs(t), [{ kind: 'crawl', args: ['https://shop.example/', '--rps', '1', '--max', '0', '--sample', '7', '--render', 'g5', '--external', '--lighthouse', '--from-sitemaps'] }]);
  assert.strictEqual(await t.page.evaluate(() => document.getElementById('wz').hidden), true, 'the sheet closes');
  const mem = await t.page.evaluate(() => JSON.parse(localStorage.getItem('vekra-setup:shop.example')));
  assert.deepStrictEqual([mem.scope, mem.sample, mem.speed], ['sample', 7, 1]);
  await t.page.evaluate(() => VekraWizard.open({ host: 'shop.example' }));
  assert.strictEqual(await t.page.textContent('.wz-stage h2'), 'Review');
  const review = await t.page.textContent('#wz-rev1');
  assert.match(review, /Sample per Page Group: 7 URLs each/);
  assert.match(await t.page.textContent('#wz-rev2'), /Speed1 URL\/s/);
  await t.clean();
});

test('first run: New Crawl… opens the wizard, Start URL takes the caret, the typed host and Enter go on once the analysis has answered', async () => {
  const t = await B.page({ config: config({ answers: { sites: [] } }), clock: true });
  await boot(t);
  await t.page.click('[data-first="new"]');
  assert.strictEqual(await t.page.evaluate(() => !document.getElementById('wz').hidden && VekraWizard._state().step), 'kind', 'the wizard, not the start row\'s sheet');
  assert.strictEqual(await t.page.evaluate(() => document.getElementById('nm').classList.contains('on')), false);
  await main(t);
  assert.strictEqual(await t.page.evaluate(() => document.activeElement && document.activeElement.id), 'wz-start');
  await t.page.keyboard.type('shop.example');
  await t.page.keyboard.press('Enter');
  assert.strictEqual(await t.page.evaluate(() => VekraWizard._state().step), 'site', 'Enter waits for the analysis');
  await t.page.clock.runFor(800);
  await t.page.waitForFunction(() => { const s = VekraWizard._state(); return s.info && s.info.for === 'shop.example' && !s.info.loading; });
  assert.strictEqual(await t.page.evaluate(() => document.activeElement && document.activeElement.id), 'wz-start', 'the analysis redraw keeps the caret');
  await t.page.keyboard.press('Enter');
  assert.strictEqual(await t.page.evaluate(() => VekraWizard._state().step), 'scope');
  await t.clean();
});

test('a late siteinfo answer for the host typed before is dropped; the new host\'s analysis stays', async () => {
  const t = await B.page({ config: config({ delays: { 'app.example': 5000 } }), clock: true });
  await boot(t);
  await t.page.evaluate(() => VekraWizard.open({}));
  await main(t);
  await t.page.fill('#wz-start', 'app.example');
  await t.page.clock.runFor(800);
  await t.page.fill('#wz-start', 'shop.example');
  await t.page.clock.runFor(800);
  await t.page.waitForFunction(() => VekraWizard._state().info && !VekraWizard._state().info.loading);
  await t.page.clock.runFor(6000);
  const s = await t.page.evaluate(() => { const x = VekraWizard._state(); return { for: x.info.for, platform: x.info.platform, reader: x.reader, note: x.autoNote }; });
  assert.deepStrictEqual(s, { for: 'shop.example', platform: 'Shopify', reader: 'render', note: 'Shopify detected: speed set to 1 URL/s' },
    'the JavaScript-only answer of app.example would have set rendering to all and its own note');
  await t.clean();
});

test('the analysis of a blocked, a JavaScript-only and a multilingual site: automatic choices, findings and questions', async () => {
  const cases = [
    ['guarded.example', { chrome: true, speed: 1, note: 'Cloudflare blocked VekraBot: Fetch With Chrome enabled at 1 URL/s' }, /Bot Protection Cloudflare: VekraBot blocked/, ['prot']],
    ['app.example', { chrome: false, speed: 3, note: 'JavaScript rendering enabled: the content appears only after JavaScript runs', renderHow: 'all' }, /Appears only after JavaScript runs \(12 words in raw HTML\)/, ['sitemaps', 'js']],
    ['world.example', { chrome: false, speed: 3, note: '' }, /Languages en, de, fr, es, it, nl, pt, pl and 2 more \(hreflang\)/, ['sitemaps']],
  ];
  for (const [host, want, finding, questions] of cases) {
    // Rendering off in the settings: the analysis turns it on for a site that needs it.
    const t = await B.page({ config: config(), clock: true, storage: { 'vekra-render': 'off' } });
    await boot(t);
    await typeSite(t, host);
    const s = await t.page.evaluate(() => { const x = VekraWizard._state(); return { chrome: x.chrome, speed: x.speed, note: x.autoNote, renderHow: x.renderHow }; });
    if (!want.renderHow) delete s.renderHow;
    assert.deepStrictEqual(s, want, host);
    assert.match(await t.page.textContent('#wz-analysis'), finding, host);
    assert.deepStrictEqual(await t.page.$$eval('[data-q]', (els) => els.map((e) => e.getAttribute('data-q'))), questions, host);
    if (host === 'world.example') assert.match(await t.page.textContent('#wz-analysis'), /XML Sitemaps 1 file listing 12,000\+ URLs/);
    await t.clean();
  }
});

test('the authentication box: saved values never reach the page, a typed header replaces its name only, secrets travel only in the store input and their fields empty after every attempt', async () => {
  const saved = { headers: ['X-Preview-Token', 'Signature'], header_lines: 'X-Preview-Token: saved-token-value\nSignature: saved-sig-value', cookies: 'set', user: 'ann', password: true };
  const answered = { headers: ['Signature', 'X-Preview-Token'], header_lines: 'Signature: saved-sig-value\nX-Preview-Token: typed-new-token', cookies: 'set', user: 'ann', password: true };
  for (const fails of [true, false]) {
    const t = await B.page({ config: config({ store: { 'siteaccess get': saved, 'siteaccess put': fails ? { error: 'Traceback\nnot a header name: Bad Name' } : answered } }), clock: true });
    await boot(t);
    await t.page.evaluate(() => { localStorage.setItem('vekra-setup:shop.example', JSON.stringify({ level: 'crawl' })); VekraWizard.open({ host: 'shop.example' }); });
    await t.page.click('[data-w="go:fetch"]');
    await t.page.click('[data-w="acc"]');
    const html = await t.page.content();
    assert.ok(!/saved-token-value|saved-sig-value/.test(html), 'no saved header value in the page');
    assert.deepStrictEqual(await t.page.$$eval('.wz-hname b', (els) => els.map((e) => e.textContent)), ['X-Preview-Token', 'Signature']);
    assert.strictEqual(await t.page.inputValue('#wz-hdr'), '', 'the header box starts empty');
    assert.strictEqual(await t.page.getAttribute('#wz-cookies', 'placeholder'), 'Saved; type to replace');
    await t.page.fill('#wz-hdr', 'x-preview-token: typed-new-token');
    await t.page.fill('#wz-cookies', 'session=typed-cookie');
    await t.page.fill('#wz-pass', 'typed-password');
    await t.page.click('[data-w="accsave"]');
    await t.page.clock.runFor(50);
    const puts = await t.page.evaluate(() => window.__VEKRA_FAKE__.calls('store').filter((c) => c.args.cmd === 'siteaccess' && c.args.action === 'put').map((c) => c.args));
    assert.strictEqual(puts.length, 1);
    assert.deepStrictEqual(JSON.parse(puts[0].input), { headers: 'Signature: saved-sig-value\nx-preview-token: typed-new-token', user: 'ann', cookies: 'session=typed-cookie', password: 'typed-password' });
    assert.strictEqual(puts[0].arg, 'shop.example');
    const log = JSON.stringify(await t.page.evaluate(() => window.__VEKRA_FAKE__.log.filter((c) => !(c.cmd === 'store' && c.args.cmd === 'siteaccess')).map((c) => c.args)));
    assert.ok(!/typed-cookie|typed-password|typed-new-token/.test(log), 'no secret in any other call');
    if (fails) {
      assert.strictEqual(await t.page.textContent('#wz-accerr'), 'not a header name: Bad Name');
      assert.deepStrictEqual([await t.page.inputValue('#wz-cookies'), await t.page.inputValue('#wz-pass')], ['', ''], 'emptied after a failed attempt');
    } else {
      assert.strictEqual(await t.page.$('#wz-auth'), null, 'the box closes');
      const after = await t.page.content();
      assert.ok(!/typed-cookie|typed-password|typed-new-token|saved-sig-value/.test(after), 'once saved, no secret in the page');
      assert.match(await t.page.textContent('.wz-stage'), /Sent to shop\.example only: Signature, X-Preview-Token, cookies, HTTP authentication \(ann\)/);
    }
    await t.clean();
  }
});

test('Crawls at Once 2: a second wizard crawl starts at once, a third waits in the queue and starts when a crawl ends', async () => {
  const t = await B.page({ config: config({ crawlEnds: 60000 }), clock: true });
  await boot(t);
  for (const host of ['shop.example', 'world.example']) {
    await typeSite(t, host);
    await startFromReview(t);
    await t.page.clock.runFor(100);
  }
  assert.strictEqual((await jobs(t)).length, 2, 'the second starts beside the first');
  await typeSite(t, 'app.example');
  for (let i = 0; i < 4; i++) await main(t);
  assert.strictEqual(await t.page.textContent('#wz-main'), 'Add to Queue');
  await main(t);
  await t.page.clock.runFor(100);
  assert.strictEqual((await jobs(t)).length, 2, 'nothing started');
  assert.strictEqual(await t.page.textContent('#toast span'), 'Added to the queue (1st): app.example. It starts when the crawl running now ends.');
  await t.page.evaluate(() => VekraShell.go('progress'));
  assert.match(await t.page.textContent('#qcard'), /Queue: 1 Crawl Waiting.*app\.example.*Full Site Crawl/s);
  assert.match(await t.page.textContent('.pg-strip'), /2 \/ 2 Crawl Slots in Use/);
  await h.shot(t.page, 'progress-queue-light');
  const stored = await t.page.evaluate(() => JSON.parse(localStorage.getItem('vekra-queue')).map((e) => [e.host, e.form.kind, e.opts.url]));
  assert.deepStrictEqual(stored, [['app.example', 'all', 'https://app.example/']]);
  await t.page.clock.runFor(60000);
  await t.page.waitForFunction(() => window.__VEKRA_FAKE__.calls('run_job').length === 3);
  assert.deepStrictEqual((await jobs(t))[2].args, ['https://app.example/', '--rps', '3', '--max', '0', '--render', 'g5', '--external', '--lighthouse', '--from-sitemaps'],
    'the queued entry keeps its wizard options');
  assert.deepStrictEqual(await t.page.evaluate(() => App.queue.length), 0);
  await t.clean();
});

test('the queue survives a reload; Home shows it and the due schedule', async () => {
  // The scheduler's answer: due in 59 and in 62 minutes, every 2 weeks, and one waiting for a slot.
  const t = await B.page({ config: config({ store: { 'schedule get': SCHED } }), clock: true, clockAt: new Date(SCHED.now * 1000) });
  await boot(t);
  await t.page.evaluate(() => VekraQueue.add(VekraQueue.fromForm(null, { scheme: 'https://', sub: '', name: 'queued.example', rps: '2', max: '', kind: 'all', sections: '', scope: '5' })));
  await t.page.reload();
  await t.page.waitForFunction(() => window.App && App.loaded);
  assert.deepStrictEqual(await t.page.evaluate(() => App.queue.map((e) => [e.host, e.form.rps])), [['queued.example', '2']]);
  await t.page.evaluate(() => VekraShell.go('home'));
  await t.page.clock.runFor(100);
  assert.match(await t.page.textContent('#qcard'), /Queue: 1 Crawl Waiting/);
  assert.match(await t.page.textContent('#qcard'), /Nothing is running now, so the queue waits for you/);
  const rows = await t.page.$$eval('.hm-sched', (els) => els.map((e) => e.textContent));
  const soon = rows.filter((r) => /^Starts at /.test(r)), waits = rows.filter((r) => /^Waiting /.test(r));
  assert.deepStrictEqual([soon.length, waits.length, rows.length], [1, 1, 2], 'due in 59 minutes shows, 62 does not; the wait noted now shows');
  assert.match(soon[0], /^Starts at .*example\.com/);
  assert.match(waits[0], /shop\.example\.org.*Waiting for a free slot: 2 crawls running, Crawls at Once is 2/);
  assert.deepStrictEqual(await t.page.$$eval('.hm-card .hm-site', (els) => els.map((e) => e.textContent)).then((x) => x.sort()), ['example.com', 'shop.example.org']);
  await h.shot(t.page, 'home-cards-light');
  // 180 s after the wait was noted the row leaves Home.
  await t.page.clock.runFor(181000);
  await t.page.evaluate(() => VekraHome.draw());
  assert.deepStrictEqual(await t.page.$$eval('.hm-sched', (els) => els.map((e) => e.textContent.split(' ')[0])), ['Starts', 'Starts'],
    'the wait noted more than 180 s ago leaves Home, and the run due in 62 minutes is within the hour by now');
  await t.clean();
});

test('Checks and Data Sources: the DataForSEO estimate with its cap and prompts, and the Cloudflare logging of the site', async () => {
  const estimate = (cap) => ({ estimate: { said: 'up to $1.40; about 120 calls', rounded: 1.4, total: 1.38, rows: [
    { label: 'Index checks', calls: 100, unit: 0.0006, cost: 0.06, source: 'Google' },
    { label: 'AI prompts', calls: 20, unit: 0.066, cost: 1.32, source: 'ChatGPT, Perplexity' },
    { label: 'Business listing', calls: 1, unit: null, cost: 0.002, source: 'Google' }] }, prompts: ['best running shoes'], warning: cap > 5 ? 'The cap is above what this crawl can spend.' : '' });
  const t = await B.page({ config: config({ answers: { connections: { keys: { dataforseo: true, cloudflare: true } } },
    store: { 'dataforseo estimate': estimate(1), 'dataforseo prompts': { ...estimate(1), prompts: ['best running shoes', 'trail shoes for wet days'] },
      'cloudflare status': { set: true, since: Date.parse('2026-10-01T00:00:00-05:00') / 1000, last_complete: Date.parse('2026-10-27T12:00:00-05:00') / 1000, enabled: true } } }), clock: true });
  await boot(t);
  await typeSite(t, 'shop.example');
  for (let i = 0; i < 3; i++) await main(t);
  assert.match(await t.page.textContent('#wz-log'), /From Cloudflare: the crawler requests logged since Oct 1 are read before the checks\. Last export Oct 27, 12:00 PM\.Logging Manage… Or choose a log file…/);
  assert.match(await t.page.textContent('#wz-dfsbox'), /Off for this crawl\. Turn it on to see the estimate\./);
  await t.page.check('#wz-dfs');
  await t.page.waitForFunction(() => /Estimate: up to \$1\.40/.test(document.getElementById('wz-dfsbox').textContent));
  const box = await t.page.textContent('#wz-dfsbox');
  assert.match(box, /The estimate is above this cap: the last calls \(AI prompts first\) are not made\. \$2 covers it\./, 'a cap of $1 and an estimate of $1.40');
  assert.match(box, /Index checks\s*100 × \$0\.0006\s*\$0\.06\s*Google/);
  assert.match(box, /Business listing\s*no price yet\s*under \$0\.01/);
  assert.strictEqual(await t.page.inputValue('#wz-prompts'), 'best running shoes');
  const asked = () => t.page.evaluate(() => window.__VEKRA_FAKE__.calls('store').filter((c) => c.args.cmd === 'dataforseo').map((c) => [c.args.action, c.args.arg, c.args.input]));
  assert.deepStrictEqual((await asked())[0], ['estimate', 'shop.example', '{"cap":1}']);
  await t.page.click('[data-wzcap="2"]');
  await t.page.waitForFunction(() => /Vekra stops asking DataForSEO once this crawl has spent this much\./.test(document.getElementById('wz-dfsbox').textContent));
  assert.deepStrictEqual((await asked()).pop(), ['estimate', 'shop.example', '{"cap":2}'], 'a new cap asks again');
  await t.page.fill('#wz-prompts', 'best running shoes\ntrail shoes for wet days');
  await t.page.click('#wz-dfsbox h3');
  await t.page.waitForFunction(() => window.__VEKRA_FAKE__.calls('store').some((c) => c.args.cmd === 'dataforseo' && c.args.action === 'prompts'));
  assert.deepStrictEqual((await asked()).find((c) => c[0] === 'prompts'), ['prompts', 'shop.example', 'best running shoes\ntrail shoes for wet days']);
  await main(t);
  assert.match(await t.page.textContent('.wz-stage'), /DataForSEO\s*Up to \$1\.40 on your own DataForSEO account; about 120 calls/);
  await t.clean();
});

test('Checks and Data Sources: each source says what is connected for this site, from the connections status', async () => {
  const cases = [
    ['signed in, properties chosen', { google: { client: true, connected: true, email: 'ann@example.com', revoked: [] }, sites: { 'shop.example': { account: 'ann@example.com', gsc: 'sc-domain:shop.example', ga4: 'Shop (GA4)' } }, keys: { bing: true }, bing: ['a', 'b'] },
      /Google Search Console and Google Analytics 4\s*Google Search Console sc-domain:shop\.example · Google Analytics 4 Shop \(GA4\)\s*Connected Manage….*Bing Webmaster Tools\s*2 API keys\. Each property uses the key of the Bing account that verified it\.\s*Connected/s,
      'Google Search Console, Google Analytics 4, Bing Webmaster Tools'],
    ['signed in, none chosen', { google: { client: true, connected: true, email: 'ann@example.com' }, keys: {} },
      /Signed in\. Choose the properties for shop\.example\.\s*Not seen working on this computer yet\s*Partial Choose Properties…/, 'None connected'],
    ['revoked', { google: { client: true, connected: true, email: 'ann@example.com', revoked: ['ann@example.com'] }, sites: { 'shop.example': { account: 'ann@example.com', gsc: 'x' } }, keys: {} },
      /Google revoked the sign-in of ann@example\.com\. Sign in again, or this crawl has no Google Search Console or Analytics data\.\s*Not Connected Connect…/, 'None connected'],
    ['no Google client', { google: { client: false }, keys: { crux: false }, crux_builtin: true },
      /^(?!.*Google Search Console and).*Chrome UX Report\s*Field Core Web Vitals \(CrUX\) per origin and URL\. Built-in key\.\s*Connected/s, 'Chrome UX Report'],
  ];
  for (const [name, status, want, review] of cases) {
    const t = await B.page({ config: config({ answers: { connections: status } }), clock: true });
    await boot(t);
    await typeSite(t, 'shop.example');
    for (let i = 0; i < 3; i++) await main(t);
    assert.match(await t.page.evaluate(() => document.querySelector('.wz-stage').innerText.replace(/[ \t]+/g, ' ')), want, name);
    await main(t);
    assert.match(await t.page.evaluate(() => document.querySelector('.wz-stage').innerText.replace(/\s+/g, ' ')), new RegExp('Data Sources ' + review.replace(/[.*+?^${}()|[\]\\]/g, '\\$&') + ' '), name + ': the Review row');
    await t.clean();
  }
});

test('the level lines: the size estimate\'s figures, the Chrome UX Report connection and DataForSEO, the requests Site Audit sends; Full Audit\'s competitors in Review', async () => {
  const OFF = { 'vekra-render': 'off', 'vekra-lighthouse': 'off', 'vekra-external': 'off' };
  const cases = [
    ['no estimate, nothing connected', { keys: {} }, null,
      ['Requests: the URLs of shop.example, nothing else.', 'Adds: Core Web Vitals from the Chrome UX Report (not connected: they say Not run) and an Action Plan draft. As switched on, also: HTML pages rendered in Chrome, Lighthouse, external links checked.',
        'Adds: every HTML page rendered in Chrome, Lighthouse, external links checked, competitors crawled as samples.']],
    ['an estimate, CrUX and DataForSEO keys, rendering, Lighthouse and external links off', { keys: { crux: true, dataforseo: true } }, { pages: 1200, urls: 5400, sample: 10, need: 2e8, free: 5e10, verdict: 'ok' },
      ['Requests: about 5,400 URLs of shop.example, nothing else.', 'Adds: Core Web Vitals from the Chrome UX Report (connected) and an Action Plan draft. No extra request to the site.',
        'Adds: about 1,200 HTML pages rendered in Chrome, Lighthouse, external links checked, competitors crawled as samples, DataForSEO requests paid from your balance.'], OFF],
  ];
  for (const [name, conn, est, want, storage] of cases) {
    const t = await B.page({ config: config({ answers: { connections: conn }, store: est ? { 'estimate get': est } : {} }), clock: true, storage });
    await boot(t);
    await typeSite(t, 'shop.example');
    await main(t);
    if (est) await t.page.waitForFunction(() => /about 5,400 URLs/.test(document.querySelector('[data-w="level:crawl"]').textContent));
    const lines = await t.page.$$eval('[data-w^="level:"] > span:last-child', (els) => els.map((e) => e.textContent));
    assert.deepStrictEqual(lines, want, name);
    if (!est) {
      await t.page.click('[data-w="level:full"]');
      assert.match(await t.page.textContent('#wz-comps h3'), /^Competitors of shop\.example$/);
      // The audit module's picker is drawn in the box, with its roles.
      assert.match(await t.page.textContent('#wz-picker'), /Primary 0 \/ \d+.*Secondary 0 \/ \d+/s);
      for (let i = 0; i < 3; i++) await main(t);
      assert.match(await t.page.textContent('.wz-stage'), /Competitors\s*None listed/);
    }
    await t.clean();
  }
});

test('the sidebar lists the queue; "When the Checks End" starts it once the running checks end', async () => {
  const t = await B.page({ config: config(), clock: true });
  await boot(t);
  await t.page.evaluate(() => {
    VekraQueue.add(VekraQueue.fromForm(null, { scheme: 'https://', sub: '', name: 'queued.example', rps: '2', max: '', kind: 'all', sections: '', scope: '5' }));
    // Checks running on the open crawl, ended by the test.
    run('recheck', 'Running the checks', () => new Promise((resolve) => { window.__endChecks = resolve; }));
  });
  await t.page.clock.runFor(400);
  assert.match(await t.page.textContent('#nqueue'), /^Queue 1\s*1\. queued\.example.*Start the Queue$/s);
  assert.strictEqual(await t.page.getAttribute('#nqueue .qside', 'title'), '1. queued.example: Full Site Crawl, added Oct 27');
  await t.page.click('#nqueue [data-qstart]');
  assert.match(await t.page.textContent('.kdlg'), /Start the Queue Now\?.*queued\.example is first in the queue: Full Site Crawl\./s);
  await t.page.click('.kdlg [data-qafter]');
  await t.page.clock.runFor(400);
  assert.match(await t.page.textContent('#nqueue'), /Starts when the checks end$/);
  assert.strictEqual((await jobs(t)).length, 0, 'nothing starts while the checks run');
  await t.page.evaluate(() => window.__endChecks({ ok: true, result: {} }));
  await t.page.clock.runFor(1000);
  assert.strictEqual((await jobs(t)).length, 0, 'it waits 1.5 s after the checks end');
  await t.page.clock.runFor(1000);
  await t.page.waitForFunction(() => window.__VEKRA_FAKE__.calls('run_job').length === 1);
  assert.strictEqual((await jobs(t))[0].kind, 'crawl');
  assert.strictEqual((await jobs(t))[0].args[0], 'https://queued.example/');
  await t.page.clock.runFor(400);
  assert.strictEqual(await t.page.$('#nqueue'), null, 'an empty queue leaves the sidebar');
  await t.clean();
});

test('Schedule: an every-2-weeks schedule with an anchor shows on every other Wednesday only; a run waiting for a slot shows in In Progress', async () => {
  const w2 = SCHED.schedules.find((s) => s.id === 'w2');
  const day = (secs, plus) => { const d = new Date(secs * 1000); d.setDate(d.getDate() + plus); return d.getFullYear() + '-' + String(d.getMonth() + 1).padStart(2, '0') + '-' + String(d.getDate()).padStart(2, '0'); };
  const next = new Date(SCHED.now * 1000); next.setDate(1); next.setMonth(next.getMonth() + 1);
  const month = next.toLocaleString('en-US', { month: 'long' });
  for (const scheme of ['light', 'dark']) {
    const t = await B.page({ config: config({ store: { 'schedule get': SCHED } }), clock: true, clockAt: new Date(SCHED.now * 1000), colorScheme: scheme });
    await boot(t);
    await t.page.evaluate(() => VekraShell.go('calendar'));
    await t.page.click('[data-cal="next"]');
    await t.page.waitForFunction(() => document.querySelectorAll('.cal-chip.plan').length > 0);
    const grid = await t.page.$$eval('.cal-day', (els) => els.map((e) => e.getAttribute('data-calday')));
    const planned = await t.page.$$eval('.cal-day', (els) => els.filter((e) => e.querySelector('.cal-chip.plan[title^="example.com:"][title*="Every 2 weeks"]')).map((e) => e.getAttribute('data-calday')));
    const every = [0, 14, 28, 42].map((n) => day(w2.anchor, n)).filter((d) => grid.includes(d));
    assert.ok(every.length >= 2, 'the grid holds two runs or more: ' + every);
    assert.deepStrictEqual(planned.filter((d) => d >= day(w2.anchor, 0)), every, 'every other Wednesday of the grid, from the anchor on');
    assert.ok(!planned.includes(day(w2.anchor, 7)), 'not the Wednesday between');
    assert.match(await t.page.textContent('.cal-strip'), new RegExp('4 Schedules.*Scheduled Runs Left in ' + month, 's'));
    await h.shot(t.page, 'schedule-month-' + scheme);
    await t.page.evaluate(() => VekraShell.go('progress'));
    await t.page.waitForSelector('.pgrow');
    const waiting = await t.page.$$eval('.pgrow', (els) => els.map((e) => e.textContent));
    assert.strictEqual(waiting.length, 1);
    assert.match(waiting[0], /Scheduled Crawl shop\.example\.org.*Waiting.*Waiting for a free slot: 2 crawls running, Crawls at Once is 2/s);
    assert.match(await t.page.textContent('#pg-coming'), /example\.com.*Every 2 weeks on Wednesday at 6:00 AM/s);
    await t.clean();
  }
});

test('screenshots: each wizard step in the dark, as Windows, and Home as a list', async () => {
  for (const [ua, scheme] of [['linux', 'dark'], ['windows', 'light']]) {
    const t = await B.page({ config: config(), clock: true, colorScheme: scheme, ua });
    await boot(t);
    await t.page.evaluate(() => VekraWizard.open({}));
    await h.shot(t.page, `wizard-mode-${ua}-${scheme}`);
    await main(t);
    await t.page.fill('#wz-start', 'guarded.example');
    await t.page.clock.runFor(800);
    await t.page.waitForFunction(() => VekraWizard._state().info && !VekraWizard._state().info.loading);
    await h.shot(t.page, `wizard-site-${ua}-${scheme}`);
    for (const step of ['scope', 'fetch', 'checks', 'summary']) {
      await main(t);
      await h.shot(t.page, `wizard-${step}-${ua}-${scheme}`);
    }
    if (ua === 'linux') {
      await t.page.evaluate(() => { VekraWizard.close(); localStorage.setItem('vekra-home-view', 'list'); VekraShell.go('home'); });
      await h.shot(t.page, 'home-list-dark');
    }
    await t.clean();
  }
});

test('the wizard\'s edges: Start with an invalid Include pattern, a refused jump forward, Fetch With Chrome and the speed, Full Audit, pasted hosts, Escape, Import a Crawl', async () => {
  const t = await B.page({ config: config(), clock: true, storage: { 'vekra-setup:shop.example': JSON.stringify({ level: 'audit', c: { include: '/ok/\n(bad' } }) } });
  await boot(t);
  await t.page.evaluate(() => VekraWizard.open({ host: 'shop.example' }));
  assert.strictEqual(await t.page.textContent('.wz-stage h2'), 'Review', 'remembered: it opens on Review');
  await main(t);
  assert.strictEqual(await t.page.textContent('.wz-stage h2'), 'Scope and Limits');
  assert.strictEqual(await t.page.evaluate(() => { const m = document.querySelector('.wz-fmsg'); return m && m.previousElementSibling.contains(document.getElementById('wz-include')) ? m.textContent : ''; }), 'Invalid regex: (bad',
    'the message sits under the Include box');
  assert.deepStrictEqual(await jobs(t), [], 'nothing started');
  await t.page.fill('#wz-include', '/ok/');
  await t.page.click('[data-w="go:fetch"]');
  await t.page.fill('#wz-speed', '12');
  assert.strictEqual(await t.page.textContent('#wz-why'), 'Confirm the site is yours to crawl above 3 URL/s, or lower the speed');
  await t.page.click('[data-w="go:summary"]');
  assert.strictEqual(await t.page.textContent('.wz-stage h2'), 'Speed and Rendering', 'a jump forward from a step that does not validate is refused');
  assert.strictEqual(await t.page.textContent('.wz-fmsg'), 'Confirm the site is yours to crawl above 3 URL/s, or lower the speed');
  await t.page.click('[data-w="go:scope"]');
  assert.strictEqual(await t.page.textContent('.wz-stage h2'), 'Scope and Limits', 'a jump back always works');
  await t.page.click('[data-w="go:fetch"]');
  await t.page.fill('#wz-speed', '3');
  await t.page.locator('#wz-speed').blur();
  await t.page.check('#wz-chrome');
  assert.strictEqual(await t.page.evaluate(() => VekraWizard._state().speed), 1, 'Fetch With Chrome lowers 3 URL/s to 1');
  await t.page.uncheck('#wz-chrome');
  assert.strictEqual(await t.page.evaluate(() => VekraWizard._state().speed), 3, 'and gives it back');
  await t.page.click('[data-w="go:scope"]');
  await t.page.click('[data-w="level:full"]');
  await t.page.click('[data-w="go:checks"]');
  assert.deepStrictEqual(await t.page.evaluate(() => ['wz-lighthouse', 'wz-external'].map((id) => [document.getElementById(id).checked, document.getElementById(id).disabled])),
    [[true, true], [true, true]], 'Full Audit turns Lighthouse and external links on and locks them');
  await t.page.click('[data-w="go:scope"]');
  await t.page.click('[data-w="level:audit"]');
  assert.deepStrictEqual(await t.page.evaluate(() => [VekraWizard._state().lighthouse, VekraWizard._state().external]), [true, true], 'Site Audit gives the user\'s own values back');
  await t.page.keyboard.press('Escape');
  assert.ok(await t.page.$('#wzdiscard'), 'with changes, Escape asks');
  await t.page.click('#wzdiscard [data-kclose]');
  assert.strictEqual(await t.page.evaluate(() => document.getElementById('wz').hidden), false, 'Keep Editing keeps the sheet');
  await t.page.evaluate(() => VekraWizard.close());

  await t.page.evaluate(() => VekraWizard.open({}));
  await t.page.click('[data-w="kind:list"]');
  await main(t);
  await t.page.fill('#wz-paste', 'https://a.example/1\nhttps://b.example/1\nhttps://b.example/2\nhttps://b.example/2');
  assert.strictEqual(await t.page.inputValue('#wz-prop'), 'b.example', 'the most common host becomes the property');
  assert.strictEqual(await t.page.textContent('#wz-pstat'), '3 URLs on 2 hosts, 1 duplicate. 1 URL outside b.example left out.');
  await t.page.keyboard.press('Escape');
  await t.page.click('#wzdiscard [data-wzdiscard]');
  assert.strictEqual(await t.page.evaluate(() => document.getElementById('wz').hidden), true, 'Discard closes it');

  await t.page.evaluate(() => VekraWizard.open({}));
  await t.page.click('[data-w="kind:import"]');
  assert.deepStrictEqual(await t.page.$$eval('.wz-steps li', (els) => els.length), 1, 'Import a Crawl has one step');
  await main(t);
  assert.strictEqual(await t.page.evaluate(() => document.getElementById('wz').hidden), true);
  await t.page.click('[data-im="back"]');
  assert.strictEqual(await t.page.evaluate(() => !document.getElementById('wz').hidden && VekraWizard._state().kind), 'import', 'its back action reopens the wizard in import mode');
  await t.clean();
});

test('slots from the engine: crawls running elsewhere fill the slots, critical memory holds a start back with its text once and shows Memory Low', async () => {
  // Two crawls run in the background (a schedule and the command line): no slot is free.
  let t = await B.page({ config: config({ store: { 'slots get': FX.slots.none } }), clock: true });
  await boot(t);
  await typeSite(t, 'shop.example');
  await startFromReview(t);
  await t.page.clock.runFor(100);
  assert.deepStrictEqual(await jobs(t), [], 'nothing starts');
  assert.strictEqual(await t.page.textContent('#toast span'), 'Added to the queue (1st): shop.example. Start the queue when you are ready.');
  await t.page.evaluate(() => VekraShell.go('progress'));
  await t.page.waitForSelector('.pgrow');
  assert.deepStrictEqual(await t.page.$$eval('.pgrow .pg-h b', (els) => els.map((e) => e.textContent)), ['bg.example', 'cli.example'], 'both shown as running elsewhere');
  assert.match(await t.page.textContent('.pg-strip'), /2 \/ 2 Crawl Slots in Use/);
  await t.clean();

  // Critical memory: the wizard's start waits first in the queue, started, with the memory text.
  t = await B.page({ config: config({ store: { 'slots get': FX.slots.critical } }), clock: true });
  await boot(t);
  await typeSite(t, 'world.example');
  await startFromReview(t);
  await t.page.clock.runFor(100);
  assert.deepStrictEqual(await jobs(t), []);
  assert.strictEqual(await t.page.textContent('#toast span'), 'world.example: Waiting for memory: 900 MB free, this crawl needs about 1,800 MB. Vekra keeps 2,048 MB free for this computer and the crawls running now. It starts when there is enough.');
  assert.deepStrictEqual(await t.page.evaluate(() => [App.queueStarted, App.queueWait.why, App.queue.length]), [true, 'memory', 1]);
  await t.page.evaluate(() => VekraQueue.fill(false));
  await t.page.clock.runFor(100);
  assert.strictEqual(await t.page.evaluate(() => document.getElementById('toast').className.includes('on')), true);
  await t.page.evaluate(() => K.hideToast());
  await t.page.evaluate(() => VekraQueue.fill(false));
  await t.page.clock.runFor(100);
  assert.strictEqual(await t.page.evaluate(() => document.getElementById('toast').className.includes('on')), false, 'the memory toast comes once for an entry');
  // A crawl of this window runs: the memory watch marks memory low.
  await t.page.evaluate(() => { App.lives.push(newLive({ url: 'https://www.example.com/' })); });
  await t.page.clock.runFor(15000);
  assert.strictEqual(await t.page.evaluate(() => { const b = document.getElementById('st-mem'); return b && !b.hidden && b.nextElementSibling.id; }), 'st-mode', 'Memory Low sits before the mode');
  assert.match(await t.page.textContent('#toast span'), /^Memory is low: 900 MB free\./);
  await t.page.evaluate(() => { App.lives = []; });
  await t.clean();
});

// Two servers on one host: the answers of the pre-crawl read for each port.
function portAnswers(ports) {
  const info = {}, vars = {};
  for (const port of ports) {
    const url = `http://127.0.0.1:${port}/`;
    const v = [{ url, status: 200, location: null, error: null, ms: 3 }];
    info[url] = { host: `127.0.0.1:${port}`, pick: url, answers_200: 1, variants: v, status: 200, platform: null, javascript: 'not needed', platforms: [],
      protection: { names: [], blocked: false }, sitemaps: [], sitemap_urls: 0, sitemap_files: [], robots: { error: null }, languages: ['en'], words: 300 };
    vars[url] = { pick: url, variants: v, answers_200: 1 };
  }
  return { siteinfo: { $by: 'target', values: info }, variants: { $by: 'target', values: vars } };
}

test('two servers on one host are two sites: after a crawl of port 8001 with a limit, typing port 8002 crawls port 8002 with its own defaults', async () => {
  const t = await B.page({ config: config({ answers: portAnswers([8001, 8002]), crawlEnds: 50 }), clock: true });
  await boot(t);
  const crawlOf = async (typed, limit) => {
    await t.page.evaluate(() => VekraWizard.open({}));
    await main(t);
    await t.page.fill('#wz-start', typed);
    await t.page.clock.runFor(800);
    await t.page.waitForFunction((u) => { const s = VekraWizard._state(); return s && s.info && s.info.pick === u && !s.info.loading; }, typed);
    assert.strictEqual(await t.page.inputValue('#wz-start'), typed, 'the Start URL stays as typed');
    await main(t);
    if (limit) { await t.page.click('[data-w="allset"]'); await t.page.fill('#wz-max', String(limit)); }
    await startFromReview(t);
    await t.page.clock.runFor(200);
  };
  await crawlOf('http://127.0.0.1:8001/', 40);
  await crawlOf('http://127.0.0.1:8002/', 0);
  const urls = (await jobs(t)).map((j) => [j.args[0], j.args[j.args.indexOf('--max') + 1]]);
  assert.deepStrictEqual(urls, [['http://127.0.0.1:8001/', '40'], ['http://127.0.0.1:8002/', '0']]);
  const keys = await t.page.evaluate(() => Object.keys(localStorage).filter((k) => /^vekra-setup:127/.test(k)).sort());
  assert.deepStrictEqual(keys, ['vekra-setup:127.0.0.1:8001', 'vekra-setup:127.0.0.1:8002']);
  await t.clean();
});

test('a site with a remembered setup: the typed Start URL stays, the step asks whether to use the earlier settings, and the defaults are one click away', async () => {
  const mem = { level: 'crawl', max: 40, speed: 2, start: 'https://shop.example/blog/' };
  const t = await B.page({ config: config(), clock: true, storage: { 'vekra-setup:shop.example': JSON.stringify(mem) } });
  await boot(t);
  await typeSite(t, 'shop.example');
  assert.strictEqual(await t.page.inputValue('#wz-start'), 'shop.example');
  const q = await t.page.textContent('[data-q="mem"]');
  assert.match(q, /Use the Settings of the Earlier Crawl of shop\.example\?/);
  assert.match(q, /Use Those Settings Recommended/);
  const state = () => t.page.evaluate(() => { const s = VekraWizard._state(); return [s.level, s.max, s.start]; });
  assert.deepStrictEqual(await state(), ['crawl', 40, 'shop.example']);
  await t.page.click('[data-w="q:mem:fresh"]');
  assert.deepStrictEqual(await state(), ['audit', 0, 'shop.example']);
  assert.strictEqual(await t.page.getAttribute('[data-w="q:mem:fresh"]', 'aria-pressed'), 'true');
  await t.page.click('[data-w="q:mem:keep"]');
  assert.deepStrictEqual(await state(), ['crawl', 40, 'shop.example']);
  await t.clean();
});

test('Crawl Only requests the URLs and nothing else: no rendering, Lighthouse or external links on the job even with them on in the settings; Site Audit keeps them', async () => {
  for (const [level, want] of [['crawl', []], ['audit', ['--render', 'g5', '--external', '--lighthouse']]]) {
    const t = await B.page({ config: config(), clock: true });
    await boot(t);
    // An engine with the two checks of the table that compare with a previous crawl.
    await t.page.evaluate(() => VEKRA_ENGINE_CHECKS.push('IN-110', 'IN-116'));
    await typeSite(t, 'shop.example');
    await main(t);
    await t.page.click(`[data-w="level:${level}"]`);
    await main(t);
    if (level === 'crawl') {
      await t.page.click('[data-w="allset"]');
      assert.strictEqual(await t.page.$eval('#wz-render', (e) => [e.disabled, e.value].join(' ')), 'true off');
      assert.match(await t.page.textContent('.wz-stage'), /Crawl Only renders no page: choose Site Audit to render\./);
    }
    await main(t);
    if (level === 'crawl') {
      assert.deepStrictEqual(await t.page.$$eval('#wz-lighthouse, #wz-external', (els) => els.map((e) => [e.checked, e.disabled])), [[false, true], [false, true]]);
      // The checks left out by the level say so, not a missing program or a switch to turn on.
      const why = await t.page.$$eval('.wz-need[data-need="render"], .wz-need[data-need="lighthouse"], .wz-need[data-need="external"]',
        (els) => els.map((e) => [e.getAttribute('data-need'), e.querySelector('small') ? e.querySelector('small').textContent : '', e.querySelectorAll('button:not(.kinfo)').length]));
      assert.deepStrictEqual(why.sort(), [['external', 'Crawl Only requests no other site: choose Site Audit to check external links.', 1],
        ['lighthouse', 'Crawl Only runs no Lighthouse: choose Site Audit to run it.', 1], ['render', 'Crawl Only renders no page: choose Site Audit to render.', 1]]);
    }
    await main(t);
    // Review claims what the job sends, and a first crawl names the checks only a Re-Crawl runs.
    const review = await t.page.evaluate(() => document.querySelector('.wz-stage').innerText.replace(/\s+/g, ' '));
    assert.match(review, /checks will run \(2 more on a Re-Crawl: they compare with a previous crawl\)/, level);
    // The count is made before the site is seen, and says so: the crawl's own count can be lower.
    assert.match(review, /checks will run .*\. Counted before the site is seen: a check runs only where the crawl finds what it reads/, level);
    assert.strictEqual(/Lighthouse Yes/.test(review), level === 'audit', level);
    assert.match(review, level === 'audit' ? /Check External Links Yes/ : /Check External Links No \(Crawl Only\)/, level);
    await startFromReview(t);
    await t.page.clock.runFor(100);
    const args = (await jobs(t))[0].args;
    assert.deepStrictEqual(args.filter((a, i) => ['--render', '--external', '--lighthouse'].includes(a) || args[i - 1] === '--render'), want, level);
    await t.clean();
  }
});

// The review's count with the checks only a Re-Crawl runs is one sentence in each language, its numbers in the
// language's form: one such check and several read apart.
test('the review names the checks only a Re-Crawl runs in one translated sentence, for one such check and for two', async () => {
  const cases = [
    ['de', ['IN-110'], /Prüfungen laufen \(1 weitere bei einem erneuten Crawl: sie vergleicht mit einem früheren Crawl\)\. Vor dem Besuch der Website gezählt/],
    ['de', ['IN-110', 'IN-116'], /Prüfungen laufen \(2 weitere bei einem erneuten Crawl: sie vergleichen mit einem früheren Crawl\)\. Vor dem Besuch der Website gezählt/],
    ['ru', ['IN-110', 'IN-116'], /^Будет выполнено проверок: [\d\s\u00a0]+ \/ [\d\s\u00a0]+ \(ещё 2 при повторном сканировании: они сравнивают с предыдущим сканированием\)\. Подсчитано до просмотра сайта/],
  ];
  for (const [code, extra, want] of cases) {
    const t = await B.page({ config: config(), clock: true, storage: { 'vekra-lang': code } });
    await boot(t);
    await t.page.waitForFunction(() => document.body.hasAttribute('data-vekra-tr'));
    await t.page.evaluate((ids) => VEKRA_ENGINE_CHECKS.push(...ids), extra);
    await typeSite(t, 'shop.example');
    await main(t);
    await t.page.click('[data-w="level:audit"]');
    for (let i = 0; i < 3; i++) await main(t);
    await t.page.clock.runFor(100);
    const said = await t.page.evaluate(() => [...document.querySelectorAll('.wz-stage *')].filter((e) => !e.children.length)
      .map((e) => e.textContent.replace(/\s+/g, ' ').trim()).filter((x) => /\d+ \/ \d/.test(x) || /[\d\s\u00a0.]+ \/ /.test(x)));
    assert.ok(said.some((x) => want.test(x)), `${code} ${extra.length}: ${JSON.stringify(said)}`);
    await t.clean();
  }
});

test('the size estimate of pages that link no image and of an image-heavy site: images per HTML page as a number, warned from 3', async () => {
  const cases = [
    ['no images', { pages: 12, links: 8.5 }, '0', ''],
    ['image-heavy', { pages: 12, images: 4.4, files: 1 }, '4', 'warn'],
  ];
  for (const [name, perPage, shown, tone] of cases) {
    const est = { pages: 120, urls: 400, sample: 10, need: 2e8, free: 5e10, verdict: 'ok', mix: { pages: 10, per_page: perPage, params: [], broken: {} } };
    const t = await B.page({ config: config({ store: { 'estimate get': est } }), clock: true });
    await boot(t);
    await typeSite(t, 'shop.example');
    await main(t);
    await t.page.waitForSelector('#wz-est .kstrip');
    const fig = await t.page.$$eval('#wz-est .kstrip > .ks', (els) => els.filter((e) => /Images per HTML Page/.test(e.textContent)).map((e) => [e.querySelector('b').textContent, [...e.classList].filter((c) => c !== 'ks').join(' ')]));
    assert.deepStrictEqual(fig, [[shown, tone]], name);
    await t.clean();
  }
});

test('Checks and Data Sources: a site not behind Cloudflare is offered "Ask for the Log…", the letter to whoever runs its server', async () => {
  const t = await B.page({ config: config({ store: { 'cloudflare status': { set: false } } }), clock: true });
  await boot(t);
  await typeSite(t, 'shop.example');
  for (let i = 0; i < 3; i++) await main(t);
  await t.page.waitForSelector('#wz-log [data-w="logask"]');
  assert.match(await t.page.textContent('#wz-log'), /By File Choose File… Ask for the Log…/);
  await t.page.click('#wz-log [data-w="logask"]');
  await t.page.waitForSelector('.kdlg .k-logask');
  assert.match(await t.page.inputValue('.kdlg .k-logask'), /access logs of shop\.example for the last 30 days/);
  await t.page.keyboard.press('Escape');
  await t.clean();
});

test('the Speed field keeps every keystroke: typing 50 and 100 keeps the focus and the field, the Speed chip says what the field says, the own-site row follows', async () => {
  const t = await B.page({ config: config(), clock: true, storage: { 'vekra-setup:shop.example': JSON.stringify({ level: 'audit' }) } });
  await boot(t);
  await t.page.evaluate(() => VekraWizard.open({ host: 'shop.example' }));
  await t.page.click('[data-w="go:fetch"]');
  await t.page.click('[data-w="allset"]');
  await t.page.waitForSelector('#wz-speed');
  const seen = () => t.page.evaluate(() => {
    const f = document.getElementById('wz-speed'), own = document.getElementById('wz-ownrow');
    return { value: f.value, focused: document.activeElement === f, same: f.__mark === 1, speed: VekraWizard._state().speed,
      chip: [...document.querySelectorAll('.wz-chip')].find((c) => /^Speed\b/.test(c.textContent.trim())).textContent.replace(/\s+/g, ' ').trim(), own: !!own && !own.hidden && own.getBoundingClientRect().height > 0 };
  });
  for (const [typed, speed, own] of [['50', 50, true], ['100', 100, true], ['2', 2, false], ['3.5', 3.5, true]]) {
    await t.page.evaluate(() => { const f = document.getElementById('wz-speed'); f.__mark = 1; f.focus(); f.select(); });
    for (const key of typed) {
      await t.page.keyboard.type(key);
      const s = await seen();
      assert.ok(s.focused && s.same, typed + ': the field keeps the focus after ' + key);
    }
    assert.deepStrictEqual(await seen(), { value: typed, focused: true, same: true, speed, chip: 'Speed ' + speed + ' URL/s', own }, typed);
  }
  assert.strictEqual(await t.page.textContent('#wz-why'), 'Confirm the site is yours to crawl above 3 URL/s, or lower the speed');
  // An emptied field keeps the speed and shows it again once left.
  await t.page.evaluate(() => { const f = document.getElementById('wz-speed'); f.focus(); f.select(); });
  await t.page.keyboard.press('Backspace');
  assert.strictEqual((await seen()).speed, 3.5);
  await t.page.locator('#wz-speed').blur();
  assert.strictEqual((await seen()).value, '3.5');
  await t.clean();
});

test('"Before You Start": each figure, its label and its note on lines of their own; one page, one URL and one image are singular', async () => {
  const cases = [
    ['one of each', { pages: 1, urls: 1, sample: 1, need: 2e8, free: 5e10, verdict: 'ok', mix: { pages: 1, per_page: { pages: 1, images: 1 }, params: [], broken: {} } },
      [['1', 'HTML Page (XML Sitemaps)', 'About, before any filter'], ['1', 'URL in All', 'With images, CSS and scripts'], ['1', 'Image per HTML Page', 'From 1 HTML page read now'],
        ['200 MB', 'Disk Needed', 'Enough room: 50.0 GB free on this computer']]],
    ['many', { pages: 120, urls: 400, sample: 10, need: 2e8, free: 5e10, verdict: 'ok', mix: { pages: 10, per_page: { pages: 12, images: 2 }, params: [], broken: {} } },
      [['120', 'HTML Pages (XML Sitemaps)', 'About, before any filter'], ['400', 'URLs in All', 'With images, CSS and scripts'], ['2', 'Images per HTML Page', 'From 10 HTML pages read now'],
        ['200 MB', 'Disk Needed', 'Enough room: 50.0 GB free on this computer']]],
  ];
  for (const [name, est, want] of cases) {
    const t = await B.page({ config: config({ store: { 'estimate get': est } }), clock: true });
    await boot(t);
    await typeSite(t, 'shop.example');
    await main(t);
    await t.page.waitForSelector('#wz-est .kstrip');
    const figs = await t.page.$$eval('#wz-est .kstrip > *', (els) => els.map((e) => {
      const text = (c) => { const x = c.cloneNode(true); x.querySelectorAll('.kinfo').forEach((i) => i.remove()); return x.textContent.trim(); };
      const parts = [...e.children].map((c) => ({ text: text(c), r: c.getBoundingClientRect() }));
      // Stacked: each part starts below the one before it.
      const stacked = parts.every((p, i) => i === 0 || p.r.top >= parts[i - 1].r.bottom - 1);
      return { parts: parts.map((p) => p.text), stacked };
    }));
    assert.deepStrictEqual(figs.map((f) => f.parts), want, name);
    assert.ok(figs.every((f) => f.stacked), name + ': ' + JSON.stringify(figs));
    await t.clean();
  }
});

test('Before You Start: What to Expect from the page mix, and a Google sign-in that expired', async () => {
  const cases = [
    ['images', { pages: 2, images: 4.4 }, [], {}, 'Mostly images: about 4 per HTML page, about 528 in all. They count in the URLs, but they are not HTML pages. Resources, in Scope and Limits, leaves them out.'],
    ['parameters', { pages: 6 }, [['page&sort', 5], ['utm_source', 2]], {}, 'Links carry parameters ?page= + ?sort=, ?utm_source= The same HTML pages again, each crawled as a separate URL.'],
    ['broken', { pages: 6 }, [], { space: 2 }, 'Some links write their address wrong (a space at the end or a double slash): each one is crawled as a separate URL.'],
    ['plain', { pages: 8.4, images: 1, files: 0.6 }, [], {}, 'Mostly HTML pages: about 8 links to HTML pages and 2 files per HTML page.'],
  ];
  const conn = { google: { client: true, connected: true, expired: true, email: 'ann@example.com', revoked: [] }, sites: { 'shop.example': { account: 'ann@example.com', gsc: 'x' } }, keys: {} };
  for (const [name, perPage, params, broken, want] of cases) {
    const est = { pages: 120, urls: 400, sample: 10, need: 2e8, free: 5e10, verdict: 'ok', mix: { pages: 10, per_page: perPage, params, broken } };
    const t = await B.page({ config: config({ answers: { connections: conn }, store: { 'estimate get': est } }), clock: true });
    await boot(t);
    await typeSite(t, 'shop.example');
    await main(t);
    await t.page.waitForSelector('#wz-est .wz-expect');
    assert.strictEqual(await t.page.evaluate(() => document.querySelector('#wz-est .wz-expect').innerText.replace(/\s+/g, ' ').trim()), 'What to Expect ' + want, name);
    if (name === 'images') {
      assert.match(await t.page.textContent('#wz-est'), /Google Search Console Google revoked the sign-in of ann@example\.com: this crawl would have no Google Search Console or Analytics data\. Error Sign In…/);
    }
    await t.clean();
  }
});

test('Checks and Data Sources: each switch says how many checks it runs; AI Review without Ollama offers Get Ollama, and the online edition says Desktop App Only', async () => {
  for (const online of [false, true]) {
    const t = await B.page({ config: config({ answers: { tools: { ollama: { running: false } } } }), clock: true });
    if (online) await t.page.addInitScript(() => { window.VEKRA_ONLINE = { test: true }; });
    await boot(t);
    await typeSite(t, 'shop.example');
    for (let i = 0; i < 3; i++) await main(t);
    await t.page.waitForSelector('#wz-checks .wz-count');
    // The engine's checks, each by its row of the needs table.
    const n = await t.page.evaluate(() => { const c = { lighthouse: 0, external: 0, ai: 0 }; for (const id of VEKRA_ENGINE_CHECKS) { const r = VEKRA_NEEDS[id] || VEKRA_NEEDS[VEKRA_LIBRARY_ALIASES[id]]; const k = r && r[1]; if (k in c) c[k]++; } return c; });
    assert.ok(n.lighthouse > 1 && n.external > 1 && n.ai > 1, JSON.stringify(n));
    // The stage's words, without the explanation buttons beside the labels.
    const stage = await t.page.evaluate(() => { const x = document.querySelector('.wz-stage').cloneNode(true); x.querySelectorAll('.kinfo').forEach((i) => i.remove()); document.body.appendChild(x);
      const text = x.innerText.replace(/\s+/g, ' '); x.remove(); return text; });
    assert.match(stage, new RegExp('Lighthouse.*' + n.lighthouse + ' checks\\. '));
    assert.match(stage, new RegExp('Check External Links.*' + n.external + ' checks\\. '));
    if (!online) {
      assert.match(stage, new RegExp('AI Review.*' + n.ai + ' checks\\. Requires Ollama\\. Results are shown apart from Must Fix and Review\\..*Not Running Get Ollama'));
      await t.page.click('.wz-stage [data-w="get:ollama"]');
    } else {
      assert.match(stage, new RegExp('AI Review ' + n.ai + ' checks\\. They run with Ollama on your own computer, in the desktop app: Vekra Online does not run them\\. Desktop App Only'));
      assert.match(await t.page.textContent('#wz-checks [data-need="ai"]'), /In the desktop app only: Ollama runs on your own computer, not on Vekra Online\./);
      assert.strictEqual(await t.page.$('#wz-ai'), null, 'no switch online');
    }
    await t.clean();
  }
});

test('Scope and Limits: the sitemap files the analysis read, the added sitemaps\' status with a sitemap of another site and its rule, the mode and resources lines from the estimate', async () => {
  const info = JSON.parse(JSON.stringify(FX.siteinfo['shop.example']));
  info.sitemap_files = [
    { url: 'https://shop.example/sitemap_index.xml', from: 'robots.txt', status: 200, urls: 2, index: true },
    { url: 'https://shop.example/products.xml', final: 'https://shop.example/products-1.xml', from: 'index https://shop.example/sitemap_index.xml', status: 200, urls: 640, index: false },
    { url: 'https://shop.example/pages.xml', from: 'index https://shop.example/sitemap_index.xml', status: 404, urls: 0, index: false },
    { url: 'https://shop.example/sitemap.xml', from: 'usual address', status: null, urls: 0, index: false, error: 'timed out' },
    { url: 'https://shop.example/feed.xml', from: 'robots.txt', status: 200, urls: 0, index: false, error: 'not an XML sitemap' },
  ];
  info.sitemap_more = 3;
  info.links_elsewhere = { host: 'live.example', links: 40, own: 2, sitemaps: [] };
  const est = { pages: 640, urls: 2000, sample: 10, need: 2e8, free: 5e10, verdict: 'ok', mix: { pages: 10, per_page: { pages: 5, images: 2, files: 1.5, docs: 0.1 }, params: [], broken: {} } };
  const t = await B.page({ config: config({ answers: { siteinfo: { $by: 'target', values: { ...FX.siteinfo, 'shop.example': info } } }, store: { 'estimate get': est } }), clock: true });
  await boot(t);
  await typeSite(t, 'shop.example');
  await main(t);
  await t.page.waitForSelector('#wz-est .kstrip');
  assert.match(await t.page.textContent('.wz-stage'), /Every URL reachable from the start URL: about 640 HTML pages, 2,000 URLs in all/);
  await t.page.click('[data-w="allset"]');
  const maps = await t.page.evaluate(() => [...document.querySelectorAll('#wz-maps p, #wz-maps li')].map((e) => e.innerText.replace(/\s+/g, ' ').trim()));
  assert.deepStrictEqual(maps, ['5 XML Sitemaps found, 2 listing URLs. 3 more sitemaps in the index, read by the crawl',
    '/sitemap_index.xml robots.txt 2 sitemaps Index', '/products.xml In /sitemap_index.xml 640 URLs OK', '/pages.xml In /sitemap_index.xml 0 URLs 404',
    '/sitemap.xml Usual address 0 URLs Timed Out', '/feed.xml robots.txt 0 URLs Not a Sitemap']);
  assert.strictEqual(await t.page.getAttribute('#wz-maps li:nth-child(2) a', 'title'), 'https://shop.example/products.xml → https://shop.example/products-1.xml');
  assert.match(await t.page.textContent('.wz-stage'), /Crawled in addition to HTML pages\. About 1,280 images, 960 CSS, JavaScript and font files and 64 documents, from 10 HTML pages read now\. Unchecked: not fetched; a check that needs them says Not run\./);

  await t.page.click('#wz-live [data-w="liverule"]');
  assert.strictEqual(await t.page.inputValue('#wz-rewrite'), '^https?://live\\.example/ => https://shop.example/', 'the links to the live site move onto this one');
  await t.page.fill('#wz-sitemapsAdd', 'https://cdn.other.example/sitemap.xml');
  assert.strictEqual(await t.page.textContent('#wz-addedtag'), '1 sitemap added');
  assert.match(await t.page.textContent('#wz-othermap'), /This XML Sitemap lists the pages of cdn\.other\.example, another site: none of them is crawled unless URL Rewriting moves them onto this site\.Add the Rule/);
  await t.page.click('#wz-othermap [data-w^="maprule:"]');
  assert.strictEqual((await t.page.inputValue('#wz-rewrite')).split('\n')[1], '^https?://cdn\\.other\\.example/ => https://shop.example/');
  assert.strictEqual(await t.page.$('#wz-othermap'), null, 'the rule moves its pages onto this site');
  await t.page.fill('#wz-sitemapsAdd', 'https://shop.example/a.xml\nsitemap-b.xml');
  assert.strictEqual(await t.page.textContent('#wz-addedtag'), 'Not a full URL: sitemap-b.xml');
  await t.clean();
});

test('queue rows: kind, resumable warning and row button; the menu of the third; Remove and Undo puts it back at its place; Resume Instead', async () => {
  const t = await B.page({ config: config() });
  await boot(t);
  await t.page.evaluate(() => {
    const f = (name, kind, extra) => VekraQueue.fromForm(null, { scheme: 'https://', sub: '', name, rps: '2', max: '', kind, sections: '', scope: '5', ...extra });
    VekraQueue.add(f('a.example', 'all'));
    VekraQueue.add(f('b.example', 'sample'));
    VekraQueue.add(f('example.com', 'sections', { sections: '/blog/\n/shop/' }));
    VekraShell.go('home');
  });
  await t.page.waitForSelector('#qcard .qrow');
  const rows = () => t.page.$$eval('#qcard .qrow', (els) => els.map((e) => [e.querySelector('.q-host').textContent, e.querySelector('.q-what').textContent.split(' · ')[0],
    (e.querySelector('.q-warn') || {}).textContent || '', e.querySelector('[data-qact]').textContent]));
  assert.deepStrictEqual(await rows(), [
    ['a.example', 'Full Site Crawl', '', 'Start Now'],
    ['b.example', 'Sample Crawl: 5 URLs per page group', '', 'Start Now'],
    ['example.com', 'Specific Folders Crawl: /blog/, /shop/', 'example.com has a crawl not finished (80 URLs left). This one would crawl the site again from zero.', 'Resume Instead'],
  ]);
  await t.page.click('#qcard .qrow:nth-child(3) [data-qmenu]');
  await t.page.waitForSelector('#kmenu .km-i');
  assert.deepStrictEqual(await t.page.$$eval('#kmenu .km-i', (els) => els.map((e) => e.textContent.trim())),
    ['Start Now', 'Resume Instead', 'Move to Top', 'Move Up', 'Open Property', 'Remove From the Queue']);
  await t.page.keyboard.press('Escape');
  await t.page.click('#qcard .qrow:nth-child(2) [data-qmenu]');
  await t.page.click('#kmenu .km-i >> text=Remove From the Queue');
  assert.strictEqual(await t.page.textContent('#toast span'), 'b.example is out of the queue. Nothing crawled is deleted.');
  assert.deepStrictEqual((await rows()).map((r) => r[0]), ['a.example', 'example.com']);
  await t.page.click('#toast .ktoast-a');
  assert.deepStrictEqual((await rows()).map((r) => r[0]), ['a.example', 'b.example', 'example.com']);
  await t.page.click('#qcard .qrow:nth-child(3) [data-qact]');
  assert.match(await t.page.textContent('#toast span'), /^The queue resumes the crawl of .+ instead\.$/);
  const last = (await rows())[2];
  assert.match(last[1], /^Resume: Crawl of /);
  assert.deepStrictEqual(await t.page.evaluate(() => [App.queue[2].resume, App.queue[2].form]), ['example.com-20261026-1010', undefined]);
  await t.clean();
});

test('the checks count waits for the programs found on this computer: a Review seen before the tools answer shows no count that drops Lighthouse later', async () => {
  const counts = [];
  for (const delay of [0, 5000]) {
    const tools = { $by: 'action', values: { status: { node: false } }, delays: { status: delay } };
    const t = await B.page({ config: config({ answers: { tools } }), clock: true });
    await boot(t);
    await typeSite(t, 'shop.example');
    for (let i = 0; i < 4; i++) await main(t);
    const row = () => t.page.evaluate(() => { const th = [...document.querySelectorAll('.wz-rev th')].find((e) => e.textContent === 'Checks'); return th ? th.nextElementSibling.textContent : null; });
    if (delay) {
      assert.strictEqual(await row(), 'Reading your connections…', 'no count before the tools answer');
      await t.page.clock.runFor(delay);
    }
    await t.page.waitForFunction(() => /checks will run/.test(document.querySelector('.wz-stage').textContent));
    counts.push(await row());
    await t.clean();
  }
  assert.match(counts[0], /^\d+ \/ \d+ checks will run/);
  assert.strictEqual(counts[1], counts[0], 'the same settings, the same count');
});

test('every count of checks counts the checks of the engine\'s library: New Crawl\'s Review and the live screen', async () => {
  const t = await B.page({ config: config(), clock: true });
  await boot(t);
  const want = await t.page.evaluate(() => {
    const run = VEKRA_ENGINE_CHECKS.filter((id) => VEKRA_NEEDS[id] || VEKRA_NEEDS[VEKRA_LIBRARY_ALIASES[id]]).length;
    const rowsWithout = Object.keys(VEKRA_NEEDS).filter((id) => !VEKRA_ENGINE_CHECKS.includes(id) && !Object.keys(VEKRA_LIBRARY_ALIASES).some((a) => VEKRA_LIBRARY_ALIASES[a] === id && VEKRA_ENGINE_CHECKS.includes(a)));
    return { run, rows: Object.keys(VEKRA_NEEDS).length, without: rowsWithout.length };
  });
  assert.ok(want.without > 0 && want.run !== want.rows, 'the table holds rows the engine has no check for');
  await typeSite(t, 'shop.example');
  for (let i = 0; i < 4; i++) await main(t);
  await t.page.waitForFunction(() => /checks will run/.test(document.querySelector('.wz-stage').textContent));
  const review = await t.page.evaluate(() => { const th = [...document.querySelectorAll('.wz-rev th')].find((e) => e.textContent === 'Checks'); return th.nextElementSibling.textContent; });
  assert.match(review, new RegExp('^\\d+ / ' + want.run.toLocaleString('en-US') + ' checks will run'));
  assert.strictEqual(await t.page.evaluate(() => VekraNeeds.total()), want.run, 'the live screen\'s "up to" count');
  // Connections' needs strip counts the same checks (its own test).
  await t.clean();
});

test('the wording around the choices: what each level is, the explanation behind each option and figure, the rendering line with the pages to render, one check in the singular, the legend of the checks bar and when a source last worked', async () => {
  const est = { pages: 1200, urls: 5400, sample: 10, need: 2e8, free: 5e10, verdict: 'ok', mix: { pages: 10, per_page: { pages: 12, images: 1 }, params: [], broken: {} } };
  const t = await B.page({ config: config({ answers: { connections: { keys: { bing: true } } }, store: { 'estimate get': est } }), clock: true,
    storage: { 'vekra-conn-ok:bing': String(new Date('2026-10-20T09:00:00-05:00').getTime()) } });
  await boot(t);
  await typeSite(t, 'shop.example');
  await main(t);
  await t.page.waitForSelector('#wz-est .kstrip');
  assert.deepStrictEqual(await t.page.$$eval('[data-w^="level:"] > span:not(.ktag):not(:last-child)', (els) => els.map((e) => e.textContent)), [
    'Crawls the URLs and runs the checks.', 'Crawl, then Core Web Vitals from the Chrome UX Report and a draft Action Plan.',
    'Site Audit, then a sample crawl of each competitor, rankings with AI Overviews, keyword gaps, backlinks and a draft analysis.']);
  // Every figure of Before You Start and the memory line explain themselves.
  assert.deepStrictEqual(await t.page.$$eval('#wz-est [data-info]', (els) => els.map((e) => e.getAttribute('data-info'))), ['wzPages', 'wzUrls', 'wzImages', 'wzDisk', 'wzMemory']);
  await t.page.click('[data-w="allset"]');
  const labels = await t.page.$$eval('.wz-row .wz-l', (els) => els.map((e) => [e.querySelector('label').textContent, (e.querySelector('.kinfo') || {}).getAttribute ? e.querySelector('.kinfo').getAttribute('aria-label') : '']));
  const about = Object.fromEntries(labels);
  for (const [label, key] of [['XML Sitemaps', 'About XML Sitemaps'], ['Resources', 'About Resources'], ['robots.txt', 'About robots.txt'], ['URL Limit', 'About URL Limit'],
    ['Include', 'About Include'], ['URL Rewriting', 'About URL Rewriting'], ['Test a URL', 'About Test a URL'], ['Follow Links In', 'About Follow Links In']]) assert.strictEqual(about[label], key, label);
  await t.page.$eval('.wz-row .kinfo[data-info="csTest"]', (e) => e.scrollIntoView());
  await t.page.clock.runFor(100);
  await t.page.hover('.wz-row .kinfo[data-info="csTest"]');
  await t.page.waitForSelector('#kinfo:not([hidden])');
  assert.match(await t.page.textContent('#kinfo'), /^Test a URLTells whether the crawl would request a URL/);
  await main(t);
  assert.strictEqual(await t.page.textContent('[data-w="allset"]'), 'Hide Settings', 'all settings stay shown on Speed and Rendering');
  assert.strictEqual(await t.page.textContent('[for="wz-render"] ~ small'),
    'Rendered after the crawl and compared with the raw HTML. All HTML Pages: about 1,200 rendered, 1 to 2 GB more memory. Per page group: that many HTML pages of each group.');
  assert.ok(await t.page.$('[for="wz-speed"] + .kinfo[data-info="csSpeed"]'), 'the Speed label explains the speed rules');
  await main(t);
  await t.page.waitForSelector('#wz-legend');
  const tile = await t.page.$$eval('.wz-cat', (els) => els.map((e) => e.textContent.trim()).filter((x) => /^Links /.test(x))[0]);
  // The engine's 28 checks of the category (the table's rows without an engine check are not counted).
  assert.match(tile, /^Links 27 \/ 28 1 check not run$/);
  // Each category that runs carries a bar of its checks that run against all of them.
  assert.deepStrictEqual(await t.page.$$eval('.wz-cat', (els) => els.filter((e) => /^\s*Links /.test(e.textContent)).map((e) => [e.querySelector('.wz-tbar').getAttribute('aria-label'), e.querySelector('.wz-tbar i').style.width])),
    [['27 / 28', '96.43%']]);
  const legend = await t.page.textContent('#wz-legend');
  const bar = await t.page.getAttribute('.wz-cbar', 'aria-label');
  assert.strictEqual(legend.replace(/\s+/g, ' ').trim(), bar.replace(/, /g, ' '));
  assert.match(legend, /^\s*\d+ will run\s+\d+ not run\s+0 turned off\s*$/);
  // One waiting check is one check in the title of its count.
  const titles = await t.page.$$eval('[data-w^="needlist:"]', (els) => els.map((e) => [e.textContent, e.title]));
  for (const [n, title] of titles) assert.strictEqual(title, 'Show the ' + n + (n === '1' ? ' check' : ' checks'));
  assert.ok(titles.some(([n]) => n === '1'), 'a need with one check');
  assert.deepStrictEqual(await t.page.$$eval('.wz-need[data-need="google"] [data-info], .wz-need[data-need="decision"] [data-info], .wz-need[data-need="ai"] [data-info]', (els) => els.map((e) => e.getAttribute('data-info'))),
    ['cnSetting', 'cnConnect', 'cnYours']);
  assert.match(await t.page.evaluate(() => document.querySelector('.wz-stage').innerText), /Bing Webmaster Tools\s*Clicks, queries, crawl errors and indexed URLs from Bing\.\s*Last verified Oct 20, 9:00 AM\s*Connected/);
  await t.clean();
});

test('a platform profile applied earlier is named by the profile and dated on the day the engine recorded it, in the analysis, Review and Settings › Crawl', async () => {
  const cs = { ...FX.crawlsettings, properties: { 'shop.example': { platform: { name: 'shopify', applied: '2026-10-20' } }, 'example.com': { platform: { name: 'wordpress', applied: '2026-10-01' } } } };
  const t = await B.page({ config: config({ store: { 'crawlsettings get': cs } }), clock: true });
  await boot(t);
  await t.page.evaluate(() => VekraWizard.primeProps());
  await typeSite(t, 'shop.example');
  assert.match(await t.page.textContent('#wz-analysis'), /Platform Shopify · Shopify settings applied October 20, 2026/);
  assert.strictEqual(await t.page.$('[data-q="plat"]'), null, 'no question once a profile is applied');
  for (let i = 0; i < 4; i++) await main(t);
  assert.match(await t.page.textContent('#wz-rev1'), /Platform SettingsShopify settings applied October 20, 2026/);
  await t.page.evaluate(() => VekraWizard.close());
  await t.page.evaluate(() => VekraSettings.open({ section: 'Crawl', host: 'example.com' }));
  await t.page.waitForSelector('#s-platrm');
  assert.match(await t.page.textContent('#sm'), /WordPress settings applied October 1, 2026\. Remove takes away exactly the URL patterns, XML Sitemaps and speed they added\./);
  assert.strictEqual(await t.page.textContent('#s-platrm'), 'Remove WordPress Settings');
  await t.clean();
});

test('the Start URL step\'s other answers: a failed reading with Try Again and Skip Analysis, Choose Subdomains queueing three crawls with one toast, a declined platform profile asked again only through Show Shopify Settings', async () => {
  const subs = { sites: [{ host: 'shop.example', status: 200 }, { host: 'blog.shop.example', status: 200 }, { host: 'help.shop.example', status: 200 }], names: 5, others: [{ host: 'api.shop.example' }] };
  const t = await B.page({ config: config({ answers: { subdomains: subs, siteinfo: { $by: 'target', values: { ...FX.siteinfo, 'down.example': { error: 'Traceback (most recent call last):\nvekra: down.example did not answer' } } } } }), clock: true });
  const txt = (sel) => t.page.evaluate((x) => document.querySelector(x).innerText.replace(/\s+/g, ' ').trim(), sel);
  await boot(t);
  await typeSite(t, 'down.example');
  assert.match(await txt('#wz-fail'), /^Reading down\.example Failed vekra: down\.example did not answer\. The crawl may still work: the site may only respond to a browser or from your network\./);
  const reads = () => t.page.evaluate(() => window.__VEKRA_FAKE__.calls('siteinfo').length);
  const before = await reads();
  await t.page.click('[data-w="retry"]');
  await t.page.waitForFunction((n) => window.__VEKRA_FAKE__.calls('siteinfo').length > n, before);
  await t.page.waitForSelector('#wz-fail');
  await t.page.click('[data-w="skip"]');
  assert.strictEqual(await t.page.evaluate(() => VekraWizard._state().step), 'scope', 'Skip Analysis goes on');
  await t.page.evaluate(() => VekraWizard.close());

  await typeSite(t, 'shop.example');
  await t.page.waitForFunction(() => VekraWizard._state().subs && !VekraWizard._state().subs.loading);
  assert.match(await txt('#wz-analysis'), /Subdomains 2 \/ 5 subdomains return HTML pages/);
  assert.match(await txt('[data-q="subs"]'), /^Crawl Subdomains Too\? blog, help: each one is its own crawl, one after the other\. Only shop\.example Recommended Choose Subdomains$/);
  await t.page.click('[data-w="q:subs:choose"]');
  await t.page.click('[data-w="suball"]');
  assert.match(await txt('.wz-subs'), /^2 \/ 2 chosen Select None blog\.shop\.example 200 help\.shop\.example 200 1 more: APIs, staging, admin or no response$/);
  await t.page.click('[data-w="q:plat:no"]');
  assert.strictEqual(await t.page.evaluate(() => localStorage.getItem('vekra-platform-no:shop.example')), 'shopify');
  assert.ok(await t.page.$('[data-q="plat"]'), 'answered while the sheet is open, the question stays');
  for (let i = 0; i < 4; i++) await main(t);
  assert.strictEqual(await t.page.textContent('#wz-main'), 'Start 3 Crawls');
  await t.page.click('[data-w="queue"]');
  assert.deepStrictEqual(await t.page.evaluate(() => (App.queue || []).map((e) => e.host)), ['shop.example', 'blog.shop.example', 'help.shop.example']);
  assert.match(await t.page.textContent('.ktoast'), / 2 subdomains follow it\.$/);

  // A later open of the site does not ask again, until the user asks for the profile's settings.
  await typeSite(t, 'shop.example');
  assert.strictEqual(await t.page.$('[data-q="plat"]'), null);
  await t.page.click('[data-w="platshow"]');
  assert.strictEqual(await t.page.evaluate(() => localStorage.getItem('vekra-platform-no:shop.example')), null);
  assert.ok(await t.page.$('[data-q="plat"]'), 'Show Shopify Settings asks again');
  await t.clean();
});

test('competitor sizing: 700 sitemap URLs propose 1,000, 600 fit in 750, 5,000 are sampled, an unreadable site is sampled; Keep 750 and a site already queued; the entries at 1 URL/s', async () => {
  const si = { 'a.example': { sitemap_urls: 700, sitemaps: ['https://a.example/s1.xml', 'https://a.example/s2.xml'] }, 'b.example': { sitemap_urls: 600, sitemaps: ['https://b.example/s.xml'] },
    'c.example': { sitemap_urls: 5000, sitemaps: ['https://c.example/s.xml'] }, 'e.example': { sitemap_urls: 700, sitemaps: ['https://e.example/s.xml'] } };
  const t = await B.page({ config: config({ answers: { siteinfo: { $by: 'target', values: si } } }) });
  await boot(t);
  await t.page.evaluate(() => {
    // c.example answers only when the test lets it: the summary is read while it is still out, however busy the machine.
    const ask = engine.siteinfo;
    engine.siteinfo = (host) => (host === 'c.example' ? new Promise((done) => { window.__releaseC = () => done(ask(host)); }) : ask(host));
    window.__fills = [];
    VekraQueue.fill = (x) => window.__fills.push(x);
    VekraQueue.add(VekraSizing.form('e.example', { kind: 'sample', max: 750 }));
    window.__n = VekraSizing.ask(['a.example', 'b.example', 'c.example', 'd.example', 'e.example'], { lastSay: (h) => (h === 'a.example' ? 'Crawled Oct 1' : '') });
  });
  await t.page.waitForSelector('#sizing .sz-row');
  const sum = () => t.page.textContent('#sz-sum');
  assert.match(await sum(), /^Reading the XML Sitemaps: \d \/ 5 sites read, up to 40 seconds each\.$/);
  assert.strictEqual(await t.page.$eval('[data-szgo]', (b) => b.disabled), true, 'Queue waits for every site');
  await t.page.waitForFunction(() => typeof window.__releaseC === 'function');
  await t.page.evaluate(() => window.__releaseC());
  await t.page.waitForFunction(() => !document.querySelector('[data-szgo]').disabled);
  const rows = await t.page.$$eval('#sizing .sz-row', (els) => els.map((e) => e.innerText.replace(/\s+/g, ' ').trim()));
  assert.deepStrictEqual(rows, [
    'a.example 1,000 URLs, Full Site Crawl, about 17 min Crawled Oct 1 Its 2 XML Sitemaps declare 700 URLs. Increase the crawl to 1,000 URLs? Increase to 1,000 URLs Keep 750 URLs (a sample)',
    'b.example 750 URLs, Full Site Crawl, about 13 min Its XML Sitemap declares 600 URLs: 750 URLs cover them, so the site is crawled in full.',
    'c.example 750 URLs, Sample Crawl, about 13 min Its XML Sitemap declares 5,000 URLs: too many to crawl in full here, so the crawl is a sample of 750 URLs, 5 per page group.',
    'd.example 750 URLs, Sample Crawl, about 13 min Its XML Sitemaps could not be read (no recorded answer for siteinfo d.example): the crawl is a sample of 750 URLs, 5 per page group.',
    'e.example 1,000 URLs, Full Site Crawl, about 17 min Its XML Sitemap declares 700 URLs. Increase the crawl to 1,000 URLs? Increase to 1,000 URLs Keep 750 URLs (a sample)']);
  assert.strictEqual(await t.page.getAttribute('#sizing .sz-row p', 'title'), 'https://a.example/s1.xml\nhttps://a.example/s2.xml');
  // The caller's line about the last crawl stands under the size, not run into it.
  assert.ok(await t.page.$eval('#sizing .sz-row', (r) => r.querySelector('.sz-last').getBoundingClientRect().top >= r.querySelector('span').getBoundingClientRect().bottom - 1));
  assert.strictEqual(await sum(), '5 crawls, up to 4,250 URLs in all, about 1 h 11 min at 1 URL/s, one after the other. A crawl that finds fewer URLs ends sooner.');
  await t.page.check('[data-szkeep="a.example"]');
  assert.match(await t.page.$eval('#sizing .sz-row', (r) => r.innerText.replace(/\s+/g, ' ')), /^a\.example 750 URLs, Sample Crawl, about 13 min /);
  await t.page.click('[data-szgo]');
  assert.strictEqual(await t.page.evaluate(() => window.__n), 4, 'e.example was queued already');
  assert.deepStrictEqual(await t.page.evaluate(() => window.__fills), [true]);
  assert.deepStrictEqual(await t.page.evaluate(() => App.queue.map((e) => [e.host, e.form.kind, e.form.max, e.form.rps, e.opts.render, e.opts.lighthouse, e.opts.external])), [
    ['e.example', 'sample', '750', '1', 'off', true, false], ['a.example', 'sample', '750', '1', 'off', true, false], ['b.example', 'all', '750', '1', 'off', true, false],
    ['c.example', 'sample', '750', '1', 'off', true, false], ['d.example', 'sample', '750', '1', 'off', true, false]]);
  await t.clean();
});
