'use strict';
// The English source lists and the checks of the translation tables: which
// literals of a script are texts a user reads, how a shown text becomes a
// placeholder key, and what the build refuses or reports in a table.
const { test } = require('node:test');
const assert = require('assert');
const fs = require('fs');
const os = require('os');
const path = require('path');

const ROOT = path.resolve(__dirname, '../../..');
const src = require(path.join(ROOT, 'scripts/ui_lang_source'));
const gen = require(path.join(ROOT, 'scripts/gen_ui_lang'));

test('a script\'s literals: shown texts whole, pieces joined to a value apart, code never', () => {
  src.setClasses('.crawl .warn .btn .on');
  const js = [
    "el.textContent = 'Open the Check';",
    "var q = document.querySelectorAll('button, a, [data-cfold]');",
    "var s = root.querySelector('[data-k=\"' + k + '\"] .cdetail input');",
    "h += '<p class=\"knote\" title=\"Drag to change the order\">Saved for later</p>';",
    "h += '<span data-x=\"' + esc(id) + '\" title=\"Remove this row\" aria-label=\"Remove\">×</span>';",
    "line = 'Fetches the ' + n + ' pages in all' + (more ? ', on' : '');",
    "if (k === 'Tab') go();",
    "var legend = [['Stopped or Interrupted', 'crawl warn']];",
    "var id = 'ON-036', d = 'M2 3h12M2 8h12M2 13h12';",
    "toast(`Deleted ${name} from the list`);",
    "K.tool({ title: 'Crawl Map', cls: 'fill mp' });",
    "var re = /it's a 'quote'/g; var after = 'Still read';",
    "note = 'Download failed: ' + why;",
  ].join('\n');
  const { whole, joined } = src.readPieces([['x.js', js]]);
  assert.deepStrictEqual([...whole].sort(), ['Crawl Map', 'Drag to change the order', 'Open the Check', 'Remove', 'Remove this row', 'Saved for later', 'Still read',
    'Stopped or Interrupted'].sort());
  // Pieces that need a value beside them, and class lists: kept only where a screen shows them alone.
  for (const t of ['Fetches the', 'pages in all', ', on', 'crawl warn', 'Deleted', 'from the list', 'Download failed:']) assert.ok(joined.has(t), t);
  for (const t of ['] .cdetail input', 'Tab', 'ON-036', 'fill mp']) assert.ok(!whole.has(t) && !joined.has(t), t);
});

test('code is never a text: directives, console lines, replacement patterns, keys, layouts, word lists, commands', () => {
  src.setClasses('.btn');
  const js = [
    "'use strict';",
    "console.warn('update check:', s);",
    "h = h.replace(/([\\d,]+) queued/g, '<span class=\"vs-q\">$1 queued</span>');",
    "throw new Error('K.provide: ' + name + ' is registered twice');",
    "var legend = [['t:No response', 'No response'], ['idx', 'Indexable']];",
    "var go = 'internal:t:No response';",
    "pg('Competitive', 'algo', 'Algorithm & Landscape', 'algo 6, changes 6'); pg('Reports & Views', 'rep', 'Reports & Views', 'reports, checks');",
    "var HINTS = { 'codes:3': 'redirects, 301, 302' };",
    "var MILES = ['us', 'usa', 'united states', 'gb', 'uk', 'united kingdom'];",
    "h += cmdBox('vekra crawl example.com') + cmdBox('vekra sites');",
    "var art = '<g class=\"pa-star\"><text x=\"150\">hi!</text></g>';",
    // Lower-case texts that read as words stay.
    "var WHERE = ['a full crawl', 'the first crawl', 'this site', 'the Mac'];",
  ].join('\n');
  const { whole, joined } = src.readPieces([['x.js', js]]);
  assert.deepStrictEqual([...whole].sort(), ['Algorithm & Landscape', 'Competitive', 'Indexable', 'No response', 'Reports & Views', 'a full crawl', 'the Mac', 'the first crawl', 'this site'].sort());
  // The developer's message is a piece, kept only where a screen shows it alone.
  assert.deepStrictEqual([...joined], ['is registered twice']);
});

test('a semicolon between two clauses is prose; in a statement, a style or an entity it is code', () => {
  const prose = ['Interface language; also sets number and date formats.', 'In raw HTML; JavaScript rendering not required',
    'How many crawls run together on this computer, whatever the property: the queue, scheduled crawls and AI assistants share them. Each keeps its own speed and robots.txt; never two crawls of one site.',
    'Saved; type to replace', 'Slower; renders every page.', 'Complete Markup; Lacks and the required properties that are missing; or None.',
    '; it is added in the next release, with a discount code as thanks.', 'Files'];
  for (const s of prose) assert.strictEqual(src.isText(s), true, s);
  const code = ['color: red; margin: 0', 'display:none;', 'a = 1; b = 2', 'x();y()', 'Crawls&nbsp;Reports', 'width: 10px; height: 4px;', 'return;', 'Open;'];
  for (const s of code) assert.strictEqual(src.isText(s), false, s);
  const { whole } = src.readPieces([['x.js', "el.title = 'Interface language; also sets number and date formats.'; el.style.cssText = 'color: red; margin: 0';"]]);
  assert.deepStrictEqual([...whole], ['Interface language; also sets number and date formats.']);
});

test('texts composed from literals and values become keys with placeholders of the values\' kinds; code and markup-valued joins do not', () => {
  const cases = [
    ["a = 'Found ' + n + ' pages';", ['Found {n} pages']],
    ['b = `${d.urls} URLs crawled on ${K.fmtDate(d.at)}`;', ['{n} URLs crawled on {date}']],
    ["h += '<p class=\"x\" title=\"Open ' + esc(url) + ' in the browser\">Crawled ' + K.count(n, 'page') + ' of ' + host + '</p>';",
      ['Crawled {n} page of {host}', 'Crawled {n} pages of {host}', 'Open {url} in the browser']],
    ["v = nf(n) + ' page' + (n === 1 ? '' : 's') + ' to fix, ' + esc(p.name) + ' first';", ['{n} page to fix, {name} first', '{n} pages to fix, {name} first']],
    ["function plural(n, one, many) { return Number(n) === 1 ? one : many; }\nz = 'Has ' + count + plural(count, ' block', ' blocks');", ['Has {n} block', 'Has {n} blocks']],
    ["w = 'Moved ' + a.length + ' of ' + b.length + ' crawls to ' + folderPath;", ['Moved {1} of {2} crawls to {path}']],
    // A local count is the kit's only where it hands on to it or writes the same; any other is a value of no known kind.
    ["function count(v, one, many) { return n(v) + ' ' + (Number(v) === 1 ? one : many); }\nq = 'Sent ' + count(k, 'alert', 'alerts') + ' today';", ['Sent {n} alert today', 'Sent {n} alerts today']],
    ["function count(p, role) { return p.rows.filter(function (x) { return x.role === role; }).length; }\nq = 'Has ' + count(p, 'primary') + ' sites';", []],
    // A value that may be markup splits the text: its pieces are not keys. The kit's markup stands as a tag.
    ["t = 'Deleted ' + esc(p.name) + draw(p) + ' from the list';", []],
    ["t = '<label>Deleted ' + esc(p.name) + K.info('x') + '</label>';", ['Deleted {name}']],
    ["h += '<b>' + nf(x) + '</b> pages left';", []],
    // A toast is plain text: the engine's message in it stays as it is, the words around it are one text.
    ["K.toast('Save failed: ' + lastLine(err), 8000, null, 'bad'); toast('Copied: ' + what(x));", ['Copied: {name}', 'Save failed: {name}']],
    ["K.toast(lastLine(err) + ' and more'); note = 'Save failed: ' + lastLine(err);", []],
    // Code, values side by side and continuations are not texts.
    ["s = '[data-k=\"' + k + '\"]'; c = 'width:' + w + '%'; if (x === 'Found ' + n) go(); q = document.querySelector('#a' + id + ' b');", []],
    ["x = 'Downloading ' + n + total + ' files'; y = ', saved ' + K.fmtDate(at); f = host + ' ' + K.fmtDate(at) + '.vekra';", []],
  ];
  for (const [js, want] of cases) assert.deepStrictEqual(src.composedPieces(js).filter(src.composedIsText).sort(), want.sort(), js);
});

test('a page\'s markup gives its texts and its placeholder, title and aria-label values, not its scripts, styles or drawings', () => {
  const html = '<html><head><title>Vekra</title><style>.a{}</style></head><body><button title="Close Settings" aria-label="Close">×</button>' +
    '<input placeholder="Ask or find…"><svg><text>Not shown</text></svg><p>Crawls &amp; Reports</p><script>var x = "Inside";</script></body></html>';
  const { whole } = src.readPieces([['index.html', html]]);
  assert.deepStrictEqual([...whole].sort(), ['Ask or find…', 'Close', 'Close Settings', 'Crawls & Reports', 'Vekra']);
});

test('a shown text becomes a key with its variable parts as placeholders', () => {
  const cases = [
    ['Crawled 1,500 of 2,000 pages', 'Crawled {1} of {2} pages'],
    ['12 URLs', '{n} URLs'],
    ['1-14 / 30 · Page 1 / 3', '{1}-{2} / {3} · Page {4} / {5}'],
    ['Shared with shop.example.org', 'Shared with {host}'],
    ['Opened https://a.test/x?y=1 in the browser', 'Opened {url} in the browser'],
    ['The file /tmp/a.log is missing', 'The file {path} is missing'],
    ["Crawl A's period: Oct 3, 2026 to Nov 4, 2025.", "Crawl A's period: {date} to {date}."],
    ['Started Tue, Oct 27, 2026, 1:33 PM', 'Started {date}'],
    ['Started at 9:05:07', 'Started at {time}'],
    ['Delete "Acme Shop"?', 'Delete "{name}"?'],
    ['The portfolio Northwind holds 3 properties', 'The portfolio {name} holds {n} properties'],
    ['12 URLs · DU-006', '{n} URLs · {name}'],
    // Names that carry digits keep them.
    ['H1 missing on 3 pages', 'H1 missing on {n} pages'],
    ['Google Analytics 4 and 5xx answers on 45% of URLs', 'Google Analytics 4 and 5xx answers on {n} of URLs'],
    ['robots.txt of www.example.com', 'robots.txt of {host}'],
    ['127.0.0.1:8080 blocked VekraBot', '{host}:{n} blocked VekraBot'],
  ];
  for (const [text, want] of cases) assert.strictEqual(src.toPattern(text, ['Northwind']), want, text);
});

function langDir(files) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'vekra-lang-'));
  for (const [name, text] of Object.entries(files)) fs.writeFileSync(path.join(dir, name), text);
  return dir;
}
const LISTS = { 'en.json': ['Open', 'Open@action', 'Search', '{n} URLs', 'Crawl of {host} on {date}'], 'checks-en.json': ['Missing Title', 'Keep titles under 60 characters.'] };

test('the tables: a language ships when both its files are sound; a dropped or added placeholder, an unsorted or non-UTF-8 file refuses it; a key no longer listed is only reported', () => {
  const good = JSON.stringify({ 'Gone text': 'Weg', Open: 'Offen', 'Open@action': 'Öffnen', 'Search': '', '{n} URLs': '{n} Adressen' }, null, 0);
  const dir = langDir({
    'de.json': good,
    'checks-de.json': '{"Keep titles under 60 characters.": "Titel unter 60 Zeichen halten.", "Missing Title": "Titel fehlt"}',
    'fr.json': '{"Crawl of {host} on {date}": "Crawl de {host}", "Open": "Ouvert"}',
    'checks-fr.json': '{}',
    'es.json': '{"Search": "Buscar", "Open": "Abrir"}',
    'checks-es.json': '{}',
    'it.json': Buffer.from([0x7b, 0x22, 0x4f, 0x70, 0x65, 0x6e, 0x22, 0x3a, 0x22, 0xff, 0x22, 0x7d]),
    'checks-it.json': '{}',
    'nl.json': '{"Open": "Open"}',
    'ru.json': '{"{n} URLs": "{n} {n} URL"}',
    'checks-ru.json': '{}',
  });
  const t = gen.tables(LISTS, dir);
  assert.deepStrictEqual(t.shipped, ['en', 'de'], 'nl has no check file; fr, es, it and ru are refused');
  const errors = t.errors.join('\n');
  assert.match(errors, /fr\.json: "Crawl of \{host\} on \{date\}" keeps \{\{date\} \{host\}\} but its translation has \{\{host\}\}/);
  assert.match(errors, /es\.json: not sorted by key at "Open"/);
  assert.match(errors, /it\.json: not UTF-8/);
  assert.match(errors, /ru\.json: "\{n\} URLs" keeps/);
  assert.strictEqual(t.errors.length, 4, errors);
  const lines = t.lines.join('\n');
  // An empty translation is not counted; the check file's share is of the check list.
  assert.match(lines, /ui\/lang\/de\.json: 3 of 5 texts translated \(60\.0%\), 1 keys no longer in the source lists/);
  assert.match(lines, /warning: ui\/lang\/de\.json: no longer in the source lists: "Gone text"/);
  assert.match(lines, /ui\/lang\/checks-de\.json: 2 of 2 texts translated \(100\.0%\)/);
  assert.match(lines, /warning: ui\/lang\/nl\.json has no companion checks-nl\.json: nl does not ship/);
  fs.rmSync(dir, { recursive: true, force: true });
});

test('the SHIPPED line of the translation script follows the tables', () => {
  const js = "  var LOCALES = {};\n  var SHIPPED = ['en'];\n  var BASE = 'lang/';\n";
  assert.strictEqual(gen.withShipped(js, ['en', 'de', 'ja']), "  var LOCALES = {};\n  var SHIPPED = ['en', 'de', 'ja'];\n  var BASE = 'lang/';\n");
  assert.throws(() => gen.withShipped('var X = 1;', ['en']), /no SHIPPED line/);
});
