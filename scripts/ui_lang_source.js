'use strict';
// The English texts the interface's pages and scripts can show, read from
// their source: string literals of the scripts and the text and attribute
// values of their markup. A literal the code joins with a value (a count, a
// name) is a piece of a longer text, not a text of its own: such pieces are
// returned apart, so that only those seen whole on a screen are kept.

// ---- reading a script into tokens: strings, templates, punctuators, words
const PUNCT = ['>>>=', '===', '!==', '**=', '<<=', '>>=', '>>>', '...', '&&=', '||=', '??=',
  '=>', '==', '!=', '<=', '>=', '&&', '||', '??', '?.', '++', '--', '+=', '-=', '*=', '/=', '%=', '&=', '|=', '^=', '<<', '>>', '**'];
// After these, a slash starts a regular expression rather than a division.
const REGEX_AFTER_WORD = new Set(['return', 'typeof', 'case', 'do', 'else', 'in', 'of', 'new', 'delete', 'void', 'throw', 'instanceof', 'yield', 'await']);

function tokens(src) {
  const out = [];
  let i = 0;
  const n = src.length;
  const prevAllowsRegex = () => {
    const p = out[out.length - 1];
    if (!p) return true;
    if (p.t === 'str' || p.t === 'tpl' || p.t === 'num' || p.t === 're') return false;
    if (p.t === 'word') return REGEX_AFTER_WORD.has(p.v);
    return !(p.v === ')' || p.v === ']' || p.v === '}');
  };
  while (i < n) {
    const c = src[i];
    if (c === ' ' || c === '\t' || c === '\n' || c === '\r') { i++; continue; }
    if (c === '/' && src[i + 1] === '/') { while (i < n && src[i] !== '\n') i++; continue; }
    if (c === '/' && src[i + 1] === '*') { const e = src.indexOf('*/', i + 2); i = e < 0 ? n : e + 2; continue; }
    if (c === "'" || c === '"') {
      let j = i + 1, v = '';
      while (j < n && src[j] !== c && src[j] !== '\n') {
        if (src[j] === '\\') { v += unescape(src, j); j += escLen(src, j); } else v += src[j++];
      }
      out.push({ t: 'str', v, at: i });
      i = j + 1;
      continue;
    }
    if (c === '`') {
      // A template: its literal parts, each marked where a ${…} value joins it.
      let j = i + 1, v = '';
      const parts = [], exprs = [];
      while (j < n && src[j] !== '`') {
        if (src[j] === '\\') { v += unescape(src, j); j += escLen(src, j); continue; }
        if (src[j] === '$' && src[j + 1] === '{') {
          parts.push(v); v = '';
          let depth = 1; j += 2;
          const from = j;
          while (j < n && depth) {
            const d = src[j];
            if (d === "'" || d === '"' || d === '`') { const q = d; j++; while (j < n && src[j] !== q) j += src[j] === '\\' ? 2 : 1; }
            else if (d === '{') depth++;
            else if (d === '}') depth--;
            j++;
          }
          exprs.push(src.slice(from, j - 1));
          continue;
        }
        v += src[j++];
      }
      parts.push(v);
      out.push({ t: 'tpl', parts, exprs, at: i });
      i = j + 1;
      continue;
    }
    if (c === '/' && prevAllowsRegex()) {
      let j = i + 1, cls = false;
      while (j < n && src[j] !== '\n') {
        if (src[j] === '\\') { j += 2; continue; }
        if (src[j] === '[') cls = true;
        else if (src[j] === ']') cls = false;
        else if (src[j] === '/' && !cls) break;
        j++;
      }
      j++;
      while (j < n && /[a-z]/.test(src[j])) j++;
      out.push({ t: 're', v: src.slice(i, j), at: i });
      i = j;
      continue;
    }
    if (/[A-Za-z_$]/.test(c)) {
      let j = i + 1;
      while (j < n && /[\w$]/.test(src[j])) j++;
      out.push({ t: 'word', v: src.slice(i, j), at: i });
      i = j;
      continue;
    }
    if (/[0-9]/.test(c) || (c === '.' && /[0-9]/.test(src[i + 1] || ''))) {
      let j = i + 1;
      while (j < n && /[\w.]/.test(src[j])) j++;
      out.push({ t: 'num', v: src.slice(i, j), at: i });
      i = j;
      continue;
    }
    const p = PUNCT.find((x) => src.startsWith(x, i)) || c;
    out.push({ t: 'p', v: p, at: i });
    i += p.length;
  }
  return out;
}
function escLen(src, j) {
  const e = src[j + 1];
  if (e === 'u') return src[j + 2] === '{' ? src.indexOf('}', j) - j + 1 : 6;
  if (e === 'x') return 4;
  return 2;
}
function unescape(src, j) {
  const e = src[j + 1];
  if (e === 'n' || e === 't' || e === 'r') return ' ';
  if (e === 'u') {
    const hex = src[j + 2] === '{' ? src.slice(j + 3, src.indexOf('}', j)) : src.slice(j + 2, j + 6);
    return String.fromCodePoint(parseInt(hex, 16) || 32);
  }
  if (e === 'x') return String.fromCharCode(parseInt(src.slice(j + 2, j + 4), 16) || 32);
  if (e === '\n') return '';
  return e;
}

// ---- which literals are never shown
// Calls and properties whose string arguments are selectors, keys, names of
// events, classes or attributes.
const CODE_CALLS = new Set(['querySelector', 'querySelectorAll', 'closest', 'matches', 'getElementById', 'getElementsByClassName', 'getElementsByTagName',
  'getAttribute', 'hasAttribute', 'removeAttribute', 'toggleAttribute', 'addEventListener', 'removeEventListener', 'createElement', 'getItem', 'setItem',
  'removeItem', 'ls', 'lsSet', 'mod', 'provide', 'indexOf', 'lastIndexOf', 'startsWith', 'endsWith', 'includes', 'split', 'join', 'replace', 'replaceAll', 'test',
  'exec', 'match', 'RegExp', 'setProperty', 'getPropertyValue', 'hasOwnProperty', 'toLocaleString', 'toLocaleDateString', 'toLocaleTimeString', 'NumberFormat',
  'DateTimeFormat']);
// Object keys and variables whose values are identifiers, classes, icons, kinds or time zones.
const CODE_KEYS = new Set(['cls', 'className', 'class', 'icon', 'ico', 'cmd', 'href', 'mime', 'method', 'viewBox', 'fill', 'stroke', 'timeZone']);

// Texts of letters that read as words, not code.
const DOM_WORDS = new Set(['Enter', 'Escape', 'Content-Type', 'Storage', 'Backspace', 'ArrowUp', 'ArrowDown', 'ArrowLeft', 'ArrowRight']);
// Selector lists: every part made of tags, classes, ids, attributes and pseudo-classes.
const TAGS = 'a|b|i|p|ul|ol|li|tr|td|th|div|span|button|input|select|label|table|thead|tbody|tfoot|section|aside|main|nav|header|footer|h[1-6]|img|form|textarea|option|code|pre|details|summary|dialog|iframe|svg|path|body|html|article|small|strong|em|canvas|video|figure|fieldset|legend|output|progress|meter';
const SIMPLE = `(?:(?:${TAGS}|\\*)(?:[.#][\\w-]+|\\[[^\\]]+\\]|::?[\\w-]+(?:\\([^)]*\\))?)*|(?:[.#][\\w-]+|\\[[^\\]]+\\]|::?[\\w-]+(?:\\([^)]*\\))?)+)`;
const SELECTOR = new RegExp(`^${SIMPLE}(?: ?[>+~]? ?${SIMPLE})*(?:, ?${SIMPLE}(?: ?[>+~]? ?${SIMPLE})*)*$`);
function isSelector(s) { return /^["']\]/.test(s) || SELECTOR.test(s); }
// Lower-case words that are all class names of the style sheets.
let CLASSES = new Set();
function setClasses(css) { CLASSES = new Set(); for (const m of css.matchAll(/\.(-?[_a-zA-Z][\w-]*)/g)) CLASSES.add(m[1]); }
function isClassList(s) { const w = s.split(' '); return /^[a-z0-9 _-]+$/.test(s) && w.every((x) => CLASSES.has(x)); }
const collapse = (s) => String(s).replace(/\s+/g, ' ').trim();
// A semicolon between two clauses of a sentence ("Interface language; also sets …"): a word, a number
// or a closing mark, the semicolon, a space and a word. Style declarations ("color: red; margin: 0")
// start with a lower-case property and a colon, and a statement or an entity has no space after it.
const PROSE_SEMI = /([\p{L}\d)\]"'’»%…]); (?=[\p{L}\d"'«(“‘¿¡])/gu;
const STYLE_DECL = /^-?[a-z][a-z-]* ?: ?[^;]*;/;
// A sentence that names an attribute, a parameter or a rule in its words ("Nofollow when the link carries
// rel=nofollow.", "(?param=value)", "regex => replacement", "= In Both Crawls", "\\?sort= skips …"): it starts
// as a sentence or a label does and runs to four words or more, none of them joined as code is (== or an
// attribute of markup).
const PROSE_MARKS = /^(?:[A-Z](?=[\s\S]*(?:\b[A-Za-z]{2,}\b[^A-Za-z]+){2}\b[A-Za-z]{2,})|= [A-Z][a-z]+(?: [A-Z]?[a-z]+)+$)/;
const CODE_EQ = /==|[=!]==|\b(?:class|id|style|type|data-[\w-]+|aria-[\w-]+|href|src|title|placeholder|disabled|value|role|tabindex)=|[<>{};]\s*=|=\s*[{[(<]|\+=|\w\s=\s[\w'"]/;
function isText(s) {
  if (!/[A-Za-z\u00c0-\uffff]{2}/.test(s)) return false;
  if (/[=\\]/.test(s) && PROSE_MARKS.test(s) && !CODE_EQ.test(s) && !/[{}<>]/.test(s.replace(/ => ?/g, ' '))) s = s.replace(/; (?=[?^\/\\])/g, ', ').replace(/=>|[=\\]/g, ' ');
  // A piece of markup that goes on after a link ("…</a>; it is added in the next release") continues the sentence.
  if (s.indexOf(';') >= 0 && !STYLE_DECL.test(s)) s = s.replace(/^; (?=\p{Ll})/u, '').replace(PROSE_SEMI, '$1, ');
  if (/^[a-z0-9_.:\-\/ ]+$/.test(s) && !/ /.test(s)) return false;                  // identifiers, keys, class names
  if (/^[a-z][a-z0-9-]*( [a-z][a-z0-9-]*)+$/.test(s) && /-/.test(s)) return false;   // class lists
  if (/[{};=<>\\]|^\s*[#.\[(]|--|\bvar\(|\bpx\b|^https?:|^data-|\(\)|&&|\|\|/.test(s)) return false;
  if (isSelector(s)) return false;
  if (/^(text|application|image|font)\/|^(GET|POST|PUT|DELETE)$|rgba?\(|hsla?\(|gradient\(|color-mix|^input, |sans-serif|monospace|\.replace\(|^[+-] [a-z]/.test(s)) return false;
  if (/^[A-Z]{2,4}-\d{2,4}[A-Z]?$/.test(s)) return false;                                  // check ids
  if (/\$[1-9&]/.test(s)) return false;                                                      // a replacement with the groups of a match
  if (/^[A-Z][\w$]*\.[a-z_$][\w$]*[:(]/.test(s)) return false;                                // a member named in a message for developers (K.provide:)
  if (/^[a-z][\w-]*:[^\s\/]/.test(s)) return false;                                           // prefixed keys (t:No response)
  if (/^vekra [a-z]/.test(s)) return false;                                                   // command lines
  // Lists of identifiers with counts: layouts of blocks ("algo 6, changes 6"), words matched ("redirects, 301, 302").
  if (/^(?:[a-z][a-z0-9-]*(?: \d+)?|\d+)(?:, (?:[a-z][a-z0-9-]*(?: \d+)?|\d+))+$/.test(s)) return false;
  if (/^[MmLlHhVvCcSsQqTtAaZz][\d\s.,\-MmLlHhVvCcSsQqTtAaZz]+$/.test(s) && /\d/.test(s)) return false; // SVG path data
  if (/^[a-z0-9_.-]+\.(js|css|html|json|png|svg|woff2?|csv|xlsx|pdf|txt|db|sqlite|log)$/.test(s)) return false; // file names
  if (!/ /.test(s) && (/[a-z][A-Z]/.test(s) || /^[A-Z0-9_]+$/.test(s) || DOM_WORDS.has(s))) return false;
  return /[A-Z]/.test(s[0]) || / /.test(s) || /[…:?!.]$/.test(s) || /^[\u00c0-\uffff]/.test(s);
}

// ---- markup
const HTML_ENT = { amp: '&', lt: '<', gt: '>', quot: '"', apos: "'", nbsp: ' ', hellip: '…', middot: '·', times: '×', rarr: '→', larr: '←', mdash: '—', ndash: '–', copy: '©' };
function entities(s) {
  return s.replace(/&(#x[0-9a-f]+|#\d+|[a-z]+);/gi, (m, e) => {
    if (e[0] === '#') return String.fromCodePoint(e[1] === 'x' || e[1] === 'X' ? parseInt(e.slice(2), 16) : parseInt(e.slice(1), 10));
    return HTML_ENT[e.toLowerCase()] !== undefined ? HTML_ENT[e.toLowerCase()] : m;
  });
}
const SHOWN_ATTRS = /\b(?:placeholder|title|aria-label)=("([^"]*)"|'([^']*)')/g;
// The text pieces of a piece of markup: [text, joinedBefore, joinedAfter] where
// joined means the piece touches a value the code puts beside it.
function markupPieces(html, joinedLeft, joinedRight, whole) {
  // SVG's text elements are drawings, never translated.
  let s = html.replace(/<(script|style|svg|text)\b[\s\S]*?<\/\1>/gi, '\u0000').replace(/<!--[\s\S]*?-->/g, '\u0000');
  // Joined on the left inside a tag (`'">Open</a>'`): what comes before the tag's end is attribute text.
  const firstLt = s.indexOf('<'), firstGt = s.indexOf('>');
  let head = '';
  if (joinedLeft && firstGt >= 0 && (firstLt < 0 || firstGt < firstLt)) { head = s.slice(0, firstGt); s = '\u0000' + s.slice(firstGt + 1); }
  const lastLt = s.lastIndexOf('<'), lastGt = s.lastIndexOf('>');
  let tail = '';
  if (lastLt > lastGt) { tail = s.slice(lastLt); s = s.slice(0, lastLt) + '\u0000'; }
  const attrs = [];
  const tags = s.match(/<[^>]*>/g) || [];
  for (const t of tags.concat([tail])) for (const m of t.matchAll(SHOWN_ATTRS)) attrs.push([entities(m[2] !== undefined ? m[2] : m[3]), false, false]);
  // An attribute the code completes (`title="Open ' + name + '"`).
  const open = /\b(?:placeholder|title|aria-label)=["']([^"']*)$/.exec(tail);
  if (open) attrs.push([entities(open[1]), false, true]);
  const closeHead = /^([^"']*)["']/.exec(head);
  if (closeHead && /=\s*$/.test(closeHead[1])) {
    for (const m of head.matchAll(SHOWN_ATTRS)) attrs.push([entities(m[2] !== undefined ? m[2] : m[3]), false, false]);
  } else if (closeHead && joinedLeft) {
    attrs.push([entities(closeHead[1]), true, false]);
    for (const m of head.slice(closeHead[0].length).matchAll(SHOWN_ATTRS)) attrs.push([entities(m[2] !== undefined ? m[2] : m[3]), false, false]);
  }
  const parts = s.replace(/<[^>]*>/g, '\u0000').split('\u0000');
  const out = parts.map((p, i) => [entities(p), i === 0 && joinedLeft && !whole, i === parts.length - 1 && joinedRight && !whole]);
  return out.concat(attrs);
}

// Whether the literal run tk[i..j] is an element of an array literal of lower-case strings only,
// most of which are identifiers rather than text.
function inDataArray(tk, i, j) {
  const sep = (t) => t && (t.v === ',' || t.v === '[' || t.v === ']');
  if (!sep(tk[i - 1]) || !sep(tk[j + 1])) return false;
  let a = i - 1;
  while (a >= 0 && tk[a].v !== '[') { if (!(tk[a].v === ',' || tk[a].t === 'str')) return false; a--; }
  let b = j + 1;
  while (b < tk.length && tk[b].v !== ']') { if (!(tk[b].v === ',' || tk[b].t === 'str')) return false; b++; }
  if (a < 0 || b >= tk.length) return false;
  const items = tk.slice(a + 1, b).filter((t) => t.t === 'str').map((t) => t.v);
  if (items.length < 4 || items.some((v) => /[A-Z]/.test(v))) return false;
  return items.filter((v) => /^[a-z0-9_.-]+$/.test(v)).length * 2 > items.length;
}

// ---- the literals of a script, joined where the code adds literal to literal
function scriptPieces(js) {
  const tk = tokens(js);
  const out = [];
  const isStr = (t) => t && (t.t === 'str' || t.t === 'tpl');
  for (let i = 0; i < tk.length; i++) {
    if (!isStr(tk[i])) continue;
    // A run: literal (+ literal)*.
    let j = i;
    while (tk[j + 1] && tk[j + 1].v === '+' && isStr(tk[j + 2])) j += 2;
    const run = [];
    for (let k = i; k <= j; k += 2) run.push(tk[k]);
    const before = tk[i - 1], before2 = tk[i - 2], after = tk[j + 1], after2 = tk[j + 2];
    i = j;
    // Literals that are compared, switched on, used as keys or passed to code are never shown.
    if (before && ['===', '!==', '==', '!='].includes(before.v)) continue;
    if (after && ['===', '!==', '==', '!='].includes(after.v)) continue;
    if (before && before.t === 'word' && before.v === 'case') continue;
    if (after && after.v === ']' && before && before.v === '[' && before2 && (before2.t === 'word' || before2.v === ')' || before2.v === ']')) continue; // obj['key']
    if (before && before.v === '(' && before2 && before2.t === 'word' && CODE_CALLS.has(before2.v)) continue;
    // A literal standing as a statement of its own is a directive ('use strict').
    if ((!before || [';', '{', '}'].includes(before.v)) && (!after || after.v === ';')) continue;
    // What the code tells its developer: console lines.
    if (before && before.v === '(' && tk[i - 3] && tk[i - 3].v === '.' && tk[i - 4] && tk[i - 4].v === 'console') continue;
    // Members of an array of lower-case words that are mostly identifiers ('us', 'usa', 'united states'): words matched, not shown.
    if (inDataArray(tk, i, j)) continue;
    if (before && before.v === ':' && before2 && before2.t === 'word' && CODE_KEYS.has(before2.v)) continue;
    if (before && before.v === '=' && before2 && before2.t === 'word' && CODE_KEYS.has(before2.v)) continue;
    // Joined with a value: `x + 'text'`, `s += 'text'`, `'text' + x`.
    const joinedLeft = !!(before && (before.v === '+' || before.v === '+='));
    const joinedRight = !!(after && after.v === '+');
    // One text from the run; templates bring their own ${…} joins.
    let text = '', segs = [];
    for (const t of run) {
      if (t.t === 'str') { text += t.v; continue; }
      t.parts.forEach((p, k) => { if (k) { segs.push(text); text = ''; } text += p; });
    }
    segs.push(text);
    segs.forEach((seg, k) => {
      const left = k === 0 ? joinedLeft : true, right = k === segs.length - 1 ? joinedRight : true;
      if (/<[a-z\/!]/i.test(seg)) { for (const p of markupPieces(seg, left, right, false)) out.push(p); return; }
      // A plain literal beginning or ending with a space is made to stand beside something else.
      // So is one that begins with the punctuation that continues a sentence.
      out.push([seg, left || /^\s|^[,;:)·|]/.test(seg), right || /\s$/.test(seg)]);
    });
  }
  return out;
}
function pagePieces(html) {
  const body = html.replace(/<script[\s\S]*?<\/script>|<style[\s\S]*?<\/style>/gi, ' ');
  return markupPieces(body, false, false, true);
}

// ---- texts the code composes from literals and values ('Found ' + n + ' pages', `${n} URLs`)
// Each value joined to a literal becomes a placeholder of its kind, judged from the expression: a
// formatter's name (nf, K.fmtDate), a counting helper (K.count(n, 'URL') reads "{n} URLs"), or the name
// of the variable or member (host, url, path, name, count). A value whose kind cannot be told (a call
// that may return markup, a variable holding markup) ends the composed text there.
const NUMBER_NAME = /^(?:n|nn|num|count|cnt|total|len|sum|i|k|pct|share|ms|secs?|seconds|mins?|minutes|hours|days|weeks|months|max|min|limit|done|left|todo|urls|pages|rows|checks|flagged|errors|warnings|found|added|removed|changed|fixed|resolved|gone|sent|skipped|failed|fetched|queued|crawled|rendered|score|rank|pos|position|depth|px|runs|sites|props|hits|clicks|impressions|sessions|visits|links|inlinks|outlinks|words|chars|lines|files|bots|tickets|alerts|properties|crawls|issues|flags|blocks|steps|tries|attempts|free|used|avg|mean|median|year|port|level|speed|rate|ratio|percent|hosts|domains|images|searches|queries|keywords|competitors|samples|slots|jobs|agents|users|members|seats|entries|records|nodes|events|answers|requests|responses|redirects|kept|new|old|now|before|after|prev|next|delta|diff|gain|loss|[a-z]+(?:Count|Total|Len|Num|N|Ms|Pct|Urls|Pages|Rows|Checks))$/;
const MARKUP_NAME = /^(?:h|hh|html|out|inner|body|rows?|list|items?|cells?|tags?|btns?|buttons?|head|foot|bar|icon|ico|svg|chk|info|tip|tips|mark|marks|extra|more|sub|note|notes|badge|pill|a|b|c|s|x|y|t|v|w|p|r|q|d|o|e|el|ex|sep|pre|suffix|prefix|tail|lead|opts?|cls|style|attr|attrs|id|ids|key|keys|k2|act|action|actions|ctl|ctrl|field|fields|sel|opt|options|res|row|line|part|parts|piece|seg|block|box|frame|pane|card|tile|chip|link|lnk|go|href2|lbl|img|pic|dot|arrow|caret|spin|gap|pad|js|css|cmd|json|csv|data|raw|src|val|value|v2|arg|args|obj|rec|str|fn|cb|ctx|ev|node|root|wrap)$/;
const NAME_NAME = /name|title|label|file|kind|word|what|why|msg|message|reason|err|error|text|status|state|mode|engine|provider|source|agent|\bua\b|bot|lang|check|group|family|section|tab|view|column|query|term|keyword|model|tool|dest|place|portfolio|client|owner|email|user|account|plan|who|app|browser|country|region|market|device|format|level|severity|type|role|one|many|unit|noun|thing|topic|pet|theme|skin|layout/i;
const WRAPPERS = /^(?:K\.)?(?:esc|E|liveEsc|escape|escHtml|String|trim|clean|short|shorten|shortLabel|ellipsis|cut|clip)$/;
const NUMBER_CALLS = /^(?:K\.)?(?:n|nf|liveN|liveDec|liveShare|num|fmtN\w*|fmtInt|int|intOf|round|fixed|pct|fmtPct|percent|share|gb)$|(?:^|\.)(?:toLocaleString|toFixed|round|floor|ceil|max|min|abs|Number|parseInt|parseFloat)$|^Math\.\w+$|^Number$|^parseInt$|^parseFloat$/;
const DATE_CALLS = /fmtDate|fmtTime|fmtWhen|fmtDay|\bwhen$|\bago$|\bday$|dateOf|dayOf|toLocaleDateString|toLocaleTimeString|\bdate$|\bstamp$|\bsince$|\bshortDate$|\blongDate$|\bdateLine$/;
const MARKUP_CALLS = /^(?:K\.)?(?:info|tag|btn|chevron|chip|checkLink|busy|empty|card|head|boxHead|field|grow|code|seg|svcTag|strip|table|filter|error|tool|icon|chk|dot|tiles|countBtn|countGo)$/;
const HELPER_DEF = /function (\w+)\((\w+), (\w+), (\w+)\) \{ return ([^}]*?)Number\(\2\) === 1 \? \3 : \4; \}/g;

function balanced(tk, i) {
  // tk[i] opens ( [ or {: the index of its closing token.
  const open = tk[i].v, close = { '(': ')', '[': ']', '{': '}' }[open];
  let depth = 0;
  for (let j = i; j < tk.length; j++) {
    if (tk[j].v === open && tk[j].t === 'p') depth++;
    else if (tk[j].v === close && tk[j].t === 'p' && --depth === 0) return j;
  }
  return -1;
}
// Splits tk[a..b) at its top-level commas.
function args(tk, a, b) {
  const out = [];
  let from = a, depth = 0;
  for (let j = a; j < b; j++) {
    const v = tk[j].t === 'p' ? tk[j].v : '';
    if (v === '(' || v === '[' || v === '{') depth++;
    else if (v === ')' || v === ']' || v === '}') depth--;
    else if (v === ',' && !depth) { out.push(tk.slice(from, j)); from = j + 1; }
  }
  if (from < b) out.push(tk.slice(from, b));
  return out;
}
const srcOf = (list) => list.map((t) => t.t === 'str' ? JSON.stringify(t.v) : t.t === 'tpl' ? '`…`' : t.v).join('');
const lit = (v) => ({ lit: v });
// Two literals the code chooses between (a count's singular and plural): each makes a text of its own.
const alt = (x, y) => ({ alt: [x, y] });
const ph = (kind) => ({ ph: kind });
const UNKNOWN = { unknown: true };
// What a reference or call (word.member(…)[…]…) stands for: a list of parts, or UNKNOWN.
function classifyRef(tk, a, b, helpers) {
  const last = tk[b - 1];
  if (last.v === ')' && last.t === 'p') {
    // The call's callee: the dotted name before its argument list.
    let o = b - 1, depth = 0;
    for (; o >= a; o--) { if (tk[o].v === ')') depth++; else if (tk[o].v === '(' && --depth === 0) break; }
    const callee = srcOf(tk.slice(a, o));
    const list = args(tk, o + 1, b - 1);
    const strs = list.map((x) => (x.length === 1 && x[0].t === 'str' ? x[0].v : null));
    if (WRAPPERS.test(callee) && list.length >= 1) return classify(list[0], helpers);
    // The kit's pieces of markup (an info button, a tag, a field) stand between text nodes as a tag does.
    if (MARKUP_CALLS.test(callee)) return [lit('<i data-markup></i>')];
    if ((callee === 'K.count' || helpers[callee] === 'kcount') && list.length >= 2 && strs[1] !== null) return [ph('n'), alt(' ' + strs[1], ' ' + (strs[2] !== null && strs[2] !== undefined ? strs[2] : strs[1] + 's'))];
    if (helpers[callee] && list.length === 3 && strs[1] !== null && strs[2] !== null) return helpers[callee] === 'count' ? [ph('n'), alt(strs[1], strs[2])] : [alt(strs[1], strs[2])];
    if (NUMBER_CALLS.test(callee) || /\.toLocaleString$|\.toFixed$/.test(callee)) return [ph('n')];
    if (DATE_CALLS.test(callee) || /^(?:K\.)?(?:dt|crawlDate|crawlDay|dayY|dayText|fetchedWhen|time)$/.test(callee)) return [ph('date')];
    if (/^liveHms$/.test(callee)) return [ph('time')];
    if (/^money$/.test(callee)) return [ph('price')];
    // A size with its unit ("12 MB"), its number written in the language's form.
    if (/^(?:mb|size|fmtBytes|fmtSize|bytes)$/.test(callee)) return [ph('size')];
    if (/^(?:K\.)?(?:crawlName|shortTitle)$|\.join$/.test(callee)) return [ph('name')];
    // A section's name as the sidebar shows it: a {label}, read in the language inside the sentence.
    if (/^(?:VekraShell\.)?LABEL$/.test(callee)) return [ph('label')];
    if (/^(?:bare|bareOf|bareHost|hostOf|host|site|siteOf|logHost|liveSite)$/.test(callee)) return [ph('host')];
    return UNKNOWN;
  }
  if (tk.slice(a, b).some((t) => t.v === '(' || t.v === '[')) {
    // A member of an indexed value (rows[0].name) is judged by its last name; an index alone is unknown.
    if (last.t !== 'word') return UNKNOWN;
  }
  const name = last.v;
  if (last.t !== 'word') return UNKNOWN;
  if (name === 'length' || NUMBER_NAME.test(name)) return [ph('n')];
  if (/host|domain|^site$/i.test(name)) return [ph('host')];
  if (/^(?:l|lbl|nm|scope|code)$/.test(name)) return [ph('name')];
  if (/^(?:url|href|startUrl|pageUrl|start_url)$|Url$/.test(name)) return [ph('url')];
  if (/^(?:path|folder|dir)$|Path$|Folder$/.test(name)) return [ph('path')];
  if (/^(?:date|when|day|started|finished|ended|since|until|at|on)$|Date$|At$|Day$/.test(name)) return [ph('date')];
  if (/^(?:price|cost|rounded)$|Price$|Cost$/.test(name)) return [ph('price')];
  if (MARKUP_NAME.test(name) || /^[A-Z0-9_]+$/.test(name)) return UNKNOWN;
  if (NAME_NAME.test(name)) return [ph('name')];
  return UNKNOWN;
}
// What the tokens of one expression stand for as text: a list of parts, or UNKNOWN.
function classify(tk, helpers) {
  if (!tk.length) return UNKNOWN;
  const c = chain(tk, 0, helpers);
  return c && c.end === tk.length ? c.parts : UNKNOWN;
}
// One operand at tk[i]: { end, parts } or null when tk[i] starts none.
function operand(tk, i, helpers) {
  const t = tk[i];
  if (!t) return null;
  if (t.t === 'str') return { end: i + 1, parts: [lit(t.v)] };
  if (t.t === 'tpl') {
    const parts = [];
    t.parts.forEach((p, k) => {
      if (k) { const e = classify(tokens(t.exprs[k - 1] || ''), helpers); parts.push(...(e === UNKNOWN ? [UNKNOWN] : e)); }
      if (p) parts.push(lit(p));
    });
    return { end: i + 1, parts };
  }
  if (t.t === 'num') return { end: i + 1, parts: [ph('n')] };
  if (t.t === 'p' && t.v === '(') {
    const e = balanced(tk, i);
    if (e < 0) return null;
    const inner = tk.slice(i + 1, e);
    // A choice between two literals (n === 1 ? '' : 's'): both.
    const q = inner.findIndex((x) => x.v === '?');
    if (q > 0 && inner.length === q + 4 && inner[q + 1].t === 'str' && inner[q + 2].v === ':' && inner[q + 3].t === 'str') {
      return { end: e + 1, parts: [alt(inner[q + 1].v, inner[q + 3].v)] };
    }
    const c = classify(inner, helpers);
    // Numbers added together ((pairs.length + 1)) make one number.
    if (c !== UNKNOWN && c.length > 1 && c.every((p) => p.ph === 'n')) return { end: e + 1, parts: [ph('n')] };
    return { end: e + 1, parts: c === UNKNOWN ? [UNKNOWN] : c };
  }
  if (t.t === 'word' && !['new', 'typeof', 'function', 'return', 'var', 'let', 'const', 'if', 'else', 'case', 'in', 'of', 'this', 'true', 'false', 'null', 'undefined', 'void', 'delete', 'await', 'yield'].includes(t.v)) {
    let j = i + 1;
    for (;;) {
      const x = tk[j];
      if (x && (x.v === '.' || x.v === '?.') && tk[j + 1] && tk[j + 1].t === 'word') { j += 2; continue; }
      if (x && x.t === 'p' && (x.v === '(' || x.v === '[')) { const e = balanced(tk, j); if (e < 0) return null; j = e + 1; continue; }
      break;
    }
    const c = classifyRef(tk, i, j, helpers);
    return { end: j, parts: c === UNKNOWN ? [UNKNOWN] : c };
  }
  return null;
}
// Operands joined by +, from tk[i]: { end, parts } or null.
function chain(tk, i, helpers) {
  let o = operand(tk, i, helpers);
  if (!o) return null;
  const parts = [...o.parts];
  let end = o.end;
  for (;;) {
    const x = tk[end];
    // Arithmetic on a value makes a number.
    if (x && x.t === 'p' && ['*', '/', '%', '-'].includes(x.v)) {
      const r = operand(tk, end + 1, helpers);
      if (!r) break;
      parts.splice(parts.length - o.parts.length, o.parts.length, ph('n'));
      o = { end: r.end, parts: [ph('n')] };
      end = r.end;
      continue;
    }
    if (!(x && x.t === 'p' && x.v === '+')) break;
    const r = operand(tk, end + 1, helpers);
    if (!r) { parts.push(UNKNOWN); end++; break; }
    parts.push(...r.parts);
    o = r;
    end = r.end;
  }
  return { end, parts };
}
// The counting helpers a script defines: name -> 'count' (the number and the word) or 'word' (the word alone).
function helpersOf(js) {
  const out = {};
  for (const m of js.matchAll(HELPER_DEF)) out[m[1]] = /\S/.test(m[5].replace(/\+\s*\(?\s*$/, '')) ? 'count' : 'word';
  // Local names that count as the kit's count does (the number, a space, the word): those that hand it
  // their arguments and those that write it out; a local count of anything else is a number.
  for (const m of js.matchAll(/function (\w+)\((\w+), (\w+), (\w+)\) \{ return (?:K\.count \? )?K\.count\(\2, \3, \4\)/g)) out[m[1]] = 'kcount';
  for (const m of js.matchAll(/function (\w+)\((\w+), (\w+), (\w+)\) \{ return (?:K\.)?n\(\2\) \+ ' ' \+ \(Number\(\2\) === 1 \? \3 : \4\); \}/g)) out[m[1]] = 'kcount';
  return out;
}
const S0 = '\u0003', S1 = '\u0004';
// Calls whose first argument is shown as plain text, never read as markup.
const PLAIN_SINKS = new Set(['toast', 'confirm', 'esc', 'E', 'liveEsc']);
// The composed texts of a script: [text with placeholders, joinedLeft, joinedRight].
function composedPieces(js) {
  const tk = tokens(js);
  const helpers = helpersOf(js);
  const out = [];
  const START_AFTER = new Set(['+', '.', '?.']);
  let within = -1;
  for (let i = 0; i < tk.length; i++) {
    const before = tk[i - 1], before2 = tk[i - 2];
    if (before && START_AFTER.has(before.v) && before.t === 'p') continue;
    if (before && before.t === 'word' && !REGEX_AFTER_WORD.has(before.v)) continue;
    const c = chain(tk, i, helpers);
    if (!c) continue;
    // A toast's, a confirmation's and an escaped text are plain text: a value of no known kind in it (an
    // error message, a name, an address) stays as it is, so the words around it make one text with the
    // value as a name.
    let inner = false;
    if (before && before.v === '(' && before2 && before2.t === 'word' && PLAIN_SINKS.has(before2.v) && tk[c.end] && (tk[c.end].v === ')' || tk[c.end].v === ',')) {
      // The texts inside its values (a choice between two sentences) are read on their own too.
      inner = c.parts.some((p, k) => p.unknown && k);
      c.parts = c.parts.map((p, k) => (p.unknown && k ? ph('name') : p));
    }
    if (!c.parts.some((p) => p.lit || p.alt) || !c.parts.some((p) => p.ph)) continue;
    const after = tk[c.end];
    if (before && ['===', '!==', '==', '!='].includes(before.v)) continue;
    if (after && ['===', '!==', '==', '!='].includes(after.v)) continue;
    if (before && before.t === 'word' && before.v === 'case') continue;
    if (before && before.v === '(' && before2 && before2.t === 'word' && CODE_CALLS.has(before2.v)) continue;
    if (before && (before.v === ':' || before.v === '=') && before2 && before2.t === 'word' && CODE_KEYS.has(before2.v)) continue;
    // The literals the code chooses between: the text with every second choice (a count's plural), and
    // with each first choice alone (one count in the singular).
    const alts = c.parts.filter((p) => p.alt);
    const variants = [-1, ...alts.map((p, k) => k)].map((one) => { let k = -1; return c.parts.map((p) => (p.alt ? lit(p.alt[++k === one ? 0 : 1]) : p)); });
    for (const parts of variants) {
    // Segments between the values whose kind is unknown.
    const kinds = [];
    // Inside a plain text read whole, a piece that starts with a space continues the words before it
    // (`failed ? ' ended with ' + failed …`).
    let seg = '', left = !!(before && (before.v === '+=' || before.v === '+')) || (i < within && parts[0].lit !== undefined && /^\s/.test(parts[0].lit));
    const flush = (right) => {
      if (seg.includes(S0)) {
        const pieces = /<[a-z\/!]/i.test(seg) ? markupPieces(seg, left, right, false) : [[seg, left, right]];
        for (const [raw, l, r] of pieces) if (!l && !r && raw.includes(S0)) out.push(raw.replace(new RegExp(S0 + '(\\d+)' + S1, 'g'), (m, k) => '{' + kinds[Number(k)] + '}'));
      }
      seg = '';
      left = true;
    };
    for (const p of parts) {
      if (p.unknown) { flush(true); continue; }
      if (p.lit !== undefined) seg += p.lit;
      else { seg += S0 + kinds.length + S1; kinds.push(p.ph); }
    }
    flush(!!(after && after.v === '+'));
    }
    // A value of no known kind may hold a plain text of its own (a choice of an escaped sentence): read on inside it.
    const sink = c.parts.some((p) => p.unknown) && tk.slice(i + 1, c.end).some((t, k, a) => t.t === 'word' && PLAIN_SINKS.has(t.v) && a[k + 1] && a[k + 1].v === '(');
    if (!inner && !sink) i = c.end - 1;
    else within = Math.max(within, c.end);
  }
  // Numbers: {n} alone, {1} … when a text holds several.
  return [...new Set(out)].map((t) => {
    const k = collapse(t);
    const nums = (k.match(/\{n\}/g) || []).length;
    let j = 0;
    return nums > 1 ? k.replace(/\{n\}/g, () => '{' + (++j) + '}') : k;
  }).filter((t, i, all) => all.indexOf(t) === i);
}
// A composed text reads as text when its literal parts do: words of two letters or more, and, with
// its placeholders read as values, a text by the rules above.
function composedIsText(t) {
  const bare = t.replace(/\{[a-z0-9]+\}/g, ' ');
  if (!/[A-Za-z]{2}/.test(bare) || /[\u0003\u0004]/.test(t)) return false;
  // A piece that continues a sentence, two values side by side (no screen shows where one ends), a file name.
  // A value glued to a word is a piece of that word, not one of the kinds.
  // A value glued to the end of a sentence joins two texts.
  if (/[.!?] ?\{name\}$/.test(t)) return false;
  if (/^[,;:)·|]|^- /.test(t) || /\}\{/.test(t) || /\}\.[a-z]{2,5}$/.test(t) || /[A-Za-z]\{|\}[A-Za-z]/.test(t)) return false;
  // A short word between a name, a count and a path ("{name} on {n} {path}") still makes a text.
  if (!/[A-Za-z]{3}/.test(bare.replace(/\b(?:px|em|ms|s|KB|MB|GB|of|to|in|vs)\b/g, '')) && !/^\{name\} on \{n\} \{path\}$/.test(t)) return false;
  // A price reads as one ($0): "$9" would read as a replacement pattern.
  return isText(t.replace(/\{price\}/g, '0').replace(/\{[a-z0-9]+\}/g, '9'));
}

// Every piece of every interface file: { whole: Set, joined: Set } of collapsed texts that read as text.
function readPieces(files) {
  const whole = new Set(), joined = new Set();
  for (const [name, text] of files) {
    const pieces = name.endsWith('.html') ? pagePieces(text) : scriptPieces(text);
    for (const [raw, l, r] of pieces) {
      const t = collapse(raw);
      if (!t || !isText(t)) continue;
      // Pieces joined to a value, and lower-case words that are all class names, may not be shown alone.
      (l || r || isClassList(t) ? joined : whole).add(t);
    }
  }
  for (const t of whole) joined.delete(t);
  const composed = new Set();
  for (const [name, text] of files) if (name.endsWith('.js')) for (const t of composedPieces(text)) if (composedIsText(t)) composed.add(t);
  return { whole, joined, composed };
}

// ---- a shown text with its variable parts as placeholders
const MONTH = '(?:Jan(?:uary)?|Feb(?:ruary)?|Mar(?:ch)?|Apr(?:il)?|May|June?|July?|Aug(?:ust)?|Sept(?:ember)?|Sep|Oct(?:ober)?|Nov(?:ember)?|Dec(?:ember)?)';
const WEEKDAY = '(?:Mon|Tue|Wed|Thu|Fri|Sat|Sun)[a-z]*';
const CLOCK = '\\d{1,2}:\\d{2}(?::\\d{2})? ?(?:AM|PM)';
const DATE = new RegExp(`(?:${WEEKDAY},? )?${MONTH}\\.? \\d{1,2}(?:, \\d{4})?(?:,? (?:at )?${CLOCK})?(?: [A-Z]{1,3}T)?|\\b\\d{4}-\\d{2}-\\d{2}(?:[ T]\\d{2}:\\d{2}(?::\\d{2})?)?\\b|\\b\\d{1,2}/\\d{1,2}/\\d{4}\\b|\\b${CLOCK}(?: [A-Z]{1,3}T)?|(?<![\\d:])\\d{1,2}:\\d{2}(?![\\d:])`, 'g');
const URL_RE = /https?:\/\/[^ ]*/g;
const HOST_RE = /(?<![\w@.\/-])(?:[a-z0-9-]+\.)+(?:com|org|net|example|test|io|dev|app|de|fr|co|uk|shop|site|local)(?![\w-])(?!\.[a-z])/g;
const IP_RE = /(?<![\d.])\d{1,3}(?:\.\d{1,3}){3}(?![\d.])/g;
const TIME_RE = /(?<![\d:])\d{1,2}:\d{2}:\d{2}(?![\d:])/g;
const PATH_RE = /(?<=^|[ (“"'])\/[^ ,]*[A-Za-z0-9][^ ,]*/g;
const NUM_RE = /(?<![\w.,{}\u0001])(?<!(?<!\d)-)\d[\d,]*(?:\.\d+)?%?(?![\w{}\u0002]|[.,]\d)/g;
// names: exact strings (property names, labels) that stand for {name}.
// Names that carry digits of their own.
const KEEP = /Google Analytics 4|\bGA4\b|HTTP\/[123](?:\.\d)?|UTF-8|ISO 8601|RFC \d+|IPv[46]|\b[1-5]xx\b|\bH[1-6]\b|\bWCAG 2(?:\.\d)?|\bES20\d\d/g;
function toPattern(text, names) {
  let s = collapse(text);
  if (!s) return '';
  const kept = [];
  s = s.replace(KEEP, (m) => { kept.push(m); return '\u0001' + (kept.length - 1) + '\u0002'; });
  s = fill(s, names);
  return s.replace(/\u0001(\d+)\u0002/g, (m, i) => kept[Number(i)]);
}
function fill(s, names) {
  s = s.replace(URL_RE, '{url}');
  for (const n of names || []) if (n && s.includes(n)) s = s.split(n).join('{name}');
  s = s.replace(/“[^”]*”/g, '“{name}”').replace(/"[^"]*"/g, '"{name}"');
  // A check's identifier names it.
  s = s.replace(/\b[A-Z]{2,3}-\d{3}[A-Z]?\b/g, '{name}');
  s = s.replace(DATE, '{date}').replace(TIME_RE, '{time}').replace(IP_RE, '{host}').replace(HOST_RE, '{host}').replace(PATH_RE, '{path}');
  const nums = s.match(NUM_RE) || [];
  if (nums.length === 1) s = s.replace(NUM_RE, '{n}');
  else if (nums.length > 1 && nums.length <= 16) { let k = 0; s = s.replace(NUM_RE, () => '{' + (++k) + '}'); }
  return s;
}

module.exports = { composedPieces, composedIsText, toPattern, setClasses, isSelector, tokens, scriptPieces, pagePieces, readPieces, isText, collapse };
