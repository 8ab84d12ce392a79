// The "Rendering and AI Visibility" section: how pages carry their content,
// what AI crawlers may take and were served, and how the AI Search checks
// came out, all from the AI-visibility summary of the pack.
#include "core/errors.h"
#include "vekra_aivis/vekra_aivis.h"
#include "vekra_report/detail.h"
#include "vekra_report/vekra_report.h"

namespace vekra_report {

namespace {

// Turns detail::unset round, so the branches below choose a text by whether a value is set, not by
// whether its key exists.
bool present(const Json& v) { return !detail::unset(v); }
// For keys the section can't do without: a missing one throws a KeyError naming it, and a key that
// holds null still passes. The result is a reference into the summary, so the summary must outlive
// it.
const Json& at(const Json& o, const char* key) {
  auto it = o.find(key);
  if (it == o.end()) throw core::Error("KeyError", std::string("the AI-visibility summary without ") + key);
  return *it;
}
// For keys that may be absent: a missing key, or a value that is not an object, reads as null
// instead of throwing.
const Json& opt(const Json& o, const char* key) {
  // Static, because the function returns a reference to it that must stay valid after the call.
  static const Json none;
  if (!o.is_object()) return none;
  auto it = o.find(key);
  return it == o.end() ? none : *it;
}
// Anything that is not a number counts as 0, so shares and comparisons need no type check of their
// own.
double num(const Json& v) { return v.is_number() ? v.get<double>() : 0; }
std::string share(const Json& a, const Json& b) { return E(pct(num(a), num(b))); }
std::string count_or_zero(const Json& v) { return present(v) ? fmt(v) : "0"; }

}  // namespace

// Builds the HTML in one string, in the order rendering, crawlers, checks. Keys are read with at()
// inside the branch that uses them, so a summary without agents needs no "sampled", "checked_on"
// or "robots_only".
std::string aivis_section(const Json& a) {
  const Json& r = at(a, "rendering");
  std::string h = "<section><h2>Rendering and AI Visibility</h2><h3>Rendering</h3>";

  // The other rendering keys are read in the else branch, so a summary whose "judged" is unset may
  // lack them.
  if (!present(at(r, "judged"))) {
    h += "<p class=\"mute\">This crawl was made before Vekra judged how pages are rendered: a new crawl says it.</p>";
  } else {
    const Json &judged = at(r, "judged"), &server = at(r, "server"), &partial = at(r, "partial"),
               &js = at(r, "javascript");
    // The pages judged are those of the HTML pages that answered 200 whose
    // rendering was worked out; the text says which when they differ.
    const Json& html = opt(r, "html");
    std::string of = " of the " + fmt(judged) + " HTML pages that answered 200";
    // With 80 judged of 100 pages, the text becomes "of the 80 HTML pages judged for rendering, of
    // 100 that answered 200". Without a numeric "html" the shorter text stays.
    if (html.is_number() && html != judged)
      of = " of the " + fmt(judged) + " HTML pages judged for rendering, of " + fmt(html) + " that answered 200";
    // The sentence is left open here; both branches of the JavaScript test below add its full
    // stop.
    std::string s =
        "<p>" + fmt(server) + of + ", " + share(server, judged) + ", carry their content in the HTML the server sends";
    if (present(partial)) s += ", " + fmt(partial) + " (" + share(partial, judged) + ") only part of it";
    if (present(js)) {
      const bool one = num(js) == 1;
      s += ", and " + fmt(js) + " (" + share(js, judged) + ") need" + (one ? "s" : "") +
           " JavaScript to show it: a crawler that does not run JavaScript reads " + (one ? "it" : "them") +
           " without that content.";
    } else {
      s += ". No page needs JavaScript to show its content.";
    }
    h += s + "</p>";

    // The label is escaped but cls goes into the attribute as it is, so pass fixed class words, as
    // the calls below do.
    auto card = [](const Json& n, sv label, sv cls) {
      return "<div class=\"card " + std::string(cls) + "\"><b>" + fmt(n) + "</b><span>" + E(label) + "</span></div>";
    };
    h += "<div class=\"cards\" style=\"grid-template-columns:repeat(3,1fr)\">" + card(server, "In the HTML", "") +
         card(partial, "Partly in the HTML", present(partial) ? "warn" : "") +
         card(js, "Needs JavaScript", present(js) ? "bad" : "") + "</div>";

    const Json& groups = at(r, "groups");
    // A breakdown needs at least two groups; with fewer the table is left out.
    if (groups.is_array() && groups.size() >= 2) {
      std::string t = "<table><tr><th>Page group</th><th class=\"n\">HTML pages</th><th class=\"n\">In the HTML</th><th "
                      "class=\"n\">Partly</th><th class=\"n\">Needs JavaScript</th><th></th></tr>";
      for (size_t i = 0; i < groups.size() && i < 15; ++i) {
        // A group is a positional row in header order: name, HTML pages, in the HTML, partly,
        // needs JavaScript. The bar sets index 2 against index 1, the group's own page count.
        const Json& g = groups[i];
        t += "<tr><td>" + E(g.at(0));
        for (size_t k = 1; k <= 4; ++k) t += "</td><td class=\"n\">" + fmt(g.at(k));
        t += "</td><td>" + bar(num(g.at(2)), num(g.at(1))) + "</td></tr>";
      }
      h += t + "</table>";
    }

    const Json& listed = at(r, "pages");
    if (listed.is_array() && !listed.empty()) {
      std::string t = "<p class=\"mute\">Pages whose content is not all in the HTML";
      // With 25 pages listed this adds ", the first 10 of 25". The 10 must match the limit of the
      // loop below.
      if (listed.size() > 10) t += ", the first 10 of " + fmt(static_cast<int64_t>(listed.size()));
      t += " (the workbook lists them all):</p><ul class=\"mono\" style=\"font-size:8.5pt\">";
      for (size_t i = 0; i < listed.size() && i < 10; ++i)
        t += "<li>" + E(path_of(text_of(listed[i].at(0)))) + " \u00b7 " + E(listed[i].at(2)) + "</li>";
      h += t + "</ul>";
    }
  }

  h += "<h3>AI Crawlers</h3>";
  const Json& agents = at(a, "agents");
  if (!present(agents)) {
    h += "<p class=\"mute\">Not checked for this crawl: Run AI bot test, on the AI Search screen, fetches a sample of "
         "pages as each AI crawler.</p>";
  } else {
    // The page total in this sentence comes from the first crawler, so the list must not be empty;
    // the table rows print their own totals.
    h += "<p>What robots.txt lets each AI crawler take, of the " + fmt(opt(agents[0], "robots_of")) +
         " HTML pages, and what the server hands it, on " + fmt(at(a, "sampled")) +
         " pages fetched as that crawler on " + E(at(a, "checked_on")) +
         ". A simulation from this computer with each crawler's published user agent: a host may treat the real "
         "crawlers differently, and only its server logs settle that.</p>";
    std::string t = "<table><tr><th>Crawler</th><th>For</th><th>robots.txt</th><th>Served</th></tr>";
    for (const auto& x : agents) {
      // The tags below compare these words exactly with "Allowed" and "Full page"; rewording them
      // in vekra_aivis would mark good rows with the "fix" class.
      const std::string rw = vekra_aivis::robots_word(x), sw = vekra_aivis::served_word(x);
      t += "<tr><td><b>" + E(opt(x, "name")) + "</b></td><td>" + E(opt(x, "assistant")) + "</td><td><span class=\"tag " +
           (rw == "Allowed" ? "" : "fix") + "\">" + E(rw) + "</span> <span class=\"mute\">" +
           fmt(opt(x, "robots_allowed")) + " of " + fmt(opt(x, "robots_of")) + "</span></td><td><span class=\"tag " +
           (sw == "Full page" ? "" : "fix") + "\">" + E(sw) + "</span> <span class=\"mute\">" +
           fmt(opt(x, "gets_page")) + " of " + fmt(opt(x, "sampled")) + "</span></td></tr>";
    }
    // These crawlers were not fetched as, so they share the table but have a fixed text in the
    // Served column. A value that is not an array adds no rows.
    const Json& only = at(a, "robots_only");
    if (only.is_array())
      for (const auto& x : only) {
        // Tested before the row is built, so a missing name ends in a KeyError rather than being
        // read below.
        if (!x.is_object() || !x.contains("name")) throw core::Error("KeyError", "a robots.txt-only crawler without name");
        const std::string rw = vekra_aivis::robots_word(x);
        t += "<tr><td><b>" + E(x["name"]) + "</b></td><td>" + (present(opt(x, "what")) ? E(opt(x, "what")) : "") +
             "</td><td><span class=\"tag " + (rw == "Allowed" ? "" : "fix") + "\">" + E(rw) +
             "</span> <span class=\"mute\">" + count_or_zero(opt(x, "robots_allowed")) + " of " +
             count_or_zero(opt(x, "robots_of")) + "</span></td><td class=\"mute\">robots.txt only</td></tr>";
      }
    h += t + "</table>";
  }

  const Json& c = at(a, "ai_checks");
  h += "<h3>AI Search Checks</h3>";
  const Json& flagged = at(c, "flagged");
  // A count of one takes the singular noun and verb ("1 AI Search check ran: 1 flags no URL").
  auto is_one = [](const Json& v) { return v.is_number() && v.get<double>() == 1; };
  // With 16 ran, 14 passed and 2 flagged, the line reads "16 AI Search checks ran: 14 flag no URL,
  // 2 flag URLs."
  std::string s = "<p>" + fmt(at(c, "ran")) + (is_one(at(c, "ran")) ? " AI Search check ran: " : " AI Search checks ran: ") +
                  fmt(at(c, "passed")) + (is_one(at(c, "passed")) ? " flags no URL" : " flag no URL");
  // The flagged count is the length of the list, so it agrees with the rows of the table below.
  if (present(flagged))
    s += ", " + fmt(static_cast<int64_t>(flagged.size())) + (flagged.size() == 1 ? " flags URLs" : " flag URLs");
  s += ".";
  if (present(at(c, "not_run")))
    s += " " + fmt(at(c, "not_run")) + " more need a connection or a setting this crawl did not have.";
  h += s + "</p>";
  if (present(flagged)) {
    std::string t = "<table><tr><th>ID</th><th>Check</th><th class=\"n\">URLs</th></tr>";
    // An entry is positional too: identifier, check name, number of URLs.
    for (const auto& e : flagged)
      t += "<tr><td class=\"mono id\">" + E(e.at(0)) + "</td><td>" + E(e.at(1)) + "</td><td class=\"n\">" +
           fmt(e.at(2)) + "</td></tr>";
    h += t + "</table>";
  }
  return h + "</section>";
}

}  // namespace vekra_report
