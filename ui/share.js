'use strict';
// The Vekra File: a crawl, a property or a portfolio written into one portable
// share file (.vekra) that another computer installs. The dialog reads what
// goes in, lets the user leave out the stored HTML or the property's data,
// chooses where the file goes and follows the share job to its end.

var VekraShare = K.provide('VekraShare', (function () {
  var BAD = /[\\/:*?"<>|]+/g;

  function esc(v) { return K.esc(v); }
  function last(e) { return lastLine(e); }
  function mb(b) { var n = Number(b) || 0; return n >= 1e9 ? (n / 1e9).toFixed(1) + ' GB' : n >= 1e6 ? Math.round(n / 1e6) + ' MB' : Math.max(1, Math.round(n / 1e3)) + ' KB'; }
  function bare(h) { return String(h || '').toLowerCase().replace(/^www\./, ''); }
  function today(now) { var d = now ? new Date(now) : new Date(); var p = function (x) { return (x < 10 ? '0' : '') + x; }; return d.getFullYear() + '-' + p(d.getMonth() + 1) + '-' + p(d.getDate()); }
  // The name of the file: a portfolio's name with every run of characters a file name cannot hold turned into one space.
  function fileName(kind, o, now) {
    var day = today(now);
    if (kind === 'portfolio') return (String(o.name || 'Portfolio').replace(BAD, ' ').replace(/\s+/g, ' ').trim() || 'Portfolio') + ' ' + day + '.vekra';
    if (kind === 'property') return bare(o.host) + ' ' + day + '.vekra';
    return bare(o.host) + ' ' + (o.run || day) + '.vekra';
  }
  // The arguments of the share job.
  function jobArgs(o) {
    var a = o.path ? [o.path, '--kind', o.kind] : ['--name', o.name, '--kind', o.kind].concat(o.to ? ['--to', o.to] : []);
    if (o.portfolio) a.push('--portfolio', o.portfolio);
    else (o.hosts || []).forEach(function (h) { a.push('--host', h); });
    (o.runs || []).forEach(function (r) { a.push('--crawl', r); });
    if (!o.bodies) a.push('--no-bodies');
    if (o.kind !== 'crawl' && !o.data) a.push('--no-data');
    return a;
  }
  function open(sel) {
    sel = sel || {};
    var kind = sel.portfolio ? 'portfolio' : sel.hosts && sel.hosts.length ? 'property' : 'crawl';
    var title = kind === 'portfolio' ? 'Share This Portfolio as a Vekra File' : kind === 'property' ? 'Share This Property as a Vekra File' : 'Share This Crawl as a Vekra File';
    var dlg = K.dialog({ title: title, wide: true, body: '<div id="vs-b">' + K.busy('Reading what goes in…') + '</div>', actions: '<button type="button" class="btn" data-kclose>Cancel</button>' });
    var st = { plan: null, picked: {}, bodies: true, data: true, dests: [] };
    Promise.all([
      engine.store('sharefile', 'plan', '', { runs: sel.runs || [], hosts: sel.hosts || [], portfolio: sel.portfolio || '' }),
      engine.exportList().then(function (a) { return (a && a.places) || []; }, function () { return []; }),
    ]).then(function (r) {
      st.plan = r[0] || {};
      st.dests = r[1].filter(function (p) { return p.id !== 'downloads'; });
      (st.plan.crawls || []).forEach(function (c) { st.picked[c.run] = !c.busy; });
      choices();
    }, function (e) { var b = dlg.el.querySelector('#vs-b'); if (b) b.innerHTML = '<p class="serr">' + esc(last(e)) + '</p>'; });

    // The size of the stored HTML of the chosen crawls.
    function bodiesOf() {
      var t = 0;
      (st.plan.crawls || []).forEach(function (c) { if (st.picked[c.run]) t += Number(c.bodies_bytes) || 0; });
      return t;
    }
    function total() {
      var p = st.plan, t = 0;
      (p.crawls || []).forEach(function (c) { if (st.picked[c.run]) t += Number(c.bytes) - (st.bodies ? 0 : Number(c.bodies_bytes) || 0); });
      if (kind !== 'crawl' && st.data) t += Number(p.data_bytes) || 0;
      return t;
    }
    function choices() {
      var p = st.plan, crawls = p.crawls || [];
      var host = crawls[0] ? crawls[0].host : (p.properties || [])[0] ? p.properties[0].host : (sel.hosts || [])[0] || '';
      var head = kind === 'portfolio' ? (p.portfolio ? p.portfolio.name : '') + ' · ' + K.count((p.properties || []).length, 'property', 'properties') + ', ' + K.count(crawls.length, 'crawl', 'crawls')
        : kind === 'property' ? bare(host) + ' · ' + K.count(crawls.length, 'crawl', 'crawls') + ' · With its color and code, competitors and data' : bare(host) + ' · One crawl';
      var kept = K.ls('vekra-share-to', '') || '';
      var dests = [['', 'Downloads']].concat(st.dests.map(function (d) { return [d.path, d.name]; })).concat([['pick', 'Choose a Folder or Drive…']]);
      if (!dests.some(function (d) { return d[0] === kept; })) kept = '';
      var body = '<p><b>' + esc(head) + '</b></p><table class="ktbl"><thead><tr><th>Crawl</th><th>On Disk</th></tr></thead><tbody>' + crawls.map(function (c) {
        return '<tr><td>' + (crawls.length > 1 ? '<input type="checkbox" data-vsrun="' + esc(c.run) + '"' + (st.picked[c.run] ? ' checked' : '') + (c.busy ? ' disabled' : '') + '> ' : '') + esc(bare(c.host) + ' · ' + c.run) + '</td><td>' +
          (c.busy ? K.tag(c.busy, 'warn') : esc(mb(Number(c.bytes) - (st.bodies ? 0 : Number(c.bodies_bytes) || 0)))) + '</td></tr>';
      }).join('') + '</tbody></table>' +
        (crawls.some(function (c) { return c.busy; }) ? '<p class="shint">A crawl running now, or one that did not finish, stays out of the file: share it again once it ends.</p>' : '') +
        '<label><input type="checkbox" id="vs-bodies"' + (st.bodies ? ' checked' : '') + '> The Stored HTML of Every Page · ' + esc(mb(bodiesOf())) + '</label><p class="shint">Without it the file is smaller, and the other computer shows every result, but cannot run the checks again, show a page\'s HTML or search it.</p>' +
        (kind !== 'crawl' ? '<label><input type="checkbox" id="vs-data"' + (st.data ? ' checked' : '') + '> The Property\'s Data · ' + esc(mb(p.data_bytes)) + '</label><p class="shint">The Action Plan, the analyses, the Core Web Vitals, Search Console, market and DataForSEO data kept for it on this computer.</p>' : '') +
        '<p>' + esc(mb(total()) + ' on disk; the file is smaller: Vekra compresses it.') + '</p><label class="cfield"><span>Save To</span><select id="vs-to">' + dests.map(function (d) {
          return '<option value="' + esc(d[0]) + '"' + (d[0] === kept ? ' selected' : '') + '>' + esc(d[1]) + '</option>';
        }).join('') + '</select></label><p class="shint">Never in the file: schedules, connections, keys and passwords. The other computer installs it with Install a Vekra File…, in Import a Crawl… or the property list.</p>';
      var any = crawls.some(function (c) { return st.picked[c.run]; }) || (kind !== 'crawl' && (p.properties || []).length);
      dlg.el.querySelector('.kdlg-b').innerHTML = body;
      dlg.el.querySelector('.kdlg-a').innerHTML = '<button type="button" class="btn" data-kclose>Cancel</button><button type="button" class="btn go" id="vs-go"' + (any ? '' : ' disabled') + '>Save the File</button>';
      var b = dlg.el.querySelector('.kdlg-b');
      b.onchange = function (ev) {
        var t = ev.target;
        if (t.hasAttribute('data-vsrun')) st.picked[t.getAttribute('data-vsrun')] = t.checked;
        else if (t.id === 'vs-bodies') st.bodies = t.checked;
        else if (t.id === 'vs-data') st.data = t.checked;
        else if (t.id === 'vs-to') { K.lsSet('vekra-share-to', t.value); return; }
        choices();
      };
      dlg.el.querySelector('#vs-go').onclick = function () { write(host); };
    }
    function write(host) {
      var p = st.plan, to = dlg.el.querySelector('#vs-to').value;
      var name = fileName(kind, kind === 'portfolio' ? { name: p.portfolio && p.portfolio.name } : { host: host, run: kind === 'crawl' ? (sel.runs || [])[0] : '' });
      var o = { kind: kind, name: name, to: to && to !== 'pick' ? to : '', portfolio: sel.portfolio || '', hosts: kind === 'property' ? (p.properties || []).map(function (x) { return x.host; }) : [],
        runs: (p.crawls || []).filter(function (c) { return st.picked[c.run]; }).map(function (c) { return c.run; }), bodies: st.bodies, data: st.data };
      var ask = to === 'pick' ? engine.saveFile('Save the Vekra File', name) : Promise.resolve(null);
      ask.then(function (path) {
        if (to === 'pick' && !path) return;
        if (path) o.path = path;
        progress();
        return engine.shareMake(jobArgs(o), function (line) { shareLine(dlg.el, line, 'vs'); }).then(function (end) { if (end && end.ok) done(end.result || {}); else failed(last(end && end.error) || 'The file was not written'); });
      }, function (e) { failed(last(e)); });
    }
    function progress() {
      dlg.el.querySelector('.kdlg-b').innerHTML = progressHtml('vs', 'Writing the file…');
      dlg.el.querySelector('.kdlg-a').innerHTML = '<button type="button" class="btn go" disabled>Writing…</button>';
    }
    function failed(text) {
      dlg.el.querySelector('.kdlg-b').innerHTML = '<p class="serr">' + esc(text || 'The file was not written') + '</p>';
      dlg.el.querySelector('.kdlg-a').innerHTML = '<button type="button" class="btn" data-kclose>Close</button><button type="button" class="btn go" id="vs-again">Try Again</button>';
      dlg.el.querySelector('#vs-again').onclick = choices;
    }
    function done(r) {
      var verb = r.to === 'gdrive' ? 'Uploaded:' : r.to === 'server' ? 'Sent:' : 'Saved:';
      var file = String(r.file || '').split(/[\\/]/).pop();
      dlg.el.querySelector('.kdlg-b').innerHTML = '<p><b>' + esc(verb) + '</b> ' + esc(file + ' · ' + mb(r.bytes)) + '</p><p>' + esc(K.count(r.crawls || 0, 'crawl', 'crawls') + ', ' + K.count(r.properties || 0, 'property', 'properties') + ' · ' +
        (r.bodies === false ? 'Without the stored HTML' : 'With the stored HTML')) + '</p>' + (r.left_out || []).map(function (x) { return K.tag(x.run + ': ' + x.why, 'warn'); }).join(' ') +
        '<p>Send it to anyone with Vekra: they install it with Install a Vekra File….</p>';
      var mac = /Mac/.test(String(navigator.userAgent || ''));
      var drive = r.to === 'gdrive' && r.drive && r.drive[0] && r.drive[0].url ? r.drive[0].url : '';
      dlg.el.querySelector('.kdlg-a').innerHTML = (drive ? '<button type="button" class="btn" id="vs-open">Open in Google Drive</button>' : r.to === 'server' ? '' : '<button type="button" class="btn" id="vs-open">' + (mac ? 'Show in Finder' : 'Show in Folder') + '</button>') +
        '<button type="button" class="btn go" data-kclose>Done</button>';
      var ob = dlg.el.querySelector('#vs-open');
      if (ob) ob.onclick = function () { if (drive) engine.openUrl(drive); else engine.reveal(r.file); };
    }
  }
  // The bar of a progress block: "@SHARESTEP" marks it busy, "@SHARE" sets done of all.
  function shareLine(root, line, prefix) {
    var l = String(line || '').split('\t'), q = function (s) { return root.querySelector('#' + prefix + s); };
    var bar = q('-bar'), small = q('-small'), text = q('-line');
    if (l[0] === '@SHARESTEP') { if (text) text.textContent = l[1] || ''; if (small) small.textContent = ''; if (bar) { bar.parentNode.classList.add('busy'); bar.style.width = ''; } }
    else if (l[0] === '@SHARE') {
      var d = Number(l[1]) || 0, t = Number(l[2]) || 1;
      if (bar) { bar.parentNode.classList.remove('busy'); bar.style.width = Math.max(1, Math.min(100, d / t * 100)) + '%'; }
      if (small) small.textContent = mb(d) + ' of ' + mb(t);
    }
  }
  function progressHtml(prefix, text) {
    return '<p id="' + prefix + '-line">' + esc(text) + '</p><div class="kbar"><i id="' + prefix + '-bar" style="width:1%"></i></div><p class="shint" id="' + prefix + '-small"></p>';
  }
  function num(v) { return Array.isArray(v) ? v.length : Number(v) || 0; }
  // The install dialog: what the file holds against what is here, then the install job.
  function install(file) {
    var pick = file ? Promise.resolve(file) : engine.pickFile('Install a Vekra File', ['vekra']);
    return pick.then(function (path) {
      if (!path) return null;
      var dlg = K.dialog({ title: 'Install a Vekra File', wide: true, body: K.busy('Reading the file…'), actions: '<button type="button" class="btn" data-kclose>Close</button>' });
      var body = dlg.el.querySelector('.kdlg-b'), acts = dlg.el.querySelector('.kdlg-a');
      function failed(text) { body.innerHTML = '<p class="serr">' + esc(text) + '</p>'; acts.innerHTML = '<button type="button" class="btn" data-kclose>Close</button>'; }
      engine.store('sharefile', 'look', path, '').then(function (a) { look(a || {}); }, function (e) { failed(last(e)); });
      function look(a) {
        var crawls = a.crawls || [], props = a.properties || [], pf = a.portfolio && a.portfolio.name ? a.portfolio : null;
        var STATE = { 'new': K.tag('New', 'live'), here: K.tag('Already on This Computer'), renamed: K.tag('New, Under Another Name', 'warn') };
        var fresh = crawls.some(function (c) { return c.state === 'new' || c.state === 'renamed'; });
        var head = (pf ? pf.name : props[0] ? bare(props[0].host) : crawls[0] ? bare(crawls[0].host) : '') + ' · ' + K.count(crawls.length, 'crawl', 'crawls');
        var made = [a.made_with || 'Vekra', K.dt(a.made_at) || a.made_at || '', mb(a.file_bytes)].filter(Boolean).join(', ');
        body.innerHTML = '<p><b>' + esc(head) + '</b> <span class="shint">' + esc(made) + '</span></p>' +
          '<table class="ktbl"><thead><tr><th>Crawl</th><th>On Disk</th><th>Here</th></tr></thead><tbody>' + crawls.map(function (c) {
            return '<tr><td>' + esc(bare(c.host) + ' · ' + K.crawlDate(c)) + '</td><td>' + esc(mb(c.bytes)) + '</td><td>' + (STATE[c.state] || esc(c.state || '')) + '</td></tr>';
          }).join('') + '</tbody></table>' +
          (props.length ? '<ul class="vs-props">' + props.map(function (p) { return '<li>' + esc(bare(p.host)) + ' ' + (p['new'] ? K.tag('New Property', 'live') : K.tag('Already Here')) + '</li>'; }).join('') + '</ul>' : '') +
          (props.some(function (p) { return !p['new']; }) ? '<p class="shint">A property already here gets only what it lacks: a crawl, a color, a code, competitors or data it does not have.</p>' : '') +
          (pf ? '<p>' + esc(pf.exists ? 'Your portfolio gets the properties it lacks:' : 'A new portfolio:') + ' <b>' + esc(pf.name) + '</b></p>' : '') +
          (a.bodies === false ? '<p class="shint">Without the stored HTML: every result shows, but the checks cannot run again and a page\'s HTML cannot be shown or searched.</p>' : '') +
          '<p class="shint">Nothing on this computer is replaced: what is already here stays as it is.</p>';
        acts.innerHTML = '<button type="button" class="btn" data-kclose>Cancel</button><button type="button" class="btn go" id="vi-go"' + (!fresh && !props.length ? ' disabled' : '') + '>' +
          (fresh ? 'Install' : 'Nothing New to Install') + '</button>';
        acts.querySelector('#vi-go').onclick = run;
      }
      function run() {
        body.innerHTML = progressHtml('vi', 'Installing…');
        acts.innerHTML = '<button type="button" class="btn go" disabled>Installing…</button>';
        engine.shareInstall(path, function (line) { shareLine(dlg.el, line, 'vi'); }).then(function (end) {
          if (end && end.ok) done(end.result || {}); else failed(last(end && end.error) || 'Not installed');
        }, function (e) { failed(last(e) || 'Not installed'); });
      }
      function done(r) {
        var again = loadSites();
        Promise.resolve(again).then(function () { drawAll(); }, function () { /* the lists refresh on the next read */ });
        if (K.mod('VekraSites') && VekraSites.reload) VekraSites.reload();
        var renamed = (r.renamed || []).map(function (x) { return x && x.as ? x.as : String(x); });
        var skipped = Array.isArray(r.skipped) ? r.skipped : r.skipped ? [String(r.skipped)] : [];
        var hosts = r.hosts || [];
        body.innerHTML = '<p><b>' + esc('Installed: ' + K.count(num(r.added), 'crawl', 'crawls')) + '</b>' + (num(r.here) ? ' ' + esc('· ' + K.count(num(r.here), 'crawl', 'crawls') + ' already here') : '') + '</p>' +
          (renamed.length ? '<p>' + esc('Under another name, as a different crawl had the same one here: ' + renamed.join(', ')) + '</p>' : '') +
          (r.portfolio ? '<p>' + esc('In the portfolio ' + (r.portfolio.name || r.portfolio)) + '</p>' : '') +
          (skipped.length ? '<p class="shint">' + esc('Not taken, as this Vekra does not use these values: ' + skipped.join(', ')) + '</p>' : '');
        acts.innerHTML = '<button type="button" class="btn" data-kclose>Close</button>' + (hosts[0] ? '<button type="button" class="btn go" id="vi-open">' + esc('Open ' + bare(hosts[0])) + '</button>' : '');
        var ob = acts.querySelector('#vi-open');
        if (ob) ob.onclick = function () { dlg.close(); if (K.mod('VekraSites') && VekraSites.openProperty) VekraSites.openProperty(bare(hosts[0])); };
      }
      return dlg;
    }, function (e) { K.toast(last(e), 6000); return null; });
  }
  // Share a Link from a property (a host), a portfolio ({kind: 'portfolio', id}) or the sidebar's open crawl.
  function link(x) {
    if (!K.mod('VekraLinks')) return null;
    if (x && typeof x === 'object') return VekraLinks.open(x.kind === 'portfolio' ? { portfolio: x.id } : x);
    return VekraLinks.open({ hosts: x ? [x] : [] });
  }
  if (typeof document !== 'undefined' && document.addEventListener) {
    document.addEventListener('click', function (ev) {
      var b = ev.target && ev.target.closest ? ev.target.closest('#b-install') : null;
      if (!b) return;
      var pop = document.getElementById('swpop');
      if (pop) pop.hidden = true;
      install();
    });
  }
  return {
    open: open, mb: mb, fileName: fileName, jobArgs: jobArgs, install: install, link: link, links: link,
    file: function (run) { return open({ runs: [run] }); },
    property: function (host) { return open({ hosts: [host] }); },
    portfolio: function (id) { return open({ portfolio: id }); },
  };
})());
