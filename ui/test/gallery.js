'use strict';
// Draws one of every kit builder, with texts that the translation, the
// platform wording and the status-code marking act on.
var Gallery = (function () {
  var rows10 = [], rows11 = [];
  for (var i = 1; i <= 11; i++) {
    var r = { url: 'https://www.example.com/page-' + i, words: i === 3 ? '' : i * 100, title: i === 5 ? '=HYPERLINK("x")' : 'Page ' + i + ', part' };
    if (i <= 10) rows10.push(r);
    rows11.push(r);
  }
  var cols = [
    { k: 'url', l: 'URL', h: function (r) { return K.urlCell(r.url); } },
    { k: 'words', l: 'Words', n: true },
    { k: 'title', l: 'Title' },
  ];
  var typed = '';
  function drawTyped() {
    var box = document.getElementById('g-typed');
    box.innerHTML = K.filter('g-type', typed, 'Filter') + '<span id="g-typed-v">' + K.esc(typed) + '</span>';
    K.wireFilter('g-type', function (v) { typed = v; }, drawTyped);
  }
  function sheet() {
    var veil = document.createElement('div');
    veil.className = 'modal on'; veil.id = 'g-sheet';
    veil.innerHTML = '<div class="mbox" id="g-sheet-box" style="position:relative">' + K.sheetHead({ title: 'Resizable Sheet', closeId: 'g-sheet-x' }) + '<p>Drag the corner.</p></div>';
    document.body.appendChild(veil);
    K.backdropClose(veil, function () { veil.remove(); });
    K.sheetGrip(document.getElementById('g-sheet-box'), 'vekra-size-gallery');
  }
  function section(title, body) { return '<section><h4>' + K.esc(title) + '</h4>' + body + '</section>'; }
  function row(html) { return '<div class="gal-row">' + html + '</div>'; }
  function draw() {
    var crawl = { run: 'r', host: 'example.com', state: 'stopped', left: 0, urls: 40, stopped_stage: 'rendering', started_at: 1790000000, render: { done: 10, of: 40 } };
    var h = '';
    h += section('Heads', K.head({ title: 'Gallery', purpose: 'Every builder of the kit, in the current look.', actions: K.btn('Open', { id: 'g-open' }) + K.run('Run', { busy: false }) }) +
      K.sheetHead({ back: 'Back', title: 'Appearance', purpose: 'Looks and modes', closeId: 'g-close' }));
    h += section('Marks', row(K.chevron('right') + K.chevron('down') + K.code('200') + K.code('301') + K.code('404') + K.code('429') + K.code('503') + K.code('')) +
      row(K.tag('Complete', 'live') + K.tag('Review', 'warn') + K.tag('Failed', 'bad') + K.tag('Partial', 'part') + K.tag('Off', 'off') + K.crawlTag(crawl)) +
      row(K.svcTag('Connected') + K.svcTag('Partial') + K.svcTag('Error') + K.svcTag('Not Needed') + K.kindMark(crawl, true) + K.kindMark({ kind: 'cwv' })) +
      row(K.btn('Open') + K.btn('Start', null, true) + K.back('Back') + K.run('Run', { busy: true }) + K.run('Run', { again: true }) + K.moreBtn('g-menu', 'example.com')) +
      row(K.seg([['light', 'Light'], ['dark', 'Dark']], 'light', 'mode') + K.chip('Errors', 12, true) + K.chip('Warnings', 3) + K.urlSeg() + K.outLink('https://www.example.com/')) +
      row(K.dash() + K.none('None yet') + K.path('Settings', 'Crawl') + K.checkLink('IX-001') + K.checkLink('IX-001', { text: true }) + K.flags({ state: 'interrupted' })));
    h += section('Boxes', K.card({ id: 'g-card', title: 'Crawl Summary', why: 'What the last crawl found.', body: '<p>Open</p>', actions: K.btn('Open') }) +
      K.strip([{ v: 1234, l: 'URLs' }, { v: 12, l: 'Errors', tone: 'bad' }, { v: '98%', l: 'Indexable', tone: 'ok', sub: 'of HTML pages' }, null]) +
      K.banner({ tone: 'warn', title: 'Stopped', text: K.crawlSay(crawl) }) + K.banner({ tone: 'bad', title: 'Blocked', text: 'The server returned 503 twice', line: true }));
    h += section('States', K.empty({ title: 'No crawls yet', text: 'Start a New Crawl to audit a site.' }) + K.error({ title: 'Could not read the crawl', text: 'Forbidden (403)' }) + K.busy('Reading the crawl'));
    h += section('Fields', K.field('Start URL', K.filter('g-filter', '', 'Search'), 'The first page the crawl fetches.', 'g-filter') + K.bar({ count: '3 URLs', html: K.grow() + K.btn('Export') }) +
      K.reviewLine() + row(K.qr('https://www.example.com/', 'Open on your phone')));
    h += section('Texts', '<p id="g-open-p">Open</p><button type="button" id="g-open-b">Open</button>' +
      '<p id="g-period">Crawl A\'s period: Oct 3, 2026 to Nov 4, 2026.</p><p id="g-count">1,234 URLs</p><p id="g-zero">007</p>' +
      '<p id="g-finder"><button type="button">Show in Finder</button> <span id="g-kbd">Press ⌘K to find a property</span></p>' +
      '<p id="g-keychain">Keys stay in the Mac keychain.</p><div data-i18n="step"><span id="g-step">Review</span></div>' +
      '<p id="g-codes">The server returned 503 twice</p><p id="g-year">in 2025 the site</p><p id="g-forbidden">Forbidden (403) for the bot</p>' +
      '<textarea id="g-ta">It returned 404</textarea><p id="g-changing">Idle</p><input id="g-ph" placeholder="Search">');
    h += section('Small tables', '<div id="g-t10">' + K.table({ id: 'g10', rows: rows10, cols: cols, count: ['URL', 'URLs'], file: 'pages.csv' }) + '</div>' +
      '<div id="g-t11">' + K.table({ id: 'g11', rows: rows11, cols: cols, count: ['URL', 'URLs'], file: 'pages.csv', sort: { k: 'words', dir: -1 } }) + '</div>');
    h += section('Actions', row(K.btn('Toast', { id: 'g-toast' }) + K.btn('Failing Toast', { id: 'g-toast-bad' }) + K.btn('Menu', { id: 'g-menu-b' }) +
      K.btn('Dialog', { id: 'g-dialog' }) + K.btn('Delete…', { id: 'g-confirm' }) + K.btn('Appearance', { id: 'g-appearance' }) + K.btn('Server Log', { id: 'g-log' }) +
      K.btn('Sheet', { id: 'g-sheet-b' })) + '<div id="g-typed">' + K.filter('g-type', typed, 'Filter') + '<span id="g-typed-v">' + K.esc(typed) + '</span></div>' + K.cfSteps());
    var g = document.getElementById('gallery');
    g.innerHTML = h;
    K.wire(g);
    K.wireTable(document.getElementById('g-t10'), function () { document.getElementById('g-t10').innerHTML = K.table(K.TABLES.g10.o); });
    K.wireTable(document.getElementById('g-t11'), function () { document.getElementById('g-t11').innerHTML = K.table(K.TABLES.g11.o); });
    on('g-toast', function () { K.toast('Saved'); });
    on('g-toast-bad', function () { K.toast('Export failed: disk full'); });
    on('g-menu-b', function (ev) {
      K.menu(ev.currentTarget, 'Crawl', ['sep', { l: 'Open', fn: function () { K.toast('Opened'); } }, 'sep', 'sep', { l: 'Delete', danger: true, fn: function () {} },
        { l: 'Rename', off: 'Not while it runs' }, 'sep']);
    });
    on('g-dialog', function () {
      K.dialog({ title: 'Rename', body: '<input id="g-name" value="Crawl">', actions: '<button type="button" class="btn" data-kclose>Cancel</button>', onclose: function () { document.body.setAttribute('data-closed', '1'); } });
    });
    on('g-confirm', function () {
      engine.confirm('Delete this crawl?', 'Delete').then(function (yes) { document.body.setAttribute('data-confirmed', String(yes)); });
    });
    on('g-appearance', function () { if (K.mod('VekraDesign')) VekraDesign.open(); });
    on('g-log', function () { K.askLog('example.com'); });
    on('g-sheet-b', sheet);
    drawTyped();
  }
  function on(id, fn) { var el = document.getElementById(id); if (el) el.addEventListener('click', fn); }
  document.addEventListener('keydown', function (ev) {
    if (ev.metaKey && String(ev.key).toLowerCase() === 'k') { ev.preventDefault(); document.body.setAttribute('data-cmdk', String(Number(document.body.getAttribute('data-cmdk') || 0) + 1)); }
  });
  draw();
  return { draw: draw };
})();
