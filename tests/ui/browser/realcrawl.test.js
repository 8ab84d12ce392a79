'use strict';
// A real crawl's screens in every language: the engine built beside the tests
// crawls a small site served on 127.0.0.1 (ui/test/record-tools.js's site: a
// blog, a redirect, a 404, robots.txt and links to a second host, each on a
// port the system picks), its live lines kept as the shell's job would play
// them; every answer the screens ask is then the engine's own, asked with the
// words the shell would run (a first walk in English lists what the screens
// ask). The live crawl, the crawl's sidebar screens, a check of each state
// and the inspector are then walked in each language, and none of their
// visible text nodes, nor the tooltips, accessible names and placeholders of
// the elements drawn there, may still read as one of the interface's English
// texts, but for the names every language keeps and what the crawled site
// itself says. The English texts and values found are written to
// tests/ui/artifacts/realcrawl-english-<code>.txt. Skipped while the engine
// is not built.
const { test, before, after } = require('node:test');
const assert = require('assert');
const fs = require('fs');
const os = require('os');
const path = require('path');
const { spawn } = require('child_process');
const h = require('./harness');
const screens = require('./screens');
const { FOREIGN, NAMES, read, englishKey, shownNodes, shownValues, NAMES_KEPT, CODE } = require('./english');
const { servers, pages, answer } = require('../../../ui/test/record-tools');
const { interfaceArgs } = require('../contract/live');

const ENGINE = path.join(h.ROOT, 'build/bin/vekra-engine');
const BUILT = fs.existsSync(ENGINE);

// The crawl as the shell's job runs it: each output line with its time from the start, and the end record.
function crawlJob(args, env) {
  return new Promise((resolve) => {
    const t0 = Date.now(), events = [];
    let result = null, rest = '', err = '';
    const child = spawn(ENGINE, ['crawl', ...args], { env: { ...env, VEKRA_LIVE: '1', VEKRA_STARTED_BY: 'window' }, stdio: ['ignore', 'pipe', 'pipe'] });
    const watchdog = setTimeout(() => child.kill('SIGKILL'), 240000);
    child.stdout.on('data', (chunk) => {
      rest += chunk.toString('utf8');
      for (let i = rest.indexOf('\n'); i >= 0; i = rest.indexOf('\n')) {
        const line = rest.slice(0, i).replace(/\r$/, '');
        rest = rest.slice(i + 1);
        if (line.startsWith('RESULT ')) { try { result = JSON.parse(line.slice(7)); } catch (e) { result = null; } continue; }
        events.push({ at: Date.now() - t0, line });
      }
    });
    child.stderr.on('data', (c) => { err += c; });
    child.on('close', (code) => {
      clearTimeout(watchdog);
      events.push({ at: Date.now() - t0, end: { ok: code === 0, result, error: code === 0 ? null : err.trim().split('\n').pop() || 'ended with ' + code } });
      resolve({ ok: code === 0 && !!result, result, events, error: err.trim().split('\n').pop() || '' });
    });
  });
}

// The engine words the shell runs for a call the screens made (src/core/shell.cpp), with its input;
// null for a call whose answer would depend on this machine (the tools and browsers installed, the
// network) or that changes something.
const READS = /^(get|put|status|list|read|report|explain|models)$/;
function words(cmd, a) {
  if (cmd === 'sites') return [['sites'], ''];
  if (cmd === 'crawl_data') return [['crawl-data', a.run], ''];
  if (cmd === 'page_data') return [['page', a.run, a.url], ''];
  if (cmd === 'site_data') return [['site', a.host], ''];
  if (cmd === 'source_search') return [['source-search', a.run, '--spec', a.spec], ''];
  if (cmd === 'dashboards' && a.action === 'get') return [['dashboards', 'get'], a.input || ''];
  if (cmd === 'projects' && a.action === 'get') return [['projects', 'get'], a.input || ''];
  if (cmd === 'store' && READS.test(a.action) && !/^(tools|ranges|connections|update)$/.test(a.cmd)) return [[a.cmd, a.action].concat(a.arg ? [a.arg] : []), a.input || ''];
  return null;
}
// The fake shell's configuration of answers: `calls` ({cmd, args}) answered by the engine, one answer a command
// (the store's by "cmd action"), told apart by the argument that differs between the calls.
async function answers(calls, env, have) {
  const by = new Map();
  for (const c of calls) {
    const w = words(c.cmd, c.args || {});
    if (!w) continue;
    const key = c.cmd === 'store' ? 'store:' + c.args.cmd + ' ' + c.args.action : c.cmd;
    const arg = c.cmd === 'store' ? 'arg' : c.cmd === 'page_data' ? 'url' : c.cmd === 'source_search' ? 'spec' : c.cmd === 'site_data' ? 'host' : 'run';
    const value = c.args[arg] === undefined ? '' : String(c.args[arg]);
    if (!by.has(key)) by.set(key, { arg, values: new Map() });
    const slot = by.get(key);
    if (!slot.values.has(value)) slot.values.set(value, w);
  }
  const cfg = { answers: { ...have.answers }, store: { ...have.store } };
  for (const [key, { arg, values }] of by) {
    const got = {};
    for (const [value, [w, input]] of values) got[value] = await answer(ENGINE, w, env, input);
    const entry = values.size === 1 && !['page_data', 'crawl_data', 'source_search', 'site_data'].includes(key) ? Object.values(got)[0] : { $by: arg, values: got };
    if (key.startsWith('store:')) cfg.store[key.slice(6)] = entry; else cfg.answers[key] = entry;
  }
  return cfg;
}

let B, S, dir, REC;
before(async () => {
  if (!BUILT) return;
  dir = fs.mkdtempSync(path.join(os.tmpdir(), 'vekra-realcrawl-'));
  for (const d of ['data', 'runs', 'config']) fs.mkdirSync(path.join(dir, d), { recursive: true });
  const env = { ...process.env, VEKRA_DATA: path.join(dir, 'data'), VEKRA_RUNS: path.join(dir, 'runs'), VEKRA_SECRETS_FILE: '1', VEKRA_NO_CHAT: '1', HOME: dir,
    XDG_CONFIG_HOME: path.join(dir, 'config'), VEKRA_NO_LAUNCHD: '1', VEKRA_INDEXNOW_ENDPOINT: 'http://127.0.0.1:9/indexnow', VEKRA_TEST_OLLAMA_BASE: 'http://127.0.0.1:9', VEKRA_DISK_STOP_BYTES: '0' };
  S = await servers();
  // A pace that keeps the crawl running for a few seconds, so its live lines show a crawl under way.
  const job = await crawlJob(interfaceArgs({ url: S.base + '/', rps: 4, max: 0, lighthouse: false, external: true, agent: 'vekrabot' }), env);
  assert.ok(job.ok, 'the crawl: ' + job.error);
  const run = job.result.run;
  B = await h.open();
  // The answers the screens ask, found by a walk in English on the engine's crawl list and crawl data.
  let cfg = await answers([{ cmd: 'sites', args: {} }, { cmd: 'crawl_data', args: { run } }], env, { answers: {}, store: {} });
  for (let round = 0; round < 2; round++) {
    const t = await booted(cfg);
    await walk(t, run, async () => {});
    const calls = await t.page.evaluate(() => window.__VEKRA_FAKE__.log.filter((c) => c.cmd === 'store' || /_data$|^source_search$|^dashboards$|^projects$/.test(c.cmd)));
    await t.context.close();
    cfg = await answers(calls, env, cfg);
  }
  REC = { cfg, run, job, texts: siteTexts(S), english: new Map(), values: new Map() };
  // Each screen as drawn in English, its texts and its tooltips, accessible names and placeholders: a
  // language's screen is judged against it.
  const seen = async (screen, page) => {
    for (const [by, reader] of [[REC.english, shownNodes], [REC.values, shownValues]]) {
      const x = by.get(screen) || new Set();
      for (const [s] of await page.evaluate(reader)) x.add(s);
      by.set(screen, x);
    }
  };
  const lv = await walkLive(cfg, job, undefined, async (screen, p) => seen(screen, p.page));
  await lv.context.close();
  const t = await booted(cfg);
  await walk(t, run, async (screen) => seen(screen, t.page));
  await t.context.close();
});
after(async () => {
  if (B) await B.close();
  if (S) S.close();
  if (dir) fs.rmSync(dir, { recursive: true, force: true });
});

// What the crawled site says (its titles, headings, link and body texts): shown as it is in every language.
function siteTexts(s) {
  const out = new Set();
  for (const body of Object.values(pages(s.otherBase, false)).concat(['<title>Not Found</title>Nothing here.', '<title>Partner</title><p>A partner site.</p>'])) {
    for (const m of body.matchAll(/>([^<>]+)</g)) out.add(m[1].replace(/\s+/g, ' ').trim());
  }
  out.delete('');
  return out;
}

async function booted(cfg, storage) {
  const t = await B.page({ config: cfg, clock: true, storage });
  await t.page.setViewportSize({ width: 1440, height: 900 });
  await t.page.goto(B.base + '/');
  await t.page.waitForFunction(() => window.App && App.loaded);
  return t;
}

// The live crawl: the New Crawl screen started on the site, the job playing the engine's own lines on the
// page's clock, its Overview and Progress read midway.
async function walkLive(cfg, job, storage, visit) {
  const config = { answers: { sites: cfg.answers.sites }, store: cfg.store,
    jobs: { crawl: { answerAfter: 30, events: job.events } } };
  const t = await B.page({ config, clock: true, storage });
  await t.page.setViewportSize({ width: 1440, height: 900 });
  await t.page.goto(B.base + '/');
  await t.page.waitForFunction(() => window.App && App.loaded);
  await t.page.evaluate(() => { ['vekra-render', 'vekra-lighthouse', 'vekra-external'].forEach((k) => localStorage.setItem(k, 'off')); newCrawl(true); });
  await t.page.fill('#url', S.base + '/');
  await t.page.click('#b-start');
  // Midway: at the middle one of the crawl's URL lines, the crawl still under way.
  const urls = job.events.filter((e) => e.line && e.line.startsWith('@URL'));
  const midway = Math.max(500, Math.round((urls[Math.floor(urls.length / 2)] || job.events[0]).at));
  await t.page.clock.runFor(midway);
  for (const sec of ['overview', 'progress']) {
    await t.page.evaluate((x) => VekraShell.go(x), sec);
    await t.page.clock.runFor(800);
    await visit('live ' + sec, t);
  }
  return t;
}

// The finished crawl's sidebar screens, a check of each state it holds and the inspector on its first URL.
async function walk(t, run, visit) {
  await t.page.evaluate((r) => { loadCrawl(r); }, run);
  await t.page.waitForFunction((r) => App.data && App.run === r, run);
  const secs = await t.page.$$eval('#nav [data-sec]', (b) => [...new Set(b.map((x) => x.getAttribute('data-sec')))]);
  for (const s of secs) {
    await t.page.evaluate((x) => VekraShell.go(x), s);
    await t.page.waitForFunction((x) => App.section === x, s);
    await settle(t);
    await visit(s);
  }
  const checks = await t.page.evaluate(() => {
    const by = {};
    for (const i of App.issues || []) { const k = i.state || ''; if (!by[k]) by[k] = i.check_id || i.id; }
    return Object.values(by).filter(Boolean);
  });
  for (const id of checks) {
    await t.page.evaluate((x) => VekraShell.open(x), id);
    await settle(t);
    await visit('check ' + id);
  }
  await t.page.evaluate(() => VekraShell.go('urls'));
  await t.page.waitForSelector('#grid table[data-grid] tr.r');
  await t.page.click('#grid table[data-grid] tr.r >> nth=0');
  await t.page.waitForFunction(() => App.sel && !document.querySelector('.work').classList.contains('nosel'));
  await settle(t);
  await visit('inspector');
  await t.page.keyboard.press('Escape');
}
// The page's clock is a fake one: it is run on until the screen has drawn what its answers brought.
async function settle(t) {
  for (let i = 0; i < 3; i++) await t.page.clock.runFor(200);
  await screens.settle(t.page);
}

// The English texts a screen still shows: interface texts its language's table writes otherwise, and
// texts drawn as on the same screen in English (the engine's own sentences among them) that are no code,
// number or address, no name kept in every language, nothing the crawled site itself says and nothing
// the language's table keeps as it is.
function englishLeft(nodes, table, values, english) {
  const left = [];
  for (const [s, place] of nodes) {
    if (!/\p{L}{2}/u.test(s) || CODE.test(s) || NAMES_KEPT.test(s) || REC.texts.has(s) || values.has(s)) continue;
    const key = englishKey(s);
    if (key && table[key] !== key) { left.push(`[${place}] ${s}`); continue; }
    if (!english.has(s) || table[s] === s || table[s + '@action'] === s || (key && table[key] === key)) continue;
    // An address (a host with its port and path), a status class (4xx) or a crawler's name (bingbot, Claude-SearchBot).
    if (/^[\w.-]+:\d+(?:\/\S*)?$|^\/\S*$|^\dxx$|^[\w-]*[Bb]ot[\w-]*$/.test(s)) continue;
    left.push(`[${place}] as in English: ${s}`);
  }
  return left;
}

test('every screen of the real crawl drew on the engine\'s own answers: none says an answer is missing, and the crawl\'s checks are there', { skip: BUILT ? false : 'the engine is not built' }, async () => {
  const t = await booted(REC.cfg);
  await walk(t, REC.run, async () => {});
  const missing = await t.page.evaluate(() => [...document.body.innerText.matchAll(/no recorded answer for [^\n]*/g)].map((m) => m[0]));
  assert.deepStrictEqual(missing, []);
  assert.ok(REC.cfg.answers.crawl_data.values[REC.run].checks.length > 0, 'the crawl\'s checks');
  await t.clean();
});

for (const code of FOREIGN) {
  test(`${NAMES[code]} (${code}): the real crawl's screens and its live crawl show no interface text, tooltip, accessible name or placeholder in English`, { skip: BUILT ? false : 'the engine is not built' }, async (ctx) => {
    const table = { ...read(code + '.json'), ...read('checks-' + code + '.json') };
    const storage = { 'vekra-lang': code };
    const values = new Set(Object.values(table));
    const found = [], foundValues = [];
    let valuesRead = 0;
    const look = async (t, screen) => {
      for (const x of englishLeft(await t.page.evaluate(shownNodes), table, values, REC.english.get(screen) || new Set())) found.push(`${screen}: ${x}`);
      const shown = await t.page.evaluate(shownValues);
      valuesRead += shown.length;
      for (const x of englishLeft(shown, table, values, REC.values.get(screen) || new Set())) foundValues.push(`${screen}: ${x}`);
    };
    const lv = await walkLive(REC.cfg, REC.job, storage, (screen, page) => look(page, screen));
    await lv.context.close();
    const t = await booted(REC.cfg, storage);
    await t.page.waitForFunction(() => document.body.hasAttribute('data-vekra-tr'));
    let n = 0;
    await walk(t, REC.run, async (screen) => { n++; await look(t, screen); });
    fs.mkdirSync(path.join(h.ROOT, 'tests/ui/artifacts'), { recursive: true });
    fs.writeFileSync(path.join(h.ROOT, 'tests/ui/artifacts', `realcrawl-english-${code}.txt`), `${NAMES[code]}: ${n + 2} screens of a real crawl, ${found.length} English text nodes, ${foundValues.length} of ${valuesRead} tooltips, accessible names and placeholders in English\n\n`
      + found.join('\n') + '\n' + (foundValues.length ? '\n' + foundValues.join('\n') + '\n' : ''));
    ctx.diagnostic(`${code}: ${n + 2} screens, ${found.length} English text nodes, ${foundValues.length} of ${valuesRead} values in English`);
    assert.deepStrictEqual([...new Set(found)], []);
    assert.deepStrictEqual([...new Set(foundValues)], []);
    await t.clean();
  });
}
