'use strict';
// The status bar: what runs, the crawl buttons and whether the shell takes
// pause and resume; a click on the running count or the log opens them.
// ---- status bar and buttons
function drawStatus() {
  var mode = $('st-mode');
  if (!mode) return;
  var many = $('st-many');
  var count = App.lives.length;
  if (many) {
    many.hidden = !(count >= 2 || (count === 1 && App.browse));
    many.textContent = count >= 2 ? count + ' Crawls Running' : '1 Crawl Running';
    many.title = count >= 2 ? 'In Progress: each crawl with its progress, Pause, Stop and Open' : 'Open the running crawl';
  }
  if (K.mod('VekraQueue') && VekraQueue.memoryBanner) VekraQueue.memoryBanner();
  var fig = liveFx('liveFigures');
  var nums = document.querySelectorAll('[data-livenum]');
  for (var i = 0; i < nums.length; i++) {
    var r = App.lives[Number(nums[i].getAttribute('data-livenum'))];
    if (r && fig) { var g = fig(r); nums[i].textContent = Number(r.fetched || 0).toLocaleString('en-US') + ' / ' + g.total.toLocaleString('en-US'); }
  }
  var bar = $('st-bar'), text = $('st-text');
  var rec = App.live;
  // Idle only while no task runs: the same figure as the sidebar's In Progress count.
  var tasks = K.mod('VekraProgress') && VekraProgress.tasks ? VekraProgress.tasks('status') : anyCrawl() ? 1 : 0;
  if (!rec) {
    mode.textContent = App.busy ? RUN_WORDS[App.busyKind] || '' : tasks ? '' : App.endWord || 'Idle';
    if (bar) { bar.hidden = true; bar.style.width = '0'; }
    if (text && !App.busy) { text.textContent = ''; text.title = ''; }
    return;
  }
  var status = liveFx('liveStatus');
  var s = status ? status(rec) : { word: K.liveState(rec), width: 0, text: '', tip: '' };
  mode.textContent = s.word;
  if (bar) { bar.hidden = false; bar.style.width = Math.round(s.width) + 'px'; bar.style.setProperty('--w', s.width + '%'); }
  if (text && text.textContent !== s.text) { text.textContent = s.text; text.title = s.tip || s.text; }
  var box = liveFx('liveFiguresDraw');
  if (box) box(rec);
}
function setButtons() {
  var rec = App.live;
  var start = $('b-start');
  if (start) {
    start.disabled = busyBlocks();
    var queue = App.lives.length > 0 && K.mod('VekraQueue') && VekraQueue.freeSlots && VekraQueue.freeSlots() <= 0;
    start.textContent = queue ? ' Add to queue' : ' Start crawl';
    start.title = queue ? 'Add to the queue: it starts when the running crawl ends' : 'Start Crawl';
  }
  var pause = $('b-pause'), stop = $('b-stop'), ctl = $('runctl');
  if (ctl) ctl.hidden = !rec;
  if (pause) {
    var canPause = !!rec && rec.phase === 'Crawling' && !rec.stopping && pauseTaken();
    pause.hidden = !rec || !pauseTaken();
    pause.disabled = !canPause;
    var word = rec && rec.paused ? 'Resume' : 'Pause';
    var icon = K.mod('VekraIcons') && VekraIcons.svg ? VekraIcons.svg(rec && rec.paused ? 'play' : 'pause') : '';
    if (pause.textContent !== word || !!pause.querySelector('svg') !== !!icon) pause.innerHTML = icon + '<span>' + word + '</span>';
    pause.title = !rec ? 'Pause' : rec.phase !== 'Crawling' || rec.stopping ? (rec.stopping ? 'Stopping: finishing open requests' : rec.phase + ': Pause is available while URLs are fetched')
      : rec.paused ? 'Resume: requests start again where they paused'
      : 'Pause: no more requests until Resume, nothing is lost. Quitting the app stops the crawl; Resume continues it then too';
  }
  if (stop) {
    stop.hidden = !rec;
    stop.disabled = !rec;
    stop.title = !rec ? 'Stop' : rec.stopping ? 'Stop again: skip the checks and keep what was fetched'
      : 'Stop: choose what happens next (move on to the XML Sitemaps, run the checks, or delete the crawl)';
  }
  // A disabled one of Import, Share a Link and Export says why, by the same precedence.
  function gate(id, off) {
    var b = $(id);
    if (!b) return;
    b.disabled = !!off;
    if (off) b.title = rec ? 'Available when the crawl ends' : App.busy ? 'Available when the current job ends' : 'Open a crawl first';
    else b.removeAttribute('title');
  }
  gate('b-import', !!rec || !!App.busy);
  gate('b-publish', !App.sites.length);
  gate('b-export', !!rec || !!App.busy || !App.run);
  // The state tags of the crawl on screen (the view title's, and those of its crawl rows) follow it.
  if (rec) {
    var state = K.liveState(rec), tone = state === 'In Progress' ? 'live' : 'warn';
    var tags = document.querySelectorAll('#crumb .ktag, .ktag[data-liverun]');
    for (var i = 0; i < tags.length; i++) {
      var of = tags[i].getAttribute('data-liverun');
      if (of !== null && of !== rec.run) continue;
      tags[i].textContent = state; tags[i].className = 'ktag ' + tone;
    }
  }
  var said = $('u-said');
  if (said && rec) { said.textContent = ''; said.hidden = true; }
  var rc = $('b-recrawl');
  if (rc) rc.disabled = busyBlocks() && !rec;
  followButton();
}
// Whether the shell takes pause and resume for jobs: the injected object lists
// the signal actions it carries out; an older shell that lists none takes them
// except on Windows.
function shellPlatform() {
  var shell = typeof window !== 'undefined' ? window.__VEKRA__ : null;
  if (shell && typeof shell.platform === 'string') return shell.platform;
  return K.mod('VekraOS') || 'mac';
}
function signalTaken(action) {
  var shell = typeof window !== 'undefined' ? window.__VEKRA__ : null;
  if (shell && Array.isArray(shell.signals)) return shell.signals.indexOf(action) >= 0;
  return shellPlatform() !== 'windows' || action === 'stop' || action === 'later';
}
function pauseTaken() { return signalTaken('pause') && signalTaken('resume'); }

(function wireStatusBar() {
  if (typeof document === 'undefined') return;
  var many = function (ev) {
    var t = ev.target;
    if (!t || !t.closest) return;
    if (t.closest('#st-many')) {
      if (App.lives.length === 1 && App.browse) focusLive(App.lives[0], true);
      else if (K.mod('VekraShell') && VekraShell.go) VekraShell.go('progress');
    } else if (t.closest('#st-log')) showLog();
  };
  document.addEventListener('click', many);
  var log = $('st-log');
  if (log) log.title = 'What the crawler wrote';
})();
