'use strict';
// Historical Data: the lines a robots.txt version added and removed.
const { test } = require('node:test');
const assert = require('assert');
const { load, CORE } = require('./load');

test('lineDiff: lines compared with their trailing spaces trimmed, empty lines ignored, order kept', () => {
  const { lineDiff } = load(['kit.js', 'engine.js', ...CORE, 'sites.js', 'property.js', 'history.js'], { globals: { document: undefined } }).VekraHistory;
  const cases = [
    ['User-agent: *\nDisallow: /a\n', 'User-agent: *\nDisallow: /a   \n\n', [], []],
    ['User-agent: *\r\nDisallow: /a\r\n', 'User-agent: *\nDisallow: /b\nDisallow: /c', ['Disallow: /b', 'Disallow: /c'], ['Disallow: /a']],
    ['', 'Allow: /', ['Allow: /'], []],
    ['Allow: /\n\n\n', '', [], ['Allow: /']],
    ['  Disallow: /x', 'Disallow: /x', ['Disallow: /x'], ['  Disallow: /x']],
  ];
  for (const [a, b, added, removed] of cases) assert.deepStrictEqual(JSON.parse(JSON.stringify(lineDiff(a, b))), { added, removed }, JSON.stringify([a, b]));
});
