// The pet page of the test bundle: tries a job and a dialog (both of which
// the shell must refuse here) and tells the main window what happened.
(function () {
  var shell = window.__VEKRA__;
  function outcome(p) {
    return p.then(function () { return null; }, function (err) { return String(err); });
  }
  Promise.all([
    outcome(shell.invoke('run_job', { kind: 'crawl', args: [] })),
    outcome(shell.dialog.message({ message: 'hello' })),
    outcome(shell.opener.openUrl('https://example.com/'))
  ]).then(function (r) {
    shell.emit('vekra-pet', { refused: r[0], dialog: r[1], opener: r[2], label: shell.window.label });
  });
})();
