'use strict';
// The Files card of the property screen: every file made from the property's
// crawls (Client Pack, PDF, workbook, exports, Vekra files) and where it went,
// with the actions that open, show or copy it.

var VekraFiles = K.provide('VekraFiles', (function () {
  var KINDS = { pack: 'Client Pack', pdf: 'PDF Report', workbook: 'Workbook', sheet: 'Google Sheet', markdown: 'Markdown', all: 'Every Export', vekra: 'Vekra File' };
  var shown = { host: '', files: [] };

  function esc(v) { return K.esc(v); }
  function last(e) { return lastLine(e); }
  function mac() { return typeof navigator !== 'undefined' && /Mac/.test(String(navigator.userAgent || '')); }
  function kindOf(k) {
    var s = String(k || '');
    var m = /^export:(.+)$/.exec(s);
    if (m) return 'Export: ' + m[1].replace(/[-_]+/g, ' ').replace(/\b[a-z]/g, function (c) { return c.toUpperCase(); });
    return KINDS[s] || 'File';
  }
  function size(b) { var n = Number(b) || 0; return n >= 1e9 ? (n / 1e9).toFixed(1) + ' GB' : n >= 1e6 ? Math.round(n / 1e6) + ' MB' : Math.max(1, Math.round(n / 1e3)) + ' KB'; }
  // A folder as shown: the home folder as "~", a long one cut to its last two parts.
  function folderSay(f) {
    var s = String(f || '').replace(/^\/Users\/[^/]+/, '~').replace(/^[A-Za-z]:\\Users\\[^\\]+/, '~');
    if (s.length <= 44) return s;
    var parts = s.split(/[\\/]/).filter(Boolean);
    return '…/' + parts.slice(-2).join('/');
  }
  // The folder a made file is in. `folder` of a record says whether the file made is itself a
  // folder (an export of Markdown or CSV files): its place is then the folder that holds it, as a
  // file's is; a text `folder` names the place.
  function folderOf(f) {
    if (typeof f.folder === 'string' && f.folder) return f.folder;
    return String(f.path || '').replace(/[\\/]+$/, '').replace(/[\\/][^\\/]*$/, '');
  }
  // What Open opens: the file or folder made (the folder a whole export names, where it names one).
  function openOf(f) { return f.kind === 'all' && typeof f.folder === 'string' && f.folder ? f.folder : f.path; }
  function where(f) {
    if (f.gone) return K.tag('Moved or Deleted', 'warn');
    if (f.where === 'gdrive') return esc(f.remote || 'Google Drive (' + (f.account || '') + ')');
    if (f.where === 'server') return esc(f.remote || 'Export Server');
    var folder = folderOf(f);
    return '<span title="' + esc(folder) + '">' + esc(folderSay(folder)) + '</span>';
  }
  function actions(f) {
    var out = [];
    var finder = mac() ? 'Show in Finder' : 'Show in Folder';
    if (f.where === 'here' && !f.gone) {
      out.push(f.kind === 'all' ? ['Open the Folder', 'open'] : ['Open', 'open'], [finder, 'reveal'], ['Copy the Path', 'copy-path']);
    } else if (f.where === 'gdrive' && f.url) out.push(['Open in Google Drive', 'drive'], ['Copy the Link', 'copy-link']);
    else if (f.where === 'server' && f.remote) out.push(['Copy Where It Is', 'copy-remote']);
    out.push(['Open the Crawl', 'crawl']);
    return out;
  }
  function card(host) {
    return K.card({ id: 'pc-files', title: 'Files', info: 'prFiles', body: '<div id="pc-files-b">' + esc('Reading the files made from these crawls…') + '</div>' });
  }
  function fill(host) {
    var el = document.getElementById('pc-files-b');
    if (!el) return Promise.resolve();
    return engine.store('files', 'get', host, '').then(function (a) {
      var files = ((a && a.files) || []).slice().sort(function (x, y) { return (Number(y.at) || 0) - (Number(x.at) || 0); });
      shown = { host: host, files: files };
      el = document.getElementById('pc-files-b');
      if (!el) return;
      if (!files.length) { el.textContent = 'No file made from these crawls yet. The Client Pack, the PDF, the workbook, each export and each Vekra file come here once made, with where they went.'; return; }
      el.innerHTML = '<p class="shint">' + esc(K.count(files.length, 'file', 'files')) + '</p><table class="ktbl" data-ktbl="pc-files-t"><thead><tr><th>File' + K.info('flFile', true) + '</th><th>Where' + K.info('flWhere', true) + '</th><th>Crawl' + K.info('flCrawl', true) + '</th><th>Made' + K.info('flMade', true) + '</th><th>Size' + K.info('flSize', true) + '</th><th></th></tr></thead><tbody>' +
        files.map(function (f, i) {
          var acts = actions(f), first = acts[0][1] === 'crawl' ? '' : '<button type="button" class="btn" data-fact="' + acts[0][1] + '" data-fi="' + i + '">' + esc(acts[0][0]) + '</button>';
          return '<tr data-fi="' + i + '"><td><b>' + esc(f.name) + '</b><br><small>' + esc(kindOf(f.kind)) + '</small></td><td>' + where(f) + '</td><td>' + esc(K.day(f.started_at)) + '</td><td>' + esc(K.dt(f.at)) +
            '</td><td>' + esc(size(f.bytes)) + '</td><td>' + first + ' <button type="button" class="btn kmore" data-fmenu="' + i + '" aria-label="' + esc('More for ' + f.name) + '">⋯</button></td></tr>';
        }).join('') + '</tbody></table>';
      if (!el._fw) { el._fw = 1; wire(el); }
    }, function (e) { el.textContent = last(e); });
  }
  function act(what, f) {
    if (what === 'open') engine.openPath(openOf(f)).catch(function () { engine.reveal(f.path); });
    else if (what === 'reveal') engine.reveal(f.path);
    else if (what === 'copy-path') K.copy(f.path).then(function () { K.toast('Copied', 2000); });
    else if (what === 'drive') engine.openUrl(f.url);
    else if (what === 'copy-link') K.copy(f.url).then(function () { K.toast('Copied', 2000); });
    else if (what === 'copy-remote') K.copy(f.remote).then(function () { K.toast('Copied', 2000); });
    else if (what === 'crawl') { if (K.mod('VekraSites') && VekraSites.openCrawl) VekraSites.openCrawl(f.run); else loadCrawl(f.run); }
  }
  function menu(anchor, f) {
    K.menu(anchor, f.name, actions(f).map(function (a) { return { l: a[0], fn: function () { act(a[1], f); } }; }));
  }
  function wire(el) {
    el.addEventListener('click', function (ev) {
      var b = ev.target.closest && ev.target.closest('[data-fact], [data-fmenu]');
      if (!b) return;
      var f = shown.files[Number(b.getAttribute('data-fi') || b.getAttribute('data-fmenu'))];
      if (!f) return;
      if (b.hasAttribute('data-fmenu')) menu(b, f); else act(b.getAttribute('data-fact'), f);
    });
    el.addEventListener('contextmenu', function (ev) {
      var tr = ev.target.closest && ev.target.closest('tr[data-fi]');
      if (!tr) return;
      ev.preventDefault();
      menu(tr, shown.files[Number(tr.getAttribute('data-fi'))]);
    });
  }
  return { card: card, fill: fill, kindOf: kindOf, folderSay: folderSay, folderOf: folderOf };
})());
