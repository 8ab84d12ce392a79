#!/usr/bin/env node
// Writes ui/library-map.js, the interface's map of the check library: for each
// identifier of ui/needs-map.js its published title and library page path,
// and the retired identifiers the library still answers for. Titles and paths
// come from engine/audit/checks/data/library.json and library_addr.json; the few
// fixed below win over them. An identifier without a known title stays out of
// the map (screens then show the identifier, and link no library page). It
// also lists every check of the engine's library, the checks every count of
// checks counts.
// `--check` only compares with what is committed, and fails when a check of
// the engine's catalogue is neither in the needs table nor a retired
// identifier, sits in another group or category there, or repeats another's
// short title.
// Either way it lists the identifiers still without a title.
'use strict';
const fs = require('fs');
const path = require('path');
const vm = require('vm');

const root = path.resolve(__dirname, '..');
const OUT = path.join(root, 'ui/library-map.js');
const DATA = path.join(root, 'engine/audit/checks/data');
const SITE = 'https://vekra.app';

const FIXED = {
  'AC-002': ['Form Field Has No Label', '/checks/accessibility/form-input-elements-must-have-labels'],
  'XM-011': ['XML Sitemap Is Over 50 MB Uncompressed', '/checks/xml-sitemaps/xml-sitemap-over-10mb'],
  'IN-001B': ['Internal URL Returns 4xx, 5xx or No Response', '/checks/indexation/broken-internal-urls-4xx-5xx'],
  D12: ['Paginated URL Returns 200 With No Items', '/checks/indexation/paginated-url-returns-200-with-no-items'],
  'HR-900': ['Visits From a Country Land on Another Hreflang Version', '/checks/international/visits-from-a-country-land-on-another-hreflang-version'],
  'LO-913': ['Location Details Differ From Its Google Business Profile', '/checks/local-seo/location-details-differ-from-its-google-business-profile'],
};
const ALIASES = {
  'AC-001': 'LI-004', 'AC-036': 'HT-007', 'CO-003': 'CO-035', 'HR-012': 'HR-037', 'HR-016': 'HR-037', 'HR-026': 'HT-022', 'HR-031': 'HT-017',
  'HT-003': 'IN-002', 'HT-004': 'IN-004', 'HT-021': 'HT-040', 'HT-024': 'HT-040', 'IN-005': 'ON-027', 'IN-047': 'HT-002', 'IN-054': 'HT-017',
  'IN-056B': 'HR-032', 'IN-069': 'IN-006', 'IN-070': 'IN-012', 'IN-071': 'HR-013', 'IN-082': 'IN-076', 'IN-083': 'IN-078', 'IN-093': 'HT-010',
  'ON-008': 'CO-026', 'ON-014': 'IM-002', 'ON-042': 'ON-039', 'ON-045': 'ON-040', 'ON-046': 'ON-041', 'PE-030': 'AC-020', 'PE-035': 'ON-036',
  'PE-038': 'PE-064', 'PE-057': 'HT-008', 'PE-058': 'ON-004', 'PE-066': 'PE-065', 'RE-002': 'IN-001B', 'RE-022': 'IN-001B', 'TE-029': 'IM-002',
};
const SECTION = {
  AC: 'accessibility', AM: 'amp', ME: 'amp', CO: 'content-ai-search', DU: 'duplicates', HR: 'international', HT: 'html-structure', IM: 'images',
  IN: 'indexation', LI: 'links', LO: 'local-seo', MO: 'mobile', ON: 'on-page-seo', OR: 'search-traffic', PE: 'performance', RE: 'redirects',
  RI: 'structured-data', RO: 'robots', SE: 'security', TE: 'technical-ai-search', UR: 'urls', UX: 'visitor-behavior', XM: 'xml-sitemaps',
};
const SECTION_OF = { 'CO-900': 'on-page-seo', 'PE-083': 'indexation', 'SE-020': 'indexation', D12: 'indexation', 'IN-122': 'links' };
for (let i = 16; i <= 21; i++) SECTION_OF['RE-0' + i] = 'amp';

const SMALL = new Set(['a', 'an', 'and', 'as', 'at', 'by', 'for', 'from', 'in', 'into', 'of', 'on', 'or', 'over', 'per', 'the', 'to', 'vs.', 'with']);
// Title case as the library publishes it: every word capitalised but the small
// ones after the first; words that already hold a capital or a digit stay.
function titleCase(s) {
  return String(s).split(' ').map((w, i) => {
    if (!w || /[A-Z0-9]/.test(w) || /^[<(="'`]/.test(w)) return w;
    if (i > 0 && SMALL.has(w)) return w;
    return w[0].toUpperCase() + w.slice(1);
  }).join(' ');
}
const slug = (s) => String(s).toLowerCase().replace(/[^a-z0-9]+/g, '-').replace(/^-+|-+$/g, '');
const shortTitle = (s) => String(s).replace(/\s*\([^()]*\)\s*$/, '').toLowerCase();
const byId = (a, b) => (a < b ? -1 : a > b ? 1 : 0);

function readNeeds() {
  const ctx = {};
  vm.createContext(ctx);
  vm.runInContext(fs.readFileSync(path.join(root, 'ui/needs-map.js'), 'utf8') + '\nthis.VEKRA_NEEDS = VEKRA_NEEDS;', ctx);
  return ctx.VEKRA_NEEDS;
}
function readJson(name) {
  try { return JSON.parse(fs.readFileSync(path.join(DATA, name), 'utf8')); } catch (e) { return {}; }
}

// opts (for tests): needs, library, addr in place of the files.
function build(opts = {}) {
  const needs = opts.needs || readNeeds();
  const lib = opts.library || readJson('library.json');
  const addr = opts.addr || readJson('library_addr.json');
  const catalogue = lib.checks || {};
  const aliases = { ...ALIASES, ...(lib.aliases || {}) };
  const map = {};
  const untitled = [];
  for (const id of Object.keys(needs).sort(byId)) {
    const fixed = FIXED[id];
    const title = fixed ? fixed[0] : catalogue[id] && catalogue[id].title ? titleCase(catalogue[id].title) : '';
    if (!title) {
      untitled.push(id);
      continue;
    }
    const section = SECTION_OF[id] || SECTION[id.slice(0, 2)] || 'indexation';
    const where = fixed ? fixed[1] : typeof addr[id] === 'string' ? addr[id] : '/checks/' + section + '/' + (slug(title) || slug(id));
    map[id] = [title, where];
  }
  const faults = [];
  for (const id of Object.keys(catalogue).sort(byId)) {
    if (needs[id]) {
      if (catalogue[id].group && needs[id][0] !== catalogue[id].group) {
        faults.push(`${id} is in the group ${catalogue[id].group} of the catalogue but ${needs[id][0]} in ui/needs-map.js`);
      }
    } else if (!aliases[id]) faults.push(`${id} of the catalogue is neither in ui/needs-map.js nor a retired identifier`);
    // The engine groups a check's flags, its summaries and the report under the catalogue's category, the
    // screens under the table's: one category for both, a retired identifier under its check's.
    const row = needs[id] || needs[aliases[id]];
    const cat = catalogue[id].category;
    if (row && cat && cat !== row[2]) faults.push(`${id} is in the category ${cat} of the catalogue but ${row[2]} in ui/needs-map.js`);
  }
  const seen = new Map();
  for (const id of Object.keys(map)) {
    const t = map[id][0];
    if (!t) continue;
    const k = shortTitle(t);
    if (seen.has(k)) faults.push(`${id} repeats the short title of ${seen.get(k)}: "${t}"`);
    else seen.set(k, id);
  }
  for (const [from, to] of Object.entries(aliases)) {
    if (needs[from]) faults.push(`the retired identifier ${from} is still in ui/needs-map.js`);
    if (!needs[to]) faults.push(`the retired identifier ${from} points at ${to}, which ui/needs-map.js does not hold`);
  }
  const lines = ["'use strict';",
    '// The check library map: each check identifier to [its published title, its',
    "// library page path], and the retired identifiers the library still answers",
    '// for. Written by scripts/gen_ui_library.js: do not edit by hand.',
    '',
    `var VEKRA_LIBRARY_SITE = ${JSON.stringify(SITE)};`,
    'var VEKRA_LIBRARY = {'];
  const ids = Object.keys(map);
  ids.forEach((id, i) => lines.push(`  ${JSON.stringify(id)}: ${JSON.stringify(map[id])}${i < ids.length - 1 ? ',' : ''}`));
  lines.push('};', 'var VEKRA_LIBRARY_ALIASES = {');
  const al = Object.keys(aliases).sort(byId);
  al.forEach((id, i) => lines.push(`  ${JSON.stringify(id)}: ${JSON.stringify(aliases[id])}${i < al.length - 1 ? ',' : ''}`));
  lines.push('};',
    '// Every check of the engine\'s library: the checks a crawl can run, the ones every count of checks',
    '// counts. A retired identifier here is a check of its own, described by the row of the check it names.',
    'var VEKRA_ENGINE_CHECKS = [');
  const engine = Object.keys(catalogue).sort(byId);
  for (let i = 0; i < engine.length; i += 8) lines.push('  ' + engine.slice(i, i + 8).map((id) => JSON.stringify(id)).join(', ') + (i + 8 < engine.length ? ',' : ''));
  lines.push('];', '');
  return { text: lines.join('\n'), faults, untitled };
}

if (require.main === module) {
  const { text, faults, untitled } = build();
  if (untitled.length) console.log(`${untitled.length} identifiers still without a title: ${untitled.join(', ')}`);
  for (const f of faults) console.error(f);
  if (process.argv.includes('--check')) {
    let cur = '';
    try { cur = fs.readFileSync(OUT, 'utf8'); } catch (e) { cur = ''; }
    if (cur !== text) { console.error('ui/library-map.js is out of date: run node scripts/gen_ui_library.js'); process.exit(1); }
    process.exit(faults.length ? 1 : 0);
  }
  fs.writeFileSync(OUT, text);
  console.log('wrote ui/library-map.js');
  process.exit(faults.length ? 1 : 0);
}
module.exports = { build, titleCase };
