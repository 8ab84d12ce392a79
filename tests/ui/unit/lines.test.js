'use strict';
// The live crawl record and the reading of a crawl job's lines, as the core
// script does it without a page: record fields and the redraws each line asks for.
const { test } = require('node:test');
const assert = require('assert');
const { load, CORE } = require('./load');

const g = load(['kit.js', 'engine.js', ...CORE]);
const T = 1_800_000_000_000;
function rec(o) { return g.newLive({ url: 'https://www.example.com/', now: T, ...(o || {}) }); }
function read(r, line, o) { return JSON.parse(JSON.stringify(g.readLine(r, line, { now: T + 1000, current: true, ...(o || {}) }))); }
function pick(o, keys) { const out = {}; for (const k of keys) out[k] = o[k]; return JSON.parse(JSON.stringify(out)); }

test('a new record and a resume record start with the stored counts', () => {
  const r = rec();
  assert.deepStrictEqual(pick(r, ['fetched', 'queued', 'found', 'phase', 'kind', 'run', 'agent', 'asked']),
    { fetched: 0, queued: 1, found: 1, phase: 'Crawling', kind: 'crawl', run: '', agent: 'VekraBot', asked: 3 });
  const s = rec({ kind: 'resume', run: 'example.com-1', urls: 420 });
  assert.deepStrictEqual(pick(s, ['fetched', 'found', 'resumed', 'run']), { fetched: 420, found: 420, resumed: 'example.com-1', run: 'example.com-1' });
});

test('each tag sets its fields and asks for its redraws', () => {
  const cases = [
    ['@RUN example.com-20261027-1333', { run: 'example.com-20261027-1333' }, { started: true, share: true }],
    ['@RUN\texample.com-r2 ', { run: 'example.com-r2' }, { started: true, share: true }],
    ['@RUNNING x', { run: '' }, {}],
    ['@Q\t12\t30\t42', { fetched: 12, queued: 30, found: 42, kq: undefined }, { status: true, live: true }],
    ['@Q\t12\t30\t42\t10\t20\t2\t10', { kq: { pd: 10, pq: 20, rd: 2, rq: 10 } }, { status: true, live: true }],
    ['@Q\t12\t30\t42\t10\t20\t2\t10\t4\t1', { kq: { pd: 10, pq: 20, rd: 2, rq: 10, sd: 4, sq: 1 } }, { status: true, live: true }],
    ['@EXT\t3\t9', { ext: { done: 3, total: 9 } }, { status: true }],
    ['@STOPPED\tchecks', { stopping: true, stoppedAt: 'checks' }, { buttons: true, status: true }],
    ['@STOPPED', { stopping: true, stoppedAt: '' }, { buttons: true, status: true }],
    ['@SKIPPED\trendering', { lastSaid: 'Skipped: rendering' }, { status: true }],
    ['@FILES\t1234', { files: 1234, lastSaid: 'Every page found is fetched. Now the 1,234 resources they use (images, CSS, JavaScript, PDFs). Stop can skip them.' }, { buttons: true, status: true }],
    ['@FILES\t1', { files: 1, lastSaid: 'Every page found is fetched. Now the 1 resource they use (images, CSS, JavaScript, PDFs). Stop can skip them.' }, { buttons: true, status: true }],
    ['@SAVE\tledger\t2', { save: { step: 'ledger', done: 2, of: 0 }, lastSaid: 'Writing the crawl summary' }, { status: true, save: true }],
    ['@SAVE\twhatever\t1\t2', { save: { step: 'whatever', done: 1, of: 2 }, lastSaid: '' }, { status: true, save: true }],
    ['@PHASE\tSitemaps\tReading 3 files', { phase: 'Crawling', lastSaid: 'Reading 3 files' }, { status: true }],
    ['@PHASE\tRendering\tIn Chrome', { phase: 'Rendering', phaseAt: T + 1000, lastSaid: 'In Chrome' }, { buttons: true, status: true, live: 'now' }],
    ['@CMP example.com-20261001 ', { cmp: 'example.com-20261001', nocmp: '' }, {}],
    ['@NOCMP', { cmp: '', nocmp: 'other' }, {}],
    ['@NOCMP\tsample', { cmp: '', nocmp: 'sample' }, {}],
    ['@CHG\t5\t2', { changed: 5, added: 2 }, {}],
    ['@RATE\t1.5\treturned 429, wait 30 seconds', { rps: 1.5, rateWhy: 'returned 429, wait 30 seconds', rates: [{ rps: 1.5, why: 'returned 429, wait 30 seconds', at: T + 1000 }] }, { status: true }],
    ['@OFFLINE\t0', { offline: { since: T + 1000 } }, { status: true }],
    ['@OFFLINE\t30', { offline: { since: T + 1000 - 30000 } }, { status: true }],
    ['@WAIT\t403\t600\t2\t6', { wait: { status: 403, secs: 120, n: 2, of: 6, at: T + 1000 } }, { status: true }],
    ['@WAIT\t0\t\t3\t5', { wait: { status: 0, secs: '', n: 3, of: 5, at: T + 1000 } }, { status: true }],
    ['@DIFF\thttps://www.example.com/a\ttitle\tOld\tNew', { diffs: [{ url: 'https://www.example.com/a', rule: 'title', before: 'Old', after: 'New', at: T + 1000 }] }, {}],
    ['@KEPT\t300', { kept: 300, fetched: 300 }, { status: true, live: true }],
    ['@ACCT\t{"total":1}', {}, { acct: true }],
    ['@GROW\t{"new":1}', {}, { grow: true }],
    ['@STAGE\tlinks\trunning', {}, { grow: true }],
    ['@SOMETHING\tnew', {}, {}],
    ['plain words from the crawler', { lastSaid: 'plain words from the crawler' }, {}],
  ];
  for (const [line, fields, fx] of cases) {
    const r = rec();
    const got = read(r, line);
    assert.deepStrictEqual(got, fx, line);
    assert.deepStrictEqual(pick(r, Object.keys(fields)), JSON.parse(JSON.stringify(fields)), line);
    assert.strictEqual(r.lineAt, T + 1000, line);
  }
});

test('step lines name the phase by their numbering', () => {
  const cases = [['STEP 1/4 crawling', 'Crawling', 4], ['STEP 2/4 rendering', 'Rendering', 4], ['STEP 2/3 the checks', 'Checks', 3],
    ['STEP 3/3 tickets', 'Tickets', 3], ['STEP 3/5 more checks', 'Checks', 5], ['STEP x/4', 'Crawling', undefined]];
  for (const [line, phase, steps] of cases) {
    const r = rec();
    r.lastSaid = 'before';
    const fx = read(r, line);
    assert.strictEqual(r.phase, phase, line);
    assert.strictEqual(r.steps, steps, line);
    const moved = phase !== 'Crawling';
    assert.strictEqual(r.lastSaid, moved ? '' : 'before', line);
    assert.deepStrictEqual(fx, moved ? { buttons: true, status: true, live: 'now' } : {}, line);
  }
});

test('URL lines make rows; statuses that are words stay words; ticks are capped', () => {
  const r = rec();
  r.stages = { sitemaps: { state: 'run' } };
  const fx = read(r, '@URL\t200\ttext/html; charset=utf-8\t120\t5120\t1\thttps://www.example.com/a\tA <b>title</b>\ttitle;h1\tjavascript');
  assert.deepStrictEqual(fx.row, { url: 'https://www.example.com/a', status: 200, content_type: 'text/html; charset=utf-8', ms: 120, size: 5120, depth: 1,
    title: 'A <b>title</b>', chg: 'title;h1', render_need: 'javascript', sm: true });
  read(r, '@URL\ttimeout\t\t\t\t3\thttps://www.example.com/slow');
  assert.deepStrictEqual(pick(r.rows[1], ['status', 'ms', 'size', 'depth', 'title', 'chg', 'render_need', 'sm']),
    { status: 'timeout', ms: '', size: '', depth: 3, title: '', chg: '', render_need: '', sm: false });
  assert.strictEqual(r.maxDepth, 1, 'only HTML rows count for the deepest page');
  read(r, '@URL\t200\ttext/html\t1\t1\t7\thttps://www.example.com/deep');
  assert.strictEqual(r.maxDepth, 7);
  for (let i = 0; i < 598; i++) read(r, '@URL\t200\ttext/css\t1\t1\t1\thttps://www.example.com/s' + i + '.css');
  assert.strictEqual(r.ticks.length, 301, '601 ticks drop the oldest 300');
  assert.strictEqual(r.rows.length, 601, 'rows are kept');
  assert.strictEqual(r.urlAt, T + 1000);
});

test('check progress merges key by key; bad JSON changes nothing', () => {
  const r = rec();
  read(r, '@CHK\t{"st":"prep","prep":[0,15],"order":["a","b"]}');
  read(r, '@CHK\t{"st":"pages","p":[10,40]}');
  assert.deepStrictEqual(JSON.parse(JSON.stringify(r.chk)), { st: 'pages', prep: [0, 15], order: ['a', 'b'], p: [10, 40] });
  for (const bad of ['@CHK\t{"st":', '@CHK\t[1,2]', '@CHK\t"x"', '@CHK']) assert.deepStrictEqual(read(r, bad), {}, bad);
  assert.strictEqual(r.chk.st, 'pages');
});

test('notes are kept once per text; a second stop replaces where it stopped; offline clears', () => {
  const r = rec();
  assert.deepStrictEqual(read(r, '@NOTE\tsitemap\tNo XML Sitemap'), { status: true, live: 'now' });
  assert.deepStrictEqual(read(r, '@NOTE\tother\tNo XML Sitemap'), {});
  assert.strictEqual(r.notes.length, 1);
  read(r, '@STOPPED\tstarting');
  read(r, '@STOPPED\tchecks');
  assert.deepStrictEqual([r.stopping, r.stoppedAt], [true, 'checks']);
  read(r, '@OFFLINE\t0');
  read(r, '@OFFLINE\t-1');
  assert.strictEqual(r.offline, null);
  r.fetched = 500;
  read(r, '@KEPT\t200');
  assert.strictEqual(r.fetched, 500, 'kept never lowers the fetched count');
});

test('a human verification toasts only for a crawl in the background; a stuck step toasts always', () => {
  const r = rec();
  assert.deepStrictEqual(read(r, '@HUMAN\t{"host":"www.example.com","wait":300}'), {});
  const bg = read(r, '@HUMAN\t{"host":"www.example.com","wait":300}', { current: false });
  assert.deepStrictEqual(bg, { toast: { text: 'example.com shows a human verification. Solve it in the Chrome window, then the crawl continues.', ms: 15000, tone: 'bad', open: true } });
  assert.deepStrictEqual(read(r, '@HUMAN-END\tsolved', { current: false }), {});
  const st = read(r, '@STALL\trendering\t15\tpage 3 of 9');
  assert.deepStrictEqual(st.toast.text, 'Vekra ended a stuck step on example.com. Nothing moved for 15 minutes; what it did is kept and the crawl goes on.');
  assert.deepStrictEqual(JSON.parse(JSON.stringify(r.stall)), { step: 'rendering', minutes: 15, last: 'page 3 of 9' });
});

test('siteKey reduces an address or host to its site', () => {
  const cases = [['https://www.Example.com/blog/', 'example.com'], ['http://example.com:80/x?y', 'example.com'], ['example.com:443', 'example.com'],
    [' WWW.shop.example.org#top ', 'shop.example.org'], ['http://127.0.0.1:8080/', '127.0.0.1:8080'], ['', ''], [null, '']];
  for (const [text, want] of cases) assert.strictEqual(g.siteKey(text), want, String(text));
});

test('the log keeps at most 3000 lines, dropping the oldest 1000 at once', () => {
  const list = [];
  for (let i = 0; i < 3001; i++) g.logPush(list, 'line ' + i);
  assert.strictEqual(list.length, 2001);
  assert.strictEqual(list[0], 'line 1000');
});

test('the check progress of a runner job: preparing, URLs left, the site-wide checks, writing the flags', () => {
  const cases = [
    [{ st: 'prep', prep: [3, 15] }, { figure: '', words: 'Preparing the checks', small: '3 / 15 parts ready' }],
    [{ st: 'pages', p: [250, 1000] }, { figure: '750', words: 'URLs left to check', small: '250 / 1,000 URLs checked · 25%' }],
    [{ st: 'pages', p: [999, 1000] }, { figure: '1', words: 'URL left to check', small: '999 / 1,000 URLs checked · 99%' }],
    [{ st: 'site', p: [1000, 1000] }, { figure: '', words: 'Every URL read: now the site-wide checks', small: '1,000 / 1,000 URLs checked · 100%' }],
    [{ st: 'done' }, { figure: '', words: 'Writing the flags', small: '' }],
  ];
  for (const [chk, want] of cases) {
    const f = g.jobChecks(chk);
    assert.deepStrictEqual({ figure: f.figure, words: f.words, small: f.small }, want, JSON.stringify(chk));
  }
});
