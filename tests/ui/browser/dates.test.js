'use strict';
// Dates on the screens: one clock a screen, its zone said once (in the
// toolbar); after a switch of language every date already drawn reads in the
// new language's form.
const { test, before, after } = require('node:test');
const assert = require('assert');
const h = require('./harness');
const screens = require('./screens');

let B;
before(async () => { B = await h.open(); });
after(async () => { if (B) await B.close(); });

// The visible texts of the main window that name a time zone, and the toolbar's.
function zones() {
  const out = [];
  const tw = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
  for (let n = tw.nextNode(); n; n = tw.nextNode()) {
    const el = n.parentElement;
    if (!el || !el.getClientRects().length || el.closest('[hidden], script, style')) continue;
    if (/\d:\d\d(?:\s?[AP]M)?\s(?:C[SD]T|UTC|GMT|CT)\b/.test(n.nodeValue)) out.push(n.nodeValue.trim());
  }
  return out;
}

test('one clock a screen: the Overview and the Server Log write their times as the toolbar does, which alone names the zone', async () => {
  const t = await screens.booted(B, { width: 1440, height: 900 });
  await t.page.evaluate((r) => loadCrawl(r), screens.RUN);
  await t.page.waitForFunction((r) => App.data && App.run === r, screens.RUN);
  await t.page.evaluate(() => VekraShell.go('overview'));
  await t.page.waitForFunction(() => App.section === 'overview' && document.querySelector('#studio'));
  const overview = await t.page.evaluate(zones);
  assert.strictEqual(overview.length, 1, 'one time with its zone on the Overview: ' + JSON.stringify(overview));
  assert.match(await t.page.innerText('#crumb'), /^Started .* C[SD]T$/m);

  await t.page.evaluate((r) => loadCrawl(r), 'shop.example.org-20261023-logs');
  await t.page.waitForFunction(() => App.data && App.run === 'shop.example.org-20261023-logs');
  await t.page.evaluate(() => VekraShell.go('log'));
  await t.page.waitForFunction(() => App.section === 'log' && /Log Period/.test(document.body.innerText));
  const want = await t.page.evaluate(() => { const w = App.data.logs.window; return K.dt(w.first_ts) + ' to ' + K.dt(w.last_ts); });
  const strip = await t.page.evaluate(() => document.body.innerText);
  assert.ok(strip.includes(want), 'the log period in the screen\'s clock: ' + want);
  // The latest verified request of a bot in the same clock and form.
  const last = await t.page.evaluate(() => K.dt(App.data.logs.bots[0].last_ts));
  assert.ok(strip.includes(last), last);
  assert.deepStrictEqual((await t.page.evaluate(zones)).length, 1, 'the zone named once, in the toolbar');
  await t.clean();
});

test('a switch of language writes every date already drawn in the new language\'s form', async () => {
  const t = await screens.booted(B, { width: 1440, height: 900, storage: { 'vekra-lang': 'de' } });
  await t.page.waitForFunction(() => document.body.hasAttribute('data-vekra-tr'));
  await t.page.evaluate((r) => loadCrawl(r), screens.RUN);
  await t.page.waitForFunction((r) => App.data && App.run === r, screens.RUN);
  await t.page.evaluate(() => VekraShell.go('overview'));
  await t.page.waitForFunction(() => /Gestartet am /.test(document.querySelector('#crumb').innerText));
  // A date drawn alone and one in a sentence the screen composed, drawn in German.
  await t.page.evaluate(() => {
    const p = document.createElement('p');
    p.id = 'probe';
    p.innerHTML = '<span id="alone">' + K.esc(K.dt(crawlMeta().started_at)) + '</span> <span id="said">' + K.esc('Started ' + K.dt(crawlMeta().started_at)) + '</span>';
    document.body.appendChild(p);
  });
  await t.page.waitForFunction(() => /^Gestartet am /.test(document.querySelector('#said').textContent));
  await t.page.evaluate(() => VekraLang.set('fr'));
  await t.page.waitForFunction(() => document.documentElement.lang === 'fr' && !/^Gestartet/.test(document.querySelector('#said').textContent));
  const got = await t.page.evaluate(() => ({ crumb: document.querySelector('#crumb').innerText, alone: document.querySelector('#alone').textContent,
    said: document.querySelector('#said').textContent, fr: K.dt(crawlMeta().started_at), frz: K.dtz(crawlMeta().started_at),
    de: new Date(Number(crawlMeta().started_at) * 1000).toLocaleString('de', { month: 'short' }) }));
  assert.strictEqual(got.alone, got.fr);
  assert.ok(got.said.includes(got.fr) && !got.said.startsWith('Started'), got.said);
  assert.ok(got.crumb.includes(got.frz), got.crumb + ' / ' + got.frz);
  assert.ok(!got.crumb.includes(got.de) && !got.said.includes(got.de), 'no German month left: ' + got.said);
  await t.clean();
});
