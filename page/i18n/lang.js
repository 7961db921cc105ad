// ── Interface language ──────────────────────────────────────────────────────────────
// Every interface text is written once, in Arabic, and that Arabic text is the key of the
// other languages' dictionaries. A text reaches the screen in the current language in one
// of three ways: the pass `applyLang()` that follows every drawing, `L(ar, en)` for texts
// built with values, and `trCore(s)` for texts built outside the markup.

import { I18N_EN } from './dict-en.js';
import { I18N_FR } from './dict-fr.js';
import { I18N_RU } from './dict-ru.js';
import { I18N_ZH } from './dict-zh.js';
import { I18N_FIX16 } from './dict-fix.js';
import { I18N_MORE } from './dict-more.js';
import { I18N_PRINTER } from './dict-printer.js';

// The languages, in the order the language pickers list them, each under its own name.
export const LANGS = [
  { code: 'ar', name: 'العربية', dir: 'rtl' },
  { code: 'en', name: 'English', dir: 'ltr' },
  { code: 'fr', name: 'Français', dir: 'ltr' },
  { code: 'ru', name: 'Русский', dir: 'ltr' },
  { code: 'zh', name: '中文', dir: 'ltr' },
];

// The current language. Arabic until the record is loaded; set by boot, the setup screen,
// the settings select and a restore — nothing else writes it.
export let LANG = 'ar';
export function setLang(code) { LANG = code; }

function langDir(code) {
  return code === 'ar' ? 'rtl' : 'ltr';
}

// The dictionaries, one file each.
export const I18N_DICTS = { en: I18N_EN, fr: I18N_FR, ru: I18N_RU, zh: I18N_ZH };

// The override, then the later rows (dict-more.js), go over the base tables in place: a key it already has keeps its place
// (and takes the new value), a new key comes after the base table's keys. That order
// matters below, so the merge happens before any index is built.
for (const code of Object.keys(I18N_DICTS)) {
  for (const table of [I18N_FIX16, I18N_MORE, I18N_PRINTER]) {
    if (table[code]) Object.assign(I18N_DICTS[code], table[code]);
  }
}

const I18N_ARABIC_RE = /[\u0600-\u06FF]/;
function i18nHasArabic(s) {
  return I18N_ARABIC_RE.test(s);
}

// The form of a text under which small differences in typing still find its row (and,
// with letter case folded, under which names are compared: `norm`):
// diacritics and the elongation mark dropped, alef forms, final yaa and taa marbuta
// unified, white space collapsed. Letter case is kept (unlike `norm`). The marks go in the
// same pass as the letters, before the spaces they may have separated are collapsed; the
// pass runs this on every new text of a drawing.
const I18N_NORM_LETTERS = /[\u064B-\u0652\u0640أإآٱىة]/g;
const I18N_NORM_LETTER_MAP = { 'أ': 'ا', 'إ': 'ا', 'آ': 'ا', 'ٱ': 'ا', 'ى': 'ي', 'ة': 'ه' };
const I18N_ODD_SPACE = /\s{2,}|[^\S ]/;
export function arNormKey(s) {
  let t = String(s == null ? '' : s).replace(I18N_NORM_LETTERS, (c) => I18N_NORM_LETTER_MAP[c] || '');
  if (I18N_ODD_SPACE.test(t)) t = t.replace(/\s+/g, ' ');
  return t.trim();
}

// The pieces that may be substituted inside a longer text: every key of two characters or
// more, longest first so that "آخر 7 أيام" wins over "يوم"; the sort is stable, so keys of
// equal length keep dictionary order.
function phraseList(dict) {
  return Object.keys(dict)
    .filter((k) => k.length > 1)
    .map((k) => [k, dict[k]])
    .sort((a, b) => b[0].length - a[0].length);
}

// A cheap first test before the substring search: the Arabic letters of a text as a 64-bit
// set, in two 32-bit halves (U+0621 to U+064A fall on distinct bits of their low six). A
// phrase whose letters are not all in the text cannot occur in it. Replacing a phrase only
// ever removes Arabic letters (no translation has any), so the set taken before the walk
// stays a valid test all the way through it.
function i18nLetters(s) {
  let lo = 0;
  let hi = 0;
  for (let i = 0; i < s.length; i++) {
    const c = s.charCodeAt(i);
    if (c < 0x600 || c > 0x6ff) continue;
    const b = c & 63;
    if (b < 32) lo |= 1 << b;
    else hi |= 1 << (b - 32);
  }
  return [lo, hi];
}

// Built once: the dictionaries never change after load. Where two keys normalise alike the
// later one in dictionary order wins, simply by being set last.
export const I18N_NORM = {};
export const PHRASES = {};
// Per language, beside each phrase of PHRASES: its letter set (the two halves in two typed
// arrays, tested for every phrase of every new text), or null for the whole table when
// some translation holds an Arabic letter (the test above would then not hold).
const I18N_PHRASE_LETTERS = {};
// Per language, the indexes in PHRASES of the phrases without a single Arabic letter, the
// only ones a text without Arabic can hold (texts built with L() in the language shown).
const I18N_PHRASE_PLAIN = {};
for (const code of Object.keys(I18N_DICTS)) {
  const dict = I18N_DICTS[code];
  const idx = new Map();
  for (const k of Object.keys(dict)) idx.set(arNormKey(k), dict[k]);
  I18N_NORM[code] = idx;
  PHRASES[code] = phraseList(dict);
  const clean = PHRASES[code].every((p) => !i18nHasArabic(String(p[1])));
  const sets = PHRASES[code].map((p) => i18nLetters(p[0]));
  I18N_PHRASE_LETTERS[code] = clean
    ? { lo: Int32Array.from(sets, (x) => x[0]), hi: Int32Array.from(sets, (x) => x[1]) } : null;
  I18N_PHRASE_PLAIN[code] = [];
  PHRASES[code].forEach((p, i) => { if (!i18nHasArabic(p[0])) I18N_PHRASE_PLAIN[code].push(i); });
}

// Replaces, longest key first, every occurrence of each phrase key, on plain substrings:
// "يوم" inside "يومية" is replaced too, which is what a shop's names need more often than not.
export function i18nPhraseWalk(s, code) {
  const list = PHRASES[code];
  const letters = I18N_PHRASE_LETTERS[code];
  const [lo, hi] = i18nLetters(s);
  let out = s;
  if (letters && lo === 0 && hi === 0) {
    // Every other phrase would fail the letter test below, one by one.
    for (const i of I18N_PHRASE_PLAIN[code]) {
      const k = list[i][0];
      if (out.indexOf(k) !== -1) out = out.split(k).join(list[i][1]);
    }
    return out;
  }
  const plo = letters && letters.lo;
  const phi = letters && letters.hi;
  for (let i = 0; i < list.length; i++) {
    if (letters && ((plo[i] & ~lo) | (phi[i] & ~hi)) !== 0) continue;
    const k = list[i][0];
    if (out.indexOf(k) !== -1) out = out.split(k).join(list[i][1]);
  }
  return out;
}

// A user's text inside a sentence is set between the isolate marks U+2068 and U+2069
// (bidiIsolate): it is data, and only the words around it are looked up.
const I18N_USER_TEXT = /\u2068[^\u2066-\u2069]*\u2069/g;
function trAroundUserText(text) {
  let out = '';
  let at = 0;
  for (const m of text.matchAll(I18N_USER_TEXT)) {
    out += trText(text.slice(at, m.index)) + m[0];
    at = m.index + m[0].length;
  }
  return out + trText(text.slice(at));
}

export function trCore(s) {
  if (LANG === 'ar' || s == null || s === '') return s;
  const dict = I18N_DICTS[LANG];
  if (!dict) return s;
  const text = String(s);
  if (text.indexOf('\u2068') !== -1) return trAroundUserText(text);
  if (Object.prototype.hasOwnProperty.call(dict, text)) return dict[text];
  const nk = arNormKey(text);
  const byNorm = I18N_NORM[LANG].get(nk);
  if (byNorm !== undefined) return byNorm;
  let out = i18nPhraseWalk(text, LANG);
  // What the language's own table does not cover comes out in English rather than Arabic.
  if (LANG !== 'en' && i18nHasArabic(out)) out = i18nPhraseWalk(out, 'en');
  return out;
}

// Keeps the blanks around a text, so that a text node laid out with spaces keeps them.
export function trText(s) {
  if (s == null || s === '' || !/\S/.test(s)) return s;
  const core = s.trim();
  if (core === s) return trCore(s);
  const at = s.indexOf(core);
  return s.slice(0, at) + trCore(core) + s.slice(at + core.length);
}

export function L(ar, en) {
  if (LANG === 'ar') return ar;
  if (LANG === 'en') return en;
  const dict = I18N_DICTS[LANG];
  if (dict && Object.prototype.hasOwnProperty.call(dict, ar)) return dict[ar];
  const t = trCore(ar);
  // Half a sentence in Arabic helps nobody: the caller's English wins over a partial result.
  // A user's text inside it stays as typed and does not count.
  if (t !== ar && !i18nHasArabic(t.replace(I18N_USER_TEXT, ''))) return t;
  return en;
}

// Arabic counts use the singular after a number in a shop's shorthand ("3 صنف"); the pass
// then turns it into each language's short count word.
export function nItems(n) {
  if (LANG === 'en') return n + (n === 1 ? ' item' : ' items');
  return n + ' صنف';
}

// ── The language pass ───────────────────────────────────────────────────────────────
// Each translated node or attribute remembers the Arabic it first showed (`__ar`, `__arPh`,
// `__arT`, `__arA`, `__arOpt`), so any pass can start again from Arabic and go to any
// language and back without loss. It also remembers what it last wrote there: when a
// renderer has since put a different text into a kept node or attribute, that new text is
// the source from then on, instead of being overwritten by the old one.

// key and outKey name the two remembered texts (`__ar` and `__arOut` …); they are passed
// as they are rather than built, as this runs for every node of a drawing.
function i18nSource(obj, key, outKey, current) {
  if (obj[key] === undefined || (obj[outKey] !== undefined && current !== obj[outKey])) {
    obj[key] = current;
  }
  return obj[key];
}

function i18nAttr(el, attr, key, outKey) {
  if (LANG === 'ar' && el[key] === undefined) return;
  // The user's text, shown as typed (userHTML, options of names).
  if (el.hasAttribute('data-keep')) return;
  const current = el.getAttribute(attr);
  const src = i18nSource(el, key, outKey, current == null ? '' : current);
  const out = LANG === 'ar' ? src : trCore(src);
  el[outKey] = out;
  if (current !== out) el.setAttribute(attr, out);
}

// Text inside these is not interface text: code, styles, option labels (handled on their
// own below) and the default content of a text area, which is the user's value.
const I18N_SKIP_PARENTS = { SCRIPT: 1, STYLE: 1, OPTION: 1, TEXTAREA: 1, NOSCRIPT: 1 };
const I18N_ATTRS = [['placeholder', '__arPh', '__arPhOut'], ['title', '__arT', '__arTOut'],
  ['aria-label', '__arA', '__arAOut']];

// A node the pass has already brought into the current language, and that nothing has
// touched since, would come out of the pass unchanged: its source and the dictionaries are
// the same. So after one whole-document pass in a language, the next passes in that language
// visit only what changed in between (nodes added, texts and translated attributes set),
// as reported by a mutation observer. Hidden views keep their last markup, tens of
// thousands of nodes in a big shop; walking them all after every drawing cost more than
// the drawing itself. A change of language walks everything again.
let I18N_PASS_LANG = null;
let I18N_OBSERVER = null;
// True until a pass runs in another language. Until then no node carries a translation to
// take back, so an Arabic pass has nothing to do but pin the values of options.
let I18N_ONLY_ARABIC = true;
// Subtrees added since the last pass, texts set in place, elements whose translated
// attributes were set.
const I18N_ADDED = new Set();
const I18N_TEXTS = new Set();
const I18N_ATTR_SET = new Set();

function i18nNoteChanges(records) {
  for (const r of records) {
    if (r.type === 'childList') for (const n of r.addedNodes) I18N_ADDED.add(n);
    else if (r.type === 'characterData') I18N_TEXTS.add(r.target);
    else I18N_ATTR_SET.add(r.target);
  }
}

// Watches the page for the next pass. The pass itself runs unwatched: its own writes are
// not changes to look at, and recording each of them cost more than making it.
function i18nWatch() {
  if (typeof MutationObserver !== 'function') return;
  if (!I18N_OBSERVER) I18N_OBSERVER = new MutationObserver(i18nNoteChanges);
  I18N_OBSERVER.observe(document.body, {
    subtree: true, childList: true, characterData: true,
    attributes: true, attributeFilter: I18N_ATTRS.map((a) => a[0]),
  });
}

// In Arabic, a node or attribute the pass never translated still shows its own source,
// and a later pass in another language takes that text as its source anyway: there is
// nothing to do or to remember for it. (Freshly drawn lists are all such nodes.)
function i18nTextNode(n, seen) {
  if (LANG === 'ar' && n.__ar === undefined) return;
  const p = n.parentNode;
  if (!p || I18N_SKIP_PARENTS[p.nodeName] || !/\S/.test(n.nodeValue)) return;
  if (p.nodeType === 1 && p.hasAttribute('data-keep')) return;
  const current = n.nodeValue;
  let src = n.__ar;
  if (src === undefined || (n.__arOut !== undefined && current !== n.__arOut)) n.__ar = src = current;
  let out = src;
  if (LANG !== 'ar') {
    out = seen.get(src);
    if (out === undefined) seen.set(src, (out = trText(src)));
  }
  n.__arOut = out;
  if (current !== out) n.nodeValue = out;
}

function i18nOption(opt) {
  // A suggestion (a value and no label) has nothing to translate.
  if (!opt.firstChild && opt.__arOpt === undefined && opt.hasAttribute('value')) return;
  if (LANG === 'ar' && opt.__arOpt === undefined) {
    if (!opt.hasAttribute('value') && !opt.hasAttribute('data-keep')) opt.setAttribute('value', opt.text);
    return;
  }
  const current = opt.text;
  const src = i18nSource(opt, '__arOpt', '__arOptOut', current);
  // The renderer already built these in the current language (the currency list).
  if (opt.hasAttribute('data-keep')) return;
  // An option without a value reports its text as its value: pin the Arabic source, so
  // that what a form stores does not depend on the language it was shown in.
  if (!opt.hasAttribute('value')) opt.setAttribute('value', src);
  const out = LANG === 'ar' ? src : trCore(src);
  opt.__arOptOut = out;
  if (current !== out) opt.text = out;
}

function i18nElementAttrs(el) {
  for (const [attr, key, outKey] of I18N_ATTRS) if (el.hasAttribute(attr)) i18nAttr(el, attr, key, outKey);
}

// The texts of one subtree, then its attributes and options (the root's own included).
function i18nSubtreeTexts(root, seen) {
  const walker = document.createTreeWalker(root, NodeFilter.SHOW_TEXT);
  for (let n = walker.nextNode(); n; n = walker.nextNode()) i18nTextNode(n, seen);
}
function i18nSubtreeRest(root, attrs) {
  if (attrs) {
    i18nElementAttrs(root);
    for (const [attr, key, outKey] of I18N_ATTRS) {
      for (const el of root.querySelectorAll('[' + attr + ']')) i18nAttr(el, attr, key, outKey);
    }
  }
  if (root.nodeName === 'OPTION') i18nOption(root);
  for (const opt of root.querySelectorAll('option')) i18nOption(opt);
}

// A changed node still in the page and not inside an added subtree (which is done whole),
// nor in the print area: printed documents are built in the language shown (print.js)
// and printed at once, so the pass has nothing to do there, and a price list of two
// thousand rows would otherwise be looked up word by word after it was printed.
function i18nStillOwn(n) {
  if (!n.isConnected || !document.body.contains(n)) return false;
  for (let p = n.parentNode; p && p !== document.body; p = p.parentNode) {
    if (I18N_ADDED.has(p) || p.id === 'printArea') return false;
  }
  return n.id !== 'printArea';
}

// Content replaced whole (innerHTML) arrives as every child of one element: that element
// is then walked once, instead of each of its thousand rows on its own.
function i18nWholeParents(nodes) {
  const count = new Map();
  for (const n of nodes) count.set(n.parentNode, (count.get(n.parentNode) || 0) + 1);
  const whole = new Set();
  for (const [p, k] of count) if (k > 1 && p.nodeType === 1 && k === p.childNodes.length) whole.add(p);
  if (!whole.size) return nodes;
  return [...whole, ...nodes.filter((n) => !whole.has(n.parentNode) && !whole.has(n))];
}

// Called after every pass with nothing; the tests collect what each pass left on screen.
const LANG_PASS_WATCHERS = [];
export function watchLangPass(fn) { LANG_PASS_WATCHERS.push(fn); }

export function applyLang() {
  const root = document.documentElement;
  // Set only when they change: the direction of the root is read by every style rule.
  const dir = langDir(LANG);
  if (root.getAttribute('lang') !== LANG) root.setAttribute('lang', LANG);
  if (root.getAttribute('dir') !== dir) root.setAttribute('dir', dir);
  if (root.getAttribute('data-lang') !== LANG) root.setAttribute('data-lang', LANG);

  const watched = !!I18N_OBSERVER;
  if (watched) {
    i18nNoteChanges(I18N_OBSERVER.takeRecords());
    I18N_OBSERVER.disconnect();
  }
  const whole = I18N_PASS_LANG !== LANG || !watched;
  // Until this pass is through, the next one cannot build on it.
  I18N_PASS_LANG = null;
  try {
    if (i18nPass(whole)) I18N_PASS_LANG = LANG;
  } finally {
    i18nWatch();
  }
  for (const fn of LANG_PASS_WATCHERS) fn();
}

// One pass: over the whole page, or over what changed since the last pass. Returns whether
// the texts could be walked; a pass that could not is no base for the next one.
function i18nPass(whole) {
  let added = [];
  let texts = [];
  let attrs = [];
  if (!whole) {
    // Grouped before the ownership test, which climbs to the body from each node it tests.
    added = i18nWholeParents([...I18N_ADDED].filter((n) => n.isConnected)).filter(i18nStillOwn);
    texts = [...I18N_TEXTS].filter(i18nStillOwn);
    attrs = [...I18N_ATTR_SET].filter(i18nStillOwn);
  }
  I18N_ADDED.clear();
  I18N_TEXTS.clear();
  I18N_ATTR_SET.clear();

  if (LANG !== 'ar') I18N_ONLY_ARABIC = false;
  // Whether texts and attributes need a look at all (see I18N_ONLY_ARABIC).
  const translated = !(LANG === 'ar' && I18N_ONLY_ARABIC);

  // Lists repeat the same few texts (units, payment names, tags) hundreds of times; within
  // one pass each is looked up once.
  const seen = new Map();
  let walked = false;
  try {
    if (translated) {
      if (whole) {
        for (const n of document.body.childNodes) {
          if (n.nodeType === 3) i18nTextNode(n, seen);
          else if (n.nodeType === 1 && n.id !== 'printArea') i18nSubtreeTexts(n, seen);
        }
      }
      for (const n of added) {
        if (n.nodeType === 3) i18nTextNode(n, seen);
        else if (n.nodeType === 1) i18nSubtreeTexts(n, seen);
      }
    }
    for (const n of texts) i18nTextNode(n, seen);
    walked = true;
  } catch (e) {
    console.warn('lang walk failed', e);
  }

  if (whole) {
    if (translated) {
      for (const [attr, key, outKey] of I18N_ATTRS) {
        for (const el of document.querySelectorAll('[' + attr + ']')) i18nAttr(el, attr, key, outKey);
      }
    }
    for (const opt of document.querySelectorAll('option')) i18nOption(opt);
  }
  for (const n of added) if (n.nodeType === 1) i18nSubtreeRest(n, translated);
  if (translated) for (const el of attrs) i18nElementAttrs(el);
  // A new or changed text inside an option is the option's label.
  for (const n of [...added, ...texts]) {
    if (n.nodeType === 3 && n.parentNode && n.parentNode.nodeName === 'OPTION') i18nOption(n.parentNode);
  }
  return walked;
}
