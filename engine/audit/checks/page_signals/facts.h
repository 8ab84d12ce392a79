// Per-page facts the page signals rules share: the body texts, their word
// counts and the title, description and H1 texts of one document, each
// computed once per page and document (raw or rendered) and kept in the
// page's view until the runner drops the page. The texts and their word
// counts are the check base's, which other groups read too.
//
// Thread-safety: a Facts is used by the thread that judges its page.
#pragma once

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "checks/base/base.h"

namespace checks::page_signals {

// The contents of the Open Graph properties and X card meta names that the
// social card rules read, each list as base::prop or base::meta gives it
// (trimmed, in document order, empty values kept), from one walk over the
// meta elements instead of one a name.
inline constexpr std::array<std::string_view, 5> OG_PROPS = {"og:title", "og:type", "og:image", "og:url",
                                                             "og:description"};
inline constexpr std::array<std::string_view, 3> X_NAMES = {"twitter:card", "twitter:title", "twitter:description"};
enum OgProp { OG_TITLE, OG_TYPE, OG_IMAGE, OG_URL, OG_DESCRIPTION };
enum XName { X_CARD, X_TITLE, X_DESCRIPTION };
struct Social {
  std::array<std::vector<std::string>, OG_PROPS.size()> og;  // by OgProp
  std::array<std::vector<std::string>, X_NAMES.size()> x;    // by XName
};
Social social_of(const base::Document& d);

// What one document of a page gives the rules; filled on first use.
struct DocFacts {
  // body_text whole body / main content: the check base's shared texts of
  // the document, held without a copy.
  std::shared_ptr<const std::string> all, main;
  std::optional<size_t> all_words, main_words;
  std::optional<bool> all_unspaced, all_english;
  std::optional<std::optional<double>> main_flesch;
  std::optional<std::vector<std::string>> titles, descs, h1s;
  std::optional<Social> social;
};

// What the rules keep per page in its view: the facts of the raw and of the
// rendered document, and the rendered document once it was asked for.
struct PageFacts {
  DocFacts raw, rendered;
  std::optional<base::DocPtr> rendered_doc;
};

class Facts {
 public:
  // The facts of document d of page u: the page view's shared copy when d is
  // the page's raw or rendered document, else a copy of this object's own.
  Facts(base::Crawl& c, const std::string& u, const base::Document& d);
  Facts(const Facts&) = delete;
  Facts& operator=(const Facts&) = delete;

  const base::Document& doc() const { return d_; }
  const std::string& all();   // the whole body's text
  const std::string& main();  // the main content's text
  size_t all_words();
  // Whether the whole body holds a word: all_words() > 0, answered at the
  // first word character when the words are not counted yet.
  bool any_word();
  size_t main_words();
  bool all_unspaced();  // the whole body is written without spaces
  bool all_english();   // the whole body reads as English text
  std::optional<double> main_flesch();  // Flesch reading ease of the main content
  const std::vector<std::string>& titles();
  const std::vector<std::string>& descs();
  const std::vector<std::string>& h1s();
  const Social& social();

 private:
  const base::Document& d_;
  DocFacts own_;
  DocFacts* f_;
};

// The page's rendered document when the crawl rendered it, else null; the
// crawl object's tree of the page (kept in the page's view).
const base::Document* rendered(base::Crawl& c, const std::string& u);

}  // namespace checks::page_signals
