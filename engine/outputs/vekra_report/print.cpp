// Printing the report: a headless browser loads the document into a fresh
// page and prints it with the report's page frame (paper, margins,
// backgrounds, an empty header and a footer with the page numbers); the
// pages of the written file are counted.
#include <memory>

#include "core/base64.h"
#include "core/errors.h"
#include "core/fs.h"
#include "core/text.h"
#include "vekra_browser/vekra_browser.h"
#include "vekra_paths/vekra_paths.h"
#include "vekra_report/vekra_report.h"

namespace vekra_report {

namespace {

constexpr double MM = 1 / 25.4;  // inches per millimetre

bool pdf_space(unsigned char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// The program the platform's browser discovery gives: the Chromium build
// named by path, else the first browser found for the channel.
std::string discovered_program() {
  core::Json l = vekra_paths::chrome_launch();
  std::string path;
  if (l.contains("executable_path")) path = l["executable_path"].get<std::string>();
  else if (auto p = vekra_paths::chrome_path()) path = *p;
  return path.empty() ? path : vekra_browser::past_launcher(path);
}

}  // namespace

int count_pages(sv pdf) {
  int n = 0;
  size_t i = 0;
  while ((i = pdf.find("/Type", i)) != sv::npos) {
    size_t j = i + 5;
    while (j < pdf.size() && pdf_space(static_cast<unsigned char>(pdf[j]))) ++j;
    if (pdf.compare(j, 5, "/Page") == 0 && j + 5 < pdf.size() && pdf[j + 5] != 's') {
      ++n;
      i = j + 6;
    } else {
      i += 5;
    }
  }
  return n;
}

std::string footer_template(sv footer) {
  return "<div style=\"width:100%;font:7.5pt -apple-system,Helvetica,sans-serif;color:#8A8E9A;padding:0 14mm;"
         "display:flex;justify-content:space-between\"><span>" +
         E(footer) + "</span><span><span class=\"pageNumber\"></span> / <span class=\"totalPages\"></span></span></div>";
}

std::string launch_message(sv why) { return vekra_browser::not_started(why, "the PDF could not be made"); }

int to_pdf(const std::string& doc, const std::string& path, const std::string& paper, const std::string& footer,
           vekra_browser::LaunchOptions launch) {
  launch.headless = true;
  if (launch.program.empty()) launch.program = discovered_program();
  std::unique_ptr<vekra_browser::Browser> browser;
  try {
    browser = std::make_unique<vekra_browser::Browser>(std::move(launch));
  } catch (const std::exception& e) {
    throw core::ExitRequest(launch_message(e.what()));
  }
  // The browser is closed (its process tree ended) however this leaves.
  auto tab = browser->new_tab();
  const Json tree = tab->call("Page.getFrameTree");
  const std::string frame = tree.at("frameTree").at("frame").at("id").get<std::string>();
  tab->call("Page.setDocumentContent", {{"frameId", frame}, {"html", doc}});
  try {
    tab->evaluate(
        "new Promise(done => document.readyState === 'complete' ? done(true)"
        " : window.addEventListener('load', () => done(true), {once: true}))",
        true, LOAD_TIMEOUT);
  } catch (const core::Error& e) {
    if (e.kind() != "TimeoutError") throw;
    throw core::Error("TimeoutError", "the browser did not finish loading the report within " +
                                          std::to_string(static_cast<int>(LOAD_TIMEOUT)) + " s");
  }
  const bool a4 = paper == "A4";
  Json params = {
      {"paperWidth", a4 ? 210 * MM : 8.5},
      {"paperHeight", a4 ? 297 * MM : 11.0},
      {"marginTop", 14 * MM},
      {"marginBottom", 16 * MM},
      {"marginLeft", 14 * MM},
      {"marginRight", 14 * MM},
      {"printBackground", true},
      {"displayHeaderFooter", true},
      {"headerTemplate", "<span></span>"},
      {"footerTemplate", footer_template(footer)},
  };
  Json printed;
  try {
    printed = tab->call("Page.printToPDF", params, PRINT_TIMEOUT);
  } catch (const core::Error& e) {
    if (e.kind() != "TimeoutError") throw;
    throw core::Error("TimeoutError", "the browser did not print the report within " +
                                          std::to_string(static_cast<int>(PRINT_TIMEOUT)) + " s");
  }
  auto bytes = core::base64::decode(printed.value("data", ""));
  if (!bytes) throw core::Error("ProtocolError", "the browser's PDF did not decode");
  tab.reset();
  browser->close();
  core::fs::write_atomic(path, *bytes);
  return count_pages(core::fs::read_file(path));
}

}  // namespace vekra_report
