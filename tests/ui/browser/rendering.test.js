'use strict';
// The Rendering tool of a finished crawl and the per-property check switch,
// with the fake shell replaying the recorded crawl data of the audit views.
const { test, before, after } = require('node:test');
const assert = require('assert');
const h = require('./harness');

let B;
before(async () => { B = await h.open(); });
after(async () => { if (B) await B.close(); });

const RUN = 'example.com-20261027-1100';
function withPages(extra) {
  const d = JSON.parse(JSON.stringify(h.fixture('crawl-data')));
  return extra ? extra(d) || d : d;
}
async function opened(data, section, store, scheme, clockAt) {
  const t = await B.page({ config: { answers: { sites: h.fixture('audit-sites'), crawl_data: { $by: 'run', values: { [RUN]: data } }, page_data: { $by: 'url', values: h.fixture('page-data') } },
    store: { 'issuediff get': h.fixture('issuediff'), 'pagefacts get': {}, 'prefs get': { prefs: {} }, 'prefs put': { ok: true }, 'cloudflare status': { set: false }, 'companion send': { ok: true },
      'crawlsettings get': { properties: {} }, ...(store || {}) } }, colorScheme: scheme, clock: !!clockAt, clockAt });
  await t.page.goto(B.base + '/');
  await t.page.waitForFunction(() => App.loaded);
  await t.page.evaluate(([r, s]) => { loadCrawl(r); VekraShell.go(s); }, [RUN, section]);
  await t.page.waitForFunction((r) => App.data && App.run === r, RUN);
  return t;
}
const text = (t, sel) => t.page.evaluate((s) => { const el = document.querySelector(s); return el ? el.innerText.replace(/\s+/g, ' ').trim() : null; }, sel);
// A crawl rendered in Chrome, with its AI crawlers checked.
const rendered = () => withPages((d) => {
  d.rendering = { on: true, pages: 21 };
  d.bot_view = { checked_on: '2026-10-27T10:00:00-05:00', robots_only: [{ name: 'CCBot' }], agents: [
    { name: 'GPTBot', assistant: 'ChatGPT', robots_allowed: 21, robots_of: 21, gets_page: 3, sampled: 3 },
    { name: 'ClaudeBot', what: 'Claude training', robots_allowed: 10, robots_of: 21, gets_page: 1, sampled: 3 },
    { name: 'PerplexityBot', robots_allowed: 0, robots_of: 21, gets_page: 0, sampled: 0 }] };
});
// A header's own words, without its explanation button.
const heads = (t, sel) => t.page.$$eval(sel, (els) => els.map((e) => [...e.childNodes].filter((n) => !(n.classList && n.classList.contains('kinfo'))).map((n) => n.textContent).join('').trim()));

test('the Rendering tool: tiles with shares, the lead, the fifteen checks as chips when rendering was off, and at most 2000 pages listed', async () => {
  for (const scheme of ['light', 'dark']) {
    const t = await opened(withPages(), 'rendering', null, scheme);
    await t.page.waitForSelector('.rv-tiles');
    assert.deepStrictEqual(await t.page.$$eval('.rv-tiles .ktile', (els) => els.map((e) => [...e.children].map((c) => c.textContent).join('|') + (e.disabled ? ' (no list)' : ''))),
      ['19|In the HTML|90%', '0|Partly in the HTML|0% (no list)', '2|Needs JavaScript|10%'], 'of the 21 HTML pages judged');
    assert.match(await text(t, '.rv-lead'), /^2 of \d+ HTML pages need JavaScript to show their content/);
    assert.strictEqual(await t.page.$$eval('.rv-chips .mgc', (els) => els.length), 15, 'rendering was off: the checks as chips');
    assert.ok(await t.page.$('[data-rv="rerender"]'));
    await h.shot(t.page, 'rendering-tool-' + scheme);
    await t.clean();
  }
  const many = withPages((d) => {
    const base = d.pages[0];
    for (let i = 0; i < 3000; i++) d.pages.push({ ...base, url: 'https://www.example.com/app/' + i, render_need: 'javascript', render_why: 'empty body' });
  });
  const t = await opened(many, 'rendering');
  await t.page.waitForSelector('.rv-pages');
  assert.strictEqual(await t.page.$$eval('.rv-pages tbody tr', (els) => els.length), 2000);
  await t.clean();
});

test('the Rendering tool judges the shares to the rounding rules', async () => {
  const t = await opened(withPages(), 'rendering');
  const got = await t.page.evaluate(() => [[999, 1000], [1, 1000], [0, 10], [5, 10], [1000, 1000]].map(([n, of]) => VekraRenderView.share(n, of)));
  assert.deepStrictEqual(got, ['>99%', '<1%', '0%', '50%', '100%']);
  await t.clean();
});

test('the check switch: off for the property, then "Run this check" removes the property\'s checks entry', async () => {
  const after = { properties: { 'example.com': { checks: { off: ['ON-036'], level: {} } } } };
  const t = await opened(withPages(), 'overview', { 'crawlsettings put': after });
  const html = await t.page.evaluate(() => VekraSwitches.button('ON-036'));
  assert.match(html, /Turn Off or Change Level…/);
  await t.page.evaluate(() => VekraSwitches.choose('ON-036', 'off'));
  await t.page.evaluate(() => VekraSwitches.choose('ON-036', ''));
  const puts = await t.page.evaluate(() => window.__VEKRA_FAKE__.calls('store').filter((c) => c.args.cmd === 'crawlsettings' && c.args.action === 'put').map((c) => JSON.parse(c.args.input)))
    .then((all) => all.filter((p) => !(p.set && 'color' in p.set)));
  assert.deepStrictEqual(puts, [{ property: 'example.com', set: { checks: { off: ['ON-036'], level: {} } } }, { property: 'example.com', set: { checks: null } }], 'the check switch\'s own writes, beside the properties\' colours');
  assert.match(await t.page.textContent('#toast'), /^ON-036 runs with its own level for example\.com\. Every crawl of example\.com uses it\./);
  await t.clean();
});

test('the rendering switch of the start row: there from the load, its state and line from the setting, off and on again comes back to the same value, another window\'s change shows, and without Chrome it stays off', async () => {
  const cases = [[true, 'g10'], [false, 'off']];
  for (const [installed, stored] of cases) {
    const t = await B.page({ config: { answers: { sites: h.fixture('audit-sites'), chrome: { installed } }, store: { 'prefs get': { prefs: {} }, 'prefs put': { ok: true }, 'companion send': { ok: true }, 'crawlsettings get': { properties: {} } } },
      storage: { 'vekra-render': stored } });
    await t.page.goto(B.base + '/');
    await t.page.waitForFunction(() => App.loaded && document.getElementById('r-line') && document.getElementById('r-line').textContent);
    const sw = async () => [await t.page.getAttribute('#r-switch', 'aria-checked'), await t.page.$eval('#r-switch', (b) => b.disabled), await text(t, '#r-state'), await text(t, '#r-line')];
    if (!installed) {
      await t.page.waitForFunction(() => /not installed/.test(document.getElementById('r-line').textContent));
      assert.deepStrictEqual(await sw(), ['false', true, 'Off', 'Chrome is not installed. Install it to enable JavaScript rendering.']);
      await t.clean();
      continue;
    }
    assert.deepStrictEqual(await sw(), ['true', false, 'On', '10 HTML pages per page group are also rendered in Chrome.']);
    await t.page.evaluate(() => newCrawl(true));
    await t.page.click('#r-switch');
    assert.deepStrictEqual(await sw(), ['false', false, 'Off', 'Raw HTML only. Enable it to check what JavaScript adds.']);
    await t.page.click('#r-switch');
    assert.strictEqual(await t.page.evaluate(() => localStorage.getItem('vekra-render')), 'g10', 'back to the value it had');
    const other = await t.window('/');
    await other.waitForFunction(() => window.App && App.loaded);
    await other.evaluate(() => VekraRendering.set('all'));
    await t.page.waitForFunction(() => /^All HTML pages/.test(document.getElementById('r-line').textContent));
    assert.deepStrictEqual(await sw(), ['true', false, 'On', 'All HTML pages are also rendered in Chrome.']);
    await t.clean();
  }
});

test('the Rendering tool\'s other states: no HTML page, pages not judged, and a crawl rendered in Chrome with its AI crawlers and page groups', async () => {
  for (const [mod, want] of [
    [(d) => { d.pages.forEach((p) => { p.status = 404; }); }, /^No HTML Pages in This Crawl Rendering is judged on HTML pages\. This crawl fetched none\.$/],
    [(d) => { d.pages.forEach((p) => { delete p.render_need; }); }, /^Not Judged on This Crawl This crawl was made before Vekra judged how pages are rendered: a new crawl says it\. Re-Crawl…$/],
  ]) {
    const t = await opened(withPages(mod), 'rendering');
    await t.page.waitForFunction(() => /This Crawl/.test(document.getElementById('grid').textContent));
    assert.match(await text(t, '#grid'), want);
    await t.clean();
  }
  // A fixed clock: the crawl is of this year, so its dates read without one.
  const t = await opened(rendered(), 'rendering', undefined, undefined, new Date('2026-11-05T12:00:00Z'));
  await t.page.waitForSelector('.rv-only');
  assert.match(await text(t, '#grid'), /Compared on the 21 HTML pages rendered in Chrome: the HTML the server sent against the page once JavaScript ran\./);
  assert.strictEqual(await t.page.$$eval('.rv-only tbody tr', (els) => els.length), 15);
  assert.match(await text(t, '#grid'), /Simulated Oct 27, 10:00 AM from this computer with each crawler's published user agent: a host may treat the real crawlers differently; only its server logs settle that\. 2 HTML pages need JavaScript: a crawler that does not run it reads them without their content\./);
  const rows = await t.page.$$eval('.pcard', (cards) => { const c = cards.find((x) => /AI Crawlers/.test(x.textContent)); return [...c.querySelectorAll('tbody tr')].map((r) => r.innerText.replace(/\s+/g, ' ').trim()); });
  assert.deepStrictEqual(rows, ['GPTBot ChatGPT Allowed 21 / 21 Full Page 3 / 3', 'ClaudeBot Claude training Partly Blocked 10 / 21 Not Always 1 / 3', 'PerplexityBot Blocked 0 / 21 Not Checked', 'CCBot robots.txt Only']);
  assert.deepStrictEqual(await heads(t, '.rv-groups thead th'), ['Page Group', 'HTML Pages', 'In the HTML', 'Partly', 'Needs JavaScript', 'Share in the HTML'], 'By Page Group');
  assert.deepStrictEqual(await t.page.$$eval('.rv-groups tbody tr', (rows) => rows.map((r) => [r.lastElementChild.textContent, r.lastElementChild.className])),
    [['75%', 'warn'], ['100%', 'ok'], ['100%', 'ok'], ['100%', 'ok'], ['100%', 'ok']], 'the share in the HTML: green from 90%, orange from 50%');
  await t.clean();
});

test('the Rendering tool\'s explanation buttons: each card title and column that has one opens its entry, titled with the words it explains', async () => {
  const t = await opened(rendered(), 'rendering');
  await t.page.waitForSelector('.rv-groups');
  // Card, the key of its title's button, then its columns (null where a column has none).
  const CASES = [
    ['What Only JavaScript Shows', 'rnOnly', ['rnWhat', 'rnPages', 'rnCheck']],
    ['AI Crawlers', 'rnAi', ['rnBot', 'rnRobots', 'rnServed']],
    ['By Page Group', 'rnGroups', ['rnGroup', 'rnGAll', 'rnGServer', 'rnGPartial', 'rnGJs', 'rnGShare']],
    ['Pages Not All in the HTML', 'rnPagesCard', [null, 'rnGroup', 'rnNeed', 'rnWhy']],
  ];
  const drawn = await t.page.$$eval('#grid .pcard', (cards) => cards.map((c) => {
    const key = (el) => { const b = el && el.querySelector('.kinfo'); return b ? b.getAttribute('data-info') : null; };
    return [c.querySelector('.pc-h h3').textContent, key(c.querySelector('.pc-h')), [...c.querySelectorAll('thead th')].map(key)];
  }));
  assert.deepStrictEqual(drawn, CASES);
  const buttons = await t.page.$$('#grid .kinfo');
  assert.strictEqual(buttons.length, CASES.reduce((n, c) => n + 1 + c[2].filter(Boolean).length, 0));
  for (const b of buttons) {
    const [key, words, entry] = await b.evaluate((el) => {
      const at = el.closest('th') || el.closest('.pc-h').querySelector('h3');
      const own = [...at.childNodes].filter((n) => !(n.classList && n.classList.contains('kinfo'))).map((n) => n.textContent).join('').trim();
      const e = VekraInfo.get(el.getAttribute('data-info'));
      return [el.getAttribute('data-info'), own, e ? [e.title !== undefined ? e.title : e[0], e.text !== undefined ? e.text : e[1]] : null];
    });
    assert.ok(entry, key + ' is in the table');
    assert.strictEqual(entry[0], words, key + ': titled with the words it explains');
    assert.ok(!/[<>]/.test(entry[1]) && entry[1].split(/\. (?=[A-Z])/).length <= 7, key + ': plain sentences');
    // Scrolled to first: a scroll closes the tooltip, so it must be over before the click.
    await b.scrollIntoViewIfNeeded();
    await t.page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
    await b.click();
    await t.page.waitForFunction((k) => { const tip = document.getElementById('kinfo'); return tip && !tip.hidden && document.querySelector('.kinfo[aria-expanded="true"]') && document.querySelector('.kinfo[aria-expanded="true"]').getAttribute('data-info') === k; }, key);
    assert.strictEqual((await t.page.innerText('#kinfo')).replace(/\s+/g, ' ').trim(), entry[0] + ' ' + entry[1], key);
    assert.strictEqual(await b.getAttribute('aria-label'), 'About ' + words);
    await t.page.keyboard.press('Escape');
    await t.page.waitForSelector('#kinfo', { state: 'hidden' });
  }
  await t.clean();
});
