'use strict';
// Shared set-up of the browser tests: Debian's chromium driven by
// playwright-core, with the quiet flags and HOME/XDG folders in a temporary
// folder; pages served by the test server on 127.0.0.1; every request that is
// not to loopback aborted and recorded; the fake shell installed before the
// page's scripts. A page error or a policy violation fails the test.
const fs = require('fs');
const os = require('os');
const path = require('path');
const assert = require('assert');
const { chromium } = require('playwright-core');
const server = require('../server');

const ROOT = path.resolve(__dirname, '../../..');
const UI = path.join(ROOT, 'ui');
const ARTIFACTS = path.join(ROOT, 'tests/ui/artifacts');
const CONTRACT = JSON.parse(fs.readFileSync(path.join(UI, 'shell-contract.json'), 'utf8'));
const FAKE = fs.readFileSync(path.join(UI, 'test/fake-shell.js'), 'utf8');

const UA = {
  linux: 'Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/156.0.0.0 Safari/537.36',
  windows: 'Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/156.0.0.0 Safari/537.36',
  mac: 'Mozilla/5.0 (Macintosh; Intel Mac OS X 14_5) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/156.0.0.0 Safari/537.36',
};

const QUIET = ['--no-first-run', '--no-default-browser-check', '--disable-background-networking', '--disable-component-update',
  '--component-updater=url-source=http://127.0.0.1:9/cu', '--disable-sync', '--disable-default-apps', '--disable-extensions',
  '--disable-component-extensions-with-background-pages', '--disable-domain-reliability', '--disable-client-side-phishing-detection',
  '--disable-breakpad', '--metrics-recording-only', '--no-pings', '--password-store=basic', '--mute-audio',
  '--disable-features=Translate,OptimizationHints,MediaRouter,DialMediaRouteProvider,CalculateNativeWinOcclusion,InterestFeedContentSuggestions,CertificateTransparencyComponentUpdater,AutofillServerCommunication,PrivacySandboxSettings4,NetworkTimeServiceQuerying',
  '--proxy-server=127.0.0.1:9', '--host-resolver-rules=MAP * ~NOTFOUND , EXCLUDE 127.0.0.1 , EXCLUDE localhost'];

function chromiumPath() {
  for (const dir of String(process.env.PATH || '').split(path.delimiter)) {
    const p = path.join(dir, 'chromium');
    try { fs.accessSync(p, fs.constants.X_OK); return p; } catch (e) { /* next */ }
  }
  throw new Error('chromium is not on PATH: install the Debian package chromium (scripts/deps)');
}

function loopback(url) {
  try { const u = new URL(url); return u.hostname === '127.0.0.1' || u.hostname === 'localhost'; } catch (e) { return false; }
}

async function open() {
  const home = fs.mkdtempSync(path.join(os.tmpdir(), 'vekra-ui-'));
  for (const d of ['config', 'cache', 'data', 'runtime']) fs.mkdirSync(path.join(home, d), { mode: 0o700 });
  const env = { ...process.env, HOME: home, XDG_CONFIG_HOME: path.join(home, 'config'), XDG_CACHE_HOME: path.join(home, 'cache'),
    XDG_DATA_HOME: path.join(home, 'data'), XDG_RUNTIME_DIR: path.join(home, 'runtime') };
  const browser = await chromium.launch({ executablePath: chromiumPath(), args: QUIET, env, headless: true });
  const srv = await server.start();
  return {
    base: srv.base,
    async close() { await browser.close(); await srv.close(); fs.rmSync(home, { recursive: true, force: true }); },
    // A page with the fake shell. opts: config (fake-shell configuration), ua
    // (linux, windows, mac), clock (install the fake clock), drop (script file
    // names left out of index.html), noShell (no injected object), timezoneId
    // (the window's time zone, US Central unless given).
    async page(opts = {}) {
      const context = await browser.newContext({ userAgent: UA[opts.ua || 'linux'], locale: 'en-US', timezoneId: opts.timezoneId || 'America/Chicago',
        viewport: { width: 1440, height: 920 }, colorScheme: opts.colorScheme || 'light' });
      const t = { errors: [], violations: [], outside: [], context };
      await context.route('**', async (route) => {
        const req = route.request();
        if (!loopback(req.url())) {
          t.outside.push({ url: req.url(), method: req.method(), body: req.postData(), headers: req.headers() });
          return route.abort();
        }
        const u = new URL(req.url());
        if (opts.drop && (u.pathname === '/' || u.pathname === '/index.html')) {
          const resp = await route.fetch();
          let html = await resp.text();
          for (const name of opts.drop) html = html.replace(new RegExp(`<script src="${name.replace('.', '\\.')}"></script>\\n?`), '');
          return route.fulfill({ response: resp, body: html });
        }
        return route.continue();
      });
      const page = await context.newPage();
      t.page = page;
      page.on('pageerror', (e) => t.errors.push(String(e && e.stack || e)));
      // A wait that fails names the page's own requests that failed and the
      // address it was on, so a script that never arrived is told apart from
      // a fault of the interface.
      t.failedRequests = [];
      page.on('requestfailed', (r) => { if (loopback(r.url())) t.failedRequests.push(r.url() + ' ' + ((r.failure() && r.failure().errorText) || '')); });
      const waitForFunction = page.waitForFunction.bind(page);
      page.waitForFunction = async (...args) => {
        try {
          return await waitForFunction(...args);
        } catch (e) {
          if (e && typeof e.message === 'string') {
            e.message += `\n(page at ${page.url()}; requests that failed: ${t.failedRequests.length ? t.failedRequests.join(', ') : 'none'})`;
          }
          throw e;
        }
      };
      page.on('console', (m) => {
        if (m.type() === 'error' && /Content Security Policy|Refused to/i.test(m.text())) t.violations.push(m.text());
      });
      if (opts.clock) await page.clock.install({ time: opts.clockAt || new Date('2026-10-27T13:33:00-05:00') });
      await page.addInitScript(() => {
        window.__violations = [];
        document.addEventListener('securitypolicyviolation', (e) => window.__violations.push(e.violatedDirective + ' ' + e.blockedURI));
      });
      if (!opts.noShell) {
        const config = { contract: CONTRACT.commands, ...(opts.config || {}) };
        await page.addInitScript((c) => { window.__VEKRA_FAKE_CONFIG__ = c; }, config);
        await page.addInitScript({ content: FAKE });
      }
      if (opts.storage) await page.addInitScript((s) => { if (!sessionStorage.getItem('__seeded')) { sessionStorage.setItem('__seeded', '1'); for (const k in s) localStorage.setItem(k, s[k]); } }, opts.storage);
      // Another window of the same program: a page of this context with its own fake shell (label from its path).
      t.window = async (path) => {
        const other = await context.newPage();
        other.on('pageerror', (e) => t.errors.push(String(e && e.stack || e)));
        await other.addInitScript((c) => { window.__VEKRA_FAKE_CONFIG__ = c; }, { contract: CONTRACT.commands, ...(opts.config || {}) });
        await other.addInitScript({ content: FAKE });
        if (path) await other.goto(srv.base + path);
        return other;
      };
      t.clean = async () => {
        let v = [];
        try { v = await page.evaluate(() => window.__violations || []); } catch (e) { v = []; }
        let refused = [];
        try { refused = await page.evaluate(() => (window.__VEKRA_FAKE__ ? window.__VEKRA_FAKE__.refused() : [])); } catch (e) { refused = []; }
        assert.deepStrictEqual(t.errors, [], 'page errors');
        assert.deepStrictEqual(refused, [], 'calls the shell does not allow');
        assert.deepStrictEqual(t.violations.concat(v), [], 'policy violations');
        await context.close();
      };
      return t;
    },
  };
}

// Recorded engine answers and job transcripts, in ui/test/fixtures/<name>.json.
function fixture(name) { return JSON.parse(fs.readFileSync(path.join(UI, 'test/fixtures', name + '.json'), 'utf8')); }
const SITES = fixture('sites');

// A picture kept for people to look at, not a check: on a busy machine it takes as long as it takes.
function shot(page, name) {
  fs.mkdirSync(ARTIFACTS, { recursive: true });
  return page.screenshot({ path: path.join(ARTIFACTS, name + '.png'), timeout: 0 });
}

module.exports = { open, UA, SITES, CONTRACT, ROOT, UI, shot, loopback, fixture };
