#!/usr/bin/env node
'use strict';
// The Dashboard on a large crawl: the fake shell answers `crawl_data` with a
// crawl of many pages carrying Search Console and Clarity figures, and the
// property's archived months. Reports the builder's first draw (every block of
// the catalogue rendered once for the library), a redraw after a block is
// dragged to another place, the Summary page's draw, and the heap after both.
//
//   node bench/ui-dashboard/run.js [--pages N]   (needs `npm ci` in tests/ui and chromium)
const path = require('path');
const ROOT = path.resolve(__dirname, '../..');
const h = require(path.join(ROOT, 'tests/ui/browser/harness'));

function options(argv) {
  const o = { pages: 100000 };
  for (let i = 0; i < argv.length; i++) {
    const a = argv[i];
    if (a === '--help' || a === '-h') {
      process.stdout.write('usage: node bench/ui-dashboard/run.js [--pages N]\n  --pages N  pages of the crawl (default 100000)\n');
      process.exit(0);
    } else if (a === '--pages') o.pages = Math.max(100, Number(argv[++i]) || o.pages);
    else throw new Error('unknown option ' + a);
  }
  return o;
}

// Runs in the page: the crawl document the engine would answer, with Search Console and Clarity figures.
function makeCrawl(o) {
  const S = 'https://www.example.com';
  const ids = ['ON-036', 'ON-037', 'ON-004', 'DU-006', 'IN-001B', 'RE-004', 'IM-002', 'SE-001', 'LI-020', 'PE-001'];
  const pages = new Array(o.pages);
  for (let i = 0; i < o.pages; i++) {
    pages[i] = { url: S + '/s' + (i % 50) + '/p' + i, status: i % 97 === 0 ? 404 : i % 89 === 0 ? 301 : 200, content_type: 'text/html; charset=utf-8',
      size: 2000 + (i * 7919) % 90000, ms: 50 + (i * 31) % 2500, depth: 1 + i % 7, inlinks: (i * 13) % 40, title: 'Page ' + i + ' of the example site about topic ' + (i % 300),
      description: i % 7 ? 'Description of page ' + i : '', h1: i % 11 ? 'Heading ' + i : '', canonical: S + '/s' + (i % 50) + '/p' + i, robots: '', group: 'g' + (i % 40),
      clicks: (i * 17) % 90, impressions: (i * 131) % 4000, g_pos: 1 + (i % 300) / 10, cl_sessions: (i * 7) % 60, cl_friction: (i % 13) / 10 };
  }
  const findings = [];
  for (let j = 0; j < o.pages; j++) findings.push({ check_id: ids[j % ids.length], url: pages[(j * 7) % o.pages].url, evidence: 'Evidence ' + j, severity: j % 3 ? 'warn' : 'fail' });
  const checks = ids.map((id, k) => ({ check_id: id, title: 'Check ' + id, state: 'found', why: '', pages_judged: o.pages, category: ['Content', 'Indexability', 'Links'][k % 3], needs: '' }));
  const doc = { site: S + '/', pages, findings, checks, templates: [], summary: { flags: findings.length, checks: ids.length, not_run: 0, not_applicable: 0 },
    gsc: { days: 90 }, clarity: { days: 30 }, fetched_on: 1793523600 };
  window.__VEKRA_FAKE_CONFIG__.answers.crawl_data = { $text: JSON.stringify(doc) };
}

async function main() {
  const o = options(process.argv.slice(2));
  const B = await h.open();
  try {
    const sites = [{ host: 'example.com', crawls: [{ run: 'big', host: 'example.com', label: 'Vekra crawl', kind: 'crawl', state: 'done', started_at: 1793523600, urls: o.pages, start: 'https://www.example.com/', left: 0, checks: 10, findings: o.pages }] }];
    const months = Array.from({ length: 16 }, (_, k) => ({ month: '2025-' + String(k % 12 + 1).padStart(2, '0'), clicks: 1000 + k * 50, impressions: 40000, pages: 900, complete: true }));
    const t = await B.page({ config: { answers: { sites, dashboards: { $keep: [] }, connections: { google: { connected: true }, sites: {} } },
      store: { 'prefs get': { prefs: {} }, 'prefs put': { ok: true }, 'leftovers stop': { stopped: [] }, 'gscarchive get': { months }, 'cwv get': { key: false, snapshots: [], crawls: [] },
        'ga4archive get': { months: [] }, 'issuediff get': { known: false }, 'crawlsettings get': {} } } });
    await t.page.goto(B.base + '/');
    await t.page.waitForFunction(() => window.App && App.loaded);
    await t.page.evaluate(makeCrawl, o);
    const cdp = await t.context.newCDPSession(t.page);
    const heap = async () => { await cdp.send('HeapProfiler.collectGarbage'); return (await cdp.send('Runtime.getHeapUsage')).usedSize; };
    await t.page.evaluate(() => loadCrawl('big'));
    await t.page.waitForFunction(() => App.data && App.data.pages.length > 0);
    const base = await heap();
    const time = (fn) => t.page.evaluate(fn);
    await time(() => { App.view = 'dashboard'; VekraShell.go('dashboard'); });
    await t.page.waitForFunction(() => App.dash && App.dash.mine && document.querySelector('#d-canvas'));
    // The property data arrives before the builder opens, so every block renders on it.
    await t.page.waitForFunction(() => !document.querySelector('#d-canvas .dbusy'));
    const summary = await time(() => { const a = performance.now(); drawDash(document.getElementById('studio')); return performance.now() - a; });
    const first = await time(() => { const a = performance.now(); document.getElementById('d-make').click(); return performance.now() - a; });
    await time(() => { for (const k of ['k-pages', 'status-mix', 'top-linked', 'title-lengths', 'families']) document.querySelector('[data-lib="' + k + '"]').click(); });
    // A drag ends in the same step as a move of the menu: the block is taken out, put back elsewhere and the page redrawn.
    const drag = await time(() => { const a = performance.now(); const l = App.dash.edit.blocks; l.splice(3, 0, l.splice(0, 1)[0]); App.dash.flash = 3; drawDash(document.getElementById('studio')); return performance.now() - a; });
    const heapMb = Math.round((await heap() - base) / 1e5) / 10;
    const r = (x) => Math.round(x);
    const blocks = await time(() => Object.keys(SIP.B).length);
    process.stdout.write(JSON.stringify({ pages: o.pages, blocks, summary_draw_ms: r(summary), builder_first_draw_ms: r(first), redraw_after_drag_ms: r(drag), heap_dashboard_mb: heapMb }) + '\n');
    await t.context.close();
  } finally {
    await B.close();
  }
}
main().catch((e) => { process.stderr.write('ui-dashboard: ' + (e && e.stack || e) + '\n'); process.exit(1); });
