'use strict';
// Share a Link: an encrypted, read-only web link to chosen properties, their
// crawls, files and Labs results. The dialog reads what the link can hold,
// lets the user tick what goes in, signs this computer in to the online
// account when it is not, follows the link job and lists the links already
// shared with their update and turn-off.

var VekraLinks = K.provide('VekraLinks', (function () {
  // The member of a shared link's record that holds what the link was made from (the engine's name for it).
  var SAVED = 'spec';
  var LABS = [['plan', 'Action Plan', 'item', 'items'], ['analysis', 'Analysis', 'document', 'documents'], ['competitors', 'Competitors', 'site compared', 'sites compared']];

  function esc(v) { return K.esc(v); }
  function last(e) { return lastLine(e); }
  function base(p) { return String(p || '').split(/[\\/]/).pop(); }
  function num(v) { return Array.isArray(v) ? v.length : Number(v) || 0; }
  function size(b) { return K.mod('VekraShare') && VekraShare.mb ? VekraShare.mb(b) : Math.max(1, Math.round((Number(b) || 0) / 1e3)) + ' KB'; }
  function kindName(k) { return K.mod('VekraFiles') && VekraFiles.kindOf ? VekraFiles.kindOf(k) : k === 'vekra' ? 'Vekra File' : 'File'; }

  // The first choices: from what the link being updated was made from when there is one, else every site with its newest crawl.
  function initial(plan, o) {
    o = o || {};
    var saved = o.saved || null, named = saved && saved.hosts && saved.hosts.length ? saved.hosts : null;
    var sites = (plan.sites || []).map(function (s) {
      var runs = (s.crawls || []).map(function (c) { return c.run; });
      var want = saved && saved.crawls && saved.crawls[s.host];
      var files = (s.files || []).slice();
      var picked = {};
      ((saved && saved.files) || []).forEach(function (f) {
        if (f.host !== s.host) return;
        if (!files.some(function (x) { return x.path === f.path; })) files.push({ path: f.path, name: base(f.path), kind: 'file', bytes: null });
        picked[f.path] = true;
      });
      return { host: s.host, on: !saved || !named || named.indexOf(s.host) >= 0, crawls: s.crawls || [], files: files, labs: s.labs || {},
        runs: want && want.length ? runs.filter(function (r) { return want.indexOf(r) >= 0; }) : runs.slice(0, 1), picked: picked };
    });
    var labs = {};
    LABS.forEach(function (l) { labs[l[0]] = !(saved && saved.labs && saved.labs[l[0]] === false); });
    return { title: String((saved && saved.title) || o.title || plan.title || ''), sites: sites, labs: labs };
  }
  function ready(st) { return st.sites.some(function (s) { return s.on && s.runs.length; }); }
  // The request of the link job: the sites that are on and have a crawl chosen, their runs in the plan's order.
  function requestOf(st, plan, o) {
    o = o || {};
    var sites = st.sites.filter(function (s) { return s.on && s.runs.length; });
    var crawls = {}, files = [];
    sites.forEach(function (s) {
      crawls[s.host] = s.crawls.map(function (c) { return c.run; }).filter(function (r) { return s.runs.indexOf(r) >= 0; });
      s.files.forEach(function (f) { if (s.picked[f.path]) files.push({ host: s.host, path: f.path }); });
    });
    var req = {};
    if (o.id) req.id = o.id;
    req.title = String(st.title || '').trim() || String(plan.title || '');
    if (o.portfolio) req.portfolio = o.portfolio;
    req.hosts = sites.map(function (s) { return s.host; });
    req.crawls = crawls;
    req.labs = { plan: !!st.labs.plan, analysis: !!st.labs.analysis, competitors: !!st.labs.competitors };
    req.files = files;
    return req;
  }
  // A step of the link job as shown: a capital first letter and an ellipsis.
  function stepText(t) {
    var s = String(t || '').trim().replace(/[.…]+$/, '');
    return s ? s.charAt(0).toUpperCase() + s.slice(1) + '…' : '';
  }
  function labsCounts(st) {
    var out = {};
    LABS.forEach(function (l) {
      var has = st.sites.some(function (s) { return num(s.labs[l[0]]) > 0; });
      if (has) out[l[0]] = st.sites.reduce(function (a, s) { return a + (s.on ? num(s.labs[l[0]]) : 0); }, 0);
    });
    return out;
  }

  function open(o) {
    o = o || {};
    var updating = !!o.id;
    var dlg = K.dialog({ title: 'Share a Link', wide: true, body: K.busy('Reading what the link can hold…'), actions: '<button type="button" class="btn" data-kclose>Cancel</button>' });
    var body = dlg.el.querySelector('.kdlg-b'), acts = dlg.el.querySelector('.kdlg-a');
    var st = null, plan = null, shared = [], working = false;
    var ask = { hosts: o.hosts || [] };
    if (o.portfolio) ask.portfolio = o.portfolio;
    engine.store('links', 'plan', '', ask).then(function (p) {
      plan = p || {};
      st = initial(plan, o);
      choices();
      readList();
    }, function (e) { body.innerHTML = '<p class="serr">' + esc(last(e)) + '</p>'; });

    function readList() {
      engine.store('links', 'get', '', '').then(function (a) { shared = (a && a.links) || []; if (!working && st) drawList(); }, function () { shared = []; if (!working && st) drawList(); });
    }
    function siteBlock(s, i) {
      var off = s.on ? '' : ' disabled';
      var crawls = s.crawls.length ? s.crawls.map(function (c, j) {
        return '<label class="vl-item"><input type="checkbox" data-vlrun="' + i + '" value="' + esc(c.run) + '"' + (s.runs.indexOf(c.run) >= 0 ? ' checked' : '') + off + '> ' +
          esc(K.crawlDate(c)) + (j === 0 ? ' ' + K.tag('latest', 'live') : '') + '</label>';
      }).join('') : '<p class="shint">No finished crawl</p>';
      var files = (s.files.length ? s.files.map(function (f, j) {
        var what = kindName(f.kind) + (f.bytes === null || f.bytes === undefined ? '' : ' · ' + size(f.bytes));
        return '<label class="vl-item"><input type="checkbox" data-vlfile="' + i + '" data-j="' + j + '"' + (s.picked[f.path] ? ' checked' : '') + off + '> ' + esc(f.name || base(f.path)) + ' <span class="shint">' + esc(what) + '</span></label>';
      }).join('') : '<p class="shint">No file made yet</p>') + '<button type="button" class="btn" data-vladd="' + i + '"' + off + '>Add a File…</button>';
      return '<div class="vl-site"><label class="vl-host"><input type="checkbox" data-vlhost="' + i + '"' + (s.on ? ' checked' : '') + '> <b>' + esc(s.host) + '</b></label>' +
        '<div class="vl-cols"><div class="vl-col"><h4>Crawls</h4>' + crawls + '</div><div class="vl-col"><h4>Files</h4>' + files + '</div></div></div>';
    }
    function labsBlock() {
      var c = labsCounts(st);
      var rows = LABS.filter(function (l) { return c[l[0]] !== undefined; });
      if (!rows.length) return '';
      return '<div class="vl-labs"><h4>Vekra Labs</h4>' + rows.map(function (l) {
        return '<label class="vl-item"><input type="checkbox" data-vllabs="' + l[0] + '"' + (st.labs[l[0]] ? ' checked' : '') + '> ' + esc(l[1]) + ' <span class="shint">' + esc(K.count(c[l[0]], l[2], l[3])) + '</span></label>';
      }).join('') + '</div>';
    }
    function listHtml() {
      if (!shared.length) return '';
      return '<div class="vl-list"><h4>Links You Shared</h4>' + shared.map(function (l, i) {
        return '<div class="vl-link"><span><b>' + esc(l.title || '') + '</b> <span class="shint">' + esc((l.sites || []).join(', ') + ' · ' + (K.day(l.updated) || l.updated || '')) + '</span></span>' +
          '<span class="vl-acts"><button type="button" class="btn" data-vlcopy="' + i + '">Copy</button><button type="button" class="btn" data-vlupdate="' + i + '">Update…</button>' +
          '<button type="button" class="btn danger" data-vloff="' + i + '">Turn Off…</button></span></div>';
      }).join('') + '</div>';
    }
    function drawList() { var el = dlg.el.querySelector('#vl-list'); if (el) el.innerHTML = listHtml(); }
    function choices() {
      working = false;
      body.innerHTML = '<label class="cfield"><span>Title</span><input type="text" id="vl-title" maxlength="120" value="' + esc(st.title) + '"></label>' +
        '<p class="shint">Tick the properties, their crawls (two or more to compare them) and the files to share. Whoever has the link can open it, read-only: send it to your people only.</p>' +
        st.sites.map(siteBlock).join('') + labsBlock() +
        '<p class="shint">Locked on this computer: the key is only in the link, so the server keeps a copy it cannot read. Updating the link later keeps the same address.</p><div id="vl-list">' + listHtml() + '</div>';
      acts.innerHTML = '<button type="button" class="btn" data-kclose>Cancel</button><button type="button" class="btn go" id="vl-go"' + (ready(st) ? '' : ' disabled') + '>' + (updating ? 'Update the Link' : 'Make the Link') + '</button>';
      dlg.el.querySelector('#vl-go').onclick = make;
    }
    body.addEventListener('input', function (ev) { if (ev.target.id === 'vl-title' && st) st.title = ev.target.value; });
    body.addEventListener('change', function (ev) {
      var t = ev.target, s;
      if (!st || working) return;
      if (t.hasAttribute('data-vlhost')) st.sites[Number(t.getAttribute('data-vlhost'))].on = t.checked;
      else if (t.hasAttribute('data-vlrun')) {
        s = st.sites[Number(t.getAttribute('data-vlrun'))];
        s.runs = s.runs.filter(function (r) { return r !== t.value; }).concat(t.checked ? [t.value] : []);
      } else if (t.hasAttribute('data-vlfile')) {
        s = st.sites[Number(t.getAttribute('data-vlfile'))];
        s.picked[s.files[Number(t.getAttribute('data-j'))].path] = t.checked;
      } else if (t.hasAttribute('data-vllabs')) st.labs[t.getAttribute('data-vllabs')] = t.checked;
      else return;
      choices();
    });
    body.addEventListener('click', function (ev) {
      var b = ev.target.closest ? ev.target.closest('button, #vl-link') : null;
      if (!b) return;
      if (b.id === 'vl-link') { b.select(); return; }
      if (b.hasAttribute('data-vladd')) { addFile(st.sites[Number(b.getAttribute('data-vladd'))]); return; }
      var l = shared[Number(b.getAttribute('data-vlcopy') || b.getAttribute('data-vlupdate') || b.getAttribute('data-vloff'))];
      if (!l) return;
      if (b.hasAttribute('data-vlcopy')) { K.copy(l.link); K.toast('Link copied', 2500); }
      else if (b.hasAttribute('data-vlupdate')) {
        var was = l[SAVED] || {};
        dlg.close();
        open({ id: l.id, saved: Object.assign({}, was, { title: l.title }), title: l.title, portfolio: was.portfolio || '', hosts: was.portfolio ? [] : (l.sites || []) });
      } else if (b.hasAttribute('data-vloff')) turnOff(l);
    });
    function addFile(s) {
      engine.pickFile('A File to Share').then(function (path) {
        if (!path || !st) return;
        if (!s.files.some(function (f) { return f.path === path; })) s.files.push({ path: path, name: base(path), kind: /\.vekra$/i.test(path) ? 'vekra' : 'file', bytes: null });
        s.picked[path] = true;
        choices();
      }, function (e) { K.toast(last(e), 6000); });
    }
    function turnOff(l) {
      engine.confirm('Turn off the link "' + (l.title || '') + '"? Whoever has it will not open it any more, and its copy leaves the server.', 'Turn Off').then(function (yes) {
        if (!yes) return;
        return engine.store('links', 'off', l.id, '').then(function () { K.toast('Link turned off', 3000); readList(); }, function (e) { K.toast(last(e), 6000); });
      });
    }
    function make() {
      if (!ready(st)) return;
      var gate = K.mod('VekraShareGate') && VekraShareGate.ensure ? Promise.resolve(VekraShareGate.ensure('A share link')) : Promise.resolve(true);
      gate.then(function (ok) {
        if (!ok) return;
        var req = requestOf(st, plan, o);
        working = true;
        body.innerHTML = '<p id="vl-line">Packing and locking the link…</p><div class="kbar busy"><i id="vl-bar"></i></div>';
        acts.innerHTML = '<button type="button" class="btn go" disabled>Working…</button>';
        return engine.linkMake(req, function (line) {
          var p = String(line || '').split('\t');
          if (p[0] !== '@LINK') return;
          var done = Number(p[1]) || 0, all = Number(p[2]) || 0, bar = dlg.el.querySelector('#vl-bar'), el = dlg.el.querySelector('#vl-line');
          if (bar && all > 0) { bar.parentNode.classList.remove('busy'); bar.style.width = Math.max(1, Math.min(100, done / all * 100)) + '%'; }
          if (el && p[3]) el.textContent = stepText(p[3]);
        }).then(function (end) { if (end && end.ok) made(end.result || {}); else failed(last(end && end.error) || 'The link was not made'); }, function (e) { failed(last(e) || 'The link was not made'); });
      });
    }
    function failed(text) {
      body.innerHTML = '<p class="serr">' + esc(text) + '</p>';
      acts.innerHTML = '<button type="button" class="btn" data-kclose>Close</button>';
    }
    function made(r) {
      var link = String(r.link || '');
      body.innerHTML = '<p><b>' + esc(r.updated_link ? 'Link updated: the same address shows the new copy.' : 'Link made.') + '</b></p>' +
        '<input type="text" id="vl-link" class="vl-field" readonly value="' + esc(link) + '">' +
        '<p>' + esc(K.count(num(r.sites), 'property', 'properties') + ', ' + K.count(num(r.crawls), 'crawl', 'crawls') + ', ' + K.count(num(r.files), 'file', 'files') + '. Read-only; anyone with the link can open it.') + '</p>';
      acts.innerHTML = '<button type="button" class="btn" id="vl-open">Open It</button><button type="button" class="btn go" id="vl-copy">Copy the Link</button>';
      dlg.el.querySelector('#vl-open').onclick = function () { engine.openUrl(link); };
      dlg.el.querySelector('#vl-copy').onclick = function () { K.copy(link); K.toast('Link copied', 2500); };
      K.copy(link);
      K.toast('Link copied', 2500);
    }
    return dlg;
  }
  return { open: open, initial: initial, requestOf: requestOf, SAVED: SAVED, stepText: stepText, ready: ready, labsCounts: labsCounts };
})());
