'use strict';
// Resume With Changes: a stopped or running crawl goes on from where it is with
// other settings; in its limit form, a crawl stopped at its URL limit continues
// past it. Only the settings that differ from the crawl's are sent (--changes).

var VekraResumeOpts = (function () {
  function esc(v) { return K.esc(v); }
  function nf(x) { return Number(x || 0).toLocaleString('en-US'); }
  function up1000(x) { return Math.ceil(x / 1000) * 1000; }

  function figures(c, o) {
    c = c || {}; o = o || {};
    var acc = c.access || {};
    var limited = acc.code === 'rate_limited' || /429/.test(String(acc.status === undefined ? '' : acc.status));
    var speed = limited ? 0.5 : Number(c.rps) || 1;
    return { limited: limited, speed: speed, highest: Math.max(3, Number(c.rps) || 0), chrome: o.fetch === 'chrome' || c.fetch === 'chrome' || limited };
  }
  // The quick limits of the limit form.
  function offers(c) {
    var opts = (c && c.opts) || {};
    var fetched = Number(c.urls) || 0, left = Number(c.left) || 0, limit = Number(opts.max) || 0;
    var all = up1000(fetched + left);
    var twice = up1000(2 * Math.max(limit, fetched));
    return { all: all, twice: twice > all ? twice : null, start: Math.max(all, limit + 1000), limit: limit || fetched };
  }
  function lines(text) { return String(text || '').split('\n').map(function (l) { return l.trim(); }).filter(Boolean); }
  function sameList(a, b) { return JSON.stringify(a || []) === JSON.stringify(b || []); }
  function wholeNum(v) { var x = Math.floor(Number(v)); return isFinite(x) && x > 0 ? x : 0; }
  // Checks the form's values; answers {error} or {changes, rps, agent}.
  function collect(c, v, o) {
    c = c || {}; o = o || {};
    var opts = c.opts || {};
    var f = figures(c, o);
    var inc = lines(v.include), exc = lines(v.exclude);
    var bad = function (list, word) {
      for (var i = 0; i < list.length; i++) { try { new RegExp(list[i].replace(/^\(\?i\)/, '')); } catch (e) { return word + ': this pattern is not a valid regular expression: ' + list[i]; } }
      return '';
    };
    var err = bad(inc, 'Include') || bad(exc, 'Exclude');
    if (err) return { error: err };
    var rps = Number(v.rps);
    if (!(rps >= 0.25 && rps <= f.highest)) return { error: 'Speed: between 0.25 and ' + f.highest + ' URL/s.' };
    var max = wholeNum(v.max), depth = wholeNum(v.depth);
    if (o.limit && max && max <= (Number(c.urls) || 0)) return { error: 'URL Limit: above the ' + nf(c.urls) + ' URLs already fetched, or empty for no limit, so the crawl can go on.' };
    var ch = {};
    if (max !== (Number(opts.max) || 0)) ch.max = max;
    if (depth !== (Number(opts.max_depth) || 0)) ch.max_depth = depth;
    if (!sameList(inc, opts.include)) ch.include = inc;
    if (!sameList(exc, opts.exclude)) ch.exclude = exc;
    var skip = (v.skip || []).slice().sort();
    if (!sameList(skip, (opts.skip || []).slice().sort())) ch.skip = skip;
    if (!!v.drop_params !== !!opts.drop_params) ch.drop_params = !!v.drop_params;
    if (!!v.follow_nofollow !== !!opts.follow_nofollow) ch.follow_nofollow = !!v.follow_nofollow;
    var fetch = v.chrome ? 'chrome' : 'http';
    if (fetch !== (c.fetch || 'http')) ch.fetch = fetch;
    return { changes: ch, rps: rps, agent: v.agent || c.agent || 'vekrabot' };
  }

  function entry(run) {
    var sites = App.sites || [];
    for (var i = 0; i < sites.length; i++) {
      var cs = (sites[i] && sites[i].crawls) || [];
      for (var j = 0; j < cs.length; j++) if (cs[j] && cs[j].run === run) return cs[j];
    }
    return null;
  }
  function runningRec(run) { return (App.lives || []).filter(function (r) { return r.run === run && !r.ended; })[0] || null; }
  function agentOptions(sel) {
    var list = K.mod('VekraAccess') ? VekraAccess.AGENTS : [['vekrabot', 'VekraBot']];
    var out = '', group = false;
    list.forEach(function (p) {
      if (p[0] === 'custom') return;
      if (p[0] === '#') { out += (group ? '</optgroup>' : '') + '<optgroup label="' + esc(p[1]) + '">'; group = true; return; }
      out += '<option value="' + esc(p[0]) + '"' + (p[0] === sel ? ' selected' : '') + '>' + esc(p[1]) + '</option>';
    });
    return out + (group ? '</optgroup>' : '');
  }
  function open(run, o) {
    o = o || {};
    var c = entry(run) || { run: run };
    var f = figures(c, o);
    var opts = c.opts || {};
    var live = !!runningRec(run);
    var off = o.limit ? offers(c) : null;
    var skip = opts.skip || [];
    var box = function (k, label) { return '<label><input type="checkbox" data-res="' + k + '"' + (skip.indexOf(k) >= 0 ? '' : ' checked') + '> ' + esc(label) + '</label>'; };
    var body = (o.limit ? '<p><b>' + esc('Stopped at its URL limit of ' + nf(off.limit) + '.') + '</b> ' + esc(nf(c.urls) + ' URLs fetched, ' + nf(c.left) + ' found and not fetched yet. Raise the limit and the crawl goes on from there: everything fetched is kept, nothing is crawled twice.') + '</p>' +
      '<p><button type="button" class="btn" data-ro-lim="' + off.all + '">' + esc('All Found: ' + nf(off.all)) + '</button>' +
      (off.twice ? ' <button type="button" class="btn" data-ro-lim="' + off.twice + '">' + esc('Twice: ' + nf(off.twice)) + '</button>' : '') +
      ' <button type="button" class="btn" data-ro-lim="0">No Limit</button></p><p class="knote">The pages it fetches can lead to more URLs: the count found grows as it goes.</p>' : '') +
      '<p>' + esc(live ? 'Vekra stops this crawl safely, keeping everything fetched, then goes on with these settings from the next URL.' : 'The crawl goes on from where it stopped, with these settings from the next URL. Everything fetched so far is kept.') +
      ' For this crawl only: the property\'s own crawl settings stay as they are (Property Settings, Crawl Settings…).</p>' +
      (f.limited ? '<p class="kwarn">This site refused Vekra\'s requests (429, too many requests). Many sites limit crawlers, not visitors: Fetch With Chrome goes through as a browser, at 0.5 a second. A crawl calling itself Googlebot from this computer is refused sooner, not later.</p>' : '') +
      '<div class="rogrid"><section><h3>Speed and User Agent</h3>' +
      '<p><label for="ro-rps">Speed</label> ' + K.info('csSpeed', true) + ' <input id="ro-rps" type="number" min="0.25" max="' + f.highest + '" step="0.25" value="' + f.speed + '"> URL/s <span class="knote">' + esc(c.rps ? 'Now: ' + c.rps + ' URL/s.' : 'Reduced automatically when the server slows down.') + '</span></p>' +
      '<p><label for="ro-agent">User Agent</label> ' + K.info('csAgent', true) + ' <select id="ro-agent">' + agentOptions(c.agent || 'vekrabot') + '</select> <span class="knote">' + esc(c.agent === 'custom' ? 'This crawl uses a custom user agent: it stays. Re-Crawl… to change it.' : 'Sent with every request.') + '</span></p>' +
      '<p><label><input id="ro-chrome" type="checkbox"' + (f.chrome ? ' checked' : '') + '> Fetch With Chrome</label> ' + K.info('csChrome', true) + ' <span class="knote">Slower; renders every page. Sites that limit crawlers let it through.</span></p>' +
      '<p><label><input id="ro-nofollow" type="checkbox"' + (opts.follow_nofollow ? ' checked' : '') + '> Follow Internal Nofollow</label> ' + K.info('csNofollow', true) + ' <span class="knote">Crawl internal links with rel="nofollow".</span></p></section>' +
      '<section><h3>Limits</h3><p><label for="ro-max">URL Limit</label> <input id="ro-max" type="number" step="100" placeholder="No limit" value="' + (o.limit ? off.start : opts.max || '') + '"> ' + K.info('csMax', true) + ' <span class="knote">Counts every URL fetched, those already fetched included.</span></p>' +
      '<p><label for="ro-depth">Crawl Depth Limit</label> <input id="ro-depth" type="number" step="1" placeholder="No limit" value="' + (opts.max_depth || '') + '"> ' + K.info('csDepth', true) + ' <span class="knote">Maximum crawl depth from the start URL.</span></p></section>' +
      '<section><h3>URL Rules</h3><p><label for="ro-inc">Include</label><textarea id="ro-inc" placeholder="/blog/">' + esc((opts.include || []).join('\n')) + '</textarea> ' + K.info('csInclude', true) + ' <span class="knote">URL patterns to crawl, one regex per line.</span></p>' +
      '<p><label for="ro-exc">Exclude</label><textarea id="ro-exc" placeholder="/tag/">' + esc((opts.exclude || []).join('\n')) + '</textarea> ' + K.info('csExclude', true) + ' <span class="knote">URL patterns to skip, one regex per line.</span></p></section>' +
      '<section><h3>Resources</h3><p>' + box('images', 'Images') + box('css', 'CSS') + box('js', 'JavaScript') + box('pdf', 'PDFs') + ' ' + K.info('csResources', true) + ' <span class="knote">Crawled in addition to HTML pages.</span></p>' +
      '<h3>URL Parameters</h3><p><select id="ro-params"><option value="crawl">Crawl</option><option value="ignore"' + (opts.drop_params ? ' selected' : '') + '>Ignore</option></select> ' + K.info('csParams', true) + ' <span class="knote">Query strings (?param=value).</span></p></section></div>' +
      '<p class="knote">URLs already in the queue that the new settings leave out are set aside, with why. The start URL and the checks stay as they are: to change them, Re-Crawl starts a new crawl.</p>' +
      '<p class="kerr" id="ro-err" role="alert" hidden></p>';
    var go = o.limit ? 'Continue' : live ? 'Stop and Resume' : 'Resume';
    var dlg = K.dialog({ title: o.limit ? 'Continue Past the Limit' : 'Resume With Changes', wide: true, body: body,
      actions: '<button type="button" class="btn" data-kclose>Cancel</button><button type="button" class="btn go" id="ro-go">' + go + '</button>' });
    dlg.el.id = 'resumeopts';
    var q = function (s) { return dlg.el.querySelector(s); };
    if (o.limit) { var mf = q('#ro-max'); mf.focus(); mf.select(); }
    dlg.el.addEventListener('click', function (ev) {
      var lim = ev.target.closest && ev.target.closest('[data-ro-lim]');
      if (lim) { var m = q('#ro-max'); m.value = lim.getAttribute('data-ro-lim'); m.focus(); }
    });
    q('#ro-go').addEventListener('click', function () {
      var skipped = ['images', 'css', 'js', 'pdf'].filter(function (k) { return !q('[data-res="' + k + '"]').checked; });
      var got = collect(c, { rps: q('#ro-rps').value, agent: q('#ro-agent').value, chrome: q('#ro-chrome').checked, follow_nofollow: q('#ro-nofollow').checked,
        max: q('#ro-max').value, depth: q('#ro-depth').value, include: q('#ro-inc').value, exclude: q('#ro-exc').value, skip: skipped,
        drop_params: q('#ro-params').value === 'ignore' }, o);
      var err = q('#ro-err');
      if (got.error) { err.hidden = false; err.textContent = got.error; if (err.scrollIntoView) err.scrollIntoView({ block: 'nearest' }); return; }
      var b = q('#ro-go');
      b.disabled = true;
      b.textContent = live ? 'Stopping safely…' : 'Resuming…';
      var go2 = function () {
        dlg.close();
        resumeCrawl(run, { focus: true, rps: got.rps, agent: got.agent, changes: Object.keys(got.changes).length ? got.changes : null });
      };
      var r = runningRec(run);
      if (!r) { go2(); return; }
      VekraProgress.stopNow(r);
      setTimeout(function () {
        if (!r.ended) VekraProgress.stopNow(r);
        var tries = 0;
        var wait = setInterval(function () {
          if (!runningRec(run) || ++tries >= 600) { clearInterval(wait); go2(); }
        }, 500);
      }, 1500);
    });
    return dlg;
  }
  return { open: open, offers: offers, collect: collect, figures: figures };
})();
K.provide('VekraResumeOpts', VekraResumeOpts);
