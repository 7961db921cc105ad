'use strict';
// ---------------------------------------------------------------------------
// Shared helpers: identifiers, escaping, name comparison, numbers, dates, labels.
// Pure functions of their arguments, of DB and of the clock and language.
// ---------------------------------------------------------------------------

function uid() {
  return 'x' + Math.random().toString(36).slice(2, 9) + Date.now().toString(36).slice(-3);
}

// A user's text inside a sentence, marked to be set apart for the layout (bidiTextHTML): a
// direction mark it holds (a right-to-left override, say) then cannot turn the rest of the
// sentence round. Isolate marks of its own are dropped, so the marking stays paired.
const BIDI_ISOLATE_MARKS = /[\u2066-\u2069]/g;
function bidiIsolate(s) {
  return '\u2068' + String(s == null ? '' : s).replace(BIDI_ISOLATE_MARKS, '') + '\u2069';
}
// Markup of a plain text whose user parts bidiIsolate marked: each part becomes a <bdi>.
function bidiTextHTML(text) {
  return esc(text).replace(/\u2068([^\u2066-\u2069]*)\u2069/g, '<bdi>$1</bdi>');
}

const ESC_MAP = { '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&#39;' };
function esc(s) {
  return String(s == null ? '' : s).replace(/[&<>"']/g, (c) => ESC_MAP[c]);
}

// Names are compared in this form: case, diacritics, alef/yaa/taa-marbuta spellings and
// spacing do not make two names different. Marks go first, so that spaces they separated
// fall together; one pass for the letters and one for the spaces only when needed, as
// searches put every product name through here.
const NORM_LETTERS = /[\u064B-\u0652\u0640أإآٱىة]/g;
const NORM_LETTER_MAP = { 'أ': 'ا', 'إ': 'ا', 'آ': 'ا', 'ٱ': 'ا', 'ى': 'ي', 'ة': 'ه' };
const NORM_ODD_SPACE = /\s{2,}|[^\S ]/;
function norm(s) {
  let t = String(s == null ? '' : s).toLowerCase().replace(NORM_LETTERS, (c) => NORM_LETTER_MAP[c] || '');
  if (NORM_ODD_SPACE.test(t)) t = t.replace(/\s+/g, ' ');
  return t.trim();
}

// Anything that is not a finite number counts as 0, so one odd field in an old or
// edited record never turns a whole total into NaN.
function toNum(n) {
  const v = typeof n === 'number' ? n : Number(n);
  return Number.isFinite(v) ? v : 0;
}
// From 2^53 on every number is whole already, and multiplying it first could overflow to
// Infinity, which a saved record keeps as null.
const ROUND_WHOLE = 2 ** 53;
function round2(n) {
  const v = toNum(n);
  return Math.abs(v) >= ROUND_WHOLE ? v : Math.round(v * 100) / 100;
}
function round3(n) {
  const v = toNum(n);
  return Math.abs(v) >= ROUND_WHOLE ? v : Math.round(v * 1000) / 1000;
}

const NUM_FMT = new Intl.NumberFormat('en-US', {
  minimumFractionDigits: 2, maximumFractionDigits: 2, useGrouping: true,
});
// Written by hand for the amounts of a shop (below a billion), with the same result as
// NUM_FMT: a list of a thousand rows writes several thousand amounts, and the formatter
// cost three times as much. Up to there the two decimals of toFixed are exact.
function num(n) {
  const r = round2(n);
  // "-0.00" would read as a debt of nothing.
  if (r === 0) return '0.00';
  if (!(r > -1e9 && r < 1e9)) return NUM_FMT.format(r);
  const s = r.toFixed(2);
  const neg = r < 0;
  const int = s.slice(neg ? 1 : 0, -3);
  let i = int.length % 3 || 3;
  let out = (neg ? '-' : '') + int.slice(0, i);
  for (; i < int.length; i += 3) out += ',' + int.slice(i, i + 3);
  return out + s.slice(-3);
}
function qtyFmt(q) {
  const r = round3(q);
  return String(r === 0 ? 0 : r);
}
function money(n) { return num(n) + ' ' + cur(); }

function pad2(n) { return (n < 10 ? '0' : '') + n; }
function dayKey(ts) {
  const d = new Date(ts);
  return d.getFullYear() + '-' + pad2(d.getMonth() + 1) + '-' + pad2(d.getDate());
}
function dateStr(ts) {
  const d = new Date(ts);
  return d.getDate() + '/' + (d.getMonth() + 1) + '/' + d.getFullYear();
}
function timeStr(ts) {
  const d = new Date(ts);
  const h = d.getHours();
  const mark = h < 12 ? L('ص', 'AM') : L('م', 'PM');
  return (h % 12 || 12) + ':' + pad2(d.getMinutes()) + ' ' + mark;
}
function startOfToday() {
  const d = new Date();
  return new Date(d.getFullYear(), d.getMonth(), d.getDate()).getTime();
}

function listOf(v) { return Array.isArray(v) ? v : []; }

// The button under a list drawn a page at a time: how many rows a click adds, of how many
// are still left out.
function showMoreHTML(id, cls, more, step) {
  const n = Math.min(more, step);
  return `<button type="button" class="btn ${cls}" id="${id}">${esc(L('عرض ' + n + ' كمان من ' + more,
    'Show ' + n + ' more of ' + more))}</button>`;
}

// Long lists drawn a page at a time. A few thousand expenses, or a few hundred customers,
// took several frames to build, translate and lay out on every drawing; what is shown
// grows by a page on each "show more", while the list's figures and its search still go
// over every row. Rows shown, by the list element's id; back to one page whenever the
// search or the tab changes (listStartOver).
const LIST_PAGE_ROWS = 50;
const LIST_SHOWN = new Map();
function listShownRows(listId) { return LIST_SHOWN.get(listId) || LIST_PAGE_ROWS; }
function listStartOver(listId) { LIST_SHOWN.delete(listId); }
function listShowMore(listId) { LIST_SHOWN.set(listId, listShownRows(listId) + LIST_PAGE_ROWS); }

// The rows shown of `rows` as rowsHTML draws them (it gets the shown part), then the
// button for the rest. The button's id is the list's id and "More".
function pagedListHTML(listId, rows, rowsHTML) {
  const shown = rows.length > listShownRows(listId) ? rows.slice(0, listShownRows(listId)) : rows;
  const more = rows.length - shown.length;
  return rowsHTML(shown) + (more > 0 ? showMoreHTML(listId + 'More', 'list-more', more, LIST_PAGE_ROWS) : '');
}

function custName(id) {
  const c = listOf(DB.customers).find((x) => x && x.id === id);
  return c && c.name ? String(c.name) : 'عميل';
}
function supName(id) {
  const s = listOf(DB.suppliers).find((x) => x && x.id === id);
  return s && s.name ? String(s.name) : 'مورد';
}
const PAY_NAMES = { cash: 'كاش', card: 'فيزا', wallet: 'محفظة', credit: 'آجل' };
function payName(p) {
  return Object.prototype.hasOwnProperty.call(PAY_NAMES, p) ? PAY_NAMES[p] : 'كاش';
}
