#!/usr/bin/env node
'use strict';
// The share-link viewer on a large pack, in chromium against the loopback
// share stand-in: a pack of many pages (with flags and tickets) is locked as
// the engine locks it; the page fetches it, unlocks it (AES-GCM), gunzips and
// parses it and the interface's views draw its Overview; the Technical view
// then draws its first table, and "Show More" adds 500 rows.
// Reports the blob size, each phase's time and the JavaScript heap.
//
//   node bench/ui-viewer/run.js [--pages N] [--more N]   (needs `npm ci` in tests/ui and chromium)
const path = require('path');
const ROOT = path.resolve(__dirname, '../..');
const h = require(path.join(ROOT, 'tests/ui/browser/harness'));
const share = require(path.join(ROOT, 'tests/ui/share-standin'));

function options(argv) {
  const o = { pages: 200000, more: 5 };
  for (let i = 0; i < argv.length; i++) {
    const a = argv[i];
    if (a === '--help' || a === '-h') {
      process.stdout.write('usage: node bench/ui-viewer/run.js [--pages N] [--more N]\n' +
        '  --pages N  HTML pages in the pack (default 200000), with a flag on every tenth and a ticket per 1,000\n' +
        '  --more N   "Show More" presses timed one by one (default 5)\n');
      process.exit(0);
    } else if (a === '--pages') o.pages = Math.max(100, Number(argv[++i]) || o.pages);
    else if (a === '--more') o.more = Math.max(1, Number(argv[++i]) || o.more);
    else throw new Error('unknown option ' + a);
  }
  return o;
}
const ms = (v) => v.toFixed(1) + ' ms';
const mb = (v) => (v / 1048576).toFixed(1) + ' MB';

function pack(n) {
  const pages = [], findings = [], tickets = [];
  for (let i = 0; i < n; i++) {
    const url = `https://shop.example/p/${i}/item-${i % 977}`;
    pages.push({ url, status: 200, content_type: 'text/html; charset=utf-8', title: `Item ${i} of the shop`, canonical: url, robots: 'index, follow', h1: `Item ${i}`, inlinks: i % 53, size: 20000 + (i % 7919) });
    if (i % 10 === 0) findings.push({ check_id: `CHK-${i % 40}`, url, evidence: 'meta description missing', severity: i % 20 ? 'review' : 'fail' });
    if (i % 1000 === 0) tickets.push({ state: 'open', severity: 'fail', check_id: `CHK-${i % 40}`, template: 'Product', urls: 100, summary: `Ticket ${i}` });
  }
  return { site: 'https://shop.example/', packed_on: '2026-10-27', label: 'Crawl of Oct 26', fetched_on: '2026-10-26', pages, findings, tickets, checks: [], alerts: [], templates: [] };
}

async function main() {
  const o = options(process.argv.slice(2));
  const key = share.newKey();
  const S = await share.start();
  const t0 = Date.now();
  const blob = await share.lockDoc(key, pack(o.pages));
  S.blobs.set('big', blob);
  process.stdout.write(`pack of ${o.pages.toLocaleString('en-US')} pages: ${mb(blob.length)} locked, made in ${ms(Date.now() - t0)}\n`);
  const B = await h.open();
  try {
    const t = await B.page({ noShell: true });
    const cdp = await t.context.newCDPSession(t.page);
    const heap = async () => { await cdp.send('HeapProfiler.collectGarbage'); return (await cdp.send('Runtime.getHeapUsage')).usedSize; };
    // Each phase is timed in the page: the fetch, the unlock, gunzip and parse, and the first draw.
    await t.page.addInitScript(() => {
      const T = window.__T = {};
      const dec = crypto.subtle.decrypt.bind(crypto.subtle);
      crypto.subtle.decrypt = (...a) => { T.unlock0 = performance.now(); return dec(...a).then((r) => { T.unlock1 = performance.now(); return r; }); };
      const parse = JSON.parse;
      JSON.parse = (s, ...r) => { const p0 = performance.now(); const v = parse(s, ...r); if (s.length > 1e6) { T.parse = performance.now() - p0; T.text1 = p0; } return v; };
      new MutationObserver(() => {
        if (!T.overview && document.querySelector('#studio .khead')) T.overview = performance.now();
        if (!T.drawn && document.querySelector('[data-tbl="pages"]')) T.drawn = performance.now();
      }).observe(document, { subtree: true, childList: true });
    });
    const start = Date.now();
    await t.page.goto(`${S.base}/v/big#${key.toString('base64url')}`);
    await t.page.waitForSelector('#studio .khead', { timeout: 120000 });
    const wall = Date.now() - start;
    const tech = await t.page.evaluate(() => { window.__T.tech0 = performance.now(); document.querySelector('[data-view="technical"]').click(); });
    void tech;
    await t.page.waitForSelector('[data-tbl="pages"]', { timeout: 120000 });
    const T = await t.page.evaluate(() => window.__T);
    process.stdout.write(`unlock (AES-GCM) ${ms(T.unlock1 - T.unlock0)}, gunzip and parse ${ms(T.text1 - T.unlock1 + T.parse)} (parse ${ms(T.parse)}), ` +
      `the views and the Overview drawn ${ms(T.overview - T.text1 - T.parse)}, page load to the Overview ${ms(T.overview)} (${ms(wall)} from the navigation); ` +
      `Technical to its first table ${ms(T.drawn - T.tech0)}; heap ${mb(await heap())}\n`);
    const times = [];
    for (let i = 0; i < o.more; i++) {
      const d = await t.page.evaluate(() => new Promise((resolve) => { const t1 = performance.now(); document.querySelector('[data-more]').click(); requestAnimationFrame(() => resolve(performance.now() - t1)); }));
      times.push(d);
    }
    const rows = await t.page.$$eval('[data-tbl="pages"] tbody tr', (e) => e.length);
    process.stdout.write(`Show More: ${times.map(ms).join(', ')}; ${rows.toLocaleString('en-US')} rows shown; heap ${mb(await heap())}\n`);
    await t.context.close();
  } finally { await B.close(); await S.close(); }
}
main().catch((e) => { process.stderr.write(String(e && e.stack || e) + '\n'); process.exit(1); });
