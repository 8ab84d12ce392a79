#!/usr/bin/env node
'use strict';
// The crawl grid on a large crawl: the fake shell answers `crawl_data` with a
// crawl of many pages and findings; reports the load (read, parse, indexes and
// check summaries), the first draw of All URLs, a sort, a filter, a page change,
// opening All Flags and a category, and the heap after the load. The load is also
// split into its JSON.parse of the answer and the derivation of fields and indexes.
//
//   node bench/ui-grid/run.js [--pages N] [--findings N]   (needs `npm ci` in tests/ui and chromium)
const path = require('path');
const ROOT = path.resolve(__dirname, '../..');
const h = require(path.join(ROOT, 'tests/ui/browser/harness'));

function options(argv) {
  const o = { pages: 100000, findings: 500000 };
  for (let i = 0; i < argv.length; i++) {
    const a = argv[i];
    if (a === '--help' || a === '-h') {
      process.stdout.write('usage: node bench/ui-grid/run.js [--pages N] [--findings N]\n  --pages N     pages of the crawl (default 100000)\n  --findings N  findings over 40 checks (default 500000)\n');
      process.exit(0);
    } else if (a === '--pages') o.pages = Math.max(100, Number(argv[++i]) || o.pages);
    else if (a === '--findings') o.findings = Math.max(0, Number(argv[++i]) || 0);
    else throw new Error('unknown option ' + a);
  }
  return o;
}

// Runs in the page: builds the crawl document the engine would answer.
function makeCrawl(o) {
  const S = 'https://www.example.com';
  const ids = ['ON-036', 'ON-037', 'ON-038', 'ON-018', 'ON-019', 'ON-004', 'ON-001', 'DU-006', 'IN-001B', 'IN-016', 'RE-004', 'IM-002', 'SE-001', 'AC-002', 'XM-007',
    'LI-020', 'PE-001', 'HT-033', 'IN-002', 'IN-009', 'ON-020', 'ON-024', 'ON-027', 'ON-025', 'AC-004', 'AC-005', 'AC-006', 'SE-002', 'SE-003', 'LI-001', 'LI-002',
    'LI-003', 'IM-003', 'IM-004', 'HR-001', 'HR-002', 'RI-001', 'RI-002', 'PE-013', 'PE-014'];
  const pages = new Array(o.pages);
  for (let i = 0; i < o.pages; i++) {
    const img = i % 10 === 9;
    pages[i] = { url: S + '/s' + (i % 50) + '/p' + i, status: i % 97 === 0 ? 404 : i % 89 === 0 ? 301 : 200, content_type: img ? 'image/jpeg' : 'text/html; charset=utf-8',
      size: 2000 + (i * 7919) % 90000, ms: 50 + (i * 31) % 2500, depth: 1 + i % 7, inlinks: (i * 13) % 40, outlinks: img ? null : 20 + i % 30,
      title: img ? '' : 'Page ' + i + ' of the example site about topic ' + (i % 300), description: img ? '' : 'Description of page ' + i,
      h1: img ? '' : 'Heading ' + i, canonical: S + '/s' + (i % 50) + '/p' + i, robots: i % 53 === 0 ? 'noindex' : '', group: 'g' + (i % 40) };
  }
  const findings = new Array(o.findings);
  for (let j = 0; j < o.findings; j++) {
    const id = ids[j % ids.length];
    findings[j] = { check_id: id, url: pages[(j * 7) % o.pages].url, evidence: 'Evidence ' + j + ' for ' + id + '; linked from 3 pages', severity: j % 3 ? 'warn' : 'fail' };
  }
  const checks = ids.map((id, k) => ({ check_id: id, title: 'Check ' + id, state: k === 17 ? 'cant' : 'found', why: k === 17 ? 'render' : '', pages_judged: o.pages,
    category: ['Content', 'Indexability', 'Links', 'Images', 'Security', 'Accessibility'][k % 6], needs: '' }));
  const templates = Array.from({ length: 40 }, (_, k) => ({ name: 'g' + k, pages: Math.round(o.pages / 40), example: S + '/s' + k + '/p' + k }));
  const doc = { site: S + '/', pages, findings, checks, templates, summary: { flags: o.findings, checks: 40, not_run: 1, not_applicable: 0 }, fetched_on: 1793523600 };
  // The fake shell keeps this configuration object: its next crawl_data answer is this document,
  // as text made once here, the way the engine's answer reaches the page.
  window.__VEKRA_FAKE_CONFIG__.answers.crawl_data = { $text: JSON.stringify(doc) };
}

async function main() {
  const o = options(process.argv.slice(2));
  const B = await h.open();
  try {
    const sites = [{ host: 'example.com', crawls: [{ run: 'big', host: 'example.com', label: 'Vekra crawl', kind: 'crawl', state: 'done', started_at: 1793523600, urls: o.pages, start: 'https://www.example.com/', left: 0 }] }];
    const t = await B.page({ config: { answers: { sites }, store: { 'prefs get': { prefs: {} }, 'prefs put': { ok: true }, 'leftovers stop': { stopped: [] } } } });
    await t.page.goto(B.base + '/');
    await t.page.waitForFunction(() => window.App && App.loaded);
    await t.page.evaluate(makeCrawl, o);
    const cdp = await t.context.newCDPSession(t.page);
    const heap = async () => { await cdp.send('HeapProfiler.collectGarbage'); return (await cdp.send('Runtime.getHeapUsage')).usedSize; };
    const base = await heap();
    const time = (fn) => t.page.evaluate(fn);
    const load = await time(() => { const a = performance.now(); return loadCrawl('big').then(() => performance.now() - a); });
    const heapMb = Math.round((await heap() - base) / 1e5) / 10;
    // The share of the load spent in JSON.parse of the answer, and in deriving the fields and indexes.
    const parse = await time(() => { const a = performance.now(); JSON.parse(window.__VEKRA_FAKE_CONFIG__.answers.crawl_data.$text); return performance.now() - a; });
    const derive = await time(() => { const d = JSON.parse(window.__VEKRA_FAKE_CONFIG__.answers.crawl_data.$text); const a = performance.now(); deriveCrawl(d, null); return performance.now() - a; });
    const first = await time(() => { const a = performance.now(); VekraShell.go('urls'); return performance.now() - a; });
    const sort = await time(() => { const a = performance.now(); document.querySelector('#grid table[data-grid] th[data-k="size"]').click(); return performance.now() - a; });
    const filter = await time(() => { const a = performance.now(); VekraShell.go('urls', { filter: 'html200' }); return performance.now() - a; });
    const page = await time(() => { const a = performance.now(); document.querySelector('#grid [data-gpager] [data-kpg="1"]').click(); return performance.now() - a; });
    const flags = await time(() => { const a = performance.now(); VekraShell.go('issues'); return performance.now() - a; });
    const cat = await time(() => { const a = performance.now(); VekraShell.go('content', { issue: 'ON-036' }); return performance.now() - a; });
    const rows = await time(() => App.data.pages.length + ' pages, ' + App.data.findings.length + ' findings');
    const r = (x) => Math.round(x);
    process.stdout.write(JSON.stringify({ crawl: rows, load_ms: r(load), parse_ms: r(parse), derive_ms: r(derive), first_draw_ms: r(first), sort_ms: r(sort), filter_ms: r(filter), page_ms: r(page),
      all_flags_ms: r(flags), category_check_ms: r(cat), heap_after_load_mb: heapMb }) + '\n');
    await t.context.close();
  } finally {
    await B.close();
  }
}
main().catch((e) => { process.stderr.write('ui-grid: ' + (e && e.stack || e) + '\n'); process.exit(1); });
