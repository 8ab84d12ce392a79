'use strict';
// Translation lookup over the fixture language, platform wording, and the
// design tokens of the looks.
process.env.TZ = 'America/Chicago';
const { test } = require('node:test');
const assert = require('assert');
const fs = require('fs');
const path = require('path');
const { load, UI } = require('./load');

const FR = JSON.parse(fs.readFileSync(path.join(UI, 'test/lang/fr.json'), 'utf8'));
const FR_CHECKS = JSON.parse(fs.readFileSync(path.join(UI, 'test/lang/checks-fr.json'), 'utf8'));
const NOW = Date.parse('2026-10-27T13:33:00-05:00');
const UA = { linux: 'Mozilla/5.0 (X11; Linux x86_64)', windows: 'Mozilla/5.0 (Windows NT 10.0; Win64; x64)', mac: 'Mozilla/5.0 (Macintosh; Intel Mac OS X 14_5)' };
const nb = (s) => (s === null || s === undefined ? s : String(s).replace(/[\u202f\u00a0]/g, ' '));

function french(os = 'mac') {
  const ctx = load(['kit.js', 'platform.js', 'i18n.js'], { now: NOW, ua: UA[os], storage: { 'vekra-lang': 'fr' } });
  ctx.VekraLang._build({ ...FR, ...FR_CHECKS });
  return ctx;
}

test('lookup: exact keys, placeholders of every kind, numbers and dates re-localised, empty and unchanged entries left out', () => {
  const { VekraLang } = french();
  assert.strictEqual(VekraLang.get(), 'fr');
  const cases = [
    ['Open', 'Ouvert'],
    ['  Open  ', 'Ouvert'],
    ["Crawl A's period: Oct 3, 2026 to Nov 4, 2025.", 'Période du crawl A : du 3 octobre 2026 au 4 novembre 2025.'],
    ["Crawl A's period: Sept. 3 to Mar 14.", 'Période du crawl A : du 3 septembre au 14 mars.'],
    ['1,234 URLs', '1 234 URL'],
    ['1,234', '1 234'],
    ['12,345.5%', '12 345,5%'],
    ['007', null],
    ['45%', null],
    ['Crawled 1,500 of 2,000 pages', '1 500 pages explorées sur 2 000'],
    ['Shared with shop.example.org', 'Partagé avec shop.example.org'],
    ['Shared with Example', null],
    ['Saved to Downloads: crawl (2).csv', 'Enregistré dans Téléchargements : crawl (2).csv'],
    ['Started at 9:05:07', 'Démarré à 9:05:07'],
    ['Opened https://a.test/x in the browser', 'https://a.test/x ouvert dans le navigateur'],
    ['The file /tmp/a.log is missing', 'Le fichier /tmp/a.log est absent'],
    ['Left as it is', null],
    ['Same text', null],
    ['Flags', 'Drapeaux'],
    ['Keep titles under 60 characters.', 'Gardez les titres sous 60 caractères.'],
    ['Nothing like this', null],
  ];
  for (const [text, want] of cases) assert.strictEqual(nb(VekraLang.tr(text)), want, text);
});

test('a text looked up again: the same translation, a date in the date format chosen since, a new table\'s own words', () => {
  const { VekraLang, K } = french();
  const period = "Crawl A's period: Oct 3, 2026 to Nov 4, 2025.";
  assert.strictEqual(nb(VekraLang.tr('1,234 URLs')), '1 234 URL');
  assert.strictEqual(nb(VekraLang.tr('1,234 URLs')), '1 234 URL');
  assert.strictEqual(nb(VekraLang.tr(period)), 'Période du crawl A : du 3 octobre 2026 au 4 novembre 2025.');
  K.lsSet('vekra-datefmt', 'iso');
  assert.strictEqual(VekraLang.tr(period), 'Période du crawl A : du 2026-10-03 au 2025-11-04.');
  VekraLang._build({ '{n} URLs': '{n} Adressen' });
  assert.strictEqual(nb(VekraLang.tr('1,234 URLs')), '1 234 Adressen');
  assert.strictEqual(VekraLang.tr(period), null);
});

test('fixT on translated text and fix on English text, per system; Ctrl counts as the command key', () => {
  const linux = french('linux');
  assert.strictEqual(nb(linux.VekraLang.tr('Press ⌘K to find a property')), 'Appuyez sur Ctrl+K pour trouver une propriété');
  assert.strictEqual(linux.VekraLang.tr('Your Mac keeps it'), 'Votre PC le garde');
  assert.strictEqual(linux.VekraLang.tr('Show in Finder'), 'Afficher dans le Finder');
  const win = french('windows');
  assert.strictEqual(win.VekraLang.tr('Show in Finder'), 'Afficher dans le Explorer');
  const mac = french('mac');
  assert.strictEqual(mac.VekraPlatform, undefined);
  assert.strictEqual(mac.VekraOS, 'mac');
  assert.strictEqual(mac.VekraLang.tr('Press ⌘K to find a property'), 'Appuyez sur ⌘K pour trouver une propriété');
  const cases = [
    ['the Mac keychain holds it', 'the Windows Credential Manager holds it', 'the system keyring holds it'],
    ['Saved in the Mac keychain', 'Saved in the Windows Credential Manager', 'Saved in the system keyring'],
    ['Saved in your Mac keychain', 'Saved in your PC keychain', 'Saved in your computer keychain'],
    ['Show in Finder', 'Show in Explorer', 'Show in the file manager'],
    ['Open it in Finder', 'Open it in Explorer', 'Open it in the file manager'],
    ['Crawls on the Mac', 'Crawls on this PC', 'Crawls on this computer'],
    ['This Mac · your Mac', 'This PC · your PC', 'This Computer · your computer'],
    ['⌘K, ⇧⌘P, ⌥⌘L', 'Ctrl+K, Ctrl+Shift+P, Ctrl+Alt+L', 'Ctrl+K, Ctrl+Shift+P, Ctrl+Alt+L'],
    ['Macintosh stays', 'Macintosh stays', 'Macintosh stays'],
  ];
  const w = load(['kit.js', 'platform.js'], { ua: UA.windows }), l = load(['kit.js', 'platform.js'], { ua: UA.linux });
  for (const [mac, onWin, onLinux] of cases) {
    assert.strictEqual(w.VekraPlatform.fix(mac), onWin, mac);
    assert.strictEqual(l.VekraPlatform.fix(mac), onLinux, mac);
  }
  assert.strictEqual(w.VekraOS, 'windows');
  assert.strictEqual(l.VekraPlatform.english(), true);
});

test('Turkish case endings joined to Mac follow PC when the words are rewritten', () => {
  const table = {
    'Saved on this Mac': "Bu Mac'te kaydedildi",
    'Your Mac keeps it': "Mac'inizin anahtar zinciri tutar",
    'Files of this Mac': "Mac'in dosyaları, Mac'inkiler, Mac'e, Mac'i ve Mac’teki",
    'Show in Finder': "Finder'da göster",
  };
  for (const os of ['linux', 'windows']) {
    const ctx = load(['kit.js', 'platform.js', 'i18n.js'], { now: NOW, ua: UA[os], storage: { 'vekra-lang': 'tr' } });
    ctx.VekraLang._build(table);
    assert.strictEqual(ctx.VekraLang.tr('Saved on this Mac'), "Bu PC'de kaydedildi");
    assert.strictEqual(ctx.VekraLang.tr('Your Mac keeps it'), "PC'nizin anahtar zinciri tutar");
    assert.strictEqual(ctx.VekraLang.tr('Files of this Mac'), "PC'nin dosyaları, PC'ninkiler, PC'ye, PC'yi ve PC’deki");
    assert.strictEqual(ctx.VekraLang.tr('Show in Finder'), os === 'windows' ? "Explorer'da göster" : "Finder'da göster");
  }
  // Other languages keep what follows the name.
  const fr = french('linux');
  fr.VekraLang._build({ 'Saved on this Mac': "Mac'te" });
  assert.strictEqual(fr.VekraLang.tr('Saved on this Mac'), "PC'te");
});

test('the start language: a stored code, else the web view\'s language, else English', () => {
  const cases = [[{ 'vekra-lang': 'de' }, 'en-US', 'de'], [{ 'vekra-lang': 'xx' }, 'pt-BR', 'pt'], [{ 'vekra-lang': 'xx' }, 'sv-SE', 'en'], [{}, 'ja', 'ja']];
  for (const [storage, language, want] of cases) assert.strictEqual(load(['kit.js', 'i18n.js'], { storage, language }).VekraLang.get(), want, JSON.stringify(storage) + language);
  // What ships is English and each language whose two tables are in ui/lang, in the menu's order.
  const { VekraLang } = load(['kit.js', 'i18n.js']);
  const files = fs.readdirSync(path.join(UI, 'lang'));
  const want = Object.keys(VekraLang.LANGS).filter((c) => c === 'en' || (files.includes(c + '.json') && files.includes('checks-' + c + '.json')));
  assert.deepStrictEqual(JSON.parse(JSON.stringify(VekraLang.shipped())), want.map((c) => [c, VekraLang.LANGS[c]]));
});

test('tokens: an unknown look is the default, accents in light and dark, Terminal square and without shadow', () => {
  const ctx = load(['kit.js', 'themes.js', 'design.js'], { ua: UA.linux });
  const { VekraThemes: TH, VekraDesign: D } = ctx;
  assert.deepStrictEqual(JSON.parse(JSON.stringify(TH.clean({ theme: 'nope', mode: 'dark' }))), { theme: 'marble', mode: 'system', accent: 'theme' });
  const unknown = D.tokens({ theme: 'nope', mode: 'light' }), marble = D.tokens({ theme: 'marble', mode: 'system' }, false);
  assert.strictEqual(unknown['--bg'], marble['--bg']);
  const vl = D.tokens({ theme: 'vekra', mode: 'light', accent: 'theme' });
  assert.strictEqual(vl['--mint'], '#5B4BDB');
  assert.strictEqual(vl['--wall'].startsWith('radial-gradient(at 12% 8%,rgba(91,75,219,.16)'), true);
  assert.strictEqual(vl['--solid'], '#FFFFFF', 'a missing solid is the panel');
  assert.strictEqual(vl['--frame2'], '#E9E6F7');
  assert.strictEqual(vl['--radius'], '22px');
  assert.strictEqual(vl['--radius-small'], '12px');
  assert.strictEqual(vl['--navsel'], 'color-mix(in srgb, #5B4BDB 24%, transparent)');
  assert.strictEqual(vl['--sel'], 'color-mix(in srgb, #5B4BDB 18%, #FFFFFF)');
  assert.strictEqual(vl['--bad'], '#B4233F');
  const vd = D.tokens({ theme: 'vekra', mode: 'dark', accent: 'plum' });
  assert.deepStrictEqual([vd['--mint'], vd['--mint-fg'], vd['--accent'], vd['--link'], vd['--accent-fg'], vd['--okbg']],
    ['#C38BF0', '#0B0B12', '#C38BF0', '#C38BF0', '#0B0B12', 'rgba(74,222,128,.16)']);
  const term = D.tokens({ theme: 'terminal', mode: 'dark' });
  assert.deepStrictEqual([term['--radius'], term['--radius-small'], term['--shadow'], term['--fg']], ['0px', '0px', 'none', '#5CF28B']);
  const mac = D.tokens({ theme: 'macos', mode: 'light' });
  assert.strictEqual(mac['--frame2'], '#E8E8EC', 'a missing frame2 is the frame');
  assert.strictEqual(mac['--urlfg'], '#1D1D1F', 'a missing urlfg is the frame fg');
  assert.strictEqual(mac['--radius-small'], '6px');
  assert.strictEqual(D.tokens({ theme: 'contrast', mode: 'light' })['--radius-small'], '4px', 'never under 4 px');
  D.set({ theme: 'vekra', mode: 'light' });
  assert.deepStrictEqual(Array.from(D.accents(), (a) => a[0]), ['theme', 'plum', 'blue', 'teal', 'green', 'graphite'], 'violet equals Vekra\'s own light go colour');
  D.set({ mode: 'dark' });
  assert.deepStrictEqual(Array.from(D.accents(), (a) => a[0]), ['theme', 'violet', 'plum', 'blue', 'teal', 'green', 'graphite']);
  assert.strictEqual(TH.thisComputer(), 'gnome');
  assert.deepStrictEqual(Array.from(D.looks(), (l) => l[1]).filter((n) => /this/.test(n)), ['Linux (this Mac)']);
});

test('the one-time move from the old Vekra look to Marble', () => {
  const moved = load(['kit.js', 'themes.js'], { storage: { 'vekra-design': '{"theme":"vekra","mode":"dark","accent":"teal"}' } });
  assert.strictEqual(moved.VekraThemes.load().theme, 'marble');
  assert.strictEqual(moved.localStorage.getItem('vekra-look-d185'), '1');
  const kept = load(['kit.js', 'themes.js'], { storage: { 'vekra-design': '{"theme":"vekra","mode":"dark"}', 'vekra-look-d185': '1' } });
  assert.strictEqual(kept.VekraThemes.load().theme, 'vekra');
});
