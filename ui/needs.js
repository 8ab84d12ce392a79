'use strict';
// VekraNeeds: the vocabulary of what a check needs beyond an ordinary crawl
// (a setting, a connection, AI on this computer, the user's own files, a
// complete or earlier crawl), and the counting and wording of it that New
// Crawl, the live screen and the finished crawl's screens use. It reads the
// table VEKRA_NEEDS (identifier to [group, need, category]) when called.

var VekraNeeds = (function () {
  // Ordered: the first kind whose pattern matches a free text wins.
  var KIND_TABLE = [
    ['google', 'Needs Google', 'connect', /Search Console|Google Analytics|GA4/i],
    ['bing', 'Needs Bing', 'connect', /Bing Webmaster/i],
    ['clarity', 'Needs Microsoft Clarity', 'connect', /Microsoft Clarity/i],
    ['dataforseo', 'Needs DataForSEO', 'connect', /DataForSEO/i],
    ['entities', 'Needs a Google Cloud key', 'connect', /Natural Language/i],
    ['indexnow', 'Needs your IndexNow key', 'connect', /IndexNow key/i],
    ['ai', 'Needs AI on this computer', 'ai', /Ollama|AI reader|embeddings/i],
    ['lighthouse', 'Enable Lighthouse', 'setting', /Lighthouse/i],
    ['render', 'Enable JavaScript rendering', 'setting', /render/i],
    // Only the crawl's own word that it did not ask the links: a check that read
    // the asked links and could judge none of them says why in its own text.
    ['external', 'Enable external link checks', 'setting', /not checked by this crawl|--external/i],
    ['probes', 'Enable extra requests', 'setting', /probe|extra requests|AI bot view/i],
    ['compare', 'Needs a previous complete crawl', 'crawl', /two crawls|previous (complete |full )?crawl|the first one/i],
    ['offhost', 'Needs resources on this host', 'crawl', /on another host|on other hosts/i],
    ['stopped', 'Needs a complete crawl', 'crawl', /stopped by the user|was stopped/i],
    ['full', 'Needs a full crawl', 'crawl', /watch crawl|a sample|sections crawl|full crawl|did not fetch|page limit/i],
    ['sitemaps', 'Needs an XML Sitemap', 'crawl', /^sitemaps/i],
    ['log', 'Needs a server log', 'yours', /server log/i],
    ['decision', 'Needs configuration', 'yours', /written decision|decisions\.json|product feed/i],
  ];
  var OTHER = { kind: 'other', label: 'Needs configuration', family: 'setting' };
  var KINDS = KIND_TABLE.map(function (k) { return k[0]; });
  var FAMILY = {
    crawl: 'From the crawl', setting: 'With a setting turned on', connect: 'With a connection',
    ai: 'With AI on this computer', yours: 'With your own files or answers',
  };
  // [short name, reason phrase]; no phrase means the short name is used.
  var SHORT = {
    google: ['Google', 'Google Search Console or Google Analytics 4'], bing: ['Bing', 'Bing Webmaster Tools'],
    clarity: ['Microsoft Clarity', 'Microsoft Clarity'], dataforseo: ['DataForSEO', ''],
    entities: ['A Google Cloud key', 'a Google Cloud key'], indexnow: ['Your IndexNow key', 'your IndexNow key'],
    ai: ['AI Review (Ollama)', 'AI Review (Ollama)'], lighthouse: ['Lighthouse', ''],
    render: ['JavaScript Rendering', 'JavaScript Rendering'], external: ['External Links', 'external link checks'],
    probes: ['Extra requests', 'extra requests'], full: ['A full crawl', 'a full crawl'], log: ['A server log', 'a server log'],
    decision: ['Configuration', 'your configuration'], other: ['Data not in this crawl', 'data this crawl does not hold'],
    compare: ['A previous complete crawl', 'a previous complete crawl'], offhost: ['Resources on this host', 'resources on this host'],
    stopped: ['A complete crawl', 'a complete crawl'], sitemaps: ['An XML Sitemap', 'an XML Sitemap'],
  };
  var CATEGORIES = [['Indexability', 'Indexability'], ['Redirects', 'Redirects'], ['Sitemaps', 'Sitemaps'], ['International', 'International'],
    ['Local SEO', 'Local SEO'], ['Links', 'Internal & External Links'], ['Content', 'Content'], ['Images', 'Images'],
    ['Accessibility', 'Accessibility'], ['Performance', 'Performance'], ['Security', 'Security'], ['Structured Data', 'Structured Data'],
    ['AI Search', 'AI Search'], ['Search Traffic', 'Search Traffic'], ['Log Files', 'Server Log'], ['Visitor Behavior', 'Visitor Behavior']];

  function table() { return typeof VEKRA_NEEDS !== 'undefined' && VEKRA_NEEDS ? VEKRA_NEEDS : {}; }
  // The checks every count of checks counts: those of the engine's library, the ones a crawl can run, each
  // with its row of the table (a retired identifier the engine still runs with the row of the check it
  // names). A row of the table without an engine check counts nowhere. Without the engine's list (a page
  // that loads the table alone) the table's rows.
  var counted = null;
  function entries() {
    var t = table();
    if (typeof VEKRA_ENGINE_CHECKS === 'undefined' || !VEKRA_ENGINE_CHECKS) return Object.keys(t).map(function (id) { return [id, t[id]]; });
    if (counted && counted.t === t && counted.n === VEKRA_ENGINE_CHECKS.length) return counted.list;
    var al = typeof VEKRA_LIBRARY_ALIASES !== 'undefined' && VEKRA_LIBRARY_ALIASES ? VEKRA_LIBRARY_ALIASES : {};
    var list = [];
    VEKRA_ENGINE_CHECKS.forEach(function (id) {
      var row = t[id] || t[al[id]];
      if (row) list.push([id, row]);
    });
    counted = { t: t, n: VEKRA_ENGINE_CHECKS.length, list: list };
    return list;
  }
  function kindRec(name) {
    for (var i = 0; i < KIND_TABLE.length; i++) if (KIND_TABLE[i][0] === name) return KIND_TABLE[i];
    return null;
  }
  function total() { return entries().length; }
  function inCategory(cat) { return entries().filter(function (e) { return e[1][2] === cat && e[1][1] !== 'ai'; }); }
  function offSet(off) {
    var s = {};
    (off || []).forEach(function (c) { s[c] = true; });
    return s;
  }
  function tally(off, isMet) {
    var o = offSet(off), out = { run: 0, off: 0, wait: {} };
    entries().forEach(function (e) {
      var need = e[1][1];
      if (o[e[1][2]]) out.off++;
      else if (need === 'crawl' || (isMet && isMet(need))) out.run++;
      else out.wait[need] = (out.wait[need] || 0) + 1;
    });
    return out;
  }
  function byCategory(off, isMet) {
    var o = offSet(off), out = {};
    entries().forEach(function (e) {
      var need = e[1][1], cat = e[1][2];
      if (need === 'ai') return;
      var c = out[cat] || (out[cat] = { all: 0, run: 0 });
      c.all++;
      if (!o[cat] && (need === 'crawl' || (isMet && isMet(need)))) c.run++;
    });
    return out;
  }
  function ofCrawl(data) {
    var t = table(), rows = (data && data.checks) || [], sum = (data && data.summary) || null;
    var aiEntries = entries().filter(function (e) { return e[1][1] === 'ai'; }).length;
    var isAi = function (r) { var e = t[r && r.check_id]; return !!(e && e[1] === 'ai'); };
    var nonAi = rows.filter(function (r) { return !isAi(r); });
    var checks = sum && typeof sum.checks === 'number' ? sum.checks : nonAi.length;
    var cant = sum && typeof sum.not_run === 'number' ? sum.not_run : nonAi.filter(function (r) { return r.state === 'cant'; }).length;
    var aiRan = rows.filter(function (r) { return isAi(r) && r.state !== 'cant'; }).length;
    var all = total();
    return {
      total: all || checks, ran: checks - cant + aiRan, cant: cant,
      ai: aiEntries - aiRan, off: Math.max(0, (all || checks) - aiEntries - checks),
    };
  }
  // The figures of checks every screen shows, each counted by this one rule:
  //   library  the checks Vekra has (total());
  //   applies  the checks that apply to this crawl: ran + cant;
  //   ran      the checks run on this crawl;
  //   cant     the checks not checkable on this crawl: they apply, but what they need was missing;
  //   na       the checks that do not apply to this crawl (no URL of it is of their kind);
  //   ai       a local model's readings, counted apart: they are no checks run.
  //   wait     the checks awaiting the user's input (a written decision, a feed address): the crawl's
  //            data leaves them out of its checks and counts them apart (its `awaiting_input`), so they
  //            are none of the above and are named beside them.
  // rows: the open crawl's checks as App.issues holds them ({check_id, state, count, guess: an AI reading});
  // a row with flags ran, whatever its state. An AI check the crawl marks as unable to run (no model on
  // this computer) made no reading: it counts with the checks not checkable, as All Flags lists it.
  // data: the crawl's data the rows come from (default: the open crawl's), for the checks awaiting input.
  function kindOf(row) {
    if (row.guess) return row.state === 'cant' && !(Number(row.aiCount) > 0) ? 'cant' : 'ai';
    if (Number(row.count) > 0) return 'ran';
    return row.state === 'cant' ? 'cant' : row.state === 'na' ? 'na' : 'ran';
  }
  function figures(rows, data) {
    var f = { library: total(), applies: 0, ran: 0, cant: 0, na: 0, ai: 0, wait: 0 };
    (rows || []).forEach(function (r) { if (r && r.check_id) f[kindOf(r)]++; });
    f.applies = f.ran + f.cant;
    var d = data === undefined ? App.data : data;
    var w = d && Number(d.awaiting_input);
    if (rows && w > 0) f.wait = w;
    return f;
  }
  // The words a figure's tooltip names its quantities with.
  function figuresSay(f) {
    return K.count(f.ran, 'check') + ' run of the ' + f.applies.toLocaleString('en-US') + ' that apply to this crawl (' + f.cant.toLocaleString('en-US') + ' not checkable, ' +
      f.na.toLocaleString('en-US') + ' not applicable); ' + (f.wait ? waitSay(f.wait) + '; ' : '') + f.library.toLocaleString('en-US') + ' checks in the library';
  }
  // The checks awaiting the user's input, in the words every screen names them with.
  function waitSay(n) { return n === 1 ? '1 more check awaits your input' : n.toLocaleString('en-US') + ' more checks await your input'; }
  function family(need) {
    if (need === 'crawl') return 'crawl';
    var k = kindRec(need);
    return k ? k[2] : 'setting';
  }
  function bucket(need) { var f = family(need); return f === 'ai' ? 'setting' : f; }
  function outOfBox() {
    var out = { crawl: 0, setting: 0, connect: 0, ai: 0, yours: 0 };
    entries().forEach(function (e) { out[family(e[1][1])]++; });
    return out;
  }
  function of(text) {
    var s = String(text === null || text === undefined ? '' : text);
    for (var i = 0; i < KIND_TABLE.length; i++) {
      if (KIND_TABLE[i][3].test(s)) return { kind: KIND_TABLE[i][0], label: KIND_TABLE[i][1], family: KIND_TABLE[i][2], text: s };
    }
    return { kind: OTHER.kind, label: OTHER.label, family: OTHER.family };
  }
  function label(kind) { var k = kindRec(kind); return k ? k[1] : kind === 'other' ? OTHER.label : kind; }
  function short(need) { return SHORT[need] ? SHORT[need][0] : 'Configuration'; }
  function connected(need) {
    if (family(need) !== 'connect' || !K.mod('VekraConnections')) return false;
    try {
      if (typeof VekraConnections.isOn === 'function') return !!VekraConnections.isOn(need);
      var list = typeof VekraConnections.list === 'function' ? VekraConnections.list() : VekraConnections.list;
      return (list || []).some(function (it) { return it && it.key === need && !!it.on; });
    } catch (e) { return false; }
  }
  // text: the check's own words for what it needs. Of an XML Sitemap they say which one ("sitemaps of
  // an https site", "sitemaps (none found)"): the reason says so too, as the crawl may have read one.
  function reason(need, text) {
    var x = SHORT[need] ? SHORT[need][1] || SHORT[need][0] : 'Configuration';
    var more = need === 'sitemaps' && text ? String(text).replace(/^\s*sitemaps\b\s*/i, '').trim() : '';
    if (more) x += ' ' + more;
    return connected(need) ? 'Not run: ' + x + ' was connected after this crawl' : 'Not run: requires ' + x;
  }
  function free() { return outOfBox().crawl; }

  return {
    total: total, entries: entries, kindOf: kindOf, figures: figures, figuresSay: figuresSay, waitSay: waitSay, inCategory: inCategory, tally: tally, byCategory: byCategory, ofCrawl: ofCrawl, outOfBox: outOfBox, free: free,
    family: family, bucket: bucket, of: of, label: label, short: short, connected: connected, reason: reason,
    KINDS: KINDS, FAMILY: FAMILY, CATEGORIES: CATEGORIES,
  };
})();
K.provide('VekraNeeds', VekraNeeds);
