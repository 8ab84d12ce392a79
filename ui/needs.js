'use strict';
// VEKRA_NEEDS: what each check needs to run, as (identifier, group, need)
// triples, and VekraNeeds, which reads them against a crawl.

var VEKRA_NEEDS = [];
var VekraNeeds = (function () {
  return {};
})();
