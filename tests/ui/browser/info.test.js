'use strict';
// The explanation table: the entries whose texts state a limit the screens
// implement, read in the page as the screens read them.
const { test, before, after } = require('node:test');
const assert = require('assert');
const h = require('./harness');

let B;
before(async () => { B = await h.open(); });
after(async () => { if (B) await B.close(); });

const ENTRIES = {
  tsDepth: ['Crawl Depth', 'HTML pages with status code 200 by their number of links from the start URL, on the shortest path. Green up to 3, orange from 4 to 10, red past 10. Select a bar to list them.'],
  rnGShare: ['Share in the HTML', 'In the HTML against the HTML pages of the group. Green from 90%, orange from 50%, red below.'],
  cpaRel: ['Relative Gap', 'The gap against this property\'s own value: 100% means the competitor has none where this property has some. The list is sorted on it, so metrics in different units compare. Red from 50%, orange below.'],
  cpPick: ['Crawl of Each Competitor', 'A primary competitor with a crawl from the last 30 days keeps it; the others are crawled up to the limit set below (750 URLs unless changed): Vekra reads the XML Sitemaps of each first and crawls it in full when they fit in the limit, else as a sample, 5 URLs per page group. Secondary competitors are never crawled.'],
  wzImages: ['Images per HTML Page', 'How many images each HTML page read now uses, on average. Orange from 3 on: images then make most of the URLs, and leaving them out in Resources makes the crawl much smaller.'],
  trRule: ['Line That Blocks It', 'The line of robots.txt that decides for this URL: the longest matching rule of the crawler\'s group, Allow winning a tie (RFC 9309).'],
  gateChecks: ['Checks That Need It', 'The checks that read this service. If the crawl starts without it, they say Not run on this crawl, with the reason, and run on the next crawl once it is connected. Every other check runs.'],
  csSpeed: ['Speed', 'At most. When response times double, or the server returns 429 or 503, Vekra halves its speed and honors any Retry-After; after 20 fast responses in a row it speeds back up. It never goes under 0.5 URL/s. Above 3 URL/s requires confirming that the site is yours.'],
};

test('the entries that state limits: each title and text as the screens show them, and a kit button for each', async () => {
  const t = await B.page({ config: { answers: { sites: [] }, store: { 'prefs get': { prefs: {} }, 'prefs put': { ok: true } } } });
  await t.page.goto(B.base + '/');
  await t.page.waitForFunction(() => window.VekraInfo && window.App);
  const got = await t.page.evaluate((keys) => Object.fromEntries(keys.map((k) => { const e = VekraInfo.get(k); return [k, e ? [e.title !== undefined ? e.title : e[0], e.text !== undefined ? e.text : e[1]] : null]; })), Object.keys(ENTRIES));
  assert.deepStrictEqual(got, ENTRIES);
  const buttons = await t.page.evaluate((keys) => keys.map((k) => K.info(k)), Object.keys(ENTRIES));
  buttons.forEach((b, i) => assert.match(b, new RegExp('data-info="' + Object.keys(ENTRIES)[i] + '"')));
  // Drawn closed, with its label; the inline form too.
  const attrs = await t.page.evaluate(() => [K.info('csSpeed'), K.info('csSpeed', true)].map((html) => {
    const el = document.createElement('div'); el.innerHTML = html;
    const b = el.firstChild; return [b.tagName, b.getAttribute('aria-expanded'), b.getAttribute('aria-label')];
  }));
  assert.deepStrictEqual(attrs, [['BUTTON', 'false', 'About Speed'], ['SPAN', 'false', 'About Speed']]);
  await t.clean();
});
