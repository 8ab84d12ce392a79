'use strict';
// Site access in the page: the Allowlist Header sheet keeps the secret masked
// until Show and copies it whole; the block and human-verification boxes follow
// the newest lines of the crawl on screen, with their texts as text.
const { test, before, after } = require('node:test');
const assert = require('assert');
const h = require('./harness');

let B;
before(async () => { B = await h.open(); });
after(async () => { if (B) await B.close(); });

const SECRET = 'k7Qp2vX9mZ4r';
const store = { 'prefs get': { prefs: {}, backups: [] }, 'prefs put': { ok: true }, 'companion send': { ok: true } };
const allow = { ok: true, host: 'example.com', name: 'X-Vekra-Allow', set: true, value: SECRET, bot_page: 'https://vekra.app/bot',
  rules: [{ title: 'Cloudflare', text: 'http.request.headers["x-vekra-allow"][0] eq "' + SECRET + '"' }] };

async function copies(t) {
  await t.page.evaluate(() => {
    window.__copied = [];
    Object.defineProperty(navigator, 'clipboard', { configurable: true, value: { writeText: (s) => { window.__copied.push(s); return Promise.resolve(); } } });
  });
}

test('the Allowlist Header sheet masks the secret until Show; Copy copies it whole; a new secret needs Replace', async () => {
  const t = await B.page({ config: { answers: { sites: h.SITES, tracker: allow, chrome: { installed: true } }, store } });
  await t.page.goto(B.base + '/');
  await t.page.waitForFunction(() => window.App && App.loaded);
  await copies(t);
  await t.page.evaluate(() => VekraAccess.openKit('example.com'));
  await t.page.waitForSelector('#al-value');
  const shown = await t.page.textContent('#asheet');
  assert.ok(!shown.includes(SECRET), 'the secret is not on screen, not even in the rules');
  assert.match(await t.page.textContent('#al-value'), /^X-Vekra-Allow: •+$/);
  await t.page.click('#asheet [data-al="copy"]');
  await t.page.click('#asheet [data-al="rule"]');
  assert.deepStrictEqual(await t.page.evaluate(() => window.__copied), ['X-Vekra-Allow: ' + SECRET, allow.rules[0].text]);
  await t.page.click('#asheet [data-al="show"]');
  assert.strictEqual(await t.page.textContent('#al-value'), 'X-Vekra-Allow: ' + SECRET);
  assert.match(await t.page.textContent('#asheet pre'), new RegExp(SECRET));
  await t.page.click('#asheet [data-al="show"]');
  assert.ok(!(await t.page.textContent('#asheet')).includes(SECRET), 'Hide masks it again');
  await t.page.click('#asheet [data-al="gen"]');
  assert.match(await t.page.textContent('#asheet'), /Generate a new secret\? The rule at the site must then be updated too\./);
  assert.deepStrictEqual(await t.page.evaluate(() => window.__VEKRA_FAKE__.calls('tracker').map((c) => c.args.action)), ['status'], 'the first press only asks');
  await t.clean();
});

test('the Replace press sends connect with the header name; the sheet is keyed by property when no host is known', async () => {
  const t = await B.page({ config: { answers: { sites: h.SITES, tracker: allow, chrome: { installed: true } }, store } });
  await t.page.goto(B.base + '/');
  await t.page.waitForFunction(() => window.App && App.loaded);
  await t.page.evaluate(() => VekraAccess.openKit('example.com'));
  await t.page.waitForSelector('#al-value');
  await t.page.click('#asheet [data-al="gen"]');
  await t.page.fill('#al-name', '  ');
  await t.page.click('#asheet [data-al="gen"]');
  await t.page.waitForFunction(() => window.__VEKRA_FAKE__.calls('tracker').length === 2);
  const calls = await t.page.evaluate(() => window.__VEKRA_FAKE__.calls('tracker').map((c) => [c.args.action, c.args.name, JSON.parse(c.args.input)]));
  assert.deepStrictEqual(calls, [['status', 'allowlist', { host: 'example.com' }], ['connect', 'allowlist', { host: 'example.com', name: 'X-Vekra-Allow' }]]);
  await t.page.keyboard.press('Escape');
  await t.page.evaluate(() => VekraAccess.openKit(''));
  assert.deepStrictEqual(await t.page.$$eval('#al-host option', (o) => o.map((x) => x.textContent)), ['example.com', 'shop.example.org']);
  await t.clean();
});

test('the block box heads a diagnosis by its code, shows its texts as text, and gives way to a human verification', async () => {
  const t = await B.page({ config: { answers: { sites: h.SITES, chrome: { installed: true } }, store }, clock: true });
  await t.page.goto(B.base + '/');
  await t.page.waitForFunction(() => window.App && App.loaded);
  const diag = { code: 'interactive', vendor: 'Cloudflare', status: 403, text: 'The site <b>asks</b> for a person.', evidence: '<img src="http://127.0.0.1:9/e.png">cf-chl', next: ['chrome', 'allowlist'] };
  await t.page.evaluate((d) => {
    const r = newLive({ url: 'https://www.example.com/' });
    App.lives.push(r); App.live = r;
    onLine('@BLOCK\t' + JSON.stringify(d), r);
  }, diag);
  await t.page.clock.runFor(1100);
  assert.strictEqual(await t.page.isHidden('#a-diag'), false);
  const text = await t.page.textContent('#a-diag');
  assert.match(text, /^Cloudflare shows a CAPTCHA \(403\)/);
  assert.match(text, /Vekra never solves a CAPTCHA\./);
  assert.match(text, /<img src=/, 'the evidence is shown as text');
  assert.strictEqual(await t.page.$('#a-diag img, #a-diag b:not(:has-text("Vekra never")):not(:has-text("Cloudflare"))'), null);
  assert.deepStrictEqual(await t.page.$$eval('#a-diag [data-acc]:not([data-acc="x"])', (b) => b.map((x) => [x.textContent, x.disabled])),
    [['Re-Crawl With Chrome', true], ['Allowlist header…', false]], 'Chrome waits while a crawl runs');
  await t.page.evaluate(() => onLine('@HUMAN\t{"host":"www.example.com","wait":300}', App.live));
  await t.page.clock.runFor(1100);
  assert.strictEqual(await t.page.isHidden('#a-diag'), true, 'the human box takes its place');
  assert.match(await t.page.textContent('#a-human'), /www\.example\.com shows a human verification\..*\(5 minutes\)/s);
  await t.page.evaluate(() => onLine('@HUMAN-END\tsolved', App.live));
  await t.page.clock.runFor(1100);
  assert.deepStrictEqual([await t.page.isHidden('#a-human'), await t.page.isHidden('#a-diag')], [true, false], 'the end brings the block box back');
  // Other screens hold live records made before their first line: no log yet is no box, not an error.
  await t.page.evaluate(() => { App.live = { url: 'https://www.example.com/' }; VekraAccess._tick(); });
  assert.deepStrictEqual([await t.page.isHidden('#a-human'), await t.page.isHidden('#a-diag')], [true, true]);
  assert.deepStrictEqual(t.outside, []);
  await t.clean();
});
