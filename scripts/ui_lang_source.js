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
      const parts = [];
      while (j < n && src[j] !== '`') {
        if (src[j] === '\\') { v += unescape(src, j); j += escLen(src, j); continue; }
        if (src[j] === '$' && src[j + 1] === '{') {
          parts.push(v); v = '';
          let depth = 1; j += 2;
          while (j < n && depth) {
            const d = src[j];
            if (d === "'" || d === '"' || d === '`') { const q = d; j++; while (j < n && src[j] !== q) j += src[j] === '\\' ? 2 : 1; }
            else if (d === '{') depth++;
            else if (d === '}') depth--;
            j++;
          }
          continue;
        }
        v += src[j++];
      }
      parts.push(v);
      out.push({ t: 'tpl', parts, at: i });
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
// Object keys and variables whose values are identifiers, classes, icons or kinds.
const CODE_KEYS = new Set(['cls', 'className', 'class', 'icon', 'ico', 'cmd', 'href', 'mime', 'method', 'viewBox', 'fill', 'stroke']);

// Texts of letters that read as words, not code.
const DOM_WORDS = new Set(['Enter', 'Escape', 'Files', 'Content-Type', 'Storage', 'Backspace', 'ArrowUp', 'ArrowDown', 'ArrowLeft', 'ArrowRight']);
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
function isText(s) {
  if (!/[A-Za-z\u00c0-\uffff]{2}/.test(s)) return false;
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
  return { whole, joined };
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

module.exports = { toPattern, setClasses, isSelector, tokens, scriptPieces, pagePieces, readPieces, isText, collapse };
