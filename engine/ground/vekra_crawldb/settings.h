// The settings table of a crawl: one text value per key, the crawl's own
// facts (its start address, when it started and ended, why it stopped, what
// each stage did). Each key is named once here, with the type its value is
// read as; get and put are its one reader and its one writer, and the text
// they store is the text earlier crawls hold:
//
//   Text   the text as it is
//   Real   a number in the shortest text that reads back the same (Python's
//          repr of a float: "3.0", "1798427657.6423197")
//   Count  a whole number in decimal
//   Flag   "1" when set; a crawl without the key has it unset
//
// Keys whose name is made at run time (a data source's "source_NAME_file")
// are Text keys over a name the caller keeps; SourceKeys keeps those of one
// data source.
//
// Thread-safety: the functions use the caller's connection.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/errors.h"
#include "core/sqlite.h"

namespace vekra_crawldb::settings {

template <class T> struct Key {
  std::string_view name;
};
using Text = Key<std::string>;
using Real = Key<double>;
using Count = Key<int64_t>;
struct Flag {
  std::string_view name;
};

// ---- written by the crawler ----
inline constexpr Text START{"start"};                  // the start address as the crawl was asked for it
inline constexpr Real STARTED_AT{"started_at"};        // seconds since 1970
inline constexpr Real FINISHED_AT{"finished_at"};
inline constexpr Text MODE{"mode"};                    // full, sample, watch, list
inline constexpr Text AGENT{"agent"};                  // the identity's key
inline constexpr Text USER_AGENT{"user_agent"};
inline constexpr Text FETCH{"fetch"};                  // http or chrome
inline constexpr Real RPS{"rps"};                      // requests a second
inline constexpr Count MAX_PAGES{"max_pages"};
inline constexpr Text SECTIONS{"sections"};
inline constexpr Flag FROM_SITEMAPS{"from_sitemaps"};
inline constexpr Count SAMPLE{"sample"};
inline constexpr Text SAMPLE_RESULT{"sample_result"};  // JSON
inline constexpr Text CRAWL_OPTIONS{"crawl_options"};  // JSON
inline constexpr Text LIVE_CHANGES{"live_changes"};    // JSON
inline constexpr Text SITE_ACCESS{"site_access"};
inline constexpr Text ACCESS{"access"};                // JSON
inline constexpr Text ACCT{"acct"};                    // JSON
inline constexpr Text ROBOTS_TXT{"robots_txt"};
inline constexpr Text ROBOTS_STATUS{"robots_status"};
inline constexpr Text ROBOTS_URL{"robots_url"};
inline constexpr Text TLS_ALPN{"tls_alpn"};
inline constexpr Text PLATFORMS{"platforms"};          // JSON
inline constexpr Text ACCEPT_LANGUAGE{"accept_language"};
inline constexpr Text SITEMAPS_NOT_READ{"sitemaps_not_read"};
inline constexpr Text SITEMAP_ERROR{"sitemap_error"};
inline constexpr Flag LINKS_DONE{"links_done"};
inline constexpr Count RESOURCES_SKIPPED{"resources_skipped"};
inline constexpr Text CAPPED{"capped"};
inline constexpr Text EXTERNAL{"external"};            // yes or no
inline constexpr Text STOPPED{"stopped"};
// ---- written by the job (the program) ----
inline constexpr Text JOB_ARGS{"job_args"};            // JSON
inline constexpr Text STOPPED_STAGE{"stopped_stage"};
inline constexpr Text CHECKS_STOPPED{"checks_stopped"};
// The step after the crawl ("checks" or "tickets") that began and has not
// finished: written as the step starts and removed once the tickets are
// made, so a step that failed, or a job ended on the way (a signal, a
// crash), leaves it behind.
inline constexpr Text FAILED_STEP{"failed_step"};
// What a crawl whose FAILED_STEP is `step` lacks and the way out, one
// sentence without its full stop. With the crawl's run name the way out
// names both ways on: `vekra resume RUN` on the command line and Run the
// Checks in the window.
std::string failed_step_sentence(std::string_view step, std::string_view run = {});
// The way on for a crawl whose checks did not finish, as a clause: the
// command line's `vekra resume RUN` and the window's Run the Checks.
std::string checks_again(std::string_view run);
// The note beside the findings of a crawl whose checks did not finish, or
// were stopped, but whose database holds a run's results (an earlier run's,
// rolled back into place when a later one was killed, or a part of the
// last): what is shown is what is held, and the way on. One sentence
// without its full stop, the same on the command line and the agent server.
std::string held_findings_note(std::string_view run, bool stopped);
inline constexpr Text STALLED{"stalled"};              // JSON
inline constexpr Real RESUMED_AT{"resumed_at"};
inline constexpr Text SAMPLE_COMPLETED{"sample_completed"};
inline constexpr Text CHECK_SWITCHES{"check_switches"};  // JSON
inline constexpr Text RENDER{"render"};
inline constexpr Text AUDIT{"audit"};
inline constexpr Text AI_REVIEW{"ai_review"};
inline constexpr Text GSC_DAYS{"gsc_days"};
inline constexpr Text GSC_MONTHS{"gsc_months"};  // JSON: the archived months read
inline constexpr Text BACKLINKS{"backlinks"};
inline constexpr Text SOURCE_GSC{"source_gsc"};
inline constexpr Text SOURCE_GA4{"source_ga4"};
inline constexpr Text SOURCE_BING{"source_bing"};
inline constexpr Text SOURCE_CLARITY{"source_clarity"};
inline constexpr Text SOURCE_CLARITY_AI{"source_clarity_ai"};  // JSON: from, to, said
inline constexpr Text SOURCE_DATAFORSEO{"source_dataforseo"};
inline constexpr Text SOURCE_DATAFORSEO_AI{"source_dataforseo_ai"};
inline constexpr Text SOURCE_FEED{"source_feed"};
inline constexpr Text SOURCE_ENTITIES{"source_entities"};
inline constexpr Text SOURCE_FIELDS{"source_fields"};
inline constexpr Text EXPORT_DATE{"export_date"};
inline constexpr Text GRADE{"grade"};                  // JSON
// ---- written by the extra requests, the Lighthouse stage ----
inline constexpr Text HOST_VARIANTS{"host_variants"};
inline constexpr Text MOBILE_ALTERNATES{"mobile_alternates"};
inline constexpr Text INDEXNOW_KEY{"indexnow_key"};
inline constexpr Text IMAGE_LICENSE_SAMPLE{"image_license_sample"};
inline constexpr Text LIGHTHOUSE{"lighthouse"};
inline constexpr Text CRUX{"crux"};

// The keys a data source NAME (gsc, ga4, bing, clarity, …) keeps beside its
// status text, named at run time:
//   source_NAME          the status text
//   source_NAME_file     the imported files its rows were read from
//   source_NAME_failed   the parts it could not read, comma-separated
//   source_NAME_capped   set when an import stopped at the export's row limit
class SourceKeys {
 public:
  explicit SourceKeys(std::string_view name)
      : status_("source_" + std::string(name)),
        file_(status_ + "_file"),
        failed_(status_ + "_failed"),
        capped_(status_ + "_capped") {}
  Text status() const { return Text{status_}; }
  Text file() const { return Text{file_}; }
  Text failed() const { return Text{failed_}; }
  Flag capped() const { return Flag{capped_}; }

 private:
  std::string status_, file_, failed_, capped_;
};

// The value, or none when the crawl has no such key (or, for a Real or a
// Count, when its text is no such number).
std::optional<std::string> get(core::sqlite::Db& db, Text key);
std::optional<double> get(core::sqlite::Db& db, Real key);
std::optional<int64_t> get(core::sqlite::Db& db, Count key);
bool get(core::sqlite::Db& db, Flag key);

// Stores the value, replacing the one before.
void put(core::sqlite::Db& db, Text key, std::string_view value);
void put(core::sqlite::Db& db, Real key, double value);
void put(core::sqlite::Db& db, Count key, int64_t value);
// Stores "1" (erase unsets it).
void put(core::sqlite::Db& db, Flag key);

// The stored text of any key, whatever its type (none without the key).
template <class K> std::optional<std::string> text_of(core::sqlite::Db& db, K key) {
  return get(db, Text{key.name});
}

// Every key of the crawl with its text (a NULL value as empty).
std::map<std::string, std::string> all(core::sqlite::Db& db);
// Every key of the crawl with its value as stored (a NULL stays NULL), in
// table order. Here and in texts and all, a row whose key is no text is
// left out.
std::vector<std::pair<std::string, core::sqlite::Value>> values(core::sqlite::Db& db);
// Every key of the crawl with its text, or none for a NULL value.
std::vector<std::pair<std::string, std::optional<std::string>>> texts(core::sqlite::Db& db);
// How many keys the crawl has (reading them shows the file is a crawl's
// database: it throws core::sqlite::Error otherwise).
int64_t count(core::sqlite::Db& db);

// Removes the key (nothing when the crawl has none).
template <class K> void erase(core::sqlite::Db& db, K key) {
  db.run("DELETE FROM settings WHERE key=?", key.name);
}

// Removes the four keys of the data source in one statement.
void erase(core::sqlite::Db& db, const SourceKeys& keys);

// Every key of the data sources with its value as stored, in table order:
// the keys LIKE 'source_%' (so in any letter case, and any one character
// after "source"). A row whose key is no text is left out.
std::vector<std::pair<std::string, core::sqlite::Value>> source_values(core::sqlite::Db& db);

// The text a Real is stored as.
std::string real_text(double v);

// A setting whose text is not of its kind ("a number", "a whole number"),
// as no crawl Vekra makes holds: the crawl was changed outside Vekra. Told:
// its message is one sentence that names the crawl (its folder's name) and
// the setting, and says what to do.
struct BadSetting : core::Error {
  BadSetting(std::string_view crawl, std::string_view key, std::string_view value, std::string_view kind);
};

}  // namespace vekra_crawldb::settings
