'use strict';
// The shell bridge: the crawl argument order, job routing with early events,
// the current job, the input rule of store and connections, confirm, and the
// limit on early events of an identifier that never gets a handler.
const { test } = require('node:test');
const assert = require('assert');
const fs = require('fs');
const path = require('path');
const { load, UI } = require('./load');

const CONTRACT = JSON.parse(fs.readFileSync(path.join(UI, 'shell-contract.json'), 'utf8')).commands;

function bridge(config, opts = {}) {
  const ctx = load(['kit.js', 'test/fake-shell.js', 'engine.js'], { ...opts, globals: { __VEKRA_FAKE_CONFIG__: { contract: CONTRACT, ...config }, ...(opts.globals || {}) } });
  return ctx;
}
const arr = (a) => Array.from(a);

test('crawl arguments follow the fixed order, each item under its condition', () => {
  const { engine } = bridge({});
  const cases = [
    [{ url: 'https://a.test/', rps: 2 }, ['https://a.test/', '--rps', '2', '--max', '0']],
    [{ url: 'u', rps: 1, max: 500, aiReview: true, dataforseo: 0 }, ['u', '--rps', '1', '--max', '500', '--ai-review']],
    [{ url: 'u', rps: 1, dataforseo: 3, sample: 50, sections: ['/a', '/b'] }, ['u', '--rps', '1', '--max', '0', '--dataforseo', '3', '--sample', '50', '--sections', '/a,/b']],
    [{ url: 'u', rps: 1, render: 'off', sections: [] }, ['u', '--rps', '1', '--max', '0']],
    [{ url: 'u', rps: 1, render: 'auto', syncJira: true, external: true, lighthouse: true }, ['u', '--rps', '1', '--max', '0', '--render', 'auto', '--sync-jira', '--external', '--lighthouse']],
    [{ url: 'u', rps: 1, agent: 'vekrabot', ua: 'X' }, ['u', '--rps', '1', '--max', '0']],
    [{ url: 'u', rps: 1, agent: 'custom', ua: 'Bot/1' }, ['u', '--rps', '1', '--max', '0', '--agent', 'custom', '--ua', 'Bot/1']],
    [{ url: 'u', rps: 1, agent: 'googlebot', ua: 'ignored' }, ['u', '--rps', '1', '--max', '0', '--agent', 'googlebot']],
    [{ url: 'u', rps: 1, chrome: true, fromSitemaps: true, seeds: 's.txt', seedsTitle: true, onlyList: 'l.txt', listTitle: true },
      ['u', '--rps', '1', '--max', '0', '--chrome', '--from-sitemaps', '--seeds', 's.txt', '--seeds-title', '--only-list', 'l.txt', '--list-title']],
    [{ url: 'u', rps: 1, seedsTitle: true, listTitle: true }, ['u', '--rps', '1', '--max', '0']],
    [{ url: 'u', rps: 1, scope: { include: ['/a', '/b'], exclude: ['/x'], maxDepth: 3, skip: ['pdf', 'jpg'], order: 'depth', nopos: ['nav', 'footer'],
      sitemaps: ['https://u/s.xml'], dropParams: true, followNofollow: true, rewrite: ['a=>b'], lower: true, maxUrlLength: 300, maxQuery: 2,
      maxPerFolder: 0, robotsDraft: true, ignoreRobots: true, ownSite: true } },
    ['u', '--rps', '1', '--max', '0', '--include', '/a', '--include', '/b', '--exclude', '/x', '--max-depth', '3', '--skip', 'pdf,jpg', '--order', 'depth',
      '--skip-link-positions', 'nav,footer', '--sitemap', 'https://u/s.xml', '--drop-params', '--follow-nofollow', '--rewrite', 'a=>b', '--lowercase',
      '--max-url-length', '300', '--max-query', '2', '--robots-draft', '--ignore-robots', '--own-site']],
    [{ url: 'u', rps: 1, scope: { order: 'breadth', include: [] }, log: 'access.log', skipGroups: ['images', 'schema'] },
      ['u', '--rps', '1', '--max', '0', '--log', 'access.log', '--skip-groups', 'images,schema']],
  ];
  for (const [o, want] of cases) assert.deepStrictEqual(arr(engine.crawlArgs(o)), want, JSON.stringify(o));
});

test('routing: lines and the end that arrive before run_job answers reach the job in order', async () => {
  const jobs = { crawl: { answerAfter: 30, events: [{ at: 0, line: 'one' }, { at: 5, line: 'two' }, { at: 10, end: { ok: true, result: { run: 'r1' } } }] } };
  const { engine, __VEKRA_FAKE__ } = bridge({ jobs });
  const lines = [];
  let gotId = null;
  const end = await engine.crawl({ url: 'u', rps: 1 }, (l) => lines.push(l), (id) => { gotId = id; throw new Error('ignored'); });
  assert.deepStrictEqual(lines, ['one', 'two']);
  assert.strictEqual(end.ok, true);
  assert.strictEqual(end.result.run, 'r1');
  assert.strictEqual(gotId, end.id);
  assert.strictEqual(engine.current(), null, 'the current job ends with it');
  assert.deepStrictEqual(arr(__VEKRA_FAKE__.calls('run_job')[0].args.args), ['u', '--rps', '1', '--max', '0']);
  assert.strictEqual(__VEKRA_FAKE__.listeners('job-line'), 1);
});

test('routing: two foreground jobs and a background sync; stop without an identifier signals the current job', async () => {
  const jobs = { recheck: { events: [] }, aireview: { events: [] }, sync: { events: [{ at: 0, end: { ok: true } }] } };
  const { engine, __VEKRA_FAKE__: fake } = bridge({ jobs });
  const tick = () => new Promise((r) => setImmediate(r));
  const first = engine.recheck('r', null, ['--only', 'IX-001']);
  await tick();
  const second = engine.aiReview('r');
  await tick();
  assert.deepStrictEqual(arr(fake.calls('run_job')).map((c) => c.args.kind), ['recheck', 'aireview']);
  assert.deepStrictEqual(arr(fake.calls('run_job')[0].args.args), ['r', '--only', 'IX-001']);
  assert.strictEqual(engine.current(), 2);
  await engine.syncCrawl('push', 'r');
  assert.strictEqual(engine.current(), 2, 'a background job never becomes the current job');
  fake.emit('job-end', { id: 1, ok: true, result: null, error: null });
  await first;
  assert.strictEqual(engine.current(), 2, 'the first ending leaves the second current');
  await engine.stop();
  assert.deepStrictEqual(JSON.parse(JSON.stringify(fake.calls('signal_job')[0].args)), { id: 2, action: 'stop' });
  fake.emit('job-end', { id: 2, ok: false, result: null, error: 'Traceback\nno model' });
  const end2 = await second;
  assert.strictEqual(end2.ok, false);
  assert.strictEqual(end2.error, 'Traceback\nno model');
  assert.strictEqual(engine.current(), null);
  await assert.rejects(engine.stop(), (e) => e === 'this job is not running');
});

test('a refused job kind rejects with the shell\'s text and leaves no handler', async () => {
  const { engine } = bridge({ refuseKinds: ['publish'] });
  await assert.rejects(engine.publish('a.test'), (e) => e === 'unknown job: publish');
});

test('store and connections: a missing input is empty, a text unchanged, anything else its JSON text; answers parsed', async () => {
  const { engine, __VEKRA_FAKE__ } = bridge({ store: { 'prefs put': { ok: true }, 'csvfile put': { name: 'a (1).csv' } }, answers: { connections: { ok: 1 }, sites: [] } });
  assert.deepStrictEqual(JSON.parse(JSON.stringify(await engine.store('prefs', 'put', undefined, { version: '1', prefs: { 'vekra-a': '1' } }))), { ok: true });
  await engine.store('csvfile', 'put', 'a.csv', 'URL\n/a\n');
  await engine.store('prefs', 'put');
  await engine.connections('status');
  await engine.connections('key-set', 'openai', '', 'sk-test');
  const calls = arr(__VEKRA_FAKE__.log).filter((c) => c.cmd === 'store' || c.cmd === 'connections').map((c) => JSON.parse(JSON.stringify(c.args)));
  assert.deepStrictEqual(calls, [
    { cmd: 'prefs', action: 'put', arg: '', input: '{"version":"1","prefs":{"vekra-a":"1"}}' },
    { cmd: 'csvfile', action: 'put', arg: 'a.csv', input: 'URL\n/a\n' },
    { cmd: 'prefs', action: 'put', arg: '', input: '' },
    { action: 'status', arg: '', host: '', input: '' },
    { action: 'key-set', arg: 'openai', host: '', input: 'sk-test' },
  ]);
  await assert.rejects(engine.store('nothing', 'here'), (e) => e === 'unknown: nothing here');
  await assert.rejects(engine.store('prefs', 'get'), (e) => /no recorded answer/.test(e), 'an allowed pair without a recorded answer');
  assert.deepStrictEqual(arr(await engine.sites()), []);
});

test('confirm translates its labels, and is true only for the OK label, "Ok" or "Yes"', async () => {
  const tr = { 'Delete this crawl?': 'Supprimer ce crawl ?', Delete: 'Supprimer', Cancel: 'Annuler' };
  const provide = { VekraLang: { tr: (t) => tr[t] || null } };
  for (const [press, want] of [['ok', true], ['cancel', false], ['Yes', true], ['Ok', true], ['Maybe', false]]) {
    const { engine, __VEKRA_FAKE__ } = bridge({ dialog: press }, { provide });
    assert.strictEqual(await engine.confirm('Delete this crawl?', 'Delete'), want, press);
    const d = JSON.parse(JSON.stringify(__VEKRA_FAKE__.calls('dialog.message')[0].args));
    assert.deepStrictEqual(d, { message: 'Supprimer ce crawl ?', title: 'Vekra SEO Platform', kind: 'info', buttons: ['Supprimer', 'Annuler'] });
  }
});

test('early events of an identifier that never gets a handler are dropped once 60 seconds old', async () => {
  const g = bridge({ jobs: { recheck: { events: [{ at: 0, end: { ok: true } }] } } }, { now: 1000000 });
  const { engine } = g;
  await engine.recheck('r'); // sets up the subscriptions
  for (let i = 0; i < 5; i++) g.__VEKRA_FAKE__.emit('job-line', { id: 99, line: 'stale ' + i });
  assert.strictEqual(engine._early()[99].events.length, 5);
  g.__now += 59999;
  g.__VEKRA_FAKE__.emit('job-line', { id: 98, line: 'other' });
  assert.strictEqual(engine._early()[99].events.length, 5, 'kept while under 60 s');
  g.__now += 1;
  g.__VEKRA_FAKE__.emit('job-line', { id: 98, line: 'other again' });
  assert.strictEqual(engine._early()[99], undefined, 'dropped at 60 s with no handler');
  assert.strictEqual(engine._early()[98].events.length, 2);
});

test('questions asked at once whether Chrome is installed start one engine run; a later question starts another', async () => {
  const { engine, __VEKRA_FAKE__: fake } = bridge({ answers: { chrome: { installed: true } } });
  const answers = await Promise.all([engine.chrome(), engine.chrome()]);
  assert.deepStrictEqual(answers.map((a) => a.installed), [true, true]);
  assert.strictEqual(fake.calls('chrome').length, 1);
  assert.strictEqual((await engine.chrome()).installed, true);
  assert.strictEqual(fake.calls('chrome').length, 2);
});

test('while the first screen is drawn, identical store reads asked at once start one engine run, each caller with its own copy; a change of the record or a later read asks again', async () => {
  const { engine, __VEKRA_FAKE__: fake } = bridge({ store: { 'schedule get': { schedules: [{ host: 'a.test' }] }, 'schedule put': { ok: true }, 'crawlsettings get': { speed: 2 } } });
  const runs = (cmd, action) => fake.calls('store').filter((c) => c.args.cmd === cmd && c.args.action === action).length;
  const [a, b, other] = await Promise.all([engine.store('schedule', 'get', '', ''), engine.store('schedule', 'get', '', ''), engine.store('crawlsettings', 'get', '', '')]);
  assert.deepStrictEqual([runs('schedule', 'get'), runs('crawlsettings', 'get')], [1, 1], 'one run for the two schedule reads, another for another record');
  assert.deepStrictEqual(arr(a.schedules).map((s) => s.host), ['a.test']);
  a.schedules.push({ host: 'b.test' });
  assert.strictEqual(b.schedules.length, 1, 'each caller parses its own answer');
  assert.strictEqual(other.speed, 2);
  // A read asked after a change waits for its own answer.
  const first = engine.store('schedule', 'get', '', '');
  const put = engine.store('schedule', 'put', '', { schedules: [] });
  const after = engine.store('schedule', 'get', '', '');
  await Promise.all([first, put, after]);
  assert.strictEqual(runs('schedule', 'get'), 3);
  await engine.store('schedule', 'get', '', '');
  assert.strictEqual(runs('schedule', 'get'), 4, 'a read after the answer starts a new run');
  const [x, y] = await Promise.all([engine.store('schedule', 'get', 'a', ''), engine.store('schedule', 'get', 'b', '')]);
  assert.ok(x && y);
  assert.strictEqual(runs('schedule', 'get'), 6, 'reads of other arguments are not joined');
});
