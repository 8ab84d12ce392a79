'use strict';
// A loopback stand-in of the share service for the viewer's tests: it serves
// the viewer page at /v/<id> (with the frame-ancestors rule of the online
// service's origin, and that origin in the page's setting), the interface's
// files the page loads, and the locked blobs at /blob/<id>. Blobs are made here
// with Node's WebCrypto as the engine makes them: 12 bytes of nonce, then the
// AES-GCM ciphertext with its tag; a document is the gzip of its JSON.
const fs = require('fs');
const http = require('http');
const path = require('path');
const zlib = require('zlib');
const { webcrypto } = require('crypto');

const UI = path.resolve(__dirname, '../../ui');

function newKey() { return Buffer.from(webcrypto.getRandomValues(new Uint8Array(32))); }
async function lock(key, plain, aad) {
  const k = await webcrypto.subtle.importKey('raw', key, { name: 'AES-GCM' }, false, ['encrypt']);
  const iv = webcrypto.getRandomValues(new Uint8Array(12));
  const ct = await webcrypto.subtle.encrypt({ name: 'AES-GCM', iv, additionalData: Buffer.from(aad) }, k, plain);
  return Buffer.concat([Buffer.from(iv), Buffer.from(ct)]);
}
function lockDoc(key, doc, aad = 'vekra-mirror-1') { return lock(key, zlib.gzipSync(Buffer.from(JSON.stringify(doc))), aad); }

// opts: allowed (the origin allowed to frame the page), csp (false: no frame-ancestors header), lang ({code: table}),
// missing (the interface's files it answers 404 for)
function start(opts = {}) {
  const blobs = new Map();
  const server = http.createServer((req, res) => {
    const u = new URL(req.url, 'http://127.0.0.1');
    const m = /^\/blob\/([^/]+)$/.exec(u.pathname);
    if (m) {
      const id = decodeURIComponent(m[1]);
      if (id === 'e500') { res.writeHead(500); return res.end('failed'); }
      const b = blobs.get(id);
      if (!b) { res.writeHead(404); return res.end('no such blob'); }
      res.writeHead(200, { 'Content-Type': 'application/octet-stream', 'Cache-Control': 'no-store' });
      return res.end(b);
    }
    // The interface's own files the page loads (its kit and translation script, the views and their styles), also
    // beside the page (/v/<file>) as the framed page asks for them; a language file from opts.lang when given.
    const f = /^\/(?:v\/)?((?:lang\/)?[a-z0-9-]+\.(js|css|json))$/.exec(u.pathname);
    if (f) {
      const lang = /^lang\/([a-z-]+)\.json$/.exec(f[1]);
      if (lang && opts.lang && opts.lang[lang[1]]) { res.writeHead(200, { 'Content-Type': 'application/json' }); return res.end(JSON.stringify(opts.lang[lang[1]])); }
      const full = path.join(UI, f[1]);
      if (!fs.existsSync(full) || (opts.missing || []).includes(f[1])) { res.writeHead(404); return res.end('not here'); }
      res.writeHead(200, { 'Content-Type': { js: 'application/javascript', css: 'text/css', json: 'application/json' }[f[2]] });
      return res.end(fs.readFileSync(full));
    }
    if (/^\/v\/[^/]+$/.test(u.pathname)) {
      const allowed = opts.allowed || 'https://online.vekra.app';
      let html = fs.readFileSync(path.join(UI, 'viewer.html'), 'utf8');
      html = html.replace(/(<meta name="vekra-host-origin" content=")[^"]*/, `$1${allowed}`);
      const head = { 'Content-Type': 'text/html; charset=utf-8', 'Referrer-Policy': 'no-referrer', 'X-Robots-Tag': 'noindex, nofollow' };
      if (opts.csp !== false) head['Content-Security-Policy'] = `frame-ancestors ${allowed}`;
      res.writeHead(200, head);
      return res.end(html);
    }
    res.writeHead(404); res.end('not here');
  });
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () => {
    const base = `http://127.0.0.1:${server.address().port}`;
    resolve({ base, blobs, close: () => new Promise((r) => server.close(r)) });
  }));
}

module.exports = { start, newKey, lock, lockDoc };
