#!/usr/bin/env node
'use strict';
// Records engine transcripts for the fake shell. It serves a generated site on
// 127.0.0.1 (linked pages, a 404, a redirect, a slow page, a 503), runs
// build/bin/vekra-engine crawl with the arguments the interface builds, can
// stop it after n @URL lines as the shell's stop does (the job's process group
// gets SIGTERM), can then run `resume <run>`, and writes every output line
// with its time offset, the end record and the catalogue answer after it to
// ui/test/transcripts/<name>.json.
//
//   node ui/test/record.js [--name NAME] [--pages N] [--rps N] [--stop-after N] [--resume] [--lighthouse] [--engine PATH]
const fs = require('fs');
const os = require('os');
const path = require('path');
const http = require('http');
const vm = require('vm');
const { spawn, spawnSync } = require('child_process');

const ROOT = path.resolve(__dirname, '../..');
const OUT = path.join(__dirname, 'transcripts');

function usage() {
  process.stdout.write(`usage: node ui/test/record.js [options]
  --name NAME        transcript name (default crawl, or crawl-stopped with --stop-after)
  --pages N          linked pages of the generated site (default 150)
  --rps N            requests per second asked for (default 3)
  --stop-after N     stop the crawl after N @URL lines, as the shell's stop does
  --resume           after the crawl, run resume <run> and record it as NAME-resume
  --lighthouse       with the Lighthouse stage, as the interface starts crawls by default
  --engine PATH      the engine program (default build/bin/vekra-engine)
`);
}
function options(argv) {
  const o = { name: '', pages: 150, rps: 3, stopAfter: 0, resume: false, lighthouse: false, engine: path.join(ROOT, 'build/bin/vekra-engine') };
  for (let i = 0; i < argv.length; i++) {
    const a = argv[i];
    const next = () => { if (i + 1 >= argv.length) throw new Error(a + ' needs a value'); return argv[++i]; };
    if (a === '--help' || a === '-h') { usage(); process.exit(0); }
    else if (a === '--name') o.name = next();
    else if (a === '--pages') o.pages = Math.max(5, Number(next()) || 150);
    else if (a === '--rps') o.rps = Number(next()) || 3;
    else if (a === '--stop-after') o.stopAfter = Math.max(0, Number(next()) || 0);
    else if (a === '--resume') o.resume = true;
    else if (a === '--lighthouse') o.lighthouse = true;
    else if (a === '--engine') o.engine = path.resolve(next());
    else throw new Error('unknown option ' + a);
  }
  if (!/^[a-z0-9-]*$/.test(o.name)) throw new Error('--name: letters, digits and dashes');
  o.name = o.name || (o.stopAfter ? 'crawl-stopped' : 'crawl');
  return o;
}

// The generated site: a home page linking a tree of pages; each page links its
// neighbours, an image and, here and there, the odd URLs.
function site(pages) {
  const page = (title, body) => `<!doctype html><html lang="en"><head><meta charset="utf-8"><title>${title}</title>` +
    `<meta name="description" content="${title} of the generated site."></head><body><h1>${title}</h1>${body}</body></html>`;
  let busy = 0;
  return function handle(req, res) {
    const u = new URL(req.url, 'http://127.0.0.1');
    const p = u.pathname;
    const send = (code, type, body, extra) => { res.writeHead(code, { 'Content-Type': type, ...(extra || {}) }); res.end(body); };
    if (p === '/robots.txt') return send(200, 'text/plain', 'User-agent: *\nAllow: /\n');
    if (p === '/') {
      const links = [];
      for (let i = 1; i <= Math.min(pages, 12); i++) links.push(`<a href="/p/${i}">Page ${i}</a>`);
      return send(200, 'text/html; charset=utf-8', page('Home', links.join(' ') + ' <a href="/old">Old</a> <a href="/gone">Gone</a> <a href="/slow">Slow</a> <a href="/busy">Busy</a> <img src="/logo.png" alt="logo">'));
    }
    const m = /^\/p\/(\d+)$/.exec(p);
    if (m) {
      const i = Number(m[1]);
      if (i < 1 || i > pages) return send(404, 'text/html', page('Not Found', 'Nothing here.'));
      const links = [i * 2, i * 2 + 1, i + 1, i - 1].filter((k) => k >= 1 && k <= pages).map((k) => `<a href="/p/${k}">Page ${k}</a>`);
      return send(200, 'text/html; charset=utf-8', page('Page ' + i, '<p>Text of page ' + i + '.</p>' + links.join(' ') + ' <a href="/">Home</a>'));
    }
    if (p === '/old') { res.writeHead(301, { Location: '/p/1' }); return res.end(); }
    if (p === '/slow') { setTimeout(() => send(200, 'text/html; charset=utf-8', page('Slow', '<a href="/">Home</a>')), 2500); return undefined; }
    if (p === '/busy') {
      busy++;
      if (busy === 1) return send(503, 'text/html', page('Busy', 'Try later.'), { 'Retry-After': '1' });
      return send(200, 'text/html; charset=utf-8', page('Busy No More', '<a href="/">Home</a>'));
    }
    if (p === '/logo.png') return send(200, 'image/png', Buffer.from('89504e470d0a1a0a0000000d4948445200000001000000010806000000', 'hex'));
    return send(404, 'text/html', page('Not Found', 'Nothing here.'));
  };
}

// The interface's own crawl arguments, from its bridge script.
function interfaceArgs(o) {
  const ctx = { window: {}, console };
  ctx.window = ctx;
  vm.createContext(ctx);
  vm.runInContext(fs.readFileSync(path.join(ROOT, 'ui/engine.js'), 'utf8'), ctx);
  return ctx.engine.crawlArgs(o).map(String);
}

function runJob(engine, kind, args, env, stopAfter) {
  return new Promise((resolve) => {
    const t0 = Date.now();
    const events = [];
    let result = null;
    let urls = 0;
    let stopped = false;
    let err = '';
    const child = spawn(engine, [kind, ...args], { env, detached: true, stdio: ['ignore', 'pipe', 'pipe'] });
    let rest = '';
    child.stdout.on('data', (chunk) => {
      rest += chunk.toString('utf8');
      let i;
      while ((i = rest.indexOf('\n')) >= 0) {
        const line = rest.slice(0, i).replace(/\r$/, '');
        rest = rest.slice(i + 1);
        if (line.startsWith('RESULT ')) { try { result = JSON.parse(line.slice(7)); } catch (e) { result = null; } continue; }
        events.push({ at: Date.now() - t0, line });
        if (line.startsWith('@URL\t')) urls++;
        if (stopAfter && !stopped && urls >= stopAfter) {
          stopped = true;
          try { process.kill(-child.pid, 'SIGTERM'); } catch (e) { /* it ended already */ }
        }
      }
    });
    child.stderr.on('data', (chunk) => { err += chunk.toString('utf8'); });
    child.on('close', (code) => {
      if (rest) events.push({ at: Date.now() - t0, line: rest });
      const ok = code === 0;
      const tail = err.trim().split('\n').slice(-5).join('\n');
      events.push({ at: Date.now() - t0, end: { ok, result, error: ok ? null : tail || 'the engine ended with code ' + code } });
      resolve({ events, result, ok, stopped, urls });
    });
  });
}
function sitesAnswer(engine, env) {
  const r = spawnSync(engine, ['sites'], { env, encoding: 'utf8' });
  try { return JSON.parse(r.stdout); } catch (e) { return null; }
}
function write(name, o) {
  fs.mkdirSync(OUT, { recursive: true });
  const file = path.join(OUT, name + '.json');
  fs.writeFileSync(file, JSON.stringify(o, null, 1) + '\n');
  process.stdout.write('wrote ' + path.relative(ROOT, file) + ' (' + o.events.length + ' events)\n');
}
// Folders and times of this machine are replaced so the transcripts stay the same size and say nothing of it.
function scrub(v, dir) {
  const s = JSON.stringify(v).split(dir).join('/data');
  return JSON.parse(s);
}

async function main() {
  const o = options(process.argv.slice(2));
  if (!fs.existsSync(o.engine)) throw new Error('no engine at ' + o.engine + ': build it first (cmake --build build)');
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'vekra-record-'));
  const server = http.createServer(site(o.pages));
  await new Promise((r) => server.listen(0, '127.0.0.1', r));
  const start = 'http://127.0.0.1:' + server.address().port + '/';
  const env = { ...process.env, VEKRA_LIVE: '1', VEKRA_DATA: path.join(dir, 'data'), VEKRA_RUNS: path.join(dir, 'runs'), VEKRA_SECRETS_FILE: '1',
    VEKRA_NO_CHAT: '1', VEKRA_INDEXNOW_ENDPOINT: 'http://127.0.0.1:9/indexnow', HOME: dir, VEKRA_STARTED_BY: 'window' };
  fs.mkdirSync(env.VEKRA_DATA, { recursive: true });
  fs.mkdirSync(env.VEKRA_RUNS, { recursive: true });
  try {
    const args = interfaceArgs({ url: start, rps: o.rps, max: 0, lighthouse: o.lighthouse, external: false, agent: 'vekrabot' });
    process.stdout.write('crawl ' + args.join(' ') + '\n');
    const job = await runJob(o.engine, 'crawl', args, env, o.stopAfter);
    const runName = (job.result && job.result.run) || ((job.events.find((e) => e.line && /^@RUN[ \t]/.test(e.line)) || {}).line || '').slice(5).trim();
    write(o.name, scrub({ about: `A crawl of a generated site of ${o.pages} pages on 127.0.0.1, recorded from the engine` + (o.stopAfter ? `, stopped after ${o.stopAfter} URL lines` : '') +
      (o.lighthouse ? ', with the Lighthouse stage' : '') + '.',
      kind: 'crawl', args, start, run: runName, answerAfter: 30, events: job.events, sites: sitesAnswer(o.engine, env) }, dir));
    if (o.resume) {
      const res = await runJob(o.engine, 'resume', [runName], env, 0);
      const err = (res.events[res.events.length - 1].end || {}).error || '';
      if (!res.ok && /not in this build/.test(err)) { process.stdout.write('the engine cannot resume yet (' + err + '): no resume transcript\n'); return; }
      write(o.name + '-resume', scrub({ about: 'The resume of the stopped crawl, recorded from the engine.', kind: 'resume', args: [runName], start, run: runName,
        answerAfter: 30, events: res.events, sites: sitesAnswer(o.engine, env) }, dir));
    }
  } finally {
    server.close();
    fs.rmSync(dir, { recursive: true, force: true });
  }
}

main().catch((e) => { process.stderr.write('record: ' + (e && e.message ? e.message : e) + '\n'); process.exit(1); });
