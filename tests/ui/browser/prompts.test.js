'use strict';
// Backlinks and AI Prompts with the fake shell: the jobs and their arguments
// (the provider named, no key on the command line), the confirmation before
// page text goes to a paid provider, none for Ollama alone, the 30 s model
// check on the page clock, and AI answers holding markup shown as text.
const { test, before, after } = require('node:test');
const assert = require('assert');
const h = require('./harness');

let B;
before(async () => { B = await h.open(); });
after(async () => { if (B) await B.close(); });

const RUN = 'example.com-20261027-1100';
function doc() {
  const d = JSON.parse(JSON.stringify(h.fixture('crawl-data')));
  d.pages[0].bl_refdomains = 40; d.pages[0].bl_backlinks = 900; d.pages[0].bl_rating = 55;
  const gone = d.pages.findIndex((p) => Number(p.status) >= 400);
  d.pages[gone].bl_refdomains = 3; d.pages[gone].bl_backlinks = 7; d.pages[gone].bl_rating = null;
  d.backlinks = { name: 'Ahrefs', rating: 'URL Rating', found: 2 };
  d.prompts = { names: ['Intent'], values: { Intent: { [d.pages[0].url]: '\u201C<img src="http://evil.example/a.png" onerror="window.__hit=1">Informational\nbecause\u201D' } }, meta: { Intent: { prompt: 'Classify', provider: 'ollama', model: 'llama3', input: 'text' } } };
  return d;
}
const PROMPTS = [{ name: 'Intent', prompt: 'Classify the intent', provider: 'ollama', model: 'llama3', input: 'text' }];
function config(extra = {}) {
  return {
    answers: { sites: h.fixture('audit-sites'), crawl_data: doc(), connections: { keys: { ahrefs: true, semrush: true } } },
    store: { 'issuediff get': h.fixture('issuediff'), 'prefs get': { prefs: {} }, 'prefs put': { ok: true }, 'companion send': { ok: true }, 'schedule get': { schedules: [] },
      'aiprompts get': { prompts: extra.prompts || PROMPTS }, 'aiprompts models': extra.models || { prompts: extra.prompts || PROMPTS, models: { ollama: { ok: true, models: ['llama3'] }, openai: { ok: true, models: ['gpt-x'] } } },
      'aiprompts put': { prompts: extra.prompts || PROMPTS } },
    dialog: extra.dialog,
  };
}
async function open(t, sec) {
  await t.page.goto(B.base + '/');
  await t.page.waitForFunction(() => App.loaded);
  await t.page.evaluate((r) => loadCrawl(r), RUN);
  await t.page.waitForFunction(() => App.data);
  await t.page.evaluate((s) => VekraShell.go(s), sec);
}
const dialogs = (t) => t.page.evaluate(() => window.__VEKRA_FAKE__.log.filter((c) => c.cmd === 'dialog.message').map((c) => c.args.message));
const jobs = (t) => t.page.evaluate(() => window.__VEKRA_FAKE__.calls('run_job').map((c) => c.args));

test('Backlinks: the looked-up pages, To Reclaim, and the lookup job naming its provider after a confirmation', async () => {
  const t = await B.page({ config: config() });
  await open(t, 'backlinks');
  await t.page.waitForSelector('[data-ktbl="bl-top"]');
  assert.match(await t.page.innerText('[data-ktbl="bl-top"] thead'), /URL Rating \(Ahrefs\)/);
  await t.page.click('.bl .seg [data-bltab="reclaim"]');
  assert.strictEqual((await t.page.$$('[data-ktbl="bl-reclaim"] tbody tr')).length, 1);
  await h.shot(t.page, 'backlinks-light');
  await t.page.click('[data-blprov="semrush"]');
  assert.match(await t.page.innerText('.bl .kpane'), /About [\d,]+ units\./);
  await t.page.click('.bl .khead [data-krun]');
  await t.page.waitForFunction(() => window.__VEKRA_FAKE__.calls('run_job').length === 1);
  assert.match((await dialogs(t))[0], /^Request \d+ URLs from Semrush\? 40 Semrush API units per URL\.$/);
  const [job] = await jobs(t);
  assert.deepStrictEqual([job.kind, job.args[0], job.args[1], job.args[2], job.args[3]], ['backlinks', RUN, '--provider', 'semrush', '--limit']);
  assert.ok(!job.args.some((a) => /key/i.test(a)), 'no key on the command line');
  await t.clean();
});

test('AI Prompts: markup in an answer shows as text; Ollama alone runs without a question; a paid provider asks first', async () => {
  const t = await B.page({ config: config() });
  await open(t, 'prompts');
  await t.page.waitForSelector('[data-ktbl="ap-res"]');
  assert.strictEqual(await t.page.$eval('[data-ktbl="ap-res"] tbody td:nth-child(2)', (e) => e.innerText), '<img src="http://evil.example/a.png" onerror="window.__hit=1">Informational. because');
  await h.shot(t.page, 'prompts-light');
  await t.page.click('.ap .khead [data-krun]');
  await t.page.waitForFunction(() => window.__VEKRA_FAKE__.calls('run_job').length === 1);
  assert.deepStrictEqual(await dialogs(t), []);
  assert.deepStrictEqual((await jobs(t))[0], { kind: 'prompts', args: [RUN, '--names', 'Intent', '--limit', '10', '--only', ''] });
  assert.strictEqual(await t.page.evaluate(() => window.__hit), undefined);
  assert.deepStrictEqual(t.outside, []);
  await t.clean();
  const paid = [{ name: 'Intent', prompt: 'Classify', provider: 'openai', model: 'gpt-x', input: 'text' }];
  const t2 = await B.page({ config: config({ prompts: paid, dialog: 'cancel' }) });
  await open(t2, 'prompts');
  await t2.page.waitForSelector('[data-ktbl="ap-res"]');
  await t2.page.click('.ap .khead [data-krun]');
  await t2.page.waitForFunction(() => window.__VEKRA_FAKE__.log.some((c) => c.cmd === 'dialog.message'));
  assert.deepStrictEqual(await dialogs(t2), ['Send the text of up to 10 HTML pages to OpenAI, billed to your key?']);
  assert.deepStrictEqual(await jobs(t2), [], 'cancelled: nothing runs');
  await t2.clean();
});

test('dark, a model check that does not answer in 30 s counts as no model, with Check Again', async () => {
  const t = await B.page({ colorScheme: 'dark', clock: true, config: config({ models: { $by: 'arg', values: { [RUN]: { prompts: PROMPTS, models: { ollama: { ok: true, models: ['llama3'] } } } }, delays: { [RUN]: 120000 } } }) });
  await open(t, 'prompts');
  await t.page.waitForSelector('.ap .kwsteps');
  await t.page.clock.runFor(31000);
  await t.page.waitForFunction(() => /did not answer in 30 s/.test(document.getElementById('grid').innerText));
  await t.page.click('[data-apadd]');
  assert.strictEqual(await t.page.isDisabled('[data-apsave]'), true);
  await h.shot(t.page, 'prompts-empty-dark');
  await t.clean();
});

test('AI answers as shown: quotes removed and line breaks joined; a deleted prompt keeps its column with its note and can be restored; the URL choices of a 30-URL crawl', async () => {
  const d = doc();
  d.prompts.names.push('Gone');
  d.prompts.values.Gone = { [d.pages[0].url]: 'Yes' };
  d.prompts.meta.Gone = { prompt: 'Old one', provider: 'ollama', model: 'llama3', input: 'meta' };
  const c = config();
  c.answers.crawl_data = d;
  const t = await B.page({ config: c });
  await open(t, 'prompts');
  await t.page.waitForSelector('[data-aprestore="Gone"]');
  const CASES = [
    ['\u201CInformational\u201D', 'Informational'],
    ["'quoted'", 'quoted'],
    ['Yes\nThe title promises more', 'Yes. The title promises more'],
    ['Entities:\nsoil, compost', 'Entities: soil, compost'],
    ['Done.\n\nNext step', 'Done. Next step'],
    ['  spaced  ', 'spaced'],
  ];
  assert.deepStrictEqual(await t.page.evaluate((cs) => cs.map(([a]) => VekraPrompts.clean(a)), CASES), CASES.map((x) => x[1]));
  assert.match(await t.page.innerText('.kpane'), /Gone\s*Prompt deleted: its answers stay in this crawl/);
  const info = await t.page.evaluate(() => VekraInfo.get('tp:Gone').text);
  assert.strictEqual(String(info), 'Its prompt was deleted; the answers stay in this crawl. Answered by Ollama on this computer, llama3, from the title, meta description and H1 of each HTML page. AI-generated: read it before you act on it.');
  await t.page.click('[data-aprestore="Gone"]');
  await t.page.waitForSelector('#ap-name');
  assert.deepStrictEqual(await t.page.evaluate(() => ['ap-name', 'ap-prompt', 'ap-prov', 'ap-model', 'ap-input'].map((id) => document.getElementById(id).value)),
    ['Gone', 'Old one', 'ollama', 'llama3', 'meta']);
  await t.clean();
  const b = await B.page({ config: config() });
  await open(b, 'backlinks');
  await b.page.waitForSelector('[data-ktbl="bl-top"]');
  assert.deepStrictEqual(await b.page.evaluate(() => VekraBacklinks.choices()), [[0, 'All 30 URLs']]);
  assert.strictEqual(await b.page.evaluate(() => VekraBacklinks._state().limit), 0, 'the limit becomes all');
  await b.clean();
});
