'use strict';
// The size of competitor crawls: 750 URLs at 1 URL/s unless the XML Sitemaps
// call for more; the dialog that reads each site's sitemaps (three at a time)
// and queues the crawls; the queue entries it makes.

var VekraSizing = (function () {
  var BASE = 750, STEPS = [750, 1000, 2500, 5000], MARGIN = 1.2, SPEED = 1, AT_ONCE = 3;

  function esc(v) { return K.esc(v); }
  function nf(v) { return Number(v || 0).toLocaleString('en-US'); }
  function last(err) { return lastLine(err); }
  function bare(h) { return String(h || '').toLowerCase().replace(/^www\./, ''); }
  function count(a) { return !a || a.error ? 0 : Number(a.sitemap_urls) || 0; }
  function withMargin(n) { return Math.ceil(n * MARGIN); }
  // The bigger crawl the sitemaps call for, or 0 when 750 URLs cover them or no step does.
  function propose(a) {
    var n = count(a);
    if (!n || withMargin(n) <= BASE) return 0;
    for (var i = 0; i < STEPS.length; i++) if (STEPS[i] >= withMargin(n)) return STEPS[i];
    return 0;
  }
  // A site whose size is not known (no sitemap count) is sampled, as its sentence says.
  function planWithin(a, max) { var n = count(a); return { kind: n && withMargin(n) <= max ? 'all' : 'sample', max: max }; }
  function sentence(a) {
    if (a && a.error) return 'Its XML Sitemaps could not be read (' + a.error + '): the crawl is a sample of 750 URLs, 5 per page group.';
    var n = count(a);
    if (!n) return 'No XML Sitemap found: the crawl is a sample of 750 URLs, 5 per page group.';
    var files = (a.sitemaps || []).length;
    var s = (files > 1 ? 'Its ' + files + ' XML Sitemaps declare ' : 'Its XML Sitemap declares ') + (a.sitemap_capped ? 'at least ' : '') + nf(n) + ' URLs';
    var p = propose(a);
    if (withMargin(n) <= BASE) return s + ': 750 URLs cover them, so the site is crawled in full.';
    if (p) return s + '. Increase the crawl to ' + nf(p) + ' URLs?';
    return s + ': too many to crawl in full here, so the crawl is a sample of 750 URLs, 5 per page group.';
  }
  function form(host, plan) {
    var overrides = { scheme: 'https://', sub: '', subname: '', name: bare(host), rps: String(SPEED), max: String(plan.max), kind: plan.kind, sections: '', scope: '5' };
    var opts = { render: 'off', external: false, lighthouse: true, rps: SPEED, max: plan.max, sample: plan.kind === 'sample' ? 5 : 0, url: 'https://' + bare(host) + '/' };
    var Q = K.mod('VekraQueue');
    if (Q && Q.fromForm) return Q.fromForm(opts, overrides);
    return { id: Date.now().toString(36), host: bare(host), at: Date.now(), form: overrides, opts: opts };
  }
  // siteinfo of every host, three at a time; each(host, answer) as answers come.
  function read(hosts, each) {
    var list = hosts.slice(), busy = 0;
    return new Promise(function (resolve) {
      function one(h) {
        busy++;
        engine.siteinfo(h).then(function (a) { return a || {}; }, function (err) { return { error: last(err) }; }).then(function (a) {
          busy--;
          try { each(h, a); } catch (e) { /* the caller's drawing */ }
          next();
        });
      }
      function next() {
        if (!list.length && !busy) { resolve(); return; }
        while (busy < AT_ONCE && list.length) one(list.shift());
      }
      next();
    });
  }
  function timeSay(urls) {
    var m = Math.max(1, Math.round(urls / SPEED / 60));
    if (m < 60) return 'about ' + m + ' min';
    var h = Math.floor(m / 60), r = m % 60;
    return 'about ' + h + ' h' + (r ? ' ' + r + ' min' : '');
  }
  function ask(hosts, o) {
    o = o || {};
    var got = {}, choice = {};
    var n = hosts.length;
    var title = o.title || (n === 1 ? 'Crawl ' + hosts[0] + '?' : 'Crawl ' + n + ' Competitors?');
    var d = K.dialog({ title: title, wide: n > 1, body: '<p>A competitor\'s crawl is 750 URLs at 1 URL/s, its pages only. Vekra reads the XML Sitemaps first to know the size of the site.' + (K.info ? K.info('szSitemap') : '') + '</p><div id="sz-rows"></div><p id="sz-sum"></p>',
      actions: '<button type="button" class="btn" data-kclose>Cancel</button><button type="button" class="btn go" data-szgo disabled>' + (n === 1 ? 'Queue the Crawl' : 'Queue ' + n + ' Crawls') + '</button>' });
    d.el.id = 'sizing';
    function planOf(h) {
      var a = got[h];
      var p = a ? propose(a) : 0;
      var max = p && choice[h] !== 'keep' ? p : BASE;
      return planWithin(a || {}, max);
    }
    function paint() {
      var rows = hosts.map(function (h) {
        var a = got[h], p = a ? propose(a) : 0, plan = planOf(h);
        var said = o.lastSay ? o.lastSay(h) || '' : '';
        return '<div class="sz-row"><b>' + esc(h) + '</b> <span>' + esc(nf(plan.max) + ' URLs, ' + (plan.kind === 'all' ? 'Full Site Crawl' : 'Sample Crawl') + ', ' + timeSay(plan.max)) + '</span>' +
          (said ? '<small class="sz-last">' + esc(said) + '</small>' : '') +
          '<p' + (a && a.sitemaps ? ' title="' + esc((a.sitemaps || []).slice(0, 8).join('\n')) + '"' : '') + '>' + esc(a ? sentence(a) : 'Reading its XML Sitemaps…') + '</p>' +
          (p ? '<label><input type="radio" name="sz-' + esc(h) + '" data-szup="' + esc(h) + '"' + (choice[h] !== 'keep' ? ' checked' : '') + '> Increase to ' + nf(p) + ' URLs</label> ' +
            '<label><input type="radio" name="sz-' + esc(h) + '" data-szkeep="' + esc(h) + '"' + (choice[h] === 'keep' ? ' checked' : '') + '> Keep 750 URLs (a sample)</label>' : '') + '</div>';
      }).join('');
      d.el.querySelector('#sz-rows').innerHTML = rows;
      var read = hosts.filter(function (h) { return got[h]; }).length;
      var total = hosts.reduce(function (t, h) { return t + planOf(h).max; }, 0);
      d.el.querySelector('#sz-sum').textContent = read < n ? 'Reading the XML Sitemaps: ' + read + ' / ' + n + ' sites read, up to 40 seconds each.'
        : n === 1 ? 'Up to ' + nf(total) + ' URLs, ' + timeSay(total) + ' at 1 URL/s. A crawl that finds fewer URLs ends sooner.'
          : n + ' crawls, up to ' + nf(total) + ' URLs in all, ' + timeSay(total) + ' at 1 URL/s, one after the other. A crawl that finds fewer URLs ends sooner.';
      d.el.querySelector('[data-szgo]').disabled = read < n;
    }
    return new Promise(function (resolve) {
      var done = false;
      d.el.addEventListener('change', function (ev) {
        var t = ev.target;
        if (t.hasAttribute('data-szup')) choice[t.getAttribute('data-szup')] = 'up';
        if (t.hasAttribute('data-szkeep')) choice[t.getAttribute('data-szkeep')] = 'keep';
        paint();
      });
      d.el.querySelector('[data-szgo]').addEventListener('click', function () {
        var Q = K.mod('VekraQueue');
        var added = 0;
        hosts.forEach(function (h) { if (Q && Q.add(form(h, planOf(h)))) added++; });
        done = true;
        d.close();
        if (added && Q) Q.fill(true);
        resolve(added);
      });
      var observer = setInterval(function () { if (!document.body.contains(d.el)) { clearInterval(observer); if (!done) resolve(0); } }, 250);
      paint();
      read(hosts, function (h, a) { got[h] = a; paint(); });
    });
  }
  return { BASE: BASE, read: read, count: count, propose: propose, planWithin: planWithin, form: form, ask: ask, sentence: sentence };
})();
K.provide('VekraSizing', VekraSizing);
