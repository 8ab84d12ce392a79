'use strict';
// VekraPlan: the Action Plan of one property, the ordered list of fixes kept
// across crawls, drafted from the open crawl's flagged checks or added by hand,
// saved 400 ms after the last change. Plans are the engine's (store plan); this
// script caches them per host until a change or forget().
var VekraPlan = K.provide('VekraPlan', (function () {
  var host = VekraLabs.host, store = VekraLabs.store, checksDidRun = VekraLabs.checksDidRun, frame = VekraLabs.frame;
  var DRAFT_AT_ONCE = 12;
  var SAVE_MS = 400;
  var plans = {}, planFilter = 'all', planQ = '', saveT = null, savePending = null;

  // The studio area is shared by the screens and kept between draws: its handlers are added once and read the host drawn last.
  var wiredHost = '';

  function newId() { var s = ''; while (s.length < 6) s += Math.random().toString(36).slice(2); return 'p' + s.slice(0, 6); }
  function normTitle(t) {
    return String(t || '').replace(/^Resolve: /, '').replace(/\s*\([^()]*\)\s*$/, '').toLowerCase().replace(/[^\p{L}\p{N}]+/gu, ' ').trim();
  }
  function untouched(it) { return !it.owner && !it.note && !it.done && (it.status || 'todo') === 'todo'; }
  var OLD_REACH = /^(\d[\d,]*) pages?(?:, (\d[\d,]*) clicks? at risk)?, (worth a look|must fix|to review|to fix)$/i;
  function urlsWord(nv) { return Number(String(nv).replace(/,/g, '')) === 1 ? nv + ' URL' : nv + ' URLs'; }
  // Duplicates dropped, old reach texts rewritten, check titles in the open crawl's words; changed tells whether to save.
  function cleanPlan(items, opts) {
    opts = opts || {};
    var seen = {}, out = [], changed = false;
    (items || []).forEach(function (it) {
      var o = {};
      for (var k in it) o[k] = it[k];
      var key = normTitle(o.title);
      if (key && seen[key] && untouched(o)) { changed = true; return; }
      if (key) seen[key] = 1;
      var m = OLD_REACH.exec(String(o.why || ''));
      if (m) {
        o.why = urlsWord(m[1]) + (m[2] ? ', ' + m[2] + ' clicks on flagged URLs (Google Search Console)' : '') + (/fix/i.test(m[3]) ? ', Must Fix' : ', Review');
        if (o.check && !/^Resolve: /.test(o.title || '')) o.title = 'Resolve: ' + (o.title || '');
        changed = true;
      }
      if (opts.ownCrawl && o.check && !o.own && /^Resolve: /.test(o.title || '') && checkOf(o.check)) {
        var t = 'Resolve: ' + shortTitle(checkTitle(o.check));
        if (t !== o.title) { o.title = t; changed = true; }
      }
      out.push(o);
    });
    return { items: out, changed: changed };
  }
  function reachOf(why, check) {
    var s = String(why || '');
    var u = /^(\d[\d,]*) URL/.exec(s), c = /(\d[\d,]*) click/.exec(s);
    var sev = /, Must Fix$/.test(s) ? 'Must Fix' : /, Review$/.test(s) ? 'Review' : '';
    if (!sev && check) { var i = (App.issues || []).filter(function (x) { return x.check_id === check; })[0]; if (i && i.count > 0) sev = i.type === 'Fix' ? 'Must Fix' : 'Review'; }
    return { urls: u ? Number(u[1].replace(/,/g, '')) : null, clicks: c ? Number(c[1].replace(/,/g, '')) : null, sev: sev };
  }
  function clicksOf(checkId) {
    var seen = {}, sum = 0;
    ((App.byCheck && App.byCheck[checkId]) || []).forEach(function (f) {
      if (seen[f.url]) return;
      seen[f.url] = 1;
      var p = App.byUrl && App.byUrl[f.url];
      sum += p ? Number(p.clicks) || 0 : 0;
    });
    return sum;
  }
  function hasClicks() { return ((App.data && App.data.pages) || []).some(function (p) { return p.clicks !== undefined && p.clicks !== null; }); }
  function reachText(i, withClicks, days) {
    var s = i.count === 1 ? '1 URL' : K.n(i.count) + ' URLs';
    if (withClicks) s += ', ' + K.n(clicksOf(i.check_id)) + ' clicks on flagged URLs (Google Search Console' + (days ? ', last ' + days + ' days' : '') + ')';
    return s + (i.type === 'Fix' ? ', Must Fix' : ', Review');
  }
  function unable(i) { var g = hgroup(i); return g === 'cant' || g === 'render' || i.state === 'cant'; }
  // The next checks with flags to draft, Must Fix first, then clicks on the flagged URLs, then flagged URLs.
  function draftable(items, issues) {
    var inPlan = {}, titles = {};
    (items || []).forEach(function (it) { if (it.check) inPlan[it.check] = 1; titles[normTitle(it.title)] = 1; });
    var withClicks = hasClicks();
    var list = (issues || []).filter(function (i) { return i && !i.guess && i.count > 0 && !unable(i) && !inPlan[i.check_id]; });
    var clicks = {};
    if (withClicks) list.forEach(function (i) { clicks[i.check_id] = clicksOf(i.check_id); });
    list.sort(function (a, b) {
      return (a.type === 'Fix' ? 0 : 1) - (b.type === 'Fix' ? 0 : 1) || (withClicks ? (clicks[b.check_id] || 0) - (clicks[a.check_id] || 0) : 0) || b.count - a.count;
    });
    var out = [];
    list.forEach(function (i) {
      var t = normTitle(shortTitle(i.title));
      if (titles[t]) return;
      titles[t] = 1;
      out.push(i);
    });
    return out;
  }
  function draftItems(items, issues, limit) {
    var days = App.data && App.data.gsc && App.data.gsc.days;
    var withClicks = hasClicks();
    return draftable(items, issues).slice(0, limit || DRAFT_AT_ONCE).map(function (i) {
      return { id: newId(), title: 'Resolve: ' + shortTitle(i.title), why: reachText(i, withClicks, days), check: i.check_id, done: false, status: 'todo', owner: '', note: '', own: false };
    });
  }
  function planFor(h, fresh) {
    if (!fresh && plans[h] && plans[h].items) return Promise.resolve(plans[h]);
    return store('plan', 'get', h).then(function (p) {
      var meta = crawlMeta();
      var own = !!(meta && String(meta.host || '').replace(/^www\./i, '').toLowerCase() === h);
      var c = cleanPlan((p && p.items) || [], { ownCrawl: own });
      plans[h] = { items: c.items, saved: p && p.saved };
      if (c.changed) putPlan(h);
      return plans[h];
    }, function (err) { plans[h] = { error: lastLine(err) }; throw err; });
  }
  function putPlan(h) {
    var p = plans[h];
    if (!p || !p.items) return Promise.resolve(null);
    return store('plan', 'put', h, { items: p.items, cleared: !p.items.length }).then(null, function (err) { K.toast('The Action Plan was not saved: ' + lastLine(err), 8000); });
  }
  function saveSoon(h, redraw) {
    clearTimeout(saveT);
    savePending = h;
    saveT = setTimeout(function () { saveT = null; savePending = null; putPlan(h); }, SAVE_MS);
    if (redraw !== false) drawPlan();
  }
  function addItems(h, items) {
    return planFor(h, true).then(function (p) {
      (items || []).forEach(function (it) {
        p.items.push({ id: it.id || newId(), title: it.title || '', why: it.why || '', check: it.check || '', done: !!it.done, status: it.status || 'todo', owner: it.owner || '', note: it.note || '', own: !!it.own });
      });
      return putPlan(h).then(function () { return p; });
    });
  }
  function statusOf(it) { return it.done ? 'done' : it.status === 'doing' ? 'doing' : 'todo'; }
  var STATUS = { todo: 'To Do', doing: 'In Progress', done: 'Done' };
  function resolvedHere(it) {
    if (!it.check || it.done || !App.data || !checksDidRun(App.data)) return false;
    var c = checkOf(it.check);
    if (!c) return false;
    var i = (App.issues || []).filter(function (x) { return x.check_id === it.check; })[0];
    return !unable(i || c) && !(i && i.count > 0);
  }
  function posSorted() {
    var s = K.lsJSON('vekra-sort:pl-items', null);
    return !s || !s.k || (s.k === 'pos' && s.dir !== -1);
  }
  function draftButton(h, p) {
    var ran = checksDidRun(App.data);
    var left = draftable(p.items, App.issues);
    var k = Math.min(DRAFT_AT_ONCE, left.length);
    var label = !p.items.length ? 'Draft From This Crawl…' : left.length > k ? 'Add the Next ' + k + ' of ' + left.length + ' Flagged Checks…' : k ? 'Add ' + k + ' Flagged Check' + (k === 1 ? '' : 's') + '…' : 'Add Flagged Checks';
    var why = !ran ? K.notRun(crawlMeta() || {}) : !k ? ((App.issues || []).some(function (i) { return i.count > 0; }) ? 'Every check with flags in this crawl is already in the plan' : 'No check has flags in this crawl') : '';
    return '<button type="button" class="btn' + (!p.items.length && !why ? ' go' : '') + '" data-pldraft' + (why ? ' disabled title="' + E(why) + '"' : '') + '>' + E(label) + '</button>';
  }
  function drawPlan() {
    var h = host();
    var p = plans[h];
    if (!p) {
      frame('plan', { purpose: 'Prioritized fixes for this property, kept across crawls.', res: K.busy('Reading the Action Plan of ' + h + ' kept on this computer.') });
      planFor(h).then(function () { if (App.section === 'plan') drawPlan(); }, function () { if (App.section === 'plan') drawPlan(); });
      return;
    }
    if (p.error !== undefined) {
      var st0 = frame('plan', { purpose: 'Prioritized fixes for this property, kept across crawls.', res: K.error({ title: 'Action Plan Failed', text: String(p.error).replace(/\.$/, '') + '. Nothing was changed. Try again.', action: '<button type="button" class="btn" data-lrun>Run Again</button>' }) });
      st0.querySelector('[data-lrun]').addEventListener('click', function () { delete plans[h]; drawPlan(); });
      return;
    }
    var items = p.items;
    var ran = checksDidRun(App.data);
    var actions = draftButton(h, p) + '<button type="button" class="btn" data-pladd>Add Item…</button>' + (items.length ? '<button type="button" class="btn" data-plcopy>Copy as Markdown</button>' : '');
    var top = '', res;
    if (!items.length) {
      var meta = crawlMeta() || {};
      res = K.empty({ title: 'No Items Yet', text: ran ? 'Draft the plan from this crawl, or add the first item yourself.' : K.notRun(meta) + '. The plan drafts from a crawl whose checks ran.',
        action: (ran ? draftButton(h, p) : '') + '<button type="button" class="btn" data-pladd>Add Item…</button>' });
    } else {
      var mustFix = items.filter(function (it) { return reachOf(it.why, it.check).sev === 'Must Fix'; }).length;
      var doing = items.filter(function (it) { return statusOf(it) === 'doing'; }).length, done = items.filter(function (it) { return statusOf(it) === 'done'; }).length;
      var resolved = items.filter(resolvedHere).length;
      top = K.strip([{ l: 'Items', v: items.length, go: 'pl:all', info: 'plItems' }, { l: 'Must Fix Items', v: mustFix, tone: mustFix ? 'bad' : '', go: 'pl:fix', info: 'plMust' }, { l: 'In Progress', v: doing, go: 'pl:doing' },
        { l: 'Done', v: done + ' / ' + items.length, tone: done === items.length ? 'ok' : '', go: 'pl:done', info: 'plDone' }, ran ? { l: 'Resolved in This Crawl', v: resolved, tone: resolved ? 'ok' : '', info: 'plResolved' } : null]) +
        '<dl class="plkey"><dt>Order</dt><dd>Must Fix first, then clicks on the flagged URLs, then the number of flagged URLs.</dd><dt>Resolved</dt><dd>The item\'s check has no flags in the crawl shown.</dd>' +
        '<dt>Your Own Work</dt><dd>Add Item… adds work that no check flags.</dd></dl>' + K.reviewLine();
      res = planTable(h, items);
    }
    var st = frame('plan', { purpose: 'Prioritized fixes for this property, kept across crawls.', actions: actions, top: top, res: res });
    wirePlan(st, h);
  }
  function planRows(items) {
    return items.map(function (it, i) {
      var r = reachOf(it.why, it.check);
      return { it: it, pos: i + 1, title: it.title, sev: r.sev, urls: r.urls, clicks: r.clicks, owner: it.owner || '', status: statusOf(it), resolved: resolvedHere(it) };
    });
  }
  function planTable(h, items) {
    var rows = planRows(items);
    var counts = { all: rows.length, todo: 0, doing: 0, done: 0 };
    rows.forEach(function (r) { counts[r.status]++; });
    var qq = planQ.toLowerCase();
    var shown = rows.filter(function (r) {
      if (planFilter !== 'all' && r.status !== planFilter) return false;
      if (!qq) return true;
      return [r.it.title, r.it.why, r.it.owner, r.it.note, r.it.check].some(function (v) { return v && String(v).toLowerCase().indexOf(qq) >= 0; });
    });
    var chips = '<div class="seg">' + [['all', 'All'], ['todo', 'To Do'], ['doing', 'In Progress'], ['done', 'Done']].map(function (x) {
      return '<button type="button" data-plf="' + x[0] + '"' + (planFilter === x[0] ? ' class="on" aria-pressed="true"' : ' aria-pressed="false"') + '>' + E(x[1]) + ' ' + counts[x[0]] + '</button>';
    }).join('') + '</div><input type="search" class="ktq" data-plq value="' + E(planQ) + '" placeholder="Search" spellcheck="false">';
    var hasCheck = function (r) { return r.it.check && checkOf(r.it.check); };
    var numCell = function (k) {
      return function (r) {
        var v = r[k];
        if (v === null || v === undefined) {
          if (k === 'clicks' && r.it.check) return '<span class="kmuted" title="No Google Search Console clicks recorded when this item was drafted">None</span>';
          return '<span class="kmuted" title="' + E(r.it.check ? r.it.why || 'No reach written' : 'Added by hand') + '">Not Counted</span>';
        }
        return hasCheck(r) ? '<button type="button" class="btn klink" data-plcheck="' + E(r.it.check) + '">' + E(K.n(v)) + '</button>' : E(K.n(v));
      };
    };
    var cols = [
      { k: 'drag', l: '', nosort: true, h: function (r) { var on = posSorted(); return '<span class="pldrag" draggable="' + on + '" data-pldrag="' + E(r.it.id) + '" title="' + (on ? 'Drag to move' : 'Sort by # to reorder') + '">⠿</span>'; } },
      { k: 'pos', l: '#', n: true, info: 'plOrder' },
      { k: 'title', l: 'Action', info: 'plAction', h: function (r) {
        return (r.it.title ? E(r.it.title) : '<span class="kmuted">Untitled</span>') + (r.it.check ? K.checkLink(r.it.check, { inline: true }) : '') + (r.resolved ? ' ' + K.tag('Resolved', 'good') : '');
      } },
      { k: 'sev', l: 'Severity', info: 'plSeverity', h: function (r) { return r.sev === 'Must Fix' ? K.tag('Must Fix', 'bad') : r.sev === 'Review' ? K.tag('Review', 'warn') : '<span class="kmuted" title="Added by hand: no severity">Added by Hand</span>'; } },
      { k: 'urls', l: 'URLs', n: true, info: 'plUrls', h: numCell('urls') },
      { k: 'clicks', l: 'Clicks', n: true, info: 'plClicks', h: numCell('clicks') },
      { k: 'owner', l: 'Owner', info: 'plOwner', h: function (r) { return '<input type="text" class="plowner" data-plowner="' + E(r.it.id) + '" value="' + E(r.it.owner || '') + '" placeholder="Owner">'; } },
      { k: 'status', l: 'Status', info: 'plStatus', v: function (r) { return STATUS[r.status]; }, h: function (r) {
        return '<select data-plstatus="' + E(r.it.id) + '">' + ['todo', 'doing', 'done'].map(function (s) { return '<option value="' + s + '"' + (r.status === s ? ' selected' : '') + '>' + STATUS[s] + '</option>'; }).join('') + '</select>';
      } },
      { k: 'move', l: '', nosort: true, h: function (r) {
        var reorder = posSorted();
        return '<button type="button" class="btn ib" data-plup="' + E(r.it.id) + '"' + (r.pos === 1 || !reorder ? ' disabled' : '') + ' title="' + (reorder ? 'Move Up' : 'Sort by # to reorder') + '">↑</button>' +
          '<button type="button" class="btn ib" data-pldown="' + E(r.it.id) + '"' + (r.pos === rows.length || !reorder ? ' disabled' : '') + ' title="' + (reorder ? 'Move Down' : 'Sort by # to reorder') + '">↓</button>' +
          '<button type="button" class="btn ib" data-plmenu="' + E(r.it.id) + '" aria-haspopup="menu" aria-label="More">⋯</button>';
      } },
    ];
    return K.table({ id: 'pl-items', cols: cols, rows: shown, sort: { k: 'pos', dir: 1 }, count: ['item', 'items'], bar: chips, file: 'action-plan-' + h,
      attrs: function (r) { return { 'data-plrow': r.it.id, class: r.status === 'done' ? 'pldone' : '' }; } });
  }
  function itemIndex(h, id) { var items = plans[h].items; for (var i = 0; i < items.length; i++) if (items[i].id === id) return i; return -1; }
  function move(h, id, to) {
    var items = plans[h].items, at = itemIndex(h, id);
    if (at < 0) return;
    to = Math.max(0, Math.min(items.length - 1, to));
    if (to === at) return;
    var it = items.splice(at, 1)[0];
    items.splice(to, 0, it);
    saveSoon(h);
  }
  function removeItem(h, id) {
    var items = plans[h].items, at = itemIndex(h, id);
    if (at < 0) return;
    var it = items.splice(at, 1)[0];
    saveSoon(h);
    K.toast('Removed: ' + (it.title || 'Untitled'), 8000, { label: 'Undo', fn: function () { plans[h].items.splice(Math.min(at, plans[h].items.length), 0, it); saveSoon(h); } });
  }
  function openCheck(id) {
    if (K.mod('VekraShell') && VekraShell.open) VekraShell.open(id);
  }
  function itemDialog(h, it) {
    var isNew = !it;
    it = it || { id: newId(), title: '', why: '', check: '', done: false, status: 'todo', owner: '', note: '', own: false };
    var first = !isNew && itemIndex(h, it.id) === 0;
    var checkLine = it.check ? (checkOf(it.check) ? '<button type="button" class="btn klink" data-dcheck>' + E(shortTitle(checkTitle(it.check)) + ' (' + it.check + ')') + '</button>' : E('Check ' + it.check)) +
      K.checkLink(it.check, { inline: true }) : 'Added by hand';
    var d = K.dialog({ title: isNew ? 'Add Item' : 'Action Plan Item', wide: true,
      body: K.field('Action', '<input type="text" data-dtitle placeholder="What to do">') + K.field('Reach and Rationale', '<textarea data-dwhy rows="3" placeholder="Reach, rationale and dependencies"></textarea>') +
        K.field('Note', '<textarea data-dnote rows="3" placeholder="Note"></textarea>') + (isNew ? '' : '<p class="knote">' + checkLine + (resolvedHere(it) ? ' ' + K.tag('Resolved', 'good') : '') + '</p>'),
      actions: (isNew ? '' : '<button type="button" class="btn danger" data-dremove>Remove</button><button type="button" class="btn" data-dtop' + (first ? ' disabled' : '') + '>Move to Top</button>') +
        '<button type="button" class="btn" data-kclose>Cancel</button><button type="button" class="btn go" data-dsave>Save</button>' });
    var el = d.el;
    el.querySelector('[data-dtitle]').value = it.title || '';
    el.querySelector('[data-dwhy]').value = it.why || '';
    el.querySelector('[data-dnote]').value = it.note || '';
    el.addEventListener('click', function (ev) {
      var t = ev.target;
      if (t.closest('[data-dcheck]')) { d.close(); openCheck(it.check); return; }
      if (t.closest('[data-dremove]')) { d.close(); removeItem(h, it.id); return; }
      if (t.closest('[data-dtop]')) { d.close(); move(h, it.id, 0); return; }
      if (!t.closest('[data-dsave]')) return;
      var title = el.querySelector('[data-dtitle]').value.trim();
      if (!title) { el.querySelector('[data-dtitle]').focus(); return; }
      if (title !== it.title && !isNew) it.own = true;
      it.title = title;
      it.why = el.querySelector('[data-dwhy]').value.trim();
      it.note = el.querySelector('[data-dnote]').value.trim();
      if (isNew) { plans[h].items.push(it); planFilter = 'all'; planQ = ''; }
      d.close();
      saveSoon(h);
    });
  }
  function draftDialog(h) {
    var p = plans[h];
    var left = draftable(p.items, App.issues);
    var k = Math.min(DRAFT_AT_ONCE, left.length);
    if (!k) return;
    var items = draftItems(p.items, App.issues, k);
    var more = left.length - k;
    var title = !p.items.length ? 'Draft the Action Plan?' : more ? 'Add the Next ' + k + ' of ' + left.length + ' Flagged Checks?' : 'Add ' + k + ' Flagged Check' + (k === 1 ? '' : 's') + '?';
    var d = K.dialog({ title: title, wide: true,
      body: '<p>' + E('These checks have flags in this crawl and are not in the plan yet. Each one becomes an item, in this order.') +
        (more ? ' ' + E(more === 1 ? 'The 1 other check with flags is added next, with the same button.' : 'The ' + more + ' other checks with flags are added next, with the same button.') : '') + '</p><ol class="pldraft">' +
        items.map(function (it) {
          var r = reachOf(it.why, it.check);
          return '<li>' + E(it.title.replace(/^Resolve: /, '')) + K.checkLink(it.check, { inline: true }) + ' ' + K.tag(r.sev, r.sev === 'Must Fix' ? 'bad' : 'warn') + ' <span class="kmuted">' + E(it.why.replace(/, (Must Fix|Review)$/, '')) + '</span></li>';
        }).join('') + '</ol>',
      actions: '<button type="button" class="btn" data-kclose>Cancel</button><button type="button" class="btn go" data-dadd>' + E(k === 1 ? 'Add 1 Item' : 'Add ' + k + ' Items') + '</button>' });
    d.el.querySelector('[data-dadd]').addEventListener('click', function () { d.close(); p.items = p.items.concat(items); saveSoon(h); });
  }
  function planMarkdown(h) {
    var lines = ['# Action Plan: ' + h, ''];
    plans[h].items.forEach(function (it, i) {
      lines.push((i + 1) + '. ' + (it.done ? '[done] ' : '') + (it.title || 'Untitled') + (it.why ? ': ' + it.why : '') + (it.owner ? ' (' + it.owner + ')' : ''));
      if (it.note) lines.push('   ' + it.note);
    });
    return lines.join('\n') + '\n';
  }
  function planCsv(h) {
    var rows = plans[h].items.map(function (it, i) {
      return [i + 1, it.title, it.why, it.owner, STATUS[statusOf(it)], it.note, it.check, resolvedHere(it) ? 'Yes' : ''];
    });
    return K.saveCsv('action-plan-' + h, ['Order', 'Action', 'Rationale', 'Owner', 'Status', 'Note', 'Check', 'Resolved'], rows);
  }
  function wirePlan(st, hh) {
    wiredHost = hh;
    K.wireTable(st, function () { if (App.section === 'plan') drawPlan(); });
    if (st._labsPlan) return;
    st._labsPlan = true;
    var h = hh;
    var itemOf = function (id) { h = wiredHost; return plans[h].items[itemIndex(h, id)]; };
    var mine = function () { h = wiredHost; return App.section === 'plan' && plans[h] && plans[h].items; };
    st.addEventListener('click', function (ev) {
      var t = ev.target;
      if (!t.closest || !mine()) return;
      if (t.closest('[data-pldraft]')) { draftDialog(h); return; }
      if (t.closest('[data-pladd]')) { itemDialog(h, null); return; }
      if (t.closest('[data-plcopy]')) { K.copy(planMarkdown(h)).then(function () { K.toast('Copied as Markdown'); }, function (err) { K.toast('Copy failed: ' + lastLine(err), 6000); }); return; }
      if (t.closest('[data-kcsv="pl-items"]')) { ev.preventDefault(); ev.stopPropagation(); planCsv(h); return; }
      var f = t.closest('[data-plf]');
      if (f) { planFilter = f.getAttribute('data-plf'); drawPlan(); return; }
      var g = t.closest('[data-go^="pl:"]');
      if (g) { ev.stopPropagation(); var w = g.getAttribute('data-go').slice(3); planFilter = w === 'fix' ? 'all' : w; planQ = w === 'fix' ? 'Must Fix' : ''; drawPlan(); return; }
      var ck = t.closest('[data-plcheck]');
      if (ck) { openCheck(ck.getAttribute('data-plcheck')); return; }
      var up = t.closest('[data-plup]');
      if (up) { move(h, up.getAttribute('data-plup'), itemIndex(h, up.getAttribute('data-plup')) - 1); return; }
      var down = t.closest('[data-pldown]');
      if (down) { move(h, down.getAttribute('data-pldown'), itemIndex(h, down.getAttribute('data-pldown')) + 1); return; }
      var m = t.closest('[data-plmenu]');
      if (m) { rowMenu(m, h, itemOf(m.getAttribute('data-plmenu'))); return; }
      if (t.closest('input, select, button, a, .pldrag, [data-kcheck]')) return;
      var row = t.closest('[data-plrow]');
      if (row) itemDialog(h, itemOf(row.getAttribute('data-plrow')));
    }, true);
    st.addEventListener('contextmenu', function (ev) {
      var row = ev.target.closest && ev.target.closest('[data-plrow]');
      if (!row || ev.target.closest('input, select') || !mine()) return;
      ev.preventDefault();
      rowMenu(ev, h, itemOf(row.getAttribute('data-plrow')));
    });
    st.addEventListener('change', function (ev) {
      var s = ev.target.closest && ev.target.closest('[data-plstatus]');
      if (!s || !mine()) return;
      var it = itemOf(s.getAttribute('data-plstatus'));
      if (!it) return;
      it.status = s.value; it.done = s.value === 'done';
      saveSoon(h);
    });
    st.addEventListener('input', function (ev) {
      if (!mine()) return;
      var o = ev.target.closest && ev.target.closest('[data-plowner]');
      if (o) { var it = itemOf(o.getAttribute('data-plowner')); if (it) { it.owner = o.value; saveSoon(h, false); } return; }
      var q = ev.target.closest && ev.target.closest('[data-plq]');
      if (q) {
        planQ = q.value;
        var pos = q.selectionStart;
        drawPlan();
        var again = document.querySelector('#studio [data-plq]');
        if (again) { again.focus(); try { again.setSelectionRange(pos, pos); } catch (e) { /* not a text field */ } }
      }
    });
    var dragId = null;
    st.addEventListener('dragstart', function (ev) { if (!mine()) return; var d = ev.target.closest && ev.target.closest('[data-pldrag]'); if (!d || !posSorted()) return; dragId = d.getAttribute('data-pldrag'); });
    st.addEventListener('dragover', function (ev) { if (dragId && ev.target.closest && ev.target.closest('[data-plrow]')) ev.preventDefault(); });
    st.addEventListener('drop', function (ev) {
      var row = ev.target.closest && ev.target.closest('[data-plrow]');
      if (!dragId || !row) return;
      ev.preventDefault();
      var id = dragId; dragId = null;
      move(h, id, itemIndex(h, row.getAttribute('data-plrow')));
    });
  }
  function rowMenu(anchor, h, it) {
    if (!it) return;
    var at = itemIndex(h, it.id), last = plans[h].items.length - 1, reorder = posSorted();
    var off = reorder ? '' : 'Sort by # to reorder';
    K.menu(anchor, it.title || 'Untitled', [
      { l: 'Edit…', fn: function () { itemDialog(h, it); } },
      it.check ? { l: 'Open the Check', fn: function () { openCheck(it.check); } } : null,
      'sep',
      { l: 'Move to Top', off: off || (at === 0 ? 'Already first' : ''), fn: function () { move(h, it.id, 0); } },
      { l: 'Move Up', off: off || (at === 0 ? 'Already first' : ''), fn: function () { move(h, it.id, at - 1); } },
      { l: 'Move Down', off: off || (at === last ? 'Already last' : ''), fn: function () { move(h, it.id, at + 1); } },
      { l: 'Remove', danger: true, fn: function () { removeItem(h, it.id); } },
    ]);
  }

  function draw() { drawPlan(); }
  function forget() { plans = {}; planFilter = 'all'; planQ = ''; }

  return {
    draw: draw, forget: forget, draftItems: draftItems, planFor: planFor, addItems: addItems, cleanPlan: cleanPlan, normTitle: normTitle, reachOf: reachOf,
    planMarkdown: function (h) { return planMarkdown(h); }, _plans: function () { return plans; },
  };
})());
