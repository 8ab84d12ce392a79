'use strict';
// The Portfolios screen: every portfolio with its properties, latest crawls and
// next crawl, or one portfolio (or the properties in none) with its
// sub-portfolios and property table. App.org picks the view: "*" all, "-" No
// Portfolio, else a portfolio id; unset, the open crawl's portfolio. The
// schedule record is read at most every 30 s.

var VekraOrg = (function () {
  var CACHE_MS = 30000;
  var sched = { at: 0, rec: null, busy: false };
  var notFin = false;
  var lastView = null;

  function esc(v) { return K.esc(v); }
  function nf(v) { return Number(v || 0).toLocaleString('en-US'); }
  function plural(n, one, many) { return Number(n) === 1 ? one : many; }
  function S() { return K.mod('VekraSites'); }
  function bare(h) { return S() ? S().bare(h) : String(h || '').toLowerCase().replace(/^www\./, ''); }
  function sites() { return (App.sites || []).filter(function (s) { return s && s.host; }); }
  function newest(s) { return ((s && s.crawls) || []).slice().sort(function (a, b) { return (Number(b.started_at) || 0) - (Number(a.started_at) || 0); })[0] || null; }

  function forget() { sched.at = 0; }
  function readSchedules() {
    if (sched.busy || (sched.rec && Date.now() - sched.at < CACHE_MS)) return;
    sched.busy = true;
    engine.store('schedule', 'get', '', '').then(function (a) { if (a && !a.error) sched.rec = a; else if (!sched.rec) sched.rec = { schedules: [] }; },
      function () { if (!sched.rec) sched.rec = { schedules: [] }; }).then(function () {
      sched.busy = false; sched.at = Date.now();
      if (App.section === 'org') draw();
    });
  }

  // ---- which view
  function view() {
    var o = App.org;
    if (o === '*' || o === '-') return o;
    if (o && S() && S().orgById(o)) return o;
    var meta = crawlMeta();
    if (!meta) return '*';
    var f = S() ? S().orgOf(meta.host) : null;
    return f ? f.id : '-';
  }
  function title() {
    var v = view();
    if (v === '*') return 'Portfolios';
    if (v === '-') return 'No Portfolio';
    return S() ? S().orgPath(S().orgById(v)) : 'Portfolios';
  }
  function inNone(s) { return !S().orgOf(s.host); }
  function propsOf(f) { return sites().filter(function (s) { return f ? S().inOrg(s.host, f) : inNone(s); }); }
  function crawlCount(list) { return list.reduce(function (n, s) { return n + ((s.crawls || []).length); }, 0); }
  function unfinished(list) { return list.filter(function (s) { return S().notFinished(s); }); }

  // The soonest active crawl schedule among the properties: {at, host, every} or null.
  function nextOf(list) {
    if (!sched.rec) return null;
    var best = null;
    list.forEach(function (s) {
      var n = S().nextCrawl(S().scheduleOf(sched.rec, s.host));
      if (n && n.at && (!best || n.at < best.at)) best = { at: n.at, host: bare(s.host), every: n.why || '' };
    });
    return best;
  }
  function nextCell(list) {
    if (!sched.rec) return K.none('Reading Schedules');
    var n = nextOf(list);
    return n ? '<span title="' + esc(n.host + ': ' + n.every) + '">' + esc(K.dt(n.at)) + '<br><small>' + esc(n.host) + '</small></span>' : '<span class="knone" title="No scheduled crawl">Not Scheduled</span>';
  }

  // The latest crawls of a row's properties, bucketed by state.
  var BUCKETS = [['running', 'In Progress', 'live'], ['done', 'Complete', 'live'], ['open', 'Not Finished', 'warn'], ['limit', 'URL Limit Reached', 'warn'],
    ['blocked', 'Blocked', 'bad'], ['empty', 'No URLs Fetched', 'bad']];
  function bucketOf(c) {
    if (!c) return '';
    if (c.state === 'running') return 'running';
    if (c.state === 'stopped' || c.state === 'interrupted') return 'open';
    if (c.state === 'limit' || c.state === 'blocked' || c.state === 'empty') return c.state;
    return 'done';
  }
  function buckets(list) {
    var out = {};
    list.forEach(function (s) { var b = bucketOf(newest(s)); if (b) (out[b] = out[b] || []).push(bare(s.host)); });
    return out;
  }
  function outCell(list) {
    var b = buckets(list);
    var h = BUCKETS.filter(function (x) { return b[x[0]]; }).map(function (x) { return '<span title="' + esc(b[x[0]].join(', ')) + '">' + K.tag(b[x[0]].length + ' ' + x[1], x[2]) + '</span>'; }).join(' ');
    return h || K.none('No Crawl Yet');
  }
  function outSort(list) { var b = buckets(list); var n = function (k) { return (b[k] || []).length; }; return n('open') + n('limit') + 1000 * (n('blocked') + n('empty')); }

  // ---- all portfolios
  function drawAll(st) {
    var S_ = S();
    var orgs = S_.orgList();
    var none = sites().filter(inNone);
    var rows = orgs.map(function (f) { return { f: f, list: propsOf(f) }; });
    if (none.length) rows.push({ f: null, list: none });
    var h = K.head({ title: 'Portfolios', purpose: 'A portfolio holds properties: your company, or a company you work for.', actions: K.btn('New Portfolio…', { id: 'og-new' }, true) });
    if (!rows.length) { st.innerHTML = '<div class="org">' + h + K.empty({ title: 'No Portfolios Yet', text: 'Create one, then add properties to it.', action: K.btn('New Portfolio…', { 'data-ognew': '' }, true) }) + '</div>'; return; }
    var all = sites(), inAny = all.length - none.length, nfl = unfinished(all);
    h += K.strip([{ l: plural(orgs.length, 'Portfolio', 'Portfolios'), v: orgs.length, info: 'orgCount' }, { l: plural(all.length, 'Property', 'Properties'), v: all.length },
      { l: 'In a Portfolio', v: inAny, sub: none.length + ' with No Portfolio', go: none.length ? 'org-none' : '', info: 'orgPlaced' }, { l: plural(crawlCount(all), 'Crawl', 'Crawls'), v: crawlCount(all), info: 'pfCrawls' },
      S_.notFinishedCell(all)]);
    if (notFin) {
      h += '<div class="kbar ognf">' + K.tag('Crawls Not Finished', 'warn') + ' <span>The properties whose latest crawl did not finish, from every portfolio</span> ' + K.btn('Show All', { 'data-ogall': '' }) + '</div>';
      h += '<div id="og-tbl">' + S_.propertyTable({ id: 'orgnf', rows: nfl, org: true, schedules: sched.rec, file: 'vekra-crawls-not-finished' }) + '</div>';
    } else {
      h += '<div id="og-tbl">' + K.table({ id: 'orgs', rows: rows, count: ['portfolio', 'portfolios'], file: 'vekra-portfolios', sort: { k: 'name', dir: 1 },
        pin: function (r) { return !r.f; },
        cols: [
          { k: 'name', l: 'Portfolio', info: 'colOrgName', v: function (r) { return r.f ? S_.orgPath(r.f).toLowerCase() : '~'; }, h: function (r) {
            if (!r.f) return '<b>No Portfolio</b>';
            return (S_.parentOrg(r.f) ? '<span class="psub">↳</span> ' : '') + S_.orgMark(r.f) + ' <b>' + esc(r.f.name) + '</b>';
          }, csv: function (r) { return r.f ? S_.orgPath(r.f) : 'No Portfolio'; } },
          { k: 'props', l: 'Properties', n: true, info: 'colOrgProps', v: function (r) { return r.list.length; }, csv: function (r) { return r.list.map(function (s) { return bare(s.host); }).join(' '); }, h: function (r) {
            var hosts = r.list.map(function (s) { return bare(s.host); });
            return '<b>' + nf(hosts.length) + '</b> ' + hosts.slice(0, 4).map(function (k) { return '<button type="button" class="mgc" data-ogprop="' + esc(k) + '">' + S_.favicon(k) + ' ' + esc(k) + '</button>'; }).join(' ') +
              (hosts.length > 4 ? ' <span title="' + esc(hosts.slice(4).join(', ')) + '">+' + (hosts.length - 4) + ' more</span>' : '');
          } },
          { k: 'out', l: 'Latest Crawls', info: 'colOrgStatus', v: function (r) { return outSort(r.list); }, h: function (r) { return outCell(r.list); } },
          { k: 'crawls', l: 'Crawls', n: true, info: 'colOrgCrawls', v: function (r) { return crawlCount(r.list); } },
          { k: 'recent', l: 'Latest Crawl', info: 'colOrgLatest', v: function (r) { return Math.max.apply(null, [0].concat(r.list.map(function (s) { var c = newest(s); return c ? Number(c.started_at) || 0 : 0; }))) || null; },
            h: function (r) { var t = Math.max.apply(null, [0].concat(r.list.map(function (s) { var c = newest(s); return c ? Number(c.started_at) || 0 : 0; }))); return t ? esc(K.dt(t)) : K.none('No Crawl Yet'); } },
          { k: 'next', l: 'Next Crawl', info: 'colOrgNext', v: function (r) { var n = nextOf(r.list); return n ? n.at : null; }, h: function (r) { return nextCell(r.list); } },
          { k: 'act', l: '', w: 60, nosort: true, nocsv: true, h: function (r) { return r.f ? S_.more('org', r.f.id, r.f.name) : ''; } },
        ],
        attrs: function (r) { return { class: 'krowlink', role: 'button', tabindex: '0', 'data-ogrow': r.f ? r.f.id : '-' }; } }) + '</div>';
    }
    st.innerHTML = '<div class="org">' + h + '</div>';
  }

  // ---- one portfolio, or No Portfolio
  function drawOne(st, v) {
    var S_ = S();
    var f = v === '-' ? null : S_.orgById(v);
    var parent = f ? S_.parentOrg(f) : null;
    var kids = f && !parent ? S_.kidsOf(f.id) : [];
    var list = propsOf(f);
    var purpose = !f ? 'Properties that belong to no portfolio yet.' : kids.length ? 'The properties of this portfolio and of its sub-portfolios, their latest crawls and schedules, and where their messages and exports go.'
      : 'The properties of this portfolio, their latest crawls and schedules, and where their messages and exports go.';
    var acts = (parent ? K.btn('‹ ' + parent.name, { 'data-ogopen': parent.id }) : K.btn('All Portfolios', { 'data-ogopen': '*' })) +
      (f ? ' ' + K.btn('Edit…', { 'data-ogedit': '', title: 'Name, color and logo' }) + ' ' + K.btn('Add a Property…', { 'data-ogadd': '' }) : '') +
      ' ' + K.btn('New Crawl…', { 'data-ogcrawl': '' }, true) +
      (f ? ' <button type="button" class="btn kmore" data-ogmore aria-label="' + esc('More for ' + f.name) + '">⋯</button>' : '');
    var h = K.head({ title: f ? S_.orgPath(f) : 'No Portfolio', before: f ? S_.orgMark(f) : '', icon: false, purpose: purpose, actions: acts });
    if (f && !parent) {
      h += '<div class="kbar ogsubs"><b>' + (kids.length ? 'Sub-Portfolios' : 'No Sub-Portfolio Yet') + '</b> ' + kids.map(function (k) {
        return '<button type="button" class="mgc" data-ogopen="' + esc(k.id) + '">' + S_.orgMark(k) + ' ' + esc(k.name) + ' <b>' + nf((k.sites || []).length) + '</b></button>';
      }).join(' ') + ' ' + K.btn('New Sub-Portfolio…', { 'data-ogsub': '' }) + '</div>';
    }
    var nfl = unfinished(list);
    if (list.length) {
      var n = nextOf(list);
      h += K.strip([{ l: plural(list.length, 'Property', 'Properties'), v: list.length, info: f ? 'pfProps' : 'pfLoose' }, kids.length ? { l: plural(kids.length, 'Sub-Portfolio', 'Sub-Portfolios'), v: kids.length, info: 'pfSubs' } : null,
        { l: plural(crawlCount(list), 'Crawl', 'Crawls'), v: crawlCount(list), info: 'pfCrawls' },
        n ? { l: 'Next Crawl', v: K.dt(n.at), sub: n.host, title: n.host + ': ' + n.every, go: 'calendar', info: 'colOrgNext' } : { l: 'Next Crawl', v: sched.rec ? 'Not Scheduled' : 'Reading Schedules', info: 'colOrgNext' },
        S_.notFinishedCell(list)]);
      var rows = notFin ? nfl : list;
      if (notFin) h += '<div class="kbar ognf">' + K.tag('Crawls Not Finished', 'warn') + ' ' + K.btn('Show All', { 'data-ogall': '' }) + '</div>';
      h += '<div id="og-tbl">' + S_.propertyTable({ id: 'org', rows: rows, org: kids.length > 0, schedules: sched.rec,
        file: f ? 'vekra-' + String(f.name).toLowerCase().replace(/[^a-z0-9]+/g, '-').replace(/^-|-$/g, '') + '-properties' : 'vekra-no-portfolio-properties' }) + '</div>';
    } else {
      h += f ? K.empty({ title: 'No Properties Yet', text: 'Add a property already on this computer, or start a crawl of a new one.', action: K.btn('Add a Property…', { 'data-ogadd': '' }, true) })
        : K.empty({ title: 'No Properties Yet', text: 'Every property on this computer is in a portfolio.' });
    }
    if (f && K.mod('VekraRoutes') && VekraRoutes.box) h += '<div id="og-routes">' + VekraRoutes.box({ kind: 'portfolio', id: f.id, name: f.name }) + '</div>';
    st.innerHTML = '<div class="org">' + h + '</div>';
    if (f && K.mod('VekraRoutes') && VekraRoutes.wire) { try { VekraRoutes.wire({ kind: 'portfolio', id: f.id, name: f.name }); } catch (e) { /* the box keeps its first form */ } }
  }

  function newDialog() {
    var d = K.dialog({ title: 'New Portfolio', body: '<label class="kfield">Portfolio name <input id="og-name" maxlength="80"></label><p class="kerr" id="og-err"></p>',
      actions: '<button type="button" class="btn" data-kclose>Cancel</button><button type="button" class="btn go" data-ogcreate>Create</button>' });
    d.el.id = 'ogdlg';
    var name = d.el.querySelector('#og-name');
    function go() {
      if (!name.value.trim()) { d.el.querySelector('#og-err').textContent = 'Type a name'; name.focus(); return; }
      var id = S().createOrg(name.value);
      d.close();
      open(id);
    }
    d.el.querySelector('[data-ogcreate]').addEventListener('click', go);
    name.addEventListener('keydown', function (ev) { if (ev.key === 'Enter') { ev.preventDefault(); go(); } });
  }
  function addDialog(f) {
    var S_ = S();
    var cands = sites().map(function (s) { return bare(s.host); }).filter(function (k) { return (f.sites || []).map(bare).indexOf(k) < 0; });
    if (!cands.length) { K.toast('Every property is already in ' + f.name, 4000); return; }
    var d = K.dialog({ title: 'Add a Property to ' + f.name,
      body: '<label class="kfield">Property <select id="og-host">' + cands.map(function (k) {
        var o = S_.orgOf(k);
        return '<option value="' + esc(k) + '">' + esc(k + (o ? ' (now in ' + S_.orgPath(o) + ')' : '')) + '</option>';
      }).join('') + '</select></label>',
      actions: '<button type="button" class="btn" data-kclose>Cancel</button><button type="button" class="btn go" data-ogaddit>Add</button>' });
    d.el.id = 'ogadddlg';
    d.el.querySelector('[data-ogaddit]').addEventListener('click', function () { S_.assign(d.el.querySelector('#og-host').value, f.id); d.close(); draw(); });
  }
  function open(id) { notFin = false; if (K.mod('VekraShell')) VekraShell.go('org', { org: id }); else { App.org = id; draw(); } }

  function wire(st, v) {
    if (st._ogw) return;
    st._ogw = 1;
    st.addEventListener('click', function (ev) {
      if (App.section !== 'org') return;
      var S_ = S(), t = ev.target;
      var f = lastView && lastView !== '*' && lastView !== '-' ? S_.orgById(lastView) : null;
      var b = t.closest && t.closest('#og-new,[data-ognew],[data-ogopen],[data-ogedit],[data-ogadd],[data-ogcrawl],[data-ogmore],[data-ogsub],[data-ogall],[data-ogprop],[data-go="org-none"],[data-go="notfinished"]');
      if (b) {
        ev.preventDefault(); ev.stopPropagation();
        if (b.id === 'og-new' || b.hasAttribute('data-ognew')) newDialog();
        else if (b.hasAttribute('data-ogopen')) open(b.getAttribute('data-ogopen'));
        else if (b.hasAttribute('data-ogedit')) S_.editOrg(f, draw);
        else if (b.hasAttribute('data-ogadd')) { if (f) addDialog(f); }
        else if (b.hasAttribute('data-ogcrawl')) { if (K.mod('VekraWizard')) VekraWizard.open(f ? { client: f.id } : {}); }
        else if (b.hasAttribute('data-ogsub')) S_.subOrgDialog(f, draw);
        else if (b.hasAttribute('data-ogall')) { notFin = false; draw(); }
        else if (b.hasAttribute('data-ogprop')) S_.openProperty(b.getAttribute('data-ogprop'));
        else if (b.getAttribute('data-go') === 'org-none') open('-');
        else if (b.getAttribute('data-go') === 'notfinished') { notFin = true; draw(); }
        else if (b.hasAttribute('data-ogmore') && f) {
          var top = !S_.parentOrg(f);
          K.menu(b, S_.orgPath(f), [
            { l: 'Edit…', fn: function () { S_.editOrg(f, draw); } },
            { l: 'Add a Property…', fn: function () { addDialog(f); } },
            { l: 'New Crawl…', fn: function () { if (K.mod('VekraWizard')) VekraWizard.open({ client: f.id }); } },
            top ? { l: 'New Sub-Portfolio…', fn: function () { S_.subOrgDialog(f, draw); } } : null,
            { l: 'All Portfolios', fn: function () { open('*'); } },
            { l: 'Delete Portfolio…', danger: true, fn: function () { S_.deleteOrgAsk(f, function () { open('*'); }); } },
          ]);
        }
        return;
      }
      var row = t.closest && t.closest('tr[data-ogrow]');
      if (row && !t.closest('button, a, input')) open(row.getAttribute('data-ogrow'));
    }, true);
    st.addEventListener('keydown', function (ev) {
      var row = ev.target.closest && ev.target.closest('tr[data-ogrow]');
      if (row && ev.target === row && ev.key === 'Enter') { ev.preventDefault(); open(row.getAttribute('data-ogrow')); }
    });
  }
  function draw() {
    var st = document.getElementById('studio');
    if (!st || !S()) return;
    readSchedules();
    var v = view();
    if (lastView !== null && lastView !== v) notFin = false;
    lastView = v;
    st.className = 'one';
    st.hidden = false;
    if (v === '*') drawAll(st); else drawOne(st, v);
    wire(st, v);
    K.wire(st);
    var tbl = st.querySelector('#og-tbl');
    if (tbl) S().wireProperties(tbl, draw);
  }

  // Each second while a crawl runs in this window (the live tick calls it): the live counts of the property
  // table follow their records.
  function tick() { var tbl = App.section === 'org' ? document.getElementById('og-tbl') : null; if (tbl) K.followUrls(tbl); }

  // The portfolio look-ups and changes the New Crawl wizard asks of this module, answered from the one
  // projects record that VekraSites keeps.
  function list() { return S() ? S().orgList().map(function (f) { return { id: f.id, name: f.name, path: S().orgPath(f) }; }) : []; }
  function orgOf(host) { return S() ? S().orgOf(host) : null; }
  // Only a change of portfolio is saved: a new property left in no portfolio writes nothing.
  function assign(host, id) {
    if (!S()) return;
    var now = S().orgOf(host);
    if ((now ? now.id : '') !== (S().orgById(id) ? id : '')) S().assign(host, id);
  }
  function create(name) { return S() ? S().createOrg(name) : ''; }

  return { draw: draw, tick: tick, title: title, forget: forget, list: list, orgOf: orgOf, assign: assign, create: create, _bucketOf: bucketOf };
})();
K.provide('VekraOrg', VekraOrg);
