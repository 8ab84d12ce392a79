'use strict';
// The export panel with the fake shell: Export PDF to Downloads sends the
// merged branding and an empty "to", and the result line names the file; a
// remembered route to a folder that is not a place is listed and chosen; the
// sitemap figure follows the depth; a tracker CSV is read back as CSV.
const { test, before, after } = require('node:test');
const assert = require('assert');
const h = require('./harness');

let B;
before(async () => { B = await h.open(); });
after(async () => { if (B) await B.close(); });

const RUN = 'example.com-20261027-1100';
const LIST = { places: [{ path: '/home/u/Downloads', name: 'Downloads', id: 'downloads' }, { path: '/home/u/Dropbox', name: 'Dropbox (Dropbox)', id: 'dropbox' }],
  server: { connected: false }, dests: [{ id: 'jira', name: 'Jira', what: 'Issues with their URLs', group: 'tasks', csv: true, doc: 'https://docs.example.org/jira' },
    { id: 'linear', name: 'Linear', what: 'Issues', group: 'tasks', csv: true }, { id: 'sheets', doc: 'https://docs.example.org/sheets' }] };
function config(extra = {}) {
  return {
    answers: { sites: h.fixture('audit-sites'), crawl_data: h.fixture('crawl-data'), connections: { google: { connected: false } },
      export_crawl: { $by: 'dest', values: { '': LIST, jira: { to: '/home/u/Downloads', files: [{ name: 'jira-example.com.csv', path: '/home/u/Downloads/jira-example.com.csv', rows: 7 }], note: 'Import it in Jira.' } } } },
    store: { 'issuediff get': h.fixture('issuediff'), 'prefs get': { prefs: {} }, 'prefs put': { ok: true }, 'companion send': { ok: true }, 'schedule get': { schedules: [] },
      'exportroute get': { path: extra.route || '' }, 'report make': { path: '/home/u/Downloads/example.com-report.pdf', name: 'example.com-report.pdf', pages: 12, to: '' } },
  };
}
async function open(t) {
  await t.page.goto(B.base + '/');
  await t.page.waitForFunction(() => App.loaded);
  await t.page.evaluate((r) => loadCrawl(r), RUN);
  await t.page.waitForFunction(() => App.data);
  await t.page.click('#b-export');
  await t.page.click('#kmenu .km-i >> text=Audit Report (PDF)');
  await t.page.waitForSelector('#xp-to');
}

test('Export PDF to Downloads: the merged branding and an empty to; the result line names the file', async () => {
  const t = await B.page({ config: config(), storage: { 'vekra-report': JSON.stringify({ agency: 'Acme Agency', by: 'Default Person', color: '#112233' }), 'vekra-report:example.com': JSON.stringify({ agency: 'Client Brand' }) } });
  await open(t);
  assert.strictEqual(await t.page.$eval('#xp-to', (e) => e.value), '', 'Downloads');
  assert.strictEqual(await t.page.$eval('#xp-by', (e) => e.value), 'Default Person', 'an empty preparer of the property falls back to the default');
  await h.shot(t.page, 'export-light');
  await t.page.click('[data-xp="pdf"]');
  await t.page.waitForFunction(() => /Saved: /.test(document.getElementById('xpres-pdf').innerText));
  assert.strictEqual(await t.page.innerText('#xpres-pdf'), 'Saved: example.com-report.pdf (12 PDF pages). Show in the file manager');
  const put = await t.page.evaluate(() => window.__VEKRA_FAKE__.calls('store').filter((c) => c.args.cmd === 'report' && c.args.action === 'make').map((c) => [c.args.arg, JSON.parse(c.args.input)]));
  assert.strictEqual(put[0][0], 'example.com-20261027-1100');
  assert.deepStrictEqual(put[0][1], { agency: 'Client Brand', by: 'Default Person', logo: '', color: '#112233', paper: 'Letter', top: 15, examples: 3, client: 'example.com', notes: '', to: '' });
  await t.page.click('#xp-tasks summary');
  // A details element's toggle event comes after the click, as a task of its own.
  await t.page.waitForFunction(() => localStorage.getItem('vekra-x-tasks-open') === 'true');
  await t.page.click('[data-xptrk="jira"]');
  await t.page.waitForFunction(() => /Saved: jira-example\.com\.csv \(7 rows\)\. Import it in Jira\./.test(document.getElementById('xpres-t-jira').innerText));
  const call = await t.page.evaluate(() => window.__VEKRA_FAKE__.calls('export_crawl').filter((c) => c.args.dest === 'jira')[0].args);
  assert.deepStrictEqual(call, { run: 'example.com-20261027-1100', dest: 'jira', to: '' });
  await t.clean();
});

test('dark, a remembered route to a folder that is not a place is listed and chosen; the sitemap figure follows the depth', async () => {
  const t = await B.page({ colorScheme: 'dark', config: config({ route: '/home/u/Client Exports' }) });
  await open(t);
  assert.strictEqual(await t.page.$eval('#xp-to', (e) => e.value), '/home/u/Client Exports');
  assert.strictEqual(await t.page.$eval('#xp-to', (e) => e.selectedOptions[0].textContent), '~/Client Exports');
  const fig = () => t.page.$eval('[data-xprow="sitemap"] .xp-h .kmuted', (e) => e.textContent);
  const any = await fig();
  await t.page.selectOption('#xp-depth', '3');
  assert.notStrictEqual(await fig(), any);
  await t.page.selectOption('#xp-to', '/home/u/Dropbox');
  assert.strictEqual(await t.page.innerText('#xp-note'), 'Every export goes to its folder "Vekra exports"; the Dropbox app on this computer uploads it.');
  await h.shot(t.page, 'export-dark');
  await t.clean();
});

test('Escape closes the Export sheet, once a menu or dialog in front of it has closed, and the window takes clicks again', async () => {
  const t = await B.page({ config: config() });
  await open(t);
  const sheetOn = () => t.page.evaluate(() => document.getElementById('dm').classList.contains('on'));
  await t.page.evaluate(() => K.dialog({ title: 'In Front', body: '<p>x</p>', actions: '<button type="button" class="btn" data-kclose>Close</button>' }));
  await t.page.keyboard.press('Escape');
  assert.strictEqual(await t.page.$('.kdlg'), null, 'the dialog closes first');
  assert.strictEqual(await sheetOn(), true, 'the sheet stays behind it');
  await t.page.keyboard.press('Escape');
  assert.strictEqual(await sheetOn(), false);
  assert.strictEqual(await t.page.getAttribute('#dm', 'data-sheet'), null);
  await t.page.click('#b-export');
  assert.ok(await t.page.isVisible('#kmenu'), 'the toolbar takes the click: its menu opens');
  await t.clean();
});

test('Task Trackers count open tickets by the shared rule; a tracker CSV sent to the server names each remote file with its rows and the note; the Drive button follows the chosen Drive place', async () => {
  const data = h.fixture('crawl-data');
  data.tickets = data.tickets.concat([{ ...data.tickets[0], id: 'fixed-1', state: 'fixed' }]);
  const list = { ...LIST, places: LIST.places.concat([{ path: 'gdrive:ana@example.org', name: 'Google Drive (ana@example.org)', id: 'gdrive', api: true }]),
    server: { connected: true, protocol: 'sftp', host: 'files.example.org', folder: 'up' } };
  const base = config();
  base.answers.crawl_data = data;
  base.answers.connections = { google: { connected: true, email: 'me@example.org' } };
  base.answers.export_crawl = { $by: 'dest', values: { '': list,
    jira: { to: 'server', files: [{ name: 'jira-example.com.csv', remote: 'Vekra exports/jira-example.com.csv', rows: 7 }], sent: ['jira-example.com.csv'], note: 'Import it in Jira.' } } };
  const t = await B.page({ config: base });
  await open(t);
  assert.strictEqual(await t.page.innerText('#xp-tasks summary .kmuted'), '2 trackers · 2 open tickets');
  assert.strictEqual(await t.page.getAttribute('[data-xp="drive"]', 'title'), 'Converts the workbook to Google Sheets in me@example.org');
  await t.page.selectOption('#xp-to', 'gdrive:ana@example.org');
  assert.strictEqual(await t.page.getAttribute('[data-xp="drive"]', 'title'), 'Converts the workbook to Google Sheets in ana@example.org');
  await t.page.selectOption('#xp-to', 'server');
  await t.page.click('#xp-tasks summary');
  await t.page.click('[data-xptrk="jira"]');
  await t.page.waitForFunction(() => /Sent: /.test(document.getElementById('xpres-t-jira').innerText));
  assert.strictEqual(await t.page.innerText('#xpres-t-jira'), 'Sent: Vekra exports/jira-example.com.csv (7 rows). Import it in Jira.');
  await t.clean();
});

test('Save To a server: the Export Server form under the list tests and saves, then the panel reads its destinations again and chooses the server', async () => {
  const base = config();
  base.answers.tracker = { $by: 'action', values: { connect: { ok: true, connected: true } } };
  const t = await B.page({ config: base });
  await open(t);
  await t.page.selectOption('#xp-to', '__server');
  await t.page.waitForSelector('#xp-server #c-s-host');
  assert.strictEqual(await t.page.innerText('#xp-server h4'), 'Export Server');
  assert.strictEqual(await t.page.$eval('#xp-to', (e) => e.value), '', 'the list goes back to the choice before');
  await t.page.fill('#c-s-host', 'files.example.org');
  await t.page.fill('#c-s-user', 'ana');
  await t.page.fill('#c-s-pass', 'pw-secret-1');
  await t.page.fill('#c-s-folder', 'up');
  // Once saved, the engine lists the server among the destinations.
  await t.page.evaluate((l) => { window.__VEKRA_FAKE_CONFIG__.answers.export_crawl.values[''] = l; },
    { ...LIST, server: { connected: true, protocol: 'sftp', host: 'files.example.org', folder: 'up' } });
  await t.page.click('#c-s-save');
  await t.page.waitForFunction(() => document.getElementById('xp-to') && document.getElementById('xp-to').value === 'server');
  assert.strictEqual(await t.page.$eval('#xp-to', (e) => e.selectedOptions[0].textContent), 'Server: sftp://files.example.org/up');
  assert.strictEqual(await t.page.innerText('#xp-note'), 'Every export goes to the server\'s "Vekra exports" folder.');
  const sent = await t.page.evaluate(() => window.__VEKRA_FAKE__.calls('tracker').map((c) => [c.args.action, c.args.name, JSON.parse(c.args.input).host]));
  assert.deepStrictEqual(sent, [['connect', 'server', 'files.example.org']]);
  await t.clean();
});

test('in Asia/Tokyo the Export sheet says the PDF\'s name is dated in US Central time and the workbook\'s by this computer\'s clock', async () => {
  const c = config();
  c.store['xlsx make'] = { file: '/home/u/Downloads/All flags - example.com - 2027-01-03.xlsx', flags: 2, rows: 5 };
  const t = await B.page({ config: c, timezoneId: 'Asia/Tokyo' });
  await open(t);
  await t.page.click('[data-xp="pdf"]');
  await t.page.waitForFunction(() => /Saved: /.test(document.getElementById('xpres-pdf').innerText));
  assert.strictEqual(await t.page.innerText('#xpres-pdf'), 'Saved: example.com-report.pdf (12 PDF pages). The date in its name is the day in US Central time (CT), as on the report\'s cover. Show in the file manager');
  await t.page.click('[data-xp="xlsx"]');
  await t.page.waitForFunction(() => /xlsx/.test(document.getElementById('xpres-xlsx').innerText));
  assert.match(await t.page.innerText('#xpres-xlsx'), /All flags - example\.com - 2027-01-03\.xlsx\. The date in its name is the day on this computer's clock\. Show in the file manager$/);
  await t.clean();
});

test('Crawl Tables after a tickets step that did not finish say so before the files written, here and on the server', async () => {
  const failed = { step: 'tickets', said: 'The tickets step did not finish (it failed or was ended), so the crawl has no tickets: run the checks again with Run the Checks on the crawl in Vekra.' };
  const files = [{ name: 'pages.csv', rows: 3 }, { name: 'flags.csv', rows: 4 }];
  const base = config();
  base.store['exportall make'] = { folder: '/home/u/Downloads/example.com-tables', files, failed_step: failed };
  const t = await B.page({ config: base });
  await open(t);
  await t.page.click('[data-xp="tables"]');
  await t.page.waitForFunction(() => /files/.test(document.getElementById('xpres-tables').innerText));
  assert.strictEqual(await t.page.innerText('#xpres-tables'), 'The tickets step did not finish, so this crawl has no tickets: Run the Checks again. 2 files, 7 rows. Show in the file manager');
  assert.strictEqual(await t.page.$eval('#xpres-tables .kerr', (e) => e.textContent), 'The tickets step did not finish, so this crawl has no tickets: Run the Checks again.');
  // Sent to the server, the same sentence comes before what was sent.
  await t.page.evaluate((f) => { window.__VEKRA_FAKE_CONFIG__.store['exportall make'] = { to: 'server', sent: ['pages.csv', 'flags.csv'], files: f.files, failed_step: f.failed }; }, { files, failed });
  await t.page.evaluate(() => { document.getElementById('xpres-tables').textContent = ''; });
  await t.page.click('[data-xp="tables"]');
  await t.page.waitForFunction(() => /Sent: /.test(document.getElementById('xpres-tables').innerText));
  assert.strictEqual(await t.page.innerText('#xpres-tables'), 'The tickets step did not finish, so this crawl has no tickets: Run the Checks again. Sent: pages.csv, flags.csv');
  await t.clean();
});
