'use strict';
// How a crawl presents itself to a site and what the interface says when a site
// refuses it: the user agent and Fetch With Chrome in the start row, the block
// diagnosis and human-verification boxes, and the Allowlist Header sheet. The
// secret header's value stays masked on screen until Show is pressed; Copy
// always copies it whole.

var VekraAccess = (function () {
  var AGENTS = [
    ['#', 'Vekra'], ['vekrabot', 'VekraBot'],
    ['#', 'Search Engines'], ['googlebot', 'Googlebot Smartphone'], ['googlebot-desktop', 'Googlebot Desktop'], ['bingbot', 'Bingbot Desktop'],
    ['bingbot-mobile', 'Bingbot Smartphone'], ['applebot', 'Applebot'], ['duckduckbot', 'DuckDuckBot'], ['yandexbot', 'YandexBot'], ['baiduspider', 'Baiduspider'],
    ['#', 'AI crawlers'], ['gptbot', 'GPTBot'], ['oai-searchbot', 'OAI-SearchBot'], ['chatgpt-user', 'ChatGPT-User'], ['claudebot', 'ClaudeBot'],
    ['claude-user', 'Claude-User'], ['perplexitybot', 'PerplexityBot'], ['perplexity-user', 'Perplexity-User'], ['meta-externalagent', 'Meta-ExternalAgent'], ['ccbot', 'CCBot'],
    ['#', 'SEO tools'], ['ahrefsbot', 'AhrefsBot'], ['semrushbot', 'SemrushBot'], ['screamingfrog', 'Screaming Frog SEO Spider'],
    ['#', 'Browsers'], ['chrome', 'Chrome Desktop'], ['chrome-phone', 'Chrome Mobile'], ['safari', 'Safari Desktop'], ['safari-iphone', 'Safari iPhone'],
    ['firefox', 'Firefox Desktop'], ['edge', 'Edge Desktop'],
    ['#', 'Other'], ['custom', 'Custom User Agent…'],
  ];
  var IMPOSTOR = 'Many sites verify search engine and AI bots by reverse DNS or IP range: a crawl from this computer is not the real bot, so it may be blocked or served a different page.';
  var DEFAULT_HEADER = 'X-Vekra-Allow';
  var MASK = '••••••••••••';

  function ls(k, d) { try { var v = window.localStorage.getItem(k); return v === null ? d : v; } catch (e) { return d; } }
  function lsSet(k, v) { try { window.localStorage.setItem(k, v); } catch (e) { /* this page only */ } }
  function esc(v) { return K.esc(v); }
  function known(key) { for (var i = 0; i < AGENTS.length; i++) if (AGENTS[i][0] === key && key !== '#') return true; return false; }
  function agent() { var k = ls('vekra-agent', 'vekrabot'); return known(k) ? k : 'vekrabot'; }
  function custom() { return ls('vekra-agent-custom', ''); }
  function chromeOn() { return ls('vekra-chrome', 'off') === 'on'; }
  function agentName(key) {
    for (var i = 0; i < AGENTS.length; i++) if (AGENTS[i][0] === key && key !== '#') return AGENTS[i][1];
    return 'VekraBot';
  }
  function crawlArgs() {
    var a = agent(), ua = custom().trim();
    if (a === 'custom' && !ua) return { agent: 'vekrabot', ua: '', chrome: chromeOn() };
    return { agent: a, ua: a === 'custom' ? ua : '', chrome: chromeOn() };
  }

  // ---- the block diagnosis
  function head(d) {
    d = d || {};
    if (d.head) return String(d.head);
    var st = d.status !== undefined && d.status !== null && d.status !== '' ? ' (' + d.status + ')' : '';
    var v = d.vendor || '';
    switch (d.code) {
      case 'blocked': return v ? 'Blocked by ' + v + ' bot protection' + st : 'Blocked by bot protection' + st;
      case 'challenge': return (v || 'The site') + ' shows a browser check' + st;
      case 'interactive': return (v || 'The site') + ' shows a CAPTCHA' + st;
      case 'robots': return 'robots.txt disallows this user agent';
      case 'rate_limited': return 'Rate limited' + st + ': the server requested fewer requests';
      case 'geo': return 'Blocked in this country or region' + st;
      case 'unreachable': return 'No response from the site';
      case 'robots_unreachable': return 'robots.txt unreachable: crawl stopped';
      case 'no_chrome': return 'Fetch with Chrome failed to start';
      case 'not_verified': return 'Not verified: challenge not solved before the timeout';
      default: return 'The site blocked the crawl' + st;
    }
  }
  var STEPS = {
    chrome: ['Fetch each URL with Chrome, like a visitor.', 'Re-Crawl With Chrome'],
    allowlist: ['Give the site\'s IT team a rule that allows Vekra.', 'Allowlist header…'],
    agent: ['The site blocks a crawler that names itself after a bot it can verify (Googlebot, Bingbot) but is not. Re-crawl as VekraBot, or choose another user agent in New crawl.', ''],
    slower: ['Reduce the crawl speed to 1 URL/s or less, then re-crawl.', ''],
    none: ['Not fixable from the crawler: the server decides which clients it serves.', ''],
    shopify: ['The site runs on Shopify. In its Shopify admin, Online Store › Preferences › Crawler access, create a signature for this domain, then paste its three headers (Signature-Input, Signature, Signature-Agent) in New Crawl › Authentication and Headers.', 'Authentication and Headers…'],
  };
  function steps(d) {
    if (Array.isArray(d.steps) && d.steps.length) return d.steps.map(function (s) { return { key: s.key, text: s.text, button: s.button }; });
    return (Array.isArray(d.next) ? d.next : []).filter(function (k) { return STEPS[k]; }).map(function (k) { return { key: k, text: STEPS[k][0], button: STEPS[k][1] }; });
  }
  function diagHtml(d, chromeMissing) {
    var body = [];
    if (d.text) body.push('<p>' + esc(d.text) + '</p>');
    if (d.platform_text) body.push('<p>' + esc(d.platform_text) + '</p>');
    if (d.pages) body.push('<p>' + esc(Number(d.pages_failed || 0).toLocaleString('en-US') + ' of ' + Number(d.pages).toLocaleString('en-US') + ' URLs failed') + '</p>');
    if (d.evidence) body.push('<p>Evidence: <code>' + esc(d.evidence) + '</code></p>');
    if (d.code === 'interactive') body.push('<p><b>Vekra never solves a CAPTCHA.</b></p>');
    var st = steps(d).map(function (s, i) {
      var off = s.key === 'chrome' && (chromeMissing || anyRunning());
      return '<li>' + esc(s.text || '') + (s.button ? ' <button type="button" class="btn' + (i === 0 ? ' go' : '') + '" data-acc="' + esc(s.key) + '"' + (off ? ' disabled' : '') + '>' + esc(s.button) + '</button>' : '') + '</li>';
    }).join('');
    return '<div class="adiag-h"><b>' + esc(head(d)) + '</b><button type="button" class="btn kx" data-acc="x" title="Close" aria-label="Close">×</button></div>' + body.join('') + (st ? '<ol class="adiag-s">' + st + '</ol>' : '');
  }
  function anyRunning() { return ((App.lives && App.lives.length) || App.busy); }
  // The newest JSON of a tag in a list of lines, scanning from the end; stop, when given, ends the scan first.
  function newest(lines, tag, stop) {
    for (var i = (lines || []).length - 1; i >= 0; i--) {
      var l = String(lines[i]);
      if (stop && l.indexOf(stop) === 0) return null;
      if (l.indexOf(tag + '\t') === 0) { try { var v = JSON.parse(l.slice(tag.length + 1)); return v && typeof v === 'object' ? v : null; } catch (e) { return null; } }
    }
    return null;
  }
  function humanOf(lines) { return newest(lines, '@HUMAN', '@HUMAN-END'); }
  function diagOf() {
    if (App.live) return newest(App.live.log, '@BLOCK');
    if (App.lastJob && !App.lastJob.ok) return newest(App.lastJob.lines, '@BLOCK');
    return null;
  }
  var chromeMissing = false;
  var drawnDiag = '', hidden = '', drawnHuman = '';
  function box(id, role) {
    var el = document.getElementById(id);
    if (el) return el;
    var main = document.querySelector('main.content');
    if (!main) return null;
    el = document.createElement('div');
    el.id = id; el.setAttribute('role', role); el.hidden = true;
    main.insertBefore(el, main.firstChild);
    return el;
  }
  function hostNow() {
    var u = (App.live && App.live.url) || '';
    if (!u) { var c = crawlMeta(); u = (c && (c.start || c.host)) || ''; }
    if (!u && App.data && App.data.site) u = App.data.site;
    return String(u).replace(/^[a-z]+:\/\//i, '').split(/[\/:?#]/)[0].replace(/^www\./, '');
  }
  function tick() {
    var hb = box('a-human', 'alert'), db = box('a-diag', 'status');
    if (!hb || !db) return;
    var h = App.live ? humanOf((App.live.log || []).slice(-400)) : null;
    var hk = h ? JSON.stringify(h) : '';
    if (hk !== drawnHuman) {
      drawnHuman = hk;
      hb.hidden = !h;
      hb.innerHTML = h ? '<p>' + esc((h.host || hostNow()) + ' shows a human verification. Solve it in the Chrome window, then the crawl continues.') + '</p><p>' +
        esc('The crawl stops if it is not solved before the timeout (' + Math.round((Number(h.wait) || 300) / 60) + ' minutes). Vekra never solves it for you.') +
        '</p><p>Or stop the crawl. <button type="button" class="btn" data-acc="stop">Stop crawl</button></p>' : '';
    }
    if (h) { db.hidden = true; return; }
    var d = diagOf();
    var key = d ? JSON.stringify(d) + '|' + agent() + '|' + chromeOn() : '';
    if (key === hidden && key) { db.hidden = true; return; }
    if (key !== drawnDiag || (d && db.hidden)) {
      drawnDiag = key;
      db.hidden = !d;
      db.innerHTML = d ? diagHtml(d, chromeMissing) : '';
    }
  }
  function onBox(ev) {
    var b = ev.target.closest && ev.target.closest('[data-acc]');
    if (!b) return;
    var what = b.getAttribute('data-acc');
    var host = hostNow();
    if (what === 'x') { hidden = drawnDiag; var db = document.getElementById('a-diag'); if (db) db.hidden = true; return; }
    if (what === 'stop') {
      var r = App.live;
      if (r) { r.stopping = true; r.stops = (r.stops || 0) + 1; engine.stop(r.job).catch(function (e) { K.toast(lastLine(e)); }); }
      return;
    }
    if (what === 'chrome') {
      if (anyRunning() || chromeMissing) return;
      var c = crawlMeta();
      if (c && K.resumable(c) && K.mod('VekraResumeOpts')) VekraResumeOpts.open(c.run, { fetch: 'chrome' });
      else if (K.mod('VekraWizard') && VekraWizard.open) VekraWizard.open({ host: host, chrome: true, rps: 1 });
      return;
    }
    if (what === 'shopify' || what === 'retry') {
      if (K.mod('VekraWizard') && VekraWizard.open) VekraWizard.open({ host: host, at: what === 'shopify' ? 'access' : '' });
      return;
    }
    openKit(host);
  }

  // ---- the start row
  var rpsBefore = null;
  function drawRow() {
    var row = document.getElementById('startrow');
    if (!row) return;
    var el = document.getElementById('acc-row');
    if (!el) { el = document.createElement('div'); el.id = 'acc-row'; el.className = 'srow'; row.appendChild(el); }
    var a = agent();
    var opts = '', group = false;
    AGENTS.forEach(function (p) {
      if (p[0] === '#') { opts += (group ? '</optgroup>' : '') + '<optgroup label="' + esc(p[1]) + '">'; group = true; return; }
      opts += '<option value="' + esc(p[0]) + '"' + (p[0] === a ? ' selected' : '') + '>' + esc(p[1]) + '</option>';
    });
    var on = chromeOn();
    var note = [];
    if (a === 'googlebot' || a === 'bingbot') note.push(esc(IMPOSTOR));
    if (chromeMissing) note.push('<b>Chrome is not installed on this computer.</b>', 'Install Google Chrome to fetch with Chrome.');
    else if (on) note.push('Each URL is requested and rendered through Chrome on this computer, at 1 URL/s by default. A browser check is passed to Chrome once; a CAPTCHA stops the crawl.');
    el.innerHTML = '<label for="u-agent">User Agent</label><select id="u-agent">' + opts + '</optgroup></select>' +
      '<input id="u-ua" type="text" placeholder="Custom user agent"' + (a === 'custom' ? '' : ' hidden') + ' value="' + esc(custom()) + '">' +
      '<label class="kswitch"><input id="u-chrome" type="checkbox"' + (on ? ' checked' : '') + (chromeMissing && !on ? ' disabled' : '') + '> Fetch With Chrome <span>' + (on ? 'On' : 'Off') + '</span></label>' +
      '<p id="acc-note" class="snote"' + (note.length ? '' : ' hidden') + '>' + note.join(' ') + '</p>';
    document.getElementById('u-agent').addEventListener('change', function () { setAgent(this.value); if (this.value === 'custom') { var u = document.getElementById('u-ua'); if (u) u.focus(); } });
    document.getElementById('u-ua').addEventListener('change', function () { lsSet('vekra-agent-custom', this.value.trim()); });
    document.getElementById('u-chrome').addEventListener('change', function () { setChrome(this.checked); });
  }
  function lowerSpeed(on) {
    var rps = document.getElementById('rps');
    if (!rps) return;
    if (on && Number(rps.value) > 1) { rpsBefore = rps.value; rps.value = '1'; }
    else if (!on && rpsBefore !== null) { rps.value = rpsBefore; rpsBefore = null; }
  }
  function setAgent(key) { lsSet('vekra-agent', known(key) ? key : 'vekrabot'); drawRow(); }
  function setChrome(on) { lsSet('vekra-chrome', on ? 'on' : 'off'); lowerSpeed(on); drawRow(); }
  function startRow() {
    drawRow();
    if (chromeOn()) lowerSpeed(true);
  }

  // ---- the Allowlist Header sheet
  var sheet = null;
  function modal() {
    var m = document.getElementById('am');
    if (!m) {
      m = document.createElement('div');
      m.id = 'am'; m.className = 'modal';
      m.innerHTML = '<div class="mbox" id="asheet" role="dialog" aria-modal="true" aria-label="Allowlist Header"></div>';
      document.body.appendChild(m);
      m.addEventListener('mousedown', function (ev) { if (ev.target === m) closeKit(); });
      m.addEventListener('click', onSheet);
    }
    return m;
  }
  function shown(m) { m.classList.add('on'); K.modal.open(m, { close: closeKit }); }
  function closeKit() { var m = document.getElementById('am'); if (m) m.classList.remove('on'); sheet = null; }
  function hostsKnown() {
    var seen = {};
    (App.sites || []).forEach(function (s) { if (s && s.host) seen[String(s.host).replace(/^www\./, '')] = 1; });
    return Object.keys(seen).sort();
  }
  function masked(text, value, shown) { return shown || !value ? String(text) : String(text).split(String(value)).join(MASK); }
  function drawSheet() {
    var m = modal(), el = document.getElementById('asheet');
    if (!sheet) return;
    var s = sheet.state || {};
    var backBtn = sheet.back ? '<button type="button" class="btn kback" data-al="back">' + esc(sheet.back.label) + '</button>' : '';
    var closeBtn = '<button type="button" class="btn" data-al="close">Close</button>';
    var html = '<div class="mhead">' + backBtn + '<h2>Allowlist Header</h2>' + closeBtn + '</div>';
    if (!sheet.host) {
      var hs = hostsKnown();
      html += hs.length ? '<p><label for="al-host">Property</label> <select id="al-host">' + hs.map(function (h) { return '<option>' + esc(h) + '</option>'; }).join('') +
        '</select> <button type="button" class="btn go" data-al="pick">Configure…</button></p>'
        : '<h3>No Properties Yet</h3><p>Run a crawl first: an allowlist header belongs to one property.</p>';
      el.innerHTML = html; shown(m); return;
    }
    if (sheet.busy) { el.innerHTML = html + '<p class="kbusy">Reading the secret header from the keychain…</p>'; shown(m); return; }
    var name = s.name || DEFAULT_HEADER;
    html += '<p>For a site you control. Vekra sends a secret header on every request to this site; the site\'s IT team adds one rule that allows requests carrying it. Nothing is hidden: the crawler still identifies itself.</p>' +
      '<p><b>' + esc(sheet.host) + '</b></p>' + (sheet.error ? '<p class="kerr" role="alert">' + esc(sheet.error) + '</p>' : '') +
      '<h3>Secret header</h3><p><label for="al-name">Header name</label> <input id="al-name" type="text" value="' + esc(name) + '" spellcheck="false"> ' +
      '<button type="button" class="btn go" data-al="gen">' + (s.set ? (sheet.ask ? 'Replace' : 'Generate new secret') : 'Generate secret') + '</button>' +
      (s.set ? ' <button type="button" class="btn danger" data-al="del">Delete secret</button>' : '') + '</p>' +
      (sheet.ask ? '<p class="kwarn">Generate a new secret? The rule at the site must then be updated too. <button type="button" class="btn" data-al="nogen">Cancel</button></p>' : '');
    if (s.set) {
      html += '<p><code id="al-value">' + esc(name + ': ' + (sheet.shown ? s.value : MASK)) + '</code> <button type="button" class="btn" data-al="show">' + (sheet.shown ? 'Hide' : 'Show') + '</button>' +
        ' <button type="button" class="btn" data-al="copy">Copy</button></p><p class="knote">Kept in the system keychain, sent only to this site.</p>';
      html += '<h3>Rules for the site\'s IT team</h3><p>Copy the one for their bot protection. A new secret replaces the old one: the rule must be updated too.</p>';
      (s.rules || []).forEach(function (r, i) {
        html += '<div class="alrule"><b>' + esc(r.title) + '</b> <button type="button" class="btn" data-al="rule" data-i="' + i + '">Copy</button><pre>' + esc(masked(r.text, s.value, sheet.shown)) + '</pre></div>';
      });
    } else html += '<p>No secret header for this site yet.</p>';
    if (s.bot_page) html += '<p>What VekraBot is, for the IT team: <a href="' + esc(s.bot_page) + '" data-al="bot">' + esc(s.bot_page) + '</a></p>';
    el.innerHTML = html;
    shown(m);
  }
  function copyText(text) {
    var ok = function () { K.toast('Copied'); };
    var no = function () { K.toast('Select the text and copy it'); };
    try {
      if (navigator.clipboard && navigator.clipboard.writeText) { navigator.clipboard.writeText(String(text)).then(ok, no); return; }
    } catch (e) { /* refused */ }
    no();
  }
  function call(action, input) { return engine.tracker(action, 'allowlist', input).then(function (t) { return typeof t === 'string' ? JSON.parse(t) : t; }); }
  function onSheet(ev) {
    var b = ev.target.closest && ev.target.closest('[data-al]');
    if (!b || !sheet) return;
    var what = b.getAttribute('data-al');
    var s = sheet.state || {};
    if (what === 'close') { closeKit(); return; }
    if (what === 'back') { var back = sheet.back; closeKit(); if (back && back.go) back.go(); return; }
    if (what === 'pick') { var sel = document.getElementById('al-host'); openKit(sel ? sel.value : '', sheet.back); return; }
    if (what === 'show') { sheet.shown = !sheet.shown; drawSheet(); return; }
    if (what === 'copy') { copyText((s.name || DEFAULT_HEADER) + ': ' + s.value); return; }
    if (what === 'rule') { var r = (s.rules || [])[Number(b.getAttribute('data-i'))]; if (r) copyText(r.text); return; }
    if (what === 'bot') { ev.preventDefault(); engine.openUrl(s.bot_page).catch(function () { /* ignored */ }); return; }
    if (what === 'nogen') { sheet.ask = false; drawSheet(); return; }
    if (what === 'gen') {
      if (s.set && !sheet.ask) { sheet.ask = true; drawSheet(); return; }
      var nf = document.getElementById('al-name');
      var name = nf && nf.value.trim() ? nf.value.trim() : DEFAULT_HEADER;
      sheet.ask = false;
      var host = sheet.host;
      call('connect', { host: host, name: name }).then(function (ans) {
        if (!sheet || sheet.host !== host) return;
        if (ans && ans.ok) { sheet.state = ans; sheet.error = ''; sheet.shown = false; }
        else sheet.error = ans && /a header name is letters, digits and dashes/.test(String(ans.error)) ? 'A header name is letters, digits and dashes.' : 'The keychain did not save the header.';
        drawSheet();
      }, function (err) { if (sheet) { sheet.error = lastLine(err); drawSheet(); } });
      return;
    }
    if (what === 'del') {
      var h = sheet.host;
      engine.confirm('Delete the secret header of ' + h + '? The rule at the site stops working.', 'Delete').then(function (yes) {
        if (!yes) return null;
        return call('forget', { host: h }).then(function (ans) {
          if (!sheet) return;
          sheet.state = ans || {}; sheet.shown = false; drawSheet(); K.toast('Secret deleted');
        }, function (err) { if (sheet) { sheet.error = lastLine(err); drawSheet(); } });
      });
    }
  }
  function openKit(host, back) {
    if (!host) host = hostNow();
    if (!host) { var u = document.getElementById('url'); host = u ? String(u.value).replace(/^[a-z]+:\/\//i, '').split('/')[0].replace(/^www\./, '') : ''; }
    sheet = { host: host, back: back || null, busy: !!host, state: null, shown: false, ask: false, error: '' };
    if (!host) { sheet.host = ''; drawSheet(); return; }
    drawSheet();
    var mine = sheet;
    call('status', { host: host }).then(function (ans) {
      if (sheet !== mine) return;
      mine.busy = false; mine.state = ans || {};
      if (ans && ans.error) mine.error = String(ans.error);
      drawSheet();
    }, function (err) { if (sheet !== mine) return; mine.busy = false; mine.state = {}; mine.error = lastLine(err); drawSheet(); });
  }

  if (typeof document !== 'undefined' && document.addEventListener) {
    document.addEventListener('click', function (ev) { if (ev.target.closest && ev.target.closest('#a-diag, #a-human')) onBox(ev); });
    setInterval(tick, 1000);
    if (document.getElementById('url')) startRow();
    if (engine.chrome) {
      engine.chrome().then(function (ans) { chromeMissing = !!ans && ans.installed === false; if (document.getElementById('acc-row')) drawRow(); }, function () { chromeMissing = false; });
    }
  }

  return {
    AGENTS: AGENTS, IMPOSTOR: IMPOSTOR, agent: agent, custom: custom, chromeOn: chromeOn, setAgent: setAgent, setChrome: setChrome,
    crawlArgs: crawlArgs, head: head, steps: steps, agentName: agentName, openKit: openKit, startRow: startRow, humanOf: humanOf, newest: newest,
    _tick: tick,
  };
})();
K.provide('VekraAccess', VekraAccess);
