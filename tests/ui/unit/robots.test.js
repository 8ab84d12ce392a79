'use strict';
// The robots.txt Tester's matcher in the page: groups, the user agent's
// group by score, the longest rule, $ and *, and the path of a typed URL.
const { test } = require('node:test');
const assert = require('assert');
const { load, CORE } = require('./load');

const R = load(['kit.js', 'engine.js', ...CORE, 'extras.js', 'robots-tester.js'], { globals: { document: undefined } }).VekraRobots;
const verdict = (text, agent, path) => { const r = R.test(text, agent, path); return [r.allowed, r.rule ? r.rule.line : null]; };

test('groups: consecutive user-agent lines share one group; another directive ends the run', () => {
  const plain = (v) => JSON.parse(JSON.stringify(v));
  assert.deepStrictEqual(plain(R.groups('User-agent: a\nUser-agent: B\nDisallow: /x').map((g) => g.agents)), [['a', 'b']]);
  assert.deepStrictEqual(plain(R.groups('User-agent: a\nCrawl-delay: 5\nUser-agent: b\nDisallow: /x').map((g) => g.agents)), [['a'], ['b']]);
  assert.deepStrictEqual(plain(R.groups('User-agent: *\nDisallow:\nAllow: /p # note\nnot a line\n').map((g) => g.rules)), [[{ allow: true, path: '/p', line: 3, text: 'Allow: /p # note' }]],
    'an empty Disallow adds no rule; the comment stays in the line shown');
});

test('the matcher: group scores, the longest rule, allow at equal length, $ and *, characters taken literally', () => {
  const cases = [
    ['User-agent: googlebot\nDisallow: /g\nUser-agent: *\nDisallow: /', 'googlebot-image', '/g1', [false, 2]],
    ['User-agent: googlebot\nDisallow: /g\nUser-agent: *\nDisallow: /', 'googlebot-image', '/other', [true, null]],
    ['User-agent: googlebot\nDisallow: /g\nUser-agent: *\nDisallow: /', 'Bingbot', '/other', [false, 4]],
    ['User-agent: *\nAllow: /p\nDisallow: /p', 'Googlebot', '/p', [true, 2]],
    ['User-agent: *\nAllow: /\nDisallow: /p$', 'Googlebot', '/p', [false, 3]],
    ['User-agent: *\nAllow: /\nDisallow: /p$', 'Googlebot', '/p?x', [true, 2]],
    ['User-agent: *\nDisallow: /a(b', 'Googlebot', '/a(b/c', [false, 2]],
    ['User-agent: *\nDisallow: /a(b', 'Googlebot', '/ab', [true, null]],
    ['User-agent: *\nDisallow:', 'Googlebot', '/anything', [true, null]],
    ['User-agent: *\nDisallow: /*/print', 'Googlebot', '/x/y/print', [false, 2]],
    ['User-agent: *\nDisallow: /*.pdf$', 'Googlebot', '/a.pdf?x', [true, null]],
    ['User-agent: *\nDisallow: /a.b', 'Googlebot', '/axb', [true, null]],
    ['User-agent: a\nUser-agent: b\nDisallow: /x\nUser-agent: b\nAllow: /x/y', 'b', '/x/y', [true, 5]],
    ['', 'Googlebot', '/', [true, null]],
  ];
  for (const [text, agent, path, want] of cases) assert.deepStrictEqual(verdict(text, agent, path), want, JSON.stringify([text, agent, path]));
});

test('the path of a typed URL', () => {
  const cases = [['/a?b', '/a?b'], ['example.org/a?b', '/a?b'], ['https://example.org', '/'], ['http://x.org/p#f', '/p'], ['', ''], ['  ', '']];
  for (const [input, want] of cases) assert.strictEqual(R.pathOf(input), want, input);
});
