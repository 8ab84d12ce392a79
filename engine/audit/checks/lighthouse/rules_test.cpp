// The Lighthouse group's readers and rule functions, each over small
// compacted audit entries: a table of cases per rule, from the bounds and
// the shapes that decide it.
#include <gtest/gtest.h>

#include "checks/lighthouse/rules.h"
#include "core/errors.h"

using core::Json;
namespace lh = checks::lighthouse;
namespace r = checks::lighthouse::rules;

namespace {

// Entries are written as JSON text and parsed here, so a case table can print the very text of a
// failing entry beside the expected answer.
Json J(const std::string& text) { return core::json::parse(text); }

// A rule function's answer as one text: "null", the detail, or
// "detail | severity".
std::string said(const lh::Answer& a) {
  // "null" and "" must stay apart: the first means the rule cannot judge the page, the second that
  // the page passes. The run counts the two differently.
  if (!a) return "null";
  // A severity is added to the text when the answer has one, so a case that wants just the detail
  // also proves that the rule left the severity unset.
  return a->severity.empty() ? a->text : a->text + " | " + a->severity;
}

// These readers stand between the compacted entry and every reason function that looks at rows, so
// the cases fix which shapes give rows, which give nothing and which throw.
TEST(LighthouseReaders, ItemsChecklistCount) {
  Json rows = Json::array();
  for (int i = 0; i < 10; ++i) rows.push_back(Json{{"url", "u" + std::to_string(i)}});
  // The entry holds ten rows but says 25 in "c". The rows come back as held, while count takes the
  // stored figure, so a rule can report the full number from a shortened table.
  const Json table = Json{{"c", 25}, {"x", {{"type", "table"}, {"items", rows}}}};
  EXPECT_EQ(lh::items(table).size(), 10u);
  EXPECT_EQ(lh::count(table), 25);
  // In a list, rows are gathered from a table placed directly in it (1 to 3) and from a table
  // inside a section (4 to 7), in document order. The row under the "opportunity" value stays out,
  // and the node and the checklist add no rows.
  const Json list = J(R"({"c": 9, "x": {"type": "list", "items": [
      {"type": "table", "items": [{"n": 1}, {"n": 2}, {"n": 3}]},
      {"type": "list-section", "value": {"type": "table", "items": [{"n": 4}, {"n": 5}, {"n": 6}, {"n": 7}]}},
      {"type": "list-section", "value": {"type": "opportunity", "items": [{"n": 8}]}},
      {"type": "node"},
      {"type": "checklist", "items": {"a": {"value": false}}}]}})");
  EXPECT_EQ(core::json::dumps(lh::items(list)),
            R"([{"n": 1}, {"n": 2}, {"n": 3}, {"n": 4}, {"n": 5}, {"n": 6}, {"n": 7}])");
  // The stored 9 wins here too, over the seven rows that items gathers.
  EXPECT_EQ(lh::count(list), 9);
  // A checklist nested in a list is found as well as one that is the entry's "x" itself; the lcp
  // cases of the page rules depend on this.
  EXPECT_EQ(core::json::dumps(lh::checklist(list)), R"({"a": {"value": false}})");
  // Null, an empty object, a details type without rows and a checklist whose items are a list
  // rather than an object all give empties and a count of 0. None of them throws, so reason
  // functions can read an entry without testing its shape first.
  for (const Json& none : {Json(), Json::object(), J(R"({"x": {"type": "network-tree", "longest": ["a"]}})"),
                           J(R"({"x": {"type": "checklist", "items": [1]}})")}) {
    EXPECT_TRUE(lh::items(none).empty()) << none;
    EXPECT_TRUE(lh::checklist(none).empty()) << none;
    EXPECT_EQ(lh::count(none), 0) << none;
  }
  // Without "c" the count falls back to the number of rows. The rows are plain numbers here, so
  // counting does not need them to be objects.
  EXPECT_EQ(lh::count(J(R"({"x": {"type": "table", "items": [1, 2, 3]}})")), 3);
  EXPECT_EQ(core::json::dumps(lh::checklist(J(R"({"x": {"type": "checklist", "items": {"k": 1}}})"))), R"({"k": 1})");
  // Members of another kind end the run.
  EXPECT_THROW(lh::items(Json("x")), core::Error);
  // An absent "x" is an empty answer, but an "x" of the wrong kind is an error; the same holds for
  // a sub-item that is no object. Text is refused by kib even when it spells a number.
  EXPECT_THROW(lh::items(J(R"({"x": [1]})")), core::Error);
  EXPECT_THROW(lh::subreasons(J(R"({"subItems": {"items": [1]}})")), core::Error);
  EXPECT_THROW(lh::kib(Json("12")), core::Error);
}

TEST(LighthouseReaders, NumberWords) {
  // Bytes are divided by 1024 and an exact half goes to the even neighbour: 512 is 0.5 and gives
  // 0, 1536 is 1.5 and gives 2, 2560 is 2.5 and gives 2 again. Null reads as zero, and thousands
  // are set off by commas.
  const std::vector<std::pair<Json, std::string>> kib = {
      {nullptr, "0 KiB"}, {512, "0 KiB"}, {1535, "1 KiB"}, {1536, "2 KiB"}, {2560, "2 KiB"},
      {1048576, "1,024 KiB"}, {5000000, "4,883 KiB"}};
  for (const auto& [b, want] : kib) EXPECT_EQ(lh::kib(b), want) << b;
  // Milliseconds become seconds with one decimal, rounded from the binary value. 250 is exactly
  // 0.25 and goes to the even 0.2; 0.05 and 1.05 are stored slightly above the half and go up,
  // while 0.15 is stored slightly below it and gives 0.1. Long times stay in seconds, without
  // commas, unlike kib and whole.
  const std::vector<std::pair<Json, std::string>> sec = {
      {nullptr, "0.0 s"}, {2345, "2.3 s"}, {1050, "1.1 s"}, {250, "0.2 s"}, {50, "0.1 s"},
      {150, "0.1 s"}, {65000, "65.0 s"}, {1234567, "1234.6 s"}};
  for (const auto& [ms, want] : sec) EXPECT_EQ(lh::sec(ms), want) << ms;
  // The half rule of kib holds here too: 1234.5 lies between 1234 and 1235 and goes to the even
  // 1234. The server time cases below expect the same figure.
  EXPECT_EQ(lh::whole(1234.5), "1,234");
  EXPECT_EQ(lh::whole(612.4), "612");
  EXPECT_EQ(lh::whole(1000000), "1,000,000");
  EXPECT_TRUE(lh::subreasons(J(R"({"url": "x"})")).empty());
  // A sub-item without a reason keeps its place as an empty text, so the result has one entry per
  // sub-item.
  EXPECT_EQ(lh::subreasons(J(R"({"subItems": {"items": [{"reason": "a"}, {}]}})")),
            (std::vector<std::string>{"a", ""}));
}

// The rules made by `audit`, one case a row: the entry and what the rule says.
TEST(LighthouseRules, AuditTable) {
  // Each row names a rule of the table below, so one loop can drive reason functions that share a
  // signature but read different audits.
  struct Case {
    std::string rule;
    std::string entry;  // "" : the audit is missing
    std::string want;
  };
  // Audit ids and the two unused-bytes limits are repeated here by hand rather than taken from the
  // run. A change to a registration in the run is therefore not noticed by this test and has to be
  // made in both places.
  const std::map<std::string, std::pair<std::string, lh::Reason>> made = {
      {"HT-038", {"inspector-issues", r::issues}},
      {"PE-002", {"total-byte-weight", r::weight_bytes}},
      {"PE-007", {"legacy-javascript-insight", r::legacy_js}},
      {"PE-012", {"render-blocking-insight", r::render_blocking}},
      {"PE-017", {"mainthread-work-breakdown", r::main_thread}},
      {"PE-021", {"bootup-time", r::bootup}},
      {"TE-001B", {"server-response-time", r::server_time}},
      {"PE-027", {"modern-http-insight", r::modern_http}},
      {"PE-068", {"duplicated-javascript-insight", r::duplicated_js}},
      {"PE-069", {"forced-reflow-insight", r::forced_reflow}},
      {"PE-077", {"non-composited-animations", r::non_composited}},
      {"TE-050", {"deprecations", r::deprecations}},
      {"PE-023", {"unused-css-rules", r::unused(10 * lh::KIB)}},
      {"PE-024", {"unused-javascript", r::unused(20 * lh::KIB)}},
  };
  // Longer than the 160 characters that the deprecations detail keeps of a value, so the last
  // TE-050 case shows the cut.
  const std::string L300(300, 'v');
  // Limits are inclusive on the passing side: 2,731,008 bytes is exactly 2,667 KiB and passes, one
  // byte more is reported with the same rounded figure. For PE-007 the wasted bytes are summed
  // over the rows, so 3000 + 2000 passes and 3001 + 2000 does not. The unused-bytes rules compare
  // each row by itself and name the first one over the limit, not the largest. The error and
  // manual entries carry large numbers to show that the mode is looked at before the value. HT-038
  // names a repeated issue type once.
  const std::vector<Case> cases = {
      {"PE-002", "", "null"},
      {"PE-002", R"({"m": "error", "n": 9000000})", "null"},
      {"PE-002", R"({"m": "manual", "n": 5000000})", ""},
      {"PE-002", R"({"n": 2731008})", ""},
      {"PE-002", R"({"n": 2731009})", "2,667 KiB transferred"},
      {"PE-002", R"({"n": 3000000})", "2,930 KiB transferred"},
      {"PE-002", R"({"n": 4500000})", "4,395 KiB transferred (fail band, over 4,000 KiB)"},
      {"PE-002", R"({"m": "numeric"})", ""},
      {"PE-017", R"({"n": 2017})", ""},
      {"PE-017", R"({"n": 2500})", "2.5 s of main-thread work"},
      {"PE-017", R"({"n": 4200})", "4.2 s of main-thread work (fail band, over 4 s)"},
      {"PE-021", R"({"n": 1282})", ""},
      {"PE-021", R"({"n": 3600})", "3.6 s of JavaScript execution (fail band, over 3.5 s)"},
      {"TE-001B", R"({"n": 600})", ""},
      {"TE-001B", R"({"n": 612.4})", "the server took 612 ms to answer the document"},
      {"TE-001B", R"({"n": 1234.5})", "the server took 1,234 ms to answer the document"},
      {"HT-038", R"({"s": 0})", ""},
      {"HT-038", R"({"s": 0, "x": {"type": "table", "items": [{"issueType": "A"}, {"issueType": "B"}, {"issueType": "A"}]}})",
       "DevTools Issues: A, B"},
      {"HT-038", R"({"s": 1, "x": {"type": "table", "items": [{"issueType": "A"}]}})", ""},
      {"PE-012", R"({"s": 0.5, "x": {"type": "table", "items": [{"url": "https://s.test/a.css"}]}})",
       "1 render-blocking request, first https://s.test/a.css"},
      {"PE-012", R"({"s": 0, "c": 3, "d": "Est savings of 300 ms", "x": {"type": "table", "items": [{"url": "u"}]}})",
       "3 render-blocking requests, first u (Est savings of 300 ms)"},
      {"PE-012", R"({"s": 0})", ""},
      {"PE-027", R"({"s": 1, "x": {"type": "table", "items": [{"url": "u"}]}})", "1 static files over HTTP/1.1, first u"},
      {"PE-007", R"({"x": {"type": "table", "items": [{"wastedBytes": 3000, "url": "a"}, {"wastedBytes": 2000}]}})", ""},
      {"PE-007", R"({"x": {"type": "table", "items": [{"wastedBytes": 3001, "url": "a"}, {"wastedBytes": 2000}]}})",
       "5 KiB of polyfills and transforms for features modern browsers have, first a"},
      {"PE-068", R"({"x": {"type": "table", "items": [{"source": "", "url": "https://s.test/b.js"}, {}]}, "c": 2})",
       "2 modules shipped more than once, first https://s.test/b.js"},
      {"PE-069", R"({"s": 0.5})", "forced reflow over 30 ms"},
      {"PE-069", R"({"s": 0.5, "x": {"type": "table", "items": [{"source": "x"}]}})", "forced reflow over 30 ms: "},
      {"PE-069", R"({"s": 0, "x": {"type": "table", "items": [{"source": {"url": "https://s.test/r.js"}}]}})",
       "forced reflow over 30 ms: https://s.test/r.js"},
      {"PE-069", R"({"x": {"type": "table", "items": [{"source": {"url": "u"}}]}})", ""},
      {"PE-077", R"({"x": {"type": "table", "items": [{"x": 1}, {}]}})", "2 non-composited animations"},
      {"PE-077", R"({"x": {"type": "table", "items": [{"node": {"snippet": "<div class=a>"}}]}})",
       "1 non-composited animation, first <div class=a>"},
      {"TE-050", R"({"x": {"type": "table", "items": [{"value": ")" + L300 + R"("}]}})",
       "1 deprecated API: " + std::string(160, 'v')},
      {"PE-023", R"({"x": {"type": "table", "items": [{"wastedBytes": 10240, "url": "a"}]}})", ""},
      {"PE-023", R"({"x": {"type": "table", "items": [{"wastedBytes": 12800, "url": "a"}]}})",
       "1 file over 10 KiB unused, first a (12 KiB unused)"},
      {"PE-023", R"({"x": {"type": "table", "items": [{"wastedBytes": 10241}, {"wastedBytes": 20000, "url": "b"},
          {"wastedBytes": 30000}]}})",
       "3 files over 10 KiB unused, first  (10 KiB unused)"},
      {"PE-023", R"({"m": "notApplicable"})", ""},
      {"PE-024", R"({"x": {"type": "table", "items": [{"wastedBytes": 20480, "url": "a"}]}})", ""},
      {"PE-024", R"({"x": {"type": "table", "items": [{"wastedBytes": 20481, "url": "a"}]}})",
       "1 file over 20 KiB unused, first a (20 KiB unused)"},
  };
  for (const auto& c : cases) {
    // The lookup uses at(), so a case with an unknown rule id throws instead of running an empty
    // reason function.
    const auto& [aid, fn] = made.at(c.rule);
    // The reason function is wrapped as the run wraps it, because the answers for missing, failed
    // and manual audits come from audit() and not from the reason itself.
    const lh::Rule rule = lh::audit(aid, fn);
    // The run names these audits in its "could not run" note, so the wrapper has to carry the id
    // of the audit it reads.
    EXPECT_EQ(rule.aids, std::vector<std::string>{aid});
    Json A = Json::object();
    // An empty entry leaves the key out altogether. Storing a null under it would test another
    // shape than a missing audit.
    if (!c.entry.empty()) A[aid] = J(c.entry);
    EXPECT_EQ(said(rule.fn("u", A, Json::object())), c.want) << c.rule << " " << c.entry;
  }
}

// Rule functions over the whole audits map (and report), one case a row.
TEST(LighthouseRules, PageRules) {
  using Fn = std::function<lh::Answer(const Json& A, const Json& rep)>;
  // Gives the plain three-argument rule functions the shape of the table by filling in a fixed
  // page address. Rules whose answer depends on the address cannot be tested through it.
  auto page = [](lh::Answer (*f)(const std::string&, const Json&, const Json&)) {
    return Fn([f](const Json& A, const Json& rep) { return f("u", A, rep); });
  };
  // The functions that take fewer arguments get small lambdas. The image rules are built once,
  // with the word to look for in a saving's reason and the rule's own id; the id matters because
  // PE-011 can add a note about PE-025.
  const std::map<std::string, Fn> fns = {
      {"PE-004", page(r::dom_size)},
      {"OR-013", page(r::mobile)},
      {"PE-010", page(r::lcp_lazy)},
      {"PE-019", page(r::lcp_found)},
      {"PE-011", [f = r::image_reason("compression", "PE-011")](const Json& A, const Json& p) { return f("u", A, p); }},
      {"PE-025", [f = r::image_reason("modern image format", "PE-025")](const Json& A, const Json& p) { return f("u", A, p); }},
      {"PE-018", page(r::preconnect)},
      {"PE-076", page(r::chain)},
      {"PE-078", page(r::bfcache)},
      {"PE-080", page(r::third)},
      {"PE-072", [](const Json& A, const Json& p) { return r::si(A, p); }},
      {"PE-075", [](const Json&, const Json& p) { return r::perf(p); }},
  };
  // Expected by itself for a viewport score of 0.5, and joined with "; " to the touch target text
  // when both audits fail. An empty viewport entry has no score and counts as passing, while an
  // audits map without either audit gives no answer.
  const std::string VP =
      "viewport not set up for phones (Lighthouse's viewport insight: Chrome needs a meta viewport with a width and "
      "an initial-scale of 1 or more at the first render)";
  // Puts checklist items into the nested shape that both LCP rules read. An item fails on the JSON
  // value false alone; the text "false" passes. PE-010 looks at eagerlyLoaded, while PE-019 lists
  // every failed item, with wording for the known keys and the bare key for others such as
  // "other". The list after "LCP image: " is cut to 200 characters.
  auto lcp = [](const std::string& items) {
    return R"({"lcp-discovery-insight": {"x": {"type": "list", "items": [{"type": "checklist", "items": )" + items +
           "}]}}}";
  };
  // Wraps image rows. Savings with a matching reason are summed per image, and the image counts
  // from 4096 bytes on: 2048 + 2048 is reported, 4095 is not. The match is case sensitive, so
  // "Compression" with 9000 bytes is ignored. In the two-image case 4096 + 8192 gives 12 KiB, and
  // the ten-byte row about a modern format adds no image but brings in the note on double
  // counting.
  auto images = [](const std::string& rows) {
    return R"({"image-delivery-insight": {"x": {"type": "table", "items": )" + rows + "}}}";
  };
  // Wraps the sections shared by the preconnect and chain rules. A section counts as candidates by
  // its title, in upper or lower case, and its first item is named by origin, else by url, else by
  // its own text, as with 7. A chain is reported from three requests on and lists at most five of
  // them. With two trees the later one decides, so an empty second tree lets the page pass.
  auto tree = [](const std::string& items) {
    return R"({"network-dependency-tree-insight": {"x": {"type": "list", "items": )" + items + "}}}";
  };
  // The last path segment is 50 characters long. The chain text shows a request by its last
  // segment, cut to 40, and keeps an address that ends in a slash whole.
  const std::string long_seg = "https://s.test/" + std::string(50, 's');
  struct Case {
    std::string rule, audits, report, want;
  };
  // Several rules take the first match in row order and not the worst. PE-080 passes over 249.9 ms
  // and names A at 300 ms although B ran 900 ms; PE-078 names the first two actionable reasons and
  // drops r3. Its failure type is accepted as "Actionable" or "actionable" but not in capitals.
  // Speed Index has a stricter limit on desktop, where 2.3 s is reported while 3.4 s passes on a
  // phone. A performance score of exactly 0.5 passes, and a null score is no answer.
  const std::vector<Case> cases = {
      {"PE-004", R"({"dom-size-insight": {"m": "informative"}})", "{}",
       "layout or style recalculation over 40 ms on a large DOM (0 elements)"},
      {"PE-004", R"({"dom-size-insight": {"m": "notApplicable"}})", "{}", ""},
      {"PE-004", R"({"dom-size-insight": {"s": 0.5, "n": 3456}})", "{}",
       "layout or style recalculation over 40 ms on a large DOM (3,456 elements)"},
      {"OR-013", "{}", "{}", "null"},
      {"OR-013", R"({"viewport-insight": {"s": 0.5}})", "{}", VP},
      {"OR-013", R"({"viewport-insight": {"s": 1}})", "{}", ""},
      {"OR-013", R"({"viewport-insight": {}, "target-size": {"s": 0, "c": 3}})", "{}",
       "3 touch targets too small or too close"},
      {"OR-013", R"({"viewport-insight": {"s": 0}, "target-size": {"s": 0, "x": {"type": "table", "items": [1, 2]}}})",
       "{}", VP + "; 2 touch targets too small or too close"},
      {"OR-013", R"({"target-size": {"s": 0.4, "c": 3}})", "{}", ""},
      {"PE-010", lcp(R"({"eagerlyLoaded": {"value": false}})"), "{}", "the LCP image has loading=lazy"},
      {"PE-010", lcp(R"({"eagerlyLoaded": {"value": "false"}})"), "{}", ""},
      {"PE-010", R"({"lcp-discovery-insight": {"s": 0}})", "{}", ""},
      {"PE-019", lcp(R"({"requestDiscoverable": {"value": false}, "priorityHinted": {"value": false},
          "eagerlyLoaded": {"value": true}, "other": {"value": false}})"),
       "{}",
       "LCP image: not discoverable in the initial HTML (no <img> or preload there); no fetchpriority=high; other"},
      {"PE-019", lcp(R"({"eagerlyLoaded": {"value": false}})"), "{}", "LCP image: has loading=lazy"},
      {"PE-019", lcp(R"({")" + std::string(250, 'k') + R"(": {"value": false}})"), "{}",
       "LCP image: " + std::string(200, 'k')},
      {"PE-011", images(R"([{"url": "a", "subItems": {"items": [{"reason": "more compression", "wastedBytes": 2048},
          {"reason": "compression again", "wastedBytes": 2048}]}}])"),
       "{}", "1 image could save 4 KiB, first a"},
      {"PE-011", images(R"([{"url": "a", "subItems": {"items": [{"reason": "compression", "wastedBytes": 4095}]}},
          {"url": "b", "subItems": {"items": [{"reason": "Compression", "wastedBytes": 9000}]}}])"),
       "{}", ""},
      {"PE-011", images(R"([{"url": "a", "subItems": {"items": [{"reason": "compression", "wastedBytes": 4096}]}},
          {"url": "b", "subItems": {"items": [{"reason": "a modern image format", "wastedBytes": 10}]}},
          {"url": "c", "subItems": {"items": [{"reason": "compression", "wastedBytes": 8192}]}}])"),
       "{}",
       "2 images could save 12 KiB, first a (Lighthouse names a modern format or more compression as one saving: it "
       "is the same bytes as PE-025's, do not add them)"},
      {"PE-025", images(R"([{"url": ")" + std::string(120, 'u') + R"(", "subItems": {"items": [
          {"reason": "a modern image format or more compression", "wastedBytes": 5000}]}}])"),
       "{}", "1 image could save 5 KiB, first " + std::string(100, 'u')},
      {"PE-018", tree(R"([{"type": "list-section", "title": "Preconnect candidates", "value": {"type": "list",
          "items": [{"origin": "https://cdn.test"}, {"origin": "https://other.test"}]}},
          {"type": "list-section", "title": "Preconnected origins", "value": {"items": [{"origin": "x"}]}}])"),
       "{}", "preconnect candidate: https://cdn.test"},
      {"PE-018", tree(R"([{"type": "list-section", "title": "candidates", "value": {"items": [{"url": "https://u.test/"}]}}])"),
       "{}", "preconnect candidate: https://u.test/"},
      {"PE-018", tree(R"([{"type": "list-section", "title": "candidates", "value": {"items": [7]}}])"), "{}",
       "preconnect candidate: 7"},
      {"PE-018", R"({"network-dependency-tree-insight": {"w": ["more than 4 `PRECONNECT` connections were found"]}})",
       "{}", "preconnect warning: more than 4 preconnect connections"},
      {"PE-018", R"({"network-dependency-tree-insight": {"w": ["More than 4 preconnect connections"]}})", "{}", ""},
      {"PE-018", R"({"network-dependency-tree-insight": {"w": ["Unused preconnect: check the crossorigin"]}})", "{}",
       "preconnect warning: unused preconnect (Lighthouse: check the crossorigin attribute)"},
      {"PE-018", R"({"network-dependency-tree-insight": {"x": {"type": "table", "items": [{"subItems": {"items": [
          {"warning": "Unused preconnect"}, 3]}}]}}})",
       "{}", "preconnect warning: unused preconnect"},
      {"PE-018", R"({"network-dependency-tree-insight": {"w": ["unused preconnect"], "x": {"type": "list", "items": [
          {"type": "list-section", "title": "Candidate", "value": {"items": [{"origin": "o"}]}}]}}})",
       "{}", "preconnect candidate: o; preconnect warning: unused preconnect"},
      {"PE-076", tree(R"([{"type": "list-section", "value": {"type": "network-tree", "longest": ["a/1", "a/2"]}}])"),
       "{}", ""},
      {"PE-076", tree(R"([{"type": "list-section", "value": {"type": "network-tree",
          "longest": ["https://s.test/", ")" + long_seg + R"(", "c/3.css"]}}])"),
       "{}", "a chain of 3 critical requests: https://s.test/ > " + std::string(40, 's') + " > 3.css"},
      {"PE-076", tree(R"([{"value": {"type": "network-tree", "longest": ["1", "2", "3", "4", "5", "6", "7"]}}])"), "{}",
       "a chain of 7 critical requests: 1 > 2 > 3 > 4 > 5"},
      {"PE-076", tree(R"([{"value": {"type": "network-tree", "longest": ["1", "2", "3"]}},
          {"value": {"type": "network-tree", "longest": []}}])"),
       "{}", ""},
      {"PE-078", R"({"bf-cache": {"x": {"type": "table", "items": [{"failureType": "Actionable", "reason": "r1"},
          {"failureType": "NotActionable", "reason": "n"}, {"failureType": "actionable", "reason": "r2"},
          {"failureType": "Actionable", "reason": "r3"}]}}})",
       "{}", "back/forward cache blocked: r1; r2"},
      {"PE-078", R"({"bf-cache": {"x": {"type": "table", "items": [{"failureType": "ACTIONABLE", "reason": "r"}]}}})",
       "{}", ""},
      {"PE-080", R"({"third-parties-insight": {"x": {"type": "table", "items": [{"entity": "Z", "mainThreadTime": 249.9},
          {"entity": "A", "mainThreadTime": 300}, {"entity": "B", "mainThreadTime": 900}]}}})",
       "{}", "A code ran 300 ms on the main thread"},
      {"PE-080", R"({"third-parties-insight": {"x": {"type": "table", "items": [{"mainThreadTime": 1234.5}]}}})", "{}",
       "? code ran 1,234 ms on the main thread"},
      {"PE-072", R"({"speed-index": {"n": 2300}})", R"({"ff": "desktop"})", "Speed Index 2.3 s on a desktop run"},
      {"PE-072", R"({"speed-index": {"n": 3400}})", "{}", ""},
      {"PE-072", R"({"speed-index": {"n": 6000}})", "{}", "Speed Index 6.0 s on a simulated phone (red, over 5.8 s)"},
      {"PE-072", R"({"speed-index": {"m": "error"}})", "{}", "null"},
      {"PE-075", "{}", R"({"cats": {"performance": 0.5}})", ""},
      {"PE-075", "{}", R"({"cats": {"performance": 0.49}})", "Lighthouse Performance score 49"},
      {"PE-075", "{}", R"({"cats": {"performance": null}})", "null"},
  };
  // Both columns are parsed for every row, so a rule that ignores the report or the audits still
  // needs "{}" there.
  for (const auto& c : cases)
    EXPECT_EQ(said(fns.at(c.rule)(J(c.audits), J(c.report))), c.want) << c.rule << " " << c.audits;
}

// Timings from lab values and field data; "-" is no field data.
TEST(LighthouseRules, TimingsAndCoreWebVitals) {
  // The field column holds either JSON or one of two marks, "-" and "desktop"; the loop below
  // turns the marks into a null field.
  struct Case {
    std::string rule, audits, field, want;
  };
  // Expected when TE-017B has lab values to go on and no field data at all. The same case wants
  // the severity "review", so a laboratory result alone does not weigh as much as a measured one.
  const std::string LAB_ONLY = " (lab only, no field data: Core Web Vitals are judged on field data)";
  // How lab and field values combine differs by rule. In TE-017B a field value replaces the lab
  // one of the same metric: field LCP 2400 clears a lab LCP of 4000, while a field record with INP
  // alone leaves the lab LCP in force. In PE-067 a poor lab CLS of 0.3 is reported even though the
  // field value of 0.05 is good. A field TTFB of 0 counts as absent, 1800 is still "review" and
  // 1801 is poor. A field CLS given as the text "0.3" is read as a number.
  const std::vector<Case> cases = {
      {"PE-022", R"({"server-response-time": {"n": 600}})", "-", ""},
      {"PE-022", R"({"server-response-time": {"n": 601}})", "-", "the server took 601 ms to answer the document (lab)"},
      {"PE-022", R"({"server-response-time": {"n": 1234}})", R"({"experimental_time_to_first_byte": 950})",
       "the server took 1,234 ms to answer the document (lab); field p75 TTFB 950 ms"},
      {"PE-022", "{}", R"({"experimental_time_to_first_byte": 1800})",
       "field p75 TTFB 1,800 ms (needs improvement: good is 0.8 s or less) | review"},
      {"PE-022", "{}", R"({"experimental_time_to_first_byte": 1801})", "field p75 TTFB 1,801 ms (poor, over 1.8 s)"},
      {"PE-022", "{}", R"({"experimental_time_to_first_byte": 800})", ""},
      {"PE-022", "{}", R"({"experimental_time_to_first_byte": 0})", "null"},
      {"PE-022", R"({"server-response-time": {"n": 500}})", "-", ""},
      {"PE-067", R"({"cumulative-layout-shift": {"n": 0.3}, "cls-culprits-insight": {"x": {"type": "table", "items": [
          {"node": "x"}, {"node": {"snippet": ""}}, {"node": {"snippet": ")" + std::string(200, 'd') + R"("}}]}}})",
       R"({"cumulative_layout_shift": 0.05})", "lab CLS 0.30 (poor), first shift " + std::string(80, 'd')},
      {"PE-067", R"({"cumulative-layout-shift": {"n": 0.01}})", R"({"cumulative_layout_shift": 0.12})",
       "field p75 CLS 0.12"},
      {"PE-067", "{}", R"({"cumulative_layout_shift": 0.25})", "field p75 CLS 0.25"},
      {"PE-067", "{}", R"({"cumulative_layout_shift": "0.3"})", "field p75 CLS 0.30 (poor)"},
      {"PE-067", R"({"cumulative-layout-shift": {"n": 0.1}})", "-", ""},
      {"PE-067", "{}", "-", "null"},
      {"PE-067", "{}", R"({"cumulative_layout_shift": 0.1})", ""},
      {"PE-071", R"({"first-contentful-paint": {"n": 934}})", "desktop", ""},
      {"PE-071", R"({"first-contentful-paint": {"n": 935}})", "desktop", "lab FCP 0.9 s on a desktop run"},
      {"PE-071", R"({"first-contentful-paint": {"n": 3200}})", "-", "lab FCP 3.2 s on a simulated phone (red, over 3 s)"},
      {"PE-071", R"({"first-contentful-paint": {"n": 2000}})", R"({"first_contentful_paint": 1800})",
       "lab FCP 2.0 s on a simulated phone"},
      {"PE-071", "{}", R"({"first_contentful_paint": 3100})", "field p75 FCP 3.1 s (poor)"},
      {"PE-071", "{}", "-", "null"},
      {"TE-017B", R"({"largest-contentful-paint": {"n": 4000}, "cumulative-layout-shift": {"n": 0}})",
       R"({"largest_contentful_paint": 2400})", ""},
      {"TE-017B", R"({"largest-contentful-paint": {"n": 3000}, "cumulative-layout-shift": {"n": 0.2}})", "-",
       "review: lab LCP 3.0 s; lab CLS 0.20" + LAB_ONLY + " | review"},
      {"TE-017B", R"({"largest-contentful-paint": {"n": 3000}, "cumulative-layout-shift": {"n": 0}})",
       R"({"interaction_to_next_paint": 250})", "field INP 250 ms; lab LCP 3.0 s"},
      {"TE-017B", R"({"largest-contentful-paint": {"m": "error", "n": 9000}, "cumulative-layout-shift": {"n": 0}})",
       "-", "null"},
      {"TE-017B", R"({"cumulative-layout-shift": {"n": 0}})", R"({"cumulative_layout_shift": 0.2})",
       "field CLS 0.20"},
      {"TE-017B", R"({"largest-contentful-paint": {"n": 1000}, "cumulative-layout-shift": {"n": 0.01}})", "-", ""},
  };
  for (const auto& c : cases) {
    const Json A = J(c.audits);
    const bool desktop = c.field == "desktop";
    // Neither mark is valid JSON, so both have to be caught before the text is parsed. Null is
    // what the rules take for a page without field data.
    const Json field = c.field == "-" || desktop ? Json() : J(c.field);
    // An empty report means the phone run: the FCP cases without "desktop" expect "on a simulated
    // phone" although no form factor is given.
    const Json report = desktop ? Json{{"ff", "desktop"}} : Json::object();
    lh::Answer got;
    // The timing functions have different signatures, so the rule is picked by hand. The last
    // branch takes every id not named above it, here TE-017B; a case for a further rule needs its
    // own branch before it.
    if (c.rule == "PE-022") got = r::ttfb(A, field);
    else if (c.rule == "PE-067") got = r::cls(A, field);
    else if (c.rule == "PE-071") got = r::fcp(A, report, field);
    else got = r::weight(A, field);
    EXPECT_EQ(said(got), c.want) << c.rule << " " << c.audits << " " << c.field;
  }
  // A field value that is no number is an error of the rule.
  EXPECT_THROW(r::cls(Json::object(), J(R"({"cumulative_layout_shift": "n/a"})")), core::Error);
}

TEST(LighthouseRules, WebMcpReasons) {
  // The number of forms comes from the rows when "c" is absent and from "c" when it is there, and
  // the noun follows it: one form, three forms. An entry without rows passes even with a score of
  // 0.
  EXPECT_EQ(r::form_coverage(J(R"({"x": {"type": "table", "items": [{}]}})")),
            "1 form not exposed as WebMCP tools (no toolname or tooldescription)");
  EXPECT_EQ(r::form_coverage(J(R"({"c": 3, "x": {"type": "table", "items": [{}]}})")),
            "3 forms not exposed as WebMCP tools (no toolname or tooldescription)");
  EXPECT_EQ(r::form_coverage(J(R"({"s": 0})")), "");
  // The first row has an empty issue, so its reason stands in for it. Three rows are given to show
  // that the detail names the first two.
  const std::string rows = R"("x": {"type": "table", "items": [{"issue": "", "reason": "r1"}, {"reason": "r2"}, {"reason": "r3"}]})";
  // The score decides before the rows do: without a score, or with a score of 1, the same three
  // rows are no finding.
  EXPECT_EQ(said(r::schema(J("{" + rows + "}"))), "");
  EXPECT_EQ(said(r::schema(J(R"({"s": 1, )" + rows + "}"))), "");
  // A score of 0 is a plain finding with the default severity. The next case has a score between 0
  // and 1, which turns the same rows into a warning with the severity "review".
  EXPECT_EQ(said(r::schema(J(R"({"s": 0, )" + rows + "}"))), "invalid WebMCP tool schema: r1; r2");
  EXPECT_EQ(said(r::schema(J(R"({"s": 0.25, )" + rows + "}"))),
            "WebMCP schema warning (Lighthouse warns, score 0.5): r1; r2 | review");
}

}  // namespace
