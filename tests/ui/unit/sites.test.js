'use strict';
// Properties: bare hosts, colours kept apart from the state colours, the
// fallback and least-used palette colours, suggested codes, the owner walk of
// competitors, portfolios one level deep, and the projects record's saves in
// order with a late answer never wiping a newer change.
const { test } = require('node:test');
const assert = require('assert');
const { load, CORE } = require('./load');

const plain = (v) => JSON.parse(JSON.stringify(v));
function page(o = {}) {
  return load(['kit.js', 'engine.js', ...CORE, 'sites.js'], { storage: o.storage || {}, globals: { document: undefined, ...(o.globals || {}) } });
}

test('bare hosts: scheme, www., case, path and port-less forms meet', () => {
  const g = page();
  const cases = [['www.Example.com', 'example.com'], ['https://www.shop.example/blog/', 'shop.example'], [' EXAMPLE.com ', 'example.com'],
    ['wwwx.example', 'wwwx.example'], ['http://a.example?x=1', 'a.example'], ['', '']];
  for (const [given, want] of cases) assert.strictEqual(g.VekraSites.bare(given), want, given);
});

test('stateLike: reds, oranges, yellows and greens at the bounds of hue, saturation and lightness', () => {
  const g = page();
  const S = g.VekraSites.stateLike;
  const cases = [
    ['#ff0000', true, 'pure red'], ['FF0000', true, 'without #'], ['#00ff00', true, 'pure green'], ['#ffaa00', true, 'orange'],
    ['#9C90FF', false, 'palette violet'], ['#2BB5B5', false, 'palette teal (hue 180)'], ['#0000ff', false, 'blue'],
    ['#ff3300', true, 'hue 12'], ['#ff00aa', false, 'hue 320: below 340'], ['#ff0055', true, 'hue 340'],
    ['#ccff00', false, 'hue 72: from 70 up to 75 is free'], ['#bfff00', true, 'hue 75'], ['#00ff99', true, 'hue 156'],
    ['#00ffcc', false, 'hue 168'], ['#a05050', true, 'saturation 0.33'], ['#996666', false, 'saturation 0.2'],
    ['#260000', false, 'lightness 0.075'], ['#ffe6e6', false, 'lightness 0.95'], ['red', false, 'a name does not parse'], ['#12345', false, 'five digits'],
  ];
  for (const [c, want, name] of cases) assert.strictEqual(S(c), want, name + ' ' + c);
});

test('colours: six properties without colours get the six palette colours; a seventh the least used in its hash order; a state colour shows as the fallback', async () => {
  async function loaded(properties) {
    const puts = [];
    const g = page();
    g.engine = {
      store: (cmd, action, arg, input) => {
        if (cmd === 'crawlsettings' && action === 'get') return Promise.resolve({ properties });
        if (cmd === 'crawlsettings' && action === 'put') { puts.push(JSON.parse(JSON.stringify(input))); return Promise.resolve(null); }
        return Promise.reject('no');
      },
      projects: () => Promise.resolve({ folders: [], recent: [] }),
    };
    g.VekraSites.propColor('');
    g.VekraSites.propColor('x.example');
    await new Promise((r) => setTimeout(r, 10));
    return { S: g.VekraSites, puts };
  }
  const hosts = ['a1.example', 'b2.example', 'c3.example', 'd4.example', 'e5.example', 'f6.example'];
  const one = await loaded({ 'red.example': { color: '#FF0000' } });
  const six = hosts.map((h) => one.S.propColor(h));
  assert.strictEqual(new Set(six).size, 6, 'a stored red is no palette colour: ' + six.join(' '));
  await new Promise((r) => setTimeout(r, 10));
  assert.deepStrictEqual(one.puts.map((p) => [p.property, p.set.color]), hosts.map((h, i) => [h, six[i]]), 'each assigned colour is saved');
  assert.strictEqual(one.S.propColor('red.example'), one.S.COLORS[one.S.hash('red.example') % 6], 'a stored red shows as the fallback');
  // A seventh host whose hash colour is taken twice: the walk goes on to the next one used once.
  const S = one.S;
  const start = S.hash('g7.example') % 6;
  const two = await loaded(Object.fromEntries(S.COLORS.map((c, i) => ['p' + i + '.example', { color: c }]).concat([['q.example', { color: S.COLORS[start].toLowerCase() }]])));
  assert.strictEqual(two.S.propColor('g7.example'), S.COLORS[(start + 1) % 6]);
  assert.strictEqual(two.S.propColor('www.G7.example'), S.COLORS[(start + 1) % 6], 'www. and case follow the bare host');
});

test('FNV-1a: the 32-bit hash of the bare host picks the fallback colour', () => {
  const g = page();
  assert.strictEqual(g.VekraSites.hash(''), 2166136261);
  assert.strictEqual(g.VekraSites.hash('a'), 0xe40c292c);
  assert.strictEqual(g.VekraSites.hash('www.Foobar'), 0xbf9cf968, 'www. and case are dropped first');
});

test('suggestCode: initials of a hyphenated label, else the first letter and two consonants', () => {
  const g = page();
  const cases = [['example.com', 'EXM'], ['my-shop.example', 'MS'], ['www.big_red-box.co', 'BRB'], ['aeiou.example', 'AEI'], ['localhost', 'LCL'],
    ['a1.example', 'A1'], ['x.example', 'X'], ['123.example', '123']];
  for (const [host, want] of cases) assert.strictEqual(g.VekraSites.suggestCode(host), want, host);
});

test('ownerOf: a competitor belongs to its owner; a loop stops at the repeat; a competitor in a portfolio of its own has no owner', () => {
  const g = page();
  const S = g.VekraSites;
  const rec = S.projects();
  rec.competitors = { 'b.example': ['c.example'], 'c.example': ['b.example'], 'a.example': ['x.example', 'y.example'], 'x.example': ['z.example'] };
  rec.competitors2 = { 'a.example': { secondary: ['s.example'], off: [] } };
  rec.folders = [{ id: 'f1', name: 'Acme', sites: ['a.example', 'y.example'] }, { id: 'f2', name: 'a.example | Competitors', sites: ['w.example'], parent: 'f1', rivals: 'a.example' }];
  const cases = [
    ['c.example', undefined, 'b.example', 'c → b → c: stops at the repeat'],
    ['z.example', undefined, 'a.example', 'z → x → a'],
    ['s.example', undefined, 'a.example', 'a secondary competitor'],
    ['y.example', undefined, '', 'in a portfolio that is not a competitor portfolio'],
    ['w.example', undefined, 'a.example', 'a rival portfolio names its owner'],
    ['z.example', new Set(['x.example']), 'x.example', 'only listed hosts count'],
    ['q.example', undefined, '', 'no owner'],
  ];
  for (const [host, present, want, name] of cases) assert.strictEqual(S.ownerOf(host, present), want, name);
});

test('portfolios: one level of nesting, paths, colours, delete frees the sub-portfolios', () => {
  const g = page();
  const S = g.VekraSites;
  const top = S.createOrg('  Acme  ');
  const sub = S.createOrg('Rivals', top);
  const deep = S.createOrg('Deeper', sub);
  S.assign('www.a.example', sub);
  S.assign('b.example', top);
  assert.strictEqual(S.portfolioPath('a.example'), 'Acme › Rivals');
  assert.strictEqual(S.orgPath(S.orgById(deep)), 'Deeper', 'a portfolio under a sub-portfolio counts as top-level');
  assert.deepStrictEqual(plain(S.orgList().map((f) => f.name)), ['Acme', 'Rivals', 'Deeper']);
  assert.ok(S.inOrg('a.example', S.orgById(top)), 'a sub-portfolio\'s property counts in its parent');
  assert.deepStrictEqual(plain(S.orgList().map((f) => f.color)), [S.COLORS[0], S.COLORS[1], S.COLORS[2]], 'each new portfolio takes a colour not used yet');
  S.assign('a.example', top);
  assert.deepStrictEqual(plain(S.orgById(sub).sites), [], 'a property is in one portfolio');
  S.deleteOrg(top);
  assert.strictEqual(S.portfolioPath('b.example'), '');
  assert.strictEqual(S.parentOrg(S.orgById(sub)), null, 'its sub-portfolio is top-level now');
});

test('the projects record: saves go one after another and a late answer never wipes a newer change', async () => {
  const sent = [];
  const held = [];
  const g = page();
  g.engine = {
    projects: (action, input) => {
      if (action === 'get') return Promise.resolve({ folders: [], recent: [] });
      // The bridge writes the record as JSON when it is sent.
      const text = JSON.stringify(input);
      sent.push(JSON.parse(text));
      // The engine answers with the record as it stored it; the first answer comes late.
      return new Promise((resolve) => held.push(() => resolve(JSON.parse(text))));
    },
    store: () => Promise.reject('no'),
  };
  const S = g.VekraSites;
  const first = S.setPinned('a.example', true);
  S.setOrder(['b.example', 'a.example']);
  await new Promise((r) => setTimeout(r, 5));
  assert.strictEqual(sent.length, 1, 'the second save waits for the first');
  held.shift()();
  await first;
  await new Promise((r) => setTimeout(r, 5));
  assert.deepStrictEqual(plain(S.projects().order), ['b.example', 'a.example'], 'the first answer did not wipe the newer order');
  assert.strictEqual(sent.length, 2);
  assert.deepStrictEqual([sent[1].pinned, sent[1].order], [['a.example'], ['b.example', 'a.example']], 'the second save holds both changes');
  held.shift()();
  await new Promise((r) => setTimeout(r, 5));
  assert.deepStrictEqual(plain(S.projects().pinned), ['a.example']);
});

test('colours: after a failed read of the crawl settings every host shows its fallback colour and none is written over the stored ones', async () => {
  const puts = [];
  const g = page();
  g.engine = {
    store: (cmd, action, arg, input) => {
      if (action === 'put') puts.push(input);
      return Promise.reject('crawlsettings is not in this build yet');
    },
    projects: () => Promise.resolve({ folders: [], recent: [] }),
  };
  const S = g.VekraSites;
  S.propColor('a.example');
  await new Promise((r) => setTimeout(r, 10));
  for (const h of ['a.example', 'b.example', 'c.example']) assert.strictEqual(S.propColor(h), S.COLORS[S.hash(h) % 6], h);
  await new Promise((r) => setTimeout(r, 10));
  assert.deepStrictEqual(puts, []);
});

test('the names of the projects record (portfolios, whatever it names) are the names the language lookup keeps, from the first read and after each save', async () => {
  const kept = [];
  const g = load(['kit.js', 'engine.js', ...CORE, 'sites.js'], { globals: { document: undefined }, provide: { VekraLang: { keep: (names) => kept.push(names.slice()) } } });
  g.engine = { projects: (action, input) => Promise.resolve(action === 'put' ? JSON.parse(JSON.stringify(input)) : { folders: [{ id: 'f1', name: 'Crawl Map' }], recent: [] }) };
  await g.VekraSites.reload();
  assert.deepStrictEqual(plain(kept.pop()), ['Crawl Map']);
  await g.VekraSites.renameOrg('f1', 'Site Audit');
  assert.deepStrictEqual(plain(kept.pop()), ['Site Audit']);
});
