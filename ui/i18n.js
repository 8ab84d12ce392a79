'use strict';
// Translation of the rendered page. Screens write English; when another
// language is chosen, every text node and the placeholder, title and
// aria-label attributes are looked up in the language's table (exact keys,
// then number re-localisation, then placeholder patterns), and a watcher
// translates whatever the screens change afterwards.

var VekraLang = (function () {
  var LANGS = {
    en: 'English', fr: 'Français', de: 'Deutsch', es: 'Español', pt: 'Português (Brasil)', it: 'Italiano',
    nl: 'Nederlands', pl: 'Polski', tr: 'Türkçe', ru: 'Русский', ja: '日本語', ko: '한국어', zh: '中文（简体）',
    id: 'Bahasa Indonesia', vi: 'Tiếng Việt',
  };
  var LOCALES = { en: 'en-US', pt: 'pt-BR', zh: 'zh-CN' };
  // Languages whose files ship with the program; the language menu lists only these.
  var SHIPPED = ['en', 'fr', 'de', 'es', 'pt', 'it', 'nl', 'pl', 'tr', 'ru', 'ja', 'ko', 'zh', 'id', 'vi'];
  // Language files are read relative to the page.
  var BASE = 'lang/';
  var ATTRS = ['placeholder', 'title', 'aria-label'];
  var SKIP = { SCRIPT: 1, STYLE: 1, IFRAME: 1, SVG: 1, svg: 1 };
  var MARK = 'data-vekra-tr';

  var code = startCode();
  var exact = null, patterns = [];
  // Texts that have a context key ("Open" for "Open@action"), and the lookups already made:
  // screens draw the same texts again on every switch.
  var hasCtx = dict(), memo = dict(), dmemo = dict(), memoSize = 0, dated = false, stamp = '';
  var MEMO_MAX = 20000;
  // Names the user gave (portfolios, properties, projects, sites): never translated, whole or inside a sentence,
  // even where a text of the table reads the same.
  var kept = Object.create(null);
  // Maps keyed by page texts, which may be any word ("constructor", "__proto__").
  function dict() { return Object.create(null); }
  var watcher = null;
  var srcOf = typeof WeakMap !== 'undefined' ? new WeakMap() : null; // text node -> {src, out}
  var attrOf = typeof WeakMap !== 'undefined' ? new WeakMap() : null; // element -> {attr: written}

  function stored() { try { return window.localStorage.getItem('vekra-lang'); } catch (e) { return null; } }
  function startCode() {
    var s = stored();
    if (s && LANGS[s]) return s;
    var nav = typeof navigator !== 'undefined' ? String(navigator.language || '').slice(0, 2).toLowerCase() : '';
    return LANGS[nav] ? nav : 'en';
  }
  function locale() { return LOCALES[code] || code; }
  function fixT(s) {
    return K.mod('VekraPlatform') && VekraPlatform.fixT ? VekraPlatform.fixT(s) : s;
  }
  function fix(s) {
    return K.mod('VekraPlatform') && VekraPlatform.fix ? VekraPlatform.fix(s) : s;
  }

  // ---- tables
  var NUM = '\\d[\\d,]*(?:\\.\\d+)?%?';
  var KINDS = {
    name: '[\\s\\S]*?',
    path: '\\/[^ ,]*',
    // A host name, with its port where the site runs on one (127.0.0.1:41069).
    host: '[a-z0-9-]+(?:\\.[a-z0-9-]+)+(?::\\d{1,5})?',
    url: 'https?:\\/\\/[^ ]*',
    date: '[^·()]*?\\d[^·()]*?',
    time: '\\d{1,2}:\\d{2}:\\d{2}',
    // A size with its unit (1.2 GB, 640 KB, 14,000 bytes).
    size: '\\d[\\d,]*(?:\\.\\d+)? ?(?:bytes|[KMGT]B)',
    // A label of the interface (a section's name, "Performance"): in the language, however many words it has.
    label: '[\\s\\S]*?',
  };
  // The heads of the engine's reasons ("Not Run: {name}", "Read from {name}"): their {name} is always the
  // engine's text, so a reading source of one word there ("links") reads by its "@source" key, which no
  // other text consults (a name of one word elsewhere is the user's).
  var REASON_HEAD = /^(?:Not [Rr]un(?: on \{n\} URLs?)?:(?: requires)? |Read from:? )\{name\}/;
  function reEsc(s) { return s.replace(/[.*+?^${}()|[\]\\]/g, '\\$&'); }
  function collapse(s) { return String(s).replace(/\s+/g, ' ').trim(); }
  function build(table) {
    exact = {};
    var short = dict();
    patterns = [];
    hasCtx = dict();
    memo = dict();
    dmemo = dict();
    memoSize = 0;
    Object.keys(table).forEach(function (key) {
      var val = table[key];
      if (typeof val !== 'string' || !val) return;
      var k = collapse(key);
      // A translation the same as its key is left out, unless a number in it is written in the language's form.
      if (!/\{[A-Za-z0-9]+\}/.test(k)) {
        val = copiedNumbers(k, val);
        if (val === key || val === k) return;
        exact[k] = val;
        var at = k.lastIndexOf('@');
        if (at > 0) hasCtx[k.slice(0, at)] = true;
        return;
      }
      // A translation the same as its key still writes its numbers, dates and sizes in the language's form.
      if (val === key && !/\{(?:n|\d+|date|size)\}/.test(k)) return;
      // The numbers the translation copied from the key's words (Over 1,800 ms) in the language's form.
      val = copiedNumbers(k.replace(/\{[A-Za-z0-9]+\}/g, '\u0001'), val);
      var names = [], src = '', last = 0, anchor = '', ports = {}, seenName = {};
      k.replace(/\{([A-Za-z0-9]+)\}/g, function (m, name, at) {
        var lit = k.slice(last, at);
        if (lit.length > anchor.length) anchor = lit;
        seenName[name] = (seenName[name] || 0) + 1;
        // A number right after a host and a colon ({host}:{n}) is its port, written as it is (41069, never 41.069).
        var port = lit === ':' && names[names.length - 1] === 'host' && !KINDS[name];
        if (port) ports[name + '#' + seenName[name]] = true;
        src += reEsc(lit) + '(' + (port ? '\\d{1,5}' : KINDS[name] || NUM) + ')';
        names.push(name);
        last = at + m.length;
        return m;
      });
      if (k.length - last > anchor.length) anchor = k.slice(last);
      src += reEsc(k.slice(last));
      // anchor: the longest literal part, which any text the pattern matches holds.
      patterns.push({ re: new RegExp('^' + src + '$'), names: names, ports: ports, to: val, len: k.length, lit: k.length - names.join('').length - 2 * names.length,
        loose: names.filter(function (x) { return x === 'name' || x === 'label'; }).length, anchor: anchor, reason: REASON_HEAD.test(k), dated: names.indexOf('date') >= 0 });
    });
    // A title the screens show without its closing parenthesis ("External link answers a Client Error" for
    // "… (404 or 410)") reads as the whole title's translation, without its own closing parenthesis where it has one.
    Object.keys(exact).forEach(function (k) {
      var m = /^(.*\S)\s*\([^()]*\)$/.exec(k);
      if (!m || HAS.call(exact, m[1]) || k.indexOf('@') >= 0) return;
      var v = exact[k], t = /^(.*\S)\s*[(\uff08][^()\uff08\uff09]*[)\uff09]$/.exec(v);
      short[m[1]] = t ? t[1] : v;
    });
    Object.keys(short).forEach(function (k) { if (!HAS.call(exact, k)) exact[k] = short[k]; });
    // The most specific pattern first: the one with the most literal text, so a text's own entry
    // ("Save failed: {name}") wins over a general one that also matches it ("{name} failed: {name}");
    // of two as specific, the one with fewer names that match any text.
    patterns.sort(function (a, b) { return b.lit - a.lit || a.loose - b.loose || b.len - a.len; });
  }

  // ---- numbers and dates
  // The numbers of a text in English form (1,800 · 0.5, a price's $0.02) that its translation copied as
  // they are, written in the language's form; a number inside a name or a version (HTTP/1.1, 127.0.0.1) is not one.
  var COPIED = /(^|[\s(\u2013\u2014~≈<>$€£])(\d{1,3}(?:,\d{3})+(?:\.\d+)?|\d+\.\d+)(?=$|[\s),;:%!?…]|\.(?!\d)|-(?=\D)|['\u2019](?=[A-Za-z\u00c0-\uffff]))/g;
  var COPIED_OR_BARE = new RegExp(COPIED.source.replace('(\\d{1,3}(?:,\\d{3})+', '(\\d{4,}(?:\\.\\d+)?|\\d{1,3}(?:,\\d{3})+'), 'g');
  var VERSIONED = /\b(?:TLS|SSL|HTTP\/?|WCAG|macOS|iOS|Android|PHP|Python|Node|Lighthouse(?: before| after| from)?|version|v)\s?\d+\.\d/i;
  function copiedNumbers(key, val) {
    var seen = {};
    // Decimals beside a protocol or a version (TLS 1.2, WCAG 2.1) are version numbers, written as they are.
    var versions = VERSIONED.test(key);
    key.replace(COPIED, function (all, lead, num) { if (!versions || num.indexOf(',') >= 0) seen[num] = 1; return all; });
    var nums = Object.keys(seen);
    if (!nums.length) return val;
    // The same number with its commas dropped (1800 for 1,800) is the key's number too.
    nums.forEach(function (x) { if (x.indexOf(',') >= 0) seen[x.replace(/,/g, '')] = 1; });
    return val.replace(COPIED_OR_BARE, function (all, lead, num) {
      if (!seen[num]) return all;
      var ln = localNumber(num);
      return ln === null ? all : lead + ln;
    });
  }
  function localNumber(s) {
    var m = /^(\d[\d,]*(?:\.\d+)?)(%?)$/.exec(s);
    if (!m || /^0\d/.test(s)) return null;
    var v = Number(m[1].replace(/,/g, ''));
    if (!isFinite(v)) return null;
    var dec = (m[1].split('.')[1] || '').length;
    var out;
    try { out = numberFormat(dec).format(v); } catch (e) { return null; }
    return out + m[2];
  }
  // One formatter per count of decimals in the current locale: making one is far dearer than using it.
  var formats = {}, formatsOf = '';
  function numberFormat(dec) {
    if (formatsOf !== locale()) { formats = {}; formatsOf = locale(); }
    return formats[dec] || (formats[dec] = new Intl.NumberFormat(formatsOf, { minimumFractionDigits: dec, maximumFractionDigits: dec }));
  }
  var MONTHS = { jan: 0, feb: 1, mar: 2, apr: 3, may: 4, jun: 5, jul: 6, aug: 7, sep: 8, sept: 8, oct: 9, nov: 10, dec: 11 };
  var MONTH_WORD = '(?:Jan(?:uary)?|Feb(?:ruary)?|Mar(?:ch)?|Apr(?:il)?|May|June?|July?|Aug(?:ust)?|Sept(?:ember)?|Sep|Oct(?:ober)?|Nov(?:ember)?|Dec(?:ember)?)';
  var DAY_WORD = '(?:Mon|Tue|Wed|Thu|Fri|Sat|Sun)[a-z]*';
  var DATE_RE = new RegExp('(' + DAY_WORD + ',? )?(' + MONTH_WORD + ')\\.? (\\d{1,2})(?:, (\\d{4}))?(?:,? (?:at )?(\\d{1,2}):(\\d{2}) ?(AM|PM))?( [A-Z]{1,3}T)?', 'g');
  // A whole English date ("Oct 3, 2026", "Sept. 3", "Sunday, November 1, 2026, 3:00 AM CST"), as the
  // engine and a few screens write them; a date already in the language's form never matches.
  var ENGLISH_DATE = new RegExp('^' + DATE_RE.source + '$');
  var DATE_NAME = new RegExp('^(?:' + MONTH_WORD + '|' + DAY_WORD + ')$');
  var ZONE = /^(.*?)((?: [A-Z]{2,5}|(?: GMT| UTC)(?:[+-]\d{1,2}(?::\d{2})?)?))$/;
  // The text of a {date} in the current language and date format: a date the kit wrote is written
  // again from its value, a whole English date is read and written in the language's form, and
  // anything else (a date already in the language's form, a day number) is kept as it is.
  function dateText(v) {
    var again = K.dateAgain ? K.dateAgain(v) : null;
    if (again !== null) return again;
    var z = ZONE.exec(v);
    if (z && K.dateAgain) { again = K.dateAgain(z[1]); if (again !== null) return again + z[2]; }
    if (ENGLISH_DATE.test(v)) return localDates(v);
    return v;
  }
  // Whether a text in a {date}'s place can be a date, or a name, a comma or colon and a date: it holds no word of
  // four Latin letters or more but the names of months and days (and the words around a time, "pukul")
  // in a language of the menu, unless the kit wrote it or it is a whole English date. So "Microsoft
  // Clarity, 28 days" is no date before " to ", while "Search Console, 2025-01-01" and a date in another
  // language's form ("Montag, 1. November 2026") still are.
  var dateWordSet = null;
  function dateWords() {
    if (dateWordSet) return dateWordSet;
    var set = dict();
    var words = function (f, dates) {
      dates.forEach(function (d) { (f.format(d).match(DATE_WORD) || []).forEach(function (w) { set[w.toLowerCase()] = true; }); });
    };
    var months = [], days = [];
    for (var m = 0; m < 12; m++) months.push(new Date(2026, m, 3, 15, 40));
    for (var w = 0; w < 7; w++) days.push(new Date(2026, 0, 4 + w, 15, 40));
    // Each month alone and in a date with its time (a genitive, "listopada"; "pukul"); each day of the week.
    var OPTS = [[{ weekday: 'long', day: 'numeric', month: 'long', year: 'numeric', hour: 'numeric', minute: '2-digit' }, months],
      [{ day: 'numeric', month: 'short', year: 'numeric', hour: 'numeric', minute: '2-digit' }, months],
      [{ month: 'long' }, months], [{ month: 'short' }, months], [{ weekday: 'long' }, days], [{ weekday: 'short' }, days]];
    SHIPPED.forEach(function (c) {
      OPTS.forEach(function (o) {
        var f;
        try { f = new Intl.DateTimeFormat(LOCALES[c] || c, o[0]); } catch (e) { return; }
        words(f, o[1]);
      });
    });
    return (dateWordSet = set);
  }
  var DATE_WORD = /[A-Za-z\u00c0-\u024f\u1e00-\u1eff]{4,}/g;
  function canBeDate(v) {
    if (isDate(v)) return true;
    // A name before the date ("Search Console, 2025-01-01", "Search Console: 2026-11-01"), kept as it is, as the date after it is.
    var i = Math.max(v.lastIndexOf(', '), v.lastIndexOf(': '));
    return i > 0 && /\d/.test(v.slice(i + 2)) && isDate(v.slice(i + 2));
  }
  function isDate(v) {
    var words = v.match(DATE_WORD);
    if (!words || ENGLISH_DATE.test(v)) return true;
    if (K.dateAgain) {
      if (K.dateAgain(v) !== null) return true;
      var z = ZONE.exec(v);
      if (z && K.dateAgain(z[1]) !== null) return true;
    }
    var set = dateWords();
    for (var i = 0; i < words.length; i++) if (!set[words[i].toLowerCase()] && !DATE_NAME.test(words[i])) return false;
    return true;
  }
  function localDates(text) {
    return String(text).replace(DATE_RE, function (all, wd, mon, day, year, hh, mm, ap, zone) {
      var mi = MONTHS[mon.slice(0, mon.toLowerCase().indexOf('sept') === 0 ? 4 : 3).toLowerCase()];
      if (mi === undefined) return all;
      var y = year ? Number(year) : new Date().getFullYear();
      var h = 0, min = 0;
      if (hh) { h = Number(hh) % 12 + (ap === 'PM' ? 12 : 0); min = Number(mm); }
      var d = new Date(y, mi, Number(day), h, min);
      if (isNaN(d.getTime())) return all;
      var out;
      try {
        if (K.fmtDate) out = K.fmtDate(d, { year: !!year, time: !!hh, weekday: !!wd, long: true });
        else {
          var o = { month: 'long', day: 'numeric' };
          if (year) o.year = 'numeric';
          if (wd) o.weekday = 'long';
          if (hh) { o.hour = 'numeric'; o.minute = '2-digit'; }
          out = d.toLocaleString(locale(), o);
        }
      } catch (e) { return all; }
      return out ? out + (zone || '') : all;
    });
  }

  // ---- lookup of one text
  function lookup(text) {
    if (!exact) return null;
    var s = collapse(text);
    if (!s || HAS.call(kept, s)) return null;
    if (Object.prototype.hasOwnProperty.call(exact, s)) return exact[s];
    if (/^\d[\d,]*(?:\.\d+)?%?$/.test(s)) { var ln = localNumber(s); return ln !== null && ln !== s ? ln : null; }
    // A date alone, drawn before the language or the date format changed.
    var again = K.dateAgain ? K.dateAgain(s) : null;
    if (again !== null) { dated = true; return again !== s ? again : null; }
    var p = patternLookup(s);
    if (p === null) p = phraseSentence(s);
    return p !== null ? p : sentenceLookup(s);
  }
  // A phrase of the table set as a sentence of its own, its first letter raised and a full stop added
  // ("Responses." for "responses", a check's reason shown as the text of its screen): the phrase's
  // translation set the same way.
  function phraseSentence(s) {
    var m = /^([A-Z])([^.!?]*[^.!?\s])\.$/.exec(s);
    if (!m) return null;
    var low = m[1].toLowerCase() + m[2];
    var t = HAS.call(exact, low) ? exact[low] : patternLookup(low);
    if (t === null || t === undefined) return null;
    return t.charAt(0).toUpperCase() + t.slice(1) + (/^(?:ja|zh)$/.test(code) ? '\u3002' : '.');
  }
  // The names the user gave, kept as they are from now on (each call names them all).
  function keep(names) {
    kept = dict();
    (names || []).forEach(function (n) { var c = collapse(n == null ? '' : n); if (c) kept[c] = true; });
    memo = dict();
    dmemo = dict();
    memoSize = 0;
  }
  // A text the screen joined from whole sentences ("ON-036 is off for example.com. Every crawl of
  // example.com uses it."), each a text of the table: the sentences translated one by one. Where one
  // of them has no translation the text is left as it is rather than half translated.
  // So is a line of parts set apart by " · " (the live crawl's status line: its parts come and go).
  var SENTENCE_END = /([.!?])\s+(?=[A-Z\d\u201c"(])/g;
  function sentenceLookup(s) {
    if (s.indexOf(' \u00b7 ') > 0) {
      var segs = s.split(' \u00b7 ');
      if (segs.length > 12) return null;
      for (var j = 0; j < segs.length; j++) {
        // A part with no words (a count, an address with its port) reads the same in every language.
        var seg = /[A-Za-z]{2}/.test(segs[j]) ? partLookup(segs[j]) : segs[j];
        if (seg === null) return null;
        segs[j] = seg;
      }
      return segs.join(' \u00b7 ');
    }
    return sentencesOf(s);
  }
  function partLookup(s) {
    if (HAS.call(exact, s)) return exact[s];
    var t = patternLookup(s);
    return t !== null ? t : sentencesOf(s);
  }
  function sentencesOf(s) {
    if (!/[.!?]\s+[A-Z\d\u201c"(]/.test(s)) return null;
    var parts = s.replace(SENTENCE_END, '$1\u0000').split('\u0000');
    if (parts.length > 8) return null;
    var out = '';
    for (var i = 0; i < parts.length; i++) {
      var t = HAS.call(exact, parts[i]) ? exact[parts[i]] : patternLookup(parts[i]);
      if (t === null || t === undefined) return null;
      // Languages that end a sentence with a full-width mark set the next one without a space.
      out += (!out || /[\u3002\uff01\uff1f]$/.test(out) ? '' : ' ') + t;
    }
    return out;
  }
  // The shown translation of a collapsed text (fixT applied), or null. Screens draw the same texts
  // on every switch, so each is looked up once: kept with the date format of the moment when it
  // wrote a date, and in a bounded store, as texts that count live make new texts all the time.
  var HAS = Object.prototype.hasOwnProperty;
  function shown(s) {
    if (HAS.call(memo, s)) return memo[s];
    if (HAS.call(dmemo, s)) return dmemo[s];
    dated = false;
    var t = lookup(s);
    var out = t === null || t === undefined ? null : fixT(t);
    if (++memoSize > MEMO_MAX) { memo = dict(); dmemo = dict(); memoSize = 1; }
    (dated ? dmemo : memo)[s] = out;
    return out;
  }
  // Forgets the texts with dates when the date format or the clock changed.
  function fresh() {
    var st = '';
    try { st = K.ls ? K.ls('vekra-datefmt', '') + '|' + K.ls('vekra-clock', '') : ''; } catch (e) { st = ''; }
    if (st !== stamp) { stamp = st; dmemo = dict(); }
  }
  // depth: how many {name}s of patterns are being looked up. A name is read at most two levels deep:
  // an engine's reason inside a screen's sentence ("Not Run: {name}") holds names of its own (a
  // source with its period, the pages an AI reader chose), and those are read too, but not theirs.
  var depth = 0, MAX_DEPTH = 2;
  function nameText(v) {
    var c = collapse(v);
    if (!c || !/[A-Za-z]{2}/.test(c) || HAS.call(kept, c)) return null;
    // The title of an "i" tooltip ("About Left") in the sense it has there.
    if (HAS.call(exact, c + '@info')) return exact[c + '@info'];
    // Only a phrase (a check's short title, "Missing Canonical") or a sentence: a name of one word (a
    // portfolio called "Clients") is the user's.
    if (c.indexOf(' ') < 0) return null;
    if (HAS.call(exact, c)) return exact[c];
    depth++;
    try {
      var t = patternLookup(c);
      return t !== null ? t : listText(c, 0);
    } finally { depth--; }
  }
  // A list the engine joined with "; " (its items may hold ", ") or ", " (the reasons a check left links
  // unjudged: "2 timed out …; 1 failed the secure connection …"): read item by item where each item, of
  // more than one word, is a text of the table; otherwise it is left whole, never half translated.
  var LIST_SEPS = ['; ', ', '];
  function listText(c, from) {
    for (var i = from; i < LIST_SEPS.length; i++) {
      var sep = LIST_SEPS[i];
      if (c.indexOf(sep) < 0) continue;
      var parts = c.split(sep), out = [];
      if (parts.length > 12) continue;
      for (var j = 0; j < parts.length; j++) {
        var part = parts[j], t = null;
        if (part.indexOf(' ') > 0 && /[A-Za-z]{2}/.test(part) && !HAS.call(kept, part)) {
          t = HAS.call(exact, part) ? exact[part] : patternLookup(part);
          if (t === null && i + 1 < LIST_SEPS.length) t = listText(part, i + 1);
        }
        if (t === null || t === undefined) break;
        out.push(t);
      }
      if (out.length === parts.length) return out.join(LIST_JOIN[code] && LIST_JOIN[code][i] !== undefined ? LIST_JOIN[code][i] : sep);
    }
    return null;
  }
  // How a language joins the items of a list, for each of LIST_SEPS.
  var LIST_JOIN = { fr: [' ; ', ', '], ja: ['、', '、'], zh: ['；', '，'] };
  function patternLookup(s) {
    for (var i = 0; i < patterns.length; i++) {
      var p = patterns[i];
      if (p.anchor && s.indexOf(p.anchor) < 0) continue;
      var m = p.re.exec(s);
      if (!m || (p.dated && !p.names.every(function (n, j) { return n !== 'date' || canBeDate(m[j + 1]); }))) continue;
      var caps = {};
      p.names.forEach(function (name, j) { (caps[name] = caps[name] || []).push(m[j + 1]); });
      var used = {};
      return p.to.replace(/\{([A-Za-z0-9]+)\}/g, function (all, name, at) {
        var list = caps[name];
        if (!list) return all;
        var k = used[name] = (used[name] || 0) + 1;
        var v = list[k - 1] !== undefined ? list[k - 1] : list[list.length - 1];
        if (p.ports[name + '#' + Math.min(k, list.length)]) return v;
        if (/^\d/.test(name) || KINDS[name] === undefined) { var n = localNumber(v); return n !== null ? n : v; }
        // A name that is itself a text of the table (a provider's note, a phrase the screen built) reads
        // in the language; any other name (a property's, a file's, what the site says) as it came.
        if (name === 'name' && depth < MAX_DEPTH) {
          var inner = p.reason && HAS.call(exact, collapse(v) + '@source') ? exact[collapse(v) + '@source'] : nameText(v);
          // At the head of the sentence it starts with a capital, as the sentence does; a text whose English
          // starts in lower case (an engine's reason) is no sentence, and its name keeps its own case.
          if (inner !== null) return at === 0 && !/^[a-z]/.test(s) ? inner.charAt(0).toUpperCase() + inner.slice(1) : inner;
        }
        if (name === 'label') { var lc = collapse(v); return HAS.call(exact, lc) && !HAS.call(kept, lc) ? exact[lc] : v; }
        if (name === 'date') { dated = true; return dateText(v); }
        if (name === 'size') { var sz = /^(\d[\d,]*(?:\.\d+)?)(.*)$/.exec(v), ln = sz && localNumber(sz[1]); return ln !== null && ln !== undefined ? ln + sz[2] : v; }
        return v;
      });
    }
    return null;
  }
  function tr(text) {
    if (!exact) return null;
    var s = collapse(text);
    if (!s) return null;
    fresh();
    return shown(s);
  }

  // ---- the walk
  // A text's context: the nearest data-i18n mark, and whether it reads as a command (inside a button
  // or a menu item). A state tag inside a button (a crawl row's "Complete") is a state, never a command.
  function context(node) {
    var el = node.parentNode;
    var ctx = null, action = false, state = false;
    for (; el && el.nodeType === 1; el = el.parentNode) {
      if (ctx === null && el.hasAttribute('data-i18n')) ctx = el.getAttribute('data-i18n');
      if (!action && (ctx === 'state' || (el.classList && el.classList.contains('ktag')))) state = true;
      var role = el.getAttribute('role');
      if (!state && (el.tagName === 'BUTTON' || role === 'button' || role === 'menuitem')) action = true;
    }
    return { ctx: ctx, action: action };
  }
  // again: the language changed, so a text translated before is looked up once more from its
  // remembered English source (otherwise what the walk wrote itself is left alone).
  function translateText(node, again) {
    var v = node.nodeValue;
    var mem = srcOf && srcOf.get(node);
    var src = v;
    if (mem && (v === mem.src || v === mem.out)) {
      if (!again) return;
      src = mem.src;
    }
    var s = collapse(src);
    if (!s) return;
    var t = null;
    if (hasCtx[s] === true) {
      var c = context(node);
      if (c.ctx && HAS.call(exact, s + '@' + c.ctx)) t = fixT(exact[s + '@' + c.ctx]);
      if (t === null && c.action && HAS.call(exact, s + '@action')) t = fixT(exact[s + '@action']);
    }
    if (t === null) t = shown(s);
    var out = src;
    if (t !== null && t !== undefined) {
      out = src === s ? t : /^\s*/.exec(src)[0] + t + /\s*$/.exec(src)[0];
    } else out = fix(src);
    if (out !== v) node.nodeValue = out;
    if (srcOf) srcOf.set(node, { src: src, out: out });
  }
  function translateAttrs(el, again) {
    if (!el.hasAttribute('title') && !el.hasAttribute('aria-label') && !el.hasAttribute('placeholder')) return;
    var mem = attrOf && (attrOf.get(el) || {});
    ATTRS.forEach(function (a) {
      var v = el.getAttribute(a);
      if (v === null) return;
      var src = v, m = mem && mem[a];
      if (m && v === m.out) {
        if (!again) return;
        src = m.src;
      }
      var c = collapse(src);
      var t = c ? shown(c) : null;
      var out = t !== null && t !== undefined ? t : fix(src);
      if (out !== v) el.setAttribute(a, out);
      if (mem) mem[a] = { src: src, out: out };
    });
    if (attrOf) attrOf.set(el, mem);
  }
  function walk(node, again) {
    if (!node || !exact) return;
    if (node.nodeType === 3) { translateText(node, again); return; }
    if (node.nodeType !== 1) return;
    // Marked translate="no": text of the crawled site or a name, shown as it is.
    if (node.getAttribute('translate') === 'no') return;
    // A drawing's own name (an svg's aria-label, "Live Crawl Map") is the interface's; what it draws is not read.
    if (SKIP[node.tagName]) { if (node.tagName === 'SVG' || node.tagName === 'svg') translateAttrs(node, again); return; }
    translateAttrs(node, again);
    for (var c = node.firstChild; c; c = c.nextSibling) walk(c, again);
  }
  function watch() {
    if (watcher || typeof MutationObserver === 'undefined') return;
    watcher = new MutationObserver(function (list) {
      fresh();
      list.forEach(function (m) {
        if (m.type === 'attributes' && /^svg$/i.test(m.target.tagName) && !inSkipped(m.target.parentNode || m.target)) { translateAttrs(m.target); return; }
        if (inSkipped(m.target)) return;
        if (m.type === 'characterData') walk(m.target);
        else if (m.type === 'attributes') translateAttrs(m.target);
        else for (var i = 0; i < m.addedNodes.length; i++) walk(m.addedNodes[i]);
      });
      // What the walk wrote queued records of its own: nothing else ran meanwhile, so they are dropped.
      watcher.takeRecords();
    });
    watcher.observe(document.documentElement, { subtree: true, childList: true, characterData: true, attributes: true, attributeFilter: ATTRS });
  }
  function inSkipped(node) {
    var el = node.nodeType === 1 ? node : node.parentElement;
    return !!(el && el.closest && el.closest('script, style, iframe, svg, [translate="no"]'));
  }

  function fetchJSON(url) {
    return fetch(url, { cache: 'no-cache' }).then(function (r) {
      if (!r.ok) throw new Error('could not read ' + url);
      return r.text();
    }).then(function (text) { return JSON.parse(text); });
  }
  function set(next) {
    if (!LANGS[next]) next = 'en';
    code = next;
    try { window.localStorage.setItem('vekra-lang', next); } catch (e) { /* choice lives for this page only */ }
    document.documentElement.setAttribute('lang', next);
    if (next === 'en') {
      if (watcher) { watcher.disconnect(); watcher = null; }
      exact = null; patterns = [];
      if (document.body && document.body.hasAttribute(MARK)) location.reload();
      return Promise.resolve();
    }
    return fetchJSON(BASE + next + '.json').then(function (table) {
      if (!table || typeof table !== 'object' || Array.isArray(table)) throw new Error('not a language table: ' + next);
      return fetchJSON(BASE + 'checks-' + next + '.json').then(function (checks) {
        if (checks && typeof checks === 'object' && !Array.isArray(checks)) Object.keys(checks).forEach(function (k) { table[k] = checks[k]; });
        return table;
      }, function () { return table; });
    }).then(function (table) {
      if (code !== next) return;
      build(table);
      fresh();
      // A page translated before into another language is walked again from its English source.
      var again = document.body.hasAttribute(MARK);
      document.body.setAttribute(MARK, '1');
      walk(document.body, again);
      walk(document.head && document.head.querySelector('title'), again);
      watch();
    });
  }

  if (typeof document !== 'undefined') {
    document.documentElement.setAttribute('lang', code);
    var boot = function () { if (code !== 'en') set(code).catch(function (e) { if (typeof console !== 'undefined') console.warn('language:', e && e.message ? e.message : e); }); };
    if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', boot);
    else boot();
  }

  return {
    LANGS: LANGS,
    SHIPPED: SHIPPED,
    get: function () { return code; },
    set: set,
    tr: tr,
    locale: locale,
    shipped: function () { return SHIPPED.map(function (c) { return [c, LANGS[c]]; }); },
    keep: keep,
    _build: build,
    _lookup: lookup,
  };
})();
K.provide('VekraLang', VekraLang);
