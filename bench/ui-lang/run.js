#!/usr/bin/env node
'use strict';
// Screen switches with the interface translated, in chromium with the fake
// shell and the recorded crawl: every sidebar screen drawn in turn, in English
// and then in each language asked for, timed from the switch until the page's
// change watchers have run (the translation of what the screen drew included).
// Reports the median and the 95th percentile of a switch per language, the
// total of a round of every screen, and each language against English (also
// round by round, each against the English round run beside it).
//
//   node bench/ui-lang/run.js [--langs de,ja] [--rounds N]   (needs `npm ci` in tests/ui and chromium)
const fs = require('fs');
const path = require('path');
const ROOT = path.resolve(__dirname, '../..');
const h = require(path.join(ROOT, 'tests/ui/browser/harness'));
const screens = require(path.join(ROOT, 'tests/ui/browser/screens'));

function options(argv) {
  const o = { langs: ['de'], rounds: 5 };
  for (let i = 0; i < argv.length; i++) {
    const a = argv[i];
    if (a === '--help' || a === '-h') {
      process.stdout.write('usage: node bench/ui-lang/run.js [--langs de,ja] [--rounds N]\n' +
        '  --langs L   languages timed against English, comma-separated (default de); each needs its tables in ui/lang\n' +
        '  --rounds N  rounds of every sidebar screen per language (default 5)\n');
      process.exit(0);
    } else if (a === '--langs') o.langs = String(argv[++i] || '').split(',').filter(Boolean);
    else if (a === '--rounds') o.rounds = Math.max(1, Math.min(50, Number(argv[++i]) || o.rounds));
    else throw new Error('unknown option ' + a);
  }
  for (const c of o.langs) if (!fs.existsSync(path.join(ROOT, 'ui/lang', c + '.json'))) throw new Error(`ui/lang/${c}.json is not there: ${c} cannot be timed`);
  return o;
}
const q = (list, f) => { const s = list.slice().sort((a, b) => a - b); return s[Math.min(s.length - 1, Math.floor(f * s.length))]; };

// One page per language, each warmed up by a first round; then the rounds alternate between the
// languages, so that a busy machine slows each of them alike.
async function pageIn(B, code) {
  const t = await screens.booted(B, { width: 1440, height: 900, storage: { 'vekra-lang': code } });
  if (code !== 'en') await t.page.waitForFunction(() => document.body.hasAttribute('data-vekra-tr'));
  await t.page.evaluate((r) => { loadCrawl(r); }, screens.RUN);
  await t.page.waitForFunction((r) => App.data && App.run === r, screens.RUN);
  const secs = await t.page.$$eval('#nav [data-sec]', (b) => [...new Set(b.map((x) => x.getAttribute('data-sec')))]);
  // The switch, then a task after it: the watchers' callbacks run before that task starts.
  const one = (s) => t.page.evaluate((x) => new Promise((resolve) => {
    const a = performance.now();
    VekraShell.go(x);
    const ch = new MessageChannel();
    ch.port1.onmessage = () => resolve(performance.now() - a);
    ch.port2.postMessage(0);
  }), s);
  const round = async () => { const list = []; for (const s of secs) list.push(await one(s)); return list; };
  await round();
  return { t, secs, round, times: [], totals: [] };
}

async function main() {
  const o = options(process.argv.slice(2));
  const B = await h.open();
  try {
    const pages = {};
    for (const code of ['en', ...o.langs]) pages[code] = await pageIn(B, code);
    for (let r = 0; r < o.rounds; r++) {
      for (const p of Object.values(pages)) { const list = await p.round(); p.times.push(...list); p.totals.push(list.reduce((a, b) => a + b, 0)); }
    }
    const out = {};
    for (const [code, p] of Object.entries(pages)) {
      // Each round against the English round beside it: the machine's load changes between rounds, not within a pair.
      const paired = p.totals.map((v, i) => v / pages.en.totals[i]);
      out[code] = { screens: p.secs.length, median: q(p.times, 0.5), p95: q(p.times, 0.95), round: q(p.totals, 0.5), paired: q(paired, 0.5) };
      await p.t.context.close();
    }
    const f = (v) => Math.round(v * 10) / 10;
    for (const [code, r] of Object.entries(out)) {
      const vs = code === 'en' ? '' : `, ${(r.median / out.en.median).toFixed(2)}x English per switch, ${(r.round / out.en.round).toFixed(2)}x per round` +
        ` (${r.paired.toFixed(2)}x, the median of each round against the English round beside it)`;
      process.stdout.write(`${code}: ${r.screens} screens, a switch median ${f(r.median)} ms, p95 ${f(r.p95)} ms, a round of every screen ${f(r.round)} ms${vs}\n`);
    }
  } finally { await B.close(); }
}
main().catch((e) => { process.stderr.write('ui-lang: ' + (e && e.stack || e) + '\n'); process.exit(1); });
