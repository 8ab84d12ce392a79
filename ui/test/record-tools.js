#!/usr/bin/env node
'use strict';
// Records the engine's answers to the tool screens for the fake shell. It
// serves a small generated site on 127.0.0.1 (an about page that other pages
// mention without linking, a blog, a redirect, a 404 and links to a second
// host, localhost, with a page that is gone), crawls it twice with the
// interface's own crawl arguments (the second time one title changed and a
// page appeared), then asks each word as the shell does: the link graph,
// Migration and Staging, External Links, Link Opportunities, Custom Search &
// Extraction, robots.txt, the sitemap, the workbook and its Google Drive
// copy, the tables, AI prompts, schedules, and the re-fetch job of Verify
// Fix; with them the crawl list, the second crawl's data and the export
// destinations the screens read. Addresses, ports and folders of this machine are replaced, and the
// answers go to ui/test/fixtures/tools-recorded.json.
//
//   node ui/test/record-tools.js [--engine PATH] [--out FILE]
//
// The contract test (tests/ui/contract/tools.test.js) runs the same
// recording against the built engine and compares its keys with the file.
const fs = require('fs');
const os = require('os');
const path = require('path');
const http = require('http');
const { spawn } = require('child_process');
// The interface's own crawl arguments, from its bridge script.
const { interfaceArgs } = require('../../tests/ui/contract/live');

const ROOT = path.resolve(__dirname, '../..');
const OUT = path.join(__dirname, 'fixtures/tools-recorded.json');
// The fixed addresses the recorded answers name instead of this machine's ports.
const SITE = 'http://127.0.0.1:8000';
const OTHER = 'http://localhost:8001';

function usage() {
  process.stdout.write(`usage: node ui/test/record-tools.js [options]
  --engine PATH      the engine program (default build/bin/vekra-engine)
  --out FILE         where the answers go (default ui/test/fixtures/tools-recorded.json)
`);
}

function page(title, body, head) {
  return `<!doctype html><html lang="en"><head><meta charset="utf-8"><title>${title}</title>` +
    `<meta name="description" content="${title} of the generated site.">${head || ''}</head><body><h1>${title}</h1>${body}</body></html>`;
}
// The site of one crawl: `second` is the site as the second crawl finds it.
function pages(other, second) {
  const nav = '<nav><a href="/">Home</a> <a href="/about">About Us</a> <a href="/blog/">Blog</a> <a href="/contact">Contact</a></nav>';
  const p = {
    '/': page('Home', nav + '<p>Welcome to the garden store.</p><a href="/blog/post-1">First post</a> <a href="/blog/post-2">Second post</a> <a href="/old">Old page</a> <a href="/gone">Gone page</a>' +
      ` <a href="${other}/ok">A partner</a> <a href="${other}/missing">A partner page that is gone</a>` + (second ? ' <a href="/new">New page</a>' : '')),
    '/about': page(second ? 'About Us and Our Garden' : 'About Us', nav + '<h2>Our story</h2><p>We grow plants since 1990.</p>'),
    '/contact': page('Contact', nav + '<h2>Write to us</h2><p>Mail the team.</p>'),
    '/blog/': page('Blog', nav + '<a href="/blog/post-1">Post One</a> <a href="/blog/post-2">Post Two</a>'),
    '/blog/post-1': page('Post One', nav + '<h2>Seeds</h2><p>Read more about us here, and learn about seeds and soil.</p>' + ` <a href="${other}/ok">A partner</a>`),
    '/blog/post-2': page('Post Two', nav + '<h2>Soil</h2><p>Please contact the team about soil. Post One has more.</p>'),
  };
  if (second) p['/new'] = page('New Page', nav + '<h2>New</h2><p>Something new.</p>');
  return p;
}
function serve(handler) {
  const server = http.createServer(handler);
  return new Promise((r) => server.listen(0, '127.0.0.1', () => r(server)));
}
async function servers() {
  const state = { second: false };
  const other = await serve((req, res) => {
    const p = new URL(req.url, 'http://x').pathname;
    if (p === '/ok') { res.writeHead(200, { 'Content-Type': 'text/html; charset=utf-8' }); res.end(page('Partner', '<p>A partner site.</p>')); return; }
    res.writeHead(404, { 'Content-Type': 'text/html' }); res.end(page('Not Found', 'Nothing here.'));
  });
  const otherBase = 'http://localhost:' + other.address().port;
  const site = await serve((req, res) => {
    const p = new URL(req.url, 'http://x').pathname;
    if (p === '/robots.txt') { res.writeHead(200, { 'Content-Type': 'text/plain' }); res.end('User-agent: *\nDisallow: /private/\nAllow: /\n'); return; }
    if (p === '/old') { res.writeHead(301, { Location: '/about' }); res.end(); return; }
    const all = pages(otherBase, state.second);
    if (!all[p]) { res.writeHead(404, { 'Content-Type': 'text/html' }); res.end(page('Not Found', 'Nothing here.')); return; }
    res.writeHead(200, { 'Content-Type': 'text/html; charset=utf-8' });
    res.end(all[p]);
  });
  return { site, other, state, base: 'http://127.0.0.1:' + site.address().port, otherBase, close() { site.close(); other.close(); } };
}

// One engine run beside this process's event loop (which serves the site): its
// output lines, the RESULT record and the last error line.
function engineRun(engine, args, env, input) {
  return new Promise((resolve) => {
    const child = spawn(engine, args, { env, stdio: ['pipe', 'pipe', 'pipe'] });
    let out = '', err = '';
    const watchdog = setTimeout(() => child.kill('SIGKILL'), 240000);
    child.stdout.on('data', (c) => { out += c; });
    child.stderr.on('data', (c) => { err += c; });
    child.on('close', (code) => {
      clearTimeout(watchdog);
      const lines = out.split('\n').filter(Boolean);
      const res = lines.filter((l) => l.startsWith('RESULT ')).pop();
      let result = null;
      try { result = res ? JSON.parse(res.slice(7)) : null; } catch (e) { result = null; }
      resolve({ code, lines, result, error: String(err || out).trim().split('\n').pop() || '' });
    });
    // A word that reads no input may end before its input is written: the closed pipe is no failure.
    child.stdin.on('error', () => {});
    child.stdin.end(input || '');
  });
}
// An answer word as the shell asks it: its JSON answer, or {error} with the last line, as the fake shell replays it.
async function answer(engine, args, env, input) {
  const r = await engineRun(engine, args, env, input);
  if (r.code !== 0) return { error: r.error };
  try { return JSON.parse(r.lines[r.lines.length - 1]); } catch (e) { return { error: 'not JSON: ' + (r.lines[r.lines.length - 1] || '').slice(0, 200) }; }
}
// This machine's ports and folders, replaced by fixed ones.
// A port also stands in file names after the host and a space or an underscore.
function scrub(v, s, dir) {
  const port = (base) => base.replace(/^.*:/, '');
  const fixed = (host, from, to) => (t) => t.replace(new RegExp(host.replace(/\./g, '\\.') + '([:_ ])' + from + '(?!\\d)', 'g'), host + '$1' + to);
  let text = JSON.stringify(v).split(dir).join('/data');
  text = fixed('127.0.0.1', port(s.base), port(SITE))(text);
  text = fixed('localhost', port(s.otherBase), port(OTHER))(text);
  return JSON.parse(text);
}

// The crawl data kept small: the checks with flags and five without, three tickets.
function small(d) {
  if (!d || typeof d !== 'object' || d.error) return d;
  const clean = (d.checks || []).filter((c) => !c.findings).slice(0, 5);
  return { ...d, checks: (d.checks || []).filter((c) => c.findings).concat(clean), tickets: (d.tickets || []).slice(0, 3) };
}

// Crawls the site twice and asks every tool word; the answers as this machine gave them, with the names to scrub.
async function record(engine) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'vekra-tools-'));
  const s = await servers();
  const env = { ...process.env, VEKRA_DATA: path.join(dir, 'data'), VEKRA_RUNS: path.join(dir, 'runs'), VEKRA_SECRETS_FILE: '1', VEKRA_NO_CHAT: '1', HOME: dir,
    XDG_CONFIG_HOME: path.join(dir, 'config'), VEKRA_NO_LAUNCHD: '1', VEKRA_INDEXNOW_ENDPOINT: 'http://127.0.0.1:9/indexnow', VEKRA_TEST_OLLAMA_BASE: 'http://127.0.0.1:9' };
  for (const d of ['data', 'runs', 'Downloads']) fs.mkdirSync(path.join(dir, d), { recursive: true });
  try {
    const args = interfaceArgs({ url: s.base + '/', rps: 20, max: 0, lighthouse: false, external: true, agent: 'vekrabot' });
    const a = await engineRun(engine, ['crawl', ...args], env);
    if (a.code !== 0 || !a.result) throw new Error('the first crawl failed: ' + a.error);
    s.state.second = true;
    const b = await engineRun(engine, ['crawl', ...args], env);
    if (b.code !== 0 || !b.result) throw new Error('the second crawl failed: ' + b.error);
    const A = a.result.run, Bn = b.result.run;
    const w = {};
    const ask = async (key, words, input) => { w[key] = await answer(engine, words, env, input === undefined ? '' : typeof input === 'string' ? input : JSON.stringify(input)); };
    await ask('graph get', ['graph', 'get', Bn], { limit: 2500, resources: false });
    await ask('compare2 redirects', ['compare2', 'redirects', A], { other: Bn, verify: '' });
    await ask('compare2 diff', ['compare2', 'diff', A], { other: Bn, verify: '' });
    await ask('external get', ['external', 'get', Bn], {});
    await ask('linkops get', ['linkops', 'get', Bn], {});
    await ask('source_search extract', ['source-search', Bn, '--spec', JSON.stringify({ mode: 'extract', q: '//h2', regex: false, case: false, kind: 'xpath', expr: '//h2', out: 'text', attr: '' })]);
    await ask('source_search contains', ['source-search', Bn, '--spec', JSON.stringify({ mode: 'contains', q: 'soil', regex: false, case: false })]);
    await ask('extract put', ['extract', 'put', Bn], [{ name: 'Subhead', kind: 'xpath', expr: '//h2', out: 'text', attr: '' }]);
    await ask('extract get', ['extract', 'get', Bn]);
    await ask('robots get', ['robots', 'get', Bn]);
    await ask('robots explain', ['robots', 'explain', Bn], 'User-agent: *\nDisallow: /blog/\nSitemap: ' + s.base + '/a.xml Sitemap: ' + s.base + '/b.xml\n');
    await ask('sitemap make', ['sitemap', 'make', Bn], { max_depth: 0, lastmod: 'none', to: '' });
    await ask('xlsx make', ['xlsx', 'make', Bn], { to: '' });
    await ask('xlsx drive', ['xlsx', 'drive', Bn], { to: '' });
    await ask('exportall make', ['exportall', 'make', Bn], { to: '' });
    await ask('exportroute get', ['exportroute', 'get', b.result.host]);
    await ask('aiprompts get', ['aiprompts', 'get', Bn]);
    await ask('schedule get', ['schedule', 'get']);
    const re = await engineRun(engine, ['refetch', Bn, '--which', 'list', '--url', s.base + '/about'], env);
    const sites = await answer(engine, ['sites'], env);
    const data = small(await answer(engine, ['crawl-data', Bn], env));
    const places = await answer(engine, ['export', '--list'], env);
    const out = { about: 'The tools\' answers of the engine for two crawls of a generated site on 127.0.0.1 (ui/test/record-tools.js).', runs: { a: A, b: Bn }, start: s.base + '/',
      sites, crawl_data: data, export_list: places, store: w, refetch: { ok: re.code === 0, result: re.result, error: re.code === 0 ? null : re.error } };
    return { recorded: out, scrubbed: scrub(out, s, dir) };
  } finally {
    s.close();
    fs.rmSync(dir, { recursive: true, force: true });
  }
}

async function main() {
  const argv = process.argv.slice(2);
  let engine = path.join(ROOT, 'build/bin/vekra-engine'), out = OUT;
  for (let i = 0; i < argv.length; i++) {
    if (argv[i] === '--help' || argv[i] === '-h') { usage(); return; }
    if (argv[i] === '--engine') engine = path.resolve(argv[++i] || '');
    else if (argv[i] === '--out') out = path.resolve(argv[++i] || '');
    else throw new Error('unknown option ' + argv[i]);
  }
  if (!fs.existsSync(engine)) throw new Error('no engine at ' + engine + ': build it first (ninja -C build vekra-engine)');
  const { scrubbed } = await record(engine);
  fs.writeFileSync(out, JSON.stringify(scrubbed, null, 1) + '\n');
  process.stdout.write('wrote ' + path.relative(ROOT, out) + ' (' + Object.keys(scrubbed.store).length + ' answers)\n');
}

module.exports = { record, servers, pages, engineRun, answer, SITE, OTHER };
if (require.main === module) main().catch((e) => { process.stderr.write('record-tools: ' + (e && e.message ? e.message : e) + '\n'); process.exit(1); });
