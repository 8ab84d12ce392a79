'use strict';
// The recorded crawl-data, page and crawl-list answers that drive the audit
// views' tests against the engine: crawls tests/sites/sample served on
// 127.0.0.1 with the interface's own crawl arguments, asks `crawl-data`,
// `page` and `sites`, and checks that every key of the fixtures appears in
// the live answers with the same type (or none). Keys the engine adds are
// listed. Skipped, saying why, while the engine does not answer those words.
const { test } = require('node:test');
const assert = require('assert');
const fs = require('fs');
const os = require('os');
const path = require('path');
const http = require('http');
const { spawn, spawnSync } = require('child_process');
const { compareShapes, interfaceArgs } = require('./live');

const ROOT = path.resolve(__dirname, '../../..');
const ENGINE = path.join(ROOT, 'build/bin/vekra-engine');
const SITE = path.join(ROOT, 'tests/sites/sample');
const fixture = (n) => JSON.parse(fs.readFileSync(path.join(ROOT, 'ui/test/fixtures', n + '.json'), 'utf8'));
const TYPES = { '.html': 'text/html; charset=utf-8', '.css': 'text/css', '.js': 'application/javascript', '.txt': 'text/plain', '.png': 'image/png', '.jpg': 'image/jpeg', '.svg': 'image/svg+xml' };

function serve() {
  const server = http.createServer((req, res) => {
    let p = decodeURIComponent(new URL(req.url, 'http://x').pathname);
    if (p.endsWith('/')) p += 'index.html';
    const file = path.join(SITE, path.normalize(p).replace(/^(\.\.[/\\])+/, ''));
    if (!file.startsWith(SITE) || !fs.existsSync(file) || fs.statSync(file).isDirectory()) { res.writeHead(404, { 'Content-Type': 'text/html' }); res.end('<h1>Not found</h1>'); return; }
    res.writeHead(200, { 'Content-Type': TYPES[path.extname(file)] || 'application/octet-stream' });
    fs.createReadStream(file).pipe(res);
  });
  return new Promise((r) => server.listen(0, '127.0.0.1', () => r(server)));
}
function crawl(args, env) {
  return new Promise((resolve) => {
    const child = spawn(ENGINE, ['crawl', ...args], { env, stdio: ['ignore', 'pipe', 'pipe'] });
    let out = '', err = '';
    const watchdog = setTimeout(() => child.kill('SIGKILL'), 240000);
    child.stdout.on('data', (c) => { out += c; });
    child.stderr.on('data', (c) => { err += c; });
    child.on('close', (code) => {
      clearTimeout(watchdog);
      const line = out.split('\n').filter((l) => l.startsWith('RESULT ')).pop();
      let result = null;
      try { result = line ? JSON.parse(line.slice(7)) : null; } catch (e) { result = null; }
      resolve({ code, result, err });
    });
  });
}
// Keys under maps keyed by URL, check or bot are the fixture's own data, not fields.
const DATA_MAPS = /^(changes\.changed|logs\.per_url|bot_view\.pages\[\]\.cells|logs\.bots\[\]\.answers|summary)\./;
// Keys that come only with their data, which one crawl of the sample site
// has not: joined search, analytics and Clarity figures, the changes since an
// earlier crawl and its alerts, a sitemap, a sampled crawl, flagged URLs of a
// ticket, a page language, an image link. Their types are still compared when they appear.
const WITH_DATA = /^(pages\[\]\.(lang|clicks|impressions|g_\w+|ga_\w+|cl_\w+)|changes|alerts|gsc|gsc_inspected|ga4|clarity|ledger\.sitemap_cover|ledger\.sample|tickets\[\]\.urls|outlinks\[\]\.alt)(\.|\[|$)/;
const compare = (fix, live) => compareShapes(fix, live, WITH_DATA, DATA_MAPS);
// A word that is not built yet answers "<word> is not in this build yet" (or is no word at all).
function answers(args) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'vekra-word-'));
  const r = spawnSync(ENGINE, args, { encoding: 'utf8', env: { ...process.env, VEKRA_DATA: dir, VEKRA_RUNS: dir, HOME: dir } });
  fs.rmSync(dir, { recursive: true, force: true });
  return !/not in this build yet|invalid choice/i.test(String(r.stderr) + String(r.stdout));
}

const ready = fs.existsSync(ENGINE) && answers(['crawl-data', 'no-such-run']) && answers(['page', 'no-such-run', 'https://a.example/']);
test('the fixtures of crawl-data and page match the live engine answers', { skip: ready ? false : 'the engine does not answer crawl-data and page yet' }, async () => {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'vekra-contract-'));
  const server = await serve();
  try {
    const env = { ...process.env, VEKRA_DATA: path.join(dir, 'data'), VEKRA_RUNS: path.join(dir, 'runs'), VEKRA_SECRETS_FILE: '1', VEKRA_NO_CHAT: '1', HOME: dir,
      VEKRA_INDEXNOW_ENDPOINT: 'http://127.0.0.1:9/indexnow' };
    fs.mkdirSync(env.VEKRA_DATA, { recursive: true });
    fs.mkdirSync(env.VEKRA_RUNS, { recursive: true });
    const start = 'http://127.0.0.1:' + server.address().port + '/';
    const job = await crawl(interfaceArgs({ url: start, rps: 20, max: 0, lighthouse: false, external: false, agent: 'vekrabot' }), env);
    assert.strictEqual(job.code, 0, job.err.split('\n').slice(-5).join('\n'));
    const run = job.result && job.result.run;
    assert.ok(run, 'the crawl names its run');
    const data = JSON.parse(spawnSync(ENGINE, ['crawl-data', run], { env, encoding: 'utf8', maxBuffer: 1 << 28 }).stdout);
    const page = JSON.parse(spawnSync(ENGINE, ['page', run, start], { env, encoding: 'utf8', maxBuffer: 1 << 28 }).stdout);
    // The crawl list's record of that crawl, as the sites fixture the audit and labs screens replay holds it.
    const listed = JSON.parse(spawnSync(ENGINE, ['sites'], { env, encoding: 'utf8', maxBuffer: 1 << 28 }).stdout);
    const rec = listed.flatMap((s) => s.crawls || []).find((c) => c.run === run);
    assert.ok(rec, 'sites lists the crawl');
    const listedShape = compare(fixture('audit-sites')[0].crawls[0], rec);
    assert.deepStrictEqual({ missing: listedShape.missing, wrong: listedShape.wrong }, { missing: [], wrong: [] }, 'sites');
    assert.ok(rec.finished_at >= rec.started_at, 'a finished crawl carries its finish time: ' + rec.finished_at);
    const d = compare(fixture('crawl-data'), data);
    const p = compare(fixture('page-data')['https://www.example.com/'], page);
    process.stdout.write('# keys the engine adds to crawl-data: ' + (d.added.join(', ') || 'none') + '\n# keys the engine adds to page: ' + (p.added.join(', ') || 'none') + '\n');
    assert.deepStrictEqual({ missing: d.missing, wrong: d.wrong }, { missing: [], wrong: [] }, 'crawl-data');
    assert.deepStrictEqual({ missing: p.missing, wrong: p.wrong }, { missing: [], wrong: [] }, 'page');
  } finally {
    server.close();
    fs.rmSync(dir, { recursive: true, force: true });
  }
});
