'use strict';
// The export panel: everything taken out of the open crawl, sent to one
// chosen destination; and the Branded Report pane of Settings.
var VekraExport = (function () {
  var E = function (v) { return K.esc(v); };
  var n = function (v) { return K.n(v); };
  var DEFAULTS = { agency: '', by: '', logo: '', color: '#2F6FEB', paper: 'Letter', top: 15, examples: 3 };
  function bare(h) { return String(h || '').toLowerCase().replace(/^www\./, ''); }
  function obj(key) { var v = K.lsJSON(key, null); return v && typeof v === 'object' && !Array.isArray(v) ? v : {}; }
  function brandOf(host) { return Object.assign({}, DEFAULTS, obj('vekra-report'), obj('vekra-report:' + bare(host))); }
  function fileName(p) { return String(p || '').split(/[\\/]/).pop(); }
  var P = { ret: null, list: null, google: null, route: '', fmt: 'standard', depth: 0, lastmod: false };
  function sheet() { return document.getElementById('sheet'); }
  function isOpen() { var dm = document.getElementById('dm'); return !!(dm && dm.classList.contains('on') && dm.getAttribute('data-sheet') === 'export'); }
  function close() { var dm = document.getElementById('dm'); if (dm && dm.getAttribute('data-sheet') === 'export') { dm.classList.remove('on'); dm.removeAttribute('data-sheet'); } }
  function meta() { return crawlMeta(); }
  function host() { var m = meta(); return bare(m && m.host); }
  function title() { var m = meta(); return 'Export ' + host() + ' · ' + (m ? K.crawlDate(m) : ''); }
  function show(body) {
    var dm = document.getElementById('dm'), b = sheet();
    if (!dm || !b) return;
    dm.setAttribute('data-sheet', 'export');
    dm.classList.add('on');
    b.innerHTML = K.sheetHead({ title: title(), back: P.ret ? P.ret.label : '', closeId: 'xp-x' }) + '<div class="xp">' + body + '</div>';
    wire(b);
    K.modal.open(dm, { close: close });
  }
  function open(ret) {
    if (!App.run || !App.data) return Promise.resolve(null);
    P.ret = ret || null; App.exports = {};
    show(K.busy('Reading export destinations…'));
    var run = App.run, h = host();
    return engine.exportList().then(function (list) {
      if (!list || !(list.places || []).length) { show(K.error({ title: 'Reading Export Destinations Failed', text: 'The engine returned no response. Close this sheet and try again.' })); return; }
      P.list = list; App.exportPlaces = list.places; App.exportServer = list.server || {};
      return Promise.all([
        engine.connections('status', '', '', '').then(function (c) { P.google = (c && c.google) || null; }, function () { P.google = null; }),
        engine.store('exportroute', 'get', h).then(function (r) { P.route = (r && r.path) || ''; }, function () { P.route = ''; }),
      ]).then(function () { if (App.run === run) draw(); });
    }, function (err) { show(K.error({ title: 'Reading Export Destinations Failed', text: K.lastLine(err) })); });
  }
  function places() { return (P.list && P.list.places) || []; }
  function server() { return (P.list && P.list.server) || {}; }
  function dest() {
    var want = App.saveTo !== undefined && App.saveTo !== null && App.saveTo !== '' ? App.saveTo : P.route || '';
    if (want === 'server') return server().connected ? 'server' : '';
    return want;
  }
  function toOf() { var d = dest(); var first = places()[0]; return first && d === first.path ? '' : d; }
  function tilde(p) { return String(p).replace(/^\/(home|Users)\/[^/]+/, '~').replace(/^[A-Z]:\\Users\\[^\\]+/i, '~'); }
  function saveToSelect() {
    var d = dest(), s = server(), opts = [];
    places().forEach(function (p, i) { opts.push([i === 0 ? '' : p.path, p.name || p.path]); });
    if (d && d !== 'server' && !places().some(function (p, i) { return i && p.path === d; })) opts.push([d, tilde(d)]);
    opts.push(['__folder', 'Another Folder…']);
    if (s.connected) opts.push(['server', 'Server: ' + s.protocol + '://' + s.host + '/' + String(s.folder || '').replace(/^\//, '')]);
    opts.push(['__server', s.connected ? 'Change the Server…' : 'A Server (SFTP, FTPS, FTP)…']);
    var cur = opts.some(function (o) { return o[0] === d; }) ? d : '';
    return '<select id="xp-to">' + opts.map(function (o) { return '<option value="' + E(o[0]) + '"' + (o[0] === cur ? ' selected' : '') + '>' + E(o[1]) + '</option>'; }).join('') + '</select>';
  }
  function destNote() {
    var d = dest(), s = server();
    if (d === 'server') return (s.plain ? 'FTP is unencrypted: the files and the password cross the network as they are. ' : '') + 'Every export goes to the server\'s "Vekra exports" folder.';
    var p = places().filter(function (x) { return x.path === d; })[0];
    if (!p || p === places()[0] || !d) return '';
    if (p.api) return 'Every export is uploaded to the folder "Vekra exports" in the Google Drive of ' + String(p.path).replace(/^gdrive:/, '') + '.';
    return 'Every export goes to its folder "Vekra exports"; the ' + String(p.name || '').replace(/\s*\(.*$/, '') + ' app on this computer uploads it.';
  }
  // The Drive button's account: the chosen Drive place's, else the connected one's.
  function driveAccount() { var d = dest(); if (/^gdrive:/.test(d)) return d.replace(/^gdrive:/, ''); return (P.google && P.google.email) || 'your Google account'; }
  function counts() {
    var is = App.issues || [];
    var flagged = is.filter(function (i) { return Number(i.count) > 0; });
    var flags = flagged.reduce(function (t, i) { return t + (Number(i.flags) || Number(i.count) || 0); }, 0);
    // Flagged URLs among the URLs the crawl fetched, by the rule All Flags counts with; its figure also
    // holds the link or canonical targets the crawl did not fetch, so the label names the fetched URLs.
    var fig = flagFigures();
    return { checks: flagged.length, fix: flagged.filter(function (i) { return i.type === 'Fix'; }).length, flags: flags, urls: fig.fetched, pages: ((App.data && App.data.pages) || []).length };
  }
  function sitemapCount() {
    return ((App.data && App.data.pages) || []).filter(function (p) {
      if (!(Number(p.status) === 200 && /^text\/html/i.test(String(p.content_type || '')))) return false;
      if (/noindex/i.test(String(p.robots || ''))) return false;
      if (p.canonical && p.canonical !== p.url) return false;
      if (P.depth) return p.depth !== null && p.depth !== undefined && p.depth !== '' && Number(p.depth) <= P.depth;
      return true;
    }).length;
  }
  var FMT = { standard: ['Standard', 'Every table of the crawl: URLs with every column, flags, tickets, Inlinks, redirects, resources and XML Sitemaps, one file each.', 'sheets'],
    excel: ['Excel (UTF-8 With BOM)', 'URLs, flags and tickets, one file each.', 'excel'], looker: ['Looker Studio', 'URLs, flags and tickets as data sources, one file each, with no line breaks inside cells.', 'looker'] };
  function docOf(id) { return ((P.list && P.list.dests) || []).filter(function (d) { return d.id === id; })[0] || {}; }
  function row(id, name, desc, fig, buttons, options) {
    return '<section class="xprow" data-xprow="' + id + '"><div class="xp-h"><h3>' + E(name) + '</h3><p>' + E(desc) + '</p>' + (fig ? '<p class="kmuted">' + E(fig) + '</p>' : '') + '</div>' +
      (options || '') + '<div class="xp-a">' + buttons + '</div><p class="xpres" id="xpres-' + id + '" aria-live="polite"></p></section>';
  }
  function draw() {
    var m = meta() || {}, c = counts(), h = host(), b = brandOf(h);
    var html200 = ((App.data && App.data.pages) || []).filter(function (p) { return Number(p.status) === 200 && /^text\/html/i.test(String(p.content_type || '')); }).length;
    var body = '<div class="kf"><label for="xp-to">Save To' + K.info('xSaveTo', true) + '</label>' + saveToSelect() + '<p class="sshelp" id="xp-note">' + E(destNote()) + '</p><div id="xp-server"></div></div>';
    if (['stopped', 'interrupted', 'limit'].indexOf(m.state) >= 0) body += K.banner({ tone: 'warn', title: K.crawlSay ? K.crawlSay(m) : K.crawlState(m), text: 'Every report and file below covers part of the site: the URLs fetched.' });
    body += '<h3 class="xpsec">Reports and Files</h3>';
    var tix = (App.data && App.data.tickets) || [];
    if (tix.length && K.mod('VekraPack') && VekraPack.open) body += row('pack', 'Client Pack (ZIP)', 'Choose what goes in one ZIP file: the PDF, the workbook (detailed or brief), the tickets with all their URLs, the Jira and Linear files, every flagged URL.',
      K.count(openTickets(App.data).length, 'open ticket') + ' · ' + K.count(c.urls, 'flagged URL') + ' of the ' + n(c.pages) + ' fetched', K.btn('Choose…', { 'data-xp': 'pack' }));
    body += row('pdf', 'Branded Report (PDF)', 'Summary, flags by category, the top checks with example URLs, changes vs. previous crawl, and the crawl configuration.',
      K.count(c.checks, 'check') + ' with flags (' + n(c.fix) + ' Must Fix) · ' + K.count(c.flags, 'flag') + ' · ' + K.count(((App.data && App.data.pages) || []).length, 'URL'),
      K.btn('Export PDF', { 'data-xp': 'pdf' }, true),
      '<div class="xpopts"><label>Prepared For <input id="xp-client" type="text" value="' + E(K.lsJSON('vekra-report-client:' + h, h) || h) + '"></label>' +
      '<label>Prepared By <input id="xp-by" type="text" placeholder="A name, or empty" value="' + E(b.by || '') + '"></label>' +
      '<label>Notes (Optional) <textarea id="xp-notes" rows="2" placeholder="Priorities, context, next steps"></textarea></label>' +
      '<p class="sshelp">' + E(b.agency ? 'Branded as ' + b.agency + '.' : 'No branding yet.') + ' <a href="#" data-xp="brand">Settings › Branded Report</a></p></div>');
    var g = P.google && P.google.connected;
    var acct = driveAccount();
    body += row('xlsx', 'All Flags Workbook (Excel)', 'One Summary sheet of every flag, linked to a sheet of URLs per flag. Opens in Excel, Numbers and Google Sheets.',
      K.count(c.checks, 'sheet') + ' of flagged URLs · ' + K.count(c.flags, 'flag'),
      (g ? '<button type="button" class="btn" data-xp="drive" title="' + E('Converts the workbook to Google Sheets in ' + acct) + '">Export to Google Drive</button>' : '') + K.btn('Export Workbook', { 'data-xp': 'xlsx' }, true),
      g ? '' : '<p class="sshelp">Export to Google Drive requires a Google account. <a href="#" data-xp="connect">Connect…</a></p>');
    var f = FMT[P.fmt] || FMT.standard, doc = docOf(f[2]).doc;
    body += row('tables', 'Crawl Tables (CSV)', f[1], K.count(((App.data && App.data.pages) || []).length, 'URL') + ' · ' + K.count(c.flags, 'flag') + ' · ' + K.count(tix.length, 'ticket'),
      K.btn('Export CSV', { 'data-xp': 'tables' }, true),
      '<div class="xpopts"><label>Format <select id="xp-fmt">' + Object.keys(FMT).map(function (k) { return '<option value="' + k + '"' + (k === P.fmt ? ' selected' : '') + '>' + E(FMT[k][0]) + '</option>'; }).join('') + '</select></label>' +
      (doc ? ' <a href="#" data-xpdoc="' + E(doc) + '">How to Import</a>' : '') + '</div>');
    body += row('md', 'HTML Pages (Markdown)', 'Every HTML page as a Markdown file: headings, text, lists, tables, links and images, without menus, footers and filters. One file per page, with an index. Read from the HTML this crawl stored.',
      n(html200) + ' HTML pages, one Markdown file each', K.btn('Export Markdown', { 'data-xp': 'md' }, true));
    body += row('sitemap', 'XML Sitemap', 'The indexable HTML pages of this crawl: status code 200, no noindex, self-canonical. 50,000 URLs per file, with a sitemap index above that.',
      n(sitemapCount()) + ' URLs in the sitemap, of ' + n(html200) + ' HTML pages with status code 200', K.btn('Export Sitemap', { 'data-xp': 'sitemap' }, true),
      '<div class="xpopts"><label>Crawl Depth <select id="xp-depth">' + [[0, 'Any Depth'], [3, 'Up to Depth 3'], [5, 'Up to Depth 5']].map(function (o) { return '<option value="' + o[0] + '"' + (o[0] === P.depth ? ' selected' : '') + '>' + o[1] + '</option>'; }).join('') +
      '</select></label><label class="kcheckrow"><input type="checkbox" id="xp-lastmod"' + (P.lastmod ? ' checked' : '') + '> Add lastmod (from the Last-Modified response header, where the server sends one)</label></div>');
    var trackers = ((P.list && P.list.dests) || []).filter(function (d) { return d.group === 'tasks' && d.csv; });
    var openT = K.lsJSON('vekra-x-tasks-open', false) === true;
    var openTix = openTickets(App.data).length;
    body += '<details class="xptasks" id="xp-tasks"' + (openT ? ' open' : '') + '><summary>Task Trackers <span class="kmuted">' + E(K.count(trackers.length, 'tracker') + ' · ' + n(openTix) + ' open tickets') + '</span></summary>' +
      '<input type="search" id="xp-tq" placeholder="Filter" spellcheck="false">' + trackers.map(function (d) {
        return '<div class="xptracker" data-xpname="' + E(String(d.name).toLowerCase()) + '"><b>' + E(d.name) + '</b> <span class="kmuted">' + E(d.what || '') + '</span> ' + K.btn('Export CSV', { 'data-xptrk': d.id }) +
          (d.doc ? ' <a href="#" data-xpdoc="' + E(d.doc) + '">How to Import</a>' : '') + '<p class="xpres" id="xpres-t-' + E(d.id) + '"></p></div>';
      }).join('') + '</details>';
    show(body);
  }
  function zoneNote(kind) { var z = K.fileDateNote(kind); return z ? '<span class="xpzone">' + E(z) + '</span> ' : ''; }
  function spin(text) { return '<span class="kspin" aria-hidden="true"></span> ' + E(text); }
  function reveal(path) { return '<a href="#" data-xprev="' + E(path) + '">Show in Finder</a>'; }
  function fileLink(path, name) { return '<a href="#" data-xpopen="' + E(path) + '">' + E(name || fileName(path)) + '</a>'; }
  function remoteLine(a) {
    if (a && a.to === 'gdrive') return 'In Google Drive (' + E(a.account || '') + '), folder Vekra exports: ' + (a.drive || []).map(function (d) { return '<a href="#" data-xpurl="' + E(d.url) + '">' + E(d.name) + '</a>'; }).join(', ');
    if (a && a.to === 'server') return 'Sent: ' + E((a.sent || []).join(', '));
    return null;
  }
  // own: done writes every form of the result line itself (a tracker export names its rows per file).
  function doIt(btn, id, say, call, done, own) {
    var res = document.getElementById('xpres-' + id);
    btn.disabled = true;
    if (res) { res.className = 'xpres'; res.innerHTML = spin(say); }
    return Promise.resolve().then(call).then(function (a) {
      btn.disabled = false;
      if (!res) return;
      var r = own ? null : remoteLine(a);
      // A step of the crawl that did not finish is said before what was written: its outputs are not made.
      var failed = a && a.failed_step ? '<span class="kerr">' + E(K.failedSay({ failed_step: a.failed_step.step })) + '</span> ' : '';
      res.innerHTML = failed + (r !== null ? r : done(a || {}));
    }, function (err) {
      btn.disabled = false;
      if (res) { res.className = 'xpres kerr'; res.textContent = K.lastLine(err); }
    });
  }
  function trackerLine(a) {
    var files = a.files || [], rows = function (f) { return ' (' + E(K.count(f.rows || 0, 'row')) + ')'; }, line;
    if (a.to === 'gdrive') line = 'In Google Drive (' + E(a.account || '') + '), folder Vekra exports: ' + files.map(function (f) { return '<a href="#" data-xpurl="' + E(f.url) + '">' + E(f.name) + '</a>' + rows(f); }).join(', ');
    else if (a.to === 'server') line = 'Sent: ' + files.map(function (f) { return E(f.remote || f.name) + rows(f); }).join(', ');
    else line = 'Saved: ' + files.map(function (f) { return '<a href="#" data-xprev="' + E(f.path) + '">' + E(f.name) + '</a>' + rows(f); }).join(', ');
    return line + (a.note ? '. ' + E(a.note) : '');
  }
  function act(btn) {
    var what = btn.getAttribute('data-xp'), run = App.run, h = host(), to = toOf(), server = to === 'server';
    if (what === 'pdf') {
      var client = String((document.getElementById('xp-client') || {}).value || '').trim(), by = String((document.getElementById('xp-by') || {}).value || '').trim();
      var notes = String((document.getElementById('xp-notes') || {}).value || '').trim();
      K.lsSet('vekra-report-client:' + h, JSON.stringify(client || h));
      var own = obj('vekra-report:' + h);
      if (by) own.by = by; else delete own.by;
      K.lsSet('vekra-report:' + h, JSON.stringify(own));
      var input = Object.assign({}, brandOf(h), { by: by || brandOf(h).by, client: client || h, notes: notes, to: to });
      return doIt(btn, 'pdf', 'Generating the PDF in Chrome…', function () { return engine.store('report', 'make', run, input); },
        function (a) { return 'Saved: ' + fileLink(a.path, a.name) + ' (' + E(K.count(a.pages || 0, 'PDF page')) + '). ' + zoneNote('pdf') + reveal(a.path); });
    }
    if (what === 'xlsx') return doIt(btn, 'xlsx', 'Writing the workbook…', function () { return engine.store('xlsx', 'make', run, { to: to }); }, function (a) {
      // The workbook's answer: flags is the number of checks that flagged, rows their flags, listed those on
      // the All flags sheet (at most 1,000 a check) and left_out the rest.
      if (!a.flags) return 'No flags to export on this crawl.';
      return E(K.count(a.flags, 'check') + ' with flags, ' + K.count(a.rows || 0, 'flag') + (a.left_out ? ' (' + K.count(a.listed || 0, 'flag') + ' on the All flags sheet, at most 1,000 a check; every flag in Crawl Tables (CSV), flags.csv)' : '') + (a.compared_with ? ', compared with the previous crawl' : '') + '. ' + fileName(a.file) + '.') + ' ' + zoneNote('xlsx') + reveal(a.file);
    });
    if (what === 'drive') {
      var place = /^gdrive:/.test(to) ? to : '';
      return doIt(btn, 'xlsx', 'Writing the workbook and sending it to Google Drive…', function () { return engine.store('xlsx', 'drive', run, { to: place }); }, function (a) {
        return 'In Google Drive (' + E(a.account || '') + '), folder Vekra exports: <a href="#" data-xpurl="' + E(a.url) + '">' + E(a.name) + '</a> (' + E(K.count(a.flags || 0, 'check') + ' with flags, ' + K.count(a.rows || 0, 'flag')) + ')' +
          (a.links_fixed === false ? '. Links between sheets are not available in Google Sheets. Use the sheet tabs.' : '');
      }).then(function () {
        var res = document.getElementById('xpres-xlsx');
        if (res && /kerr/.test(res.className) && /connect/i.test(res.textContent)) res.innerHTML += ' <a href="#" data-xp="connect">Connect…</a>';
      });
    }
    if (what === 'tables') {
      if (P.fmt === 'standard') return doIt(btn, 'tables', server ? 'Sending to the server…' : 'Writing the tables…', function () { return engine.store('exportall', 'make', run, { to: to }); }, function (a) {
        var rows = (a.files || []).reduce(function (t, f) { return t + (Number(f.rows) || 0); }, 0);
        return E(K.count((a.files || []).length, 'file') + ', ' + K.count(rows, 'row') + '.') + ' ' + reveal(a.folder);
      });
      return doIt(btn, 'tables', server ? 'Sending to the server…' : 'Writing the tables…', function () { return engine.exportCrawl(run, P.fmt, to); }, trackerLine, true);
    }
    if (what === 'md') return doIt(btn, 'md', server ? 'Sending to the server…' : 'Writing a Markdown file per HTML page…', function () { return engine.store('exportall', 'make', run, { to: to, format: 'markdown' }); }, function (a) {
      return E(K.count(a.pages || 0, 'HTML page') + ' as Markdown' + (Number(a.skipped) ? ', ' + K.count(a.skipped, 'HTML page') + ' with no stored HTML left out' : '') + '.') + ' ' + reveal(a.folder);
    });
    if (what === 'sitemap') return doIt(btn, 'sitemap', 'Writing the sitemap…', function () { return engine.store('sitemap', 'make', run, { max_depth: P.depth, lastmod: P.lastmod, to: to }); }, function (a) {
      var left = a.left_out || {}, keys = Object.keys(left);
      return E(K.count(a.urls || 0, 'URL') + (keys.length ? ' (left out: ' + keys.map(function (k) { return n(left[k]) + ' ' + k; }).join(', ') + ')' : '') + ': ') +
        (a.files || []).map(function (f) { return '<a href="#" data-xprev="' + E(f.path) + '">' + E(f.name) + '</a>'; }).join(', ');
    });
    if (what === 'pack') { close(); if (K.mod('VekraPack')) VekraPack.open(h, run); return null; }
    if (what === 'brand') { close(); if (K.mod('VekraSettings') && VekraSettings.open) VekraSettings.open('Branded Report', h); return null; }
    if (what === 'connect') { close(); if (K.mod('VekraConnections') && VekraConnections.open) VekraConnections.open({ back: 'Export', focus: 'google', done: function () { open(P.ret); } }); return null; }
    return null;
  }
  function wire(b) {
    if (b._xxp) return;
    b._xxp = 1;
    b.addEventListener('click', function (ev) {
      if (!isOpen()) return;
      var t = ev.target.closest && ev.target.closest('#xp-x,[data-back],[data-xp],[data-xptrk],[data-xprev],[data-xpopen],[data-xpurl],[data-xpdoc]');
      if (!t) return;
      ev.preventDefault();
      if (t.id === 'xp-x') close();
      else if (t.hasAttribute('data-back')) { close(); if (P.ret && P.ret.go) P.ret.go(); }
      else if (t.hasAttribute('data-xp')) act(t);
      else if (t.hasAttribute('data-xptrk')) {
        var id = t.getAttribute('data-xptrk'), run = App.run;
        doIt(t, 't-' + id, toOf() === 'server' ? 'Sending to the server…' : 'Writing the file…', function () { return engine.exportCrawl(run, id, toOf()); }, function (a) { App.exports[id] = a; return trackerLine(a); }, true);
      } else if (t.hasAttribute('data-xprev')) engine.reveal(t.getAttribute('data-xprev')).catch(function () { /* ignored */ });
      else if (t.hasAttribute('data-xpopen')) { var p = t.getAttribute('data-xpopen'); engine.openPath(p).catch(function () { return engine.reveal(p); }).catch(function () { /* ignored */ }); }
      else if (t.hasAttribute('data-xpurl')) engine.openUrl(t.getAttribute('data-xpurl')).catch(function () { /* ignored */ });
      else if (t.hasAttribute('data-xpdoc')) engine.openUrl(t.getAttribute('data-xpdoc')).catch(function () { /* ignored */ });
    });
    b.addEventListener('change', function (ev) {
      if (!isOpen()) return;
      var id = ev.target.id;
      if (id === 'xp-to') {
        var v = ev.target.value;
        if (v === '__folder') {
          engine.pickFolder('Save the exports in').then(function (p) { if (p) App.saveTo = p; draw(); }, function () { draw(); });
        } else if (v === '__server') {
          var slot = document.getElementById('xp-server');
          if (K.mod('VekraConnections') && VekraConnections.serverForm && slot) {
            // The server form of Connections, under the list: once saved (or the server removed) the panel
            // reads its destinations again, and the server becomes the choice when its last test passed.
            slot.innerHTML = '<h4 class="xpsub">Export Server</h4><div id="xp-srvform"></div>';
            VekraConnections.serverForm(document.getElementById('xp-srvform'), server(), function () {
              var last = App.lastServer;
              App.saveTo = last && last.ok !== false ? 'server' : '';
              open(P.ret);
            }, function () { slot.innerHTML = ''; });
          }
          ev.target.value = dest();
        } else {
          App.saveTo = v; var note = document.getElementById('xp-note'); if (note) note.textContent = destNote();
          var dr = b.querySelector('[data-xp="drive"]'); if (dr) dr.title = 'Converts the workbook to Google Sheets in ' + driveAccount();
        }
      } else if (id === 'xp-fmt') { P.fmt = ev.target.value; draw(); }
      else if (id === 'xp-depth') { P.depth = Number(ev.target.value) || 0; draw(); }
      else if (id === 'xp-lastmod') P.lastmod = ev.target.checked;
    });
    b.addEventListener('toggle', function (ev) { if (ev.target.id === 'xp-tasks') K.lsSet('vekra-x-tasks-open', JSON.stringify(ev.target.open)); }, true);
    b.addEventListener('input', function (ev) {
      if (ev.target.id !== 'xp-tq') return;
      var q = ev.target.value.toLowerCase(), rows = b.querySelectorAll('.xptracker');
      for (var i = 0; i < rows.length; i++) rows[i].hidden = q && rows[i].getAttribute('data-xpname').indexOf(q) < 0;
    });
  }

  // ---- the Branded Report pane of Settings
  var B = { scope: null, preview: '' };
  function brandPane(api) {
    var hosts = (App.sites || []).map(function (s) { return bare(s.host); }).filter(Boolean).sort();
    if (B.scope === null) B.scope = host() || '*';
    if (B.scope !== '*' && hosts.indexOf(B.scope) < 0) B.scope = '*';
    var all = B.scope === '*', def = Object.assign({}, DEFAULTS, obj('vekra-report')), own = all ? def : obj('vekra-report:' + B.scope);
    var val = function (k) { return own[k] !== undefined ? own[k] : all ? def[k] : ''; };
    var shown = all ? def : Object.assign({}, def, own);
    var row = api && api.row ? api.row : function (l, d, c) { return '<div class="s-row"><b>' + E(l) + '</b><p>' + E(d) + '</p>' + c + '</div>'; };
    var h = row('Applies To', all ? 'Used by every property without its own settings.' : 'Settings for this property only. Empty fields use the defaults.',
      '<select id="br-scope">' + [['*', 'All Properties (Defaults)']].concat(hosts.map(function (x) { return [x, x]; })).map(function (o) { return '<option value="' + E(o[0]) + '"' + (o[0] === B.scope ? ' selected' : '') + '>' + E(o[1]) + '</option>'; }).join('') +
      '</select>' + (!all && Object.keys(own).length ? ' ' + K.btn('Reset to Defaults', { 'data-br': 'reset' }) : '')) +
      '<p class="shint">The branded report takes the name, the logo and the color set here. Choose a property to brand its reports differently.</p>';
    h += row('Agency or Company Name', 'On the cover and the footer of every page.', '<input id="br-agency" type="text" value="' + E(val('agency')) + '" placeholder="' + E(all ? '' : def.agency || 'Your agency') + '">');
    h += row('Prepared By', 'Your name on the cover.', '<input id="br-by" type="text" value="' + E(val('by')) + '" placeholder="' + E(all ? '' : def.by || 'Your name') + '">');
    h += row('Logo', 'PNG, JPG, SVG or WebP, on the cover. A copy is kept with Vekra\'s data.', shown.logo ? E(shown.logoName || fileName(shown.logo)) + (!all && own.logo === undefined ? ' ' + K.tag('Default', 'off') : '') + ' ' +
      K.btn('Change…', { 'data-br': 'logo' }) + ' ' + K.btn('Remove', { 'data-br': 'nologo' }) : K.btn('Choose…', { 'data-br': 'logo' })) + '<p class="shint">Scaled to fit; a wide logo looks best. Up to 3 MB.</p>';
    h += row('Brand Color', 'Headings, bars and the cover accent.', '<input type="color" id="br-colorpick" value="' + E(shown.color) + '"> <input id="br-color" type="text" maxlength="7" value="' + E(shown.color) + '"><span class="kerr" id="br-colorerr"></span>');
    h += row('Paper Size', '', '<select id="br-paper">' + ['Letter', 'A4'].map(function (p) { return '<option' + (p === shown.paper ? ' selected' : '') + '>' + p + '</option>'; }).join('') + '</select>');
    h += row('Checks in Detail', 'The checks with the most flags, each with example URLs.', '<select id="br-top">' + [10, 15, 25, 50].map(function (p) { return '<option value="' + p + '"' + (Number(shown.top) === p ? ' selected' : '') + '>' + p + ' checks</option>'; }).join('') + '</select>');
    h += row('Preview', App.run && App.data ? 'A PDF of the crawl open now, with these settings. Saved to Downloads.' : 'Open a crawl to preview the report.',
      K.btn('Preview PDF', { 'data-br': 'preview', disabled: !(App.run && App.data) }) + '<span id="br-preview">' + E(B.preview) + '</span>');
    setTimeout(wirePane, 0);
    return h;
  }
  function putScope(key, value) {
    var all = B.scope === '*', k = all ? 'vekra-report' : 'vekra-report:' + B.scope, o = obj(k);
    if (!all && (value === '' || value === null)) delete o[key]; else o[key] = value;
    K.lsSet(k, JSON.stringify(o));
    K.toast(all ? 'Saved' : 'Saved for ' + B.scope);
  }
  function redrawPane() { if (K.mod('VekraSettings') && VekraSettings.redraw) VekraSettings.redraw(); }
  function wirePane() {
    var p = document.getElementById('s-panes');
    if (!p || p._xbr) return;
    p._xbr = 1;
    p.addEventListener('change', function (ev) {
      var id = ev.target.id;
      if (id === 'br-scope') { B.scope = ev.target.value; redrawPane(); }
      else if (id === 'br-agency') putScope('agency', ev.target.value.trim());
      else if (id === 'br-by') putScope('by', ev.target.value.trim());
      else if (id === 'br-paper') putScope('paper', ev.target.value);
      else if (id === 'br-top') putScope('top', Number(ev.target.value));
      else if (id === 'br-colorpick') { var f = document.getElementById('br-color'); if (f) f.value = ev.target.value; putScope('color', ev.target.value.toLowerCase()); }
      else if (id === 'br-color') {
        var v = ev.target.value.trim(), err = document.getElementById('br-colorerr');
        if (!/^#[0-9a-f]{6}$/i.test(v)) { ev.target.classList.add('bad'); if (err) err.textContent = 'A brand color is a hex value, for example #2F6FEB'; return; }
        ev.target.classList.remove('bad'); if (err) err.textContent = '';
        var pk = document.getElementById('br-colorpick'); if (pk) pk.value = v.toLowerCase();
        putScope('color', v.toLowerCase());
      }
    });
    p.addEventListener('click', function (ev) {
      var b = ev.target.closest && ev.target.closest('[data-br]');
      if (!b) return;
      var a = b.getAttribute('data-br');
      if (a === 'reset') { K.lsDel('vekra-report:' + B.scope); redrawPane(); }
      else if (a === 'nologo') { putScope('logo', B.scope === '*' ? '' : ''); var k = B.scope === '*' ? 'vekra-report' : 'vekra-report:' + B.scope, o = obj(k); o.logo = ''; o.logoName = ''; K.lsSet(k, JSON.stringify(o)); redrawPane(); }
      else if (a === 'logo') {
        engine.pickFile('Your logo', ['png', 'jpg', 'jpeg', 'svg', 'webp']).then(function (file) {
          if (!file) return null;
          return engine.store('report', 'get', file).then(function (r) {
            var k2 = B.scope === '*' ? 'vekra-report' : 'vekra-report:' + B.scope, o2 = obj(k2);
            o2.logo = r.path; o2.logoName = r.name; K.lsSet(k2, JSON.stringify(o2)); redrawPane();
          });
        }).catch(function (err) { K.toast(K.lastLine(err), 6000); });
      } else if (a === 'preview') {
        var scopeHost = B.scope === '*' ? host() : B.scope, line = document.getElementById('br-preview');
        engine.store('report', 'make', App.run, Object.assign({}, brandOf(scopeHost), { client: scopeHost, notes: '', to: '' })).then(function (r) {
          B.preview = 'Saved: ' + (r.name || fileName(r.path)); if (line) line.textContent = B.preview;
          engine.openPath(r.path).catch(function () { return engine.reveal(r.path); }).catch(function () { /* ignored */ });
        }, function (err) { B.preview = K.lastLine(err); if (line) line.textContent = B.preview; });
      }
    });
  }
  return {
    open: open, brandOf: brandOf, brandPane: brandPane,
    brandRefresh: function () { B.scope = null; B.preview = ''; },
    wire: function (root) { K.wire(root); },
  };
})();
K.provide('VekraExport', VekraExport);
