'use strict';
// One crawl's figures on every screen and file against its crawl database: a
// generated site is crawled, changed, crawled again, that crawl stopped as the
// shell stops it and resumed; then the Overview, the Property screen, Home
// and Compare Crawls are drawn in a real browser from the engine's own
// answers (replayed by the fake shell), the PDF report and the workbook are
// made by the engine, and each count they show is compared with the one the
// database gives. Skipped while the engine is not built.
const { test } = require('node:test');
const assert = require('assert');
const fs = require('fs');
const os = require('os');
const path = require('path');
const http = require('http');
const { spawn, spawnSync } = require('child_process');
const { interfaceArgs } = require('./live');
const h = require('../browser/harness');

const ROOT = path.resolve(__dirname, '../../..');
const ENGINE = path.join(ROOT, 'build/bin/vekra-engine');
const PAGES = 40;

// The site: a home page linking /p/1 … /p/39, each page linking its neighbours. The second version
// changes three titles, drops the H1 of /p/4 and /p/5 and links a page that answers 404.
function site(state) {
  const page = (title, body, h1 = true) => `<!doctype html><html lang="en"><head><meta charset="utf-8"><title>${title}</title>` +
    `<meta name="description" content="${title}, one page of the generated site used to count figures."></head><body>${h1 ? `<h1>${title}</h1>` : ''}${body}</body></html>`;
  return (req, res) => {
    const u = new URL(req.url, 'http://127.0.0.1');
    const v2 = state.version === 2;
    if (u.pathname === '/robots.txt') { res.writeHead(200, { 'Content-Type': 'text/plain' }); return res.end('User-agent: *\nAllow: /\n'); }
    if (u.pathname === '/') {
      const links = Array.from({ length: PAGES - 1 }, (_, i) => `<a href="/p/${i + 1}">Page ${i + 1}</a>`).join(' ');
      res.writeHead(200, { 'Content-Type': 'text/html; charset=utf-8' });
      return res.end(page('Home of the generated site', `<p>${links}</p>` + (v2 ? '<a href="/gone">Gone</a>' : '')));
    }
    const m = /^\/p\/(\d+)$/.exec(u.pathname);
    if (m && Number(m[1]) >= 1 && Number(m[1]) < PAGES) {
      const i = Number(m[1]);
      const title = v2 && i <= 3 ? `Changed page ${i} of the generated site` : `Page ${i} of the generated site`;
      // A little time per page, so a stop comes while the crawl still has pages to fetch.
      return setTimeout(() => {
        res.writeHead(200, { 'Content-Type': 'text/html; charset=utf-8' });
        res.end(page(title, `<p><a href="/p/${i > 1 ? i - 1 : PAGES - 1}">Before</a> <a href="/p/${i < PAGES - 1 ? i + 1 : 1}">After</a> <a href="/">Home</a></p>`, !(v2 && (i === 4 || i === 5))));
      }, 20);
    }
    res.writeHead(404, { 'Content-Type': 'text/html; charset=utf-8' });
    res.end(page('Not found', '<p>No such page.</p>'));
  };
}
// A job as the shell runs it, in its own process group; stopAfter: SIGTERM to the group after that many @URL lines.
function job(env, kind, args, stopAfter) {
  return new Promise((resolve) => {
    const child = spawn(ENGINE, [kind, ...args], { env, detached: true, stdio: ['ignore', 'pipe', 'pipe'] });
    let rest = '', err = '', urls = 0, result = null, stopped = false;
    const watchdog = setTimeout(() => { try { process.kill(-child.pid, 'SIGKILL'); } catch (e) { /* gone */ } }, 240000);
    child.stdout.on('data', (c) => {
      rest += c;
      let i;
      while ((i = rest.indexOf('\n')) >= 0) {
        const line = rest.slice(0, i);
        rest = rest.slice(i + 1);
        if (line.startsWith('RESULT ')) { try { result = JSON.parse(line.slice(7)); } catch (e) { result = null; } }
        if (line.startsWith('@URL\t')) urls++;
        if (stopAfter && !stopped && urls >= stopAfter) { stopped = true; try { process.kill(-child.pid, 'SIGTERM'); } catch (e) { /* ended */ } }
      }
    });
    child.stderr.on('data', (c) => { err += c; });
    child.on('close', (code) => { clearTimeout(watchdog); resolve({ code, result, err, stopped, urls }); });
  });
}
function word(env, words) {
  const r = spawnSync(ENGINE, words, { env, encoding: 'utf8', maxBuffer: 1 << 28, timeout: 120000 });
  assert.strictEqual(r.status, 0, words.join(' ') + ': ' + String(r.stderr).split('\n').slice(-4).join('\n'));
  return JSON.parse(String(r.stdout).trim().split('\n').pop());
}
// The database's own counts, with the sqlite3 program.
function sql(file, q) {
  const r = spawnSync('sqlite3', ['-readonly', '-json', file, q], { encoding: 'utf8' });
  assert.strictEqual(r.status, 0, String(r.stderr));
  return JSON.parse(r.stdout || '[]');
}
function dbFigures(file, leaveOut) {
  const out = leaveOut.length ? ' AND check_id NOT IN (' + leaveOut.map((x) => "'" + x.replace(/'/g, "''") + "'").join(',') + ')' : '';
  const one = (q) => Object.values(sql(file, q)[0] || { n: 0 })[0];
  return {
    urls: one('SELECT count(*) AS n FROM responses'),
    html200: one("SELECT count(*) AS n FROM responses WHERE status=200 AND content_type LIKE 'text/html%'"),
    errors: one('SELECT count(*) AS n FROM responses WHERE status>=400 AND status<600'),
    fix: one("SELECT count(DISTINCT check_id) AS n FROM findings WHERE severity='fail'" + out),
    rev: one("SELECT count(*) AS n FROM (SELECT check_id FROM findings WHERE 1" + out + " GROUP BY check_id HAVING max(severity='fail')=0)"),
    open: one("SELECT count(*) AS n FROM tickets WHERE state='open'"),
    tickets: one('SELECT count(*) AS n FROM tickets'),
  };
}

const ready = fs.existsSync(ENGINE);
test('every count of a crawl with a previous crawl, a stop and a resume equals its database\'s, on every screen and file', { skip: ready ? false : 'build/bin/vekra-engine is not built', timeout: 900000 }, async () => {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'vekra-figures-'));
  const state = { version: 1 };
  const server = http.createServer(site(state));
  await new Promise((r) => server.listen(0, '127.0.0.1', r));
  let B = null;
  try {
    const env = { ...process.env, VEKRA_DATA: path.join(dir, 'data'), VEKRA_RUNS: path.join(dir, 'runs'), VEKRA_SECRETS_FILE: '1', VEKRA_NO_CHAT: '1', VEKRA_NO_LAUNCHD: '1',
      HOME: dir, XDG_CONFIG_HOME: path.join(dir, 'config'), VEKRA_INDEXNOW_ENDPOINT: 'http://127.0.0.1:9/indexnow' };
    for (const d of [env.VEKRA_DATA, env.VEKRA_RUNS]) fs.mkdirSync(d, { recursive: true });
    const start = 'http://127.0.0.1:' + server.address().port + '/';
    const args = interfaceArgs({ url: start, rps: 30, max: 0, lighthouse: false, external: false, agent: 'vekrabot' });
    const first = await job(env, 'crawl', args);
    assert.strictEqual(first.code, 0, first.err.split('\n').slice(-5).join('\n'));
    state.version = 2;
    const second = await job(env, 'crawl', args, 12);
    assert.ok(second.stopped, 'the second crawl was stopped');
    const lists = word(env, ['sites']);
    const runOf = (x) => x && x.run;
    const crawls = lists.flatMap((s) => s.crawls || []).sort((a, b) => a.started_at - b.started_at);
    assert.strictEqual(crawls.length, 2, 'two crawls listed');
    const A = runOf(crawls[0]), RUN = runOf(crawls[1]);
    const resumed = await job(env, 'resume', [RUN]);
    assert.strictEqual(resumed.code, 0, resumed.err.split('\n').slice(-5).join('\n'));
    const db = path.join(env.VEKRA_RUNS, RUN, 'crawl.sqlite');
    // The AI reader's guesses count nowhere; the crawl document marks them.
    const data = word(env, ['crawl-data', RUN]);
    const guess = (data.checks || []).filter((c) => c.guess).map((c) => c.check_id);
    const want = dbFigures(db, guess);
    process.stdout.write('# the database: ' + JSON.stringify(want) + '\n');
    assert.ok(want.fix > 0 && want.rev > 0 && want.errors > 0, 'Must Fix and Review checks, and a URL that answered 404');
    const rec = word(env, ['sites']).flatMap((x) => x.crawls || []).find((c) => c.run === RUN);
    assert.strictEqual(rec.state, 'done', 'the resumed crawl ended');

    // The screens, from the engine's answers as the shell passes them on.
    const answers = { sites: word(env, ['sites']), crawl_data: { $by: 'run', values: { [RUN]: data, [A]: word(env, ['crawl-data', A]) } }, projects: { folders: [] },
      connections: { google: { connected: false }, sites: {}, keys: {}, builtin: [] } };
    const store = { 'issuediff get': word(env, ['issuediff', 'get', RUN + '\t' + A]), 'prefs get': { prefs: {} }, 'prefs put': { ok: true }, 'pagefacts get': {},
      'schedule get': { schedules: [], running: [] }, 'slots get': { at_once: 2, running: [], free_mb: null }, 'crawlsettings get': { properties: {} }, 'cloudflare status': { set: false },
      'companion send': { ok: true }, 'cwv get': {}, 'gscarchive get': {}, 'ga4archive get': {} };
    B = await h.open();
    const t = await B.page({ config: { answers, store } });
    await t.page.goto(B.base + '/');
    await t.page.waitForFunction(() => window.App && App.loaded);
    await t.page.evaluate((r) => { loadCrawl(r); VekraShell.go('overview'); }, RUN);
    await t.page.waitForFunction((r) => App.data && App.run === r && App.diff && document.querySelector('#studio .band'), RUN);
    const num = (v) => Number(String(v).replace(/[^\d]/g, ''));
    const band = Object.fromEntries(await t.page.$$eval('#studio .band .bt', (els) => els.map((e) => [e.querySelector('.bt-l').firstChild.textContent, e.querySelector('.bt-v').textContent])));
    const shown = {};
    shown.overview = { html200: num(band['HTML Pages']), fix: num(band['Must Fix Checks'] || band['Must Fix Check']), rev: num(band['Review Checks'] || band['Review Check']),
      errors: num(band['URLs With 4xx or 5xx'] || band['URL With 4xx or 5xx']) };
    // The change pills against the previous crawl, by that crawl's database.
    const was = dbFigures(path.join(env.VEKRA_RUNS, A, 'crawl.sqlite'), guess);
    const pill = (k) => t.page.$eval(`#studio .bt[data-ovflags="${k}"] .kpill`, (e) => e.textContent).catch(() => 'no pill');
    const sign = (d) => (d === 0 ? 'Same' : (d > 0 ? '+' : '\u2212') + Math.abs(d));
    shown.pills = { fix: await pill('fix'), rev: await pill('rev') };
    await t.page.evaluate(() => VekraShell.go('property'));
    await t.page.waitForFunction(() => document.querySelector('#studio .prop > .kstrip') && document.querySelector('[data-card="p-client"] [data-pk]'));
    const strip = Object.fromEntries(await t.page.$$eval('#studio .prop > .kstrip .ks', (els) => els.map((e) => {
      // A label's words without its explanation button.
      const l = e.querySelector('.ks-l').cloneNode(true);
      l.querySelectorAll('.kinfo').forEach((b) => b.remove());
      return [l.textContent.trim(), e.querySelector('.ks-v').textContent];
    })));
    const client = await t.page.textContent('[data-card="p-client"]');
    shown.property = { urls: num(strip['URLs (Latest Crawl)']), fix: num(strip['Must Fix Checks']), rev: num(strip['Review Checks']), open: num((/([\d,]+) open tickets?/.exec(client) || [])[1]) };
    await t.page.evaluate(() => VekraShell.go('home'));
    await t.page.waitForSelector('.hm-card');
    const card = await t.page.textContent('.hm-card');
    shown.home = { urls: num((/([\d,]+) URLs ·/.exec(card) || [])[1]), flagged: num((/([\d,]+) checks with flags/.exec(card) || [])[1]) };
    await t.page.evaluate(() => VekraShell.go('compare'));
    await t.page.waitForFunction(() => /URLs \(A → B\)/.test((document.querySelector('#grid .kstrip, #studio .kstrip') || {}).textContent || ''));
    const cmp = Object.fromEntries(await t.page.$$eval('.cmp .kstrip .ks, #grid .kstrip .ks', (els) => els.map((e) => {
      // A label's words without its explanation button.
      const l = e.querySelector('.ks-l').cloneNode(true);
      l.querySelectorAll('.kinfo').forEach((b) => b.remove());
      return [l.textContent.trim(), e.querySelector('.ks-v').textContent];
    })));
    const after = (v) => num((/→\s*([\d,]+)/.exec(String(v)) || [])[1]);
    shown.compare = { urls: after(cmp['URLs (A → B)']), html200: after(cmp['HTML Pages (A → B)']) };
    await t.clean();

    // The PDF report and the workbook, made by the engine.
    const pdf = word(env, ['report', 'make', RUN]);
    const text = spawnSync('pdftotext', ['-layout', pdf.path, '-'], { encoding: 'utf8' }).stdout;
    // The cards: a line of numbers above the line of their labels.
    const lines = text.split('\n');
    const at = lines.findIndex((l) => /URLs crawled/.test(l));
    const above = lines.slice(0, at).filter((l) => l.trim()).pop() || '';
    // A check card counts the checks listed with an alike one too (its label says how many): the screens' rule.
    const cards = Object.fromEntries(lines[at].trim().split(/\s{2,}/).map((label, i) => {
      const m = /^(.*?)(?: \(\d+ listed with an alike check\))?$/.exec(label);
      return [m[1], num(above.trim().split(/\s+/)[i])];
    }));
    const card2 = (label) => cards[label];
    const xlsx = word(env, ['xlsx', 'make', RUN]);
    // Its first sheet: one row per flagged check, the check's id in column L and its type in H: "Must Fix", or
    // for a Review check the workbook's finer word ("Worth a look", "Advisory", "Optional").
    const sheet = spawnSync('unzip', ['-p', xlsx.file, 'xl/worksheets/sheet1.xml'], { encoding: 'utf8', maxBuffer: 1 << 28 }).stdout;
    const types = {};
    for (const row of sheet.split('</row>')) {
      const cell = (col) => { const m = new RegExp('<c r="' + col + '\\d+"[^>]*>(.*?)</c>').exec(row); return m ? m[1].replace(/<[^>]+>/g, '') : ''; };
      if (/^[A-Z]{2,}-\w+$/.test(cell('L'))) types[cell('L')] = cell('H');
    }
    const typed = Object.values(types);
    shown.pdf = { urls: card2('URLs crawled'), html200: card2('HTML pages (200)'), fix: card2('Must Fix checks'), rev: card2('Review checks') };
    shown.workbook = { fix: typed.filter((x) => x === 'Must Fix').length, rev: typed.filter((x) => x !== 'Must Fix').length };

    process.stdout.write('# shown: ' + JSON.stringify(shown) + '\n');
    assert.deepStrictEqual(shown, {
      overview: { html200: want.html200, fix: want.fix, rev: want.rev, errors: want.errors },
      property: { urls: want.urls, fix: want.fix, rev: want.rev, open: want.open },
      home: { urls: want.urls, flagged: want.fix + want.rev },
      compare: { urls: want.urls, html200: want.html200 },
      pdf: { urls: want.urls, html200: want.html200, fix: want.fix, rev: want.rev },
      workbook: { fix: want.fix, rev: want.rev },
      pills: { fix: sign(want.fix - was.fix), rev: sign(want.rev - was.rev) },
    });
  } finally {
    if (B) await B.close();
    server.close();
    fs.rmSync(dir, { recursive: true, force: true });
  }
});
