'use strict';
// Loads interface scripts, as the page does, into one vm context with a stub
// local and session storage, a user agent, and optionally a fixed clock.
const fs = require('fs');
const path = require('path');
const vm = require('vm');

const UI = path.resolve(__dirname, '../../../ui');
// The core's scripts, in the page's order: app.js and the ones that complete it.
const CORE = ['app.js', 'crawl-data.js', 'inspector.js', 'job-runner.js', 'status-bar.js', 'quit-flow.js', 'boot.js'];

class MemoryStorage {
  constructor(init) { this.m = new Map(Object.entries(init || {})); }
  get length() { return this.m.size; }
  key(i) { return [...this.m.keys()][i] ?? null; }
  getItem(k) { return this.m.has(String(k)) ? this.m.get(String(k)) : null; }
  setItem(k, v) { this.m.set(String(k), String(v)); }
  removeItem(k) { this.m.delete(String(k)); }
  clear() { this.m.clear(); }
}

// opts: storage (initial keys), ua, language, now (ms: Date.now and new Date() read the context's __now,
// which a test may move), globals (extra), provide (stand-in modules: { name: object }, published as
// globals and registered with the kit's registry as soon as kit.js has run)
function load(files, opts = {}) {
  const ctx = {
    console, setTimeout, clearTimeout, setInterval, clearInterval, Promise, JSON, Intl, URL,
    localStorage: new MemoryStorage(opts.storage), sessionStorage: new MemoryStorage(),
    navigator: { userAgent: opts.ua || 'Mozilla/5.0 (X11; Linux x86_64)', language: opts.language || 'en-US' },
    ...(opts.globals || {}),
  };
  ctx.window = ctx;
  vm.createContext(ctx);
  if (opts.now !== undefined) {
    ctx.__now = Number(opts.now);
    vm.runInContext(`(function () {
      const Real = Date;
      function D(...a) { if (!new.target) return new Real(globalThis.__now).toString(); return a.length ? new Real(...a) : new Real(globalThis.__now); }
      D.prototype = Real.prototype; D.now = () => globalThis.__now; D.parse = Real.parse; D.UTC = Real.UTC;
      globalThis.Date = D;
    })()`, ctx);
  }
  const provide = opts.provide || {};
  Object.assign(ctx, provide);
  for (const f of files) {
    vm.runInContext(fs.readFileSync(path.join(UI, f), 'utf8'), ctx, { filename: f });
    if (f === 'kit.js') for (const [name, obj] of Object.entries(provide)) ctx.K.provide(name, obj);
  }
  return ctx;
}

module.exports = { load, MemoryStorage, UI, CORE };
