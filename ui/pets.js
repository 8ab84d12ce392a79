'use strict';
// VekraPets: the desktop pet. An optional small figure in a corner of the
// main window, or in a window of its own above the others (desktop mode),
// with the running crawl's pill, a bubble when a crawl ends, stops, fails or
// is blocked, when the disk fills and when a scheduled crawl starts, questions
// handed to the Ask box, a toolbar and menus. The same script runs in the pet
// window (pet.html), which only draws and reports presses: the main window
// keeps every message, timer and action and talks to it through the shell
// events vekra-pet (to the pet) and vekra-pet-host (back). The drawings
// (pets-art) and pets.css are loaded only once a pet is chosen.

var VekraPets = K.provide('VekraPets', (function () {
  var PETS = [['', 'None', 'No pet. Nothing is loaded.'], ['webster', 'Webster', 'The Vekra spider. Crawls everything, misses nothing.'],
    ['head', 'The Head', 'The SEO Tarnwick bot: a JSON-LD face and an @ for a monocle.'], ['canon', 'Sir Canonical', 'Points you to the one true URL, politely.'],
    ['polly', 'Polly Glot', 'Speaks 15 languages and checks your hreflang.'], ['hopper', 'Hopper', 'Always somewhere else: 301s, 302s and chains.'],
    ['shelly', 'Shelly', 'A sitemap snail: slow, steady and on every list.'], ['bo', 'Bo', 'The robots.txt bouncer: decides who gets in.'],
    ['zap', 'Zap', 'A firefly that lights up slow pages.']];
  var PIXEL = ['webster', 'head', 'canon', 'polly', 'hopper', 'shelly', 'bo', 'zap'];
  var KEYS = [['alt', 'Option P', 'Alt P'], ['alt-shift', 'Option Shift P', 'Alt Shift P'], ['ctrl-alt', 'Control Option P', 'Ctrl Alt P'], ['off', 'Off', 'Off']];
  var SIZES = [['Tiny', 56], ['Small', 72], ['Medium', 96], ['Big', 128], ['Huge', 176], ['Giant', 240], ['Colossal', 320]];
  var STATE_KEYS = ['vekra-pet', 'vekra-pet-style', 'vekra-pet-scale', 'vekra-pet-animate', 'vekra-pet-speak', 'vekra-pet-key', 'vekra-pet-bar'];
  var VARS = ['--accent', '--solid', '--panel', '--raised', '--bg', '--fg', '--muted', '--line', '--hover', '--ok', '--warn', '--bad', '--font', '--shadow', '--radius', '--accent-fg'];
  var COLOURS = { dark: ['#FFFFFF', '#D9D3FF', '#A79DE8'], light: ['#5A4CC2', '#2C2367', '#17113F'] };
  var QUEUE_MAX = 8, ACTIONS_MAX = 40, HIDE_MS = 14000, AGAIN_MS = 6000, PILL_MS = 3000, SLOTS_MS = 20000, DISK_LOW = 10000000000;

  var page = typeof document !== 'undefined' && !!document.getElementById;
  var inPet = typeof window !== 'undefined' && !!window.__VEKRA_PET_WINDOW;
  var shell = typeof window !== 'undefined' ? window.__VEKRA__ || null : null;
  var copy = null;          // the pet window's settings, as the main window sent them
  var queue = [], lastAct = null, acts = {}, actN = 0;
  var fig = null, hideT = null, pillT = null, sentPill = null, petOpen = false, hostListening = false, watch = null, sendT = null;
  var warned = {}, slotsAt = 0, slotsSeen = null, shown = null, artP = null, figPet = null, moodT = null;

  function E(v) { return K.esc(v); }
  // ---- settings
  function raw(k) { if (copy) return Object.prototype.hasOwnProperty.call(copy.st || {}, k) ? copy.st[k] : null; return K.ls(k, null); }
  var S = {
    pet: function () { var v = raw('vekra-pet') || ''; return PETS.some(function (p) { return p[0] === v; }) ? v : ''; },
    style: function () { return raw('vekra-pet-style') === 'pixel' ? 'pixel' : 'cute'; },
    animate: function () { return raw('vekra-pet-animate') !== 'off'; },
    speak: function () { return raw('vekra-pet-speak') !== 'off'; },
    size: function () { var n = Number(raw('vekra-pet-scale')); return raw('vekra-pet-scale') !== null && isFinite(n) && n >= 0 && n <= 6 ? Math.round(n) : 3; },
    key: function () { var v = raw('vekra-pet-key'); return KEYS.some(function (k) { return k[0] === v; }) ? v : 'alt'; },
    bar: function () { return raw('vekra-pet-bar') === 'always' ? 'always' : 'hover'; },
    where: function () { return K.ls('vekra-pet-where', null) === 'window' ? 'window' : 'desktop'; },
    hidden: function () { return K.ls('vekra-pet-hidden', null) === '1'; },
    pos: function () { var p = K.lsJSON('vekra-pet-pos', null); return p && isFinite(p.r) && isFinite(p.b) ? { r: Number(p.r), b: Number(p.b) } : { r: 24, b: 44 }; },
  };
  function mac() { return /Mac/.test(String((typeof navigator !== 'undefined' && navigator.platform) || '') + ' ' + (K.mod('VekraOS') === 'mac' ? 'Mac' : '')); }
  function keyName(k) { var row = KEYS.filter(function (x) { return x[0] === k; })[0] || KEYS[0]; return mac() ? row[1] : row[2]; }
  function narrowScreen() { return typeof window !== 'undefined' && window.innerWidth <= 760 && !inPet; }
  function px(i) { return narrowScreen() ? 60 : SIZES[i === undefined ? S.size() : i][1]; }
  function petName(k) { var p = PETS.filter(function (x) { return x[0] === k; })[0]; return p ? p[1] : ''; }
  function online() { return typeof VEKRA_ONLINE !== 'undefined' && !!VEKRA_ONLINE; }
  function desktopOK() { return !inPet && !online() && !!(shell && shell.emitTo && shell.listen && shell.invoke); }
  function desktop() { return desktopOK() && S.where() !== 'window'; }
  function on() { return !!S.pet(); }
  function cmd(name, args) { try { return Promise.resolve(shell.invoke(name, args || {})); } catch (e) { return Promise.reject(e); } }
  function toPet(payload) { if (shell && shell.emitTo) { try { shell.emitTo('pet', 'vekra-pet', payload); } catch (e) { /* no pet window */ } } }
  function toHost(payload) { if (shell && shell.emitTo) { try { shell.emitTo('main', 'vekra-pet-host', payload); } catch (e) { /* no main window */ } } }
  function dark() {
    if (copy) return !!copy.dark;
    var t = page && document.documentElement.getAttribute('data-theme');
    if (t === 'dark') return true;
    if (t === 'light') return false;
    return typeof window !== 'undefined' && window.matchMedia ? window.matchMedia('(prefers-color-scheme: dark)').matches : false;
  }
  function reduced() { return typeof window !== 'undefined' && window.matchMedia ? window.matchMedia('(prefers-reduced-motion: reduce)').matches : false; }

  // ---- drawings
  function loadArt() {
    if (K.mod('VekraPetsArt')) return Promise.resolve(true);
    if (artP) return artP;
    artP = new Promise(function (resolve) {
      var base = (function () { var s = document.querySelector('script[src$="pets.js"]'); return s ? s.getAttribute('src').replace(/pets\.js$/, '') : ''; })();
      if (!document.querySelector('link[href$="pets.css"]')) { var l = document.createElement('link'); l.rel = 'stylesheet'; l.href = base + 'pets.css'; document.head.appendChild(l); }
      var sc = document.createElement('script');
      sc.src = base + 'pets-art.js';
      sc.onload = function () { resolve(true); };
      sc.onerror = function () { artP = null; sc.remove(); resolve(false); };
      document.head.appendChild(sc);
    });
    return artP;
  }
  var prefixN = 0;
  function art(pet, style, cls, prefix) {
    var A = K.mod('VekraPetsArt');
    if (!A || !pet) return '';
    if (style === 'pixel' && A.pixel[pet + '-' + (dark() ? 'dark' : 'light')]) {
      return '<span class="pet-pixel ' + E(cls || '') + '" style="background-image:url(' + A.pixel[pet + '-' + (dark() ? 'dark' : 'light')] + ')"></span>';
    }
    var p = prefix || ('pa' + (++prefixN) + '-');
    return '<svg class="pet-svg ' + E(cls || '') + '" viewBox="0 -20 200 220" aria-hidden="true">' + String(A.svg[pet] || '').replace(/\$/g, p) + '</svg>';
  }
  function colours(el) {
    var c = dark() ? COLOURS.dark : COLOURS.light;
    el.style.setProperty('--pw1', c[0]); el.style.setProperty('--pw2', c[1]); el.style.setProperty('--pw3', c[2]);
  }

  // ---- messages
  function remember(fn) { actN++; acts[actN] = fn; var ks = Object.keys(acts); if (ks.length > ACTIONS_MAX) delete acts[ks[0]]; return actN; }
  function speak(m) {
    if (!on() || !S.speak() || !m) return false;
    queue.push(m);
    if (queue.length > QUEUE_MAX) queue.shift();
    if (m.act) lastAct = m;
    if (!S.hidden()) { mood(m.tone === 'bad' || m.tone === 'warn' ? 'oops' : 'happy'); showMsg(m); }
    return true;
  }
  function mood(kind) {
    if (desktop()) { toPet({ type: 'mood', m: kind }); return; }
    if (!fig) return;
    fig.classList.remove('happy', 'oops');
    fig.classList.add(kind);
    clearTimeout(moodT);
    moodT = setTimeout(function () { if (fig) fig.classList.remove(kind); }, 1800);
  }
  function showMsg(m) {
    shown = m;
    if (desktop()) {
      var out = {}; for (var k in m) if (k !== 'act') out[k] = m[k];
      out.act = m.act ? [m.act[0], m.actId || (m.actId = remember(m.act[1]))] : null;
      out.more = queue.length - 1;
      toPet({ type: 'say', m: out });
      return;
    }
    bubble(m, inPet ? (m.more || 0) : queue.length - 1);
  }
  function bubble(m, more) {
    if (!fig) return;
    var b = fig.querySelector('.pet-bubble');
    var askable = inPet || !!K.mod('VekraAsk');
    b.className = 'pet-bubble ' + (m.tone || 'info');
    b.innerHTML = '<button type="button" class="pet-x" data-pet="close" aria-label="Close">×</button>' + (m.host ? '<b>' + E(m.host) + '</b>' : '') +
      (m.lines || []).map(function (l) { return '<p>' + E(l) + '</p>'; }).join('') +
      (m.act ? '<button type="button" class="btn go pet-act" data-pet="act">' + E(m.act[0]) + '</button>' : '') +
      (m.ask && askable ? '<form class="pet-ask" data-pet="askform"><input type="text" placeholder="Ask about this crawl…" aria-label="Ask Vekra about the crawl on screen" value="' + E(m.q || '') + '"><button type="submit" class="btn">Ask</button></form>' : '') +
      (more > 0 ? '<button type="button" class="btn klink pet-more" data-pet="more">' + E(more === 1 ? '1 earlier message' : more + ' earlier messages') + '</button>' : '');
    b.hidden = false;
    clearTimeout(hideT);
    if (!m.keep) hideT = setTimeout(function () { hide(); }, HIDE_MS);
    if (m.focus) setTimeout(function () { var i = b.querySelector('input'); if (i) i.focus(); }, 30);
    place(); fit();
  }
  function hide(fromPet) {
    clearTimeout(hideT);
    queue = queue.filter(function (m) { return m.keep && !m.read; });
    queue.forEach(function (m) { m.read = true; });
    if (shown) shown.read = true;
    if (desktop()) { if (!fromPet) toPet({ type: 'hide' }); return; }
    if (fig) { var b = fig.querySelector('.pet-bubble'); if (b) { b.hidden = true; b.innerHTML = ''; } fit(); }
    if (inPet && !fromPet) toHost({ type: 'closed' });
  }
  function newest() { return queue[queue.length - 1] || null; }
  function runAct(m) {
    if (!m || !m.act) return;
    hide();
    var fn = m.act[1];
    if (typeof fn === 'function') { try { fn(); } catch (e) { /* its screen is missing */ } }
  }
  function ask(q) {
    q = String(q || '').trim();
    var A = K.mod('VekraAsk');
    if (!q || !A) return;
    var m = { tone: 'info', lines: ['Asking the AI model.'], ask: true, q: q, keep: true };
    speak(m);
    Promise.resolve(A(q, function (lines, state) {
      m.lines = (lines && lines.length ? lines : ['Done.']).slice();
      m.tone = state === 'askbad' ? 'bad' : state === 'askwait' ? 'info' : 'ok';
      if (state !== 'askwait') { m.q = ''; m.focus = false; if (desktop()) m.act = ['Show in Vekra', function () { cmd('pet_show_main'); }]; }
      showMsg(m);
    })).catch(function () { /* the Ask box says why */ });
  }
  function status() {
    var unread = queue.filter(function (m) { return !m.read; });
    if (unread.length) { showMsg(unread[unread.length - 1]); return; }
    var lives = ((typeof App !== 'undefined' && App.lives) || []).filter(function (l) { return l && !l.ended; });
    if (lives.length) {
      var l = lives[0];
      speak({ tone: 'info', host: nameOf(l), lines: [lives.length > 1 ? 'Crawls running: ' + lives.length + '.' : 'Crawling now.',
        K.n(l.fetched || 0) + ' of ' + K.n(l.found || 0) + ' URLs fetched.'], act: ['Open In Progress', function () { go('progress'); }] });
      return;
    }
    if (typeof App !== 'undefined' && App.data) speak({ tone: 'info', lines: ['Nothing is running. Ask me about this crawl.'], ask: true, focus: true, keep: true });
    else speak({ tone: 'info', lines: ['Nothing is running.', 'Open a crawl to ask me about it.'], act: ['New Crawl…', function () { var b = document.getElementById('b-new') || document.getElementById('sw-new'); if (b) b.click(); }] });
  }
  function nameOf(l) { var n = typeof liveName === 'function' ? liveName(l) : ''; return n || String(l.host || '').replace(/^www\./i, ''); }
  function go(section, o) { if (K.mod('VekraShell') && VekraShell.go) VekraShell.go(section, o); }
  function openRun(run, section, o) {
    if (typeof App !== 'undefined' && App.live && run && App.live.run !== run) { K.toast('A crawl is running: open another when it ends'); return; }
    if (run && typeof App !== 'undefined' && run !== App.run && typeof loadCrawl === 'function') {
      Promise.resolve(loadCrawl(run)).then(function () { go(section, o); });
      return;
    }
    go(section, o);
  }
  // A crawl that ended, as the job runner tells it.
  function event(e) {
    if (!on() || !S.speak() || !e) return false;
    var n = function (v) { return Number(v || 0).toLocaleString('en-US'); };
    if (e.kind === 'done' || e.kind === 'stopped') {
      var stopped = e.kind === 'stopped';
      var lines = [stopped ? (e.urls ? 'Crawl stopped at ' + n(e.urls) + ' URLs.' : 'The crawl stopped.') : (e.urls ? 'Crawl finished: ' + n(e.urls) + ' URLs.' : 'Crawl finished.')];
      var fix = e.fix === undefined || e.fix === null ? null : Number(e.fix);
      if (fix !== null) {
        if (!fix) lines.push('No Must Fix checks.');
        else if (e.prevFix === undefined || e.prevFix === null) lines.push('Must Fix checks: ' + fix + '.');
        else { var nw = Math.max(0, fix - Number(e.prevFix)); lines.push('Must Fix checks: ' + fix + ', ' + (nw ? nw + ' new' : 'none new') + ' since the previous crawl.'); }
      }
      var act = fix ? ['Open Must Fix', function () { openRun(e.run, 'issues', { flagShow: 'fix', limit: 1000 }); }] : e.run ? ['Open the Crawl', function () { openRun(e.run, 'overview'); }] : null;
      return speak({ tone: stopped || fix ? 'warn' : 'ok', host: e.host, lines: lines, act: act, keep: stopped });
    }
    if (e.kind === 'failed') {
      return speak({ tone: 'bad', host: e.host, keep: true, lines: ['The crawl stopped with an error.'].concat(e.reason ? [e.reason] : []),
        act: e.lines && e.lines.length ? ['Show the Log', function () { if (typeof showLog === 'function') showLog(e.lines); }] : null });
    }
    if (e.kind === 'blocked') {
      return speak({ tone: 'bad', host: e.host, keep: true, lines: ['The site blocked the crawler' + (e.status ? ' (status code ' + e.status + ')' : '') + '.', 'The crawl’s Overview says what to try next.'],
        act: ['Open the Crawl', function () { openRun(e.run, 'overview'); }] });
    }
    return false;
  }
  function pillText() {
    var lives = ((typeof App !== 'undefined' && App.lives) || []).filter(function (l) { return l && !l.ended; });
    if (!lives.length) return '';
    var l = (App.live && lives.indexOf(App.live) >= 0) ? App.live : lives[0];
    var f = Number(l.fetched) || 0, found = Number(l.found) || 0, all = Math.max(found, f);
    var pct = all ? Math.min(100, Math.floor(f / all * 100)) : 0;
    var name = nameOf(l);
    return name + ' ' + pct + '%' + (lives.length > 1 ? ' +' + (lives.length - 1) : '');
  }
  function setPill(text) {
    if (!fig) return;
    var p = fig.querySelector('.pet-pill');
    p.textContent = text || '';
    p.hidden = !text;
    fit();
  }
  // Notices of the running crawls, each once per crawl: a site refusing again and again, a disk filling up.
  function notices() {
    var lives = ((typeof App !== 'undefined' && App.lives) || []).filter(function (l) { return l && !l.ended; });
    lives.forEach(function (l) {
      var id = l.run || l.url || l.host;
      // The crawl's latest wait (its @WAIT line): a refusal with a status code, how many in a row, and when; a URL since ends it.
      var r = l.wait || null;
      if (r && Number(r.status) > 0 && Number(r.n) >= 3 && !(Number(l.urlAt) > Number(r.at)) && !warned['block:' + id]) {
        warned['block:' + id] = 1;
        speak({ tone: 'warn', host: nameOf(l), keep: true, lines: ['The site is blocking the crawler: status code ' + r.status + ', ' + K.n(r.n) + ' times in a row.',
          'The crawl waits and tries again; the live screen says when.'], act: ['Open the Crawl', function () { if (typeof focusLive === 'function') focusLive(l, true); }] });
      }
      var d = l.disk || null;
      if (d && isFinite(Number(d.free)) && !warned['disk:' + id]) {
        var free = Number(d.free), rest = Math.max(0, (Number(d.estimate) || 0) - (Number(d.used) || 0));
        if (free < DISK_LOW || (Number(d.estimate) > Number(d.used) && free < rest + (Number(d.margin) || 0))) {
          warned['disk:' + id] = 1;
          speak({ tone: 'warn', host: nameOf(l), keep: true, lines: ['The disk is getting full: ' + (free / 1e9).toFixed(1) + ' GB free.', 'The crawl stops safely before it is full and keeps what it fetched.'],
            act: ['Data and Backups', function () { if (K.mod('VekraSettings') && VekraSettings.open) VekraSettings.open('data'); }] });
        }
      }
    });
    if (Date.now() - slotsAt < SLOTS_MS || typeof engine === 'undefined' || !engine.store) return;
    slotsAt = Date.now();
    engine.store('slots', 'get', '').then(function (a) {
      var runs = ((a && a.running) || []).filter(function (s) { return s && s.scheduled; }).map(function (s) { return String(s.run || ''); });
      var first = slotsSeen === null;
      slotsSeen = slotsSeen || {};
      runs.forEach(function (r) {
        if (slotsSeen[r]) return;
        slotsSeen[r] = 1;
        if (!first) speak({ tone: 'info', lines: ['A scheduled crawl is starting.'], act: ['Open In Progress', function () { go('progress'); }] });
      });
    }, function () { /* the slots are read again later */ });
  }
  function tick() {
    var t = pillText();
    if (desktop()) { if (t !== sentPill) { sentPill = t; toPet({ type: 'pill', text: t }); } }
    else setPill(t);
    if (S.speak()) notices();
  }

  // ---- the figure
  function place() {
    if (!fig) return;
    var size = px();
    if (inPet) { fig.style.right = '8px'; fig.style.bottom = '8px'; fig.classList.remove('left'); fig.classList.remove('low'); return; }
    var at = placeOf(S.pos(), size, window.innerWidth, window.innerHeight);
    fig.style.right = at.r + 'px'; fig.style.bottom = at.b + 'px';
    fig.classList.toggle('left', at.left);
    fig.classList.toggle('low', at.low);
  }
  // Where the figure sits in the main window, kept 4 px inside; its bubble opens away from the nearer edges.
  function placeOf(p, size, W, H) {
    var r = Math.max(4, Math.min(W - size - 4, p.r)), b = Math.max(4, Math.min(H - size - 4, p.b));
    return { r: r, b: b, left: r > W / 2, low: b < H / 2 };
  }
  // The pet window's size: the figure, its toolbar, and the pill and bubble when they show.
  function fitSize(o) {
    var w = Math.max(o.size + 40, o.bar + 24, o.bubble ? o.bubbleW + 24 : 0, o.pill ? o.pillW + 24 : 0) + 2 * (o.extra || 0);
    var h = o.size * 1.1 + o.barH + 6 + (o.pill ? o.pillH + 4 : 0) + (o.bubble ? o.bubbleH + 12 : 0) + 20;
    return { w: Math.ceil(w), h: Math.ceil(h) };
  }
  var fitFrame = null, lastFit = '';
  function fit() {
    if (!inPet || !fig || fitFrame) return;
    fitFrame = requestAnimationFrame(function () {
      fitFrame = null;
      var q = function (s) { return fig.querySelector(s); };
      var rect = function (el) { return el && !el.hidden ? el.getBoundingClientRect() : { width: 0, height: 0 }; };
      var bub = q('.pet-bubble'), pill = q('.pet-pill'), bar = q('.pet-bar');
      var f = fitSize({ size: px(), bar: rect(bar).width, barH: rect(bar).height, bubble: !!(bub && !bub.hidden), bubbleW: rect(bub).width, bubbleH: rect(bub).height,
        pill: !!(pill && !pill.hidden), pillW: rect(pill).width, pillH: rect(pill).height });
      var k = f.w + 'x' + f.h;
      if (k === lastFit) return;
      lastFit = k;
      cmd('pet_fit', { w: f.w, h: f.h }).catch(function () { /* the shell keeps its size */ });
    });
  }
  function toolbar() {
    var saved = savedCrawls();
    return '<div class="pet-bar" role="toolbar"><button type="button" data-pet="menu:open" title="Open Vekra on the Last Message">↗</button>' +
      (saved ? '<button type="button" data-pet="menu:resume" title="Resume Saved Crawls">⟳</button>' : '<button type="button" data-pet="menu:crawl" title="New Crawl">+</button>') +
      '<button type="button" data-pet="menu:progress" title="In Progress">≡</button><button type="button" data-pet="more-menu" title="More">⋯</button></div>';
  }
  function savedCrawls() {
    if (copy) return Number(copy.saved) || 0;
    var V = K.mod('VekraSaved');
    try { return V && V.runs ? (V.runs() || []).length : 0; } catch (e) { return 0; }
  }
  function makeFigure() {
    if (fig) fig.remove();
    fig = document.createElement('div');
    fig.className = 'pet';
    fig.setAttribute('role', 'complementary');
    fig.setAttribute('aria-label', 'Vekra Pet');
    document.body.appendChild(fig);
    figPet = null;
    wireFigure(fig);
  }
  function drawFigure() {
    var pet = S.pet();
    fig.classList.toggle('still', !S.animate() || reduced());
    fig.classList.toggle('gone', S.hidden() && !inPet);
    fig.classList.toggle('barall', S.bar() === 'always');
    fig.classList.toggle('pixel', S.style() === 'pixel');
    colours(fig);
    fig.style.setProperty('--pet-size', px() + 'px');
    var keep = fig.querySelector('.pet-bubble');
    var b = keep && !keep.hidden ? keep.outerHTML : '<div class="pet-bubble" hidden></div>';
    fig.innerHTML = b + '<button type="button" class="pet-fig" data-pet="fig" title="Click: what Vekra is doing, and questions. Right-click: more." aria-label="' + E(petName(pet)) + '">' +
      art(pet, S.style(), 'pet-art', 'pf-') + '</button>' + toolbar() + '<button type="button" class="pet-pill" data-pet="pill" hidden></button>';
    figPet = pet;
    place(); fit();
  }
  function mount() {
    if (!page) return Promise.resolve(null);
    if (!on()) {
      if (petOpen) { petOpen = false; cmd('pet_window', { on: false }).catch(function () { /* already closed */ }); }
      if (fig) { fig.remove(); fig = null; }
      if (watch) { watch.disconnect(); watch = null; }
      clearInterval(pillT); pillT = null; queue = []; lastAct = null;
      return Promise.resolve(null);
    }
    if (desktop()) {
      if (fig) { fig.remove(); fig = null; }
      listenHost();
      watchTheme();
      if (S.hidden()) { if (petOpen) { petOpen = false; cmd('pet_window', { on: false }).catch(function () { /* already closed */ }); } }
      else if (!petOpen) {
        petOpen = true;
        var d = K.lsJSON('vekra-pet-dpos', null);
        cmd('pet_window', { on: true, x: d && isFinite(d.x) ? Math.round(d.x) : null, y: d && isFinite(d.y) ? Math.round(d.y) : null }).catch(function () { petOpen = false; });
      }
      sendState();
      startPill();
      return Promise.resolve(true);
    }
    if (petOpen) { petOpen = false; cmd('pet_window', { on: false }).catch(function () { /* already closed */ }); }
    return loadArt().then(function () {
      if (!on()) return null;
      if (!fig) makeFigure();
      drawFigure();
      if (!inPet) { startPill(); var m = newest(); if (m && !m.read && !S.hidden()) showMsg(m); }
      return fig;
    });
  }
  function startPill() { if (inPet || pillT) return; tick(); pillT = setInterval(tick, PILL_MS); }
  function state() {
    var st = {}; STATE_KEYS.forEach(function (k) { var v = K.ls(k, null); if (v !== null) st[k] = v; });
    var vars = {}, cs = getComputedStyle(document.documentElement);
    VARS.forEach(function (v) { var x = cs.getPropertyValue(v); if (x && x.trim()) vars[v] = x.trim(); });
    return { type: 'state', st: st, vars: vars, saved: savedCrawls(), dark: dark(), lang: K.mod('VekraLang') && VekraLang.get ? VekraLang.get() : 'en', pill: pillText() };
  }
  function sendState() { if (desktop()) toPet(state()); }
  function watchTheme() {
    if (watch || typeof MutationObserver === 'undefined') return;
    watch = new MutationObserver(function () { clearTimeout(sendT); sendT = setTimeout(sendState, 300); });
    watch.observe(document.documentElement, { attributes: true, attributeFilter: ['style', 'data-theme', 'data-look', 'data-glass', 'data-density', 'class'] });
  }
  function listenHost() {
    if (hostListening || !shell) return;
    hostListening = true;
    Promise.resolve(shell.listen('vekra-pet-host', function (ev) { if (desktop()) host(ev && ev.payload); })).catch(function () { hostListening = false; });
  }
  // What the pet window reports.
  function host(p) {
    if (!p) return;
    if (p.type === 'ready') { sendState(); var m = newest(); if (m && !m.read) showMsg(m); }
    else if (p.type === 'act') {
      var fn = acts[p.id];
      hide(true);
      cmd('pet_show_main').catch(function () { /* already in front */ });
      if (fn) setTimeout(function () { try { fn(); } catch (e) { /* its screen is missing */ } }, 150);
    } else if (p.type === 'ask') ask(p.q);
    else if (p.type === 'status') status();
    else if (p.type === 'closed') hide(true);
    else if (p.type === 'more') { var top = queue.pop(); if (top) { queue.unshift(top); showMsg(newest()); } }
    else if (p.type === 'moved') K.lsSet('vekra-pet-dpos', JSON.stringify({ x: Math.round(Number(p.x) || 0), y: Math.round(Number(p.y) || 0) }));
    else if (p.type === 'menu') menuDo(p.k);
  }
  // What the main window tells the pet window.
  function fromMain(p) {
    if (!p) return;
    if (p.type === 'state') {
      var before = copy ? JSON.stringify([copy.st, copy.dark, copy.saved]) : null;
      copy = { st: p.st || {}, dark: !!p.dark, saved: p.saved || 0 };
      for (var v in (p.vars || {})) document.documentElement.style.setProperty(v, p.vars[v]);
      document.documentElement.setAttribute('data-theme', p.dark ? 'dark' : 'light');
      if (p.lang && K.mod('VekraLang') && VekraLang.get && VekraLang.set && VekraLang.get() !== p.lang) { try { VekraLang.set(p.lang); } catch (e) { /* stays in English */ } }
      if (!fig || before !== JSON.stringify([copy.st, copy.dark, copy.saved])) {
        mount().then(function () { if (shown && !shown.hiddenHere) setTimeout(function () { if (shown) bubble(shown, shown.more || 0); }, 50); });
      }
      setTimeout(function () { setPill(p.pill); }, 60);
    } else if (p.type === 'say') {
      shown = p.m;
      if (fig) { fig.classList.remove('happy', 'oops'); bubble(p.m, p.m.more || 0); }
    } else if (p.type === 'hide') { shown = null; hide(true); }
    else if (p.type === 'pill') setPill(p.text);
    else if (p.type === 'mood') { if (fig) { fig.classList.add(p.m); setTimeout(function () { if (fig) fig.classList.remove(p.m); }, 1800); } }
  }
  function toggle() {
    if (!on()) return;
    if (inPet) { toHost({ type: 'menu', k: 'hide' }); return; }
    var hid = !S.hidden();
    if (hid) K.lsSet('vekra-pet-hidden', '1'); else K.lsDel('vekra-pet-hidden');
    if (desktop()) { mount(); if (!hid && queue.length) setTimeout(function () { showMsg(newest()); }, 600); return; }
    if (fig) fig.classList.toggle('gone', hid);
    if (!hid && newest()) showMsg(newest());
  }
  function showMain() { if (desktopOK()) cmd('pet_show_main').catch(function () { /* already in front */ }); }
  function menuDo(k) {
    if (inPet) { toHost({ type: 'menu', k: k }); return; }
    if (k === 'status') status();
    else if (k === 'ask') speak({ tone: 'info', lines: ['Ask in plain words, for example: which titles are too long?'], ask: true, focus: true, keep: true });
    else if (k === 'show') showMain();
    else if (k === 'progress') { showMain(); go('progress'); }
    else if (k === 'settings') { showMain(); if (K.mod('VekraSettings') && VekraSettings.open) VekraSettings.open('appearance'); }
    else if (k === 'corner') {
      if (desktop()) { K.lsDel('vekra-pet-dpos'); if (petOpen) { petOpen = false; cmd('pet_window', { on: false }).catch(function () { /* closed */ }); } mount(); }
      else { K.lsDel('vekra-pet-pos'); place(); }
    } else if (k === 'hide') toggle();
    else if (k === 'open') { showMain(); setTimeout(function () { var m = newest(); runAct(m && m.act ? m : lastAct); }, 150); }
    else if (k === 'crawl') { showMain(); setTimeout(function () { var b = document.getElementById('b-new') || document.getElementById('sw-new'); if (b) b.click(); }, 150); }
    else if (k === 'resume') { showMain(); var V = K.mod('VekraSaved'); if (V && V.resumeAll) V.resumeAll(); }
    else if (k === 'mute') {
      if (S.speak()) K.lsSet('vekra-pet-speak', 'off'); else K.lsDel('vekra-pet-speak');
      sendState();
      K.toast(S.speak() ? 'The pet speaks up again.' : 'The pet is muted: Vekra’s banners and notifications go on.');
      if (K.mod('VekraSettings') && VekraSettings.repaint) VekraSettings.repaint();
    }
  }
  var MENU = [['status', 'What Is Vekra Doing?'], ['ask', 'Ask About This Crawl…'], ['show', 'Show Vekra'], ['progress', 'Open In Progress'], ['settings', 'Pets Settings…'],
    ['corner', 'Put Back in the Corner'], ['hide', 'Hide the Pet']];
  function menuItems(short) {
    if (short) return [['hide', 'Hide the Pet'], ['settings', 'Pets Settings…'], ['mute', S.speak() ? 'Mute Speech' : 'Unmute Speech']];
    return MENU.filter(function (x) { return x[0] !== 'show' || inPet || desktop(); });
  }
  function openMenu(anchor, short) {
    var items = menuItems(short);
    if (inPet) {
      var b = fig.querySelector('.pet-bubble');
      b.className = 'pet-bubble info pet-menu';
      b.innerHTML = items.map(function (x) { return '<button type="button" class="btn" data-pet="menu:' + x[0] + '">' + E(x[1]) + '</button>'; }).join('');
      b.hidden = false;
      clearTimeout(hideT); hideT = setTimeout(function () { b.hidden = true; fit(); }, 8000);
      fit();
      return;
    }
    K.menu(anchor, petName(S.pet()), items.map(function (x) { return { l: x[1], fn: function () { menuDo(x[0]); } }; }));
  }
  function wireFigure(el) {
    var down = null, dragged = false;
    el.addEventListener('pointerdown', function (ev) {
      if (ev.button !== 0 || !ev.target.closest('.pet-fig')) return;
      down = { x: ev.clientX, y: ev.clientY, pos: S.pos() }; dragged = false;
    });
    document.addEventListener('pointermove', function (ev) {
      if (!down) return;
      var dx = ev.clientX - down.x, dy = ev.clientY - down.y;
      if (!dragged && Math.abs(dx) + Math.abs(dy) < (inPet ? 4 : 5)) return;
      if (inPet) { dragged = true; down = null; if (shell && shell.window && shell.window.startDragging) Promise.resolve(shell.window.startDragging()).catch(function () { /* the shell drags its own way */ }); return; }
      dragged = true;
      K.lsSet('vekra-pet-pos', JSON.stringify({ r: Math.round(down.pos.r - dx), b: Math.round(down.pos.b - dy) }));
      place();
    });
    document.addEventListener('pointerup', function () { down = null; });
    el.addEventListener('contextmenu', function (ev) { if (ev.target.closest('.pet-fig')) { ev.preventDefault(); openMenu(ev.target.closest('.pet-fig'), false); } });
    el.addEventListener('mouseenter', function () { clearTimeout(hideT); });
    el.addEventListener('mouseleave', function () { var m = inPet ? shown : newest(); if (m && !m.keep && !el.querySelector('.pet-bubble').hidden) hideT = setTimeout(function () { hide(); }, AGAIN_MS); });
    el.addEventListener('focusin', function (ev) { if (ev.target.closest('.pet-ask')) clearTimeout(hideT); });
    el.addEventListener('submit', function (ev) {
      ev.preventDefault();
      var i = ev.target.querySelector('input'), q = i ? i.value : '';
      if (inPet) { toHost({ type: 'ask', q: q }); if (i) i.value = ''; } else ask(q);
    });
    el.addEventListener('click', function (ev) {
      var t = ev.target.closest('[data-pet]');
      var inBubble = ev.target.closest('.pet-bubble');
      if (!t && inBubble && !ev.target.closest('.pet-ask')) t = inBubble.querySelector('[data-pet="act"]') || null;
      if (!t) return;
      var k = t.getAttribute('data-pet');
      if (k === 'fig') { if (dragged) { dragged = false; return; } if (inPet) toHost({ type: 'status' }); else status(); }
      else if (k === 'pill') { if (inPet) toHost({ type: 'menu', k: 'progress' }); else menuDo('progress'); }
      else if (k === 'close') hide();
      else if (k === 'act') {
        if (inPet) { var id = shown && shown.act ? shown.act[1] : null; hide(true); toHost({ type: 'act', id: id }); }
        else { var m = shown || newest(); runAct(m); }
      } else if (k === 'more') { if (inPet) toHost({ type: 'more' }); else { var top = queue.pop(); if (top) { queue.unshift(top); showMsg(newest()); } } }
      else if (k === 'more-menu') openMenu(t, true);
      else if (k.indexOf('menu:') === 0) menuDo(k.slice(5));
    });
  }

  // ---- the show-or-hide key
  function keyMatch(ev, k) {
    if (k === 'off' || String(ev.key).toLowerCase() !== 'p' || ev.metaKey) return false;
    if (k === 'alt') return ev.altKey && !ev.shiftKey && !ev.ctrlKey;
    if (k === 'alt-shift') return ev.altKey && ev.shiftKey && !ev.ctrlKey;
    if (k === 'ctrl-alt') return ev.altKey && ev.ctrlKey && !ev.shiftKey;
    return false;
  }
  function typing(el) { return !!(el && (el.tagName === 'INPUT' || el.tagName === 'TEXTAREA' || el.tagName === 'SELECT' || el.isContentEditable)); }

  // ---- Settings pieces
  function sizeHtml() {
    return '<div class="pet-size"><input type="range" min="0" max="6" step="1" value="' + S.size() + '" data-petset="scale" list="pet-sizes" aria-label="Size">' +
      '<datalist id="pet-sizes">' + SIZES.map(function (s, i) { return '<option value="' + i + '" label="' + E(s[0]) + '"></option>'; }).join('') + '</datalist> <b data-petsize>' + E(SIZES[S.size()][0]) + '</b></div>';
  }
  function gridHtml() {
    if (!K.mod('VekraPetsArt')) loadArt();
    return '<div class="pet-grid">' + PETS.map(function (p) {
      var onNow = S.pet() === p[0];
      return '<button type="button" class="pet-card' + (onNow ? ' on' : '') + '" aria-pressed="' + onNow + '" data-petpick="' + E(p[0]) + '">' +
        (p[0] ? art(p[0], S.style() === 'pixel' && PIXEL.indexOf(p[0]) >= 0 ? 'pixel' : 'cute', 'pet-card-art', 'pg' + p[0] + '-') : '<span class="pet-none">None</span>') +
        '<b>' + E(p[1]) + '</b><small>' + E(p[2]) + '</small>' + (p[0] && S.style() === 'pixel' && PIXEL.indexOf(p[0]) < 0 ? '<em>Cute only</em>' : '') + '</button>';
    }).join('') + '</div>';
  }
  function previewHtml() {
    var p = S.pet();
    if (!p) return '<p class="knote">Pick a pet below. It sits in a corner of the window and speaks up when a crawl needs you.</p>';
    return '<div class="pet-preview" style="--pet-size:' + px() + 'px">' + art(p, S.style(), 'pet-art', 'pp-') + '<div><b>' + E(petName(p)) + '</b><p>' + E(PETS.filter(function (x) { return x[0] === p; })[0][2]) + '</p>' +
      '<div class="pet-bubble ok"><b>example.com</b><p>Crawl finished: 1,240 URLs.</p><p>Must Fix checks: 6, 2 new since the previous crawl.</p><button type="button" class="btn go" tabindex="-1">Open Must Fix</button></div>' +
      '<button type="button" class="btn" data-pettry>Try a Message</button></div></div>';
  }
  function set(k, v) {
    if (v === null || v === undefined || v === '') K.lsDel(k); else K.lsSet(k, String(v));
    return mount().then(function () { if (K.mod('VekraSettings') && VekraSettings.repaint) VekraSettings.repaint(); });
  }
  function wire(root, redraw) {
    if (!root || root._petWired) return;
    root._petWired = true;
    var sizeT = null;
    root.addEventListener('click', function (ev) {
      var pick = ev.target.closest && ev.target.closest('[data-petpick]');
      if (pick) { K.lsDel('vekra-pet-hidden'); set('vekra-pet', pick.getAttribute('data-petpick')).then(redraw); return; }
      if (ev.target.closest && ev.target.closest('[data-pettry]')) {
        K.lsDel('vekra-pet-hidden');
        mount().then(function () {
          var said = speak({ tone: 'ok', host: 'example.com', lines: ['Crawl finished: 1,240 URLs.', 'Must Fix checks: 6, 2 new since the previous crawl.'],
            act: ['Open Pets Settings', function () { if (K.mod('VekraSettings') && VekraSettings.open) VekraSettings.open('appearance'); }] });
          if (!said) K.toast('Speak Up is off: the pet stays quiet.');
        });
        return;
      }
      if (ev.target.closest && ev.target.closest('[data-petcorner]')) { menuDo('corner'); K.toast('The pet is back in the corner.'); }
    });
    root.addEventListener('input', function (ev) {
      var r = ev.target.closest && ev.target.closest('[data-petset="scale"]');
      if (!r) return;
      var n = Number(r.value);
      var lab = root.querySelector('[data-petsize]'); if (lab) lab.textContent = SIZES[n][0];
      if (n === 3) K.lsDel('vekra-pet-scale'); else K.lsSet('vekra-pet-scale', String(n));
      if (fig) { fig.style.setProperty('--pet-size', px() + 'px'); place(); }
      clearTimeout(sizeT); sizeT = setTimeout(sendState, 120);
    });
    root.addEventListener('change', function (ev) {
      var s = ev.target.closest && ev.target.closest('[data-petset]');
      if (!s) return;
      var k = s.getAttribute('data-petset');
      if (k === 'scale') { set('vekra-pet-scale', Number(s.value) === 3 ? null : s.value).then(redraw); return; }
      var keyOf = { style: 'vekra-pet-style', key: 'vekra-pet-key', bar: 'vekra-pet-bar', where: 'vekra-pet-where', animate: 'vekra-pet-animate', speak: 'vekra-pet-speak' }[k];
      if (!keyOf) return;
      var v = s.type === 'checkbox' ? (s.checked ? null : 'off') : k === 'bar' && s.value === 'hover' ? null : s.value;
      set(keyOf, v).then(redraw);
    });
  }

  // The Pets rows of Settings › Appearance, drawn with the sheet's row builder.
  function rows(api) {
    wire(document, function () { if (api && typeof api.repaint === 'function') api.repaint(); });
    var row = api && typeof api.row === 'function' ? api.row : function (name, text, controls) { return '<div class="srow"><b>' + E(name) + '</b><p>' + E(text) + '</p>' + controls + '</div>'; };
    var choice = function (k, list, cur, label) {
      return '<select class="ssel" data-petset="' + k + '" aria-label="' + E(label) + '">' + list.map(function (o) { return '<option value="' + E(o[0]) + '"' + (o[0] === cur ? ' selected' : '') + '>' + E(o[1]) + '</option>'; }).join('') + '</select>';
    };
    var box = function (k, onNow, label) { return '<label><input type="checkbox" data-petset="' + k + '"' + (onNow ? ' checked' : '') + '> ' + E(label) + '</label>'; };
    var h = '<div class="pet-settings" data-petroot>' + previewHtml() + gridHtml();
    if (!on()) return h + '</div>';
    h += row('Style', 'Cute drawings, or pixel art that moves in four frames.', choice('style', [['cute', 'Cute'], ['pixel', 'Pixel']], S.style(), 'Style'));
    h += row('Size', 'How big the pet is. On a narrow screen it stays small.', sizeHtml());
    if (desktopOK()) h += row('Where', 'On the desktop it floats above every window; in the window it sits in a corner of Vekra.', choice('where', [['desktop', 'Desktop'], ['window', 'Window']], S.where(), 'Where'));
    h += row('Show or Hide', 'The key that shows or hides the pet.', choice('key', KEYS.map(function (k) { return [k[0], keyName(k[0])]; }), S.key(), 'Show or Hide'));
    h += row('Toolbar', 'The pet\'s small toolbar shows when the pointer is over it, or always.', choice('bar', [['hover', 'On Hover'], ['always', 'Always']], S.bar(), 'Toolbar'));
    h += row('Moves', 'Idle animations. They stop when the system asks for less motion.', box('animate', S.animate(), 'Animate'));
    h += row('Speak Up', 'A bubble when a crawl ends, stops, fails or is blocked, when the disk fills and when a scheduled crawl starts.', box('speak', S.speak(), 'Speak Up'));
    h += row('Place', 'Back to the corner it started in.', '<button type="button" class="btn" data-petcorner>Put Back in the Corner</button>');
    return h + '</div>';
  }

  // ---- start
  if (page) {
    if (inPet) {
      if (shell && shell.listen) Promise.resolve(shell.listen('vekra-pet', function (ev) { fromMain(ev && ev.payload); })).then(function () { toHost({ type: 'ready' }); });
      var movedT = null;
      if (shell && shell.window && shell.window.onMoved) {
        try { shell.window.onMoved(function (p) { clearTimeout(movedT); movedT = setTimeout(function () { toHost({ type: 'moved', x: p && p.x, y: p && p.y }); }, 300); }); } catch (e) { /* no move reports */ }
      }
    } else {
      var start = function () { if (on()) setTimeout(mount, 400); };
      if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', start); else start();
      window.addEventListener('resize', function () { if (fig) place(); });
      document.addEventListener('keydown', function (ev) {
        if (!on() || !keyMatch(ev, S.key()) || typing(document.activeElement)) return;
        ev.preventDefault();
        toggle();
      });
    }
    if (window.matchMedia) {
      try { window.matchMedia('(prefers-reduced-motion: reduce)').addEventListener('change', function () { if (on()) mount(); }); } catch (e) { /* an older web view */ }
    }
  }
  return {
    PETS: PETS, PIXEL: PIXEL, KEYS: KEYS, SIZES: SIZES, S: S, keyName: keyName, sizeHtml: sizeHtml, px: px, menuDo: menuDo, desktopOK: desktopOK, on: on, event: event, speak: speak,
    ask: ask, status: status, mount: mount, toggle: toggle, gridHtml: gridHtml, previewHtml: previewHtml, wire: wire, set: set, art: art, loadArt: loadArt, rows: rows,
    keyMatch: keyMatch, fitSize: fitSize, placeOf: placeOf, pillText: pillText, notices: notices, queue: function () { return queue.slice(); }, state: state, host: host,
  };
})());
