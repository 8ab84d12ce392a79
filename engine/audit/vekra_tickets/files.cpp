// The tracker CSV rows and the printed lines of a tickets run.
#include "core/regex.h"
#include "core/text.h"
#include "vekra_tickets/vekra_tickets.h"

namespace vekra_tickets {

namespace {
std::string str(const Json& t, const char* name) { return t.at(name).get<std::string>(); }
}  // namespace

// Turns "*Owner:*" into "**Owner:**". The lookarounds skip stars that are already doubled, and a
// pair must close on its own line, so a lone star stays as it is.
std::string linear_emphasis(std::string_view description) {
  static const core::regex::Regex EMPHASIS(R"((?<!\*)\*([^*\n]+?)\*(?!\*))");
  return EMPHASIS.sub(description, [](const core::regex::Match& m) { return "**" + m.group(1) + "**"; });
}

// Each label has a column of its own, hence the repeated name. The columns must match jira_row in
// number and order: eight, or nine with a code.
std::vector<std::string> jira_header(std::string_view code) {
  std::vector<std::string> h = {"Summary", "Description", "Issue Type", "Priority", "Labels", "Labels", "Labels", "Labels"};
  if (!code.empty()) h.push_back("Labels");
  return h;
}

std::vector<std::string> jira_row(const Json& t, std::string_view code) {
  std::vector<std::string> r = {core::text::cut(str(t, "summary"), SUMMARY_CELL),
                                core::text::cut(str(t, "description"), DESCRIPTION_CELL),
                                "Task",
                                str(t, "priority"),
                                "seo",
                                "vekra",
                                str(t, "check"),
                                core::text::ascii_lower(str(t, "kind"))};
  if (!code.empty()) r.emplace_back(code);
  return r;
}

std::vector<std::string> linear_header() { return {"Title", "Description", "Priority", "Labels"}; }

// Linear takes all labels in one cell, so a code lengthens that cell and the header stays at four
// columns.
std::vector<std::string> linear_row(const Json& t, std::string_view code) {
  std::vector<std::string> labels = {"SEO", "Vekra", str(t, "check"), str(t, "kind")};
  if (!code.empty()) labels.emplace_back(code);
  // Stars are doubled before the cut, so the added characters count toward the cell limit.
  return {core::text::cut(str(t, "summary"), SUMMARY_CELL),
          core::text::cut(linear_emphasis(str(t, "description")), DESCRIPTION_CELL), str(t, "priority"),
          core::text::join(labels, ", ")};
}

// Pads the kind to 6 on the right and the count to 5 on the left: "Fix" and 12 give "Fix", three
// blanks, the separator, then "12" after three more. Longer values aren't cut, so "Optional"
// shifts its line by two.
std::string ticket_line(std::string_view kind, int64_t urls, std::string_view summary) {
  std::string k(kind);
  if (k.size() < 6) k.append(6 - k.size(), ' ');
  std::string n = core::text::group_thousands(urls);
  if (n.size() < 5) n.insert(0, 5 - n.size(), ' ');
  return "  " + k + " " + n + "  " + core::text::cut(summary, 120);
}

}  // namespace vekra_tickets
