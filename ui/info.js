'use strict';
// VekraInfo: the explanation behind every "i" button (key to [title, text]),
// the one floating tooltip that shows an entry beside its button, and two
// page-wide click behaviours: the choice between whole URLs and paths
// (data-urlform) and links that open in the user's browser (data-ourl).

var VekraInfo = (function () {
  var T = {};
  function def(rows) { rows.forEach(function (r) { T[r[0]] = [r[1], r[2]]; }); }

  // ---- Overview
  def([
    ['ovHtml', 'HTML Pages', 'HTML pages that answered with status code 200: the pages search engines can index. The pill compares with the previous crawl. Select it to list them in All URLs.'],
    ['ovMustFix', 'Must Fix Checks', 'Checks with at least one flag of severity Must Fix: problems that keep pages out of results or break them. Select it to list them in All Flags.'],
    ['ovReview', 'Review Checks', 'Checks with flags to review: they may be fine for this site. Select it to list them in All Flags.'],
    ['ovErrors', 'URLs With 4xx or 5xx', 'URLs that answered with a client error (4xx) or a server error (5xx). Red when any, green at none. Select it to list them.'],
    ['ovFlags', 'Flags', 'Every flag of this crawl: one check on one URL. Checks read by AI on this computer are not counted.'],
    ['ovNew', 'New Checks', 'Checks with flags now that had none in the previous crawl of this property.'],
    ['ovResolved', 'Resolved Checks', 'Checks that had flags in the previous crawl and have none now.'],
    ['ovTickets', 'Open Tickets', 'Tickets made from the flags of this crawl that are still open.'],
    ['ovChecksNotRun', 'Checks', 'The checks did not run on this crawl. Resume fetches the rest and runs them; Run the Checks runs them on what was fetched.'],
    ['ovTop', 'Top Checks', 'The checks with flags, Must Fix before Review, most flagged URLs first. Indexable counts the flagged URLs with status 2xx, no noindex and a canonical to itself or none.'],
    ['ovChanges', 'Changes vs. Previous Crawl', 'What changed against the previous crawl of this property: checks newly flagged, checks resolved, and URLs that changed or are new. Changed URLs counts the URLs where the crawl\'s change rules saw a new status, redirect target, title, canonical, noindex, H1 or HTML size; Compare Crawls counts a change of any field it compares.'],
    ['ovCats', 'By Category', 'Each category of checks with its top check, its Must Fix and Review checks, and how many of its checks ran. Select a row to open the category.'],
    ['ovCatTop', 'Top Check', 'The check of this category with flags, Must Fix first, then the most flagged URLs.'],
    ['ovCatFix', 'Must Fix', 'Checks of this category with Must Fix flags.'],
    ['ovCatRev', 'Review', 'Checks of this category with flags to review.'],
    ['ovCatRun', 'Checks Run', 'Checks of this category that ran on this crawl, against those that could run. Not applicable checks are not counted.'],
    ['ovGroups', 'Page Groups', 'Pages that share one template, with the checks flagged on their open tickets. Select a row to list the pages of the group.'],
    ['ovGrpPages', 'HTML Pages', 'HTML pages of the group.'],
    ['ovGrpFix', 'Must Fix Checks', 'Distinct Must Fix checks of the open tickets of the group.'],
    ['ovGrpRev', 'Review Checks', 'Distinct Review checks of the open tickets of the group.'],
    ['ovSummary', 'Crawl Summary', 'The facts of this crawl: its type, status, rendering, the XML Sitemap cover, the checks run and the status codes.'],
    ['ovSmCover', 'XML Sitemap URLs Fetched', 'URLs listed in the XML Sitemaps that this crawl fetched, against all listed.'],
    ['ovChecksRun', 'Checks Run', 'Checks that ran on this crawl against every check that applies to it. Not run lists the others, with what they need.'],
    ['ovNa', 'Not Applicable', 'Checks with nothing to read on this crawl: no URL matches what they check.'],
    ['ovWait', 'Awaiting Your Input', 'Checks that wait for what only you can give, such as a written decision or your product feed\'s address: they are not counted as run or as not checkable, and they run once it is given.'],
    ['ovSample', 'Sample', 'A sample crawl fetches a few URLs per page group. Crawl the Rest fetches the URLs it left out.'],
    ['ovTypes', 'Content Types', 'URLs of this crawl by the kind of content they answered with.'],
    ['ovNext', 'Next Actions', 'What makes the checks that did not run run: a connection, a setting or another crawl. Each row opens its action.'],
    ['ovSteps', 'Crawl Steps', 'The steps of this crawl after the fetching, and how each ended.'],
    ['afClicks', 'Clicks on Flagged URLs', 'Google Search Console clicks summed over the distinct URLs with flags.'],
    ['afUrls', 'URLs With Flags', 'Distinct URLs with at least one flag of a check that is not read by AI, the link and canonical targets the crawl did not fetch included: the line under the figure says how many of them it fetched.'],
    ['catGsc', 'Search Traffic', 'Checks that read Google Search Console and Google Analytics 4: the URLs whose clicks, impressions, indexing or visits need a look.'],
    ['catUx', 'Visitor Behavior', 'Checks that read Microsoft Clarity: visits, friction, scroll depth, AI citations and AI bot requests of each page.'],
  ]);
  // ---- grid column headers
  def([
    ['col_url', 'URL', 'The address as fetched. Path shows it without the site\'s own host; Full URL shows it whole.'],
    ['col_status', 'Status Code', 'The HTTP status code of the response: 2xx success, 3xx redirect, 4xx client error, 5xx server error. A dash means no response.'],
    ['col_content_type', 'Content Type', 'The Content-Type header of the response.'],
    ['col_size', 'Size', 'Bytes of the response body, as received.'],
    ['col_ms', 'Response Time', 'Milliseconds until the response arrived. Green at 800 ms or less, orange over 800 ms, red over 1,800 ms: the published limits for a good and a poor server response.'],
    ['col_depth', 'Crawl Depth', 'Clicks from the start URL on the shortest path of links. Orange from 4 on.'],
    ['col_inlinks', 'Internal Inlinks', 'Links to this URL from the crawled pages of the site. Orange at 0 on an HTML page: an orphan.'],
    ['col_unique_inlinks', 'Unique Inlinks', 'Distinct pages that link to this URL.'],
    ['col_inlinks_body', 'Body Inlinks', 'Inlinks from the main content of the linking pages.'],
    ['col_inlinks_nav', 'Menu and Footer Inlinks', 'Inlinks from menus, footers and other repeated parts of the linking pages.'],
    ['col_outlinks', 'Outlinks', 'Links on this page to other URLs of the site.'],
    ['col_external_outlinks', 'External Outlinks', 'Links on this page to other sites.'],
    ['col_title', 'Title', 'The title element of the page.'],
    ['col_title_len', 'Title Length', 'Characters in the title. Orange under 30 or over 60, where Title Under 30 Characters and Title Over 60 Characters flag it: a short title says little, a long one is cut in results.'],
    ['col_description', 'Meta Description', 'The meta description of the page.'],
    ['col_description_len', 'Description Length', 'Characters in the meta description. Orange under 70 or over 155, where the length checks flag it: too short says little, too long is cut in results.'],
    ['col_h1', 'H1', 'The first H1 heading of the page.'],
    ['col_h1_len', 'H1 Length', 'Characters in the first H1. Orange over 70, where H1 Over 70 Characters or 10 Words flags it.'],
    ['col_canonical', 'Canonical', 'The canonical URL the page declares. Self means it points at itself.'],
    ['col_robots', 'Meta Robots', 'The robots meta tag of the page, such as noindex or nofollow.'],
    ['col_redirect_to', 'Redirects To', 'Where a redirect of this URL points.'],
    ['col_evidence', 'Evidence', 'What the check found on this URL. Addresses open in the inspector or the browser; phrases that name links or images open that tab.'],
    ['col_indexability', 'Indexability', 'Indexable when the URL answers 2xx, has no noindex and a canonical to itself or none.'],
    ['col_indexability_status', 'Indexability Status', 'Why a URL is not indexable: no response, an error, a redirect, noindex or a canonical elsewhere.'],
    ['col_sec_headers', 'Security Headers', 'The security headers the response sent.'],
    ['col_flags', 'Flags', 'Flags on this URL, of checks not read by AI.'],
    ['col_fixes', 'Must Fix Flags', 'Flags of severity Must Fix on this URL.'],
    ['col_cat_flags', 'Flags', 'Flags on this URL of the flagged checks of this category.'],
    ['col_ctr', 'CTR', 'Clicks divided by impressions in Google Search Console.'],
    ['col_clicks', 'Clicks', 'Google Search Console clicks on this URL in the period.'],
    ['col_impressions', 'Impressions', 'Google Search Console impressions of this URL in the period.'],
    ['col_chg', 'Changed', 'What changed on this URL against the previous crawl, or New URL.'],
    ['col_render_need', 'Rendering', 'Whether the page carries its content in the HTML, is hydrated by scripts, or needs JavaScript to show it.'],
    ['col_in_sitemap', 'In Sitemap', 'Whether an XML Sitemap of the site lists this URL.'],
    ['col_hl_langs', 'Hreflang Languages', 'The languages the hreflang annotations of this page name.'],
    ['col_hl_targets', 'Hreflang Targets', 'The number of hreflang targets of this page.'],
    ['col_sd_types', 'Schema Types', 'The schema types in the structured data of this page.'],
    ['col_im_pages', 'HTML Pages Using It', 'HTML pages of this crawl that use this image, whether or not any of them links to it: links are counted in Internal Inlinks on All URLs.'],
    ['col_im_alt', 'Alt Text', 'The alt text of the image. Missing: no alt attribute. Empty: marked decorative, skipped by screen readers.'],
    ['col_im_size', 'Width × Height', 'The width and height attributes of the image, when both are set.'],
    ['col_im_load', 'Loading', 'The loading attribute of the image, such as lazy.'],
    ['col_im_file', 'Image', 'The image file; its whole address is the tooltip.'],
    ['col_link_score', 'Link Score', 'How much of the site\'s internal linking points at this URL, from 0 to 100.'],
    ['col_lk_scope', 'Type', 'Internal for a link on this site, External for a link to another site.'],
    ['col_lk_kind', 'Element', 'The HTML element that carries the link.'],
    ['col_lk_follow', 'Follow', 'Nofollow when the link carries rel=nofollow.'],
    ['col_lk_anchor', 'Anchor or Alt', 'The link\'s text, or the alt text of its image.'],
    ['col_lk_pos', 'Link Position', 'Where on the page the link sits: content, menu, footer or other.'],
    ['col_lk_path', 'Link Path', 'The path of elements to the link in the page.'],
    ['col_fl_sev', 'Severity', 'Must Fix, Review, or AI Review for checks read by AI on this computer.'],
    ['col_fl_check', 'Check', 'The check that flagged this URL. Select it to open the check.'],
    ['col_ck_title', 'Check', 'The check, with its library page. New marks a check not flagged in the previous crawl.'],
    ['col_ck_sev', 'Severity', 'Must Fix, Review, AI Review, Passed, Not Run or Not Applicable.'],
    ['col_ck_cat', 'Category', 'The category screen that lists the check.'],
    ['col_ck_urls', 'URLs', 'Distinct URLs the check flagged.'],
    ['col_ck_pct', 'Flagged / Checked', 'URLs flagged against URLs checked, and the share.'],
    ['col_ck_clicks', 'Clicks', 'Google Search Console clicks on the URLs this check flags.'],
    ['col_ck_visits', 'Visits', 'Microsoft Clarity sessions on the URLs this check flags.'],
    ['col_ck_sessions', 'Organic Sessions', 'Google Analytics 4 organic sessions landing on the URLs this check flags.'],
    ['col_ck_keyev', 'Key Events', 'Google Analytics 4 key events in organic sessions on the URLs this check flags.'],
    ['col_g_pos', 'Position', 'Average position in Google Search Console.'],
    ['col_g_query', 'Top Query', 'The search with the most clicks to this URL.'],
    ['col_g_queries', 'Queries', 'Searches that showed this URL.'],
    ['col_g_verdict', 'Google Index', 'The verdict of Google\'s URL Inspection for this URL.'],
    ['col_g_canonical', 'Google Canonical', 'The canonical Google chose for this URL.'],
    ['col_g_lastcrawl', 'Last Googlebot Crawl', 'When Googlebot last crawled this URL, from URL Inspection.'],
    ['col_ga_sessions', 'Organic Sessions', 'Google Analytics 4 organic sessions landing on this URL.'],
    ['col_ga_engrate', 'Engagement Rate', 'Share of the sessions that engaged, from Google Analytics 4.'],
    ['col_ga_keyev', 'Key Events', 'Google Analytics 4 key events in organic sessions on this URL.'],
    ['col_ga_ai', 'AI-Referred Sessions', 'Sessions that came from AI assistants, from Google Analytics 4.'],
    ['col_ga_views', 'Views (GA4)', 'Page views in Google Analytics 4.'],
    ['col_cl_sessions', 'Visits (Clarity)', 'Microsoft Clarity sessions on this URL, last 28 days.'],
    ['col_cl_friction', 'Friction', 'Microsoft Clarity\'s friction score: rage clicks, dead clicks and quick backs.'],
    ['col_ck_why', 'Reason', 'Why the check did not run, or why it does not apply.'],
    ['col_ck_idx', 'Indexable', 'Flagged URLs that are indexable: status 2xx, no noindex, canonical to itself or none.'],
    ['col_ck_chg', 'vs. Previous Crawl', 'Flags now against the previous crawl.'],
    ['col_check_id', 'ID', 'The check\'s identifier in the check library.'],
    ['col_ck_id', 'ID', 'The check\'s identifier in the check library.'],
    ['col_type', 'Severity', 'Must Fix when any flag of the check is a failure, else Review.'],
    ['col_count', 'URLs', 'Distinct URLs the check flagged.'],
    ['col_judged', 'URLs Checked', 'URLs the check read.'],
    ['col_share', '% of URLs', 'Flagged URLs against URLs checked.'],
    ['col_not_checkable', 'Not Run On', 'URLs the check could not read.'],
    ['col_template', 'Page Group', 'The page group of the ticket\'s URLs.'],
    ['col_urls', 'URLs', 'URLs of the ticket.'],
    ['col_g_last', 'Googlebot Latest Request', 'The latest verified Googlebot request for this URL in the server log.'],
    ['col_bot_visits', 'Bot Requests', 'Verified bot requests for this URL in the server log.'],
    ['col_log_refused', 'Blocked Bot Requests', 'Verified bot requests the server refused with 429 or 403.'],
    ['col_o_visits', 'Verified Bot Requests', 'Verified bot requests for this URL in the server log.'],
    ['col_o_status', 'Latest Status Code', 'The status code of the latest verified bot request.'],
    ['col_o_last', 'Latest Request', 'The time of the latest verified bot request.'],
    ['col_o_bots', 'Bots', 'The verified bots that requested this URL.'],
    ['col_lb_who', 'Purpose', 'What the bot fetches for: a search engine, an AI model\'s training, an assistant answering a question.'],
    ['col_lb_blocked', 'Blocked (429 or 403)', 'Verified requests of this bot that the server refused with 429 (too many requests) or 403 (forbidden), of all its verified requests.'],
    ['col_lb_html', 'HTML Pages Requested', 'HTML pages of this crawl (status 200) that the bot requested at least once in the log, of all of them.'],
    ['col_lb_last', 'Latest Verified Request', 'The time of this bot\'s latest request that was verified as coming from it.'],
    ['col_lb_unver', 'Unverified', 'Requests that named this bot but came from addresses that are not its own: not counted.'],
    ['col_name', 'User Agent', 'The user agent of an AI assistant or crawler.'],
    ['col_gets', 'Full Page Served', 'Sample pages served in full to this user agent, of those asked.'],
    ['col_robots_ok', 'Allowed by robots.txt', 'Sample pages robots.txt allows this user agent, of those asked.'],
    ['col_agent', 'User Agent', 'What this user agent received for the page: status code and word count.'],
    ['col_visitor', 'Word Count (Browser)', 'Words a plain browser without JavaScript receives.'],
    ['col_assistant', 'Assistant', 'The assistant that uses this user agent.'],
    ['col_role', 'What It Does', 'Whether the user agent trains models, answers searches or fetches for a person.'],
    ['col_other', 'Other Responses', 'Responses other than the full page: blocked, bot check, redirected and others.'],
  ]);
  // ---- Server Log
  def([
    ['lgRequests', 'Requests in the Log', 'Every request in the access log read.'],
    ['lgVerified', 'Verified Bot Requests', 'Requests from addresses on the IP lists the bots publish, or verified by reverse DNS when switched on.'],
    ['lgMatched', 'Verified Bot Requests on Crawled URLs', 'Verified bot requests for URLs this crawl fetched.'],
    ['lgPeriod', 'Log Period', 'The first and last dated request of the log.'],
    ['lgBot', 'Bot', 'The search engine or AI crawler.'],
    ['lgPurpose', 'Purpose', 'What the bot does: search, AI answers or training.'],
    ['lgReq', 'Verified Requests', 'Verified requests of this bot.'],
    ['lgBlocked', 'Blocked (429 or 403)', 'Verified requests the server refused with 429 or 403, against all verified requests.'],
    ['lgHtml', 'HTML Pages Requested', 'HTML pages of this crawl the bot requested, against all HTML pages.'],
    ['lgLast', 'Latest Verified Request', 'The time of the bot\'s latest verified request.'],
    ['lgUnverified', 'Unverified', 'Requests that used the bot\'s name from other networks: not counted.'],
    ['lgInlinks', 'Inlinks', 'Internal inlinks of the page: pages with many inlinks that bots never request need a look.'],
    ['lgType', 'Type', 'HTML page or file.'],
    ['lgBots', 'Bots', 'The verified bots that requested the URL.'],
    ['lgLastStatus', 'Latest Status Code', 'The status code of the latest verified request.'],
  ]);
  // ---- live crawl and In Progress
  def([
    ['lvLeft', 'Left', 'URLs still queued. The crawl finds more as it reads pages, so this can grow.'],
    ['part_pages', 'HTML Pages', 'HTML pages fetched, against those queued.'],
    ['part_plinks', 'From Links', 'Pages found by following links.'],
    ['part_psm', 'From XML Sitemaps', 'Pages listed only in the XML Sitemaps.'],
    ['part_images', 'Images', 'Images fetched, against those queued.'],
    ['part_files', 'Files', 'CSS, JavaScript and other files fetched.'],
    ['part_docs', 'Documents', 'PDF and other documents fetched.'],
    ['part_media', 'Media', 'Audio and video fetched.'],
    ['part_other', 'Other', 'Responses of other kinds.'],
    ['part_res', 'Resources', 'Everything that is not an HTML page.'],
    ['step_links', 'Links', 'Fetching the pages by following links from the start URL.'],
    ['step_sitemaps', 'XML Sitemaps', 'Reading the XML Sitemaps and queuing what they list.'],
    ['step_resources', 'Resources', 'Fetching images, CSS, JavaScript and files after the pages.'],
    ['step_rendering', 'Rendering', 'Rendering the pages in Chrome for the checks that read the rendered page.'],
    ['step_checks', 'Checks', 'Running the checks on what was fetched.'],
    ['imgPer', 'Images per Page Group', 'How many images of each page group are fetched.'],
    ['imgImages', 'Images', 'Images kept so far.'],
    ['imgToFetch', 'To Fetch', 'Images still to fetch.'],
    ['imgTime', 'Time', 'Time the images still take at this speed.'],
    ['jobLeft', 'Left', 'Work left in this job.'],
    ['pgRunning', 'Running', 'Crawls and jobs running now on this computer.'],
    ['pgSlots', 'Crawl Slots', 'Crawls that may run at once, and how many are free.'],
    ['pgMemory', 'Memory', 'Free memory against what a crawl needs.'],
    ['qWait', 'Waiting', 'Crawls waiting in the queue for a free slot or memory.'],
    ['lvSwitch', 'Crawl', 'Which running crawl the screen shows.'],
    ['setAtOnce', 'Crawls at Once', 'How many crawls may run at the same time, 1 to 4.'],
    ['setMemOff', 'Memory Without Rendering', 'Memory a crawl needs without JavaScript rendering.'],
    ['setMemOn', 'Memory With Rendering', 'Memory a crawl needs with JavaScript rendering.'],
    ['setMemNow', 'Free Memory', 'Memory free on this computer now.'],
    ['pgNext', 'Next', 'The next crawl to start from the queue.'],
    ['soonSites', 'Soon', 'Scheduled crawls that start soon.'],
    ['gateChecks', 'Checks That Need It', 'The checks that read this service. If the crawl starts without it, they say Not run on this crawl, with the reason, and run on the next crawl once it is connected. Every other check runs.'],
    ['csSpeed', 'Speed', 'At most. When response times double, or the server returns 429 or 503, Vekra halves its speed and honors any Retry-After; after 20 fast responses in a row it speeds back up. It never goes under 0.5 URL/s. Above 3 URL/s requires confirming that the site is yours.'],
  ]);

  var extra = {};
  function add(text, title) {
    if (!text) return '';
    var s = String(text);
    var key = 'tip:' + s.length + ':' + s.slice(0, 40);
    if (!T[key] && !extra[key]) extra[key] = [title || 'How It Works', s];
    return key;
  }
  function pair(key) { return Object.prototype.hasOwnProperty.call(T, key) ? T[key] : Object.prototype.hasOwnProperty.call(extra, key) ? extra[key] : null; }
  function get(key) { var p = pair(key); return p ? { title: p[0], text: p[1] } : null; }
  function set(key, title, text) { extra[key] = [title, text]; }

  // ---- Full Audit, Action Plan and the Labs screens
  def([
    ['fullaudit', 'Full Audit', 'Every step of an SEO audit of this property in one run, in order: the crawl with every check on, the connected data, Core Web Vitals, competitors and their crawls, search data under your cap, the Action Plan, a draft analysis and the PDF. The rest of Vekra stays usable while it runs.'],
    ['auSteps', 'Steps Done', 'Steps that ended, done or skipped, against all the steps of this audit. Green when it finished without a failure.'],
    ['auFailed', 'Steps Failed', 'Steps that stopped with an error. The other steps still run; Run Again starts the audit anew.'],
    ['auComps', 'Primary Competitors', 'Competitors crawled and compared in this audit; the secondary ones get search data only. Select it to open Competitors.'],
    ['auSpent', 'DataForSEO Spent', 'What this audit was charged by DataForSEO, against the cap set when it started. Vekra stops at the cap.'],
    ['auPlan', 'Action Plan Items', 'Items of the Action Plan after the audit drafted it. Select it to open the Action Plan.'],
    ['analysis', 'Analysis', 'Written reports on this property: drafts the Full Audit writes from a crawl\'s numbers, reports edited here, and files added from this computer.'],
    ['competitors', 'Competitors', 'This property against its competitors, each at its last usable crawl, metric by metric. Lower is better on every ranked metric.'],
    ['actionplan', 'Action Plan', 'An ordered list of fixes for this property, kept across crawls: drafted from the checks with flags, or added by hand, each with an owner, a status and a note.'],
    ['plItems', 'Items', 'Every item of the plan. Select it to list them all.'],
    ['plMust', 'Must Fix Items', 'Items drafted from checks with Must Fix flags. Red when any. Select it to list them.'],
    ['plDone', 'Done', 'Items marked done, against all items. Green when every item is done. Select it to list them.'],
    ['plResolved', 'Resolved in This Crawl', 'Items whose check ran on the crawl shown and found no flag: the fix shows in the crawl. Green when any.'],
    ['plClicks', 'Clicks', 'Google Search Console clicks on the URLs the item\'s check flagged, when the item was drafted.'],
    ['plOrder', '#', 'The place of the item in the plan. Drag an item, or use its up and down buttons, to move it while the table is sorted by #.'],
    ['plAction', 'Action', 'What to do. Select the row to edit it, its reach and its note.'],
    ['plSeverity', 'Severity', 'The severity of the item\'s check: Must Fix or Review. Work added by hand has none.'],
    ['plUrls', 'URLs', 'The URLs the item\'s check flagged when the item was drafted. Select the number to open the check in the open crawl.'],
    ['plOwner', 'Owner', 'Who does it. Typed here, saved with the plan.'],
    ['plStatus', 'Status', 'To Do, In Progress or Done. Done items are struck through.'],
  ]);

  // ---- Competitors comparison
  def([
    ['cpThis', 'This Property', 'The property of the open crawl, at its last usable crawl: complete with its checks run first, then newest first. Its row says where it is best and worst.'],
    ['cpPrimary', 'Primary Competitors', 'Sites that compete for the same customers: each is crawled (a sample of each page group is enough) and compared metric by metric. 5 at most.'],
    ['cpSecondary', 'Secondary Competitors', 'Sites that compete for some searches: search data only, in the Full Audit and the Dashboard. Not crawled, so not in the table. 7 at most.'],
    ['cpCompared', 'Properties Compared', 'This property and the competitors with a usable crawl: not running, interrupted, blocked or empty.'],
    ['cpLed', 'Metrics Led or Tied', 'Ranked metrics where this property has the lowest value of the ranked crawls, or the same value as all of them. Select it to show All Metrics.'],
    ['cpBehind', 'Metrics Led by a Competitor', 'Ranked metrics where a competitor has a lower value than this property. Red when they are more than the metrics led or tied. Select it to show the Competitor Advantages.'],
    ['cpWidest', 'Widest Gap', 'The share metric with the largest gap to the best competitor, else the first advantage. Select it to show the Competitor Advantages.'],
    ['cpPartial', 'Crawl Cut Short', 'A crawl of some folders only, a sample whose checks did not run, or a crawl that stopped or hit its URL limit: its numbers are shown, not ranked.'],
    ['cpNotRanked', 'Not Ranked', 'A size, or a crawl cut short: shown but left out of Best and Worst.'],
    ['cpColMetric', 'Metric', 'What is measured on each crawl. Lower is better on every ranked metric; a row with an arrow lists the checks behind its numbers.'],
    ['cpColMe', 'This Property', 'The value on the crawl of this property named in the left pane. Select a value to open its URLs or flags.'],
    ['cpColComp', 'Competitor', 'The value on the competitor\'s crawl named in its column. Select a value to open that crawl at its URLs or flags.'],
    ['cpColGap', 'vs. Best Competitor', 'How far this property is behind the best ranked competitor on this metric, or ahead of the next one.'],
    ['cpmHtml', 'HTML Pages', 'HTML pages with status code 200 in the crawl. A size: not ranked.'],
    ['cpmUrls', 'URLs', 'Every URL the crawl fetched. A size: not ranked.'],
    ['cpmFix', 'Checks With Must Fix Flags', 'Checks with at least one Must Fix flag, counting only the checks that ran on every ranked crawl.'],
    ['cpmReview', 'Checks With Review Flags', 'Checks with at least one Review flag, counting only the checks that ran on every ranked crawl.'],
    ['cpmPfail', 'HTML Pages With Must Fix Flags', 'The share of HTML pages with at least one Must Fix flag.'],
    ['cpmC3', 'Redirects (3xx)', 'The share of URLs that answered with a redirect.'],
    ['cpmC4', 'Client Error (4xx)', 'The share of URLs that answered with a client error.'],
    ['cpmC5', 'Server Error (5xx)', 'The share of URLs that answered with a server error.'],
    ['cpmNores', 'No Response', 'The share of URLs that gave no status code: timeouts, DNS and connection errors.'],
    ['cpmMs', 'Response Time (Median)', 'The median response time of the crawl\'s URLs.'],
    ['cpmTitle', 'HTML Pages Missing Title', 'The share of HTML pages with no title.'],
    ['cpmDesc', 'HTML Pages Missing Meta Description', 'The share of HTML pages with no meta description.'],
    ['cpmH1', 'HTML Pages Missing H1', 'The share of HTML pages with no H1.'],
    ['cpmJs', 'HTML Pages That Need JavaScript', 'The share of HTML pages whose content shows only once scripts run.'],
    ['cpmCat', 'Checks With Flags by Category', 'For each category of the sidebar, the checks with flags, counting only the checks that ran on every ranked crawl.'],
    ['cpaMetric', 'Metric', 'A ranked metric where the best competitor has a lower value than this property. Show it in All Metrics lists its checks there.'],
    ['cpaTheirs', 'Best Competitor', 'The lowest value of the ranked competitors on this metric, and the site that has it.'],
    ['cpaOurs', 'This Property', 'The value of this property on this metric.'],
    ['cpaGap', 'Gap', 'This property\'s value minus the best competitor\'s: points for a share, milliseconds for the response time, checks for a count. Red from a relative gap of 50%, orange below.'],
    ['cpaAhead', 'Competitors Ahead', 'How many of the ranked competitors measured on this metric have a lower value than this property.'],
    ['cpShared', 'Shared Searches', 'Searches for which the suggested site and this property both rank on Google, as DataForSEO reports them.'],
  ]);

  // ---- entries that state the limits their screens implement
  def([
    ['tsDepth', 'Crawl Depth', 'HTML pages with status code 200 by their number of links from the start URL, on the shortest path. Green up to 3, orange from 4 to 10, red past 10. Select a bar to list them.'],
    ['rnGShare', 'Share in the HTML', 'In the HTML against the HTML pages of the group. Green from 90%, orange from 50%, red below.'],
    ['cpaRel', 'Relative Gap', 'The gap against this property\'s own value: 100% means the competitor has none where this property has some. The list is sorted on it, so metrics in different units compare. Red from 50%, orange below.'],
    ['cpPick', 'Crawl of Each Competitor', 'A primary competitor with a crawl from the last 30 days keeps it; the others are crawled up to the limit set below (750 URLs unless changed): Vekra reads the XML Sitemaps of each first and crawls it in full when they fit in the limit, else as a sample, 5 URLs per page group. Secondary competitors are never crawled.'],
    ['wzImages', 'Images per HTML Page', 'How many images each HTML page read now uses, on average. Orange from 3 on: images then make most of the URLs, and leaving them out in Resources makes the crawl much smaller.'],
    ['lvChg', 'Changes Since the Last Crawl', 'URLs whose status code, redirect target, title, canonical, noindex, H1 or size changed against the previous crawl of this property, as the crawl fetches them. Select a rule to show only its changes.'],
    ['lvAcct', 'URL Breakdown', 'Every URL the crawl found, in exactly one bucket: clean pages, parameter variants, malformed URLs, crawl traps and each kind of resource. The bar shows what is fetched, still queued and not crawled. Choose… leaves a bucket out without stopping the crawl.'],
    ['lvGrow', 'Discovery', 'Every minute, the URL patterns that brought new URLs, with crawl traps and deep pages flagged. Choose… keeps, excludes or skips a pattern without stopping the crawl.'],
    ['lvFeed', 'Crawled URLs', 'The URLs fetched, newest first, with their status code and response time. Filter them by status or search them; Path and Full URL switch how they are written.'],
    ['lvMap', 'Live Crawl Map', 'The latest 300 URLs as dots, placed by their number of clicks from the start URL and coloured by status code. Select a code to list its URLs.'],
    ['lvSpeed', 'Response Time', 'The response times of the latest 60 URLs. Green at 800 ms or less, orange over 800 ms, red over 1,800 ms.'],
    ['trRule', 'Line That Blocks It', 'The line of robots.txt that decides for this URL: the longest matching rule of the crawler\'s group, Allow winning a tie (RFC 9309).'],
  ]);

  // ---- Rendering: how the HTML pages show their content, what only JavaScript shows, the AI crawlers
  def([
    ['rnWhat', 'Rendering Check', 'What the check compares between the HTML the server sent and the page once JavaScript ran in Chrome. Select a row to open the check.'],
    ['rnPages', 'HTML Pages', 'The HTML pages the check flagged, each URL once. Red for Main Text, Internal Links, Noindex Removed, Nofollow Removed and JavaScript Redirect, orange for the others. Not Checked when the check did not run on this crawl.'],
    ['rnCheck', 'Check', 'The identifier of the check, as its page and its flags name it.'],
    ['rnGroup', 'Page Group', 'The page group of the pages, named as the Overview names it. Other Pages holds the HTML pages that are in no group.'],
    ['rnGAll', 'HTML Pages', 'The HTML pages of the group whose rendering was judged: status code 200 and a content type of text/html.'],
    ['rnGServer', 'In the HTML', 'Pages of the group whose content is in the HTML the server sends: a crawler that does not run JavaScript reads all of it.'],
    ['rnGPartial', 'Partly', 'Pages of the group whose content is in the HTML and that scripts then take over (hydration). In orange: what the scripts add is missing for a crawler that does not run JavaScript.'],
    ['rnGJs', 'Needs JavaScript', 'Pages of the group with little text in the HTML, whose content is built with JavaScript. In red: a crawler that does not run JavaScript reads them without their content.'],
    ['rnBot', 'Crawler', 'The AI crawler, with the assistant it serves or what it is for. A crawler whose Served reads robots.txt Only is judged on robots.txt alone: no page is fetched with its user agent.'],
    ['rnRobots', 'robots.txt', 'The HTML pages with status code 200 that the crawler\'s group of robots.txt allows, against all of them. Allowed when all are, Partly Blocked when some are, Blocked when none is, No HTML Page when the crawl has none.'],
    ['rnServed', 'Served', 'The sample pages fetched with the crawler\'s published user agent that came back as the full page a visitor gets, against the pages sampled. Full Page on every sample, Not Always on some, Never the Page on none. Not Checked when no page was sampled.'],
    ['rnNeed', 'Rendering', 'Needs JavaScript, in red: little text in the HTML, the content is built with JavaScript. Partly in the HTML, in orange: the content is in the HTML and scripts take it over. The pages that need JavaScript come first.'],
    ['rnWhy', 'Why', 'What Vekra found in the HTML the server sent that decided the page\'s rendering, such as how many words of text it holds.'],
    ['rnOnly', 'What Only JavaScript Shows', 'The fifteen rendering checks compare the HTML the server sent with the page once JavaScript ran in Chrome. They run only on a crawl with JavaScript Rendering on. Select a check to open it.'],
    ['rnGroups', 'By Page Group', 'How the judged HTML pages of each page group show their content, the group with the most pages first. Shown when the crawl has more than one page group.'],
    ['rnAi', 'AI Crawlers', 'Whether robots.txt lets each AI crawler take the HTML pages, and whether sample pages fetched with its published user agent come back whole. Run AI Bot Test fetches 20 sample pages from this computer. Only the site\'s server logs show what the real crawlers get.'],
    ['rnPagesCard', 'Pages Not All in the HTML', 'The HTML pages whose content is only partly in the HTML or needs JavaScript, with the reason for each. At most 2,000 are listed, and Export CSV saves them all.'],
  ]);

  // ---- International: the Hreflang Matrix and Markets
  def([
    ['hmSets', 'Hreflang Sets', 'Groups of URLs that point at each other through hreflang, in the HTML or the HTTP Link header. A page joins a set through a target that was crawled or carries hreflang of its own.'],
    ['hmCodes', 'Languages and Regions', 'The hreflang codes the sets use, without x-default. Codes that differ only in case count once; the matrix shows at most 30 of them, those used by the most sets.'],
    ['hmBad', 'Sets With Problems', 'Sets with at least one code whose URL is not linked both ways: no return link, noindex, canonicalized elsewhere, blocked, not crawled or a status code other than 200. Red when any.'],
    ['hmOk', 'Complete Sets', 'Sets in which every code gives a URL that answers with status code 200, is indexable and lists the others back. Green when any.'],
    ['col_hm_set', 'Hreflang Set', 'The set, named by the URL it gives for x-default, else by the alphabetically first of its URLs.'],
    ['col_hm_langs', 'Versions', 'The language and region codes of the set, without x-default.'],
    ['col_hm_issues', 'Problems', 'Codes of the set whose URL is not linked both ways. Red when above 0; the sets with the most problems come first.'],
    ['col_hm_code', 'Hreflang Code', 'The URL the set gives for this code and how it answers: Linked Both Ways, No Return Link, Noindex, Canonicalized, Blocked, Not Crawled, or its status code. A dash: the set gives no URL for it. Click a cell to open the URL.'],
    ['mkVersions', 'Hreflang Versions', 'The hreflang codes under which the crawl\'s HTML pages name themselves: each is one version of the site for a language or a region.'],
    ['mkRegions', 'Regions Targeted', 'Distinct regions named in the versions\' codes, such as GB in en-GB. A code of a language alone names no region.'],
    ['mkClicks', 'Search Console Clicks', 'Clicks from Google Search to the versions\' URLs over the period shown, from Search Console, read with the crawl.'],
    ['mkOff', 'Versions Served in Another Version\'s Market', 'Versions with a URL flagged by HR-900 in this crawl: searchers of another version\'s market get this one. Orange when any.'],
    ['col_mk_code', 'Version', 'The hreflang code of the version, as the pages give it.'],
    ['col_mk_pages', 'URLs', 'URLs of the crawl that belong to this version.'],
    ['col_mk_idx', 'Indexable', 'URLs of the version with status code 200, no noindex and a canonical to itself or none.'],
    ['col_mk_clicks', 'Clicks', 'Search Console clicks to the version\'s URLs over the period read with the crawl.'],
    ['col_mk_top', 'Top Countries by Clicks', 'The three countries the version\'s clicks come from most, with their clicks. Hover for the first five by name.'],
    ['col_mk_own', 'Own Market Share', 'Of the version\'s clicks, the share from the region its code names. Not applicable to a code of a language alone.'],
    ['col_mk_flag', 'Served Where', 'Another Version\'s Market when HR-900 flags one of the version\'s URLs; Own Market when it has 20 organic sessions or more (without sessions, 20 clicks or more). Empty when there are too few to judge.'],
    ['col_mk_sess', 'Organic Sessions', 'GA4 sessions from organic search that landed on the version\'s URLs, read with the crawl.'],
    ['col_mk_stop', 'Top Countries by Sessions', 'The three countries the version\'s organic sessions come from most. Hover for the first five by name.'],
  ]);

  // ---- Local SEO: Locations, the Local Rank Grid and the Listings Check
  def([
    ['loPages', 'Location Pages', 'Pages that carry LocalBusiness markup, and pages flagged by LO-900 as location pages without it.'],
    ['loMarked', 'With LocalBusiness Markup', 'Location pages whose structured data names the business. Orange when some pages lack it, green when every page has it.'],
    ['loUnmarked', 'Without Markup', 'Location pages without LocalBusiness markup: search engines cannot read their name, address and phone as a business. Red when any; select it to list them.'],
    ['loIndexable', 'Indexable', 'Location pages with status code 200, no noindex and a canonical to itself or none. Orange when some are not.'],
    ['col_lb_type', 'Business Type', 'The type given in the page\'s LocalBusiness markup, such as Dentist or Restaurant.'],
    ['col_lb_name', 'Business Name', 'The name of the business in the page\'s markup.'],
    ['col_lb_phone', 'Phone', 'The telephone number in the page\'s markup.'],
    ['col_lb_address', 'Address', 'The postal address in the page\'s markup.'],
    ['col_lb_hours', 'Opening Hours', 'Given when the markup states opening hours.'],
    ['col_lb_geo', 'Coordinates', 'Given when the markup states latitude and longitude; the Local Rank Grid needs them.'],
    ['col_lb_markup', 'Markup', 'Complete Markup; Lacks and the required properties that are missing; Could Add and the number of recommended ones missing; or None.'],
    ['col_lb_gbp', 'Google Business Profile', 'How the page compares with the location\'s Google Business Profile in the last Listings Check: Matches, Differs and what, Not Found, or Not Checked.'],
    ['col_ls_page', 'Location Page', 'The page whose location was looked up.'],
    ['col_ls_asked', 'Looked Up As', 'The name and address sent to Google Business Profile for this location.'],
    ['col_ls_title', 'Profile Name', 'The name of the Google Business Profile found for the location.'],
    ['col_ls_addr', 'Profile Address', 'The address on the profile.'],
    ['col_ls_phone', 'Profile Phone', 'The phone number on the profile.'],
    ['col_ls_cat', 'Category', 'The main category of the profile.'],
    ['col_ls_claimed', 'Claimed', 'Whether the business owner has claimed the profile.'],
    ['col_ls_rating', 'Rating', 'The profile\'s average review rating, from 1 to 5.'],
    ['col_ls_match', 'Matches the Page', 'Matches, or Differs and what differs between the page and its markup and the profile; Not Found when no profile was found; Still Queued while DataForSEO has not answered.'],
    ['lgCost', 'Cost of the Grid', 'One DataForSEO call per point and search, at the price of the chosen queue. The run stops before it would spend more than the cost cap; answers still queued are fetched later at no cost.'],
    ['lgAvg', 'Average Position', 'The business\'s average position in Google Maps over the points where it ranks in the first 20.'],
    ['lgTop3', 'Points in the Top 3', 'Share of the grid\'s points where the business ranks 1 to 3. Green from 50%, orange above 0%, red at 0%.'],
    ['lgFound', 'Points Where It Ranks', 'Points where the business is in the first 20 results, against the points answered.'],
    ['lsCost', 'Cost of the Listings Check', 'One DataForSEO call per location with a name, at the price of the chosen queue; Live is priced and sent as Priority. The check stops before it would pass the cost cap.'],
    ['lsAsked', 'Locations Looked Up', 'Locations whose Google Business Profile was looked up in the last Listings Check.'],
    ['lsFound', 'Profiles Found', 'Locations for which a profile was found. Orange when some were not found.'],
    ['lsDiff', 'Profiles That Differ', 'Profiles whose name, address, phone, website or category differ from the page. LO-913 flags them with the next checks. Orange when any.'],
  ]);

  // ---- Site Structure, Custom Search & Extraction and the tools' shared columns
  def([
    ['tUrl', 'URL', 'The address of the URL. Select a row to open it in the detail pane.'],
    ['tStatus', 'Status Code', 'The HTTP status code the URL answered with; none when it did not answer.'],
    ['tTitle', 'Title', 'The title of the page, from its title tag.'],
    ['tbInlinks', 'Inlinks', 'Links to this URL from the crawl\'s other pages.'],
    ['tsFolder', 'Folder', 'A folder of the site\'s URL paths. Expand it to see its subfolders; select it to list its URLs.'],
    ['tsHtml', 'HTML Pages', 'HTML pages in the folder and its subfolders, whatever their status code; the next columns count those that failed. The folders with the most come first.'],
    ['tsE4', 'Client Error (4xx)', 'URLs of the folder that answered with a client error, such as 404 or 410. Red when any.'],
    ['tsE5', 'Server Error (5xx)', 'URLs of the folder that answered with a server error, such as 500 or 503. Red when any.'],
    ['tsNr', 'No Response', 'URLs of the folder that gave no status code: a timeout, a DNS or a connection error. Red when any.'],
    ['tsFix', 'Must Fix Flags', 'Flags of severity Must Fix on the folder\'s URLs. Red when any.'],
    ['tsRev', 'Review Flags', 'Flags to review on the folder\'s URLs. Orange when any.'],
    ['tsAvg', 'Avg. Depth', 'The average crawl depth of the folder\'s HTML pages: links from the start URL, on the shortest path.'],
    ['tsMax', 'Max Depth', 'The deepest crawl depth among the folder\'s HTML pages.'],
    ['ssHits', 'Occurrences', 'How many times the search matched in the page.'],
    ['ssValues', 'Extracted Values', 'The values the extraction read from the page, in page order.'],
  ]);

  // ---- Crawl Map
  def([
    ['tmColor', 'Color By', 'What the colour of each dot shows: its crawl depth, status code, page group, indexability, flags or Search Console clicks. Search Clicks needs Google Search Console data in this crawl.'],
    ['tmLayout', 'Layout', 'Organic spreads each branch out from the start URL; Depth Rings puts every URL on the ring of its crawl depth. Changing it lays the map out again.'],
    ['tmSize', 'Dot Size', 'What the size of each dot shows: its internal inlinks, or its clicks in Google Search Console.'],
    ['tmOrphans', 'Pages No Link Reaches', 'URLs that no link shown on the map reaches, hung from a hub that says how the crawl found them: only in the XML Sitemaps, from a page past the URLs shown, or through a redirect, a canonical or the start. Select a hub to light only its URLs.'],
    ['tmDepths', 'Pages by Crawl Depth', 'URLs of the map by their number of clicks from the start URL, on the shortest path of links. No Link counts the URLs hung from the hubs. Select a bar to light only those URLs.'],
    ['tmShown', 'URLs on the Map', 'The map holds the URLs nearest to the start URL, up to the number chosen: the first the crawl found by clicks from the start URL. Found URLs that were not fetched are not shown.'],
    ['tmKey', 'Key', 'Each line of the key is one colour of the map, with the number of dots in it. Select a line to light only those dots; select it again to light them all.'],
  ]);

  // ---- Site Structure: the Segments box
  def([
    ['tsSegment', 'Segment', 'Your own group of URLs: a name and a regex matched against each URL, without regard to case. A URL belongs to the first segment that matches it.'],
    ['tsSegHtml', 'HTML Pages', 'HTML pages of the segment, whatever their status code. No segment counts the HTML pages outside every segment.'],
    ['tsSegCodes', '4xx, 5xx, No Response', 'URLs of the segment that answered with a client error, with a server error, or with no status code. Select a count to list them in All URLs.'],
    ['tsSegFlagged', 'Flagged URLs', 'HTML pages of the segment with at least one flag. Select the count to list them in All URLs.'],
  ]);

  // ---- robots.txt Tester
  def([
    ['trCrawler', 'Crawler', 'The crawler whose rules are read: the group of robots.txt that names it, or the * group when none does.'],
    ['trFor', 'For', 'What the crawler fetches pages for: a search engine\'s index, an AI assistant\'s answers or the training of AI models.'],
    ['trOwnGroup', 'Own Group', 'Whether robots.txt has a User-agent group that names this crawler. No: it follows the * group, if there is one.'],
    ['trHome', 'Home Page', 'Whether this crawler may fetch the home page of the site. A blocked home page usually keeps the whole site out of its index.'],
    ['trFoundBlocked', 'Found URLs Blocked', 'URLs this crawl found under the site\'s origin that robots.txt blocks for this crawler, against every URL found. Select the row to list them.'],
    ['trLineUrls', 'Line by Line', 'Each line of robots.txt with what it does. A line with a rule counts the found URLs it matches; select the count to list them in All URLs.'],
    ['trNewBlocked', 'Newly Blocked', 'URLs of this crawl that the live robots.txt allows for this crawler and the draft blocks. Red when any.'],
    ['trNewAllowed', 'Newly Allowed', 'URLs of this crawl that the live robots.txt blocks for this crawler and the draft allows. Orange when any.'],
    ['trBlockedTotal', 'Blocked in Total', 'URLs of this crawl that the draft blocks for this crawler, changed or not.'],
    ['trChange', 'Change', 'What the draft does to this URL against the live robots.txt: newly blocked or newly allowed.'],
  ]);

  // ---- Migration and Staging
  def([
    ['tgOld', 'Old URL', 'An HTML page of the old site\'s crawl. Old URLs that crawl did not fetch are not in the map.'],
    ['tgNew', 'New URL', 'The HTML page of the new site\'s crawl that best matches the old URL; No Match when none does. This is where the old URL should redirect.'],
    ['tgMatch', 'Match', 'How the new URL was found: the same path, the closest URL words, or the closest title and H1; or why none was found.'],
    ['tgConf', 'Confidence', 'How sure the match is, from its score: High, Medium, Low or No Match. Check the Medium and Low ones by hand before you publish the redirects.'],
    ['tgLive', 'Live Redirect', 'What the URL-list crawl of the old URLs saw: ok when the old URL redirects to the new URL of the map, else what it does instead.'],
    ['tgHigh', 'High Confidence', 'Old URLs matched to a new URL with the same path or nearly the same words. Usually right as they are.'],
    ['tgMedium', 'Medium Confidence', 'Old URLs matched to a new URL that shares some of its words, title or H1. Check them before you publish the redirects.'],
    ['tgLow', 'Low Confidence', 'Old URLs matched to the closest new URL, which shares little with them. Choose their target by hand.'],
    ['tgNone', 'No Match', 'Old URLs with no matching page on the new site. Redirect them to the nearest section, or let them return 410 when the content is gone.'],
    ['tgPath', 'URL', 'The path both crawls are paired on, written with the host of the production crawl.'],
    ['tgDiff', 'Difference', 'What differs for this path between the two crawls: the status code, noindex, the canonical, the title, the meta description, the H1, or a URL only one crawl has.'],
    ['tgStaging', 'Staging', 'The value in the staging crawl.'],
    ['tgProd', 'Production', 'The value in the production crawl.'],
    ['tgDStatus', 'Status Code', 'Paths whose status code differs between staging and production.'],
    ['tgDNoindex', 'Noindex', 'Paths that are noindex in one crawl and not in the other. A staging noindex left in place at launch takes pages out of search results.'],
    ['tgDCanonical', 'Canonical', 'Paths whose canonical differs between staging and production.'],
    ['tgDContent', 'Title, Meta Description, H1', 'Paths whose title, meta description or H1 differs between staging and production.'],
    ['tgDOnly', 'Only in One Crawl', 'Paths that only one of the two crawls has. A path a crawl did not fetch reads as only in the other.'],
  ]);

  // ---- External Links
  def([
    ['txBroken', 'Broken URLs', 'External URLs that answered Not Found, failed with an error or timed out. Blocked URLs are not counted. Not Checked when the crawl did not request external URLs.'],
    ['txUrls', 'External URLs', 'Distinct URLs on other sites that the HTML pages of this crawl link to.'],
    ['txDomains', 'External Domains', 'Distinct sites that the HTML pages of this crawl link to.'],
    ['txSub', 'URLs on Subdomains', 'External URLs on a subdomain of the crawl\'s host, such as shop. or blog.: parts of the same site that the crawl did not cover.'],
    ['txHtml', 'External HTML Pages', 'External URLs that answered with an HTML page. Not Checked when the crawl did not request external URLs.'],
    ['txDownload', 'Download URLs', 'External URLs that answered with a file to download: PDF, archives, media. Not Checked when the crawl did not request external URLs.'],
    ['txResult', 'Result', 'What the external URL answered when the crawl requested it: Success, Redirect, Blocked, Not Found, Error or Timeout. Its tooltip gives the error.'],
    ['txFinal', 'Status Code', 'The status code the URL answered with, then the status code at the end of its redirects, with the final URL under it.'],
    ['txType', 'Type', 'The kind of content the URL answered with: an HTML page, a download, an image or other.'],
    ['txPages', 'Linking HTML Pages', 'HTML pages of this crawl that link to the URL. Select the count to list the links.'],
    ['txLinks', 'Links', 'Links to the URL on the HTML pages of this crawl, a page that links twice counting twice.'],
    ['txRel', 'rel', 'The rel values of the links: nofollow, sponsored or ugc, when any link has them.'],
    ['txDepth', 'Crawl Depth of Linking HTML Page', 'The crawl depth of the HTML page that links to the URL: its number of clicks from the start URL.'],
    ['txDomain', 'Domain', 'The site the external URLs are on. Select the row to list its URLs.'],
    ['txDomBroken', 'Broken', 'External URLs that answered Not Found, failed with an error or timed out.'],
    ['txDomBlocked', 'Blocked', 'External URLs that returned 401, 403, 429 or 999 to an automated request. They usually open in a browser, so they are kept apart from the broken ones.'],
    ['txDomRedirect', 'Redirect', 'External URLs that redirect. Link to the URL they end at.'],
    ['txAnchor', 'Anchor Text', 'The text of the link, as the linking page shows it.'],
    ['txSrc', 'Linking HTML Page', 'The HTML page of this crawl that carries the link.'],
    ['txNotFound', 'Not Found', 'External URLs that answered 404 or 410: the page is gone. Fix or remove the links.'],
    ['txError', 'Error', 'External URLs that could not be fetched: a DNS, connection or security error, or a server error.'],
    ['txTimeout', 'Timeout', 'External URLs that gave no answer in time. Check them again later before you remove the links.'],
    ['txSuccess', 'Success', 'External URLs that answered with a 2xx status code.'],
    ['txUnchecked', 'Not Checked', 'External URLs the crawl did not request.'],
  ]);

  // ---- Link Opportunities
  def([
    ['tlTarget', 'Target URL', 'The HTML page the suggested link points to: its topic appears on the source page without a link to it.'],
    ['tlAnchor', 'Anchor Text', 'The words of the source page to make into the link: the target\'s topic, as it appears in the text.'],
    ['tlSource', 'Source URL', 'The HTML page that mentions the target\'s topic in its main text and does not link to it yet.'],
    ['tlContext', 'Context', 'The sentence of the source page around the anchor text.'],
    ['tlInlinks', 'Internal Inlinks', 'Internal links the target URL has now. Orange at 1 or fewer: it needs the link most.'],
    ['tlTopics', 'Topics Looked For', 'The topics searched for in the main text of the HTML pages: the queries each URL gets clicks for in Google Search Console, or its H1.'],
    ['tlTargets', 'Target URLs', 'Distinct HTML pages that the suggested links point to.'],
    ['tlLinks', 'Links to Add', 'Suggested internal links: one anchor text on one source page to one target URL. Select rows to add them to the Action Plan.'],
  ]);

  // ---- Backlinks and AI Prompts
  def([
    ['tbRating', 'Link Rating', 'The strength of the URL\'s backlink profile, on the provider\'s own scale, as the provider reports it.'],
    ['tbRefdom', 'Referring Domains', 'Distinct sites that link to the URL, as the provider reports them. On the strip, summed over the URLs looked up.'],
    ['tbBacklinks', 'Backlinks', 'Links from other sites to the URL, as the provider reports them. On the strip, summed over the URLs looked up.'],
    ['tbRedirectTo', 'Redirects To', 'Where the URL redirects. Its backlinks reach that URL only through the redirect.'],
    ['tbLooked', 'URLs With Backlinks', 'URLs looked up that have at least one referring domain, against the URLs the provider returned. Select it to list the most linked HTML pages.'],
    ['tbReclaim', 'To Reclaim', 'URLs with backlinks that redirect, return an error or do not answer. Redirect them to a live page, or ask the linking sites to link to it. Red when any.'],
    ['tpUrl', 'URL', 'An HTML page with status code 200 that has at least one answer shown.'],
  ]);

  // ---- the export panel and the schedule dialog
  def([
    ['xSaveTo', 'Save To', 'Where every export of this panel goes: Downloads, another folder, a cloud-sync folder, Google Drive or your export server. The choice is kept for the next export.'],
    ['scType', 'Schedule Type', 'What runs at the chosen time: a full crawl of the site compared with the previous one, a Core Web Vitals snapshot, or a monthly archive of Google Search Console or Google Analytics data. Only the crawl fetches the site.'],
    ['scConfig', 'Configuration', 'The crawl settings of this property that each scheduled crawl uses. A scheduled crawl is always a full-site crawl without paid data. Edit changes them in Settings › Crawl, and the schedule follows.'],
    ['scCost', 'Each Run', 'How many URLs a run fetches, from the URL limit and the size of the latest crawl, and how many runs a month the frequency makes.'],
  ]);

  // ---- Connections: services, optional features, messages and destinations
  def([
    ['dataimport', 'Search Console, Analytics, Bing and Clarity by File', 'Their data from an export file instead of a connection: open the file for the property, and the checks that read it run on the next crawl. Nothing is sent.'],
    ['serverlog', 'Server Log', 'Your site\'s access log, read on this computer: the requests of verified Googlebot, Bingbot and AI crawlers, which HTML pages they fetch, and which they never reach.'],
    ['gsc', 'Google Search Console and Google Analytics 4', 'Clicks, impressions, queries and index status per URL from Google Search Console, and organic sessions and key events from Google Analytics 4, read with your Google sign-in. Choose the property of each site once.'],
    ['clarity', 'Microsoft Clarity', 'Visits, dead and rage clicks, quick backs, scroll depth and AI citations per page, from your Clarity project, read with its API token.'],
    ['bing', 'Bing Webmaster Tools', 'Clicks, queries, crawl errors and indexed URLs from Bing, read with your API key.'],
    ['crux', 'Chrome UX Report', 'Field Core Web Vitals of real Chrome visitors, per origin and URL, over a rolling 28 days. Vekra carries a key of its own; your own key lifts its limits.'],
    ['indexnow', 'IndexNow', 'After a Full Site Crawl that ends on its own, Vekra sends the HTML pages that changed or are new to the search engines that take IndexNow. Only for a site that hosts your key file.'],
    ['lighthouse', 'Lighthouse', 'Lab performance, accessibility and best-practice scores for a sample of HTML pages, measured in Chrome on this computer after the crawl. It makes the crawl take longer.'],
    ['external', 'Check External Links', 'Requests every URL on other sites that the HTML pages link to, so broken and redirected external links are found. Off, External Links lists them as Not Checked.'],
    ['zuvurar', 'SEO Gets', 'Your Google Search Console data as SEO Gets groups it: topic clusters, content groups, content decay and striking-distance queries, read with your MCP key.'],
    ['cloudflare', 'Cloudflare', 'The requests of search engine and AI crawlers to a site behind Cloudflare, without access to its server: kept in your own Cloudflare account and read from there.'],
    ['dataforseo', 'DataForSEO', 'Rankings, SERP features and AI answers that name the site, from your DataForSEO account. Paid per request; every run says its cost before it starts.'],
    ['backlinks', 'Backlinks', 'Referring domains and backlinks per URL from your own account at Ahrefs, Majestic, Moz or Semrush, in Tools › Backlinks. Each lookup uses that provider\'s units.'],
    ['aiprompts', 'AI Prompts', 'Your own prompts run on each HTML page with your key at Anthropic, OpenAI or Google, in Tools › AI Prompts. The text of each page is sent to the provider and billed to your key.'],
    ['entities', 'Google Natural Language', 'The entities Google reads in the key HTML pages, for the content checks, with your API key.'],
    ['jira', 'Jira Cloud', 'Sends one Jira issue per ticket of the Action Plan to the project you choose. Nothing is sent on its own.'],
    ['trackers', 'Linear, Asana, ClickUp, monday.com, Notion and Others', 'Tickets as a CSV or Markdown file made by Export, to import into the tracker you use.'],
    ['sftp', 'SFTP, FTPS or FTP', 'Your own export server: every export can go to a folder on it. The password stays in the system keychain.'],
    ['gdrive', 'Google Drive', 'Exports go to a folder of Google Drive: the synced folder on this computer, or straight to Drive with your Google sign-in. A workbook can open as a Google Sheet.'],
    ['onedrive', 'OneDrive', 'Exports go to the OneDrive folder on this computer, which OneDrive syncs.'],
    ['dropbox', 'Dropbox', 'Exports go to the Dropbox folder on this computer, which Dropbox syncs.'],
    ['icloud', 'iCloud Drive', 'Exports go to iCloud Drive on this Mac, which iCloud syncs.'],
    ['tables', 'CSV, Excel, Google Sheets, Looker Studio', 'URLs, flags and tickets as one file each, made by Export, to open in any table or report tool.'],
    ['slack', 'Slack', 'Alerts about your properties and how each crawl ends, posted to a Slack channel through its webhook URL.'],
    ['teams', 'Microsoft Teams', 'Alerts about your properties and how each crawl ends, posted to a Teams channel through its webhook URL.'],
    ['routes', 'Messages and Exports', 'Where the alerts and files of this property go: the Slack or Teams channel of its messages, and the folder or server its exports are sent to.'],
  ]);

  // ---- feature screens
  def([
    ['checks', 'Checks', 'Every check Vekra runs, what each one looks at and what it needs: the crawl alone, a setting, a connection or a file of yours.'],
    ['historical', 'Historical Data', 'What this computer keeps of this property over time: its crawls, monthly Google Search Console and Google Analytics archives, Core Web Vitals snapshots, robots.txt and XML Sitemap history, and the changes between crawls.'],
    ['schedules', 'Schedule', 'The crawls and scheduled runs of your properties by day: what ran, what is due and what was skipped. Schedules run even when Vekra is closed.'],
    ['aisearch', 'AI Search', 'How AI assistants see this property: the visits they send, the citations of its pages, the requests of their crawlers, and whether each page is ready for them.'],
    ['imgchoice', 'Images', 'The crawl has many images left to fetch. Sample them, skip the rest or keep crawling them: every page is still crawled and checked either way.'],
  ]);

  // ---- the files of a property
  def([
    ['flFile', 'File', 'The name of the file and what it holds: the Client Pack, the PDF, the workbook, an export or a Vekra file.'],
    ['flWhere', 'Where', 'Where the file went: a folder of this computer, Google Drive or your export server. Moved or Deleted when it is no longer there.'],
    ['flCrawl', 'Crawl', 'The crawl the file was made from.'],
    ['flMade', 'Made', 'When the file was made.'],
    ['flSize', 'Size', 'The size of the file when it was made.'],
  ]);

  // ---- the Vekra Online account
  def([
    ['soKeys', 'Connections', 'Your connection keys can move between this Mac and your Vekra Online account: bring the ones the account holds, or send this Mac\'s. Each move asks for your password.'],
    ['sokWhat', 'To Bring or Send', 'The connections checked, the ones new on the other side (Added) and the ones that take the place of the other side\'s own (Replaced). Unchecked ones stay as they are.'],
    ['sokGoogle', 'Connect on This Mac', 'Google ties a sign-in to the app that made it, so the account\'s Google sign-in cannot be copied here. Connect Google on this Mac once.'],
    ['apiKeys', 'API Keys', 'Keys that let a script, a spreadsheet or another tool use your Vekra Online account through its REST API. Each key is shown once, when it is made; revoke a key to refuse it from then on.'],
    ['apiScope', 'Scope', 'What a key may do: Read Only reads your account and changes nothing; Read-Write also starts crawls in Vekra Online, changes tickets and adds properties to portfolios.'],
  ]);

  // ---- the Schedule screen
  def([
    ['calSchedules', 'Schedules', 'The schedules of this property, or of all properties, with the disabled ones counted apart. Select it to list them.'],
    ['calCrawls', 'Crawls in the Month', 'Crawls started in the month shown, scheduled or not. Select it to list them.'],
    ['calRunsLeft', 'Scheduled Runs Left', 'Runs of the enabled schedules still due on the days of the month shown, postponed ones at their new time. Select it to list them.'],
    ['calNext', 'Next Run', 'When the next enabled schedule runs, and which.'],
    ['calColRuns', 'Runs', 'How often the schedule runs, and at what time.'],
    ['calColLast', 'Latest Run', 'When the schedule last ran and whether it ended well. A failed run shows its error as a tooltip.'],
    ['calColState', 'State', 'Enabled or Disabled. Not Started when the system did not start its scheduler.'],
    ['calColRunState', 'State', 'Scheduled, Postponed to a later time, or Disabled.'],
    ['calColAt', 'Runs At', 'The day and time the run is due.'],
    ['calColStarted', 'Started', 'When the crawl started.'],
    ['calColType', 'Type', 'What the schedule or crawl does: a full crawl, a Core Web Vitals snapshot, or a Google Search Console or Google Analytics archive.'],
    ['calColStatus', 'Status', 'How the crawl ended: Complete, stopped, interrupted, blocked or still running.'],
    ['calColUrls', 'URLs', 'URLs the crawl fetched. Not Known when the crawl did not say.'],
    ['calColFlags', 'Flags', 'Flags of the crawl: one check on one URL. Not Run when its checks did not run.'],
  ]);

  // ---- the crawls of a property
  def([
    ['crCrawl', 'Crawl', 'When the crawl started. Open shows its screens.'],
    ['crType', 'Type', 'The kind of crawl: a full crawl, a sample, a list of URLs, a competitor\'s crawl, or an import of a crawl made by another tool.'],
    ['prFiles', 'Files', 'Every file made from the crawls of this property: the Client Pack, the PDF, the workbook, each export and each Vekra file, with where it went and when. Select a row for its actions.'],
    ['crStatus', 'Status', 'Whether the crawl finished, is running, was stopped or was interrupted, and whether its checks ran.'],
    ['crUrls', 'URLs', 'Every URL the crawl fetched, of every content type. Select the number to list them.'],
    ['crHtml', 'HTML Pages', 'HTML pages of the crawl that answered with status code 200.'],
    ['crFlags', 'Flags', 'Every flag of the crawl: one check on one URL. The arrow compares with the previous comparable crawl. Select the number to list them.'],
    ['crTickets', 'Open Tickets', 'Tickets made from the crawl\'s flags that are still open.'],
  ]);

  // ---- Compare Crawls
  def([
    ['cmpUrls', 'URLs (A → B)', 'Every URL each crawl fetched, of every content type: Crawl A, the baseline, then Crawl B. The mark compares B with A.'],
    ['cmpHtml', 'HTML Pages (A → B)', 'HTML pages that answered with status code 200 in each crawl. The mark compares B with A.'],
    ['cmpFix', 'Must Fix Flags (A → B)', 'Must Fix flags of the checks that ran on both crawls. When either crawl is partial, only the flags on URLs both crawls fetched count. Fewer is better: green when B has fewer, red when more.'],
    ['cmpRev', 'Review Flags (A → B)', 'Review flags of the checks that ran on both crawls. When either crawl is partial, only the flags on URLs both crawls fetched count. Fewer is better: green when B has fewer, red when more.'],
    ['cmpTotal', 'Total', 'The crawl\'s flags from the checks that ran on both crawls.'],
    ['cmpBoth', '= In Both Crawls', 'Flags that both crawls have: the same check on the same URL.'],
    ['cmpNewRes', '+ Resolved or New', 'On URLs in both crawls: flags of Crawl A that Crawl B no longer has (resolved), and flags of Crawl B that Crawl A did not have (new). Select a count to list them.'],
    ['cmpOther', '+ On URLs Not in the Other Crawl', 'Flags on URLs that the other crawl did not fetch: they are neither resolved nor new. Select a count to list them.'],
    ['cmpTabNew', 'New URLs', 'URLs of Crawl B that Crawl A did not have.'],
    ['cmpTabNotA', 'URLs Not in Crawl A', 'URLs of Crawl B that Crawl A did not fetch. Crawl A is partial, so they are not necessarily new on the site.'],
    ['cmpTabRemoved', 'Removed URLs', 'URLs of Crawl A that Crawl B no longer has.'],
    ['cmpTabNotB', 'URLs Not in Crawl B', 'URLs of Crawl A that Crawl B did not fetch. Crawl B is partial, so they are not necessarily removed from the site.'],
    ['cmpTabChanged', 'Changed URLs', 'URLs in both crawls whose status code, redirect target, title, meta description, canonical, meta robots, H1, indexability, crawl depth or inlinks changed. Crawl depth and inlinks are compared only between two complete crawls.'],
    ['cmpTabFnew', 'New Flags', 'Flags of Crawl B that Crawl A did not have, on URLs in both crawls, from the checks that ran on both.'],
    ['cmpTabFres', 'Resolved Flags', 'Flags of Crawl A that Crawl B no longer has, on URLs in both crawls, from the checks that ran on both.'],
    ['cmpTabFgone', 'Flags on URLs Not in Crawl B', 'Flags of Crawl A on URLs that Crawl B did not fetch: neither resolved nor confirmed.'],
    ['cmpTabFonly', 'Flags on URLs Not in Crawl A', 'Flags of Crawl B on URLs that Crawl A did not fetch: they cannot be called new.'],
    ['cmpTabTraffic', 'Changes Against Traffic', 'The changed URLs with their Search Console clicks and GA4 sessions in each crawl, lowest change first: a change followed by a drop shows at the top.'],
    ['cmpUrl', 'URL', 'The address of the URL. Select it to open it in the detail pane, with Crawl B\'s data when B has it.'],
    ['cmpCode', 'Status Code', 'The HTTP status code the URL answered with in its crawl.'],
    ['cmpTitle', 'Title', 'The title of the page in its crawl.'],
    ['cmpInlinks', 'Inlinks', 'Links to this URL from the other pages of its crawl. The URLs with the most come first.'],
    ['cmpCheck', 'Check', 'The check that flagged the URL. The link opens its page in the check library.'],
    ['cmpSeverity', 'Severity', 'Must Fix for problems that keep pages out of results or break them; Review for what may be fine for this site.'],
    ['cmpEvidence', 'Evidence', 'What the check found on the URL.'],
    ['cmpField', 'Field', 'The field whose value changed between the two crawls.'],
    ['cmpJudge', 'Change', 'Better or Worse for search engines: a status code of a better class, becoming indexable, a lower crawl depth, more inlinks, losing noindex, or a field that was empty now filled is better; the opposite is worse. Changed for anything else.'],
    ['cmpValA', 'Crawl A', 'The value in Crawl A, the baseline.'],
    ['cmpValB', 'Crawl B', 'The value in Crawl B, marked green when the change is better and red when worse.'],
    ['cmpTrWhat', 'What Changed', 'The fields that changed on this URL: red when worse, green when better. Hover a tag for both values.'],
    ['cmpTrClicks', 'Clicks (A → B)', 'Search Console clicks to the URL over each crawl\'s period.'],
    ['cmpTrClicksChg', 'Clicks Change', 'The change of clicks from Crawl A to Crawl B, per day when the periods differ in length. Green for a rise, red for a drop; Same below 0.5%.'],
    ['cmpTrSess', 'Sessions (A → B)', 'GA4 organic sessions that landed on the URL over each crawl\'s period.'],
    ['cmpTrSessChg', 'Sessions Change', 'The change of organic sessions from Crawl A to Crawl B, per day when the periods differ in length. Green for a rise, red for a drop; Same below 0.5%.'],
  ]);

  // ---- crawl settings: New Crawl, Settings › Crawl and Resume With Changes
  def([
    ['csOwn', 'Applies To', 'Every property starts from the defaults. A property\'s own settings override them for that property only; Own Setting marks each row that differs, and Reset to Defaults drops them.'],
    ['csSitemaps', 'XML Sitemaps', 'Reads the XML Sitemaps that robots.txt declares, and those at the usual places, and crawls the URLs they list. Off, only links are followed, and the sitemap checks do not run.'],
    ['csResources', 'Resources', 'Images, CSS, JavaScript and PDFs are requested in addition to HTML pages, so their status codes, sizes and the checks on them are known. Leaving some out makes the crawl smaller and faster.'],
    ['csOrder', 'Crawl Order', 'Pages First fetches the HTML pages, then the resources they use. By Depth fetches every URL level by level from the start URL.'],
    ['linkpos', 'Follow Links In', 'Links in the menu, the footer or the filters are followed only when their box is checked; otherwise they are recorded, not followed. Body links are always followed.'],
    ['csMax', 'URL Limit', 'The crawl stops after this many URLs, of every content type, those already fetched included. Empty for no limit; Resume goes on from where the limit stopped it.'],
    ['csDepth', 'Crawl Depth Limit', 'Links are followed up to this many clicks from the start URL. Empty for no limit.'],
    ['csMaxFolder', 'Max URLs per Folder', 'At most this many URLs per first folder, such as /products/. 0 for no limit.'],
    ['csMaxLen', 'Max URL Length', 'URLs longer than this many characters are not crawled. 0 for no limit.'],
    ['csMaxQuery', 'Max Query Parameters', 'URLs with more query parameters than this are not crawled: faceted navigation makes endless such URLs. 0 for no limit.'],
    ['csInclude', 'Include', 'Regular expressions, one per line, matched anywhere in the URL. With Include rules, a URL that matches none is left out; the start URL is always crawled.'],
    ['csExclude', 'Exclude', 'Regular expressions, one per line. A URL that matches one is not requested, and its outlinks are not seen. Exclude wins over Include.'],
    ['csParams', 'URL Parameters', 'Crawl requests URLs with query strings (?param=value) as they are found. Ignore drops the query string, so each URL is requested once without it.'],
    ['csNofollow', 'Follow Internal Nofollow', 'Crawls internal links marked rel="nofollow". Off, they are recorded and not followed, as search engines mostly do.'],
    ['csLower', 'Lowercase URLs', 'Treats URLs that differ only in capitals, such as /Page and /page, as one URL.'],
    ['csRewrite', 'URL Rewriting', 'Rules applied to every URL found before it is queued, one per line: a regular expression, =>, and the replacement.'],
    ['csAgent', 'User Agent', 'The name Vekra gives the site with every request. Some sites answer crawlers differently; a custom user agent is kept with the crawl, so Resume keeps it.'],
    ['csChrome', 'Fetch With Chrome', 'URLs are fetched by a Chrome window on this computer, so a bot check or a CAPTCHA appears there for you to solve. Nothing is bypassed. Slower than without Chrome.'],
    ['csChromeApp', 'Google Chrome', 'Used by JavaScript Rendering, Lighthouse and Fetch With Chrome. Vekra finds it where it is installed on this computer.'],
    ['csNode', 'Node.js', 'Lighthouse runs with Node.js on this computer. Without it, the Lighthouse checks do not run.'],
    ['csTest', 'Test a URL', 'Tells whether the crawl would request a URL: Excluded by names the first Exclude pattern that matches it; Matches no Include pattern when Include rules exist and none matches; else Crawled. A pattern that is not a valid regular expression never matches.'],
    ['csRobots', 'robots.txt', 'Respect follows the live robots.txt for the crawl\'s user agent. Use Draft follows the draft saved in robots.txt tester instead, and Ignore crawls what robots.txt disallows, for a site you own. The checks on robots.txt always read the live file.'],
    ['csPerCrawl', 'Chosen for Each Crawl', 'Level, scope, seed URLs, authentication and custom headers are not saved here: New Crawl asks for them each time it starts a crawl.'],
  ]);

  // ---- New Crawl: the checks that will run and the size estimate before the crawl
  def([
    ['chkFree', 'Checks That Will Run', 'The checks that run on this crawl: those that need only the crawl, and those whose setting, connection or file is there. A check in a category turned off is not counted as running.'],
    ['cnSetting', 'Needs a Setting', 'These checks run once a switch of this crawl is on, such as JavaScript Rendering, Lighthouse, Check External Links or AI Review, or once the crawl covers the whole site. Enable turns it on for this crawl.'],
    ['cnConnect', 'Needs a Connection', 'These checks read an outside service. Connect… opens Connections; once the service is connected, they run on the next crawl. Every other check runs without it.'],
    ['cnYours', 'Needs Your Files or Answers', 'These checks read what only you can give: a server log file, or a value set in the check after the crawl. Until then they say Not run, with the reason.'],
    ['wzPages', 'HTML Pages (XML Sitemaps)', 'The HTML pages the XML Sitemaps list, before any Include, Exclude or limit. A dash when the site has no XML Sitemap to count from: the size is then known only while crawling.'],
    ['wzUrls', 'URLs in All', 'The HTML pages with the images, CSS, scripts and documents they use, from the HTML pages read now. Each one is a URL the crawl requests.'],
    ['wzDisk', 'Disk Needed', 'The room the crawl takes on the disk where Vekra keeps its data, against the room free there. Green when it fits, orange when it is tight, red when it does not fit.'],
    ['wzMemory', 'Memory', 'A crawl keeps its URLs on disk, so it needs under 1 GB of memory whatever the size of the site. Rendering in Chrome adds 1 to 2 GB while it runs.'],
    ['szSitemap', 'XML Sitemaps', 'Vekra reads each competitor\'s XML Sitemaps before its crawl. When the URLs they list, plus a fifth, fit in 750 URLs, the site is crawled in full; else a crawl of up to 5,000 URLs is proposed, or a sample of 5 URLs per page group is crawled.'],
  ]);

  // ---- the crawl facts shared by the property list and the Overview
  def([
    ['colProperty', 'Property', 'A site you crawl, by its host. Competitors sit under the property they compete with. Select it to open the property.'],
    ['colPortfolio', 'Portfolio', 'The portfolio the property is placed in; No Portfolio when it is in none. Select it to open the portfolio.'],
    ['colLatest', 'Latest Crawl', 'When the newest crawl of the property started; Now while a crawl runs in the background.'],
    ['colStatus', 'Status', 'How the crawl ended: Complete, stopped, at its URL limit, interrupted, blocked or empty, and whether its checks ran.'],
    ['colType', 'Crawl Type', 'What the crawl fetched: the full site, a sample of each page group, some sections, a list of URLs, or an import of a crawl made by another tool.'],
    ['colUrls', 'URLs', 'Every URL the crawl fetched, of every content type: HTML pages, resources and redirects.'],
    ['colFlags', 'Flags', 'Checks with flags and flags of the newest crawl: one flag is one check on one URL.'],
    ['colCrawls', 'Crawls', 'Crawls of the property stored on this computer.'],
    ['colNext', 'Next Crawl', 'When the property\'s schedule crawls it next; none without a schedule.'],
    ['render', 'JavaScript Rendering', 'Renders HTML pages in Chrome after the crawl and compares them with the raw HTML, so the checks that read the rendered page run. Off, those checks wait for a crawl with rendering.'],
    ['aireview', 'AI Review', 'Checks read by AI on this computer, through Ollama. Their results are shown apart from Must Fix and Review, as unverified, and are not counted in the flags.'],
  ]);

  // ---- Historical Data
  def([
    ['hiCrawls', 'Stored Crawls', 'Crawls of this property stored on this computer. Select it to go to the Crawls card.'],
    ['hiOldest', 'Oldest Crawl', 'The day the earliest stored crawl of this property started.'],
    ['hiGsc', 'Google Search Console Months Archived', 'Months of Google Search Console data kept on this computer. Google deletes its data after 16 months; each archived month keeps its URLs, its queries per URL and its daily totals.'],
    ['hiGa4', 'Google Analytics', 'Months of Google Analytics 4 data kept on this computer. Google keeps event data 2 or 14 months; each archived month keeps its days, its organic landing pages, its channels, sources and countries.'],
    ['hiCwv', 'Core Web Vitals Snapshots', 'Readings of the Chrome UX Report stored on this computer. The report shows the last 28 days only; each snapshot keeps the origin, the most linked URL of each page group and the 10 most linked URLs.'],
    ['hiRobots', 'robots.txt Versions', 'The distinct robots.txt files the crawls of this property read. A new version means the file changed.'],
    ['hiChanges', 'Changes Across Crawls', 'Changes of the status code, title, meta description, H1, canonical and meta robots between two consecutive crawls, on the URLs both crawls hold.'],
    ['hiSitemaps', 'XML Sitemaps', 'What each crawl found in the XML Sitemaps: the files, the URLs listed and the files that failed, so a dropped file or a sudden change in URLs shows.'],
    ['gscMonth', 'Month', 'The calendar month archived from Google Search Console. Select a row to open Google Search Console.'],
    ['gscMonUrls', 'URLs', 'URLs of the site that showed in Google Search in the month.'],
    ['gscMonClicks', 'Clicks', 'Clicks from Google Search in the month. The mark compares with the month before when both months are complete.'],
    ['gscMonImpr', 'Impressions', 'Times the site showed in Google Search in the month. The mark compares with the month before when both months are complete.'],
    ['gscMonQueries', 'Queries', 'Distinct search queries the month kept, URL by URL.'],
    ['gscMonState', 'Status', 'Complete when the whole month is archived; Partial when the month is not over or Google had not given all its days. A partial month shows no change mark and is never compared with.'],
    ['ga4Month', 'Month', 'The calendar month archived from Google Analytics 4.'],
    ['ga4MonSessions', 'Sessions', 'Sessions of the month from every channel. The mark compares with the month before when both months are complete.'],
    ['ga4MonOrganic', 'Organic', 'Sessions of the month from organic search. The mark compares with the month before when both months are complete.'],
    ['ga4MonKey', 'Key Events', 'Key events of the month, as Google Analytics 4 counts them.'],
    ['ga4MonPages', 'Landing Pages', 'Landing pages of organic sessions that the month kept.'],
    ['robFirst', 'First Seen', 'When a crawl first read this version of robots.txt.'],
    ['robLast', 'Last Seen', 'When a crawl last read this version.'],
    ['robCrawls', 'Crawls', 'Crawls of this property that read this version.'],
    ['robStatus', 'Status Code', 'The status code robots.txt answered with; No Response when the server gave none.'],
    ['robLines', 'Lines', 'The lines of the file that are not empty. The mark compares with the version before. Select a row to read the file and the lines added and removed.'],
    ['smCrawl', 'Crawl', 'When the crawl that read the sitemaps started.'],
    ['smFiles', 'Files', 'XML Sitemap files the crawl read. Not Read when it read none; its tooltip gives the reason.'],
    ['smUrls', 'URLs Listed', 'URLs the sitemaps listed. The mark compares with the latest earlier crawl that read its sitemaps.'],
    ['smFailed', 'Failed Files', 'Sitemap files the crawl could not fetch or read. Red when any.'],
    ['chCrawl', 'Crawl', 'The day of the later of the two crawls compared.'],
    ['chUrl', 'URL', 'The URL that changed. Only URLs both crawls hold are compared.'],
    ['chField', 'Field', 'What changed: Status Code, Title, Meta Description, H1, Canonical or Meta Robots.'],
    ['chBefore', 'Before', 'The value in the earlier crawl; Empty when it had none.'],
    ['chAfter', 'After', 'The value in the later crawl; Empty when it has none, marked worse when a value was there before.'],
  ]);
  // ---- Home and the property list
  def([
    ['stProperties', 'Properties', 'The sites you crawl, each with its crawls. Competitors are counted apart.'],
    ['stCompetitors', 'Competitors', 'Crawled sites that compete with one of your properties. Each shows in its property\'s card.'],
    ['stPortfolios', 'Portfolios', 'The portfolios that group your properties. Select it to open Portfolios.'],
    ['stCrawls', 'Crawls', 'Every crawl of every site stored on this computer, competitors included.'],
    ['stSchedules', 'Active Schedules', 'Schedules that are switched on. Select it to open Schedule.'],
    ['stNext', 'Next Crawl', 'The soonest scheduled crawl to come, and its site. Select it to open Schedule.'],
    ['colFlagsPerUrl', 'Flags / URL', 'Flags of the latest crawl divided by its URLs. More than 1.1 times your property\'s rate: your property does better; less than yours divided by 1.1: this competitor does better; in between, about the same.'],
    ['hmComps', 'Competitors', 'The competitors of this property: those crawled, with their latest crawl, and those listed but not crawled yet. The rate beside the title is your property\'s flags per URL.'],
    ['hmLive', 'Crawl in Progress', 'A crawl running in this window: its phase, the URLs done against those found so far, and what it waits for. Open shows its live screen.'],
    ['hmQueue', 'Queue', 'Crawls waiting to start, one after another, as the crawls-at-once setting and the free memory allow. Removing one deletes nothing that was crawled.'],
    ['hmSchRun', 'In Progress (Scheduled)', 'A scheduled crawl running in the background, also with the window closed. Stop ends it safely and keeps what it fetched; the schedule runs again at its next time.'],
    ['hmSchSoon', 'Starts Soon', 'A scheduled crawl due within the hour. Postpone moves this run only: the schedule keeps its rhythm after it.'],
    ['hmChkSetting', 'More With a Setting', 'Checks that run once you choose JavaScript rendering, Lighthouse or external links when you start a crawl.'],
    ['hmChkConn', 'More With a Connection', 'Checks that read a service you connect: Google Search Console, Google Analytics 4, Bing Webmaster Tools and others, each optional.'],
  ]);

  // ---- properties and portfolios
  def([
    ['stNotFinished', 'Crawls Not Finished', 'Properties whose newest crawl was stopped, interrupted, blocked or fetched no URL, and is not running now. Select it to list them; Resume or Re-Crawl finishes each one.'],
    ['orgCount', 'Portfolios', 'Every portfolio on this computer, its sub-portfolios included.'],
    ['orgPlaced', 'In a Portfolio', 'Properties placed in a portfolio or a sub-portfolio. The line under it counts those in none; select it to list them.'],
    ['colOrgName', 'Portfolio', 'The portfolio by its name; a sub-portfolio stands under its parent. Select a row to open the portfolio.'],
    ['colOrgProps', 'Properties', 'Properties of the portfolio and of its sub-portfolios. Select a property to open it.'],
    ['colOrgStatus', 'Latest Crawls', 'How the newest crawl of each of its properties ended, counted by state. Point at a state for its properties.'],
    ['colOrgCrawls', 'Crawls', 'Crawls of its properties stored on this computer.'],
    ['colOrgLatest', 'Latest Crawl', 'When the newest crawl of any of its properties started.'],
    ['colOrgNext', 'Next Crawl', 'The soonest scheduled crawl of its properties, with the property it crawls; disabled schedules are not counted.'],
    ['pfProps', 'Properties', 'Properties of this portfolio, with those of its sub-portfolios.'],
    ['pfLoose', 'Properties', 'Properties that belong to no portfolio yet. Portfolio…, in a property\'s menu, places one.'],
    ['pfSubs', 'Sub-Portfolios', 'Portfolios inside this one, for example the competitors of one of its properties. Their properties count here too.'],
    ['pfCrawls', 'Crawls', 'Crawls of these properties stored on this computer.'],
  ]);

  // ---- the Property screen
  def([
    ['prUrls', 'URLs', 'Every URL the crawl fetched, of every content type: HTML pages, resources and redirects. Select it to list them in All URLs.'],
    ['prMustFix', 'Must Fix Checks', 'Checks of this crawl with at least one Must Fix flag: problems that keep pages out of results or break them. Select it to list them in All Flags.'],
    ['prReview', 'Review Checks', 'Checks of this crawl with flags to review: they may be fine for this site. Select it to list them in All Flags.'],
    ['prNewChecks', 'Checks Newly Flagged', 'Checks with flags now that had none in the crawl compared with. Select it to open Compare Crawls.'],
    ['prResolved', 'Checks Resolved', 'Checks that had flags in the crawl compared with and have none now. Select it to open Compare Crawls.'],
    ['prGscClicks', 'Clicks', 'Clicks from Google Search on the URLs of this crawl, over the period the crawl read from Google Search Console.'],
    ['prGscImpr', 'Impressions', 'How often the URLs of this crawl showed in Google Search, over the same period.'],
    ['prGscFlagged', 'Clicks on Flagged URLs', 'Clicks on URLs that carry at least one flag of this crawl: the traffic its problems touch. Select it to list the flags.'],
    ['prCatChecks', 'Checks', 'Checks of this topic with Must Fix flags, with flags to review, and all that ran on this crawl. Select one to open the topic.'],
    ['prPlanItems', 'Items', 'Items of the property\'s Action Plan.'],
    ['prPlanTodo', 'To Do', 'Items of the Action Plan not marked Done.'],
    ['prPlanDone', 'Done', 'Items of the Action Plan marked Done.'],
    ['prClient', 'For the Client', 'What you hand a client from this crawl: a branded PDF report, the all-flags workbook, a Google Sheet your team works in, the tickets, and a Client Pack with all of them in one ZIP file.'],
    ['btnPropSettings', 'Property Settings', 'The color, portfolio and code of this property, its own crawl settings and its schedules. Crawl Settings opens Settings at Crawl for this property, the rest follows the defaults.'],
    ['btnAudit', 'Run a Full Audit', 'Every step of an audit of this property in one run: the crawl, the connected data, Core Web Vitals, the competitors, the Action Plan, the analysis and the PDF. It is disabled when the crawl was blocked: re-crawl with Chrome or another user agent first.'],
    ['btnRecrawl', 'Re-Crawl', 'A new crawl of this property from the start, with its own crawl settings. The earlier crawls stay in Historical Data.'],
    ['btnResume', 'Resume', 'Goes on with the newest crawl where it stopped, with the same settings. A crawl that stopped at its URL limit goes on once the limit is raised. Other Ways to Crawl offers Resume With Changes and a new crawl.'],
    ['btnRest', 'Crawl the Rest', 'Fetches what this sample left out, in the same crawl. Other Ways to Crawl offers a new crawl from the start.'],
    ['cwvLcp', 'LCP', 'Largest Contentful Paint: how long the biggest element of the page takes to show, for 75% of Chrome visits. Good up to 2.5 s, poor over 4 s.'],
    ['cwvInp', 'INP', 'Interaction to Next Paint: how long the page takes to answer a tap or a click, for 75% of Chrome visits. Good up to 200 ms, poor over 500 ms.'],
    ['cwvCls', 'CLS', 'Cumulative Layout Shift: how much the page moves while it loads, for 75% of Chrome visits. Good up to 0.1, poor over 0.25.'],
    ['cwvDate', 'Reading', 'When the reading was taken: a Core Web Vitals snapshot, or the Lighthouse step of a crawl. Each covers 28 days of Chrome visits.'],
    ['cwvUrls', 'URLs Read', 'URLs the snapshot asked the Chrome UX Report for: the origin, the most linked URLs of each page group and the 10 most linked URLs.'],
  ]);

  // ---- the Dashboard: its blocks (the block library shows the first sentence of each) and the columns of their tables
  def([
    ['dbPages', 'HTML Pages', 'HTML pages answered with status code 200: the pages search engines can index. Opens All URLs.'],
    ['dbFix', 'Must Fix Tickets', 'Open tickets of severity Must Fix: problems that keep pages out of results or break them. Opens Tickets.'],
    ['dbReview', 'Review Tickets', 'Open tickets to review: they may be fine for this site. Opens Tickets.'],
    ['dbErrors', '4xx and 5xx', 'URLs that answered with a client error (4xx) or a server error (5xx), and those without a response.'],
    ['dbAi', 'AI Assistants', 'The AI assistants served full HTML pages on every URL the AI bot test sampled.'],
    ['dbComplete', 'Crawl Completion', 'How much of the URLs found the crawl fetched.'],
    ['dbTopTickets', 'Top Tickets', 'The open tickets to work on first, Must Fix before Review, the most URLs first.'],
    ['dbGroups', 'Page Groups', 'The page groups with the most HTML pages, coloured by their open tickets.'],
    ['dbChecks', 'All Checks on This Crawl', 'Every check of the crawl with its flags and the URLs it checked, most flags first.'],
    ['dbChanges', 'Changes vs. Previous Crawl', 'What changed on each URL against the previous crawl of this property.'],
    ['dbRendering', 'Rendering', 'How each HTML page shows its content, and what only JavaScript adds.'],
    ['dbStatus', 'Status Codes', 'Every URL of the crawl by the class of its status code.'],
    ['dbIndex', 'Indexability', 'HTML pages that may be indexed, that say noindex, and that name another URL as canonical.'],
    ['dbLedger', 'URL Accounting', 'What became of every URL the crawl found: fetched, queued, skipped or failed.'],
    ['dbLargest', 'Largest HTML Pages', 'The 50 largest HTML pages by size in bytes.'],
    ['dbTopLinked', 'Most Linked HTML Pages', 'The 50 HTML pages with the most internal links to them.'],
    ['dbTitleLen', 'Title Length', 'HTML pages by the length of their title in characters.'],
    ['dbDescLen', 'Meta Description Length', 'HTML pages by the length of their meta description in characters.'],
    ['dbH1', 'H1 Length', 'HTML pages by the length of their H1 heading.'],
    ['dbSocial', 'Social Previews', 'The Open Graph and X card tags that make the preview of a shared page.'],
    ['dbAiMatrix', 'What Each AI Assistant Is Served', 'For each AI assistant, the sampled pages it is served in full.'],
    ['dbBots', 'Requests by Verified Bots', 'The requests of verified bots in the server log, and how often the server blocked them.'],
    ['dbAiView', 'AI Visibility', 'What AI assistants send, cite and request, from Google Analytics, Microsoft Clarity and Bing, beside the crawl\'s AI readiness.'],
    ['dbCwv', 'Core Web Vitals of Real Visitors', 'LCP, INP and CLS of real Chrome users on phones, with their trend.'],
    ['dbCwvGroups', 'Core Web Vitals by Page Group', 'LCP, INP and CLS of the most linked HTML pages of each page group.'],
    ['dbGsc', 'Clicks per Day', 'Clicks and impressions per day from Google Search Console, kept past Google\'s 16 months.'],
    ['dbGscQueries', 'Top Searches', 'The searches that bring the most clicks, from Google Search Console.'],
    ['dbGa4', 'Visits', 'Sessions per day, organic visits and key events from Google Analytics 4.'],
    ['dbGroupsTraffic', 'Page Groups: Search and Visits', 'Clicks, impressions, organic sessions and key events of each page group, beside its Must Fix and Review checks.'],
    ['dbTracked', 'Tracked Searches', 'Up to 25 searches you choose, with their position, clicks and impressions every day.'],
    ['dbDiscover', 'Google Discover', 'Clicks and impressions from Google Discover, the feed of the Google app and of Chrome on phones.'],
    ['dbAlgo', 'Google Updates and Your Clicks', 'Google\'s ranking updates and incidents of the last two years, with your clicks before and after each.'],
    ['dbClarity', 'Visitor Friction', 'Where real visitors struggle: dead clicks, rage clicks, quick backs, scrolling and script errors on each page.'],
    ['dbClarityAi', 'Pages Cited in AI Answers', 'The pages AI assistants cite in their answers, and the URLs AI bots request, from Microsoft Clarity.'],
    ['dbVisibility', 'Search Visibility', 'The property and its competitors on Google: searches ranked, top 10, estimated visits.'],
    ['dbSerp', 'Google Positions and AI Overviews', 'The real position of each tracked search, and whether its AI Overview cites you.'],
    ['dbGaps', 'Keyword Gaps', 'Searches your competitors rank for and you do not.'],
    ['dbLinks', 'Backlinks', 'Referring domains and backlinks, yours and your competitors\'.'],
    ['dbAio', 'AI Overviews', 'How often Google shows an AI Overview for your searches, and cites you.'],
    ['dbTickets', 'Tickets', 'The tickets of the crawl as a board: Must Fix, Review and those a later crawl resolved.'],
    ['dbConn', 'Connections', 'The outside services this property reads, and whether each is connected.'],
    ['dbReports', 'Reports and Views', 'Every tab in the locked share link and every table to Jira, Sheets and other tools.'],
    ['dbBudget', 'What This Property Uses', 'The requests this property makes of Google with your own key and account.'],
    ['dbProgram', 'Program', 'The Action Plan as a program: each item\'s owner, its status, and whether the latest crawl still flags it.'],
    ['dbcId', 'ID', 'The check\'s identifier; its page in the check library tells what it reads and how to fix it.'],
    ['dbcTitle', 'Check', 'What the check looks for. Select a row to list its flags in All Flags.'],
    ['dbcFlags', 'Flags', 'URLs the check flagged on this crawl: red for a Must Fix check, orange for Review, green at none.'],
    ['dbcJudged', 'URLs Checked', 'URLs the check could read on this crawl.'],
    ['dbcShare', 'Share Flagged', 'Flagged URLs against the URLs the check read.'],
    ['dbcNot', 'URLs Not Checkable', 'URLs the check applies to but could not read on this crawl, for example without a response.'],
    ['dbUrl', 'URL', 'The URL on this crawl. Select it to open it in All URLs.'],
    ['dbSize', 'Size (Bytes)', 'The size of the HTML the server sent, before compression is undone.'],
    ['dbWhatChanged', 'What Changed', 'The fields of the URL that differ from the previous crawl: status, redirect target, title, canonical, noindex, H1 or HTML size.'],
    ['dbclVisits', 'Visits', 'Sessions Microsoft Clarity recorded on the URL in its period.'],
    ['dbclFriction', 'Friction', 'Dead clicks, rage clicks, quick backs and script errors per 100 sessions: red from 20, orange from 10.'],
    ['dbclScroll', 'Scroll Depth', 'How far down the page visitors scrolled on average.'],
    ['dbclCited', 'Citations', 'How often AI assistants cited the page in their answers, from Microsoft Clarity.'],
    ['dbAlgoName', 'Update or Incident', 'The entry of Google\'s Search Status Dashboard. Select it to read it in your browser.'],
    ['dbAlgoKind', 'Kind', 'A ranking update, or an incident on Google\'s side such as crawling, indexing or serving.'],
    ['dbAlgoBegan', 'Began', 'The day Google began to roll it out, or the incident began.'],
    ['dbAlgoEnded', 'Ended', 'The day it ended; Rolling Out while it goes on.'],
    ['dbAlgoBefore', 'Clicks Before', 'Your clicks in the 28 days before it began, from the Google Search Console archive; Not Kept when fewer than 21 of those days are kept.'],
    ['dbAlgoAfter', 'Clicks After', 'Your clicks in the 28 days after it ended; Too Recent until enough of them are kept.'],
    ['dbAlgoChange', 'Change', 'Clicks after against clicks before. A date to look at, not proof of its cause.'],
    ['dbPgItem', 'Item', 'An item of the Action Plan. Select a row to open its check, or the plan.'],
    ['dbPgOwner', 'Owner', 'Who the item is given to in the Action Plan.'],
    ['dbPgStatus', 'Status', 'To Do, In Progress or Done, as set in the Action Plan.'],
    ['dbPgFlags', 'Flags on the Latest Crawl', 'Flags of the item\'s check on the open crawl: green at 0, red for an item marked Done that the crawl still flags.'],
    ['dbcPageGroup', 'Page Group', 'The page group of the URL the snapshot read: its most linked URLs stand for it.'],
    ['dbqSearch', 'Search', 'A search that brought clicks in the month shown, from Google Search Console.'],
    ['dbqClicks', 'Clicks', 'Clicks from this search in that month.'],
    ['dbqImpr', 'Impressions', 'How often the site showed for this search in that month.'],
    ['dbqPos', 'Position', 'The average position for this search: green in the top 3, orange up to 10, red past the first page.'],
    ['dbkPos', 'Position (7 Days)', 'The average position of the last 7 days, weighted by impressions; Not Shown without an impression.'],
    ['dbkChange', 'Change', 'The position of the 7 days before against the last 7: a rise is green.'],
    ['dbkTrend', 'Position (90 Days)', 'The position of each day of the last 90; higher on the chart is better.'],
    ['dbmDomain', 'Domain', 'This site and each competitor of the market study.'],
    ['dbmRanked', 'Searches Ranked', 'Searches the domain ranks for in the top 100 of the market, from DataForSEO.'],
    ['dbmTop10', 'Top 10', 'Searches the domain ranks for in the top 10.'],
    ['dbmEtv', 'Estimated Visits per Month', 'Visits from Google the domain\'s positions would bring each month, estimated by DataForSEO.'],
    ['dbmRd', 'Referring Domains', 'Main domains that link to the domain.'],
    ['dbmPos', 'Position', 'Where the site stands for the search on Google\'s mobile results, top 20.'],
    ['dbmBest', 'Best Competitor', 'The competitor with the best position for the search, and that position.'],
    ['dbmAio', 'AI Overview', 'Whether Google shows an AI Overview for the search, and whether it cites the site.'],
    ['dbmVol', 'Volume', 'Searches a month in the market, from DataForSEO.'],
    ['dbmGapComp', 'Competitors', 'Competitors in the top 20 for the search, where this site is nowhere.'],
    ['dbmBl', 'Backlinks', 'Live links to the domain from other sites.'],
  ]);

  // ---- Search Console and Analytics
  def([
    ['gdClicks', 'Clicks', 'Clicks from Google Search in the period, kept month by month on this computer. The mark compares with the period before.'],
    ['gdImpressions', 'Impressions', 'How often the site showed in Google Search in the period.'],
    ['gdCtr', 'CTR', 'Clicks divided by impressions over the period.'],
    ['gdPosition', 'Position', 'The average position in Google Search, weighted by impressions. A lower position is better, so a fall is green.'],
    ['gdSessions', 'Sessions', 'Visits of the site in the period, from Google Analytics 4.'],
    ['gdOrganic', 'Organic Sessions', 'Visits that came from a search engine result, not an ad.'],
    ['gdEngRate', 'Engagement Rate', 'Engaged sessions divided by sessions: a visit that lasts 10 seconds, sees two pages or has a key event.'],
    ['gdKeyEvents', 'Key Events', 'The events marked as key in Google Analytics 4, such as a purchase or a sign-up.'],
    ['gdgGroup', 'Page Group', 'The page group the open crawl gave each URL. Not Crawled: the crawl has no such URL; No Group: the crawl has it without a group.'],
    ['gdgUrls', 'Pages', 'URLs of the group with data in the period.'],
    ['gdgClicks', 'Clicks', 'Clicks on the group\'s URLs, with the group\'s share of all clicks.'],
    ['gdgImpr', 'Impressions', 'Impressions of the group\'s URLs, with its share of all impressions.'],
    ['gdgCtr', 'CTR', 'Clicks divided by impressions for the group.'],
    ['gdgSessions', 'Organic Sessions', 'Organic sessions that landed on the group\'s URLs, with its share of all of them.'],
    ['gdgKeyEv', 'Key Events', 'Key events of the sessions that landed on the group\'s URLs, with its share of all of them.'],
  ]);

  // ---- AI Visibility
  def([
    ['aiSessions', 'AI-Referred Sessions', 'Visits that came from an AI assistant, such as ChatGPT, Perplexity, Gemini or Copilot, over the crawl\'s period, from Google Analytics 4.'],
    ['aiCited', 'Citations in AI Answers', 'How often AI assistants cited pages of the site in their answers, from Microsoft Clarity\'s AI Visibility.'],
    ['aiBots', 'AI Bot Requests', 'Requests of AI bots to the site\'s URLs, from Microsoft Clarity\'s AI Visibility.'],
    ['aiBing', 'Bing AI Citations', 'Citations of the site\'s pages in Copilot and Bing answers, from the AI Performance export of Bing Webmaster Tools.'],
    ['aiBingImpr', 'Bing AI Impressions', 'How often the site\'s pages showed in Copilot and Bing AI answers, from the same export.'],
    ['aiReady', 'HTML Pages Ready for AI Search', 'HTML pages that answer 200, are indexable, are open to every AI crawler in robots.txt, allow snippets and show their content without JavaScript.'],
    ['aiUrl', 'URL', 'A URL of the site that an AI source named. Select a row to open it in All URLs, on its Search and Visits tab.'],
    ['aiReadiness', 'AI Readiness', 'What keeps the URL out of AI answers: its status, noindex, a robots.txt block of an AI crawler, restricted snippets or content that needs JavaScript. Ready when nothing does.'],
    ['aiFlags', 'AI Search Flags', 'Flags of the URL from the checks of the AI Search category.'],
    ['aiPagesTable', 'URLs Named by AI Sources', 'Every URL with an AI-referred session, a citation, an AI bot request or a Bing AI citation in the crawl\'s period.'],
    ['aiReadinessTable', 'AI Readiness of This Crawl', 'Each signal AI search reads, with the HTML pages of the crawl that pass and fail it.'],
    ['aiSignal', 'Signal', 'One thing AI search reads on a page before it can use it.'],
    ['aiSigRobots', 'Open in robots.txt', 'The crawler may fetch the page: no rule of robots.txt blocks it for this crawler.'],
    ['aiSigSnippet', 'Snippets Allowed', 'The page carries no nosnippet and no max-snippet of 0, so an answer may quote it.'],
    ['aiSigJs', 'Content in the HTML, Without JavaScript', 'The page shows its content in the HTML the server sends. Most AI crawlers run no JavaScript.'],
    ['aiSigIdx', 'Indexable', 'The page answers 200 and may be indexed: no noindex and no canonical to another URL.'],
    ['aiSigOk', 'HTML Pages Ready', 'HTML pages of the crawl that pass the signal.'],
    ['aiSigBad', 'HTML Pages Not Ready', 'HTML pages of the crawl that fail the signal. Select the number to list them where a filter exists.'],
    ['aiSigShare', 'Share Ready', 'HTML pages that pass the signal, against all HTML pages of the crawl.'],
  ]);

  // ---- the floating tooltip
  var tip = null, anchor = null, timer = null, pinned = false, suppressed = null;
  function zoom() {
    var z = parseFloat((document.body && (document.body.style.zoom || getComputedStyle(document.body).zoom)) || '1');
    return z > 0 ? z : 1;
  }
  function make() {
    if (tip) return tip;
    tip = document.createElement('div');
    tip.id = 'kinfo';
    tip.setAttribute('role', 'tooltip');
    tip.hidden = true;
    tip.addEventListener('pointerenter', function () { clearTimeout(timer); });
    tip.addEventListener('pointerleave', function () { if (!pinned) hide(true); });
    document.body.appendChild(tip);
    return tip;
  }
  function esc(v) { return K.esc(v); }
  function show(btn) {
    var e = get(btn.getAttribute('data-info'));
    if (!e) return;
    make();
    clearTimeout(timer);
    if (anchor && anchor !== btn) anchor.setAttribute('aria-expanded', 'false');
    anchor = btn;
    // The title is a label of its own ("Left": what remains, never the side), marked for its context.
    tip.innerHTML = '<b data-i18n="info">' + esc(e.title) + '</b><p>' + esc(e.text) + '</p>';
    tip.hidden = false;
    place(btn);
    btn.setAttribute('aria-expanded', 'true');
  }
  function place(btn) {
    var z = zoom(), r = btn.getBoundingClientRect();
    var W = window.innerWidth / z, H = window.innerHeight / z;
    var w = tip.offsetWidth, h = tip.offsetHeight;
    var left = r.left / z - 12, top = r.bottom / z + 8;
    if (left + w > W - 12) left = W - w - 12;
    if (top + h > H - 12) top = r.top / z - h - 8;
    tip.style.left = Math.max(12, left) + 'px';
    tip.style.top = Math.max(12, top) + 'px';
  }
  function hide(delayed) {
    clearTimeout(timer);
    var go = function () {
      if (tip) tip.hidden = true;
      if (anchor) anchor.setAttribute('aria-expanded', 'false');
      anchor = null;
    };
    if (delayed) timer = setTimeout(go, 150); else go();
  }
  function shown() { return !!(tip && !tip.hidden && anchor); }
  function near(el) { return el && el.closest ? el.closest('.kinfo') : null; }

  function wire() {
    document.addEventListener('pointerover', function (ev) {
      var b = near(ev.target);
      if (b !== suppressed) suppressed = null;
      if (b && b !== suppressed) { show(b); return; }
      if (shown() && !pinned && !(tip && tip.contains(ev.target))) hide(true);
    });
    // The keyboard shows the explanation of the button it reaches, and takes it away as it moves on,
    // so it never lies over the next control.
    document.addEventListener('focusin', function (ev) {
      var b = near(ev.target);
      if (b && b !== suppressed) { show(b); return; }
      if (!b && shown() && !pinned && !(tip && tip.contains(ev.target))) hide(false);
    });
    document.addEventListener('click', function (ev) {
      var b = near(ev.target);
      if (b) {
        ev.preventDefault(); ev.stopImmediatePropagation();
        if (b === anchor && pinned) { pinned = false; hide(false); return; }
        show(b); pinned = true;
        return;
      }
      if (shown() && !(tip && tip.contains(ev.target))) { pinned = false; hide(false); }
      var seg = ev.target.closest && ev.target.closest('[data-urlform]');
      if (seg) {
        ev.preventDefault(); ev.stopImmediatePropagation();
        var v = seg.getAttribute('data-urlform');
        try { window.localStorage.setItem('vekra-urlform', v); } catch (e) { /* the redraw still follows */ }
        var all = document.querySelectorAll('.kurlseg [data-urlform]');
        for (var i = 0; i < all.length; i++) {
          var on = all[i].getAttribute('data-urlform') === v;
          all[i].classList.toggle('on', on);
          all[i].setAttribute('aria-pressed', String(on));
        }
        drawAll();
        if (App && App.live && typeof drawFeedRows === 'function') drawFeedRows();
        return;
      }
      var out = ev.target.closest && ev.target.closest('[data-ourl]');
      if (out) {
        ev.preventDefault(); ev.stopImmediatePropagation();
        var url = out.getAttribute('data-ourl');
        // Only web addresses leave for the browser; crawled text may name anything.
        if (/^https?:\/\//i.test(String(url || '').trim()) && engine && engine.openUrl) {
          engine.openUrl(String(url).trim()).catch(function () { /* ignored */ });
        }
      }
    }, true);
    document.addEventListener('keydown', function (ev) {
      if (ev.key !== 'Escape' || !shown()) return;
      ev.preventDefault(); ev.stopImmediatePropagation();
      pinned = false; suppressed = anchor; hide(false);
    }, true);
    document.addEventListener('scroll', function () { if (shown()) { pinned = false; hide(false); } }, true);
    // A dialog opening over the explanation's button hides the explanation: nothing behind a dialog shows over it.
    document.addEventListener('kmodal', function (ev) {
      var top = ev.detail && ev.detail.top;
      if (shown() && top && !top.contains(anchor)) { pinned = false; hide(false); }
    });
  }
  if (typeof document !== 'undefined' && document.addEventListener) wire();

  var api = { add: add, get: get, set: set, keys: function () { return Object.keys(T); } };
  for (var k in T) api[k] = T[k];
  return api;
})();
K.provide('VekraInfo', VekraInfo);
