'use strict';
// The Settings sheet: a column of sections and the chosen section's pane, in
// Simple or Expert detail. Every setting is one row of the row builder, with
// an optional "How It Works" note. A pane is built as one markup string and
// written only when it differs from the last one written, so background reads
// never move the caret or the scroll. The Crawl section (defaults or one
// property's own settings, crawls at once, profiles) and the Vekra Go section
// (background mode, alerts, the phone companion, shared crawls) are drawn here
// too; Connections, Vekra Online, Scheduled Crawls and Branded Report are drawn
// by their own scripts with this row builder.

var VekraSettings = (function () {
  var SECTIONS = [
    ['General', ''],
    ['Appearance', ''],
    ['Notifications', ''],
    ['Vekra Go', 'Vekra keeps checking your properties when its window is closed, raises alerts, and shows them on your phone.'],
    ['Crawl', 'The configuration that New Crawl, Re-Crawl and scheduled crawls start from.'],
    ['Scheduled Crawls', 'Crawls, Core Web Vitals snapshots and Google Search Console archives that run on their own.'],
    ['Branded Report', 'The name, logo and color on the Branded Report (PDF).'],
    ['Connections', ''],
    ['Vekra Online', 'This Mac and Vekra Online, one account: your portfolios, settings and crawls in both.'],
    ['CLI and AI Assistants', 'Use Vekra from Terminal, scripts and AI assistants.'],
    ['Data and Backups', ''],
  ];
  // Short names other screens open the sheet with.
  var ALIAS = { crawl: 'Crawl', companion: 'Vekra Go', go: 'Vekra Go', connections: 'Connections', online: 'Vekra Online', data: 'Data and Backups',
    backups: 'Data and Backups', cli: 'CLI and AI Assistants', schedules: 'Scheduled Crawls', brand: 'Branded Report', notifications: 'Notifications',
    appearance: 'Appearance', general: 'General' };
  var PURPOSE = {
    simple: 'The settings most people change. Expert adds the rarer crawl settings. The i next to a name opens a note on how it works.',
    expert: 'The settings most people change, plus the rarer ones. The i next to a name opens a note on how it works.',
  };
  var MODE_TIP = { simple: 'The settings most people change.', expert: 'Adds the rarer settings, each with a note on how it works.' };
  var SOUNDS = [['', 'No Sound'], ['Glass', 'Glass'], ['Hero', 'Hero'], ['Ping', 'Ping'], ['Purr', 'Purr'], ['Submarine', 'Submarine']];
  var ACCENT_NAMES = { theme: 'Theme default', violet: 'Violet', plum: 'Plum', blue: 'Blue', teal: 'Teal', green: 'Green', graphite: 'Graphite' };
  var CLIENTS = [
    ['claude-desktop', 'Claude Desktop'], ['claude-code', 'Claude Code'], ['codex', 'Codex (OpenAI)'], ['cursor', 'Cursor'], ['vscode', 'VS Code (Copilot)'],
    ['gemini', 'Gemini CLI'], ['lmstudio', 'LM Studio'], ['windsurf', 'Windsurf'], ['chatgpt', 'ChatGPT'],
  ];
  var CLIENT_SAY = {
    'claude-code': 'Run this command once in Terminal.', codex: 'Run this command once in Terminal.', cursor: 'Paste into ~/.cursor/mcp.json.',
    vscode: 'Paste into .vscode/mcp.json in your project.', gemini: 'Paste into ~/.gemini/settings.json.', lmstudio: 'In LM Studio: Program, Edit mcp.json, then paste.',
    windsurf: 'Paste into ~/.codeium/windsurf/mcp_config.json.', chatgpt: 'Not available: ChatGPT accepts only internet-hosted MCP servers; Vekra\'s runs on this computer.',
  };
  var RENDER_MENU = [['off', 'Off'], ['g3', '3 HTML Pages per Page Group'], ['g5', '5 HTML Pages per Page Group'], ['g10', '10 HTML Pages per Page Group'], ['all', 'All HTML Pages']];
  var C_DEFAULTS = { skip: [], order: 'pages', nopos: [], sitemapsAdd: '', params: 'keep', nofollow: false, rewrite: '', lower: false, maxLen: 0, maxQuery: 0,
    maxFolder: 0, robots: 'respect', include: '', exclude: '', depth: 0 };
  var DEFAULT_MAX_SPEED = 3, MIN_SPEED = 0.1, SLOTS_EVERY_MS = 10000, HOUR_MS = 3600000;
  var SUPPORT = typeof VEKRA_SUPPORT !== 'undefined' && VEKRA_SUPPORT ? String(VEKRA_SUPPORT) : 'support@vekra.app';

  var st = {
    sec: 'General', mode: 'simple', notes: {}, last: '', tools: null, toolsErr: '', toolErr: '', loc: null, backups: null, plan: null, focus: '',
    back: null, updating: false, host: '', bad: {}, slotsAt: 0, slotsAsked: false, go: null, goBusy: '', alertsBusy: '', goRead: false, goReading: false,
    sched: null, crawlSettings: null, csAsked: false, moved: false, busyTools: {},
  };
  var handlers = { sw: {}, sel: {}, act: {}, change: {}, input: {} };

  function esc(v) { return K.esc(v); }
  function online() { return typeof VEKRA_ONLINE !== 'undefined' && !!VEKRA_ONLINE; }
  function last(err) { return lastLine(err); }
  function $(id) { return typeof document === 'undefined' ? null : document.getElementById(id); }
  function bare(h) { return String(h || '').trim().toLowerCase().replace(/^[a-z]+:\/\//, '').replace(/^www\./, '').replace(/[:/].*$/, ''); }
  function home(p) { return String(p || '').replace(/^\/Users\/[^/]+/, '~').replace(/^\/home\/[^/]+/, '~'); }
  function count(n, one, many) { return K.count ? K.count(n, one, many) : Number(n).toLocaleString('en-US') + ' ' + (Number(n) === 1 ? one : many); }
  function hasFn(mod, fn) { var m = K.mod(mod); return m && typeof m[fn] === 'function' ? m : null; }
  function toast(text, ms) { if (K.toast) K.toast(text, ms); }
  function clone(v) { return v === undefined ? undefined : JSON.parse(JSON.stringify(v)); }
  function sectionOf(name) {
    var s = String(name || '');
    if (ALIAS[s.toLowerCase()]) return ALIAS[s.toLowerCase()];
    for (var i = 0; i < SECTIONS.length; i++) if (SECTIONS[i][0].toLowerCase() === s.toLowerCase()) return SECTIONS[i][0];
    return '';
  }
  function descOf(sec) {
    if (sec === 'Connections') { var c = hasFn('VekraConnections', 'summary'); return c ? String(c.summary() || '') : ''; }
    if (sec === 'Vekra Online' && online()) return 'Your Vekra Online account and its API keys, for the REST API.';
    for (var i = 0; i < SECTIONS.length; i++) if (SECTIONS[i][0] === sec) return SECTIONS[i][1];
    return '';
  }

  // ---- the row builder and its parts
  function hint(text, caution) {
    return '<p class="shint">' + text + '</p>' + (caution ? '<p class="shint scaution" data-keep="caution"><b>Caution</b> ' + caution + '</p>' : '');
  }
  function warnLine(text) { return '<p class="swarn" data-keep="warn">' + text + '</p>'; }
  function langNote(html) { return '<p class="lnote" data-keep="lang">' + html + '</p>'; }
  function sub(text) { return '<h4 class="ssub">' + esc(text) + '</h4>'; }
  function sw(id, on, label, o) {
    o = o || {};
    return '<button type="button" role="switch" class="tg' + (on ? ' on' : '') + '" aria-checked="' + (on ? 'true' : 'false') + '" aria-label="' + esc(label) + '" data-sw="' + esc(id) + '"' +
      (o.disabled ? ' disabled' : '') + (o.title ? ' title="' + esc(o.title) + '"' : '') + '></button>';
  }
  function optionsOf(list, current) {
    return (list || []).map(function (o) {
      if (o && o.group) return '<optgroup label="' + esc(o.group) + '">' + optionsOf(o.items, current) + '</optgroup>';
      return '<option value="' + esc(o[0]) + '"' + (String(o[0]) === String(current) ? ' selected' : '') + '>' + esc(o[1]) + '</option>';
    }).join('');
  }
  function sel(id, list, current, label, o) {
    o = o || {};
    return '<select class="ssel" id="s-' + esc(id) + '" data-sel="' + esc(id) + '" aria-label="' + esc(label) + '"' + (o.disabled ? ' disabled' : '') +
      (o.title ? ' title="' + esc(o.title) + '"' : '') + '>' + optionsOf(list, current) + '</select>';
  }
  function seg(id, items, current, label) {
    return '<div class="seg" role="group" aria-label="' + esc(label) + '">' + items.map(function (it) {
      var on = String(it[0]) === String(current);
      return '<button type="button" data-seg="' + esc(id) + '" data-v="' + esc(it[0]) + '"' + (on ? ' class="on" aria-pressed="true"' : ' aria-pressed="false"') + '>' + esc(it[1]) + '</button>';
    }).join('') + '</div>';
  }
  function button(label, act, primary, o) {
    o = o || {};
    return '<button type="button" class="btn' + (primary ? ' go' : '') + (o.danger ? ' danger' : '') + '" data-act="' + esc(act) + '"' + (o.disabled ? ' disabled' : '') +
      (o.id ? ' id="' + esc(o.id) + '"' : '') + (o.arg !== undefined ? ' data-arg="' + esc(o.arg) + '"' : '') + (o.title ? ' title="' + esc(o.title) + '"' : '') + '>' + esc(label) + '</button>';
  }
  function cmdBox(text) {
    return '<div class="scmd"><code>' + esc(text) + '</code><button type="button" class="btn" data-copytext="' + esc(text) + '">Copy</button></div>';
  }
  function soon(name, text) { return row(name, esc(text), K.tag ? K.tag('Soon', 'soon') : '<span class="ktag">Soon</span>'); }
  // The blocks of a note that stay visible while it is folded: warnings first, then the other kept blocks.
  function splitNote(note) {
    var warns = [], kept = [];
    var rest = String(note || '').replace(/<p class="[^"]*" data-keep="(warn|caution|lang)">[\s\S]*?<\/p>/g, function (m, kind) {
      (kind === 'warn' ? warns : kept).push(m);
      return '';
    });
    return { warns: warns, kept: kept, rest: rest.trim() };
  }
  // One setting: the name, an "i" for its note, the short text, kept lines, what goes below, the note; the controls on the right.
  function row(name, text, controls, note, options) {
    options = options || {};
    var n = splitNote(note);
    var key = st.sec + '|' + name;
    var open = !!st.notes[key];
    var h = '<div class="srow2' + (options.full ? ' full' : '') + '"' + (options.id ? ' id="' + esc(options.id) + '"' : '') + '><div class="s-l"><div class="s-n"><b>' + esc(name) + '</b>' +
      (n.rest ? '<button type="button" class="sinfo" data-note="' + esc(key) + '" aria-label="' + esc('About ' + name) + '" aria-expanded="' + (open ? 'true' : 'false') + '">i</button>' : '') + '</div>' +
      (options.whatHtml !== undefined ? options.whatHtml : text ? '<div class="s-t">' + text + '</div>' : '') +
      n.warns.join('') + (n.kept.length ? '<div class="skept">' + n.kept.join('') + '</div>' : '') + (options.below || '') +
      (n.rest ? '<div class="snote"' + (open ? '' : ' hidden') + '><div class="snote-t">How It Works</div>' + n.rest + '</div>' : '') + '</div>' +
      '<div class="s-c">' + (controls || '') + '</div></div>';
    return h;
  }

  // ---- one pane being built: its rows and the rare ones left out in Simple
  function Pane() { this.h = ''; this.rare = []; }
  Pane.prototype.add = function (markup) { this.h += markup; return this; };
  Pane.prototype.expertOnly = function (name, markup, changed) {
    if (st.mode === 'expert') this.h += markup;
    else this.rare.push([name, !!changed]);
    return this;
  };
  Pane.prototype.end = function () {
    if (!this.rare.length) return this.h;
    var changed = this.rare.filter(function (r) { return r[1]; }).map(function (r) { return r[0]; });
    return this.h + sub('More in Expert') + row('Rarer Settings', esc(count(this.rare.length, 'setting', 'settings') + ' that most crawls leave at their default, each with a note on how it works.'),
      button('Show in Expert', 'expert'), '', { below: changed.length ? '<p class="shint">' + esc('Changed from the default: ' + changed.join(', ')) + '</p>' : '' });
  };

  // ---- the frame
  function frame() {
    var box = $('ssheet');
    if (!box) return;
    var head = K.sheetHead({ title: 'Settings', purpose: PURPOSE[st.mode], back: st.back ? st.back.label : '', closeId: 's-x' });
    var detail = '<div class="seg sdetail" role="group" aria-label="Settings Detail">' + ['simple', 'expert'].map(function (m) {
      return '<button type="button" data-smode="' + m + '" title="' + esc(MODE_TIP[m]) + '"' + (st.mode === m ? ' class="on" aria-pressed="true"' : ' aria-pressed="false"') + '>' + (m === 'simple' ? 'Simple' : 'Expert') + '</button>';
    }).join('') + '</div>';
    head = head.replace('<button type="button" class="btn" id="s-x">', detail + '<button type="button" class="btn" id="s-x">');
    var nav = '<nav class="snav" aria-label="Settings sections">' + SECTIONS.map(function (s) {
      var on = s[0] === st.sec;
      return '<button type="button" data-sec="' + esc(s[0]) + '"' + (on ? ' class="on" aria-current="page"' : '') + '>' + esc(s[0]) + '</button>';
    }).join('') + '</nav>';
    box.className = 'mbox ssheet';
    box.innerHTML = head + nav + '<div id="s-panes"></div><button type="button" class="kxclose" aria-label="Close Settings" title="Close Settings" data-sx>×</button>';
    if (K.sheetGrip) { box._kgrip = 0; K.sheetGrip(box, 'vekra-settings-size'); }
    st.last = '';
  }
  function isOpen() { var m = $('sm'); return !!(m && m.classList.contains('on')); }

  function paneBody(sec) {
    handlers = { sw: {}, sel: {}, act: {}, change: {}, input: {} };
    var p = new Pane();
    try {
      if (sec === 'General') general(p);
      else if (sec === 'Appearance') appearance(p);
      else if (sec === 'Notifications') notifications(p);
      else if (sec === 'CLI and AI Assistants') cli(p);
      else if (sec === 'Data and Backups') data(p);
      else if (sec === 'Crawl') crawl(p);
      else if (sec === 'Vekra Go') vekraGo(p);
      else if (sec === 'Connections') connections(p);
      else if (sec === 'Vekra Online') { var o = hasFn('VekraOnlineSync', 'pane'); if (o) p.add(o.pane(api)); }
      else if (sec === 'Scheduled Crawls') { var x = hasFn('VekraSchedule', 'schedulePane'); if (x) p.add(x.schedulePane(api)); }
      else if (sec === 'Branded Report') { var b = hasFn('VekraExport', 'brandPane'); if (b) p.add(b.brandPane(api)); }
    } catch (e) {
      if (typeof console !== 'undefined') console.error(e);
    }
    return p.end();
  }
  function paneMarkup() {
    var d = descOf(st.sec);
    return '<section class="spane" data-sec="' + esc(st.sec) + '" data-mode="' + esc(st.mode) + '"><h3>' + esc(st.sec) + '</h3>' +
      (d ? '<p class="sdesc">' + esc(d) + '</p>' : '') + '<div class="sbody">' + paneBody(st.sec) + '</div></section>';
  }
  function draw() {
    if (st.writing) return;
    if (!$('s-panes')) frame();
    var panes = $('s-panes');
    if (!panes) return;
    var h = paneMarkup();
    if (h === st.last) return;
    var top = panes.scrollTop;
    var f = document.activeElement, keep = null;
    if (f && f.id && panes.contains(f)) {
      keep = { id: f.id, value: f.value };
      if (/^(INPUT|TEXTAREA)$/.test(f.tagName)) { try { keep.a = f.selectionStart; keep.b = f.selectionEnd; } catch (e) { keep.a = null; } }
    }
    // Writing removes a focused field, whose blur may report a change that redraws: that redraw waits for this one.
    st.writing = true;
    try { panes.innerHTML = h; } finally { st.writing = false; }
    st.last = h;
    if (K.wire) K.wire(panes);
    var x = hasFn('VekraExport', 'wire');
    if (x && (st.sec === 'Scheduled Crawls' || st.sec === 'Branded Report')) { try { x.wire(panes, redraw, toast); } catch (e) { /* its rows only */ } }
    var o = hasFn('VekraOnlineSync', 'wire');
    if (o && st.sec === 'Vekra Online') { try { o.wire(panes, function () { return isOpen() && st.sec === 'Vekra Online'; }, redraw); } catch (e) { /* its rows only */ } }
    panes.scrollTop = top;
    if (keep) {
      var again = $(keep.id);
      if (again) {
        again.focus();
        if (/^(INPUT|TEXTAREA)$/.test(again.tagName)) {
          again.value = keep.value;
          if (keep.a !== null && keep.a !== undefined) { try { again.setSelectionRange(keep.a, keep.b); } catch (e) { /* not a text field */ } }
        }
      }
    }
    if (st.sec === 'Connections') {
      var c = hasFn('VekraConnections', 'mount');
      if (c && $('s-conn')) { c.mount($('s-conn'), { label: 'Settings', focus: st.focus }); st.focus = ''; }
    }
  }
  // A handler's change: the remembered markup is dropped and the pane built again.
  function redraw() {
    st.last = '';
    if (st.writing) { setTimeout(redraw, 0); return; }
    if (isOpen()) draw();
  }
  function paint() { if (isOpen()) draw(); }
  function redrawIf(sec) { if (isOpen() && st.sec === sec) redraw(); }
  function go(sec) {
    var s = sectionOf(sec);
    if (!s) return;
    st.sec = s;
    K.lsSet('vekra-settings-sec', s);
    var b = document.querySelectorAll('#ssheet .snav [data-sec]');
    for (var i = 0; i < b.length; i++) {
      var on = b[i].getAttribute('data-sec') === s;
      b[i].classList.toggle('on', on);
      if (on) b[i].setAttribute('aria-current', 'page'); else b[i].removeAttribute('aria-current');
    }
    redraw();
    var panes = $('s-panes'); if (panes) panes.scrollTop = 0;
  }
  function setMode(m) {
    if (m !== 'simple' && m !== 'expert') return;
    if (m === st.mode) return;
    st.mode = m;
    K.lsSet('vekra-settings-mode', m);
    frame();
    draw();
  }

  function open(options, host) {
    var o = options && typeof options === 'object' && !(typeof Event !== 'undefined' && options instanceof Event) && !options.target ? options : {};
    if (typeof options === 'string') { o = { section: options }; if (host !== undefined) o.host = host; }
    st.back = o.back && typeof o.back === 'object' ? o.back : typeof o.back === 'string' ? { label: o.back, go: null } : null;
    var s = o.section ? sectionOf(o.section) : '';
    if (Object.prototype.hasOwnProperty.call(o, 'host') && !s) s = 'Crawl';
    if (s) { st.sec = s; K.lsSet('vekra-settings-sec', s); }
    if (st.sec === 'Crawl' || s === 'Crawl') { st.host = o.host !== undefined && o.host !== null && o.host !== '' ? subjectHost(o.host) : ''; st.bad = {}; }
    if (o.focus) st.focus = String(o.focus);
    var x = hasFn('VekraSchedule', 'refresh'); if (x) { try { x.refresh(); } catch (e) { /* its panes only */ } }
    var b = hasFn('VekraExport', 'brandRefresh'); if (b) b.brandRefresh();
    frame();
    var m = $('sm');
    if (m) m.classList.add('on');
    draw();
    if (m) K.modal.open(m, { close: close });
    var panes = $('s-panes'); if (panes) panes.scrollTop = 0;
    readTools();
    readLocation();
  }
  function close() { var m = $('sm'); if (m) m.classList.remove('on'); }

  // ---- background reads
  function readTools() {
    if (!engine.tools) { st.tools = null; st.toolsErr = 'Not available in this window.'; redrawIf('CLI and AI Assistants'); return Promise.resolve(); }
    return engine.tools('status').then(function (a) { st.tools = a || {}; st.toolsErr = ''; }, function (e) { st.toolsErr = last(e) || 'No answer'; })
      .then(function () { redrawIf('CLI and AI Assistants'); redrawIf('Crawl'); });
  }
  function readLocation() {
    var P = K.mod('VekraPrefs');
    if (!P) return Promise.resolve();
    var a = P.location ? P.location('get').then(function (l) { st.loc = l || null; }, function () { /* stays "Reading the location…" */ }) : Promise.resolve();
    var b = P.backups ? P.backups().then(function (list) { st.backups = (list || []).slice().sort(function (x, y) { return String(y.saved || '').localeCompare(String(x.saved || '')); }); }, function () { st.backups = st.backups || []; }) : Promise.resolve();
    return Promise.all([a, b]).then(function () { redrawIf('Data and Backups'); });
  }

  // ---- General
  function general(p) {
    var L = K.mod('VekraLang');
    if (L) {
      var langs = L.shipped ? L.shipped() : Object.keys(L.LANGS || {}).map(function (c) { return [c, L.LANGS[c]]; });
      // The note counts the languages the menu offers: those whose tables ship.
      var n = langs.length;
      p.add(row('Language', 'Interface language; also sets number and date formats.', sel('lang', langs, L.get ? L.get() : 'en', 'Language'),
        langNote('<b>Translated With AI</b> ' + esc('Vekra is available in ' + n + ' languages. Translations were made with AI and may contain errors.') + ' ' +
          'A correction is welcome: <a href="#" data-doc="mailto:' + esc(SUPPORT) + '?subject=Translation">write to us</a>; it is added in the next release, with a discount code as thanks.')));
      handlers.sel.lang = function (v) {
        if (v === 'en') { try { window.sessionStorage.setItem('vekra-settings-reopen', 'General'); } catch (e) { /* not kept */ } }
        if (L.set) L.set(v);
        toast('Language: ' + ((L.LANGS || {})[v] || v));
        frame(); draw();
      };
    }
    p.add(row('Date Format', 'For every date in the window. Automatic writes them the way the language does.', sel('datefmt', K.DATEFMTS || [], K.ls('vekra-datefmt', 'auto') || 'auto', 'Date Format')));
    handlers.sel.datefmt = function (v) { K.lsSet('vekra-datefmt', v); toast('Date format saved. Example: ' + K.dayY(new Date())); frame(); draw(); redrawMain(); };
    p.add(row('Clock', 'Automatic follows the date format.', sel('clock', K.CLOCKS || [], K.ls('vekra-clock', 'auto') || 'auto', 'Clock')));
    handlers.sel.clock = function (v) { K.lsSet('vekra-clock', v); toast('Clock saved. Example: ' + K.time(new Date())); frame(); draw(); redrawMain(); };
    var U = K.mod('VekraUpdate');
    if (U) {
      var s = typeof U.last === 'function' ? U.last() || {} : {};
      var ver = s.latest || s.version || '';
      var say = s.available ? 'Version ' + ver + ' is available. ' : s.said ? 'Update check failed: ' + s.said + '. ' : s.current || ver ? 'You have the latest version, ' + (s.current || ver) + '. ' : '';
      p.add(row('Check for Updates', esc(say + 'Only the version number is sent to Vekra\'s site.'),
        (s.available ? button('Download', 'upd-get', true) : '') + button(st.updating ? 'Checking…' : 'Check Now', 'upd-check', false, { disabled: st.updating }) +
        sw('upd-auto', typeof U.on === 'function' ? !!U.on() : true, 'Check for Updates Automatically'),
        '<p>Every 30 minutes, and each time you come back to the window, Vekra asks its update service for the latest version number, and tells you when a newer one exists: top left, in the Help menu and here. Nothing else is sent. Check Now works with the switch off too.</p>'));
      handlers.act['upd-get'] = function () { if (typeof U.download === 'function') U.download(); };
      handlers.act['upd-check'] = function () {
        if (st.updating || typeof U.ask !== 'function') return;
        st.updating = true; redraw();
        Promise.resolve().then(function () { return U.ask(); }).catch(function () { /* shown by its answer */ }).then(function () { st.updating = false; redrawIf('General'); });
      };
      handlers.sw['upd-auto'] = function () { if (typeof U.set === 'function') U.set(!(typeof U.on === 'function' && U.on())); redraw(); };
    }
    var gl = K.ls('vekra-glossary-optin', 'off') === 'on';
    p.add(row('Share Anonymous Glossary Usage', 'Sends a random ID, the check viewed and the language.', sw('glossary', gl, 'Share Anonymous Glossary Usage'),
      '<p>Opening a check\'s glossary page can tell Vekra\'s site which check was read and in which language, with a random ID that is not tied to you, so the most looked-up explanations are written first. Off by default.</p>'));
    handlers.sw.glossary = function () { K.lsSet('vekra-glossary-optin', gl ? 'off' : 'on'); redraw(); };
    if (online()) p.add(soon('Team Accounts', 'Today one person per account: each person signs in with their own email and password.'));
  }
  function redrawMain() { if (App && App.data) { try { drawAll(); } catch (e) { /* the window redraws on its next change */ } } }

  // ---- Appearance
  function hexDistance(a, b) {
    function rgb(h) { var m = /^#?([0-9a-f]{6})$/i.exec(String(h || '')); if (!m) return null; var n = parseInt(m[1], 16); return [n >> 16 & 255, n >> 8 & 255, n & 255]; }
    var x = rgb(a), y = rgb(b);
    if (!x || !y) return Infinity;
    return Math.sqrt(Math.pow(x[0] - y[0], 2) + Math.pow(x[1] - y[1], 2) + Math.pow(x[2] - y[2], 2));
  }
  function appearance(p) {
    var D = K.mod('VekraDesign');
    if (D) {
      var cur = D.get ? D.get() : {};
      p.add(row('Mode', '', seg('mode', [['light', 'Light'], ['dark', 'Dark'], ['system', 'System']], cur.mode || 'system', 'Mode')));
      handlers.change['seg:mode'] = function (v) { D.set({ mode: v }); redraw(); };
      var list = D.accents ? D.accents() : [];
      var own = list.length ? list[0][1] : '';
      var shown = list.filter(function (a) { return a[0] === 'theme' || a[0] === cur.accent || hexDistance(a[1], own) >= 80; });
      var curName = ACCENT_NAMES[cur.accent] || ACCENT_NAMES.theme;
      p.add(row('Accent Color', esc('Buttons, the selected row in the sidebar, links. Current: ' + curName + '.'), '<div class="saccents">' + shown.map(function (a) {
        var nm = ACCENT_NAMES[a[0]] || a[0];
        return '<button type="button" class="sw2" data-accent="' + esc(a[0]) + '" aria-pressed="' + (a[0] === (cur.accent || 'theme')) + '" title="' + esc(nm) + '" aria-label="' + esc(nm) + '" style="background:' + esc(a[1]) + '"></button>';
      }).join('') + '</div>'));
      p.add(row('Theme', '', sel('theme', D.looks ? D.looks() : [], cur.theme, 'Theme'),
        '<p>A theme changes the colors, the font, the corners and the glass effect; the data and the layout stay the same. Liquid Glass follows macOS 26, the others follow the system they are named after.</p>'));
      handlers.sel.theme = function (v) { D.set({ theme: v }); redraw(); };
      var dens = D.density ? D.density() : 'comfortable';
      p.add(row('Density', '', seg('density', [['comfortable', 'Comfortable'], ['compact', 'Compact']], dens, 'Density')));
      handlers.change['seg:density'] = function (v) { D.set({ density: v }); redraw(); };
    }
    var navHome = K.ls('vekra-nav-home', 'on') !== 'off';
    p.add(row('Home in the Sidebar', 'The Vekra name at the top left opens Home too.', sw('navhome', navHome, 'Home in the Sidebar')));
    handlers.sw.navhome = function () { K.lsSet('vekra-nav-home', navHome ? 'off' : 'on'); redraw(); if (K.mod('VekraShell') && VekraShell.nav) VekraShell.nav(); };
    if (K.urlSeg) p.add(row('URLs', 'As a path (/blog/post/) or in full, with the protocol and host. The same switch sits above every URL table.', K.urlSeg()));
    var tv = $('ts-val');
    var val = tv ? String(tv.textContent || '').replace(/^Text\s+/, '') : '100%';
    p.add(row('Text Size', 'Scales all text. ⌘+ and ⌘− also work.', '<div class="sstep" role="group" aria-label="Text Size">' +
      '<button type="button" class="btn" data-act="ts-minus" aria-label="Smaller text">−</button><span class="sstep-v">' + esc(val || '100%') + '</span>' +
      '<button type="button" class="btn" data-act="ts-plus" aria-label="Larger text">+</button></div>'));
    handlers.act['ts-minus'] = function () { var b = $('ts-minus'); if (b && !b.disabled) b.click(); redraw(); };
    handlers.act['ts-plus'] = function () { var b = $('ts-plus'); if (b && !b.disabled) b.click(); redraw(); };
    var pets = hasFn('VekraPets', 'rows');
    if (pets) { p.add(sub('Pets')); p.add(pets.rows(api)); }
  }

  // ---- Notifications
  function connState(id) {
    var c = hasFn('VekraConnections', 'each');
    if (!c) return null;
    var list = c.each() || [];
    if (!list.length) return null;
    var it = list.filter(function (s) { return s && s.id === id; })[0];
    return it ? !!it.on : null;
  }
  function notifications(p) {
    var on = K.ls('vekra-notify', 'on') !== 'off';
    var sound = K.ls('vekra-sound', '') || '';
    p.add(row('Notify When a Crawl Ends', 'A system notification when Vekra is not the active app. Scheduled crawls have their own setting.',
      button('Send Test', 'notify-test') + sw('notify', on, 'Notify When a Crawl Ends'),
      '<p>Allow Vekra in the system\'s notification settings. When the test shows nothing, check Focus or Do Not Disturb. A crawl that ends while Vekra is in front shows its result in the window.</p>'));
    handlers.sw.notify = function () { K.lsSet('vekra-notify', on ? 'off' : 'on'); redraw(); };
    handlers.act['notify-test'] = function () {
      var msg = { title: 'Vekra SEO Platform', text: 'Notifications are working', sound: sound };
      var N = hasFn('VekraNotify', 'send');
      var pr = N ? Promise.resolve(N.send(msg)) : engine.store('notify', 'send', '', msg);
      pr.then(function () { toast('Test notification sent'); }, function (e) { toast(last(e)); });
    };
    p.add(row('Sound When a Crawl Ends', 'Plays even when Vekra is the active app.', sel('sound', SOUNDS, sound, 'Sound When a Crawl Ends')));
    handlers.sel.sound = function (v) {
      K.lsSet('vekra-sound', v);
      var N = hasFn('VekraNotify', 'play');
      if (v && N) { try { N.play(v); } catch (e) { /* no sound */ } }
      redraw();
    };
    p.add(sub('Alerts and Messages'));
    [['slack', 'Slack', 'Alerts about your properties and how each crawl ends, posted to a Slack channel.'],
      ['teams', 'Microsoft Teams', 'Alerts about your properties and how each crawl ends, posted to a Teams channel.']].forEach(function (s) {
      var c = connState(s[0]);
      var tag = c === null ? '' : K.tag(c ? 'Connected' : 'Not Connected', c ? 'live' : '');
      p.add(row(s[1], esc(s[2]), tag + button(c === null ? 'Open Connections' : c ? 'Manage…' : 'Connect…', 'conn-' + s[0])));
      handlers.act['conn-' + s[0]] = function () { st.focus = s[0]; go('Connections'); };
    });
    p.add(soon('Email Alerts', 'Today alerts come by system notification, Vekra Go on your phone, Slack and Microsoft Teams.'));
  }

  // ---- CLI and AI Assistants
  function needCount(need, dflt) {
    if (typeof VEKRA_NEEDS === 'undefined' || !VEKRA_NEEDS || !K.mod('VekraNeeds')) return dflt;
    return VekraNeeds.entries().filter(function (e) { var v = e[1]; return (Array.isArray(v) ? v[1] : v && v.need) === need; }).length;
  }
  function vscodeJson(entry) {
    var e = { type: 'stdio' };
    for (var k in entry || {}) if (Object.prototype.hasOwnProperty.call(entry, k)) e[k] = entry[k];
    return JSON.stringify({ servers: { vekra: e } }, null, 2);
  }
  function cli(p) {
    if (!st.tools && !st.toolsErr) { p.add(K.busy('Reading what is installed on this computer…')); return; }
    if (!st.tools) { p.add(K.error({ title: 'Reading the Tools Failed', text: st.toolsErr })); return; }
    var t = st.tools;
    if (st.toolErr) p.add(warnLine(esc(st.toolErr)));
    var inst = !!(t.cli && t.cli.installed);
    p.add(row('Vekra CLI', inst ? '' : 'Crawl, import and export from Terminal or scripts.',
      inst ? K.tag('Installed', 'live') + toolBtn('Remove', 'cli-remove') : toolBtn('Install…', 'cli-install', true),
      '<p>A command named vekra, on your PATH, that drives the same engine and the same crawls as the app. Useful in scripts and from a server over SSH.</p>',
      { below: inst ? cmdBox('vekra crawl example.com') + cmdBox('vekra sites') + cmdBox('vekra --help') : '' }));
    var client = K.ls('vekra-assistant', 'claude-desktop');
    if (!CLIENTS.some(function (c) { return c[0] === client; })) client = 'claude-desktop';
    var added = !!(t.claude && t.claude.added);
    var action, say = CLIENT_SAY[client] || '';
    if (client === 'claude-desktop') {
      say = added ? 'Added. Quit and reopen Claude Desktop to see it.' : 'Vekra adds itself to Claude Desktop\'s settings.';
      action = added ? K.tag('Added', 'live') + toolBtn('Remove', 'claude-remove') : toolBtn('Add…', 'claude-add', true);
    } else if (client === 'claude-code') action = '<button type="button" class="btn" data-copytext="' + esc(t.claude_code || '') + '">Copy Command</button>';
    else if (client === 'codex') action = '<button type="button" class="btn" data-copytext="' + esc(t.codex || '') + '">Copy Command</button>';
    else if (client === 'vscode') action = '<button type="button" class="btn" data-copytext="' + esc(vscodeJson(t.entry)) + '">Copy JSON</button>';
    else if (client === 'chatgpt') action = K.tag('Not available');
    else action = '<button type="button" class="btn" data-copytext="' + esc(t.snippet || '') + '">Copy JSON</button>';
    p.add(row('AI Assistants (MCP)', 'Read-only access to your crawls, flags and tickets. Data stays on this computer.', sel('assistant', CLIENTS, client, 'AI Assistant') + action, '',
      { below: '<p class="shint">' + esc(say) + '</p>' }));
    handlers.sel.assistant = function (v) { K.lsSet('vekra-assistant', v); redraw(); };
    if (online()) {
      p.add(row('AI Review (Ollama)', 'Ollama runs on your own computer, in the desktop app: Vekra Online does not run it.', K.tag('Desktop App Only')));
    } else {
      var o = t.ollama || {};
      var n = needCount('ai', 45);
      var reader = String(o.reader || '').replace(/-q[0-9a-z_]*$/i, '');
      if (!o.running) {
        p.add(row('AI on This Computer (Ollama)', esc(count(n, 'check', 'checks') + ' use it for content analysis. Data stays on this computer.'),
          K.tag('Not Running', 'warn') + '<button type="button" class="btn" data-doc="https://ollama.com/download">Get Ollama</button>', '',
          { below: '<p class="shint">Install it, then run in Terminal:</p>' + cmdBox('ollama pull ' + (o.wants || '')) + cmdBox('ollama pull ' + (o.wants_embed || '')) }));
      } else {
        var below = '';
        if (o.reader && /32b|27b|70b/i.test(String(o.reader)) && o.reader !== o.wants) below += warnLine('Large model: slow on most computers. Recommended model:') + cmdBox('ollama pull ' + (o.wants || ''));
        if (!o.reader) below += warnLine('Ollama is running, but has none of the models Vekra uses:') + cmdBox('ollama pull ' + (o.wants || ''));
        else if (!o.embed) below += '<p class="shint">For the duplicate checks:</p>' + cmdBox('ollama pull ' + (o.wants_embed || ''));
        p.add(row('AI on This Computer (Ollama)', esc((o.reader ? 'Model: ' + reader + '. ' : '') + count(n, 'check', 'checks') + ' use it for content analysis. Data stays on this computer.'),
          K.tag('Running', 'live'), '', { below: below }));
      }
    }
    p.add(row('REST API', 'Scripts and other tools read your Vekra Online account and start crawls there, at its /api/v1 address, each with an API key of its own.',
      '<button type="button" class="btn" data-sgo="Vekra Online">API Keys…</button>'));
  }
  function toolBtn(label, action, primary) { return button(label, 'tool', primary, { arg: action, disabled: !!st.busyTools[action] }); }
  var TOOL_ASK = {
    'claude-add': ['Vekra adds one entry to Claude Desktop\'s settings file, keeps the file as it was beside it, and changes nothing else. Then quit and reopen Claude Desktop. Add Vekra?', 'Add'],
    'cli-remove': ['Remove the Vekra CLI from this computer?', 'Remove'],
    'claude-remove': ['Remove Vekra from Claude Desktop?', 'Remove'],
  };
  var TOOL_DONE = {
    'cli-install': 'The Vekra CLI is installed. Run vekra --help in Terminal.', 'cli-remove': 'The Vekra CLI is removed.',
    'claude-add': 'Vekra is added to Claude Desktop. Quit and reopen Claude.', 'claude-remove': 'Vekra is removed from Claude Desktop.',
  };
  function toolAction(action) {
    if (st.busyTools[action]) return;
    st.busyTools[action] = true; redraw();
    var ask = TOOL_ASK[action];
    var q = ask ? engine.confirm(ask[0], ask[1]) : Promise.resolve(true);
    q.then(function (yes) {
      if (!yes) return null;
      return engine.tools(action).then(function (a) { st.tools = a || st.tools; st.toolErr = ''; toast(TOOL_DONE[action]); }, function (e) { st.toolErr = last(e); });
    }).then(function () { delete st.busyTools[action]; redrawIf('CLI and AI Assistants'); });
  }

  // ---- Data and Backups
  function crawlCount() {
    var n = 0;
    ((App && App.sites) || []).forEach(function (s) { n += ((s && s.crawls) || []).length; });
    return n;
  }
  function data(p) {
    var l = st.loc;
    var text = l && l.runs ? esc(home(l.runs) + ' · ' + count(crawlCount(), 'crawl', 'crawls')) : 'Reading the location…';
    var below = '';
    if (st.plan) {
      var pl = st.plan;
      below = '<div class="splan"><b>' + esc(home(pl.path)) + '</b>' + (pl.say ? warnLine(esc(pl.say)) : '<p class="shint">Local disk: recommended.</p>') +
        (pl.writable ? '<p class="shint">All crawls are copied and verified before the switch. The current folder is kept.</p>' + button('Cancel', 'plan-cancel') +
          button(st.plan.moving ? 'Copying and verifying crawls…' : pl.kind === 'network' || pl.kind === 'cloud' ? 'Use Anyway' : 'Move Crawl Data', 'plan-move', true, { disabled: !!st.plan.moving })
          : '<p class="shint">Vekra cannot write in that folder.</p>' + button('Close', 'plan-cancel')) + '</div>';
    }
    p.add(row('Crawl Data Location', text, button('Show in Finder', 'loc-show') + button('Change…', 'loc-change'),
      (l && l.say ? warnLine(esc(l.say)) : '') + '<p>Every crawl is a folder with a SQLite database and the HTML it kept. Change… copies every crawl to the new place and verifies it before switching.</p>' +
      hint('', 'Keep crawls on a local disk. A folder synced by iCloud, Dropbox or Google Drive, or a network share, can corrupt a database while a crawl writes to it.'), { below: below }));
    handlers.act['loc-show'] = function () { if (l && l.runs) engine.reveal(l.runs); };
    handlers.act['loc-change'] = function () {
      var P = K.mod('VekraPrefs');
      engine.pickFolder('Where Vekra saves its crawls').then(function (path) {
        if (!path || !P) return;
        return P.location('check', path).then(function (a) { st.plan = a || null; redrawIf('Data and Backups'); }, function (e) { toast(last(e)); });
      }, function () { /* no folder dialog */ });
    };
    handlers.act['plan-cancel'] = function () { st.plan = null; redraw(); };
    handlers.act['plan-move'] = function () {
      var P = K.mod('VekraPrefs');
      if (!st.plan || !P) return;
      st.plan.moving = true; redraw();
      P.location('set', st.plan.path).then(function (a) {
        var moved = a && a.moved !== undefined ? count(Number(a.moved) || 0, 'crawl', 'crawls') + ' copied. ' : '';
        toast(moved + 'Vekra now saves crawls there.');
        setTimeout(function () { location.reload(); }, 1200);
      }, function (e) { toast(last(e)); st.plan = null; redrawIf('Data and Backups'); });
    };
    p.add(row('Keys and Sign-Ins', 'Stored in the system keychain. Not written to files or sent to Vekra.', '',
      '<p>Keys, tokens and site passwords are kept in the login keychain under the account name vekra, one item per key. The system\'s keychain tool lists them and can delete them. They are never written to a settings file or a backup, and Vekra\'s site never receives them.</p>'));
    var bk = st.backups || [];
    var newest = bk[0];
    p.add(row('Settings Backup', newest ? esc(count(bk.length, 'backup', 'backups') + ' · Latest ' + (K.day ? K.day(newest.saved) : newest.saved)) : 'One backup per version, saved automatically.',
      bk.length ? sel('backup', bk.map(function (b) { return [b.name, (b.version ? 'Version ' + b.version + ' · ' : '') + (K.day ? K.day(b.saved) : b.saved)]; }), newest.name, 'Settings Backup') + button('Restore…', 'restore') : '',
      '<p>The first time a new version starts, it saves a copy of the settings as they were: properties, crawl settings, branding, schedules and appearance. Restore brings a copy back and reloads the window. Keys are not in it.</p>'));
    handlers.act.restore = function () {
      var s = $('s-backup');
      var name = s ? s.value : '';
      if (!name) return;
      engine.confirm('Restore the settings of this backup? The window reloads with them.', 'Restore').then(function (yes) {
        if (yes && K.mod('VekraPrefs')) VekraPrefs.restore(name).catch(function (e) { toast(last(e)); });
      });
    };
  }

  // ---- Connections: the view is mounted by its own script
  function connections(p) {
    p.add('<div id="s-conn"></div>');
    if (st.mode !== 'expert') p.add(sub('More in Expert') + row('Service Descriptions', 'What each service gives, under its name, and a note on how it works.', button('Show in Expert', 'expert')));
  }

  // ============ Crawl: defaults or one property's own settings ============
  function emptyVal(v) { return v === undefined || v === null || v === '' || v === 0 || v === false || (Array.isArray(v) && !v.length); }
  // Whether a property's value equals the defaults': empty values are alike, lists compare sorted.
  function sameValue(a, b) {
    if (emptyVal(a) && emptyVal(b)) return true;
    if (Array.isArray(a) || Array.isArray(b)) {
      var x = [].concat(a || []).map(String).sort(), y = [].concat(b || []).map(String).sort();
      return x.length === y.length && x.every(function (v, i) { return v === y[i]; });
    }
    if (typeof a === 'number' || typeof b === 'number') return Number(a) === Number(b);
    return String(a) === String(b);
  }
  // The first line of a pattern list that is not a regular expression, or ''.
  function badPattern(text) {
    var lines = String(text || '').split('\n').map(function (l) { return l.trim(); }).filter(Boolean);
    for (var i = 0; i < lines.length; i++) { try { new RegExp(lines[i]); } catch (e) { return lines[i]; } }
    return '';
  }
  function patternLines(text) { return String(text || '').split('\n').map(function (l) { return l.trim(); }).filter(Boolean); }
  function maxSpeed(forProperty) { var W = K.mod('VekraWizard'); return forProperty ? (W && W.OWN_MAX) || 50 : DEFAULT_MAX_SPEED; }
  // A typed speed within 0.1 and the subject's maximum; an unreadable one is the default 3 (within the maximum).
  function clampSpeed(v, max) {
    var n = Number(v);
    if (!isFinite(n) || String(v).trim() === '') n = Math.min(3, max);
    return Math.round(Math.min(max, Math.max(MIN_SPEED, n)) * 100) / 100;
  }
  function renderValue() {
    var v = K.ls('vekra-render', 'g5');
    if (v === '100') return 'g5';
    return ['off', 'g3', 'g5', 'g10', 'all'].indexOf(v) >= 0 ? v : 'g5';
  }
  function setupDefaults() { var d = K.lsJSON('vekra-setup-defaults', {}); return d && typeof d === 'object' && !Array.isArray(d) ? d : {}; }
  function fillC(c) {
    var out = {};
    c = c && typeof c === 'object' ? c : {};
    for (var k in C_DEFAULTS) out[k] = c[k] === undefined || c[k] === null ? clone(C_DEFAULTS[k]) : c[k];
    return out;
  }
  function accessOf() {
    var A = K.mod('VekraAccess');
    return { agent: A && A.agent ? A.agent() : 'vekrabot', ua: A && A.custom ? A.custom() : K.ls('vekra-agent-custom', '') || '', chrome: A && A.chromeOn ? !!A.chromeOn() : false };
  }
  // The defaults every property starts from.
  function defaultsOf() {
    var d = setupDefaults();
    var r = renderValue();
    var acc = accessOf();
    return {
      reader: r === 'off' ? 'html' : 'render', renderHow: r === 'off' ? 'g5' : r, external: K.ls('vekra-external', 'on') !== 'off', lighthouse: K.ls('vekra-lighthouse', 'on') !== 'off',
      chrome: acc.chrome, agent: acc.agent, ua: acc.ua, speed: d.speed !== undefined ? Number(d.speed) : 3, max: Number(d.max) || 0, sitemaps: d.sitemaps !== false,
      aiReview: !!d.aiReview, ownSite: false, c: fillC(d.c),
    };
  }
  // The subject's values: the defaults, or a property's setup over them.
  function valuesOf(host) {
    var d = defaultsOf();
    if (!host) return d;
    var W = K.mod('VekraWizard');
    var s = W && W.setupOf ? W.setupOf(host) || {} : {};
    var out = clone(d);
    ['reader', 'renderHow', 'external', 'lighthouse', 'chrome', 'agent', 'ua', 'speed', 'max', 'sitemaps', 'aiReview', 'ownSite'].forEach(function (k) { if (s[k] !== undefined) out[k] = clone(s[k]); });
    out.c = fillC(Object.assign({}, d.c, s.c || {}));
    out.own = !!s.own;
    return out;
  }
  function ownDiffers(key, v, d) {
    if (key.indexOf('c.') === 0) return !sameValue(v.c[key.slice(2)], d.c[key.slice(2)]);
    if (key === 'render') return !sameValue(v.reader === 'html' ? 'off' : v.renderHow, d.reader === 'html' ? 'off' : d.renderHow);
    return !sameValue(v[key], d[key]);
  }
  function properties() {
    var out = [];
    ((App && App.sites) || []).forEach(function (s) { var h = bare(s && s.host); if (h && out.indexOf(h) < 0) out.push(h); });
    return out.sort();
  }
  function subjectHost(h) { var b = bare(h); return properties().indexOf(b) >= 0 ? b : ''; }
  function hasOwn(host) { var W = K.mod('VekraWizard'); return !!(W && W.setupOf && (W.setupOf(host) || {}).own); }
  function crawlSettings() {
    if (!st.csAsked) {
      st.csAsked = true;
      var W = K.mod('VekraWizard');
      var p = W && W.cachedProps ? W.cachedProps() : engine.store('crawlsettings', 'get', '', '');
      Promise.resolve(p).then(function (a) { st.crawlSettings = a && typeof a === 'object' ? a : { exclude: [], properties: {} }; }, function (e) { st.crawlSettings = { exclude: [], properties: {}, error: last(e) }; })
        .then(function () { moveOldExcludes(); redrawIf('Crawl'); });
    }
    return st.crawlSettings || { exclude: [], properties: {} };
  }
  function takeSettings(a) {
    if (!a || typeof a !== 'object') return;
    st.crawlSettings = a;
    var W = K.mod('VekraWizard'); if (W && W.props) W.props(a);
  }
  function putSettings(rec) { return engine.store('crawlsettings', 'put', '', rec).then(function (a) { takeSettings(a); return a; }); }
  // Exclude patterns kept by older versions in the defaults move to the engine's list for every crawl.
  function moveOldExcludes() {
    if (st.moved) return;
    st.moved = true;
    var d = setupDefaults();
    var old = patternLines(d.c && d.c.exclude);
    if (!old.length || !st.crawlSettings || st.crawlSettings.error) return;
    var list = (st.crawlSettings.exclude || []).slice();
    old.forEach(function (x) { if (list.indexOf(x) < 0) list.push(x); });
    putSettings({ exclude: list }).then(function () {
      var now = setupDefaults(); now.c = now.c || {}; now.c.exclude = ''; K.lsSet('vekra-setup-defaults', JSON.stringify(now)); redrawIf('Crawl');
    }, function (e) { toast(last(e)); });
  }
  var schedTimer = null;
  function followSchedules(host) {
    var X = hasFn('VekraSchedule', 'crawlChanged');
    if (!X) return;
    if (host) { Promise.resolve().then(function () { return X.crawlChanged(host); }).catch(function (e) { toast(last(e)); }); return; }
    clearTimeout(schedTimer);
    schedTimer = setTimeout(function () {
      properties().reduce(function (pr, h) { return pr.then(function () { return Promise.resolve(X.crawlChanged(h)).catch(function (e) { toast(last(e)); }); }); }, Promise.resolve());
    }, 1500);
  }
  // One change of the subject's crawl settings, kept where the wizard keeps it.
  function save(patch, again) {
    var host = st.host;
    if (host) {
      var W = K.mod('VekraWizard');
      if (W && W.saveSetup) W.saveSetup(host, patch);
      toast('Saved for ' + host);
    } else {
      var d = setupDefaults();
      var A = K.mod('VekraAccess');
      for (var k in patch) if (Object.prototype.hasOwnProperty.call(patch, k)) {
        var v = patch[k];
        if (k === 'reader' || k === 'renderHow') {
          var reader = patch.reader !== undefined ? patch.reader : valuesOf('').reader;
          var r = reader === 'html' ? 'off' : patch.renderHow || 'g5';
          var R = hasFn('VekraRendering', 'set');
          if (R) R.set(r); else K.lsSet('vekra-render', r);
        } else if (k === 'external' || k === 'lighthouse') K.lsSet('vekra-' + k, v ? 'on' : 'off');
        else if (k === 'chrome') { if (A && A.setChrome) A.setChrome(!!v); }
        else if (k === 'agent') { if (A && A.setAgent) A.setAgent(v); }
        else if (k === 'ua') K.lsSet('vekra-agent-custom', v);
        else if (k === 'c') d.c = Object.assign({}, d.c || {}, v);
        else if (k === 'speed' || k === 'max' || k === 'sitemaps' || k === 'aiReview') d[k] = v;
      }
      K.lsSet('vekra-setup-defaults', JSON.stringify(d));
      toast('Saved as the defaults');
    }
    if (again) redraw();
    followSchedules(host);
  }
  function ownTag(key, v, d) { return st.host && ownDiffers(key, v, d) ? K.tag('Own Setting', 'warn') + ' ' : ''; }
  function info(key) { var I = K.mod('VekraInfo'); var t = I && I.get ? I.get(key) : null; return t ? '<p>' + esc(t.text || t[1] || '') + '</p>' : ''; }
  function checksNeeding(need) { return needCount(need, 0); }
  function numField(id, value, o) {
    o = o || {};
    return '<input type="number" class="snum" id="s-' + esc(id) + '" data-num="' + esc(id) + '" min="' + (o.min !== undefined ? o.min : 0) + '" step="' + (o.step || 1) + '"' +
      (o.max !== undefined ? ' max="' + o.max + '"' : '') + ' placeholder="' + esc(o.placeholder || 'No limit') + '" value="' + (emptyVal(value) && !o.keepZero ? '' : esc(value)) + '" aria-label="' + esc(o.label || id) + '">' + (o.unit ? ' <span class="sunit">' + esc(o.unit) + '</span>' : '');
  }
  function patField(id, text, placeholder) {
    var bad = st.bad[id];
    var value = bad !== undefined ? bad : text;
    var rows = st.mode === 'expert' ? 5 : Math.max(1, Math.min(6, String(value || '').split('\n').length));
    var failed = bad !== undefined ? badPattern(bad) : '';
    return '<textarea class="spat' + (failed ? ' bad' : '') + '" id="s-' + esc(id) + '" data-pat="' + esc(id) + '" rows="' + rows + '" spellcheck="false" placeholder="' + esc(placeholder) + '"' +
      (failed ? ' aria-invalid="true"' : '') + '>' + esc(value || '') + '</textarea>' + (failed ? '<p class="serr" id="s-' + esc(id) + '-err">' + esc('Invalid regex: ' + failed) + '</p>' : '');
  }
  function checkBoxes(id, table, off) {
    return '<span class="schecks">' + Object.keys(table).map(function (k) {
      return '<label><input type="checkbox" data-cb="' + esc(id) + '" value="' + esc(k) + '"' + (off.indexOf(k) < 0 ? ' checked' : '') + '> ' + esc(table[k]) + '</label>';
    }).join('') + '</span>';
  }
  function label(key, i) { var W = K.mod('VekraWizard'); var l = W && W.LABELS && W.LABELS[key]; return l ? l[i || 0] : key; }

  function crawl(p) {
    var W = K.mod('VekraWizard');
    if (st.host && properties().indexOf(st.host) < 0) st.host = '';
    var host = st.host;
    var cs = crawlSettings();
    var v = valuesOf(host), d = defaultsOf();
    var ownOf = function (key) { return ownTag(key, v, d); };
    if (!host) thisComputer(p);
    // 1. the subject
    if (!host) {
      var owners = properties().filter(hasOwn);
      p.add(sub('Defaults for Every Property'));
      var n = owners.length;
      p.add(row('Applies To', esc('Every property starts from these. ' + (n === 1 ? '1 property with crawl settings of its own keeps them.' : n ? n + ' properties with crawl settings of their own keep them.' : 'No property has crawl settings of its own.')),
        properties().length ? sel('subject', [['', 'Open a Property\'s Own Settings…']].concat(properties().map(function (h) { return [h, h + (owners.indexOf(h) >= 0 ? ' (Own Settings)' : '')]; })), '', 'Open a Property\'s Own Settings…') : '',
        info('csOwn')));
    } else {
      p.add(sub('Crawl Settings of ' + host));
      p.add(row('Applies To', 'This property only. A setting without Own Setting beside it follows the defaults for every property.',
        (hasOwn(host) ? button('Reset to Defaults', 'cs-reset') : '') + button('Defaults for Every Property', 'cs-defaults'), info('csOwn')));
      var plat = ((cs.properties || {})[host] || (cs.properties || {})['www.' + host] || {}).platform;
      var known = plat && plat.name && W && W.plat && W.plat.PLAT ? W.plat.PLAT[plat.name] || W.plat.PLAT[String(plat.name).toLowerCase()] : null;
      if (plat && plat.name && known) {
        var pname = known.name || plat.name;
        p.add(row('Platform', esc(pname + ' settings applied ' + (W.plat.platDate ? W.plat.platDate(plat.applied) : plat.applied) + '. Remove takes away exactly the URL patterns, XML Sitemaps and speed they added.'),
          button('Remove ' + pname + ' Settings', 'cs-plat', false, { id: 's-platrm' })));
        handlers.act['cs-plat'] = function (b) {
          b.disabled = true;
          putSettings({ property: host, profile: null }).then(function () { toast(pname + ' settings removed'); redraw(); followSchedules(host); }, function (e) { b.disabled = false; toast(last(e)); });
        };
      }
    }
    handlers.sel.subject = function (h) { if (!h) return; st.host = subjectHost(h); st.bad = {}; redraw(); var ps = $('s-panes'); if (ps) ps.scrollTop = 0; };
    handlers.act['cs-defaults'] = function () { st.host = ''; st.bad = {}; redraw(); var ps = $('s-panes'); if (ps) ps.scrollTop = 0; };
    handlers.act['cs-reset'] = function () { if (W && W.resetSetup) W.resetSetup(host); toast('Reset to Defaults'); redraw(); followSchedules(host); };

    // 3. scope
    p.add(sub('Scope'));
    p.add(row(label('sitemaps'), esc(label('sitemaps', 1)), ownOf('sitemaps') + sw('sitemaps', v.sitemaps !== false, 'XML Sitemaps'), info('csSitemaps')));
    handlers.sw.sitemaps = function () { save({ sitemaps: v.sitemaps === false }, true); };
    if (host) {
      p.expertOnly('Add XML Sitemaps', row('Add XML Sitemaps', 'Read besides the ones robots.txt declares, for every crawl of this property. One full URL per line.', ownOf('c.sitemapsAdd'), '',
        { full: true, below: '<textarea class="spat" id="s-smadd" data-smadd rows="3" spellcheck="false" placeholder="' + esc('https://' + host + '/sitemap-products.xml') + '">' + esc(v.c.sitemapsAdd || '') + '</textarea>' }), !emptyVal(v.c.sitemapsAdd));
    }
    var files = (W && W.FILES) || { images: 'Images', css: 'CSS', js: 'JavaScript', pdf: 'PDFs' };
    p.add(row(label('resources'), esc(label('resources', 1)), ownOf('c.skip') + checkBoxes('skip', files, [].concat(v.c.skip || [])), info('csResources')));
    var orderSay = W && W.orderLine ? W.orderLine(v.c.order) : label('order', 1);
    p.add(row(label('order'), esc(orderSay), ownOf('c.order') + seg('order', [['pages', 'Pages First'], ['depth', 'By Depth']], v.c.order, 'Crawl Order'), info('csOrder')));
    handlers.change['seg:order'] = function (x) { save({ c: { order: x } }, true); };
    var pos = (W && W.POSITIONS) || { menu: 'Menu', footer: 'Footer', filters: 'Filters' };
    p.expertOnly(label('positions'), row(label('positions'), esc(label('positions', 1)), ownOf('c.nopos') + checkBoxes('nopos', pos, [].concat(v.c.nopos || [])), info('linkpos')),
      [].concat(v.c.nopos || []).length > 0);
    var robotsSay = function (r) { return W && W.robotsLine ? W.robotsLine(r) : ''; };
    if (host) {
      p.expertOnly('robots.txt', row('robots.txt', esc(robotsSay(v.c.robots)), ownOf('c.robots') + seg('robots', [['respect', 'Respect'], ['ignore', 'Ignore'], ['draft', 'Use Draft']], v.c.robots, 'robots.txt'),
        '<p>Vekra requests robots.txt before a crawl and respects its rules for the user agent it crawls with. A draft saved in robots.txt tester can be respected instead, to see what a change would do. Ignore is for a site you own, such as a staging server.</p>'),
      v.c.robots !== 'respect');
      handlers.change['seg:robots'] = function (x) { save({ c: { robots: x } }, true); };
    } else {
      p.expertOnly('robots.txt', row('robots.txt', esc(robotsSay('respect') + ' Ignore and Use draft are set per property.'), K.tag('Respect'), info('csRobots')), false);
    }
    // 4. limits
    p.add(sub('Limits'));
    p.add(row(label('max'), esc(label('max', 1)), ownOf('max') + numField('max', v.max, { label: label('max') }), info('csMax')));
    p.add(row(label('depth'), esc(label('depth', 1)), ownOf('c.depth') + numField('depth', v.c.depth, { label: label('depth') }), info('csDepth')));
    [['maxFolder', 'csMaxFolder'], ['maxLen', 'csMaxLen'], ['maxQuery', 'csMaxQuery']].forEach(function (m) {
      p.expertOnly(label(m[0]), row(label(m[0]), esc(label(m[0], 1)), ownOf('c.' + m[0]) + numField(m[0], v.c[m[0]], { label: label(m[0]) }), info(m[1])), Number(v.c[m[0]]) !== 0);
    });
    // 5. check switches
    if (host) checkSwitches(p, host, cs);
    // 6. URL rules
    p.add(sub('URL Rules'));
    p.add(row(label('include'), esc(label('include', 1)), ownOf('c.include'),
      '<p>A pattern matches anywhere in the URL: /blog/ keeps every blog URL, ^https://example\\.com/shop/ only the shop. With Include rules, a URL that matches none is left out; the start URL is always crawled.</p>',
      { full: true, below: patField('include', v.c.include, '/blog/') }));
    var all = (cs.exclude || []);
    if (host) {
      p.add(row(label('exclude'), all.length ? esc('For this property, on top of the ' + count(all.length, 'pattern', 'patterns') + ' every crawl leaves out (All properties).') : esc(label('exclude', 1)), ownOf('c.exclude'),
        '<p>A URL that matches an Exclude pattern is not requested, and its outlinks are not seen. /tag/ skips tag URLs; \\?sort= skips sorted listings. Exclude wins over Include.</p>',
        { full: true, below: patField('exclude', v.c.exclude, '/tag/') }));
    } else {
      p.add(row(label('exclude'), 'Every crawl leaves these URLs out, whoever starts it: New crawl, a schedule, or an assistant through MCP. One regex per line.', '',
        '<p>Kept in crawl-settings.json in Vekra\'s folder, with the check switches of each property. A URL that matches is not requested, and its outlinks are not seen. Exclude wins over Include.</p>',
        { full: true, below: patField('allexclude', all.join('\n'), '/tag/') }));
    }
    p.expertOnly(label('rewrite'), row(label('rewrite'), esc(label('rewrite', 1)), ownOf('c.rewrite'), info('csRewrite'),
      { full: true, below: '<textarea class="spat" id="s-rewrite" data-rewrite rows="3" spellcheck="false" placeholder="[?&amp;]utm_[a-z]+=[^&amp;]* =&gt;">' + esc(v.c.rewrite || '') + '</textarea>' }), !emptyVal(v.c.rewrite));
    p.expertOnly(label('test'), row(label('test'), esc(label('test', 1)), '<input type="text" class="stest" id="s-testurl" data-testurl placeholder="https://example.com/blog/post" value="' + esc(st.testUrl || '') + '" aria-label="Test a URL"> <span id="s-testres">' + testResult() + '</span>', info('csTest')), false);
    p.expertOnly(label('params'), row(label('params'), esc(label('params', 1)), ownOf('c.params') + seg('params', [['keep', 'Crawl'], ['drop', 'Ignore']], v.c.params, 'URL Parameters'), info('csParams')), v.c.params === 'drop');
    handlers.change['seg:params'] = function (x) { save({ c: { params: x } }, true); };
    p.expertOnly(label('nofollow'), row(label('nofollow'), esc(label('nofollow', 1)), ownOf('c.nofollow') + sw('nofollow', !!v.c.nofollow, label('nofollow')), info('csNofollow')), !!v.c.nofollow);
    handlers.sw.nofollow = function () { save({ c: { nofollow: !v.c.nofollow } }, true); };
    p.expertOnly(label('lower'), row(label('lower'), esc(label('lower', 1)), ownOf('c.lower') + sw('lower', !!v.c.lower, label('lower')), info('csLower')), !!v.c.lower);
    handlers.sw.lower = function () { save({ c: { lower: !v.c.lower } }, true); };
    // 7. speed and user agent
    speedRows(p, host, v, ownOf);
    // 8. rendering; 9. additional data
    renderRows(p, v, ownOf);
    // 10. profiles
    if (!host) profileRows(p);
    // 11. chosen for each crawl
    p.add(row('Chosen for Each Crawl', '', button('New Crawl…', 'cs-newcrawl'), info('csPerCrawl'),
      { whatHtml: '<div class="s-t"><b>Level, Scope, Seed URLs, Authentication and Custom Headers</b>: Not saved here: New Crawl asks for them each time it starts a crawl.</div>' }));
    handlers.act['cs-newcrawl'] = function () { close(); if (W && W.open) W.open(host ? { host: host } : {}); };
    st.crawlV = v;
  }
  function testResult() {
    var W = K.mod('VekraWizard');
    if (!W || !W.testUrl || !st.testUrl) return '';
    var v = valuesOf(st.host);
    var cs = st.crawlSettings || {};
    var inc = st.bad.include !== undefined ? st.bad.include : v.c.include;
    var ex = [st.host ? st.bad.exclude !== undefined ? st.bad.exclude : v.c.exclude : '', st.bad.allexclude !== undefined ? st.bad.allexclude : (cs.exclude || []).join('\n')].join('\n');
    var r = W.testUrl(st.testUrl, inc, ex);
    return r ? K.tag(r.text, r.tone) : '';
  }
  function checkSwitches(p, host, cs) {
    var entry = (cs.properties || {})[host] || (cs.properties || {})['www.' + host] || {};
    var ch = entry.checks || {};
    var level = ch.level || {};
    var ids = [].concat(ch.off || []).concat(Object.keys(level)).filter(function (x, i, a) { return a.indexOf(x) === i; }).sort();
    var title = function (id) { var L = typeof VEKRA_LIBRARY !== 'undefined' && VEKRA_LIBRARY ? VEKRA_LIBRARY[id] : null; return (L && (Array.isArray(L) ? L[0] : L.title)) || id; };
    var what = ids.length ? esc(count(ids.length, 'check', 'checks') + ' changed for ' + host + ': ') + ids.map(function (id) {
      var how = [].concat(ch.off || []).indexOf(id) >= 0 ? 'Turned Off' : level[id] === 'run' ? 'Run This Check' : 'Run as ' + level[id];
      return esc(title(id)) + (K.checkLink ? ' ' + K.checkLink(id, { inline: true }) : '') + ' (' + esc(how) + ')';
    }).join(' · ') : 'Every check runs with its own level. Open a check and choose Turn Off or Change Level… to change one.';
    var nC = count(ids.length, 'Check', 'Checks');
    p.expertOnly('Check Switches', row('Check Switches', '', ids.length ? K.tag(nC + ' Changed', 'warn') + button('Reset ' + nC, 'cs-checks') : K.tag('None Changed'), info('csChecks'),
      { whatHtml: '<div class="s-t">' + what + '</div>' }), ids.length > 0);
    handlers.act['cs-checks'] = function () {
      putSettings({ property: host, set: { checks: null } }).then(function () {
        toast('Every check runs with its own level for ' + host + '.');
        var S = hasFn('VekraSwitches', 'reload'); if (S) S.reload();
        redraw();
      }, function (e) { toast(last(e)); });
    };
  }
  function impostor(agent) {
    var a = String(agent || '').toLowerCase();
    if (a === 'vekrabot') return false;
    return /bot|spider|meta-externalagent/.test(a) || /^(chatgpt-user|claude-user|perplexity-user)/.test(a);
  }
  function speedRows(p, host, v, ownOf) {
    var max = maxSpeed(!!host);
    p.add(sub('Speed and User Agent'));
    var ownSite = host && Number(v.speed) > 3 ? '<label class="sown"><input type="checkbox" id="s-ownsite" data-ownsite' + (v.ownSite ? ' checked' : '') + '> This is my site, or I have permission: crawl above 3 URL/s. Too many requests can slow or block a site.</label>' : '';
    p.add(row(label('speed'), esc(label('speed', 1)), ownOf('speed') + numField('speed', v.speed, { min: 0.25, max: max, step: 0.25, unit: 'URL/s', label: 'Speed', keepZero: true, placeholder: '3' }),
      '<p>At most. When response times double, or the server returns 429 or 503, Vekra halves its speed and honors any Retry-After; after 20 fast responses in a row it speeds back up. It never goes under 0.5 URL/s. ' +
      (host ? 'Above 3 URL/s requires confirming that the site is yours.' : 'Above 3 URL/s is set per property.') + '</p>', { below: ownSite }));
    var A = K.mod('VekraAccess');
    if (A && A.AGENTS) {
      var agents = [];
      A.AGENTS.forEach(function (a) {
        if (a[0] === '#') agents.push({ group: a[1], items: [] });
        else if (agents.length && agents[agents.length - 1].group) agents[agents.length - 1].items.push(a);
        else agents.push(a);
      });
      var warnImp = impostor(v.agent) && A.IMPOSTOR ? warnLine(esc(A.IMPOSTOR)) : '';
      p.add(row(label('agent'), v.chrome ? 'Fetch With Chrome is on: Chrome sends this user agent with every request.' : 'Sent with every request.', ownOf('agent') + sel('agent', agents, v.agent, 'User Agent'),
        warnImp + '<p>VekraBot is the default. robots.txt rules apply to the user agent chosen here. Many sites verify Googlebot and Bingbot by reverse DNS or IP range, so a crawl using their user agent can be blocked or served other content.</p>',
        { below: v.agent === 'custom' ? '<input type="text" class="stext" id="s-ua" data-ua placeholder="Paste the exact user-agent string" value="' + esc(v.ua || '') + '" aria-label="Custom user agent">' : '' }));
      handlers.sel.agent = function (x) { save({ agent: x }, true); };
      if (A.openKit) {
        p.expertOnly('Allowlist Header', row('Allowlist Header', 'A secret header for a site you control, with the rule for its IT team.', button('Configure…', 'cs-allow'),
          '<p>For a site you control: Vekra sends a header with a secret value on every request, and the site\'s firewall or CDN allows those requests. Nothing is bypassed on sites that did not add the rule.</p>'), false);
        handlers.act['cs-allow'] = function () {
          close();
          A.openKit(host, { label: 'Settings', go: function () { open({ section: 'Crawl', host: host }); } });
        };
      }
    }
  }
  function renderRows(p, v, ownOf) {
    p.add(sub('Rendering'));
    var cur = v.reader === 'html' ? 'off' : v.renderHow || 'g5';
    var nR = checksNeeding('render');
    var chromeSay = 'Fetch With Chrome renders every HTML page.';
    p.add(row(label('render'), v.chrome ? esc(chromeSay) : esc(count(nR, 'check', 'checks') + ' need it. ' + label('render', 1)),
      ownOf('render') + sel('render', RENDER_MENU, v.chrome ? 'all' : cur, 'JavaScript Rendering', { disabled: !!v.chrome, title: v.chrome ? chromeSay : '' }),
      '<p>The most linked HTML pages of each page group, so every page group is covered without rendering the full site.</p>'));
    handlers.sel.render = function (x) { save(x === 'off' ? { reader: 'html' } : { reader: 'render', renderHow: x }, true); };
    p.expertOnly(label('chrome'), row(label('chrome'), esc(label('chrome', 1)), ownOf('chrome') + sw('chrome', !!v.chrome, label('chrome')),
      '<p>URLs are fetched by a Chrome window on this computer, so a bot check or a CAPTCHA appears there for you to solve. Nothing is bypassed. Slower than without Chrome. Chrome sends the user agent chosen above; Chrome Desktop sends Chrome\'s own.</p>'), !!v.chrome);
    handlers.sw.chrome = function () { save({ chrome: !v.chrome }, true); };
    var R = hasFn('VekraRendering', 'chrome');
    var chromeKnown = R ? R.chrome() : null;
    if (st.mode === 'expert' || chromeKnown === false) {
      p.add(row('Google Chrome', 'Used by JavaScript Rendering, Lighthouse and Fetch With Chrome.', (chromeKnown === null ? '' : K.tag(chromeKnown ? 'Found' : 'Not Found', chromeKnown ? 'live' : 'warn')) +
        '<button type="button" class="btn" data-doc="https://www.google.com/chrome/">Get Chrome</button>', info('csChromeApp')));
    }
    var node = st.tools ? st.tools.node : undefined;
    var nodeOk = node === undefined ? null : !!(node && (node === true || node.found || node.installed || node.version || typeof node === 'string'));
    if (st.mode === 'expert' || nodeOk === false) {
      p.add(row('Node.js', 'Used by Lighthouse.', (nodeOk === null ? '' : K.tag(nodeOk ? 'Found' : 'Not Found', nodeOk ? 'live' : 'warn')) + '<button type="button" class="btn" data-doc="https://nodejs.org/">Get Node.js</button>', info('csNode')));
    }
    p.add(sub('Additional Data'));
    p.add(row(label('lighthouse'), esc(count(checksNeeding('lighthouse'), 'check', 'checks') + '. ' + label('lighthouse', 1)), ownOf('lighthouse') + sw('lighthouse', v.lighthouse !== false, label('lighthouse')),
      '<p>Runs in Chrome on this computer after the crawl, like rendering.</p>'));
    handlers.sw.lighthouse = function () { save({ lighthouse: v.lighthouse === false }, true); };
    p.add(row(label('external'), esc(count(checksNeeding('external'), 'check', 'checks') + '. ' + label('external', 1)), ownOf('external') + sw('external', v.external !== false, label('external')),
      '<p>HEAD first, GET when HEAD returns an error, 1 URL/s per host at most, up to 10 redirects. Disabled, external links are listed but not requested.</p>'));
    handlers.sw.external = function () { save({ external: v.external === false }, true); };
    var nAi = checksNeeding('ai');
    if (online()) {
      p.expertOnly(label('aiReview'), row(label('aiReview'), esc(count(nAi, 'check', 'checks') + '. They run with Ollama on your own computer, in the desktop app: Vekra Online does not run them.'), K.tag('Desktop App Only')), false);
    } else {
      var o = st.tools && st.tools.ollama;
      var ready = !!(o && o.running && o.reader);
      var known = !!st.tools;
      p.expertOnly(label('aiReview'), row(label('aiReview'), esc(count(nAi, 'check', 'checks') + '. ' + label('aiReview', 1)), ownOf('aiReview') + (known && !ready ? K.tag('Not Running', 'warn') : '') +
        sw('aireview', !!v.aiReview && ready, label('aiReview'), { disabled: !ready, title: ready ? '' : 'Ollama is not running on this computer' }),
        '<p>A model on this computer (Ollama) reads each HTML page for what rules cannot judge, such as thin or off-topic text. Its flags are shown apart and never counted in Must Fix or Review. No page text leaves this computer.</p>'),
      !!v.aiReview && ready);
      handlers.sw.aireview = function () { save({ aiReview: !v.aiReview }, true); };
    }
  }
  function profileRows(p) {
    var W = K.mod('VekraWizard');
    if (!W || !W.profiles || st.mode !== 'expert') { if (W && W.profiles && W.profiles().length) p.expertOnly('Profiles', '', false); return; }
    var list = W.profiles();
    p.add(sub('Profiles'));
    if (!list.length) p.add(row('No Profiles Yet', 'In New Crawl, Scope and Limits, Profile › Save as Profile… keeps a configuration to reuse on any site.', ''));
    list.forEach(function (pr, i) {
      p.add('<div data-prof="' + i + '">' + row(pr.name, esc(W.profileSay ? W.profileSay(pr) : ''), button('New Crawl…', 'prof-new', false, { arg: i }) +
        (K.moreBtn ? K.moreBtn('s-prof-' + i, pr.name).replace('data-kmenu=', 'data-profmenu="' + i + '" data-kmenu=') : '')) + '</div>');
    });
    handlers.act['prof-new'] = function (b) { var pr = list[Number(b.getAttribute('data-arg'))]; if (!pr) return; close(); if (W.open) W.open({ useProfile: pr.name }); };
    st.profileList = list;
  }
  function profileMenu(anchor, i) {
    var W = K.mod('VekraWizard');
    var pr = (st.profileList || [])[i];
    if (!pr || !W || !K.menu) return;
    K.menu(anchor, pr.name, [
      { l: 'New Crawl…', fn: function () { close(); if (W.open) W.open({ useProfile: pr.name }); } },
      { l: 'Rename…', fn: function () { renameProfile(pr.name); } },
      { l: 'Delete', danger: true, fn: function () {
        engine.confirm('Delete the profile ' + pr.name + '? Crawls made with it keep their settings.', 'Delete').then(function (yes) { if (yes) { W.deleteProfile(pr.name); redraw(); } });
      } },
    ]);
  }
  function renameProfile(name) {
    var W = K.mod('VekraWizard');
    var dlg = K.dialog({ title: 'Rename Profile', body: '<input type="text" id="s-profname" value="' + esc(name) + '" aria-label="Name"><p class="serr" id="s-proferr"></p>',
      actions: '<button type="button" class="btn" data-kclose>Cancel</button><button type="button" class="btn go" id="s-profok">Rename</button>' });
    var f = $('s-profname');
    function done() {
      var nv = String(f.value || '').trim();
      if (!nv || nv === name) { dlg.close(); return; }
      if (!W.renameProfile(name, nv)) { $('s-proferr').textContent = 'Another profile already has this name.'; return; }
      dlg.close(); redraw();
    }
    $('s-profok').addEventListener('click', done);
    f.addEventListener('keydown', function (ev) { if (ev.key === 'Enter') { ev.preventDefault(); done(); } });
  }

  // ---- This Computer: crawls at once and the memory they need
  function atOnce() { var Q = hasFn('VekraQueue', 'atOnce'); return Q ? Q.atOnce() : 2; }
  function mb(n) { return Math.round(Number(n) || 0).toLocaleString('en-US') + ' MB'; }
  // The memory the crawls may take: free memory, plus what the running crawls hold, less the reserve; null when unknown.
  function memFree(s) {
    if (!s || s.free_mb === null || s.free_mb === undefined) return null;
    var held = (s.running || []).reduce(function (a, r) { return a + (Number(r && r.mem_mb) || 0); }, 0);
    return Number(s.free_mb) + held - (Number(s.reserve_mb) || 0);
  }
  // Rows 1 to 4 of the memory table: what n crawls need with rendering off and on, and whether that fits now.
  function memTable(s, current) {
    var need = (s && s.need) || null;
    if (!need) return [];
    var avail = memFree(s);
    var out = [];
    for (var n = 1; n <= 4; n++) {
      var off = n * (Number(need.off) || 0), on = n * (Number(need.on) || 0);
      var fits = avail === null ? null : off <= avail;
      out.push({ n: n, off: off, on: on, current: n === current, fits: fits, offOnly: fits === true && on > avail });
    }
    return out;
  }
  function thisComputer(p) {
    p.add(sub('This Computer'));
    if (online()) { p.add(row('Crawls at Once', 'Vekra Online runs one crawl at a time for each person.', K.tag('1 Crawl'))); return; }
    var Q = K.mod('VekraQueue');
    var s = App ? App.slots : null;
    if (Q && Q.refreshSlots && !st.slotsAsked && Date.now() - st.slotsAt >= SLOTS_EVERY_MS) {
      st.slotsAsked = true;
      Promise.resolve(Q.refreshSlots()).then(function () { st.slotsAt = Date.now(); st.slotsAsked = false; if ($('s-atonce')) redrawIf('Crawl'); }, function () { st.slotsAsked = false; st.slotsAt = Date.now(); });
    }
    var cur = atOnce();
    var tbl = '';
    if (!s || !s.need || (!st.slotsAt && s.free_mb === null)) tbl = '<p class="shint">Reading the memory of this computer…</p>';
    else {
      var rows = memTable(s, cur);
      tbl = '<table class="smem"><thead><tr><th>Crawls at Once</th><th>Memory, Rendering Off' + K.info('setMemOff', true) + '</th><th>Memory, Rendering On' + K.info('setMemOn', true) + '</th><th>With the Memory Free Now' + K.info('setMemNow', true) + '</th></tr></thead><tbody>' +
        rows.map(function (r) {
          var fit = r.fits === null ? K.dash('Free memory not known') : r.fits ? K.tag('Fits Now', 'ok') + (r.offOnly ? ' <span class="shint">Without rendering</span>' : '') : K.tag('Too Much Now', 'warn');
          return '<tr' + (r.current ? ' class="on"' : '') + ' data-n="' + r.n + '"><td>' + esc(r.n === 1 ? '1 Crawl' : r.n + ' Crawls') + '</td><td>' + esc(mb(r.off)) + '</td><td>' + esc(mb(r.on)) + '</td><td>' + fit + '</td></tr>';
        }).join('') + '</tbody></table>';
      var m = s.need.measured || {};
      var measured = Number(m.off) > 0 || Number(m.on) > 0;
      tbl += '<p class="shint">' + esc('Free memory now: ' + mb(s.free_mb) + ' of ' + mb(s.total_mb) + '. Vekra keeps ' + mb(s.reserve_mb) + ' free for this computer. ' +
        (measured ? 'A crawl takes about ' + mb(s.need.off) + ' here, ' + mb(s.need.on) + ' with rendering on: the most your latest crawls took, with a margin.'
          : 'A crawl takes about ' + mb(s.need.off) + ', ' + mb(s.need.on) + ' with rendering on: Vekra\'s measure until a crawl has run on this computer.')) + '</p>';
      var avail = memFree(s);
      if (avail !== null && cur * Number(s.need.off) > avail) {
        tbl += warnLine(esc('With ' + cur + ' crawls at once they would take about ' + mb(cur * Number(s.need.off)) + ', more than the memory free now. The next crawl waits for memory until there is enough.'));
      }
    }
    p.add(row('Crawls at Once', 'How many crawls run together on this computer, whatever the property: the queue, scheduled crawls and AI assistants share them. Each keeps its own speed and robots.txt; never two crawls of one site.' + K.info('setAtOnce', true),
      sel('atonce', [1, 2, 3, 4].map(function (n) { return [String(n), n === 1 ? '1 Crawl' : n + ' Crawls']; }), String(cur), 'Crawls at Once'),
      '<p>Each crawl is its own engine on this computer. A crawl starts only when a slot is free, its site is not crawling, and the memory it needs is free beside what Vekra keeps for this computer; otherwise it waits in the queue and says why. While memory is low, the crawls running keep running and nothing else starts.</p>',
      { below: tbl }));
    handlers.sel.atonce = function (x) {
      var n = parseInt(x, 10);
      n = isFinite(n) ? Math.max(1, Math.min(4, n)) : 2;
      K.lsSet('vekra-crawls-at-once', String(n));
      toast(n === 1 ? 'One crawl at a time: the queue runs one site after another.' : 'Up to ' + n + ' crawls at once, never two of one site.');
      redraw();
      var F = hasFn('VekraQueue', 'fill'); if (F) { try { F.fill(); } catch (e) { /* the queue tries again */ } }
      if (typeof drawToolbar === 'function') { try { drawToolbar(); } catch (e) { /* redrawn later */ } }
    };
  }

  // ---- the Crawl pane's fields
  function crawlChange(el) {
    var v = st.crawlV || valuesOf(st.host);
    var max = maxSpeed(!!st.host);
    var num = el.getAttribute('data-num');
    if (num) {
      if (num === 'speed') {
        var sp = clampSpeed(el.value, max);
        el.value = String(sp);
        var patch = { speed: sp };
        if (st.host && sp <= 3) patch.ownSite = false;
        save(patch, true);
        return true;
      }
      var whole = Math.max(0, Math.floor(Number(el.value) || 0));
      if (num === 'max') save({ max: whole }, true);
      else { var c = {}; c[num] = whole; save({ c: c }, true); }
      return true;
    }
    if (el.hasAttribute('data-ownsite')) { save({ ownSite: !!el.checked }, true); return true; }
    var cb = el.getAttribute('data-cb');
    if (cb) {
      var list = [].concat(v.c[cb] || []).filter(function (k) { return k !== el.value; });
      if (!el.checked) list.push(el.value);
      var cc = {}; cc[cb] = list;
      save({ c: cc }, true);
      return true;
    }
    var pat = el.getAttribute('data-pat');
    if (pat) {
      var failed = badPattern(el.value);
      if (failed) { st.bad[pat] = el.value; redraw(); return true; }
      delete st.bad[pat];
      if (pat === 'allexclude') {
        // A list equal to the stored one, or to the one on its way, is not sent again.
        var want = JSON.stringify(patternLines(el.value));
        if (want === st.excludeSent || want === JSON.stringify((st.crawlSettings && st.crawlSettings.exclude) || [])) { redraw(); return true; }
        st.excludeSent = want;
        putSettings({ exclude: JSON.parse(want) }).then(function () { st.excludeSent = ''; toast('Saved. Every crawl leaves these URLs out.'); redrawIf('Crawl'); }, function (e) { st.excludeSent = ''; toast(last(e)); });
        redraw();
      } else { var pc = {}; pc[pat] = el.value; save({ c: pc }, true); }
      return true;
    }
    if (el.hasAttribute('data-rewrite')) { save({ c: { rewrite: el.value } }, true); return true; }
    if (el.hasAttribute('data-ua')) { save({ ua: String(el.value || '').trim() }, true); return true; }
    if (el.hasAttribute('data-smadd')) {
      var lines = patternLines(el.value);
      for (var i = 0; i < lines.length; i++) {
        var ok = false;
        try { var u = new URL(lines[i]); ok = /^https?:$/.test(u.protocol) && !!u.hostname && u.pathname.length > 1; } catch (e) { ok = false; }
        if (!ok) { toast('Not a full URL: ' + lines[i]); return true; }
      }
      if (st.host) { var W = K.mod('VekraWizard'); if (W && W.saveSetup) W.saveSetup(st.host, { c: { sitemapsAdd: lines.join('\n') } }); }
      toast('Saved. Every crawl of ' + st.host + ' reads these sitemaps too.');
      redraw();
      followSchedules(st.host);
      return true;
    }
    return false;
  }

  // ============ Vekra Go ============
  var LEVEL = { poor: ['Poor', 'bad'], warn: ['Alert', 'warn'], good: ['Good News', 'live'] };
  function readGo() {
    if (st.goReading) return;
    st.goReading = true;
    var comp = engine.store('companion', 'get', '', '').then(function (a) { st.comp = a || {}; }, function (e) { st.comp = { on: false, error: last(e) }; });
    var al = engine.store('alerts', 'get', '', '').then(function (a) { st.alerts = a || st.alerts || null; }, function () { /* kept as they were */ });
    var F = hasFn('VekraFollow', 'get');
    var sh = F ? Promise.resolve(F.get()).catch(function () { /* no shares */ }) : Promise.resolve();
    Promise.all([comp, al, sh]).then(function () {
      st.goRead = true;
      redrawIf('Vekra Go');
      if (st.alerts && st.alerts.unread) engine.store('alerts', 'read', '', '').then(function (a) { if (a) st.alerts = a; }, function () { /* marked next time */ });
    });
  }
  function ago(t) { return K.ago ? K.ago(t) : ''; }
  function vekraGo(p) {
    if (!st.goRead) {
      readGo();
      p.add(row('Keep Vekra Running When Its Window Closes', 'Reading Vekra Go\'s state on this computer.', ''));
      return;
    }
    var a = st.alerts || {};
    var c = st.comp || {};
    p.add('<p class="sdesc">The spider in your Mac’s menu bar is Vekra Go on this computer: the crawl’s progress beside it, the latest alerts, Check Now and Show Vekra.</p>');
    p.add(sub('On This Computer'));
    p.add(row('Keep Vekra Running When Its Window Closes', 'Closing the window keeps Vekra open, with its menu bar icon. Quit with ⌘Q or from the menu bar.', sw('menubar', !!a.menubar, 'Keep Vekra Running When Its Window Closes'),
      '<p>The menu bar icon shows the latest alerts, Check Now and Show Vekra. Scheduled crawls and checks run on their own either way, every 10 minutes, even when Vekra is quit.</p>'));
    handlers.sw.menubar = function () {
      var on = !a.menubar;
      alertsDo('menubar ' + (on ? 'on' : 'off'), ['menubar', on ? 'on' : 'off'], function () { VekraStay(on); toast(on ? 'Vekra keeps running when its window closes' : 'Closing the window quits Vekra again'); });
    };
    if (a.menubar) {
      var dock = a.dock !== false;
      p.add(row('Keep the Dock Icon', dock ? 'Vekra stays in the Dock with its window closed, as most Mac apps do.' : 'Menu bar only: no Dock icon while the window is closed.', sw('dock', dock, 'Keep the Dock Icon')));
      handlers.sw.dock = function () {
        var on = !dock;
        alertsDo('dock', ['dock', on ? 'on' : 'off'], function () { keepDock(on); toast(on ? 'The Dock icon stays' : 'Menu bar only when the window is closed'); });
      };
    }
    p.add(row('Open at Login', 'Vekra starts when you log in, with its window closed.', sw('login', !!a.login, 'Open at Login'),
      '<p>A login item in your user\'s LaunchAgents folder (app.vekra.companion). Turning this off removes it.</p>'));
    handlers.sw.login = function () {
      var on = !a.login;
      alertsDo('login', ['login', on ? 'on' : 'off'], function () { toast(on ? 'Vekra opens at login, its window closed' : 'Vekra no longer opens at login'); }, 'Open at login: ');
    };
    p.add(row('Alerts', esc('After each scheduled run and each Check now: what changed from the previous look.' + (a.checked ? ' Last checked ' + K.dt(a.checked) + '.' : '')),
      (st.alertsBusy ? K.tag(st.alertsBusy, 'warn') : '') + button('Check Now', 'go-check', false, { disabled: !!st.alertsBusy }) + sw('notifyalerts', a.notify !== false, 'Notify on alerts'),
      '<p>Core Web Vitals on phones (your site as a whole) getting a worse grade, or coming back to Good, with Google\'s limits: LCP 2.5 s and 4 s, INP 200 and 500 ms, CLS 0.1 and 0.25. Google Search Console clicks of the last 7 days 20% or more below the 7 days before (when there were at least 50). A tracked search leaving or entering the top 10, or losing 3 positions or more. A new crawl with checks that have new flags. Check now reads Core Web Vitals for the properties already followed (at most once in 20 hours, with your own key) and the tracked searches, then looks for changes. Nothing else is fetched.</p>'));
    handlers.sw.notifyalerts = function () {
      engine.store('companion', a.notify === false ? 'notify-on' : 'notify-off', '', '').then(function () {
        return engine.store('alerts', 'get', '', '').then(function (x) { if (x) st.alerts = x; });
      }).catch(function (e) { toast(last(e), 6000); }).then(function () { redrawIf('Vekra Go'); });
    };
    handlers.act['go-check'] = function () {
      st.alertsBusy = 'Checking'; redraw();
      engine.store('alerts', 'check', '', '').then(function (x) {
        if (x) st.alerts = x;
        toast(x && x.unread ? count(x.unread, 'new alert', 'new alerts') : 'Checked: nothing changed');
        engine.store('alerts', 'read', '', '').then(function (y) { if (y) st.alerts = y; }, function () { /* marked next time */ });
      }, function (e) { toast('Check failed: ' + last(e), 6000); }).then(function () { st.alertsBusy = ''; redrawIf('Vekra Go'); });
    };
    var list = Array.isArray(a.alerts) ? a.alerts : [];
    if (list.length) {
      var h = '<div class="salerts">' + list.slice(0, 12).map(function (x) {
        var l = LEVEL[x.level] || LEVEL.warn;
        return '<div class="salert">' + K.tag(l[0], l[1]) + '<b>' + esc(x.host) + '</b><span>' + esc(x.text) + '</span><span class="shint">' + esc(K.dt(x.ts)) + '</span></div>';
      }).join('') + '</div>';
      if (list.length > 12) h += '<p class="shint">' + esc(count(list.length - 12, 'older alert', 'older alerts') + ' kept.') + '</p>';
      p.add(h + '<p>' + button('Clear Alerts', 'go-clear') + '</p>');
    } else p.add('<p class="shint">No alerts yet. The first look records how each property is; an alert comes when something changes.</p>');
    handlers.act['go-clear'] = function () {
      engine.confirm('Clear the alerts kept on this computer? New ones still come.', 'Clear').then(function (yes) {
        if (!yes) return;
        return engine.store('alerts', 'clear', '', '').then(function (x) { if (x) st.alerts = x; }, function (e) { toast(last(e), 6000); });
      }).then(function () { redrawIf('Vekra Go'); });
    };
    p.add(sub('On Your Phone'));
    var sent = c.sent ? 'Last sent ' + K.dt(c.sent) + ' (' + ago(c.sent) + ')' + (c.bytes ? ', ' + Math.max(1, Math.round(Number(c.bytes) / 1024)) + ' KB locked.' : '.') : 'Nothing sent yet.';
    p.add(row('Vekra Go on Your Phone', esc(c.on ? sent : 'Off. Turn it on, then scan the code with the phone\'s camera.'), (st.goBusy ? K.tag(st.goBusy, 'warn') : '') + sw('companion', !!c.on, 'Vekra Go on Your Phone'),
      (c.error ? warnLine(esc('Not sent: ' + c.error + '.')) : '') +
      '<p>This computer sends one small summary of every property: its name and color, the latest crawl (date, URLs, flags, new and resolved), Core Web Vitals, Google Search Console clicks and impressions, the tracked searches and the next scheduled run. No page content and no URL lists. It is locked on this Mac before it leaves (AES-256-GCM). The mirror stores a copy it cannot read; the key is only in the QR code and on your phone. It is sent when you turn it on, after each crawl and after each scheduled run. Turning it off makes the old code open nothing.</p>'));
    handlers.sw.companion = function () { companionSwitch(); };
    if (c.on && c.link) {
      p.add('<div class="sqr">' + K.qr(c.link, 'QR code of the Vekra Go link') + '<p>Scan with the phone\'s camera. On the phone: Share, then Add to Home Screen.</p></div>');
      p.add(row('Send Now', 'The phone shows the new summary when it is next opened.', '<button type="button" class="btn" data-copytext="' + esc(c.link) + '">Copy Link</button>' + button('Send Now', 'go-send', false, { disabled: !!st.goBusy }),
        '<p>The link holds the key after the #: keep it to yourself. Anyone with the link can read the summary.</p>'));
      handlers.act['go-send'] = function () {
        st.goBusy = 'Sending'; redraw();
        engine.store('companion', 'send', '', '').then(function (x) {
          if (x) st.comp = x;
          toast(x && x.error ? 'Not sent: ' + x.error : 'Sent to your phone');
        }, function (e) { toast('Not sent: ' + last(e), 6000); }).then(function () { st.goBusy = ''; redrawIf('Vekra Go'); });
      };
    }
    p.add(sub('Shared Crawls'));
    var F = K.mod('VekraFollow');
    var shares = F && F.shares ? F.shares() : [];
    if (!shares.length) p.add(row('No Shared Crawl', 'While a crawl runs, Share Progress in the toolbar makes a link that shows that crawl only: its progress and how it ends.', K.tag('None')));
    shares.forEach(function (s, i) {
      var live = s.state === 'live';
      var say = live ? 'Shared while it runs.' + (s.sent ? ' Last sent ' + K.dt(s.sent) + '.' : '') : 'Ended ' + K.dt(s.ended) + '. The link closes ' + K.dt(s.until) + '.';
      p.add(row(s.host || s.run, esc(say), (s.link ? '<button type="button" class="btn" data-copytext="' + esc(s.link) + '">Copy Link</button>' : '') + button('Stop Sharing', 'go-stop', false, { arg: i }),
        s.error ? warnLine(esc('Not sent: ' + s.error + '.')) : ''));
    });
    handlers.act['go-stop'] = function (b) {
      var s = shares[Number(b.getAttribute('data-arg'))];
      if (s && F && F.stop) F.stop(s, function () { redrawIf('Vekra Go'); });
    };
  }
  function alertsDo(what, words, done, prefix) {
    engine.store('alerts', words[0], words[1], '').then(function (x) { if (x) st.alerts = x; done(); }, function (e) { toast((prefix || '') + last(e), 6000); })
      .then(function () { redrawIf('Vekra Go'); });
  }
  function companionSwitch() {
    if (st.goBusy) return;
    var c = st.comp || {};
    var turnOn = !c.on;
    var gate = turnOn ? (hasFn('VekraShareGate', 'ensure') ? Promise.resolve(VekraShareGate.ensure('Vekra Go on your phone')) : Promise.resolve(true))
      : engine.confirm('Turn Vekra Go off? The phone\'s copy is replaced by a note that it was turned off, and the old code opens nothing.', 'Turn off');
    gate.then(function (yes) {
      if (!yes) { redrawIf('Vekra Go'); return; }
      st.goBusy = turnOn ? 'Locking and sending' : 'Turning off'; redraw();
      return engine.store('companion', turnOn ? 'on' : 'off', '', '').then(function (x) {
        st.comp = x || { on: turnOn };
        toast(turnOn ? (x && x.error ? 'Vekra Go on, not sent: ' + x.error : 'Vekra Go on: scan the code with your phone') : 'Vekra Go off');
      }, function (e) { toast('Vekra Go: ' + last(e), 6000); }).then(function () { st.goBusy = ''; redrawIf('Vekra Go'); });
    });
  }
  function shellCall(cmd, args) {
    try {
      var s = typeof window !== 'undefined' ? window.__VEKRA__ : null;
      if (s && s.invoke) Promise.resolve(s.invoke(cmd, args)).catch(function () { /* ignored */ });
    } catch (e) { /* ignored */ }
  }
  function VekraStay(on) { shellCall('stay_in_menubar', { on: !!on }); }
  function keepDock(on) { shellCall('keep_dock', { on: !!on }); }

  // ---- the crawl defaults the other screens read
  function VekraRender() { return renderValue(); }
  function VekraLighthouse() { return K.ls('vekra-lighthouse', 'on') !== 'off'; }
  function VekraExternal() { return K.ls('vekra-external', 'on') !== 'off'; }
  function crawlDefault(name) {
    if (name === 'render') return VekraRender();
    if (name === 'lighthouse') return VekraLighthouse();
    if (name === 'external') return VekraExternal();
    var d = defaultsOf();
    return d[name];
  }
  function jiraAuto() { return K.ls('vekra-jira-autosync', '') === 'on'; }

  // ---- wiring: one set of listeners on the sheet
  function onClick(ev) {
    var t = ev.target;
    var el = t.closest ? t.closest('button, a, [data-sec], [data-note]') : null;
    if (!el) return;
    var box = $('ssheet');
    if (el.id === 's-x' || el.hasAttribute('data-sx')) { close(); return; }
    if (el.hasAttribute('data-back')) { var b = st.back; close(); if (b && typeof b.go === 'function') b.go(); return; }
    if (el.hasAttribute('data-smode')) { setMode(el.getAttribute('data-smode')); return; }
    if (el.hasAttribute('data-sec') && el.closest('.snav')) { go(el.getAttribute('data-sec')); return; }
    if (el.hasAttribute('data-sgo')) { ev.preventDefault(); go(el.getAttribute('data-sgo')); return; }
    if (el.hasAttribute('data-note')) {
      var k = el.getAttribute('data-note');
      if (st.notes[k]) delete st.notes[k]; else st.notes[k] = true;
      redraw(); return;
    }
    if (el.hasAttribute('data-doc')) { ev.preventDefault(); engine.openUrl(el.getAttribute('data-doc')); return; }
    if (el.hasAttribute('data-copytext')) { copyText(el.getAttribute('data-copytext')); return; }
    if (el.hasAttribute('data-profmenu')) { ev.preventDefault(); profileMenu(el, Number(el.getAttribute('data-profmenu'))); return; }
    if (el.hasAttribute('data-accent')) { var D = K.mod('VekraDesign'); if (D) D.set({ accent: el.getAttribute('data-accent') }); redraw(); return; }
    if (el.hasAttribute('data-urlform')) { setTimeout(redraw, 0); return; }
    if (el.hasAttribute('data-sw')) { var f = handlers.sw[el.getAttribute('data-sw')]; if (f && !el.disabled) f(el); return; }
    if (el.hasAttribute('data-seg')) { var g = handlers.change['seg:' + el.getAttribute('data-seg')]; if (g) g(el.getAttribute('data-v')); return; }
    if (el.hasAttribute('data-act')) {
      var a = el.getAttribute('data-act');
      if (a === 'expert') { setMode('expert'); return; }
      if (a === 'tool') { toolAction(el.getAttribute('data-arg')); return; }
      var h = handlers.act[a];
      if (h && !el.disabled) h(el);
    }
    void box;
  }
  function copyText(text) {
    var done = false;
    var refused = function () { if (!done) { done = true; toast(text, 8000); } };
    try {
      if (navigator.clipboard && navigator.clipboard.writeText) {
        navigator.clipboard.writeText(String(text)).then(function () { done = true; toast('Copied'); }, refused);
        return;
      }
    } catch (e) { /* refused */ }
    refused();
  }
  function onChange(ev) {
    var el = ev.target;
    if (!el || !el.closest || !el.closest('#s-panes')) return;
    if (el.hasAttribute('data-sel')) { var f = handlers.sel[el.getAttribute('data-sel')]; if (f) f(el.value, el); return; }
    if (st.sec === 'Crawl') crawlChange(el);
  }
  function onInput(ev) {
    var el = ev.target;
    if (!el || st.sec !== 'Crawl') return;
    if (el.hasAttribute('data-testurl')) { st.testUrl = el.value; var r = $('s-testres'); if (r) r.innerHTML = testResult(); return; }
    var pat = el.getAttribute && el.getAttribute('data-pat');
    if (pat) {
      if (st.mode !== 'expert') el.rows = Math.max(1, Math.min(6, String(el.value || '').split('\n').length));
      if (st.bad[pat] !== undefined) st.bad[pat] = el.value;
      var r2 = $('s-testres'); if (r2 && st.testUrl) r2.innerHTML = testResult();
    }
  }
  function start() {
    K.lsDel('vekra-services');
    var m = $('sm');
    if (!m) return;
    var sec = sectionOf(K.ls('vekra-settings-sec', 'General'));
    st.sec = sec || 'General';
    st.mode = K.ls('vekra-settings-mode', '') === 'expert' ? 'expert' : 'simple';
    m.addEventListener('click', onClick);
    m.addEventListener('change', onChange);
    m.addEventListener('input', onInput);
    if (K.backdropClose) K.backdropClose(m, close);
    var again = null;
    try { again = window.sessionStorage.getItem('vekra-settings-reopen'); if (again) window.sessionStorage.removeItem('vekra-settings-reopen'); } catch (e) { again = null; }
    if (again) setTimeout(function () { open({ section: again }); }, 300);
    var tv = $('ts-val');
    if (tv && typeof MutationObserver !== 'undefined') new MutationObserver(function () { redrawIf('Appearance'); }).observe(tv, { childList: true, characterData: true, subtree: true });
  }
  // Settings kept off by older versions' Lighthouse default are turned on once.
  function lighthouseMove() {
    if (K.ls('vekra-lighthouse-d370')) return;
    try {
      var ls = window.localStorage;
      var keys = [];
      for (var i = 0; i < ls.length; i++) { var k = ls.key(i); if (k && (k.indexOf('vekra-setup:') === 0 || k.indexOf('vekra-crawlopts:') === 0)) keys.push(k); }
      keys.forEach(function (k) {
        var v = K.lsJSON(k, null);
        if (v && typeof v === 'object' && v.lighthouse === false) { v.lighthouse = true; K.lsSet(k, JSON.stringify(v)); }
      });
    } catch (e) { /* storage not readable */ }
    K.lsSet('vekra-lighthouse-d370', '1');
  }
  lighthouseMove();
  if (typeof document !== 'undefined' && document && document.addEventListener) {
    if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', start); else start();
  }

  var api = {
    open: open, close: close, draw: function () { if (!$('s-panes')) frame(); draw(); }, paint: paint, repaint: paint, redraw: redraw, mode: function () { return st.mode; }, setMode: setMode,
    jiraAuto: jiraAuto, crawlDefault: crawlDefault, isOpen: isOpen, section: function () { return st.sec; },
    // The row builder and its parts, for the panes other scripts draw.
    row: row, hint: hint, warn: warnLine, sub: sub, sw: sw, sel: sel, seg: seg, button: button, cmd: cmdBox, soon: soon,
    VekraRender: VekraRender, VekraLighthouse: VekraLighthouse, VekraExternal: VekraExternal, VekraStay: VekraStay, RENDER_MENU: RENDER_MENU,
    // Pure pieces, for the tests.
    sameValue: sameValue, badPattern: badPattern, clampSpeed: clampSpeed, memTable: memTable, memFree: memFree, sectionOf: sectionOf, splitNote: splitNote,
    impostor: impostor, hexDistance: hexDistance, _st: function () { return st; },
  };
  return api;
})();
K.provide('VekraSettings', VekraSettings);
var VekraRenderMenu = VekraSettings.RENDER_MENU;
function VekraRender() { return VekraSettings.VekraRender(); }
function VekraLighthouse() { return VekraSettings.VekraLighthouse(); }
function VekraExternal() { return VekraSettings.VekraExternal(); }
function VekraStay(on) { return VekraSettings.VekraStay(on); }
