#!/usr/bin/env node
'use strict';
// The live crawl screen under a long crawl: the fake shell feeds @URL lines at
// full speed to a crawl on screen in Chromium; reports the heap per 100,000
// rows and the longest live-screen refresh.
//
//   node bench/ui-live/run.js [--rows N] [--batch N]   (needs `npm ci` in tests/ui and chromium)
const path = require('path');
const ROOT = path.resolve(__dirname, '../..');
const h = require(path.join(ROOT, 'tests/ui/browser/harness'));

function options(argv) {
  const o = { rows: 500000, batch: 5000 };
  for (let i = 0; i < argv.length; i++) {
    const a = argv[i];
    if (a === '--help' || a === '-h') {
      process.stdout.write('usage: node bench/ui-live/run.js [--rows N] [--batch N]\n  --rows N   @URL lines fed to the crawl on screen (default 500000)\n  --batch N  lines per task between refreshes (default 5000)\n');
      process.exit(0);
    } else if (a === '--rows') o.rows = Math.max(1000, Number(argv[++i]) || o.rows);
    else if (a === '--batch') o.batch = Math.max(100, Number(argv[++i]) || o.batch);
    else throw new Error('unknown option ' + a);
  }
  return o;
}

async function main() {
  const o = options(process.argv.slice(2));
  const B = await h.open();
  try {
    const jobs = { crawl: { answerAfter: 5, events: [{ at: 10, line: '@RUN bench-run' }, { at: 3600000, end: { ok: true, result: { run: 'bench-run' } } }] } };
    const t = await B.page({ config: { answers: { sites: [], chrome: { installed: true } }, store: { 'prefs get': { prefs: {} }, 'prefs put': { ok: true } }, jobs } });
    await t.page.goto(B.base + '/');
    await t.page.waitForFunction(() => window.App && App.loaded);
    await t.page.evaluate(() => { newCrawl(true); document.getElementById('url').value = 'https://www.example.com/'; document.getElementById('b-start').click(); });
    await t.page.waitForFunction(() => App.live && App.live.run === 'bench-run');
    const cdp = await t.context.newCDPSession(t.page);
    const heap = async () => { await cdp.send('HeapProfiler.collectGarbage'); return (await cdp.send('Runtime.getHeapUsage')).usedSize; };
    await t.page.evaluate(() => {
      window.__slow = 0; window.__refreshes = 0;
      const before = window.drawLive;
      window.drawLive = function (force) {
        const a = performance.now(); before(force); const d = performance.now() - a;
        if (document.getElementById('vl-feed')) { window.__refreshes++; if (d > window.__slow) window.__slow = d; }
      };
    });
    const base = await heap();
    const out = [];
    let fed = 0;
    while (fed < o.rows) {
      const n = Math.min(o.batch, o.rows - fed);
      await t.page.evaluate(([from, count]) => {
        const id = App.live.job;
        for (let i = from; i < from + count; i++) {
          window.__VEKRA_FAKE__.emit('job-line', { id, line: '@URL\t' + (i % 97 ? 200 : 404) + '\ttext/html\t' + (i % 400) + '\t5120\t' + (1 + i % 6) + '\thttps://www.example.com/p/' + i + '\tPage ' + i + '\t' });
          if (i % 50 === 0) window.__VEKRA_FAKE__.emit('job-line', { id, line: '@Q\t' + (i + 1) + '\t' + (i + 10) + '\t' + (i + 11) });
        }
      }, [fed, n]);
      fed += n;
      await t.page.evaluate(() => new Promise((r) => { drawLive(true); setTimeout(r, 0); }));
      if (fed % 100000 === 0) {
        const used = await heap();
        const slow = await t.page.evaluate(() => window.__slow);
        out.push({ rows: fed, heap_mb: Math.round((used - base) / 1e5) / 10, slowest_refresh_ms: Math.round(slow * 10) / 10 });
        process.stdout.write(JSON.stringify(out[out.length - 1]) + '\n');
      }
    }
    const final = await t.page.evaluate(() => ({ refreshes: window.__refreshes, slow: window.__slow, rows: App.live.rows.length }));
    process.stdout.write(JSON.stringify({ rows: final.rows, refreshes: final.refreshes, slowest_refresh_ms: Math.round(final.slow * 10) / 10,
      heap_mb_per_100k_rows: out.length ? Math.round(out[out.length - 1].heap_mb / (final.rows / 100000) * 10) / 10 : null }) + '\n');
    await t.context.close();
  } finally {
    await B.close();
  }
}
main().catch((e) => { process.stderr.write('ui-live: ' + (e && e.stack || e) + '\n'); process.exit(1); });
