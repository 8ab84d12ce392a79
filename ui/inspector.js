'use strict';
// The URL inspector, after crawl-data.js: the detail pane, evidence links,
// AI Bots and the Server Log.
// The pane shows the selected row: a URL with the tabs of what the crawl
// knows and stored about it, or a check, ticket, alert, bot, orphan URL or
// user agent as a key-value sheet. Stored pages are parsed into an inert
// document (DOMParser), never into this page, so nothing in them runs or loads.

var DTABS = [['details', 'Details'], ['search', 'Search and Visits'], ['inlinks', 'Inlinks'], ['outlinks', 'Outlinks'], ['findings', 'Flags'],
  ['headers', 'HTTP Headers'], ['source', 'Source'], ['images', 'Images'], ['schema', 'Structured Data'], ['serp', 'SERP Snippet']];
(function addInspectorColumns() {
  var add = {
    lk_scope: { l: 'Type' }, lk_kind: { l: 'Element', e: 'Not read from the stored HTML' }, lk_follow: { l: 'Follow' },
    lk_anchor: { l: 'Anchor or Alt', wide: true, e: 'No anchor text and no alt text' }, lk_pos: { l: 'Link Position', e: 'Not read from the stored HTML' },
    lk_path: { l: 'Link Path', wide: true, off: true, e: 'Not read from the stored HTML' },
    im_file: { l: 'Image', f: function (r, v) { return '<span title="' + E(r.url) + '">' + E(v) + '</span>'; }, csv: function (r) { return r.url; } },
    fl_sev: { l: 'Severity', f: function (r, v) { return r.ai ? K.tag('AI Review', 'muted') : sevTag(v); }, csv: function (r, v) { return r.ai ? 'AI Review' : sevWord(v); } },
    fl_check: { l: 'Check', wide: true, f: function (r, v) { return '<span class="clamp2">' + E(v) + '</span>' + K.checkLink(r.check_id, { inline: true }); } },
    im_size: { l: 'Width × Height', e: 'Not set in the HTML', s: 'Not Set' }, im_load: { l: 'Loading', e: 'Not set in the HTML', s: 'Not Set' },
    ck_id: { l: 'ID' },
    im_alt: { l: 'Alt Text', wide: true, sv: function (r) { return r.im_alt || (r.alt_state === 'missing' ? '' : r.alt_state === 'empty' ? ' ' : ''); },
      f: function (r, v) {
        if (r.alt_state === 'missing') return '<span class="ktag bad" title="No alt attribute on this image">Missing</span>';
        if (r.alt_state === 'empty') return '<span class="ktag" title="alt=&quot;&quot; marks the image as decorative: screen readers skip it">Empty (Decorative)</span>';
        return E(v);
      } },
    name: { l: 'User Agent' }, assistant: { l: 'Assistant', e: 'Not tied to one assistant: several products use it', s: 'Several' }, role: { l: 'What It Does', wide: true },
    gets: { l: 'Full Page Served', e: 'Not a fetcher: a robots.txt token only', s: 'Token Only', f: function (r, v) { return fraction(v); }, csv: function (r, v) { return fractionText(v); } },
    robots_ok: { l: 'Allowed by robots.txt', f: function (r, v) { return Array.isArray(v) ? fraction(v) : E(v); }, csv: function (r, v) { return fractionText(v); } },
    other: { l: 'Other Responses', e: 'None' }, visitor: { l: 'Word Count (Browser)', n: true },
    o_kind: { l: 'Type' }, o_visits: { l: 'Verified Bot Requests', n: true }, o_bots: { l: 'Bots' },
    o_status: { l: 'Latest Status Code', f: function (r, v) { return K.code(v); } },
    o_last: { l: 'Latest Request', f: function (r, v) { return E(K.dt(v)); }, csv: function (r, v) { return v ? K.dt(v) : ''; } },
    // The server log's bots table: counts sort by their number and show their share.
    lb_who: { l: 'Purpose', wide: true },
    lb_blocked: { l: 'Blocked (429 or 403)', n: true, f: function (r, v) { return '<span' + (Number(v) > 0 ? ' class="kt-bad"' : '') + '>' + E(logShare(v, r.o_visits)) + '</span>'; },
      csv: function (r, v) { return logShare(v, r.o_visits); } },
    lb_html: { l: 'HTML Pages Requested', n: true, f: function (r, v) { return E(logShare(v, r._of)); }, csv: function (r, v) { return logShare(v, r._of); } },
    lb_last: { l: 'Latest Verified Request', e: 'No verified request in the log', s: 'None Verified' },
    lb_unver: { l: 'Unverified', n: true },
  };
  for (var k in add) COL[k] = add[k];
})();
// How the log's bots are verified; with no list on this computer there are no copies in the app to speak of.
function howVerified(how, noLists) {
  var s = String(how || '');
  return noLists ? s.replace(/\(dated copies in the app; /, '(').replace(/ \(dated copies in the app\)/, '') : s;
}
// "<n> / <of> (<share>)" of the server log's tables.
function logShare(x, of) { return n(Number(x) || 0) + ' / ' + n(Number(of) || 0) + ' (' + (pct(Number(x) || 0, of) || '0%') + ')'; }
// A count of a count as the screen writes it ("1 / 1"), for the CSV file.
function fractionText(v) { return Array.isArray(v) ? n(v[0]) + ' / ' + n(v[1]) : v; }
function fraction(v) {
  if (!Array.isArray(v)) return E(v);
  var full = Number(v[0]) === Number(v[1]) && Number(v[1]) > 0;
  return '<b class="' + (full ? 'kt-good' : '') + '">' + n(v[0]) + ' / ' + n(v[1]) + '</b>';
}

// Evidence without the parts that only repeat how it was read.
function evClean(text) {
  var s = String(text === null || text === undefined ? '' : text);
  s = s.replace(/^\s*the local model \S+(?: on this \S+)? proposes:\s*/i, '');
  s = s.replace(/\s*[("']?STRUCTURED DATA DATES:[\s\S]*$/, '');
  s = s.replace(/\.?\s*\bread \d[\d,]* pages? \([\s\S]*$/i, '');
  s = s.replace(/\s*A person decides[\s\S]*$/, '');
  return s.trim();
}
var MONTHS = ['January', 'February', 'March', 'April', 'May', 'June', 'July', 'August', 'September', 'October', 'November', 'December'];
// An English date and time inside a text, shown in the kit's date format.
function stamp(text) {
  var s = String(text === null || text === undefined ? '' : text);
  var re = /\b(January|February|March|April|May|June|July|August|September|October|November|December|Jan|Feb|Mar|Apr|Jun|Jul|Aug|Sep|Sept|Oct|Nov|Dec)\.? (\d{1,2}), (\d{4}),? (\d{1,2}):(\d{2})(?::\d{2})? ?([AP]M)\b/i;
  var m = re.exec(s);
  if (!m) return s;
  var mi = -1;
  for (var i = 0; i < 12; i++) if (MONTHS[i].toLowerCase().indexOf(m[1].toLowerCase().slice(0, 3)) === 0) mi = i;
  var h = Number(m[4]) % 12 + (/pm/i.test(m[6]) ? 12 : 0);
  if (mi < 0 || Number(m[4]) > 12 || Number(m[5]) > 59) return s;
  var d = new Date(Number(m[3]), mi, Number(m[2]), h, Number(m[5]));
  if (isNaN(d.getTime()) || d.getDate() !== Number(m[2])) return s;
  return s.slice(0, m.index) + K.fmtDate(d, { year: true, time: true }) + s.slice(m.index + m[0].length);
}
// An address from crawled text as a link target: only http and https, in its parsed form.
function webHref(url) {
  try {
    var u = new URL(String(url));
    return u.protocol === 'http:' || u.protocol === 'https:' ? u.href : '';
  } catch (e) { return ''; }
}
function hostNoWww(url) { try { return new URL(url).hostname.replace(/^www\./i, '').toLowerCase(); } catch (e) { return ''; } }
var CUT_LENGTHS = { 60: 1, 80: 1, 90: 1, 100: 1, 120: 1 };
var JUMPS = [
  ['inlinks', /\b\d[\d,]* (?:internal |followed |nofollow internal |body )?inlinks?\b[^;.<]*|\blinked from \d[\d,]*(?: of \d[\d,]*)? (?:HTML )?pages?\b[^;.<]*|\b\d[\d,]* internal links point to\b[^;.<]*|\bevery internal link to it\b[^;.<]*|\b(?:body|menu|footer|filter) inlinks from \d[\d,]* pages?\b[^;.<]*|\ball \d[\d,]* internal inlinks\b[^;.<]*/gi],
  ['outlinks', /\b\d[\d,]* (?:(?:internal |followed |external |affiliate )?outlinks?|links? with rel=nofollow|links to|links, first|(?:followed )?internal outlinks)\b[^;.<]*/gi],
  ['images', /\b\d[\d,]* images? (?:without|with no|missing)\b[^;.<]*/gi],
  ['source', /\b\d[\d,]* hreflang (?:targets?|URLs) do not link back\b[^;.<]*/gi, 'hreflang'],
  ['source', /\b\d[\d,]* #fragment links\b[^;.<]*|#fragment\b[^;.<]*/gi, '#'],
  ['source', /\b\d[\d,]* (?:version-pinned )?(?:scripts?|style sheets?|JavaScript and CSS files|http:\/\/ subresources)\b[^;.<]*/gi, 'src='],
];
// Evidence as markup: the text escaped; its web addresses made links (this
// crawl's URLs open in the inspector, others in the browser) and phrases that
// point at a tab of the inspector made buttons.
function evidenceHtml(text, row) {
  var s = evClean(text);
  if (!s) return '';
  var out = '', last = 0, re = /https?:\/\/[^\s<>"'`…]+/gi, m;
  var own = row && row.url ? hostNoWww(row.url) : '';
  var quoted = /["“]([^":“”]{1,80})["”]/.exec(s);
  var jq = quoted ? quoted[1] : '';
  while ((m = re.exec(s))) {
    var raw = m[0].replace(/[.,;:!?)\]}]+$/, '');
    var after = s.slice(m.index + raw.length, m.index + raw.length + 3);
    var cut = /^(…|\.\.\.)/.test(after);
    out += jumpify(E(s.slice(last, m.index)), row, jq);
    var href = webHref(raw);
    var inCrawl = !!App.byUrl[raw];
    var other = own ? hostNoWww(raw) !== own : true;
    if (href && inCrawl) out += '<a href="#" class="evl" data-kurl="' + E(raw) + '">' + E(K.short(raw)) + '</a>';
    else if (href && other && !cut && !CUT_LENGTHS[raw.length]) out += '<a class="evl" href="' + E(href) + '" data-ourl="' + E(href) + '" title="Open in Browser">' + E(raw) + '</a>';
    else out += E(raw);
    last = m.index + raw.length;
    re.lastIndex = last;
  }
  out += jumpify(E(s.slice(last)), row, jq);
  return out;
}
var SHARES = [/\b(titles?|H1s?|meta descriptions?|descriptions?) shared by \d[\d,]* HTML pages\b/gi,
  /\b(title|H1|meta description) shared with \d[\d,]* other indexable pages?\b/gi];
function jumpify(html, row, jq) {
  if (!row || !row.url || !html) return html;
  SHARES.forEach(function (re) {
    html = html.replace(re, function (phrase, field) {
      var f = /^h1/i.test(field) ? 'h1' : /^title/i.test(field) ? 'title' : 'description';
      return '<button type="button" class="evj" data-share="' + f + '" data-jurl="' + E(row.url) + '" title="Show these pages">' + phrase + ' ›</button>';
    });
  });
  if (/class="evj"/.test(html)) return html;
  JUMPS.forEach(function (j) {
    html = html.replace(j[1], function (phrase) {
      var q = j[2] ? ' data-jfind="' + E(j[2]) + '"' : jq && (j[0] === 'inlinks' || j[0] === 'outlinks') ? ' data-jq="' + E(jq) + '"' : '';
      return '<button type="button" class="evj" data-jump="' + j[0] + '" data-jurl="' + E(row.url) + '"' + q + ' title="Show them">' + phrase + ' ›</button>';
    });
  });
  return html;
}

// ---- the pane
function closeDetail() {
  App.sel = null; App.dstack = [];
  var on = document.querySelectorAll('tr.sel');
  for (var i = 0; i < on.length; i++) on[i].classList.remove('sel');
  var w = document.querySelector('.work');
  if (w) w.classList.add('nosel');
  drawDetail();
}
function inspectUrl(url, push) {
  if (push !== false && App.sel) App.dstack.push({ sel: App.sel, tab: App.dtab });
  App.sel = { kind: 'url', key: url, row: App.byUrl[url] || { url: url } };
  App.dgrid.preset = 'all'; App.dgrid.q = '';
  var rows = document.querySelectorAll('#grid table[data-kind="url"] tr.r');
  for (var i = 0; i < rows.length; i++) {
    var r = ((App.shown || {}).url || [])[Number(rows[i].getAttribute('data-i'))];
    rows[i].classList.toggle('sel', !!r && r.url === url);
    if (r && r.url === url && rows[i].scrollIntoView) rows[i].scrollIntoView({ block: 'nearest' });
  }
  var w = document.querySelector('.work');
  if (w) w.classList.remove('nosel');
  drawDetail();
}
function paneHead(d) {
  var h = d.querySelector('#ihead');
  if (!h) { h = document.createElement('div'); h.id = 'ihead'; d.insertBefore(h, d.firstChild); }
  return h;
}
function urlHeadText(url) {
  try {
    var u = new URL(url);
    var host = u.hostname.replace(/^www\./i, '');
    var path = u.pathname + u.search;
    var own = App.data && App.data.site ? hostNoWww(App.data.site) : '';
    if (host === own && K.urlForm() !== 'full' && path !== '/') return path;
    return host + path;
  } catch (e) { return String(url); }
}
function hiddenTabs(row, inCrawl) {
  var d = App.data || {};
  var hide = {};
  if (!inCrawl) ['outlinks', 'findings', 'headers', 'source', 'images', 'schema', 'serp'].forEach(function (k) { hide[k] = 1; });
  else if (row.content_type && !isHTML(row)) ['outlinks', 'source', 'images', 'schema', 'serp'].forEach(function (k) { hide[k] = 1; });
  var hasSearch = d.gsc || d.ga4 || (d.clarity && (d.clarity.pages || d.clarity.cited || d.clarity.bots));
  if (!inCrawl || !hasSearch) hide.search = 1;
  return hide;
}
function kv(rows) {
  return '<table class="kv">' + rows.filter(function (r) { return r && r[1] !== '' && r[1] !== null && r[1] !== undefined; }).map(function (r) {
    return '<tr><th>' + E(r[0]) + (r[2] && K.mod('VekraInfo') && VekraInfo.get && VekraInfo.get(r[2]) ? K.info(r[2]) : '') + '</th><td>' + r[1] + '</td></tr>';
  }).join('') + '</table>';
}
function muted(t) { return '<span class="kmuted">' + E(t) + '</span>'; }
// What the crawled page says (its title, headings, content type): shown as it is, never translated.
function pageText(t) { return '<span translate="no">' + E(t) + '</span>'; }
function urlLink(url) {
  if (!url) return '';
  if (App.byUrl[url]) return '<a href="#" data-kurl="' + E(url) + '">' + E(url) + '</a>';
  var href = webHref(url);
  return href ? '<a href="' + E(href) + '" data-ourl="' + E(href) + '" title="Open in Browser">' + E(url) + '</a>' : E(url);
}
function drawDetail() {
  var d = $('detail'), tabs = $('dtabs'), v = $('dview');
  if (!d || !v) return;
  // A category's rail folds beside the pane and opens again without it.
  if (K.mod('VekraShell') && VekraShell.railFit) VekraShell.railFit();
  wireDetail(d);
  var head = paneHead(d);
  var sel = App.sel;
  if (!sel) { if (tabs) { tabs.hidden = true; tabs.innerHTML = ''; } head.innerHTML = ''; v.innerHTML = ''; return; }
  var back = App.dstack.length ? '<button type="button" class="btn ib" data-dback title="Back to the previous URL" aria-label="Back to the previous URL">' + K.chevron('left') + '</button>' : '';
  var tail = '<button type="button" class="btn" data-ddock title="Dock at the ' + (App.dock === 'bottom' ? 'right' : 'bottom') + '">' + (App.dock === 'bottom' ? 'Right' : 'Bottom') + '</button>' +
    '<button type="button" class="btn" data-dclose title="Close (Esc)" aria-label="Close the inspector">×</button>';
  var row = sel.row || {};
  var isUrl = sel.kind === 'url' || (['check', 'ticket', 'alert', 'logbot', 'agent'].indexOf(sel.kind) < 0 && /^https?:\/\//i.test(String(row.url || sel.key || '')));
  if (!isUrl) {
    if (tabs) { tabs.hidden = true; tabs.innerHTML = ''; }
    head.innerHTML = back + '<b class="ih-t">' + E(sheetName(sel)) + '</b>' + tail;
    v.innerHTML = sheetHtml(sel);
    K.wire(v);
    return;
  }
  var url = row.url || sel.key;
  var page = App.byUrl[url];
  var inCrawl = !!page;
  var rec = page || row;
  var hide = hiddenTabs(rec, inCrawl);
  if (!DTABS.some(function (t) { return t[0] === App.dtab; }) || hide[App.dtab]) App.dtab = 'details';
  var fl = (App.findingsByUrl[url] || []).length;
  if (tabs) {
    tabs.hidden = false;
    tabs.innerHTML = DTABS.filter(function (t) { return !hide[t[0]]; }).map(function (t) {
      var c = t[0] === 'inlinks' && inCrawl ? ' ' + n(rec.inlinks || 0) : t[0] === 'outlinks' && inCrawl ? ' ' + n(rec.outlinks || 0) : t[0] === 'findings' && fl ? ' ' + n(fl) : '';
      return '<button type="button" role="tab" data-dtab="' + t[0] + '" aria-selected="' + (t[0] === App.dtab) + '"' + (t[0] === App.dtab ? ' class="on"' : '') + '>' + E(t[1]) + (c ? '<span class="tn">' + E(c) + '</span>' : '') + '</button>';
    }).join('');
  }
  head.innerHTML = back + '<span class="ih-u" translate="no" title="' + E(url) + '">' + E(urlHeadText(url)) + '</span>' +
    (inCrawl ? '<span title="Status code ' + E(rec.status) + '">' + K.code(rec.status) + '</span>' : '') +
    '<button type="button" class="btn" data-dcopy>Copy URL</button>' + (webHref(url) ? '<button type="button" class="btn" data-dopen>Open in Browser</button>' : '') + tail;
  v.innerHTML = tabHtml(App.dtab, url, rec, inCrawl);
  // The find text stays while the user moves between URLs, so the source view marks it again.
  if (App.dtab === 'source' && App.dgrid.find && v.querySelector('[data-dsrcview]')) findRun(d);
  K.wire(v);
}
function sheetName(sel) {
  var r = sel.row || {};
  if (sel.kind === 'ticket') return 'Ticket';
  if (sel.kind === 'alert') return 'Alert';
  if (sel.kind === 'check') return shortTitle(checkTitle(r.check_id || sel.key));
  if (sel.kind === 'logbot' || sel.kind === 'agent') return r.name || 'Selection';
  return r.url || 'Selection';
}
function sheetHtml(sel) {
  var r = sel.row || {};
  if (sel.kind === 'ticket') {
    var link = K.checkLink(r.check_id, { text: true });
    return (link ? '<p class="knote">' + E(r.check_id) + ' · ' + link + '</p>' : '') + '<pre class="ktext">' + E(r.description || r.summary || '') + '</pre>';
  }
  if (sel.kind === 'alert') {
    return kv([['Rule', E(r.rule)], ['Severity', E(r.severity)], ['URL', urlLink(r.url)], ['Before', E(r.before)], ['After', E(r.after)],
      ['Evidence', evidenceHtml(r.evidence, r)], ['Date', r.ts ? E(K.dt(r.ts)) : '']]);
  }
  if (sel.kind === 'check') {
    var id = r.check_id || sel.key, c = checkOf(id) || {}, is = App.issues.filter(function (i) { return i.check_id === id; })[0] || r;
    var lib = K.checkUrl(id);
    var g = hgroup(is);
    return kv([['ID', E(id)], ['Check', E(checkTitle(id)) + K.checkLink(id, { inline: true })], ['Flagged When', E(c.rule || c.acceptance || '')],
      ['What This Usually Means', E(c.means || '')], ['What You Could Do', c.fix ? E(c.fix) + K.reviewLine() : ''],
      ['Source', c.source && webHref(c.source) ? '<a href="' + E(webHref(c.source)) + '" data-ourl="' + E(webHref(c.source)) + '">' + E(c.source) + '</a>' : muted('None Recorded')],
      ['Check Library', lib ? '<a href="' + E(lib) + '" data-ourl="' + E(lib) + '">' + E(lib) + '</a>' : muted('No Page in the Library')],
      ['URLs', g === 'cant' || g === 'render' ? 'Not Run' : g === 'na' ? 'Not Applicable' : '<b>' + n(is.count || 0) + ' / ' + n(is.judged || 0) + '</b> URLs flagged'],
      ['Read From', E(whyOf(is))]]);
  }
  if (sel.kind === 'agent') {
    return kv([['User Agent', E(r.name)], ['Assistant', r.assistant ? E(r.assistant) : '<span class="kmuted" title="Not tied to one assistant: several products use it">Several</span>'],
      ['What It Does', E(r.role)], ['Full Page Served', r.gets ? fraction(r.gets) : muted('Token Only')], ['Allowed by robots.txt', Array.isArray(r.robots_ok) ? fraction(r.robots_ok) : E(r.robots_ok)],
      ['User agent sent', E(r.user_agent || 'robots.txt token only')]]);
  }
  if (sel.kind === 'logbot') {
    var b = r._b || {}, ver = Number(b.verified) || 0;
    var of = function (x) { return n(x || 0) + ' / ' + n(ver) + ' (' + (pct(x || 0, ver) || '0%') + ')'; };
    var answers = b.answers && Object.keys(b.answers).length ? Object.keys(b.answers).sort().map(function (s) { return K.code(s) + ' ' + n(b.answers[s]); }).join('\u2003') : muted('None');
    return kv([['Bot', E(b.name)], ['For', E(b.who)], ['Verified Requests', n(ver)], ['Blocked With 429', of(b.refused_429)], ['Blocked With 403', of(b.refused_403)],
      ['Status Codes', answers], ['First Verified Visit', b.first_visit ? E(stamp(b.first_visit)) : muted('None')], ['Last Verified Visit', b.last_visit ? E(stamp(b.last_visit)) : muted('None')],
      ['Last Blocked Request', b.last_refused ? E(stamp(b.last_refused)) : muted('None')], ['URLs of This Crawl Visited', n(b.crawl_urls_visited)],
      ['HTML Pages Visited', n(b.html200_visited || 0) + ' / ' + n(b.html200_of || 0) + ' (' + (pct(b.html200_visited || 0, b.html200_of) || '0%') + ')'],
      ['Name Used From Other Networks (Not Counted)', n(b.not_verified)]]);
  }
  if (sel.kind === 'orphan') {
    return kv([['URL', urlLink(r.url)], ['In This Crawl', 'No'], ['Kind', E(r.o_kind)], ['Verified Bot Visits', n(r.o_visits)], ['Bots', E(r.o_bots)],
      ['Latest Status Code', K.code(r.o_status)], ['Latest Visit', E(K.dt(r.o_last))]]);
  }
  return '';
}
function lenNote(field, len, url) {
  var ids = { title: ['ON-037', 'ON-038'], description: ['ON-019', 'ON-020'], h1: ['ON-001', 'ON-002'] }[field];
  var hit = (App.findingsByUrl[url] || []).filter(function (f) { return ids.indexOf(f.check_id) >= 0; });
  var text = K.count(len, 'character');
  if (!hit.length) return ' <small>' + E(text) + '</small>';
  var fail = hit.some(function (f) { return f.severity === 'fail'; });
  return ' <small class="' + (fail ? 'kt-bad' : 'kt-warn') + '" title="' + E('Flagged: ' + hit.map(function (f) { return checkTitle(f.check_id); }).join(', ')) + '">' + E(text) + '</small>';
}
function logLine(url) {
  var d = App.data, lg = d && d.logs;
  if (!lg) return '';
  var rec = (lg.per_url || {})[url];
  if (!rec || !Object.keys(rec).length) {
    var w = lg.window || {};
    // The period's ends as the screen's clock writes them, else as the engine wrote them.
    var dayOf = function (ts, text) { return Number(ts) ? K.day(ts) : text || ''; };
    return E('No verified bot visit from ' + dayOf(w.first_ts, w.first) + ' to ' + dayOf(w.last_ts, w.last));
  }
  return Object.keys(rec).map(function (bot) {
    var r = rec[bot] || [];
    return E(bot + ': ' + K.count(r[0] || 0, 'request') + (Number(r[1]) > 0 ? ', ' + n(r[1]) + ' blocked' : '') + (r[2] ? ', last ' + K.dt(r[2]) : ''));
  }).join('; ');
}
function tabHtml(t, url, p, inCrawl) {
  var d = App.data || {};
  if (t === 'details') {
    if (!inCrawl) return K.empty({ title: 'Not in This Crawl', text: 'This crawl did not fetch this URL.', action: webHref(url) ? '<button type="button" class="btn" data-dopen>Open in Browser</button>' : '' });
    var days = d.gsc && d.gsc.days ? ', Last ' + d.gsc.days + ' Days' : '';
    var fl = (App.findingsByUrl[url] || []).length;
    var jump = function (v, tabKey) { return Number(v) > 0 ? '<a href="#" data-dtab="' + tabKey + '">' + n(v) + '</a>' : n(v); };
    return kv([['URL', urlLink(url), 'col_url'], ['Status Code', p.status === null || p.status === undefined || p.status === '' ? muted('No Response') : K.code(p.status), 'col_status'],
      ['Indexability', K.tag(p.indexability, p.indexability === 'Indexable' ? 'good' : 'warn') + (p.indexability_status ? ' ' + E(p.indexability_status) : ''), 'col_indexability'],
      ['Content Type', p.content_type ? pageText(p.content_type) : '', 'col_content_type'], ['Size', E(sizeOf(p.size)), 'col_size'], ['Response Time', p.ms !== null && p.ms !== undefined ? E(n(p.ms) + ' ms') : '', 'col_ms'],
      ['Crawl Depth', p.depth !== null && p.depth !== undefined ? E(K.count(p.depth, 'click')) : '', 'col_depth'], ['Redirects To', urlLink(p.redirect_to), 'col_redirect_to'],
      ['Title', p.title ? pageText(p.title) + lenNote('title', String(p.title).length, url) : '', 'col_title'],
      ['Meta Description', p.description ? pageText(p.description) + lenNote('description', String(p.description).length, url) : '', 'col_description'],
      ['H1', p.h1 ? pageText(p.h1) + lenNote('h1', String(p.h1).length, url) : '', 'col_h1'],
      ['Canonical', p.canonical ? (p.canonical === url ? 'Self' : urlLink(p.canonical)) : '', 'col_canonical'], ['Meta Robots', p.robots ? pageText(p.robots) : '', 'col_robots'],
      ['Internal Inlinks', jump(p.inlinks, 'inlinks'), 'col_inlinks'], ['Outlinks', isHTML(p) ? jump(p.outlinks, 'outlinks') : '', 'col_outlinks'], ['Flags', fl ? jump(fl, 'findings') : '', 'col_flags'],
      ['Clicks (Google Search Console' + days + ')', d.gsc ? n(p.clicks) : '', 'col_clicks'], ['Impressions (Google Search Console' + days + ')', d.gsc ? n(p.impressions) : '', 'col_impressions'],
      ['Link Score', n(p.link_score), 'col_link_score'], ['Visits (Clarity)', n(p.cl_sessions), 'col_cl_sessions'],
      ['Friction', p.cl_friction !== null && p.cl_friction !== undefined && p.cl_friction !== '' ? E(Number(p.cl_friction).toFixed(1)) : '', 'col_cl_friction'],
      ['Scroll Depth', p.cl_scroll !== null && p.cl_scroll !== undefined && p.cl_scroll !== '' ? E(p.cl_scroll + '%') : ''], ['Engagement Time', p.cl_engage ? E(p.cl_engage + ' s') : ''],
      ['AI Citations', n(p.cl_cited)], ['AI Bot Requests', n(p.cl_aibot)], ['Server Log', logLine(url)]]);
  }
  if (t === 'search') return searchTab(url, p);
  if (t === 'findings') return flagsTab(url);
  if (t === 'serp') {
    var tl = p.title ? String(p.title).length : 0, dl = p.description ? String(p.description).length : 0;
    return '<div class="serp"><div class="su" translate="no">' + E(url) + '</div><div class="st">' + (p.title ? pageText(p.title) : E('No title')) + '</div><div class="sd">' + (p.description ? pageText(p.description) : E('No meta description')) + '</div>' +
      K.tag('Title: ' + K.count(tl, 'character'), tl < 30 || tl > 60 ? 'warn' : 'good') + ' ' + K.tag('Description: ' + K.count(dl, 'character'), dl < 70 || dl > 155 ? 'warn' : 'good') + '</div>';
  }
  return storedTab(t, url, p);
}
function searchTab(url, p) {
  var d = App.data || {}, h = '';
  var days = d.gsc && d.gsc.days ? ', Last ' + d.gsc.days + ' Days' : '';
  if (d.gsc) {
    h += '<h3>Google Search</h3><p class="knote">' + E('Google Search Console' + days) + '</p>';
    h += p.impressions ? kv([['Clicks', n(p.clicks || 0)], ['Impressions', n(p.impressions)], ['CTR', E((p.ctr * 100).toFixed(1) + '%')],
      ['Position', p.g_pos !== null && p.g_pos !== undefined ? E(Number(p.g_pos).toFixed(1)) : ''], ['Queries', p.g_queries ? n(p.g_queries) : 'None Listed']])
      : kv([['Impressions', 'No impressions for this URL in the period']]);
    var q = p.g_q || [];
    if (q.length) {
      h += '<table class="kv qtab"><tr><th>Query</th><th>Clicks</th><th>Impressions</th><th>Position</th></tr>' + q.map(function (r) {
        return '<tr><td>' + E(r[0]) + '</td><td class="num">' + n(r[1]) + '</td><td class="num">' + n(r[2]) + '</td><td class="num">' + E(Number(r[3]).toFixed(1)) + '</td></tr>';
      }).join('') + '</table>';
      if (p.g_queries > q.length) h += '<p class="knote">' + E('The ' + q.length + ' searches with the most clicks, of ' + K.count(p.g_queries, 'search', 'searches') + '.') + '</p>';
    }
  }
  if (d.gsc_inspected) {
    h += '<h3>Google Index</h3><p class="knote">URL Inspection</p>';
    h += p.g_verdict ? kv([['Status', E(p.g_verdict)], ['Google Canonical', p.g_canonical ? (p.g_canonical === url ? 'Same as URL' : urlLink(p.g_canonical)) : ''],
      ['Declared Canonical', p.canonical ? (p.canonical === url ? 'Self' : urlLink(p.canonical)) : 'None'], ['Last Googlebot Crawl', E(p.g_lastcrawl ? K.dt(p.g_lastcrawl) : '')]])
      : kv([['Status', E('Not among the ' + K.count(d.gsc_inspected, 'URL') + ' inspected in this crawl')]]);
  }
  if (d.ga4) {
    h += '<h3>Google Analytics</h3><p class="knote">Google Analytics 4, the crawl\'s period</p>';
    h += p.ga_sessions || p.ga_views ? kv([['Organic Sessions', n(p.ga_sessions || 0)], ['Engagement Rate', p.ga_engrate !== undefined && p.ga_engrate !== null ? E(p.ga_engrate + '%') : 'None'],
      ['Key Events', n(p.ga_keyev || 0)], ['AI-Referred Sessions', n(p.ga_ai || 0)], ['Views (GA4)', p.ga_views ? n(p.ga_views) : 'None']])
      : kv([['Organic Sessions', 'No session or view for this URL']]);
  }
  if (d.clarity && (d.clarity.pages || d.clarity.cited || d.clarity.bots)) {
    h += '<h3>Visitors</h3><p class="knote">Microsoft Clarity, Last 28 Days</p>';
    h += p.cl_sessions ? kv([['Visits', n(p.cl_sessions)], ['Friction', E(p.cl_friction)], ['Scroll Depth', p.cl_scroll ? E(p.cl_scroll + '%') : ''], ['Engagement Time', p.cl_engage ? E(p.cl_engage + ' s') : ''],
      ['AI Citations', n(p.cl_cited)], ['AI Bot Requests', n(p.cl_aibot)]]) : kv([['Visits', 'No visit for this URL']]);
  }
  h += '<h3>This Crawl</h3><p class="knote">' + E(d.fetched_on ? (K.dt(d.fetched_on) || String(d.fetched_on)) : '') + '</p>' + kv([['Status Code', K.code(p.status)], ['Indexability', E(p.indexability)],
    ['Title', E(p.title || 'No Title')], ['Internal Inlinks', n(p.inlinks)], ['Flags', '<a href="#" data-dtab="findings">' + n((App.findingsByUrl[url] || []).length) + '</a>']]);
  return h;
}
// A pane table with its presets, search and note.
function paneTable(kind, keys, rows, o) {
  var presets = o.presets || [['all', 'All']];
  var pre = presets.filter(function (p) { return p[0] === App.dgrid.preset; })[0] ? App.dgrid.preset : 'all';
  var test = o.test && pre !== 'all' ? function (r) { return o.test(pre, r); } : null;
  var list = test ? rows.filter(test) : rows;
  var q = String(App.dgrid.q || '').toLowerCase();
  if (q) list = list.filter(function (r) { return keys.some(function (k) { var v = r[k]; return v !== null && v !== undefined && String(v).toLowerCase().indexOf(q) >= 0; }); });
  var gid = 'insp:' + kind;
  if (K.mod('VekraGrid') && VekraGrid.apply) list = VekraGrid.apply(gid, list);
  var note = list.length === rows.length ? (o.note || K.count(rows.length, o.unit[0], o.unit[1])) : n(list.length) + ' / ' + K.count(rows.length, o.unit[0], o.unit[1]);
  var bar = '<div class="dbar"><select data-dpreset aria-label="Filter">' + presets.map(function (p) { return '<option value="' + E(p[0]) + '"' + (p[0] === pre ? ' selected' : '') + '>' + E(p[1]) + '</option>'; }).join('') +
    '</select><input type="search" data-dq value="' + E(App.dgrid.q || '') + '" placeholder="Search" spellcheck="false"><span class="dnote">' + E(note) + '</span>' +
    (rows.length ? '<button type="button" class="btn" data-gcsv="' + E(kind) + '">Export CSV</button>' : '') + '</div>';
  App.dgrid.file = o.unit[1] + '-' + urlSlug(App.sel && App.sel.key);
  return bar + table(keys, list.map(function (r, i) { r._i = i; return r; }), kind, { id: gid, none: o.none, labels: o.labels });
}
function urlSlug(url) {
  var s = String(url || '').replace(/^[a-z]+:\/\//i, '').replace(/[^A-Za-z0-9]+/g, '-').replace(/^-+|-+$/g, '').slice(0, 60).replace(/-+$/, '');
  return s || 'home';
}
function flagsTab(url) {
  var rows = (App.findingsByUrl[url] || []).map(function (f) {
    var is = App.issues.filter(function (i) { return i.check_id === f.check_id; })[0];
    var ai = !!(is && is.guess);
    return { fl_sev: f.severity, ai: ai, fl_check: shortTitle(checkTitle(f.check_id)), evidence: f.evidence, ck_id: f.check_id, check_id: f.check_id, url: url };
  });
  rows.sort(function (a, b) { return (a.ai ? 1 : 0) - (b.ai ? 1 : 0) || (a.fl_sev === 'fail' ? 0 : 1) - (b.fl_sev === 'fail' ? 0 : 1); });
  return paneTable('iflag', ['fl_sev', 'fl_check', 'evidence', 'ck_id'], rows, {
    presets: [['all', 'All'], ['fix', 'Must Fix'], ['rev', 'Review']], unit: ['flag', 'flags'], none: 'No flags on this URL',
    test: function (p, r) { return p === 'fix' ? r.fl_sev === 'fail' && !r.ai : !r.ai && r.fl_sev !== 'fail'; },
  });
}
function pageOf(url) {
  var key = App.run + ' ' + url;
  if (!App.pageCache[key]) {
    App.pageCache[key] = { pending: true };
    var p = engine && engine.page ? engine.page(App.run, url) : Promise.reject('the desktop program is not available');
    Promise.resolve(p).then(function (ans) {
      App.pageCache[key] = ans && typeof ans === 'object' ? ans : { error: 'no stored page' };
    }, function (err) {
      App.pageCache[key] = { error: lastLine(err) };
    }).then(function () {
      if (App.sel && App.sel.key === url && App.sel.kind === 'url') drawDetail();
    });
  }
  return App.pageCache[key];
}
var BUSY = { inlinks: 'inlinks', outlinks: 'outlinks', headers: 'Reading the HTTP headers stored for this URL…', source: 'Reading the HTML stored for this URL…',
  images: 'Reading the stored HTML for the images of this URL…', schema: 'Reading the stored HTML for the structured data of this URL…' };
function storedTab(t, url, p) {
  var st = pageOf(url);
  if (st.pending) {
    var text = BUSY[t];
    if (t === 'inlinks' || t === 'outlinks') {
      var c = Number(p[t]);
      text = c ? 'Reading ' + K.count(c, t.slice(0, -1)) + ' stored for this URL…' : 'Reading the ' + t + ' stored for this URL…';
    }
    return K.busy(text);
  }
  if (st.error) return K.error({ title: 'Reading This URL Failed', text: lastLine(st.error) });
  if (t === 'inlinks' || t === 'outlinks') return linksTab(t, url, st);
  if (t === 'headers') return headersTab(st);
  if (t === 'source') return sourceTab(url, st);
  if (t === 'images') return imagesTab(url, st);
  if (t === 'schema') return schemaTab(url, st);
  return '';
}
function fetchedWhen(st) {
  var date = (st.headers || []).filter(function (h) { return String(h[0]).toLowerCase() === 'date'; })[0];
  if (date && !isNaN(Date.parse(date[1]))) return K.dt(new Date(date[1]));
  var meta = crawlMeta();
  return meta && meta.started_at ? 'in the crawl of ' + K.dt(meta.started_at) : 'in this crawl';
}
function linksTab(t, url, st) {
  var inl = t === 'inlinks';
  var own = hostNoWww(url);
  var list = (st[t] || []).map(function (l) {
    return { url: l.url, status: l.status, lk_scope: hostNoWww(l.url) === own ? 'Internal' : 'External', lk_kind: l.el, lk_pos: l.pos, lk_path: l.path,
      lk_follow: /nofollow/i.test(String(l.rel || '')) ? 'Nofollow' : 'Follow', lk_anchor: l.anchor || l.alt || '' };
  });
  var total = Number(st[t + '_total']) || list.length;
  var distinct = {};
  list.forEach(function (r) { distinct[r.url] = 1; });
  var ni = list.filter(function (r) { return r.lk_scope === 'Internal'; }).length;
  var note = inl ? K.count(total, 'inlink') + ' from ' + K.count(Object.keys(distinct).length, 'URL')
    : K.count(total, 'outlink') + ' to ' + K.count(Object.keys(distinct).length, 'URL') + ' (' + ni + ' internal, ' + (list.length - ni) + ' external)';
  if (list.length < total) note += '. Showing the first ' + n(list.length) + '.';
  return paneTable(inl ? 'inl' : 'outl', ['url', 'lk_anchor', 'lk_pos', 'lk_kind', 'lk_scope', 'lk_follow', 'status', 'lk_path'], list, {
    presets: [['all', 'All'], ['Internal', 'Internal'], ['External', 'External'], ['Follow', 'Follow'], ['Nofollow', 'Nofollow']],
    test: function (p, r) { return r.lk_scope === p || r.lk_follow === p; }, unit: inl ? ['inlink', 'inlinks'] : ['outlink', 'outlinks'], note: note,
    none: inl ? 'No inlinks to this URL' : 'No outlinks on this URL', labels: { url: inl ? 'From' : 'To' },
  });
}
function headersTab(st) {
  var hs = st.headers || [];
  if (!hs.length) return K.empty({ title: 'No HTTP Headers Stored', text: 'An import or an older crawl keeps none for this URL.' });
  return '<div class="dbar"><span class="dnote">' + E(K.count(hs.length, 'response header') + ' as the server sent them, fetched ' + fetchedWhen(st)) + '</span>' +
    '<button type="button" class="btn" data-dcopyheaders>Copy</button></div><table class="kv">' +
    hs.map(function (h) { return '<tr><th>' + E(h[0]) + '</th><td>' + E(h[1]) + '</td></tr>'; }).join('') + '</table>';
}
var SOURCE_MAX = 400000, FIND_MAX = 2000;
function sourceTab(url, st) {
  var raw = st.source || '', ren = st.rendered || '';
  if (!raw && !ren) return K.empty({ title: 'No Source Stored', text: 'An import keeps no HTML, and only HTML responses are stored.' });
  var src = App.dgrid.src === 'rendered' && ren ? 'rendered' : raw ? 'raw' : 'rendered';
  var text = src === 'rendered' ? ren : raw;
  var d = App.data || {};
  var failed = (App.findingsByUrl[url] || []).some(function (f) { return f.check_id === 'PE-083'; });
  var note = (raw ? 'Raw HTML as fetched ' + fetchedWhen(st) : 'Raw HTML: not stored') + ' · ' +
    (ren ? 'Rendered HTML: stored' : d.rendering && d.rendering.on ? 'Rendered HTML: not stored' + (failed ? ', rendering failed' : '') : 'Rendered HTML: rendering off for this crawl');
  var shown = text.slice(0, SOURCE_MAX);
  var sw = raw && ren ? '<span class="kseg"><button type="button" data-dsrc="raw"' + (src === 'raw' ? ' class="on"' : '') + '>Raw HTML</button><button type="button" data-dsrc="rendered"' +
    (src === 'rendered' ? ' class="on"' : '') + '>Rendered HTML</button></span>' : '<span>' + (src === 'raw' ? 'Raw HTML' : 'Rendered HTML') + '</span>';
  // The source stays text: it is escaped and never parsed into this page.
  return '<p class="knote">' + E(note) + '</p><div class="dbar">' + sw + '<input type="search" data-dfind value="' + E(App.dgrid.find || '') + '" placeholder="Find in source" spellcheck="false">' +
    '<span class="dcount" data-dcount></span><button type="button" class="btn" data-dfprev aria-label="Previous">‹</button><button type="button" class="btn" data-dfnext aria-label="Next">›</button>' +
    '<span class="dnote">' + E(K.count(text.length, 'character')) + '</span><button type="button" class="btn" data-dcopysrc>Copy</button></div>' +
    (text.length > SOURCE_MAX ? '<p class="knote">' + E('Showing the first ' + n(SOURCE_MAX) + ' characters. Copy takes them all.') + '</p>' : '') +
    '<pre class="dsrc" data-dsrcview>' + E(shown) + '</pre>';
}
// Matches of a find in the shown source: start offsets, at most FIND_MAX.
function findAll(text, q) {
  var out = [];
  if (!q) return out;
  var hay = String(text).slice(0, SOURCE_MAX).toLowerCase(), needle = String(q).toLowerCase();
  for (var at = hay.indexOf(needle); at >= 0 && out.length < FIND_MAX; at = hay.indexOf(needle, at + needle.length)) out.push(at);
  return out;
}
// A stored page as a document to read, never to run: parsed without a
// browsing context (no script runs, nothing loads), and without a single
// event handler. The page's start tags are read as the HTML tokenizer reads
// them (quoted values whole, whatever ">" they hold; the text of script,
// style and the other raw-text elements left alone), and only attribute
// names that begin with "on" are renamed, so attribute values show as the
// page wrote them. The names go before the parse, since the parser would
// already refuse each handler under this page's policy; any the parser
// still made are taken off after it.
var RAW_TEXT = { script: 1, style: 1, textarea: 1, title: 1, xmp: 1, iframe: 1, noembed: 1, noframes: 1, noscript: 1, plaintext: 1 };
var TAG_RE = /<([a-zA-Z][^\t\n\f\r \/>]*)/y, SPACE_RE = /[\t\n\f\r \/]*/y, NAME_RE = /[^\t\n\f\r \/>][^\t\n\f\r \/>=]*/y,
  EQ_RE = /[\t\n\f\r ]*=[\t\n\f\r ]*/y, VALUE_RE = /"[^"]*"?|'[^']*'?|[^\t\n\f\r >]*/y;
function sticky(re, s, at) { re.lastIndex = at; var m = re.exec(s); return m ? m[0] : null; }
function quietHandlers(html) {
  var s = String(html), n = s.length, out = [], i = 0;
  while (i < n) {
    var lt = s.indexOf('<', i);
    if (lt < 0) { out.push(s.slice(i)); break; }
    out.push(s.slice(i, lt));
    i = lt;
    if (s.startsWith('<!--', i)) { var close = s.indexOf('-->', i + 4); close = close < 0 ? n : close + 3; out.push(s.slice(i, close)); i = close; continue; }
    TAG_RE.lastIndex = i;
    var tag = TAG_RE.exec(s);
    if (!tag) { out.push('<'); i++; continue; }
    out.push(tag[0]);
    i = TAG_RE.lastIndex;
    while (i < n) {
      var space = sticky(SPACE_RE, s, i);
      out.push(space);
      i += space.length;
      if (i >= n) break;
      if (s[i] === '>') { out.push('>'); i++; break; }
      var name = sticky(NAME_RE, s, i);
      out.push(/^on/i.test(name) ? 'data-inert-' + name : name);
      i += name.length;
      var eq = sticky(EQ_RE, s, i);
      if (eq === null) continue;
      out.push(eq);
      i += eq.length;
      var value = sticky(VALUE_RE, s, i);
      out.push(value);
      i += value.length;
    }
    var el = tag[1].toLowerCase();
    if (RAW_TEXT[el]) {
      if (el === 'plaintext') { out.push(s.slice(i)); break; }
      var endRe = new RegExp('</' + el + '[\\t\\n\\f\\r />]', 'ig');
      endRe.lastIndex = i;
      var end = endRe.exec(s);
      var upTo = end ? end.index : n;
      out.push(s.slice(i, upTo));
      i = upTo;
    }
  }
  return out.join('');
}
function inertDoc(html) {
  if (!html || typeof DOMParser === 'undefined') return null;
  var doc;
  try { doc = new DOMParser().parseFromString(quietHandlers(html), 'text/html'); } catch (e) { return null; }
  Array.prototype.forEach.call(doc.querySelectorAll('*'), function (el) {
    Array.prototype.slice.call(el.attributes).forEach(function (a) { if (/^on/i.test(a.name)) el.removeAttribute(a.name); });
  });
  return doc;
}
function imagesTab(url, st) {
  var doc = inertDoc(st.rendered || st.source);
  if (!doc) return K.empty({ title: 'No HTML Stored', text: 'This view reads the HTML the crawl stored for this URL.' });
  var rows = Array.prototype.map.call(doc.querySelectorAll('img'), function (img) {
    var src = img.getAttribute('src') || '';
    var abs = src;
    try { abs = new URL(src, url).href; } catch (e) { abs = src; }
    var file = abs;
    try { var parts = new URL(abs).pathname.replace(/\/+$/, '').split('/'); var last = parts[parts.length - 1]; if (last) file = decodeURIComponent(last); } catch (e) { file = abs; }
    var alt = img.getAttribute('alt');
    var row = App.byUrl[abs] || {};
    var w = img.getAttribute('width'), h = img.getAttribute('height');
    return { url: abs, im_file: file, status: row.status, size: row.size, im_alt: alt && alt.trim() ? alt : '', alt_state: alt === null ? 'missing' : !alt.trim() ? 'empty' : 'text',
      im_size: w && h ? w + ' × ' + h : '', im_load: img.getAttribute('loading') || '' };
  });
  return paneTable('iimg', ['im_file', 'status', 'size', 'im_alt', 'im_size', 'im_load'], rows, {
    presets: [['all', 'All'], ['missing', 'Missing Alt Text'], ['empty', 'Empty Alt Text (Decorative)']], test: function (p, r) { return r.alt_state === p; },
    unit: ['image', 'images'], none: 'No images on this URL',
  });
}
function typeName(t) { var s = String(t); var m = /[^/#:]+$/.exec(s); return m ? m[0] : s; }
function ldTypes(v, out) {
  if (Array.isArray(v)) { v.forEach(function (x) { ldTypes(x, out); }); return; }
  if (!v || typeof v !== 'object') return;
  var t = v['@type'];
  (Array.isArray(t) ? t : [t]).forEach(function (x) { if (typeof x === 'string' && out.indexOf(typeName(x)) < 0) out.push(typeName(x)); });
  if (v['@graph']) ldTypes(v['@graph'], out);
}
function schemaTab(url, st) {
  var doc = inertDoc(st.rendered || st.source);
  if (!doc) return K.empty({ title: 'No HTML Stored', text: 'This view reads the HTML the crawl stored for this URL.' });
  var types = {}, order = [];
  var addType = function (name, fmt) { if (!types[name]) { types[name] = { formats: [], errors: [], warnings: [] }; order.push(name); } if (types[name].formats.indexOf(fmt) < 0) types[name].formats.push(fmt); };
  var blocks = Array.prototype.map.call(doc.querySelectorAll('script[type="application/ld+json"]'), function (s) {
    var text = String(s.textContent || '').trim().replace(/^<!--/, '').replace(/-->$/, '').trim();
    var b = { text: text, types: [], ok: false };
    try { var v = JSON.parse(text); b.ok = true; b.value = v; ldTypes(v, b.types); } catch (e) { b.ok = false; }
    b.types.forEach(function (t) { addType(t, 'JSON-LD'); });
    return b;
  });
  Array.prototype.forEach.call(doc.querySelectorAll('[itemscope][itemtype]:not([itemprop])'), function (el) {
    String(el.getAttribute('itemtype')).split(/\s+/).filter(Boolean).forEach(function (t) { addType(typeName(t), 'Microdata'); });
  });
  Array.prototype.forEach.call(doc.querySelectorAll('[typeof]'), function (el) {
    if (el.parentElement && el.parentElement.closest('[typeof]')) return;
    String(el.getAttribute('typeof')).split(/\s+/).filter(Boolean).forEach(function (t) { addType(typeName(t), 'RDFa'); });
  });
  if (!order.length && !blocks.length) return K.empty({ title: 'No Structured Data on This URL', text: 'No JSON-LD, microdata or RDFa in the HTML this crawl stored.' });
  var sd = App.issues.filter(function (i) {
    if (i.guess) return false;
    var topic = K.mod('VekraShell') && VekraShell.topicOf ? VekraShell.topicOf(checkOf(i.check_id) || i) : null;
    return topic ? topic === 'structured' : /^RI-/.test(i.check_id);
  });
  var ids = {};
  sd.forEach(function (i) { ids[i.check_id] = 1; });
  var ran = sd.some(function (i) { return ['found', 'clean', 'partial'].indexOf(i.state) >= 0; });
  (App.findingsByUrl[url] || []).filter(function (f) { return ids[f.check_id]; }).forEach(function (f) {
    String(evClean(f.evidence)).split('; ').forEach(function (part) {
      var target = null;
      order.forEach(function (t) { if (!target && new RegExp('^(?:(?:the|a|an) )?' + t.replace(/[.*+?^${}()|[\]\\]/g, '\\$&') + '\\b', 'i').test(part)) target = t; });
      if (!target) {
        var m = /^([A-Z][A-Za-z]+) (?:lacks|could add|name)\b/.exec(part);
        if (m) { target = m[1]; addType(target, 'Nested'); }
      }
      if (!target) { target = 'Whole Page'; addType(target, 'Flags That Name No @type'); }
      types[target][f.severity === 'fail' ? 'errors' : 'warnings'].push({ part: part, id: f.check_id });
    });
  });
  var rows = order.map(function (t) {
    var x = types[t];
    var verdict = x.errors.length || x.warnings.length ? (x.errors.length ? K.tag(K.count(x.errors.length, 'Error'), 'bad') + ' ' : '') + (x.warnings.length ? K.tag(K.count(x.warnings.length, 'Warning'), 'warn') : '')
      : ran ? K.tag('Valid', 'good') : '<span class="ktag" title="The Structured Data checks did not run on this crawl">Not Checked</span>';
    var items = x.errors.concat(x.warnings).map(function (it) {
      return '<li>' + E(it.part) + ' · <button type="button" class="btn klink" data-dopencheck="' + E(it.id) + '">' + E(shortTitle(checkTitle(it.id))) + ' ›</button>' + K.checkLink(it.id, { inline: true }) + '</li>';
    }).join('');
    return '<div class="sdrow"><b>' + E(t) + '</b> <span class="kmuted">' + E(x.formats.join(', ')) + '</span> ' + verdict + (items ? '<ul>' + items + '</ul>' : '') + '</div>';
  }).join('');
  var named = order.filter(function (t) { return t !== 'Whole Page'; }).length;
  var note = K.count(named, 'type') + ' · ' + K.count(blocks.length, 'JSON-LD block') + (ran ? '. Verdicts from the Structured Data flags of this crawl.' : '. The Structured Data checks did not run on this crawl.');
  var raw = blocks.length ? '<div class="kfoldbox folded"><button type="button" data-kfold="insp-sdraw" aria-expanded="false">Raw JSON-LD <span>' + E(K.count(blocks.length, 'block')) + '</span></button><div class="kfoldbody">' +
    blocks.map(function (b) {
      return '<p>' + E(b.ok ? b.types.join(', ') : 'Not Valid JSON') + '</p><pre class="dsrc">' + E(b.ok ? JSON.stringify(b.value, null, 2) : b.text) + '</pre>';
    }).join('') + '<button type="button" class="btn" data-dcopyld>Copy</button></div></div>' : '';
  return '<p class="knote">' + E(note) + '</p>' + (blocks.length && !named ? '<p class="knote">No @type in the JSON-LD: see the raw JSON-LD.</p>' : '') + rows + raw;
}
// The pages whose field is the same as this URL's, among the indexable HTML pages.
function sharingDialog(field, url) {
  var me = App.byUrl[url] || { url: url };
  var value = String(me[field] || '').trim().toLowerCase();
  var rows = ((App.data && App.data.pages) || []).filter(function (p) {
    return p.url === url || (p.indexability === 'Indexable' && isHTML(p) && value && String(p[field] || '').trim().toLowerCase() === value);
  });
  var lang = function (p) {
    if (p.html_lang) return p.html_lang;
    if (p.lang) return p.lang;
    var m = /^https?:\/\/[^/]+\/([a-z]{2}(?:-[a-z]{2})?)\//i.exec(p.url || '');
    return m ? m[1] : '';
  };
  var name = { title: 'Title', h1: 'H1', description: 'Meta Description' }[field];
  var others = rows.filter(function (p) { return p.url !== url; }).length + 1;
  var box = K.dialog({ title: 'Pages Sharing This ' + name, wide: true,
    body: '<p>' + E((me[field] || '') + ' on ' + K.count(others, 'indexable page') + '. Each needs its own; on language versions, the translated one.') + '</p><table class="ktbl"><thead><tr><th>URL</th><th>Language</th><th>Title</th><th>H1</th></tr></thead><tbody>' +
      rows.map(function (p) {
        return '<tr><td><a href="#" data-share-url="' + E(p.url) + '">' + E(K.short(p.url)) + '</a>' + (p.url === url ? ' ' + K.tag('This Page') : '') + '</td><td>' + E(lang(p)) + '</td><td>' + E(p.title || '') + '</td><td>' + E(p.h1 || '') + '</td></tr>';
      }).join('') + '</tbody></table>',
    actions: '<button type="button" class="btn" data-kclose>Close</button>' });
  box.el.addEventListener('click', function (ev) {
    var a = ev.target.closest('[data-share-url]');
    if (!a) return;
    ev.preventDefault();
    box.close();
    inspectUrl(a.getAttribute('data-share-url'), true);
  });
  return box;
}
function copyText(text, toast) { K.copy(text); K.toast(toast); }
function wireDetail(d) {
  if (d._dw) return;
  d._dw = true;
  var findTimer = null;
  d.addEventListener('click', function (ev) {
    var t = ev.target;
    var tb = t.closest('[data-dtab]');
    if (tb) { ev.preventDefault(); App.dtab = tb.getAttribute('data-dtab'); App.dgrid.preset = 'all'; App.dgrid.q = ''; drawDetail(); return; }
    if (t.closest('[data-dback]')) { var e = App.dstack.pop(); if (e) { App.sel = e.sel; App.dtab = e.tab; } drawDetail(); return; }
    if (t.closest('[data-dclose]')) { closeDetail(); return; }
    if (t.closest('[data-ddock]')) {
      App.dock = App.dock === 'bottom' ? 'right' : 'bottom';
      document.documentElement.setAttribute('data-dock', App.dock);
      try { window.localStorage.setItem('vekra-inspector-dock', App.dock); } catch (err) { /* this page only */ }
      drawDetail(); return;
    }
    var url = App.sel && App.sel.key;
    if (t.closest('[data-dcopy]')) { copyText(url, 'Copied: ' + url); return; }
    if (t.closest('[data-dopen]')) { var h = webHref(url); if (h) engine.openUrl(h).catch(function () { /* ignored */ }); return; }
    var st = App.sel ? App.pageCache[App.run + ' ' + url] || {} : {};
    if (t.closest('[data-dcopyheaders]')) { copyText((st.headers || []).map(function (x) { return x[0] + ': ' + x[1]; }).join('\n'), 'Copied ' + K.count((st.headers || []).length, 'HTTP header')); return; }
    if (t.closest('[data-dcopysrc]')) { var s = App.dgrid.src === 'rendered' && st.rendered ? st.rendered : st.source || st.rendered || ''; copyText(s, 'Copied ' + K.count(s.length, 'character')); return; }
    var srcb = t.closest('[data-dsrc]');
    if (srcb) { App.dgrid.src = srcb.getAttribute('data-dsrc'); drawDetail(); return; }
    if (t.closest('[data-dfnext]')) { findMove(d, 1); return; }
    if (t.closest('[data-dfprev]')) { findMove(d, -1); return; }
    var oc = t.closest('[data-dopencheck]');
    if (oc) { openCheck(oc.getAttribute('data-dopencheck')); return; }
    var jump = t.closest('[data-jump]');
    if (jump) { inspectUrl(jump.getAttribute('data-jurl'), true); App.dtab = jump.getAttribute('data-jump'); if (jump.hasAttribute('data-jq')) App.dgrid.q = jump.getAttribute('data-jq'); if (jump.hasAttribute('data-jfind')) App.dgrid.find = jump.getAttribute('data-jfind'); drawDetail(); return; }
    var share = t.closest('[data-share]');
    if (share) { sharingDialog(share.getAttribute('data-share'), share.getAttribute('data-jurl')); return; }
    var ku = t.closest('[data-kurl]');
    if (ku) { ev.preventDefault(); ev.stopPropagation(); inspectUrl(ku.getAttribute('data-kurl'), true); return; }
    if (t.closest('a, button, select, input, .kinfo')) return;
    var tr = t.closest('tr.r');
    var table = tr && tr.closest('table[data-kind]');
    if (!table) return;
    var kind = table.getAttribute('data-kind');
    var row = ((App.shown || {})[kind] || [])[Number(tr.getAttribute('data-i'))];
    if (!row) return;
    if (kind === 'iflag') openCheck(row.check_id);
    else if (row.url && webHref(row.url)) inspectUrl(row.url, true);
  }, true);
  d.addEventListener('change', function (ev) {
    var p = ev.target.closest('[data-dpreset]');
    if (p) { App.dgrid.preset = p.value; drawDetail(); }
  });
  d.addEventListener('input', function (ev) {
    var q = ev.target.closest('[data-dq]');
    if (q) {
      App.dgrid.q = q.value;
      var pos = q.selectionStart;
      drawDetail();
      var again = d.querySelector('[data-dq]');
      if (again) { again.focus(); try { again.setSelectionRange(pos, pos); } catch (e) { /* not a text field */ } }
      return;
    }
    var f = ev.target.closest('[data-dfind]');
    if (f) {
      App.dgrid.find = f.value;
      clearTimeout(findTimer);
      findTimer = setTimeout(function () { findRun(d); }, 150);
    }
  });
  d.addEventListener('keydown', function (ev) {
    if (ev.key === 'Enter' && ev.target.closest('[data-dfind]')) { ev.preventDefault(); findMove(d, ev.shiftKey ? -1 : 1); }
  });
}
// Find in the source view: marks up to FIND_MAX matches in the shown text.
function findRun(d) {
  var pre = d.querySelector('[data-dsrcview]'), cnt = d.querySelector('[data-dcount]');
  if (!pre) return;
  var url = App.sel && App.sel.key, st = App.pageCache[App.run + ' ' + url] || {};
  var text = (App.dgrid.src === 'rendered' && st.rendered ? st.rendered : st.source || st.rendered || '').slice(0, SOURCE_MAX);
  var q = App.dgrid.find || '';
  var hits = findAll(text, q);
  d._find = { hits: hits, at: 0 };
  if (!q) { pre.textContent = text; if (cnt) cnt.textContent = ''; return; }
  var h = '', last = 0;
  hits.forEach(function (at, i) { h += E(text.slice(last, at)) + '<mark data-m="' + i + '">' + E(text.slice(at, at + q.length)) + '</mark>'; last = at + q.length; });
  pre.innerHTML = h + E(text.slice(last));
  if (cnt) cnt.textContent = hits.length ? '1 / ' + hits.length + (hits.length >= FIND_MAX ? '+' : '') : 'No Matches';
  findShow(d);
}
function findMove(d, step) {
  var f = d._find;
  if (!f || !f.hits.length) return;
  f.at = (f.at + step + f.hits.length) % f.hits.length;
  var cnt = d.querySelector('[data-dcount]');
  if (cnt) cnt.textContent = (f.at + 1) + ' / ' + f.hits.length + (f.hits.length >= FIND_MAX ? '+' : '');
  findShow(d);
}
function findShow(d) {
  var marks = d.querySelectorAll('mark[data-m]');
  for (var i = 0; i < marks.length; i++) marks[i].classList.toggle('on', i === d._find.at);
  if (marks[d._find.at] && marks[d._find.at].scrollIntoView) marks[d._find.at].scrollIntoView({ block: 'center' });
}
function openCheck(id) {
  if (K.mod('VekraShell') && VekraShell.open) VekraShell.open(id);
  else { App.tab = 'issues'; App.issue = id; drawAll(); }
}

// ---- AI Bots and Server Log tabs
var SIM_TEXT = 'Simulation: 20 URLs requested from this computer as a standard browser and with the user agents of 8 AI bots, at 3 URL/s. Each request carries the X-Vekra-Simulation header, so server logs identify Vekra. The real bots crawl from their own networks; log file analysis shows what they actually received.';
function busyNow() { return !!(App.busy || anyCrawl()); }
function runBotView() {
  var meta = crawlMeta() || {};
  run('botview', 'Checking AI agent access for ' + (meta.host || ''), function (lines) { return engine.botView(App.run, 20, lines); });
}
function botsView() {
  var bv = App.data && App.data.bot_view;
  var btn = '<button type="button" class="btn go" data-botrun' + (busyNow() ? ' disabled' : '') + '>' + (bv ? 'Run Again' : 'Run AI Bot Test') + '</button>';
  if (!bv) return K.empty({ title: 'No AI Bot Test Yet', text: 'What ChatGPT, Claude, Perplexity and Meta receive from this site.', action: btn + info(SIM_TEXT, 'AI Bot Test') });
  var agents = (bv.agents || []).map(function (a) {
    var other = Object.keys(a.labels || {}).filter(function (l) { return l !== 'Full page'; }).map(function (l) {
      return (l === 'Refused' ? 'Blocked' : l === 'Stopped at a bot check' ? 'Bot check' : l) + ': ' + a.labels[l];
    }).join(', ');
    return { name: a.name, user_agent: a.user_agent, assistant: a.assistant, role: a.role, gets: [a.gets_page, a.sampled],
      robots_ok: a.robots_allowed === undefined || a.robots_allowed === null ? 'robots.txt not readable' : [a.robots_allowed, a.robots_of], other: other };
  }).concat((bv.robots_only || []).map(function (r) {
    return { name: r.name, role: r.what, robots_ok: r.robots_allowed === undefined || r.robots_allowed === null ? 'robots.txt not readable' : [r.robots_allowed, r.robots_of] };
  }));
  var head = '<div class="gcheck">' + E('Simulated ' + K.dt(bv.checked_on) + ' on ' + K.count((bv.pages || []).length, 'URL')) + info(SIM_TEXT + ' ' + (bv.how || ''), 'AI Bot Test') + ' ' + btn + '</div>';
  var names = (bv.agents || []).map(function (a) { return a.name; });
  names.forEach(function (nm) {
    var k = 'a:' + nm;
    if (COL[k]) return;
    COL[k] = { l: nm, sv: function (r) { var c = (r._cells || {})[nm]; return c ? Number(c.words) || 0 : null; },
      f: function (r) {
        var c = (r._cells || {})[nm];
        if (!c) return '';
        var bad = ['Different page', 'Refused', 'Stopped at a bot check', 'No response', 'Error page'].indexOf(c.label) >= 0;
        var cls = bad ? 'kc4' : c.label === 'Redirected' ? 'kc3' : '';
        return '<span title="' + E((c.label || '') + ', status code ' + c.status + ', ' + (c.agree || 0) + ' requests') + '">' + K.code(c.status) + ' <span class="' + cls + '">' + E(K.count(c.words || 0, 'word')) + '</span></span>';
      },
      csv: function (r) { var c = (r._cells || {})[nm]; return c ? c.status + ' · ' + (c.words || 0) + ' words' : ''; } };
  });
  var resp = (bv.pages || []).map(function (p) { return { url: p.url, visitor: p.visitor ? p.visitor.words : null, _cells: p.cells || {} }; })
    .sort(function (a, b) { return (Number(b.visitor) || 0) - (Number(a.visitor) || 0); });
  App.botQ = App.botQ || { ag: '', ur: '' };
  var agentRows = gridRows('ai:agents:agent', agents, App.botQ.ag, ['name', 'user_agent', 'assistant', 'role', 'other']);
  var respRows = gridRows('ai:resp:url', resp, App.botQ.ur, ['url']);
  return head +
    toolFold('ai-agents', 'User Agents', K.count(agents.length, 'user agent'),
      toolBar({ id: 'ai:agents:agent', kind: 'agent', title: 'User Agents', file: 'ai-user-agents', rows: agentRows, all: agents.length, unit: ['user agent', 'user agents'],
        q: App.botQ.ag, setQ: function (v) { App.botQ.ag = v; } }) +
      table(['name', 'assistant', 'gets', 'robots_ok', 'other'], agentRows, 'agent', { id: 'ai:agents:agent', none: 'No user agents match' })) +
    toolFold('ai-resp', 'Response by User Agent', K.count(resp.length, 'URL'),
      toolBar({ id: 'ai:resp:url', kind: 'url', title: 'Response by User Agent', file: 'ai-response-by-user-agent', rows: respRows, all: resp.length, unit: ['URL', 'URLs'],
        q: App.botQ.ur, setQ: function (v) { App.botQ.ur = v; } }) +
      table(['url', 'visitor'].concat(names.map(function (nm) { return 'a:' + nm; })), respRows, 'url', { id: 'ai:resp:url', none: 'No URLs match' }));
}
// A tool table's rows after its own search (over the named fields) and the grid's conditions.
function gridRows(id, rows, q, fields) {
  q = String(q || '').toLowerCase();
  var list = q ? rows.filter(function (r) {
    return fields.some(function (k) { var v = r[k]; return v !== null && v !== undefined && String(Array.isArray(v) ? v.join(' / ') : v).toLowerCase().indexOf(q) >= 0; });
  }) : rows;
  return K.mod('VekraGrid') && VekraGrid.apply ? VekraGrid.apply(id, list) : list;
}
// The grid controls' bar over a tool table (its search, filter, columns, count and CSV file);
// without the grid controls, a head with the table's title and Export CSV.
function toolBar(o) {
  var count = o.rows.length === o.all ? K.count(o.all, o.unit[0], o.unit[1]) : n(o.rows.length) + ' / ' + K.count(o.all, o.unit[0], o.unit[1]);
  if (!(K.mod('VekraGrid') && VekraGrid.bar)) return '<h3>' + E(o.title) + ' <button type="button" class="btn" data-gcsv="' + E(o.kind) + '">Export CSV</button></h3>';
  return VekraGrid.bar({ id: o.id, q: o.q, count: count, countHtml: o.noteHtml, file: o.file, compact: true, setQ: o.setQ,
    // AI Search draws the bot test's tables in its category screen, the grid's tab being All Flags there.
    redraw: function () { if (App.section === 'ai') drawAll(); else drawGrid(); } });
}
// A fold box of a tool view, open at first and remembered under its id.
function toolFold(id, title, count, body) {
  return '<div class="kfoldbox toolfold"><button type="button" data-kfold="' + E(id) + '" aria-expanded="true"><b>' + E(title) + '</b> <span>' + E(count) + '</span></button>' +
    '<div class="kfoldbody">' + body + '</div></div>';
}
// Where an access log comes from, by the kind of hosting: a fold box, closed at first.
function logWhere() {
  var conn = function (label, focus) { return ' <a href="#" data-logconn="' + E(focus) + '">' + E(label) + '</a>'; };
  var rows = [['cPanel or Plesk', E('Metrics › Raw Access (cPanel) or Logs (Plesk): download the access log. A .gz file works.')],
    ['Your Own Nginx or Apache', E('/var/log/nginx/access.log or /var/log/apache2/access.log. Vekra can also fetch it over SFTP:') + conn('Settings › Connections', '')],
    ['Managed WordPress (Kinsta, WP Engine, SiteGround and Others)', E('Logs in their dashboard: download the access log for the days you want.')],
    ['Cloudflare in Front', E('Connect Cloudflare once: Vekra reads the crawler requests Cloudflare logs, on every plan, from the day it is turned on. No file, no server access:') +
      conn('Settings › Connections › Cloudflare', 'cloudflare')],
    ['Shopify, Wix, Squarespace', E('No server log is available. Crawl stats in Google Search Console are the closest view of Googlebot there.')]];
  return '<div class="kfoldbox folded logwhere"><button type="button" data-kfold="log-where" aria-expanded="false"><b>Where to Get an Access Log</b> ' +
    '<span>cPanel, Plesk, Nginx, Apache, managed WordPress, Cloudflare, Shopify</span></button><div class="kfoldbody"><dl>' +
    rows.map(function (r) { return '<dt>' + E(r[0]) + '</dt><dd>' + r[1] + '</dd>'; }).join('') + '</dl></div></div>';
}
function logsView() {
  var lg = App.data && App.data.logs;
  var meta = crawlMeta() || {};
  if (!App.listsAsked) {
    App.listsAsked = true;
    if (engine.ranges) engine.ranges('status').then(function (a) { App.lists = (a && a.lists) || []; if (App.tab === 'logs' || App.section === 'log') drawGrid(); }, function () { App.lists = []; });
  }
  var host = String(meta.host || '').replace(/^www\./i, '').replace(/:\d+$/, '');
  App.cfLogs = App.cfLogs || {};
  if (host && App.cfLogs[host] === undefined && engine.store) {
    App.cfLogs[host] = null;
    engine.store('cloudflare', 'status', host).then(function (a) { App.cfLogs[host] = a || {}; }, function () { App.cfLogs[host] = {}; });
  }
  var newest = (App.lists || []).map(function (l) { return l.iso; }).filter(Boolean).sort().pop();
  var listLabel = newest ? 'Bot IP lists from ' + K.day(newest) : 'Bot IP lists';
  // Known lists of which no copy is on this computer: nothing can be verified until they are downloaded.
  var noLists = !!(App.lists && App.lists.length && App.lists.every(function (l) { return l.copy === 'missing'; }));
  var listsSaid = noLists ? '<p class="kwarnline" role="status">' + E('No bot IP lists are on this computer, so no request can be verified as a bot\'s. ' +
    'Update downloads the list each bot publishes (it needs an internet connection); then run the log analysis again.') + '</p>' : '';
  var pane = '<div class="logpane"><h3>Server Log</h3><input type="text" data-logpath value="' + E(App.logFile || '') + '" placeholder="Path to the log file" spellcheck="false">' +
    '<button type="button" class="btn' + (App.logFile ? '' : ' go') + '" data-logchoose>' + (App.logFile ? 'Change…' : 'Choose Log File…') + '</button>' +
    '<p class="sshelp">Apache, Nginx, IIS, CloudFront, load balancer, Cloudflare or other JSON and CSV logs; plain, .gz or a .zip of several.</p>' +
    (App.logFile || lg ? (noLists ? listsSaid : '<p>' + E(listLabel) + '</p>') : '') +
    (App.logFile ? '<button type="button" class="btn go" data-logrun' + (busyNow() ? ' disabled' : '') + '>Run Log Analysis</button>' : '') + '</div>';
  var head = K.head({ title: 'Server Log', purpose: 'What verified bots requested, from your access log. The file stays on this computer.' });
  if (!lg) {
    return head + pane + K.empty({ title: 'No Server Log Yet', text: 'A crawl shows what search engines could find; the access log shows what Googlebot, Bingbot and AI crawlers really requested. Vekra checks each request against the IP lists the bots publish, then shows which HTML pages they request, how often, and which they never request.',
      action: App.logFile ? '' : (App.cfLogs[host] && App.cfLogs[host].set ? '<button type="button" class="btn" data-logcf>Read from Cloudflare</button> ' : '') +
        '<button type="button" class="btn" data-logask>Ask for the Log…</button>' }) + logWhere();
  }
  var w = lg.window || {};
  var oth = lg.others || {}, ob = oth.other_bots || {}, br = oth.browsers || {};
  var share = function (x, of) { return n(x || 0) + ' / ' + n(of || 0) + ' (' + (pct(x || 0, of) || '0%') + ')'; };
  var verify = '<div class="logpane"><h3>Verification</h3><label><input type="checkbox" data-logrdns' + (App.rdns ? ' checked' : '') +
    ' title="IP addresses not on a list are sent to the DNS resolver of this computer"> Also verify by reverse DNS</label>' +
    '<p class="loglists">' + (noLists ? '' : '<span>' + E(listLabel) + '</span>') + ' <button type="button" class="btn" data-logupdate title="Downloaded from the list each provider publishes. No log data is sent."' + (busyNow() || App.listsBusy ? ' disabled' : '') + '>' +
    (App.listsBusy ? 'Updating…' : 'Update') + '</button></p><h3>Other Requests</h3><p>' +
    E('Other bots: ' + share(ob.refused_429, ob.requests) + ' requests blocked with 429, ' + n(ob.refused_403 || 0) + ' with 403. Browsers and others: ' +
      share(br.refused_429, br.requests) + ' blocked with 429, ' + n(br.refused_403 || 0) + ' with 403.') + '</p><h3>How Bots Are Verified</h3><p>' + E(howVerified(lg.how, noLists)) + '</p></div>';
  var strip = K.strip([{ l: 'Requests in the Log', v: lg.requests || 0, title: (lg.file || '') + ', read ' + (lg.read_on || ''), info: 'lgRequests' }, { l: 'Verified Bot Requests', v: lg.verified || 0, info: 'lgVerified' },
    { l: 'Verified Bot Requests on Crawled URLs', v: lg.matched || 0, info: 'lgMatched' }, { l: 'Log Period', v: logPeriod(w), info: 'lgPeriod' }]);
  var nv = lg.never_visited || {}, orph = lg.orphans || {};
  var tab = App.logTab || 'bots';
  // Each tab counts the rows its table holds; where the log knows more than are listed, the table's bar says so.
  var neverListed = Math.min((nv.urls || []).length, 2000), orphListed = Math.min((orph.urls || []).length, 2000);
  var seg = '<div class="seg">' + [['bots', 'Bots · ' + (lg.bots || []).length], ['never', 'Never Requested by ' + (nv.bot || 'Googlebot') + ' · ' + n(neverListed)],
    ['orphans', 'Orphan URLs in Log · ' + n(orphListed)]].map(function (x) {
    return '<button type="button" data-logtab="' + x[0] + '"' + (x[0] === tab ? ' class="on" aria-pressed="true"' : ' aria-pressed="false"') + '>' + E(x[1]) + '</button>';
  }).join('') + '</div>';
  var body;
  // Each table: its rows after the view's search, the grid bar with its unit, and its CSV file.
  var logTable = function (o, all, fields, keys, labels) {
    var rows = gridRows(o.id, all, App.logQ, fields);
    return toolBar({ id: o.id, kind: o.kind, title: o.title, file: o.file, rows: rows, all: all.length, unit: o.unit, noteHtml: o.noteHtml, q: App.logQ,
      setQ: function (v) { App.logQ = v; } }) + table(keys, rows, o.kind, { id: o.id, none: o.none, labels: labels });
  };
  if (tab === 'never') {
    var nrows = (nv.urls || []).slice(0, 2000).map(function (u, i) { return { url: u[0], inlinks: u[1], _i: i }; })
      .sort(function (a, b) { return (b.inlinks || 0) - (a.inlinks || 0); });
    var neverMore = (nv.count || 0) > neverListed ? E('. The ' + n(neverListed) + ' most linked of ' + n(nv.count) + ' are listed.') : '';
    body = logTable({ id: 'lg-never', kind: 'lgnever', title: 'Never Requested', file: 'server-log-never-visited', unit: ['HTML page', 'HTML Pages'], noteHtml: neverMore,
      none: (nv.urls || []).length ? 'No URLs match' : 'Every HTML page of the crawl was requested by ' + (nv.bot || 'Googlebot') },
      nrows, ['url'], ['url', 'inlinks']);
  } else if (tab === 'orphans') {
    var orows = (orph.urls || []).slice(0, 2000).map(function (u, i) { return { url: u[0], o_kind: u[1], o_visits: u[2], o_bots: u[3], o_status: u[4], o_last: u[5], _i: i }; })
      .sort(function (a, b) { return (b.o_visits || 0) - (a.o_visits || 0); });
    var served = E(', ' + n(orph.served || 0) + ' answered ') + K.code(200) + ((orph.count || 0) > orphListed ? E('. The ' + n(orphListed) + ' most requested are listed.') : '');
    body = logTable({ id: 'lg-orphans', kind: 'orphan', title: 'Orphan URLs in Log', file: 'server-log-orphans', unit: ['URL', 'URLs'], noteHtml: served, none: 'No URLs match' },
      orows, ['url', 'o_bots'], ['url', 'o_kind', 'o_visits', 'o_bots', 'o_status', 'o_last']);
  } else {
    var bots = (lg.bots || []).map(function (b) {
      // The latest verified request: its time stamp, else the log's own text without a trailing time zone.
      var last = Number(b.last_ts) ? K.dt(b.last_ts) : String(b.last_visit || '').replace(/\s+(?:UTC|GMT|[A-Z]{2,5}|[+-]\d{2}:?\d{2})$/, '');
      return { name: b.name, _b: b, o_visits: b.verified, lb_who: b.who || '', lb_blocked: Number(b.refused) || 0, lb_html: Number(b.html200_visited) || 0,
        _of: nv.of !== undefined ? nv.of : b.html200_of, lb_last: last, lb_unver: Number(b.not_verified) || 0 };
    }).sort(function (a, b) { return (b.o_visits || 0) - (a.o_visits || 0); });
    body = logTable({ id: 'lg-bots', kind: 'logbot', title: 'Bots', file: 'server-log-bots', unit: ['bot', 'bots'], none: 'No bots match' },
      bots, ['name', 'lb_who'], ['name', 'lb_who', 'o_visits', 'lb_blocked', 'lb_html', 'lb_last', 'lb_unver'], { name: 'Bot', o_visits: 'Verified Requests' });
  }
  return head + pane + verify + strip + seg + body;
}
// The days of the first and last dated request in the screen's own clock, as the bots' latest
// requests are written (the toolbar names the zone); the log's own texts, written in the clock of
// the machine that read it, only where it gave no time stamps.
function logPeriod(w) {
  if (Number(w.first_ts) && Number(w.last_ts)) return K.day(w.first_ts) + ' to ' + K.day(w.last_ts);
  return w.first ? w.first + ' to ' + w.last : 'No Dated Request';
}
function updateLists() {
  if (!engine.ranges) return;
  App.listsBusy = true; drawGrid();
  engine.ranges('update').then(null, function (err) { return { lists: App.lists || [], failed: { all: lastLine(err) } }; }).then(function (a) {
    App.listsBusy = false;
    var lists = (a && a.lists) || App.lists || [], failed = Object.keys((a && a.failed) || {}).length;
    App.lists = lists;
    K.toast(failed ? failed + ' of ' + K.count(lists.length || failed, 'list') + ' failed to update. The others are current.' : K.count(lists.length, 'list') + ' updated from each provider.');
    drawGrid();
  });
}
function logHost() { return String((crawlMeta() || {}).host || '').replace(/^www\./i, '').replace(/:\d+$/, ''); }
function chooseLog() {
  if (!engine.pickFile) return Promise.resolve(null);
  return engine.pickFile('Access log of ' + logHost(), ['gz', 'log', 'txt', 'zip', 'json', 'ndjson', 'jsonl', 'csv', 'tsv']).then(function (p) {
    if (p) { App.logFile = String(p); drawGrid(); }
    return p;
  }, function (err) { K.toast('Choosing the file failed: ' + lastLine(err), 6000); return null; });
}
function runLogs() {
  if (!App.logFile) { chooseLog(); return; }
  var file = App.logFile, runName = App.run;
  run('logs', 'Reading the server log of ' + logHost(), function (lines) { return engine.logs(runName, file, !!App.rdns, lines); });
}
function readCloudflare() {
  var host = logHost(), runName = App.run;
  run('logs', 'Reading the crawler requests Cloudflare logged for ' + host, function (lines) {
    return engine.store('cloudflare', 'pull', host).then(null, function (err) { return { ok: false, error: lastLine(err) }; }).then(function (a) {
      a = a || {};
      if (a.ok === false || a.error) return { ok: false, error: a.error || 'Cloudflare did not answer' };
      if (!a.requests) return { ok: false, error: 'Cloudflare has logged no crawler request of ' + host + ' yet. Exports arrive every few minutes after Turn on.' };
      lines('  Cloudflare: ' + K.count(a.new_files || 0, 'new file') + ', ' + n(a.requests) + ' crawler requests in the last ' + (a.days || 0) + ' days');
      App.logFile = a.log;
      return engine.logs(runName, a.log, !!App.rdns, lines);
    });
  });
}
(function wireToolTabs() {
  if (typeof document === 'undefined' || !document.addEventListener) return;
  document.addEventListener('click', function (ev) {
    var t = ev.target;
    if (!t || !t.closest || !t.closest('#grid')) return;
    if (t.closest('[data-botrun]')) runBotView();
    else if (t.closest('[data-logchoose]')) chooseLog();
    else if (t.closest('[data-logrun]')) runLogs();
    else if (t.closest('[data-logcf]')) readCloudflare();
    else if (t.closest('[data-logask]')) {
      var site = String((crawlMeta() || {}).host || '').replace(/^www\./i, '');
      var cf = (App.cfLogs || {})[site.replace(/:\d+$/, '')];
      K.askLog(site, cf && cf.set ? 'Cloudflare' : '');
    } else if (t.closest('[data-logconn]')) {
      ev.preventDefault();
      var focus = t.closest('[data-logconn]').getAttribute('data-logconn');
      if (K.mod('VekraConnections') && VekraConnections.open) VekraConnections.open({ back: 'Server Log', host: String((crawlMeta() || {}).host || ''), focus: focus || undefined });
    }
    else if (t.closest('[data-logupdate]')) updateLists();
    else if (t.closest('[data-logtab]')) { App.logTab = t.closest('[data-logtab]').getAttribute('data-logtab'); App.logQ = ''; drawGrid(); }
  });
  document.addEventListener('change', function (ev) {
    var r = ev.target && ev.target.closest && ev.target.closest('#grid [data-logrdns]');
    if (r) App.rdns = r.checked;
  });
  document.addEventListener('input', function (ev) {
    var p = ev.target && ev.target.closest && ev.target.closest('#grid [data-logpath]');
    if (!p) return;
    var had = !!App.logFile;
    App.logFile = p.value.trim();
    if (had !== !!App.logFile) {
      var pos = p.selectionStart;
      drawGrid();
      var again = document.querySelector('#grid [data-logpath]');
      if (again) { again.focus(); try { again.setSelectionRange(pos, pos); } catch (e) { /* not a text field */ } }
    }
  });
})();
