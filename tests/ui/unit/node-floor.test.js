'use strict';
// scripts/node-floor: the lowest Node.js that scripts/deps must bring, read
// from the lockfiles it installs.
const { test } = require('node:test');
const assert = require('assert');
const path = require('path');
const { execFileSync } = require('child_process');
const { floorOf, floor } = require('../../../scripts/node-floor');

const root = path.resolve(__dirname, '../../..');
const LOCKS = ['tests/ui/package-lock.json', 'tests/mcp/package-lock.json', 'engine/tools/package-lock.json'].map((f) => path.join(root, f));

test('the lower bound of an engines range: the lowest of its alternatives', () => {
  const cases = [
    ['>=20', '20.0.0'], ['>= 18.16', '18.16.0'], ['>=18.16.0', '18.16.0'], ['^18.17.0 || >=20.5.0', '18.17.0'],
    ['^20.17.0 || >=22.9.0', '20.17.0'], ['6.* || 8.* || >= 10.*', '6.0.0'], ['>=14.18.0 <15.0.0 || >=16', '14.18.0'],
    ['*', '0.0.0'], ['<4', '0.0.0'], ['18.x', '18.0.0'], ['v12', '12.0.0'], ['~16.2', '16.2.0'],
  ];
  for (const [range, want] of cases) assert.strictEqual(floorOf(range).join('.'), want, range);
});

test('the lockfiles scripts/deps installs need Node 20, which Debian 12 does not bring', () => {
  const f = floor(LOCKS);
  assert.strictEqual(f.version.join('.'), '20.0.0');
  assert.match(f.who, /\(>=20\)/);
  // The check passes on the Node.js that runs the tests (itself 20 or later).
  assert.strictEqual(execFileSync(process.execPath, [path.join(root, 'scripts/node-floor'), '--check', ...LOCKS]).toString(), '20.0.0\n');
});
