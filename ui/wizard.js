'use strict';
// The New Crawl wizard: one sheet (#wz) that sets a crawl up step by step
// (mode, start URL with the site read once before the crawl, scope and limits,
// speed and rendering, checks and data sources, review) and hands the crawl
// request to the queue, or starts it directly when the queue is not loaded.
// The whole sheet is rebuilt from one state object on every change; answers of
// the engine that arrive for another site, or after the sheet closed, are
// dropped. Secrets typed in the authentication box travel only in the input of
// the store command and are never written back into the page.

var VekraWizard = (function () {
  var OWN_MAX = 50;
  var STEP_TITLES = { kind: 'Crawl Mode', site: 'Start URL', list: 'URL List', scope: 'Scope and Limits', fetch: 'Speed and Rendering', checks: 'Checks and Data Sources', summary: 'Review' };
  var STEPS = { site: ['kind', 'site', 'scope', 'fetch', 'checks', 'summary'], list: ['kind', 'list', 'fetch', 'checks', 'summary'], import: ['kind'] };
  var LEVELS = { crawl: 'Crawl Only', audit: 'Site Audit', full: 'Full Audit' };
  // What each level is; the line under it says what it requests or adds for the site typed.
  var LEVEL_SAYS = { crawl: 'Crawls the URLs and runs the checks.', audit: 'Crawl, then Core Web Vitals from the Chrome UX Report and a draft Action Plan.',
    full: 'Site Audit, then a sample crawl of each competitor, rankings with AI Overviews, keyword gaps, backlinks and a draft analysis.' };
  var LABELS = {
    speed: ['Speed', 'Reduced automatically when the server slows down.'], max: ['URL Limit', 'Maximum URLs to crawl.'],
    depth: ['Crawl Depth Limit', 'Maximum crawl depth from the start URL.'], maxFolder: ['Max URLs per Folder', 'Per first folder, for example /products/.'],
    maxLen: ['Max URL Length', 'In characters. Longer URLs are not crawled.'], maxQuery: ['Max Query Parameters', 'URLs with more parameters are not crawled (faceted navigation).'],
    include: ['Include', 'URL patterns to crawl, one regex per line.'], exclude: ['Exclude', 'URL patterns to skip, one regex per line.'],
    rewrite: ['URL Rewriting', 'One rule per line: regex => replacement.'], test: ['Test a URL', 'Against the Include and Exclude patterns above.'],
    params: ['URL Parameters', 'Query strings (?param=value).'], nofollow: ['Follow Internal Nofollow', 'Crawl internal links with rel="nofollow".'],
    lower: ['Lowercase URLs', 'Treat /Page and /page as one URL.'], resources: ['Resources', 'Crawled in addition to HTML pages.'],
    order: ['Crawl Order', 'HTML pages first, then the resources they use.'], positions: ['Follow Links In', 'Links elsewhere are recorded, not followed. Body links are always followed.'],
    sitemaps: ['XML Sitemaps', 'Crawl URLs listed in XML Sitemaps.'], robots: ['robots.txt', ''],
    external: ['Check External Links', 'Requests each external URL once and reports 4xx, 5xx and no response.'],
    render: ['JavaScript Rendering', 'Rendered after the crawl and compared with the raw HTML.'],
    lighthouse: ['Lighthouse', 'Lab speed checks on one HTML page per page group. Requires Chrome and Node.js.'],
    chrome: ['Fetch With Chrome', 'For sites with bot protection. You solve any CAPTCHA yourself.'], agent: ['User Agent', 'Sent with every request.'],
    aiReview: ['AI Review', 'Requires Ollama. Results are shown apart from Must Fix and Review.'],
  };
  var FILES = { images: 'Images', css: 'CSS', js: 'JavaScript', pdf: 'PDFs' };
  var POSITIONS = { menu: 'Menu', footer: 'Footer', filters: 'Filters' };
  var ROBOTS = { respect: 'Respect', ignore: 'Ignore', draft: 'Use Draft' };
  var ORDER = { pages: 'Pages First', depth: 'By Depth' };
  var RENDERS = [['off', 'Off'], ['g3', '3 HTML Pages per Page Group'], ['g5', '5 HTML Pages per Page Group'], ['g10', '10 HTML Pages per Page Group'], ['all', 'All HTML Pages']];
  var CHROME_RENDERS = 'Fetch With Chrome renders every HTML page.';
  var CRAWL_ONLY_RENDERS = 'Crawl Only renders no page: choose Site Audit to render.';
  var CHROME_UA = 'Fetch With Chrome is on: Chrome sends this user agent with every request.';
  var BOT_AGENTS = ['googlebot', 'googlebot-desktop', 'bingbot', 'bingbot-mobile', 'applebot', 'duckduckbot', 'yandexbot', 'baiduspider', 'gptbot', 'oai-searchbot',
    'chatgpt-user', 'claudebot', 'claude-user', 'perplexitybot', 'perplexity-user', 'meta-externalagent', 'ccbot'];
  var PLAT = {
    shopify: { name: 'Shopify', text: 'Leaves out cart, checkout, account and data URLs, and sets the speed to 1 URL/s. Filter and sort URLs are still crawled and reported.', strict: true, rps: 1 },
    woocommerce: { name: 'WooCommerce', text: 'Leaves out add-to-cart, cart, checkout and account URLs, and WordPress\'s REST API, admin, feed and comment-reply URLs. Sort and filter URLs are still crawled and reported.', strict: true, rps: 0 },
    wordpress: { name: 'WordPress', text: 'Leaves out the REST API, admin, feed, embed and comment-reply URLs, and reads WordPress\'s own XML Sitemap when no other is named.', strict: false, rps: 0 },
  };
  var C_DEFAULTS = { include: '', exclude: '', depth: 0, skip: [], order: 'pages', nopos: [], sitemapsAdd: '', params: 'keep', nofollow: false, rewrite: '',
    lower: false, maxLen: 0, maxQuery: 0, maxFolder: 0, robots: 'respect', outside: false };
  var SETUP_FIELDS = ['aiReview', 'client', 'level', 'scope', 'sections', 'sample', 'sitemaps', 'reader', 'renderHow', 'speed', 'ownSite', 'agent', 'chrome', 'max',
    'subsMode', 'c', 'ua', 'external', 'lighthouse', 'start', 'comps'];
  var OWN_FIELDS = ['reader', 'renderHow', 'speed', 'ownSite', 'agent', 'chrome', 'max', 'c', 'ua', 'external', 'lighthouse', 'sitemaps', 'aiReview'];
  var PROFILE_FIELDS = ['c', 'agent', 'ua', 'speed', 'max', 'sitemaps', 'reader', 'chrome', 'renderHow', 'external', 'lighthouse', 'scope', 'sample', 'sections', 'level'];

  // The download pages the Get buttons open.
  var GET = { chrome: 'https://www.google.com/chrome/', node: 'https://nodejs.org/en/download', ollama: 'https://ollama.com/download' };
  var st = null;          // the state of the open sheet, null while closed
  var props = null;       // cached crawl settings of the engine {properties}
  var propsAt = 0;
  var propsBusy = null;
  var analysisTimer = null, secsTimer = null, deferTimer = null, connWatch = null;

  function esc(v) { return K.esc(v); }
  function nf(v) { return Number(v || 0).toLocaleString('en-US'); }
  function last(err) { var s = String(err && err.message ? err.message : err === undefined || err === null ? '' : err).trim().split('\n'); return s[s.length - 1]; }
  function clone(v) { return v === undefined ? undefined : JSON.parse(JSON.stringify(v)); }
  function lsJSON(k, d) { var v = K.lsJSON(k, d); return v && typeof v === 'object' ? v : d; }
  function key(host) { return String(host || '').trim().toLowerCase().replace(/^www\./, ''); }
  // The host of a parsed start URL as the engine names the site: a port other
  // than 80 or 443 is kept, so two servers on one host are two sites.
  function hostOf(p) { return p.host + (p.port && p.port !== '80' && p.port !== '443' ? ':' + p.port : ''); }
  function cap(s) { s = String(s || ''); return s.charAt(0).toUpperCase() + s.slice(1); }
  function wholeNum(v) { var x = Math.floor(Number(v)); return isFinite(x) && x > 0 ? x : 0; }
  function lines(text) { return String(text || '').split('\n').map(function (l) { return l.trim(); }).filter(Boolean); }
  function regexOk(p) { try { new RegExp(p); return true; } catch (e) { return false; } }
  function reEscape(s) { return String(s).replace(/[.*+?^${}()|[\]\\\/]/g, '\\$&'); }

  // ---- the start URL
  function parseStart(text) {
    var t = String(text === undefined || text === null ? '' : text).trim();
    if (!t || /\s/.test(t)) return null;
    var scheme = /^[A-Za-z][A-Za-z0-9+.\-]*:\/\//.test(t);
    var rest = scheme ? t.replace(/^[A-Za-z][A-Za-z0-9+.\-]*:\/\//, '') : t;
    var hostPart = rest.split(/[\/?#]/)[0];
    var local = /^(localhost|\[[0-9A-Fa-f:.]+\]|\d{1,3}(\.\d{1,3}){3})(:\d+)?$/i.test(hostPart) || /\.localhost(:\d+)?$/i.test(hostPart);
    var u;
    try { u = new URL(scheme ? t : (local ? 'http://' : 'https://') + t); } catch (e) { return null; }
    if (u.protocol !== 'http:' && u.protocol !== 'https:') return null;
    var h = u.hostname.toLowerCase();
    var named = /^(?:[a-z0-9-]+\.)+[a-z0-9-]*$/.test(h) && /^(?:[a-z0-9-]+\.)+[a-z0-9-]{2,}$/.test(h);
    if (!(h === 'localhost' || /\.localhost$/.test(h) || /^\[[0-9a-f:.]+\]$/.test(h) || /^\d{1,3}(\.\d{1,3}){3}$/.test(h) || named)) return null;
    var pq = u.pathname + u.search;
    return { url: u.href, host: h, port: u.port, path: pq, folder: u.pathname.replace(/[^\/]*$/, ''), local: local,
      exact: scheme || !!u.port || local || pq !== '/', scheme: u.protocol + '//' };
  }
  // The scheme, host and port of a parsed start URL (its scheme already ends in "//").
  function originOf(p) { try { return new URL(p.url).origin; } catch (e) { return p.scheme + p.host; } }
  function fullUrl(s) { return /^https?:\/\/[^\s\/]+\/\S*$/.test(String(s)); }

  // ---- settings and memory
  function renderSetting() {
    if (K.mod('VekraRendering') && VekraRendering.current) return VekraRendering.current();
    var v = K.ls('vekra-render', 'g5');
    if (v === '100') return 'g5';
    return v === 'off' || v === 'all' || /^g\d+$/.test(v) ? v : 'g5';
  }
  function chromeMissing() { return K.mod('VekraRendering') && VekraRendering.chrome ? VekraRendering.chrome() === false : false; }
  function appDefaults(s) {
    var r = renderSetting();
    if (r === 'off') s.reader = 'html';
    else { s.reader = 'render'; s.renderHow = r === '100' ? 'g5' : r; }
    s.external = K.ls('vekra-external', 'on') !== 'off';
    s.lighthouse = K.ls('vekra-lighthouse', 'on') !== 'off';
    var acc = K.mod('VekraAccess') ? VekraAccess : null;
    s.agent = acc && acc.agent ? acc.agent() : 'vekrabot';
    s.ua = acc && acc.custom ? acc.custom() : '';
    s.chrome = acc && acc.chromeOn ? acc.chromeOn() : false;
    var d = lsJSON('vekra-setup-defaults', {});
    for (var k in d) {
      if (!Object.prototype.hasOwnProperty.call(d, k)) continue;
      if (k === 'c') s.c = fillC(Object.assign({}, s.c || {}, d.c || {}));
      else s[k] = clone(d[k]);
    }
    if (s.reader === 'render') s.answered.js = true;
    return s;
  }
  function fillC(c) {
    c = c && typeof c === 'object' ? c : {};
    var out = {};
    for (var k in C_DEFAULTS) out[k] = c[k] === undefined || c[k] === null ? clone(C_DEFAULTS[k]) : c[k];
    if (out.robots === 'live') out.robots = 'respect';
    return out;
  }
  function fresh(options) {
    var s = { kind: 'site', level: 'audit', host: '', start: '', info: null, subs: null, picked: [], subsMode: 'main', client: '', newClient: '',
      scope: 'all', sections: '', sample: 2, sitemaps: true, list: '', paste: '', listTitle: null, seeds: '', seedsPaste: '', seedsTitle: null, log: '',
      reader: 'html', renderHow: 'g5', speed: 3, ownSite: false, agent: 'vekrabot', ua: '', chrome: false, max: 0, external: true, lighthouse: true,
      aiReview: false, dfs: 0, dfsCap: 0, off: [], c: fillC({}), answered: {}, seen: [], dirty: false, autoNote: '', recalled: '', recalledFrom: false,
      platChoice: '', platPrev: null, conn: null, tools: null, acc: null, acc2: {}, accOpen: false, profile: '', allSet: false, step: 'kind',
      given: {}, listFirst: null, propTyped: false };
    appDefaults(s);
    for (var k in options || {}) if (Object.prototype.hasOwnProperty.call(options, k) && k !== 'render' && k !== 'access' && k !== 'useProfile' && k !== 'rps') s[k] = clone(options[k]);
    if (options && options.rps !== undefined) s.speed = Number(options.rps) || s.speed;
    if (s.c) s.c = fillC(s.c);
    return s;
  }
  function setupOfKey(site) { return lsJSON('vekra-setup:' + key(site), null); }
  function saveSetup(site, fields) {
    var k = 'vekra-setup:' + key(site);
    var cur = lsJSON(k, {}) || {};
    for (var f in fields || {}) {
      if (!Object.prototype.hasOwnProperty.call(fields, f)) continue;
      if (f === 'c') cur.c = Object.assign({}, cur.c || {}, fields.c || {});
      else cur[f] = fields[f];
    }
    K.lsSet(k, JSON.stringify(cur));
    return cur;
  }
  function resetSetup(site) {
    var k = 'vekra-setup:' + key(site);
    var cur = lsJSON(k, null);
    if (cur) {
      OWN_FIELDS.forEach(function (f) { delete cur[f]; });
      if (Object.keys(cur).length) K.lsSet(k, JSON.stringify(cur)); else K.lsDel(k);
    }
    var ok = 'vekra-crawlopts:' + key(site);
    var opts = lsJSON(ok, null);
    if (opts) {
      ['rps', 'max', 'render', 'external', 'lighthouse', 'agent', 'ua', 'chrome'].forEach(function (f) { delete opts[f]; });
      if (opts.scope) { delete opts.scope.include; delete opts.scope.exclude; delete opts.scope.maxDepth; }
      K.lsSet(ok, JSON.stringify(opts));
    }
  }
  function propertyOf(site) {
    var k = key(site);
    var list = App.sites || [];
    for (var i = 0; i < list.length; i++) if (list[i] && key(list[i].host) === k) return list[i];
    return null;
  }
  function crawlsOf(site) {
    var p = propertyOf(site);
    return p && Array.isArray(p.crawls) ? p.crawls.slice().sort(function (a, b) { return (b.started_at || 0) - (a.started_at || 0); }) : [];
  }
  function latestDone(site) { return crawlsOf(site).filter(function (c) { return c.state !== 'running' && c.state !== 'saving'; })[0] || null; }
  function latestCrawlKind(site) { return crawlsOf(site).filter(function (c) { return c.kind !== 'import' && c.state !== 'running'; })[0] || null; }
  function portfolioOf(site) {
    if (K.mod('VekraOrg') && VekraOrg.orgOf) { var o = VekraOrg.orgOf(key(site)); return o ? String(o.id || o) : ''; }
    return '';
  }
  function portfolios() {
    if (K.mod('VekraOrg') && VekraOrg.list) { try { return VekraOrg.list() || []; } catch (e) { return []; } }
    return [];
  }
  // The mapping of a property's engine settings onto wizard fields.
  function fromFile(p) {
    p = p || {};
    var w = {}, c = {};
    if (p.rps !== undefined) w.speed = Number(p.rps) || 3;
    if (p.own_site !== undefined) w.ownSite = !!p.own_site;
    if (p.max_urls !== undefined) w.max = wholeNum(p.max_urls);
    if (Number(p.sample) > 0) { w.scope = 'sample'; w.sample = Number(p.sample); }
    else if (Array.isArray(p.sections) && p.sections.length) { w.scope = 'sections'; w.sections = p.sections.join(', '); }
    else if (p.sample !== undefined || p.sections !== undefined) w.scope = 'all';
    if (p.render !== undefined) {
      var r = String(p.render);
      if (r === 'off' || r === '0' || r === '') w.reader = 'html';
      else { w.reader = 'render'; w.renderHow = r === '100' ? 'g5' : r; }
    }
    if (p.agent !== undefined) w.agent = String(p.agent);
    if (p.user_agent !== undefined) w.ua = String(p.user_agent);
    [['chrome', 'chrome'], ['from_sitemaps', 'sitemaps'], ['external', 'external'], ['lighthouse', 'lighthouse'], ['ai_review', 'aiReview']].forEach(function (m) {
      if (p[m[0]] !== undefined) w[m[1]] = !!p[m[0]];
    });
    if (Array.isArray(p.include) && p.include.length) c.include = p.include.join('\n');
    if (p.max_depth !== undefined) c.depth = wholeNum(p.max_depth);
    if (p.drop_params !== undefined) c.params = p.drop_params ? 'drop' : 'keep';
    if (p.follow_nofollow !== undefined) c.nofollow = !!p.follow_nofollow;
    if (p.lowercase !== undefined) c.lower = !!p.lowercase;
    if (p.max_url_length !== undefined) c.maxLen = wholeNum(p.max_url_length);
    if (p.max_query !== undefined) c.maxQuery = wholeNum(p.max_query);
    if (p.max_per_folder !== undefined) c.maxFolder = wholeNum(p.max_per_folder);
    if (p.robots !== undefined) c.robots = p.robots === 'live' ? 'respect' : String(p.robots);
    return { w: w, c: c, platform: p.platform || null };
  }
  function propsSet(o) {
    if (o && typeof o === 'object') { props = o.properties ? o : { properties: o }; propsAt = Date.now(); }
    return props;
  }
  // The cached crawl settings, read once when they never were.
  function cachedProps() { return propsAt ? Promise.resolve(props) : primeProps(); }
  function primeProps() {
    if (propsBusy) return propsBusy;
    propsBusy = engine.store('crawlsettings', 'get', '', '').then(function (a) { propsSet(a); return props; }, function (err) { settingsDamaged(err); return props; })
      .then(function (p) { propsBusy = null; return p; });
    return propsBusy;
  }
  // A crawl-settings file that cannot be read refuses every crawl (one with the wrong
  // exclusions would be worse): said once, when it is first read, with both ways out;
  // again whenever asked (again: a refusal of a crawl offers it).
  var damagedSaid = false;
  function settingsDamaged(err, again) {
    var line = K.lastLine(err);
    var at = line.indexOf('crawl-settings.json cannot be read');
    if ((damagedSaid && !again) || at < 0) return;
    var why = line.slice(at);
    damagedSaid = true;
    var m = /\. Mend (.+?), or move it aside/.exec(why);
    var file = m ? m[1] : '';
    var d = K.dialog({ title: 'The crawl settings cannot be read', wide: true,
      body: '<p class="wz-dmg">' + K.esc(why) + '</p><p>Until then every crawl is refused, so that none runs without the URLs it must leave out.</p>',
      actions: (file ? '<button type="button" class="btn" data-wzdmg="show">Show in Finder</button>' : '') +
        '<button type="button" class="btn" data-wzdmg="aside">Move It Aside and Use the Defaults</button><button type="button" class="btn go" data-kclose>Close</button>' });
    d.el.addEventListener('click', function (ev) {
      var b = ev.target.closest && ev.target.closest('[data-wzdmg]');
      if (!b) return;
      if (b.getAttribute('data-wzdmg') === 'show') { if (engine.reveal) engine.reveal(file).catch(function () { /* nothing to show */ }); return; }
      d.close();
      engine.store('crawlsettings', 'aside', '', '').then(function (a) {
        propsSet(a);
        K.toast('The damaged file was moved aside: crawls use the defaults now.', 8000, null, 'ok');
      }, function (e) { K.toast(K.lastLine(e), 10000, null, 'bad'); });
    });
  }
  function propEntry(site) {
    var map = (props && props.properties) || {};
    var k = key(site);
    return map[k] || map['www.' + k] || null;
  }
  // The platform profile applied to the property, as the engine records it ({name: the profile key, applied: the day}).
  function appliedPlatform(site) { var p = propEntry(site); return p && p.platform && p.platform.name ? p.platform : null; }
  // The name a recorded profile is shown by: the engine records the profile's key.
  function platName(rec) { var k = String(rec && rec.name || ''); var known = PLAT[k] || PLAT[k.toLowerCase()]; return known ? known.name : k; }
  function setupOf(site) {
    if (!propsAt && !propsBusy) primeProps();
    var out = { speed: 3, max: 0 };
    var d = lsJSON('vekra-setup-defaults', {});
    var lastOpts = lsJSON('vekra-crawlopts:' + key(site), {});
    var file = fromFile(propEntry(site) || {});
    var mem = setupOfKey(site) || {};
    var c = { include: '', exclude: '', depth: 0 };
    Object.assign(out, d);
    if (lastOpts.rps !== undefined) out.speed = Number(lastOpts.rps) || 3;
    if (lastOpts.max !== undefined) out.max = wholeNum(lastOpts.max);
    Object.assign(c, d.c || {});
    var ls = lastOpts.scope || {};
    if (ls.include) c.include = [].concat(ls.include).join('\n');
    if (ls.exclude) c.exclude = [].concat(ls.exclude).join('\n');
    if (ls.maxDepth) c.depth = wholeNum(ls.maxDepth);
    Object.assign(out, file.w);
    Object.assign(c, file.c);
    for (var k in mem) if (k !== 'c') out[k] = mem[k];
    Object.assign(c, mem.c || {});
    out.c = c;
    out.own = OWN_FIELDS.some(function (f) { return mem[f] !== undefined; });
    var ff = {};
    for (var w in file.w) if (mem[w] === undefined) ff[w] = file.w[w];
    out.fromFile = ff;
    return out;
  }

  // ---- profiles
  function profiles() { var v = K.lsJSON('vekra-profiles', []); return Array.isArray(v) ? v.filter(function (p) { return p && p.name; }) : []; }
  function putProfiles(list) { K.lsSet('vekra-profiles', JSON.stringify(list)); }
  function renameProfile(oldName, newName) {
    var list = profiles();
    var low = String(newName).toLowerCase();
    if (list.some(function (p) { return p.name.toLowerCase() === low && p.name !== oldName; })) return false;
    list.forEach(function (p) { if (p.name === oldName) p.name = newName; });
    putProfiles(list);
    return true;
  }
  function deleteProfile(name) { putProfiles(profiles().filter(function (p) { return p.name !== name; })); }
  function profileSay(p) {
    var v = (p && p.v) || {};
    var out = [LEVELS[v.level] || LEVELS.audit, scopeName(v), (v.speed || 3) + ' URL/s'];
    if (v.chrome) out.push('Fetch With Chrome'); else if (v.reader === 'render') out.push('JavaScript Rendering');
    return out.join(' · ');
  }
  function scopeName(v) {
    return v.scope === 'sample' ? 'Sample per Page Group: ' + (v.sample || 1) + ' URLs each' : v.scope === 'sections' ? 'Specific Folders: ' + (v.sections || '') : 'Full Site';
  }
  var CAT_MAP = { indexability: ['Indexability', 'Redirects', 'Sitemaps', 'International'], links: ['Links'], content: ['Content', 'Images'], accessibility: ['Accessibility'],
    performance: ['Performance'], security: ['Security'], structured: ['Structured Data'], ai: ['AI Search'], data: ['Search Traffic', 'Log Files'],
    'Structured data': ['Structured Data'], 'AI search': ['AI Search'], 'Log files': ['Log Files'], Hreflang: ['International'], 'Search Console': ['Search Traffic'],
    'Visitor Experience': ['Visitor Behavior'] };
  function categories() {
    if (K.mod('VekraNeeds') && VekraNeeds.categories) { try { var c = VekraNeeds.categories(); if (Array.isArray(c) && c.length) return c; } catch (e) { /* fall back */ } }
    return ['Indexability', 'Redirects', 'Sitemaps', 'International', 'Links', 'Content', 'Images', 'Accessibility', 'Performance', 'Security', 'Structured Data',
      'AI Search', 'Search Traffic', 'Log Files', 'Visitor Behavior', 'Local SEO'];
  }
  function mapCats(list) {
    var cur = categories(), out = [];
    (list || []).forEach(function (n) {
      (CAT_MAP[n] || [n]).forEach(function (m) { if (cur.indexOf(m) >= 0 && out.indexOf(m) < 0) out.push(m); });
    });
    return out;
  }
  function applyProfile(name) {
    var p = profiles().filter(function (x) { return x.name === name; })[0];
    if (!p || !st) return;
    if (!st.profileKept) {
      st.profileKept = { v: {}, off: st.off.slice() };
      PROFILE_FIELDS.forEach(function (f) { st.profileKept.v[f] = clone(st[f]); });
    }
    PROFILE_FIELDS.forEach(function (f) { if (p.v && p.v[f] !== undefined) st[f] = clone(p.v[f]); });
    st.c = fillC(st.c);
    st.off = mapCats(p.off || []);
    st.profile = p.name;
  }
  function unapplyProfile() {
    if (!st || !st.profileKept) { if (st) st.profile = ''; return; }
    PROFILE_FIELDS.forEach(function (f) { st[f] = clone(st.profileKept.v[f]); });
    st.off = st.profileKept.off.slice();
    st.profile = '';
  }
  function saveProfile(name) {
    var list = profiles().filter(function (p) { return p.name.toLowerCase() !== String(name).toLowerCase(); });
    var v = {};
    PROFILE_FIELDS.forEach(function (f) { v[f] = clone(st[f]); });
    list.push({ name: name, v: v, off: st.off.slice() });
    putProfiles(list);
    st.profile = name;
  }

  // ---- derived facts
  function spider() { return st.kind === 'site'; }
  function full() { return spider() && st.level === 'full'; }
  // Crawl Only requests the site's URLs and nothing else: no rendering (unless
  // Chrome is how the pages are fetched), no Lighthouse, no external links.
  function only() { return spider() && st.level === 'crawl'; }
  function renders() { return st.chrome || full() || (st.reader === 'render' && !only()); }
  function lighthouseOn() { return full() || (!!st.lighthouse && !only()); }
  function externalOn() { return full() || (!!st.external && !only()); }
  function steps() { return STEPS[st.kind] || STEPS.site; }
  function siteOf() { var p = parseStart(st.start || st.host); return p ? key(hostOf(p)) : key(st.host); }
  function parsed() { return parseStart(st.start || st.host); }
  function ollamaReady() { var o = st.tools && st.tools.ollama; return !!(o && o.running && o.reader); }
  function aiOn() { return !!st.aiReview && (!st.tools || ollamaReady()); }
  function dfsKey() { var c = st.conn || {}; var k = c.keys || {}; return !!(k.dataforseo || c.dataforseo); }
  function speedNeedsLook() { return Number(st.speed) > OWN_MAX || (Number(st.speed) > 3 && !st.ownSite); }

  // The test tag of one URL against the Include and Exclude patterns.
  function testUrl(url, include, exclude) {
    if (!String(url || '').trim()) return null;
    var u = String(url).trim();
    function hit(p) { try { return new RegExp(p).test(u); } catch (e) { return false; } }
    var ex = lines(exclude);
    for (var i = 0; i < ex.length; i++) if (hit(ex[i])) return { text: 'Excluded by ' + ex[i], tone: 'warn' };
    var inc = lines(include);
    if (inc.length && !inc.some(hit)) return { text: 'Matches no Include pattern', tone: 'warn' };
    return { text: 'Crawled', tone: 'ok' };
  }
  function sameSite(h, start) { h = String(h).toLowerCase(); start = String(start).toLowerCase(); return h === start || h.replace(/^www\./, '') === start.replace(/^www\./, ''); }
  // Whether one rewrite rule moves a host onto the start host.
  function ruleMoves(rule, host, startHost) {
    var i = String(rule).indexOf('=>');
    if (i < 0) return false;
    var pat = rule.slice(0, i).trim(), rep = rule.slice(i + 2).trim();
    try {
      var out = ('https://' + host + '/x').replace(new RegExp(pat), rep);
      return sameSite(new URL(out).hostname, startHost);
    } catch (e) { return false; }
  }
  function moved(host, c, startHost) { return lines(c.rewrite).some(function (r) { return ruleMoves(r, host, startHost); }); }
  function otherSiteOf(c, startHost) {
    var list = lines(c.sitemapsAdd);
    for (var i = 0; i < list.length; i++) {
      var h;
      try { h = new URL(list[i]).hostname; } catch (e) { continue; }
      if (!sameSite(h, startHost) && !moved(h, c, startHost)) return h;
    }
    return '';
  }
  // Pasted URL statistics.
  function pasteStats(text, site) {
    var seen = {}, dup = 0, hosts = {}, order = [];
    String(text || '').split('\n').forEach(function (l) {
      var m = /https?:\/\/[^\s]+/.exec(l);
      if (!m) return;
      var u = m[0];
      if (seen[u]) { dup++; return; }
      seen[u] = 1;
      var h;
      try { h = new URL(u).host.toLowerCase().replace(/^www\./, '').replace(/:(80|443)$/, ''); } catch (e) { h = ''; }
      if (!(h in hosts)) { hosts[h] = 0; order.push(h); }
      hosts[h]++;
    });
    var urls = Object.keys(seen).length;
    var byHost = order.map(function (h) { return [h, hosts[h]]; }).sort(function (a, b) { return b[1] - a[1]; });
    var k = key(site);
    var outside = k ? urls - (hosts[k] || 0) : 0;
    var line = K.count(urls, 'URL') + ' on ' + K.count(byHost.length, 'host') + (dup ? ', ' + K.count(dup, 'duplicate') : '') +
      (k && outside > 0 ? '. ' + K.count(outside, 'URL') + ' outside ' + k + ' left out.' : '.');
    return { urls: urls, dup: dup, hosts: byHost, line: line, onSite: k ? hosts[k] || 0 : urls };
  }
  // Folders of the Specific Folders text.
  function folders(text) {
    return String(text || '').split(/[\s,]+/).filter(Boolean).map(function (f) {
      if (f.charAt(0) !== '/') f = '/' + f;
      if (!/\.[A-Za-z0-9]{2,5}$/.test(f) && f.slice(-1) !== '/') f += '/';
      return f;
    });
  }

  // ---- reasons and validation
  function reason(step) {
    var p = parsed();
    if (step === 'site') {
      if (!p) return 'Type a Start URL to continue';
      if (!st.recalledFrom && !st.skipped && (!st.info || st.info.for !== siteOf() || (!st.info.pick && st.info.loading))) return 'Reading ' + siteOf() + ': Continue is available after its first response';
      if (st.client === '+' && !String(st.newClient).trim()) return 'Name the new portfolio, or choose one';
    }
    if (step === 'list') {
      if (st.client === '+' && !String(st.newClient).trim()) return 'Name the new portfolio, or choose one';
      if (!st.list && !pasteStats(st.paste).urls) return 'Choose a file of URLs, or paste URLs';
      if (st.list && st.listTitle === null) return 'Choose whether the first line is a header';
      if (!parseStart(st.host)) return 'Type the property, for example example.com';
    }
    if (step === 'scope') {
      if (st.scope === 'sections' && !folders(st.sections).length) return 'List at least one folder, for example /blog/';
      if (st.seeds && st.seedsTitle === null) return 'Choose whether the seed list has a header';
    }
    if (step === 'fetch') {
      if (Number(st.speed) > OWN_MAX) return 'The highest speed is 50 URL/s';
      if (Number(st.speed) > 3 && !st.ownSite) return 'Confirm the site is yours to crawl above 3 URL/s, or lower the speed';
    }
    return '';
  }
  // The first failure of a step: {msg, field} ({silent} refuses without a message).
  function check(step) {
    var p = parsed();
    if (step === 'site') {
      if (!p) return { msg: 'Type a domain or a URL, for example https://example.com/', field: 'wz-start' };
      if (!st.recalledFrom && !st.skipped && (!st.info || st.info.for !== siteOf() || (!st.info.pick && st.info.loading))) return { silent: true };
      if (st.client === '+' && !String(st.newClient).trim()) return { msg: 'Name the new portfolio, or choose one', field: 'wz-newclient' };
    }
    if (step === 'list') {
      if (st.client === '+' && !String(st.newClient).trim()) return { msg: 'Name the new portfolio, or choose one', field: 'wz-newclient' };
      if (!st.list && !pasteStats(st.paste).urls) return { msg: 'Choose a file of URLs, or paste URLs', field: 'wz-paste' };
      if (st.list && st.listTitle === null) return { msg: 'Choose whether the first line is a header' };
      if (!parseStart(st.host)) return { msg: 'Type the property, for example example.com', field: 'wz-prop' };
    }
    if (step === 'scope') {
      var c = st.c;
      if (spider() && p) {
        var other = otherSiteOf(c, p.host);
        if (other) return { msg: 'This XML Sitemap lists the pages of ' + other + ', another site: none of them is crawled unless URL Rewriting moves them onto this site.', field: 'wz-sitemapsAdd', all: true };
      }
      if (st.scope === 'sections' && !folders(st.sections).length) return { msg: 'List at least one folder, for example /blog/', field: 'wz-sections' };
      if (spider()) {
        var bad = lines(c.sitemapsAdd).filter(function (l) { return !fullUrl(l); })[0];
        if (bad) return { msg: 'Type each sitemap as a full URL, for example https://example.com/sitemap.xml', field: 'wz-sitemapsAdd', all: true };
      }
      if (st.seeds && st.seedsTitle === null) return { msg: 'Choose whether the seed list has a header' };
      var boxes = [['include', c.include], ['exclude', c.exclude], ['rewrite', c.rewrite]];
      for (var i = 0; i < boxes.length; i++) {
        var ls = lines(boxes[i][1]);
        for (var j = 0; j < ls.length; j++) {
          var pat = boxes[i][0] === 'rewrite' ? ls[j].split('=>')[0].trim() : ls[j];
          if (!regexOk(pat)) return { msg: 'Invalid regex: ' + ls[j], field: 'wz-' + boxes[i][0], all: true };
        }
      }
    }
    if (step === 'fetch') {
      if (Number(st.speed) > OWN_MAX) return { msg: 'The highest speed is 50 URL/s', field: 'wz-speed', all: true };
      if (Number(st.speed) > 3 && !st.ownSite) return { msg: 'Confirm the site is yours to crawl above 3 URL/s, or lower the speed', field: 'wz-own', all: true };
    }
    return null;
  }
  var pendingMsg = null;
  function refuse(step, f) {
    st.step = step;
    if (f.all) st.allSet = true;
    pendingMsg = f.silent ? null : f;
    draw();
  }
  function showMsg(f) {
    var root = document.getElementById('wz');
    if (!root) return;
    var old = root.querySelectorAll('.wz-fmsg');
    for (var i = 0; i < old.length; i++) old[i].remove();
    var errLine = document.getElementById('wz-err');
    if (errLine) errLine.textContent = '';
    var el = f.field ? document.getElementById(f.field) : null;
    if (!el) { if (errLine) errLine.textContent = f.msg; return; }
    var row = el.closest('.wz-row') || el.parentNode;
    var p = document.createElement('p');
    p.className = 'wz-fmsg'; p.setAttribute('role', 'alert'); p.textContent = f.msg;
    row.parentNode.insertBefore(p, row.nextSibling);
    el.focus();
    if (row.scrollIntoView) row.scrollIntoView({ block: 'nearest' });
  }

  // ---- the option object and the start fields
  function renderValue() {
    if (st.chrome || full()) return 'all';
    if (only()) return 'off';
    if (st.reader === 'render') return st.renderHow === '100' ? 'g5' : st.renderHow || 'all';
    return 'off';
  }
  function startOf() {
    var p = parsed();
    if (!p) return null;
    if (spider() && !p.exact && st.info && st.info.for === siteOf() && st.info.pick) {
      var q = parseStart(String(st.info.pick.url || st.info.pick));
      if (q) return q;
    }
    return p;
  }
  function speedOf() {
    var x = Number(st.speed);
    if (!isFinite(x) || x === 0) x = 3;
    return Math.min(Math.max(x, 0.1), st.ownSite ? OWN_MAX : 3);
  }
  function formOf(p) {
    var h = p.host;
    var www = /^www\./.test(h);
    var name = h.replace(/^www\./, '') + (p.port ? ':' + p.port : '') + (p.path !== '/' ? p.path : '');
    return { scheme: p.scheme, sub: www ? 'www.' : '', subname: '', name: name, rps: String(speedOf()), max: st.max ? String(st.max) : '',
      kind: st.kind === 'list' ? 'all' : st.scope, sections: st.scope === 'sections' ? st.sections : '', scope: String(st.scope === 'sample' ? Math.max(1, wholeNum(st.sample) || 1) : 5) };
  }
  function optsOf(extraInclude) {
    var p = startOf();
    var c = st.c;
    var sp = spider();
    var scope = {
      include: lines(c.include).concat(extraInclude ? [extraInclude] : []), exclude: lines(c.exclude), maxDepth: wholeNum(c.depth), skip: (c.skip || []).slice(),
      order: c.order === 'depth' ? 'depth' : 'pages', nopos: (c.nopos || []).slice(), sitemaps: sp ? lines(c.sitemapsAdd).filter(function (l) { return /^https?:\/\//.test(l); }) : [],
      dropParams: c.params === 'drop', followNofollow: !!c.nofollow, rewrite: lines(c.rewrite).filter(function (l) { return l.indexOf('=>') >= 0; }), lower: !!c.lower,
      maxUrlLength: wholeNum(c.maxLen), maxQuery: wholeNum(c.maxQuery), maxPerFolder: wholeNum(c.maxFolder),
      robotsDraft: sp && c.robots === 'draft', ignoreRobots: sp && c.robots === 'ignore', ownSite: Number(st.speed) > 3 && !!st.ownSite,
    };
    var agent = st.agent || 'vekrabot';
    return {
      url: p ? p.url : '', rps: speedOf(), max: wholeNum(st.max),
      sample: st.kind !== 'list' && st.scope === 'sample' ? Math.max(1, wholeNum(st.sample) || 1) : 0,
      sections: st.kind !== 'list' && st.scope === 'sections' ? folders(st.sections) : [],
      render: renderValue(), aiReview: aiOn(), dataforseo: st.dfs > 0 && dfsKey() ? Number(st.dfs) : 0,
      external: externalOn(), lighthouse: lighthouseOn(), agent: agent, ua: agent === 'custom' ? String(st.ua || '').trim() : '',
      chrome: !!st.chrome, fromSitemaps: sp && !!st.sitemaps,
      seeds: sp ? st.seeds || '' : '', seedsTitle: sp && !!st.seeds && st.seedsTitle === true,
      onlyList: st.kind === 'list' ? st.list || '' : '', listTitle: st.kind === 'list' && !!st.list && st.listTitle === true,
      scope: scope, log: st.log || '', skipGroups: st.off.slice(),
    };
  }
  function folderInclude(p) {
    if (!spider() || !p || p.folder === '/' || st.c.outside) return '';
    return '^https?://[^/]+' + reEscape(p.folder);
  }

  // ---- the analysis
  function stopSecs() { if (secsTimer) { clearInterval(secsTimer); secsTimer = null; } }
  function analyse() {
    var s = st;
    if (!s) return;
    var p = parsed();
    if (!p) return;
    var site = siteOf();
    if (site !== s.recalled) {
      s.recalled = site;
      if (!s.answered.client) s.client = portfolioOf(site);
      var had = restore(site, true);
      s.offer = had ? { for: site, choice: 'keep' } : null;
      if (!had && propertyOf(site)) s.level = 'crawl';
      s.start = s.start || site;
      if (s.profile) applyProfile(s.profile);
      prefill(false);
    }
    var target = p.exact ? p.url : site;
    s.info = { for: site, loading: true, at: Date.now() };
    stopSecs();
    secsTimer = setInterval(function () {
      var el = document.getElementById('wz-secs');
      if (!st || st !== s || !s.info || !s.info.loading) { stopSecs(); return; }
      if (el) el.textContent = String(Math.floor((Date.now() - s.info.at) / 1000));
    }, 1000);
    redraw(['site']);
    engine.variants(target).then(function (a) {
      if (st !== s || siteOf() !== site || !s.info || s.info.for !== site || !s.info.loading) return;
      s.info.pick = a && a.pick; s.info.variants = (a && a.variants) || [];
      redraw(['site']);
    }, function () { /* the step waits for siteinfo */ });
    engine.siteinfo(target).then(function (a) { return a || {}; }, function (err) { return { error: last(err) }; }).then(function (a) {
      if (st !== s || siteOf() !== site) return;
      a.for = site;
      s.info = a;
      stopSecs();
      autoChoose(a);
      redraw(['site', 'scope', 'fetch', 'checks', 'summary']);
    });
    if (engine.subdomains && !s.subs && !p.local) {
      s.subs = { for: site, loading: true };
      engine.subdomains(key(p.host)).then(function (a) { return a || {}; }, function (err) { return { error: last(err) }; }).then(function (a) {
        if (st !== s || siteOf() !== site) return;
        a.for = site;
        s.subs = a;
        redraw(['site']);
      });
    }
  }
  function analyseSoon() {
    clearTimeout(analysisTimer);
    analysisTimer = setTimeout(function () { analysisTimer = null; if (st && parsed()) analyse(); }, 700);
  }
  function vendor(a) { var n = a && a.protection && a.protection.names; return n && n.length ? n[0] : 'Bot protection'; }
  function blocked(a) {
    if (a && a.protection && a.protection.blocked) return true;
    var lc = latestCrawlKind(siteOf());
    return !!(lc && lc.state === 'blocked');
  }
  function autoChoose(a) {
    if (!a || a.error && !a.pick) return;
    var notes = [];
    if (!st.answered.js && a.javascript === 'needed' && st.reader !== 'render') {
      st.reader = 'render'; st.renderHow = 'all';
      notes.push('JavaScript rendering enabled: the content appears only after JavaScript runs');
    }
    if (!st.answered.prot) {
      var found = a.protection && a.protection.names && a.protection.names.length;
      if (blocked(a)) {
        if (!st.chrome || Number(st.speed) !== 1) notes.push(vendor(a) + ' blocked VekraBot: Fetch With Chrome enabled at 1 URL/s');
        st.chrome = true; st.speed = 1;
      } else if ((found || /shopify/i.test(String(a.platform || ''))) && Number(st.speed) > 1) {
        st.speed = 1;
        notes.push(found ? vendor(a) + ' detected: speed set to 1 URL/s' : 'Shopify detected: speed set to 1 URL/s');
      }
    }
    if (notes.length) st.autoNote = notes.join('. ');
  }
  function platKey() {
    var a = st.info;
    if (!a || a.for !== siteOf() || !Array.isArray(a.platforms)) return '';
    for (var i = 0; i < a.platforms.length; i++) { var k = a.platforms[i] && a.platforms[i].key; if (PLAT[k]) return k; }
    return '';
  }
  function platAsked() {
    var k = platKey();
    if (!k || appliedPlatform(siteOf())) return '';
    if (st.answered.plat) return k;
    return K.ls('vekra-platform-no:' + siteOf()) === k ? '' : k;
  }
  function platDate(day) {
    var m = /^(\d{4})-(\d{2})-(\d{2})$/.exec(String(day || ''));
    if (!m) return String(day || '');
    var d = new Date(Number(m[1]), Number(m[2]) - 1, Number(m[3]), 12);
    try { return d.toLocaleDateString('en-US', { month: 'long', day: 'numeric', year: 'numeric' }); } catch (e) { return String(day); }
  }
  function platPreview(k, strict) {
    var want = k + (strict ? ':strict' : '');
    if (st.platPrev && st.platPrev.for === want) return;
    var s = st;
    s.platPrev = { for: want, loading: true };
    engine.store('crawlsettings', 'put', '', { property: siteOf(), profile: k, strict: !!strict, preview: true }).then(function (a) {
      if (st !== s || !s.platPrev || s.platPrev.for !== want) return;
      s.platPrev = { for: want, profile: (a && a.profile) || {} };
      redraw(['site']);
    }, function () { if (st === s && s.platPrev && s.platPrev.for === want) s.platPrev = null; });
  }

  // ---- remembered setup and prefill
  // Takes the remembered setup of a site into the state. keepTyped keeps the
  // start URL the user typed: the remembered one serves only a reopen.
  function restore(site, keepTyped) {
    var mem = setupOfKey(site);
    if (!mem) return false;
    var typed = st.start;
    SETUP_FIELDS.forEach(function (f) { if (mem[f] !== undefined) st[f] = clone(mem[f]); });
    if (keepTyped || (mem.start !== undefined && !parseStart(mem.start))) st.start = typed;
    if (mem.client === undefined) st.client = portfolioOf(site);
    st.off = mapCats(mem.off || []);
    st.picked = Array.isArray(mem.picked) ? mem.picked.slice() : [];
    if (!mem.level) st.level = 'crawl';
    if (st.scope === 'subs') st.scope = 'all';
    st.c = fillC(st.c);
    st.answered.js = st.answered.prot = st.answered.sitemaps = true;
    st.memory = mem;
    return true;
  }
  function lastOptions(site) {
    var o = lsJSON('vekra-crawlopts:' + key(site), null);
    if (!o) return;
    if (o.rps !== undefined) st.speed = Number(o.rps) || 3;
    if (o.max !== undefined) st.max = wholeNum(o.max);
    if (o.render !== undefined) {
      if (o.render === 'off') st.reader = 'html';
      else { st.reader = 'render'; st.renderHow = o.render === '100' ? 'g5' : o.render; }
    }
    ['external', 'lighthouse', 'agent', 'chrome', 'ua'].forEach(function (f) { if (o[f] !== undefined) st[f] = o[f]; });
    var sc = o.scope || {};
    if (sc.include) st.c.include = [].concat(sc.include).join('\n');
    if (sc.exclude) st.c.exclude = [].concat(sc.exclude).join('\n');
    if (sc.maxDepth) st.c.depth = wholeNum(sc.maxDepth);
  }
  function prefill(onOpen) {
    var s = st, site = siteOf();
    if (s.given.useProfile) return;
    var wait = propsAt ? Promise.resolve(props) : primeProps();
    wait.then(function () {
      if (st !== s || siteOf() !== site) return;
      if (onOpen && s.dirty) return;
      var p = propEntry(site);
      if (!p) return;
      var f = fromFile(p);
      var mem = s.memory || {};
      var given = s.given;
      var took = [];
      for (var w in f.w) {
        if (mem[w] !== undefined || given[w] !== undefined) continue;
        if (w === 'speed' && given.rps !== undefined) continue;
        if ((w === 'reader' || w === 'renderHow') && given.render !== undefined) continue;
        if ((w === 'sample' || w === 'sections' || w === 'scope') && (mem.scope !== undefined || given.scope !== undefined)) continue;
        s[w] = f.w[w]; took.push(w);
      }
      for (var cf in f.c) { if ((mem.c || {})[cf] !== undefined) continue; s.c[cf] = f.c[cf]; took.push('c.' + cf); }
      if (took.indexOf('reader') >= 0) s.answered.js = true;
      s.took = took;
      if (took.length) redraw(['site', 'scope', 'fetch', 'checks', 'summary']);
    });
  }
  function record() {
    var out = {};
    SETUP_FIELDS.forEach(function (f) { if (st[f] !== undefined) out[f] = clone(st[f]); });
    out.off = st.off.slice();
    out.picked = st.picked.slice();
    return out;
  }

  // ---- opening and closing
  function open(options) {
    options = options || {};
    if (deferTimer) { clearTimeout(deferTimer); deferTimer = null; }
    clearTimeout(analysisTimer); stopSecs();
    var s = fresh(options);
    drawnStep = null;
    s.given = {};
    ['chrome', 'speed', 'level', 'agent', 'reader', 'scope', 'sample', 'client', 'render', 'rps', 'useProfile'].forEach(function (k) { if (options[k] !== undefined) s.given[k] = options[k]; });
    st = s;
    if (options.access || options.at === 'access') s.accOpen = true;
    if (s.host) {
      var p = parseStart(s.start || s.host);
      if (p) s.host = hostOf(p);
      if (!s.start) s.start = s.host;
      var site = key(s.host);
      s.recalled = site;
      if (options.client === undefined) s.client = portfolioOf(site);
      var had = restore(site);
      var prop = propertyOf(site);
      if (!had && prop) { lastOptions(site); s.level = 'crawl'; }
      var typed = parseStart(s.start);
      if (!s.start || s.start === s.host || (typed && key(hostOf(typed)) === site && !typed.exact)) {
        var withStart = crawlsOf(site).filter(function (c) { return c.kind !== 'import' && c.start; })[0];
        if (withStart && (!had || !s.start || s.start === s.host)) s.start = withStart.start;
      }
      ['chrome', 'level', 'agent', 'reader', 'scope', 'sample'].forEach(function (k) { if (options[k] !== undefined) s[k] = clone(options[k]); });
      if (options.speed !== undefined) s.speed = Number(options.speed);
      if (options.rps !== undefined) s.speed = Number(options.rps);
      if (options.client !== undefined) s.answered.client = true;
      if (options.chrome !== undefined || options.speed !== undefined || options.rps !== undefined) s.answered.prot = true;
      if (options.render) { s.reader = 'render'; s.renderHow = String(options.render); s.answered.js = true; }
      s.recalledFrom = had || !!prop;
      if (s.recalledFrom) { s.seen = steps().slice(); s.step = 'summary'; } else s.step = 'site';
    }
    if (options.useProfile) applyProfile(options.useProfile);
    var el = document.getElementById('wz');
    if (el) el.hidden = false;
    drawnStep = null;
    draw();
    if (el) K.modal.open(el, { close: askClose, focus: '.wz-stage .wz-choice.on' });
    if (s.host && parsed()) analyse();
    readConnections(s);
    if (s.host) prefill(true);
  }
  function close() {
    var el = document.getElementById('wz');
    if (el) { el.hidden = true; el.innerHTML = ''; }
    st = null;
    drawnStep = null;
    clearTimeout(analysisTimer); analysisTimer = null; stopSecs();
    if (connWatch) { clearInterval(connWatch); connWatch = null; }
  }
  function askClose() {
    if (!st) return;
    if (!st.dirty) { close(); return; }
    var d = K.dialog({ title: 'Discard This Crawl\'s Settings?', body: '<p>What you changed in New Crawl is not kept.</p>',
      actions: '<button type="button" class="btn" data-kclose>Keep Editing</button><button type="button" class="btn danger" data-wzdiscard>Discard</button>' });
    d.el.id = 'wzdiscard';
    d.el.querySelector('[data-wzdiscard]').addEventListener('click', function () { d.close(); close(); });
  }
  function readConnections(s) {
    engine.connections('status', '', siteOf() || '', '').then(function (a) { return a || {}; }, function () { return {}; }).then(function (a) {
      if (st !== s) return;
      s.conn = a;
      redraw(['checks', 'summary']);
      if (s.tools) return;
      engine.tools('status').then(function (t) { return t || {}; }, function () { return {}; }).then(function (t) {
        if (st !== s) return;
        s.tools = t;
        redraw(['checks', 'summary']);
      });
    });
  }
  function openConnections(service) {
    if (!K.mod('VekraConnections') || !VekraConnections.open) return;
    VekraConnections.open({ back: 'New Crawl', host: siteOf(), service: service });
    var s = st;
    if (connWatch) clearInterval(connWatch);
    connWatch = setInterval(function () {
      var cm = document.getElementById('cm');
      if (cm && !cm.hidden && cm.classList.contains('on') !== false) return;
      clearInterval(connWatch); connWatch = null;
      if (st === s) readConnections(s);
    }, 500);
  }

  // ---- drawing
  function redraw(stepsConcerned) {
    if (!st) return;
    if (stepsConcerned && stepsConcerned.indexOf(st.step) < 0) return;
    var a = document.activeElement;
    var wz = document.getElementById('wz');
    if (a && wz && wz.contains(a) && a.id !== 'wz-start' && /^(INPUT|TEXTAREA)$/.test(a.tagName) && a.type !== 'checkbox' && a.type !== 'radio') {
      if (!a.__wzDefer) {
        a.__wzDefer = true;
        a.addEventListener('blur', function onBlur() {
          a.removeEventListener('blur', onBlur);
          a.__wzDefer = false;
          clearTimeout(deferTimer);
          deferTimer = setTimeout(function () {
            var n = document.activeElement;
            if (n && wz.contains(n) && /^(INPUT|TEXTAREA)$/.test(n.tagName) && n.type !== 'checkbox') { redraw(); return; }
            draw();
          }, 50);
        });
      }
      return;
    }
    draw();
  }
  // The explanation behind each option label (the kit draws nothing for a key without an entry).
  var INFO = { speed: 'csSpeed', max: 'csMax', depth: 'csDepth', maxFolder: 'csMaxFolder', maxLen: 'csMaxLen', maxQuery: 'csMaxQuery', include: 'csInclude', exclude: 'csExclude',
    rewrite: 'csRewrite', test: 'csTest', params: 'csParams', nofollow: 'csNofollow', lower: 'csLower', resources: 'csResources', order: 'csOrder', positions: 'linkpos',
    sitemaps: 'csSitemaps', robots: 'csRobots', external: 'external', lighthouse: 'lighthouse', render: 'render', chrome: 'csChrome', agent: 'csAgent', aiReview: 'aireview' };
  var INFO_BY_LABEL = {};
  Object.keys(INFO).forEach(function (k) { INFO_BY_LABEL[LABELS[k][0]] = INFO[k]; });
  // One option: its label with the explanation button, its line and what goes under the line (markup), its control.
  function row(label, html, line, id, under) {
    var info = INFO_BY_LABEL[label] && K.info ? K.info(INFO_BY_LABEL[label]) : '';
    return '<div class="wz-row"><div class="wz-l"><label' + (id ? ' for="' + esc(id) + '"' : '') + '>' + esc(label) + '</label>' + info + (line ? '<small>' + esc(line) + '</small>' : '') + (under || '') +
      '</div><div class="wz-c">' + html + '</div></div>';
  }
  function opt(v, label, cur) { return '<option value="' + esc(v) + '"' + (String(v) === String(cur) ? ' selected' : '') + '>' + esc(label) + '</option>'; }
  function choice(group, v, title, line, cur, extra, more) {
    return '<button type="button" class="wz-choice' + (cur === v ? ' on' : '') + '" data-w="' + esc(group) + ':' + esc(v) + '" aria-pressed="' + (cur === v) + '"><b>' + esc(title) + '</b>' +
      (extra ? ' <span class="ktag ok">' + esc(extra) + '</span>' : '') + '<span>' + esc(line) + '</span>' + (more ? '<span class="wz-lv">' + esc(more) + '</span>' : '') + '</button>';
  }
  function sw(id, on, label, dis, title) {
    return '<label class="wz-sw"' + (title ? ' title="' + esc(title) + '"' : '') + '><input type="checkbox" id="' + esc(id) + '"' + (on ? ' checked' : '') + (dis ? ' disabled' : '') + '> ' + esc(label) + '</label>';
  }
  function portfolioRow() {
    var list = portfolios();
    var inOne = !!portfolioOf(siteOf());
    var sel = '<select id="wz-client">' + opt('', 'No Portfolio', st.client) + list.map(function (p) { return opt(p.id, p.path || p.name || p.id, st.client); }).join('') + opt('+', 'New Portfolio…', st.client) + '</select>';
    var out = row('Portfolio', sel, inOne ? 'Portfolio of this property' : 'The company this property belongs to', 'wz-client');
    if (st.client === '+') out += row('Portfolio Name', '<input type="text" id="wz-newclient" placeholder="Portfolio name" value="' + esc(st.newClient) + '">', '', 'wz-newclient');
    return out;
  }
  function stepKind() {
    return '<h2>Crawl Mode</h2><div class="wz-three">' +
      choice('kind', 'site', 'Spider', 'Follows internal links and, if enabled, XML Sitemaps.', st.kind, 'Recommended') +
      choice('kind', 'list', 'List', 'Crawls only the URLs you paste or upload.', st.kind) +
      choice('kind', 'import', 'Import a Crawl', 'Screaming Frog, Sitebulb, SiteOne Crawler or any CSV export with a URL column.', st.kind) + '</div>';
  }
  function mark(tone) { return '<i class="wz-m ' + tone + '">' + (tone === 'ok' ? '✓' : tone === 'warn' ? '!' : tone === 'bad' ? '✕' : '·') + '</i>'; }
  function question(id, title, line, answers, cur) {
    return '<div class="wz-q" data-q="' + id + '"><b>' + esc(title) + '</b><p>' + esc(line) + '</p><div class="wz-qa">' + answers.map(function (a) {
      return '<button type="button" class="btn' + (cur === a[0] ? ' on' : '') + '" data-w="q:' + id + ':' + esc(a[0]) + '" aria-pressed="' + (cur === a[0]) + '">' + esc(a[1]) +
        (a[2] ? ' <span class="ktag ok">Recommended</span>' : '') + '</button>';
    }).join('') + '</div></div>';
  }
  function stepSite() {
    var p = parsed();
    var h = '<h2>Start URL</h2>' + row('Start URL', '<input type="text" id="wz-start" placeholder="https://example.com/" spellcheck="false" autocomplete="off" value="' + esc(st.start) + '">', '', 'wz-start');
    if (!p) return h + '<p class="wz-hint">Domain or full URL. Vekra requests the homepage, robots.txt and XML Sitemaps once before the crawl.</p>' + portfolioRow();
    var site = siteOf();
    var a = st.info && st.info.for === site ? st.info : null;
    if (a && a.loading) {
      var pick = a.pick ? String(a.pick.url || a.pick) : '';
      h += '<div class="wz-box"><h3>Reading ' + esc(site) + ' <span id="wz-secs">' + Math.floor((Date.now() - a.at) / 1000) + '</span> s</h3>' +
        '<div class="wz-ar">' + (pick ? mark('ok') + ' Protocol and Host: ' + esc(pick) : '<span class="kspin"></span> Protocol and Host: Reading…') + '</div>' +
        '<div class="wz-ar"><span class="kspin"></span> Homepage and Bot Protection</div><div class="wz-ar"><span class="kspin"></span> robots.txt and XML Sitemaps</div>' +
        (pick ? '<p>Continue is available. Results that arrive later appear on the next steps.</p>' : '') + '</div>';
      return h + portfolioRow();
    }
    if (a && (a.error && !a.pick || !a.pick) && !st.skipped) {
      var why = a.error && a.error !== 'None' ? a.error : ((a.variants || [])[0] || {}).error || 'No response';
      h += '<div class="wz-box bad" id="wz-fail"><h3>Reading ' + esc(site) + ' Failed</h3><p>' + esc(why) + '. The crawl may still work: the site may only respond to a browser or from your network.</p>' +
        '<button type="button" class="btn" data-w="retry">Try Again</button> <button type="button" class="btn" data-w="skip">Skip Analysis</button></div>';
      return h + portfolioRow();
    }
    if (!a) return h + portfolioRow();
    var rows = [];
    var exact = p.exact ? p.url : String(a.pick.url || a.pick);
    var redirects = !p.exact && (a.variants || []).some(function (v) { return v && v.location; });
    rows.push(['Start URL', 'ok', exact + (redirects ? ' (other versions redirect here)' : '')]);
    var pk = platKey();
    if (a.platform) {
      var ap = appliedPlatform(site);
      var ps = ap ? ' · ' + platName(ap) + ' settings applied ' + platDate(ap.applied) : '';
      rows.push(['Platform', 'none', String(a.platform) + ps, pk && !ap && !platAsked() ? '<a href="#" data-w="platshow">Show ' + esc(PLAT[pk].name) + ' Settings</a>' : '']);
    }
    rows.push(['Content', a.javascript === 'needed' ? 'warn' : 'ok', a.javascript === 'needed' ? 'Appears only after JavaScript runs (' + nf(a.words) + ' words in raw HTML)'
      : a.javascript === 'framework' ? 'In raw HTML; built with a JavaScript framework' : 'In raw HTML; JavaScript rendering not required']);
    var pr = a.protection || {};
    var names = pr.names || [];
    rows.push(['Bot Protection', names.length || pr.blocked ? 'warn' : 'ok', names.length || pr.blocked ? (names.join(', ') || 'Detected') + (pr.blocked ? ': VekraBot blocked' : ': VekraBot allowed') : 'None detected']);
    var files = (a.sitemaps || []).length;
    rows.push(['XML Sitemaps', files && Number(a.sitemap_urls) ? 'ok' : 'warn', files ? K.count(files, 'file') + ' listing ' + nf(a.sitemap_urls) + (a.sitemap_capped ? '+' : '') + (Number(a.sitemap_urls) === 1 && !a.sitemap_capped ? ' URL' : ' URLs') : 'None found']);
    var langs = a.languages || [];
    if (langs.length > 1) rows.push(['Languages', 'none', langs.slice(0, 8).join(', ') + (langs.length > 8 ? ' and ' + (langs.length - 8) + ' more' : '') + ' (hreflang)']);
    if (!p.local) {
      var sb = st.subs && st.subs.for === site ? st.subs : null;
      var others = sb && !sb.loading && !sb.error ? (sb.sites || []).filter(function (x) { return key(x.host) !== site; }) : [];
      rows.push(['Subdomains', 'none', !sb || sb.loading ? 'Looking up…' : sb.error ? 'Lookup failed' : others.length ? others.length + ' / ' + nf(sb.names || others.length) + (others.length === 1 ? ' subdomain returns HTML pages' : ' subdomains return HTML pages') : 'No subdomain returns HTML pages']);
    }
    var lc = latestCrawlKind(site);
    if (lc) rows.push(['Latest Crawl', lc.state === 'blocked' ? 'warn' : 'none', K.day(lc.started_at) + ' · ' + nf(lc.urls) + ' URLs' + (lc.state && lc.state !== 'done' ? ' · ' + lc.state : '')]);
    h += '<div class="wz-box" id="wz-analysis"><h3>Pre-Crawl Analysis</h3>' + rows.map(function (r) {
      return '<div class="wz-ar">' + mark(r[1]) + ' <b>' + esc(r[0]) + '</b> ' + esc(r[2]) + (r[3] ? ' ' + r[3] : '') + '</div>';
    }).join('') + '</div>';
    if (st.offer && st.offer.for === site) {
      var was = latestDone(site);
      h += question('mem', 'Use the Settings of the Earlier Crawl of ' + site + '?', 'Vekra kept how ' + site + (was ? ' was crawled on ' + K.day(was.started_at) : ' was crawled last') +
        ': scope, limits, speed and checks. The crawl starts at the Start URL typed above either way.', [['keep', 'Use Those Settings', 1], ['fresh', 'Start From the Defaults']], st.offer.choice);
    }
    if (Number(a.sitemap_urls)) {
      h += question('sitemaps', 'Include XML Sitemap URLs?', lc ? 'The latest crawl reached ' + nf(lc.urls) + ' URLs. The XML Sitemaps list ' + nf(a.sitemap_urls) + ' URLs.'
        : 'The XML Sitemaps list ' + nf(a.sitemap_urls) + ' URLs. Internal links alone may not reach them all.', [['on', 'Crawl XML Sitemap URLs', 1], ['off', 'Internal Links Only']], st.sitemaps ? 'on' : 'off');
    }
    if (a.javascript === 'needed') h += question('js', 'Enable JavaScript Rendering?', 'The homepage shows its content only after JavaScript runs.', [['render', 'JavaScript Rendering', 1], ['html', 'HTML Only']], st.reader);
    else if (a.javascript === 'framework') h += question('js', 'Enable JavaScript Rendering?', 'JavaScript framework detected. The HTML contains the content; some elements may only render client-side.', [['html', 'HTML Only', 1], ['render', 'JavaScript Rendering']], st.reader);
    var curProt = st.chrome ? 'chrome' : Number(st.speed) === 1 ? 'slow' : Number(st.speed) === 3 ? 'three' : '';
    if (blocked(a)) {
      h += question('prot', vendor(a) + ' blocked VekraBot. Choose an access method.', 'You solve any CAPTCHA in a Chrome window. Nothing is bypassed.',
        [['chrome', 'Fetch With Chrome', 1], ['slow', '1 URL/s as VekraBot'], ['allow', 'Allowlist Header (Your Site)']], curProt);
    } else if (names.length) {
      h += question('prot', vendor(a) + ' is in front of this site. Choose a speed.', 'It may start blocking the crawl partway through.', [['slow', '1 URL/s', 1], ['three', '3 URL/s'], ['chrome', 'Fetch With Chrome']], curProt);
    }
    var pa = platAsked();
    if (pa) {
      var pl = PLAT[pa];
      var ans = [['apply', 'Apply ' + pl.name + ' Settings', 1]];
      if (pl.strict) ans.push(['strict', 'Apply and Leave Out Filter and Sort URLs']);
      ans.push(['no', 'Not Now']);
      h += question('plat', 'Detected: ' + pl.name + '. Apply Its Settings?', pl.text, ans, st.platChoice);
      h += '<details class="wz-what"' + (st.platOpen ? ' open' : '') + ' data-w="platopen"><summary>What This Changes</summary>' + platWhat(pa) + '</details>';
    }
    if (!p.local) {
      var sub = st.subs && st.subs.for === site && !st.subs.loading && !st.subs.error ? st.subs : null;
      var list = sub ? (sub.sites || []).filter(function (x) { return key(x.host) !== site; }) : [];
      if (list.length) {
        var shortN = list.slice(0, 5).map(function (x) { return String(x.host).replace(new RegExp('\\.' + reEscape(site) + '$'), ''); });
        h += question('subs', 'Crawl Subdomains Too?', shortN.join(', ') + (list.length > 5 ? ' and ' + (list.length - 5) + ' more' : '') + ': each one is its own crawl, one after the other.',
          [['main', 'Only ' + (startOf() || p).host, 1], ['choose', 'Choose Subdomains']], st.subsMode);
        if (st.subsMode === 'choose') {
          var all = list.length === st.picked.length;
          h += '<div class="wz-subs"><p>' + st.picked.length + ' / ' + list.length + ' chosen <a href="#" data-w="suball">' + (all ? 'Select None' : 'Select All') + '</a></p>' +
            list.map(function (x) { return '<label class="wz-sub"><input type="checkbox" data-sub="' + esc(x.host) + '"' + (st.picked.indexOf(x.host) >= 0 ? ' checked' : '') + '> ' + esc(x.host) + ' <small>' + esc(x.status || '') + '</small></label>'; }).join('') +
            ((sub.others || []).length ? '<p>' + (sub.others || []).length + ' more: APIs, staging, admin or no response</p>' : '') + '</div>';
        }
      }
    }
    return h + portfolioRow();
  }
  function platWhat(k) {
    var strict = st.platChoice === 'strict';
    if (st.platOpen) platPreview(k, strict);
    var pv = st.platPrev && st.platPrev.for === k + (strict ? ':strict' : '') ? st.platPrev : null;
    var h = '';
    if (!pv || pv.loading) h = '<p>Reading…</p>';
    else {
      var pr = pv.profile || {};
      if ((pr.exclude || []).length) h += '<p><b>URL patterns left out</b></p><pre>' + esc((pr.exclude || []).join('\n')) + '</pre>';
      if ((pr.sitemap_fallbacks || []).length) h += '<p><b>XML Sitemaps tried when robots.txt names none</b></p><pre>' + esc(pr.sitemap_fallbacks.join('\n')) + '</pre>';
      if (Array.isArray(pr.rps) && pr.rps[1]) h += '<p>Speed: ' + esc(pr.rps[1]) + ' URL/s at most</p>';
      h += '<p>You can change or remove them in Settings › Crawl for this property.</p>';
    }
    if (k === 'shopify' && !((st.acc && st.acc.headers) || []).some(function (n) { return String(n).toLowerCase() === 'signature-agent'; })) {
      h += '<p class="wz-note">Shopify limits unsigned crawlers most strictly. Create a crawler access signature in the store\'s Shopify admin (Online Store › Preferences › Crawler access) and paste it in Authentication and Headers. <a href="#" data-w="sigopen">Add Shopify Signature Headers</a></p>';
    }
    return h;
  }
  function stepList() {
    var h = '<h2>URL List</h2>';
    var name = st.list ? String(st.list).split(/[\\\/]/).pop() : '';
    h += row('List File', '<button type="button" class="btn" data-w="listfile">' + (st.list ? 'Change…' : 'Choose…') + '</button>' + (st.list ? ' <a href="#" data-w="listrm">Remove</a>' : ''),
      name || 'A TXT or CSV file, one URL per line');
    if (st.list) {
      var first = st.listFirst === null ? 'Reading…' : st.listFirst || 'Empty';
      h += '<div class="wz-q"><b>Does the First Line Contain a Header?</b><p>First line: ' + esc(first) + '</p><div class="wz-qa">' +
        '<button type="button" class="btn' + (st.listTitle === true ? ' on' : '') + '" data-w="listtitle:yes">Yes, Skip Header</button>' +
        '<button type="button" class="btn' + (st.listTitle === false ? ' on' : '') + '" data-w="listtitle:no">No, the First Line Is a URL</button></div></div>';
    } else {
      h += row('Or Paste URLs', '<textarea id="wz-paste" rows="10" class="mono" placeholder="https://example.com/page" spellcheck="false">' + esc(st.paste) + '</textarea><p class="wz-stat" id="wz-pstat">' +
        esc(st.paste.trim() ? pasteStats(st.paste, st.host).line : '') + '</p>', 'One per line. One URL runs a single-URL audit.', 'wz-paste');
    }
    h += row('Property', '<input type="text" id="wz-prop" placeholder="example.com" value="' + esc(st.host) + '">', 'The host the URLs belong to. URLs on other hosts are left out.', 'wz-prop');
    return h + portfolioRow();
  }
  function numField(id, v) { return '<input type="number" id="wz-' + id + '" min="0" step="1" placeholder="No limit" value="' + (Number(v) > 0 ? esc(v) : '') + '">'; }
  function profileRow() {
    var ld = latestDone(siteOf());
    var list = profiles();
    var sel = '<select id="wz-profile">' + opt('', ld ? 'Latest crawl (' + K.day(ld.started_at) + ')' : 'Default', st.profile) +
      list.map(function (p) { return opt('p:' + p.name, p.name, st.profile ? 'p:' + st.profile : ''); }).join('') + opt('save', 'Save as Profile…', '') + (list.length ? opt('del', 'Delete a Profile…', '') : '') + '</select>';
    var h = row('Profile', sel, 'A saved configuration, reusable on any site', 'wz-profile');
    if (st.profSave) h += row('Profile Name', '<input type="text" id="wz-profname" placeholder="E-commerce, faceted"> <button type="button" class="btn" data-w="profsave">Save</button>', '', 'wz-profname');
    if (st.profDel) h += '<div class="wz-row">' + list.map(function (p) { return '<button type="button" class="btn danger" data-w="profdel:' + esc(p.name) + '">Delete ' + esc(p.name) + '</button>'; }).join(' ') + '</div>';
    return h;
  }
  function settingsSource() {
    var s = siteOf();
    var own = setupOf(s).own;
    return own ? s + '\'s own crawl settings, used by its Re-Crawl and its scheduled crawls. A change here is saved as its own when the crawl starts.'
      : 'The defaults for every property, from Settings › Crawl. A change here is saved as ' + s + '\'s own when the crawl starts.';
  }
  function stepScope() {
    var p = parsed();
    var site = siteOf();
    var c = st.c;
    var h = '<h2>Scope and Limits</h2>' + profileRow();
    var lv = levelLines(site);
    h += '<div class="wz-row"><div class="wz-l"><label>Level</label></div><div class="wz-c wz-three">' +
      choice('level', 'crawl', LEVELS.crawl, LEVEL_SAYS.crawl, st.level, '', lv.crawl) +
      choice('level', 'audit', LEVELS.audit, LEVEL_SAYS.audit, st.level, 'Recommended', lv.audit) +
      choice('level', 'full', LEVELS.full, LEVEL_SAYS.full, st.level, '', lv.full) + '</div></div>';
    if (full()) {
      h += '<p class="wz-note">Full Audit turns on JavaScript Rendering of every HTML page, Lighthouse and Check External Links for this crawl.</p>' +
        '<div class="wz-box" id="wz-comps"><h3>' + esc('Competitors of ' + site) + '</h3><div id="wz-picker"></div></div>';
    }
    var le = st.info && st.info.for === site ? st.info.links_elsewhere : null;
    if (le && le.host && p && !moved(le.host, c, p.host)) {
      var missing = (le.sitemaps || []).filter(function (u) { return lines(c.sitemapsAdd).indexOf(u) < 0; });
      h += '<div class="wz-box" id="wz-live"><h3>Links to the Live Site</h3><p><b>' + esc(le.host) + '</b></p><p>Its home page has ' + nf(le.links) + ' links to ' + esc(le.host) + ' and ' + nf(le.own) +
        ' to itself: likely the live site. Rewriting those links onto this site crawls the same pages here.' + (missing.length ? ' The live site\'s XML Sitemap lists the pages no link reaches.' : '') + '</p>' +
        '<button type="button" class="btn" data-w="liverule">' + (missing.length ? 'Rewrite and Add the Sitemap' : 'Add the Rule') + '</button></div>';
    }
    var ex = estimateFor();
    var modeLine = st.scope === 'sample' ? 'The most linked URLs of each page group, ' + (wholeNum(st.sample) || 1) + ' URLs each' + (ex && ex.pages ? ': a few of the about ' + nf(ex.pages) + ' HTML pages' : '')
      : st.scope === 'sections' ? 'Only the folders named below' : 'Every URL reachable from the start URL' + (ex && ex.pages ? ': about ' + nf(ex.pages) + ' HTML pages, ' + nf(ex.urls) + ' URLs in all' : '');
    h += row('Mode', K.seg([['all', 'Full Site'], ['sample', 'Sample per Page Group'], ['sections', 'Specific Folders']], st.scope, 'wzscope'), modeLine);
    if (st.scope === 'sections') h += row('Folders', '<input type="text" id="wz-sections" placeholder="/blog/, /products/" value="' + esc(st.sections) + '">', 'Separated by commas', 'wz-sections');
    if (st.scope === 'sample') h += row('URLs per Page Group', '<input type="number" id="wz-sample" min="1" step="1" value="' + esc(st.sample) + '">', '', 'wz-sample');
    if (p && p.folder !== '/') h += row('Crawl Outside Start Folder', sw('wz-outside', c.outside, 'Crawl Outside Start Folder'), c.outside ? 'Follows links out of ' + p.folder : 'Only URLs under ' + p.folder);
    var sname = st.seeds ? String(st.seeds).split(/[\\\/]/).pop() : '';
    h += row('Seed URLs', '<button type="button" class="btn" data-w="seedfile">' + (st.seeds ? 'Change…' : 'Choose…') + '</button>' + (st.seeds ? ' <a href="#" data-w="seedrm">Remove</a>' : ''), sname || 'Additional start URLs, from a TXT or CSV file');
    if (st.seeds) {
      h += '<div class="wz-q"><b>Does the First Line Contain a Header?</b><div class="wz-qa"><button type="button" class="btn' + (st.seedsTitle === true ? ' on' : '') + '" data-w="seedtitle:yes">Yes, Skip Header</button>' +
        '<button type="button" class="btn' + (st.seedsTitle === false ? ' on' : '') + '" data-w="seedtitle:no">No, the First Line Is a URL</button></div></div>';
    } else h += row('Or Paste Seed URLs', '<textarea id="wz-seedsPaste" rows="2" placeholder="https://example.com/orphan-page">' + esc(st.seedsPaste) + '</textarea>', 'One per line', 'wz-seedsPaste');
    var rules = [];
    if (lines(c.include).length) rules.push('Include'); if (lines(c.exclude).length) rules.push('Exclude'); if (lines(c.rewrite).length) rules.push('URL Rewriting');
    var kinds = Object.keys(FILES).filter(function (k) { return (c.skip || []).indexOf(k) < 0; }).map(function (k) { return FILES[k]; });
    if (spider()) h += estimateBox();
    h += '<div class="wz-box" id="wz-cs"><h3>Crawl Settings of ' + esc(site) + '</h3><p>' + esc(settingsSource()) + '</p><div class="wz-chips">' +
      chipOf('URL Limit', st.max ? nf(st.max) : 'No limit') + chipOf('Crawl Depth Limit', c.depth ? nf(c.depth) : 'No limit') + chipOf('Resources', kinds.join(', ') || 'None') +
      chipOf('XML Sitemaps', st.sitemaps ? 'On' : 'Off') + chipOf('robots.txt', ROBOTS[c.robots]) + chipOf('URL Rules', rules.join(', ') || 'None') + '</div>' +
      '<button type="button" class="btn" data-w="allset">' + (st.allSet ? 'Hide Settings' : 'Show All Settings') + '</button></div>';
    if (st.allSet) {
      var ti = testUrl(st.testUrl, c.include, c.exclude);
      h += '<div class="wz-box"><h3>What Gets Crawled</h3>' + row(LABELS.sitemaps[0], sw('wz-sitemaps', st.sitemaps, 'Crawl URLs listed in XML Sitemaps'), LABELS.sitemaps[1]) +
        row('Add XML Sitemaps', '<textarea id="wz-sitemapsAdd" rows="2" placeholder="https://example.com/sitemap-products.xml">' + esc(c.sitemapsAdd) + '</textarea>', addedLine(), 'wz-sitemapsAdd') +
        sitemapFiles() + addedStatus(p) +
        row(LABELS.resources[0], Object.keys(FILES).map(function (k) { return '<label><input type="checkbox" data-skip="' + k + '"' + ((c.skip || []).indexOf(k) < 0 ? ' checked' : '') + '> ' + FILES[k] + '</label>'; }).join(' '), resourcesLine()) +
        row(LABELS.order[0], K.seg([['pages', ORDER.pages], ['depth', ORDER.depth]], c.order, 'wzorder'), orderLine(c.order)) +
        row(LABELS.positions[0], Object.keys(POSITIONS).map(function (k) { return '<label><input type="checkbox" data-nopos="' + k + '"' + ((c.nopos || []).indexOf(k) < 0 ? ' checked' : '') + '> ' + POSITIONS[k] + '</label>'; }).join(' '), LABELS.positions[1]) +
        row(LABELS.robots[0], K.seg([['respect', ROBOTS.respect], ['ignore', ROBOTS.ignore], ['draft', ROBOTS.draft]], c.robots, 'wzrobots'), robotsLine(c.robots)) +
        (c.robots === 'draft' && st.robotsDraft === false ? '<p class="wz-note">No draft saved for this property: the crawl respects the live file. Write one in robots.txt tester.</p>' : '') + '</div>';
      h += '<div class="wz-box"><h3>Limits</h3><p>Empty means no limit.</p>' + row(LABELS.max[0], numField('max', st.max), LABELS.max[1], 'wz-max') + row(LABELS.depth[0], numField('depth', c.depth), LABELS.depth[1], 'wz-depth') +
        row(LABELS.maxFolder[0], numField('maxFolder', c.maxFolder), LABELS.maxFolder[1], 'wz-maxFolder') + row(LABELS.maxLen[0], numField('maxLen', c.maxLen), LABELS.maxLen[1], 'wz-maxLen') +
        row(LABELS.maxQuery[0], numField('maxQuery', c.maxQuery), LABELS.maxQuery[1], 'wz-maxQuery') + '</div>';
      h += '<div class="wz-box"><h3>URL Rules</h3>' + row(LABELS.include[0], '<textarea id="wz-include" rows="2" placeholder="/blog/">' + esc(c.include) + '</textarea>', LABELS.include[1], 'wz-include') +
        row(LABELS.exclude[0], '<textarea id="wz-exclude" rows="2" placeholder="/tag/">' + esc(c.exclude) + '</textarea>', LABELS.exclude[1], 'wz-exclude') +
        row(LABELS.rewrite[0], '<textarea id="wz-rewrite" rows="2" placeholder="[?&amp;]utm_[a-z]+=[^&amp;]* =>">' + esc(c.rewrite) + '</textarea>', LABELS.rewrite[1], 'wz-rewrite') +
        row(LABELS.test[0], '<input type="text" id="wz-test" placeholder="https://example.com/blog/post" value="' + esc(st.testUrl || '') + '"> <span id="wz-testtag">' + (ti ? K.tag(ti.text, ti.tone) : '') + '</span>', LABELS.test[1], 'wz-test') +
        row(LABELS.params[0], K.seg([['keep', 'Crawl'], ['drop', 'Ignore']], c.params, 'wzparams'), LABELS.params[1]) +
        row(LABELS.nofollow[0], sw('wz-nofollow', c.nofollow, LABELS.nofollow[0]), LABELS.nofollow[1]) + row(LABELS.lower[0], sw('wz-lower', c.lower, LABELS.lower[0]), LABELS.lower[1]) + '</div>';
    }
    return h;
  }
  function chipOf(label, value, id) { return '<span class="wz-chip"' + (id ? ' id="' + id + '"' : '') + '><small>' + esc(label) + '</small> ' + esc(value) + '</span>'; }
  function orderLine(o) { return o === 'depth' ? 'Pages and resources together, nearest the start URL first.' : 'HTML pages first, then the resources they use. Once every page is fetched, Stop can skip the rest.'; }
  function robotsLine(r) {
    return r === 'draft' ? 'Respects the draft saved in robots.txt tester; checks still use the live file.' : r === 'ignore' ? 'Crawls what robots.txt disallows, for a staging site; checks still use the live file.'
      : 'Respects the live file for the crawl\'s user agent.';
  }
  // The size estimate's answer for the current start URL, once it is known.
  function estimateFor() {
    var so = startOf();
    return st.est && so && st.est.for === so.url && st.est.answer ? st.est.answer : null;
  }
  function resourcesLine() {
    var x = estimateFor(), mix = x && x.mix && x.mix.per_page ? x.mix : null;
    if (!mix || !x.pages) return LABELS.resources[1];
    var pp = mix.per_page, all = function (k) { return nf(Math.round((Number(pp[k]) || 0) * x.pages)); };
    return 'Crawled in addition to HTML pages. About ' + all('images') + ' images, ' + all('files') + ' CSS, JavaScript and font files and ' + all('docs') + ' documents, from ' + nf(mix.pages) +
      ' HTML pages read now. Unchecked: not fetched; a check that needs them says Not run.';
  }
  // The sitemap files the analysis read: where each came from, what it lists and how it answered.
  function sitemapFiles() {
    var a = st.info && st.info.for === siteOf() && !st.info.loading ? st.info : null;
    var files = (a && a.sitemap_files) || [];
    if (!files.length) return '';
    var listing = files.filter(function (f) { return Number(f.urls) > 0; }).length;
    var path = function (u) { return String(u || '').replace(/^https?:\/\/[^\/]+/i, '') || String(u || ''); };
    var head = files.length + (files.length === 1 ? ' XML Sitemap found' : ' XML Sitemaps found') + (listing < files.length ? ', ' + listing + ' listing URLs' : '') +
      (Number(a.sitemap_more) > 0 ? '. ' + a.sitemap_more + ' more sitemaps in the index, read by the crawl' : '');
    return '<div class="wz-maps" id="wz-maps"><p>' + esc(head) + '</p><ul>' + files.map(function (f) {
      var from = String(f.from || '');
      var src = from === 'usual address' ? 'Usual address' : /^index /.test(from) ? 'In ' + path(from.slice(6)) : from;
      var count = f.index ? K.count(Number(f.urls) || 0, 'sitemap') : K.count(Number(f.urls) || 0, 'URL');
      var e = String(f.error || '');
      var tag = e ? K.tag(/timed out/i.test(e) ? 'Timed Out' : /not an xml sitemap/i.test(e) ? 'Not a Sitemap' : 'Error', 'bad')
        : Number(f.status) !== 200 ? K.tag(String(f.status === null || f.status === undefined ? 'Error' : f.status), 'bad') : f.index ? K.tag('Index', '') : K.tag('OK', 'ok');
      var title = f.url + (f.final && f.final !== f.url ? ' → ' + f.final : '');
      return '<li><a href="#" data-ourl="' + esc(f.final || f.url) + '" title="' + esc(title) + '">' + esc(path(f.url)) + '</a> <small>' + esc(src) + '</small> <span>' + esc(count) + '</span> ' + tag + '</li>';
    }).join('') + '</ul></div>';
  }
  // Under the added sitemaps: a line that is not a full URL, else how many were added, and a sitemap of another site.
  function addedStatus(p) {
    var list = lines(st.c.sitemapsAdd);
    if (!list.length) return '<div id="wz-added"></div>';
    var bad = list.filter(function (l) { return !fullUrl(l); })[0];
    var h = '<div id="wz-added"><div class="wz-row" id="wz-addedtag">' + (bad ? K.tag('Not a full URL: ' + bad, 'warn') : K.tag(K.count(list.length, 'sitemap') + ' added', 'ok')) + '</div>';
    var other = p ? otherSiteOf(st.c, p.host) : '';
    if (other) h += '<div class="wz-note" id="wz-othermap"><p>' + esc('This XML Sitemap lists the pages of ' + other + ', another site: none of them is crawled unless URL Rewriting moves them onto this site.') + '</p>' +
      '<button type="button" class="btn" data-w="maprule:' + esc(other) + '">Add the Rule</button></div>';
    return h + '</div>';
  }
  function addedLine() {
    var a = st.info && st.info.for === siteOf() ? st.info : null;
    if (!a || a.loading) return 'Read besides the ones robots.txt declares. One URL per line.';
    var filesOk = (a.sitemap_files || []).some(function (f) { return Number(f.status) === 200 && !f.error; });
    if (filesOk) return 'The crawl reads the sitemaps below. Add others, one URL per line.';
    var re = a.robots && a.robots.error;
    if (a.error || re) return 'robots.txt did not answer while Vekra read the site' + (/time/i.test(String(re || a.error)) ? ' (the site answered slowly)' : '') + ': the crawl reads it again when it starts and follows its Sitemap lines. Add sitemaps here to be sure, one URL per line.';
    if ((a.sitemap_files || []).some(function (f) { return /timed out/i.test(String(f.error || '')); })) return 'The sitemaps did not answer in time while Vekra read the site: the crawl reads them again when it starts. Add them here to be sure, one URL per line.';
    var dec = a.sitemaps_declared || [];
    if (dec.length) return 'robots.txt declares ' + dec.length + (dec.length === 1 ? ' sitemap: ' : ' sitemaps: ') + dec.slice(0, 3).map(function (u) { return String(u).replace(/^https?:\/\/[^\/]+/, ''); }).join(', ') + (dec.length > 3 ? '…' : '') + '. Add others, one URL per line.';
    return 'robots.txt declares no sitemap, and none is at /sitemap.xml or /sitemap_index.xml. Add yours, one URL per line.';
  }
  function accessSay() {
    var a = st.acc || {};
    var parts = [];
    (a.headers || []).forEach(function (n) { parts.push(n); });
    if (a.cookies) parts.push('cookies');
    if (a.user) parts.push('HTTP authentication (' + a.user + ')');
    return parts.length ? 'Sent to ' + siteOf() + ' only: ' + parts.join(', ') : 'HTTP authentication, cookies, custom headers, sent to ' + siteOf() + ' only';
  }
  function readAccess() {
    var s = st, site = siteOf();
    if (!site || s.accFor === site) return;
    s.accFor = site;
    engine.store('siteaccess', 'get', site, '').then(function (a) { return a || {}; }, function () { return {}; }).then(function (a) {
      if (st !== s || siteOf() !== site) return;
      s.acc = a;
      redraw(['fetch', 'site']);
    });
  }
  function authBox() {
    var site = siteOf();
    var a = st.acc || {};
    var h = row('Authentication and Headers', '<button type="button" class="btn" data-w="acc">' + (st.accOpen ? 'Close' : 'Configure…') + '</button>', accessSay());
    if (!st.accOpen) return h;
    var saved = (a.headers || []).filter(function (n) { return (st.acc2.drop || []).indexOf(String(n).toLowerCase()) < 0; });
    h += '<div class="wz-box" id="wz-auth">' +
      (saved.length ? '<div class="wz-saved"><p>Saved headers:</p>' + saved.map(function (n) {
        return '<span class="wz-hname"><b>' + esc(n) + '</b> <small>Saved; type to replace</small> <button type="button" class="btn kx" data-w="hdrrm:' + esc(n) + '" aria-label="Remove ' + esc(n) + '">Remove</button></span>';
      }).join('') + '</div>' : '') +
      row('Custom HTTP headers, one per line', '<textarea id="wz-hdr" rows="2" placeholder="X-Preview-Token: abc123" spellcheck="false" autocomplete="off">' + esc(st.acc2.hdr || '') + '</textarea>' +
        '<p><a href="#" data-w="sig">Add Shopify Signature Headers</a> For a Shopify store: create the signature in its Shopify admin, Online Store › Preferences › Crawler access, for this domain, then paste each value after its name.</p>', '', 'wz-hdr') +
      row('Cookies', '<input type="text" id="wz-cookies" autocomplete="off" placeholder="' + (a.cookies ? 'Saved; type to replace' : 'session=abc; consent=1') + '">', '', 'wz-cookies') +
      row('Username (HTTP authentication)', '<input type="text" id="wz-user" autocomplete="off" value="' + esc(st.acc2.user !== undefined ? st.acc2.user : a.user || '') + '">', '', 'wz-user') +
      row('Password', '<input type="password" id="wz-pass" autocomplete="new-password" placeholder="' + (a.password ? 'Saved; type to replace' : '') + '">', '', 'wz-pass') +
      '<p>Kept in the system keychain and sent only to ' + esc(site) + '.</p><button type="button" class="btn go" data-w="accsave">Save</button>' +
      ((a.headers || []).length || a.cookies || a.user || a.password ? ' <button type="button" class="btn danger" data-w="accdel">Remove All</button>' : '') +
      '<p class="kerr" id="wz-accerr">' + esc(st.accErr || '') + '</p></div>';
    return h;
  }
  function headerName(l) { var i = String(l).indexOf(':'); return (i < 0 ? String(l) : String(l).slice(0, i)).trim().toLowerCase(); }
  // The header lines to save: the saved lines, less the removed names and the
  // names typed anew, then the typed lines. Saved values never reach the page.
  function mergeHeaders(savedText, drop, typedText) {
    var typed = lines(typedText);
    var gone = (drop || []).concat(typed.map(headerName));
    return lines(savedText).filter(function (l) { return gone.indexOf(headerName(l)) < 0; }).concat(typed).join('\n');
  }
  function saveAccess(removeAll) {
    var s = st, site = siteOf();
    var cookiesEl = document.getElementById('wz-cookies'), passEl = document.getElementById('wz-pass'), hdrEl = document.getElementById('wz-hdr'), userEl = document.getElementById('wz-user');
    var a = s.acc || {};
    var input = null;
    if (!removeAll) {
      input = { headers: mergeHeaders(a.header_lines, s.acc2.drop, hdrEl ? hdrEl.value : s.acc2.hdr), user: String(userEl ? userEl.value : a.user || '').trim() };
      var ck = cookiesEl ? cookiesEl.value : '';
      if (ck || !a.cookies) input.cookies = ck;
      var pw = passEl ? passEl.value : '';
      if (pw || !a.password) input.password = pw;
    }
    if (cookiesEl) cookiesEl.value = '';
    if (passEl) passEl.value = '';
    var call = removeAll ? engine.store('siteaccess', 'delete', site, '') : engine.store('siteaccess', 'put', site, input);
    input = null;
    return call.then(function (ans) {
      if (st !== s) return;
      s.acc = ans || {};
      s.acc2 = {};
      s.accErr = '';
      s.accOpen = false;
      draw();
    }, function (err) {
      if (st !== s) return;
      s.accErr = last(err);
      if (hdrEl) s.acc2.hdr = hdrEl.value;
      if (userEl) s.acc2.user = userEl.value;
      draw();
    });
  }
  function stepFetch() {
    var site = siteOf();
    var h = '<h2>Speed and Rendering</h2>';
    if (st.autoNote) h += '<p class="wz-note" id="wz-auto">' + esc(st.autoNote) + '.</p>';
    if (st.kind === 'list') h += '<div class="wz-box"><h3>URL List</h3>' + profileRow() + row(LABELS.max[0], numField('max', st.max), LABELS.max[1], 'wz-max') + '</div>';
    if (site) { readAccess(); h += authBox(); }
    var look = speedNeedsLook();
    var rn = renderValue();
    h += '<div class="wz-box" id="wz-cs"><h3>Crawl Settings of ' + esc(site) + '</h3><div class="wz-chips">' + chipOf('Speed', st.speed + ' URL/s', 'wz-chip-speed') +
      chipOf('User Agent', st.agent === 'custom' ? 'Custom' : agentName(st.agent)) + chipOf('JavaScript Rendering', rn !== 'off' ? 'On' : 'Off') + chipOf('Fetch With Chrome', st.chrome ? 'On' : 'Off') + '</div>' +
      (look || !site ? '' : '<button type="button" class="btn" data-w="allset">' + (st.allSet ? 'Hide Settings' : 'Show All Settings') + '</button>') + '</div>';
    if (!(st.allSet || look || !site)) return h;
    h += '<div class="wz-box"><h3>Speed and User Agent</h3>' +
      row('Speed', '<input type="number" id="wz-speed" min="0.25" max="50" step="0.25" value="' + esc(st.speed) + '"> URL/s', (st.chrome ? '1 URL/s by default with Chrome. ' : '') + 'Reduced automatically when the server slows down.', 'wz-speed');
    // Always there, shown above 3 URL/s: typing a speed shows or hides it without drawing the step again.
    h += '<div class="wz-row" id="wz-ownrow"' + (Number(st.speed) > 3 ? '' : ' hidden') + '><label class="wz-sw"><input type="checkbox" id="wz-own"' + (st.ownSite ? ' checked' : '') + '> This is my site, or I have permission: crawl above 3 URL/s. Too many requests can slow or block a site.</label></div>';
    var agents = K.mod('VekraAccess') && VekraAccess.AGENTS ? VekraAccess.AGENTS : [['vekrabot', 'VekraBot'], ['custom', 'Custom User Agent…']];
    var sel = '<select id="wz-agent">';
    var open = false;
    agents.forEach(function (a) {
      if (a[0] === '#') { if (open) sel += '</optgroup>'; sel += '<optgroup label="' + esc(a[1]) + '">'; open = true; }
      else sel += opt(a[0], a[1], st.agent);
    });
    sel += (open ? '</optgroup>' : '') + '</select>';
    h += row('User Agent', sel, st.chrome ? CHROME_UA : st.agent === 'custom' ? 'Paste the exact user-agent string.' : 'Sent with every request.', 'wz-agent');
    if (BOT_AGENTS.indexOf(st.agent) >= 0) h += '<p class="wz-note">Many sites verify search engine and AI bots by reverse DNS or IP range, so a crawl using this user agent can be blocked or served other content.</p>';
    if (st.agent === 'custom') h += row('Custom User Agent', '<input type="text" id="wz-ua" placeholder="Mozilla/5.0 (compatible; …)" value="' + esc(st.ua) + '">', '', 'wz-ua');
    h += '</div>';
    var forced = st.chrome ? CHROME_RENDERS : full() ? 'Full Audit renders every HTML page.' : only() ? CRAWL_ONLY_RENDERS : '';
    var shown = st.chrome || full() ? 'all' : only() ? 'off' : st.reader === 'render' ? st.renderHow : 'off';
    var rsel = '<select id="wz-render"' + (forced ? ' disabled title="' + esc(forced) + '"' : '') + '>' + RENDERS.map(function (r) { return opt(r[0], r[1], shown); }).join('') + '</select>';
    h += '<div class="wz-box"><h3>Rendering</h3>' + row('JavaScript Rendering', rsel, forced || renderLine(), 'wz-render') +
      row('Fetch With Chrome', sw('wz-chrome', st.chrome, 'Fetch With Chrome'), LABELS.chrome[1]) + '</div>';
    return h;
  }
  // The rendering line, with the HTML pages the size estimate counts once it is known.
  function renderLine() {
    var x = spider() ? estimateFor() : null;
    return 'Rendered after the crawl and compared with the raw HTML. All HTML Pages: ' + (x && x.pages ? 'about ' + nf(x.pages) + ' rendered, ' : '') +
      '1 to 2 GB more memory. Per page group: that many HTML pages of each group.';
  }
  function stepChecks() {
    var h = '<h2>Checks and Data Sources</h2>';
    h += '<div class="wz-box"><h3>Data Sources</h3><p>API data pulled after the crawl, read-only.</p>' + (st.conn ? dataSources() : '<p>Reading your connections…</p>') + '</div>';
    var fa = full(), co = only();
    var lhWhy = fa ? 'Full Audit runs Lighthouse.' : co ? 'Crawl Only runs no Lighthouse: choose Site Audit to run it.' : '';
    var exWhy = fa ? 'Full Audit checks external links.' : co ? 'Crawl Only requests no other site: choose Site Audit to check external links.' : '';
    h += serverLogBox() + dfsBox();
    h += '<div class="wz-box"><h3>Additional Data</h3>' +
      row('Lighthouse', sw('wz-lighthouse', lighthouseOn(), 'Lighthouse', fa || co, lhWhy), checksOf('lighthouse') + (lhWhy || LABELS.lighthouse[1])) +
      row('Check External Links', sw('wz-external', externalOn(), 'Check External Links', fa || co, exWhy), checksOf('external') + (exWhy || LABELS.external[1])) + '</div>';
    var ready = ollamaReady();
    if (onlineEdition()) h += '<div class="wz-box"><h3>AI Review</h3>' + row('AI Review', K.tag('Desktop App Only', ''), checksOf('ai') + 'They run with Ollama on your own computer, in the desktop app: Vekra Online does not run them.') + '</div>';
    else h += '<div class="wz-box"><h3>AI Review</h3>' + row('AI Review', sw('wz-ai', aiOn(), 'AI Review', st.tools && !ready, st.tools && !ready ? 'Ollama is not running on this computer' : ''),
      checksOf('ai') + 'Requires Ollama. Results are shown apart from Must Fix and Review.') +
      (st.tools && !ready ? K.tag('Not Running', 'warn') + ' <button type="button" class="btn" data-w="get:ollama">Get Ollama</button>' : '') + '</div>';
    h += '<div class="wz-box" id="wz-checks"><h3>Checks</h3>' + checksBox() + '</div>';
    return h;
  }
  // ---- the size estimate, asked once per start URL
  // The line under each level, with the size estimate's figures once known.
  function levelLines(site) {
    var e = st.est && st.est.answer && st.est.for === ((startOf() || {}).url) ? st.est.answer : null;
    var c = st.conn || {}, k = c.keys || {};
    var crux = !!(k.crux || c.crux_builtin);
    var pick = pickNow(site);
    var n = pick ? (pick.primary || []).length + (pick.secondary || []).length : 0;
    // Site Audit sends the rendering, Lighthouse and external link checks that are
    // switched on (Crawl Only sends none of them): its line names them.
    var extra = [];
    if (st.chrome || st.reader === 'render') extra.push('HTML pages rendered in Chrome');
    if (st.lighthouse) extra.push('Lighthouse');
    if (st.external) extra.push('external links checked');
    return {
      crawl: e && e.urls ? 'Requests: about ' + nf(e.urls) + ' URLs of ' + site + ', nothing else.' : 'Requests: the URLs of ' + site + ', nothing else.',
      audit: 'Adds: Core Web Vitals from the Chrome UX Report ' + (crux ? '(connected)' : '(not connected: they say Not run)') + ' and an Action Plan draft.' +
        (extra.length ? ' As switched on, also: ' + extra.join(', ') + '.' : ' No extra request to the site.'),
      full: 'Adds: ' + (e && e.pages ? 'about ' + nf(e.pages) + ' HTML pages rendered in Chrome' : 'every HTML page rendered in Chrome') + ', Lighthouse, external links checked, ' +
        (n ? n + (n === 1 ? ' competitor' : ' competitors') + ' crawled as samples' : 'competitors crawled as samples') + (dfsKey() ? ', DataForSEO requests paid from your balance' : '') + '.',
    };
  }
  // The competitor picker of Full Audit (the audit module's, as its Run a Full
  // Audit dialog shows it): its roles are kept per site while the wizard is open.
  function pickerOf(site) {
    var A = K.mod('VekraAudit');
    if (!A || !A.picker) return null;
    if (!st.picker || st.picker.site !== site) st.picker = { site: site, p: A.picker(site, undefined, {}) };
    return st.picker.p;
  }
  // The competitors picked for the site so far, or none without the audit module.
  function pickNow(site) {
    var p = pickerOf(site);
    return p ? VekraAudit.pickOf(p) : null;
  }
  function mountPicker() {
    var el = document.getElementById('wz-picker');
    var p = pickerOf(siteOf());
    if (!el || !p) return;
    VekraAudit.mount(el, p);
  }
  function sizeOf(bytes) { var b = Number(bytes) || 0; return b >= 1e9 ? (b / 1e9).toFixed(1) + ' GB' : Math.max(1, Math.round(b / 1e6)) + ' MB'; }
  function estimateBox() {
    var a = st.info && st.info.for === siteOf() && !st.info.loading && st.info.pick ? st.info : null;
    if (!a) return '';
    var so = startOf();
    var url = so ? so.url : '';
    if (!st.est || st.est.for !== url) askEstimate(url, a);
    var e = st.est || {};
    var h = '<div class="wz-box" id="wz-est"><h3>Before You Start</h3>';
    if (e.busy) return h + '<p>Checking the size of the site: a few HTML pages and the XML Sitemaps are read, then the disk is checked. The numbers come next.</p></div>';
    if (e.error) return h + '<p class="kerr">' + esc(e.error) + '</p></div>';
    var x = e.answer || {};
    var mix = x.mix && x.mix.per_page ? x.mix : null;
    // The engine leaves out a kind of URL the pages do not link to at all.
    var images = mix ? Number(mix.per_page.images) || 0 : 0;
    var tone = x.verdict === 'ok' ? 'ok' : x.verdict === 'tight' ? 'warn' : x.verdict === 'low' ? 'bad' : '';
    var room = x.verdict === 'ok' ? 'Enough room: ' : x.verdict === 'tight' ? 'Tight: ' : x.verdict === 'low' ? 'Not enough room: ' : '';
    // The kit's strip: each figure, its label and its note on lines of their own.
    var one = function (v, a, b) { return Number(v) === 1 ? a : b; };
    h += K.strip([
      x.pages ? { v: Number(x.pages), l: one(x.pages, 'HTML Page (XML Sitemaps)', 'HTML Pages (XML Sitemaps)'), sub: 'About, before any filter', info: 'wzPages' } : { v: '–', l: 'HTML Pages', sub: 'No XML Sitemap to count from', info: 'wzPages' },
      x.pages ? { v: Number(x.urls) || 0, l: one(x.urls, 'URL in All', 'URLs in All'), sub: 'With images, CSS and scripts', info: 'wzUrls' } : null,
      mix ? { v: Math.round(images), l: one(Math.round(images), 'Image per HTML Page', 'Images per HTML Page'), sub: 'From ' + K.count(mix.pages, 'HTML page') + ' read now', tone: images >= 3 ? 'warn' : '', info: 'wzImages' } : null,
      { v: x.need ? sizeOf(x.need) : '–', l: 'Disk Needed', sub: room + sizeOf(x.free) + ' free on this computer', tone: tone, info: 'wzDisk' },
    ]);
    var g = googleOf();
    if (g.revoked) h += '<div class="wz-row"><b>Google Search Console</b> ' + esc('Google revoked the sign-in of ' + g.account + ': this crawl would have no Google Search Console or Analytics data.') + ' ' +
      K.tag('Error', 'bad') + ' <button type="button" class="btn" data-w="connect">Sign In…</button></div>';
    if (mix) h += expectRows(mix, x.pages);
    if (x.verdict === 'low' || x.verdict === 'tight') {
      h += '<div class="wz-row"><b>Disk</b> About ' + sizeOf(x.need) + ' needed · ' + sizeOf(x.free) + ' free on this computer ' + K.tag(x.verdict === 'low' ? 'Not Enough Room' : 'Tight', x.verdict === 'low' ? 'bad' : 'warn') + '</div>' +
        '<p class="wz-note">To make it fit: set a URL limit, crawl only some folders, or move Vekra\'s data to a disk with more room. <button type="button" class="btn" data-w="setlimit">Set a URL Limit</button> ' +
        '<button type="button" class="btn" data-w="dataloc">Change Data Location…</button></p>';
    }
    h += '<div class="wz-row" id="wz-memory"><b>Memory</b>' + (K.info ? K.info('wzMemory') : '') + ' ' + esc('Under 1 GB: Vekra keeps the crawl on disk, not in memory.' + (renders() ? ' Rendering in Chrome adds 1 to 2 GB.' : '')) + '</div>';
    h += '<p class="wz-foot-note">' + esc(x.pages ? 'Approximate: from ' + nf(x.sample) + ' HTML pages read now and the HTML pages the XML Sitemaps list. Crawling the site can find more or fewer than they list. Vekra updates this while it crawls, keeps the crawl on disk rather than in memory, and stops safely before the disk is full: Resume then continues it.'
      : 'No XML Sitemap to count the HTML pages from: the size is known only while crawling. Vekra shows it as it crawls, keeps the crawl on disk rather than in memory, and stops safely before the disk is full: Resume then continues it.') + '</p>';
    return h + '</div>';
  }
  // "What to Expect": what the links of the HTML pages read now point at.
  function expectRows(mix, pages) {
    var pp = mix.per_page || {};
    var images = Number(pp.images) || 0;
    var lines = [];
    if (images >= 3) lines.push('Mostly images: about ' + Math.round(images) + ' per HTML page' + (pages ? ', about ' + nf(Math.round(images * pages)) + ' in all' : '') +
      '. They count in the URLs, but they are not HTML pages. Resources, in Scope and Limits, leaves them out.');
    var sets = (mix.params || []).slice(0, 3).map(function (p) {
      return String((p && p[0]) || '').split('&').filter(Boolean).map(function (n) { return '?' + n + '='; }).join(' + ');
    }).filter(Boolean);
    if (sets.length) lines.push(['Links carry parameters', sets.join(', '), 'The same HTML pages again, each crawled as a separate URL.']);
    var broken = mix.broken || {};
    if (Object.keys(broken).some(function (k) { return Number(broken[k]) > 0; })) lines.push('Some links write their address wrong (a space at the end or a double slash): each one is crawled as a separate URL.');
    if (!lines.length) lines.push('Mostly HTML pages: about ' + Math.round(Number(pp.pages) || 0) + ' links to HTML pages and ' +
      Math.round((Number(pp.images) || 0) + (Number(pp.files) || 0) + (Number(pp.docs) || 0)) + ' files per HTML page.');
    return '<div class="wz-expect"><h4>What to Expect</h4>' + lines.map(function (l) {
      return typeof l === 'string' ? '<p>' + esc(l) + '</p>' : '<p><b>' + esc(l[0]) + '</b> <code>' + esc(l[1]) + '</code> ' + esc(l[2]) + '</p>';
    }).join('') + '</div>';
  }
  function askEstimate(url, a) {
    var s = st;
    s.est = { for: url, busy: true };
    var maps = (a.sitemap_files || []).filter(function (f) { return !f.index && Number(f.status) === 200 && Number(f.urls) > 0; }).map(function (f) { return f.final || f.url; });
    engine.store('estimate', 'get', '', { url: url, listed: Number(a.sitemap_urls) || 0, sitemaps: maps }).then(function (ans) {
      if (st !== s || !s.est || s.est.for !== url) return;
      s.est = { for: url, answer: ans || {} };
      redraw(['scope', 'fetch', 'summary']);
    }, function (err) {
      if (st !== s || !s.est || s.est.for !== url) return;
      s.est = { for: url, error: last(err) };
      redraw(['scope', 'summary']);
    });
  }
  // ---- the server log and DataForSEO
  // The Cloudflare logging of the site, read once per host.
  function readCloudflare() {
    var s = st, host = siteOf();
    if (!host || s.cfFor === host) return;
    s.cfFor = host; s.cf = null;
    engine.store('cloudflare', 'status', host, '').then(function (a) { return a && typeof a === 'object' ? a : null; }, function () { return null; }).then(function (a) {
      if (st !== s || s.cfFor !== host) return;
      s.cf = a;
      redraw(['checks']);
    });
  }
  function cfKey() { var c = st.conn || {}; var k = c.keys || {}; return !!(k.cloudflare || c.cloudflare); }
  function cloudflareOn(btn) {
    var s = st, host = siteOf();
    btn.disabled = true; btn.textContent = 'Turning on…';
    engine.store('cloudflare', 'setup', host, '').then(function (a) {
      if (!a || !a.ok) throw new Error((a && a.error) || 'Cloudflare logging was not turned on');
      K.toast('Cloudflare logs on for ' + (a.zone || host) + '. Crawler requests are logged from now on.', 6000);
      if (st === s) { s.cfFor = ''; readCloudflare(); }
    }).catch(function (err) {
      K.toast(last(err && err.message ? err.message : err), 8000, null, 'bad');
      if (btn.isConnected) { btn.disabled = false; btn.textContent = 'Turn On Cloudflare Logs'; }
    });
  }
  function serverLogBox() {
    var h = '<div class="wz-box" id="wz-log">';
    if (st.log) return h + row('Server Log', K.tag('File Chosen', 'ok') + ' <button type="button" class="btn" data-w="logfile">Change…</button> <a href="#" data-w="logrm">Remove</a>', String(st.log).split(/[\\\/]/).pop()) + '</div>';
    readCloudflare();
    var cfs = st.cf && st.cfFor === siteOf() ? st.cf : null;
    if (cfs && cfs.set) {
      return h + row('Server Log', K.tag(cfs.enabled === false ? 'Paused' : 'Logging', cfs.enabled === false ? 'warn' : 'ok') + ' <button type="button" class="btn" data-w="cfmanage">Manage…</button> <a href="#" data-w="logfile">Or choose a log file…</a>',
        'From Cloudflare: the crawler requests logged since ' + K.day(cfs.since) + ' are read before the checks.' + (cfs.last_complete ? ' Last export ' + K.dt(cfs.last_complete) + '.' : '')) + '</div>';
    }
    var a = st.info && st.info.for === siteOf() ? st.info : null;
    var cf = a && a.protection && (a.protection.names || []).some(function (n) { return /cloudflare/i.test(n); });
    var act = !cf ? '<button type="button" class="btn" data-w="logfile">Choose File…</button> <a href="#" data-w="logask">Ask for the Log…</a>'
      : cfKey() ? '<button type="button" class="btn" data-w="cfon">Turn On Cloudflare Logs</button> <a href="#" data-w="logfile">Or choose a log file…</a>'
        : '<button type="button" class="btn" data-w="cfmanage">Connect Cloudflare…</button> <a href="#" data-w="logfile">Or choose a log file…</a>';
    return h + row('Server Log', K.tag('By File', '') + ' ' + act,
      cf ? 'This site is behind Cloudflare. Connect it once and every crawl reads its crawler requests, or choose a log file.'
        : 'The raw requests of search engine and AI crawlers, from the access log of the server or CDN. Read on this computer.') + '</div>';
  }
  var CAPS = [0.5, 1, 2, 5, 10];
  function money(v) { return '$' + (Number(v) === 0.5 ? '0.50' : String(Number(v))); }
  function dfsEstimate() { var i = st.dfsInfo && st.dfsFor === siteOf() ? st.dfsInfo : null; return i && i.estimate ? i : null; }
  // Asks the estimate of this crawl's DataForSEO calls with the cap chosen.
  function askDfs(force) {
    var s = st, host = siteOf();
    if (!host || !(s.dfs > 0) || !dfsKey()) return;
    if (!force && s.dfsFor === host && (s.dfsInfo || s.dfsBusy)) return;
    s.dfsFor = host; s.dfsBusy = true;
    var cap = s.dfs || s.dfsCap || 1;
    engine.store('dataforseo', 'estimate', host, { cap: cap }).then(function (a) { return a && typeof a === 'object' ? a : null; }, function () { return null; }).then(function (a) {
      if (st !== s || s.dfsFor !== host) return;
      s.dfsBusy = false;
      if (a) s.dfsInfo = a;
      redraw(['checks', 'summary']);
    });
  }
  function savePrompts(text) {
    var s = st, host = siteOf();
    engine.store('dataforseo', 'prompts', host, text).then(function (a) {
      if (st !== s) return;
      if (a && typeof a === 'object') { s.dfsInfo = a; s.dfsFor = host; }
      askDfs(true);
    }, function (err) { K.toast(last(err), 6000, null, 'bad'); });
  }
  function capLine(info) {
    var e = info && info.estimate;
    var want = e ? Number(e.rounded || e.total) || 0 : 0;
    if (e && want > st.dfs) {
      var covers = CAPS.filter(function (c) { return c >= want; })[0];
      return 'The estimate is above this cap: the last calls (AI prompts first) are not made.' + (covers ? ' ' + money(covers) + ' covers it.' : '');
    }
    return 'Vekra stops asking DataForSEO once this crawl has spent this much.';
  }
  function dfsBox() {
    if (!st.conn) return '';
    var h = '<div class="wz-box" id="wz-dfsbox"><h3>DataForSEO</h3><p>Read after the crawl, with your own account. Off unless you turn it on.</p>';
    if (!dfsKey()) return h + row('DataForSEO', '<button type="button" class="btn" data-w="connect">Connect…</button>', 'Google and Bing index checks of the key HTML pages, copies of their text on other sites, the brand\'s search and business listing, and ChatGPT and Perplexity answers to your prompts. Pay per request, with your own account.') + '</div>';
    askDfs(false);
    var info = dfsEstimate();
    var e = info ? info.estimate : null;
    h += row('Use DataForSEO in This Crawl', sw('wz-dfs', st.dfs > 0, 'Use DataForSEO in This Crawl'), st.dfs > 0 && e && e.said ? 'Estimate: ' + e.said + '.' : st.dfs > 0 ? 'Estimating…' : 'Off for this crawl. Turn it on to see the estimate.');
    if (!(st.dfs > 0)) return h + '</div>';
    h += row('Spending Cap', K.seg(CAPS.map(function (c) { return [String(c), money(c)]; }), String(st.dfs), 'wzcap'), capLine(info));
    if (e && (e.rows || []).length) {
      h += '<table class="ktbl wz-dfsrows"><tbody>' + e.rows.map(function (r) {
        var unit = r.unit === null || r.unit === undefined ? 'no price yet' : nf(r.calls) + ' × $' + Number(r.unit).toFixed(4);
        var cost = Number(r.cost) < 0.005 ? 'under $0.01' : '$' + Number(r.cost).toFixed(2);
        return '<tr><td>' + esc(r.label) + '</td><td class="num">' + esc(unit) + '</td><td class="num">' + esc(cost) + '</td><td class="kmuted">' + esc(r.source || '') + '</td></tr>';
      }).join('') + '</tbody></table>';
    }
    var prompts = info && Array.isArray(info.prompts) ? info.prompts.join('\n') : '';
    h += row('AI Prompts', '<textarea id="wz-prompts" rows="4" spellcheck="false">' + esc(prompts) + '</textarea>',
      'Questions people ask ChatGPT and Perplexity, one a line, 20 at most. Kept for ' + siteOf() + '. Each one is asked to both.');
    if (info && info.warning) h += '<p class="wz-warn">' + esc(info.warning) + '</p>';
    return h + '</div>';
  }
  // Google for this site, from the connections status: signed in (an account
  // kept and not revoked), and complete once a Search Console or Analytics 4
  // property is chosen for the site.
  function googleOf() {
    var c = st.conn || {};
    var g = c.google || {};
    var site = ((c.sites || {})[siteOf()]) || {};
    var account = site.account || g.email || '';
    // Revoked: the account is among the revoked ones, or the sign-in expired.
    var revoked = ((g.revoked || []).indexOf(account) >= 0 && !!account) || (!!g.connected && !!g.expired);
    var signedIn = !!g.connected && !revoked && !g.expired;
    return { client: !!g.client, signedIn: signedIn, revoked: revoked, account: account, gsc: site.gsc || '', ga4: site.ga4 || '', complete: signedIn && !!(site.gsc || site.ga4) };
  }
  // The names of the data sources connected for this crawl, as the Data Sources rows say them.
  function connectedSources() {
    var c = st.conn || {}, k = c.keys || {}, g = googleOf(), out = [];
    if (g.complete && g.gsc) out.push('Google Search Console');
    if (g.complete && g.ga4) out.push('Google Analytics 4');
    if (k.bing) out.push('Bing Webmaster Tools');
    if (k.crux || c.crux_builtin) out.push('Chrome UX Report');
    return out;
  }
  function dataSources() {
    var c = st.conn || {};
    var k = c.keys || {};
    var g = googleOf();
    var rows = [];
    if (g.client || g.signedIn || g.revoked) {
      var parts = [];
      if (g.gsc) parts.push('Google Search Console ' + g.gsc);
      if (g.ga4) parts.push('Google Analytics 4 ' + g.ga4);
      rows.push(['Google Search Console and Google Analytics 4', g.complete ? 'Connected' : g.signedIn ? 'Partial' : 'Not Connected', 'google',
        g.complete ? parts.join(' · ') : g.revoked ? 'Google revoked the sign-in of ' + g.account + '. Sign in again, or this crawl has no Google Search Console or Analytics data.'
          : g.signedIn ? 'Signed in. Choose the properties for ' + siteOf() + '.' : 'Clicks, queries, indexing and sessions. Read-only.', g.signedIn && !g.complete ? 'Choose Properties…' : '']);
    }
    var bings = (c.bing || []).length;
    rows.push(['Bing Webmaster Tools', k.bing ? 'Connected' : 'Not Connected', 'bing',
      bings > 1 ? bings + ' API keys. Each property uses the key of the Bing account that verified it.' : 'Clicks, queries, crawl errors and indexed URLs from Bing.', '']);
    rows.push(['Chrome UX Report', k.crux || c.crux_builtin ? 'Connected' : 'Not Connected', 'crux', 'Field Core Web Vitals (CrUX) per origin and URL.' + (!k.crux && c.crux_builtin ? ' Built-in key.' : ''), '']);
    // [name, state, service, line, button]; under each line the stamp of when the service last worked.
    return rows.map(function (r) {
      var stamp = K.connStamp ? K.connStamp(r[2], r[1]) : '';
      return row(r[0], K.tag(r[1], r[1] === 'Connected' ? 'ok' : r[1] === 'Partial' ? 'warn' : '') +
        ' <button type="button" class="btn" data-w="connect">' + esc(r[4] || (r[1] === 'Connected' ? 'Manage…' : 'Connect…')) + '</button>', r[3], '', stamp);
    }).join('');
  }
  // Checks that will run, from the check-needs table ([group, need, category] by identifier).
  // "<n> checks. ": the checks whose need is the one named.
  function checksOf(need) {
    var n = needRows().filter(function (r) { return (r[1][1] || 'crawl') === need; }).length;
    return n === 1 ? '1 check. ' : n + ' checks. ';
  }
  // The online edition's host page sets VEKRA_ONLINE; the desktop page never does.
  function onlineEdition() { return typeof VEKRA_ONLINE !== 'undefined' && !!VEKRA_ONLINE; }
  // The checks a crawl can run (the engine's), each with its row of the needs table.
  function needRows() { return K.mod('VekraNeeds') && typeof VEKRA_NEEDS !== 'undefined' && VEKRA_NEEDS ? VekraNeeds.entries().map(function (e) { return [e[0], e[1] || []]; }) : []; }
  // The counts wait for the connections and for the programs found on this
  // computer (Node.js for Lighthouse, Ollama for AI Review): counted before,
  // they would take those checks as running and then drop them.
  function countsKnown() { return !!(st.conn && st.tools); }
  function checkCounts() {
    var met = metNeeds();
    var out = { run: 0, total: 0, off: 0, wait: {}, cats: {} };
    needRows().forEach(function (r) {
      var need = r[1][1] || 'crawl', cat = r[1][2] || '';
      out.total++;
      var c = out.cats[cat] = out.cats[cat] || { all: 0, run: 0 };
      if (need !== 'ai') c.all++;
      if (st.off.indexOf(cat) >= 0) { out.off++; return; }
      if (need === 'crawl' || met[need]) { out.run++; if (need !== 'ai') c.run++; return; }
      var k = need === 'stopped' ? 'full' : need;
      (out.wait[k] = out.wait[k] || []).push(r[0]);
    });
    return out;
  }
  var SMALL = ['a', 'an', 'the', 'and', 'or', 'of', 'in', 'on', 'to', 'for', 'with', 'by', 'at', 'as'];
  function needLabel(need) {
    var r = K.mod('VekraNeeds') && VekraNeeds.reason ? VekraNeeds.reason(need) : need;
    var t = 'Requires ' + String(r).replace(/^Not run: requires /, '').replace(/^Not run: /, '');
    return t.split(' ').map(function (w, i) { return i && SMALL.indexOf(w.toLowerCase()) >= 0 ? w.toLowerCase() : w.charAt(0).toUpperCase() + w.slice(1); }).join(' ');
  }
  var CRAWL_ONLY_SAYS = { render: CRAWL_ONLY_RENDERS, lighthouse: 'Crawl Only runs no Lighthouse: choose Site Audit to run it.',
    external: 'Crawl Only requests no other site: choose Site Audit to check external links.' };
  function needHint(need) {
    var chromeOk = !chromeMissing();
    // Crawl Only sends no rendering, Lighthouse or external link checks whatever the switches say.
    if (only() && (need === 'render' || need === 'lighthouse' || need === 'external')) return [CRAWL_ONLY_SAYS[need], '', ''];
    switch (need) {
      case 'render': return chromeOk ? ['', 'Enable', 'needon:render'] : ['Google Chrome was not found on this computer.', 'Get Chrome', 'get:chrome'];
      case 'lighthouse': return !st.lighthouse ? ['', 'Enable', 'needon:lighthouse'] : !chromeOk ? ['Google Chrome was not found on this computer.', 'Get Chrome', 'get:chrome'] : ['Node.js was not found on this computer.', 'Get Node.js', 'get:node'];
      case 'external': return ['', 'Enable', 'needon:external'];
      case 'ai': return onlineEdition() ? ['In the desktop app only: Ollama runs on your own computer, not on Vekra Online.', '', ''] : ollamaReady() ? ['', 'Enable', 'needon:ai'] : ['Ollama is not running on this computer.', 'Get Ollama', 'get:ollama'];
      case 'google': return ['', googleOf().signedIn ? 'Choose Properties…' : 'Connect…', 'connect'];
      case 'bing': case 'dataforseo': case 'entities': case 'indexnow': return ['', 'Connect…', 'connect'];
      case 'log': return ['', 'Choose…', 'logfile'];
      case 'decision': return ['Set in each check, after the crawl.', '', ''];
      case 'sitemaps': return [st.kind === 'list' ? 'A URL list does not read XML Sitemaps.' : st.info && !st.info.loading && !Number(st.info.sitemap_urls) ? 'No XML Sitemap found on this site.' : 'Read during the pre-crawl analysis.', '', ''];
      case 'full': return spider() && st.scope === 'all' && st.max ? ['Runs only when the crawl stays under its URL limit.', '', ''] : spider() ? ['', 'Edit', 'go:scope'] : ['', '', ''];
      default: return ['', '', ''];
    }
  }
  // What kind of thing a check waits for: a switch of this crawl, an outside service, or a value only the user knows.
  var NEED_INFO = { setting: 'cnSetting', ai: 'cnSetting', connect: 'cnConnect', yours: 'cnYours' };
  function needKind(need) { return K.mod('VekraNeeds') && VekraNeeds.family ? NEED_INFO[VekraNeeds.family(need)] || '' : ''; }
  var PRESETS = [['all', 'All Checks', []], ['tech', 'Technical SEO', ['Content', 'Images', 'Accessibility', 'AI Search', 'Search Traffic', 'Log Files', 'Visitor Behavior']],
    ['content', 'Content', null], ['ai', 'AI Search', null]];
  function presetOff(p) {
    if (p[2]) return p[2].filter(function (c) { return categories().indexOf(c) >= 0; });
    var keep = p[0] === 'content' ? ['Content', 'Images'] : ['AI Search'];
    return categories().filter(function (c) { return keep.indexOf(c) < 0; });
  }
  function sameSet(a, b) { return a.length === b.length && a.every(function (x) { return b.indexOf(x) >= 0; }); }
  // The counter's quantities: the checks that will run, of the checks in the library.
  function libraryTip(t) { return nf(t.run) + ' of the ' + nf(t.total) + ' checks in the library will run on this crawl; the others wait on what they need or are turned off'; }
  // The count is made before the site is seen: it says so, since the crawl's own count can be lower.
  var BEFORE_SEEN = 'Counted before the site is seen: a check runs only where the crawl finds what it reads (a sitemap, images, forms), so the crawl\'s own count can be lower.';
  function checksBox() {
    if (!countsKnown()) return '<p>Reading your connections…</p>';
    var t = checkCounts();
    var nr = t.total - t.run - t.off;
    var pct = function (n) { return t.total ? (n * 100 / t.total).toFixed(2) : '0.00'; };
    var h = '<p class="wz-count" title="' + esc(libraryTip(t)) + '"><b>' + nf(t.run) + '</b> / ' + nf(t.total) + ' checks will run on this crawl' + (K.info ? K.info('chkFree') : '') + '</p>' +
      '<div class="wz-cbar" role="img" aria-label="' + esc(nf(t.run) + ' will run, ' + nf(nr) + ' not run, ' + nf(t.off) + ' turned off') + '"><i class="run" style="width:' + pct(t.run) + '%"></i><i class="nr" style="width:' + pct(nr) + '%"></i><i class="off" style="width:' + pct(t.off) + '%"></i></div>' +
      '<p class="wz-legend" id="wz-legend"><span><i class="run"></i> ' + esc(nf(t.run) + ' will run') + '</span> <span><i class="nr"></i> ' + esc(nf(nr) + ' not run') + '</span> <span><i class="off"></i> ' +
      esc(nf(t.off) + ' turned off') + '</span></p><p class="sshelp" id="wz-before">' + esc(BEFORE_SEEN) + '</p>';
    var waits = Object.keys(t.wait).sort(function (a, b) { return t.wait[b].length - t.wait[a].length; });
    if (waits.length || st.off.length) {
      h += '<h4>Not Run on This Crawl</h4>' + waits.map(function (k) {
        var hint = needHint(k);
        var n = t.wait[k].length;
        return '<div class="wz-need" data-need="' + esc(k) + '"><button type="button" class="btn" data-w="needlist:' + esc(k) + '" title="' + esc('Show the ' + K.count(n, 'check')) + '">' + n + '</button> <b>' + esc(needLabel(k)) + '</b>' +
          (K.info ? K.info(needKind(k)) : '') + (hint[0] ? ' <small>' + esc(hint[0]) + '</small>' : '') + (hint[1] ? ' <button type="button" class="btn" data-w="' + esc(hint[2]) + '">' + esc(hint[1]) + '</button>' : '') + '</div>';
      }).join('') + (st.off.length ? '<div class="wz-need"><b>Categories Turned Off</b> <button type="button" class="btn" data-w="enableall">Enable All</button></div>' : '');
    }
    h += '<div class="wz-presets"><b>Preset</b> ' + PRESETS.map(function (p) {
      var on = sameSet(st.off, presetOff(p));
      return '<button type="button" class="btn' + (on ? ' on' : '') + '" aria-pressed="' + on + '" data-w="preset:' + p[0] + '">' + esc(p[1]) + '</button>';
    }).join('') + '</div>';
    h += '<div class="wz-cats">' + categories().map(function (c) {
      var on = st.off.indexOf(c) < 0;
      var n = t.cats[c] || { all: 0, run: 0 };
      return '<label class="wz-cat"><input type="checkbox" data-cat="' + esc(c) + '"' + (on ? ' checked' : '') + '> <b>' + esc(c) + '</b> ' +
        (on ? '<span>' + n.run + (n.run < n.all ? ' / ' + n.all : '') + '</span><i class="wz-tbar" role="img" aria-label="' + esc(n.run + ' / ' + n.all) + '"><i style="width:' +
          (n.all ? (n.run * 100 / n.all).toFixed(2) : '0.00') + '%"></i></i> <small>' + (n.run < n.all ? K.count(n.all - n.run, 'check') + ' not run' : n.all === 1 ? '1 check runs' : 'All ' + n.all + ' checks run') + '</small>'
          : '<span>0 / ' + n.all + '</span> <small>Turned off</small>') + '</label>';
    }).join('') + '</div>';
    return h;
  }
  function needList(k) {
    var t = checkCounts();
    var ids = k === 'off' ? needRows().filter(function (r) { return st.off.indexOf(r[1][2]) >= 0; }).map(function (r) { return r[0]; }) : t.wait[k] || [];
    var lib = typeof VEKRA_LIBRARY !== 'undefined' ? VEKRA_LIBRARY : {};
    var byCat = {};
    ids.forEach(function (id) { var c = (typeof VEKRA_NEEDS !== 'undefined' && VEKRA_NEEDS[id] || [])[2] || ''; (byCat[c] = byCat[c] || []).push(id); });
    var cats = Object.keys(byCat).sort(function (a, b) { return byCat[b].length - byCat[a].length; });
    var body = '<p>' + esc(k === 'off' ? 'Turned off for this crawl: they do not run and are not counted.' : 'They say Not run on this crawl, with the reason, until what they need is there. Every other check runs.') + '</p>' +
      cats.map(function (c) {
        var rows = byCat[c].map(function (id) { return [id, (lib[id] || [])[0] || id]; }).sort(function (a, b) { return a[1] < b[1] ? -1 : 1; });
        return '<details' + (cats.length === 1 ? ' open' : '') + '><summary>' + esc(c) + ' (' + rows.length + ')</summary><ul>' + rows.map(function (r) { return '<li>' + esc(r[1]) + ' ' + (K.checkLink ? K.checkLink(r[0], { inline: true }) : '') + '</li>'; }).join('') + '</ul></details>';
      }).join('');
    K.dialog({ title: k === 'off' ? ids.length + ' Checks in the Categories Turned Off' : ids.length + ' Checks: ' + needLabel(k), body: body, wide: true, actions: '<button type="button" class="btn go" data-kclose>Close</button>' });
  }
  function metNeeds() {
    var c = st.conn || {};
    var k = c.keys || {};
    var chromeOk = !chromeMissing();
    var fullSite = spider() && st.scope === 'all' && !st.max;
    var a = st.info && st.info.for === siteOf() ? st.info : null;
    return { render: renders() && chromeOk, lighthouse: lighthouseOn() && chromeOk && !(st.tools && st.tools.node === false), external: externalOn(),
      probes: true, offhost: true, full: fullSite, stopped: fullSite, sitemaps: spider() && !!(a && Number(a.sitemap_urls)), ai: aiOn(),
      compare: crawlsOf(siteOf()).some(function (x) { return x.state === 'done' || x.state === 'limit'; }), google: googleOf().complete,
      bing: !!k.bing, dataforseo: !!k.dataforseo, entities: !!k.entities, indexnow: !!k.indexnow, log: !!st.log };
  }
  function agentName(k) { return K.mod('VekraAccess') && VekraAccess.agentName ? VekraAccess.agentName(k) : k === 'vekrabot' ? 'VekraBot' : k; }
  function reviewRows() {
    var rows = [], box2 = [];
    var p = parsed();
    var c = st.c;
    function r(label, value, step, two, tip) { (two ? box2 : rows).push([label, value, step, two ? 1 : 0, tip || '']); }
    if (st.kind === 'list') {
      r('Property', siteOf(), 'list');
      r('URL List', st.list ? String(st.list).split(/[\\\/]/).pop() + (st.listTitle ? ' (header skipped)' : '') : 'Pasted list · ' + K.count(pasteStats(st.paste, st.host).onSite, 'URL'), 'list');
    } else {
      var so = startOf();
      r('Start URL', p && p.exact ? p.url : so ? so.url : st.start, 'site');
    }
    var pf = portfolios().filter(function (x) { return String(x.id) === String(st.client); })[0];
    r('Portfolio', st.client === '+' ? st.newClient || 'No Portfolio' : pf ? pf.name || pf.path : 'No Portfolio', st.kind === 'list' ? 'list' : 'site');
    if (spider()) {
      r('Level', LEVELS[st.level], 'scope');
      if (full()) {
        var pk = pickNow(siteOf());
        var said = [];
        if (pk && (pk.primary || []).length) said.push('Primary: ' + pk.primary.join(', '));
        if (pk && (pk.secondary || []).length) said.push('Secondary: ' + pk.secondary.join(', '));
        r('Competitors', said.length ? said.join(' · ') : pk && pk.discover ? 'Found by DataForSEO when the audit runs, shown to you before any is crawled' : 'None listed', 'scope');
      }
      r('Scope', scopeName(st), 'scope');
      if (st.subsMode === 'choose' && st.picked.length) r('Subdomains', st.picked.map(function (x) { return x.replace('.' + siteOf(), ''); }).join(', '), 'site');
      r('XML Sitemaps', st.sitemaps ? 'Crawled' : 'Not crawled', 'scope', true);
      if (c.robots !== 'respect') r('robots.txt', ROBOTS[c.robots], 'scope', true);
      if (st.seeds || st.seedsPaste.trim()) r('Seed URLs', st.seeds ? String(st.seeds).split(/[\\\/]/).pop() : K.count(lines(st.seedsPaste).length, 'URL'), 'scope');
      if (p && p.folder !== '/') r('Start Folder', c.outside ? 'Crawl outside ' + p.folder : 'Only URLs under ' + p.folder, 'scope');
      if (st.max) r('URL Limit', nf(st.max), 'scope', true);
      if (c.depth) r('Crawl Depth Limit', nf(c.depth), 'scope', true);
      if (c.maxFolder) r('Max URLs per Folder', nf(c.maxFolder), 'scope', true);
      if (c.maxLen) r('Max URL Length', nf(c.maxLen) + ' characters', 'scope', true);
      if (c.maxQuery) r('Max Query Parameters', nf(c.maxQuery), 'scope', true);
      if (lines(c.sitemapsAdd).length) r('Added XML Sitemaps', lines(c.sitemapsAdd).join(', '), 'scope', true);
      if ((c.nopos || []).length) r('Links Not Followed', c.nopos.map(function (k) { return POSITIONS[k]; }).join(', '), 'scope', true);
      if (c.order === 'depth') r('Crawl Order', 'By Depth', 'scope', true);
      if ((c.skip || []).length) r('Resources Not Crawled', c.skip.map(function (k) { return FILES[k]; }).join(', '), 'scope', true);
      if (lines(c.include).length) r('Include', lines(c.include).join(', '), 'scope', true);
      if (lines(c.exclude).length) r('Exclude', lines(c.exclude).join(', '), 'scope', true);
      if (c.params === 'drop') r('URL Parameters', 'Ignored', 'scope', true);
      if (c.nofollow) r('Follow Internal Nofollow', 'Yes', 'scope', true);
      if (lines(c.rewrite).length) r('URL Rewriting', lines(c.rewrite).join(', '), 'scope', true);
      if (c.lower) r('Lowercase URLs', 'Yes', 'scope', true);
    } else if (st.max) r('URL Limit', nf(st.max), 'fetch');
    r('Speed', st.speed + ' URL/s' + (Number(st.speed) > 3 ? ' (your site)' : ''), 'fetch', true);
    r('User Agent', (st.agent === 'custom' ? 'Custom: ' + st.ua : agentName(st.agent)) + (st.chrome && st.agent !== 'chrome' ? ' (sent by Chrome)' : ''), 'fetch', true);
    if (st.chrome) r('Fetch With Chrome', 'Yes', 'fetch', true);
    var ap = appliedPlatform(siteOf()), pk = platKey();
    if (ap) r('Platform Settings', platName(ap) + ' settings applied ' + platDate(ap.applied), 'site');
    else if (pk && spider()) r('Platform Settings', st.platChoice === 'apply' ? PLAT[pk].name + ' settings applied when the crawl starts' : st.platChoice === 'strict' ? PLAT[pk].name + ' settings, filter and sort URLs left out, applied when the crawl starts' : 'Not applied', 'site');
    var rv = renderValue();
    r('JavaScript Rendering', st.chrome ? 'Rendered in Chrome: all HTML pages (Fetch With Chrome)' : full() ? 'Rendered in Chrome: all HTML pages (Full Audit)' : rv === 'off' ? 'Off'
      : rv === 'all' ? 'Rendered in Chrome: all HTML pages' : 'Rendered in Chrome: ' + rv.slice(1) + ' HTML pages per page group', 'fetch', true);
    var a = st.acc || {};
    var auth = []; if ((a.headers || []).length) auth.push('custom headers'); if (a.cookies) auth.push('cookies'); if (a.user || a.password) auth.push('HTTP authentication');
    if (auth.length) r('Authentication', cap(auth.join(', ')), 'fetch');
    if (st.profile) r('Profile', st.profile, 'scope');
    var t = checkCounts();
    // The checks that compare with a previous crawl run from the site's second
    // crawl on: a first crawl's count says so, or it reads short of a Re-Crawl's.
    var later = (t.wait.compare || []).length;
    // One whole sentence in each case, so that the language tables hold it as it reads.
    var counted = later === 1 ? nf(t.run) + ' / ' + nf(t.total) + ' checks will run (1 more on a Re-Crawl: it compares with a previous crawl). Counted before the site is seen: a check runs only where the crawl finds what it reads (a sitemap, images, forms), so the crawl\'s own count can be lower.'
      : later ? nf(t.run) + ' / ' + nf(t.total) + ' checks will run (' + nf(later) + ' more on a Re-Crawl: they compare with a previous crawl). Counted before the site is seen: a check runs only where the crawl finds what it reads (a sitemap, images, forms), so the crawl\'s own count can be lower.'
      : nf(t.run) + ' / ' + nf(t.total) + ' checks will run. Counted before the site is seen: a check runs only where the crawl finds what it reads (a sitemap, images, forms), so the crawl\'s own count can be lower.';
    r('Checks', countsKnown() ? counted : 'Reading your connections…', 'checks', false, countsKnown() ? libraryTip(t) : '');
    if (st.off.length) r('Categories Disabled', st.off.join(', '), 'checks');
    if (st.conn) r('Data Sources', connectedSources().join(', ') || 'None connected', 'checks');
    if (st.dfs > 0 && dfsKey()) {
      var de = dfsEstimate();
      r('DataForSEO', de && de.estimate.said ? cap(String(de.estimate.said).replace(';', ' on your own DataForSEO account;')) : 'Estimating…', 'checks');
    }
    if (st.log) r('Server Log', String(st.log).split(/[\\\/]/).pop(), 'checks');
    if (lighthouseOn()) r('Lighthouse', full() ? 'Yes (Full Audit)' : 'Yes', 'checks');
    if (aiOn()) r('AI Review', 'Yes', 'checks');
    r('Check External Links', full() ? 'Yes (Full Audit)' : externalOn() ? 'Yes' : only() && st.external ? 'No (Crawl Only)' : 'No', 'checks');
    return { rows: rows, box2: box2 };
  }
  function stepSummary() {
    var h = '<h2 data-i18n="step">Review</h2>';
    if (st.recalledFrom || (st.offer && st.offer.for === siteOf() && st.offer.choice === 'keep')) {
      var ld = latestDone(siteOf());
      h += '<p class="wz-mem">' + esc(ld ? 'Settings from the crawl of ' + K.day(ld.started_at) + '.' : 'Settings from the latest crawl.') + ' <a href="#" data-w="reset">Reset to Defaults</a></p>';
    }
    if (st.autoNote) h += '<p class="wz-note">' + esc(st.autoNote) + '. <a href="#" data-w="go:fetch">Edit</a></p>';
    var rr = reviewRows();
    function table(list) {
      return '<table class="wz-rev">' + list.map(function (x) { return '<tr><th>' + esc(x[0]) + '</th><td' + (x[4] ? ' title="' + esc(x[4]) + '"' : '') + '>' + esc(x[1]) + '</td><td><a href="#" data-w="go:' + x[2] + (x[3] ? ':all' : '') + '">Edit</a></td></tr>'; }).join('') + '</table>';
    }
    h += '<div class="wz-box" id="wz-rev1"><h3>' + esc(siteOf()) + '</h3>' + table(rr.rows) + '</div>';
    h += '<div class="wz-box" id="wz-rev2"><h3>Crawl Settings of ' + esc(siteOf()) + '</h3><p>' + esc(settingsSource()) + '</p>' + table(rr.box2) + '</div>';
    if (spider()) h += estimateBox();
    return h;
  }
  function mainLabel() {
    if (st.step !== 'summary') return 'Continue';
    var n = 1 + (spider() && st.subsMode === 'choose' ? st.picked.length : 0);
    var Q = K.mod('VekraQueue');
    var queueIt = (App.lives || []).length > 0 && Q && Q.freeSlots && Q.freeSlots() <= 0;
    if (queueIt) return n === 1 ? 'Add to Queue' : 'Add ' + n + ' Crawls to the Queue';
    return n === 1 ? 'Start Crawl' : 'Start ' + n + ' Crawls';
  }
  var drawnStep = null;
  function draw() {
    var el = document.getElementById('wz');
    if (!el || !st) return;
    var a = document.activeElement;
    // The focused control is found again after the rebuild by its id, else by its action.
    var focus = a && el.contains(a) && a.id ? { id: a.id, s: a.selectionStart, e: a.selectionEnd }
      : a && el.contains(a) && a.getAttribute('data-w') ? { w: a.getAttribute('data-w') } : null;
    // The rebuilt control keeps the focus ring it had.
    if (focus) focus.ring = a.matches(':focus-visible');
    var stage = el.querySelector('.wz-stage');
    var scroll = stage ? stage.scrollTop : 0;
    var list = steps();
    var cur = list.indexOf(st.step);
    if (cur < 0) { st.step = list[0]; cur = 0; }
    if (st.seen.indexOf(st.step) < 0) st.seen.push(st.step);
    var bar = '<ol class="wz-steps" data-i18n="step">' + list.map(function (s, i) {
      var done = i < cur, seen = st.seen.indexOf(s) >= 0 && s !== st.step;
      var inner = '<span class="wz-n">' + (done ? '✓' : i + 1) + '</span> ' + esc(STEP_TITLES[s]);
      return '<li class="' + (s === st.step ? 'on' : done ? 'done' : '') + '">' + (seen ? '<button type="button" data-w="go:' + s + '">' + inner + '</button>' : '<span>' + inner + '</span>') + '</li>';
    }).join('') + '</ol>';
    var body = st.step === 'kind' ? stepKind() : st.step === 'site' ? stepSite() : st.step === 'list' ? stepList() : st.step === 'scope' ? stepScope()
      : st.step === 'fetch' ? stepFetch() : st.step === 'checks' ? stepChecks() : stepSummary();
    var why = reason(st.step);
    var Q = K.mod('VekraQueue');
    var label = mainLabel();
    var addQ = st.step === 'summary' && Q && /^Start/.test(label);
    el.innerHTML = '<div class="wz-sheet" role="document"><div class="wz-head"><h1>New Crawl</h1><button type="button" class="btn kx" data-w="close" aria-label="Close">×</button></div>' +
      '<div class="wz-body">' + bar + '<div class="wz-stage"><div class="wz-col">' + body + '</div></div></div>' +
      '<div class="wz-foot">' + (cur > 0 ? '<button type="button" class="btn" data-w="back">Back</button>' : '') + '<p class="kerr" id="wz-err" role="alert"></p><p class="wz-why" id="wz-why">' + esc(why) + '</p>' +
      (addQ ? '<button type="button" class="btn" data-w="queue" title="Line it up without starting: start the queue when you are ready">Add to Queue</button>' : '') +
      '<button type="button" class="btn go" id="wz-main" data-w="main"' + (why ? ' disabled title="' + esc(why) + '"' : '') + '>' + esc(label) + '</button></div></div>';
    var ns = el.querySelector('.wz-stage');
    if (ns) ns.scrollTop = scroll;
    // Arriving at Start URL puts the caret in its field, so the address can be typed at once.
    if (st.step === 'site' && drawnStep !== 'site') focus = { id: 'wz-start', s: null, e: null };
    // Arriving at Review with nothing of the sheet focused (as a Re-Crawl opens it) puts the focus on its
    // main button, so Return starts the crawl as it does after Continue.
    // It shows its focus ring however the sheet was opened: Return is what presses it.
    if (st.step === 'summary' && drawnStep !== 'summary' && !focus) focus = { id: 'wz-main', s: null, e: null, ring: true };
    drawnStep = st.step;
    if (focus) {
      var f = focus.id ? document.getElementById(focus.id) : [].filter.call(el.querySelectorAll('[data-w]'), function (b) { return b.getAttribute('data-w') === focus.w; })[0];
      if (f) { f.focus(focus.ring ? { focusVisible: true } : undefined); try { if (focus.s !== null && focus.s !== undefined) f.setSelectionRange(focus.s, focus.e); } catch (e) { /* not a text field */ } }
    }
    if (pendingMsg) { var m = pendingMsg; pendingMsg = null; showMsg(m); }
    if (st.step === 'scope' && full()) mountPicker();
  }
  function reasonOnly() {
    var w = document.getElementById('wz-why'), b = document.getElementById('wz-main');
    var why = reason(st.step);
    if (w) w.textContent = why;
    if (b) { b.disabled = !!why; if (why) b.title = why; else b.removeAttribute('title'); }
  }

  // ---- navigation
  function go(step, all) {
    var list = steps();
    var to = list.indexOf(step), cur = list.indexOf(st.step);
    if (to < 0) return;
    if (to > cur) {
      for (var i = cur; i < to; i++) {
        var f = check(list[i]);
        if (f) { refuse(list[i], f); return; }
      }
    }
    st.step = step;
    if (all) st.allSet = true;
    if (step === 'site' && st.host && !st.info && parsed()) analyse();
    draw();
  }
  function next() {
    if (st.step === 'kind') {
      if (st.kind === 'import') {
        close();
        App.importBack = { label: 'New Crawl', go: function () { open({ kind: 'import' }); } };
        importPanel();
        return;
      }
      go(steps()[1]);
      return;
    }
    if (st.step === 'summary') { start(false); return; }
    var f = check(st.step);
    if (f) { refuse(st.step, f); return; }
    var list = steps();
    st.step = list[list.indexOf(st.step) + 1];
    draw();
  }
  function back() { var list = steps(); var i = list.indexOf(st.step); if (i > 0) { st.step = list[i - 1]; draw(); } }

  // ---- Start
  function urllist(text) { return engine.store('urllist', 'put', '', text).then(function (a) { if (!a || !a.path) throw new Error('the URL list was not stored'); return a.path; }); }
  function footErr(err) { var e = document.getElementById('wz-err'); if (e) e.textContent = last(err); }
  function start(queueOnly) {
    var s = st;
    var list = steps();
    for (var i = 0; i < list.length; i++) {
      if (list[i] === 'summary' || list[i] === 'kind') continue;
      var f = check(list[i]);
      if (f && !(f.silent && s.info)) { refuse(list[i], f.silent ? { msg: '' , silent: true } : f); return Promise.resolve(false); }
    }
    var site = siteOf();
    if (spider() && (s.level === 'audit' || s.level === 'full') && K.mod('VekraAudit')) {
      App.audit = { host: site, level: s.level };
      var picked = s.level === 'full' ? pickerOf(site) : null;
      if (picked) {
        var pk = VekraAudit.keepPick(picked);
        App.audit.o = { comps: pk.primary || [], secondary: pk.secondary || [], discover: !!pk.discover };
      }
    }
    var work = Promise.resolve();
    if (s.kind === 'list' && !s.list && s.paste.trim()) work = work.then(function () { return urllist(s.paste).then(function (p) { s.list = p; s.listTitle = false; }); });
    if (spider() && !s.seeds && s.seedsPaste.trim()) work = work.then(function () { return urllist(s.seedsPaste).then(function (p) { s.seeds = p; s.seedsTitle = false; }); });
    var pkey = platKey();
    if (spider() && pkey && !appliedPlatform(site) && (s.platChoice === 'apply' || s.platChoice === 'strict')) {
      work = work.then(function () {
        return engine.store('crawlsettings', 'put', '', { property: site, profile: pkey, strict: s.platChoice === 'strict' }).then(function (a) { propsSet(a); });
      });
    }
    return work.then(function () {
      if (st !== s) return false;
      var p = startOf() || parseStart(s.host);
      var opts = optsOf(folderInclude(p));
      var form = formOf(p);
      var reqs = [{ form: form, opts: opts }];
      if (spider() && s.subsMode === 'choose') {
        s.picked.forEach(function (h) {
          var o = clone(opts);
          o.url = 'https://' + h + '/';
          reqs.push({ form: Object.assign({}, form, { scheme: 'https://', sub: '', subname: '', name: h }), opts: o });
        });
      }
      publishOpts(opts);
      var Q = K.mod('VekraQueue');
      var entries = Q && Q.fromForm ? reqs.map(function (r) { return Q.fromForm(r.opts, r.form); }) : null;
      if (entries) publishOpts(null);
      K.lsSet('vekra-setup:' + site, JSON.stringify(record()));
      assignPortfolio(s, site, reqs);
      close();
      if (entries && queueOnly) {
        var added = entries.filter(function (e) { return Q.add(e); });
        if (added.length) {
          var more = added.length - 1;
          K.toast(Q.said(added[0]) + (more ? ' ' + more + (more === 1 ? ' subdomain follows it.' : ' subdomains follow it.') : ''), 7000);
        }
        return true;
      }
      if (entries) {
        var begun = Q.begin(entries[0], { focus: true });
        entries.slice(1).forEach(function (e) { Q.add(e); });
        Promise.resolve(begun).then(function (rec) {
          if (rec && ['home', 'org', 'calendar'].indexOf(App.section) >= 0 && K.mod('VekraShell') && VekraShell.go) VekraShell.go('overview');
        });
        return true;
      }
      fillStartRow(form);
      launchCrawl({ focus: true });
      return true;
    }, function (err) {
      if (st === s) footErr(err);
      return false;
    });
  }
  function publishOpts(o) { api.opts = o; }
  function assignPortfolio(s, site, reqs) {
    if (!K.mod('VekraOrg') || !VekraOrg.assign) return;
    var hosts = [site].concat(reqs.slice(1).map(function (r) { return r.form.name; }));
    var go = function (id) { hosts.forEach(function (h) { try { VekraOrg.assign(h, id || ''); } catch (e) { /* shown by the portfolio screen */ } }); };
    if (s.client === '+' && String(s.newClient).trim() && VekraOrg.create) Promise.resolve(VekraOrg.create(String(s.newClient).trim())).then(function (o) { go(o && (o.id || o)); });
    else go(s.client === '+' ? '' : s.client);
  }
  // The start row takes the start fields when the crawl starts without the queue.
  function fillStartRow(f) {
    drawStartRow();
    function set(id, v) { var e = document.getElementById(id); if (e) e.value = v; }
    set('u-scheme', f.scheme); set('u-sub', f.sub); set('u-subname', f.subname || ''); set('url', f.name); set('max', f.max);
    App.scopeKind = f.kind;
  }

  // ---- events
  function setField(id, v, el) {
    var c = st.c;
    var num = function (x) { var n = Math.floor(Number(x)); return isFinite(n) && n > 0 ? n : 0; };
    switch (id) {
      case 'wz-start': {
        var before = key(st.host);
        st.start = v;
        var p = parseStart(v);
        st.host = p ? hostOf(p) : '';
        if (key(st.host) !== before) hostChanged();
        return;
      }
      case 'wz-paste': {
        st.paste = v;
        var stt = pasteStats(v, st.propTyped ? st.host : '');
        if (!st.propTyped && stt.hosts.length) { st.host = stt.hosts[0][0]; st.start = st.host; var pe = document.getElementById('wz-prop'); if (pe) pe.value = st.host; }
        var ps = document.getElementById('wz-pstat'); if (ps) ps.textContent = v.trim() ? pasteStats(v, st.host).line : '';
        return;
      }
      case 'wz-prop': { st.propTyped = true; var q = parseStart(v); st.host = q ? hostOf(q) : String(v).trim().toLowerCase(); st.start = v; return; }
      case 'wz-newclient': st.newClient = v; return;
      case 'wz-sections': st.sections = v; return;
      case 'wz-sample': st.sample = Math.max(1, num(v) || 1); return;
      case 'wz-max': st.max = num(v); return;
      case 'wz-depth': c.depth = num(v); return;
      case 'wz-maxFolder': c.maxFolder = num(v); return;
      case 'wz-maxLen': c.maxLen = num(v); return;
      case 'wz-maxQuery': c.maxQuery = num(v); return;
      case 'wz-include': case 'wz-exclude': case 'wz-rewrite': case 'wz-sitemapsAdd': {
        c[id.slice(3)] = v; testTag();
        // The added sitemaps' status follows each keystroke without drawing the step again.
        var ad = document.getElementById('wz-added');
        if (ad && (id === 'wz-sitemapsAdd' || id === 'wz-rewrite')) ad.outerHTML = addedStatus(parsed());
        return;
      }
      case 'wz-test': st.testUrl = v; testTag(); return;
      case 'wz-seedsPaste': st.seedsPaste = v; return;
      case 'wz-ua': st.ua = v; return;
      case 'wz-hdr': st.acc2.hdr = v; return;
      case 'wz-speed': {
        // While typing, a number takes effect at once and the step is changed in place, so the field keeps its
        // focus and every keystroke; a field being emptied or cut to nothing keeps the speed until it is left.
        var x = Number(v);
        if (v === '' || !isFinite(x) || x <= 0) return;
        st.speed = Math.max(0.1, x);
        st.answered.prot = true;
        st.autoNote = '';
        speedShown();
        return;
      }
      default: return;
    }
  }
  // The parts of the speed step that follow the speed: the own-site row, the Speed chip, the note of an
  // automatic speed.
  function speedShown() {
    var own = document.getElementById('wz-ownrow'); if (own) own.hidden = !(Number(st.speed) > 3);
    var chip = document.getElementById('wz-chip-speed'); if (chip) chip.innerHTML = '<small>Speed</small> ' + esc(st.speed + ' URL/s');
    var note = document.getElementById('wz-auto'); if (note && !st.autoNote) note.remove();
  }
  function hostChanged() {
    st.info = null; st.subs = null; st.picked = [];
    var client = st.answered.client ? st.client : '';
    var keepClient = !!st.answered.client;
    st.answered = keepClient ? { client: true } : {};
    if (keepClient) st.client = client;
    st.recalled = ''; st.autoNote = ''; st.acc = null; st.accFor = ''; st.recalledFrom = false; st.skipped = false; st.memory = null;
    appDefaults(st);
    var d = lsJSON('vekra-setup-defaults', {});
    st.speed = d.speed !== undefined ? Number(d.speed) : 3;
    st.ownSite = false;
    st.sitemaps = d.sitemaps !== false;
    st.subsMode = 'main'; st.scope = 'all';
    if (st.profile) applyProfile(st.profile);
    clearTimeout(analysisTimer); analysisTimer = null; stopSecs();
    draw();
    if (parsed()) analyseSoon();
  }
  function testTag() {
    var t = document.getElementById('wz-testtag');
    if (!t) return;
    var r = testUrl(st.testUrl, st.c.include, st.c.exclude);
    t.innerHTML = r ? K.tag(r.text, r.tone) : '';
  }
  function pickFile(title, exts) {
    if (!engine.pickFile) return Promise.resolve(null);
    return engine.pickFile(title, exts).catch(function () { return null; });
  }
  function act(w, el) {
    var p = w.split(':');
    var s = st;
    switch (p[0]) {
      case 'close': askClose(); return;
      case 'back': back(); return;
      case 'main': next(); return;
      case 'queue': start(true); return;
      case 'logask': {
        var ai = st.info && st.info.for === siteOf() ? st.info : null;
        var names = (ai && ai.protection && ai.protection.names) || [];
        K.askLog(siteOf(), names[0] || '');
        return;
      }
      case 'go': go(p[1], p[2] === 'all'); return;
      case 'kind': st.kind = p[1]; st.dirty = true; st.seen = ['kind']; draw(); return;
      case 'level': {
        if (p[1] === 'full' && st.level !== 'full') st.kept = { lighthouse: st.lighthouse, external: st.external };
        if (p[1] !== 'full' && st.level === 'full' && st.kept) { st.lighthouse = st.kept.lighthouse; st.external = st.kept.external; }
        st.level = p[1]; st.dirty = true; draw(); return;
      }
      case 'q': answer(p[1], p.slice(2).join(':')); return;
      case 'retry': st.info = null; st.subs = null; st.skipped = false; analyse(); return;
      case 'skip': st.info = st.info || {}; if (!st.info.error) st.info.error = 'Reading skipped'; st.skipped = true; st.info.for = siteOf(); next(); return;
      case 'suball': {
        var all = ((st.subs && st.subs.sites) || []).filter(function (x) { return key(x.host) !== siteOf(); }).map(function (x) { return x.host; });
        st.picked = st.picked.length === all.length ? [] : all; st.dirty = true; draw(); return;
      }
      case 'platopen': return;
      case 'platshow': K.lsDel('vekra-platform-no:' + siteOf()); st.answered.plat = true; draw(); return;
      case 'sigopen': st.accOpen = true; st.step = 'fetch'; draw(); addSig(); return;
      case 'allset': st.allSet = !st.allSet; draw(); if (st.allSet) { var cs = document.getElementById('wz-cs'); if (cs && cs.scrollIntoView) cs.scrollIntoView({ block: 'start' }); } return;
      case 'liverule': liveRule(); return;
      case 'maprule': mapRule(p.slice(1).join(':')); return;
      case 'listfile':
        pickFile('A list of URLs, one per line', ['txt', 'csv']).then(function (f) {
          if (!f || st !== s) return;
          s.list = f; s.listTitle = null; s.listFirst = null; s.dirty = true; draw();
          engine.importPreview(f, null).then(function (a) {
            var cells = ((a && a.first) || []).filter(function (x) { return String(x).trim(); }).join(' · ');
            return cells.length > 120 ? cells.slice(0, 120) : cells;
          }, function () { return ''; }).then(function (t) { if (st !== s || s.list !== f) return; s.listFirst = t; redraw(['list']); });
        });
        return;
      case 'listrm': st.list = ''; st.listTitle = null; draw(); return;
      case 'listtitle': st.listTitle = p[1] === 'yes'; st.dirty = true; draw(); return;
      case 'seedfile':
        pickFile('Seed URLs, one per line', ['txt', 'csv']).then(function (f) { if (!f || st !== s) return; s.seeds = f; s.seedsTitle = null; s.dirty = true; draw(); });
        return;
      case 'seedrm': st.seeds = ''; st.seedsTitle = null; draw(); return;
      case 'seedtitle': st.seedsTitle = p[1] === 'yes'; draw(); return;
      case 'acc': st.accOpen = !st.accOpen; draw(); return;
      case 'accsave': saveAccess(false); return;
      case 'accdel': saveAccess(true); return;
      case 'hdrrm': st.acc2.drop = (st.acc2.drop || []).concat([p.slice(1).join(':').toLowerCase()]); st.dirty = true; draw(); return;
      case 'sig': addSig(); return;
      case 'reset': resetToDefaults(); return;
      case 'profsave': {
        var n = document.getElementById('wz-profname');
        var name = n ? n.value.trim() : '';
        if (!name) { showMsg({ msg: 'Name the profile', field: 'wz-profname' }); return; }
        saveProfile(name); st.profSave = false; draw(); return;
      }
      case 'profdel': { var nm = p.slice(1).join(':'); deleteProfile(nm); if (st.profile === nm) st.profile = ''; draw(); return; }
      case 'connect': openConnections(); return;
      case 'cfmanage': openConnections('cloudflare'); return;
      case 'cfon': cloudflareOn(el); return;
      case 'needlist': needList(p[1]); return;
      case 'needon':
        if (p[1] === 'render') { st.reader = 'render'; if (!/^(g\d+|all)$/.test(st.renderHow)) st.renderHow = 'g5'; st.answered.js = true; }
        else if (p[1] === 'ai') st.aiReview = true; else st[p[1]] = true;
        st.dirty = true; draw(); return;
      case 'get': if (engine.openUrl) engine.openUrl(GET[p[1]]); return;
      case 'logfile':
        pickFile('The access log file of ' + siteOf(), ['gz', 'log', 'txt']).then(function (f) { if (!f || st !== s) return; s.log = f; s.dirty = true; draw(); });
        return;
      case 'enableall': st.off = []; st.dirty = true; draw(); return;
      case 'logrm': st.log = ''; st.dirty = true; draw(); return;
      case 'setlimit': st.step = 'scope'; st.allSet = true; draw(); var mx = document.getElementById('wz-max'); if (mx) mx.focus(); return;
      case 'dataloc':
        if (K.mod('VekraSettings') && VekraSettings.open) { st.est = null; VekraSettings.open({ section: 'Data and Backups', back: 'New Crawl' }); }
        return;
      case 'preset': { var pr = PRESETS.filter(function (x) { return x[0] === p[1]; })[0]; if (pr) { st.off = presetOff(pr); st.dirty = true; draw(); } return; }
      default: return;
    }
  }
  function addSig() {
    var el = document.getElementById('wz-hdr');
    var cur = el ? el.value : st.acc2.hdr || '';
    var have = lines(cur).map(headerName).concat((st.acc && st.acc.headers || []).map(function (n) { return String(n).toLowerCase(); }));
    var add = [['Signature-Input', ''], ['Signature', ''], ['Signature-Agent', '"https://shopify.com"']].filter(function (x) { return have.indexOf(x[0].toLowerCase()) < 0; })
      .map(function (x) { return x[0] + ': ' + x[1]; });
    st.acc2.hdr = (cur.trim() ? cur.replace(/\s+$/, '') + '\n' : '') + add.join('\n');
    draw();
    var n = document.getElementById('wz-hdr');
    if (n) { n.rows = Math.max(2, lines(st.acc2.hdr).length + 1); n.focus(); }
  }
  function liveRule() {
    var p = parsed();
    var le = st.info && st.info.links_elsewhere;
    if (!p || !le) return;
    var so = startOf() || p;
    if (!moved(le.host, st.c, p.host)) st.c.rewrite = (st.c.rewrite.trim() ? st.c.rewrite.replace(/\s+$/, '') + '\n' : '') + '^https?://' + reEscape(le.host) + '/ => ' + originOf(so) + '/';
    var have = lines(st.c.sitemapsAdd);
    var add = (le.sitemaps || []).filter(function (u) { return have.indexOf(u) < 0; });
    if (add.length) st.c.sitemapsAdd = have.concat(add).join('\n');
    st.dirty = true;
    draw();
  }
  // A rewrite rule that moves the URLs of another site's sitemap onto this site.
  function mapRule(host) {
    var p = parsed();
    if (!p || !host) return;
    var so = startOf() || p;
    if (!moved(host, st.c, p.host)) st.c.rewrite = (st.c.rewrite.trim() ? st.c.rewrite.replace(/\s+$/, '') + '\n' : '') + '^https?://' + reEscape(host) + '/ => ' + originOf(so) + '/';
    st.dirty = true;
    draw();
  }
  function resetToDefaults() {
    var keep = { kind: st.kind, host: st.host, start: st.start, client: st.client, conn: st.conn, tools: st.tools, seen: st.seen.slice(), info: st.info, subs: st.subs, step: st.step };
    resetSetup(siteOf());
    var s = fresh({});
    for (var k in keep) s[k] = keep[k];
    s.recalled = siteOf(); s.dirty = true; s.given = {};
    st = s;
    draw();
  }
  function answer(q, v) {
    st.answered[q] = true; st.dirty = true;
    if (q === 'sitemaps') st.sitemaps = v === 'on';
    else if (q === 'js') { st.reader = v; if (v === 'render' && !/^(g\d+|all)$/.test(st.renderHow)) st.renderHow = 'all'; st.autoNote = ''; }
    else if (q === 'prot') {
      if (v === 'allow') { if (K.mod('VekraAccess') && VekraAccess.openKit) VekraAccess.openKit(siteOf()); return; }
      st.chrome = v === 'chrome'; st.speed = v === 'three' ? 3 : 1; st.autoNote = '';
    } else if (q === 'plat') {
      var k = platKey();
      st.platChoice = v;
      if (v === 'no') K.lsSet('vekra-platform-no:' + siteOf(), k);
      else {
        K.lsDel('vekra-platform-no:' + siteOf());
        var capRps = PLAT[k] && PLAT[k].rps;
        if (capRps && capRps < Number(st.speed)) { st.speed = capRps; st.answered.prot = true; }
      }
    } else if (q === 'subs') st.subsMode = v;
    else if (q === 'mem' && st.offer && st.offer.choice !== v) {
      st.offer.choice = v;
      if (v === 'fresh') forgetSetup(); else restore(siteOf(), true);
      if (st.info && !st.info.loading) autoChoose(st.info);
    }
    draw();
  }
  // Sets the state back to the defaults for the typed site, keeping what the
  // Start URL step holds: the remembered setup stays stored until Start.
  function forgetSetup() {
    var keepNames = ['kind', 'host', 'start', 'client', 'newClient', 'conn', 'tools', 'seen', 'info', 'subs', 'picked', 'subsMode', 'step', 'recalled', 'offer', 'given', 'profile'];
    var f = fresh({});
    for (var k in f) if (keepNames.indexOf(k) < 0) st[k] = f[k];
    st.answered = st.answered.client ? { client: true, mem: true } : { mem: true };
    st.memory = null;
    st.dirty = true;
    if (st.profile) applyProfile(st.profile);
  }
  function onInput(ev) {
    var t = ev.target;
    if (!st || !t.id) return;
    if (t.type === 'checkbox' || t.tagName === 'SELECT') return;
    st.dirty = true;
    var r = setField(t.id, t.value, t);
    if (r !== 'drawn') reasonOnly();
  }
  function onChange(ev) {
    var t = ev.target;
    if (!st) return;
    var c = st.c;
    st.dirty = true;
    if (t.hasAttribute('data-sub')) {
      var h = t.getAttribute('data-sub');
      st.picked = st.picked.filter(function (x) { return x !== h; });
      if (t.checked) st.picked.push(h);
      draw(); return;
    }
    if (t.hasAttribute('data-skip')) { var k = t.getAttribute('data-skip'); c.skip = c.skip.filter(function (x) { return x !== k; }); if (!t.checked) c.skip.push(k); draw(); return; }
    if (t.hasAttribute('data-nopos')) { var n = t.getAttribute('data-nopos'); c.nopos = c.nopos.filter(function (x) { return x !== n; }); if (!t.checked) c.nopos.push(n); draw(); return; }
    if (t.hasAttribute('data-cat')) { var cat = t.getAttribute('data-cat'); st.off = st.off.filter(function (x) { return x !== cat; }); if (!t.checked) st.off.push(cat); draw(); return; }
    switch (t.id) {
      case 'wz-client': st.client = t.value; st.answered.client = true; draw(); return;
      case 'wz-speed': { var f = Number(t.value); if (t.value === '' || !isFinite(f) || f <= 0) t.value = st.speed; reasonOnly(); return; }
      case 'wz-own': st.ownSite = t.checked; reasonOnly(); return;
      case 'wz-outside': c.outside = t.checked; draw(); return;
      case 'wz-sitemaps': st.sitemaps = t.checked; st.answered.sitemaps = true; draw(); return;
      case 'wz-nofollow': c.nofollow = t.checked; draw(); return;
      case 'wz-lower': c.lower = t.checked; draw(); return;
      case 'wz-lighthouse': st.lighthouse = t.checked; draw(); return;
      case 'wz-external': st.external = t.checked; draw(); return;
      case 'wz-ai': st.aiReview = t.checked; draw(); return;
      case 'wz-dfs': if (t.checked) st.dfs = st.dfsCap || 1; else { st.dfsCap = st.dfs || st.dfsCap; st.dfs = 0; } draw(); if (st.dfs > 0) askDfs(true); return;
      case 'wz-prompts': savePrompts(t.value); return;
      case 'wz-agent': st.agent = t.value; draw(); return;
      case 'wz-render':
        if (t.value === 'off') st.reader = 'html'; else { st.reader = 'render'; st.renderHow = t.value; }
        st.answered.js = true; st.autoNote = ''; draw(); return;
      case 'wz-chrome':
        if (t.checked) { st.keptSpeed = st.speed; if (Number(st.speed) > 1) st.speed = 1; }
        else if (st.keptSpeed !== undefined) { st.speed = st.keptSpeed; delete st.keptSpeed; }
        st.chrome = t.checked; st.answered.prot = true; st.autoNote = ''; draw(); return;
      case 'wz-profile': {
        var v = t.value;
        st.profSave = v === 'save'; st.profDel = v === 'del';
        if (/^p:/.test(v)) applyProfile(v.slice(2));
        else if (v === '') unapplyProfile();
        draw(); return;
      }
      default: return;
    }
  }
  function onClick(ev) {
    var t = ev.target.closest && ev.target.closest('[data-w], [data-wzscope], [data-wzorder], [data-wzrobots], [data-wzparams], [data-wzcap]');
    if (!t || !st) return;
    var seg = ev.target.closest('[data-wzscope], [data-wzorder], [data-wzrobots], [data-wzparams], [data-wzcap]');
    if (seg) {
      var g = ['wzscope', 'wzorder', 'wzrobots', 'wzparams', 'wzcap'].filter(function (n) { return seg.hasAttribute('data-' + n); })[0];
      if (g === 'wzcap') { st.dfs = Number(seg.getAttribute('data-wzcap')); st.dfsCap = st.dfs; st.dirty = true; draw(); askDfs(true); return; }
      var v = seg.getAttribute('data-' + g);
      if (g === 'wzscope') st.scope = v; else if (g === 'wzorder') st.c.order = v; else if (g === 'wzrobots') { st.c.robots = v; if (v === 'draft') robotsDraft(); } else if (g === 'wzparams') st.c.params = v;
      st.dirty = true; draw(); return;
    }
    if (t.hasAttribute('data-w')) {
      if (t.tagName === 'A') ev.preventDefault();
      if (t.tagName === 'DETAILS') return;
      act(t.getAttribute('data-w'), t);
    }
  }
  function robotsDraft() {
    if (st.robotsDraft !== undefined) return;
    var s = st;
    var lc = latestDone(siteOf());
    if (!lc) { s.robotsDraft = false; return; }
    s.robotsDraft = null;
    engine.store('robots', 'get', lc.run, '').then(function (a) { return !!(a && a.draft); }, function () { return false; }).then(function (has) { if (st !== s) return; s.robotsDraft = has; redraw(['scope']); });
  }
  if (typeof document !== 'undefined' && document.addEventListener) {
    var wire = function () {
      var el = document.getElementById('wz');
      if (!el || el.__wired) return;
      el.__wired = true;
      el.addEventListener('click', onClick);
      el.addEventListener('input', onInput);
      el.addEventListener('change', onChange);
      el.addEventListener('toggle', function (ev) { if (ev.target && ev.target.classList && ev.target.classList.contains('wz-what') && st) { st.platOpen = ev.target.open; if (st.platOpen) draw(); } }, true);
      el.addEventListener('keydown', function (ev) {
        if (ev.key === 'Enter' && ev.target && ev.target.id === 'wz-start') { ev.preventDefault(); var b = document.getElementById('wz-main'); if (b && !b.disabled) next(); }
      });
    };
    if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', wire); else wire();
    setTimeout(function () { if (!propsAt && !propsBusy) primeProps(); }, 1200);
  }

  function withState(fields, fn) {
    var keep = st;
    st = fresh(fields || {});
    if (fields && fields.info) st.info = clone(fields.info);
    try { return fn(); } finally { st = keep; }
  }

  var api = {
    open: open, close: close, opts: null, OWN_MAX: OWN_MAX, LABELS: LABELS, FILES: FILES, POSITIONS: POSITIONS, ROBOTS: ROBOTS, ORDER: ORDER,
    orderLine: orderLine, robotsLine: robotsLine, CHROME_RENDERS: CHROME_RENDERS, CHROME_UA: CHROME_UA, plat: { PLAT: PLAT, platDate: platDate },
    settingsDamaged: function (err) { settingsDamaged(err, true); },
    setupOf: setupOf, saveSetup: saveSetup, resetSetup: resetSetup, fromFile: fromFile, props: propsSet, primeProps: primeProps, cachedProps: cachedProps, propsRead: function () { return !!propsAt; },
    profiles: profiles, renameProfile: renameProfile, deleteProfile: deleteProfile, profileSay: profileSay, testUrl: testUrl,
    // Pure pieces, for the tests and Settings › Crawl.
    parseStart: parseStart, pasteStats: pasteStats, folders: folders, mergeHeaders: mergeHeaders, ruleMoves: ruleMoves,
    // The option object and start fields a state of these fields would start with, and its refusal of a step.
    optionsFor: function (fields) { return withState(fields, function () { var p = startOf() || parseStart(st.host); return { opts: optsOf(folderInclude(p)), form: p ? formOf(p) : null }; }); },
    countsFor: function (fields) { return withState(fields, function () { var c = checkCounts(); c.hints = {}; Object.keys(c.wait).forEach(function (k) { c.hints[k] = needHint(k); }); return c; }); },
    checkFor: function (fields, step) { return withState(fields, function () { return { reason: reason(step), check: check(step) }; }); },
    _state: function () { return st; }, _optsOf: function () { return st ? optsOf(folderInclude(startOf() || parsed())) : null; }, _start: function (q) { return st ? start(!!q) : Promise.resolve(false); },
  };
  return api;
})();
K.provide('VekraWizard', VekraWizard);
