'use strict';
// A small server for the interface's browser tests. It serves ui/ on
// 127.0.0.1 with the lookup rules of the shell's asset store (a missing path
// falls back to the main page) and the shell's content-security policy.
const http = require('http');
const fs = require('fs');
const path = require('path');

const UI = path.resolve(__dirname, '../../ui');
const SITE = 'https://vekra.app';
const POLICY = ["default-src 'self'", "script-src 'self'", "style-src 'self' 'unsafe-inline'", "img-src 'self' data: blob:",
  `connect-src 'self' ${SITE}`, `media-src 'self' ${SITE}`, "object-src 'none'", "base-uri 'none'", "form-action 'none'"].join('; ');
const TYPES = { '.html': 'text/html; charset=utf-8', '.js': 'text/javascript; charset=utf-8', '.css': 'text/css; charset=utf-8',
  '.json': 'application/json', '.png': 'image/png', '.woff2': 'font/woff2', '.svg': 'image/svg+xml' };

function exists(rel) {
  const full = path.join(UI, rel);
  if (!full.startsWith(UI + path.sep)) return false;
  try { return fs.statSync(full).isFile(); } catch (e) { return false; }
}
// The asset store's lookup: one trailing slash off, percent-decoded, empty is the
// main page; then the key, the key with .html, the key with /index.html, the main page.
function lookup(urlPath) {
  let p = urlPath.split('?')[0].split('#')[0];
  if (p.endsWith('/')) p = p.slice(0, -1);
  try { p = decodeURIComponent(p); } catch (e) { /* kept as written */ }
  p = p.replace(/^\//, '');
  if (!p) return 'index.html';
  for (const k of [p, p + '.html', p + '/index.html']) if (exists(k)) return k;
  return 'index.html';
}

function start() {
  const server = http.createServer((req, res) => {
    const rel = lookup(req.url);
    const body = fs.readFileSync(path.join(UI, rel));
    res.writeHead(200, {
      'Content-Type': TYPES[path.extname(rel)] || 'application/octet-stream',
      'Content-Security-Policy': POLICY,
      'Cache-Control': 'no-store',
    });
    res.end(body);
  });
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () => {
    resolve({ server, base: `http://127.0.0.1:${server.address().port}`, close: () => new Promise((r) => server.close(r)) });
  }));
}

module.exports = { start, lookup, POLICY, SITE };
