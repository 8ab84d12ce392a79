'use strict';
// Asking the engine's words as the shell does, in a temporary data folder, and
// comparing a recorded answer's keys with the live one's: every key of the
// fixture must be in the live answer with the same JSON type (or null). A word
// the engine does not answer yet is skipped, saying so.
const assert = require('assert');
const fs = require('fs');
const os = require('os');
const path = require('path');
const vm = require('vm');
const { spawnSync } = require('child_process');

const ROOT = path.resolve(__dirname, '../../..');
const ENGINE = path.join(ROOT, 'build/bin/vekra-engine');

// The crawl arguments the interface builds, from its own bridge script.
function interfaceArgs(o) {
  const ctx = { console };
  ctx.window = ctx;
  vm.createContext(ctx);
  vm.runInContext(fs.readFileSync(path.join(ROOT, 'ui/engine.js'), 'utf8'), ctx);
  return ctx.engine.crawlArgs(o).map(String);
}
function folder() {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'vekra-contract-'));
  for (const d of ['data', 'runs']) fs.mkdirSync(path.join(dir, d));
  return dir;
}
// Runs one engine word as the shell does; {answer} or {refused: text}.
function ask(dir, words, input) {
  // A schedule put installs no timer of the user's: the agent step is skipped and HOME is the temporary folder.
  const env = { ...process.env, VEKRA_DATA: path.join(dir, 'data'), VEKRA_RUNS: path.join(dir, 'runs'), VEKRA_NO_LAUNCHD: '1', HOME: dir, XDG_CONFIG_HOME: path.join(dir, 'config') };
  const r = spawnSync(ENGINE, words, { env, input: input || '', encoding: 'utf8', timeout: 60000 });
  const out = String(r.stdout || '').trim();
  if (r.status !== 0) return { refused: String(r.stderr || out).trim().split('\n').pop() };
  try { return { answer: JSON.parse(out.split('\n').pop()) }; } catch (e) { return { refused: 'not JSON: ' + out.slice(0, 200) }; }
}
function type(v) { return v === null ? 'null' : Array.isArray(v) ? 'array' : typeof v; }
// Keys of the fixture missing from the live answer, or of another type (null goes with anything).
function differences(fixture, live, at) {
  const out = [];
  if (type(fixture) !== 'object' || type(live) !== 'object') return out;
  for (const k of Object.keys(fixture)) {
    const p = at ? at + '.' + k : k;
    if (!(k in live)) { out.push(p + ' missing'); continue; }
    const a = type(fixture[k]), b = type(live[k]);
    if (a !== 'null' && b !== 'null' && a !== b) out.push(`${p}: ${a} in the fixture, ${b} in the engine`);
    else if (a === 'object') out.push(...differences(fixture[k], live[k], p));
  }
  return out;
}
// Every key path of an answer with the JSON types of its values; list items are merged under "[]".
function shape(v, at, out) {
  const type = v === null ? 'null' : Array.isArray(v) ? 'array' : typeof v;
  if (at) { out[at] = out[at] || new Set(); out[at].add(type); }
  if (type === 'array') v.forEach((x) => shape(x, at + '[]', out));
  else if (type === 'object') for (const k of Object.keys(v)) shape(v[k], at ? at + '.' + k : k, out);
  return out;
}
// The key paths of a fixture that the live answer lacks (unless they come only with data the
// live run has not: withData) or holds with another type, and the paths only the live answer
// has; paths matching skip (maps keyed by the fixture's own data) are left out.
function compareShapes(fix, live, withData, skip) {
  const want = shape(fix, '', {}), got = shape(live, '', {});
  const missing = [], wrong = [];
  for (const k of Object.keys(want)) {
    if (skip && skip.test(k)) continue;
    if (!got[k]) { if (!(withData && withData.test(k))) missing.push(k); continue; }
    const w = [...want[k]].filter((t) => t !== 'null'), g = [...got[k]].filter((t) => t !== 'null');
    if (w.length && g.length && !w.some((t) => g.includes(t))) wrong.push(k + ': ' + w.join('|') + ' in the fixture, ' + g.join('|') + ' live');
  }
  const added = Object.keys(got).filter((k) => !want[k] && !(skip && skip.test(k)));
  return { missing, wrong, added };
}
function check(t, name, words, input, fixtures) {
  if (!fs.existsSync(ENGINE)) { t.skip('build/bin/vekra-engine is not built'); return; }
  const dir = folder();
  try {
    const got = ask(dir, words(dir), input);
    if (got.refused !== undefined) {
      if (/not in this build yet/.test(got.refused)) { t.skip(`${name}: ${got.refused}`); return; }
      assert.fail(`${name}: ${got.refused}`);
    }
    for (const [label, fx] of fixtures) assert.deepStrictEqual(differences(fx, got.answer), [], `${name} (${label})`);
  } finally { fs.rmSync(dir, { recursive: true, force: true }); }
}

module.exports = { ROOT, ENGINE, folder, ask, type, differences, check, shape, compareShapes, interfaceArgs };
