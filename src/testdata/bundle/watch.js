// Loaded before anything else on the page: records the policy's refusals.
window.cspViolations = [];
document.addEventListener('securitypolicyviolation', function (e) {
  window.cspViolations.push(e.violatedDirective);
});
