// Reads texts with the Mac's language tools: the language recognizer, the
// spelling checker and the grammar checker.
//
//   osascript -l JavaScript textcheck.js IN.json OUT.json
//
// IN.json: an array of items {"id", "text", "lang", "check"}. OUT.json: an
// object with one member per item read, keyed by its id:
//   {"lang": dominant code, "hyp": {code: probability}}
// and for items with "check" true also
//   "checked": true, "spell": [questioned words as written, in text order],
//   "grammar": [[sentence, description], ...]
// plus "@grammar": false when the grammar checker questions no sentence at
// all on this system (a known sentence with a plain error is tried first).
// Exit status 0 when OUT.json was written; a message on standard error and
// status 1 otherwise.
ObjC.import('Foundation');
ObjC.import('AppKit');
ObjC.import('NaturalLanguage');

function readText(path) {
  var s = $.NSString.stringWithContentsOfFileEncodingError(path, $.NSUTF8StringEncoding, null);
  if (!s) throw new Error('cannot read ' + path);
  return ObjC.unwrap(s);
}

function writeText(path, text) {
  var ok = $(text).writeToFileAtomicallyEncodingError(path, true, $.NSUTF8StringEncoding, null);
  if (!ok) throw new Error('cannot write ' + path);
}

function recognize(text) {
  var r = $.NLLanguageRecognizer.alloc.init;
  r.processString(text);
  var dom = r.dominantLanguage;
  var hyp = {};
  var h = r.languageHypothesesWithMaximum(5);
  var keys = h.allKeys;
  for (var i = 0; i < keys.count; i++) {
    var k = keys.objectAtIndex(i);
    hyp[ObjC.unwrap(k)] = ObjC.unwrap(h.objectForKey(k));
  }
  return {lang: dom ? ObjC.unwrap(dom) : '', hyp: hyp};
}

function spelling(checker, text, lang) {
  var out = [];
  var s = $(text);
  var at = 0;
  var n = s.length;
  while (at < n) {
    var range = checker.checkSpellingOfStringStartingAtLanguageWrapInSpellDocumentWithTagWordCount(
        s, at, lang ? $(lang) : $(), false, 0, null);
    if (range.length === 0) break;
    out.push(ObjC.unwrap(s.substringWithRange(range)));
    at = range.location + range.length;
  }
  return out;
}

function grammar(checker, text, lang) {
  var out = [];
  var s = $(text);
  var at = 0;
  var n = s.length;
  while (at < n) {
    var details = Ref();
    var range = checker.checkGrammarOfStringStartingAtLanguageWrapInSpellDocumentWithTagDetails(
        s, at, lang ? $(lang) : $(), false, 0, details);
    if (range.length === 0) break;
    var note = '';
    var d = details[0];
    if (d && d.count > 0) {
      var first = d.objectAtIndex(0);
      var desc = first.objectForKey('NSGrammarUserDescription');
      if (desc) note = ObjC.unwrap(desc);
    }
    out.push([ObjC.unwrap(s.substringWithRange(range)), note]);
    at = range.location + range.length;
  }
  return out;
}

function run(argv) {
  if (argv.length !== 2) {
    console.log('usage: textcheck.js IN.json OUT.json');
    $.exit(1);
  }
  var items = JSON.parse(readText(argv[0]));
  var checker = $.NSSpellChecker.sharedSpellChecker;
  var out = {};
  var anyCheck = false;
  for (var i = 0; i < items.length; i++) {
    var it = items[i];
    var res = recognize(it.text);
    if (it.check) {
      anyCheck = true;
      var lang = res.lang || it.lang || '';
      res.checked = true;
      res.spell = spelling(checker, it.text, lang);
      res.grammar = grammar(checker, it.text, lang);
    }
    out[it.id] = res;
  }
  if (anyCheck && grammar(checker, 'He go to school every days.', 'en').length === 0) out['@grammar'] = false;
  writeText(argv[1], JSON.stringify(out));
}
