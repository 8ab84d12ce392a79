'use strict';
// The recorded answers of the engine's `ask` word that the Ask box's tests
// replay, against the live engine: the menu the box builds for the recorded
// crawl goes to `ask` with a loopback stand-in for the local model server
// (which picks the H1 item and names the blog folder), once as a warm-up,
// and once with no model server at all. VEKRA_REBASELINE=1 writes the
// fixtures anew from these answers; otherwise each must match its fixture
// but for the timing and the stand-in's port. Skipped while the engine is not built.
const { test } = require('node:test');
const assert = require('assert');
const fs = require('fs');
const os = require('os');
const path = require('path');
const http = require('http');
const { spawn } = require('child_process');
const { load, CORE } = require('../unit/load');

const ROOT = path.resolve(__dirname, '../../..');
const ENGINE = path.join(ROOT, 'build/bin/vekra-engine');
const FIX = path.join(ROOT, 'ui/test/fixtures');
const Q = 'pages in the blog folder without h1';
const REBASE = process.env.VEKRA_REBASELINE === '1';

function stubDocument() {
  const el = { classList: { toggle() {}, add() {}, remove() {}, contains() { return false; } }, setAttribute() {}, getAttribute() { return null; } };
  return { readyState: 'complete', body: null, documentElement: el, getElementById() { return null; }, querySelector() { return null; }, querySelectorAll() { return []; },
    addEventListener() {}, removeEventListener() {}, createElement() { return { ...el, style: {}, appendChild() {}, addEventListener() {} }; } };
}
// The menu the box sends for the question, built by the page's own scripts over the recorded crawl.
function menuFor(question) {
  const g = load(['kit.js', 'info.js', 'engine.js', ...CORE], { globals: { document: stubDocument(), setInterval: () => 0, setTimeout: () => 0 } });
  const data = JSON.parse(fs.readFileSync(path.join(FIX, 'crawl-data.json'), 'utf8'));
  const ix = g.deriveCrawl(data, null);
  Object.assign(g.App, { run: 'r', data, byUrl: ix.byUrl, byCheck: ix.byCheck, findingsByUrl: ix.findingsByUrl, issues: ix.issues });
  return JSON.parse(JSON.stringify(g.askFit(g.askMenu(), question)));
}
// A local model server on 127.0.0.1 with one model that answers the H1 item and the blog folder.
function modelServer() {
  const asked = [];
  const server = http.createServer((req, res) => {
    let body = '';
    req.on('data', (c) => { body += c; });
    req.on('end', () => {
      res.setHeader('Content-Type', 'application/json');
      if (req.url === '/api/tags') return res.end(JSON.stringify({ models: [{ name: 'llama3.1:8b' }] }));
      if (req.url === '/api/chat') {
        asked.push(JSON.parse(body));
        const content = JSON.stringify({ pick: 'h1:c:ON-004', part: 'blog' });
        const logprobs = [{ token: '{"pick": "', logprob: -0.01 }, { token: 'h1:c:ON-004', logprob: -0.105 }, { token: '", "part": "blog"}', logprob: -0.02 }];
        return res.end(JSON.stringify({ message: { role: 'assistant', content }, logprobs, done: true }));
      }
      res.statusCode = 404;
      res.end('{}');
    });
  });
  return new Promise((r) => server.listen(0, '127.0.0.1', () => r({ server, asked, base: 'http://127.0.0.1:' + server.address().port })));
}
// The engine runs beside this process's event loop, which serves the stand-in.
function ask(env, question, menu, warm) {
  const args = ['ask', '--question=' + question, '--menu=' + JSON.stringify(menu)];
  if (warm) args.push('--warm');
  return new Promise((resolve, reject) => {
    const child = spawn(ENGINE, args, { env, stdio: ['ignore', 'pipe', 'pipe'] });
    let out = '', err = '';
    const watchdog = setTimeout(() => child.kill('SIGKILL'), 60000);
    child.stdout.on('data', (c) => { out += c; });
    child.stderr.on('data', (c) => { err += c; });
    child.on('close', (code) => {
      clearTimeout(watchdog);
      if (code !== 0) return reject(new Error('ask ended with ' + code + ': ' + err.split('\n').slice(-5).join('\n')));
      try { resolve(JSON.parse(out)); } catch (e) { reject(e); }
    });
  });
}
// The answer as recorded: no timing, the stand-in's address as a fixed one.
function settled(v, base) {
  const o = JSON.parse(JSON.stringify(v).split(base || '\u0000').join('http://127.0.0.1:11434'));
  if ('ms' in o) o.ms = 0;
  return o;
}
function same(name, live) {
  const file = path.join(FIX, name + '.json');
  if (REBASE) { fs.writeFileSync(file, JSON.stringify(live, null, 2) + '\n'); return; }
  assert.deepStrictEqual(live, JSON.parse(fs.readFileSync(file, 'utf8')), name);
}

const ready = fs.existsSync(ENGINE);
test('the recorded ask answers match the live engine: a pick with its folder, a warm-up, no model server', { skip: ready ? false : 'the engine is not built' }, async () => {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'vekra-ask-contract-'));
  const m = await modelServer();
  try {
    const env = { ...process.env, VEKRA_DATA: dir, VEKRA_RUNS: dir, HOME: dir, VEKRA_SECRETS_FILE: '1', VEKRA_TEST_OLLAMA_BASE: m.base };
    delete env.VEKRA_ASK_KEY;
    delete env.VEKRA_ASK_MODEL;
    const menu = menuFor(Q);
    assert.ok(menu.some((x) => x.id === 'h1:c:ON-004'), 'the H1 item is on the menu');
    const picked = await ask(env, Q, menu, false);
    assert.strictEqual(picked.pick, 'h1:c:ON-004');
    assert.strictEqual(picked.part, 'blog');
    assert.ok(picked.sure > 0.5 && picked.sure < 1, 'a sure pick: ' + picked.sure);
    assert.match(m.asked[0].messages[0].content, /h1:c:ON-004/, 'the menu reached the model');
    same('ask-h1-blog', settled(picked, m.base));
    same('ask-warm', settled(await ask(env, '', menuFor(''), true), m.base));
    const gone = { ...env, VEKRA_TEST_OLLAMA_BASE: 'http://127.0.0.1:9' };
    same('ask-no-ollama', settled(await ask(gone, Q, menu, false)));
  } finally {
    m.server.close();
    fs.rmSync(dir, { recursive: true, force: true });
  }
});
