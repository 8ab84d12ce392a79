'use strict';
// Connections: every outside service the program reads from or sends to,
// grouped, with its state, and the forms that connect, test and remove each
// one. Shown as its own sheet (#cm) or mounted inside Settings. Keys, tokens,
// passwords and webhooks typed here go to the engine on its standard input
// (the input of the shell command), never as an argument; their fields are
// emptied after every attempt and the page keeps no copy of them. Also the
// counters of the status bar and sidebar, the dashboard block's list, and the
// gate that checks a property's connections before a crawl or an audit.

var VekraConnections = (function () {
  var GROUPS = [
    ['Google', ['google', 'crux', 'entities', 'gemini', 'gdrive']],
    ['Microsoft', ['bing', 'clarity', 'indexnow', 'onedrive']],
    ['SEO Data', ['seogets', 'semrush', 'ahrefs', 'majestic', 'moz', 'dataforseo']],
    ['AI', ['anthropic', 'openai']],
    ['Tickets', ['jira', 'trackers']],
    ['Alerts and Messages', ['slack', 'teams']],
    ['Server Log', ['cloudflare', 'logs']],
    ['Import Instead of Connecting', ['dataimport']],
    ['Files and Storage', ['sftp', 'dropbox', 'proton', 'kdrive', 'icloud', 'tables']],
  ];
  // Key services in their order: [id, name, description, placeholder, where to find].
  var KEYS = [
    ['bing', 'Bing Webmaster Tools', 'Clicks, queries, crawl errors and indexed URLs from Bing.', 'Paste your API key'],
    ['indexnow', 'IndexNow', 'After a Full Site Crawl that ends on its own, Vekra sends the HTML pages that changed or are new since the previous one. Only for a site that hosts your key file.', 'Your IndexNow key'],
    ['seogets', 'SEO Gets', 'Your Google Search Console data as SEO Gets groups it: topic clusters, content groups, content decay, striking-distance queries. Core or Pro plan.', 'Paste your MCP key',
      'Sign in, then Settings, API & MCP Keys, Create key. SEO Gets shows the key once: paste it here.'],
    ['crux', 'Chrome UX Report', 'Field Core Web Vitals (CrUX) per origin and URL.', 'Paste your API key'],
    ['ahrefs', 'Ahrefs', 'URL Rating, referring domains and backlinks per URL, in Tools › Backlinks. Uses your Ahrefs API units.', 'Paste your API key'],
    ['majestic', 'Majestic', 'Trust Flow, Citation Flow, referring domains and backlinks per URL, in Tools › Backlinks.', 'Paste your API key'],
    ['moz', 'Moz', 'Page Authority, Domain Authority, Spam Score and linking domains per URL, in Tools › Backlinks.', 'Paste your API token'],
    ['semrush', 'Semrush', 'Authority Score, referring domains and backlinks per URL, in Tools › Backlinks. 40 Semrush API units per URL.', 'Paste your API key'],
    ['dataforseo', 'DataForSEO', 'Rankings and AI answers that name the site. Paid per request.', 'API login',
      'API Access page: the API login and the API password made there, not your sign-in password.'],
    ['anthropic', 'Anthropic (Claude)', 'Your own prompts on each HTML page, in Tools › AI prompts. Page text is sent to Anthropic.', 'Paste your API key'],
    ['openai', 'OpenAI', 'Your own prompts on each HTML page, in Tools › AI prompts. Page text is sent to OpenAI.', 'Paste your API key'],
    ['gemini', 'Google Gemini', 'Your own prompts on each HTML page, in Tools › AI prompts. Page text is sent to Google.', 'Paste your API key'],
    ['cloudflare', 'Cloudflare', 'The server log of sites behind Cloudflare, without access to their server: only search engine and AI crawler requests, kept in your own Cloudflare account and read on this computer.', 'Paste your API token'],
    ['entities', 'Google Natural Language', 'Entities in the key HTML pages, for the content checks.', 'Paste your API key'],
    ['slack', 'Slack', 'Alerts about your properties and how each crawl ends, posted to a Slack channel.', 'Paste the webhook URL'],
    ['teams', 'Microsoft Teams', 'Alerts about your properties and how each crawl ends, posted to a Teams channel.', 'Paste the webhook URL'],
  ];
  var STEPS = {
    slack: ['Open Slack\'s app page and click Create New App, then From scratch; name it Vekra and pick the workspace.', 'In the app\'s settings open Incoming Webhooks and turn it on.',
      'Click Add New Webhook to Workspace, pick the channel, then Allow.', 'Copy the Webhook URL (it starts with https://hooks.slack.com/) and paste it below, then Save: Vekra posts one test message in the channel.'],
    teams: ['Open Workflows (in the apps on the left, or ⋯ next to the channel\'s name).', 'In Find templates type webhook and choose "Send webhook alerts to a channel" (in older Teams "Post to a channel when a webhook request is received"; "Send webhook alerts to a chat" works for a chat).',
      'Name it Vekra, choose the team and the channel, then Save or Add workflow.', 'Copy the URL it shows at the end, paste it below, then Save: Vekra posts one test message.'],
    entities: ['Enable the Cloud Natural Language API in a Google Cloud project of your own (Google may ask for a billing account first).', 'APIs & Services, Credentials, Create Credentials, API key.',
      'Under Select API restrictions tick Cloud Natural Language API, leave Application restrictions on None, then Create (on an older key: API restrictions, Restrict key).', 'Copy the key, paste it below, then Save.'],
    bing: ['Open Bing Webmaster Tools and sign in with the account that verified the site.', 'Settings (the gear, top right), then API access.', 'API Key, then Generate, or copy the key shown. One key covers every site of that Bing account.',
      'Paste it below, then Save: Vekra checks it with Bing and says how many sites the account has.'],
    indexnow: ['IndexNow has no account: the key is one you make. Click Make a Key: Vekra makes one and puts it in the field below.',
      'Put a text file named after the key, holding only the key, at the root of the site so that the site\'s /<key>.txt opens it. On a client\'s site, send the file to its developer; on WordPress the IndexNow plugin, Yoast or Rank Math host one: paste their key instead.',
      'Click Save, then Test Connection: Vekra checks that the site hosts the file. One key works for Bing, Yandex, Seznam, Naver and Yep.'],
  };
  var HELP = { slack: 'Slack\'s own help', teams: 'Microsoft\'s own help', bing: 'Open Bing Webmaster Tools', indexnow: 'IndexNow\'s own help', entities: 'Open the Natural Language API' };
  var DRIVES = [['proton', 'Proton Drive', /^Proton Drive/, 'Get Proton Drive', 'https://proton.me/drive/download'], ['kdrive', 'kDrive', /^kDrive/, 'Get kDrive', 'https://www.infomaniak.com/en/apps/download-kdrive'],
    ['gdrive', 'Google Drive', /^Google Drive/, 'Get Google Drive', 'https://www.google.com/drive/download/'], ['onedrive', 'OneDrive', /^OneDrive/, 'Get OneDrive', 'https://www.microsoft.com/microsoft-365/onedrive/download'],
    ['dropbox', 'Dropbox', /^Dropbox/, 'Get Dropbox', 'https://www.dropbox.com/install'], ['icloud', 'iCloud Drive', /^iCloud/, '', '']];
  var NEEDS = { google: /Search Console|Google Analytics|GA4/i, seogets: /SEO Gets/i, bing: /Bing/i, ahrefs: /Ahrefs/i, semrush: /Semrush/i, majestic: /Majestic/i, moz: /\bMoz\b/i,
    anthropic: /Anthropic/i, openai: /OpenAI/i, gemini: /Gemini/i, dataforseo: /DataForSEO/i, clarity: /Microsoft Clarity/i, crux: /Chrome UX Report|CrUX/i, indexnow: /IndexNow/i, entities: /Natural Language/i };
  var INFO = { google: 'gsc', seogets: 'zuvurar', logs: 'serverlog', ahrefs: 'backlinks', majestic: 'backlinks', moz: 'backlinks', semrush: 'backlinks', anthropic: 'aiprompts', openai: 'aiprompts', gemini: 'aiprompts', trackers: 'trackers', tables: 'tables' };
  var GATE_MS = 3600000;
  var SUPPORT = typeof VEKRA_SUPPORT !== 'undefined' && VEKRA_SUPPORT ? String(VEKRA_SUPPORT) : 'support@vekra.app';

  var v = fresh({});
  var google = { waiting: false, attempt: 0 };
  var goOn = {};        // host -> time the user chose to go on without its connections
  var counted = null;   // the last status read, for the counters

  function fresh(ctx) {
    return { status: null, at: 0, props: null, said: {}, tests: {}, open: {}, places: null, jira: null, chat: null, cf: {}, imports: {}, ctx: ctx || {}, root: null, own: false,
      adding: {}, preview: null, serverSaid: null };
  }
  function esc(x) { return K.esc(x); }
  function $(id) { return document.getElementById(id); }
  function online() { return typeof VEKRA_ONLINE !== 'undefined' && !!VEKRA_ONLINE; }
  function mac() { return typeof navigator !== 'undefined' && /Mac/.test(String(navigator.userAgent || '')); }
  function last(e) { return lastLine(e); }
  function bare(h) { return String(h || '').trim().toLowerCase().replace(/^[a-z]+:\/\//, '').replace(/^www\./, '').replace(/[:/?#].*$/, ''); }
  function keyRow(id) { return KEYS.filter(function (k) { return k[0] === id; })[0] || null; }
  function name(id) { if (id === 'google') return 'Google Search Console and Google Analytics 4'; if (id === 'jira') return 'Jira Cloud'; if (id === 'clarity') return 'Microsoft Clarity'; var k = keyRow(id); return k ? k[1] : id; }
  function info(id) { return INFO[id] || id; }
  function simple() { return !v.own && K.mod('VekraSettings') && VekraSettings.mode && VekraSettings.mode() !== 'expert'; }
  function jtext(a) { if (typeof a !== 'string') return a; try { return JSON.parse(a); } catch (e) { return null; } }
  function site() {
    var h = v.ctx && v.ctx.host ? v.ctx.host : crawlMeta() ? crawlMeta().host : '';
    return bare(h);
  }
  function openRun() { return App && App.run ? App.run : ''; }
  function count(n, one, many) { return K.count(n, one, many); }

  // ---- the status and what is connected
  // The engine knows the SEO Gets key by its module's word; the screen by the
  // service's name. Every call and status read goes by the engine's word.
  function word(id) { return id === 'seogets' ? 'zuvurar' : id; }
  function hasKey(id) { return !!(v.status && v.status.keys && v.status.keys[word(id)]); }
  function googleOn(s) { var g = (s || {}).google || {}; return !!(g.connected && !g.expired); }
  function clarityOn(s) { return !!((s || {}).clarity || []).length; }
  function placesOf() { var p = v.places || {}; return p.all_places || p.places || []; }
  function drivePlaces(d) { return placesOf().filter(function (p) { return d[2].test(String(p.name || '')) && !p.api; }); }
  function connected(id) {
    var s = v.status;
    if (!s || s.ok === false) return null;
    if (id === 'google') return googleOn(s);
    if (id === 'clarity') return clarityOn(s);
    if (keyRow(id)) return hasKey(id);
    if (id === 'jira') return !!(v.jira && v.jira.connected);
    if (id === 'sftp') return !!(v.places && v.places.server && v.places.server.connected);
    var d = DRIVES.filter(function (x) { return x[0] === id; })[0];
    if (d) { if (id === 'icloud' && !mac()) return null; return drivePlaces(d).some(function (p) { return p.on; }) || (id === 'gdrive' && placesOf().some(function (p) { return p.api && p.on; })); }
    return null;
  }
  function each() {
    var s = counted;
    if (!s || s.ok === false) return [];
    var out = [{ id: 'google', name: name('google'), on: googleOn(s) }];
    KEYS.forEach(function (k) { out.push({ id: k[0], name: k[1], on: !!(s.keys && s.keys[word(k[0])]) }); });
    out.push({ id: 'clarity', name: 'Microsoft Clarity', on: clarityOn(s) });
    return out;
  }
  function isOn(need) {
    var id = String(need || '').toLowerCase();
    var it = each().filter(function (x) { return x.id === id; })[0];
    return it ? it.on : false;
  }
  function list() { return each().filter(function (x) { return x.on; }).map(function (x) { return x.id; }); }
  function waiting(id) {
    var re = NEEDS[id];
    if (!re || !App) return 0;
    return (App.issues || []).filter(function (i) { return i && (i.state === 'cant' || i.state === 'partial') && re.test(String(i.needs || '')); }).length;
  }
  function waitingAll() { return Object.keys(NEEDS).reduce(function (a, k) { return a + waiting(k); }, 0); }
  function summary() {
    if (typeof VEKRA_NEEDS === 'undefined' || !VEKRA_NEEDS || !K.mod('VekraNeeds')) return '';
    // The checks a crawl can run, as New Crawl and the crawl's screens count them.
    return 'What each of the ' + VekraNeeds.total().toLocaleString('en-US') + ' checks needs, and the services that give it. Each one is optional.';
  }

  // A sheet or pane opened anew, or closed, no longer takes the answers read for
  // the one before it: a late answer never fills another property's sheet.
  function stale(mine) { return v !== mine || mine.gone; }
  function readStatus() {
    var mine = v;
    return engine.connections('status', '', '', '').then(function (a) { return a && typeof a === 'object' ? a : { ok: false, error: 'The engine returned no response.' }; },
      function (e) { return { ok: false, error: last(e) }; }).then(function (s) {
      if (s.ok !== false) counted = s;
      if (stale(mine)) return s;
      v.status = s; v.at = Date.now();
      ['slack', 'teams'].forEach(function (c) { if (hasKey(c) && !v.tests[c]) v.tests[c] = { level: 'ok', text: 'Connected. Test Connection posts a message to the channel.', at: Date.now() }; });
      draw(); statusLine();
      KEYS.forEach(function (k) { if (hasKey(k[0]) && !v.tests[k[0]] && k[0] !== 'slack' && k[0] !== 'teams') test(k[0]); });
      return s;
    });
  }
  function readPlaces() {
    return engine.exportList().then(function (a) { v.places = a || { places: [] }; }, function () { v.places = v.places || { places: [] }; }).then(draw);
  }
  function readJira() {
    return engine.tracker('status', 'jira', { host: site() }).then(function (a) { v.jira = jtext(a) || { connected: false }; }, function () { v.jira = { connected: false }; }).then(draw);
  }
  function readChat() {
    if (v.chat) return Promise.resolve(v.chat);
    v.chat = { channels: [], routes: {} };
    return engine.store('chat', 'get', '', '').then(function (a) { if (a && typeof a === 'object') v.chat = a; }, function () { /* the empty start stays */ }).then(draw);
  }
  function test(id, hostArg) {
    v.tests[id] = { level: 'busy', text: '', at: 0 };
    draw();
    return engine.connections('key-test', word(id), hostArg !== undefined ? hostArg : site(), '').then(function (a) {
      a = a || {};
      var ok = a.ok !== false;
      v.tests[id] = { level: ok ? (a.level === 'warn' ? 'warn' : 'ok') : 'bad', text: a.said || a.error || (ok ? 'Connected.' : 'No response.'), at: Date.now() };
    }, function (e) { v.tests[id] = { level: 'bad', text: last(e) || 'No response.', at: Date.now() }; }).then(draw);
  }
  function googleProps() {
    var s = v.status || {};
    var h = site();
    if (!googleOn(s) || !h) return Promise.resolve();
    v.props = 'loading'; draw();
    var acct = ((s.sites || {})[h] || {}).account || '';
    return engine.connections('google-properties', acct, h, '').then(function (a) { v.props = a || { ok: false }; }, function (e) { v.props = { ok: false, error: last(e) }; }).then(draw);
  }
  function readAll() {
    var mine = v;
    readStatus().then(function (s) { if (s && s.ok !== false && !stale(mine)) googleProps(); });
    readPlaces().then(function () { if (!stale(mine)) return readJira(); });
  }

  // ---- the sheet and the mount
  function ensureSheet() {
    var cm = $('cm');
    if (cm) return cm;
    cm = document.createElement('div');
    cm.id = 'cm'; cm.className = 'modal';
    cm.innerHTML = '<div class="mbox" id="csheet"></div>';
    document.body.appendChild(cm);
    if (K.backdropClose) K.backdropClose(cm, close);
    wire(cm);
    return cm;
  }
  function open(ctx) {
    ctx = ctx && typeof ctx === 'object' && !ctx.target ? ctx : {};
    var c = { label: typeof ctx.back === 'string' ? ctx.back : ctx.label, go: ctx.go || ctx.done || null, host: ctx.host, focus: ctx.focus || ctx.service };
    v = fresh(c);
    v.own = true;
    var cm = ensureSheet();
    v.root = $('csheet');
    if (c.focus) focusOn(c.focus);
    cm.classList.add('on');
    draw();
    K.modal.open(cm, { close: close });
    readAll();
  }
  function close() { var cm = $('cm'); if (cm) cm.classList.remove('on'); if (v.own) v.gone = true; }
  function mount(el, o) {
    o = o || {};
    var keepHost = v.ctx && v.ctx.host;
    v = fresh({ label: o.label, host: o.host || keepHost, focus: o.focus });
    v.own = false;
    v.root = el;
    if (!el._cwired) { el._cwired = 1; wire(el); }
    if (o.focus) focusOn(o.focus);
    draw();
    readAll();
    if (o.focus) setTimeout(function () { var r = el.querySelector('[data-svc="' + o.focus + '"]'); if (r && r.scrollIntoView) r.scrollIntoView({ block: 'start' }); }, 0);
  }
  function focusOn(id) {
    v.open[id] = true;
    GROUPS.forEach(function (g) { if (g[1].indexOf(id) >= 0) K.lsDel('vekra-conn-fold:' + g[0]); });
  }
  function shown() { return !!(v.root && document.body.contains(v.root)); }

  // ---- drawing: typed values survive; secret fields are read from the page only, never kept here
  function draw() {
    if (!shown()) return;
    var root = v.root;
    var keep = {}, focus = document.activeElement && root.contains(document.activeElement) ? document.activeElement.id : '';
    root.querySelectorAll('input[id], textarea[id], select[id]').forEach(function (el) { if (el.type !== 'checkbox') keep[el.id] = el.value; });
    var scroller = v.own ? root : root.closest('#s-panes') || root;
    var top = scroller.scrollTop;
    var srv = $('c-server'), srvKids = srv ? Array.prototype.slice.call(srv.childNodes) : [];
    root.innerHTML = markup();
    var srv2 = $('c-server');
    if (srv2 && srvKids.length) srvKids.forEach(function (n) { srv2.appendChild(n); });
    Object.keys(keep).forEach(function (id) { var el = $(id); if (el && el.tagName !== 'SELECT' && !el.hasAttribute('data-fresh')) el.value = keep[id]; });
    if (focus && $(focus)) $(focus).focus();
    scroller.scrollTop = top;
    if (K.wire) K.wire(root);
  }
  function redraw() { draw(); }
  function markup() {
    var h = '';
    if (v.own) h += K.sheetHead({ title: 'Connections', purpose: summary(), back: v.ctx.label || '', closeId: 'c-x' });
    var s = v.status;
    if (!s) return h + K.busy('Reading your connections…');
    if (s.ok === false) return h + K.error({ title: 'Reading Your Connections Failed', text: s.error || 'The engine returned no response.' });
    if (s.kept) h += '<p class="ckept" id="c-kept" role="status">' + esc(s.kept) + '</p>';
    h += needsStrip();
    var acct = K.mod('VekraOnlineSync');
    if (!online() && acct && acct.banner) { try { h += acct.banner() || ''; } catch (e) { /* no banner */ } }
    GROUPS.forEach(function (g) { h += group(g); });
    h += '<p class="cfoot">' + (online() ? 'Vekra reads only what you allow. Sign-ins and keys stay in your Vekra Online account, which only you can open. Data stays with your crawls in your account.'
      : 'Vekra reads only what you allow. ' + (s.kept ? 'Sign-ins and keys stay in the file named at the top.' : 'Sign-ins and keys stay in the system keychain.') + ' Data stays with your crawls on this computer.') + '</p>';
    return h;
  }
  function group(g) {
    var ids = g[1].filter(function (id) {
      if (online() && ['dropbox', 'proton', 'kdrive', 'icloud', 'onedrive'].indexOf(id) >= 0) return false;
      if (id === 'icloud' && !mac()) return false;
      return true;
    });
    var folded = K.ls('vekra-conn-fold:' + g[0]) === '0';
    var vals = ids.map(connected).filter(function (x) { return x !== null; });
    var on = vals.filter(Boolean).length;
    var head = '<button type="button" class="cgroup" data-cfold="' + esc(g[0]) + '" aria-expanded="' + (!folded) + '">' + K.chevron(folded ? 'right' : 'down') + ' ' + esc(g[0]) +
      ' <span class="cg-n' + (on ? ' on' : '') + '">' + esc(vals.length ? on + ' / ' + vals.length + ' Connected' : 'By File') + '</span></button>';
    if (folded) return '<div class="cgrp">' + head + '</div>';
    var rows = ids.map(row).filter(Boolean).join('');
    return rows ? '<div class="cgrp">' + head + rows + '</div>' : '';
  }
  // One service: its logo, name, text lines and stamp; its state and buttons; its detail when open.
  function svc(id, o) {
    var open = !!v.open[id] && !!o.detail;
    var fav = K.mod('VekraSites') && VekraSites.favicon ? VekraSites.favicon(o.site || id) : '';
    var toggle = o.detail ? '<button type="button" class="btn" data-ctoggle="' + esc(id) + '">' + (open ? 'Close' : o.state === 'Connected' ? 'Manage…' : 'Connect…') + '</button>' : '';
    var stamp = o.state === 'Not verified' && v.tests[id] && v.tests[id].level === 'busy' ? '<div class="kstamp">Verifying…</div>' : K.connStamp ? K.connStamp(id, o.state, (v.tests[id] || {}).at || v.at) : '';
    var said = v.said[id] ? '<p class="csaid' + (v.said[id].ok ? '' : ' bad') + '" id="c-said-' + esc(id) + '">' + esc(v.said[id].text) + '</p>' : '';
    return '<div class="csvc' + (open ? ' open' : '') + '" data-svc="' + esc(id) + '"><div class="crow"><span class="clogo">' + fav + '</span><div class="cmain"><div class="cname"><b>' + esc(o.name || name(id)) + '</b>' + K.info(info(id), true) + '</div>' +
      (o.text || '') + stamp + '</div><div class="cside">' + (o.state ? K.svcTag(o.state) : '') + (o.side || '') + toggle + '</div></div>' +
      (open ? '<div class="cdetail">' + o.detail + said + '</div>' : said) + '</div>';
  }
  function line(text, cls) { return '<p class="ctext' + (cls ? ' ' + cls : '') + '">' + text + '</p>'; }
  function desc(text) { return simple() ? '' : line(esc(text)); }
  function waitLine(id, on) {
    var n = waiting(id);
    if (!n) return '';
    return line(esc('Not run on this crawl: ' + count(n, 'check', 'checks') + '.' + (on ? ' Re-crawl to run ' + (n === 1 ? 'it' : 'them') + '.' : '')) + ' <a href="#" data-cflags>All Flags</a>');
  }
  function row(id) {
    if (id === 'google') return googleRow();
    if (id === 'clarity') return clarityRow();
    if (keyRow(id)) return keyServiceRow(id);
    if (id === 'jira') return jiraRow();
    if (id === 'sftp') return serverRow();
    if (id === 'gdrive') return gdriveRow();
    var d = DRIVES.filter(function (x) { return x[0] === id; })[0];
    if (d) return driveRow(d);
    if (id === 'dataimport') return importRow();
    if (id === 'trackers') return byFile(id, 'Linear, Asana, ClickUp, monday.com, Notion and Others', 'CSV or Markdown file from Export.', 'Export…');
    if (id === 'tables') return byFile(id, 'CSV, Excel, Google Sheets, Looker Studio', 'URLs, flags and tickets, one file each.', 'Export…');
    if (id === 'logs') return byFile(id, 'Server Log', 'Access log file: verified Googlebot and AI crawler requests, read on this computer.', 'Open');
    return '';
  }
  function byFile(id, nm, text, label) {
    var off = !openRun();
    return svc(id, { name: nm, text: line(esc(text)), state: 'By File', side: '<button type="button" class="btn" data-cbyfile="' + esc(id) + '"' + (off ? ' disabled title="Open a crawl first"' : '') + '>' + esc(label) + '</button>' });
  }

  // ---- Google
  function googleRow() {
    var s = v.status, g = s.google || {}, h = site();
    var siteRec = (s.sites || {})[h] || {};
    var hasProp = !!(siteRec.gsc || siteRec.ga4);
    var d = g.expired ? (g.accounts || []) : (g.revoked || []);
    var acct = siteRec.account || (hasProp ? g.email : '');
    var n = acct || g.email || '';
    var rival = K.mod('VekraSites') && VekraSites.rivalOf ? VekraSites.rivalOf(h) : '';
    var text, state, detail;
    if (g.client === false) {
      return svc('google', { text: line('Google sign-in is not configured in this build.'), state: 'Error', side: '<button type="button" class="btn" data-cdoc="mailto:' + esc(SUPPORT) + '?subject=Google%20sign-in">Contact Support</button>' });
    }
    if (h && !hasProp && rival && googleOn(s)) {
      text = line(esc(h + ' is a competitor of ' + rival + ': its Google Search Console and Analytics belong to its owner. Nothing to connect for it.') + (d.length ? ' ' + esc('Revoked by Google: ' + d.join(', ') + '. Sign in again with it to use it.') : ''));
      state = 'Not Needed'; detail = propsBlock();
    } else if (g.expired || (acct && d.indexOf(acct) >= 0)) {
      text = line(esc('Google revoked the sign-in of ' + (n || 'your Google account') + '. Sign in again with that account to read this data.')) + waitLine('google', false);
      state = 'Error'; detail = signInBlock();
    } else if (!g.connected) {
      text = desc('Clicks, queries, indexing and sessions. Read-only.') + waitLine('google', false);
      state = 'Not Connected'; detail = signInBlock();
    } else {
      var accts = g.accounts || [];
      var who = accts.length > 1 ? count(accts.length, 'account', 'accounts') : g.email || 'Your Google account';
      var more = !hasProp ? '. Choose the properties for ' + h + '.' : simple() ? '' : '. Clicks, queries, indexing and sessions. Read-only.';
      var others = d.filter(function (x) { return x !== acct; });
      text = line(esc(who + more) + (others.length ? ' ' + esc('Revoked by Google: ' + others.join(', ') + '. Sign in again with it to use it.') : '')) + waitLine('google', true);
      state = hasProp ? 'Connected' : 'Partial'; detail = propsBlock();
    }
    return svc('google', { text: text, state: state, detail: detail });
  }
  function waitingSpin() {
    return '<p class="cwait"><span class="kspin" aria-hidden="true"></span> ' + esc(online() ? 'Waiting for Google in its window. Finish there, or cancel.' : 'Waiting for Google in your browser. Finish there, or cancel.') +
      ' <button type="button" class="btn" data-cg="cancel">Cancel</button></p>';
  }
  function signInBlock() {
    if (google.waiting) return waitingSpin();
    return '<p>' + esc((online() ? 'Sign in in the Google window and allow access. ' : 'Sign in in your browser and allow access. ') + 'Vekra reads clicks, queries, indexing and sessions for the properties you choose, and writes only the exports you send to Google Drive.') +
      '</p><p><button type="button" class="btn go" data-cg="signin">Sign in with Google</button></p>';
  }
  function propsBlock() {
    var s = v.status, g = s.google || {}, h = site(), p = v.props;
    var out = '';
    if (!h) out += '<p>Open a crawl to choose the properties of its site.</p>';
    else if (p === 'loading' || p === null) out += '<p class="cwait"><span class="kspin" aria-hidden="true"></span> Reading your Google Search Console and Google Analytics 4 properties from Google…</p>';
    else if (!p || p.ok === false) out += '<p class="csaid bad">' + esc((p && p.error) || 'Google returned no response.') + '</p>';
    else {
      var rec = (s.sites || {})[h] || {};
      var accts = g.accounts || [];
      out += '<h4 class="csub">' + esc('Properties for ' + h) + '</h4>';
      if (accts.length > 1) out += field('Google account', '<select id="c-acct" data-cgsel="acct">' + accts.map(function (a) { return '<option' + (a === (rec.account || p.account || g.email) ? ' selected' : '') + '>' + esc(a) + '</option>'; }).join('') + '</select>');
      out += field('Google Search Console property', '<select id="c-gsc" data-cgsel="prop"><option value="">None</option>' + (p.gsc || []).map(function (x) { return '<option' + (x === rec.gsc ? ' selected' : '') + '>' + esc(x) + '</option>'; }).join('') + '</select>');
      out += field('Google Analytics 4 property', '<select id="c-ga4" data-cgsel="prop"><option value="">None</option>' + (p.ga4 || []).map(function (x) {
        return '<option value="' + esc(x.id) + '"' + (String(x.id) === String(rec.ga4) ? ' selected' : '') + '>' + esc(x.account + ' › ' + x.name + ' (' + x.id + ')') + '</option>';
      }).join('') + '</select>');
      var sug = p.suggest;
      if (!rec.gsc && !rec.ga4 && sug && (sug.gsc || sug.ga4)) {
        var ga = (p.ga4 || []).filter(function (x) { return String(x.id) === String(sug.ga4); })[0];
        out += '<p>' + esc('Suggested: ' + (sug.gsc || 'None') + ' · ' + (ga ? ga.account + ' › ' + ga.name + ' (' + ga.id + ')' : sug.ga4 || 'None')) + ' <button type="button" class="btn" data-cg="suggest">Use Suggestion</button></p>';
      }
      if (p.errors && p.errors.length) out += '<p class="csaid bad">' + esc(p.errors.join('; ')) + '</p>';
    }
    var accts2 = g.accounts || [];
    if (accts2.length) out += '<ul class="caccts">' + accts2.map(function (a) {
      return '<li>' + esc(a + (accts2.length > 1 && a === g.email ? ' · default' : '')) + ' <button type="button" class="btn" data-cg="remove" data-acct="' + esc(a) + '">Remove</button></li>';
    }).join('') + '</ul>';
    out += google.waiting ? waitingSpin() : '<p><button type="button" class="btn" data-cg="test">Test Connection</button> <button type="button" class="btn" data-cg="signin">Add Account…</button></p>';
    return out;
  }
  function field(label, control, forId) { return '<label class="cfield"><span>' + esc(label) + '</span>' + control + '</label>'; }
  function say(id, ok, text) { if (text === null) delete v.said[id]; else v.said[id] = { ok: ok, text: text }; }
  function googleAct(what, el) {
    var s = v.status || {}, g = s.google || {}, h = site();
    if (what === 'signin') {
      var mine = ++google.attempt;
      google.waiting = true; say('google', true, null); draw();
      engine.connections('google-connect', '', '', '').then(function (a) { return a || null; }, function (e) { return { ok: false, error: last(e) }; }).then(function (a) {
        if (google.attempt !== mine) { readStatus().then(googleProps); return; }
        google.waiting = false;
        if (!a) say('google', false, 'Google returned no response.');
        else say('google', a.ok !== false, a.ok !== false ? 'Connected.' : a.error || 'Google returned no response.');
        readStatus().then(function (st) { if (googleOn(st)) googleProps(); });
      });
    } else if (what === 'cancel') {
      google.attempt++; google.waiting = false;
      say('google', true, 'Sign-in cancelled. If you already finished in the browser, it counts.');
      draw();
    } else if (what === 'test') {
      el.disabled = true;
      engine.connections('google-properties', ((s.sites || {})[h] || {}).account || '', h, '').then(function (a) {
        if (!a) say('google', false, 'Google returned no response.');
        else if (a.ok === false) say('google', false, a.error || 'Google returned no response.');
        else say('google', true, 'Google responded: ' + count((a.gsc || []).length, 'Google Search Console property', 'Google Search Console properties') + ', ' + count((a.ga4 || []).length, 'Google Analytics 4 property', 'Google Analytics 4 properties') + '.');
      }, function (e) { say('google', false, last(e) || 'Google returned no response.'); }).then(draw);
    } else if (what === 'remove') {
      var a = el.getAttribute('data-acct');
      var account = a;
      engine.confirm(a ? 'Remove ' + account + '? Vekra\'s access is removed at Google; properties that used this account read nothing from it until you choose another.'
        : 'Remove this Google account? Vekra\'s access is removed at Google; properties that used this account read nothing from it until you choose another.', 'Remove').then(function (yes) {
        if (!yes) return;
        return engine.connections('google-disconnect', a, '', '').then(function () {
          v.props = null; say('google', true, 'Removed ' + (a || 'the account') + '. Vekra\'s access was removed at Google.');
          return readStatus().then(googleProps);
        }, function (e) { say('google', false, last(e)); draw(); });
      });
    } else if (what === 'suggest') {
      var sug = (v.props || {}).suggest || {};
      siteSet({ gsc: sug.gsc || '', ga4: sug.ga4 || '', account: sug.account || ((s.sites || {})[h] || {}).account || '' }, 'Saved for ' + h + '. Read after its next crawl.');
    }
  }
  function siteSet(rec, text, again) {
    var h = site();
    return engine.connections('site-set', '', h, rec).then(function () {
      v.status.sites = v.status.sites || {};
      v.status.sites[h] = { gsc: rec.gsc, ga4: rec.ga4, account: rec.account };
      say('google', true, text);
      if (again) return googleProps();
      draw();
    }, function (e) { say('google', false, last(e)); draw(); });
  }

  // ---- key services
  function testLine(id) {
    var t = v.tests[id];
    if (!t) return '';
    if (t.level === 'busy') return line('Testing the connection…');
    return t.text ? line(esc(t.text), t.level === 'bad' ? 'bad' : '') : '';
  }
  function stateOf(id) {
    var t = v.tests[id];
    if (!hasKey(id)) return 'Not Connected';
    if (!t || t.level === 'busy') return 'Not verified';
    return t.level === 'ok' ? 'Connected' : t.level === 'warn' ? 'Partial' : 'Error';
  }
  function secret(id, placeholder) {
    return '<span class="ckey"><input type="password" id="' + esc(id) + '" data-secret autocomplete="off" spellcheck="false" placeholder="' + esc(placeholder) + '" aria-label="' + esc(placeholder) + '">' +
      '<button type="button" class="btn ceye" data-ceye="' + esc(id) + '" title="Show" aria-label="Show"><svg viewBox="0 0 16 16" width="14" height="14" fill="none" stroke="currentColor" stroke-width="1.4" aria-hidden="true"><path d="M1 8s2.5-5 7-5 7 5 7 5-2.5 5-7 5-7-5-7-5z"/><circle cx="8" cy="8" r="2"/></svg></button></span>';
  }
  function steps(id) { var s = STEPS[id]; return s ? '<ol class="csteps">' + s.map(function (x) { return '<li>' + esc(x) + '</li>'; }).join('') + '</ol>' : ''; }
  function helpLink(id) {
    var where = ((v.status || {}).where || {})[id];
    return '<a href="#" class="chelp"' + (where ? ' data-cdoc="' + esc(where) + '"' : '') + '>' + esc(HELP[id] || 'Where to find this') + '</a>';
  }
  function keyForm(id) {
    var k = keyRow(id);
    var h = steps(id) + '<div class="ckeyline">';
    if (id === 'dataforseo') h += secret('c-k-dataforseo-login', 'API login') + secret('c-k-dataforseo-pass', 'API password');
    else h += secret('c-k-' + id, k[3]);
    if (id === 'indexnow') h += '<button type="button" class="btn" data-cmake>Make a Key</button>';
    h += '<button type="button" class="btn go" data-csave="' + esc(id) + '">Save</button></div>';
    if (id === 'indexnow') h += '<p class="ctext" id="c-made"></p>';
    h += '<p>' + helpLink(id) + '</p>' + (STEPS[id] ? '' : k[4] ? line(esc(k[4])) : '');
    return h;
  }
  function keyServiceRow(id) {
    var k = keyRow(id), s = v.status;
    var kept = hasKey(id);
    var chat = id === 'slack' || id === 'teams';
    var state = stateOf(id), text, detail;
    if (id === 'bing' && kept && v.tests.bing && ['bad', 'busy'].indexOf(v.tests.bing.level) < 0) {
      var h = site(), rec = (s.sites || {})[h] || {};
      var rival = K.mod('VekraSites') && VekraSites.rivalOf ? VekraSites.rivalOf(h) : '';
      if (h && !rec.gsc && !rec.ga4 && rival) return svc(id, { text: line(esc(h + ' is a competitor of ' + rival + ': its Bing data belongs to its owner. Nothing to connect for it.')), state: 'Not Needed' });
    }
    if (kept) {
      text = desc(k[2]) + testLine(id) + waitLine(id, true);
      var keptLine;
      if (id === 'bing') {
        keptLine = '<ul class="caccts">' + ((s.bing || []).map(function (n) { return '<li>' + esc(n) + ' <button type="button" class="btn" data-cdel="bing" data-cname="' + esc(n) + '">Remove</button></li>'; }).join('')) + '</ul>' +
          line('Each site uses the key of the Bing account that verified it.') +
          (v.adding.bing ? steps('bing') + '<div class="ckeyline"><input type="text" id="c-bing-name" placeholder="Account name" aria-label="Account name">' + secret('c-k-bing', 'API key') +
            '<button type="button" class="btn go" data-cbingsave>Save</button><button type="button" class="btn" data-cadd="bing" data-off="1">Cancel</button></div>' : '');
      } else {
        keptLine = '<p>' + esc(online() ? (chat ? 'Webhook saved in your Vekra Online account' : 'Key saved in your Vekra Online account') : chat ? 'Webhook saved in the system keychain' : 'Key saved in the system keychain') +
          ' <button type="button" class="btn" data-cdel="' + esc(id) + '">Remove</button></p>' + (chat ? channels(id) : '');
      }
      detail = keptLine + '<p><button type="button" class="btn" data-ctest="' + esc(id) + '"' + (v.tests[id] && v.tests[id].level === 'busy' ? ' disabled' : '') + '>Test Connection</button>' +
        (id === 'bing' && !v.adding.bing ? ' <button type="button" class="btn" data-cadd="bing">Add Key…</button>' : '') + '</p>' + (id === 'cloudflare' ? cfBlock() : '');
    } else {
      text = desc(k[2]) + waitLine(id, false);
      detail = (id === 'cloudflare' && K.cfSteps ? K.cfSteps() : '') + keyForm(id);
    }
    return svc(id, { text: text, state: state, detail: detail });
  }
  // The values of a form's secret fields, and emptying them.
  function takeSecrets(ids) {
    return ids.map(function (id) { var el = $(id); return el ? String(el.value || '').trim() : ''; });
  }
  function emptySecrets(ids) { ids.forEach(function (id) { var el = $(id); if (el) el.value = ''; }); }
  function saveKey(id) {
    var ids = id === 'dataforseo' ? ['c-k-dataforseo-login', 'c-k-dataforseo-pass'] : ['c-k-' + id];
    var vals = takeSecrets(ids);
    var empty = vals.indexOf('');
    if (empty >= 0) {
      say(id, false, id === 'dataforseo' ? 'Both fields are needed.' : id === 'slack' || id === 'teams' ? 'Paste the webhook URL first.' : 'Paste the key first.');
      draw();
      var f = $(ids[empty]); if (f) f.focus();
      return Promise.resolve();
    }
    var value = vals.join(':');
    emptySecrets(ids);
    vals = null;
    return engine.connections('key-set', word(id), '', value).then(function (a) {
      value = '';
      if (a && a.ok === false) { say(id, false, a.error || 'The key was not saved.'); return; }
      say(id, true, null);
      if (id === 'slack' || id === 'teams') v.tests[id] = { level: 'ok', text: (a && a.said) || 'Connected. A test message was posted to the channel.', at: Date.now() };
      else delete v.tests[id];
    }, function (e) { value = ''; say(id, false, last(e) || 'The key was not saved.'); }).then(function () { emptySecrets(ids); return readStatus(); });
  }
  function saveBing(btn) {
    var nm = $('c-bing-name') ? String($('c-bing-name').value || '').trim() : '';
    var key = takeSecrets(['c-k-bing'])[0];
    if (!key) { var f = $('c-k-bing'); if (f) f.focus(); return; }
    emptySecrets(['c-k-bing']);
    btn.disabled = true; btn.textContent = 'Testing…';
    engine.connections('key-set', 'bing', '', JSON.stringify({ name: nm, key: key })).then(function (a) {
      if (a && a.ok === false) { say('bing', false, a.error || 'The key was not saved.'); return; }
      v.adding.bing = false; delete v.tests.bing; say('bing', true, null);
    }, function (e) { say('bing', false, last(e) || 'The key was not saved.'); }).then(function () { emptySecrets(['c-k-bing']); return readStatus(); });
    key = '';
  }
  function removeKey(id, nm) {
    var q = id === 'bing' && nm ? 'Remove the Bing key "' + nm + '" from this computer?' : id === 'clarity' ? 'Remove the Clarity token of "' + nm + '" from this computer? The days already read stay.' : 'Remove the ' + name(id) + ' key from this computer?';
    engine.confirm(q, 'Remove').then(function (yes) {
      if (!yes) return;
      return engine.connections('key-delete', word(id), nm || '', '').then(function () { delete v.tests[id]; say(id, true, 'Removed from the keychain.'); }, function (e) { say(id, false, last(e)); })
        .then(readStatus);
    });
  }
  function makeKey() {
    var b = new Uint8Array(16);
    window.crypto.getRandomValues(b);
    var k = Array.prototype.map.call(b, function (x) { return (x < 16 ? '0' : '') + x.toString(16); }).join('');
    var f = $('c-k-indexnow');
    if (f) { f.value = k; f.type = 'text'; }
    var m = $('c-made');
    if (m) m.textContent = 'Key made. The file to host: ' + k + '.txt, holding only ' + k + '. Then Save, and Test Connection once the file is on the site.';
  }

  // ---- chat channels
  function channels(id) {
    readChat();
    var list = ((v.chat || {}).channels || []).filter(function (c) { return c.service === id; });
    var h = '<p class="ctext">Channels and the messages each gets. Each portfolio and property can pick its own channels, on its own screen.</p><ul class="cchan">';
    list.forEach(function (c) {
      var own = c.id === id;
      h += '<li><b>' + esc(c.name || name(id)) + '</b>' + (c.default ? ' ' + K.tag('Default') : '') +
        ['alerts', 'crawls', 'default'].map(function (k) {
          var on = k === 'default' ? !!c.default : c[k] !== false;
          return ' <label' + (k === 'default' ? ' title="A default channel gets the messages of every property whose portfolio or property names no channel"' : '') + '><input type="checkbox" data-cchan="' + esc(c.id) + '" data-ck="' + k + '"' + (on ? ' checked' : '') + '> ' +
            (k === 'alerts' ? 'Alerts' : k === 'crawls' ? 'Crawl Ends' : 'Default') + '</label>';
        }).join('') + (own ? '' : ' <button type="button" class="btn" data-cchanrm="' + esc(c.id) + '">Remove</button>') + '</li>';
    });
    h += '</ul>';
    if (v.adding.chat === id) {
      h += '<div class="ckeyline"><input type="text" id="c-chan-name" placeholder="Channel name, for example #client-acme" aria-label="Channel name">' + secret('c-chan-url', 'Paste the webhook URL') +
        '<button type="button" class="btn go" data-cchanadd="' + esc(id) + '">Test and Add</button><button type="button" class="btn" data-cchanoff>Cancel</button></div>' + steps(id);
    } else h += '<p><button type="button" class="btn" data-cchannew="' + esc(id) + '">Add Another Channel…</button></p>';
    return h;
  }
  function addChannel(id, btn) {
    var nm = $('c-chan-name') ? String($('c-chan-name').value || '').trim() : '';
    var url = takeSecrets(['c-chan-url'])[0];
    // The webhook field is emptied at every attempt, whatever the answer.
    emptySecrets(['c-chan-url']);
    if (!url) { say(id, false, 'Paste the webhook URL first.'); draw(); var f = $('c-chan-url'); if (f) f.focus(); return; }
    btn.disabled = true;
    engine.store('chat', 'add', '', { service: id, name: nm, url: url }).then(function (a) {
      v.adding.chat = ''; if (a && typeof a === 'object') v.chat = a;
      K.toast('Channel added: a test message was posted in it.', 4000);
    }, function (e) { btn.disabled = false; K.toast(last(e), 6000); }).then(function () { emptySecrets(['c-chan-url']); draw(); });
    url = '';
  }

  // ---- Cloudflare logs of the current site
  function cfBlock() {
    var h = site();
    if (!h) return '<p>Open a crawl of a site behind Cloudflare to turn its logs on.</p>';
    var c = v.cf[h];
    if (c === undefined) {
      v.cf[h] = null;
      engine.store('cloudflare', 'status', h, '').then(function (a) { v.cf[h] = a || { ok: false }; }, function (e) { v.cf[h] = { ok: false, error: last(e) }; }).then(draw);
      c = null;
    }
    if (c === null) return '<p class="cwait">' + esc('Reading the Cloudflare logs of ' + h + '…') + '</p>';
    if (c.ok === false) return '<p class="csaid bad">' + esc(c.error || 'Cloudflare did not answer.') + '</p>';
    if (c.set) {
      return '<p>' + K.tag(c.enabled === false ? 'Paused' : 'Logging', c.enabled === false ? 'warn' : 'live') + ' ' + esc(h + ' since ' + K.day(c.since) + (c.last_complete ? ', last export ' + K.dt(c.last_complete) : '') +
        (c.files ? ', ' + c.files + ' files on this computer' : '') + '.' + (c.error_message ? ' ' + c.error_message : '')) + ' <button type="button" class="btn" data-ccf="off">Turn Off</button></p>';
    }
    return '<p>' + esc(h + ': not logged yet.') + ' <button type="button" class="btn go" data-ccf="on">' + esc('Turn On for ' + h) + '</button></p>';
  }
  function cfAct(what, btn) {
    var h = site();
    if (what === 'on') {
      btn.disabled = true; btn.textContent = 'Turning on…';
      engine.store('cloudflare', 'setup', h, '').then(function (a) {
        if (a && a.ok === false) throw a.error || 'Cloudflare did not answer.';
        K.toast('Cloudflare logs on for ' + ((a && a.zone) || h) + '. Crawler requests are logged from now on.', 6000);
      }).catch(function (e) { K.toast(last(e), 8000); }).then(function () { delete v.cf[h]; draw(); });
    } else {
      engine.confirm('Stop logging the crawler requests of ' + h + ' in Cloudflare? The files already on this computer and the bucket in Cloudflare stay.', 'Turn Off').then(function (yes) {
        if (!yes) return;
        return engine.store('cloudflare', 'remove', h, '').catch(function (e) { K.toast(last(e)); }).then(function () { delete v.cf[h]; draw(); });
      });
    }
  }

  // ---- Microsoft Clarity
  function clarityRow() {
    var s = v.status, projects = s.clarity || [];
    var h = site().split(':')[0];
    var mine = projects.filter(function (p) { return bare(p.host) === h; })[0];
    var t = v.tests.clarity;
    var text = desc('Visits, dead and rage clicks, quick backs, scrolling and script errors per page, with pages cited in AI answers and AI bot requests. They change what Vekra flags and which tickets come first.');
    var state;
    if (projects.length) {
      text += t && t.level === 'busy' ? line('Testing the connection…') : t && t.text ? line(esc(t.text), t.level === 'bad' ? 'bad' : '') : h ? line(esc(mine ? h + ' is connected.' : 'No Clarity project is connected for ' + h + '.')) : '';
      state = !t ? (h && !mine ? 'Partial' : 'Connected') : t.level === 'busy' ? 'Not verified' : t.level === 'ok' ? 'Connected' : t.level === 'warn' ? 'Partial' : 'Error';
    } else state = 'Not Connected';
    var form = v.adding.clarity || !projects.length ? '<ol class="csteps"><li>Open Microsoft Clarity and the site\'s project.</li><li>Settings, Data Export, Generate New API Token. Only a project admin can make one.</li><li>Name it, copy the token and paste it below. Clarity shows it once.</li></ol>' +
      '<div class="ckeyline">' + secret('c-k-clarity', 'Paste the Data Export token') + '<button type="button" class="btn go" data-cclarity>Save</button>' + (projects.length ? '<button type="button" class="btn" data-cadd="clarity" data-off="1">Cancel</button>' : '') + '</div>' +
      '<p><a href="#" class="chelp"' + (((s.where || {}).clarity) ? ' data-cdoc="' + esc(s.where.clarity) + '"' : '') + '>How to Connect Clarity</a></p>' : '';
    var detail = projects.length ? '<ul class="caccts">' + projects.map(function (p) {
      return '<li>' + esc(p.host || p.name) + (p.name && p.name !== p.host ? ' <small>' + esc(p.name) + '</small>' : '') + ' <button type="button" class="btn" data-cdel="clarity" data-cname="' + esc(p.name || p.host) + '">Remove</button></li>';
    }).join('') + '</ul>' + line('One token per Clarity project. Vekra reads each project once a day, keeps the days on this computer, and each crawl uses the last 28.') + form +
      '<p><button type="button" class="btn" data-ctest="clarity">Test Connection</button>' + (v.adding.clarity ? '' : ' <button type="button" class="btn" data-cadd="clarity">Add a Project…</button>') + '</p>' : form;
    return svc('clarity', { text: text, state: state, detail: detail });
  }
  function saveClarity(btn) {
    var tok = takeSecrets(['c-k-clarity'])[0];
    emptySecrets(['c-k-clarity']);
    if (!tok) { say('clarity', false, 'Paste the token first.'); draw(); var f = $('c-k-clarity'); if (f) f.focus(); return; }
    btn.disabled = true; btn.textContent = 'Testing…';
    engine.connections('key-set', 'clarity', '', JSON.stringify({ key: tok })).then(function (a) {
      if (a && a.ok === false) { say('clarity', false, a.error || 'The token was not saved.'); return; }
      v.adding.clarity = false; v.tests.clarity = { level: 'ok', text: (a && a.said) || 'Connected.', at: Date.now() }; say('clarity', true, null);
    }, function (e) { say('clarity', false, last(e) || 'The token was not saved.'); }).then(function () { emptySecrets(['c-k-clarity']); return readStatus(); });
    tok = '';
  }

  // ---- Jira Cloud
  function jiraRow() {
    var j = v.jira;
    if (!j) return svc('jira', { text: line('Reading the Jira connection…'), state: '' });
    if (j.connected) {
      return svc('jira', { text: line(esc('Project ' + j.project + (simple() ? '' : '. Send tickets from the Action Plan.'))), state: 'Connected',
        detail: '<p>' + esc('Project ' + j.project) + ' <button type="button" class="btn" data-cjira="forget">Remove</button></p>' + syncBlock() });
    }
    return svc('jira', { text: desc('Send one Jira issue per ticket from Action plan. Nothing is sent on its own.'), state: 'Not Connected',
      detail: '<div class="cgrid">' + field('Jira site URL', '<input type="text" id="c-j-site" placeholder="https://your-team.atlassian.net">') + field('Project key', '<input type="text" id="c-j-project" placeholder="SEO">') +
        field('Email', '<input type="email" id="c-j-email" autocomplete="off">') + field('API token', '<input type="password" id="c-j-token" data-secret autocomplete="off">') + '</div>' +
        '<p><button type="button" class="btn go" data-cjira="connect">Test and Save</button> <a href="#" data-cdoc="https://id.atlassian.com/manage-profile/security/api-tokens">Create an API token</a> <span class="ctext">Kept in the system keychain.</span></p>' });
  }
  function jiraConnect(btn) {
    var val = function (id) { var el = $(id); return el ? String(el.value || '').trim() : ''; };
    var rec = { site: val('c-j-site'), email: val('c-j-email'), token: val('c-j-token'), project: val('c-j-project') };
    // The token field is emptied at every attempt, whatever the answer.
    emptySecrets(['c-j-token']);
    btn.disabled = true;
    say('jira', true, 'Testing the connection with Jira…');
    var p = $('c-said-jira'); if (p) { p.textContent = 'Testing the connection with Jira…'; p.className = 'csaid'; }
    engine.tracker('connect', 'jira', rec).then(jtext).then(function (a) {
      rec.token = '';
      if (!a || a.ok === false) { say('jira', false, (a && a.error) || 'Jira returned no response.'); return; }
      say('jira', true, 'Connected to project ' + (a.project || rec.project) + '.');
      if (App) App.jiraHost = null;
      return engine.tracker('status', 'jira', { host: site() }).then(jtext).then(function (s) { v.jira = s || { connected: true, project: rec.project, sent: {} }; },
        function () { v.jira = { connected: true, project: rec.project, sent: {} }; }).then(function () { if (App) App.jira = v.jira; });
    }, function (e) { rec.token = ''; say('jira', false, last(e) || 'Jira returned no response.'); }).then(function () { emptySecrets(['c-j-token']); draw(); });
  }
  function jiraForget() {
    engine.confirm('Remove the Jira connection from this computer? Issues already sent stay in Jira.', 'Remove').then(function (yes) {
      if (!yes) return;
      return engine.tracker('forget', 'jira', {}).then(jtext).then(function (a) {
        v.jira = a || { connected: false };
        if (App) { App.jira = v.jira; App.jiraHost = null; }
        K.lsSet('vekra-jira-autosync', 'off');
        v.preview = null;
        say('jira', true, 'Removed.');
      }, function (e) { say('jira', false, last(e)); }).then(draw);
    });
  }
  function syncBlock() {
    var on = K.ls('vekra-jira-autosync', 'off') === 'on';
    var h = '<div class="csync"><b>Update the tickets Vekra sent, after each full crawl</b> <button type="button" role="switch" class="tg' + (on ? ' on' : '') + '" aria-checked="' + on + '" aria-label="Update the tickets Vekra sent, after each full crawl" data-cjira="sync"></button>' +
      '<p class="ctext">One way, Vekra to Jira, and only the tickets Vekra created. A ticket is closed when its URLs pass, reopened when they fail again, and its URL count updated. Disabled by default.</p>';
    var p = v.preview;
    if (p) {
      h += '<div class="cprev">';
      if (p.say) h += '<p>' + esc(p.say) + '</p>';
      else if (p.busy) h += '<p class="cwait"><span class="kspin" aria-hidden="true"></span> Reading Jira to preview the changes (read-only).</p>';
      else if (p.error) h += '<p class="csaid bad">' + esc('Not enabled: ' + p.error) + '</p>';
      else {
        var groups = {};
        p.lines.forEach(function (l) { (groups[l[2]] = groups[l[2]] || []).push(l); });
        var intro = p.why ? 'No Jira changes for this crawl: ' + p.why : p.lines.length ? 'With this crawl, Jira would change like this:' : 'No ticket of this property was sent to Jira yet, so there is nothing to update.';
        h += '<p>' + esc(intro) + '</p>';
        if (!p.why) {
          var items = [['would close', 'Close'], ['would reopen', 'Reopen'], ['would update', 'Update the URL count of']].filter(function (x) { return groups[x[0]]; });
          if (items.length) h += '<ul>' + items.map(function (x) {
            var n = groups[x[0]].length;
            return '<li>' + esc(x[1] + ' ' + count(n, 'issue', 'issues')) + '<br><small>' + esc(groups[x[0]].map(function (l) { return l[1] + ' (' + l[0].split('|').join(', ') + ')'; }).join('; ')) + '</small></li>';
          }).join('') + '</ul>';
          else if (p.lines.length) h += '<p>' + esc('Nothing: the ' + count(p.lines.length, 'issue', 'issues') + ' sent already match this crawl.') + '</p>';
        }
        h += '<p><button type="button" class="btn" data-cjira="prevoff">Cancel</button> <button type="button" class="btn go" data-cjira="enable">Enable</button></p>';
      }
      h += '</div>';
    }
    return h + '</div>';
  }
  function syncSwitch() {
    if (K.ls('vekra-jira-autosync', 'off') === 'on') { K.lsSet('vekra-jira-autosync', 'off'); v.preview = null; K.toast('Jira is no longer changed after a crawl'); draw(); return; }
    var run = openRun();
    if (!run) { v.preview = { say: 'Open a crawl first: Vekra shows what would change in Jira before this is enabled.' }; draw(); return; }
    if (App.busy) { v.preview = { say: 'Another job is running. Try again when it ends.' }; draw(); return; }
    v.preview = { busy: true, lines: [] };
    App.busy = true;
    draw();
    var lines = [];
    engine.syncPreview('jira', run, function (l) {
      var m = /^@PLAN\t(.*)$/.exec(String(l || ''));
      if (m) lines.push(m[1].split('\t'));
    }).then(function (end) {
      App.busy = false;
      if (!end || !end.ok) v.preview = { error: last(end && end.error) || 'Jira returned no response.' };
      else v.preview = { lines: lines, why: end.result && end.result.why };
    }, function (e) { App.busy = false; v.preview = { error: last(e) || 'Jira returned no response.' }; }).then(draw);
  }

  // ---- the export server
  function serverRow() {
    var srv = (v.places || {}).server || {};
    var text = srv.connected ? line(esc(srv.protocol + '://' + srv.host + (srv.folder ? '/' + String(srv.folder).replace(/^\//, '') : ''))) : desc('Upload exports to your server.');
    return svc('sftp', { name: 'SFTP, FTPS or FTP', text: text, state: srv.connected ? 'Connected' : 'Not Connected', detail: v.places ? '<div id="c-server"></div>' : '<p class="cwait">Reading the export destinations…</p>' });
  }
  function serverForm(el, server, onDone, onCancel) {
    if (!el) return;
    server = server || {};
    var proto = server.protocol || 'sftp';
    el.innerHTML = '<div class="cgrid">' + field('Protocol', '<select id="c-s-proto">' + [['sftp', 'SFTP'], ['ftps', 'FTPS'], ['ftp', 'FTP (unencrypted)']].map(function (p) { return '<option value="' + p[0] + '"' + (p[0] === proto ? ' selected' : '') + '>' + p[1] + '</option>'; }).join('') + '</select>') +
      field('Host', '<input type="text" id="c-s-host" placeholder="files.example.com" value="' + esc(server.host || '') + '">') +
      field('Port', '<input type="text" id="c-s-port" placeholder="' + (proto === 'sftp' ? '22' : '21') + '" value="' + esc(server.port || '') + '">') +
      field('Username', '<input type="text" id="c-s-user" autocomplete="off" value="' + esc(server.user || '') + '">') +
      field('Password', '<input type="password" id="c-s-pass" data-secret data-fresh autocomplete="off">') +
      field('SSH key file (SFTP)', '<input type="text" id="c-s-key" placeholder="~/.ssh/id_ed25519" value="' + esc(server.key || '') + '">') +
      field('Folder', '<input type="text" id="c-s-folder" placeholder="exports" value="' + esc(server.folder || '') + '">') + '</div>' +
      '<p><button type="button" class="btn go" id="c-s-save">Test and Save</button>' + (onCancel ? ' <button type="button" class="btn" id="c-s-cancel">Cancel</button>' : '') +
      (server.connected ? ' <button type="button" class="btn" id="c-s-forget">Remove Server</button>' : '') + '</p><p class="ctext" id="c-s-say"></p>';
    var q = function (id) { return el.querySelector('#' + id); };
    q('c-s-proto').addEventListener('change', function () { q('c-s-port').placeholder = q('c-s-proto').value === 'sftp' ? '22' : '21'; });
    if (onCancel) q('c-s-cancel').addEventListener('click', function () { q('c-s-pass').value = ''; onCancel(); });
    q('c-s-save').addEventListener('click', function () {
      var b = q('c-s-save'), sayEl = q('c-s-say');
      var rec = { protocol: q('c-s-proto').value, host: q('c-s-host').value.trim(), port: q('c-s-port').value.trim(), user: q('c-s-user').value.trim(), password: q('c-s-pass').value,
        key: q('c-s-key').value.trim(), folder: q('c-s-folder').value.trim() };
      // The password field is emptied at every attempt, whatever the answer.
      q('c-s-pass').value = '';
      b.disabled = true; sayEl.className = 'ctext'; sayEl.textContent = 'Testing ' + rec.host + '…';
      engine.server('connect', rec).then(function (a) { return a || { ok: false }; }, function (e) { return { ok: false, error: last(e) }; }).then(function (a) {
        rec.password = '';
        if (App) App.lastServer = a;
        b.disabled = false;
        if (a.ok === false) { sayEl.className = 'ctext bad'; sayEl.textContent = a.error || 'The server returned no response.'; return; }
        if (onDone) onDone(a);
      });
    });
    if (server.connected) q('c-s-forget').addEventListener('click', function () {
      engine.confirm('Remove the export server from this computer?', 'Remove').then(function (yes) {
        if (!yes) return;
        return engine.server('forget', {}).then(function (a) { if (onDone) onDone(a); }, function (e) { q('c-s-say').textContent = last(e); });
      });
    });
  }

  // ---- drives
  function accountOf(p, d) { var m = /\(([^)]+)\)/.exec(String(p.name || '')); return m ? m[1] : d[1]; }
  function home(p) { return String(p || '').replace(/^\/Users\/[^/]+/, '~'); }
  function driveSwitch(p, title) {
    return '<button type="button" role="switch" class="tg' + (p.on ? ' on' : '') + '" aria-checked="' + !!p.on + '" title="' + esc(title) + '" aria-label="' + esc(title) + '" data-cdrive="' + esc(p.id) + '"></button>';
  }
  function driveRow(d) {
    if (!v.places) return svc(d[0], { name: d[1], text: line('Reading the export destinations…'), state: '' });
    var found = drivePlaces(d), on = found.filter(function (p) { return p.on; });
    if (!found.length) {
      return svc(d[0], { name: d[1], text: desc('Exports are saved in the folder its app keeps on this computer.'), state: 'Not Connected',
        detail: d[0] === 'icloud' ? '<p>Enable iCloud Drive in System Settings, then open Connections again. Vekra needs no permission on the account.</p>'
          : '<p>' + esc('Install the ' + d[1] + ' app and sign in, then open Connections again. Vekra needs no permission on the account.') + ' <button type="button" class="btn" data-cdoc="' + esc(d[4]) + '">' + esc(d[3]) + '</button></p>' });
    }
    var text = on.length === 1 ? 'Exports can be saved in ' + home(on[0].path) + '.' : on.length > 1 ? count(on.length, 'account', 'accounts') + ' turned on for exports.'
      : found.length === 1 ? 'Turn it on to save exports in it.' : count(found.length, 'account', 'accounts') + ' on this computer. Vekra uses none of them until you turn one on.';
    var offs = found.filter(function (p) { return !p.on; });
    var detail = on.map(function (p) { return '<p>' + esc(accountOf(p, d)) + ' <small>' + esc(home(p.path)) + '</small> ' + driveSwitch(p, 'Turned on for exports') + '</p>'; }).join('') +
      (offs.length ? '<details><summary>' + esc(on.length ? count(offs.length, 'other account', 'other accounts') + ' on this computer, not used' : count(offs.length, 'account', 'accounts') + ' on this computer') + '</summary>' +
        offs.map(function (p) { return '<p>' + esc(accountOf(p, d)) + ' <small>' + esc(home(p.path)) + '</small> ' + driveSwitch(p, 'Not used by Vekra') + '</p>'; }).join('') + '</details>' : '') +
      '<p class="ctext">' + esc('Only the accounts turned on here appear in Export. The ' + d[1] + ' app on this computer uploads what Vekra saves in their folder; Vekra needs no permission on the account.') + '</p>' +
      (on.length ? '<p><button type="button" class="btn" data-creveal="' + esc(on[0].path) + '">Show in Finder</button></p>' : '');
    return svc(d[0], { name: d[1], text: line(esc(text)), state: on.length ? 'Connected' : 'Choose an Account', detail: detail });
  }
  function gdriveRow() {
    if (!v.places) return svc('gdrive', { name: 'Google Drive', text: line('Reading the export destinations…'), state: '' });
    var d = DRIVES[2];
    var api = placesOf().filter(function (p) { return p.api; });
    var app = online() ? [] : drivePlaces(d);
    var anyOn = api.concat(app).filter(function (p) { return p.on; });
    var g = (v.status || {}).google || {};
    var text = anyOn.length ? count(anyOn.length, 'account', 'accounts') + ' turned on for exports.' : api.length ? 'Turn on an account to send exports to its Drive.' : 'Sign in with Google: the account\'s Drive is added here.';
    var ended = g.expired ? (g.accounts || []) : (g.revoked || []);
    var detail = '<p><b>Your Google Sign-Ins in Vekra</b></p>' + (api.length ? api.map(function (p) {
      var acct = String(p.path || '').replace(/^gdrive:/, '');
      return '<p>' + esc(acct) + ' ' + driveSwitch(p, p.on ? 'Turned on for exports' : 'Not used by Vekra') + '<br>' + (ended.indexOf(acct) >= 0 ? '<span class="swarn">Google ended this sign-in: Sign in with Google again with it, in Google Search Console and Google Analytics 4 above.</span>'
        : '<small>Exports are uploaded to its folder "Vekra exports". Vekra sees only the files it sends.</small>') + '</p>';
    }).join('') : '<p>No Google account is signed in to Vekra yet. One sign-in gives Google Drive, Google Search Console and Google Analytics 4.</p>' + (google.waiting ? waitingSpin() : '<p><button type="button" class="btn go" data-cg="signin">Sign in with Google</button></p>'));
    var appOn = app.filter(function (p) { return p.on; }), appOff = app.filter(function (p) { return !p.on; });
    if (appOn.length) detail += '<p><b>Google Drive App on This Computer</b></p>' + appOn.map(function (p) { return '<p>' + esc(accountOf(p, d)) + ' <small>' + esc(home(p.path)) + '</small> ' + driveSwitch(p, 'Turned on for exports') + '</p>'; }).join('');
    if (appOff.length) detail += '<details><summary>' + esc(count(appOff.length, 'other account', 'other accounts') + ' synced by the Google Drive app on this computer, not used') + '</summary><p class="ctext">For these, Vekra saves in the folder the Google Drive app keeps on this computer, and the app uploads it.</p>' +
      appOff.map(function (p) { return '<p>' + esc(accountOf(p, d)) + ' <small>' + esc(home(p.path)) + '</small> ' + driveSwitch(p, 'Not used by Vekra') + '</p>'; }).join('') + '</details>';
    detail += '<p class="ctext">Only the accounts turned on here appear in Export and in the Client Pack.</p>';
    return svc('gdrive', { name: 'Google Drive', text: line(esc(text)), state: anyOn.length ? 'Connected' : 'Choose an Account', detail: detail });
  }
  function flipDrive(id) {
    var ids = placesOf().filter(function (p) { return p.on && p.id !== 'downloads'; }).map(function (p) { return p.id; });
    var i = ids.indexOf(id);
    if (i >= 0) ids.splice(i, 1); else ids.push(id);
    engine.store('drives', 'put', '', { on: ids }).then(readPlaces, function (e) { K.toast(last(e)); });
  }

  // ---- imports by file
  function importRow() {
    var h = site();
    var files = h ? v.imports[h] : [];
    if (h && files === undefined) {
      v.imports[h] = null;
      engine.store('dataimport', 'get', h, '').then(function (a) { v.imports[h] = (a && a.files) || []; }, function () { v.imports[h] = []; }).then(draw);
    }
    var names = { gsc: 'Google Search Console', ga4: 'Google Analytics 4', bing: 'Bing Webmaster Tools', clarity: 'Microsoft Clarity' };
    var listed = (files || []).map(function (f) {
      return '<li><b>' + esc(f.file) + '</b> <button type="button" class="btn" data-cimprm="' + esc(f.id) + '" data-cfile="' + esc(f.file) + '">Remove</button><br><small>' +
        esc([].concat(f.sources || []).map(function (s) { return names[s] || s; }).join(', ') + ': ' + (f.found || []).map(function (x) { return Number(x.rows).toLocaleString('en-US') + ' ' + x.what; }).join(', ')) + '</small></li>';
    }).join('');
    var off = !openRun();
    return svc('dataimport', { name: 'Search Console, Analytics, Bing and Clarity by File', state: 'By File',
      text: desc('When your company\'s rules keep Vekra from connecting: an export of each, used for this site until you remove it.') + (listed ? '<ul class="cimports">' + listed + '</ul>' : '') +
        '<p><a href="#" data-cdoc="' + esc(String(K.SITE || '') + '/help/export-files') + '">How to Export Each</a></p>',
      side: '<button type="button" class="btn" data-cimport' + (off ? ' disabled title="Open a crawl first"' : '') + '>Import a File…</button>' });
  }
  function removeImport(id, file) {
    var h = site();
    engine.confirm('Remove ' + file + ' from ' + h + '? Its data leaves the open crawl and the next crawls; the file you chose stays where it is.', 'Remove').then(function (yes) {
      if (!yes) return;
      return engine.store('dataimport', 'forget', id, { host: h, run: openRun() }).then(function (a) { if (a && a.ok === false) K.toast(a.error || 'Not removed.', 6000); }, function (e) { K.toast(last(e) || 'Not removed.', 6000); })
        .then(function () { delete v.imports[h]; draw(); });
    });
  }

  // ---- what the checks need: four buckets, each opening its checks grouped
  var BUCKETS = [
    ['crawl', 'Run From the Crawl Alone', 'These checks need nothing connected, turned on, installed or given: they read only what the crawl fetches. Most run on every crawl; those that judge the whole site wait for a Full Site Crawl that ends on its own.'],
    ['setting', 'Need a Setting or a Local Tool', 'These checks run once their setting is on (New Crawl › Speed and Rendering, Checks and Data Sources) or the local tool is installed. Otherwise they say Not run, and why.'],
    ['connect', 'Need a Connection', 'These checks read a service you connect, with your own account or key. Until it is connected they say Not run, and why. Nothing else waits for it.'],
    ['yours', 'Need Your Own File or Configuration', 'These checks read a file or an answer only you can give: a server log, a decision written in the check.'],
  ];
  var CONNECT_NAMES = { bing: 'Bing Webmaster Tools', dataforseo: 'DataForSEO', entities: 'Google Natural Language', indexnow: 'IndexNow' };
  function needsData() { return typeof VEKRA_NEEDS !== 'undefined' && VEKRA_NEEDS && K.mod('VekraNeeds') ? VEKRA_NEEDS : null; }
  // Whether a setting need runs with today's defaults: true, false, or null when no default decides it.
  function settingOn(need) {
    var f = function (n) { try { return typeof window[n] === 'function' ? window[n]() : undefined; } catch (e) { return undefined; } };
    if (need === 'lighthouse') { var l = f('VekraLighthouse'); return l === undefined ? null : !!l; }
    if (need === 'render') { var r = f('VekraRender'); return r === undefined ? null : r !== 'off'; }
    if (need === 'external') { var x = f('VekraExternal'); return x === undefined ? null : !!x; }
    return null;
  }
  function needOn(need) { return v.status && v.status.ok !== false ? !!connected(need) : false; }
  // The checks a crawl can run by bucket, each with its row of the needs table: [[id, need, category]].
  function needRows() {
    var t = needsData(), out = { crawl: [], setting: [], connect: [], yours: [] };
    if (!t) return out;
    VekraNeeds.entries().forEach(function (row) {
      var id = row[0], e = row[1], need = Array.isArray(e) ? e[1] : e && e.need, cat = Array.isArray(e) ? e[2] : e && e.category;
      var b = VekraNeeds.bucket(need);
      (out[b] || out.setting).push([id, need, cat]);
    });
    return out;
  }
  function needsStrip() {
    if (!needsData()) return '';
    var r = needRows();
    var withDefault = r.setting.filter(function (c) { return settingOn(c[1]) === true; }).length;
    var good = v.status && v.status.ok !== false;
    var ready = r.connect.filter(function (c) { return needOn(c[1]); }).length;
    var cells = [
      { v: r.crawl.length, l: BUCKETS[0][1], tone: 'ok', sub: 'Nothing to connect or turn on', go: 'crawl' },
      { v: r.setting.length, l: BUCKETS[1][1], sub: withDefault + ' run with your crawl settings now', go: 'setting' },
      { v: r.connect.length, l: BUCKETS[2][1], sub: good ? ready + ' ready with your connections' : '', go: 'connect',
        tone: good && r.connect.length && ready === r.connect.length ? 'ok' : good && ready ? 'warn' : '' },
      { v: r.yours.length, l: BUCKETS[3][1], sub: 'Given crawl by crawl', go: 'yours' },
    ];
    return '<div class="cneeds">' + K.strip(cells).replace(/data-go="/g, 'data-cneeds="') + '</div>';
  }
  function catName(cat) {
    var m = (VekraNeeds.CATEGORIES || []).filter(function (c) { return c[0] === cat; })[0];
    return m ? m[1] : String(cat || '');
  }
  function needGroupName(bucket, c) {
    if (bucket === 'crawl') return catName(c[2]);
    if (bucket === 'connect') return c[1] === 'google' ? name('google') : CONNECT_NAMES[c[1]] || VekraNeeds.short(c[1]);
    return VekraNeeds.label(c[1]);
  }
  function checkTitle(id) { var L = typeof VEKRA_LIBRARY !== 'undefined' && VEKRA_LIBRARY ? VEKRA_LIBRARY[id] : null; return (L && (Array.isArray(L) ? L[0] : L.title)) || id; }
  // The checks of one bucket in groups, largest group first, checks by title.
  function needGroups(bucket) {
    var by = {};
    (needRows()[bucket] || []).forEach(function (c) {
      var g = needGroupName(bucket, c);
      (by[g] = by[g] || { name: g, need: c[1], checks: [] }).checks.push(c);
    });
    return Object.keys(by).map(function (k) { return by[k]; }).sort(function (a, b) { return b.checks.length - a.checks.length || (a.name < b.name ? -1 : a.name > b.name ? 1 : 0); })
      .map(function (g) { g.checks.sort(function (a, b) { var x = checkTitle(a[0]), y = checkTitle(b[0]); return x < y ? -1 : x > y ? 1 : 0; }); return g; });
  }
  function needsTitle(bucket) {
    var total = K.n((needRows()[bucket] || []).length);
    // Each title whole, so that the language tables hold it as one text.
    return bucket === 'crawl' ? total + ' Checks That Run From the Crawl Alone' : bucket === 'setting' ? total + ' Checks That Need a Setting or a Local Tool'
      : bucket === 'connect' ? total + ' Checks That Need a Connection' : total + ' Checks That Need Your Own File or Configuration';
  }
  function needsDialog(bucket) {
    var b = BUCKETS.filter(function (x) { return x[0] === bucket; })[0];
    if (!b || !needsData()) return null;
    var body = '<p>' + esc(b[2]) + '</p>' + needGroups(bucket).map(function (g) {
      var tag = '';
      if (bucket === 'connect') tag = needOn(g.need) ? K.tag('Connected', 'ok') : K.tag('Not Connected');
      else if (bucket === 'setting') { var on = settingOn(g.need); if (on !== null) tag = on ? K.tag('On', 'ok') : K.tag('Off'); }
      return '<section class="cneedgrp"><h3>' + esc(g.name) + ' <small>' + esc(String(g.checks.length)) + '</small> ' + tag + '</h3><ul>' + g.checks.map(function (c) {
        return '<li>' + esc(checkTitle(c[0])) + (K.checkLink ? ' ' + K.checkLink(c[0], { inline: true }) : '') + ' <small>' + esc(bucket === 'crawl' ? c[0] : catName(c[2])) + '</small></li>';
      }).join('') + '</ul></section>';
    }).join('');
    var dlg = K.dialog({ title: needsTitle(bucket), wide: true, body: body, actions: '<button type="button" class="btn go" data-kclose>Close</button>' });
    dlg.el.classList.add('cneedsdlg');
    if (K.wire) K.wire(dlg.el);
    return dlg;
  }

  // The import dialog: choose a file, see what Vekra reads from it, then import it and run the checks again.
  var IMPORT_SOURCES = [['gsc', 'Google Search Console'], ['ga4', 'Google Analytics 4'], ['bing', 'Bing Webmaster Tools'], ['clarity', 'Microsoft Clarity']];
  function sourceName(x) { var m = IMPORT_SOURCES.filter(function (s) { return s[0] === x; })[0]; return m ? m[1] : String(x || ''); }
  function exportHelp() { return String(K.SITE || '') + '/help/export-files'; }
  function importFile() {
    var run = openRun(), h = site();
    if (!run) return Promise.resolve();
    return engine.pickFile('Export from Search Console, Analytics 4, Bing Webmaster Tools or Microsoft Clarity', ['csv', 'tsv', 'txt', 'xlsx', 'zip', 'gz', 'json'])
      .then(function (file) { if (file) importDialog(String(file), run, h); }, function (e) { K.toast('Choosing the file failed: ' + last(e), 6000); });
  }
  function fileName(path) { return String(path || '').split(/[\\/]/).pop(); }
  function detectView(a, opts, h) {
    if (!a || a.ok === false || a.error) return K.error({ text: (a && a.error) || 'The file could not be read.' });
    var out = '';
    var dates = a.dates || [];
    var parts = ['From ' + (a.file || '')];
    if (a.days) parts.push(count(a.days, 'day', 'days'));
    if (dates[0] && dates[1]) parts.push(dates[0] + ' to ' + dates[dates.length - 1]);
    out += '<p>' + esc(parts.join(', ') + '. Check what Vekra read before you import.') + '</p>';
    out += field('The file comes from', '<select id="c-imp-src" data-cimpopt="source"><option value="">Found from its columns</option>' + IMPORT_SOURCES.map(function (x) {
      return '<option value="' + x[0] + '"' + (opts.source === x[0] ? ' selected' : '') + '>' + esc(x[1]) + '</option>'; }).join('') + '</select>');
    if ((a.needs || []).length || opts.traffic) {
      out += field('Its sessions are', '<select id="c-imp-traffic" data-cimpopt="traffic"><option value="">Choose…</option>' + [['organic', 'Organic Search only (filtered in Analytics)'], ['ai', 'From AI assistants only']].map(function (x) {
        return '<option value="' + x[0] + '"' + (opts.traffic === x[0] ? ' selected' : '') + '>' + esc(x[1]) + '</option>'; }).join('') + '</select>');
    }
    var tables = a.tables || [];
    if (tables.length) {
      out += '<ul class="cimptab">' + tables.map(function (t) {
        if (!t.used) return '<li class="off">' + esc((t.table || '') + ': not used, ' + (t.why || '')) + '</li>';
        var cols = t.columns && typeof t.columns === 'object' ? Object.keys(t.columns).map(function (k) { return t.columns[k]; }) : [];
        return '<li>' + esc((t.table || '') + ': ' + sourceName(t.source) + ', ' + Number(t.rows || 0).toLocaleString('en-US') + ' ' + (t.what || '')) +
          (cols.length ? '<br><small>' + esc('Columns read: ' + cols.join(', ')) + '</small>' : '') + '</li>';
      }).join('') + '</ul>';
    }
    var found = a.found || [];
    if (found.length) {
      out += '<p>' + esc('Vekra will write: ' + found.map(function (f) { return Number(f.rows || 0).toLocaleString('en-US') + ' ' + (f.what || '') + ' (' + sourceName(f.source) + ')'; }).join(', ') +
        '. Kept for ' + (h || 'this site') + ' and used by its next crawls while that source is not connected.') + '</p>';
    }
    return out;
  }
  function importDialog(file, run, h) {
    var opts = { run: run, source: '', traffic: '' };
    var answer = null, busy = false, seq = 0;
    var dlg = K.dialog({ title: 'Import Instead of Connecting', wide: true, body: '<div id="c-imp-body"></div>',
      actions: '<a href="#" id="c-imp-help">How to Export Each</a><button type="button" class="btn" data-kclose>Cancel</button><button type="button" class="btn go" id="c-imp-go" disabled>Import and Run the Checks</button>' });
    dlg.el.classList.add('cimpdlg');
    var q = function (sel) { return dlg.el.querySelector(sel); };
    function found() { return !!(answer && answer.ok !== false && !answer.error && (answer.found || []).length); }
    function paint() {
      var body = q('#c-imp-body');
      if (!body) return;
      body.innerHTML = answer ? detectView(answer, opts, h) : K.busy('Reading ' + fileName(file) + '…');
      var go = q('#c-imp-go');
      go.disabled = busy || !found();
      go.textContent = busy ? 'Importing…' : 'Import and Run the Checks';
    }
    function read() {
      var mine = ++seq;
      answer = null; paint();
      return engine.store('dataimport', 'detect', file, opts).then(function (a) { return a && typeof a === 'object' ? a : { ok: false }; }, function (e) { return { ok: false, error: last(e) }; })
        .then(function (a) { if (mine === seq) { answer = a; paint(); } });
    }
    dlg.el.addEventListener('change', function (ev) {
      var t = ev.target;
      if (!t.hasAttribute('data-cimpopt')) return;
      opts[t.getAttribute('data-cimpopt')] = t.value;
      read();
    });
    q('#c-imp-help').addEventListener('click', function (ev) {
      ev.preventDefault();
      var srcs = (answer && answer.sources) || [];
      engine.openUrl(exportHelp() + (srcs.length === 1 ? '#' + srcs[0] : ''));
    });
    q('#c-imp-go').addEventListener('click', function () {
      if (busy || !found()) return;
      busy = true; paint();
      engine.store('dataimport', 'add', file, opts).then(function (a) { return a && typeof a === 'object' ? a : { ok: false }; }, function (e) { return { ok: false, error: last(e) }; }).then(function (a) {
        if (a.ok === false || a.error) { busy = false; paint(); K.toast(a.error || 'The import failed.', 8000); return; }
        dlg.close();
        delete v.imports[h];
        var applied = a.applied && typeof a.applied === 'object' ? Object.keys(a.applied).filter(function (k) { return a.applied[k] !== 'removed'; }) : [];
        K.toast('Imported: ' + applied.map(sourceName).join(', ') + '. Running the checks again.', 6000);
        window.run('recheck', 'Running the checks with the imported data', function (lines) { return engine.recheck(run, lines); });
        draw();
      });
    });
    read();
    return dlg;
  }

  // ---- counters, the dashboard block, the gate
  function statusLine() {
    var list = each();
    var c = list.filter(function (x) { return x.on; }).length, n = list.length;
    [$('st-conn'), $('side-conn')].forEach(function (el, i) {
      if (!el) return;
      if (!n) { el.hidden = true; return; }
      el.hidden = false;
      el.innerHTML = '<span class="cdot' + (c ? '' : ' off') + '"></span> ' + esc(c + ' / ' + n + ' Services Connected');
      if (i === 0) el.title = 'Connections';
      else { el.title = list.map(function (x) { return x.name + ': ' + (x.on ? 'connected' : 'not connected'); }).join('\n'); el.setAttribute('aria-label', 'Connections, ' + c + ' of ' + n + ' connected'); }
      if (!el._cw) { el._cw = 1; el.style.cursor = 'pointer'; el.addEventListener('click', function () { open(); }); }
    });
    document.querySelectorAll('.blk[data-b="connections"] .cbody').forEach(function (b) { b.innerHTML = connList(); });
  }
  function connList() {
    var list = each();
    if (!list.length) return '<p class="ctext">Checking the connections…</p>';
    return '<ul class="cconnlist">' + list.map(function (x) { return '<li><span class="cdot' + (x.on ? '' : ' off') + '"></span> ' + esc(x.name) + ' <small>' + (x.on ? 'Connected' : 'Not Connected') + '</small></li>'; }).join('') +
      '</ul><button type="button" class="btn" data-act="connections">Connections</button>';
  }
  // The problems of a property's Google sign-in in one status record.
  function problemsIn(s, h) {
    if (!s || s.ok === false) return [];
    var rec = (s.sites || {})[h] || {};
    if (!rec.gsc && !rec.ga4) return [];
    var g = s.google || {};
    var c = rec.account || g.email || '';
    if (!g.connected || (c && (g.accounts || []).indexOf(c) < 0)) {
      return [{ service: 'google', text: 'Google Search Console and Google Analytics 4: ' + (c || 'the Google account') + ' is not signed in to Vekra. This crawl would have no Google Search Console or Google Analytics 4 data.' }];
    }
    if (g.expired || (g.revoked || []).indexOf(c) >= 0) {
      return [{ service: 'google', text: 'Google Search Console and Google Analytics 4: Google ended the sign-in of ' + c + '. This crawl would have no Google Search Console or Google Analytics 4 data. Google ends a sign-in after 7 days while Vekra\'s Google app is in testing.' }];
    }
    return [];
  }
  function problemsFor(host) {
    var h = bare(host);
    return engine.connections('status', '', '', '').then(function (s) {
      if (!s || s.ok === false) return [];
      counted = s; statusLine();
      return problemsIn(s, h);
    }, function () { return []; });
  }
  function needing(service) {
    if (typeof VEKRA_NEEDS === 'undefined' || !VEKRA_NEEDS || !K.mod('VekraNeeds')) return 0;
    return VekraNeeds.entries().filter(function (e) { var x = e[1]; return (Array.isArray(x) ? x[1] : x) === service; }).length;
  }
  function fresh1h(h) { return !!goOn[h] && Date.now() - goOn[h] < GATE_MS; }
  // Before a crawl or an audit: true at once without a problem or within an hour of going on without it.
  function gate(host, kind, onFix) {
    var h = bare(host);
    if (fresh1h(h)) return Promise.resolve(true);
    return problemsFor(h).then(function (probs) { return probs.length ? ask(h, kind, probs, onFix) : true; });
  }
  // The same test for a caller that cannot wait: with a problem in the last status read it asks and holds
  // the start (true); choosing to go on without it calls again, which then passes.
  function held(host, kind, again) {
    var h = bare(host);
    if (fresh1h(h) || asking[h]) return !!asking[h];
    var probs = problemsIn(counted, h);
    if (!probs.length) return false;
    ask(h, kind, probs).then(function (go) { if (go && typeof again === 'function') again(); });
    return true;
  }
  var asking = {};
  function ask(h, kind, probs, onFix) {
    asking[h] = true;
    return new Promise(function (resolve) {
      var done = false;
      function end(x) { if (done) return; done = true; delete asking[h]; resolve(x); }
      var audit = kind === 'audit';
      var what = audit ? 'audit' : 'crawl';
      var n = needing(probs[0].service);
      var body = '<p>' + esc('Vekra checked the connections this property uses before the ' + what + ' starts:') + '</p><ul class="cgate">' + probs.map(function (p) {
        var m = needing(p.service);
        return '<li>' + K.tag('Error', 'bad') + ' ' + (m ? '<b>' + esc(count(m, 'check', 'checks')) + '</b>' + K.info('gateChecks', true) + ' ' : '') + esc(p.text) + '</li>';
      }).join('') + '</ul><dl class="cchoices"><dt>' + esc(audit ? 'Run Without It' : 'Crawl Without It') + '</dt><dd>' +
        esc('The ' + what + ' starts now. ' + (n ? count(n, 'check', 'checks') + ' say Not run on it, with the reason, and no clicks show beside the flags.' : 'Its data is missing from this ' + what + '.') + ' Asked again in an hour.') +
        '</dd><dt>Sign In Again…</dt><dd>' + esc('Opens Connections at the service. Nothing starts: start the ' + what + ' again once it is connected.') + '</dd><dt>Cancel</dt><dd>Nothing starts and nothing changes.</dd></dl>';
      var dlg = K.dialog({ title: 'Connections of ' + h + ' Not Ready', wide: true, body: body, onclose: function () { end(false); },
        actions: '<button type="button" class="btn" data-cgate="no">Cancel</button><button type="button" class="btn" data-cgate="go">' + esc(audit ? 'Run Without It' : 'Crawl Without It') + '</button><button type="button" class="btn go" data-cgate="fix">Sign In Again…</button>' });
      dlg.el.addEventListener('click', function (ev) {
        var b = ev.target.closest && ev.target.closest('[data-cgate]');
        if (!b) return;
        var w = b.getAttribute('data-cgate');
        if (w === 'go') { goOn[h] = Date.now(); end(true); }
        else if (w === 'fix') {
          end(false);
          if (typeof onFix === 'function') { try { onFix(); } catch (e) { /* the sheet opens anyway */ } }
          open({ label: 'Back', focus: probs[0].service, host: h });
        } else end(false);
        dlg.close();
      });
    });
  }
  function reload() { v.tests = {}; if (shown()) readAll(); else engine.connections('status', '', '', '').then(function (s) { if (s && s.ok !== false) counted = s; statusLine(); }, function () { /* the counters stay */ }); }

  // ---- one listener per container
  function wire(root) {
    root.addEventListener('click', function (ev) {
      var t = ev.target.closest ? ev.target.closest('button, a, [data-cfold]') : null;
      if (!t || !root.contains(t)) return;
      var a = function (n) { return t.getAttribute(n); };
      if (t.id === 'c-x') { close(); return; }
      if (t.hasAttribute('data-back') && v.own) { var go = v.ctx.go; close(); if (typeof go === 'function') go(); return; }
      if (t.hasAttribute('data-cfold')) { var g = a('data-cfold'); K.lsSet('vekra-conn-fold:' + g, K.ls('vekra-conn-fold:' + g) === '0' ? '1' : '0'); draw(); return; }
      if (t.hasAttribute('data-ctoggle')) {
        var id = a('data-ctoggle'); v.open[id] = !v.open[id]; draw();
        if (v.open[id]) { var r = root.querySelector('[data-svc="' + id + '"] .cdetail input'); if (r) r.focus(); }
        if (v.open.sftp && id === 'sftp') mountServer();
        return;
      }
      if (t.hasAttribute('data-cdoc')) { ev.preventDefault(); engine.openUrl(a('data-cdoc')); return; }
      if (t.tagName === 'A' && t.classList.contains('chelp')) { ev.preventDefault(); return; }
      if (t.hasAttribute('data-cflags')) { ev.preventDefault(); close(); if (K.mod('VekraSettings')) VekraSettings.close(); if (K.mod('VekraShell') && VekraShell.go) VekraShell.go('flags'); return; }
      if (t.hasAttribute('data-cneeds')) { if (!(ev.target.closest && ev.target.closest('.kinfo, [data-info]'))) needsDialog(a('data-cneeds')); return; }
      if (t.hasAttribute('data-cg')) { googleAct(a('data-cg'), t); return; }
      if (t.hasAttribute('data-ceye')) {
        var f = $(a('data-ceye'));
        if (f) { var show = f.type === 'password'; f.type = show ? 'text' : 'password'; t.classList.toggle('on', show); t.title = show ? 'Hide' : 'Show'; t.setAttribute('aria-label', t.title); f.focus(); }
        return;
      }
      if (t.hasAttribute('data-cmake')) { makeKey(); return; }
      if (t.hasAttribute('data-csave')) { saveKey(a('data-csave')); return; }
      if (t.hasAttribute('data-cbingsave')) { saveBing(t); return; }
      if (t.hasAttribute('data-cclarity')) { saveClarity(t); return; }
      if (t.hasAttribute('data-cdel')) { removeKey(a('data-cdel'), a('data-cname')); return; }
      if (t.hasAttribute('data-ctest')) { var s = a('data-ctest'); test(s, s === 'clarity' ? site().split(':')[0] : undefined); return; }
      if (t.hasAttribute('data-cadd')) { v.adding[a('data-cadd')] = !a('data-off'); draw(); var nf = $(a('data-cadd') === 'bing' ? 'c-bing-name' : 'c-k-clarity'); if (nf && !a('data-off')) nf.focus(); return; }
      if (t.hasAttribute('data-cchannew')) { v.adding.chat = a('data-cchannew'); draw(); return; }
      if (t.hasAttribute('data-cchanoff')) { v.adding.chat = ''; emptySecrets(['c-chan-url']); draw(); return; }
      if (t.hasAttribute('data-cchanadd')) { addChannel(a('data-cchanadd'), t); return; }
      if (t.hasAttribute('data-cchanrm')) {
        var cid = a('data-cchanrm');
        engine.confirm('Remove this channel? Its webhook is deleted from the keychain, and portfolios and properties that named it stop sending to it.', 'Remove').then(function (yes) {
          if (yes) return engine.store('chat', 'remove', cid, '').then(function (c) { if (c && typeof c === 'object') v.chat = c; draw(); }, function (e) { K.toast(last(e)); });
        });
        return;
      }
      if (t.hasAttribute('data-ccf')) { cfAct(a('data-ccf'), t); return; }
      if (t.hasAttribute('data-cjira')) {
        var w = a('data-cjira');
        if (w === 'connect') jiraConnect(t); else if (w === 'forget') jiraForget(); else if (w === 'sync') syncSwitch();
        else if (w === 'prevoff') { v.preview = null; draw(); }
        else if (w === 'enable') { K.lsSet('vekra-jira-autosync', 'on'); v.preview = null; K.toast('Jira is updated after every full crawl'); draw(); }
        return;
      }
      if (t.hasAttribute('data-cdrive')) { flipDrive(a('data-cdrive')); return; }
      if (t.hasAttribute('data-creveal')) { var p = a('data-creveal'); engine.reveal(p.replace(/\/[^/]+\/?$/, '') || p); return; }
      if (t.hasAttribute('data-cimprm')) { removeImport(a('data-cimprm'), a('data-cfile')); return; }
      if (t.hasAttribute('data-cimport')) { importFile(); return; }
      if (t.hasAttribute('data-cbyfile')) {
        var which = a('data-cbyfile');
        close(); if (K.mod('VekraSettings')) VekraSettings.close();
        if (which === 'logs') { if (K.mod('VekraShell') && VekraShell.go) VekraShell.go('log'); }
        else if (K.mod('VekraExport')) VekraExport.open({ back: { label: 'Settings', go: function () { if (K.mod('VekraSettings')) VekraSettings.open({ section: 'Connections' }); } } });
      }
    });
    root.addEventListener('change', function (ev) {
      var t = ev.target;
      if (t.hasAttribute('data-cchan')) {
        var patch = { id: t.getAttribute('data-cchan') }; patch[t.getAttribute('data-ck')] = t.checked;
        engine.store('chat', 'put', '', { channels: [patch] }).then(function (c) { if (c && typeof c === 'object') v.chat = c; draw(); }, function (e) { t.checked = !t.checked; K.toast(last(e)); });
        return;
      }
      if (t.hasAttribute('data-cgsel')) {
        var h = site(), rec = ((v.status || {}).sites || {})[h] || {};
        if (t.id === 'c-acct') siteSet({ gsc: '', ga4: '', account: t.value }, h + ' now reads from ' + t.value + '. Choose its properties.', true);
        else siteSet({ gsc: ($('c-gsc') || {}).value || '', ga4: ($('c-ga4') || {}).value || '', account: ($('c-acct') || {}).value || rec.account || '' }, 'Saved for ' + h + '. Read after its next crawl.');
      }
    });
  }
  function mountServer() {
    setTimeout(function () {
      var el = $('c-server');
      if (!el || el.firstChild) return;
      serverForm(el, (v.places || {}).server || {}, function () { v.open.sftp = false; readPlaces(); });
    }, 0);
  }
  if (typeof document !== 'undefined' && document && document.addEventListener) {
    // The sidebar's count reads the keyring: it waits until the page is loaded and has drawn its
    // first picture, so the start never waits for the keyring.
    var boot = function () {
      ensureSheet();
      K.afterFirstPicture(function () { if (!counted) reload(); }, 3000);
    };
    if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', boot); else boot();
  }
  // The server form is drawn after the view when its row is open.
  var drawView = draw;
  draw = function () { drawView(); var el = $('c-server'); if (v.open.sftp && v.places && el && !el.firstChild) mountServer(); };

  return { open: open, close: close, mount: mount, waiting: waiting, waitingAll: waitingAll, NEEDS: NEEDS, summary: summary, serverForm: serverForm, statusLine: statusLine,
    connList: connList, each: each, needsDialog: needsDialog, importFile: importFile, isOn: isOn, list: list, problemsFor: problemsFor, gate: gate, held: held, reload: reload, redraw: redraw, name: name, info: info,
    _view: function () { return v; } };
})();
K.provide('VekraConnections', VekraConnections);
