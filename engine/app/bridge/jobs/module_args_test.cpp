// The arguments the job hands to a child module read back, in the module, as
// the same arguments: struct -> command line -> struct.
#include <gtest/gtest.h>

#include <functional>

#include "core/errors.h"
#include "core/text.h"
#include "vekra_alerts/vekra_alerts.h"
#include "vekra_botview/vekra_botview.h"
#include "vekra_checks/vekra_checks.h"
#include "vekra_clarity/vekra_clarity.h"
#include "vekra_connect/vekra_connect.h"
#include "vekra_crawl/vekra_crawl.h"
#include "vekra_fetch/vekra_fetch.h"
#include "vekra_import/vekra_import.h"
#include "vekra_lighthouse/vekra_lighthouse.h"
#include "vekra_logs/vekra_logs.h"
#include "vekra_pack/vekra_pack.h"
#include "vekra_prompts/vekra_prompts.h"
#include "vekra_render/vekra_render.h"
#include "vekra_report/vekra_report.h"
#include "vekra_send/vekra_send.h"
#include "vekra_sheet/vekra_sheet.h"
#include "vekra_sources/vekra_sources.h"
#include "vekra_tickets/vekra_tickets.h"
#include "vekra_xlsx/vekra_xlsx_drive.h"

namespace {

// Builds a check to be run later: write the struct as arguments, read them with the module's own
// reader and compare the result with the start. Returning a plain function hides the type of Args,
// so modules with different structs fit into one table. Args needs a const to_argv() and an
// equality operator, and the check sees only as much as that operator compares.
template <class Args>
std::function<void()> round_trip(Args args, std::function<Args(const std::vector<std::string>&)> read) {
  // Both are captured by value, because the temporaries in the table rows are gone by the time the
  // check runs.
  return [args, read] {
    const std::vector<std::string> argv = args.to_argv();
    // The joined text is only for the failure message: an argument with a space in it looks like
    // two there, while the reader gets the vector itself.
    EXPECT_TRUE(read(argv) == args) << core::text::join(argv, " ");
  };
}

// Sets the three values that the bot view rows vary; the other fields keep their defaults and must
// come back as such.
vekra_botview::Command botview(std::string run, long long n, double rps) {
  vekra_botview::Command c;
  c.run = std::move(run);
  c.n = n;
  c.rps = rps;
  return c;
}

// Here too, the fields that are not parameters stay at their defaults. An empty host list and an
// empty key are valid input and must read back empty.
vekra_fetch::Options fetch(std::string run, std::vector<std::string> hosts, std::string key, double rps) {
  vekra_fetch::Options o;
  o.run = std::move(run);
  o.hosts = std::move(hosts);
  o.key = std::move(key);
  o.rps = rps;
  return o;
}

// A struct changed by `edit` from its defaults.
template <class Args>
Args with(std::function<void(Args&)> edit) {
  // A row therefore names only what it changes, and a field it leaves alone must come back with
  // its default. Args cannot be deduced from a lambda, which is why each call spells out the type.
  Args a;
  edit(a);
  return a;
}

// The module's own reader, as a function for round_trip.
template <class Args>
std::function<Args(const std::vector<std::string>&)> reader() {
  // Returns a real std::function, from which round_trip can deduce Args; a bare lambda would not
  // match its parameter.
  return [](const std::vector<std::string>& a) { return Args::from_argv(a); };
}

// Each row is one command line. Besides the plain forms the job uses, the rows try values that are
// easily damaged on the way: text that begins with a dash, empty strings, zeros, negative numbers,
// spaces, and lists. A new field in a module's struct belongs in the "every option" row of that
// module, or nothing here notices when it is not written.
TEST(ModuleArgs, WhatTheJobWritesTheModuleReads) {
  // The rows pass this lambda in braces. That takes the parameter out of type deduction, so Args
  // comes from the struct alone and the lambda can then turn into the std::function.
  const auto read_botview = [](const std::vector<std::string>& a) { return vekra_botview::Command::from_argv(a); };
  // This module is read through a free function with two more parameters, which the test leaves
  // null, so reader() does not fit it.
  const auto read_fetch = [](const std::vector<std::string>& a) { return vekra_fetch::parse_args(a, nullptr, nullptr); };
  struct Case {
    const char* name;
    std::function<void()> check;
  } cases[] = {
      {"bot view, defaults", round_trip(botview("/runs/site-1", 20, 3.0), {read_botview})},
      {"bot view, a sample and a rate", round_trip(botview("/runs/site 2", 7, 0.5), {read_botview})},
      {"bot view, a folder that reads as an option", round_trip(botview("-site", 1, 2.25), {read_botview})},
      {"extra requests, the job's form", round_trip(fetch("/runs/site-1", {}, "", 3.0), {read_fetch})},
      {"extra requests, an own-site pace", round_trip(fetch("/runs/site-1", {}, "", 40.0), {read_fetch})},
      {"extra requests, hosts and a key",
       round_trip(fetch("/runs/x", {"https://a.test", " http://b.test"}, "k1", 0.1), {read_fetch})},

      {"server log, the job's form",
       round_trip(vekra_logs::Args{"/runs/site-1", "/data/access.log", false}, reader<vekra_logs::Args>())},
      {"server log, reverse DNS and a log that reads as an option",
       round_trip(vekra_logs::Args{"/runs/site 2", "-access.log", true}, reader<vekra_logs::Args>())},
      {"connections, an action alone",
       round_trip(vekra_connect::Args{"status", "", ""}, reader<vekra_connect::Args>())},
      {"connections, a host that reads as an option",
       round_trip(vekra_connect::Args{"key-test", "seogets", "-x.example"}, reader<vekra_connect::Args>())},
      {"connections, an argument that reads as an option",
       round_trip(vekra_connect::Args{"key-delete", "--host", "k"}, reader<vekra_connect::Args>())},

      {"crawl, the job's first form", round_trip(with<vekra_crawl::Args>([](auto& a) {
                                                   a.start = "https://site.test/";
                                                   a.out = "/runs/site-1";
                                                   a.rps = 3.0;
                                                   // Zero is a value and has to come back as zero, not
                                                   // be skipped as if nothing had been set.
                                                   a.max = 0;
                                                   a.agent = "vekrabot";
                                                 }),
                                                 reader<vekra_crawl::Args>())},
      {"crawl, a resume at an own-site pace", round_trip(with<vekra_crawl::Args>([](auto& a) {
                                                           // A resume still carries the start and the folder,
                                                           // next to three booleans that must all come back
                                                           // true.
                                                           a.start = "https://site.test/";
                                                           a.out = "/runs/site-1";
                                                           a.resume = true;
                                                           a.no_discover = true;
                                                           a.rps = 40.0;
                                                           a.chrome = true;
                                                           a.agent = "googlebot";
                                                         }),
                                                         reader<vekra_crawl::Args>())},
      {"crawl, every option", round_trip(with<vekra_crawl::Args>([](auto& a) {
                                           a.start = "http://127.0.0.1:8/";
                                           // The folder begins with a dash, so it has to be
                                           // written in a form that the reader cannot take for an
                                           // option.
                                           a.out = "-out";
                                           // 0.1 has no exact binary form, so the text must hold
                                           // enough digits for the reader to arrive at an equal
                                           // number.
                                           a.rps = 0.1;
                                           a.max = 500;
                                           a.sample = 3;
                                           // The comma is part of one string here, unlike include
                                           // and exclude below, which are lists with an element
                                           // for each value.
                                           a.sections = "/blog/,/products/";
                                           a.compare = "/runs/site-0";
                                           a.external = true;
                                           a.agent = "custom";
                                           // An empty string is set here beside a custom agent. It
                                           // has to survive as a value and must not make the
                                           // reader take the following argument in its place.
                                           a.ua = "";
                                           a.from_sitemaps = true;
                                           a.seeds = "seeds.txt";
                                           a.seeds_title = true;
                                           a.list_file = "list.txt";
                                           a.list_title = true;
                                           // Two elements, the second with leading dashes: the
                                           // list must keep both of them, in this order, as
                                           // vectors compare element by element.
                                           a.include = {"/a/", "--b"};
                                           // The expression is \?x= once the C++ escape is undone.
                                           // The equals sign belongs to the value and must not be
                                           // read as one that joins an option to its value.
                                           a.exclude = {"\\?x="};
                                           a.skip_link_positions = "menu,footer";
                                           // Two addresses in one list: the second must add to the
                                           // first and not replace it.
                                           a.sitemap = {"https://site.test/s.xml", "http://x.test/t.xml"};
                                           a.sitemap_fallback = {"/m.xml"};
                                           a.max_depth = 4;
                                           a.skip = "images,pdf";
                                           a.drop_params = true;
                                           a.follow_nofollow = true;
                                           // Another value with an equals sign in the middle; the
                                           // whole rule, arrow included, has to come back as one
                                           // string.
                                           a.rewrite = {"^/old/=>/new/"};
                                           a.lowercase = true;
                                           // A negative number also begins with a dash, so it is a
                                           // second way for a value to be mistaken for an option.
                                           a.max_url_length = -1;
                                           a.max_query = 2;
                                           a.max_per_folder = 9;
                                           a.order = "depth";
                                         }),
                                         reader<vekra_crawl::Args>())},
      {"checks, the job's form",
       round_trip(with<vekra_checks::Args>([](auto& a) { a.run = "/runs/site-1"; }), reader<vekra_checks::Args>())},
      {"checks, the AI review", round_trip(with<vekra_checks::Args>([](auto& a) {
                                             // Run and only_ai together: the switch must not
                                             // swallow the folder, nor the folder the switch.
                                             a.run = "/runs/site-1";
                                             a.only_ai = true;
                                           }),
                                           reader<vekra_checks::Args>())},
      {"checks, every option", round_trip(with<vekra_checks::Args>([](auto& a) {
                                            // This row leaves run at its default, and the reader
                                            // must still accept what is written for it.
                                            a.list = "list.xlsx";
                                            a.export_definitions = "-out.json";
                                            // Two empty strings one after the other: losing either
                                            // would shift or change what is read for the rest.
                                            a.fields = "";
                                            a.tier = "";
                                          }),
                                          reader<vekra_checks::Args>())},
      {"render, a sample", round_trip(with<vekra_render::RunOptions>([](auto& o) {
                                        // The render rows use sample here and group in the next
                                        // one; in each, the field that is not set must read back
                                        // as its default.
                                        o.run = "/runs/site-1";
                                        o.sample = 25;
                                        o.rps = 3.0;
                                      }),
                                      reader<vekra_render::RunOptions>())},
      {"render, per group at an own-site pace", round_trip(with<vekra_render::RunOptions>([](auto& o) {
                                                             o.run = "/runs/site-1";
                                                             o.group = 3;
                                                             // A whole number held as a double: whether it is
                                                             // written as 40 or 40.0, the reader must give back
                                                             // an equal rate.
                                                             o.rps = 40.0;
                                                           }),
                                                           reader<vekra_render::RunOptions>())},
      {"render, every option", round_trip(with<vekra_render::RunOptions>([](auto& o) {
                                            // The folder has the shape of a short option, a dash
                                            // and one letter, which is the hardest form to keep
                                            // apart from a real one.
                                            o.run = "-r";
                                            o.urls_file = "u.txt";
                                            o.timeout = 5;
                                            o.workers = 7;
                                            o.settle_ms = 1500;
                                            // A boolean set to false must be carried over as well;
                                            // a command line that could only switch things on
                                            // would lose it.
                                            o.audit = false;
                                          }),
                                          reader<vekra_render::RunOptions>())},
      {"Lighthouse, the job's form", round_trip(with<vekra_lighthouse::Options>([](auto& o) { o.run = "/runs/s"; }),
                                                reader<vekra_lighthouse::Options>())},
      {"Lighthouse, every option", round_trip(with<vekra_lighthouse::Options>([](auto& o) {
                                                o.run = "/runs/s";
                                                o.per_family = 3;
                                                // Zero has to arrive as zero beside per_family,
                                                // whose 3 is a separate number and must not be mixed
                                                // up with it.
                                                o.cap = 0;
                                                o.urls = "u.txt";
                                                o.reports = "saved";
                                                o.timeout = 9;
                                                o.crux_key = "k";
                                                o.crux_saved = "answers";
                                              }),
                                              reader<vekra_lighthouse::Options>())},
      {"clarity, the crawl step", round_trip(with<vekra_clarity::Args>([](auto& a) {
                                               // The struct is a command and one general argument,
                                               // whose meaning depends on the command: a crawl
                                               // folder here, a site in the pull row below.
                                               a.cmd = "crawl";
                                               a.arg = "/runs/site-1";
                                             }),
                                             reader<vekra_clarity::Args>())},
      {"clarity, a folder that reads as an option", round_trip(with<vekra_clarity::Args>([](auto& a) {
                                                                 a.cmd = "crawl";
                                                                 // The argument after the command begins with a dash
                                                                 // and must still be read as the argument.
                                                                 a.arg = "-run";
                                                               }),
                                                               reader<vekra_clarity::Args>())},
      {"clarity, a forced pull", round_trip(with<vekra_clarity::Args>([](auto& a) {
                                              a.cmd = "pull";
                                              a.arg = "site.test";
                                              // The switch goes along with both the command and
                                              // its argument, and none of the three may displace
                                              // another.
                                              a.force = true;
                                            }),
                                            reader<vekra_clarity::Args>())},
      {"pack, the job's form", round_trip(with<vekra_pack::Args>([](auto& a) {
                                            // Two crawls in a list, in a fixed order, while the
                                            // labels for them travel as one string with a comma in
                                            // it.
                                            a.runs = {"/runs/a-1", "/runs/a-2"};
                                            a.labels = "first,second";
                                            a.upload = "https://mirror.test/";
                                            a.account = "inst-1";
                                            a.out = "/runs/site-a/mirror-app";
                                          }),
                                          reader<vekra_pack::Args>())},
      {"pack, one crawl that reads as an option", round_trip(with<vekra_pack::Args>([](auto& a) {
                                                               // The only crawl begins with a dash, so the reader
                                                               // has no ordinary folder beside it from which to
                                                               // tell that this is one too.
                                                               a.runs = {"-run"};
                                                               a.token = "t";
                                                               a.plain = true;
                                                             }),
                                                             reader<vekra_pack::Args>())},
      {"prompts, the job's form", round_trip(with<vekra_prompts::Args>([](auto& a) {
                                               a.cmd = "run";
                                               a.run = "/runs/site-1";
                                               // The space after the comma must be kept. The
                                               // arguments are passed as a vector, so nothing
                                               // splits the text at its spaces.
                                               a.names = "Summary, Tone";
                                               // As with the crawl's max, a limit of zero must not
                                               // be confused with no limit having been given.
                                               a.limit = 0;
                                               a.only = "/blog/";
                                             }),
                                             reader<vekra_prompts::Args>())},
      {"prompts, the model list",
       round_trip(with<vekra_prompts::Args>([](auto& a) { a.cmd = "models"; }), reader<vekra_prompts::Args>())},
      {"report", round_trip(with<vekra_report::Args>([](auto& a) {
                              a.run = "/runs/s";
                              // JSON with quotes and a space goes through as a single argument,
                              // without any quoting for a shell.
                              a.spec = R"({"paper": "A4"})";
                              a.out = "/tmp/o";
                              a.html = true;
                            }),
                            reader<vekra_report::Args>())},
      {"report, defaults",
       round_trip(with<vekra_report::Args>([](auto& a) { a.run = "/runs/s"; }), reader<vekra_report::Args>())},
      {"workbook", round_trip(with<vekra_xlsx::Args>([](auto& a) {
                                a.run = "/runs/s";
                                a.out = "/tmp/o";
                                a.name = "pages.xlsx";
                                a.html = true;
                              }),
                              reader<vekra_xlsx::Args>())},
      {"workbook of a client pack", round_trip(with<vekra_xlsx::Args>([](auto& a) {
                                                 a.run = "/runs/s";
                                                 a.out = "/tmp/pack";
                                                 // A file name with spaces and a leading digit has to
                                                 // stay one argument and stay text.
                                                 a.name = "2 Workbook - site.test.xlsx";
                                                 a.pack = "Tickets";
                                                 a.brief = true;
                                               }),
                                               reader<vekra_xlsx::Args>())},
      {"workbook to Drive", round_trip(with<vekra_xlsx::Args>([](auto& a) {
                                         // Only the folder and the Drive switch are set; out and
                                         // name keep their defaults, which the reader has to
                                         // restore.
                                         a.run = "/runs/s";
                                         a.drive = true;
                                       }),
                                       reader<vekra_xlsx::Args>())},
      {"audit workbook to Drive", round_trip(with<vekra_sheet::Args>([](auto& a) {
                                               a.run = "/runs/s";
                                               // The colon and the at sign are plain characters of
                                               // the value, so the target must come back whole.
                                               a.to = "gdrive:me@x.test";
                                               a.version = "1.4.0";
                                             }),
                                             reader<vekra_sheet::Args>())},
      {"audit workbook into a folder", round_trip(with<vekra_sheet::Args>([](auto& a) {
                                                    a.run = "-r";
                                                    // The folder looks like an option while out is an
                                                    // ordinary path: the two must not change places.
                                                    a.out = "/tmp/o";
                                                  }),
                                                  reader<vekra_sheet::Args>())},
      {"alerts", round_trip(with<vekra_alerts::Args>([](auto& a) {
                              // The two folders differ only in their last digit, so reading them
                              // in the wrong order would make the comparison fail.
                              a.previous = "/runs/a-1";
                              a.current = "/runs/a-2";
                            }),
                            reader<vekra_alerts::Args>())},
      {"alerts, a watch list and a webhook", round_trip(with<vekra_alerts::Args>([](auto& a) {
                                                          // The first of the two folders begins with a dash;
                                                          // the second must not move up into its place.
                                                          a.previous = "-a";
                                                          a.current = "/runs/a-2";
                                                          // An empty watch value stands right before the
                                                          // webhook in this struct and must not take the
                                                          // address as its own.
                                                          a.watch = "";
                                                          a.webhook = "http://127.0.0.1:9/hook";
                                                        }),
                                                        reader<vekra_alerts::Args>())},
      {"send, check",
       round_trip(with<vekra_send::Args>([](auto& a) { a.command = "check"; }), reader<vekra_send::Args>())},
      {"send, a sync", round_trip(with<vekra_send::Args>([](auto& a) {
                                    a.command = "sync";
                                    a.run = "/runs/s";
                                    a.map = "sent.json";
                                    // The keys are one string with a comma, and the label below
                                    // has spaces; both must come back unchanged.
                                    a.keys = "A-1,A-2";
                                    a.label = "crawl of run-2";
                                    a.dry_run = true;
                                  }),
                                  reader<vekra_send::Args>())},
      {"data sources, a Google source", round_trip(with<vekra_sources::Args>([](auto& a) {
                                                     a.run = "/runs/site 1";
                                                     a.source = "ga4";
                                                     // The source settings sit in a struct of their own
                                                     // inside Args, so the round trip has to cover the
                                                     // nested fields as well. The space in the property
                                                     // must not split it.
                                                     a.options.property = "properties/12 3";
                                                   }),
                                                   reader<vekra_sources::Args>())},
      {"data sources, DataForSEO with its lists", round_trip(with<vekra_sources::Args>([](auto& a) {
                                                               a.run = "/runs/site-1";
                                                               a.source = "dataforseo";
                                                               // Like 0.1, 0.07 cannot be held exactly, so rounding
                                                               // it when it is written would show up as a
                                                               // difference.
                                                               a.options.max_cost = 0.07;
                                                               a.options.prompts = "/data/prompts.txt";
                                                               a.options.searches = "/data/tracked.json";
                                                             }),
                                                             reader<vekra_sources::Args>())},
      {"data sources, a folder and a property that read as options", round_trip(with<vekra_sources::Args>([](auto& a) {
                                                                                  a.run = "-site";
                                                                                  a.source = "gsc";
                                                                                  // The property is spelt like an option for the days
                                                                                  // field, which the same struct has. It must be read
                                                                                  // as the property's text, with days left at its
                                                                                  // default.
                                                                                  a.options.property = "--days";
                                                                                }),
                                                                                reader<vekra_sources::Args>())},
      {"data sources, the sign-in",
       round_trip(with<vekra_sources::Args>([](auto& a) { a.run = "google-signin"; }), reader<vekra_sources::Args>())},
      {"data sources, every option", round_trip(with<vekra_sources::Args>([](auto& a) {
                                                  // run holds the first word of the command line and
                                                  // is not always a folder: here it is "estimate", and
                                                  // in the row above it is "google-signin".
                                                  a.run = "estimate";
                                                  a.source = "x";
                                                  auto& o = a.options;
                                                  o.responses = "saved";
                                                  o.property = "sc-domain:site.test";
                                                  o.days = 28;
                                                  // One of two zeros in this row, with max_searches
                                                  // below; both must be written and read as real
                                                  // values.
                                                  o.inspect = 0;
                                                  o.site = "https://site.test/";
                                                  // The second file begins with a dash, and it must
                                                  // neither end the list nor be taken for an option.
                                                  o.ai_export = std::vector<std::string>{"a.csv", "-b.csv"};
                                                  o.brand = "Brand";
                                                  // An empty text between filled fields: the brand
                                                  // before it and the cost after it must both stay
                                                  // where they are.
                                                  o.prompts = "";
                                                  o.max_cost = 12.5;
                                                  o.max_prompts = 3;
                                                  o.chatgpt_model = "m1";
                                                  o.perplexity_model = "m2";
                                                  o.pages = 1;
                                                  // This is far above 2147483647, the largest 32-bit
                                                  // signed number, so a reader that parses into a
                                                  // 32-bit type would fail or change it.
                                                  o.location = 1000000000000;
                                                  o.language = "de";
                                                  o.client = "client.json";
                                                  o.feed = "feed.xml";
                                                  o.prompts_count = 4;
                                                  o.searches = "s.txt";
                                                  o.max_searches = 0;
                                                  o.ai_runs = 1;
                                                  o.searches_count = 9;
                                                  o.budget = 0.25;
                                                }),
                                                reader<vekra_sources::Args>())},
      {"import, the job's form", round_trip(with<vekra_import::Args>([](auto& a) {
                                              a.tool = "screamingfrog";
                                              // The tool, the export and the target folder are
                                              // three separate texts, and mixing up any two of
                                              // them would break the equality.
                                              a.exp = "/tmp/internal_all.csv";
                                              a.out = "/runs/import-screamingfrog-1";
                                              a.grade = true;
                                            }),
                                            reader<vekra_import::Args>())},
      {"import, every option", round_trip(with<vekra_import::Args>([](auto& a) {
                                            a.tool = "ahrefs";
                                            // Here the export begins with a dash, between two
                                            // ordinary values.
                                            a.exp = "-export.csv";
                                            a.out = "/runs/x";
                                            // The map is JSON text and is compared as text, so its
                                            // spaces and quotes have to come back exactly.
                                            a.map = R"({"_header": true})";
                                            a.tool_name = "Other tool";
                                            a.preview = true;
                                            a.inlinks = "/tmp/all_inlinks.csv";
                                            a.site = "https://site.test/";
                                            a.rps = 0.5;
                                            // The date has dashes inside but none in front, and it
                                            // stays a string all the way.
                                            a.export_date = "2024-05-01";
                                          }),
                                          reader<vekra_import::Args>())},
      {"tickets", round_trip(with<vekra_tickets::Args>([](auto& a) { a.folder = "/runs/site 1"; }),
                             reader<vekra_tickets::Args>())},
      {"tickets, a folder that reads as an option",
       round_trip(with<vekra_tickets::Args>([](auto& a) { a.folder = "--site"; }), reader<vekra_tickets::Args>())},
  };
  for (const auto& c : cases) {
    // Names the row in any failure inside the check. A difference lets the later rows still run,
    // but an exception from a reader ends the whole test.
    SCOPED_TRACE(c.name);
    c.check();
  }
}

// A module's refusal of a command line it cannot read keeps its wording.
TEST(ModuleArgs, RefusalsKeepTheirWords) {
  struct Case {
    const char* name;
    // The result of the read is thrown away; what counts is that it throws.
    std::function<void()> read;
    const char* text;
  } cases[] = {
      {"tickets without a folder", [] { vekra_tickets::Args::from_argv({}); },
       "usage: vekra_tickets CRAWL_FOLDER\nvekra_tickets: error: name the crawl folder"},
      {"tickets with a second folder",
       [] {
         // One folder is accepted, so only the second is named in the refusal.
         vekra_tickets::Args::from_argv({"/runs/a", "/runs/b"});
       },
       "usage: vekra_tickets CRAWL_FOLDER\nvekra_tickets: error: unrecognized arguments: /runs/b"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      c.read();
      // Reached only when the reader accepted the line. Without it, a row that stopped being
      // refused would pass unnoticed.
      ADD_FAILURE() << "read without a refusal";
    } catch (const core::UsageError& e) {
      // Compares the whole message, including the line break between the usage line and the error.
      // Only UsageError is caught, so a refusal of another type also fails the test.
      EXPECT_STREQ(e.what(), c.text);
    }
  }
}

}  // namespace
