'use strict';
// Screenshots of every tool, with data and on an empty crawl, light and dark;
// each draws without a page error, asks only what the shell allows and
// requests nothing outside.
const { test, before, after } = require('node:test');
const assert = require('assert');
const h = require('./harness');

let B;
before(async () => { B = await h.open(); });
after(async () => { if (B) await B.close(); });

const RUN = 'example.com-20261027-1100';
const LINKS = h.fixture('tools-links'), ROBOTS = h.fixture('robots');
const EMPTY = { ...h.fixture('crawl-data-empty'), pages: [], findings: [], checks: [] };
const SECTIONS = ['structure', 'search', 'robots', 'map', 'migrate', 'external', 'linkops', 'backlinks', 'prompts', 'compare'];
function config(empty) {
  return {
    answers: { sites: h.fixture('audit-sites'), crawl_data: empty ? EMPTY : h.fixture('crawl-data'), connections: { keys: {} } },
    store: { 'issuediff get': h.fixture('issuediff'), 'prefs get': { prefs: {} }, 'prefs put': { ok: true }, 'companion send': { ok: true }, 'schedule get': { schedules: [] },
      'extract get': { extractors: [] }, 'robots get': empty ? { ...ROBOTS.get, live: 'unavailable' } : ROBOTS.get, 'robots explain': ROBOTS.explain,
      'graph get': empty ? { nodes: [], total: 0, shown: 0 } : { nodes: [['https://www.example.com/', 0, 200, 'html', 3, null, ''], ['https://www.example.com/a', 1, 200, 'html', 1, 0, '']], total: 2, shown: 2 },
      'external get': empty ? { total: 0 } : LINKS.external, 'aiprompts get': { prompts: [] }, 'aiprompts models': { prompts: [], models: { ollama: { ok: true, models: ['llama3'] } } } },
  };
}
for (const scheme of ['light', 'dark']) {
  for (const empty of [false, true]) {
    test(`every tool ${empty ? 'on an empty crawl' : 'with data'}, ${scheme}`, async () => {
      const t = await B.page({ colorScheme: scheme, config: config(empty) });
      await t.page.goto(B.base + '/');
      await t.page.waitForFunction(() => App.loaded);
      await t.page.evaluate((r) => loadCrawl(r), RUN);
      await t.page.waitForFunction(() => App.data);
      for (const sec of SECTIONS) {
        await t.page.evaluate((s) => VekraShell.go(s), sec);
        await t.page.waitForFunction(() => !document.querySelector('#grid .kbusy'), null, { timeout: 10000 }).catch(() => null);
        const text = await t.page.evaluate(() => document.getElementById('grid').innerText);
        assert.ok(text.trim().length > 20, sec + ' draws something');
        await h.shot(t.page, `tool-${sec}-${empty ? 'empty' : 'data'}-${scheme}`);
      }
      assert.deepStrictEqual(t.outside, []);
      await t.clean();
    });
  }
}
