'use strict';
// The For the Client card of the Property screen and its Google Sheet and
// Client Pack dialogs with the fake shell: the items and their counts, the
// PDF made and opened, the pack's name with the property code, its parts,
// the destination fallbacks, branding switched off for one property only,
// and the sheet uploaded to Google Drive.
const { test, before, after } = require('node:test');
const assert = require('assert');
const h = require('./harness');

let B;
before(async () => { B = await h.open(); });
after(async () => { if (B) await B.close(); });

const RUN = 'example.com-20261027-1100';
const FX = h.fixture('property');
const PLACES = { places: [{ id: 'downloads', name: 'Downloads', path: '/home/ann/Downloads' }, { id: 'box', name: 'Client Box', path: '/home/ann/Box/Clients' },
  { id: 'gd', name: 'Google Drive (ann@example.com)', path: 'gdrive:ann@example.com' }] };
function config(store) {
  return {
    answers: { sites: h.fixture('audit-sites'), crawl_data: { $by: 'run', values: { [RUN]: h.fixture('crawl-data') } }, connections: FX.connections, export_crawl: PLACES },
    store: { 'issuediff get': h.fixture('issuediff'), 'pagefacts get': {}, 'prefs get': { prefs: {} }, 'prefs put': { ok: true }, 'companion send': { ok: true }, 'cloudflare status': { set: false },
      'cwv get': FX.cwv, 'gscarchive get': FX.gsc, 'ga4archive get': FX.ga4, 'schedule get': FX.schedules, 'crawlsettings get': { properties: { 'example.com': { code: 'ACM' } } },
      'report make': { path: '/home/ann/Downloads/example.com audit.pdf', name: 'example.com audit.pdf' }, 'xlsx make': { file: '/home/ann/Downloads/example.com flags.xlsx' },
      'exportroute get': { path: '/home/ann/Box/Clients' }, 'report pack': { path: '/home/ann/Box/Clients/ACM example.com SEO audit.zip', name: 'ACM example.com SEO audit.zip' },
      'gsheet make': { to: 'gdrive', account: 'ann@example.com', name: 'example.com audit', url: 'https://docs.google.com/spreadsheets/d/abc' }, ...(store || {}) },
  };
}
async function opened(store, opts = {}) {
  const t = await B.page({ config: config(store), timezoneId: opts.timezoneId });
  await t.page.goto(B.base + '/');
  await t.page.waitForFunction(() => App.loaded);
  await t.page.evaluate((r) => { loadCrawl(r); VekraShell.go('property'); }, RUN);
  await t.page.waitForFunction(() => document.querySelector('#studio [data-card="p-client"] [data-pk]'));
  return t;
}
const calls = (t, name) => t.page.evaluate((n) => window.__VEKRA_FAKE__.log.filter((c) => c.cmd === n || (c.cmd === 'store' && c.args.cmd + ' ' + c.args.action === n)).map((c) => c.args), name);

test('the card: its five items with the crawl\'s counts and the property code; Make the PDF saves, opens and says where', async () => {
  const t = await opened();
  const cards = await t.page.$$eval('#studio .pgrid > section', (els) => els.map((e) => e.getAttribute('data-card')));
  assert.strictEqual(cards[0], 'p-client', 'the card comes first');
  const rows = await t.page.$$eval('[data-card="p-client"] .pkrow > div > b:first-child', (els) => els.map((e) => e.textContent));
  assert.deepStrictEqual(rows, ['Client Pack (ZIP)', 'Google Sheet', 'Branded Report (PDF)', 'All Flags Workbook (Excel)', 'Tickets']);
  assert.match(await t.page.textContent('[data-card="p-client"]'), /2 open tickets, one per check and page group, each starting with \[ACM\]\. Send them to Jira/, 'a count of tickets is of open ones: the crawl has 2 open and 1 closed');
  await t.page.click('[data-pk="pdf"]');
  await t.page.waitForFunction(() => /Saved in Downloads: example\.com audit\.pdf/.test(document.getElementById('pk-out-pdf').textContent));
  const req = (await calls(t, 'report make'))[0];
  assert.deepStrictEqual(JSON.parse(req.input), { agency: '', by: '', logo: '', color: '#2F6FEB', paper: 'Letter', top: 15, examples: 3, client: 'example.com', notes: '' });
  assert.deepStrictEqual((await calls(t, 'opener.openPath')).map(String), ['/home/ann/Downloads/example.com audit.pdf']);
  await t.page.click('[data-pk="xlsx"]');
  await t.page.waitForFunction(() => /Saved in Downloads: example\.com flags\.xlsx/.test(document.getElementById('pk-out-xlsx').textContent));
  await t.clean();
});

test('Make the PDF answered with an error says its last line beside the button, and the button comes back', async () => {
  const t = await opened({ 'report make': { $value: { error: 'Traceback (most recent call last):\nvekra: Chrome is not installed' } } });
  await t.page.click('[data-pk="pdf"]');
  await t.page.waitForFunction(() => /Chrome is not installed/.test(document.getElementById('pk-out-pdf').textContent));
  assert.strictEqual((await t.page.textContent('#pk-out-pdf')).trim(), 'vekra: Chrome is not installed');
  assert.strictEqual(await t.page.isDisabled('[data-pk="pdf"]'), false);
  await t.clean();
});

test('Client Pack: the name with the code, the workbook\'s choice hidden with it, no part refused, the stored place gone falls back to the export folder', async () => {
  const t = await opened();
  await t.page.evaluate(() => localStorage.setItem('vekra-pack-to:example.com', JSON.stringify('/gone')));
  await t.page.click('[data-pk="pack"]');
  await t.page.waitForSelector('#pk-go');
  assert.match(await t.page.textContent('.kdlg-b p'), /^One ZIP file, ACM example\.com SEO audit \d{4}-\d\d-\d\d\.zip, with a README/);
  assert.match(await t.page.textContent('[data-part="tickets"] + b + small'), /^2 open tickets and 1 closed ticket, each a Markdown file/, 'the files name both kinds they hold');
  await t.page.waitForFunction(() => document.querySelectorAll('#pk-to option').length === 3);
  assert.strictEqual(await t.page.inputValue('#pk-to'), '/home/ann/Box/Clients', 'the stored place is gone: the export folder');
  await t.page.uncheck('[data-part="xlsx"]');
  assert.strictEqual(await t.page.isVisible('#pk-detail'), false);
  for (const k of ['pdf', 'tickets', 'imports']) await t.page.uncheck(`[data-part="${k}"]`);
  await t.page.click('#pk-go');
  assert.strictEqual(await t.page.textContent('#pk-out'), 'Choose one part at least.');
  assert.deepStrictEqual(await calls(t, 'report pack'), [], 'nothing is sent');
  await t.page.check('[data-part="urls"]');
  await t.page.uncheck('#pk-brand').catch(() => { /* not ticked without branding */ });
  await t.page.fill('#pk-for', '  ');
  await t.page.fill('#pk-by', ' Ann ');
  await t.page.click('#pk-go');
  await t.page.waitForFunction(() => /Saved in ~\/Box\/Clients: ACM example\.com SEO audit\.zip/.test(document.getElementById('pk-out').textContent));
  const sent = JSON.parse((await calls(t, 'report pack'))[0].input);
  assert.deepStrictEqual(sent.parts, { pdf: false, xlsx: false, tickets: false, imports: false, urls: true, detail: true });
  assert.deepStrictEqual([sent.by, sent.client, sent.to, sent.agency, sent.logo], ['Ann', 'example.com', '/home/ann/Box/Clients', '', '']);
  assert.match(await t.page.textContent('#pk-go'), /^Show in (Finder|the file manager)$/, 'Finder in Linux wording');
  await t.page.click('#pk-go');
  assert.deepStrictEqual((await calls(t, 'opener.revealItemInDir')).map(String), ['/home/ann/Box/Clients/ACM example.com SEO audit.zip']);
  assert.strictEqual(await t.page.$('#pk-go'), null, 'the dialog closes');
  assert.deepStrictEqual(await t.page.evaluate(() => JSON.parse(localStorage.getItem('vekra-report:example.com'))), { agency: '', logo: '', by: 'Ann', client: 'example.com' });
  await t.clean();
});

test('branding: switched off for one property leaves the others, ticked again brings the global branding back', async () => {
  const t = await opened();
  await t.page.evaluate(() => { localStorage.setItem('vekra-report', JSON.stringify({ agency: 'Green Agency', color: '#118833' })); localStorage.setItem('vekra-report:other.example', JSON.stringify({ by: 'Bo' })); });
  await t.page.click('[data-pk="pack"]');
  await t.page.waitForSelector('#pk-brand');
  assert.ok(await t.page.isChecked('#pk-brand'));
  assert.match(await t.page.textContent('label:has(#pk-brand)'), /Green Agency, its logo and color, from Settings › Branded Report\./);
  await t.page.uncheck('#pk-brand');
  await t.page.click('#pk-go');
  await t.page.waitForFunction(() => /Saved in/.test(document.getElementById('pk-out').textContent));
  let sent = JSON.parse((await calls(t, 'report pack'))[0].input);
  assert.deepStrictEqual([sent.agency, sent.color], ['', '#118833']);
  assert.deepStrictEqual(await t.page.evaluate(() => JSON.parse(localStorage.getItem('vekra-report:other.example'))), { by: 'Bo' });
  await t.page.click('#pk-go');
  await t.page.click('[data-pk="pack"]');
  await t.page.waitForSelector('#pk-brand');
  assert.strictEqual(await t.page.isChecked('#pk-brand'), false, 'off for this property now');
  await t.page.check('#pk-brand');
  await t.page.click('#pk-go');
  await t.page.waitForFunction(() => (window.__VEKRA_FAKE__.log.filter((c) => c.cmd === 'store' && c.args.cmd === 'report' && c.args.action === 'pack').length === 2));
  sent = JSON.parse((await calls(t, 'report pack'))[1].input);
  assert.strictEqual(sent.agency, 'Green Agency');
  await t.clean();
});

test('Google Sheet: Drive first, the sheet opened in the browser, then Open in Google Sheets; a failure is its last line in red', async () => {
  let t = await opened();
  await t.page.click('[data-pk="sheet"]');
  await t.page.waitForFunction(() => document.querySelectorAll('#pk-sheet-to option').length === 3);
  assert.deepStrictEqual(await t.page.$$eval('#pk-sheet-to option', (o) => o.map((x) => x.textContent)), ['Google Drive (ann@example.com)', 'Downloads (an Excel file built for Google Sheets)', 'Client Box']);
  assert.strictEqual(await t.page.inputValue('#pk-sheet-to'), 'gdrive:ann@example.com');
  assert.match(await t.page.textContent('#pk-sheet-hint'), /folder Vekra exports, as a Google Sheet/);
  await t.page.click('#pk-sheet-go');
  await t.page.waitForFunction(() => document.getElementById('pk-sheet-go').textContent === 'Open in Google Sheets');
  assert.strictEqual(await t.page.textContent('#pk-sheet-out'), 'In Google Drive (ann@example.com), folder Vekra exports: example.com audit');
  assert.deepStrictEqual((await calls(t, 'opener.openUrl')).map(String), ['https://docs.google.com/spreadsheets/d/abc']);
  await t.clean();
  t = await opened({ 'gsheet make': { error: 'Traceback (most recent call last):\nvekra: Google Drive refused the upload' } });
  await t.page.click('[data-pk="sheet"]');
  await t.page.waitForFunction(() => document.querySelectorAll('#pk-sheet-to option').length === 3);
  await t.page.selectOption('#pk-sheet-to', '');
  assert.strictEqual(await t.page.evaluate(() => localStorage.getItem('vekra-sheet-to')), '');
  await t.page.click('#pk-sheet-go');
  await t.page.waitForFunction(() => /refused/.test(document.getElementById('pk-sheet-out').textContent));
  assert.strictEqual(await t.page.textContent('#pk-sheet-out'), 'vekra: Google Drive refused the upload');
  assert.strictEqual(await t.page.getAttribute('#pk-sheet-out', 'class'), 'pkout kt-bad');
  assert.strictEqual(await t.page.isDisabled('#pk-sheet-go'), false);
  await t.clean();
});

test('the saved PDF and workbook lines say which clock dates each file where the window\'s clock is not US Central time', async () => {
  const cases = [
    { zone: 'America/Chicago', pdf: '', xlsx: '' },
    { zone: 'Asia/Tokyo', pdf: 'The date in its name is the day in US Central time (CT), as on the report\'s cover.', xlsx: 'The date in its name is the day on this computer\'s clock.' },
  ];
  for (const c of cases) {
    const t = await opened(undefined, { timezoneId: c.zone });
    for (const kind of ['pdf', 'xlsx']) {
      await t.page.click('[data-pk="' + kind + '"]');
      await t.page.waitForFunction((k) => /Saved in Downloads: /.test(document.getElementById('pk-out-' + k).textContent), kind);
      const zone = await t.page.$eval('#pk-out-' + kind, (e) => { const z = e.querySelector('.pkzone'); return z ? z.textContent : ''; });
      assert.strictEqual(zone, c[kind], c.zone + ' ' + kind);
    }
    await t.clean();
  }
});
