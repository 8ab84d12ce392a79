#!/usr/bin/env node
'use strict';
// The tools on large crawls, in chromium with the fake shell: Compare Crawls
// building the comparison of two crawls of many pages (URLs, changed fields,
// flags matched by evidence), and the Crawl Map at many dots: the tree, the
// initial layout, each relaxation step, and the frame times once relaxed.
// Reports the times and the JavaScript heap after each part.
//
//   node bench/ui-tools/run.js [--pages N] [--dots N] [--steps N]   (needs `npm ci` in tests/ui and chromium)
const path = require('path');
const ROOT = path.resolve(__dirname, '../..');
const h = require(path.join(ROOT, 'tests/ui/browser/harness'));

function options(argv) {
  const o = { pages: 100000, dots: 6000, steps: 60 };
  for (let i = 0; i < argv.length; i++) {
    const a = argv[i];
    if (a === '--help' || a === '-h') {
      process.stdout.write('usage: node bench/ui-tools/run.js [--pages N] [--dots N] [--steps N]\n' +
        '  --pages N  pages of each of the two compared crawls (default 100000)\n' +
        '  --dots N   URLs on the Crawl Map (default 6000)\n' +
        '  --steps N  relaxation steps timed one by one (default 60)\n');
      process.exit(0);
    } else if (a === '--pages') o.pages = Math.max(100, Number(argv[++i]) || o.pages);
    else if (a === '--dots') o.dots = Math.max(10, Number(argv[++i]) || o.dots);
    else if (a === '--steps') o.steps = Math.max(1, Number(argv[++i]) || o.steps);
    else throw new Error('unknown option ' + a);
  }
  return o;
}
const ms = (v) => v.toFixed(1) + ' ms';
const mb = (v) => (v / 1048576).toFixed(1) + ' MB';
function stats(list) {
  const s = list.slice().sort((a, b) => a - b);
  const q = (f) => s[Math.min(s.length - 1, Math.floor(f * s.length))];
  return 'median ' + ms(q(0.5)) + ', p95 ' + ms(q(0.95)) + ', max ' + ms(s[s.length - 1]);
}

async function main() {
  const o = options(process.argv.slice(2));
  const B = await h.open();
  try {
    const sites = [{ host: 'example.com', crawls: [
      { run: 'b', host: 'example.com', label: 'Vekra crawl', kind: 'crawl', state: 'done', started_at: 1793523600, urls: o.pages, start: 'https://www.example.com/', left: 0 },
      { run: 'a', host: 'example.com', label: 'Vekra crawl', kind: 'crawl', state: 'done', started_at: 1793437800, urls: o.pages, start: 'https://www.example.com/', left: 0 }] }];
    const t = await B.page({ config: { answers: { sites, crawl_data: { pages: [], checks: [], findings: [] }, connections: {} }, store: { 'prefs get': { prefs: {} }, 'issuediff get': {} } } });
    const cdp = await t.context.newCDPSession(t.page);
    const heap = async () => { await cdp.send('HeapProfiler.collectGarbage'); return (await cdp.send('Runtime.getHeapUsage')).usedSize; };
    await t.page.goto(B.base + '/');
    await t.page.waitForFunction(() => App.loaded);
    const base = await heap();

    // Compare Crawls: two crawls that differ in a tenth of their URLs, titles and flags.
    const cmp = await t.page.evaluate((n) => {
      const S = 'https://www.example.com';
      const ids = Array.from({ length: 40 }, (_, k) => 'CK-' + k);
      const make = (shift) => {
        const pages = [], findings = [];
        for (let i = 0; i < n; i++) {
          const j = i + shift;
          pages.push({ url: S + '/s' + (j % 50) + '/p' + j, status: j % 97 === 0 ? 404 : 200, content_type: 'text/html', title: 'Page ' + j + (shift && j % 10 === 0 ? ' new' : ''),
            description: 'D' + j, canonical: S + '/s' + (j % 50) + '/p' + j, robots: '', h1: 'H' + j, depth: 1 + j % 7, inlinks: (j * 13) % 40, clicks: j % 5 });
          for (let f = 0; f < 5; f++) findings.push({ check_id: ids[(j + f) % 40], url: pages[i].url, severity: f ? 'warn' : 'fail', evidence: 'E' + ((j + f) % 3) });
          if (shift && j % 20 === 0) findings.push({ check_id: ids[j % 40], url: pages[i].url, severity: 'warn', evidence: 'extra' });
        }
        return { pages, findings, checks: ids.map((id) => ({ check_id: id, title: id, state: 'found', pages_judged: n, guess: false, needs: '' })), gsc: { period: '2026-07-27/2026-10-24' } };
      };
      window.__A = make(0); window.__B = make(Math.round(n / 10));
      const t0 = performance.now();
      const d = VekraCompare.build(window.__A, window.__B, { state: 'done', kind: 'crawl' }, { state: 'done', kind: 'crawl' });
      const took = performance.now() - t0;
      window.__D = d;
      return { took, neu: d.neu.length, gone: d.gone.length, changed: d.changed.length, fnew: d.fnew.length, fres: d.fres.length, same: d.same };
    }, o.pages);
    const cmpHeap = await heap();
    process.stdout.write(`Compare Crawls, 2 × ${o.pages.toLocaleString('en-US')} pages: built in ${ms(cmp.took)} (${cmp.neu} new, ${cmp.gone} removed, ${cmp.changed} changes, ` +
      `${cmp.fnew} new and ${cmp.fres} resolved flags, ${cmp.same} in both); heap ${mb(cmpHeap)} (${mb(cmpHeap - base)} over the empty page, both documents held)\n`);
    await t.page.evaluate(() => { delete window.__A; delete window.__B; delete window.__D; });

    // The Crawl Map at many dots: a tree of the start URL, 40 sections and their pages, a few orphans.
    const graph = { nodes: [], total: o.dots, shown: o.dots, resources: 0, with_resources: false };
    graph.nodes.push(['https://www.example.com/', 0, 200, 'html', 500, null, '']);
    for (let i = 1; i < o.dots; i++) {
      const parent = i <= 40 ? 0 : i <= 400 ? 1 + (i % 40) : 41 + (i % 360);
      const orphan = i % 97 === 0;
      graph.nodes.push(['https://www.example.com/p' + i, 1 + Math.floor(Math.log2(i + 1)), i % 31 === 0 ? 404 : 200, 'html', (i * 7) % 60, orphan ? null : parent, orphan ? 'sitemap' : '']);
    }
    const built = await t.page.evaluate((g) => {
      const t0 = performance.now(); const tree = VekraMap.build(g); const t1 = performance.now(); const L = VekraMap.organic(tree); const t2 = performance.now();
      return { tree: t1 - t0, layout: t2 - t1, nodes: tree.nodes.length };
    }, graph);
    const steps = await t.page.evaluate(([g, n]) => {
      const tree = VekraMap.build(g), L = VekraMap.organic(tree);
      const rad = Float64Array.from(tree.nodes.map((_, i) => VekraMap.radius(tree, i, 'inlinks')));
      const out = [];
      for (let s = 0; s < n; s++) { const t0 = performance.now(); VekraMap.relax(tree, L, rad); out.push(performance.now() - t0); }
      let rest = 0; const r0 = performance.now();
      while (L.heat > 0.03) { VekraMap.relax(tree, L, rad); rest++; }
      return { out, rest, restMs: performance.now() - r0 };
    }, [graph, o.steps]);
    process.stdout.write(`Crawl Map, ${o.dots.toLocaleString('en-US')} dots (${built.nodes} nodes with hubs): tree ${ms(built.tree)}, initial layout ${ms(built.layout)}; ` +
      `relaxation step ${stats(steps.out)} over ${o.steps} steps; ${steps.rest} more steps to rest in ${ms(steps.restMs)} (at most 10 ms of them a frame)\n`);

    // Frames on the screen once relaxed.
    await t.page.evaluate((g) => { window.__VEKRA_FAKE_CONFIG__.store['graph get'] = g; }, graph);
    await t.page.evaluate(() => loadCrawl('b'));
    await t.page.waitForFunction(() => App.data);
    await t.page.evaluate(() => VekraShell.go('map'));
    await t.page.waitForSelector('#map-cv', { timeout: 60000 });
    await t.page.waitForFunction(() => VekraMap.state().L && VekraMap.state().L.heat <= 0.03, null, { timeout: 120000 });
    const frames = await t.page.evaluate(() => { const out = []; for (let i = 0; i < 60; i++) out.push(VekraMap.paintOnce()); return out; });
    const mapHeap = await heap();
    process.stdout.write(`Crawl Map frames once relaxed: ${stats(frames)} over 60 frames; heap ${mb(mapHeap)}\n`);
    await t.clean();
  } finally {
    await B.close();
  }
}
main().catch((e) => { process.stderr.write(String(e && e.stack || e) + '\n'); process.exit(1); });
