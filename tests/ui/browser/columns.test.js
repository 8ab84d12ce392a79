'use strict';
// The data-source columns of All URLs: each Search Console and Analytics
// figure carries what it counts as its tooltip.
const { test, before, after } = require('node:test');
const assert = require('assert');
const h = require('./harness');

let B;
before(async () => { B = await h.open(); });
after(async () => { if (B) await B.close(); });

test('the Search Console and Analytics columns: the figure and its tooltip', async () => {
  const t = await B.page({ config: { answers: { sites: h.SITES }, store: { 'prefs get': { prefs: {} }, 'schedule get': { schedules: [] } } } });
  await t.page.goto(B.base + '/');
  await t.page.waitForFunction(() => window.App && App.loaded && typeof cellHtml === 'function' && COL.ga_views);
  const cases = [
    ['g_queries', 1234, '1,234', 'Searches this URL appeared for (Google Search Console, its anonymized searches left out)'],
    ['ga_sessions', 56, '56', 'Sessions from Organic Search landing on this URL (Google Analytics 4)'],
    ['ga_engrate', 0.634, '63%', 'Engaged organic sessions / organic sessions (Google Analytics 4)'],
    ['ga_keyev', 7, '7', 'Key events in organic sessions landing on this URL (Google Analytics 4)'],
    ['ga_views', 9000, '9,000', 'Page views of this URL from every channel (Google Analytics 4)'],
  ];
  for (const [key, value, text, tip] of cases) {
    const got = await t.page.evaluate(([k, v]) => { const d = document.createElement('div'); d.innerHTML = cellHtml(k, { url: 'https://example.com/', [k]: v }); const s = d.querySelector('[title]'); return [d.textContent, s && s.getAttribute('title')]; }, [key, value]);
    assert.deepStrictEqual(got, [text, tip], key);
  }
  const ai = await t.page.evaluate(() => { const d = document.createElement('div'); d.innerHTML = cellHtml('ga_ai', { ga_ai: 3 }); return d.querySelector('[title]').getAttribute('title'); });
  assert.match(ai, /ChatGPT, Perplexity, Copilot, Gemini, Claude/);
  await t.clean();
});
