'use strict';
// The live crawl's Discovery and URL Breakdown boxes, in the page with the
// fake shell replaying a recorded crawl: each row's own Choose…, the search
// engine's documentation links, and folding a box to its head and bar.
const { test, before, after } = require('node:test');
const assert = require('assert');
const fs = require('fs');
const path = require('path');
const h = require('./harness');

let B;
before(async () => { B = await h.open(); });
after(async () => { if (B) await B.close(); });

const tr = JSON.parse(fs.readFileSync(path.join(h.UI, 'test/transcripts/crawl.json'), 'utf8'));
const store = { 'prefs get': { prefs: {}, backups: [] }, 'prefs put': { ok: true }, 'companion send': { ok: true } };
const config = { answers: { sites: tr.sites, chrome: { installed: true }, variants: { error: 'variants is not in this build yet' } }, store,
  jobs: { crawl: { answerAfter: tr.answerAfter, events: tr.events } } };
async function start(t) {
  await t.page.goto(B.base + '/');
  await t.page.waitForFunction(() => window.App && App.loaded);
  await t.page.evaluate(() => { ['vekra-render', 'vekra-lighthouse', 'vekra-external'].forEach((k) => localStorage.setItem(k, 'off')); newCrawl(true); });
  await t.page.fill('#url', tr.start);
  await t.page.click('#b-start');
  await t.page.clock.runFor(5000);
}
const emit = (t, tag, obj) => t.page.evaluate(([tg, o]) => window.__VEKRA_FAKE__.emit('job-line', { id: App.live.job, line: tg + '\t' + JSON.stringify(o) }), [tag, obj]);
const text = (t, sel) => t.page.evaluate((s) => document.querySelector(s).innerText.replace(/\s+/g, ' '), sel);

const TRAP = { new: 40, got: 12, groups: [{ key: 'page|/cal/*', kind: 'page', new: 30, queued: 25, flags: ['calendar'], pattern: '/cal/*', example: tr.start + 'cal/2026-10-27', depth: 3 },
  { key: 'images|/img/*', kind: 'images', new: 10, queued: 3000, flags: [], pattern: '/img/*.jpg', example: tr.start + 'img/a.jpg', depth: 2 }] };
const PLAIN = { new: 8, got: 8, groups: [{ key: 'page|/blog/*', kind: 'page', new: 8, queued: 4, flags: [], pattern: '/blog/*', example: tr.start + 'blog/a', depth: 2 }] };

test('Discovery: each row has its own Choose…; the footer links the search engine\'s pages that fit; an image skip counts the images still queued', async () => {
  const t = await B.page({ config, clock: true });
  await start(t);
  await emit(t, '@GROW', TRAP);
  await t.page.waitForSelector('#vl-grow [data-growchoose="0"]');
  assert.match(await text(t, '#vl-grow'), /From Google: Managing crawling of faceted navigation URLs · Crawl budget management for large sites$/);
  const docs = await t.page.$$eval('#vl-grow a[data-doc]', (as) => as.map((a) => a.getAttribute('data-doc')));
  assert.strictEqual(docs.length, 2);
  assert.ok(docs.every((d) => /^https:\/\/developers\.google\.com\//.test(d)), JSON.stringify(docs));
  await t.page.click('#vl-grow [data-growchoose="0"]');
  assert.match(await text(t, '.kdlg'), /^Choose What Happens: \/cal\/\*/);
  assert.match(await text(t, '.kdlg'), /Exclude Them/);
  await t.page.click('.kdlg [data-kclose]');
  await t.page.click('#vl-grow [data-growchoose="1"]');
  assert.match(await text(t, '.kdlg'), /For the 3,000 images still queued, in every folder: whether each loads, its redirects and its file size\./);
  await t.page.click('.kdlg [data-kclose]');
  await emit(t, '@GROW', PLAIN);
  await t.page.waitForFunction(() => /blog/.test(document.getElementById('vl-grow').textContent));
  assert.match(await text(t, '#vl-grow'), /About crawl traps, from Google: Crawl budget management for large sites$/);
  await t.clean();
});

test('Discovery and URL Breakdown fold to their head and bar, stay folded through new minutes, and open again', async () => {
  const t = await B.page({ config, clock: true });
  await start(t);
  const acct = { total: 1200, rows: [{ b: 'pages', n: 1000, got: 900, q: 100, new: 0, pages: 900 }, { b: 'images', n: 200, got: 100, q: 100, new: 0, pages: 900 }] };
  await emit(t, '@GROW', TRAP);
  await emit(t, '@ACCT', acct);
  await t.page.waitForSelector('#vl-acct .a-row');
  assert.deepStrictEqual(await t.page.$$eval('#vl-grow .vl-h [data-info], #vl-acct .vl-h [data-info]', (b) => b.map((x) => x.getAttribute('data-info')).sort()), ['lvAcct', 'lvGrow']);
  for (const [box, key] of [['#vl-grow', 'grow'], ['#vl-acct', 'acct']]) {
    await t.page.click(box + ' [data-rbox]');
    assert.strictEqual(await t.page.evaluate((k) => localStorage.getItem('vekra-rbox-' + k), key), '0');
    assert.strictEqual(await t.page.getAttribute(box + ' [data-rbox]', 'aria-expanded'), 'false');
    assert.strictEqual(await t.page.$(box + ' table'), null, key + ' folded hides its rows');
    assert.ok(await t.page.$(box + ' .abar'), key + ' keeps its bar');
  }
  await emit(t, '@GROW', TRAP);
  await emit(t, '@ACCT', acct);
  await t.page.clock.runFor(1000);
  assert.strictEqual(await t.page.$('#vl-grow table'), null, 'a new minute keeps Discovery folded');
  assert.strictEqual(await t.page.$('#vl-acct table'), null, 'a new count keeps the Breakdown folded');
  await t.page.click('#vl-grow [data-rbox]');
  await t.page.click('#vl-acct [data-rbox]');
  assert.ok(await t.page.$('#vl-grow table'));
  assert.ok(await t.page.$('#vl-acct table'));
  await t.clean();
});

test('the live screen\'s other boxes fold to their head and open again; Links & News says since when no ranking update ran and links the full lists', async () => {
  const news = { updates: [{ title: 'September core update', url: 'https://status.search.google.com/incidents/x', begin: '2026-09-01', end: '2026-09-20' }], blog: [], docs: [] };
  const t = await B.page({ config: { ...config, store: { ...store, 'news get': news } }, clock: true });
  await start(t);
  await t.page.clock.runFor(20000);
  await t.page.waitForFunction(() => /Nothing new from Google/.test(document.getElementById('vl-news').textContent));
  const newsText = await text(t, '#vl-news');
  assert.match(newsText, /No Google ranking update since Sep 20/);
  assert.match(newsText, /All ranking updates · All documentation updates · Search Central blog$/);
  const infos = await t.page.evaluate(() => ['#vl-map', '#vl-speed', '#vl-feed'].map((s) => (document.querySelector(s + ' .vl-h [data-info]') || {}).getAttribute && document.querySelector(s + ' .vl-h [data-info]').getAttribute('data-info')));
  assert.deepStrictEqual(infos, ['lvMap', 'lvSpeed', 'lvFeed'], 'each box head explains its box');
  for (const [id, key] of [['#vl-map', 'vekra-rbox-map'], ['#vl-speed', 'vekra-rbox-speed'], ['#vl-wait', 'vekra-rbox-wait'], ['#vl-news', 'vekra-news-open'], ['#vl-feed', 'vekra-rbox-feed']]) {
    await t.page.click(id + ' [data-rbox]');
    assert.strictEqual(await t.page.evaluate((k) => localStorage.getItem(k), key), '0', key);
    await t.page.clock.runFor(1000);
    assert.strictEqual(await t.page.$$eval(id + ' > *', (c) => c.length), 1, id + ' folded keeps only its head');
    assert.strictEqual(await t.page.getAttribute(id + ' [data-rbox]', 'aria-expanded'), 'false');
    await t.page.click(id + ' [data-rbox]');
    await t.page.clock.runFor(1000);
    assert.ok(await t.page.$$eval(id + ' > *', (c) => c.length) > 1, id + ' opens again');
  }
  await t.clean();
});

test('the "Now" line of the checks says the part prepared, the URLs checked, the site-wide checks or the flags being written, with how many checks', async () => {
  const t = await B.page({ config, clock: true });
  await start(t);
  const N = await t.page.evaluate(() => VekraNeeds.total().toLocaleString('en-US'));
  const cases = [
    [{ phase: 'Checks', chk: { st: 'prep', prep: [2, 29] } }, `Now Analyzing the crawl, preparing the checks: 2 of 29 parts ready, up to ${N} checks`],
    [{ phase: 'Checks', chk: { st: 'pages', p: [120, 1200] } }, `Now Analyzing the crawl, 120 of 1,200 URLs checked, up to ${N} checks`],
    [{ phase: 'Checks', chk: { st: 'site', p: [1200, 1200] } }, `Now Analyzing the crawl, every URL read: now the site-wide checks (links, duplicates, XML Sitemaps), up to ${N} checks`],
    [{ phase: 'Checks', chk: { st: 'done', p: [1200, 1200] } }, `Now Analyzing the crawl, writing the flags, up to ${N} checks`],
    [{ phase: 'AI Review', chk: {} }, `Now Analyzing the crawl, up to ${N} checks on the URLs fetched`],
  ];
  for (const [set, want] of cases) {
    const got = await t.page.evaluate((o) => { Object.assign(App.live, o); VekraGrow.refresh(App.live); return document.querySelector('#vl-stages .vl-now').innerText.replace(/\s+/g, ' ').trim(); }, set);
    assert.strictEqual(got, want);
  }
  await t.clean();
});

test('the live feed switches between paths and whole URLs at once when Full URL is pressed', async () => {
  const t = await B.page({ config, clock: true });
  await start(t);
  await t.page.waitForSelector('#vl-feed [data-urlform="full"]');
  const first = () => t.page.evaluate(() => document.querySelector('#vl-feed li .lf-u').textContent);
  assert.doesNotMatch(await first(), /https?:\/\//);
  await t.page.click('#vl-feed [data-urlform="full"]');
  assert.match(await first(), /https?:\/\//, 'whole URLs without waiting for the next redraw');
  await t.clean();
});
