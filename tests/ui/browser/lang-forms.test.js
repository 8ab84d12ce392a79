'use strict';
// The forms of the screens' words: one clock a screen, its zone said once (in
// the toolbar); after a switch of language every date already drawn reads in
// the new language's form; a state inside a button reads as a state and the
// wizard's last heading as its step.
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
  // The engine writes the period in the clock of the machine that read the log, which may not be the window's.
  await t.page.evaluate(() => { const w = App.data.logs.window; w.first = 'October 23, 2026, 7:00 PM UTC'; w.last = 'October 30, 2026, 11:40 PM UTC'; });
  await t.page.evaluate(() => VekraShell.go('log'));
  await t.page.waitForFunction(() => App.section === 'log' && /Log Period/.test(document.body.innerText));
  const want = await t.page.evaluate(() => { const w = App.data.logs.window; return K.day(w.first_ts) + ' to ' + K.day(w.last_ts); });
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

// A state is never a command, a step never the severity: the crawl rows of the sidebar (buttons) say
// their state, the wizard's last heading names its step as the step bar does, in every language.
test('contexts: the sidebar\'s crawl rows say their state, the wizard\'s Review heading is the step', async () => {
  const fs = require('fs');
  const path = require('path');
  const I18N = fs.readFileSync(path.join(h.UI, 'i18n.js'), 'utf8');
  const foreign = /var SHIPPED = \[([^\]]*)\]/.exec(I18N)[1].split(',').map((c) => c.trim().replace(/'/g, '')).filter((c) => c && c !== 'en');
  const wrong = [];
  for (const code of foreign) {
    const table = JSON.parse(fs.readFileSync(path.join(h.UI, 'lang', code + '.json'), 'utf8'));
    const t = await screens.booted(B, { width: 1440, height: 900, storage: { 'vekra-lang': code } });
    await t.page.waitForFunction(() => document.body.hasAttribute('data-vekra-tr'));
    await t.page.evaluate((r) => loadCrawl(r), screens.RUN);
    await t.page.waitForFunction((r) => App.data && App.run === r && document.querySelector('#crawls .crow span'), screens.RUN);
    const states = await t.page.$$eval('#crawls .crow span', (s) => s.map((x) => x.textContent));
    if (table['Complete@action'] && table['Complete@action'] !== table.Complete && states.includes(table['Complete@action'])) wrong.push(`${code}: crawl row says ${table['Complete@action']}`);
    if (!states.includes(table.Complete)) wrong.push(`${code}: no crawl row says ${table.Complete}: ${states.join(', ')}`);
    await t.page.evaluate(() => VekraWizard.open({}));
    await t.page.click('#wz-main');
    await t.page.fill('#wz-start', 'shop.example');
    await t.page.waitForFunction(() => { const s = VekraWizard._state(); return s && s.info && s.info.for === 'shop.example' && !s.info.loading; }, null, { timeout: 10000 });
    for (let i = 0; i < 8; i++) {
      const step = await t.page.evaluate(() => VekraWizard._state().step);
      if (step === 'summary') break;
      await t.page.click('#wz-main');
      await t.page.waitForFunction((s) => VekraWizard._state().step !== s, step);
    }
    await t.page.waitForFunction((w) => document.querySelector('.wz-stage h2') && document.querySelector('.wz-stage h2').textContent === w, table['Review@step'] || table.Review, { timeout: 5000 })
      .catch(() => {});
    const got = await t.page.evaluate(() => [document.querySelector('.wz-stage h2').textContent, document.querySelector('.wz-steps li:last-child').textContent]);
    if (!got[1].includes(got[0])) wrong.push(`${code}: the heading ${got[0]} against the step ${got[1]}`);
    await t.clean();
  }
  assert.deepStrictEqual(wrong, []);
});

test('what the crawled page says stays as it is in another language: a title, H1 and content type that read as interface words are not translated in the inspector', async () => {
  const t = await screens.booted(B, { width: 1440, height: 900, storage: { 'vekra-lang': 'de' } });
  await t.page.waitForFunction(() => document.body.hasAttribute('data-vekra-tr'));
  await t.page.evaluate((r) => loadCrawl(r), screens.RUN);
  await t.page.waitForFunction((r) => App.data && App.run === r, screens.RUN);
  await t.page.evaluate(() => VekraShell.go('urls'));
  await t.page.waitForSelector('#grid table[data-grid] tr.r');
  await t.page.click('#grid table[data-grid] tr.r >> nth=0');
  await t.page.waitForFunction(() => App.sel && document.querySelector('#dview table.kv'));
  // A site whose page is titled with words the interface also shows, drawn again.
  await t.page.evaluate(() => { const p = App.byUrl[(App.sel.row || {}).url || App.sel.key]; p.title = 'Overview'; p.h1 = 'Settings'; p.description = 'Export'; });
  await t.page.click('#dtabs [data-dtab="outlinks"]');
  await t.page.click('#dtabs [data-dtab="details"]');
  await screens.settle(t.page);
  const rows = await t.page.$$eval('#dview table.kv tr', (r) => r.map((x) => [x.querySelector('th').firstChild.textContent.trim(), x.querySelector('td').textContent.trim()]));
  const value = (label) => (rows.find(([th]) => th === label) || [])[1] || '';
  assert.match(value('Titel'), /^Overview\b/, JSON.stringify(rows));
  assert.match(value('H1'), /^Settings\b/);
  assert.match(value('Meta-Description'), /^Export\b/);
  // The interface's own words around them are German.
  assert.ok(rows.some(([th]) => th === 'Statuscode'), JSON.stringify(rows));
  await t.clean();
});

// The toolbar short of room: the question box keeps room to type (160 px, or as much as English has
// where a long heading leaves even English less) and the crawl's host stays whole, in every language,
// at the smallest supported window and at a common laptop's, on each sidebar screen of the recorded
// crawl and of the empty one (whose crumb carries the longest state).
test('the toolbar keeps the question box at least 160 px wide and the crawl\'s host whole in every language, at 1,024 × 700 and 1,440 × 900', async () => {
  const fs = require('fs');
  const path = require('path');
  const I18N = fs.readFileSync(path.join(h.UI, 'i18n.js'), 'utf8');
  const codes = /var SHIPPED = \[([^\]]*)\]/.exec(I18N)[1].split(',').map((c) => c.trim().replace(/'/g, '')).filter(Boolean);
  const ASK = 160;
  const measure = () => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(() => {
    const box = document.getElementById('ask'), host = document.querySelector('#crumb > .klink');
    done({ ask: Math.round(box.getBoundingClientRect().width), host: host ? host.scrollWidth <= host.clientWidth : true });
  })));
  const english = new Map(), wrong = [];
  for (const code of ['en', ...codes.filter((c) => c !== 'en')]) {
    for (const [w, hh] of [[1024, 700], [1440, 900]]) {
      const t = await screens.booted(B, { width: w, height: hh, storage: { 'vekra-lang': code } });
      if (code !== 'en') await t.page.waitForFunction(() => document.body.hasAttribute('data-vekra-tr'));
      for (const run of [screens.RUN, screens.RUNS[4]]) {
        await t.page.evaluate((r) => loadCrawl(r), run);
        await t.page.waitForFunction((r) => App.data && App.run === r, run);
        for (const s of await t.page.$$eval('#nav [data-sec]', (b) => [...new Set(b.map((x) => x.getAttribute('data-sec')))])) {
          await t.page.evaluate((x) => VekraShell.go(x), s);
          await t.page.waitForFunction((x) => App.section === x, s);
          const got = await t.page.evaluate(measure);
          const where = `${w} ${run} ${s}`;
          if (code === 'en') english.set(where, got.ask);
          const floor = Math.min(ASK, english.has(where) ? english.get(where) : ASK) - 1;
          if (got.ask < floor) wrong.push(`${code} ${where}: the question box is ${got.ask} px (English ${english.get(where)} px)`);
          if (!got.host) wrong.push(`${code} ${where}: the crawl's host is cut`);
        }
      }
      await t.clean();
    }
  }
  assert.deepStrictEqual(wrong, []);
});
