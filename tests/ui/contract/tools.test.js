'use strict';
// The tools' answers against the live engine: ui/test/record-tools.js crawls
// its generated site twice and asks every tool word as the shell does; the
// recorded answers in ui/test/fixtures/tools-recorded.json and the
// hand-written fixtures the tool screens' tests replay must have every key
// of theirs in the live answers with the same JSON type (or none). The live
// redirect check, which needs a URL-list crawl to check against, is compared
// when it appears; the maps keyed by the answers' own data (link kinds, file
// types, depths, kinds of change, check identifiers) are not keys. Skipped
// while the engine is not built.
const { test } = require('node:test');
const assert = require('assert');
const fs = require('fs');
const path = require('path');
const { ROOT, ENGINE, compareShapes } = require('./live');
const { record } = require('../../../ui/test/record-tools');

const fixture = (n) => JSON.parse(fs.readFileSync(path.join(ROOT, 'ui/test/fixtures', n + '.json'), 'utf8'));
const MAPS = /^(kinds|types|depth|counts|summary|changes\.changed)\./;
const WITH_DATA = /^rows\[\]\.live$/;

test('the tools\' recorded answers and the fixtures of their screens match the live engine answers', { skip: fs.existsSync(ENGINE) ? false : 'the engine is not built' }, async () => {
  const live = (await record(ENGINE)).scrubbed;
  const rec = fixture('tools-recorded');
  const differ = (fix, got) => { const c = compareShapes(fix, got, WITH_DATA, MAPS); return { missing: c.missing, wrong: c.wrong }; };
  const none = { missing: [], wrong: [] };
  assert.deepStrictEqual(Object.keys(live.store).sort(), Object.keys(rec.store).sort(), 'the words asked');
  for (const k of Object.keys(rec.store)) {
    assert.strictEqual('error' in live.store[k], 'error' in rec.store[k], k + ': ' + JSON.stringify(live.store[k]).slice(0, 300));
    assert.deepStrictEqual(differ(rec.store[k], live.store[k]), none, k);
  }
  assert.deepStrictEqual(differ(rec.refetch, live.refetch), none, 'refetch');
  assert.deepStrictEqual(differ(rec.sites, live.sites), none, 'sites');
  assert.deepStrictEqual(differ(rec.crawl_data, live.crawl_data), none, 'crawl_data');
  assert.deepStrictEqual(differ(rec.export_list, live.export_list), none, 'export --list');
  assert.strictEqual(live.refetch.ok, true, live.refetch.error);
  const links = fixture('tools-links');
  for (const [word, fx] of [['external get', links.external], ['linkops get', links.linkops], ['compare2 redirects', links.redirects], ['compare2 diff', links.diff]]) {
    assert.deepStrictEqual(differ(fx, live.store[word]), none, 'tools-links: ' + word);
  }
  const robots = fixture('robots');
  assert.deepStrictEqual(differ(robots.get, live.store['robots get']), none, 'robots: get');
  assert.deepStrictEqual(differ(robots.explain, live.store['robots explain']), none, 'robots: explain');
});
