// ---------------------------------------------------------------------------
// The record: one JSON object in local storage under KEY, loaded once, changed in
// place, written back whole after every change.
// ---------------------------------------------------------------------------

import { curCode } from '../i18n/currencies.js';
import { L, LANGS } from '../i18n/lang.js';
import { round2, uid } from './helpers.js';
import { figuresCheck, isRec } from './figures.js';
import {
  STORE, hostStoreToken, storeHostWithoutToken, storeLoadDB, storeSave, storeUnreachableDB,
} from './store.js';
import { renderAll, warnToast } from './shell.js';
import { makeParty } from './entities.js';

export const KEY = 'veq.v2';
// Where stored text that could not be read is kept, so a damaged record can still be
// recovered by hand instead of being overwritten by the demo record.
const KEY_UNREADABLE = 'veq.v2.unreadable';
export let DB = null;
// The one way the record is replaced (loading, restoring, erasing): its readers hold the
// binding, never a copy.
export function setRecord(record) { DB = record; }
// Set when the stored text could not be read and could not be set aside either: this
// run then never writes over it.
let SAVE_BLOCKED = false;
// Told to the user once boot has drawn the page (the toast needs the shell).
export let LOAD_NOTICE = null;
export function setLoadNotice(text) { LOAD_NOTICE = text; }

function minutesAgo(now, m) { return now - m * 60000; }

export function seedDB() {
  const now = Date.now();
  const P = [
    ['شاي العروسة 250 جم', 25, 21, 'قطعة', 'بقالة', '6221001', 24],
    ['سكر كيلو', 38, 34, 'كيلو', 'بقالة', '6221002', 40],
    ['مياه 1.5 لتر', 7, 5, 'قطعة', 'مشروبات', '6221007', 80],
    ['شيبسي', 10, 8, 'قطعة', 'سناكس', '6221010', 70],
  ].map(([name, price, cost, unit, cat, barcode, stock]) =>
    ({ id: uid(), name, price, cost, unit, cat, barcode, stock }));
  const party = (name, phone, note) => makeParty({ name, phone, note }, now);
  const C = [
    party('أستاذ فيلور', '01000000001', 'جار المحل'),
    party('مخبز النور', '01000000002', ''),
    party('عم نيروك', '', 'بياخد آجل'),
  ];
  const S = [
    party('شركة الدوفار للتوزيع', '01000000003', 'بقالة وسناكس'),
    party('مصنع النيل للمياه', '', ''),
  ];
  const sale = (no, mins, lines, pay, customerId) => {
    const items = lines.map(([i, qty]) => {
      const p = P[i];
      return { pid: p.id, name: p.name, price: p.price, cost: p.cost, qty, unit: p.unit };
    });
    const sub = round2(items.reduce((t, it) => t + it.price * it.qty, 0));
    return {
      id: uid(), no, ts: minutesAgo(now, mins), items, sub, disc: 0, tax: 0, total: sub,
      pay, customerId, cash: sub, change: 0, voided: false,
    };
  };
  const supLine = (i, cost, qty) => ({ pid: P[i].id, name: P[i].name, cost, qty });
  return {
    v: 2,
    shop: { name: 'محل الأنوار', phone: '', address: '', currency: 'EGP', tax: 0, prefix: 'VEQ' },
    products: P,
    customers: C,
    suppliers: S,
    sales: [
      sale(6, 22, [[0, 2], [3, 3]], 'cash', null),
      sale(5, 65, [[1, 1], [2, 2]], 'card', null),
      sale(4, 140, [[0, 1], [2, 4]], 'credit', C[0].id),
      sale(3, 1500, [[3, 6], [1, 2]], 'cash', null),
      sale(2, 1560, [[2, 3], [0, 1]], 'wallet', null),
      sale(1, 2960, [[1, 2], [3, 4]], 'cash', null),
    ],
    supplies: [
      { id: uid(), no: 1, ts: minutesAgo(now, 3000), supplierId: S[0].id, total: 1320,
        items: [supLine(0, 21, 40), supLine(3, 8, 60)] },
      { id: uid(), no: 2, ts: minutesAgo(now, 600), supplierId: S[1].id, total: 600,
        items: [supLine(2, 5, 120)] },
    ],
    payments: [
      { id: uid(), ts: minutesAgo(now, 200), party: 'supplier', partyId: S[0].id, amount: 400, note: '' },
    ],
    expenses: [
      { id: uid(), ts: minutesAgo(now, 90), name: 'أكياس وتغليف', amount: 25 },
      { id: uid(), ts: minutesAgo(now, 3200), name: 'مواصلات وتوصيل', amount: 15 },
    ],
    returns: [
      { id: uid(), ts: minutesAgo(now, 150), pid: P[3].id, name: P[3].name, qty: 2, price: 10, amount: 20, cost: 8 },
    ],
    employees: [],
    rent: null,
    counter: 7,
    supCounter: 3,
    settings: { low: 5, seen: false, demo: true, lang: 'ar', setup: false },
  };
}

const RECORD_LISTS = ['customers', 'suppliers', 'supplies', 'payments', 'expenses', 'returns', 'employees'];

// A record the page can work with needs real lists of products and sales; anything
// else (null, an array, a list that is text …) would break every view.
export function isUsableRecord(r) {
  return isRec(r) && !Array.isArray(r) && Array.isArray(r.products) && Array.isArray(r.sales);
}

// Parses stored or restored record text. A record never has members named after the
// conversions every object carries: one that holds data instead ({"toString": 1}) makes
// every String(x), Number(x) or '' + x of that object throw, and a "__proto__" member
// would change a prototype when Object.assign copies it. Such members are dropped here,
// once, rather than guarded against in every reader.
// A text that cannot hold such a member is parsed without the reviver: with one, parsing a
// full record took five times as long and left every object of it several times slower to
// walk, in every drawing after. A name can only be spelt out or with escapes of ASCII
// characters (\u0000 to \u007f), so a text with neither cannot hold one; the host writes
// every character beyond ASCII as an escape, and those do not count.
export const RECORD_BAD_KEYS = new Set(['toString', 'valueOf', '__proto__']);
const RECORD_BAD_KEY_TEXT = /"(?:toString|valueOf|__proto__)"|\\u00[0-7]/;
export function parseRecordText(text) {
  if (!RECORD_BAD_KEY_TEXT.test(String(text))) return JSON.parse(text);
  return JSON.parse(text, (k, v) => (RECORD_BAD_KEYS.has(k) ? undefined : v));
}

// Fills what older or partial records lack. Shared by loading and restoring.
export function repairRecord(r) {
  const shop = isRec(r.shop) && !Array.isArray(r.shop) ? r.shop : {};
  r.shop = Object.assign({ name: 'محل الأنوار', currency: 'EGP', tax: 0, prefix: 'VEQ', phone: '', address: '' }, shop);
  r.shop.currency = curCode(r.shop.currency);
  const settings = isRec(r.settings) && !Array.isArray(r.settings) ? r.settings : {};
  r.settings = Object.assign({ low: 5, seen: false, lang: 'ar', setup: true }, settings);
  // The language names a dictionary; anything else ("constructor", 5, a code of no
  // language) would be looked up as one.
  if (!LANGS.some((l) => l.code === r.settings.lang)) r.settings.lang = 'ar';
  // Anything that is not a list counts as none: every form adds to these with push or
  // unshift, which a text or an object would refuse, and with it every later addition.
  for (const k of RECORD_LISTS) if (!Array.isArray(r[k])) r[k] = [];
  if (r.rent === undefined) r.rent = null;
  if (!r.counter) r.counter = 1;
  if (!r.supCounter) r.supCounter = 1;
  return r;
}

// Keeps text that could not be used where it can be recovered. Returns false when that
// failed, in which case the caller must not write over the stored text.
function keepUnreadable(text) {
  try {
    localStorage.setItem(KEY_UNREADABLE, text);
    return true;
  } catch (e) {
    console.warn('load failed', e);
    return false;
  }
}

function unusableStored(text) {
  if (keepUnreadable(text)) {
    LOAD_NOTICE = L('البيانات المحفوظة كانت تالفة، فاتحفظت نسخة منها على جنب وبدأنا من جديد.',
      'The stored data was damaged; a copy was set aside and a new record started.');
  } else {
    SAVE_BLOCKED = true;
    LOAD_NOTICE = L('البيانات المحفوظة تالفة ومش هتتغير لحد ما تتصلح. نزّل نسخة احتياطية.',
      'The stored data is damaged and will be left as it is. Download a backup.');
  }
  return seedDB();
}

export function loadDB() {
  if (hostStoreToken()) return storeLoadDB();
  if (storeHostWithoutToken()) return storeUnreachableDB('token');
  let text = null;
  try {
    text = localStorage.getItem(KEY);
  } catch (e) {
    // Whatever is stored could not be read, so this run must not write over it.
    console.warn('load failed', e);
    SAVE_BLOCKED = true;
    LOAD_NOTICE = L('مش قادر أقرا البيانات المحفوظة على الجهاز ده، فمفيش حاجة هتتحفظ. اقفل البرنامج وافتحه تاني.',
      'The stored data could not be read, so nothing will be saved. Close the program and open it again.');
    return seedDB();
  }
  if (text == null) return seedDB();
  let r;
  try {
    r = parseRecordText(text);
  } catch (e) {
    console.warn('load failed', e);
    return unusableStored(text);
  }
  if (!isRec(r) || !r.products || !r.sales) {
    // Nothing worth keeping ("null", "[]", a record without its lists): start over.
    // Anything more is set aside first.
    if (isRec(r) && !Array.isArray(r) && Object.keys(r).length) return unusableStored(text);
    return seedDB();
  }
  if (!isUsableRecord(r)) return unusableStored(text);
  // A list that is something else is dropped by the repair: its text is kept first.
  if (RECORD_LISTS.some((k) => r[k] && !Array.isArray(r[k]))) keepUnreadable(text);
  return repairRecord(r);
}

// Returns whether the record reached storage, so a caller can hold back its "done"
// message; the user has already been told when it did not. With the host's store, a
// refused change is also gone from memory (see storeSave); opts.before names a change
// that replaces the record (restore, erase), of which the store keeps a backup first.
// The time spent in save() since the page loaded: the benchmark reads what one action
// spent writing, which no caller can wrap now that save is no global.
export const SAVE_TIME = { ms: 0 };
export function save(opts) {
  const t0 = performance.now();
  try {
    return saveNow(opts);
  } finally {
    SAVE_TIME.ms += performance.now() - t0;
  }
}
function saveNow(opts) {
  figuresCheck();
  if (STORE.on) return storeSave(opts);
  try {
    if (SAVE_BLOCKED) throw new Error('stored text is unreadable and kept as it is');
    localStorage.setItem(KEY, JSON.stringify(DB));
    return true;
  } catch (e) {
    console.warn('save failed', e);
    warnToast(L('البيانات مش بتتحفظ على الجهاز ده دلوقتي. نزّل نسخة احتياطية حالا.',
      'Your data could not be saved on this computer. Download a backup now.'));
    // The change stays in memory here; a handler that stops at the refusal must not leave
    // the views showing less than the record holds.
    setTimeout(() => renderAll(), 0);
    return false;
  }
}
