// The crawl database's one owner. crawl.sqlite is the bus between the
// engine's modules: the crawler writes it, then the extra requests, the
// renderer, the Lighthouse stage, the check runner, the tickets and the
// alerts each add their own tables, and every later stage reads it. This
// module holds what they share, so each finds one way in:
//
//   tables.h    every table and index with its owner, and the later columns
//   settings.h  the settings keys, each with its one reader and writer
//   crawler.h   the crawler's operations other programs ask for (refetch, resume)
//   crawl.h     the read object: a crawl's settings, responses, headers,
//               inbound link counts, bodies and documents, loaded once
//   open.h      opening a crawl's database for reading or for a job
//   pages.h     the readers of the crawler's page tables (urls, responses,
//               headers, resources) for reports and answers
//   links.h     the readers of the links and the external link checks
//   stages.h    the readers of what the later stages wrote (rendered,
//               probes, findings, checks_run, tickets)
//   stage_writes.h  the writes of the stages that own a table: probes,
//               rendered, lighthouse and crux
//   live.h      what a watcher reads of a crawl while it runs
//   results.h   what the check runner writes: findings, checks_run and
//               the pages' template fingerprints
//   tickets.h   what the tickets step and the alerts write of tickets, and
//               the page templates (templates, url_templates)
//   alerts.h    the alerts' rows of a crawl comparison's events
//   source_rows.h  the readers of the outside data joined to a crawl
//   sources_write.h  what the data sources and imports write: source_rows,
//               source_pages, their staged rows and their probes rows
//   backlinks.h the backlinks process's candidate URLs, staged rows and summary
//   clarity.h   the Clarity source's rows in source_rows
//   diagnosis.h the grouped counts and the body sample the crawl diagnosis reads
//   views.h     the readers of the property views (field data, comparison,
//               history)
//   imported.h  the statements of a crawl made from another tool's export
//   agent.h     what the agent server's tools read: pages, one URL, findings,
//               checks, tickets and templates, paged in SQL
//   watched.h   a list of pages laid as a temporary table, with their links
//               and findings (the crawl comparison's watched pages)
//
// It stands on core, the body store (vekra_bodies) and the robots rules
// (vekra_robots), below every module that reads or writes a crawl.
#pragma once

#include "vekra_crawldb/agent.h"
#include "vekra_crawldb/alerts.h"
#include "vekra_crawldb/backlinks.h"
#include "vekra_crawldb/clarity.h"
#include "vekra_crawldb/crawl.h"
#include "vekra_crawldb/crawler.h"
#include "vekra_crawldb/diagnosis.h"
#include "vekra_crawldb/exports.h"
#include "vekra_crawldb/imported.h"
#include "vekra_crawldb/links.h"
#include "vekra_crawldb/live.h"
#include "vekra_crawldb/open.h"
#include "vekra_crawldb/pages.h"
#include "vekra_crawldb/results.h"
#include "vekra_crawldb/settings.h"
#include "vekra_crawldb/source_rows.h"
#include "vekra_crawldb/sources_write.h"
#include "vekra_crawldb/stage_writes.h"
#include "vekra_crawldb/stages.h"
#include "vekra_crawldb/tables.h"
#include "vekra_crawldb/tickets.h"
#include "vekra_crawldb/views.h"
#include "vekra_crawldb/watched.h"
