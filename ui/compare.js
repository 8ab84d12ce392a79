'use strict';
// Compare Crawls: two stored crawls of the open property side by side. New,
// removed and changed URLs (judged better or worse), new and resolved flags on
// URLs both crawls fetched, flags on URLs only one crawl fetched, and the
// changed URLs against their search traffic. Everything is computed here from
// the two crawls' documents; nothing is asked of the site.

var VekraCompare = (function () {
  var FIELDS = [['status', 'Status Code'], ['redirect_to', 'Redirects To'], ['title', 'Title'], ['description', 'Meta Description'], ['canonical', 'Canonical'],
    ['robots', 'Meta Robots'], ['h1', 'H1'], ['indexability', 'Indexability'], ['depth', 'Crawl Depth'], ['inlinks', 'Inlinks']];
  var PARTIAL_STATES = ['stopped', 'limit', 'interrupted', 'blocked', 'empty'];
  var PARTIAL_KINDS = ['sample', 'sections', 'list'];
  var DAY = 86400000;
  var E = function (v) { return K.esc(v); };
  var n = function (v) { return K.n(v); };

  // ---- the comparison (pure: documents and crawl records in, lists out)
  function partial(rec) {
    rec = rec || {};
    return PARTIAL_STATES.indexOf(rec.state) >= 0 || PARTIAL_KINDS.indexOf(rec.kind) >= 0;
  }
  function blockedOrEmpty(rec) { return !!rec && (rec.state === 'blocked' || rec.state === 'empty'); }
  function text(v) { return v === null || v === undefined ? '' : String(v); }
  function indexability(p) {
    if (p.indexability) return String(p.indexability);
    var st = Number(p.status);
    if (!p.status || !(st < 300) || /noindex/i.test(text(p.robots)) || (p.canonical && p.canonical !== p.url)) return 'Non-Indexable';
    return 'Indexable';
  }
  function valueOf(p, k) { return k === 'indexability' ? indexability(p) : text(p[k]); }
  // A check counts on a crawl when it ran and its reading is not an AI guess.
  function counts(c) {
    if (!c) return false;
    if (c.state) { if (c.state === 'cant' || c.state === 'could not run') return false; }
    else if (!Number(c.pages_judged) && Number(c.not_checkable) > 0) return false;
    if (c.guess !== undefined && c.guess !== null) return !c.guess;
    var need = text(c.needs);
    return !(/AI reader|local model/i.test(need) || /^embeddings/i.test(need));
  }
  function checksOf(doc) { var o = {}; ((doc && doc.checks) || []).forEach(function (c) { if (c && c.check_id) o[c.check_id] = c; }); return o; }
  function comparable(A, B, ra, rb) {
    var bad = function (r) { return !!r && (r.state === 'blocked' || r.state === 'empty' || r.state === 'interrupted'); };
    if (bad(ra) || bad(rb)) return false;
    if (!((A.checks || []).length && (B.checks || []).length)) return false;
    if ((ra && ra.checks === 0) || (rb && rb.checks === 0)) return false;
    return true;
  }
  function sevBox() { return { fix: 0, rev: 0, all: 0 }; }
  function addSev(box, f) { box.all++; if (f.severity === 'fail') box.fix++; else box.rev++; }
  function byUrlOf(doc) { var o = {}; ((doc && doc.pages) || []).forEach(function (p) { if (p && p.url && !o[p.url]) o[p.url] = p; }); return o; }
  function build(A, B, ra, rb) {
    A = A || {}; B = B || {};
    var pa = byUrlOf(A), pb = byUrlOf(B);
    var pagesA = Object.keys(pa).map(function (u) { return pa[u]; }), pagesB = Object.keys(pb).map(function (u) { return pb[u]; });
    var neu = pagesB.filter(function (p) { return !pa[p.url]; }), gone = pagesA.filter(function (p) { return !pb[p.url]; });
    var anyPartial = partial(ra) || partial(rb);
    var fields = FIELDS.filter(function (f) { return !anyPartial || (f[0] !== 'depth' && f[0] !== 'inlinks'); });
    var changed = [];
    pagesA.forEach(function (a) {
      var b = pb[a.url];
      if (!b) return;
      fields.forEach(function (f) {
        var va = valueOf(a, f[0]), vb = valueOf(b, f[0]);
        if (va !== vb) changed.push({ url: a.url, k: f[0], field: f[1], a: va, b: vb });
      });
    });
    var d = { pa: pa, pb: pb, neu: neu, gone: gone, changed: changed, fnew: [], fres: [], fgone: [], fonly: [], same: 0, oneSide: 0,
      flagsOK: comparable(A, B, ra, rb), sev: { a: sevBox(), b: sevBox(), a2: sevBox(), b2: sevBox() }, A: A, B: B };
    if (d.flagsOK) {
      var ca = checksOf(A), cb = checksOf(B), ids = {};
      Object.keys(ca).concat(Object.keys(cb)).forEach(function (id) { ids[id] = 1; });
      var on = {};
      Object.keys(ids).forEach(function (id) {
        var x = counts(ca[id]), y = counts(cb[id]);
        if (x && y) on[id] = 1; else if (x !== y) d.oneSide++;
      });
      var titleOf = function (id) { var c = cb[id] || ca[id] || {}; return shortTitle(c.title || ''); };
      var groups = new Map();
      var take = function (side, doc, other, all, both) {
        ((doc && doc.findings) || []).forEach(function (f) {
          if (!f || !on[f.check_id]) return;
          addSev(all, f);
          if (other[f.url]) addSev(both, f);
          var key = f.check_id + '\n' + f.url, grp = groups.get(key);
          if (!grp) { grp = { a: [], b: [] }; groups.set(key, grp); }
          grp[side].push(f);
        });
      };
      take('a', A, pb, d.sev.a, d.sev.a2);
      take('b', B, pa, d.sev.b, d.sev.b2);
      groups.forEach(function (g) {
        d.same += Math.min(g.a.length, g.b.length);
        if (g.a.length === g.b.length) return;
        var aBig = g.a.length > g.b.length, big = aBig ? g.a : g.b, small = aBig ? g.b : g.a;
        var left = {};
        small.forEach(function (f) { var e = text(f.evidence); left[e] = (left[e] || 0) + 1; });
        var cand = big.filter(function (f) { var e = text(f.evidence); if (left[e]) { left[e]--; return false; } return true; });
        cand.slice(cand.length - (big.length - small.length)).forEach(function (f) {
          var flag = { check: f.check_id, title: titleOf(f.check_id), url: f.url, severity: f.severity, evidence: text(f.evidence) };
          if (aBig) (pb[f.url] ? d.fres : d.fgone).push(flag);
          else (pa[f.url] ? d.fnew : d.fonly).push(flag);
        });
      });
    }
    var has = function (k) { return pagesA.concat(pagesB).some(function (p) { return p[k] !== null && p[k] !== undefined && p[k] !== ''; }); };
    var T = { clicks: has('clicks'), sessions: has('ga_sessions'), rows: [] };
    if (T.clicks || T.sessions) {
      var seen = {};
      changed.forEach(function (c) {
        if (!seen[c.url]) { seen[c.url] = { url: c.url, changes: [], a: pa[c.url], b: pb[c.url] }; T.rows.push(seen[c.url]); }
        seen[c.url].changes.push(c);
      });
    }
    d.T = T;
    return d;
  }
  function shortTitle(t) { return typeof window !== 'undefined' ? window.shortTitle(t) : String(t || '').replace(/\s*\([^()]*\)\s*$/, ''); }

  // ---- judgements of a change
  function statusRank(v) {
    var s = Number(v);
    if (!v || !isFinite(s)) return 0;
    if (s >= 200 && s < 300) return 3;
    if (s >= 300 && s < 400) return 2;
    return s >= 400 ? 1 : 0;
  }
  function judge(c) {
    var dir = function (x) { return x > 0 ? 'better' : x < 0 ? 'worse' : ''; };
    switch (c.k) {
      case 'status': return dir(statusRank(c.b) - statusRank(c.a));
      case 'indexability': return c.b === 'Indexable' ? 'better' : c.a === 'Indexable' ? 'worse' : '';
      case 'depth': return c.a === '' || c.b === '' ? '' : dir(Number(c.a) - Number(c.b));
      case 'inlinks': return c.a === '' || c.b === '' ? '' : dir(Number(c.b) - Number(c.a));
      case 'robots': var na = /noindex/i.test(c.a), nb = /noindex/i.test(c.b); return na && !nb ? 'better' : nb && !na ? 'worse' : '';
      case 'title': case 'description': case 'h1': case 'canonical': return !c.a && c.b ? 'better' : c.a && !c.b ? 'worse' : '';
      default: return '';
    }
  }

  // ---- traffic periods
  function noon(s) { var m = /^(\d{4})-(\d{2})-(\d{2})$/.exec(s); return m ? new Date(Number(m[1]), Number(m[2]) - 1, Number(m[3]), 12).getTime() : null; }
  function periodOf(v) {
    if (!v) return null;
    var dates = (typeof v === 'object' ? [v.from, v.to].filter(Boolean).join(' ') || JSON.stringify(v) : String(v)).match(/\d{4}-\d{2}-\d{2}/g) || [];
    if (dates.length < 2) return null;
    var from = noon(dates[0]), to = noon(dates[1]);
    if (from === null || to === null || to < from) return null;
    return { from: from, to: to, days: Math.round((to - from) / DAY) + 1 };
  }
  function periods(doc, metric) {
    doc = doc || {};
    return metric === 'clicks' ? periodOf(doc.gsc && doc.gsc.period) : periodOf(doc.ga4 && typeof doc.ga4.said === 'string' ? doc.ga4.said : null);
  }
  function overlap(p, q) {
    if (!p || !q) return 0;
    var from = Math.max(p.from, q.from), to = Math.min(p.to, q.to);
    return to < from ? 0 : Math.round((to - from) / DAY) + 1;
  }
  function change(va, vb, pA, pB) {
    if (va === null || va === undefined || va === '' || vb === null || vb === undefined || vb === '') return null;
    var a = Number(va), b = Number(vb);
    if (!isFinite(a) || !isFinite(b)) return null;
    if (pA && pB && pA.days !== pB.days) { a /= pA.days; b /= pB.days; }
    if (a === 0) return null;
    return (b - a) / a;
  }

  // ---- screen state
  var S = { host: '', a: '', b: '', tab: 'new', chose: false, t: '', field: 'all', jf: '', err: '', cache: {}, diff: null, key: '', got: {}, loading: false };
  function bare(h) { return String(h || '').replace(/^www\./, ''); }
  function propHost() { var m = crawlMeta(); return m && m.host ? m.host : ''; }
  function crawlsOf(host) {
    var out = [];
    (App.sites || []).forEach(function (s) {
      ((s && s.crawls) || []).forEach(function (c) { if (c && c.run && bare(c.host || s.host) === bare(host) && c.state !== 'running') out.push(c); });
    });
    return out.sort(function (x, y) { return (Number(y.started_at) || 0) - (Number(x.started_at) || 0); });
  }
  function recOf(list, run) { return list.filter(function (c) { return c.run === run; })[0] || null; }
  function choosePair(list) {
    var has = function (run) { return !!recOf(list, run); };
    if (!has(S.b)) S.b = has(App.run) ? App.run : list[0].run;
    if (!has(S.a) || S.a === S.b) {
      // The pair reads older → newer whichever crawl is open: the open crawl against the one
      // before it, or, for the oldest, as the Baseline of the one after it.
      var i = list.indexOf(recOf(list, S.b));
      var older = list[i + 1], newer = i > 0 ? list[i - 1] : null;
      if (older) S.a = older.run;
      else if (newer) { S.a = S.b; S.b = newer.run; }
      else S.a = (list.filter(function (c) { return c.run !== S.b; })[0] || {}).run;
    }
  }
  function readCrawl(run) {
    if (run === App.run && App.data) return Promise.resolve(App.data);
    if (S.cache[run]) return Promise.resolve(S.cache[run]);
    return engine.crawlData(run).then(function (doc) { doc = doc && typeof doc === 'object' ? doc : {}; S.cache[run] = doc; return doc; });
  }
  function onScreen() { return App.section === 'compare'; }
  function load(list) {
    var key = S.a + '|' + S.b, a = S.a, b = S.b;
    S.diff = null; S.loading = true; S.key = key; S.got = {}; S.settings = null;
    // The cache keeps only the two crawls of the pair.
    Object.keys(S.cache).forEach(function (r) { if (r !== a && r !== b) delete S.cache[r]; });
    var wanted = function () { return S.key === key; };
    var got = function (side) { return function (doc) { if (!wanted()) return doc; S.got[side] = ((doc && doc.pages) || []).length; if (onScreen() && S.loading) draw(); return doc; }; };
    // The settings the two crawls were made with, as their databases hold them: those that differ change
    // what each found. A crawl whose settings do not read leaves the comparison without that line.
    var settings = engine.store('compare2', 'settings', a, { other: b }).then(function (r) { return (r && r.differences) || []; }, function () { return null; });
    Promise.all([readCrawl(a).then(got('a')), readCrawl(b).then(got('b')), settings]).then(function (docs) {
      if (!wanted()) return;
      S.settings = docs[2];
      S.diff = build(docs[0], docs[1], recOf(list, a), recOf(list, b));
      S.loading = false;
      if (!S.chose) {
        var d = S.diff, first = [['new', d.neu], ['removed', d.gone], ['changed', d.changed], ['fnew', d.fnew], ['fres', d.fres], ['fgone', d.fgone], ['fonly', d.fonly]]
          .filter(function (x) { return x[1].length; })[0];
        S.tab = first ? first[0] : 'new';
      }
      if (onScreen()) draw();
    }, function (err) {
      if (!wanted()) return;
      S.loading = false; S.err = K.lastLine(err); S.key = '';
      if (onScreen()) draw();
    });
  }

  // ---- drawing
  function root() { return document.getElementById('grid'); }
  function frame(res, top) {
    return K.tool({ title: 'Compare Crawls', purpose: 'New, removed and changed URLs, and new and resolved flags, between two crawls of this property.', top: top || '', res: res, cls: 'cmp' });
  }
  function mark(now, before, direction) {
    if (K.mod('VekraProperty') && VekraProperty.chg) return VekraProperty.chg(now, before, direction, 'Crawl B against Crawl A');
    return '';
  }
  function draw() {
    var g = root();
    if (!g) return;
    g.hidden = false;
    var host = propHost();
    if (!host) { g.innerHTML = ''; return; }
    var list = crawlsOf(host);
    if (list.length < 2) {
      g.innerHTML = frame(K.empty({ title: 'No Comparison Yet', text: 'Compare Crawls needs two crawls of this property. This property has ' + K.count(list.length, 'crawl') + '.',
        action: K.btn('Re-Crawl ' + bare(host) + '…', { 'data-cprecrawl': host }, true) }));
      wire(g);
      return;
    }
    if (bare(host) !== bare(S.host)) {
      S.host = host; S.a = ''; S.b = ''; S.diff = null; S.key = ''; S.tab = 'new'; S.chose = false; S.t = ''; S.field = 'all'; S.jf = ''; S.err = ''; S.cache = {};
    }
    choosePair(list);
    var ra = recOf(list, S.a), rb = recOf(list, S.b);
    if (S.err) {
      g.innerHTML = frame(K.error({ title: 'Compare Crawls Failed', text: String(S.err).replace(/\.$/, '') + '. Try again, or choose another crawl.', action: K.btn('Run Again', { 'data-cpagain': '1' }, true) }), pickers(list));
      wire(g);
      return;
    }
    if (S.key !== S.a + '|' + S.b) load(list);
    if (S.loading || !S.diff) { g.innerHTML = frame(waiting(ra, rb)); return; }
    var d = S.diff;
    if (blockedOrEmpty(ra) || blockedOrEmpty(rb)) {
      // Crawl B is named first: it is the one a re-crawl would replace.
      var side = blockedOrEmpty(rb) ? rb : ra;
      var which = side === rb ? 'Crawl B' : 'Crawl A';
      var why = side.state === 'blocked' ? 'was blocked' + (side.blocked_status ? ' (status code ' + side.blocked_status + ')' : '') : 'fetched no URLs';
      g.innerHTML = frame(K.empty({ title: 'No Comparison for This Pair', text: which + ' ' + why + ', so it has nothing to compare. Choose another crawl, or re-crawl this property.',
        action: K.btn('Re-Crawl ' + bare(host) + '…', { 'data-cprecrawl': host }, true) }), pickers(list));
      wire(g);
      return;
    }
    g.innerHTML = frame(body(d, ra, rb), pickers(list) + strip(d, ra, rb) + warning(d, ra, rb) + summary(d, ra, rb));
    wire(g);
  }
  function waiting(ra, rb) {
    var step = function (label, rec, side) {
      var done = S.got[side] !== undefined;
      return [label, done ? 'done' : 'on', K.crawlDate(rec) + (done ? ' · ' + K.count(S.got[side], 'URL') : '')];
    };
    var steps = [step('Crawl A', ra, 'a'), step('Crawl B', rb, 'b'), ['Compare URLs and Flags', '', '']];
    var say = 'Reading 2 crawls stored on this computer. No request is sent to the site.';
    if (K.mod('VekraExtras') && VekraExtras.waitSteps) return VekraExtras.waitSteps(say, steps);
    return K.busy(say);
  }
  function pickers(list) {
    var opts = function (skip, cur) {
      return list.filter(function (c) { return c.run !== skip; }).map(function (c) {
        return '<option value="' + E(c.run) + '"' + (c.run === cur ? ' selected' : '') + '>' + E(K.crawlOption(c)) + '</option>';
      }).join('');
    };
    var tip = function (run) { var c = recOf(list, run); return c ? K.crawlOption(c) : ''; };
    return '<div class="cpick"><label>Crawl A (Baseline) <select id="cp-a" title="' + E(tip(S.a)) + '">' + opts(S.b, S.a) + '</select></label><span class="cparrow">→</span>' +
      '<label>Crawl B <select id="cp-b" title="' + E(tip(S.b)) + '">' + opts(S.a, S.b) + '</select></label>' + K.btn('Swap Crawls', { id: 'cp-swap' }) + '</div>';
  }
  function html200(doc) { return ((doc && doc.pages) || []).filter(function (p) { return Number(p.status) === 200 && /^text\/html/i.test(text(p.content_type)); }).length; }
  function strip(d, ra, rb) {
    var urls = function (rec, doc) { return rec && rec.urls !== undefined && rec.urls !== null ? Number(rec.urls) : ((doc && doc.pages) || []).length; };
    var box = function (label, a, b, dir, info) {
      return { l: label, info: info, html: '<b>' + E(n(a) + ' → ' + n(b)) + '</b> ' + mark(b, a, dir) };
    };
    var anyPartial = partial(ra) || partial(rb);
    var sa = anyPartial ? d.sev.a2 : d.sev.a, sb = anyPartial ? d.sev.b2 : d.sev.b;
    var fl = function (label, k, info) {
      if (!d.flagsOK) return { l: label, info: info, html: '<b>Not Compared</b>' };
      return { l: label, info: info, html: '<b>' + E(n(sa[k]) + ' → ' + n(sb[k])) + '</b> ' + mark(sb[k], sa[k], 'down'), tone: sb[k] < sa[k] ? 'better' : sb[k] > sa[k] ? 'worse' : '' };
    };
    // The flags compared are those of checks that ran on both crawls (and, for a partial crawl, on URLs both
    // fetched); when some check ran on one crawl only, the figures say so, as they differ from the crawl's own.
    var where = (anyPartial ? ' on URLs in Both' : '') + (d.oneSide ? ', Checks Run on Both' : '');
    return K.strip([box('URLs (A → B)', urls(ra, d.A), urls(rb, d.B), undefined, 'cmpUrls'), box('HTML Pages (A → B)', html200(d.A), html200(d.B), undefined, 'cmpHtml'),
      fl('Must Fix Flags' + where + ' (A → B)', 'fix', 'cmpFix'), fl('Review Flags' + where + ' (A → B)', 'rev', 'cmpRev')]);
  }
  // A partial crawl's type and state, each in words of its own after the sentence, so that each
  // language's table holds the sentence whole and each label as it reads elsewhere.
  function partSay(rec) {
    return ' (<span>' + E(K.crawlType(rec)) + '</span>' + (rec.state && rec.state !== 'done' ? ', <span>' + E(K.crawlState(rec)) + '</span>' : '') + ')';
  }
  function warning(d, ra, rb) {
    var parts = [];
    if (partial(rb)) parts.push('<span>' + E('Crawl B is partial: a URL missing from it is not necessarily removed from the site.') + '</span>' + partSay(rb));
    if (partial(ra)) parts.push('<span>' + E('Crawl A is partial: a URL missing from it is not necessarily new on the site.') + '</span>' + partSay(ra));
    if (!d.flagsOK) parts.push('<span>' + E('Flags not compared: checks not run on both crawls.') + '</span>');
    return (parts.length ? '<p class="cpwarn kwarn">' + parts.join(' ') + '</p>' : '') + settingsSay();
  }
  // The settings that differ between the two crawls, Crawl A's first: a difference in what the crawls
  // found may come from how they were made rather than from the site.
  function settingsSay() {
    var list = (S.settings || []).filter(function (x) { return x && x.said; });
    if (!list.length) return '';
    return '<div class="cpwarn kwarn" id="cp-settings"><span>' + E('The two crawls were made with different settings, which change what they find (Crawl A first):') + '</span><ul>' +
      list.map(function (x) { return '<li data-cpset="' + E(x.key) + '">' + E(x.said) + '</li>'; }).join('') + '</ul></div>';
  }
  function countGo(count, word, tab, tone) {
    var say = word ? n(count) + ' ' + word : n(count);
    if (!count) return '<span class="kmuted">' + E(say) + '</span>';
    return '<button type="button" class="kcellgo kvgo' + (tone ? ' ' + tone : '') + '" data-cptab="' + tab + '" title="List them">' + E(say) + '</button>';
  }
  function summary(d, ra, rb) {
    if (!d.flagsOK) return '';
    var h = '<table class="ktbl cpsum"><thead><tr><th>Flags</th><th class="num">Total' + K.info('cmpTotal') + '</th><th class="num">= In Both Crawls' + K.info('cmpBoth') + '</th><th class="num">+ Resolved or New' + K.info('cmpNewRes') + '</th>' +
      '<th class="num">+ On URLs Not in the Other Crawl' + K.info('cmpOther') + '</th></tr></thead><tbody>' +
      '<tr><td>Crawl A <span class="kmuted">' + E(K.crawlDate(ra)) + '</span></td><td class="num">' + E(n(d.sev.a.all)) + '</td><td class="num">' + E(n(d.same)) + '</td><td class="num">' +
      countGo(d.fres.length, 'resolved', 'fres', 'better') + '</td><td class="num">' + countGo(d.fgone.length, '', 'fgone', '') + '</td></tr>' +
      '<tr><td>Crawl B <span class="kmuted">' + E(K.crawlDate(rb)) + '</span></td><td class="num">' + E(n(d.sev.b.all)) + '</td><td class="num">' + E(n(d.same)) + '</td><td class="num">' +
      countGo(d.fnew.length, 'new', 'fnew', 'worse') + '</td><td class="num">' + countGo(d.fonly.length, '', 'fonly', '') + '</td></tr></tbody></table>';
    if (d.oneSide) h += '<p class="sshelp">' + E(K.count(d.oneSide, 'check') + (d.oneSide > 1 ? ' ran on one crawl only and are not counted.' : ' ran on one crawl only and is not counted.')) + '</p>';
    return h;
  }
  function tabsOf(d, ra, rb) {
    var urlsChanged = {};
    d.changed.forEach(function (c) { urlsChanged[c.url] = 1; });
    var t = [['new', partial(ra) ? 'URLs Not in Crawl A' : 'New URLs', d.neu.length, partial(ra) ? 'cmpTabNotA' : 'cmpTabNew'],
      ['removed', partial(rb) ? 'URLs Not in Crawl B' : 'Removed URLs', d.gone.length, partial(rb) ? 'cmpTabNotB' : 'cmpTabRemoved'],
      ['changed', 'Changed URLs', Object.keys(urlsChanged).length, 'cmpTabChanged'], ['fnew', 'New Flags', d.flagsOK ? d.fnew.length : null, 'cmpTabFnew'],
      ['fres', 'Resolved Flags', d.flagsOK ? d.fres.length : null, 'cmpTabFres']];
    if (d.fgone.length) t.push(['fgone', 'Flags on URLs Not in Crawl B', d.fgone.length, 'cmpTabFgone']);
    if (d.fonly.length) t.push(['fonly', 'Flags on URLs Not in Crawl A', d.fonly.length, 'cmpTabFonly']);
    if (d.T.clicks || d.T.sessions) t.push(['traffic', 'Changes Against Traffic', d.T.rows.length, 'cmpTabTraffic']);
    return t;
  }
  function segHtml(items) {
    if (K.mod('VekraExtras') && VekraExtras.segN) return VekraExtras.segN(items, S.tab, 'cptab');
    return K.seg(items.map(function (x) { return [x[0], x[1] + (x[2] === null ? '' : ' ' + n(x[2]))]; }), S.tab, 'cptab');
  }
  function match(q, parts) { if (!q) return true; q = q.toLowerCase(); return parts.some(function (p) { return text(p).toLowerCase().indexOf(q) >= 0; }); }
  function body(d, ra, rb) {
    var tabs = tabsOf(d, ra, rb);
    if (!tabs.some(function (x) { return x[0] === S.tab; })) S.tab = 'new';
    var bar = segHtml(tabs) + K.grow() + K.filter('cp-q', S.t, 'Filter');
    if (S.tab === 'new' || S.tab === 'removed') return urlTab(d, ra, rb, bar);
    if (S.tab === 'changed') return changedTab(d, ra, rb, bar);
    if (S.tab === 'traffic') return trafficTab(d, bar);
    return flagTab(d, bar);
  }
  function statusCell(v) { return v === '' || v === null || v === undefined ? K.none('No Response') : K.code(v); }
  function urlTab(d, ra, rb, bar) {
    var neu = S.tab === 'new';
    var rows = (neu ? d.neu : d.gone).filter(function (p) { return match(S.t, [p.url, p.title]); });
    if (!(neu ? d.neu : d.gone).length) {
      return K.bar({ html: bar }) + (neu ? K.empty({ title: 'No New URLs', text: 'Every URL of Crawl B is in Crawl A.' }) : K.empty({ title: 'No Removed URLs', text: 'Every URL of Crawl A is in Crawl B.' }));
    }
    var file = neu ? (partial(ra) ? 'compare-urls-not-in-crawl-a' : 'compare-new-urls') : (partial(rb) ? 'compare-urls-not-in-crawl-b' : 'compare-removed-urls');
    return K.table({ id: 'cp-urls', rows: rows, file: file, bar: bar, count: ['URL', 'URLs'], sort: { k: 'inlinks', dir: -1 }, cols: [
      { k: 'url', l: 'URL', info: 'cmpUrl', h: function (r) { return K.urlCell(r.url); } },
      { k: 'status', l: 'Status Code', info: 'cmpCode', h: function (r) { return statusCell(r.status); } },
      { k: 'title', l: 'Title', info: 'cmpTitle' },
      { k: 'inlinks', l: 'Inlinks', info: 'cmpInlinks', n: true, h: function (r) { return r.inlinks === null || r.inlinks === undefined ? K.none('Not Recorded') : E(n(r.inlinks)); } }] });
  }
  var JUDGE_WORD = { worse: 'Worse', better: 'Better', '': 'Changed' };
  var JUDGE_ORDER = { worse: 0, '': 1, better: 2 };
  function changedTab(d, ra, rb, bar) {
    var anyPartial = partial(ra) || partial(rb);
    if (!d.changed.length) {
      return K.bar({ html: bar }) + K.empty({ title: 'No Changed URLs', text: anyPartial
        ? 'URLs in both crawls have the same status code, redirect target, title, meta description, canonical, meta robots, H1 and indexability.'
        : 'URLs in both crawls have the same status code, redirect target, title, meta description, canonical, meta robots, H1, indexability, crawl depth and inlinks.' });
    }
    var byField = {};
    d.changed.forEach(function (c) { byField[c.k] = (byField[c.k] || 0) + 1; });
    if (S.field !== 'all' && !byField[S.field]) S.field = 'all';
    var inField = d.changed.filter(function (c) { return S.field === 'all' || c.k === S.field; });
    // Every change is Worse, Better or neither ("Changed", as its row says): the three chips add up to All.
    var jc = { worse: 0, better: 0, changed: 0 };
    inField.forEach(function (c) { jc[judge(c) || 'changed']++; });
    var chips = '<div class="cpchips"><span class="kmuted">Changed Field</span>' + K.chip('All', d.changed.length, S.field === 'all', { 'data-cpfield': 'all' }) +
      FIELDS.filter(function (f) { return byField[f[0]]; }).map(function (f) { return K.chip(f[1], byField[f[0]], S.field === f[0], { 'data-cpfield': f[0] }); }).join('') + '</div>' +
      (anyPartial ? '<p class="sshelp">Crawl depth and inlinks are compared only between two complete crawls.</p>' : '') +
      '<div class="cpchips"><span class="kmuted">Change</span>' + K.chip('All', inField.length, !S.jf, { 'data-cpjf': '' }) +
      K.chip('Worse', jc.worse, S.jf === 'worse', { 'data-cpjf': 'worse' }, 'bad') + K.chip('Better', jc.better, S.jf === 'better', { 'data-cpjf': 'better' }, 'ok') +
      K.chip('Changed', jc.changed, S.jf === 'changed', { 'data-cpjf': 'changed' }) + '</div>';
    var rows = inField.filter(function (c) { return (!S.jf || (judge(c) || 'changed') === S.jf) && match(S.t, [c.url, c.a, c.b]); }).map(function (c) { return Object.assign({ j: judge(c) }, c); });
    var val = function (c, side) {
      var v = c[side];
      var cls = side === 'b' && c.j ? ' chg ' + c.j : '';
      if (v === '') return '<span class="kmuted' + cls + '">Empty</span>';
      if (c.k === 'status' && /^\d+$/.test(v)) return K.code(v);
      if (c.k === 'depth' || c.k === 'inlinks') return '<b class="' + cls + '">' + E(n(Number(v))) + '</b>' + (side === 'b' ? ' ' + (K.mod('VekraProperty') && VekraProperty.chg ? VekraProperty.chg(Number(c.b), Number(c.a), c.k === 'depth' ? 'down' : 'up', 'Against Crawl A') : '') : '');
      return '<span class="cpwrap' + cls + '">' + E(v) + '</span>';
    };
    return chips + K.table({ id: 'cp-changed', rows: rows, file: 'compare-changed-urls', bar: bar, count: ['change', 'changes'], sort: { k: 'j', dir: 1 }, cols: [
      { k: 'url', l: 'URL', info: 'cmpUrl', h: function (r) { return K.urlCell(r.url); } },
      { k: 'field', l: 'Field', info: 'cmpField' },
      { k: 'j', l: 'Change', info: 'cmpJudge', v: function (r) { return JUDGE_ORDER[r.j]; }, h: function (r) { return K.tag(JUDGE_WORD[r.j], r.j === 'worse' ? 'bad' : r.j === 'better' ? 'ok' : 'off'); }, csv: function (r) { return JUDGE_WORD[r.j]; } },
      { k: 'a', l: 'Crawl A', info: 'cmpValA', h: function (r) { return val(r, 'a'); } },
      { k: 'b', l: 'Crawl B', info: 'cmpValB', h: function (r) { return val(r, 'b'); } }] });
  }
  var FLAG_TAB = {
    fnew: ['fnew', 'compare-new-flags', '', ['No New Flags', 'On URLs in both crawls, Crawl B has no flag that Crawl A did not have.']],
    fres: ['fres', 'compare-resolved-flags', '', ['No Resolved Flags', 'On URLs in both crawls, every flag of Crawl A is still in Crawl B.']],
    fgone: ['fgone', 'compare-flags-urls-not-in-crawl-b', 'Crawl B did not fetch these URLs, so these flags are neither resolved nor confirmed.', ['', '']],
    fonly: ['fonly', 'compare-flags-urls-not-in-crawl-a', 'Crawl A did not fetch these URLs, so these flags cannot be called new.', ['', '']],
  };
  function flagTab(d, bar) {
    var ft = FLAG_TAB[S.tab] || FLAG_TAB.fnew;
    if (!d.flagsOK) return K.bar({ html: bar }) + K.empty({ title: 'Flags Not Compared', text: 'Checks not run on both crawls. Re-Crawl to run them.' });
    var all = d[ft[0]];
    if (!all.length) return K.bar({ html: bar }) + K.empty({ title: ft[3][0], text: ft[3][1] });
    var rows = all.filter(function (f) { return match(S.t, [f.url, f.check, f.title, f.evidence]); });
    return (ft[2] ? '<p class="sshelp">' + E(ft[2]) + '</p>' : '') + K.table({ id: 'cp-flags', rows: rows, file: ft[1], bar: bar, count: ['flag', 'flags'], sort: { k: 'severity', dir: 1 }, cols: [
      { k: 'check', l: 'Check', info: 'cmpCheck', v: function (r) { return r.check + ' ' + r.title; }, h: function (r) { return '<code>' + E(r.check) + '</code> ' + E(r.title) + K.checkLink(r.check, { inline: true }); } },
      { k: 'severity', l: 'Severity', info: 'cmpSeverity', v: function (r) { return r.severity === 'fail' ? 0 : 1; }, h: function (r) { return r.severity === 'fail' ? K.tag('Must Fix', 'bad') : K.tag('Review', 'warn'); },
        csv: function (r) { return r.severity === 'fail' ? 'Must Fix' : 'Review'; } },
      { k: 'url', l: 'URL', info: 'cmpUrl', h: function (r) { return K.urlCell(r.url); } },
      { k: 'evidence', l: 'Evidence', info: 'cmpEvidence', h: function (r) { return '<span class="cpwrap">' + E(r.evidence) + '</span>'; } }] });
  }
  function pctCell(x) {
    if (x === null || x === undefined) return K.none('None');
    if (Math.abs(x) < 0.005) return '<span class="kmuted">Same</span>';
    var p = Math.round(x * 100);
    return x > 0 ? '<span class="chg better">▲ +' + E(p) + '%</span>' : '<span class="chg worse">▼ ' + E(p) + '%</span>';
  }
  function trafficTab(d, bar) {
    var T = d.T;
    if (!T.rows.length) {
      return K.bar({ html: bar }) + K.empty({ title: 'No Changed URLs',
        text: 'URLs in both crawls have the same status code, title, meta description, canonical, meta robots, H1 and indexability.' });
    }
    var pc = { a: periods(d.A, 'clicks'), b: periods(d.B, 'clicks') }, ps = { a: periods(d.A, 'sessions'), b: periods(d.B, 'sessions') };
    var val = function (p, k) { return p && p[k] !== undefined && p[k] !== null && p[k] !== '' ? Number(p[k]) : null; };
    var rows = T.rows.map(function (r) {
      return { url: r.url, changes: r.changes, ca: val(r.a, 'clicks'), cb: val(r.b, 'clicks'), sa: val(r.a, 'ga_sessions'), sb: val(r.b, 'ga_sessions'),
        cx: change(val(r.a, 'clicks'), val(r.b, 'clicks'), pc.a, pc.b), sx: change(val(r.a, 'ga_sessions'), val(r.b, 'ga_sessions'), ps.a, ps.b) };
    }).filter(function (r) { return match(S.t, [r.url].concat(r.changes.map(function (c) { return c.field; }))); });
    var pair = function (c) { return c.field + ': ' + (c.a || 'Empty') + ' → ' + (c.b || 'Empty'); };
    var notes = [];
    var p1 = T.clicks ? pc : ps;
    if (p1.a && p1.b) {
      notes.push("Crawl A's period: " + K.dayY(new Date(p1.a.from)) + ' to ' + K.dayY(new Date(p1.a.to)) + ". Crawl B's period: " + K.dayY(new Date(p1.b.from)) + ' to ' + K.dayY(new Date(p1.b.to)) + '.');
      var ov = overlap(p1.a, p1.b);
      if (ov > Math.min(p1.a.days, p1.b.days) / 2) notes.push('The two periods share ' + K.count(ov, 'day') + ': a change made between the crawls shows only in part.');
      if (p1.a.days !== p1.b.days) notes.push('The periods differ in length: each change is per day.');
    }
    var ab = function (a, b) { return (a === null ? 'None' : n(a)) + ' → ' + (b === null ? 'None' : n(b)); };
    var cols = [{ k: 'url', l: 'URL', info: 'cmpUrl', h: function (r) { return K.urlCell(r.url); } },
      { k: 'what', l: 'What Changed', info: 'cmpTrWhat', v: function (r) { return r.changes.map(pair).join('; '); }, h: function (r) {
        return r.changes.map(function (c) { var j = judge(c); return '<span class="ktag ' + (j === 'worse' ? 'bad' : j === 'better' ? 'ok' : 'off') + '" title="' + E(pair(c)) + '">' + E(c.field) + '</span>'; }).join(' ');
      } }];
    if (T.clicks) cols.push({ k: 'cb', l: 'Clicks (A → B)', info: 'cmpTrClicks', n: true, h: function (r) { return E(ab(r.ca, r.cb)); }, csv: function (r) { return ab(r.ca, r.cb); } },
      { k: 'cx', l: 'Clicks Change', info: 'cmpTrClicksChg', n: true, h: function (r) { return pctCell(r.cx); }, csv: function (r) { return r.cx === null ? '' : r.cx.toFixed(4); } });
    if (T.sessions) cols.push({ k: 'sb', l: 'Sessions (A → B)', info: 'cmpTrSess', n: true, h: function (r) { return E(ab(r.sa, r.sb)); }, csv: function (r) { return ab(r.sa, r.sb); } },
      { k: 'sx', l: 'Sessions Change', info: 'cmpTrSessChg', n: true, h: function (r) { return pctCell(r.sx); }, csv: function (r) { return r.sx === null ? '' : r.sx.toFixed(4); } });
    return (notes.length ? '<p class="sshelp">' + E(notes.join(' ')) + '</p>' : '') +
      K.table({ id: 'cp-traffic', rows: rows, file: 'compare-changes-against-traffic', bar: bar, count: ['changed URL', 'changed URLs'], sort: { k: T.clicks ? 'cx' : 'sx', dir: 1 }, cols: cols });
  }

  // ---- wiring
  function redraw() { if (onScreen()) draw(); }
  function wire(g) {
    K.wire(g);
    K.wireTable(g, function () { /* the table redraws in place */ });
    if (!g._xcpw) {
      g._xcpw = 1;
      g.addEventListener('click', function (ev) {
        if (!onScreen()) return;
        var t = ev.target.closest && ev.target.closest('[data-cptab],[data-cpfield],[data-cpjf],#cp-swap,[data-cpagain],[data-cprecrawl],[data-kurl]');
        if (!t || !g.contains(t)) return;
        if (t.hasAttribute('data-kurl')) {
          var url = t.getAttribute('data-kurl'), d = S.diff;
          ev.preventDefault(); ev.stopPropagation();
          var det = document.getElementById('detail'); if (det) det.hidden = false;
          K.inspect(url, d ? d.pb[url] || d.pa[url] : null);
          return;
        }
        if (t.hasAttribute('data-cptab')) { S.tab = t.getAttribute('data-cptab'); S.chose = true; S.t = ''; }
        else if (t.hasAttribute('data-cpfield')) S.field = t.getAttribute('data-cpfield');
        else if (t.hasAttribute('data-cpjf')) S.jf = t.getAttribute('data-cpjf');
        else if (t.id === 'cp-swap') { var x = S.a; S.a = S.b; S.b = x; S.err = ''; S.chose = false; }
        else if (t.hasAttribute('data-cpagain')) { S.err = ''; S.key = ''; }
        else if (t.hasAttribute('data-cprecrawl')) { if (K.mod('VekraWizard') && VekraWizard.open) VekraWizard.open({ host: bare(t.getAttribute('data-cprecrawl')) }); return; }
        redraw();
      }, true);
      g.addEventListener('change', function (ev) {
        if (!onScreen()) return;
        var id = ev.target && ev.target.id;
        if (id !== 'cp-a' && id !== 'cp-b') return;
        S[id === 'cp-a' ? 'a' : 'b'] = ev.target.value; S.err = ''; S.chose = false;
        redraw();
      });
    }
    K.wireFilter('cp-q', function (v) { S.t = v; }, redraw);
  }

  return { draw: draw, build: build, judge: judge, partial: partial, counts: counts, change: change, periodOf: periodOf, overlap: overlap, _state: function () { return S; } };
})();
K.provide('VekraCompare', VekraCompare);
