// What the reader says about itself: which reader it is, why there is none,
// why there are no embeddings.
#include <algorithm>

#include <fmt/format.h>

#include "core/text.h"
#include "vekra_reader/vekra_reader.h"

namespace vekra_reader {

// Nothing is returned while mode is empty, which covers both a reader switched off and one that
// found no model.
std::optional<std::string> Reader::describe() const {
  const std::string m = mode.value_or("");
  if (m == "recorded") return std::string("recorded answers (test)");
  if (m == "key") return model.value_or("") + " with your own reader key (page excerpts sent to Anthropic)";
  if (m == "local") {
    std::string t = "the local model " + model.value_or("") + " on " + setup_->THIS;
    // Local mode together with wants_key means that the key was refused, and the constructor sets
    // key_problem in each such case.
    if (wants_key) t += " (VEKRA_READER=key was set, but " + key_problem.value_or("") + ": nothing was sent)";
    return t;
  }
  return std::nullopt;
}

// The order of the tests matters: a reader switched off never asked the server, so its empty
// `have` must not be reported as a server that is down. A stall comes next, since it explains a
// reader that had been chosen.
std::string Reader::why_not() const {
  if (off) return "an AI reader (AI review was not run on this crawl)";
  if (stalled && !stalled->empty()) return "an AI reader (stopped: " + *stalled + "; run AI review again to continue)";
  const Setup& s = *setup_;
  std::string why;
  // An empty optional means no usable listing; a listing with no models in it is a value and
  // reaches the last branch.
  if (!have) {
    why = "Ollama is not running on " + s.THIS + ": start it with one of these models: ";
  } else if (!too_big.empty()) {
    std::vector<std::string> big;
    for (const auto& n : too_big) {
      auto it = s.SIZES.find(n);
      const double size = it == s.SIZES.end() ? 0.0 : static_cast<double>(it->second);
      // Sizes are shown in units of 10^9 bytes, the same unit as VEKRA_READER_MAX_GB:
      // 12,500,000,000 becomes "12.5 GB".
      big.push_back(fmt::format("{} {:.1f} GB", n, size / 1e9));
    }
    why = "Ollama runs, but the models the reader uses that it has are too large for the memory of " + s.THIS + " (" +
          core::text::join(big, ", ") + fmt::format("; the limit is a fifth of the memory, {:.1f} GB", s.MAX_BYTES / 1e9) +
          "): pull a smaller one, such as ";
  } else {
    // Sorting works on a copy, so `have` keeps the server's order. At most six names are shown,
    // the first in sorted order.
    std::vector<std::string> names = *have;
    std::sort(names.begin(), names.end());
    if (names.size() > 6) names.resize(6);
    why = "Ollama runs, but has none of the models the reader uses (" +
          (names.empty() ? std::string("no model") : core::text::join(names, ", ")) + " installed): pull one of ";
  }
  why += fmt::format("{}, {}, {}, {} (for example: ollama pull {}), or name an installed one in VEKRA_READER_MODEL",
                     LOCAL[0], LOCAL[1], LOCAL[2], LOCAL[3], LOCAL[0]);
  if (!wants_key) return "an AI reader (none: " + why + "; the reader never uses the Ask key)";
  return "an AI reader (none: VEKRA_READER=key was set, but " + key_problem.value_or("") + "; and " + why + ")";
}

std::string Reader::why_no_embed() const {
  if (off) return "embeddings (AI review was not run on this crawl)";
  if (stalled && !stalled->empty()) return "embeddings (stopped: " + *stalled + "; run AI review again to continue)";
  return "embeddings (none: Ollama with nomic-embed-text on " + setup_->THIS + ")";
}

// This holds for recorded answers as well, because the constructor sets embed_model to "word
// counts" there.
bool Reader::can_embed() const { return embed_model && !embed_model->empty(); }

}  // namespace vekra_reader
