'use strict';
// The Settings sheet with the fake shell: the frame and its sections in Simple
// and Expert, light and dark and under Windows; notes kept open across
// redraws; Crawl's defaults and a property's own settings (speed with the
// own-site confirmation kept across a reload and used by New Crawl, the speed
// clamp, an invalid pattern, crawls at once with the memory table, Fetch With
// Chrome); Vekra Go's switches, alerts and phone companion; the tools, the
// crawl data location and the backups.
const { test, before, after } = require('node:test');
const assert = require('assert');
const h = require('./harness');

let B;
before(async () => { B = await h.open(); });
after(async () => { if (B) await B.close(); });

const FX = h.fixture('settings');
const T0 = Date.parse('2026-10-27T09:00:00-05:00') / 1000;
const SITES = ['acme.example', 'blog.example'].map((host, i) => ({ host, crawls: [{ host, run: `${host}-20261026-0900`, started_at: T0 - 86400 * (i + 1), state: 'done', kind: 'crawl', urls: 120, findings: 10, checks: 300, html200: 100 }] }));
const SECTIONS = ['General', 'Appearance', 'Notifications', 'Vekra Go', 'Crawl', 'Connections', 'CLI and AI Assistants', 'Data and Backups'];

function config(o = {}) {
  return {
    answers: { sites: SITES, tools: { $by: 'action', values: { status: FX.tools, 'claude-add': FX.toolsAdded, 'cli-install': FX.toolsAdded } }, ...(o.answers || {}) },
    store: {
      'prefs get': FX.prefs, 'prefs put': { ok: true }, 'location get': FX.location, 'location check': { $by: 'arg', values: FX.locationChecks },
      'slots get': o.slots || FX.slots.free, 'crawlsettings get': FX.crawlsettings, 'crawlsettings put': { ...FX.crawlsettings, exclude: ['/tag/', '\\?sort='] },
      'alerts get': o.alerts || FX.alerts, 'alerts read': { ...(o.alerts || FX.alerts), unread: 0 }, 'alerts menubar': { ...FX.alerts, menubar: false },
      'companion get': { $value: o.companion || FX.companion }, 'companion on': { $value: o.companionOn || FX.companionOn }, 'follow get': { shares: [] }, 'schedule get': { running: [], schedules: [] },
      ...(o.store || {}),
    },
    ...(o.rest || {}),
  };
}
async function start(t) {
  await t.page.goto(B.base + '/');
  await t.page.waitForFunction(() => window.App && App.loaded && window.VekraSettings);
}
async function openAt(t, o) {
  await t.page.evaluate((x) => VekraSettings.open(x), o);
  await t.page.waitForSelector('#sm.on #s-panes .spane');
}
const text = (t, sel) => t.page.evaluate((s) => { const el = document.querySelector(s); return el ? el.textContent.replace(/\s+/g, ' ').trim() : null; }, sel);
const pane = (t) => text(t, '#s-panes');
// The row of a setting by its name.
const rowSel = (name) => `xpath=//div[contains(@class,"srow2")][.//div[contains(@class,"s-n")]/b[normalize-space(.)="${name}"]]`;
// Its visible text, without the "i" of its note.
async function rowText(t, name) {
  const r = t.page.locator(rowSel(name));
  if (!(await r.count())) return null;
  return r.first().evaluate((el) => { const c = el.cloneNode(true); c.querySelectorAll('.sinfo, .snote[hidden], option:not(:checked)').forEach((x) => x.remove()); document.body.appendChild(c); const s = c.innerText; c.remove(); return s.replace(/\s+/g, ' ').trim(); });
}

test('every pane in Simple and Expert, light and dark and under Windows; a gone section opens General; Escape and the back button close', async () => {
  for (const look of [{ colorScheme: 'light' }, { colorScheme: 'dark' }, { ua: 'windows' }]) {
    const t = await B.page({ config: config(), storage: { 'vekra-settings-sec': 'Gone Section' }, ...look });
    await start(t);
    await t.page.keyboard.press('Control+Comma');
    await t.page.waitForSelector('#sm.on .spane');
    assert.strictEqual(await text(t, '.spane h3'), 'General', 'an unknown remembered section');
    const tag = look.ua || look.colorScheme;
    for (const mode of look.ua ? ['simple'] : ['simple', 'expert']) {
      await t.page.click(`[data-smode="${mode}"]`);
      for (const sec of look.ua ? ['General', 'Crawl'] : SECTIONS) {
        await t.page.click(`#ssheet .snav [data-sec="${sec}"]`);
        assert.strictEqual(await text(t, '.spane h3'), sec);
        assert.strictEqual(await t.page.getAttribute('.spane', 'data-mode'), mode);
        await h.shot(t.page, `settings-${sec.toLowerCase().replace(/ /g, '-')}-${mode}-${tag}`);
      }
    }
    if (look.ua === 'windows') assert.match(await rowText(t, 'Keep Vekra Running When Its Window Closes') || (await pane(t)), /./);
    await t.page.keyboard.press('Escape');
    assert.strictEqual(await t.page.evaluate(() => VekraSettings.isOpen()), false);
    assert.strictEqual(await t.page.evaluate(() => localStorage.getItem('vekra-settings-sec')), look.ua ? 'Crawl' : 'Data and Backups');
    await t.clean();
  }
  const t = await B.page({ config: config() });
  await start(t);
  await t.page.evaluate(() => { window.__back = 0; VekraSettings.open({ section: 'Data and Backups', back: { label: 'New Crawl', go: () => { window.__back++; } } }); });
  await t.page.click('#ssheet [data-back]');
  assert.deepStrictEqual(await t.page.evaluate(() => [VekraSettings.isOpen(), window.__back]), [false, 1]);
  await t.clean();
});

test('a note opened stays open through a redraw and a switch of sections; its caution shows while folded; Simple lists the changed rare settings', async () => {
  const t = await B.page({ config: config(), storage: { 'vekra-setup-defaults': JSON.stringify({ c: { maxLen: 300, nofollow: true } }) } });
  await start(t);
  await openAt(t, { section: 'Data and Backups' });
  const caution = rowSel('Crawl Data Location') + '//p[contains(@class,"scaution")]';
  assert.match(await t.page.locator(caution).innerText(), /^Caution Keep crawls on a local disk/);
  assert.strictEqual(await t.page.locator(rowSel('Crawl Data Location') + '//div[@class="snote"]').isHidden(), true);
  await t.page.click('[aria-label="About Crawl Data Location"]');
  assert.strictEqual(await t.page.getAttribute('[aria-label="About Crawl Data Location"]', 'aria-expanded'), 'true');
  await t.page.evaluate(() => VekraSettings.redraw());
  await t.page.click('#ssheet .snav [data-sec="General"]');
  await t.page.click('#ssheet .snav [data-sec="Data and Backups"]');
  assert.strictEqual(await t.page.locator(rowSel('Crawl Data Location') + '//div[@class="snote"]').isVisible(), true, 'still open');
  await t.page.click('#ssheet .snav [data-sec="General"]');
  assert.strictEqual(await t.page.locator('text=More in Expert').count(), 0, 'General has no rare rows');
  await t.page.click('#ssheet .snav [data-sec="Crawl"]');
  const rare = await rowText(t, 'Rarer Settings');
  assert.match(rare, /^Rarer Settings \d+ settings that most crawls leave at their default/);
  assert.match(rare, /Changed from the default: Max URL Length, Follow Internal Nofollow Show in Expert$/);
  await t.page.click(rowSel('Rarer Settings') + '//button[@data-act="expert"]');
  assert.strictEqual(await t.page.getAttribute('.spane', 'data-mode'), 'expert');
  assert.match(await rowText(t, 'Max URL Length'), /Max URL Length/);
  await t.clean();
});

test('a property\'s own speed 10 with the confirmation stays Own Setting after a reload and starts New Crawl at 10 URL/s; the clamp; an equal value is no Own Setting', async () => {
  const t = await B.page({ config: config(), storage: { 'vekra-settings-mode': 'expert' } });
  await start(t);
  await openAt(t, { section: 'Crawl', host: 'www.ACME.example' });
  assert.strictEqual(await text(t, '.ssub'), 'Crawl Settings of acme.example');
  assert.strictEqual(await t.page.locator(rowSel('Speed') + '//span[text()="Own Setting"]').count(), 0);
  await t.page.fill('#s-speed', '10');
  await t.page.press('#s-speed', 'Tab');
  await t.page.waitForSelector('#s-ownsite');
  assert.strictEqual(await t.page.inputValue('#s-speed'), '10');
  await t.page.check('#s-ownsite');
  assert.strictEqual(await text(t, '#toast span'), 'Saved for acme.example');
  await t.page.reload();
  await t.page.waitForFunction(() => window.App && App.loaded);
  await openAt(t, { section: 'Crawl', host: 'acme.example' });
  assert.match(await rowText(t, 'Speed'), /Own Setting/);
  assert.strictEqual(await t.page.isChecked('#s-ownsite'), true);
  // The URL limit set to the default's value is no setting of its own.
  await t.page.fill('#s-max', '0');
  await t.page.press('#s-max', 'Tab');
  assert.doesNotMatch(await rowText(t, 'URL Limit'), /Own Setting/);
  const start10 = await t.page.evaluate(() => { VekraSettings.close(); VekraWizard.open({ host: 'acme.example' }); const s = VekraWizard._state(); const o = VekraWizard._optsOf(); VekraWizard.close(); return [s.speed, s.ownSite, o.rps, !!(o.scope && o.scope.ownSite)]; });
  assert.deepStrictEqual(start10, [10, true, 10, true]);
  await openAt(t, { section: 'Crawl', host: 'acme.example' });
  for (const [typed, want] of [['0.05', '0.1'], ['60', '50']]) {
    await t.page.fill('#s-speed', typed);
    await t.page.press('#s-speed', 'Tab');
    assert.strictEqual(await t.page.inputValue('#s-speed'), want, typed);
  }
  assert.strictEqual(await t.page.locator('#s-ownsite').count(), 1);
  await t.page.click('[data-act="cs-defaults"]');
  assert.strictEqual(await text(t, '.ssub:nth-of-type(2)') !== null, true);
  await t.page.fill('#s-speed', '4');
  await t.page.press('#s-speed', 'Tab');
  assert.strictEqual(await t.page.inputValue('#s-speed'), '3', 'the defaults allow 3 at most');
  assert.strictEqual(await t.page.locator('#s-ownsite').count(), 0);
  assert.strictEqual(JSON.parse(await t.page.evaluate(() => localStorage.getItem('vekra-setup-defaults'))).speed, 3);
  assert.match(await rowText(t, 'Applies To'), /1 property with crawl settings of its own keeps them\./);
  await t.clean();
});

test('an Exclude line of only "(" is refused and kept through redraws; a good list is saved for every crawl; check switches reset', async () => {
  const t = await B.page({ config: config(), storage: { 'vekra-settings-mode': 'expert' }, clock: true });
  await start(t);
  await openAt(t, { section: 'Crawl' });
  assert.strictEqual(await t.page.inputValue('#s-allexclude'), '/cart/\n\\?sessionid=');
  await t.page.fill('#s-allexclude', '/tag/\n(');
  await t.page.dispatchEvent('#s-allexclude', 'change');
  assert.strictEqual(await text(t, '#s-allexclude-err'), 'Invalid regex: (');
  await t.page.click('[data-sw="sitemaps"]');
  assert.strictEqual(await t.page.inputValue('#s-allexclude'), '/tag/\n(', 'the typed text survives a redraw');
  assert.strictEqual(await t.page.getAttribute('#s-allexclude', 'aria-invalid'), 'true');
  const puts = () => t.page.evaluate(() => __VEKRA__ && window.__VEKRA_FAKE__.calls('store').filter((c) => c.args.cmd === 'crawlsettings' && c.args.action === 'put').map((c) => JSON.parse(c.args.input)));
  assert.deepStrictEqual(await puts(), [], 'nothing saved');
  await t.page.fill('#s-allexclude', '/tag/\n\\?sort=');
  await t.page.dispatchEvent('#s-allexclude', 'change');
  await t.page.clock.runFor(50);
  assert.deepStrictEqual(await puts(), [{ exclude: ['/tag/', '\\?sort='] }]);
  assert.strictEqual(await text(t, '#toast span'), 'Saved. Every crawl leaves these URLs out.');
  assert.strictEqual(await t.page.locator('#s-allexclude-err').count(), 0);
  await t.page.fill('#s-testurl', 'https://acme.example/tag/shoes');
  assert.strictEqual(await text(t, '#s-testres'), 'Excluded by /tag/');
  // A property's check switches.
  await t.page.selectOption('#s-subject', 'acme.example');
  assert.match(await rowText(t, 'Check Switches'), /^Check Switches 2 checks changed for acme\.example: Form Field Has No Label \(Turned Off\) · Elements Must Only Use Allowed ARIA Attributes \(Run as review\) 2 Checks Changed Reset 2 Checks/);
  assert.match(await rowText(t, 'Exclude'), /on top of the 2 patterns every crawl leaves out/);
  await t.page.click('[data-act="cs-checks"]');
  await t.page.clock.runFor(50);
  assert.deepStrictEqual((await puts()).pop(), { property: 'acme.example', set: { checks: null } });
  assert.strictEqual(await text(t, '#toast span'), 'Every check runs with its own level for acme.example.');
  await t.clean();
});

test('crawls at once: 4 when two fit warns and marks rows 3 and 4; Fetch With Chrome renders every page; a change of defaults rebuilds nothing without schedules', async () => {
  // 2,400 MB free beside 1,024 kept: two crawls of 600 MB fit with rendering off.
  const slots = { ...FX.slots.free, free_mb: 2424, reserve_mb: 1024, need: { off: 600, on: 1800, measured: { off: 0, on: 0 } } };
  const t = await B.page({ config: config({ slots }), storage: { 'vekra-settings-mode': 'expert' } });
  await start(t);
  await openAt(t, { section: 'Crawl' });
  await t.page.waitForSelector('.smem');
  await t.page.selectOption('#s-atonce', '4');
  assert.strictEqual(await text(t, '#toast span'), 'Up to 4 crawls at once, never two of one site.');
  assert.strictEqual(await t.page.evaluate(() => localStorage.getItem('vekra-crawls-at-once')), '4');
  const rows = await t.page.$$eval('.smem tbody tr', (els) => els.map((e) => [e.cells[0].innerText, e.cells[3].innerText.replace(/\s+/g, ' ').trim(), e.className]));
  assert.deepStrictEqual(rows, [['1 Crawl', 'Fits Now Without rendering', ''], ['2 Crawls', 'Fits Now Without rendering', ''], ['3 Crawls', 'Too Much Now', ''], ['4 Crawls', 'Too Much Now', 'on']]);
  assert.match(await rowText(t, 'Crawls at Once'), /With 4 crawls at once they would take about 2,400 MB, more than the memory free now\./);
  await t.page.selectOption('#s-atonce', '1');
  assert.strictEqual(await text(t, '#toast span'), 'One crawl at a time: the queue runs one site after another.');
  assert.doesNotMatch(await rowText(t, 'Crawls at Once'), /more than the memory free now/);
  await t.page.click('[data-sw="chrome"]');
  assert.strictEqual(await t.page.isDisabled('#s-render'), true);
  assert.strictEqual(await t.page.inputValue('#s-render'), 'all');
  assert.match(await rowText(t, 'JavaScript Rendering'), /^JavaScript Rendering Fetch With Chrome renders every HTML page\./);
  await t.page.click('[data-sw="chrome"]');
  await t.page.selectOption('#s-render', 'off');
  assert.strictEqual(await t.page.evaluate(() => [localStorage.getItem('vekra-render'), VekraRender()].join()), 'off,off');
  await t.clean();
});

test('Vekra Go: the Dock row only while kept running, 12 of 15 alerts, Check Now, and a phone companion that turns on with an error', async () => {
  const t = await B.page({ config: config({ companionOn: FX.companionError, store: { 'alerts check': { ...FX.alerts, unread: 3 } }, rest: { dialog: 'ok' } }), clock: true });
  await start(t);
  await openAt(t, { section: 'companion' });
  await t.page.waitForSelector('.salerts');
  assert.strictEqual(await t.page.locator('.salert').count(), 12);
  assert.strictEqual(await text(t, '.salerts + p.shint'), '3 older alerts kept.');
  assert.deepStrictEqual(await t.page.$$eval('.salert .ktag', (els) => els.slice(0, 4).map((e) => e.textContent)), ['Poor', 'Alert', 'Good News', 'Alert']);
  const reads = () => t.page.evaluate(() => __VEKRA_FAKE__.calls('store').filter((c) => c.args.cmd === 'alerts').map((c) => c.args.action));
  assert.deepStrictEqual(await reads(), ['get', 'read'], 'unread alerts are marked read');
  assert.match(await rowText(t, 'Keep the Dock Icon'), /Vekra stays in the Dock/);
  await t.page.click('[data-act="go-check"]');
  await t.page.clock.runFor(50);
  assert.strictEqual(await text(t, '#toast span'), '3 new alerts');
  await t.page.click('[data-sw="menubar"]');
  await t.page.clock.runFor(50);
  assert.strictEqual(await rowText(t, 'Keep the Dock Icon'), null);
  assert.deepStrictEqual(await t.page.evaluate(() => __VEKRA_FAKE__.calls('stay_in_menubar').map((c) => c.args)), [{ on: false }]);
  assert.strictEqual(await text(t, '#toast span'), 'Closing the window quits Vekra again');
  assert.match(await rowText(t, 'No Shared Crawl'), /None$/);
  await t.page.click('[data-sw="companion"]');
  await t.page.clock.runFor(50);
  assert.strictEqual(await text(t, '#toast span'), 'Vekra Go on, not sent: the mirror did not answer');
  assert.match(await rowText(t, 'Vekra Go on Your Phone'), /Not sent: the mirror did not answer\./);
  assert.strictEqual(await t.page.locator('svg.kqr[aria-label="QR code of the Vekra Go link"]').count(), 1);
  await h.shot(t.page, 'settings-vekra-go-phone');
  await t.clean();
});

test('tools: Add to Claude Desktop asks first and takes the new status; a refused clipboard shows the text for 8 s; the crawl data folder plans; backups restore', async () => {
  const t = await B.page({ config: config({ rest: { dialog: 'ok', openPath: '/Volumes/share' } }), clock: true });
  await t.context.grantPermissions([]);
  await start(t);
  await openAt(t, { section: 'CLI and AI Assistants' });
  await t.page.waitForSelector('[data-arg="claude-add"]');
  assert.match(await rowText(t, 'AI on This Computer (Ollama)'), /^AI on This Computer \(Ollama\) Model: qwen3:8b\. 45 checks use it/);
  await t.page.click('[data-arg="claude-add"]');
  await t.page.clock.runFor(50);
  const dlg = await t.page.evaluate(() => __VEKRA_FAKE__.calls('dialog.message').map((c) => c.args.buttons[0]));
  assert.deepStrictEqual(dlg, ['Add']);
  assert.strictEqual(await text(t, '#toast span'), 'Vekra is added to Claude Desktop. Quit and reopen Claude.');
  assert.match(await rowText(t, 'AI Assistants (MCP)'), /Added\. Quit and reopen Claude Desktop to see it\./);
  await t.page.evaluate(() => { Object.defineProperty(navigator, 'clipboard', { value: { writeText: () => Promise.reject(new Error('denied')) }, configurable: true }); });
  await t.page.selectOption('#s-assistant', 'claude-code');
  await t.page.click('[data-copytext="claude mcp add vekra -- vekra mcp"]');
  await t.page.clock.runFor(100);
  assert.strictEqual(await text(t, '#toast span'), 'claude mcp add vekra -- vekra mcp');
  await t.page.clock.runFor(7000);
  assert.strictEqual(await t.page.getAttribute('#toast', 'class'), 'ktoast on', 'still shown after 7 s');
  await t.page.clock.runFor(1200);
  assert.strictEqual(await t.page.getAttribute('#toast', 'class'), 'ktoast');
  await t.page.click('#ssheet .snav [data-sec="Data and Backups"]');
  await t.page.waitForFunction(() => /runs · 2 crawls/.test(document.querySelector('#s-panes').innerText));
  assert.match(await rowText(t, 'Settings Backup'), /^Settings Backup 2 backups · Latest/);
  await t.page.click('[data-act="loc-change"]');
  await t.page.waitForSelector('.splan');
  assert.match(await t.page.innerText('.splan'), /^\/Volumes\/share\s+A network share: [^]* The current folder is kept\.\s*Cancel\s*Use Anyway$/);
  await t.page.evaluate(() => { window.__VEKRA_FAKE_CONFIG__.openPath = '/readonly'; });
  await t.clean();
});

test('an unwritable folder offers only Close; no backups, no controls', async () => {
  const t = await B.page({ config: config({ store: { 'prefs get': { prefs: {}, backups: [] } }, rest: { openPath: '/readonly' } }) });
  await start(t);
  await openAt(t, { section: 'Data and Backups' });
  await t.page.click('[data-act="loc-change"]');
  await t.page.waitForSelector('.splan');
  assert.match(await t.page.innerText('.splan'), /^\/readonly\s+Local disk: recommended\.\s+Vekra cannot write in that folder\.\s*Close$/);
  assert.strictEqual(await rowText(t, 'Settings Backup'), 'Settings Backup One backup per version, saved automatically.');
  assert.strictEqual(await t.page.locator(rowSel('Settings Backup') + '//div[@class="s-c"]/*').count(), 0);
  await t.clean();
});

test('AI Assistants: each client\'s instruction, action and copied text; the local model row for each Ollama state', async () => {
  const CLIENTS = [
    ['claude-code', 'Run this command once in Terminal.', 'Copy Command', FX.tools.claude_code],
    ['codex', 'Run this command once in Terminal.', 'Copy Command', FX.tools.codex],
    ['cursor', 'Paste into ~/.cursor/mcp.json.', 'Copy JSON', FX.tools.snippet],
    ['vscode', 'Paste into .vscode/mcp.json in your project.', 'Copy JSON', JSON.stringify({ servers: { vekra: { type: 'stdio', ...FX.tools.entry } } }, null, 2)],
    ['gemini', 'Paste into ~/.gemini/settings.json.', 'Copy JSON', FX.tools.snippet],
    ['lmstudio', 'In LM Studio: Program, Edit mcp.json, then paste.', 'Copy JSON', FX.tools.snippet],
    ['windsurf', 'Paste into ~/.codeium/windsurf/mcp_config.json.', 'Copy JSON', FX.tools.snippet],
    ['chatgpt', 'Not available: ChatGPT accepts only internet-hosted MCP servers; Vekra\'s runs on this computer.', 'Not available', null],
  ];
  const t = await B.page({ config: config() });
  await start(t);
  await openAt(t, { section: 'CLI and AI Assistants' });
  await t.page.waitForSelector('[data-arg="claude-add"]');
  for (const [id, say, action, copied] of CLIENTS) {
    await t.page.selectOption(`${rowSel('AI Assistants (MCP)')} >> select`, id);
    await t.page.waitForFunction((s) => document.getElementById('s-panes').textContent.includes(s), say);
    const r = await rowText(t, 'AI Assistants (MCP)');
    assert.ok(r.includes(say) && r.endsWith(action), `${id}: ${r}`);
    assert.strictEqual(await t.page.evaluate(() => localStorage.getItem('vekra-assistant')), id);
    const got = await t.page.$eval(rowSel('AI Assistants (MCP)'), (el) => { const b = el.querySelector('[data-copytext]'); return b ? b.getAttribute('data-copytext') : null; });
    assert.strictEqual(got, copied, id);
  }
  await t.clean();
  const OLLAMA = [
    [{ running: false, wants: 'qwen3:8b', wants_embed: 'nomic-embed-text' }, /^AI on This Computer \(Ollama\) \d+ checks use it for content analysis\. Data stays on this computer\. Install it, then run in Terminal: ollama pull qwen3:8b Copy ollama pull nomic-embed-text Copy Not Running Get Ollama$/],
    [{ running: true, reader: 'qwen3:32b-q4_K_M', embed: 'nomic-embed-text', wants: 'qwen3:8b', wants_embed: 'nomic-embed-text' }, /Model: qwen3:32b\. .* Large model: slow on most computers\. Recommended model: ollama pull qwen3:8b Copy Running$/],
    [{ running: true, reader: '', embed: '', wants: 'qwen3:8b', wants_embed: 'nomic-embed-text' }, /\) \d+ checks .* Ollama is running, but has none of the models Vekra uses: ollama pull qwen3:8b Copy Running$/],
    [{ running: true, reader: 'qwen3:8b', embed: '', wants: 'qwen3:8b', wants_embed: 'nomic-embed-text' }, /Model: qwen3:8b\. .* For the duplicate checks: ollama pull nomic-embed-text Copy Running$/],
  ];
  for (const [ollama, want] of OLLAMA) {
    const o = await B.page({ config: config({ answers: { tools: { $by: 'action', values: { status: { ...FX.tools, ollama } } } } }) });
    await start(o);
    await openAt(o, { section: 'CLI and AI Assistants' });
    await o.page.waitForSelector(rowSel('AI on This Computer (Ollama)'));
    assert.match(await rowText(o, 'AI on This Computer (Ollama)'), want);
    await o.clean();
  }
});

test('profiles in Expert: the one-line summary, Rename refuses a name another profile has and keeps the list, an unchanged name just closes; Test a URL and robots.txt explain themselves', async () => {
  const profiles = [{ name: 'Shops', v: { level: 'full', speed: 2, scope: 'sample', sample: 4, chrome: true }, off: [] }, { name: 'Blogs', v: { level: 'crawl', speed: 1 }, off: [] }];
  const t = await B.page({ config: config(), storage: { 'vekra-settings-mode': 'expert', 'vekra-profiles': JSON.stringify(profiles) } });
  await start(t);
  await openAt(t, { section: 'Crawl' });
  assert.strictEqual(await rowText(t, 'Shops'), 'Shops Full Audit · Sample per Page Group: 4 URLs each · 2 URL/s · Fetch With Chrome New Crawl… ⋯');
  const rename = async (name) => {
    await t.page.click('[data-profmenu="0"]');
    await t.page.click('#kmenu button:has-text("Rename…")');
    await t.page.fill('#s-profname', name);
    await t.page.click('#s-profok');
  };
  await rename('blogs');
  assert.strictEqual(await t.page.textContent('#s-proferr'), 'Another profile already has this name.');
  assert.deepStrictEqual(await t.page.evaluate(() => JSON.parse(localStorage.getItem('vekra-profiles')).map((p) => p.name)), ['Shops', 'Blogs']);
  await t.page.click('.kdlg [data-kclose]');
  await rename('Shops');
  assert.strictEqual(await t.page.$('#s-profname'), null, 'an unchanged name closes the dialog');
  await rename('Stores');
  assert.deepStrictEqual(await t.page.evaluate(() => JSON.parse(localStorage.getItem('vekra-profiles')).map((p) => p.name)), ['Stores', 'Blogs']);
  // The notes behind two rows come from the explanation table.
  for (const [name, want] of [['Test a URL', /^How It Works ?Tells whether the crawl would request a URL/], ['robots.txt', /^How It Works ?Respect follows the live robots\.txt/]]) {
    const r = t.page.locator(rowSel(name)).first();
    await r.locator('.sinfo').click();
    assert.match((await r.locator('.snote').textContent()).trim(), want, name);
  }
  await t.clean();
});
