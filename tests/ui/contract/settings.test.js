'use strict';
// The recorded answers the Settings sheet replays (ui/test/fixtures/settings.json)
// against the engine's own words: the tools status, the crawl data location,
// the preferences with their backups, the alerts and the phone companion.
const { test } = require('node:test');
const fs = require('fs');
const path = require('path');
const { ROOT, check } = require('./live');

const FX = JSON.parse(fs.readFileSync(path.join(ROOT, 'ui/test/fixtures/settings.json'), 'utf8'));
const { backups, ...prefs } = FX.prefs;
void backups;

test('tools status, location get and prefs get have the keys of the recorded answers', (t) => {
  check(t, 'tools', () => ['tools', 'status'], '', [['status', FX.tools], ['after an action', FX.toolsAdded]]);
  check(t, 'location', () => ['location', 'get'], '', [['get', FX.location]]);
  check(t, 'prefs', () => ['prefs', 'get'], '', [['get', { ...prefs, backups: [] }]]);
});

test('alerts get and companion get have the keys of the recorded answers', (t) => {
  const { alerts, ...state } = FX.alerts;
  void alerts;
  check(t, 'alerts', () => ['alerts', 'get'], '', [['get', { ...state, alerts: [] }]]);
  check(t, 'companion', () => ['companion', 'get'], '', [['off', FX.companion], ['on', FX.companionOn], ['not sent', FX.companionError]]);
});

test('connections status, chat get and exportroute get have the keys of the Connections view\'s recorded answers', (t) => {
  const CFX = JSON.parse(fs.readFileSync(path.join(ROOT, 'ui/test/fixtures/connections.json'), 'utf8'));
  const { sites, ...status } = CFX.status;
  void sites;
  check(t, 'connections', () => ['connections', 'status'], '', [['status', { ...status, sites: {} }]]);
  check(t, 'chat', () => ['chat', 'get'], '', [['channels', { routes: {} }]]);
  check(t, 'exportroute', () => ['exportroute', 'get'], '', [['routes', { routes: {} }]]);
});
