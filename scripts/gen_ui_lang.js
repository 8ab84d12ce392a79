#!/usr/bin/env node
// Writes the English source lists that translators work from, and checks the
// translation tables beside them:
//   ui/lang/en.json         every English text the interface shows: the whole
//                           texts of its pages and scripts, and the texts its
//                           screens were seen to build from parts, with their
//                           variable parts as placeholders (scripts/ui_lang_seen.json,
//                           written by scripts/collect_ui_texts.js)
//   ui/lang/checks-en.json  the titles, meanings, fixes and rules of the check library,
//                           and the published check titles of ui/library-map.js
//   ui/i18n.js              its SHIPPED line: English and each language whose
//                           two tables are in ui/lang
// Keys are the texts with whitespace runs collapsed to one space, sorted.
// Each table ui/lang/<code>.json and checks-<code>.json must be a UTF-8 JSON
// object sorted by key whose translations keep the placeholders of their key;
// a key no longer in the source lists is reported, not refused.
// `--check` writes nothing: it fails when a list is out of date or a table is refused.
'use strict';
const fs = require('fs');
const path = require('path');
const vm = require('vm');
const { readPieces, setClasses, isText, collapse } = require('./ui_lang_source');

const root = path.resolve(__dirname, '..');
const UI = path.join(root, 'ui');
const LANG = path.join(UI, 'lang');
const LIBRARY = path.join(root, 'engine/audit/checks/data/library.json');
const LIBRARY_MAP = path.join(UI, 'library-map.js');
const SEEN = path.join(__dirname, 'ui_lang_seen.json');
const I18N = path.join(UI, 'i18n.js');
// The languages of the menu, in its order.
const CODES = ['en', 'fr', 'de', 'es', 'pt', 'it', 'nl', 'pl', 'tr', 'ru', 'ja', 'ko', 'zh', 'id', 'vi'];

// Data scripts: check identifiers, groups and library titles, translated through the check lists.
const DATA_SCRIPTS = new Set(['needs-map.js', 'library-map.js']);
const COMMAND_WORDS = new Set(['Open', 'Close', 'Review', 'Filter', 'Schedule', 'Crawl', 'Export', 'Import', 'Search', 'Copy', 'Clear', 'Compare', 'Share',
  'Show', 'Stop', 'Pause', 'Resume', 'Run', 'Test', 'Check', 'Fix', 'Flag', 'Sort', 'Group', 'List', 'Map', 'Print', 'Start', 'Skip', 'Track', 'Connect', 'Update',
  'Upload', 'Download', 'Archive', 'Block', 'Allow', 'Pin', 'Complete', 'Set', 'Record', 'Report', 'Change', 'Move', 'Save', 'Ask', 'Find', 'Add', 'Need', 'Fetch',
  'Render', 'Redirect', 'Link', 'Book', 'Mark', 'Post', 'Process', 'Reset', 'Order', 'Place', 'Return', 'Request', 'View', 'Visit', 'Sample']);
// Titles of the "i" tooltips whose word reads otherwise alone: "Left" over "Work left in this job" is what remains.
const INFO_WORDS = new Set(['Left']);
// The engine's reading sources of one word, read in the language only at the head of the engine's reasons
// ("Not Run: links (…)"): each has a "@source" key, as a one-word text elsewhere may be a name the user gave.
// File names (robots.txt, llms.txt) read the same in every language and need none.
const SOURCE_WORDS = ['headers', 'links', 'resources', 'responses', 'sitemaps'];
const PLACEHOLDER = /\{[A-Za-z0-9]+\}/g;

function readSeen() {
  if (!fs.existsSync(SEEN)) return { texts: [], actions: [], contexts: [] };
  const s = JSON.parse(fs.readFileSync(SEEN, 'utf8'));
  return { texts: s.texts || [], actions: s.actions || [], contexts: s.contexts || [] };
}
// A seen text reads as interface text when, its placeholders aside, it reads as text. The engine's
// reasons name a command's option (--prompts), a link relation (rel=next) or an element (an <a> element)
// inside their prose: those names alone do not make a text code.
const ENGINE_NAMES = /(^| )--[a-z][a-z-]*(?=[;,)]| |$)|\brel=[a-z]+\b|<[a-z][a-z0-9]*>(?= element)/g;
const seenIsText = (t) => isText(t.replace(PLACEHOLDER, '9')) || (/ \(.* .*\)$/.test(t) && isText(t.replace(PLACEHOLDER, '9').replace(ENGINE_NAMES, '$1x')));

function interfaceTexts(checks) {
  const files = [];
  let css = '';
  for (const f of fs.readdirSync(UI).sort()) {
    const full = path.join(UI, f);
    if (f.endsWith('.css')) css += fs.readFileSync(full, 'utf8') + '\n';
    if (DATA_SCRIPTS.has(f) || !(f.endsWith('.js') || f.endsWith('.html'))) continue;
    files.push([f, fs.readFileSync(full, 'utf8')]);
  }
  // The class names of the style sheets and of the markup the scripts write.
  for (const [, text] of files) for (const m of text.matchAll(/class=\\?["']([^"'\\]*)/g)) css += ' ' + m[1].split(/\s+/).map((c) => '.' + c).join(' ');
  setClasses(css);
  const { whole, joined, composed } = readPieces(files);
  const seen = readSeen();
  const shown = new Set(seen.texts);
  const out = new Set(whole);
  // A piece the code joins to a value is a text of its own where a screen showed it alone, or
  // where it reads as a whole sentence or label ("Download failed:"), which markup may set apart.
  for (const t of joined) if (shown.has(t) || (/^[A-Z]/.test(t) && /[.:?!…)]$/.test(t) && !/[(“"]$/.test(t))) out.add(t);
  for (const t of seen.texts) if (!checks.has(t) && seenIsText(t)) out.add(t);
  // Texts the scripts compose from literals and values, with the values as placeholders.
  for (const t of composed) if (!checks.has(t)) out.add(t);
  // A command form of its own for the words that read as a verb on a button and as a noun or an
  // adjective elsewhere ("Open", "Review", "Schedule").
  for (const t of seen.actions) if (out.has(t) && COMMAND_WORDS.has(t)) out.add(t + '@action');
  for (const k of seen.contexts) if (out.has(k.slice(0, k.lastIndexOf('@')))) out.add(k);
  for (const t of INFO_WORDS) if (out.has(t)) out.add(t + '@info');
  for (const t of SOURCE_WORDS) out.add(t + '@source');
  // Each language's name reads the same in every language, so that anyone finds their own.
  for (const name of languageNames()) out.delete(name);
  return [...out].sort();
}
function languageNames() {
  const m = /var LANGS = (\{[\s\S]*?\});/.exec(fs.readFileSync(I18N, 'utf8'));
  return m ? Object.values(vm.runInNewContext('(' + m[1] + ')', {})) : [];
}
// The check library's texts, and the published titles the screens show for each check (ui/library-map.js).
function checkTexts() {
  const lib = JSON.parse(fs.readFileSync(LIBRARY, 'utf8'));
  const out = new Set();
  for (const c of Object.values(lib.checks || {})) for (const k of ['title', 'means', 'fix', 'rule']) if (c[k]) out.add(collapse(c[k]));
  for (const cat of lib.categories || []) out.add(collapse(cat));
  const map = vm.runInNewContext(fs.readFileSync(LIBRARY_MAP, 'utf8') + '\n;VEKRA_LIBRARY', {});
  for (const e of Object.values(map || {})) { const t = Array.isArray(e) ? e[0] : e && e.title; if (t) out.add(collapse(t)); }
  return [...out].sort();
}

// ---- translation tables
// The keys and values of a JSON object of strings, in the order the file writes them.
function entries(text) {
  const obj = JSON.parse(text);
  if (!obj || typeof obj !== 'object' || Array.isArray(obj)) throw new Error('not a JSON object');
  const list = [];
  let depth = 0, i = 0, key = null;
  while (i < text.length) {
    const c = text[i];
    if (c === '"') {
      let j = i + 1;
      while (text[j] !== '"') j += text[j] === '\\' ? 2 : 1;
      const s = JSON.parse(text.slice(i, j + 1));
      if (depth === 1) {
        if (key === null) key = s;
        else { list.push([key, s]); key = null; }
      }
      i = j + 1;
      continue;
    }
    if (c === '{' || c === '[') depth++;
    else if (c === '}' || c === ']') depth--;
    else if (depth === 1 && c === ',' && key !== null) throw new Error(`the value of "${key}" is not a text`);
    i++;
  }
  for (const [k, v] of list) if (typeof obj[k] !== typeof v) throw new Error(`the value of "${k}" is not a text`);
  if (list.length !== Object.keys(obj).length) throw new Error('a key is written twice or a value is not a text');
  return list;
}
const byCodePoint = (a, b) => {
  const x = Array.from(a), y = Array.from(b);
  for (let i = 0; i < Math.min(x.length, y.length); i++) if (x[i] !== y[i]) return x[i].codePointAt(0) - y[i].codePointAt(0);
  return x.length - y.length;
};
const placeholders = (s) => (s.match(PLACEHOLDER) || []).sort().join(' ');
// One table against the source lists: { errors, stale, translated, of }.
function checkTable(file, own, all) {
  const r = { errors: [], stale: [], translated: 0, of: own.size };
  let list;
  try {
    const text = new TextDecoder('utf-8', { fatal: true }).decode(fs.readFileSync(file));
    list = entries(text.replace(/^\uFEFF/, ''));
  } catch (e) {
    r.errors.push(`${path.relative(root, file)}: ${e instanceof TypeError ? 'not UTF-8' : e.message}`);
    return r;
  }
  for (let i = 1; i < list.length; i++) {
    if (byCodePoint(list[i - 1][0], list[i][0]) >= 0) { r.errors.push(`${path.relative(root, file)}: not sorted by key at "${list[i][0]}"`); break; }
  }
  for (const [k, v] of list) {
    const base = k.replace(/@(action|step|dash|maplayout|info|source)$/, '');
    if (v && placeholders(base) !== placeholders(v)) r.errors.push(`${path.relative(root, file)}: "${k}" keeps {${placeholders(base) || 'none'}} but its translation has {${placeholders(v) || 'none'}}: "${v}"`);
    if (!all.has(k)) r.stale.push(k);
    else if (v && own.has(k)) r.translated++;
  }
  return r;
}
function tables(lists, dir = LANG) {
  const ui = new Set(lists['en.json']), ck = new Set(lists['checks-en.json']);
  const all = new Set([...ui, ...ck]);
  const out = { errors: [], lines: [], shipped: ['en'] };
  const files = fs.existsSync(dir) ? fs.readdirSync(dir) : [];
  for (const f of files) {
    const m = /^(?:checks-)?([a-z]{2})\.json$/.exec(f);
    if (!m) { if (f.endsWith('.json')) out.lines.push(`warning: ui/lang/${f} is not a language table`); continue; }
    if (!CODES.includes(m[1])) out.lines.push(`warning: ui/lang/${f} is not a language of the menu`);
  }
  for (const code of CODES.slice(1)) {
    const pair = [[code + '.json', ui], ['checks-' + code + '.json', ck]].filter(([f]) => files.includes(f));
    if (!pair.length) continue;
    let good = pair.length === 2;
    for (const [f, own] of pair) {
      const r = checkTable(path.join(dir, f), own, all);
      out.errors.push(...r.errors);
      if (r.errors.length) good = false;
      const share = r.of ? (100 * r.translated / r.of).toFixed(1) : '0.0';
      out.lines.push(`ui/lang/${f}: ${r.translated} of ${r.of} texts translated (${share}%)` + (r.stale.length ? `, ${r.stale.length} keys no longer in the source lists` : ''));
      for (const k of r.stale.slice(0, 20)) out.lines.push(`warning: ui/lang/${f}: no longer in the source lists: "${k}"`);
      if (r.stale.length > 20) out.lines.push(`warning: ui/lang/${f}: and ${r.stale.length - 20} more keys no longer in the source lists`);
    }
    if (pair.length === 1) out.lines.push(`warning: ui/lang/${pair[0][0]} has no companion ${pair[0][0].startsWith('checks-') ? code + '.json' : 'checks-' + code + '.json'}: ${code} does not ship`);
    if (good) out.shipped.push(code);
  }
  return out;
}
// ui/i18n.js with its SHIPPED line listing the languages that ship.
function withShipped(src, shipped) {
  const line = /^(\s*var SHIPPED = )\[[^\]]*\];/m;
  if (!line.test(src)) throw new Error('ui/i18n.js has no SHIPPED line');
  return src.replace(line, (m, head) => head + '[' + shipped.map((c) => `'${c}'`).join(', ') + '];');
}

function main() {
  const check = process.argv.includes('--check');
  const ck = checkTexts();
  const lists = { 'en.json': interfaceTexts(new Set(ck)), 'checks-en.json': ck };
  let stale = 0;
  const write = (dest, text) => {
    const same = fs.existsSync(dest) && fs.readFileSync(dest, 'utf8') === text;
    if (same) return;
    if (check) { console.error(`out of date: ${path.relative(root, dest)} (run scripts/gen_ui_lang.js)`); stale++; return; }
    fs.mkdirSync(path.dirname(dest), { recursive: true });
    fs.writeFileSync(dest, text);
  };
  for (const [name, list] of Object.entries(lists)) {
    write(path.join(LANG, name), JSON.stringify(list, null, 0).replace(/","/g, '",\n"').replace(/^\[/, '[\n').replace(/\]$/, '\n]') + '\n');
  }
  const t = tables(lists);
  write(I18N, withShipped(fs.readFileSync(I18N, 'utf8'), t.shipped));
  for (const l of t.lines) console.log(l);
  for (const e of t.errors) console.error('refused: ' + e);
  console.log(`${check ? 'checked' : 'wrote'} ${lists['en.json'].length} interface texts and ${lists['checks-en.json'].length} check texts; shipping ${t.shipped.join(' ')}`);
  if (stale || t.errors.length) process.exit(1);
}
if (require.main === module) main();
module.exports = { tables, withShipped, checkTable };
