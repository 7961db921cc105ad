// ---------------------------------------------------------------------------
// Shared helpers: identifiers, escaping, name comparison, numbers, dates, labels.
// Pure functions of their arguments, of DB and of the clock and language.
// ---------------------------------------------------------------------------

import { cur } from '../i18n/currencies.js';
import { bidiIsolate } from '../i18n/bidi.js';
import { L, LANG, arNormKey } from '../i18n/lang.js';
import { payMethod } from './payments.js';
import { isRec } from './figures.js';
import { DB } from './record.js';
import { toast } from './shell.js';

export function uid() {
  return 'x' + Math.random().toString(36).slice(2, 9) + Date.now().toString(36).slice(-3);
}

// Markup of a plain text whose user parts bidiIsolate marked: each part becomes a <bdi>,
// marked data-keep so that the language pass leaves the user's words as typed.
export function bidiTextHTML(text) {
  return esc(text).replace(/\u2068([^\u2066-\u2069]*)\u2069/g, '<bdi data-keep>$1</bdi>');
}
// What users typed (names, notes, units, the shop's details) is data, never interface text:
// it enters markup here, escaped and set apart, and no language pass or lookup changes it.
// Inside a sentence built as text, mark it with bidiIsolate instead; the lookup then
// translates only the words around it.
export function userHTML(s) {
  return bidiTextHTML(bidiIsolate(s));
}

const ESC_MAP = { '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&#39;' };
// Puts markup into an element unless it holds that very markup already, as last put there
// by this function and not replaced since: a drawing that changes nothing in it then costs
// no parse, style or layout. (Texts the language pass translated keep their source, which
// a later pass translates again.)
export function setHTML(el, html) {
  if (el.__html === html && el.firstChild === el.__htmlFirst) return;
  el.innerHTML = html;
  el.__html = html;
  el.__htmlFirst = el.firstChild;
}

// Most texts hold none of the five: they are looked through once and given back as they are.
const ESC_ANY = /[&<>"']/;
export function esc(s) {
  const t = String(s == null ? '' : s);
  return ESC_ANY.test(t) ? t.replace(/[&<>"']/g, (c) => ESC_MAP[c]) : t;
}

// Names are compared in this form: case, diacritics, alef/yaa/taa-marbuta spellings and
// spacing do not make two names different. The same table as the dictionary lookup's
// (arNormKey), with letter case folded too.
export function norm(s) {
  return arNormKey(String(s == null ? '' : s).toLowerCase());
}

// Anything that is not a finite number counts as 0, so one odd field in an old or
// edited record never turns a whole total into NaN.
export function toNum(n) {
  const v = typeof n === 'number' ? n : Number(n);
  return Number.isFinite(v) ? v : 0;
}
// From 2^53 on every number is whole already, and multiplying it first could overflow to
// Infinity, which a saved record keeps as null.
const ROUND_WHOLE = 2 ** 53;
export function round2(n) {
  const v = toNum(n);
  return Math.abs(v) >= ROUND_WHOLE ? v : Math.round(v * 100) / 100;
}
export function round3(n) {
  const v = toNum(n);
  return Math.abs(v) >= ROUND_WHOLE ? v : Math.round(v * 1000) / 1000;
}

export const NUM_FMT = new Intl.NumberFormat('en-US', {
  minimumFractionDigits: 2, maximumFractionDigits: 2, useGrouping: true,
});
// Written by hand for the amounts of a shop (below a billion), with the same result as
// NUM_FMT: a list of a thousand rows writes several thousand amounts, and the formatter
// cost three times as much. Up to there the two decimals of toFixed are exact.
export function num(n) {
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
export function qtyFmt(q) {
  const r = round3(q);
  return String(r === 0 ? 0 : r);
}
// The shop's own currency, as amounts are written everywhere in the page.
export function shopCur() {
  return cur(DB && DB.shop ? DB.shop.currency : '');
}
export function money(n) { return num(n) + ' ' + shopCur(); }

// An amount as it stands in a figure card: set apart left to right (minus, digits, mark),
// in the danger colour when it is a loss.
export function figMoneyHTML(n) {
  return `<span class="fig${round2(n) < 0 ? ' neg' : ''}">${num(n)} <small>${esc(shopCur())}</small></span>`;
}
// A figure (num, a percentage) inside a sentence built as text: a negative one is set apart left to right, so
// its minus stays in front of the digits inside Arabic text. (Unsigned digits keep their
// order by themselves.)
export function figInText(text) {
  const t = String(text);
  return t.charAt(0) === '-' ? '\u2066' + t + '\u2069' : t;
}

// A percentage as every view and print writes it, in every language: the figure to one
// decimal, then the sign, a minus in front ("32.5%", "-175.2%"; "+32.5%" with plus). Text
// built around it in Arabic once turned it round ("%32.5"), so it is always set apart left
// to right: pctInText for a sentence built as text, pctHTML for markup.
export function pctText(v, plus) {
  const r = Math.round(toNum(v) * 10) / 10;
  return (plus && r > 0 ? '+' : '') + String(r === 0 ? 0 : r) + '%';
}
export function pctHTML(v, plus) {
  return `<span class="fig${toNum(v) < 0 ? ' neg' : ''}">${esc(pctText(v, plus))}</span>`;
}

export function pad2(n) { return (n < 10 ? '0' : '') + n; }
export function dayKey(ts) {
  const d = new Date(ts);
  return d.getFullYear() + '-' + pad2(d.getMonth() + 1) + '-' + pad2(d.getDate());
}
export function dateStr(ts) {
  const d = new Date(ts);
  return d.getDate() + '/' + (d.getMonth() + 1) + '/' + d.getFullYear();
}
// A day as typed into a day field, in the form dates are written here ("7/3/2025", with any
// of / - . between, digits from any keyboard) or as a day key ("2025-03-07"): its day key,
// or '' when it names no calendar day.
export function readDayText(text) {
  const t = westernDigits(text).replace(NUMBER_IGNORED, '');
  let m = /^(\d{4})[-/.](\d{1,2})[-/.](\d{1,2})$/.exec(t);
  let y, mo, d;
  if (m) [y, mo, d] = [m[1], m[2], m[3]].map(Number);
  else {
    m = /^(\d{1,2})[-/.](\d{1,2})[-/.](\d{4})$/.exec(t);
    if (!m) return '';
    [d, mo, y] = [m[1], m[2], m[3]].map(Number);
  }
  if (mo < 1 || mo > 12 || d < 1 || d > daysInMonth(y, mo - 1)) return '';
  return y + '-' + pad2(mo) + '-' + pad2(d);
}
// The date of a day key, written as every date here.
export function dayKeyDateStr(key) {
  const [y, m, d] = String(key).split('-').map(Number);
  return d + '/' + m + '/' + y;
}
// A day field. The browser's own date field writes the date in the browser's locale
// (month first in an Arabic page, say), so days are typed and shown in the page's one form.
export function dayFieldHTML(id, key) {
  return `<input type="text" id="${id}" class="day-field" inputmode="numeric" autocomplete="off" dir="ltr"`
    + ` placeholder="${esc(dateStr(Date.now()))}" value="${esc(key ? dayKeyDateStr(key) : '')}">`;
}
// Reads a day field: its day key, or '' with the field marked when it names no day.
export function dayFieldValue(el) {
  const key = readDayText(el.value);
  el.classList.toggle('num-bad', !key);
  if (key) el.removeAttribute('aria-invalid'); else el.setAttribute('aria-invalid', 'true');
  return key;
}

export function timeStr(ts) {
  const d = new Date(ts);
  const h = d.getHours();
  const mark = h < 12 ? L('ص', 'AM') : L('م', 'PM');
  return (h % 12 || 12) + ':' + pad2(d.getMinutes()) + ' ' + mark;
}
// Days in month m0 (0 = January) of year y; setFullYear keeps a year below 100 as it is.
export function daysInMonth(y, m0) {
  const d = new Date(2000, 0, 1);
  d.setFullYear(y, m0 + 1, 0);
  return d.getDate();
}
export function startOfToday() {
  const d = new Date();
  return new Date(d.getFullYear(), d.getMonth(), d.getDate()).getTime();
}

export function listOf(v) { return Array.isArray(v) ? v : []; }

// How a list differs from an earlier copy of it, by identity: [head, tail], the counts of
// entries kept at its start and at its end. What lies between changed: old[head, n - tail)
// went, arr[head, m - tail) came.
export function keptEnds(arr, old) {
  const n = old.length;
  const m = arr.length;
  let head = 0;
  while (head < n && head < m && arr[head] === old[head]) head++;
  let tail = 0;
  while (tail < n - head && tail < m - head && arr[m - 1 - tail] === old[n - 1 - tail]) tail++;
  return [head, tail];
}

// Takes one record out of a list of the record; false when it is no longer there.
export function listRemove(list, item) {
  const at = list.indexOf(item);
  if (at < 0) return false;
  list.splice(at, 1);
  return true;
}

// Listeners are delegated: a list's one listener finds what was clicked by its data-
// attribute. The element carrying data-<name> at or above the event's target, or null.
export function actionAt(e, name) {
  const t = e.target;
  return t && t.closest ? t.closest('[data-' + name + ']') : null;
}

// The button under a list drawn a page at a time: how many rows a click adds, of how many
// are still left out.
export function showMoreHTML(id, cls, more, step) {
  const n = Math.min(more, step);
  return `<button type="button" class="btn ${cls}" id="${id}">${esc(L('عرض ' + n + ' كمان من ' + more,
    'Show ' + n + ' more of ' + more))}</button>`;
}

// A count in English: "1 supplier", "3 suppliers".
export function enCount(n, one, many) { return n + ' ' + (n === 1 ? one : many); }

// Long lists drawn a page at a time. A few thousand expenses, or a few hundred customers,
// took several frames to build, translate and lay out on every drawing; what is shown
// grows by a page on each "show more", while the list's figures and its search still go
// over every row. Rows shown, by the list element's id; back to one page whenever the
// search or the tab changes (listStartOver).
export const LIST_PAGE_ROWS = 50;
const LIST_SHOWN = new Map();
function listShownRows(listId) { return LIST_SHOWN.get(listId) || LIST_PAGE_ROWS; }
export function listStartOver(listId) { LIST_SHOWN.delete(listId); }
export function listShowMore(listId) { LIST_SHOWN.set(listId, listShownRows(listId) + LIST_PAGE_ROWS); }

// The rows shown of `rows` as rowsHTML draws them (it gets the shown part), then the
// button for the rest. The button's id is the list's id and "More".
export function pagedListHTML(listId, rows, rowsHTML) {
  const shown = rows.length > listShownRows(listId) ? rows.slice(0, listShownRows(listId)) : rows;
  const more = rows.length - shown.length;
  return rowsHTML(shown) + (more > 0 ? showMoreHTML(listId + 'More', 'list-more', more, LIST_PAGE_ROWS) : '');
}

export function supName(id) {
  const s = listOf(DB.suppliers).find((x) => x && x.id === id);
  return s && s.name ? String(s.name) : 'مورد';
}
export function payName(p) {
  return payMethod(p).ar;
}

// ---- numbers as people type them ---------------------------------------------------
// Every amount, quantity, percentage and price field reads its text here. Digits come from
// Western, Arabic-Indic and Persian keyboards; "." and "٫" are decimal marks and "٬" groups
// thousands. In an amount a comma groups thousands when exactly three digits follow it
// ("1,250") and is a decimal mark otherwise ("2,5"); in French and Russian it is always the
// decimal mark. In a quantity it is always the decimal mark, in every language: "1,250" on
// the scale is a kilo and a quarter, and read as 1,250 kg it sold a thousand times the goods.
// Blanks and direction marks that keyboards and copied text bring are ignored. What cannot
// be read is an error, never 0: an unread amount paid once passed as "paid in full".
const NUMBER_MAX = 1e9;
export const NUMBER_IGNORED = /[\s\u00a0\u2000-\u200f\u2028-\u202f\u205f\u2066-\u2069\u061c\ufeff]/g;
const NUMBER_DIGITS = /[\u0660-\u0669\u06f0-\u06f9]/g;
const NUMBER_COMMA_DECIMAL_LANGS = ['fr', 'ru'];
export function westernDigits(s) {
  return String(s == null ? '' : s).replace(NUMBER_DIGITS, (c) => String(c.charCodeAt(0) & 0xf));
}
// opts.negative: a leading minus is allowed; opts.places: a value that is not 0 but rounds to
// 0 at that many decimals is refused (a quantity of 1e-7 sold nothing and cost nothing);
// opts.decimalComma: a comma is the decimal mark whatever the language (quantities).
// Returns { value, empty, error, grouped }: value is 0 when empty or unread; error is the
// reason; grouped tells that a comma was read as grouping thousands, which the field then
// shows as read (numberAsRead) so a misread amount is seen before it is saved.
export function readNumber(text, opts) {
  const o = opts || {};
  let t = westernDigits(text).replace(NUMBER_IGNORED, '');
  if (t === '') return { value: 0, empty: true, error: '' };
  let neg = false;
  if (/^[-\u2212]/.test(t)) { neg = true; t = t.slice(1); }
  const commaDecimal = !!o.decimalComma || NUMBER_COMMA_DECIMAL_LANGS.includes(typeof LANG === 'string' ? LANG : 'ar');
  let grouped = false;
  t = t.replace(/\u066c/g, '').replace(/\u066b/g, '.').replace(/[,\u060c]/g, (c, at, s) => {
    const grouping = !commaDecimal && /^\d{3}(?!\d)/.test(s.slice(at + 1)) && /^[1-9]\d{0,2}([,\u060c]\d{3})*$/.test(s.slice(0, at));
    if (grouping) grouped = true;
    return grouping ? '' : '.';
  });
  const bad = (ar, en) => ({ value: 0, empty: false, error: L(ar, en) });
  if (!/^(\d+\.?\d*|\.\d+)$/.test(t)) {
    if (neg && !o.negative) return bad('من غير سالب', 'No minus here');
    return bad('رقم مش مفهوم', 'Not a number');
  }
  if (neg && !o.negative) return bad('من غير سالب', 'No minus here');
  const v = Number(t);
  if (!Number.isFinite(v) || v > NUMBER_MAX) return bad('أكبر من مليار', 'Above 1,000,000,000');
  if (o.places && v !== 0 && Math.round(v * 10 ** o.places) === 0) return bad('صغير قوي', 'Too small');
  return { value: neg && v !== 0 ? -v : v, empty: false, error: '', grouped };
}

// A number field says what kind of number it holds in data-num, words among "qty" (a
// quantity) and "signed" (a minus is allowed); empty for a plain amount.
function numberFieldOpts(el) {
  const kind = String(el && el.dataset && el.dataset.num || '').split(' ');
  const qty = kind.includes('qty');
  return { negative: kind.includes('signed'), places: qty ? 3 : 0, decimalComma: qty };
}
// The value an amount was read as, written back into its field when the reading grouped
// thousands ("1,250" becomes "1250"), so what will be saved is what the field shows. Done
// when the field is left or before a save, never while typing: "1,250" may be on its way to
// "1,250,000". Answers whether the field was rewritten.
function numberAsRead(el) {
  const r = readNumber(el.value, numberFieldOpts(el));
  if (!r.grouped || r.error) return false;
  el.value = String(r.value);
  el.dispatchEvent(new Event('input', { bubbles: true }));
  return true;
}
// Reads a number field and marks it at once when its text cannot be read: an outline and
// the reason under it, gone again as soon as the text reads.
export function markNumberField(el) {
  const r = readNumber(el.value, numberFieldOpts(el));
  el.classList.toggle('num-bad', !!r.error);
  if (r.error) el.setAttribute('aria-invalid', 'true'); else el.removeAttribute('aria-invalid');
  let why = el.nextElementSibling;
  if (!(why && why.classList.contains('num-why'))) why = null;
  // A comma read as grouping thousands is said under the field while it is typed.
  const note = r.error || (r.grouped ? L('هيتحسب ' + r.value, 'Counts as ' + r.value) : '');
  if (note && !why) {
    why = document.createElement('small');
    why.className = 'num-why';
    el.insertAdjacentElement('afterend', why);
  }
  if (why) {
    if (note) { why.textContent = note; why.classList.toggle('num-read', !r.error); } else why.remove();
  }
  return r;
}
// Before a form saves: marks every number field inside it, and when one cannot be read,
// says so, puts the cursor in it and answers true (the form must not save). An amount still
// showing a grouping comma (saved by a key, without leaving its field) is shown as read
// and the save waits for the next press: the cashier sees "1250" before it is stored.
export function refuseUnreadNumbers(root) {
  let first = null;
  let rewritten = null;
  for (const el of root ? root.querySelectorAll('[data-num]') : []) {
    if (numberAsRead(el) && !rewritten) rewritten = el;
    if (markNumberField(el).error && !first) first = el;
  }
  if (!first && rewritten) {
    toast(L('راجع المبلغ: ' + rewritten.value + '، وبعدين احفظ تاني', 'Check the amount: ' + rewritten.value + ', then save again'));
    rewritten.focus();
    rewritten.select();
    return true;
  }
  if (!first) return false;
  toast(L('في رقم مش مفهوم، صلّحه الأول', 'A number cannot be read: correct the marked field'));
  first.focus();
  return true;
}
// A form that answers an unusable number with its own message: the field is marked, and
// its value is NaN when empty or unreadable.
export function numberFieldValue(el) {
  const r = markNumberField(el);
  return r.empty || r.error ? NaN : r.value;
}
// The value of a number field that refuseUnreadNumbers has let through; null when empty.
export function fieldNumber(el) {
  const r = readNumber(el.value, numberFieldOpts(el));
  return r.empty || r.error ? null : r.value;
}
document.addEventListener('input', (e) => {
  if (e.target && e.target.dataset && e.target.dataset.num != null) markNumberField(e.target);
}, true);
document.addEventListener('change', (e) => {
  if (e.target && e.target.dataset && e.target.dataset.num != null) numberAsRead(e.target);
}, true);

// A barcode as it is compared: digits from any keyboard, without blanks.
export function barcodeKey(s) {
  return westernDigits(s).replace(NUMBER_IGNORED, '');
}
// The product that already holds a barcode, other than the one with id exceptId.
export function barcodeOwner(code, exceptId) {
  const k = barcodeKey(code);
  if (!k) return null;
  return listOf(DB.products).find((p) => isRec(p) && p.id !== exceptId && barcodeKey(p.barcode) === k) || null;
}
