// RI-001 (no structured data), RI-002 (validation errors) and TE-016
// (organisation and person markup without the members that name the
// entity).
#include <algorithm>

#include "checks/base/base.h"
#include "checks/schema_markup/rules.h"
#include "core/text.h"

namespace checks::schema_markup {

namespace tx = core::text;

// The page passes as soon as the given document or its rendered copy yields a type or a JSON-LD
// block. Null documents are skipped, so either may be absent; r holds the rendered one alive
// through the loop. A block whose JSON has an error note still counts as present, since only the
// list's emptiness is tested here; errors() reports the note.
PageFn none(const CtxPtr& x) {
  return [x](const std::string& u, const Document* d) -> base::Verdict {
    base::DocPtr r = x->c->rendered_here(u);
    for (const Document* doc : {d, static_cast<const Document*>(r.get())}) {
      if (!doc) continue;
      if (!types(*doc).empty() || !jsonld_blocks(*doc)->empty()) return "";
    }
    return std::string("no structured data (JSON-LD, microdata or RDFa)") + (r ? " after rendering" : "");
  };
}

PageFn errors(const CtxPtr&) {
  return [](const std::string&, const Document* d) -> base::Verdict {
    std::vector<std::string> errs;
    bool soft = false;
    const auto blocks = jsonld_blocks(*d);
    for (const auto& b : *blocks) {
      // A CONTROL note only marks the page, and the block's value is still checked below. With
      // another note the note itself is the error and the value is not looked at.
      if (b.note == CONTROL) soft = true;
      else if (!b.note.empty()) {
        errs.push_back(b.note);
        continue;
      }
      std::vector<const Json*> roots;
      // Each entry of a top-level array is a root of its own; an empty array has no roots and adds
      // no error here.
      if (b.value.is_array())
        for (const auto& e : b.value) roots.push_back(&e);
      else
        roots.push_back(&b.value);
      for (const Json* r : roots) {
        if (!r->is_object()) {
          errs.push_back("JSON-LD top level is not an object");
          continue;
        }
        // Only roots need @context and @type, and @graph may stand in for @type. Nested objects
        // are held only to the form of @type, in the walk below.
        if (!r->contains("@context")) errs.push_back("JSON-LD object without @context");
        if (!r->contains("@type") && !r->contains("@graph")) errs.push_back("JSON-LD object without @type");
      }
      nodes(
          b.value,
          [&](const Json& o) {
            auto t = o.find("@type");
            if (t != o.end() && !t->is_string() && !t->is_array()) errs.push_back("@type is not text");
            return true;
          },
          true);
    }
    // //*[@itemscope]/@itemref and, in document order,
    // //*[@itemprop][not(ancestor-or-self::*[@itemscope])], from the element
    // list.
    const auto elements = base::elements(*d);
    std::set<std::string> refd;
    std::vector<base::Node> unscoped;
    uint32_t scoped_below = 0;  // the elements before this position lie inside an itemscope
    for (uint32_t i = 0; i < elements->all.size(); ++i) {
      const base::Node el = elements->all[i];
      if (el.has("itemscope")) {
        if (const auto v = el.attr("itemref"))
          for (auto& tok : tx::split(*v)) refd.insert(std::move(tok));
        // Only an outermost itemscope moves the limit. With one at position 4 whose end is 9,
        // positions 5 to 8 are skipped as scoped, and a nested itemscope at 6 leaves the 9 alone.
        if (i >= scoped_below) scoped_below = elements->end[i];
      } else if (i >= scoped_below && el.has("itemprop")) {
        unscoped.push_back(el);
      }
    }
    // This needs the complete refd, because an itemref may name an id that comes earlier or later
    // in the document. An itemprop is excused when it or one of its ancestors carries a referenced
    // id; only the first one left over is reported.
    for (const auto& el : unscoped) {
      bool by_ref = false;
      for (base::Node n = el; n && !by_ref; n = n.parent()) {
        auto id = n.get("id");
        by_ref = id && !id->empty() && refd.count(*id);
      }
      if (by_ref) continue;
      errs.push_back("microdata itemprop=" + el.get("itemprop").value_or("") + " outside any itemscope");
      break;
    }
    if (!errs.empty()) {
      // Repeats are dropped in order of first appearance before the cut to 200, so many blocks
      // with the same fault do not crowd out a different message.
      std::vector<std::string> once;
      for (auto& e : errs)
        if (std::find(once.begin(), once.end(), e) == once.end()) once.push_back(std::move(e));
      std::string joined;
      for (size_t i = 0; i < once.size(); ++i) joined += (i ? "; " : "") + once[i];
      return tx::cut(joined, 200);
    }
    // Reached only without errors: a page with both a CONTROL note and an error gets the error
    // verdict.
    if (soft) return base::Verdict(std::string(CONTROL), "review");
    return "";
  };
}

namespace {

// Absent, null, false, zero, "", [] or {}.
bool empty_member(const Json& o, const char* key) {
  auto it = o.find(key);
  if (it == o.end()) return true;
  const Json& v = *it;
  if (v.is_null()) return true;
  if (v.is_boolean()) return !v.get<bool>();
  if (v.is_number()) return v.get<double>() == 0;
  if (v.is_string() || v.is_array() || v.is_object()) return v.empty() || (v.is_string() && v.get_ref<const std::string&>().empty());
  return false;
}

// An entry of a type list as text.
std::string as_text(const Json& v) { return v.is_string() ? v.get<std::string>() : core::json::dumps(v); }

// Emptiness as in empty_member, for a value already in hand; org() uses it to pick the type shown
// in its message.
bool is_entry_empty(const Json& v) {
  return v.is_null() || (v.is_string() && v.get_ref<const std::string&>().empty()) ||
         ((v.is_array() || v.is_object()) && v.empty()) || (v.is_boolean() && !v.get<bool>()) ||
         (v.is_number() && v.get<double>() == 0);
}

}  // namespace

// The first entity with missing members decides the page: its callback fills found and returns
// false, and a non-empty found then ends the loop over the blocks.
PageFn org(const CtxPtr&) {
  return [](const std::string&, const Document* d) -> base::Verdict {
    static const std::set<std::string> ORGS = {"Organization", "Corporation", "LocalBusiness",
                                               "NewsMediaOrganization", "OnlineStore"};
    std::string found;
    const auto blocks = jsonld_blocks(*d);
    for (const auto& b : *blocks) {
      top(b.value, [&](const Json& o) {
        std::vector<const Json*> tl;
        if (auto t = o.find("@type"); t != o.end()) {
          if (t->is_array())
            for (const auto& e : *t) tl.push_back(&e);
          else
            tl.push_back(&*t);
        }
        bool entity = false, person = false, organisation = false;
        for (const Json* e : tl) {
          if (!e->is_string()) continue;
          const auto& s = e->get_ref<const std::string&>();
          if (ORGS.count(s)) entity = organisation = true;
          if (s == "Person") entity = person = true;
        }
        if (!entity) return true;
        std::vector<std::string> missing;
        // An organisation type outweighs Person, so ["Person", "Organization"] must have all four
        // members. A plain Person with only a name gives "Person markup without url or sameAs".
        if (person && !organisation) {
          if (empty_member(o, "name")) missing.push_back("name");
          if (empty_member(o, "url") && empty_member(o, "sameAs")) missing.push_back("url or sameAs");
        } else {
          for (const char* k : {"name", "url", "sameAs", "logo"})
            if (empty_member(o, k)) missing.push_back(k);
        }
        if (missing.empty()) return true;
        std::string first;
        // The label is the first non-empty entry of the type list, which need not be the one that
        // matched: ["Thing", "Organization"] is reported as Thing.
        for (const Json* e : tl)
          if (!is_entry_empty(*e)) {
            first = as_text(*e);
            break;
          }
        found = first + " markup without ";
        for (size_t i = 0; i < missing.size(); ++i) found += (i ? ", " : "") + missing[i];
        return false;
      });
      if (!found.empty()) return found;
    }
    return "";
  };
}

}  // namespace checks::schema_markup
