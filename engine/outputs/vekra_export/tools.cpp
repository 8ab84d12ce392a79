// The tools an export can be made for, and the ticket texts their rows are
// built from.
#include <mutex>

#include "core/regex.h"
#include "core/text.h"
#include "vekra_export/vekra_export.h"

namespace vekra_export {
namespace {

// A ticket field the row builders read; a record without it is an error
// that names the field (nothing is filled in).
const Json& need(const Json& t, const char* key) {
  if (!t.is_object() || !t.contains(key)) throw core::Error("KeyError", std::string("'") + key + "'");
  return t[key];
}

std::string text_of(const Json& v) {
  if (v.is_string()) return v.get<std::string>();
  if (v.is_null()) return "";
  return core::json::dumps(v);
}

std::string section(const Json& t) { return fix(t) ? "Must Fix" : "Review"; }
std::string priority_word(const Json& t) { return fix(t) ? "High" : "Medium"; }
int priority_number(const Json& t) { return fix(t) ? 2 : 3; }

// The tags of a ticket: the fixed words, the check and the kind.
std::string tags(const Json& t, const char* a, const char* b, bool lower_kind, const char* sep) {
  std::string kind = text_of(need(t, "kind"));
  if (lower_kind) kind = core::text::lower(kind);
  return core::text::join({a, b, text_of(need(t, "check")), kind}, sep);
}

Row asana_row(const Json& t) {
  return {cut_summary(t),      body(t),         section(t),       priority_word(t), need(t, "check"),
          need(t, "template"), need(t, "urls"), need(t, "source")};
}
Row clickup_row(const Json& t) {
  return {cut_summary(t), body(t), priority_number(t), tags(t, "seo", "vekra", true, ",")};
}
Row monday_row(const Json& t) {
  return {cut_summary(t),  priority_word(t),  need(t, "check"), need(t, "template"),
          need(t, "urls"), need(t, "source"), body(t)};
}
Row azure_row(const Json& t) {
  return {"Task", cut_summary(t), body(t, html, 50, true), priority_number(t), tags(t, "SEO", "Vekra", false, "; ")};
}

const core::regex::Regex& emphasis() {
  static const core::regex::Regex re(R"((?<!\*)\*([^*\n]+?)\*(?!\*))");
  return re;
}

std::vector<Tool> build_table() {
  std::vector<Tool> d;
  auto dest = [&](Tool t) {
    for (auto& e : d)
      if (e.id == t.id) {
        e = std::move(t);
        return;
      }
    d.push_back(std::move(t));
  };
  Tool t;
  t = {"jira", "Jira", "tasks", "One work item per ticket.",
       "https://support.atlassian.com/jira-cloud-administration/docs/import-data-from-a-csv-file/"};
  t.copy = "jira-*.csv";
  dest(t);
  t = {"linear", "Linear", "tasks", "One issue per ticket, through Linear's importer. Requires a workspace admin.",
       "https://linear.app/docs/import-issues"};
  t.copy = "linear.csv";
  dest(t);
  t = {"asana", "Asana", "tasks", "One task per ticket, in a Must Fix or Review section, with custom fields.",
       "https://help.asana.com/s/article/preparing-data-for-csv-import"};
  t.cols = {"Task Name", "Description", "Sections", "Priority", "Check", "Page group", "URLs", "Source"};
  t.row = asana_row;
  t.limit = 2000;
  dest(t);
  t = {"clickup", "ClickUp", "tasks", "One task per ticket.",
       "https://help.clickup.com/hc/en-us/articles/6310125166999-Prepare-a-spreadsheet-for-import"};
  t.cols = {"Task Name", "Description content", "Priority", "Tags"};
  t.row = clickup_row;
  t.limit = 10000;
  dest(t);
  t = {"monday", "monday.com", "tasks",
       "One item per ticket. Choose Name as the item name; Priority imports as a status column.",
       "https://support.monday.com/hc/en-us/articles/360000224339-Import-files-from-Excel"};
  t.cols = {"Name", "Priority", "Check", "Page group", "URLs", "Source", "Description"};
  t.row = monday_row;
  t.limit = 8000;
  dest(t);
  t = {"azure", "Azure DevOps Boards", "tasks", "One Task work item per ticket.",
       "https://learn.microsoft.com/en-us/azure/devops/boards/queries/import-work-items-from-csv"};
  t.cols = {"Work Item Type", "Title", "Description", "Priority", "Tags"};
  t.row = azure_row;
  t.limit = 1000;
  dest(t);
  t = {"notion", "Notion", "tasks", "A database with one row per ticket.",
       "https://www.notion.com/help/import-data-into-notion"};
  t.cols = TASK;
  t.row = task_row;
  dest(t);
  t = {"airtable", "Airtable", "tasks", "A table with one row per ticket.",
       "https://support.airtable.com/docs/importing-external-data-into-airtable"};
  t.cols = TASK;
  t.row = task_row;
  dest(t);
  t = {"smartsheet", "Smartsheet", "tasks",
       "A sheet with one row per ticket. Import requires a Smartsheet Pro, Business or Enterprise plan.",
       "https://help.smartsheet.com/articles/522214-importing-files-create-new-sheets"};
  t.cols = TASK;
  t.row = task_row;
  t.limit = 20000;
  dest(t);
  t = {"basecamp", "Basecamp", "tasks",
       "A to-do list file: a Must Fix list and a Review list, one to-do per ticket. Drop it on a To-dos card.",
       "https://3.basecamp-help.com/article/54-to-dos"};
  t.markdown_todos = true;
  dest(t);
  t = {"trello", "Trello", "tasks", "", "https://support.atlassian.com/trello/docs/importing-data-into-trello/"};
  t.csv = false;
  t.instead =
      "Trello has no import of its own; Atlassian points to Power-Ups that import a CSV, which can take the Asana "
      "or monday.com file";
  dest(t);
  t = {"github", "GitHub Issues", "tasks", "",
       "https://docs.github.com/en/issues/tracking-your-work-with-issues/creating-an-issue"};
  t.csv = false;
  t.instead = "GitHub has no CSV import: issues are made one by one or through its API, like Send to Jira";
  dest(t);
  t = {"csv", "CSV files", "tables", "URLs, flags and tickets, one file each, for any tool.", ""};
  t.tables = true;
  dest(t);
  t = {"sheets", "Google Sheets", "tables", "URLs, flags and tickets, one file each. Import each as a sheet.",
       "https://support.google.com/docs/answer/40608"};
  t.tables = true;
  dest(t);
  t = {"excel", "Microsoft Excel", "tables", "URLs, flags and tickets, one file each. UTF-8 with BOM.",
       "https://support.microsoft.com/en-us/office/import-or-export-text-txt-or-csv-files-"
       "5250ac4c-663c-47ce-937b-339e391393ba"};
  t.tables = true;
  t.bom = true;
  dest(t);
  t = {"looker", "Looker Studio", "tables",
       "URLs, flags and tickets as data sources, one file each, with no line breaks inside cells.",
       "https://support.google.com/looker-studio/answer/7519585"};
  t.tables = true;
  t.flat = true;
  dest(t);
  return d;
}

}  // namespace

const std::vector<std::string> TASK = {"Name", "Type", "Check", "Page group", "URLs", "Source", "Description"};

const std::vector<Tool>& DEST() {
  static const std::vector<Tool> table = build_table();
  return table;
}

const Tool* tool(sv id) {
  for (const auto& t : DEST())
    if (t.id == id) return &t;
  return nullptr;
}

Row task_row(const Json& t) {
  return {cut_summary(t),  section(t),        need(t, "check"), need(t, "template"),
          need(t, "urls"), need(t, "source"), body(t)};
}

std::string plain(sv desc) { return emphasis().sub(desc, "\\1"); }

std::string html(sv desc) {
  const std::string escaped = core::text::markup_escape(desc, "&#x27;");
  std::string bold = emphasis().sub(escaped, "<b>\\1</b>");
  std::string out;
  out.reserve(bold.size());
  for (char c : bold) {
    if (c == '\n') out += "<br>";
    else out += c;
  }
  return out;
}

std::string body(const Json& t, const TextForm& fmt, size_t most, bool html_lines) {
  const Json& list = need(t, "url_list");
  const Json& desc = need(t, "description");
  const size_t n = list.is_array() ? list.size() : 0;
  std::string tail = "\n\nAffected URLs (" + std::to_string(n);
  if (n > most) tail += ", the first " + std::to_string(most);
  tail += "):\n";
  for (size_t i = 0; i < n && i < most; ++i) {
    if (i) tail += '\n';
    tail += text_of(list[i]);
  }
  std::string out = fmt(text_of(desc));
  if (!html_lines) return out + tail;
  // In an HTML field the heading and the addresses are text, not markup,
  // and each line ends with a break so that the field shows them as lines.
  const std::string escaped = core::text::markup_escape(tail, "&#x27;");
  for (char c : escaped) {
    if (c == '\n') out += "<br>\n";
    else out += c;
  }
  if (n) out += "<br>";
  return out;
}

bool fix(const Json& t) {
  const Json& k = need(t, "kind");
  return k.is_string() && k.get<std::string>() == "Fix";
}

std::string cut_summary(const Json& t) { return core::text::cut(text_of(need(t, "summary")), 255); }

Json destinations() {
  Json list = Json::array();
  for (const auto& t : DEST())
    list.push_back(Json{{"id", t.id},
                        {"name", t.name},
                        {"group", t.group},
                        {"what", t.what},
                        {"doc", t.doc},
                        {"csv", t.csv},
                        {"instead", t.instead}});
  return list;
}

}  // namespace vekra_export
