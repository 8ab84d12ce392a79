'use strict';
// The recorded answers the sharing dialogs replay (ui/test/fixtures/links.json)
// against the engine's own words: the links already shared, what a link can
// hold for a property, the share route of the sign-in gate and the follow links.
const { test } = require('node:test');
const fs = require('fs');
const path = require('path');
const assert = require('assert');
const { ROOT, ENGINE, folder, ask, differences, check } = require('./live');

const FX = JSON.parse(fs.readFileSync(path.join(ROOT, 'ui/test/fixtures/links.json'), 'utf8'));

test('links get and links plan have the keys of the recorded answers, a site of the plan included', (t) => {
  check(t, 'links get', () => ['links', 'get', ''], '', [['get', { links: [] }]]);
  check(t, 'links plan', () => ['links', 'plan', ''], JSON.stringify({ hosts: ['acme.example'] }), [['plan', { ...FX.plan, sites: [] }], ['no crawl', { ...FX.planNone, sites: [] }]]);
  if (!fs.existsSync(ENGINE)) return;
  // A property with no crawl here: the engine still lists its site, whose keys the recorded sites carry.
  const dir = folder();
  try {
    const got = ask(dir, ['links', 'plan', ''], JSON.stringify({ hosts: ['acme.example'] }));
    const live = ((got.answer || {}).sites || [])[0];
    assert.ok(live, got.refused || 'no site in the plan');
    for (const [label, s] of [['with crawls', FX.plan.sites[0]], ['without', FX.planNone.sites[0]]]) assert.deepStrictEqual(differences(s, live), [], label);
  } finally { fs.rmSync(dir, { recursive: true, force: true }); }
});

test('follow route and follow get have the keys of the recorded answers', (t) => {
  check(t, 'follow route', () => ['follow', 'route', ''], '', [['not signed in', FX.route], ['signed in', FX.routeOk]]);
  check(t, 'follow get', () => ['follow', 'get', ''], '', [['none', FX.follow], ['one', { ...FX.followOn, shares: [] }]]);
});
