'use strict';
// The share-link viewer: a read-only copy of shared crawls, opened in any
// browser from "/v/<blob id>#<key>". The blob is fetched from the share
// service, decrypted in this browser with the key of the fragment (which no
// server sees), decompressed and drawn: a hub of properties, or the crawls of
// one property with their HTML pages, flags, tickets, alerts, page groups,
// Labs results and files. Framed, the page takes a pack only from the online
// service's origin (the page's vekra-host-origin setting), whose server also
// limits who may frame it.

var VekraViewer = (function () {
  var AAD_DOC = 'vekra-mirror-1', AAD_OLD = 'twq-mirror-1', AAD_FILE = 'vekra-file-1';
  var FIRST_ROWS = 200, MORE_ROWS = 500;
  var LONG_CELL = 80;  // characters of a text cell shown whole
  // The "i" notes of the column heads and figures: a title and one sentence each.
  var NOTES = {
    colPlanStatus: ['Status', 'Where the item stands: To Do, In Progress, Done or Won\'t Fix, as set in the Action Plan.'],
    colPlanItem: ['Item', 'What to do, in the words of the Action Plan.'],
    colPlanWhy: ['Why', 'The reason the item is in the plan: the problem it fixes and what it gains.'],
    colPlanOwner: ['Owner', 'Who the item is given to.'],
    colPlanNote: ['Note', 'A note written on the item in the Action Plan.'],
    colCompSite: ['Site', 'The property, in bold, and each site it competes with in search.'],
    colCompKw: ['Keywords', 'Searches the site ranks for in the market, as DataForSEO counts them.'],
    colCompTop3: ['Top 3', 'Searches where the site ranks first, second or third.'],
    colCompTop10: ['Top 10', 'Searches where the site ranks on the first page of results.'],
    colCompEtv: ['Est. Visits', 'Visits a month the site gets from search, estimated from its rankings and how often each search is made.'],
    colCompRd: ['Referring Domains', 'Other domains that link to the site.'],
    colCompAio: ['AI Overview Citations', 'Searches whose AI Overview cites the site as a source.'],
    colGaps: ['Keyword', 'A search a competitor ranks for and the property does not.'],
    colGapVol: ['Searches a Month', 'How often the search is made in a month, on average.'],
    colGapKd: ['Difficulty', 'How hard it is to rank for the search, from 0 (easy) to 100 (hardest).'],
    colGapWho: ['Competitors Ranking', 'The competitors that rank for the search, each with its position.'],
    colFile: ['File', 'The name the file is saved under when you download it.'],
    colFileKind: ['What It Is', 'What Vekra made: a Client Pack, a PDF report, a workbook, an export or a Vekra file.'],
    colFileSize: ['Size', 'The size of the file once unlocked.'],
    stHtml: ['HTML Pages With Status 200', 'URLs that answered status code 200 with HTML in this crawl: the pages search engines can index. The number under it counts every URL that got a response.'],
    stFlags: ['Flags', 'Findings of the checks on this crawl: one for each page a check found a problem on.'],
    stTickets: ['Open Tickets', 'Tickets still open: one per check and page group, written in Vekra SEO Platform.'],
    stGroups: ['Page Groups', 'Groups of pages built alike, read from their HTML: a template, such as the product pages.'],
    colCrawl: ['Crawl', 'The name of the crawl, as it was saved.'],
    colFetched: ['Fetched', 'The day the crawl fetched its pages.'],
    colHtml: ['HTML Pages', 'URLs that answered status code 200 with HTML.'],
    colOnly: ['Only in This Crawl', 'HTML pages this crawl found and no other crawl of the copy did. Select the number to list them.'],
    colMissing: ['Missing From This Crawl', 'HTML pages the other crawls found and this one did not. Select the number to list them.'],
    colFlags: ['Flags', 'Findings of the checks: one for each page a check found a problem on.'],
    colOpen: ['Open Tickets', 'Tickets of the crawl that are still open.'],
    colCheck: ['Check', 'The check\'s id in the check library on the account service, where each check says what it looks for and why.'],
    colTitle: ['Title', 'The title of the page or of the check.'],
    colJudged: ['URLs Checked', 'URLs the check read and judged.'],
    colNotRun: ['Not Run On', 'URLs the check could not read, because the crawl does not carry what it needs (for example no HTML in an export).'],
    colSeverity: ['Severity', 'Must Fix: a problem search engines document as one. Review: worth checking against the site\'s intent.'],
    colUrl: ['URL', 'The address of the page. Select it to open the page in a new tab.'],
    colEvidence: ['Evidence', 'What the check found on the page: the element, the value or the text.'],
    colInlinks: ['Inlinks', 'Links from other pages of the site to this one.'],
    colBytes: ['Bytes', 'The size of the page\'s HTML as it was fetched.'],
    colCanonical: ['Canonical', 'The address the page names as its canonical one; Self when it names itself.'],
    colGroup: ['Page Group', 'The group of pages built alike that the page or the ticket belongs to.'],
    colUrls: ['URLs', 'The pages the ticket covers.'],
    colPerCrawl: ['Flags on Each Crawl', 'The same check, the same threshold, on each crawl of the copy. Not Run: that crawl does not carry what the check needs.'],
  };
  // The note of a column by its label; a column may name its own.
  var BY_LABEL = { 'Status': 'colPlanStatus', 'Item': 'colPlanItem', 'Why': 'colPlanWhy', 'Owner': 'colPlanOwner', 'Note': 'colPlanNote', 'Site': 'colCompSite', 'Keywords': 'colCompKw',
    'Top 3': 'colCompTop3', 'Top 10': 'colCompTop10', 'Est. Visits': 'colCompEtv', 'Referring Domains': 'colCompRd', 'AI Overview Citations': 'colCompAio', 'Keyword': 'colGaps',
    'Searches a Month': 'colGapVol', 'Difficulty': 'colGapKd', 'Competitors Ranking': 'colGapWho', 'File': 'colFile', 'What It Is': 'colFileKind', 'Size': 'colFileSize',
    'Crawl': 'colCrawl', 'Fetched': 'colFetched', 'HTML Pages': 'colHtml', 'Only in This Crawl': 'colOnly', 'Missing From This Crawl': 'colMissing', 'Flags': 'colFlags',
    'Open Tickets': 'colOpen', 'Check': 'colCheck', 'Title': 'colTitle', 'URLs Checked': 'colJudged', 'Not Run On': 'colNotRun', 'Severity': 'colSeverity', 'URL': 'colUrl',
    'Evidence': 'colEvidence', 'Inlinks': 'colInlinks', 'Bytes': 'colBytes', 'Canonical': 'colCanonical', 'Page Group': 'colGroup', 'URLs': 'colUrls' };

  function esc(v) {
    return String(v === undefined || v === null ? '' : v).replace(/[&<>"']/g, function (c) { return { '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&#39;' }[c]; });
  }
  function n(v) { return Number(v || 0).toLocaleString('en-US'); }
  function count(v, one, many) { return n(v) + ' ' + (Number(v) === 1 ? one : many); }
  // A text in the reader's language once the translation script has loaded, else as written.
  function tr(text) { var L = typeof window !== 'undefined' ? window.VekraLang : null; var t = L && L.tr ? L.tr(text) : null; return t || text; }
  function infoBtn(key) {
    if (!NOTES[key]) return '';
    return ' <span class="vi" role="button" tabindex="0" data-note="' + key + '" aria-label="' + esc(NOTES[key][0]) + '">i</span>';
  }
  // base64url text of a 32-byte key to its bytes; null when it is not one.
  function keyBytes(text) {
    var t = String(text || '').replace(/-/g, '+').replace(/_/g, '/');
    if (!/^[A-Za-z0-9+/]*$/.test(t)) return null;
    while (t.length % 4) t += '=';
    var bin;
    try { bin = atob(t); } catch (e) { return null; }
    if (bin.length !== 32) return null;
    var out = new Uint8Array(32);
    for (var i = 0; i < 32; i++) out[i] = bin.charCodeAt(i);
    return out;
  }
  // A share of a whole: whole numbers, except that 99.5 up to (not with) 100 keeps two decimals.
  function pct(part, whole) {
    if (!whole) return '0';
    var p = (Number(part) / Number(whole)) * 100;
    return pctText(p);
  }
  function pctText(p) {
    if (p >= 99.5 && p < 100) { var t = p.toFixed(2); return t === '100.00' ? '99.99' : t; }
    return String(Math.round(p));
  }
  function safeUrl(u) {
    var s = String(u || '');
    try { var x = new URL(s); return x.protocol === 'http:' || x.protocol === 'https:' ? x.href : ''; } catch (e) { return ''; }
  }
  function urlCell(u) {
    var href = safeUrl(u);
    if (!href) return esc(u);
    var path = '/';
    try { var x = new URL(href); path = x.pathname + x.search || '/'; } catch (e) { path = u; }
    return '<a href="' + esc(href) + '" target="_blank" rel="noopener noreferrer">' + esc(path) + '</a>';
  }
  // The Markdown of an analysis: headings two levels lower (at most 4), lists, paragraphs, bold and http(s) links; the rest is text.
  function inline(s) {
    var out = '', re = /\*\*([^*]+)\*\*|\[([^\]]+)\]\(([^)\s]+)\)/g, at = 0, m;
    while ((m = re.exec(s))) {
      out += esc(s.slice(at, m.index));
      if (m[1] !== undefined) out += '<b>' + esc(m[1]) + '</b>';
      else { var href = /^https?:\/\//i.test(m[3]) ? safeUrl(m[3]) : ''; out += href ? '<a href="' + esc(href) + '" target="_blank" rel="noopener noreferrer">' + esc(m[2]) + '</a>' : esc(m[0]); }
      at = re.lastIndex;
    }
    return out + esc(s.slice(at));
  }
  function markdown(text) {
    var out = '', list = '';
    function endList() { if (list) { out += '</' + list + '>'; list = ''; } }
    String(text || '').split('\n').forEach(function (raw) {
      var line = raw.replace(/\s+$/, '');
      var h = /^(#{1,4})\s+(.*)$/.exec(line);
      var ul = /^[-*]\s+(.*)$/.exec(line);
      var ol = /^\d+[.)]\s+(.*)$/.exec(line);
      if (!line.trim()) { endList(); return; }
      if (h) { endList(); var lv = Math.min(4, h[1].length + 2); out += '<h' + lv + '>' + inline(h[2]) + '</h' + lv + '>'; return; }
      if (ul || ol) {
        var kind = ul ? 'ul' : 'ol';
        if (list !== kind) { endList(); out += '<' + kind + '>'; list = kind; }
        out += '<li>' + inline((ul || ol)[1]) + '</li>';
        return;
      }
      endList();
      out += '<p>' + inline(line) + '</p>';
    });
    endList();
    return out;
  }

  // ---- unlocking
  function enc(s) { return new TextEncoder().encode(s); }
  function importKey(bytes) { return crypto.subtle.importKey('raw', bytes, { name: 'AES-GCM' }, false, ['decrypt']); }
  function decrypt(key, buf, aad) {
    var b = new Uint8Array(buf);
    return crypto.subtle.decrypt({ name: 'AES-GCM', iv: b.slice(0, 12), additionalData: enc(aad) }, key, b.slice(12));
  }
  function gunzipJson(buf) {
    var s = new Blob([buf]).stream().pipeThrough(new DecompressionStream('gzip'));
    return new Response(s).text().then(JSON.parse);
  }
  function fetchBlob(id) {
    return fetch('/blob/' + encodeURIComponent(id), { cache: 'no-store' }).then(function (r) {
      if (!r.ok) { var e = new Error('http'); e.status = r.status; throw e; }
      return r.arrayBuffer();
    });
  }
  // The document of a blob, tried with the given tags in turn.
  function openDoc(key, buf, tags) {
    var i = 0;
    function next(err) {
      if (i >= tags.length) return Promise.reject(err || new Error('no tag opens it'));
      var tag = tags[i++];
      return decrypt(key, buf, tag).then(gunzipJson, next);
    }
    return next();
  }

  // ---- the page
  var S = { doc: null, pack: null, crawls: [], crawl: 0, tab: '', sort: null, dir: 1, rows: FIRST_ROWS, drill: null, q: '', hub: null, hubSite: null, framed: false, key: null };
  function $(id) { return document.getElementById(id); }
  function status(text) { var el = $('status'); if (el) el.textContent = text; }
  function fail(text) { status(text); ['crawls', 'stats', 'tabs', 'view'].forEach(function (id) { var el = $(id); if (el) el.innerHTML = ''; }); translate(); }
  function script(src) {
    return new Promise(function (resolve, reject) {
      var el = document.createElement('script');
      el.src = src; el.onload = resolve; el.onerror = function () { reject(new Error('could not load ' + src)); };
      document.head.appendChild(el);
    });
  }
  // The interface's translation script (on its kit) translates what is drawn, and what is drawn later; framed, both sit beside this page.
  var translating = null;
  function translate() {
    if (translating) return translating;
    var base = S.framed ? '' : '/';
    translating = (window.K ? Promise.resolve() : script(base + 'kit.js')).then(function () { return window.VekraLang ? null : script(base + 'i18n.js'); })
      .catch(function (e) { if (window.console) console.warn('Vekra viewer: the page stays in English:', e && e.message); });
    return translating;
  }
  function setTitle(t) { document.title = t + ' · Vekra Advanced SEO Platform'; }
  function hostOf(site) { return String(site || '').replace(/^[a-z]+:\/\//i, '').replace(/\/+$/, ''); }
  function crawlName(c) { return c.label || String(c.source || '').split(' (')[0] || 'Vekra'; }
  function html200(c) {
    if (!c.__html) c.__html = (c.pages || []).filter(function (p) { return Number(p.status) === 200 && /^text\/html/i.test(String(p.content_type || '')); });
    return c.__html;
  }
  function openTickets(c) { return (c.tickets || []).filter(function (t) { return t.state === 'open'; }); }
  // A check that could not run on a crawl: its state says so, or it judged no page and had pages it could not check.
  function notRun(ck) { return ck.state ? ck.state === 'cant' : !Number(ck.pages_judged) && Number(ck.not_checkable) > 0; }
  function sev(s) { return s === 'fail' ? '<span class="tag bad">Must Fix</span>' : s ? '<span class="tag warn">Review</span>' : ''; }

  function start() {
    var frag = String(location.hash || '').replace(/^#/, '');
    S.framed = !frag && window.parent !== window;
    if (S.framed) return framed();
    var id = decodeURIComponent(location.pathname.split('/').filter(Boolean).pop() || '');
    if (!frag) { fail('This link has no key after the #, so the copy cannot be unlocked here. Ask the person who shared it for the whole link.'); return Promise.resolve(); }
    status('Unlocking the copy in this browser…');
    var bytes = keyBytes(frag);
    return fetchBlob(id).then(function (buf) {
      if (!bytes) throw new Error('key');
      return importKey(bytes).then(function (k) { S.key = k; return openDoc(k, buf, [AAD_DOC, AAD_OLD]); }).catch(function () { throw new Error('key'); });
    }).then(function (doc) {
      S.doc = doc;
      if (doc && doc.portfolio !== undefined) return hub(doc);
      pack(doc);
    }, function (e) {
      if (e && e.status === 404) fail('No copy at this link: it was removed, or the link is not complete.');
      else if (e && e.status) fail('The server answered HTTP ' + e.status + '. Try again in a moment.');
      else if (e && e.message === 'key') fail('This key does not open the copy: the link is not complete. Ask the person who shared it to send it again.');
      else fail('The server did not answer. Check the connection, then reload the page.');
    });
  }
  // Framed by the online service: a pack and the theme come by message from that origin only.
  function hostOrigin() { var m = document.querySelector('meta[name="vekra-host-origin"]'); return m ? String(m.getAttribute('content') || '') : ''; }
  function framed() {
    var allowed = hostOrigin();
    var bl = $('brandline'); if (bl) bl.hidden = true;
    // The skins sit beside this page, as the translation script does.
    sheet('skins.css').catch(function (e) { if (window.console) console.warn('Vekra viewer: the skins could not load:', e && e.message); });
    status('Waiting for the crawl…');
    if (!allowed) return Promise.resolve();
    window.addEventListener('message', function (ev) {
      if (ev.source !== window.parent || ev.origin !== allowed) return;
      var d = ev.data || {};
      if (d.vekraSkin) document.documentElement.setAttribute('data-skin', String(d.vekraSkin));
      if (d.vekraTokens && typeof d.vekraTokens === 'object') {
        Object.keys(d.vekraTokens).forEach(function (k) { if (/^--[a-z0-9-]+$/i.test(k)) document.documentElement.style.setProperty(k, String(d.vekraTokens[k])); });
        document.documentElement.setAttribute('data-theme', d.dark ? 'dark' : 'light');
        document.documentElement.style.colorScheme = d.dark ? 'dark' : 'light';
      }
      if (d.vekra && typeof d.vekra === 'object') pack(d.vekra);
    });
    window.parent.postMessage({ vekraViewer: 'ready' }, allowed);
    return Promise.resolve();
  }
  function hub(doc) {
    S.hub = doc;
    var sites = doc.sites || [];
    var p = new URLSearchParams(location.search).get('p');
    var one = p ? sites.filter(function (s) { return s.host === p; })[0] : sites.length === 1 ? sites[0] : null;
    if (!one) {
      setTitle(doc.name || 'Shared Properties');
      $('title').textContent = doc.name || 'Shared Properties';
      status((sites.length === 1 ? '1 property' : sites.length + ' properties') + ' in one locked copy, packed ' + (doc.packed_on || '') + '. Unlocked in this browser: the server holds only the locked copy. Select a property to open it.');
      $('view').innerHTML = '<div class="cards">' + sites.map(function (s) {
        var labs = s.labs || {}, bits = [];
        var plan = ((labs.plan || {}).items || []).length, an = (labs.analysis || []).length, comp = Object.keys(((labs.competitors || {}).domains) || {}).length, files = (s.files || []).length;
        if (plan) bits.push(count(plan, 'Action Plan item', 'Action Plan items'));
        if (an) bits.push(count(an, 'analysis', 'analyses'));
        if (comp) bits.push(count(comp, 'site compared', 'sites compared'));
        if (files) bits.push(count(files, 'file', 'files'));
        return '<button type="button" class="card" data-host="' + esc(s.host) + '"><b>' + esc(s.host) + '</b><span>' + esc((s.crawls || []).map(function (c) { return c.label; }).join(', ')) + '</span>' +
          '<span class="figs"><span>' + n(s.html) + ' HTML pages</span><span class="' + (s.must_fix ? 'bad' : '') + '">' + n(s.must_fix) + ' Must Fix tickets</span><span class="' + (s.review ? 'warn' : '') + '">' + n(s.review) + ' Review tickets</span></span>' +
          (bits.length ? '<span class="more">' + esc(bits.join(' · ')) + '</span>' : '') + '</button>';
      }).join('') + '</div>';
      $('view').addEventListener('click', function (ev) { var b = ev.target.closest('[data-host]'); if (b) location.search = '?p=' + encodeURIComponent(b.getAttribute('data-host')); });
      return translate();
    }
    S.hubSite = one;
    if (sites.length > 1) {
      var hl = $('hubline');
      hl.hidden = false;
      hl.innerHTML = '<a href="' + esc(location.pathname) + '" data-hub>‹ ' + esc(doc.name || '') + '</a> · <a href="' + esc(location.pathname) + '" data-hub>All Properties</a>';
      hl.addEventListener('click', function (ev) { if (ev.target.closest('[data-hub]')) { ev.preventDefault(); location.search = ''; } });
    }
    status('Unlocking ' + one.host + '…');
    return fetchBlob(one.blob).then(function (buf) { return openDoc(S.key, buf, [AAD_DOC]); }).then(pack, function (e) {
      var why = e && e.status === 404 ? 'it was removed from the link' : e && e.status ? 'the server answered HTTP ' + e.status : 'the key does not open it';
      fail(one.host + ' could not be opened: ' + why + '. Try again in a moment.');
    });
  }

  function pack(doc) {
    S.pack = doc;
    S.crawls = Array.isArray(doc.crawls) ? doc.crawls : [doc];
    var site = hostOf(doc.site || (S.hubSite && S.hubSite.host) || '');
    setTitle(site);
    $('title').textContent = site;
    var first = 0;
    if (!S.framed) { for (var i = 0; i < S.crawls.length; i++) if (['import', 'watch'].indexOf(S.crawls[i].mode) < 0) { first = i; break; } }
    S.crawl = first;
    S.tab = S.crawls.length > 1 ? 'all' : 'pages';
    wire();
    // A pack opened from its own link is drawn by the interface's views; a hub's property and the framed page use the page's tabs.
    if (S.framed || S.hubSite) { draw(); return translate(); }
    return byViews(site).then(translate);
  }

  // ---- drawn by the interface's views
  function sheet(href) {
    return new Promise(function (resolve, reject) {
      var el = document.createElement('link');
      el.rel = 'stylesheet'; el.href = href; el.onload = resolve; el.onerror = function () { reject(new Error('could not load ' + href)); };
      document.head.appendChild(el);
    });
  }
  // The views' read-only world: the interface's core helpers and views, with the crawl in App and no engine behind them.
  function byViews(site) {
    var V = { site: site };
    S.views = V;
    // The views' looks, and the kit's for the cards, tags and notes they draw.
    return Promise.all([sheet('/skins.css'), sheet('/views.css'), sheet('/kit.css')]).then(function () {
      return ['/kit.js', '/info.js', '/app.js', '/crawl-data.js', '/views.js'].reduce(function (p, src) { return p.then(function () { return script(src); }); }, Promise.resolve());
    }).then(function () {
      window.run = function () { /* nothing runs in a read-only copy */ };
      window.crawlMeta = function () { return V.meta; };
      window.drawAll = viewsDraw;
      viewsCrawl(S.crawl);
      $('brand').textContent = site + ' Vekra · Advanced SEO Platform';
      $('views').innerHTML = [['overview', 'Overview'], ['technical', 'Technical']].map(function (v) { return '<button type="button" data-view="' + v[0] + '">' + esc(v[1]) + '</button>'; }).join('');
      var pick = $('crawl');
      if (S.crawls.length > 1) {
        pick.innerHTML = S.crawls.map(function (c, i) { return '<option value="' + i + '"' + (i === S.crawl ? ' selected' : '') + '>' + esc(crawlName(c)) + '</option>'; }).join('');
        $('crawl-l').hidden = false;
        pick.addEventListener('change', function () { viewsCrawl(Number(pick.value)); viewsDraw(); });
      }
      $('views').addEventListener('click', function (ev) { var b = ev.target.closest('[data-view]'); if (b) window.setView(b.getAttribute('data-view')); });
      $('bar').hidden = false; $('foot').hidden = false;
      $('st-text').textContent = statusLine().replace(/\n/g, ' · ');
      App.view = 'overview';
      viewsDraw();
    }).catch(ownTabs);
  }
  // The views' crawl: App holds it as the interface keeps an open crawl.
  function viewsCrawl(i) {
    var c = S.crawls[i], V = S.views;
    S.crawl = i;
    V.meta = { label: crawlName(c), host: V.site, run: 'copy-' + i, kind: c.mode === 'import' ? 'import' : '', state: 'done' };
    var ix = window.deriveCrawl(c, V.meta);
    // The views read the open crawl's property from the site list: the copy's one site with this crawl.
    Object.assign(App, { run: V.meta.run, data: c, live: null, lives: [], sites: [{ host: V.site, crawls: [V.meta] }], issues: ix.issues, byUrl: ix.byUrl, byCheck: ix.byCheck, findingsByUrl: ix.findingsByUrl, loaded: true, fam: App.fam || null, issue: null });
  }
  function viewsDraw() {
    try {
      if (!window.drawViews()) { $('tabs').hidden = true; return; }
      // The technical view is the page's tabs, opened at the tab the views asked for.
      var want = App.tab === 'issues' ? 'flags' : App.tab === 'tickets' ? 'tickets' : App.tab === 'internal' || S.crawls.length < 2 ? 'pages' : 'all';
      S.tab = want; S.sort = null; S.rows = FIRST_ROWS; S.drill = want === 'flags' && App.issue ? { check: App.issue } : null;
      $('tabs').hidden = false;
      draw();
    } catch (e) { ownTabs(e); }
  }
  function ownTabs(e) {
    if (window.console) console.warn('Vekra viewer: the views could not draw here, the tabs show instead:', e);
    ['bar', 'foot', 'studio'].forEach(function (id) { var el = $(id); if (el) el.hidden = true; });
    var w = document.querySelector('.work'); if (w) w.hidden = false;
    $('tabs').hidden = false;
    S.views = null;
    draw();
  }
  function statusLine() {
    var c = S.crawls[S.crawl], packed = S.pack.packed_on || c.packed_on || '';
    var s = '';
    if (S.crawls.length > 1) s += S.crawls.length + ' crawls of this site in one locked copy, ' + (S.framed ? 'read ' + packed + ' · read from the crawl files on this computer' : 'packed ' + packed + ' · unlocked in this browser, the server holds only the locked copy') + '\n';
    s += crawlName(c) + ' · fetched ' + (c.fetched_on || '');
    if (S.crawls.length === 1) s += S.framed ? ' · read from the crawl files on this computer' : ' · copy packed ' + packed + ' · unlocked in this browser';
    return s;
  }
  function tabs() {
    var t = [];
    var more = S.crawls.length > 1 ? ' · ' + crawlName(S.crawls[S.crawl]) : '';
    if (S.crawls.length > 1) t.push(['all', 'All Crawls']);
    t.push(['pages', 'HTML Pages' + more], ['flags', 'Flags' + more], ['tickets', 'Tickets' + more], ['alerts', 'Alerts' + more], ['groups', 'Page Groups' + more]);
    var labs = (S.hubSite && S.hubSite.labs) || {};
    if (((labs.plan || {}).items || []).length) t.push(['plan', 'Action Plan']);
    if ((labs.analysis || []).length) t.push(['analysis', 'Analysis']);
    if (labs.competitors && Object.keys(labs.competitors.domains || {}).length) t.push(['competitors', 'Competitors']);
    if (S.hubSite && (S.hubSite.files || []).length) t.push(['files', 'Files']);
    return t;
  }
  function draw() {
    var c = S.crawls[S.crawl];
    var el = $('status'); el.textContent = ''; statusLine().split('\n').forEach(function (l, i) { if (i) el.appendChild(document.createElement('br')); el.appendChild(document.createTextNode(l)); });
    $('crawls').innerHTML = S.crawls.length > 1 ? S.crawls.map(function (x, i) {
      return '<button type="button" class="card' + (i === S.crawl ? ' on' : '') + '" data-crawl="' + i + '"><b>' + esc(crawlName(x)) + '</b><span>' + esc(x.fetched_on || '') + '</span><span>' +
        esc(n(html200(x).length) + ' HTML pages · ' + n((x.findings || []).length) + ' flags · ' + n(openTickets(x).length) + ' open tickets') + '</span></button>';
    }).join('') : '';
    var h = html200(c), pages = (c.pages || []).length, flags = (c.findings || []).length, tk = c.tickets || [], open = openTickets(c), groups = c.templates || [];
    var checks = {}; (c.findings || []).forEach(function (f) { checks[f.check_id] = 1; });
    $('stats').innerHTML = fig('HTML Pages With Status 200', n(h.length), n(h.length) + ' / ' + n(pages) + ' URLs with a response', pct(h.length, pages) + '%', 'stHtml') +
      fig('Flags', n(flags), 'from ' + count(Object.keys(checks).length, 'check', 'checks'), '', 'stFlags') +
      (tk.length ? fig('Open Tickets', n(open.length), n(tk.length) + ' tickets in all', pct(open.length, tk.length) + '%', 'stTickets') : fig('Open Tickets', 'Not in this copy', 'Written in Vekra SEO Platform', '', 'stTickets')) +
      (groups.length ? fig('Page Groups', n(groups.length), 'read from the HTML', '', 'stGroups') : fig('Page Groups', 'Not in this copy', 'Read from the HTML in Vekra SEO Platform', '', 'stGroups'));
    $('tabs').innerHTML = tabs().map(function (t) { return '<button type="button" data-tab="' + t[0] + '"' + (t[0] === S.tab ? ' class="on" aria-current="page"' : '') + '>' + esc(t[1]) + '</button>'; }).join('');
    $('view').innerHTML = view();
  }
  function fig(label, big, sub, extra, note) { return '<div class="fig"><span class="fl">' + esc(label) + infoBtn(note) + '</span><b>' + esc(big) + '</b><span>' + esc(sub) + (extra ? ' · ' + esc(extra) : '') + '</span></div>'; }

  // ---- the one table builder
  // fixed: a second table of a tab, drawn whole and unsorted, leaving the tab's sortable table its state.
  function table(cols, rows, id, fixed) {
    var sorted = rows.slice();
    if (!fixed && S.sort !== null && cols[S.sort]) {
      var col = cols[S.sort];
      sorted.sort(function (a, b) {
        var x = col.v(a), y = col.v(b);
        var ex = x === '' || x === null || x === undefined, ey = y === '' || y === null || y === undefined;
        if (ex || ey) return ex === ey ? 0 : ex ? -S.dir : S.dir;
        if (col.num) return (Number(x) - Number(y)) * S.dir;
        return String(x).localeCompare(String(y)) * S.dir;
      });
    }
    var max = {};
    cols.forEach(function (c, i) { if (c.num) max[i] = sorted.reduce(function (m, r) { return Math.max(m, Number(c.v(r)) || 0); }, 0); });
    var L = { cols: cols, sorted: sorted, max: max };
    if (!fixed) S.last = L;
    var h = '<table class="tbl" data-tbl="' + esc(id) + '"><thead><tr>' + cols.map(function (c, i) {
      return '<th' + (fixed ? '' : ' data-sort="' + i + '"') + (c.num ? ' class="num"' : '') + '>' + esc(c.label) + (!fixed && S.sort === i ? (S.dir > 0 ? ' ▲' : ' ▼') : '') + infoBtn(c.note || BY_LABEL[c.label]) + '</th>';
    }).join('') + '</tr></thead><tbody>' + rowsHtml(0, fixed ? sorted.length : S.rows, L) + '</tbody></table>';
    return fixed ? h : h + moreLine();
  }
  function rowsHtml(from, to, L) {
    L = L || S.last;
    var cols = L.cols, max = L.max;
    return L.sorted.slice(from, to).map(function (r) {
      return '<tr' + (r.__open !== undefined ? ' data-open="' + esc(r.__open) + '"' : '') + '>' + cols.map(function (c, i) {
        if (c.html) return '<td' + (c.num ? ' class="num"' : '') + '>' + c.html(r) + '</td>';
        var x = c.v(r);
        if (c.num) { var w = max[i] ? Math.round((Number(x) || 0) / max[i] * 100) : 0; return '<td class="num"><span class="bar" style="width:' + w + '%"></span>' + esc(x === '' || x === undefined ? '' : n(x)) + '</td>'; }
        var text = x === null || x === undefined ? '' : String(x);
        // A long text (a title of thousands of characters) wraps and is cut after three lines with an ellipsis, the whole of it in the tooltip.
        if (text.length > LONG_CELL) return '<td><span class="cut" title="' + esc(text) + '">' + esc(text) + '</span></td>';
        return '<td>' + esc(x) + '</td>';
      }).join('') + '</tr>';
    }).join('');
  }
  function moreLine() {
    var total = S.last.sorted.length;
    return total > S.rows ? '<p class="more">Showing ' + n(S.rows) + ' / ' + n(total) + '. <button type="button" data-more>Show ' + n(Math.min(MORE_ROWS, total - S.rows)) + ' More</button></p>' : '';
  }
  // "Show More" adds the next rows under the table instead of drawing it again.
  function more(btn) {
    var from = S.rows;
    S.rows += MORE_ROWS;
    var table = btn.closest('p').previousElementSibling, body = table && table.tBodies[0];
    if (!body || !S.last) { draw(); return; }
    body.insertAdjacentHTML('beforeend', rowsHtml(from, S.rows));
    var line = btn.closest('p');
    line.insertAdjacentHTML('afterend', moreLine());
    line.remove();
  }
  function view() {
    var c = S.crawls[S.crawl], name = crawlName(c);
    if (S.tab === 'all') return allCrawls();
    if (S.tab === 'pages') {
      var all = html200(c), q = S.q.toLowerCase();
      var rows = q ? all.filter(function (p) { return String(p.url).toLowerCase().indexOf(q) >= 0 || String(p.title || '').toLowerCase().indexOf(q) >= 0; }) : all;
      return '<p><input type="search" id="q" placeholder="Search URL or title" value="' + esc(S.q) + '"></p><p>' + esc(n(rows.length) + ' / ' + n(all.length) + ' HTML pages with status 200 in ' + name + '\'s crawl. Select a column head to sort.') + '</p>' +
        table([{ label: 'URL', v: function (p) { return p.url; }, html: function (p) { return urlCell(p.url); } }, { label: 'Title', v: function (p) { return p.title; } },
          { label: 'Canonical', v: function (p) { return p.canonical === p.url ? 'Self' : p.canonical; } }, { label: 'Robots', v: function (p) { return p.robots; } }, { label: 'H1', v: function (p) { return p.h1; } },
          { label: 'Inlinks', num: true, v: function (p) { return p.inlinks; } }, { label: 'Bytes', num: true, v: function (p) { return p.size; } }], rows, 'pages');
    }
    if (S.tab === 'flags') {
      if (S.drill && S.drill.check) {
        var id = S.drill.check, ck = (c.checks || []).filter(function (x) { return x.check_id === id; })[0] || {};
        var src = safeUrl(ck.source);
        return '<p><button type="button" data-back>← All Checks</button></p><h2>' + esc(id + ' ' + (ck.title || '')) + '</h2>' + (ck.acceptance ? '<p>' + esc(ck.acceptance) + '</p>' : '') +
          (src ? '<p><a href="' + esc(src) + '" target="_blank" rel="noopener noreferrer">Source</a></p>' : '') +
          table([{ label: 'URL', v: function (f) { return f.url; }, html: function (f) { return urlCell(f.url); } }, { label: 'Evidence', v: function (f) { return f.evidence; } }, { label: 'Severity', v: function (f) { return f.severity; }, html: function (f) { return sev(f.severity); } }],
            (c.findings || []).filter(function (f) { return f.check_id === id; }), 'findings');
      }
      var by = {};
      (c.findings || []).forEach(function (f) { (by[f.check_id] = by[f.check_id] || []).push(f); });
      var ids = Object.keys(by);
      var list = (c.checks || []).slice();
      ids.forEach(function (i) { if (!list.some(function (x) { return x.check_id === i; })) list.push({ check_id: i, severity: by[i][0].severity }); });
      list.forEach(function (x) { x.__open = x.check_id; x.__flags = (by[x.check_id] || []).length; });
      list.sort(function (a, b) { return b.__flags - a.__flags || (a.severity === 'fail' ? -1 : 0) - (b.severity === 'fail' ? -1 : 0); });
      var flagCell = function (x) {
        if (!x.__flags) return notRun(x) ? 'Not Run' : 'No flags';
        return x.severity === 'fail' ? '<span class="bad">' + n(x.__flags) + '</span>' : n(x.__flags);
      };
      return '<p>' + esc(count((c.findings || []).length, 'flag', 'flags') + ' from ' + count(ids.length, 'check', 'checks') + ' on ' + name + '\'s crawl. Select a check for its URLs.') + '</p>' +
        table([{ label: 'Check', v: function (x) { return x.check_id; } }, { label: 'Title', v: function (x) { return x.title; } }, { label: 'Severity', v: function (x) { return x.severity; }, html: function (x) { return sev(x.severity); } },
          { label: 'Flags', num: true, v: function (x) { return x.__flags; }, html: flagCell }, { label: 'URLs Checked', num: true, v: function (x) { return x.pages_judged; } }, { label: 'Not Run On', num: true, v: function (x) { return x.not_checkable; } }], list, 'flags');
    }
    if (S.tab === 'tickets') {
      var tk = c.tickets || [];
      if (!tk.length) return '<p>No tickets in this copy: tickets are written in Vekra SEO Platform, one per check and page group, and this copy was packed without them.</p>';
      if (S.drill && S.drill.ticket !== undefined) {
        var t = tk[S.drill.ticket] || {};
        return '<p><button type="button" data-back>← All Tickets</button></p><h2>' + esc(t.summary || t.key || '') + '</h2><pre>' + esc(t.description || '') + '</pre>';
      }
      tk.forEach(function (x, i) { x.__open = i; });
      return '<p>' + esc(n(openTickets(c).length) + ' / ' + n(tk.length) + ' tickets open on ' + name + '\'s crawl, one per check and page group. Select one for its 7 fields.') + '</p>' +
        table([{ label: 'State', v: function (x) { return String(x.state || '').replace(/^./, function (ch) { return ch.toUpperCase(); }); } }, { label: 'Severity', v: function (x) { return x.severity; }, html: function (x) { return sev(x.severity); } },
          { label: 'Check', v: function (x) { return x.check_id; } }, { label: 'Page Group', v: function (x) { return x.template; } }, { label: 'URLs', num: true, v: function (x) { return x.urls; } }, { label: 'Summary', v: function (x) { return x.summary; } }], tk, 'tickets');
    }
    if (S.tab === 'alerts') {
      var al = c.alerts || [];
      if (!al.length) return '<p>No alerts on this crawl: alerts come from comparing a Monitoring crawl with the previous one.</p>';
      return '<p>' + esc(count(al.length, 'alert', 'alerts')) + '</p>' + table([{ label: 'Severity', v: function (x) { return x.severity; }, html: function (x) { return sev(x.severity); } }, { label: 'Rule', v: function (x) { return x.rule; } },
        { label: 'URL', v: function (x) { return x.url; }, html: function (x) { return urlCell(x.url); } }, { label: 'Before', v: function (x) { return x.before; } }, { label: 'After', v: function (x) { return x.after; } }, { label: 'Evidence', v: function (x) { return x.evidence; } }], al, 'alerts');
    }
    if (S.tab === 'groups') {
      var g = c.templates || [];
      if (!g.length) return '<p>No page groups in this copy: an export carries no HTML, so page groups cannot be read from it.</p>';
      return table([{ label: 'Page Group', v: function (x) { return x.name; } }, { label: 'HTML Pages', num: true, v: function (x) { return x.pages; } }, { label: 'Skeleton', v: function (x) { return x.skeleton_hash; } },
        { label: 'Example', v: function (x) { return x.example; }, html: function (x) { return urlCell(x.example); } }], g, 'groups');
    }
    var labs = (S.hubSite && S.hubSite.labs) || {}, host = S.hubSite ? S.hubSite.host : '';
    if (S.tab === 'plan') {
      var items = (labs.plan || {}).items || [];
      var st = { todo: 'To Do', doing: 'In Progress', done: 'Done', wontfix: 'Won\'t Fix' };
      return '<p>' + esc(count(items.length, 'item', 'items') + ' in the Action Plan of ' + host + ', in their order.') + '</p>' +
        table([{ label: 'Status', v: function (x) { return x.done ? 'Done' : st[x.status] || x.status || 'To Do'; } }, { label: 'Item', v: function (x) { return x.title; } }, { label: 'Why', v: function (x) { return x.why; } },
          { label: 'Check', v: function (x) { return x.check; } }, { label: 'Owner', v: function (x) { return x.owner; } }, { label: 'Note', v: function (x) { return x.note; } }], items, 'plan');
    }
    if (S.tab === 'analysis') {
      var docs = labs.analysis || [];
      return docs.length ? docs.map(function (d) { return '<article class="doc"><h2>' + esc(d.title) + '</h2><p class="by">' + esc(d.by) + '</p>' + markdown(d.text) + '</article>'; }).join('') : '<p>No analysis in this copy.</p>';
    }
    if (S.tab === 'competitors') {
      var cp = labs.competitors || {}, doms = cp.domains || {};
      var own = function (d) { return d.replace(/^www\./, '') === host.replace(/^www\./, ''); };
      var rows2 = Object.keys(doms).map(function (d) { var x = doms[d]; return { d: d, k: x.keywords, t3: x.top3, t10: x.top10, etv: Math.round(Number(x.etv) || 0), rd: x.referring_domains, aio: x.aio_cited }; })
        .sort(function (a, b) { return b.etv - a.etv; });
      var out = '<p>' + esc(host + ' and the sites it competes with in search.' + (cp.market ? ' Market: ' + cp.market + '.' : '') + ' Figures from DataForSEO.') + '</p>' +
        table([{ label: 'Site', v: function (x) { return x.d; }, html: function (x) { return own(x.d) ? '<b>' + esc(x.d) + '</b>' : esc(x.d); } }, { label: 'Keywords', num: true, v: function (x) { return x.k; } },
          { label: 'Top 3', num: true, v: function (x) { return x.t3; } }, { label: 'Top 10', num: true, v: function (x) { return x.t10; } }, { label: 'Est. Visits', num: true, v: function (x) { return x.etv; } },
          { label: 'Referring Domains', num: true, v: function (x) { return x.rd; } }, { label: 'AI Overview Citations', num: true, v: function (x) { return x.aio; } }], rows2, 'comp');
      var gaps = (cp.gaps || []).slice().sort(function (a, b) { return (Number(b.volume) || 0) - (Number(a.volume) || 0); });
      if (gaps.length) out += '<h2>Keyword Gaps</h2><p>' + esc('Searches a competitor ranks for and ' + host + ' does not, the most searched first.') + '</p>' +
        table([{ label: 'Keyword', v: function (x) { return x.keyword; } }, { label: 'Searches a Month', num: true, v: function (x) { return x.volume; } }, { label: 'Difficulty', num: true, v: function (x) { return x.kd; } },
          { label: 'Competitors Ranking', v: function (x) { return Object.keys(x.competitors || {}).map(function (d) { return d + ' #' + x.competitors[d]; }).join(', '); } }], gaps, 'gaps');
      return out;
    }
    if (S.tab === 'files') {
      var files = S.hubSite.files || [];
      files.forEach(function (f, i) { f.__i = i; });
      return '<p>' + esc(count(files.length, 'file', 'files') + ' Vekra made from these crawls, locked like the rest of this copy: Download unlocks one in this browser.') + '</p>' +
        table([{ label: 'File', v: function (f) { return f.name; } }, { label: 'What It Is', v: function (f) { return /^export:/.test(f.kind || '') ? 'Export: ' + f.kind.slice(7) : f.kind; } },
          { label: 'Size', num: true, v: function (f) { return f.bytes; } }, { label: '', v: function () { return ''; }, html: function (f) { return '<button type="button" data-file="' + f.__i + '">Download</button>'; } }], files, 'files');
    }
    return '';
  }
  function allCrawls() {
    var sets = S.crawls.map(function (c) { var s = {}; html200(c).forEach(function (p) { s[p.url] = 1; }); return s; });
    var complete = S.crawls.map(function (c) { return c.mode !== 'import' || /^complete/i.test(String((c.grade || [])[0] || '')); });
    var union = {}, inAll = 0;
    sets.forEach(function (s) { Object.keys(s).forEach(function (u) { union[u] = 1; }); });
    Object.keys(union).forEach(function (u) { if (sets.every(function (s) { return s[u]; })) inAll++; });
    if (S.drill && S.drill.urls) {
      return '<p><button type="button" data-back>← All Crawls</button></p><h2>' + esc(S.drill.title) + '</h2><ul class="urls">' + S.drill.urls.map(function (u) { return '<li>' + urlCell(u) + '</li>'; }).join('') + '</ul>';
    }
    var rows = S.crawls.map(function (c, i) {
      var only = Object.keys(sets[i]).filter(function (u) { return sets.every(function (s, j) { return j === i || !s[u]; }); }).sort();
      var want = {}; sets.forEach(function (s, j) { if (j !== i && complete[j]) Object.keys(s).forEach(function (u) { want[u] = 1; }); });
      var missing = Object.keys(want).filter(function (u) { return !sets[i][u]; }).sort();
      return { i: i, name: crawlName(c), fetched: c.fetched_on, html: Object.keys(sets[i]).length, only: only, missing: missing, flags: (c.findings || []).length, open: openTickets(c).length };
    });
    S.allRows = rows;
    return '<p>' + esc(S.crawls.length + ' crawls of this site. ' + n(inAll) + ' HTML pages are in all of them, ' + n(Object.keys(union).length) + ' in at least one. Select a crawl above to open its HTML pages, flags and tickets; select a number to list the URLs.') + '</p>' +
      table([{ label: 'Crawl', v: function (r) { return r.name; } }, { label: 'Fetched', v: function (r) { return r.fetched; } }, { label: 'HTML Pages', num: true, v: function (r) { return r.html; } },
        { label: 'Only in This Crawl', v: function (r) { return r.only.length; }, html: function (r) { return r.only.length ? '<button type="button" data-only="' + r.i + '">' + n(r.only.length) + '</button>' : '0'; } },
        { label: 'Missing From This Crawl', v: function (r) { return r.missing.length; }, html: function (r) { return r.missing.length ? '<button type="button" data-missing="' + r.i + '">' + n(r.missing.length) + '</button>' : '0'; } },
        { label: 'Flags', num: true, v: function (r) { return r.flags; } }, { label: 'Open Tickets', num: true, v: function (r) { return r.open; } }], rows, 'all') + everyCrawl();
  }
  // The checks flagged on some crawl, with each crawl's flag count or Not Run.
  function everyCrawl() {
    var per = S.crawls.map(function (c) {
      var flags = {}, checks = {};
      (c.findings || []).forEach(function (f) { flags[f.check_id] = (flags[f.check_id] || 0) + 1; });
      (c.checks || []).forEach(function (k) { checks[k.check_id] = k; });
      return { flags: flags, checks: checks };
    });
    var ids = {};
    per.forEach(function (p) { Object.keys(p.flags).forEach(function (id) { ids[id] = ids[id] || ''; }); });
    per.forEach(function (p) { Object.keys(ids).forEach(function (id) { if (!ids[id] && p.checks[id] && p.checks[id].title) ids[id] = p.checks[id].title; }); });
    var list = Object.keys(ids).sort().map(function (id) { return { id: id, title: ids[id] }; });
    if (!list.length) return '';
    var cols = [{ label: 'Check', v: function (r) { return r.id; } }, { label: 'Title', v: function (r) { return r.title; } }].concat(S.crawls.map(function (c, i) {
      return { label: crawlName(c), num: true, note: 'colPerCrawl', v: function (r) { return per[i].flags[r.id] || 0; },
        html: function (r) { var k = per[i].checks[r.id]; return !per[i].flags[r.id] && k && notRun(k) ? 'Not Run' : n(per[i].flags[r.id] || 0); } };
    }));
    return '<h2>Checks on Every Crawl</h2><p>Same check, same threshold, on each crawl. Not Run: that crawl does not carry what the check needs (no HTML or no links in an export).</p>' + table(cols, list, 'every', true);
  }
  function download(btn, f) {
    var ids = f.blobs && f.blobs.length ? f.blobs : [f.blob];
    btn.disabled = true;
    var parts = [];
    var chain = Promise.resolve();
    ids.forEach(function (id, i) {
      chain = chain.then(function () {
        btn.textContent = ids.length > 1 ? 'Downloading ' + (i + 1) + ' of ' + ids.length + '…' : 'Unlocking…';
        return fetchBlob(id).then(function (b) { parts.push(new Uint8Array(b)); });
      });
    });
    return chain.then(function () {
      var len = parts.reduce(function (a, p) { return a + p.length; }, 0), all = new Uint8Array(len), at = 0;
      parts.forEach(function (p) { all.set(p, at); at += p.length; });
      return decrypt(S.key, all.buffer, AAD_FILE);
    }).then(function (plain) {
      var url = URL.createObjectURL(new Blob([plain]));
      var a = document.createElement('a');
      a.href = url; a.download = f.name || 'file'; document.body.appendChild(a); a.click(); a.remove();
      setTimeout(function () { URL.revokeObjectURL(url); }, 60000);
      btn.textContent = 'Download'; btn.disabled = false;
    }).catch(function () { btn.textContent = 'Not unlocked: try again'; btn.disabled = false; });
  }
  // ---- the "i" notes: on hover (where the device hovers), on keyboard focus, or pinned by a click
  var note = { el: null, at: null, pinned: false };
  function noteShow(i, pin) {
    var key = i.getAttribute('data-note'), def = NOTES[key];
    if (!def) return;
    if (!note.el) {
      note.el = document.createElement('div');
      note.el.id = 'vnote'; note.el.className = 'vnote'; note.el.setAttribute('role', 'note');
      document.body.appendChild(note.el);
    }
    note.el.innerHTML = '<b>' + esc(tr(def[0])) + '</b><p>' + esc(tr(def[1])) + '</p>';
    note.el.hidden = false;
    note.at = i; note.pinned = !!pin;
    // 12 px left of the "i" and 8 px below it, kept 12 px inside the window; above it when it would pass the bottom.
    var r = i.getBoundingClientRect(), w = note.el.offsetWidth, h = note.el.offsetHeight;
    var left = Math.max(12, Math.min(r.left - 12, window.innerWidth - w - 12)), top = r.bottom + 8;
    if (top + h > window.innerHeight - 12) top = Math.max(12, r.top - 8 - h);
    note.el.style.left = left + 'px'; note.el.style.top = top + 'px';
  }
  function noteHide() { if (note.el) note.el.hidden = true; note.at = null; note.pinned = false; }
  function notePin(i) { if (note.pinned && note.at === i) noteHide(); else noteShow(i, true); }
  function wireNotes() {
    var hovers = window.matchMedia && window.matchMedia('(hover: hover)').matches;
    document.addEventListener('mouseover', function (ev) { var i = hovers && ev.target.closest && ev.target.closest('[data-note]'); if (i && !note.pinned) noteShow(i, false); });
    document.addEventListener('mouseout', function (ev) { var i = ev.target.closest && ev.target.closest('[data-note]'); if (i && !note.pinned && note.at === i) noteHide(); });
    document.addEventListener('focusin', function (ev) { var i = ev.target.closest && ev.target.closest('[data-note]'); if (i && !note.pinned) noteShow(i, false); });
    document.addEventListener('focusout', function (ev) { if (!note.pinned && note.at === ev.target) noteHide(); });
    document.addEventListener('keydown', function (ev) {
      if (ev.key === 'Escape') { noteHide(); return; }
      var i = (ev.key === 'Enter' || ev.key === ' ') && ev.target.closest && ev.target.closest('[data-note]');
      if (i) { ev.preventDefault(); notePin(i); }
    });
    window.addEventListener('scroll', function () { if (note.at) noteHide(); }, true);
  }
  var wired = false;
  function wire() {
    if (wired) return;
    wired = true;
    wireNotes();
    document.addEventListener('click', function (ev) {
      var ni = ev.target.closest ? ev.target.closest('[data-note]') : null;
      if (ni) { notePin(ni); return; }
      if (note.at) noteHide();
      var t = ev.target.closest ? ev.target.closest('button, th[data-sort], tr[data-open]') : null;
      if (!t) return;
      if (t.hasAttribute('data-tab')) { S.tab = t.getAttribute('data-tab'); S.sort = null; S.dir = 1; S.rows = FIRST_ROWS; S.drill = null; draw(); return; }
      if (t.hasAttribute('data-crawl')) { S.crawl = Number(t.getAttribute('data-crawl')); if (S.views) { viewsCrawl(S.crawl); $('crawl').value = String(S.crawl); } if (S.tab === 'all') S.tab = 'pages'; S.sort = null; S.rows = FIRST_ROWS; S.drill = null; draw(); return; }
      if (t.hasAttribute('data-sort')) { var i = Number(t.getAttribute('data-sort')); if (S.sort === i) S.dir = -S.dir; else { S.sort = i; S.dir = 1; } draw(); return; }
      if (t.hasAttribute('data-more')) { more(t); return; }
      if (t.hasAttribute('data-back')) { S.drill = null; S.sort = null; S.rows = FIRST_ROWS; draw(); return; }
      if (t.hasAttribute('data-only') || t.hasAttribute('data-missing')) {
        var r = S.allRows[Number(t.getAttribute('data-only') || t.getAttribute('data-missing'))];
        S.drill = t.hasAttribute('data-only') ? { urls: r.only, title: 'Only in ' + r.name } : { urls: r.missing, title: 'Missing from ' + r.name };
        draw(); return;
      }
      if (t.hasAttribute('data-file')) { download(t, S.hubSite.files[Number(t.getAttribute('data-file'))]); return; }
      if (t.hasAttribute('data-open')) {
        var v = t.getAttribute('data-open');
        S.drill = S.tab === 'flags' ? { check: v } : S.tab === 'tickets' ? { ticket: Number(v) } : null;
        if (S.drill) { S.sort = null; S.rows = FIRST_ROWS; draw(); }
      }
    });
    document.addEventListener('input', function (ev) {
      if (ev.target.id !== 'q') return;
      var pos = ev.target.selectionStart;
      S.q = ev.target.value; S.rows = FIRST_ROWS; draw();
      var q = $('q'); q.focus(); try { q.setSelectionRange(pos, pos); } catch (e) { /* not a text field */ }
    });
  }

  if (typeof document !== 'undefined' && document && document.getElementById && document.getElementById('view')) start();
  return { keyBytes: keyBytes, pct: pct, pctText: pctText, markdown: markdown, safeUrl: safeUrl, urlCell: urlCell, NOTES: NOTES, notRun: notRun, _state: function () { return S; } };
})();
