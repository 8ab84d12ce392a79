'use strict';
// Texts the screens build around a value at run time (toasts, confirmations,
// dialog titles, the live crawl's status line, first-run notes), as the code
// writes them, read in every language that ships: none left in English, each
// number in the language's form, a host with its port as it is.
const { test } = require('node:test');
const assert = require('assert');
const fs = require('fs');
const path = require('path');
const { load, UI } = require('./load');

const I18N = fs.readFileSync(path.join(UI, 'i18n.js'), 'utf8');
const FOREIGN = /var SHIPPED = \[([^\]]*)\]/.exec(I18N)[1].split(',').map((c) => c.trim().replace(/'/g, '')).filter((c) => c && c !== 'en');
const read = (f) => JSON.parse(fs.readFileSync(path.join(UI, 'lang', f), 'utf8'));
const LOCALES = { pt: 'pt-BR', zh: 'zh-CN' };

// [the text as the screen composes it, an English piece that must be gone from the translation]
const COMPOSED = [
  ['3 crawls in the Trash.', 'in the Trash'],
  ['1 crawl in the Trash.', 'in the Trash'],
  ['2 crawls in the Trash. Not deleted: Oct 27, 2026: disk full', 'Not deleted'],
  ['Schedule saved: Every day at 3:00 AM. Next: Oct 28, 2026, 3:00 AM', 'Schedule saved'],
  ['Scheduled: Every Monday at 3:00 AM', 'Every Monday'],
  ['example.com is out of Clients › Acme. Its crawls stay.', 'is out of'],
  ['Every check runs with its own level for example.com.', 'own level'],
  ['ON-036 is off for example.com. Every crawl of example.com uses it. Recheck applies it to this crawl.', 'uses it'],
  ['ON-036 runs as Must Fix for example.com. Every crawl of example.com uses it.', 'Must Fix'],
  ['3 competitors added to example.com.', 'added to'],
  ['2 competitor crawls queued: In Progress shows them.', 'shows them'],
  ['A crawl of example.com was still running on the previous version of Vekra and was stopped. Resume continues it from where it stopped.', 'still running'],
  ['3 properties are deleted. Their crawls are in the Trash.', 'properties'],
  ['3 competitors are deleted. Their crawls are in the Trash.', 'are deleted'],
  ['Delete 3 Properties', 'Properties'],
  ['Request 120 URLs from Semrush? 40 Semrush API units per URL.', 'API units'],
  ['Request 1,200 URLs from Moz? One Moz row per URL.', 'row per URL'],
  ['1,234 Checks That Run From the Crawl Alone', 'That Run'],
  ['1,234 Checks That Need a Connection', 'That Need'],
  ["Remove this Google account? Vekra's access is removed at Google; properties that used this account read nothing from it until you choose another.", 'this Google account'],
  ['127.0.0.1:41069 blocked VekraBot (status code 429). Next request in 5 s. The crawl stops after 10 blocked requests in a row and says why.', 'blocked'],
  ['1,200 / 3,400 URLs fetched (35%) · 3.1 URL/s now · Limit 5 URL/s · Elapsed 0:01:12 · 127.0.0.1:41069 blocked VekraBot (status code 429), 3 times in a row. Next request in 5 s.', 'URL/s now'],
  ['Waiting: 127.0.0.1:41069 returned status code 429; next request in 5 s', 'returned'],
  ['No response from 127.0.0.1:41069 (timeout or network error), 4 requests in a row.', 'No response'],
  ['800 ms or less 3 · Over 800 ms 2 · Over 1,800 ms 1', 'Over'],
  ['Median', 'Median'],
  ['1,234 ms at the top', 'at the top'],
  ['5 HTML pages per page group are also rendered in Chrome.', 'per page group'],
  ['Query strings (?param=value).', 'Query strings'],
  ['Under 30 characters', 'characters'],
  ['Over 60 characters', 'characters'],
  ['About Left', 'Left'],
  ['Open to GPTBot in robots.txt', 'Open to'],
  ['Requires data this crawl does not hold', 'Requires'],
  ['Missing Canonical on 1,230 /blog/*', 'Missing Canonical'],
  // A real crawl's screens: the end of the live crawl, the property's counts and channels, a check's
  // "no flags" and "not applicable" texts built around the engine's reason, robots.txt's notes.
  ['Crawl finished: 1,240 URLs in 00:01:07.', 'Crawl finished'],
  ['Crawl stopped at 1 URL after 00:00:03.', 'Crawl stopped'],
  ['checks · 1,113 flags', 'flags'],
  ['Default Channels (Microsoft Teams, Slack)', 'Default Channels'],
  ['robots.txt Version', 'Version'],
  ['5 clicks from the start URL: Indexable URL Is at Crawl Depth 4 or More flags it', 'clicks from the start URL'],
  ['External link answers a Client Error', 'Client Error'],
  ["Passed on all 6 URLs checked. Not run on 6 URLs. Read from: the crawl's page sizes (every page); Core Web Vitals not checked on any page: they need Lighthouse.", 'Read from'],
  ['Passed on all 1,200 URLs checked. Read from: raw HTML + headers.', 'raw HTML'],
  ['Responses.', 'Responses'],
  ['Read from: word counts of the indexable pages (median 1,213).', 'word counts'],
  ['The live file http://127.0.0.1:41069/robots.txt, against the URLs of this crawl.', 'live file'],
  ['Allows the whole site for every crawler, except what a longer Disallow in this group blocks.', 'whole site'],
  // Tooltips and accessible names: the back button's, around a section's name; a check row's, sentence by sentence.
  ['Back to the check in Accessibility (⌘[)', 'Accessibility'],
  ['Back to the check in Internal & External Links (⌘[)', 'the check'],
  ['Back to Overview (⌘[)', 'Overview'],
  ['1 / 8 URLs checked are flagged (13%). 0 / 1 indexable: status 2xx, no noindex, canonical to itself or none.', 'indexable'],
  ['6 / 6 URLs checked are flagged (100%), 1,200 Google Search Console clicks. 6 / 6 indexable: status 2xx, no noindex, canonical to itself or none. New: not flagged in the previous crawl.', 'flagged'],
  ['3 URLs flagged, 1 Google Search Console click. 2 / 3 indexable: status 2xx, no noindex, canonical to itself or none.', 'click'],
  ['Google Search Console keeps its data for a limited time; Vekra keeps each month on this computer. Connect Google Search Console for this property in Settings, Connections, then archive.', 'limited time'],
];

function tableOf(code) { return { ...read(code + '.json'), ...read('checks-' + code + '.json') }; }
function inLanguage(code) {
  const ctx = load(['kit.js', 'platform.js', 'i18n.js'], { storage: { 'vekra-lang': code } });
  ctx.VekraLang._build(tableOf(code));
  return ctx.VekraLang;
}

test('the texts built around a value read in each language, their numbers in its form and a host with its port as it is', () => {
  const left = [];
  for (const code of FOREIGN) {
    const L = inLanguage(code), table = tableOf(code);
    const nf = (v, dec) => new Intl.NumberFormat(LOCALES[code] || code, { minimumFractionDigits: dec, maximumFractionDigits: dec }).format(v);
    for (const [text, gone] of COMPOSED) {
      const got = L.tr(text);
      // A word the language writes as English does ("Median" in German) is its own translation.
      if (got === null && table[text] === text) continue;
      if (!got || got === text) { left.push(`${code}: still English: ${text}`); continue; }
      if (new RegExp('(?<!\\p{L})' + gone + '(?!\\p{L})', 'u').test(got) && table[gone] !== gone) left.push(`${code}: "${gone}" left in: ${got}`);
      // Numbers of four digits and decimals in the language's form (1.800, 1 800, 3,1); small whole numbers read alike.
      for (const m of text.matchAll(/(?<![\d.:])(\d{1,3}(?:,\d{3})+|\d+\.\d+)(?![\d.:])/g)) {
        if (/^\d+\.\d+\.\d+/.test(text.slice(m.index))) continue;
        const v = Number(m[1].replace(/,/g, '')), dec = (m[1].split('.')[1] || '').length;
        if (!got.includes(nf(v, dec))) left.push(`${code}: ${m[1]} not written ${nf(v, dec)}: ${got}`);
      }
      if (text.includes('127.0.0.1:41069') && !got.includes('127.0.0.1:41069')) left.push(`${code}: the host's port changed: ${got}`);
    }
  }
  assert.deepStrictEqual(left, []);
});

test('a pattern: a port stays as written, copied numbers follow the language, a name that is a text reads in the language, other names as they came', () => {
  const L = inLanguage('de');
  L._build({
    '{host}:{n} · Complete': '{host}:{n} · Vollständig',
    'Waiting: {host} answered': 'Warten: {host} antwortete',
    'Over 1,800 ms {name}': 'Über 1,800 ms {name}',
    'Remove {name}?': '{name} entfernen?',
    'this Google account': 'dieses Google-Konto',
    'Schedule saved: {name}': 'Zeitplan gespeichert: {name}',
    'Every day at {date}': 'Jeden Tag um {date}',
    'Left': 'Links', 'Left@info': 'Übrig', 'About {name}': 'Info: {name}',
    'Saved.': 'Gespeichert.', 'Next request in {n} s.': 'Nächste Anfrage in {n} s.', 'Clients': 'Kunden',
    'Back to {label} (⌘[)': 'Zurück zu „{label}“ (⌘[)', 'Accessibility': 'Barrierefreiheit',
  });
  const cases = [
    ['127.0.0.1:41069 · Complete', '127.0.0.1:41069 · Vollständig'],
    ['Waiting: 127.0.0.1:8080 answered', 'Warten: 127.0.0.1:8080 antwortete'],
    ['Over 1,800 ms now', 'Über 1.800 ms now'],
    // At the head of the sentence the name's translation takes a capital.
    ['Remove this Google account?', 'Dieses Google-Konto entfernen?'],
    ['Remove shop.example.com?', 'shop.example.com entfernen?'],
    // A name of one or two words is the user's, even where the table has the word.
    ['Remove Clients?', 'Clients entfernen?'],
    ['Schedule saved: Every day at 4:00', 'Zeitplan gespeichert: Jeden Tag um 4:00'],
    ['About Left', 'Info: Übrig'],
    // A {label} reads in the language however many words it has; one that is no text of the table as it came.
    ['Back to Accessibility (⌘[)', 'Zurück zu „Barrierefreiheit“ (Ctrl+[)'],
    ['Back to Nowhere (⌘[)', 'Zurück zu „Nowhere“ (Ctrl+[)'],
    // Sentences each of the table, joined; one without a translation leaves the whole as it is.
    ['Saved. Next request in 1,500 s.', 'Gespeichert. Nächste Anfrage in 1.500 s.'],
    ['Saved. Nothing else.', null],
  ];
  assert.deepStrictEqual(cases.map(([t]) => L.tr(t)), cases.map(([, v]) => v));
});

test('sentences joined in a language that ends them with a full-width mark take no space between them', () => {
  const L = inLanguage('ja');
  L._build({ 'Saved.': '保存しました。', 'Next request in {n} s.': '次のリクエストまで{n}秒。' });
  assert.strictEqual(L.tr('Saved. Next request in 5 s.'), '保存しました。次のリクエストまで5秒。');
});

// [text as shown, its translation once the names are kept; null: left as it is]
test('a name the user gave is never translated, whole or inside a sentence, even where it reads as a text of the table; other texts still are', () => {
  const L = inLanguage('de');
  L._build({
    'Crawl Map': 'Crawl-Karte', 'Site Audit': 'Website-Audit', 'Remove {name}?': '{name} entfernen?', '{n} crawls are out of {name}.': '{n} Crawls sind nicht mehr in {name}.',
    'About {name}': 'Info: {name}', 'Left@info': 'Übrig',
  });
  // Before the names are known, a name of two words that is an entry reads as that entry.
  assert.strictEqual(L.tr('Crawl Map'), 'Crawl-Karte');
  L.keep(['Crawl Map', ' Site  Audit ']);
  const cases = [
    ['Crawl Map', null],
    ['Site Audit', null],
    ['Remove Crawl Map?', 'Crawl Map entfernen?'],
    ['3 crawls are out of Site Audit.', '3 Crawls sind nicht mehr in Site Audit.'],
    // What is no name of the user's reads in the language as before.
    ['About Left', 'Info: Übrig'],
  ];
  assert.deepStrictEqual(cases.map(([t]) => L.tr(t)), cases.map(([, v]) => v));
  // Each call names them all: a name dropped is a text again.
  L.keep(['Site Audit']);
  assert.deepStrictEqual([L.tr('Crawl Map'), L.tr('Remove Crawl Map?'), L.tr('Site Audit')], ['Crawl-Karte', 'Crawl-Karte entfernen?', null]);
});

test('a check title shown without its closing parenthesis reads as the title\'s translation, and a phrase of the table set as a sentence reads as one', () => {
  const de = inLanguage('de');
  de._build({ 'External link answers a Client Error (404 or 410)': 'Externer Link antwortet mit einem Client-Fehler (404 oder 410)', 'Voice assistant readiness (speakable answers)': 'Bereitschaft für Sprachassistenten',
    'Crawl Map (beta)': 'Crawl-Karte (Beta)', 'Crawl Map': 'Karte', 'responses': 'Antworten', 'word counts of the indexable pages (median {n})': 'Wortzahlen der indexierbaren Seiten (Median {n})' });
  const ja = inLanguage('ja');
  ja._build({ 'Text without sufficient color contrast (WCAG AA)': '十分な色のコントラストがないテキスト（WCAG AA）', 'responses': 'レスポンス' });
  const cases = [
    [de, 'External link answers a Client Error', 'Externer Link antwortet mit einem Client-Fehler'],
    // A translation without a closing parenthesis is the whole title's.
    [de, 'Voice assistant readiness', 'Bereitschaft für Sprachassistenten'],
    // A short title that is an entry of its own keeps its own.
    [de, 'Crawl Map', 'Karte'],
    [ja, 'Text without sufficient color contrast', '十分な色のコントラストがないテキスト'],
    [de, 'Responses.', 'Antworten.'],
    [de, 'Word counts of the indexable pages (median 1,200).', 'Wortzahlen der indexierbaren Seiten (Median 1.200).'],
    [ja, 'Responses.', 'レスポンス。'],
    [de, 'Nothing of the table.', null],
  ];
  assert.deepStrictEqual(cases.map(([L, t]) => L.tr(t)), cases.map(([, , v]) => v));
});

// The engine's reasons a check shows ("Read from: …", "Not Run: …"), inside the sentences the screens
// build around them, with the tables as they ship: a reason with a count reads with the count in the
// language's form, and one that keeps its note in parentheses reads whole.
test('the engine\'s reading sources and not-run reasons read in the language inside the screens\' sentences', () => {
  const de = inLanguage('de'), ja = inLanguage('ja');
  const cases = [
    [de, 'Passed on all 1,200 URLs checked. Read from: robots.txt status.', 'Auf allen 1.200 geprüften URLs bestanden. Gelesen aus: robots.txt-Status.'],
    [de, 'Read from: Search Console URL Inspection of 1,500 pages.', 'Gelesen aus: URL-Prüfung der Search Console für 1.500 Seiten.'],
    [de, 'Not Run: raw HTML + headers (this crawl kept no response headers)', 'Nicht ausgeführt: rohes HTML + Header (dieser Crawl hat keine Antwort-Header gespeichert)'],
    [de, 'Passed on all 3 URLs checked. Not run on 1 URL. Read from: links + raw HTML + sitemaps.', 'Auf allen 3 geprüften URLs bestanden. Auf 1 URL nicht ausgeführt. Gelesen aus: Links + rohes HTML + Sitemaps.'],
    [de, 'Read from: Search Console clicks by device, pages with 1,000 or more clicks on the other device.', 'Gelesen aus: Search-Console-Klicks nach Gerät, Seiten mit 1.000 oder mehr Klicks auf dem anderen Gerät.'],
    // The reason of a check that does not apply, shown as the text of its screen.
    [de, 'Not applicable: no LocalBusiness markup gives geo coordinates.', 'Nicht anwendbar: kein LocalBusiness-Markup gibt Geokoordinaten an.'],
    [ja, 'Read from: sitemaps + crawl ledger.', '読み込み元: サイトマップ + クロール台帳。'],
    [de, 'Not Run: Lighthouse on 1,300 sampled pages (1,001 could not be audited)', 'Nicht ausgeführt: Lighthouse auf 1.300 Stichprobenseiten (1.001 konnten nicht geprüft werden)'],
    [ja, 'Not run on 2 URLs: raw HTML (page 2 onwards of a paginated series left out)', '2件のURLでは未実行: 生のHTML（ページ分割されたシリーズの2ページ目以降は除外）'],
    [ja, 'Read from: 6 AI answers to 5 prompts.', '読み込み元: 5件のプロンプトへの6件のAI回答。'],
    [ja, 'Passed on all 1,200 URLs checked. Read from: robots.txt status.', 'チェックした1,200件のURLすべてで合格。読み込み元: robots.txtのステータス。'],
    [ja, 'Not Run: raw HTML + robots.txt (robots.txt not kept by this crawl)', '未実行: 生のHTML + robots.txt（このクロールはrobots.txtを保存していません）'],
  ];
  assert.deepStrictEqual(cases.map(([L, t]) => L.tr(t)), cases.map(([, , v]) => v));
});

// The engine's reasons whose own parts vary, inside the screens' sentences: a source named after GA4 with
// the connection's status line (the 4 of GA4 is no count, the property's number is no amount), Lighthouse's
// sample with the audits it could not run on some pages, the AI reader's line with the pages it read and
// chose (parts of the line that are texts of their own read in the language too), a long written decision,
// a source with the link graph's note (alone, in lower case as its English), a Clarity source with its status line.
test('the engine\'s reasons with parts of their own read whole in the language inside the screens\' sentences', () => {
  const de = inLanguage('de'), fr = inLanguage('fr'), ja = inLanguage('ja'), ru = inLanguage('ru'), zh = inLanguage('zh');
  const GA4 = 'Read from GA4 daily organic sessions (property 123456789, 2025-11-01 to 2025-11-28: 1,234 organic landing pages)';
  const LH = 'Not run on 2 URLs: Lighthouse on 3 sampled pages (1 could not be audited); Lighthouse could not run bf-cache on 2 pages, not checkable there';
  const AI = 'Read from the AI reader (Ollama), read 3 pages (3 picked by the rule; chosen: 25 of the 1,028 pages the rule picked (the most linked first)), 22 not answered by the reader; each from an excerpt of up to 2,500 characters';
  const DECISION = 'Not Run: your written decision (the priority pages; not written: decisions.json beside the crawl, the app has no place to write it yet)';
  const GRAPH = 'Not run on 4 URLs: links + raw HTML + sitemaps (the link graph is partial: this crawl was a sample)';
  const CLARITY = 'visited pages + the crawl (shop.example.com: 1,200 pages with visits, 28 days (2026-10-01 to 2026-10-28))';
  const cases = [
    [de, GA4, 'Gelesen aus: tägliche organische GA4-Sitzungen (Property 123456789, 2025-11-01 bis 2025-11-28: 1.234 organische Landingpages)'],
    [de, LH, 'Auf 2 URLs nicht ausgeführt: Lighthouse auf 3 Stichprobenseiten (1 konnten nicht geprüft werden); Lighthouse konnte bf-cache auf 2 Seiten nicht ausführen, dort nicht prüfbar'],
    [de, AI, 'Gelesen aus: der KI-Leser (Ollama), 3 Seiten gelesen (3 von der Regel gewählt; Auswahl: 25 der 1.028 Seiten, die die Regel ausgewählt hat (die meistverlinkten zuerst)), 22 vom Leser nicht beantwortet; jede aus einem Auszug von bis zu 2.500 Zeichen'],
    [de, DECISION, 'Nicht ausgeführt: Ihre schriftliche Entscheidung (die Prioritätsseiten; nicht geschrieben: decisions.json neben dem Crawl, die App bietet noch keine Möglichkeit, sie zu schreiben)'],
    [de, GRAPH, 'Auf 4 URLs nicht ausgeführt: Links + rohes HTML + Sitemaps (der Linkgraph ist unvollständig: Dieser Crawl war eine Stichprobe)'],
    [de, CLARITY, 'besuchte Seiten + der Crawl (shop.example.com: 1.200 Seiten mit Besuchen, 28 Tage (2026-10-01 bis 2026-10-28))'],
    [fr, GA4, 'Lu depuis sessions organiques quotidiennes GA4 (propriété 123456789, du 2025-11-01 au 2025-11-28 : 1\u202f234 pages de destination organiques)'],
    [fr, LH, 'Non exécuté sur 2 URL : Lighthouse sur 3 pages échantillonnées (1 n\'ont pas pu être auditées) ; Lighthouse n\'a pas pu lancer bf-cache sur 2 pages, non vérifiables là'],
    [fr, AI, 'Lu depuis le lecteur IA (Ollama), 3 pages lues (3 au choix de la règle ; sélection : 25 des 1\u202f028 pages choisies par la règle (les plus liées d\'abord)), 22 sans réponse du lecteur ; chacune à partir d\'un extrait de 2\u202f500 caractères au plus'],
    [fr, DECISION, 'Non exécuté : votre décision écrite (les pages prioritaires ; non écrite : decisions.json à côté de l\'exploration, l\'application n\'a pas encore d\'endroit où l\'écrire)'],
    [fr, GRAPH, 'Non exécuté sur 4 URL : liens + HTML brut + sitemaps (le graphe des liens est partiel : cette exploration était un échantillon)'],
    // Shown alone, a reason that starts in lower case keeps its translation's own case.
    [fr, 'links + raw HTML + sitemaps (the link graph is partial: this crawl was a sample)', 'liens + HTML brut + sitemaps (le graphe des liens est partiel : cette exploration était un échantillon)'],
    [fr, CLARITY, 'pages visitées + l\'exploration (shop.example.com : 1\u202f200 pages avec des visites, 28 jours (du 2026-10-01 au 2026-10-28))'],
    // A version after Lighthouse is no decimal number; a live crawl's state before the checks' note.
    [de, 'Lighthouse on 4 sampled pages (the Lighthouse reports have no webmcp-registered-tools audit: a Lighthouse before 13.5, or imported reports)',
      'Lighthouse auf 4 Stichprobenseiten (die Lighthouse-Berichte haben kein Audit webmcp-registered-tools: ein Lighthouse vor 13.5 oder importierte Berichte)'],
    [de, 'Paused: the checks run when the crawl ends', 'Pausiert: Die Prüfungen laufen, wenn der Crawl endet'],
    [ja, GA4, 'GA4の日別オーガニックセッション（プロパティ123456789、2025-11-01〜2025-11-28: 1,234件のオーガニックランディングページ）から読み込み'],
    [ja, LH, '2件のURLでは未実行: サンプルの3ページでのLighthouse（1ページは監査できませんでした）。Lighthouseは2ページでbf-cacheを実行できず、そこはチェック不可'],
    [ru, GA4, 'Прочитано из: ежедневные органические сеансы GA4 (ресурс 123456789, с 2025-11-01 по 2025-11-28: органические целевые страницы (1\u00a0234))'],
    [ru, AI, 'Прочитано из: ИИ-читатель (Ollama), прочитано страниц: 3 (выбранные правилом: 3; выбор: 25 из 1\u00a0028 страниц, выбранных правилом (сначала с наибольшим числом входящих ссылок)), без ответа читателя: 22; каждая по отрывку до 2\u00a0500 символов'],
    // A reading source of one word at the head of a reason reads in the language, with the note after it;
    // a name of one word elsewhere is the user's and stays as it is.
    [de, 'Not Run: links (the link graph is partial: this crawl was a sample)', 'Nicht ausgeführt: Links (der Linkgraph ist unvollständig: Dieser Crawl war eine Stichprobe)'],
    [de, 'Not run on 3 URLs: sitemaps (none found)', 'Auf 3 URLs nicht ausgeführt: Sitemaps (keine gefunden)'],
    [de, 'Read from responses', 'Gelesen aus: Antworten'],
    [de, 'links (3 open tickets)', 'links (3 offene Tickets)'],
    [ja, 'Not run on 3 URLs: links (the link graph is partial: this crawl was a sample)', '3件のURLでは未実行: リンク（リンクグラフは不完全です: このクロールはサンプルでした）'],
    [ja, 'Not Run: sitemaps (none found)', '未実行: サイトマップ（見つかりません）'],
    // A list the engine joined with "; " or ", " reads item by item, joined as the language joins a list.
    [de, 'links to other sites (not judged: 2 timed out or refused the connection, which can be bot protection; 1 failed the secure connection (a certificate error, which browsers show as a warning page); check them in a browser)',
      'Links zu anderen Websites (nicht beurteilt: 2 mit Zeitüberschreitung oder abgelehnter Verbindung, was ein Bot-Schutz sein kann; 1 ohne sichere Verbindung (ein Zertifikatsfehler, den Browser als Warnseite zeigen); prüfen Sie sie in einem Browser)'],
    [de, 'Not run on 3 URLs: links to other sites (not judged: 401 on 1, 403 on 2; 403 and 429 are often a block of crawlers, so check those links in a browser)',
      'Auf 3 URLs nicht ausgeführt: Links zu anderen Websites (nicht beurteilt: 401 bei 1, 403 bei 2; 403 und 429 sind oft eine Sperre für Crawler, prüfen Sie diese Links also in einem Browser)'],
    [ja, 'links to other sites (not judged: 2 timed out or refused the connection, which can be bot protection; 1 failed the secure connection (a certificate error, which browsers show as a warning page); check them in a browser)',
      'ほかのサイトへのリンク（判定なし: 2件はタイムアウトまたは接続拒否（ボット対策の可能性があります）、1件は安全な接続に失敗（証明書エラー。ブラウザーでは警告ページとして表示されます）。ブラウザーで確認してください）'],
    [fr, 'links to other sites (not judged: 401 on 1, 403 on 2; 403 and 429 are often a block of crawlers, so check those links in a browser)',
      'liens vers d\'autres sites (non évalués : 401 sur 1, 403 sur 2 ; 403 et 429 sont souvent un blocage des robots, vérifiez donc ces liens dans un navigateur)'],
    // A text in a {date}'s place with words that name no month or day is no date: the reason's own
    // item is read rather than "{date} to {date}", and a name with a period is left whole, not half translated.
    [de, 'Not run on 4 URLs: links to other sites, in this crawl and one at least a day earlier (not judged: 1 redirected to a page that answers 403, which can be a block of crawlers; 1 still redirecting after the 5 hops an older crawl followed; check them in a browser)',
      'Auf 4 URLs nicht ausgeführt: Links zu anderen Websites, in diesem Crawl und einem mindestens einen Tag früheren (nicht beurteilt: 1 weitergeleitet zu einer Seite, die mit 403 antwortet, was eine Sperre für Crawler sein kann; 1 leiten nach den 5 Weiterleitungen, denen ein älterer Crawl gefolgt ist, noch weiter; prüfen Sie sie in einem Browser)'],
    [fr, 'links to other sites, in this crawl and one at least a day earlier (not judged: 1 redirected to a page that answers 403, which can be a block of crawlers; check them in a browser)',
      'liens vers d\'autres sites, dans cette exploration et une autre d\'au moins un jour plus tôt (non évalués : 1 redirigés vers une page qui répond 403, ce qui peut être un blocage des robots ; vérifiez-les dans un navigateur)'],
    [de, 'Microsoft Clarity, 28 days to 2025-03-01', null],
    [fr, 'Microsoft Clarity, 28 days to 2025-03-01', null],
    [de, 'Oct 1, 2026 to Oct 28, 2026', '1. Oktober 2026 bis 28. Oktober 2026'],
    [de, 'Search Console clicks + the crawl (Search Console, 2025-01-01 to 2025-03-31)', 'Search-Console-Klicks + der Crawl (Search Console, 2025-01-01 bis 2025-03-31)'],
    [de, 'Search Console question queries (Search Console: 2026-11-01 to 2026-11-28)', 'Fragen unter den Search-Console-Suchanfragen (Search Console: 2026-11-01 bis 2026-11-28)'],
    // The engine's reasons that name a command's option, a link relation or an element.
    [de, 'Not Run: AI answers (no prompts given: the questions your customers ask, a file for vekra_sources dataforseo --prompts; the app has no place to enter them yet)',
      'Nicht ausgeführt: KI-Antworten (keine Prompts angegeben: die Fragen, die Ihre Kunden stellen, eine Datei für vekra_sources dataforseo --prompts; die App bietet noch keine Möglichkeit, sie einzugeben)'],
    [de, 'Not run on 3 URLs: raw HTML (pages with rel=next only; a series without rel=next markup is not judged)',
      'Auf 3 URLs nicht ausgeführt: rohes HTML (nur Seiten mit rel=next; eine Serie ohne rel=next-Markup wird nicht beurteilt)'],
    [de, 'Read from separate mobile pages named by rel=alternate media (asked with a mobile user agent)',
      'Gelesen aus: eigene mobile Seiten, genannt über rel=alternate media (mit einem mobilen User-Agent abgefragt)'],
    [de, 'Read from the links of the crawled HTML (Google follows a link only when it is an <a> element with an href)',
      'Gelesen aus: die Links des gecrawlten HTML (Google folgt einem Link nur, wenn er ein <a>-Element mit einem href ist)'],
    [zh, 'Not Run: AI answers (no prompts given: the questions your customers ask, a file for vekra_sources dataforseo --prompts; the app has no place to enter them yet)',
      '未运行：AI 回答（未提供提示：你的客户会问的问题，供 vekra_sources dataforseo --prompts 使用的文件；应用中还没有输入它们的地方）'],
    [zh, 'Not run on 3 URLs: raw HTML (pages with rel=next only; a series without rel=next markup is not judged)', '有 3 个 URL 未运行：原始 HTML（仅限带 rel=next 的页面；没有 rel=next 标记的系列不作判断）'],
    // The AI reader's labels of the pages it read, and a paid lookup's reasons it could not check a page.
    [de, 'Read from the AI reader (Ollama), read 3 pages (2 picked by the rule, 1 one of the most linked pages; chosen: the most linked indexable pages), 22 not answered by the reader; each from an excerpt of up to 2,500 characters',
      'Gelesen aus: der KI-Leser (Ollama), 3 Seiten gelesen (2 von der Regel gewählt, 1 unter den meistverlinkten Seiten; Auswahl: die meistverlinkten indexierbaren Seiten), 22 vom Leser nicht beantwortet; jede aus einem Auszug von bis zu 2.500 Zeichen'],
    [ru, 'the AI reader (Ollama), read 3 pages (2 picked by the rule, 1 one of the most linked pages; chosen: the most linked indexable pages), 22 not answered by the reader; each from an excerpt of up to 2,500 characters',
      'ИИ-читатель (Ollama), прочитано страниц: 3 (выбранные правилом: 2, с наибольшим числом входящих ссылок: 1; выбор: индексируемые страницы с наибольшим числом входящих ссылок), без ответа читателя: 22; каждая по отрывку до 2\u00a0500 символов'],
    [de, 'Not Run: DataForSEO phrase searches for each key page, then each copy read once (a full copy repeats 60% or more of its sentences); not checkable: a page with no sentence of 12 to 30 words to search; no answer',
      'Nicht ausgeführt: DataForSEO-Phrasensuchen für jede Schlüsselseite, dann jede Kopie einmal gelesen (eine vollständige Kopie wiederholt 60% oder mehr ihrer Sätze); nicht prüfbar: eine Seite ohne Satz von 12 bis 30 Wörtern zum Suchen; keine Antwort'],
    [ru, 'DataForSEO phrase searches for each key page, then each copy read once (a full copy repeats 60% or more of its sentences); not checkable: a page with no sentence of 12 to 30 words to search; no answer',
      'поиск фраз через DataForSEO для каждой ключевой страницы, затем каждая копия читается один раз (полная копия повторяет не менее 60% ее предложений); проверить нельзя: страница без предложения длиной от 12 до 30 слов для поиска; нет ответа'],
    // A list with an item that is no text of the table is left whole.
    [de, 'links to other sites (not judged: 2 timed out or refused the connection, which can be bot protection; Acme Hosting said no; check them in a browser)',
      'Links zu anderen Websites (nicht beurteilt: 2 timed out or refused the connection, which can be bot protection; Acme Hosting said no; prüfen Sie sie in einem Browser)'],
  ];
  assert.deepStrictEqual(cases.map(([L, t]) => L.tr(t)), cases.map(([, , v]) => v));
});
