#!/usr/bin/env node
// Writes the English source lists that translators work from:
//   ui/lang/en.json         every English text of the interface's pages and scripts
//   ui/lang/checks-en.json  the titles, meanings, fixes and rules of the check library
// Keys are the texts with whitespace runs collapsed to one space, sorted.
// `--check` only compares the lists with what is committed.
'use strict';
const fs = require('fs');
const path = require('path');

const root = path.resolve(__dirname, '..');
const UI = path.join(root, 'ui');
const LIBRARY = path.join(root, 'engine/audit/checks/data/library.json');

// Words the scripts use for keys, events and headers, never shown.
const DOM_WORDS = new Set(['Enter', 'Escape', 'Files', 'Content-Type', 'Storage']);
const collapse = (s) => s.replace(/\s+/g, ' ').trim();
// A piece of a literal reads as interface text when it has a word of letters
// and none of the marks of code, selectors, class lists or storage keys.
function isText(s) {
  if (!/[A-Za-z]{2}/.test(s)) return false;
  if (/^[a-z0-9_.:\-\/ ]+$/.test(s) && !/ /.test(s)) return false;             // identifiers, keys, class names
  if (/^[a-z][a-z0-9-]*( [a-z][a-z0-9-]*)+$/.test(s) && /-/.test(s)) return false; // class lists
  if (/[{};=<>\\]|^\s*[#.\[(]|--|\bvar\(|\bpx\b|^https?:|^data-|\(\)|&&|\|\|/.test(s)) return false;
  if (/^(text|application|image|font)\/|^(GET|POST)$|rgba\(|gradient\(|color-mix|^input, |^k[a-z]+ [a-z]+$|sans-serif|monospace|\.replace\(|^[+-] [a-z]/.test(s)) return false;
  if (!/ /.test(s) && (/[a-z][A-Z]/.test(s) || /^[A-Z]+$/.test(s) || DOM_WORDS.has(s))) return false;
  return /[A-Z]/.test(s[0]) || / /.test(s) || /[…:?!.]$/.test(s);
}
function fromMarkup(html, out) {
  const noScripts = html.replace(/<script[\s\S]*?<\/script>|<style[\s\S]*?<\/style>|<svg[\s\S]*?<\/svg>/g, ' ');
  for (const m of noScripts.matchAll(/\b(?:placeholder|title|aria-label)="([^"]*)"/g)) add(m[1], out);
  for (const piece of noScripts.replace(/<[^>]*>/g, '\u0000').split('\u0000')) add(piece.replace(/&amp;/g, '&').replace(/&#39;/g, "'").replace(/&quot;/g, '"'), out);
}
function add(s, out) { const t = collapse(s); if (t && isText(t)) out.add(t); }
function fromScript(js, out) {
  js = js.replace(/\/\*[\s\S]*?\*\//g, ' ').replace(/(^|\s)\/\/.*$/gm, '$1');
  const lits = js.match(/'(?:[^'\\\n]|\\.)*'|"(?:[^"\\\n]|\\.)*"/g) || [];
  for (const lit of lits) {
    let s;
    try { s = lit[0] === "'" ? JSON.parse('"' + lit.slice(1, -1).replace(/\\'/g, "'").replace(/"/g, '\\"') + '"') : JSON.parse(lit); } catch (e) { continue; }
    if (/<[a-z\/]/i.test(s)) { fromMarkup(s, out); continue; }
    add(s, out);
  }
}

// Data scripts: check identifiers, groups and library titles, translated through the check lists.
const DATA_SCRIPTS = new Set(['needs-map.js', 'library-map.js']);
function interfaceTexts() {
  const out = new Set();
  for (const f of fs.readdirSync(UI).sort()) {
    if (DATA_SCRIPTS.has(f)) continue;
    const full = path.join(UI, f);
    if (f.endsWith('.js')) fromScript(fs.readFileSync(full, 'utf8'), out);
    else if (f.endsWith('.html')) fromMarkup(fs.readFileSync(full, 'utf8'), out);
  }
  return [...out].sort();
}
function checkTexts() {
  const lib = JSON.parse(fs.readFileSync(LIBRARY, 'utf8'));
  const out = new Set();
  for (const c of Object.values(lib.checks || {})) for (const k of ['title', 'means', 'fix', 'rule']) if (c[k]) out.add(collapse(c[k]));
  for (const cat of lib.categories || []) out.add(collapse(cat));
  return [...out].sort();
}

function main() {
  const check = process.argv.includes('--check');
  const lists = { 'en.json': interfaceTexts(), 'checks-en.json': checkTexts() };
  let stale = 0;
  for (const [name, list] of Object.entries(lists)) {
    const dest = path.join(UI, 'lang', name);
    const text = JSON.stringify(list, null, 0).replace(/","/g, '",\n"').replace(/^\[/, '[\n').replace(/\]$/, '\n]') + '\n';
    const same = fs.existsSync(dest) && fs.readFileSync(dest, 'utf8') === text;
    if (same) continue;
    if (check) { console.error(`out of date: ui/lang/${name} (run scripts/gen_ui_lang.js)`); stale++; continue; }
    fs.mkdirSync(path.dirname(dest), { recursive: true });
    fs.writeFileSync(dest, text);
  }
  if (check && stale) process.exit(1);
  console.log(`${check ? 'checked' : 'wrote'} ${lists['en.json'].length} interface texts and ${lists['checks-en.json'].length} check texts`);
}
main();
