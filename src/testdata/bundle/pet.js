// The pet page of the test bundle: tries a job (which the shell must refuse
// here) and tells the main window what happened.
(function () {
  var shell = window.__VEKRA__;
  shell.invoke('run_job', { kind: 'crawl', args: [] }).then(
    function (id) { shell.emit('vekra-pet', { refused: null, id: id }); },
    function (err) { shell.emit('vekra-pet', { refused: String(err) }); });
})();
