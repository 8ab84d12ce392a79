// The accessibility engine over the whole document, only the given rules,
// violations only: one {id, n, items} per failing rule.
async (rules) => {
  var CAP = 10;
  var on = {};
  rules.forEach(function (r) { on[r] = {enabled: true}; });
  var res = await axe.run(document, {runOnly: {type: 'rule', values: rules}, rules: on, resultTypes: ['violations']});
  return res.violations.map(function (v) {
    return {
      id: v.id,
      n: v.nodes.length,
      items: v.nodes.slice(0, CAP).map(function (node) {
        var target = (node.target || []).join(' ').slice(0, 120);
        var lines = (node.failureSummary || '').split('\n');
        return target + ': ' + (lines[1] || '').trim().slice(0, 160);
      })
    };
  });
}
