'use strict';
// Figures that more than one screen shows, counted once: the sidebar's running
// count against the In Progress screen and the status bar, the Overview's
// change pills against the crawls' own counts, tickets as open tickets, and
// the page groups, links and limits each screen names.
const { test, before, after } = require('node:test');
const assert = require('assert');
const h = require('./harness');

let B;
before(async () => { B = await h.open(); });
after(async () => { if (B) await B.close(); });

const T0 = Date.parse('2026-10-27T09:00:00-05:00') / 1000;
const STORE = { 'prefs get': { prefs: {}, backups: [] }, 'prefs put': { ok: true }, 'schedule get': { schedules: [], running: [] },
  'crawlsettings get': { properties: {} } };
const sideCount = (t) => t.page.evaluate(() => { const e = document.querySelector('#nav [data-sec="progress"] .ncount'); return e ? e.textContent.trim() : ''; });

test('In Progress: a crawl the list says runs counts in the sidebar only when the slots say it runs, as on the screen', async () => {
  const rec = { host: 'docs.example', run: 'docs.example-20261026-0900', started_at: T0 - 86400, state: 'running', kind: 'crawl', urls: 551, html200: 500, findings: 10, checks: 300 };
  const cases = [
    { name: 'no process runs it', running: [], side: '', screen: /0\s*Tasks Running Now/, status: 'Idle' },
    { name: 'a scheduled crawl runs it', running: [{ run: rec.run, host: 'docs.example', by: 'scheduler' }], side: '1', screen: /1\s*Task Running Now/ },
  ];
  for (const c of cases) {
    const t = await B.page({ config: { answers: { sites: [{ host: 'docs.example', crawls: [rec] }], projects: { folders: [] } },
      store: { ...STORE, 'slots get': { at_once: 2, running: c.running, free_mb: null } } } });
    // Every value the badge takes from the first drawing of the sidebar on.
    await t.page.addInitScript(() => {
      window.__badges = [];
      new MutationObserver(() => {
        const e = document.querySelector('#nav [data-sec="progress"]');
        if (!e) return;
        const v = e.querySelector('.ncount') ? e.querySelector('.ncount').textContent.trim() : '';
        if (window.__badges[window.__badges.length - 1] !== v) window.__badges.push(v);
      }).observe(document, { childList: true, subtree: true, characterData: true });
    });
    await t.page.goto(B.base + '/');
    await t.page.waitForFunction(() => window.App && App.loaded && App.slotsAt > 0);
    await t.page.waitForFunction((want) => { const e = document.querySelector('#nav [data-sec="progress"]'); return e && (e.querySelector('.ncount') ? e.querySelector('.ncount').textContent.trim() : '') === want; }, c.side);
    if (!c.side) assert.deepStrictEqual((await t.page.evaluate(() => window.__badges)).filter(Boolean), [], c.name + ': the badge never counted it');
    if (c.status) assert.strictEqual(await t.page.textContent('#st-mode'), c.status, c.name);
    await t.page.evaluate(() => VekraShell.go('progress'));
    await t.page.waitForSelector('.progress');
    assert.match(await t.page.textContent('.progress'), c.screen, c.name);
    assert.strictEqual(await sideCount(t), c.side, c.name + ': the sidebar after the screen');
    await t.clean();
  }
});

// The answers the desktop program gave at a crawl's end, in their order: the slots read while the crawl ran
// name it (its own window started it), the job ends, the crawl list says done, and a slots answer read
// just after the end may still name it while the last processes of its group close.
test('In Progress at a crawl\'s end: the sidebar, its spinner, the screen and the status bar say the same at every moment', async () => {
  const RUN1 = 'example.com-20261027-1333', HOST = 'www.example.com';
  const cases = [
    { name: 'the slots read while it ran still name it', later: false, side: '', screen: /0\s*Tasks Running Now/, slots: /0 \/ 2\s*Crawl Slots in Use/, status: 'Idle' },
    { name: 'a later job of the same run runs elsewhere', later: true, side: '1', screen: /1\s*Task Running Now/, slots: /1 \/ 2\s*Crawl Slots in Use/, status: '' },
  ];
  for (const c of cases) {
    const events = [{ at: 10, line: '@RUN\t' + RUN1 }, { at: 20, line: '@STEP crawl 1/4 Fetching' }, { at: 5000, end: { ok: true, result: { run: RUN1, urls: 4 } } }];
    const t = await B.page({ config: { answers: { sites: [], projects: { folders: [] } }, store: { ...STORE, 'slots get': { at_once: 2, running: [], free_mb: null }, 'companion send': { ok: true } },
      jobs: { crawl: { answerAfter: 0, events } } }, clock: true });
    await t.page.goto(B.base + '/');
    await t.page.waitForFunction(() => App.loaded);
    await t.page.evaluate(() => { VekraWizard.opts = { url: 'https://www.example.com/', rps: 2, max: 20 }; launchCrawl({}); });
    await t.page.clock.runFor(100);
    assert.strictEqual(await t.page.evaluate(() => App.live && App.live.run), RUN1);
    // The slots answer of the running crawl, and what the engine answers from now on.
    await t.page.evaluate(([run, host]) => {
      const slot = { run, host, by: 'window', kind: 'crawl', started: Date.now() / 1000 - 1 };
      const cfg = window.__VEKRA_FAKE_CONFIG__;
      cfg.store['slots get'] = { at_once: 2, running: [slot], free_mb: null };
      cfg.answers.sites = [{ host: 'example.com', crawls: [{ host: 'example.com', run, state: 'done', kind: 'crawl', started_at: Date.now() / 1000 - 5, urls: 4 }] }];
      return VekraQueue.refreshSlots();
    }, [RUN1, HOST]);
    assert.strictEqual(await sideCount(t), '1', c.name + ': the crawl runs');
    // From here on, every pair of sidebar badge and status word that the page shows.
    await t.page.evaluate(() => {
      window.__pairs = [];
      const note = () => {
        const b = document.querySelector('#nav [data-sec="progress"] .ncount');
        const pair = [b ? b.textContent.trim() + (b.querySelector('.kspin') ? '+spin' : '') : '', document.getElementById('st-mode').textContent, App.lives.length];
        const last = window.__pairs[window.__pairs.length - 1];
        if (!last || last.join('|') !== pair.join('|')) window.__pairs.push(pair);
      };
      new MutationObserver(note).observe(document.body, { childList: true, subtree: true, characterData: true });
    });
    await t.page.clock.runFor(5000);
    await t.page.waitForFunction(() => App.lives.length === 0 && App.run);
    await t.page.clock.runFor(2000);
    if (c.later) {
      // Another job of that run, started after this window's job ended (a resume from the command line).
      await t.page.evaluate(([run, host]) => {
        window.__VEKRA_FAKE_CONFIG__.store['slots get'] = { at_once: 2, running: [{ run, host, by: 'cli', kind: 'resume', started: Date.now() / 1000 }], free_mb: null };
        return VekraQueue.refreshSlots();
      }, [RUN1, HOST]);
    }
    await t.page.clock.runFor(100);
    const pairs = await t.page.evaluate(() => window.__pairs.filter((p) => p[2] === 0));
    assert.ok(pairs.length > 0, c.name + ': the end was drawn');
    const wrong = pairs.filter((p) => (p[0] === '') !== (p[1] === 'Idle'));
    if (!c.later) assert.deepStrictEqual(wrong, [], c.name + ': the sidebar and the status bar disagreed after the end');
    const fin = pairs[pairs.length - 1];
    assert.deepStrictEqual([fin[0], fin[1]], [c.side ? c.side + '+spin' : '', c.status], c.name + ': sidebar and status bar');
    await t.page.evaluate(() => VekraShell.go('progress'));
    await t.page.waitForSelector('.progress');
    assert.match(await t.page.textContent('.progress'), c.screen, c.name);
    assert.match(await t.page.textContent('.pg-strip'), c.slots, c.name);
    assert.strictEqual(await sideCount(t), c.side, c.name + ': the sidebar beside the screen');
    await t.clean();
  }
});

// ---- the Overview of a recorded crawl, with variations of its document
const RUN = 'example.com-20261027-1100';
const EX = 'https://www.example.com';
function crawlConfig(data, store = {}) {
  return {
    answers: { sites: h.fixture('audit-sites'), crawl_data: { $by: 'run', values: { [RUN]: data } }, page_data: { $by: 'url', values: h.fixture('page-data') },
      export_crawl: { places: [{ id: 'downloads', name: 'Downloads', path: '/home/ann/Downloads' }] } },
    store: { 'issuediff get': h.fixture('issuediff'), 'pagefacts get': {}, 'prefs get': { prefs: {} }, 'prefs put': { ok: true }, 'cloudflare status': { set: false },
      'companion send': { ok: true }, 'crawlsettings get': { properties: {} }, ...store },
  };
}
async function overview(data, store, section) {
  const t = await B.page({ config: crawlConfig(data, store) });
  await t.page.goto(B.base + '/');
  await t.page.waitForFunction(() => App.loaded);
  await t.page.evaluate(([r, s]) => { loadCrawl(r); VekraShell.go(s); }, [RUN, section || 'overview']);
  await t.page.waitForFunction((r) => App.data && App.run === r, RUN);
  return t;
}

test('Page groups are named by the example the engine chose, and the label stands apart from its top check', async () => {
  const data = h.fixture('crawl-data');
  // One skeleton for the home page and the blog posts (the home page first), another for the static pages.
  // The engine names the first group by a blog post, the address most of its pages share.
  for (const p of data.pages) {
    if (p.group === 'home' || p.group === 'single-post') p.group = 't-1a2b3c4d';
    else if (p.group === 'page') p.group = 't-5e6f7a8b';
  }
  data.templates = [{ name: 't-1a2b3c4d', pages: 9, example: EX + '/blog/post-1' }, { name: 't-5e6f7a8b', pages: 8, example: EX + '/about' },
    { name: 'category', pages: 3, example: EX + '/category/tools' }, { name: 'tag', pages: 1, example: EX + '/tag/soil' }];
  for (const tk of data.tickets) if (tk.template === 'page') tk.template = 't-5e6f7a8b';
  const t = await overview(data);
  await t.page.waitForSelector('[data-card="ov-groups"] tbody tr');
  const rows = await t.page.$$eval('[data-card="ov-groups"] tbody tr', (els) => els.map((e) => [e.querySelector('.oglabel').textContent, e.cells[1].textContent]));
  assert.deepStrictEqual(rows, [['/blog/…', '9'], ['/about', '8'], ['Category Pages', '3'], ['Tag pages', '1']], 'the 9 pages of the first group are blog posts after the home page');
  const labelBox = await t.page.$eval('[data-card="ov-groups"] tbody tr:nth-child(2) td', (td) => {
    const a = td.querySelector('.oglabel').getBoundingClientRect(), b = td.querySelector('.ogtop').getBoundingClientRect();
    return { below: b.top >= a.bottom - 1, top: td.querySelector('.ogtop').textContent };
  });
  assert.ok(labelBox.below, 'the top check (' + labelBox.top + ') is on its own line under the label');
  // A row opens All URLs on the pages of that group.
  await t.page.click('[data-card="ov-groups"] tbody tr:first-child');
  await t.page.waitForFunction(() => App.section === 'urls');
  await t.clean();
});

// Page groups are read after the checks: a crawl whose job was killed before its checks ran to their
// end has its HTML pages and no groups yet, which is not a crawl without HTML pages.
test('Page groups of a crawl whose checks did not run to their end are said to come with the checks; a crawl without HTML pages says none were fetched', async () => {
  const cases = [
    { name: 'checks killed', keep: true, says: 'No page groups yet: they are read once the checks have run to their end on this crawl.' },
    { name: 'no HTML page', keep: false, says: 'No page groups: no HTML pages fetched.' },
  ];
  for (const c of cases) {
    const data = h.fixture('crawl-data');
    data.templates = [];
    for (const p of data.pages) delete p.group;
    if (!c.keep) data.pages = data.pages.filter((p) => !/^text\/html/.test(String(p.content_type || '')));
    const t = await overview(data);
    await t.page.waitForSelector('[data-card="ov-groups"] .knone');
    assert.strictEqual(await t.page.textContent('[data-card="ov-groups"] .knone'), c.says, c.name);
    await t.clean();
  }
});

// The crawl on screen mended elsewhere (Run the Checks in a terminal): at the shell's word that the
// crawls changed, the crawl list says its checks ran to their end, and the crawl is read again as it stands.
test('A crawl on screen whose checks were run again elsewhere is read again at the shell\'s word: its page groups and figures are the stored ones', async () => {
  const full = h.fixture('crawl-data');
  const cut = h.fixture('crawl-data');
  cut.templates = [];
  for (const p of cut.pages) delete p.group;
  const t = await overview(cut);
  await t.page.waitForSelector('[data-card="ov-groups"] .knone');
  const reads = () => t.page.evaluate((r) => window.__VEKRA_FAKE__.calls('crawl_data').filter((c) => c.args.run === r).length, RUN);
  const before = await reads();
  // A word with nothing changed reads nothing again.
  await t.page.evaluate(() => window.__VEKRA_FAKE__.emit('crawls-changed', { running: [] }));
  await t.page.waitForFunction(() => !crawlsReading);
  assert.strictEqual(await reads(), before);
  await t.page.evaluate(([r, data]) => {
    const cfg = window.__VEKRA_FAKE_CONFIG__.answers;
    cfg.crawl_data.values[r] = data;
    cfg.sites = cfg.sites.map((s) => ({ ...s, crawls: (s.crawls || []).map((c) => (c.run === r ? { ...c, findings: (Number(c.findings) || 0) + 1, finished_at: (Number(c.finished_at) || 0) + 60 } : c)) }));
    window.__VEKRA_FAKE__.emit('crawls-changed', { running: [] });
  }, [RUN, full]);
  await t.page.waitForSelector('[data-card="ov-groups"] tbody tr');
  assert.strictEqual(await reads(), before + 1);
  assert.strictEqual(await t.page.evaluate(() => App.section), 'overview');
  await t.clean();
});

test('Page groups go by the name the engine gave them, the one the report and the workbook print', async () => {
  const data = h.fixture('crawl-data');
  for (const p of data.pages) if (p.group === 'home' || p.group === 'single-post') p.group = 't-1a2b3c4d';
  // A group spread over six folders: its example sits under /s4/, its name says what most of its pages share.
  data.templates = [{ name: 't-1a2b3c4d', pages: 9, example: EX + '/s4/post-1', label: '/*/\u2026' }, { name: 'page', pages: 8, example: EX + '/about', label: 'Static Pages' },
    { name: 'category', pages: 3, example: EX + '/category/tools' }, { name: 'tag', pages: 1, example: EX + '/tag/soil' }];
  const t = await overview(data);
  await t.page.waitForSelector('[data-card="ov-groups"] tbody tr');
  const rows = await t.page.$$eval('[data-card="ov-groups"] tbody tr', (els) => els.map((e) => e.querySelector('.oglabel').textContent));
  assert.deepStrictEqual(rows, ['/*/\u2026', 'Static Pages', 'Category Pages', 'Tag pages']);
  await t.clean();
});

test('Overview: the Must Fix and Review change pills count the previous crawl by its own findings', async () => {
  const diff = h.fixture('issuediff');
  // The previous crawl: ON-036, IN-001B and IN-002 had a finding that must be fixed; IN-002 has no flags now.
  diff.before = { ...diff.before, 'IN-002': 2 };
  diff.was_fix = ['IN-001B', 'IN-002', 'ON-036'];
  const t = await overview(h.fixture('crawl-data'), { 'issuediff get': diff });
  await t.page.waitForFunction(() => App.diff && document.querySelector('#studio .bt[data-ovflags="fix"] .kpill'));
  const now = await t.page.evaluate(() => ({ ids: App.issues.filter((i) => Object.prototype.hasOwnProperty.call(App.diff.before, i.check_id)).map((i) => i.check_id),
    fix: App.issues.filter((i) => hgroup(i) === 'fix').length, rev: App.issues.filter((i) => hgroup(i) === 'rev').length }));
  const before = { fix: diff.was_fix.filter((id) => now.ids.includes(id)).length, rev: now.ids.filter((id) => diff.before[id] > 0 && !diff.was_fix.includes(id)).length };
  assert.deepStrictEqual(before, { fix: 3, rev: 3 }, 'the fixture');
  const pill = (k) => t.page.$eval(`#studio .bt[data-ovflags="${k}"] .kpill`, (e) => [e.textContent, e.title]);
  const sign = (d) => (d === 0 ? 'Same' : (d > 0 ? '+' : '\u2212') + Math.abs(d));
  assert.deepStrictEqual((await pill('fix'))[0], sign(now.fix - before.fix), 'Must Fix: ' + now.fix + ' now, ' + before.fix + ' before');
  assert.deepStrictEqual((await pill('rev'))[0], sign(now.rev - before.rev), 'Review: ' + now.rev + ' now, ' + before.rev + ' before');
  assert.match((await pill('fix'))[1], /^3 in the previous crawl/);
  // The category rail counts the same way.
  await t.page.evaluate(() => VekraShell.go('content'));
  await t.page.waitForSelector('.rail .rsum');
  const rail = await t.page.evaluate(() => {
    const list = App.issues.filter((i) => !i.guess && VekraShell.topicOf(i) === 'content');
    const ps = prevSev(list);
    return { ps, shown: [...document.querySelectorAll('.rail .rsum .kpill')].map((e) => e.title.split(' ')[0]) };
  });
  assert.deepStrictEqual(rail.shown, [String(rail.ps.fix), String(rail.ps.rev)]);
  await t.clean();
});

test('Full Audit and Competitors name a property with its port, as the list of properties does', async () => {
  const host = '127.0.0.1:35913';
  const rec = { host, run: '127-20261228-1907', started_at: T0 - 3600, state: 'done', kind: 'crawl', urls: 120, html200: 110, findings: 40, checks: 300 };
  const t = await B.page({ config: { answers: { sites: [{ host, crawls: [rec] }], projects: { folders: [] }, connections: {} },
    store: { ...STORE, 'slots get': { at_once: 2, running: [], free_mb: null } } } });
  await t.page.goto(B.base + '/');
  await t.page.waitForFunction(() => window.App && App.loaded);
  await t.page.evaluate((hh) => VekraAudit.ask(hh), 'http://' + host + '/');
  await t.page.waitForSelector('.kdlg [data-aurun]');
  assert.strictEqual(await t.page.textContent('.kdlg .kdlg-h h2, .kdlg h2'), 'Run a Full Audit of ' + host + '?');
  assert.match(await t.page.textContent('.kdlg'), /Use the crawl of /, 'the property\'s own crawl is found under its name with the port');
  await t.clean();
});

test('the schedule sheet says "Up to" only under a URL limit that cuts the crawl, and "About" for the latest crawl\'s size', async () => {
  const rec = { host: 'docs.example', run: 'docs.example-20261026-0900', started_at: T0 - 86400, state: 'done', kind: 'crawl', urls: 15, html200: 14, findings: 3, checks: 300 };
  const cases = [
    { name: 'no URL limit', max: 0, each: /^About 15 URLs a run \(latest crawl: 15 URLs; no URL limit\)\. About 4 runs a month, about 60 URLs a month\.$/ },
    { name: 'a limit under the size', max: 10, each: /^Up to 10 URLs a run \(latest crawl: 15 URLs; URL limit 10\)\. About 4 runs a month, up to 40 URLs a month\.$/ },
    { name: 'a limit above the size', max: 500, each: /^About 15 URLs a run \(latest crawl: 15 URLs; URL limit 500\)\./ },
  ];
  for (const c of cases) {
    const opts = JSON.stringify({ url: 'https://docs.example/', rps: 4, max: c.max, at: 1 });
    const t = await B.page({ config: { answers: { sites: [{ host: 'docs.example', crawls: [rec] }], projects: { folders: [] }, connections: { google: { connected: false }, sites: {}, keys: {}, builtin: ['crux'] } },
      store: { ...STORE, 'schedule get': { schedules: [], agent: { installed: true } }, 'slots get': { at_once: 2, running: [], free_mb: null } } }, storage: { 'vekra-crawlopts:docs.example': opts } });
    await t.page.goto(B.base + '/');
    await t.page.waitForFunction(() => window.App && App.loaded);
    await t.page.evaluate(() => VekraSchedule.open('docs.example'));
    await t.page.waitForSelector('#sch-each');
    assert.match(await t.page.innerText('#sch-each'), c.each, c.name);
    await t.clean();
  }
});

test('the export sheet counts flagged URLs among the crawl\'s URLs: a finding on an address it did not fetch adds none', async () => {
  const data = h.fixture('crawl-data');
  const fetched = new Set(data.pages.map((p) => p.url));
  data.findings.push({ check_id: 'ON-036', url: EX + '/only-in-the-sitemap', severity: 'fail', evidence: 'listed, not fetched' });
  const t = await overview(data);
  await t.page.evaluate(() => VekraExport.open());
  await t.page.waitForSelector('[data-xprow="pack"]');
  const want = await t.page.evaluate(() => App.data.pages.filter((p) => p.flags > 0).length);
  assert.ok(want <= fetched.size);
  assert.match(await t.page.textContent('[data-xprow="pack"]'), new RegExp(' · ' + want + ' flagged URLs'));
  await t.clean();
});

test('All Flags and the export sheet count flagged URLs by one rule, and each label says whether the unfetched targets are in', async () => {
  const data = h.fixture('crawl-data');
  data.findings.push({ check_id: 'ON-036', url: EX + '/only-in-the-sitemap', severity: 'fail', evidence: 'listed, not fetched' },
    { check_id: 'IN-001B', url: EX + '/gone-link-target', severity: 'fail', evidence: 'linked, never fetched' });
  // Without Search Console clicks the strip shows the URL count itself.
  for (const p of data.pages) delete p.clicks;
  const t = await overview(data, {}, 'issues');
  const want = await t.page.evaluate(() => {
    const guess = new Set(App.issues.filter((i) => i.guess).map((i) => i.check_id));
    const urls = new Set(App.data.findings.filter((f) => !guess.has(f.check_id)).map((f) => f.url));
    return { all: urls.size, fetched: [...urls].filter((u) => App.data.pages.some((p) => p.url === u)).length, pages: App.data.pages.length };
  });
  assert.strictEqual(want.all - want.fetched, 2, 'the fixture: two flagged URLs the crawl never fetched');
  await t.page.waitForSelector('.kstrip [data-fshow="all"] .ks-s');
  const tile = await t.page.$eval('.kstrip .ks:has(.ks-s)', (e) => [e.querySelector('.ks-v').innerText, e.querySelector('.ks-l').firstChild.textContent, e.querySelector('.ks-s').innerText]);
  assert.deepStrictEqual(tile, [String(want.all), 'URLs With Flags', want.fetched + ' fetched, 2 not fetched']);
  await t.page.evaluate(() => VekraExport.open());
  await t.page.waitForSelector('[data-xprow="pack"]');
  assert.match(await t.page.textContent('[data-xprow="pack"]'), new RegExp(' · ' + want.fetched + ' flagged URLs of the ' + want.pages + ' fetched'));
  await t.clean();
});

test('Compare Crawls: when a check ran on one crawl only, the flag figures say they count the checks run on both', async () => {
  const RB = 'example.com-20261027-1100', RA = 'example.com-20261026-1010';
  const B2 = h.fixture('crawl-data'), A2 = JSON.parse(JSON.stringify(B2));
  const flagged = B2.findings[0].check_id;
  const cases = [
    { name: 'the same checks ran', a: A2, label: /^Must Fix Flags \(A → B\)$/ },
    { name: 'one check could not run on A', a: { ...A2, checks: A2.checks.map((c) => (c.check_id === flagged ? { ...c, state: 'cant' } : c)) }, label: /^Must Fix Flags, Checks Run on Both \(A → B\)$/ },
  ];
  for (const c of cases) {
    const t = await B.page({ config: { answers: { sites: h.fixture('audit-sites'), crawl_data: { $by: 'run', values: { [RB]: B2, [RA]: c.a } }, connections: {} },
      store: { 'issuediff get': h.fixture('issuediff'), 'prefs get': { prefs: {} }, 'prefs put': { ok: true }, 'companion send': { ok: true }, 'schedule get': [] } } });
    await t.page.goto(B.base + '/');
    await t.page.waitForFunction(() => App.loaded);
    await t.page.evaluate((r) => { loadCrawl(r); }, RB);
    await t.page.waitForFunction(() => App.data);
    await t.page.evaluate(() => VekraShell.go('compare'));
    await t.page.waitForSelector('.cmp .kstrip');
    // A label's words without its explanation button.
    const labels = await t.page.$$eval('.cmp .kstrip .ks-l', (els) => els.map((e) => {
      const c = e.cloneNode(true);
      c.querySelectorAll('.kinfo').forEach((b) => b.remove());
      return c.textContent.trim();
    }));
    assert.ok(labels.some((l) => c.label.test(l)), c.name + ': ' + labels.join(' | '));
    await t.clean();
  }
});

test('Overview: the changes card counts flags as flags, and says which fields its changed URLs compare', async () => {
  const diff = { ...h.fixture('issuediff'), new: [], fixed: [], flags: 11501, was_flags: 11517 };
  const t = await overview(h.fixture('crawl-data'), { 'issuediff get': diff });
  await t.page.waitForSelector('[data-card="ov-chg"] [data-ovurls="chg"]');
  const card = await t.page.innerText('[data-card="ov-chg"]');
  assert.match(card, /The same checks have flags as in the previous crawl, with 11,501 flags now against 11,517\./);
  assert.doesNotMatch(card, /11,501 URLs/, 'the flag total is no count of URLs');
  // The crawl's own change rules compare fewer fields than Compare Crawls: the card says so where it shows the count.
  assert.match(await t.page.innerText('[data-card="ov-chg"] [data-ovchgsays]'), /status, redirect target, title, canonical, noindex, H1 or HTML size/);
  await t.clean();
});

test('Compare Crawls: the Change chips add up to All, the changes neither better nor worse under their own chip', async () => {
  const RB = 'example.com-20261027-1100', RA = 'example.com-20261026-1010';
  const B2 = h.fixture('crawl-data'), A2 = JSON.parse(JSON.stringify(B2));
  A2.pages[3].title = 'An older title';   // another title: neither better nor worse
  A2.pages[4].title = '';                  // no title before: better
  A2.pages[5].h1 = 'Was there';            // an H1 before ...
  B2.pages[5].h1 = '';                     // ... and none now: worse
  const t = await B.page({ config: { answers: { sites: h.fixture('audit-sites'), crawl_data: { $by: 'run', values: { [RB]: B2, [RA]: A2 } }, connections: {} },
    store: { 'issuediff get': h.fixture('issuediff'), 'prefs get': { prefs: {} }, 'prefs put': { ok: true }, 'companion send': { ok: true }, 'schedule get': [] } } });
  await t.page.goto(B.base + '/');
  await t.page.waitForFunction(() => App.loaded);
  await t.page.evaluate((r) => { loadCrawl(r); }, RB);
  await t.page.waitForFunction(() => App.data);
  await t.page.evaluate(() => VekraShell.go('compare'));
  await t.page.waitForSelector('.cmp [data-ktbl]');
  await t.page.click('.seg [data-cptab="changed"]');
  await t.page.waitForSelector('[data-cpjf]');
  const chips = await t.page.$$eval('[data-cpjf]', (els) => els.map((e) => [e.getAttribute('data-cpjf'), Number(e.textContent.replace(/\D+/g, ''))]));
  const by = Object.fromEntries(chips);
  assert.ok(by.changed >= 1 && by.worse >= 1 && by.better >= 1, JSON.stringify(chips));
  assert.strictEqual(by[''], by.worse + by.better + by.changed, 'All is the sum of the other chips: ' + JSON.stringify(chips));
  await t.page.click('[data-cpjf="changed"]');
  const judged = await t.page.$$eval('[data-ktbl="cp-changed"] tbody tr', (els) => els.map((e) => e.cells[2].innerText.trim()));
  assert.strictEqual(judged.length, by.changed);
  assert.deepStrictEqual([...new Set(judged)], ['Changed']);
  await t.clean();
});

test('Competitors names the property with its port, and finds its complete crawl under that name', async () => {
  const host = '127.0.0.1:36599';
  const rec = { host, run: '127.0.0.1-36599-20261228-1907', started_at: T0 - 3600, state: 'done', kind: 'crawl', urls: 551, html200: 526, findings: 40, checks: 300 };
  const t = await B.page({ config: { answers: { sites: [{ host, crawls: [rec] }], projects: { folders: [] }, connections: {}, crawl_data: h.fixture('crawl-data') },
    store: { ...STORE, 'slots get': { at_once: 2, running: [], free_mb: null }, 'competitors get': {}, 'sitescompare get': { sites: [] }, 'issuediff get': {}, 'pagefacts get': {} } } });
  await t.page.goto(B.base + '/');
  await t.page.waitForFunction(() => window.App && App.loaded);
  await t.page.evaluate((r) => { loadCrawl(r); }, rec.run);
  await t.page.waitForFunction(() => App.data);
  await t.page.evaluate(() => VekraShell.go('competitors'));
  await t.page.waitForSelector('.cprow');
  const me = await t.page.$eval('.cprow', (e) => ({ host: e.getAttribute('data-cphost'), text: e.innerText }));
  assert.strictEqual(me.host, host);
  assert.doesNotMatch(me.text, /Not Crawled Yet/);
  assert.doesNotMatch(await t.page.innerText('#studio'), /has no usable crawl/);
  await t.clean();
});

test('Images: the pages that use an image are not called inlinks, which All URLs counts as links', async () => {
  const data = h.fixture('crawl-data');
  const logo = EX + '/img/logo.png';
  data.pages.push({ url: logo, status: 200, content_type: 'image/png', size: 2048, depth: 1, inlinks: 0, unique_inlinks: 0 });
  const t = await overview(data, { 'pagefacts get': { images: { [logo]: { alt: 'Logo', pages: 12 } } } }, 'images');
  const grid = 'table[data-grid="images:pages:url"]';
  await t.page.waitForSelector(grid + ' tbody tr');
  const cols = await t.page.$$eval(grid + ' thead th', (els) => els.map((e) => e.innerText.trim()));
  const row = await t.page.$$eval(grid + ' tbody tr', (els) => els.map((e) => [...e.cells].map((c) => c.innerText.trim()))[0]);
  const at = row.indexOf('12');
  assert.ok(at > 0, 'the image row: ' + row.join(' | '));
  assert.match(cols[at], /HTML Pages/, 'the column of the 12 pages: ' + cols.join(' | '));
  assert.doesNotMatch(cols[at], /Inlinks/);
  await t.clean();
});

test('a page with only part of its content in the HTML: the Overview and AI Visibility count it as the Rendering screen does', async () => {
  const data = h.fixture('crawl-data');
  const html = data.pages.filter((p) => Number(p.status) === 200 && /text\/html/.test(p.content_type || ''));
  html.forEach((p) => { p.render_need = 'server'; });
  html[0].render_need = 'partial';
  const server = html.length - 1;
  const t = await overview(data);
  await t.page.waitForSelector('.rnote');
  const want = await t.page.evaluate(() => { const s = VekraRenderView.summary(App.data); return { server: s.server, partial: s.partial, share: VekraRenderView.share(s.server, s.judged) }; });
  assert.deepStrictEqual([want.server, want.partial], [server, 1]);
  const note = await t.page.innerText('.rnote');
  assert.ok(note.indexOf('Server-rendered site: ' + want.share + ' of HTML pages') === 0, note);
  assert.doesNotMatch(note, /100%/, 'not every HTML page carries all of its content in the HTML');
  await t.page.evaluate(() => VekraShell.go('aivisibility'));
  await t.page.waitForSelector('[data-ktbl="gd-ai-ready"] tbody tr');
  const row = await t.page.$$eval('[data-ktbl="gd-ai-ready"] tbody tr', (trs) => trs.map((r) => [...r.cells].map((c) => c.innerText.trim())).filter((c) => /^Content in the HTML/.test(c[0]))[0]);
  assert.deepStrictEqual(row.slice(1, 3), [String(server), '1'], row.join(' | '));
  await t.clean();
});

test('Crawl Map: the depth key counts each page at the depth the crawl recorded, as Site Structure does, when a resumed crawl found it first on a longer path', async () => {
  const U = (p) => EX + p;
  // /b is one click from the start URL, but the resumed crawl found it first on /a/deep (the tree's level 3).
  const nodes = [[U('/'), 0, 200, 'html', 3, null, ''], [U('/a'), 1, 200, 'html', 1, 0, ''], [U('/a/deep'), 2, 200, 'html', 1, 1, ''], [U('/b'), 1, 200, 'html', 2, 2, '']];
  const t = await overview(h.fixture('crawl-data'), { 'graph get': { nodes, total: 4, shown: 4, resources: 0, with_resources: false }, 'schedule get': { schedules: [] } }, 'map');
  await t.page.waitForSelector('[data-mponly^="lv:"]');
  const key = await t.page.$$eval('[data-mponly^="lv:"]', (els) => els.map((e) => [e.getAttribute('data-mponly'), e.innerText.replace(/\s+/g, ' ').trim()]));
  assert.deepStrictEqual(key.map((k) => k[0]), ['lv:0', 'lv:1', 'lv:2'], JSON.stringify(key));
  assert.match(key[1][1], /^Depth 1 2$/, 'two pages one click from the start URL: ' + JSON.stringify(key));
  await t.clean();
});

test('a share short of all reads ">99%" on AI Visibility as on the Overview and the Rendering screen', async () => {
  const data = h.fixture('crawl-data');
  const html = data.pages.filter((p) => Number(p.status) === 200 && /text\/html/.test(p.content_type || ''));
  html.forEach((p) => { p.render_need = 'server'; });
  // 525 pages carry their content in the HTML, one needs JavaScript: 99.8 %.
  for (let i = html.length; i < 525; i++) data.pages.push({ ...html[1], url: EX + '/more/page-' + i, render_need: 'server' });
  data.pages.push({ ...html[1], url: EX + '/app/needs-js', render_need: 'javascript' });
  const t = await overview(data);
  await t.page.waitForSelector('.rnote');
  assert.match(await t.page.innerText('.rnote'), /^Server-rendered site: >99% of HTML pages/);
  await t.page.evaluate(() => VekraShell.go('aivisibility'));
  await t.page.waitForSelector('[data-ktbl="gd-ai-ready"] tbody tr');
  const row = await t.page.$$eval('[data-ktbl="gd-ai-ready"] tbody tr', (trs) => trs.map((r) => [...r.cells].map((c) => c.innerText.trim())).filter((c) => /^Content in the HTML/.test(c[0]))[0]);
  assert.deepStrictEqual(row.slice(1), ['525', '1', '>99%'], row.join(' | '));
  await t.clean();
});

test('Images: an image its server sent as application/octet-stream shows the status and size its fetch recorded, as All URLs does', async () => {
  const data = h.fixture('crawl-data');
  const img = EX + '/img/photo-of-the-team.webp';
  data.pages.push({ url: img, status: 200, content_type: 'application/octet-stream', size: 21504, depth: 2, inlinks: 3, unique_inlinks: 3 });
  const t = await overview(data, { 'pagefacts get': { images: { [img]: { alt: 'The team', pages: 3 } } } }, 'images');
  const grid = 'table[data-grid="images:pages:url"]';
  await t.page.waitForSelector(grid + ' tbody tr');
  const cells = await t.page.evaluate((g) => {
    const heads = [...document.querySelectorAll(g + ' thead th')].map((e) => e.innerText.trim().replace(/\s*i$/, ''));
    const row = [...document.querySelectorAll(g + ' tbody tr')].find((r) => r.textContent.includes('photo-of-the-team'));
    return row ? Object.fromEntries(heads.map((hd, i) => [hd, row.cells[i].innerText.trim()])) : null;
  }, grid);
  assert.ok(cells, 'the image is listed');
  assert.strictEqual(cells['Status Code'], '200', JSON.stringify(cells));
  assert.strictEqual(cells.Size, '21 KB', JSON.stringify(cells));
  await t.clean();
});

test('Sitemaps: a check that needs the XML Sitemap of an https site says so, not that an XML Sitemap is missing', async () => {
  const data = h.fixture('crawl-data');
  data.checks.push({ check_id: 'XM-016', title: 'XML Sitemap Lists http:// URLs on an https Site', category: 'Sitemaps', grp: 'sitemaps', state: 'cant', needs: 'sitemaps of an https site', pages_judged: 0, not_checkable: 0, acceptance: '', why: '' });
  const t = await overview(data, {}, 'sitemaps');
  await t.page.waitForSelector('.notrun .nrrow');
  const rows = await t.page.$$eval('.notrun .nrrow > span:first-child', (s) => s.map((x) => x.textContent));
  assert.ok(rows.includes('Requires an XML Sitemap of an https site'), rows.join(' | '));
  await t.page.evaluate(() => VekraShell.open('XM-016'));
  await t.page.waitForFunction(() => /requires an XML Sitemap of an https site/i.test(document.getElementById('grid').textContent));
  await t.clean();
});

// The checks' figures of one crawl, on every screen that shows them: the checks in the library, the checks
// that apply to this crawl, the checks run and the checks not checkable, each counted by one rule.
test('checks: the Overview\'s summary, its categories, each category\'s rail and the crawl\'s closing line show the same checks run of the same checks that apply, and say which figure is which', async () => {
  // An AI check with no model on this computer: the crawl marks it as unable to run.
  const data = h.fixture('crawl-data');
  data.checks.push({ check_id: 'TE-002B', title: 'AI Answer Misses the Brand', category: 'AI Search', grp: 'services', state: 'cant', needs: 'the AI reader (Ollama)', pages_judged: 0, not_checkable: 24, acceptance: '', why: '', guess: true });
  const t = await B.page({ config: { ...crawlConfig(data), jobs: { import: { answerAfter: 5, events: [{ at: 20, end: { ok: true, result: { run: RUN, urls: 30, html200: 21, findings: 21, checks: 25, open: 3, tickets: 5 } } }] } } } });
  await t.page.goto(B.base + '/');
  await t.page.waitForFunction(() => App.loaded);
  await t.page.evaluate((r) => { loadCrawl(r); VekraShell.go('overview'); }, RUN);
  await t.page.waitForFunction((r) => App.data && App.run === r && document.querySelector('[data-card="ov-cats"]'), RUN);
  // 14 checks found flags and 3 found none; 7 could not run (one of them an AI check); 2 do not apply; the AI readings count apart.
  const F = await t.page.evaluate(() => VekraNeeds.figures(App.issues));
  assert.deepStrictEqual([F.ran, F.cant, F.na, F.applies], [17, 7, 2, 24]);
  // The checks marked unable to run are those All Flags lists as Not Run.
  assert.strictEqual(await t.page.evaluate(() => App.issues.filter((i) => ['cant', 'render'].includes(hgroup(i))).length), F.cant);
  assert.ok(F.library > F.applies, 'the library holds more checks than one crawl runs');
  const seen = await t.page.evaluate(() => {
    const fact = [...document.querySelectorAll('[data-card="ov-sum"] th')].find((e) => /^Checks Run/.test(e.textContent)).nextElementSibling;
    const cats = [...document.querySelectorAll('[data-card="ov-cats"] tr.r')].map((r) => { const c = r.lastElementChild; return { go: r.dataset.go, text: c.textContent, tip: (c.querySelector('span[title]') || {}).title || '' }; });
    return { fact: fact.querySelector('[data-ovfig]').textContent, tip: fact.querySelector('[data-ovfig]').title, notRun: fact.querySelector('[data-ovflags="cant"]').textContent, cats };
  });
  assert.strictEqual(seen.fact, F.ran + ' / ' + F.applies);
  assert.strictEqual(seen.notRun, F.cant + ' Not run');
  assert.strictEqual(seen.tip, `${F.ran} checks run of the ${F.applies} that apply to this crawl (${F.cant} not checkable, ${F.na} not applicable); ${F.library.toLocaleString('en-US')} checks in the library`);
  const shown = seen.cats.filter((c) => /\//.test(c.text)).map((c) => ({ ...c, n: c.text.split(' / ').map(Number) }));
  assert.deepStrictEqual([shown.reduce((a, c) => a + c.n[0], 0), shown.reduce((a, c) => a + c.n[1], 0)], [F.ran, F.applies], 'the categories add up to the summary');
  for (const c of shown) assert.match(c.tip, new RegExp(`^${c.n[0]} checks? run of the ${c.n[1]} that apply to this crawl \\(\\d+ not checkable, \\d+ not applicable\\)$`), c.go);
  // Each category's rail says what its row of the table says.
  for (const c of shown) {
    await t.page.evaluate((go) => VekraShell.go(go), c.go);
    await t.page.waitForFunction(() => document.querySelector('.rsum'));
    assert.match(await t.page.textContent('.rsum'), new RegExp(`${c.n[0]} / ${c.n[1]} Checks Run`), c.go);
  }
  // The closing line of an import of it: the engine counts every check of the crawl (25); once the crawl is read
  // the line says the checks run.
  await t.page.evaluate(() => importPanel());
  await t.page.selectOption('#im-tool', 'screamingfrog');
  await t.page.fill('#im-file', '/tmp/internal_all.csv');
  await t.page.dispatchEvent('#im-file', 'change');
  await t.page.click('#panel [data-im="go"]');
  await t.page.waitForFunction((n) => { const e = document.getElementById('j-step'); return e && e.textContent.includes('21 flags from ' + n + ' checks,'); }, F.ran);
  assert.strictEqual(await t.page.getAttribute('#j-step', 'title'), seen.tip);
  await t.clean();
});

// The checks awaiting the user's input (a written decision, a feed address): the crawl's data leaves them out of
// its checks and counts them apart. The Overview names them beside the checks run, not checkable and not
// applicable, which keep the figures of the crawl's summary (the rule the report and the workbook count by).
test('checks: the Overview names the checks awaiting your input beside the checks run, not checkable and not applicable, which keep the crawl summary\'s figures', async () => {
  const cases = [
    { name: 'eleven await the user', wait: 11, fact: '11', say: '; 11 more checks await your input; ' },
    { name: 'one awaits the user', wait: 1, fact: '1', say: '; 1 more check awaits your input; ' },
    { name: 'none awaits', wait: 0, fact: null, say: '; ' },
  ];
  for (const c of cases) {
    const data = h.fixture('crawl-data');
    data.awaiting_input = c.wait;
    const t = await B.page({ config: crawlConfig(data) });
    await t.page.goto(B.base + '/');
    await t.page.waitForFunction(() => App.loaded);
    await t.page.evaluate((r) => { loadCrawl(r); VekraShell.go('overview'); }, RUN);
    await t.page.waitForFunction((r) => App.data && App.run === r && document.querySelector('[data-card="ov-sum"]'), RUN);
    const F = await t.page.evaluate(() => VekraNeeds.figures(App.issues));
    const sum = data.summary;
    assert.strictEqual(F.cant, sum.not_run, c.name + ': not checkable as the summary counts it');
    assert.strictEqual(F.na, sum.not_applicable, c.name + ': not applicable as the summary counts it');
    assert.strictEqual(F.ran, sum.checks - sum.not_run - sum.not_applicable, c.name + ': run as the report counts it');
    assert.strictEqual(F.wait, c.wait, c.name);
    const seen = await t.page.evaluate(() => {
      const facts = [...document.querySelectorAll('[data-card="ov-sum"] th')];
      const run = facts.find((e) => /^Checks Run/.test(e.textContent)).nextElementSibling;
      const wait = facts.find((e) => /^Awaiting Your Input/.test(e.textContent));
      return { tip: run.querySelector('[data-ovfig]').title, wait: wait ? wait.nextElementSibling.textContent : null, waitTip: wait ? wait.nextElementSibling.querySelector('[data-ovfig]').title : null };
    });
    assert.strictEqual(seen.wait, c.fact, c.name);
    assert.strictEqual(seen.tip, `${F.ran} checks run of the ${F.applies} that apply to this crawl (${F.cant} not checkable, ${F.na} not applicable)${c.say}${F.library.toLocaleString('en-US')} checks in the library`, c.name);
    if (c.fact) assert.strictEqual(seen.waitTip, seen.tip, c.name);
    await t.clean();
  }
});
