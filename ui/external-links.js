'use strict';
// External Links: the URLs on other sites the crawl's HTML pages link
// to, with the result of checking them when the crawl did.
var VekraExternalLinks = (function () {
  var E = function (v) { return K.esc(v); };
  var n = function (v) { return K.n(v); };
  var X = function () { return K.mod('VekraExtras'); };
  var RESULTS = [['not_found', 'Not Found', 'bad', 'txNotFound'], ['error', 'Error', 'bad', 'txError'], ['timeout', 'Timeout', 'bad', 'txTimeout'], ['refused', 'Blocked', 'warn', 'txDomBlocked'],
    ['redirect', 'Redirect', 'warn', 'txDomRedirect'], ['success', 'Success', 'ok', 'txSuccess'], ['unchecked', 'Not Checked', '', 'txUnchecked']];
  var TYPES = [['html', 'HTML'], ['download', 'Download'], ['image', 'Image'], ['other', 'Other'], ['unknown', 'Unknown']];
  var BROKEN = ['not_found', 'error', 'timeout'];
  var INFO = { 'Broken URLs': 'txBroken', 'External URLs': 'txUrls', 'External Domains': 'txDomains', 'URLs on Subdomains': 'txSub', 'External HTML Pages': 'txHtml', 'Download URLs': 'txDownload' };
  var S = { run: '', res: null, busy: false, err: '', tab: 'summary', kind: '', type: '', t: '', depth: null, sub: false };
  function res(k) { return RESULTS.filter(function (r) { return r[0] === k; })[0] || [k, k, '']; }
  function typeLabel(k) { if (k === 'unknown' && S.res && !S.res.checked) return 'Not Checked'; return (TYPES.filter(function (t) { return t[0] === k; })[0] || [k, k])[1]; }
  function host() { return String((S.res && S.res.host) || '').replace(/^www\./, ''); }
  function hostOf(u) { try { return new URL(String(u)).hostname.replace(/^www\./, '').toLowerCase(); } catch (e) { return ''; } }
  // A URL on a subdomain of the crawl's host: its host, without www., differs and ends with "." and the crawl's host.
  function onSub(u, h) { var x = hostOf(u); h = String(h || '').replace(/^www\./, '').toLowerCase(); return !!h && x !== h && x.slice(-(h.length + 1)) === '.' + h; }
  function load(run) {
    S.run = run; S.busy = true; S.err = ''; S.res = null; S.kind = ''; S.type = ''; S.t = ''; S.depth = null; S.sub = false;
    engine.store('external', 'get', run, {}).then(function (r) { if (S.run !== run) return; S.busy = false; S.res = r || {}; redraw(); },
      function (err) { if (S.run !== run) return; S.busy = false; S.err = K.lastLine(err); redraw(); });
  }
  function redraw() { if (App.section === 'external') draw(); }
  function kindOk(k) { return !S.kind || (S.kind === 'broken' ? BROKEN.indexOf(k) >= 0 : k === S.kind); }
  function urlRows() {
    var q = S.t.toLowerCase(), h = host();
    return (S.res.urls || []).filter(function (u) {
      return kindOk(u.kind) && (!S.type || u.type === S.type) && (S.depth === null || Number(u.depth) === S.depth) && (!S.sub || onSub(u.url, h)) &&
        (!q || [u.url, u.final_url, u.anchor].some(function (s) { return String(s || '').toLowerCase().indexOf(q) >= 0; }));
    });
  }
  function pane() {
    var r = S.res, kinds = r.kinds || {}, types = r.types || {};
    var h = '';
    if (r.checked) {
      var broken = BROKEN.reduce(function (a, k) { return a + (Number(kinds[k]) || 0); }, 0);
      h += '<div class="kf"><label>Result' + K.info('txResult', true) + '</label><div class="mgchips">' + K.chip('All', r.total || 0, !S.kind, { 'data-exkind': '' }) + (broken ? K.chip('Broken', broken, S.kind === 'broken', { 'data-exkind': 'broken' }, 'bad') : '') +
        RESULTS.filter(function (x) { return kinds[x[0]]; }).map(function (x) { return K.chip(x[1], kinds[x[0]], S.kind === x[0], { 'data-exkind': x[0] }, x[2]); }).join('') + '</div>' +
        (kinds.refused ? '<p class="sshelp">Blocked: the site returned 401, 403, 429 or 999 to an automated request. These URLs usually open in a browser, so they are kept apart from broken ones.</p>' : '') + '</div>';
    } else h += '<div class="kf"><label>Result</label>' + K.tag('Not Checked', 'off') + '<p class="sshelp">External URLs were not requested in this crawl, so there is no result to filter by.</p></div>';
    h += '<div class="kf"><label>Type' + K.info('txType', true) + '</label><div class="mgchips">' + K.chip('All', null, !S.type, { 'data-extype': '' }) +
      TYPES.filter(function (x) { return types[x[0]] && (x[0] !== 'unknown' || r.checked); }).map(function (x) { return K.chip(typeLabel(x[0]), types[x[0]], S.type === x[0], { 'data-extype': x[0] }); }).join('') + '</div></div>';
    if (r.insecure) h += '<div class="kf"><label>Insecure Links</label><p class="sshelp">' + E(K.count(r.insecure, 'link') + (Number(r.insecure) === 1 ? ' uses' : ' use') + ' http:// for a site that redirects to https://. Link to the https:// URL.') + '</p></div>';
    return h;
  }
  function summary() {
    var r = S.res, kinds = r.kinds || {}, types = r.types || {}, ck = !!r.checked;
    var broken = BROKEN.reduce(function (a, k) { return a + (Number(kinds[k]) || 0); }, 0);
    var subs = Number(r.subdomains) || 0;
    var card = function (l, v, target, tone, title) { return { l: l, v: v, target: target, tone: tone, sub: title || '', info: INFO[l] }; };
    var cards = [ck ? card('Broken URLs', broken, broken ? 'broken' : undefined, broken ? 'bad' : 'ok') : card('Broken URLs', 'Not Checked'),
      card('External URLs', r.total || 0, 'urls', '', K.count(r.link_total || 0, 'link') + ' from ' + K.count(r.pages_linking || 0, 'HTML page')), card('External Domains', (r.domains || []).length, 'domains'),
      card('URLs on Subdomains', subs, subs ? 'sub' : undefined, '', 'URLs on subdomains of ' + host()),
      ck ? card('External HTML Pages', types.html || 0, types.html ? 'html' : undefined) : card('External HTML Pages', 'Not Checked'),
      ck ? card('Download URLs', types.download || 0, types.download ? 'download' : undefined, '', 'PDF, archives, media') : card('Download URLs', 'Not Checked')];
    var present = RESULTS.filter(function (x) { return Object.keys(r.depth || {}).some(function (d) { return (r.depth[d] || {})[x[0]]; }); });
    var depths = Object.keys(r.depth || {}).map(Number).sort(function (a, b) { return a - b; });
    var drows = depths.map(function (d) { var o = { d: d, all: 0 }; present.forEach(function (x) { o[x[0]] = Number((r.depth[d] || {})[x[0]]) || 0; o.all += o[x[0]]; }); return o; });
    var cb = X() ? X().countBtn : function (v) { return E(n(v)); };
    var dt = K.table({ id: 'ex-depth', rows: drows, file: 'external-by-crawl-depth-' + host(), count: ['crawl depth', 'crawl depths'], sort: { k: 'd', dir: 1 },
      cols: [{ k: 'd', l: 'Crawl Depth', info: 'txDepth', n: true }].concat(present.map(function (x) {
        return { k: x[0], l: x[1], info: x[3], n: true, h: function (o) { return cb(o[x[0]], x[2], { 'data-exdepth': o.d + '|' + (x[0] === 'unchecked' ? '' : x[0]) }); } };
      })).concat([{ k: 'all', l: 'External URLs', info: 'txUrls', n: true }]) });
    var top = (r.urls || []).filter(function (u) { return BROKEN.indexOf(u.kind) >= 0; }).sort(function (a, b) { return (b.pages || 0) - (a.pages || 0); }).slice(0, 10);
    var bt = top.length ? '<h3 class="rbh">Broken URLs on the Most HTML Pages</h3>' + K.table({ id: 'ex-top', rows: top, count: ['URL', 'URLs'], sort: { k: 'pages', dir: -1 },
      cols: [{ k: 'url', l: 'External URL', h: function (u) { return E(String(u.url).replace(/^https?:\/\//, '')); } }, { k: 'kind', l: 'Result', info: 'txResult', h: function (u) { return K.tag(res(u.kind)[1], 'bad') + (u.final_status ? ' ' + K.code(u.final_status) : ''); } },
        { k: 'pages', l: 'Linking HTML Pages', info: 'txPages', n: true, h: function (u) { return cb(u.pages, 'bad', { 'data-exlinks': u.url }); } }] }) : '';
    return (X() ? X().kpis(cards, 'excard') : '') + '<h3 class="rbh">Result by Crawl Depth of Linking HTML Page</h3>' + dt + bt;
  }
  function chips() {
    return (S.depth !== null ? '<button type="button" class="mgc on" data-exclear="depth" title="Every crawl depth">' + E('Crawl Depth ' + S.depth + ' ×') + '</button>' : '') +
      (S.sub ? '<button type="button" class="mgc on" data-exclear="sub" title="Every external URL">' + E('On Subdomains of ' + host() + ' ×') + '</button>' : '');
  }
  function rel(u) { return ['nofollow', 'sponsored', 'ugc'].filter(function (k) { return Number(u[k]) > 0; }).join(', '); }
  function urlsTab() {
    var ck = !!S.res.checked;
    var cols = [{ k: 'url', l: 'External URL', cls: 'kexc', h: function (u) { return '<a class="kurl" href="#" data-exurl="' + E(u.url) + '" title="' + E(u.url) + '">' + E(String(u.url).replace(/^https?:\/\//, '')) + '</a>'; } }];
    if (ck) cols.push({ k: 'kind', l: 'Result', info: 'txResult', v: function (u) { return res(u.kind)[1]; }, h: function (u) { var x = res(u.kind); return '<span title="' + E(u.error || '') + '">' + K.tag(x[1], x[2]) + '</span>'; } },
      { k: 'status', l: 'Status Code', info: 'txFinal', v: function (u) { return u.status && u.final_status && u.status !== u.final_status ? u.status + ' → ' + u.final_status : u.status || ''; },
        h: function (u) { if (!u.status) return K.none('Not Checked'); return K.code(u.status) + (u.final_status && u.final_status !== u.status ? ' → ' + K.code(u.final_status) : '') + (u.final_url && u.final_url !== u.url ? '<br><small class="kfinal">' + E(u.final_url) + '</small>' : ''); } },
      { k: 'final_url', l: 'Final URL', cls: 'kxcsv' }, { k: 'type', l: 'Type', info: 'txType', v: function (u) { return typeLabel(u.type); } });
    cols.push({ k: 'pages', l: 'Linking HTML Pages', info: 'txPages', n: true, h: function (u) { return X() ? X().countBtn(u.pages, BROKEN.indexOf(u.kind) >= 0 ? 'bad' : '', { 'data-exlinks': u.url }) : E(n(u.pages)); } },
      { k: 'links', l: 'Links', info: 'txLinks', n: true }, { k: 'rel', l: 'rel', info: 'txRel', v: rel }, { k: 'depth', l: 'Crawl Depth of Linking HTML Page', info: 'txDepth', n: true });
    return K.table({ id: 'ex-urls', rows: urlRows(), cols: cols, file: 'external-urls-' + host(), count: ['external URL', 'external URLs'], sort: { k: 'pages', dir: -1 }, cls: 'kt3',
      bar: chips() + K.grow() + K.filter('ex-t', S.t, 'Filter') });
  }
  function domainsTab() {
    var q = S.t.toLowerCase();
    var rows = (S.res.domains || []).filter(function (d) { return !q || String(d.domain).toLowerCase().indexOf(q) >= 0; });
    var c = function (k, tone) { return { k: k, l: k === 'broken' ? 'Broken' : k === 'refused' ? 'Blocked' : k === 'redirect' ? 'Redirect' : k, info: { broken: 'txDomBroken', refused: 'txDomBlocked', redirect: 'txDomRedirect' }[k], n: true, h: function (d) { return X() ? X().countCell(d[k], tone) : E(n(d[k])); } }; };
    return K.table({ id: 'ex-domains', rows: rows, file: 'external-domains-' + host(), count: ['domain', 'domains'], sort: { k: 'links', dir: -1 }, attrs: function (d) { return { 'data-exdomain': d.domain, class: 'rbgo' }; },
      bar: K.grow() + K.filter('ex-t', S.t, 'Filter'),
      cols: [{ k: 'domain', l: 'Domain', info: 'txDomain' }, { k: 'urls', l: 'External URLs', info: 'txUrls', n: true }, { k: 'links', l: 'Links', info: 'txLinks', n: true }, { k: 'pages', l: 'Linking HTML Pages', info: 'txPages', n: true }, c('broken', 'bad'), c('refused', 'warn'), c('redirect', 'warn'),
        { k: 'nofollow', l: 'nofollow', n: true }, { k: 'sponsored', l: 'sponsored', n: true }, { k: 'ugc', l: 'ugc', n: true }] });
  }
  function linksTab() {
    var q = S.t.toLowerCase(), types = {};
    (S.res.urls || []).forEach(function (u) { types[u.url] = u.type; });
    var rows = (S.res.links || []).filter(function (l) {
      return kindOk(l.kind) && (!S.type || types[l.dst] === S.type) && (!q || [l.dst, l.src, l.anchor].some(function (s) { return String(s || '').toLowerCase().indexOf(q) >= 0; }));
    });
    return K.table({ id: 'ex-links', rows: rows, count: ['link', 'links'], sort: { k: 'dst', dir: 1 }, cls: 'kt3',
      bar: K.grow() + K.filter('ex-t', S.t, 'Filter') + '<button type="button" class="btn" data-excsv>Export CSV</button>',
      cols: [{ k: 'dst', l: 'External URL', h: function (l) { return '<span class="kexc" title="' + E(l.dst) + '">' + E(String(l.dst).replace(/^https?:\/\//, '')) + '</span>'; } },
        { k: 'anchor', l: 'Anchor Text', info: 'txAnchor', h: function (l) { return l.anchor ? E(l.anchor) : K.none('No anchor text'); } }, { k: 'rel', l: 'rel', info: 'txRel' },
        { k: 'kind', l: 'Result', info: 'txResult', v: function (l) { return res(l.kind)[1]; }, h: function (l) { var x = res(l.kind); return K.tag(x[1], x[2]); } },
        { k: 'src', l: 'Linking HTML Page', info: 'txSrc', h: function (l) { return K.urlCell(l.src); } }] });
  }
  function body() {
    var r = S.res;
    var tabs = (X() ? X().segN([['summary', 'Summary', null], ['urls', 'URLs', r.total || 0], ['domains', 'Top Domains', (r.domains || []).length], ['links', 'External Outlinks', (r.links || []).length]], S.tab, 'extab') : '');
    return '<div class="rbtabs">' + tabs + '</div>' + (S.tab === 'urls' ? urlsTab() : S.tab === 'domains' ? domainsTab() : S.tab === 'links' ? linksTab() : summary());
  }
  function draw() {
    var g = document.getElementById('grid');
    if (!g || !App.run) return;
    g.hidden = false;
    if (S.run !== App.run && !S.busy) load(App.run);
    var top = '<p class="exnote">The checks of every link, internal and external, are in the Internal &amp; External Links category. ' + K.btn('Internal & External Links Checks ›', { 'data-go': 'links' }) + '</p>';
    var r = S.res, out, pane = '';
    if (S.busy || (!r && !S.err)) out = K.busy('Reading the links to other sites stored in this crawl. No request is sent.');
    else if (S.err) out = K.error({ title: 'External Links Failed', text: S.err.replace(/\.$/, '') + '. Try again; if it fails again, re-crawl this property.', action: K.btn('Run Again', { 'data-exagain': '1' }, true) });
    else if (!Number(r.total)) out = K.empty({ title: 'No External Links', text: 'The HTML pages of this crawl do not link to any other site.' });
    else { pane = pane0(); out = body(); }
    // Unchecked external URLs: said in the crawl status banner when the screen shows one, else in a banner of its own.
    // A link check that found this computer offline checked nothing: that is said, not the setting.
    var offline = !!(r && r.offline);
    var lineMore = r && !r.checked && !S.err && K.crawlBanner && K.crawlBanner() ? (offline ? ' External URLs not checked: this computer had no network when the crawl checked them.' : ' External URLs not checked: turn on Check External Links in Settings › Crawl before you re-crawl.') : '';
    if (r && !r.checked && !S.err && !lineMore) top += K.banner({ tone: 'warn', title: 'External URLs not checked in this crawl.',
      text: offline ? 'This computer had no network when the crawl checked them: no linked site’s name resolved. Re-crawl once it is online.' : 'Turn on Check External Links in Settings › Crawl, then re-crawl.',
      actions: (offline ? '' : K.btn('Crawl Settings…', { 'data-exsettings': '1' })) + K.btn('Re-Crawl ' + host() + '…', { 'data-exrecrawl': '1' }) });
    g.innerHTML = K.tool({ title: 'External Links', purpose: 'URLs on other sites linked from the HTML pages of this crawl.', top: top, pane: pane, res: out, cls: 'ex', lineMore: lineMore });
    wire(g);
  }
  function pane0() { return pane(); }
  function inspectExt(url) {
    var u = (S.res.urls || []).filter(function (x) { return x.url === url; })[0] || { url: url };
    K.inspect(url, { url: url, status: u.final_status || u.status, content_type: typeLabel(u.type), redirect_to: u.final_url && u.final_url !== url ? u.final_url : '' });
  }
  function wire(g) {
    K.wire(g);
    K.wireTable(g, function () { /* in place */ });
    K.wireFilter('ex-t', function (v) { S.t = v; }, draw);
    if (g._xexw) return;
    g._xexw = 1;
    g.addEventListener('click', function (ev) {
      if (App.section !== 'external') return;
      var t = ev.target.closest && ev.target.closest('[data-extab],[data-exkind],[data-extype],[data-excard],[data-exdepth],[data-exlinks],[data-exdomain],[data-exclear],[data-excsv],[data-exagain],[data-exsettings],[data-exrecrawl],[data-exurl]');
      if (!t || !g.contains(t)) return;
      ev.preventDefault();
      if (t.hasAttribute('data-extab')) { S.tab = t.getAttribute('data-extab'); S.t = ''; if (S.tab === 'summary') { S.depth = null; S.sub = false; } }
      else if (t.hasAttribute('data-exkind')) { S.kind = t.getAttribute('data-exkind'); if (S.tab === 'summary' || S.tab === 'domains') S.tab = 'urls'; }
      else if (t.hasAttribute('data-extype')) { S.type = t.getAttribute('data-extype'); if (S.tab === 'summary' || S.tab === 'domains') S.tab = 'urls'; }
      else if (t.hasAttribute('data-excard')) {
        var c = t.getAttribute('data-excard');
        S.kind = ''; S.type = ''; S.t = ''; S.depth = null; S.sub = false;
        if (c === 'domains') S.tab = 'domains';
        else { S.tab = 'urls'; if (c === 'broken') S.kind = 'broken'; else if (c === 'sub') S.sub = true; else if (c === 'html' || c === 'download') S.type = c; }
      } else if (t.hasAttribute('data-exdepth')) { var p = t.getAttribute('data-exdepth').split('|'); S.tab = 'urls'; S.depth = Number(p[0]); S.kind = p[1] || ''; S.type = ''; S.t = ''; }
      else if (t.hasAttribute('data-exlinks')) { S.tab = 'links'; S.t = t.getAttribute('data-exlinks'); }
      else if (t.hasAttribute('data-exdomain')) { S.tab = 'urls'; S.t = t.getAttribute('data-exdomain'); }
      else if (t.hasAttribute('data-exclear')) { if (t.getAttribute('data-exclear') === 'depth') S.depth = null; else S.sub = false; }
      else if (t.hasAttribute('data-exurl')) { inspectExt(t.getAttribute('data-exurl')); return; }
      else if (t.hasAttribute('data-excsv')) {
        engine.store('external', 'get', S.run, { csv: 1 }).then(function (a) {
          var file = String((a && a.file) || '');
          K.toast('Saved to Downloads: ' + file.split(/[\\/]/).pop(), 8000, { label: 'Show in Finder', fn: function () { engine.reveal(file).catch(function () { /* ignored */ }); } });
        }, function (err) { K.toast('Export failed: ' + K.lastLine(err), 6000); });
        return;
      } else if (t.hasAttribute('data-exagain')) { S.run = ''; }
      else if (t.hasAttribute('data-exsettings')) { if (K.mod('VekraSettings') && VekraSettings.open) VekraSettings.open('crawl'); return; }
      else if (t.hasAttribute('data-exrecrawl')) { if (K.mod('VekraWizard') && VekraWizard.open) VekraWizard.open({ host: host() }); return; }
      draw();
    });
  }
  return { draw: draw, onSub: onSub, _state: function () { return S; } };
})();
K.provide('VekraExternalLinks', VekraExternalLinks);
