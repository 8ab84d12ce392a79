'use strict';
// The boot, last of the core's scripts: the New Crawl start row, importing
// and publishing a crawl, the Crawl menu and the page's crawl buttons, then
// the boot task of app.js.
// ---- the start row
var START_SPEEDS = [0.5, 1, 1.5, 2, 2.5, 3];
var START_SAMPLES = [1, 2, 3, 5, 10, 15, 20, 25, 50, 100];
function startRowHtml() {
  return '<div class="srow">' +
    '<select id="u-scheme" aria-label="Scheme"><option value="https://">https://</option><option value="http://">http://</option></select>' +
    '<select id="u-sub" aria-label="Subdomain"><option value="www.">www.</option><option value="">no www</option><option value="other">subdomain</option></select>' +
    '<input id="u-subname" type="text" placeholder="blog" hidden spellcheck="false" aria-label="Subdomain">' +
    '<input id="url" type="text" placeholder="example.com" spellcheck="false" autocomplete="off" aria-label="Site">' +
    '<span id="u-said" class="u-said"></span>' +
    '<button type="button" class="btn go" id="b-start" title="Start Crawl"> Start crawl</button></div>' +
    '<div class="srow">' +
    '<span class="kseg" role="group" aria-label="Scope">' + [['all', 'Whole website'], ['sections', 'Sections'], ['sample', 'Sample']].map(function (k) {
      return '<button type="button" data-scope="' + k[0] + '"' + (App.scopeKind === k[0] ? ' class="on"' : '') + '>' + E(k[1]) + '</button>';
    }).join('') + '</span>' +
    '<input id="sections" type="text" placeholder="/blog/, /products/"' + (App.scopeKind === 'sections' ? '' : ' hidden') + ' aria-label="Folders">' +
    '<select id="scope" aria-label="Sample size"' + (App.scopeKind === 'sample' ? '' : ' hidden') + '>' + START_SAMPLES.map(function (v) {
      return '<option value="' + v + '"' + (v === 5 ? ' selected' : '') + '>' + v + ' of each page group</option>';
    }).join('') + '</select>' +
    '<label for="rps">Speed</label><select id="rps" title="URL/s, 3 maximum">' + START_SPEEDS.map(function (v) {
      return '<option value="' + v + '"' + (v === 3 ? ' selected' : '') + '>' + v + '</option>';
    }).join('') + '</select><span>a second</span>' +
    '<input id="max" type="number" hidden aria-label="URL limit"></div>';
}
function val(id) { var el = $(id); return el ? String(el.value) : ''; }
// Takes scheme and www out of the typed address into their own choices.
function absorbAddress() {
  var u = $('url'), sch = $('u-scheme'), sub = $('u-sub');
  if (!u) return;
  var t = u.value.trim();
  var m = /^(https?:\/\/)/i.exec(t);
  if (m) {
    if (sch) sch.value = m[1].toLowerCase();
    t = t.slice(m[1].length);
    if (!/^www\./i.test(t) && sub && sub.value !== 'other') sub.value = '';
  }
  if (/^www\./i.test(t)) { if (sub) sub.value = 'www.'; t = t.slice(4); }
  if (/^[^\/?#]+\/$/.test(t)) t = t.slice(0, -1);
  if (t !== u.value) u.value = t;
  var sn = $('u-subname');
  if (sn && sub) sn.hidden = sub.value !== 'other';
}
function startHost() {
  var sub = val('u-sub');
  var field = val('url').trim();
  var host = field.split('/')[0];
  var pre = sub === 'other' ? val('u-subname').trim().replace(/\.+$/, '') + '.' : sub;
  if (sub === 'other' && pre === '.') pre = '';
  return pre + host;
}
function startPath() { var f = val('url').trim(); var i = f.indexOf('/'); return i >= 0 ? f.slice(i) : '/'; }
function startUrl() { absorbAddress(); return (val('u-scheme') || 'https://') + startHost() + startPath(); }
// Folders from the folders field: split at spaces and commas, each with a leading and, unless a file, a trailing slash.
function startFolders(text) {
  return String(text || '').split(/[\s,]+/).filter(Boolean).map(function (f) {
    if (f.charAt(0) !== '/') f = '/' + f;
    if (!/\.[A-Za-z0-9]{2,5}$/.test(f) && f.slice(-1) !== '/') f += '/';
    return f;
  });
}
function startSpeed(v, own) {
  var x = Number(v);
  if (v === '' || v === null || v === undefined || !isFinite(x) || x === 0) x = 3;
  return Math.min(Math.max(x, 0.1), own ? 50 : 3);
}
var START_URL_RE = /^https?:\/\/(localhost|\[[0-9a-fA-F:.]+\]|\d{1,3}(?:\.\d{1,3}){3}|(?:[A-Za-z0-9_-]+\.)+[A-Za-z0-9-]*[A-Za-z0-9]{2,})(:\d+)?\//;
function startUrlOk(u) {
  var m = START_URL_RE.exec(String(u));
  if (!m) return false;
  if (/^(localhost|\[|\d)/.test(m[1])) return true;
  return /[A-Za-z0-9]{2,}$/.test(m[1].split('.').pop());
}
function fieldMessage(id, text) {
  var el = $(id);
  if (!el) return;
  if (el.setCustomValidity) { el.setCustomValidity(text); if (el.reportValidity) el.reportValidity(); }
  el.focus();
}
var probeAt = null, probeHost = '';
function probeSoon() { clearTimeout(probeAt); probeAt = setTimeout(probe, 700); }
function probe() {
  absorbAddress();
  var sub = val('u-sub');
  var host = (sub === 'other' ? val('u-subname').trim().replace(/\.+$/, '') + '.' : '') + val('url').trim().split('/')[0];
  host = host.toLowerCase().replace(/^www\./, '');
  if (!/^(?:[a-z0-9_-]+\.)+[a-z]{2,}$/.test(host) || host === probeHost) { drawSaid(); return; }
  probeHost = host;
  var said = $('u-said');
  if (said) { said.textContent = 'asking…'; said.className = 'u-said'; }
  engine.variants(host).then(function (ans) {
    if (host !== probeHost) return;
    App.variants = ans;
    if (ans && ans.pick && val('u-sub') !== 'other') {
      var pu = String(ans.pick.url || ans.pick);
      var pm = /^(https?:\/\/)(www\.)?/.exec(pu);
      if (pm) { $('u-scheme').value = pm[1]; $('u-sub').value = pm[2] ? 'www.' : ''; }
    }
    drawSaid();
  }, function () {
    if (host !== probeHost) return;
    App.variants = null;
    if (said) { said.textContent = 'no answer'; said.className = 'u-said bad'; }
  });
}
function drawSaid() {
  var said = $('u-said');
  if (!said) return;
  said.hidden = !!App.live;
  var vs = (App.variants && App.variants.variants) || [];
  var want = (val('u-scheme') || 'https://') + startHost() + '/';
  var v = null;
  for (var i = 0; i < vs.length; i++) if (vs[i] && vs[i].url === want) v = vs[i];
  if (!v) { said.textContent = ''; said.title = ''; return; }
  var st = Number(v.status);
  var text = !v.status ? 'no answer' : st === 200 ? '200' : v.location ? st + ' to ' + sayTarget(v.location, vs) : String(st);
  said.textContent = text;
  said.className = 'u-said ' + (!v.status ? 'bad' : st === 200 ? 'good' : st < 400 ? 'redir' : 'bad');
  said.title = (v.error || (v.location ? 'redirects to ' + v.location : 'answers ' + v.status)) + (v.ms !== undefined ? ', ' + v.ms + ' ms' : '');
}
function sayTarget(loc, vs) {
  for (var i = 0; i < vs.length; i++) if (vs[i] && vs[i].url === loc) { var m = /^(https?:\/\/(?:www\.)?)/.exec(loc); return m ? m[1] : loc; }
  return String(loc).replace(/\/$/, '');
}
function setScope(kind) {
  App.scopeKind = kind;
  var row = $('startrow');
  if (!row) return;
  var bs = row.querySelectorAll('[data-scope]');
  for (var i = 0; i < bs.length; i++) bs[i].classList.toggle('on', bs[i].getAttribute('data-scope') === kind);
  var sec = $('sections'), sc = $('scope');
  if (sec) sec.hidden = kind !== 'sections';
  if (sc) sc.hidden = kind !== 'sample';
  if (kind === 'sections' && sec && !sec.value.trim()) { var p = startPath(); if (p !== '/') sec.value = p; }
}
function drawStartRow() {
  var row = $('startrow');
  if (!row || $('url')) return;
  row.innerHTML = startRowHtml();
  var u = $('url');
  u.addEventListener('input', function () { if (u.setCustomValidity) u.setCustomValidity(''); probeSoon(); });
  u.addEventListener('change', probe);
  u.addEventListener('keydown', function (ev) { if (ev.key === 'Enter') { var b = $('b-start'); if (b && !b.disabled) b.click(); } });
  $('u-subname').addEventListener('change', probe);
  $('u-sub').addEventListener('change', function () { probeHost = ''; absorbAddress(); if (val('u-sub') === 'other') $('u-subname').focus(); probe(); });
  $('u-scheme').addEventListener('change', drawSaid);
  $('sections').addEventListener('input', function () { this.setCustomValidity && this.setCustomValidity(''); });
  row.addEventListener('click', function (ev) {
    var s = ev.target.closest && ev.target.closest('[data-scope]');
    if (s) setScope(s.getAttribute('data-scope'));
  });
  $('b-start').addEventListener('click', function () {
    if (K.mod('VekraQueue') && VekraQueue.startForm) VekraQueue.startForm();
    else startCrawl();
  });
  if (K.mod('VekraAccess') && VekraAccess.startRow) VekraAccess.startRow();
  if (K.mod('VekraRendering') && VekraRendering.startRow) VekraRendering.startRow();
  setButtons();
}
function newCrawl(open) {
  var nm = $('nm');
  if (!nm) return;
  if (open === false) { nm.classList.remove('on'); homeStart(); return; }
  drawStartRow();
  var row = $('startrow'), home = $('nc-home');
  if (row && home && row.parentNode !== home) home.insertBefore(row, home.firstChild);
  nm.classList.add('on');
  var u = $('url');
  if (u) { u.value = ''; var s = $('u-said'); if (s) s.textContent = ''; u.focus(); }
  K.modal.open(nm, { close: function () { newCrawl(false); }, focus: u });
}

// The start row's place while the New Crawl sheet is closed: the first-run
// screen's slot when that screen shows and no crawl is on screen, else the sheet.
function homeStart() {
  var row = $('startrow'), home = $('nc-home');
  if (!row || !home) return;
  var nm = $('nm');
  if (nm && nm.classList.contains('on')) return;
  var slot = document.querySelector('.fr-start');
  var to = slot && slot.getClientRects().length && !App.live && !App.data ? slot : home;
  if (row.parentNode !== to) to.insertBefore(row, to.firstChild);
}
// The first-run state: no site in the catalogue yet.
function firstRun() {
  return estate('No Crawls Yet', 'Crawl a site, or import a crawl from Screaming Frog, Sitebulb or SiteOne. The crawl and everything in it stay on this computer.',
    '<button type="button" class="btn go" data-first="new">New Crawl…</button>' +
    ' <button type="button" class="btn" data-first="import">Import a Crawl…</button><div class="fr-start"></div>' +
    (K.mod('VekraHome') && VekraHome.needBoxes ? VekraHome.needBoxes() : ''));
}


// ---- Import a Crawl and Publish
var IMPORT_TOOLS = [
  ['screamingfrog', 'Screaming Frog', 'The Internal tab with the All filter, exported as CSV (internal_all.csv).', ['csv', 'xlsx']],
  ['sitebulb', 'Sitebulb', 'URL export, CSV (urlresource.csv).', ['csv']],
  ['siteone', 'SiteOne Crawler', 'JSON results.', ['json']],
  ['ahrefs', 'Ahrefs Site Audit', 'Site Audit, Page explorer, exported as CSV.'], ['beamusup', 'Beam Us Up', 'Filter All, then copy the table and save it as a .txt file.'],
  ['botify', 'Botify', 'SiteCrawler, URL Explorer, Export to CSV.'], ['contentking', 'Conductor Website Monitoring', 'Website, Pages, Export to CSV or Excel.'],
  ['greenflare', 'Greenflare', 'View, All Crawl Data, then File, Export View.'], ['jetoctopus', 'JetOctopus', 'Data Tables, Pages, exported as CSV or Excel.'],
  ['lumar', 'Lumar', 'The All Pages report, downloaded as CSV.'], ['moz', 'Moz Pro Site Crawl', 'Site Crawl, All Crawled Pages, Export CSV.'],
  ['netpeak', 'Netpeak Spider', 'All results, Export, as XLSX or CSV.'], ['oncrawl', 'Oncrawl', 'Data Explorer, Pages, Export data as CSV.'],
  ['seranking', 'SE Ranking Website Audit', 'Website Audit, Crawled pages, exported as CSV.'], ['semrush', 'Semrush Site Audit', 'Site Audit, Export, Crawled Pages, as CSV or XLSX.'],
  ['macroscope', 'SEO Macroscope', 'Reports, Overview Report, CSV Report.'], ['visualseo', 'Visual SEO Studio', 'Tabular View, Export to CSV or Excel.'],
  ['websiteauditor', 'WebSite Auditor', 'Site Structure, Pages, Quick CSV Export.'], ['xenu', 'Xenu\'s Link Sleuth', 'File, Export to TAB separated file.'],
  ['csv', 'Any Other Tool', 'CSV, TSV or Excel with a URL column and a status code column.'],
];
var IMPORT_FIELDS = [['url', 'URL'], ['status', 'Status Code'], ['ctype', 'Content Type'], ['title', 'Title'], ['description', 'Meta Description'], ['h1', 'H1'],
  ['canonical', 'Canonical'], ['robots', 'Meta Robots'], ['indexability', 'Indexability'], ['inlinks', 'Inlinks'], ['depth', 'Crawl Depth'], ['size', 'Size'], ['redirect_to', 'Redirect Target']];
function importTool(key) { for (var i = 0; i < IMPORT_TOOLS.length; i++) if (IMPORT_TOOLS[i][0] === key) return IMPORT_TOOLS[i]; return IMPORT_TOOLS[0]; }
function importMapped(key) { return !importTool(key)[3]; }
function importExts(key) { return importTool(key)[3] || ['csv', 'tsv', 'txt', 'xlsx']; }
// What blocks an import, or '' when it can start.
function importBlock(st) {
  // A path emptied by hand, for a tool read as it is, holds Import back with its reason.
  if (!st.file) return st.emptied && !importMapped(st.tool) ? 'Choose the export file first' : 'Choose the export file.';
  if (!importMapped(st.tool)) return '';
  var p = st.preview || {};
  if (p.error) return 'Choose a file Vekra can read';
  if (st.tool === 'csv' && (p.header === null || p.header === undefined)) return 'Say whether the first row contains headers first';
  var map = importMap(st);
  if (!Number(p.urls)) return 'Choose the column that holds the URLs';
  if (!map.status) return 'Choose the column with the status codes: without them every URL would read as failed';
  return '';
}
function importMap(st) {
  var p = st.preview || {};
  var m = {};
  // The user's column choices once made (an answer to the header question alone chooses none), else the preview's match.
  var chosen = st.map && IMPORT_FIELDS.some(function (f) { return Object.prototype.hasOwnProperty.call(st.map, f[0]); });
  var src = (chosen ? st.map : p.match) || {};
  IMPORT_FIELDS.forEach(function (f) { m[f[0]] = src[f[0]] || ''; });
  m._header = p.header !== false;
  if (st.tool !== 'csv') m._preset = st.tool;
  return m;
}
var importState = null;
function importPanel() {
  var back = App.importBack || null;
  App.importBack = null;
  importState = importState && importState.open ? importState : { tool: 'screamingfrog', file: '', inlinks: '', date: '', grade: true, map: null, preview: null, name: '' };
  importState.open = true;
  importState.back = back;
  drawImport();
}
function drawImport() {
  var st = importState;
  var t = importTool(st.tool);
  var mapped = importMapped(st.tool);
  var block = importBlock(st);
  var p = st.preview || {};
  var mapHtml = '';
  if (mapped && st.file && st.preview) {
    var csv = st.tool === 'csv';
    var unsure = p.header === null || p.header === undefined;
    if (p.error) mapHtml = '<p class="kerr">' + E(p.error) + '</p>';
    else if (csv && unsure) mapHtml = importHeaderQuestion(st, p);
    else {
      mapHtml = (csv ? importHeaderQuestion(st, p) : '') + (p.tool ? '<p>Export recognized: <b>' + E(p.tool) + '</b></p>' : '') +
        (p.note ? '<p class="kerr">' + E(p.note) + '</p>' : '') + '<p>' + E(Number(p.urls) ? n(p.urls) + (Number(p.urls) === 1 ? ' URL of ' : ' URLs of ') + (p.site || 'one site') + ' in ' + n(p.rows) + (Number(p.rows) === 1 ? ' row' : ' rows') : 'No URL found: choose the column that holds them') + '</p>' +
        IMPORT_FIELDS.map(function (f) {
          var cur = importMap(st)[f[0]];
          return '<label class="imf">' + E(f[1]) + ' <select data-imf="' + f[0] + '"><option value="">None</option>' + (p.headers || []).map(function (hd) { return '<option' + (hd === cur ? ' selected' : '') + '>' + E(hd) + '</option>'; }).join('') + '</select></label>';
        }).join('') +
        (csv ? '<p><label for="im-name">Source Tool Name</label> <input id="im-name" type="text" placeholder="Ahrefs, Semrush, Lumar…" value="' + E(importToolName(st)) + '"> <span class="knote">Shown with the crawl.</span></p>' : '');
    }
  }
  panel('<div class="khead">' + (st.back ? '<button type="button" class="btn kback" data-im="back">' + E(st.back.label) + '</button>' : '') + '<h2>Import a Crawl</h2></div>' +
    '<p>A crawl made by another tool, read from its own export. Stored without HTML. <a href="' + E((K.SITE || '') + '/help/import#' + (st.tool === 'csv' ? 'other' : st.tool)) + '" data-doc="' + E((K.SITE || '') + '/help/import#' + (st.tool === 'csv' ? 'other' : st.tool)) + '">How to Export From Your Crawler</a></p>' +
    (K.mod('VekraShare') && VekraShare.install ? '<p>A Vekra file from another computer? <button type="button" class="btn" data-im="install">Install a Vekra File…</button></p>' : '') +
    '<p><label for="im-tool">Source Tool</label> <select id="im-tool">' + IMPORT_TOOLS.map(function (x) { return '<option value="' + x[0] + '"' + (x[0] === st.tool ? ' selected' : '') + '>' + E(x[1]) + '</option>'; }).join('') + '</select> <span class="knote">' + E(t[2]) + '</span></p>' +
    '<p><label for="im-file">Export File</label> <input id="im-file" type="text" value="' + E(st.file) + '"> <button type="button" class="btn" data-im="pick">' + (st.file ? 'Change…' : 'Choose…') + '</button></p>' +
    '<div id="im-map">' + mapHtml + '</div>' +
    (st.tool === 'screamingfrog' ? '<p><label for="im-inl">All Inlinks CSV</label> <input id="im-inl" type="text" value="' + E(st.inlinks) + '"> <button type="button" class="btn" data-im="inl">Choose…</button> <span class="knote">Optional. Without it, the link checks are not run.</span></p>' : '') +
    '<p><label for="im-date">Export Date</label> <span class="knote">Used when the export has no date.</span> <input id="im-date" type="date" value="' + E(st.date) + '"> <span class="knote" id="im-datesay">' + E(st.date ? 'Chosen: ' + importDay(st.date) : 'No date chosen: the export\'s own date is used') + '</span></p>' +
    '<p><label><input id="im-grade" type="checkbox"' + (st.grade ? ' checked' : '') + '> Verify Against the Live Site</label> <span class="knote">Re-fetches a sample of 50 URLs at 2 URL/s.</span></p>' +
    '<p class="kerr" id="im-err" role="alert"></p><p class="knote" id="im-why"></p><div class="kdlg-a"><button type="button" class="btn" id="p-cancel">Cancel</button><button type="button" class="btn go" data-im="go"' +
    (block && block !== 'Choose the export file.' ? ' disabled title="' + E(block) + '"' : '') + '>Import</button></div>');
  var why = $('im-why');
  if (why) why.textContent = block && block !== 'Choose the export file.' ? block : '';
  var pn = $('panel');
  pn.onchange = function (ev) {
    var el = ev.target;
    if (el.id === 'im-tool') { st.tool = el.value; st.map = null; st.preview = null; importPreview(); }
    else if (el.id === 'im-file') { st.file = el.value.trim(); st.emptied = !st.file; st.map = null; st.preview = null; importPreview(); }
    else if (el.id === 'im-inl') st.inlinks = el.value.trim();
    else if (el.id === 'im-date') { st.date = el.value; drawImport(); }
    else if (el.id === 'im-grade') st.grade = el.checked;
    else if (el.id === 'im-name') st.name = el.value;
    else if (el.hasAttribute('data-imf')) {
      var m = {};
      pn.querySelectorAll('[data-imf]').forEach(function (s) { m[s.getAttribute('data-imf')] = s.value; });
      m._header = (st.preview || {}).header !== false;
      var nm = $('im-name');
      if (nm) st.name = nm.value;
      st.map = m; importPreview();
    }
  };
  pn.onclick = function (ev) {
    var b = ev.target.closest && ev.target.closest('[data-im]');
    if (!b) return;
    var what = b.getAttribute('data-im');
    if (what === 'back') { var bk = st.back; st.open = false; panel(null); if (bk && bk.go) bk.go(); }
    else if (what === 'install') { st.open = false; panel(null); VekraShare.install(); }
    else if (what === 'pick' || what === 'inl') {
      var title = what === 'pick' ? 'The ' + t[1] + ' export' : 'The All Inlinks CSV';
      engine.pickFile(title, what === 'pick' ? importExts(st.tool) : ['csv']).then(function (path) {
        if (!path) return;
        if (what === 'pick') { st.file = path; st.map = null; st.preview = null; importPreview(); } else { st.inlinks = path; drawImport(); }
      }, function () { /* no dialog */ });
    } else if (what === 'go') importGo();
    else if (what === 'hdr1' || what === 'hdr0') {
      var keep = $('im-name');
      if (keep) st.name = keep.value;
      st.map = Object.assign({}, st.map || {}, { _header: what === 'hdr1' });
      importPreview();
    }
  };
}
// Any Other Tool: whether the first row holds the column names, with the row's first cells.
function importHeaderQuestion(st, p) {
  var cells = (Array.isArray(p.first) ? p.first : []).filter(function (c) { return c !== null && c !== undefined && String(c).trim() !== ''; })
    .slice(0, 6).map(function (c) { return String(c).slice(0, 40); }).join(' · ');
  var said = st.map && st.map._header !== undefined ? st.map._header : null;
  return '<div class="imq"><p>Does the first row contain headers?</p><p class="knote">First row: ' + E(cells || 'empty') + '</p>' +
    '<button type="button" class="btn' + (said === true ? ' on' : '') + '" data-im="hdr1" aria-pressed="' + (said === true) + '">Yes, Header Row</button> ' +
    '<button type="button" class="btn' + (said === false ? ' on' : '') + '" data-im="hdr0" aria-pressed="' + (said === false) + '">No, Data Row</button></div>';
}
// The date field's YYYY-MM-DD as a day with its year, read as a local day.
function importDay(v) {
  var m = /^(\d{4})-(\d\d)-(\d\d)$/.exec(String(v || ''));
  return m ? K.dayY(new Date(Number(m[1]), Number(m[2]) - 1, Number(m[3]))) : String(v || '');
}
// The tool name typed for Any Other Tool, else the tool its preview recognised.
function importToolName(st) { return st.name || ((st.preview || {}).tool ? String(st.preview.tool) : ''); }
function importPreview() {
  var st = importState;
  if (!importMapped(st.tool) || !st.file) { drawImport(); return; }
  var mapping = st.tool === 'csv' ? st.map : Object.assign({ _header: true }, st.map || {}, { _preset: st.tool });
  var file = st.file, tool = st.tool;
  engine.importPreview(file, mapping).then(function (p) { return p || {}; }, function (err) { return { error: lastLine(err) }; }).then(function (p) {
    if (!importState || importState.file !== file || importState.tool !== tool) return;
    st.preview = p;
    if (tool === 'csv' && (p.reader || p.preset)) { st.tool = p.reader || p.preset; st.preview = null; importPreview(); return; }
    drawImport();
  });
  drawImport();
}
function importGo() {
  var st = importState;
  var err = $('im-err');
  var block = importBlock(st);
  if (block) { if (err) err.textContent = block; if (!st.file) { var f = $('im-file'); if (f) f.focus(); } return; }
  var t = importTool(st.tool);
  var o = { tool: st.tool, file: st.file, exportDate: st.date, grade: st.grade, syncJira: K.mod('VekraSettings') && VekraSettings.jiraAuto ? !!VekraSettings.jiraAuto() : false };
  if (st.tool === 'screamingfrog' && st.inlinks) o.inlinks = st.inlinks;
  if (importMapped(st.tool)) o.map = importMap(st);
  if (st.tool === 'csv' && importToolName(st).trim()) o.toolName = importToolName(st).trim();
  st.open = false;
  importState = null;
  run('import', 'Importing the ' + (o.toolName || t[1]) + ' export', function (lines) { return engine.importCrawl(o, lines); });
}
function publishPanel() {
  var c = crawlMeta() || {};
  var host = String(c.host || (App.sites[0] && App.sites[0].host) || '').replace(/^www\./, '');
  if (K.mod('VekraShare') && VekraShare.links) { var sw = $('swpop'); if (sw) sw.hidden = true; VekraShare.links(host); return; }
  var site = null;
  App.sites.forEach(function (s) { if (String(s.host || '').replace(/^www\./, '') === host) site = s; });
  var count = site ? (site.crawls || []).length : 0;
  panel('<h2>' + E('Publish ' + host) + '</h2><p class="knote">Packed without page bodies and encrypted on this computer. The key lives only in the link, so the server holds a copy it cannot read. Publishing again replaces the copy and the previous link stops opening.</p>' +
    '<p>' + E(count === 1 ? '1 crawl, encrypted. Replaces any earlier link.' : count + ' crawls, encrypted. Replaces any earlier link.') + '</p>' +
    '<div class="kdlg-a"><button type="button" class="btn" id="p-cancel">Cancel</button><button type="button" class="btn go" id="pub-go">Publish</button></div>');
  $('pub-go').addEventListener('click', function () {
    var gate = K.mod('VekraShareGate') && VekraShareGate.ask ? Promise.resolve(VekraShareGate.ask('Publish')) : Promise.resolve(true);
    gate.then(function (ok) { if (ok) run('publish', 'Publishing ' + host + ' to the mirror', function (lines) { return engine.publish(host, lines); }); });
  });
}


// ---- the Crawl menu
function crawlMenuItems() {
  var c = crawlMeta() || {};
  var live = App.lives.length > 0;
  var full = live && K.mod('VekraQueue') && VekraQueue.freeSlots && VekraQueue.freeSlots() <= 0;
  var after = 'Available when the crawl running now ends';
  var items = [];
  function item(l, d, fn, o) {
    o = o || {};
    var it = { l: l, d: d, fn: fn, danger: o.danger };
    if (o.off) it.off = o.off;
    else if (live && !o.always) it.off = o.keepLive ? null : after;
    if (live && !o.always && o.keepLive) it.d = after;
    items.push(it);
  }
  item(full ? 'New Crawl (Added to the Queue)…' : 'New Crawl…', 'Full site, sample, folders or URL list', function () { if (K.mod('VekraWizard') && VekraWizard.open) VekraWizard.open(); else newCrawl(true); }, { always: true });
  item('Import a Crawl…', 'From Screaming Frog, Sitebulb, Ahrefs, Semrush, Lumar and other crawlers, or any CSV', importPanel);
  if (!c.run) {
    // No crawl open: the newest crawls of this computer, one per property.
    var tree = K.mod('VekraTree');
    var past = tree ? App.sites.map(tree.openingCrawl).filter(Boolean).sort(function (a, b) { return Number(b.started_at) - Number(a.started_at); }).slice(0, 5) : [];
    if (past.length) items.push('sep');
    past.forEach(function (p) {
      var host = String(p.host || '').replace(/^www\./i, '');
      items.push({ l: 'Open ' + host + ', ' + K.crawlName(p), d: K.crawlState(p) + ' · ' + K.count(p.urls || 0, 'URL'), fn: function () { tree.openRun(p.run); } });
    });
    return items;
  }
  var share = function () { if (K.mod('VekraShare') && VekraShare.file) VekraShare.file(c.run); };
  if (!c.host || c.kind === 'import') {
    items.push('sep');
    item('Share as a Vekra File…', 'One file another computer with Vekra installs', share, { keepLive: true });
    if (c.kind === 'import') items.push({ l: 'An imported crawl cannot be re-crawled. Use New Crawl.', off: ' ' });
    return items;
  }
  items.push('sep');
  if (K.resumable(c)) {
    var left = Number(c.left) || 0;
    var sub = left > 0 || (!K.afterStage(c) && !K.stuckStep(c)) ? K.count(left, 'URL') + ' left in its queue, then the checks run again'
      : (function (s) { s = s.replace(/^Resume /, ''); return s.charAt(0).toUpperCase() + s.slice(1); })(K.resumeSay(c));
    item(K.pastLimit(c) ? 'Continue Past the Limit…' : 'Resume This Crawl', sub, function () { resumeCrawl(c.run, { focus: true }); });
  }
  if (K.sampleRest(c)) item('Crawl the Rest', K.count(c.left, 'URL') + ' this sample left out, then the checks run again', function () { resumeCrawl(c.run, { focus: true }); });
  var host = String(c.host).replace(/^www\./, '');
  item('Re-Crawl ' + host + '…', full ? 'Added to the queue: it starts when the crawl running now ends' : 'A new crawl from the start, with the property\'s crawl settings',
    function () { if (K.mod('VekraWizard') && VekraWizard.open) VekraWizard.open({ host: host }); else newCrawl(true); }, { always: true });
  var checksOff = App.busy || !!liveOf(host) ? (live ? null : 'Available when the current job ends') : null;
  // A damaged crawl is never written to: no step that writes into it is offered.
  var damagedOff = c.damaged ? K.damagedOff : '';
  item('Run the Checks Again', 'On the URLs this crawl fetched: nothing is fetched again', function () { recheckCrawl(c.run); }, { keepLive: true, off: damagedOff || (App.busy || liveOf(host) ? after : checksOff) });
  item('Share as a Vekra File…', 'One file another computer with Vekra installs', share, { keepLive: true });
  refetchItems(c, host).forEach(function (r) { item(r.l, r.d, r.fn, { off: damagedOff || (r.count ? null : r.d) }); });
  items.push({ l: 'Re-fetched URLs are updated in this crawl, then all checks run again.', off: ' ' });
  items.push('sep');
  item('Delete This Crawl…', 'To the Trash, where Put Back restores it', function () { deleteCrawl(c); }, { danger: true });
  return items;
}
// The Re-Fetch items of the open crawl: its failed, 5xx and 4xx URLs, and the selected URL.
function refetchItems(c, host) {
  var pages = (App.run === c.run && App.data && App.data.pages) || [];
  var code = function (p) { return p.status === null || p.status === undefined || p.status === '' ? null : Number(p.status); };
  var failed = pages.filter(function (p) { return code(p) === null; }).length;
  var s5 = pages.filter(function (p) { return code(p) >= 500; }).length;
  var s4 = pages.filter(function (p) { var x = code(p); return x >= 400 && x < 500; }).length;
  var sel = App.sel && App.sel.kind === 'url' && App.sel.key ? String(App.sel.key) : '';
  var go = function (which, n, urls) {
    return function () {
      var what = which === 'list' ? 'Re-fetching 1 URL of ' + host : 'Re-fetching ' + K.n(n) + ' ' + which + ' URLs of ' + host;
      run('refetch', what, function (lines) { return engine.refetch(c.run, which, urls || [], lines); });
    };
  };
  return [
    { l: 'Re-Fetch Failed URLs', count: failed, d: failed ? K.count(failed, 'URL') + ' · No response: timeouts, DNS and connection errors' : 'No failed URLs in this crawl', fn: go('failed', failed) },
    { l: 'Re-Fetch 5xx URLs', count: s5, d: s5 ? K.count(s5, 'URL') + ' · Server errors' : 'No 5xx URLs in this crawl', fn: go('5xx', s5) },
    { l: 'Re-Fetch 4xx URLs', count: s4, d: s4 ? K.count(s4, 'URL') + ' · Client errors (404, 410…)' : 'No 4xx URLs in this crawl', fn: go('4xx', s4) },
    { l: 'Re-Fetch Selected URL', count: sel ? 1 : 0, d: sel ? sel.replace(/^[a-z]+:\/\/[^/]+/i, '') || '/' : 'Select a URL in a table first', fn: go('list', 1, [sel]) },
  ];
}
function deleteCrawl(c) {
  var date = K.crawlDate(c);
  engine.confirm('Move the crawl of ' + date + ' to the Trash? Put Back in the Trash restores it.', 'Delete').then(function (yes) {
    if (!yes) return null;
    return engine.store('crawldelete', 'delete', c.run, '').then(function (ans) {
      if (ans && ans.ok === false) K.toast(ans.error || 'The crawl could not be deleted.', 6000);
      else K.toast('The crawl is in the Trash.', 5000);
    }, function (err) { K.toast(lastLine(err), 6000); }).then(function () {
      return loadSites().then(function () {
        if (K.mod('VekraShell') && VekraShell.go) VekraShell.go('property'); else drawAll();
      });
    });
  });
}
function drawRecrawl() {
  var b = $('b-recrawl');
  if (!b) return;
  K.menu(b, '', crawlMenuItems());
}
(function wireCrawlFlow() {
  if (typeof document === 'undefined') return;
  var rc = $('b-recrawl');
  if (rc) rc.addEventListener('click', function () { if ($('kmenu')) K.closeMenu(); else drawRecrawl(); });
  var imp = $('b-import');
  if (imp) imp.addEventListener('click', function () { if (!imp.disabled) importPanel(); });
  var pub = $('b-publish');
  if (pub) pub.addEventListener('click', function () { if (!pub.disabled) publishPanel(); });
  drawStartRow();
})();

// Every script of the core is in: run the boot task (app.js).
boot();
