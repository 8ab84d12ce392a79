'use strict';
// VekraLabs: what the Labs screens of one property share: the property drawn,
// the engine's store, the studio frame with the screen's head, and the
// Markdown reader (blocks, inline marks, check links and the sections list).
// The screens are analysis.js (Analysis), action-plan.js (Action Plan) and
// competitors.js (Competitors); forget() drops what each of them holds.
var VekraLabs = K.provide('VekraLabs', (function () {
  function host() {
    var meta = crawlMeta();
    var h = (meta && meta.host) || (App.live && App.live.host) || (App.data && App.data.site) || '';
    // The property as the list of properties names it: a port is part of it (127.0.0.1:8080 is not 127.0.0.1).
    return String(h).replace(/^[a-z]+:\/\//i, '').replace(/[/?#].*$/, '').replace(/^www\./i, '').toLowerCase();
  }
  function store(cmd, action, arg, input) {
    if (!engine || !engine.store) return Promise.reject('the desktop program is not available');
    return engine.store(cmd, action, arg, input);
  }
  function studio() { return document.getElementById('studio'); }
  function checksDidRun(d) {
    if (typeof checksRan === 'function') return checksRan(d);
    return !!(d && (d.checks || []).length);
  }
  function afterDraw() {
    drawStatus();
    setButtons();
  }

  // ---- Markdown
  function libraryShort(text) {
    var t = String(text || '').trim().toLowerCase();
    if (!t || typeof VEKRA_LIBRARY === 'undefined' || !VEKRA_LIBRARY) return '';
    if (!libraryShort.map) {
      libraryShort.map = {};
      Object.keys(VEKRA_LIBRARY).forEach(function (id) {
        var e = VEKRA_LIBRARY[id];
        var title = e && e[0] ? shortTitle(e[0]).toLowerCase() : '';
        if (title && !libraryShort.map[title]) libraryShort.map[title] = id;
      });
    }
    return libraryShort.map[t] || '';
  }
  var NUM_UNIT = /(\d[\d,]*(?:\.\d+)?(?: \/ \d[\d,]*(?:\.\d+)?)?) (URLs?|HTML pages?|checks?|clicks?|searches ranked|searches|visits|referring|new|resolved|in the top|items?|months?)(?![A-Za-z])/g;
  function inline(text, cells) {
    var out = '', s = String(text), i = 0;
    var codes = [];
    // Code spans first, kept apart so nothing inside them is read as markup.
    s = s.replace(/`([^`]+)`/g, function (m, c) { codes.push(c); return '\u0000' + (codes.length - 1) + '\u0000'; });
    var h = E(s);
    h = h.replace(/\[([^\]]+)\]\((https?:\/\/[^\s)]+)\)/g, function (m, t, u) { return '<a href="#" data-ourl="' + u + '">' + t + '</a>'; });
    h = h.replace(/\*\*([^*]+)\*\*/g, function (m, x) {
      var id = libraryShort(x.replace(/&amp;/g, '&'));
      return '<b>' + x + '</b>' + (id ? K.checkLink(id, { inline: true }) : '');
    });
    h = h.replace(/(^|[^*\w])\*([^*\s][^*]*?)\*(?!\*)/g, '$1<i>$2</i>');
    h = h.replace(/(^|[\s(])_([^_]+?)_(?=$|[\s.,;:!?)])/g, '$1<i>$2</i>');
    if (cells) h = h.replace(NUM_UNIT, '<b>$1 $2</b>');
    h = h.replace(/\u0000(\d+)\u0000/g, function (m, k) { return '<code>' + E(codes[Number(k)]) + '</code>'; });
    return h;
  }
  function md(text, title) {
    var lines = String(text || '').replace(/\r\n?/g, '\n').split('\n');
    var out = [], para = [], list = null, quote = [], table = null;
    function closePara() { if (para.length) { out.push('<p>' + inline(para.join(' ')) + '</p>'); para = []; } }
    function closeList() { if (list) { out.push('<' + list.tag + '>' + list.items.map(function (x) { return '<li>' + inline(x, true) + '</li>'; }).join('') + '</' + list.tag + '>'); list = null; } }
    function closeQuote() { if (quote.length) { out.push('<blockquote><p>' + inline(quote.join(' ')) + '</p></blockquote>'); quote = []; } }
    function closeTable() {
      if (!table) return;
      var head = table[0], body = table.slice(1);
      out.push('<div class="mdtable"><table><thead><tr>' + head.map(function (c) { return '<th>' + inline(c, true) + '</th>'; }).join('') + '</tr></thead><tbody>' +
        body.map(function (r) { return '<tr>' + r.map(function (c) { return '<td>' + inline(c, true) + '</td>'; }).join('') + '</tr>'; }).join('') + '</tbody></table></div>');
      table = null;
    }
    function closeAll() { closePara(); closeList(); closeQuote(); closeTable(); }
    lines.forEach(function (line, at) {
      var t = line.trim();
      if (!t) { closeAll(); return; }
      var hm = /^(#{1,4})\s+(.*)$/.exec(t);
      if (hm) {
        closeAll();
        if (at === firstLine(lines) && title && hm[2].trim().toLowerCase() === String(title).trim().toLowerCase()) return;
        var lv = hm[1].length + 1;
        out.push('<h' + lv + '>' + inline(hm[2]) + '</h' + lv + '>');
        return;
      }
      if (t === '---' || t === '***') { closeAll(); out.push('<hr>'); return; }
      if (t.length > 1 && t.charAt(0) === '|' && t.charAt(t.length - 1) === '|') {
        closePara(); closeList(); closeQuote();
        var cells = t.slice(1, -1).split('|').map(function (c) { return c.trim(); });
        if (cells.every(function (c) { return /^:?-+:?$/.test(c); })) return;
        table = table || [];
        table.push(cells);
        return;
      }
      closeTable();
      if (/^> /.test(t) || t === '>') { closePara(); closeList(); quote.push(t.replace(/^>\s?/, '')); return; }
      var li = /^([-*]|\d+[.)]) (.*)$/.exec(t);
      if (li) {
        closePara(); closeQuote();
        var tag = /\d/.test(li[1]) ? 'ol' : 'ul';
        if (list && list.tag !== tag) closeList();
        list = list || { tag: tag, items: [] };
        list.items.push(li[2]);
        return;
      }
      closeList(); closeQuote();
      para.push(t);
    });
    closeAll();
    return out.join('');
  }
  function firstLine(lines) { for (var i = 0; i < lines.length; i++) if (lines[i].trim()) return i; return -1; }
  // The sections list: the third-level headings of the rendered text (its "## " lines), with their tags.
  function sections(text) {
    var lines = String(text || '').split('\n').filter(function (l) { return /^## /.test(l); });
    if (lines.length <= 2) return [];
    return lines.map(function (l) {
      var t = l.slice(3).trim(), tag = '';
      var m = /\s*\(to (Write|Verify)\)\s*$/i.exec(t);
      if (m) { tag = 'To ' + m[1].charAt(0).toUpperCase() + m[1].slice(1).toLowerCase(); t = t.slice(0, m.index); }
      return { text: t, tag: tag };
    });
  }
  function frame(sec, o) {
    var st = studio();
    if (!st) return;
    if (typeof showWork === 'function') showWork(false);
    else { var w = document.querySelector('.work'); if (w) w.hidden = true; var tb = document.getElementById('tabs'); if (tb) tb.hidden = true; st.hidden = false; }
    st.className = 'one labs';
    var titles = { analysis: ['Analysis', 'analysis'], plan: ['Action Plan', 'actionplan'], competitors: ['Competitors', 'competitors'] };
    var t = titles[sec] || [sec, ''];
    st.innerHTML = '<div class="ktool labs-' + E(sec) + '">' + K.head({ title: t[0], purpose: o.purpose, actions: o.actions, after: K.info(t[1]) }) + (o.top || '') +
      '<div class="ktool-b labs-b' + (o.pane ? ' withpane' : '') + '">' + (o.pane ? '<aside class="kpane">' + o.pane + '</aside>' : '') + '<section class="kres">' + (o.res || '') + '</section></div></div>';
    K.wire(st);
    afterDraw();
    return st;
  }

  var SCREENS = ['VekraAnalysis', 'VekraPlan', 'VekraCompetitors'];
  function forget() {
    SCREENS.forEach(function (name) { var s = K.mod(name); if (s && s.forget) s.forget(); });
  }

  return {
    host: host, store: store, checksDidRun: checksDidRun, frame: frame, md: md, sections: sections, forget: forget,
  };
})());
