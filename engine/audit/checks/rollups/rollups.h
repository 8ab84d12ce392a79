// The rollups group: what only the whole crawl shows.
//   LI-021   indexable pages known from the sitemap or Search Console that
//            no followed internal link reaches (orphaned pages)
//   SE-019   a certificate for another name when the site's name is sent
//            by SNI (the crawl's TLS probe)
//   TE-018B  indexable pages without a title or H1, or sharing one
//   TE-006B  page families whose main text or navigation links appear only
//            after rendering
// LI-021 and SE-019 are judged in run(); the H1 look-up and the rendered
// text comparison are page functions of the runner's pass, and TE-018B and
// TE-006B are judged after it.
//
// Thread-safety: run() and the deferred rules run on the runner's main
// thread; the page functions run on the page-pass workers and read only
// their documents.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "checks/base/base.h"

namespace checks::rollups {

const std::vector<base::RuleText>& EXPECT();
const std::vector<base::RuleText>& SEVERITY();
const base::GroupDef& group();

// Dialog and consent widgets (role dialog or alertdialog, aria-modal, or an
// id or class naming a cookie, consent or GDPR banner).
extern const std::string_view WIDGET;
// The elements WIDGET selects in d, in document order, found in one walk.
std::vector<base::Node> widgets(const base::Document& d);

// The words inside the outermost dialog and consent widgets of d (those
// holding a main, article or h1 are content, not widgets).
size_t widget_words(const base::Document& d);
// The first non-empty H1 of d: its text, else its images' alternative
// texts, else its aria-label; "" without one (or without a document).
std::string h1_of(const base::Document* d);
// TE-006B's outcome of one page: its family and the reasons its server HTML
// shows less than its rendered HTML ("" when it does not).
std::pair<std::string, std::string> shown_late(const std::string& u, const base::Document& server,
                                               const base::Document& rendered);

base::GroupResults run(base::Crawl& c);

}  // namespace checks::rollups
