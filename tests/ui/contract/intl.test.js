'use strict';
// The recorded page facts, local data, comparison of crawls and international answers that the
// International and Local SEO views' tests replay, against the live engine:
// crawls a small site on 127.0.0.1 whose pages carry hreflang (in the HTML and
// in a Link header) and LocalBusiness markup, asks `pagefacts get`,
// `international get`, `localseo get` and (with a second crawl under another
// host name) `sitescompare get`, and checks that every key of the
// fixtures appears in the live answers with the same type. Keys that come
// only with paid DataForSEO data (no login here) are compared when present.
// Skipped while the engine is not built.
const { test } = require('node:test');
const assert = require('assert');
const fs = require('fs');
const os = require('os');
const path = require('path');
const http = require('http');
const { spawn } = require('child_process');
const { compareShapes, interfaceArgs } = require('./live');

const ROOT = path.resolve(__dirname, '../../..');
const ENGINE = path.join(ROOT, 'build/bin/vekra-engine');
const fixture = (n) => JSON.parse(fs.readFileSync(path.join(ROOT, 'ui/test/fixtures', n + '.json'), 'utf8'));

function site(base) {
  const alt = (me) => ['en', 'de'].map((c) => `<link rel="alternate" hreflang="${c}" href="${base}/${c}">`).join('') + (me ? `<link rel="alternate" hreflang="x-default" href="${base}/en">` : '');
  const lb = JSON.stringify({ '@context': 'https://schema.org', '@type': 'Store', name: 'Example Garden Store', telephone: '+1 312 555 0100',
    address: { '@type': 'PostalAddress', streetAddress: '1 Main St', addressLocality: 'Chicago', addressCountry: 'US' }, geo: { '@type': 'GeoCoordinates', latitude: 41.88, longitude: -87.63 } });
  const page = (title, head, body) => `<!DOCTYPE html><html lang="en"><head><meta charset="utf-8"><title>${title}</title>${head}</head><body><h1>${title}</h1>${body}</body></html>`;
  return {
    '/': page('Home', '', '<a href="/en">English</a> <a href="/de">Deutsch</a> <a href="/contact">Contact</a>'),
    '/en': page('English', alt(true), '<a href="/de">Deutsch</a>'),
    '/de': page('Deutsch', alt(false), '<a href="/en">English</a>'),
    '/contact': page('Contact', `<script type="application/ld+json">${lb}</script>`, '<a href="/">Home</a>'),
  };
}
function serve() {
  let pages = {};
  const server = http.createServer((req, res) => {
    const p = new URL(req.url, 'http://x').pathname;
    if (!pages[p]) { res.writeHead(404, { 'Content-Type': 'text/html' }); res.end('<h1>Not found</h1>'); return; }
    const head = { 'Content-Type': 'text/html; charset=utf-8' };
    if (p === '/contact') head.Link = '<' + server.base + '/en>; rel="alternate"; hreflang="en"';
    res.writeHead(200, head);
    res.end(pages[p]);
  });
  return new Promise((r) => server.listen(0, '127.0.0.1', () => { server.base = 'http://127.0.0.1:' + server.address().port; pages = site(server.base); r(server); }));
}
// The engine beside this process's event loop, which serves the site.
function engine(args, env, input) {
  return new Promise((resolve) => {
    const child = spawn(ENGINE, args, { env, stdio: ['pipe', 'pipe', 'pipe'] });
    let out = '', err = '';
    const watchdog = setTimeout(() => child.kill('SIGKILL'), 240000);
    child.stdout.on('data', (c) => { out += c; });
    child.stderr.on('data', (c) => { err += c; });
    child.on('close', (code) => { clearTimeout(watchdog); resolve({ code, out, err }); });
    // A word that reads no input may end before its input is written: the closed pipe is no failure.
    child.stdin.on('error', () => {});
    child.stdin.end(input || '');
  });
}
// Keys under maps keyed by URL are the fixture's own data, not fields: they are folded to one key.
function folded(v, maps) {
  if (!v || typeof v !== 'object' || Array.isArray(v)) return v;
  const o = {};
  for (const k of Object.keys(v)) {
    if (maps.includes(k) && v[k] && typeof v[k] === 'object' && !Array.isArray(v[k])) {
      const vals = Object.values(v[k]);
      o[k] = { '<url>': vals.length ? vals.reduce((a, b) => (Array.isArray(a) ? a.concat(b) : a)) : null };
    } else o[k] = v[k];
  }
  return o;
}
function compare(fix, live, withData) { const { missing, wrong } = compareShapes(fix, live, withData); return { missing, wrong }; }

const ready = fs.existsSync(ENGINE);
test('the fixtures of pagefacts, international, localseo and sitescompare match the live engine answers', { skip: ready ? false : 'the engine is not built' }, async () => {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'vekra-intl-contract-'));
  const server = await serve();
  try {
    const env = { ...process.env, VEKRA_DATA: path.join(dir, 'data'), VEKRA_RUNS: path.join(dir, 'runs'), VEKRA_SECRETS_FILE: '1', VEKRA_NO_CHAT: '1', HOME: dir,
      VEKRA_INDEXNOW_ENDPOINT: 'http://127.0.0.1:9/indexnow' };
    fs.mkdirSync(env.VEKRA_DATA, { recursive: true });
    fs.mkdirSync(env.VEKRA_RUNS, { recursive: true });
    const job = await engine(['crawl', ...interfaceArgs({ url: server.base + '/', rps: 20, max: 0, lighthouse: false, external: false, agent: 'vekrabot' })], env);
    assert.strictEqual(job.code, 0, job.err.split('\n').slice(-5).join('\n'));
    const line = job.out.split('\n').filter((l) => l.startsWith('RESULT ')).pop();
    const run = JSON.parse(line.slice(7)).run;
    const facts = await engine(['pagefacts', 'get', run], env);
    assert.strictEqual(facts.code, 0, facts.err);
    const live = JSON.parse(facts.out);
    assert.ok(Object.keys(live.hreflang || {}).length >= 2, 'the hreflang of the crawl is read: ' + facts.out.slice(0, 300));
    assert.ok(Object.keys(live.local || {}).length >= 1, 'the LocalBusiness markup is read');
    const maps = ['hreflang', 'schema', 'images', 'local', 'compare'];
    const f = compare(folded(fixture('pagefacts-intl'), maps), folded(live, maps), /^images\.|\.(req|rec)\[\]$/);
    assert.deepStrictEqual(f, { missing: [], wrong: [] }, 'pagefacts');
    const host = new URL(server.base).hostname;
    const loc = await engine(['localseo', 'get', host], env, JSON.stringify({ run }));
    assert.strictEqual(loc.code, 0, loc.err);
    const l = compare(folded(fixture('localseo'), maps), folded(JSON.parse(loc.out), maps), /^(pending\.grid\[\]|grid\.grids|listings|compare|read)(\.|\[|$)/);
    assert.deepStrictEqual(l, { missing: [], wrong: [] }, 'localseo');
    // A second crawl of the same site under another host name, for the comparison of crawls.
    const other = await engine(['crawl', ...interfaceArgs({ url: server.base.replace('127.0.0.1', 'localhost') + '/', rps: 20, max: 0, lighthouse: false, external: false, agent: 'vekrabot' })], env);
    assert.strictEqual(other.code, 0, other.err.split('\n').slice(-5).join('\n'));
    const run2 = JSON.parse(other.out.split('\n').filter((l) => l.startsWith('RESULT ')).pop().slice(7)).run;
    const cmp = await engine(['sitescompare', 'get', run + ',' + run2], env);
    assert.strictEqual(cmp.code, 0, cmp.err);
    if (process.env.VEKRA_SHOW) process.stdout.write('# ' + cmp.out + '\n');
    const c = compare(fixture('sitescompare'), JSON.parse(cmp.out), /^sites\[\]\.flagged\./);
    assert.deepStrictEqual(c, { missing: [], wrong: [] }, 'sitescompare');
    const intl = await engine(['international', 'get', run], env);
    assert.strictEqual(intl.code, 0, intl.err);
    const i = JSON.parse(intl.out);
    for (const k of ['versions', 'gsc', 'ga4', 'days', 'accept_language']) assert.ok(k in i, 'international answers ' + k);
    const v = (i.versions || [])[0] || {};
    for (const k of ['code', 'region', 'urls', 'pages', 'indexable', 'pages_all', 'clicks', 'clicks_by', 'own_clicks', 'sessions', 'sessions_by']) assert.ok(k in v, 'a version has ' + k);
  } finally {
    server.close();
    fs.rmSync(dir, { recursive: true, force: true });
  }
});
