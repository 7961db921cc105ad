// ---------------------------------------------------------------------------
// Sell screen: the pending invoice SELL, typed line by line, and its checkout.
// SELL lives as long as the page: leaving the view keeps it, only a successful save
// resets it. Typing redraws the totals block alone, so the field keeps its focus;
// structural changes (lines, discount mode, a product picked) rebuild the form and put
// the focus back where it was. Suggestions are the browser's own lists (datalist), so
// nothing in typing a line walks the sales.
// ---------------------------------------------------------------------------

import { bidiIsolate } from '../i18n/bidi.js';
import { L, applyLang, trCore } from '../i18n/lang.js';
import { PAY_METHODS } from '../core/payments.js';
import {
  NUMBER_IGNORED, actionAt, barcodeKey, bidiTextHTML, dateStr, esc, listOf, markNumberField,
  norm, num, qtyFmt, readNumber, refuseUnreadNumbers, round2, round3, shopCur, startOfToday,
  timeStr, toNum, uid, userHTML, westernDigits,
} from '../core/helpers.js';
import { isRec, minStockOf } from '../core/figures.js';
import { DB, save } from '../core/record.js';
import {
  UI, afterBoot, beforeClose, closeModal, defineView, go, openModal, renderAll, toast,
} from '../core/shell.js';
import { customerFind, makeParty, phoneKey } from '../core/entities.js';
import { unitLabel } from '../core/units.js';
import { receiptAfterSale, reprintReceipt, showInvoice } from './receipt.js';
import { saleNoText } from './salerows.js';

function sellNewLine() { return { name: '', price: '', qty: 1 }; }
export function sellDefaults() {
  // custNew: the customer text (compared form) the cashier confirmed as a new customer;
  // custPhone: the phone that customer was asked for by.
  return { cust: '', custNew: '', custPhone: '', lines: [sellNewLine()], discMode: 'none', discVal: '', paid: '', pay: 'cash' };
}
export let SELL = sellDefaults();
// Tests put the screen in a state of their own (window.veq).
export function setSell(state) { SELL = state; }

// What the product field finds: products by norm name (the first of a name, in stored
// order), by barcode, and every name in compared form for the suggestions. Checked once
// per drawing of the form and built again only when a product came, went or had its name,
// barcode or id changed (a sale changes stock alone), so a keystroke or a scan at
// thousands of products walks prepared keys and never normalises a stored name again.
let SELL_FIND = null;
export function sellFinder() {
  if (SELL_FIND) return SELL_FIND;
  const byName = new Map();
  const byCode = new Map();
  const byId = new Map();
  const keys = [];
  const seen = [];
  for (const p of listOf(DB.products)) {
    seen.push(p, isRec(p) ? p.name : null, isRec(p) ? p.barcode : null, isRec(p) ? p.id : null);
    if (!isRec(p)) continue;
    const k = norm(p.name);
    if (k && !byName.has(k)) byName.set(k, p);
    const c = barcodeKey(p.barcode);
    if (c && !byCode.has(c)) byCode.set(c, p);
    if (!byId.has(p.id)) byId.set(p.id, p);
    if (k) keys.push([k, p]);
  }
  SELL_FIND = { byName, byCode, byId, keys, seen };
  return SELL_FIND;
}
// Whether the products are still those the finder was built from.
function sellFinderFits(f) {
  const list = listOf(DB.products);
  const seen = f.seen;
  if (seen.length !== list.length * 4) return false;
  for (let i = 0, j = 0; i < list.length; i++, j += 4) {
    const p = list[i];
    if (seen[j] !== p) return false;
    if (isRec(p) && (seen[j + 1] !== p.name || seen[j + 2] !== p.barcode || seen[j + 3] !== p.id)) return false;
  }
  return true;
}
// A line found by barcode or picked from the list keeps its product's id, so two products
// of one name are told apart; typing another name drops it.
export function sellProduct(line, finder) {
  const k = norm(line && line.name);
  if (!k) return null;
  const f = finder || sellFinder();
  const byId = line.pid != null ? f.byId.get(line.pid) : null;
  if (byId && norm(byId.name) === k) return byId;
  return f.byName.get(k) || null;
}
// Up to eight products for a part of a name: names that start with it first, then names
// that contain it, each group in stored order.
const SELL_SUG_MAX = 8;
function sellMatches(text) {
  const q = norm(text);
  if (!q) return [];
  const first = [];
  const inside = [];
  for (const [k, p] of sellFinder().keys) {
    if (k.startsWith(q)) { first.push(p); if (first.length >= SELL_SUG_MAX) break; }
    else if (inside.length < SELL_SUG_MAX && k.includes(q)) inside.push(p);
  }
  return first.concat(inside).slice(0, SELL_SUG_MAX);
}

// The typed fields as numbers: unreadable text counts as nothing in the live figures (the
// field is marked, and the save refuses it).
function sellNum(text, opts) { return readNumber(text, opts).value; }
const SELL_QTY = { places: 3, decimalComma: true };
const SELL_PRICE = { negative: true };

// Discount, total and the paid/due/change split, shared by the live block and the save.
function sellSplit(sub) {
  const v = sellNum(SELL.discVal);
  let disc = 0;
  if (SELL.discMode === 'pct') disc = sub * Math.min(100, Math.max(0, v)) / 100;
  else if (SELL.discMode === 'amount') disc = Math.min(sub, Math.max(0, v));
  disc = round2(disc);
  const total = round2(sub - disc);
  const paidRead = readNumber(SELL.paid);
  const paidRaw = paidRead.empty || paidRead.error ? total : round2(paidRead.value);
  const paid = Math.min(paidRaw, total);
  return {
    disc, total, paidRaw, paid,
    due: round2(Math.max(0, total - paid)),
    change: round2(Math.max(0, paidRaw - total)),
  };
}

export function sellTotals() {
  const finder = sellFinder();
  let sub = 0;
  let cost = 0;
  for (const line of SELL.lines) {
    const q = sellNum(line.qty, SELL_QTY);
    if (!(q > 0)) continue;
    sub += sellNum(line.price, SELL_PRICE) * q;
    const p = sellProduct(line, finder);
    cost += (p ? toNum(p.cost) : 0) * q;
  }
  sub = round2(sub);
  const t = sellSplit(sub);
  cost = round2(cost);
  return {
    sub, disc: t.disc, total: t.total, cost, profit: round2(sub - t.disc - cost),
    paid: t.paid, due: t.due, change: t.change,
  };
}
// What is left of each line's product once the whole pending invoice is sold, by line
// index; null where the product is unknown or its stock is not counted.
function sellLeftByLine() {
  const finder = sellFinder();
  const taken = new Map();
  const prods = SELL.lines.map((line) => sellProduct(line, finder));
  SELL.lines.forEach((line, i) => {
    const p = prods[i];
    if (p) taken.set(p, (taken.get(p) || 0) + Math.max(0, sellNum(line.qty, SELL_QTY)));
  });
  return prods.map((p) => {
    if (!p || typeof p.stock !== 'number' || !Number.isFinite(p.stock)) return null;
    const left = round3(p.stock - taken.get(p));
    const min = toNum(minStockOf(p));
    return { left, low: left <= min };
  });
}
function sellStockText(info) {
  return info ? L('متبقي ' + qtyFmt(info.left), qtyFmt(info.left) + ' left') : '';
}

function sellSumLineHTML(cls, label, valueText) {
  return `<div class="sell-sum${cls ? ' ' + cls : ''}"><span>${esc(label)}</span><span class="num">${esc(valueText)}</span></div>`;
}

export function sellShowsProfit() { return !!(isRec(DB.settings) && DB.settings.sellProfit === true); }
function sellSumsHTML() {
  const t = sellTotals();
  const c = shopCur();
  return sellSumLineHTML('', L('الإجمالي', 'Subtotal'), num(t.sub) + ' ' + c)
    + (t.disc !== 0 ? sellSumLineHTML('', L('الخصم', 'Discount'), '− ' + num(t.disc) + ' ' + c) : '')
    + sellSumLineHTML('grand', L('المطلوب', 'Total'), num(t.total) + ' ' + c)
    // The screen faces the customer too: the shop's margin shows only where the owner asked.
    + (sellShowsProfit() ? sellSumLineHTML('profit', L('ربح الفاتورة', 'Invoice profit'), num(t.profit) + ' ' + c) : '')
    // Money handed over beyond the total is change to give back, shown before saving so
    // the cashier counts it out while the customer waits. What stays owed is a warning only
    // when something does.
    + (t.change > 0 ? sellSumLineHTML('change', L('الباقي للزبون', 'Change to give'), num(t.change) + ' ' + c)
      : sellSumLineHTML(t.due > 0 ? 'due owed' : 'due', L('هيفضل على العميل', 'Remaining due'), num(t.due) + ' ' + c));
}

// A line's unit (its product's) and its total as typed, redrawn with the sums.
function sellLineUnit(line, finder) {
  const p = sellProduct(line, finder);
  return p ? unitLabel(p.unit || 'قطعة') : '';
}
function sellLineTotal(line) {
  const q = sellNum(line.qty, SELL_QTY);
  return q > 0 && String(line.name == null ? '' : line.name).trim() ? num(sellNum(line.price, SELL_PRICE) * q) : '';
}
// One row per line from desktop width (name, quantity, unit, price, total, remove), under
// one heading row; a small card per line on a phone, each field with its own label.
function sellLineHTML(line, i, info, finder) {
  return `<div class="sell-line" data-sline="${i}">
    <label class="sl-name"><span class="sl-lbl">${esc(L('اسم المنتج', 'Product name'))}</span>
      <input type="text" autocomplete="off" role="combobox" aria-autocomplete="list" aria-expanded="false" data-sl2="${i}" data-f="name"
        placeholder="${esc(trCore('امسح الباركود أو اكتب اسم الصنف'))}" value="${esc(line.name)}">
      <small class="sell-stock${info && info.low ? ' low' : ''}" data-sstock="${i}">${esc(sellStockText(info))}</small></label>
    <div class="sell-line-nums">
      <label class="sl-qty"><span class="sl-lbl">${esc(L('الكمية', 'Qty'))}</span>
        <input type="text" inputmode="decimal" autocomplete="off" data-num="qty" data-sl2="${i}" data-f="qty" value="${esc(line.qty)}"></label>
      <span class="sl-unit" data-sunit="${i}">${bidiTextHTML(sellLineUnit(line, finder))}</span>
      <label class="sl-price"><span class="sl-lbl">${esc(L('سعر البيع', 'Sale price'))}</span>
        <input type="text" inputmode="decimal" autocomplete="off" data-num="signed" data-sl2="${i}" data-f="price" value="${esc(line.price)}"></label>
      <span class="sl-total num" data-stotal="${i}">${esc(sellLineTotal(line))}</span>
      <button type="button" class="icon-btn" data-slrm="${i}" aria-label="${esc(trCore('حذف'))}"><svg class="ic"><use href="#i-x"/></svg></button>
    </div>
  </div>`;
}
function sellLinesHeadHTML() {
  return `<div class="sell-line-head" aria-hidden="true"><span>${esc(L('الصنف', 'Product'))}</span><span>${esc(L('الكمية', 'Qty'))}</span>`
    + `<span></span><span>${esc(L('السعر', 'Price'))}</span><span>${esc(L('الإجمالي', 'Total'))}</span><span></span></div>`;
}

// The suggestions of the customer field: every customer, in stored order, its phone as the
// label beside the name, so either can be typed to find it. A text node would go through
// the language pass and offer a translated name that matches nothing.
function sellSuggestionsHTML(list) {
  return listOf(list).map((x) => (isRec(x) && x.name
    ? `<option value="${esc(x.name)}"${x.phone ? ` label="${esc(x.phone)}"` : ''} data-keep></option>` : '')).join('');
}

// Under the customer field: whom the text finds (name and phone), or that it finds nobody.
function sellCustNoteHTML() {
  const text = String(SELL.cust == null ? '' : SELL.cust).trim();
  if (!text) return '';
  const f = customerFind(text);
  if (f) return `<span class="sell-cust-found">${userHTML(f.c.name)}${f.c.phone ? ' · ' + userHTML(f.c.phone) : ''}</span>`;
  return esc(L('عميل جديد', 'New customer'));
}
function sellRedrawCustNote() {
  const el = document.getElementById('sellCustNote');
  if (el) el.innerHTML = sellCustNoteHTML();
}

// The customer list is drawn empty with the form and filled when its field takes the focus:
// several hundred option elements cost more than the rest of the form, and the form is
// redrawn after every sale, when nobody is typing a name.
function sellFillSuggestions(input) {
  const dl = input.getAttribute('list') === 'sellCusts' ? document.getElementById('sellCusts') : null;
  if (!dl || dl.firstChild) return;
  dl.innerHTML = sellSuggestionsHTML(DB.customers);
}

// The product list under a name field: up to eight matches with price and stock; the
// highlighted one is what Enter takes. Names are drawn as they are stored.
const SELL_SUG = { line: -1, items: [], at: 0, moved: false };
function sellSugHTML() {
  return SELL_SUG.items.map((p, k) => {
    const stock = typeof p.stock === 'number' ? ' · ' + L('مخزون ' + qtyFmt(p.stock), 'stock ' + qtyFmt(p.stock)) : '';
    return `<div role="option" id="sellSug${k}" class="sell-sug-opt${k === SELL_SUG.at ? ' on' : ''}" data-sug="${k}" aria-selected="${k === SELL_SUG.at}">
      <span class="sell-sug-name" data-keep>${esc(p.name)}</span><span class="sell-sug-sub"><span class="fig">${esc(num(p.price) + ' ' + shopCur())}</span>${esc(stock)}</span></div>`;
  }).join('');
}
function sellShowSug(input) {
  const i = Number(input.dataset.sl2);
  const items = sellMatches(input.value);
  SELL_SUG.line = i; SELL_SUG.items = items; SELL_SUG.at = 0; SELL_SUG.moved = false;
  sellDrawSug(input);
}
function sellDrawSug(input) {
  let box = document.getElementById('sellSug');
  if (!SELL_SUG.items.length) {
    if (box) box.remove();
    if (input) { input.setAttribute('aria-expanded', 'false'); input.removeAttribute('aria-activedescendant'); }
    return;
  }
  if (!box) {
    box = document.createElement('div');
    box.id = 'sellSug';
    box.className = 'sell-sug';
    box.setAttribute('role', 'listbox');
  }
  // Inside the field's label, so it hangs right under the field and over what follows.
  const label = input && input.closest('label');
  if (label && box.parentElement !== label) label.appendChild(box);
  box.innerHTML = sellSugHTML();
  if (input) {
    input.setAttribute('aria-controls', 'sellSug');
    input.setAttribute('aria-expanded', 'true');
    input.setAttribute('aria-activedescendant', 'sellSug' + SELL_SUG.at);
  }
}
function sellHideSug() {
  SELL_SUG.items = [];
  SELL_SUG.line = -1;
  const box = document.getElementById('sellSug');
  if (box) box.remove();
}

const SELL_PAYS = PAY_METHODS.filter((m) => m.offered).map((m) => [m.key, m.ar, m.en]);
// After a start, until the next sale: the last invoice the store holds. A sale whose save
// was cut by the host dying may or may not be there, and the cashier must not ring it up
// twice on a guess.
let SELL_SHOW_LAST = true;
function sellLastSavedHTML() {
  if (!SELL_SHOW_LAST) return '';
  const s = listOf(DB.sales).find(isRec);
  if (!s) return '';
  const when = (toNum(s.ts) >= startOfToday() ? '' : dateStr(s.ts) + ' ') + timeStr(s.ts);
  return `<p class="sell-last" id="sellLastSaved">${esc(L('آخر فاتورة اتحفظت', 'Last invoice saved'))}: <bdi>${esc(saleNoText(s))}</bdi> · <bdi>${esc(when)}</bdi> · <span class="num">${esc(num(s.total) + ' ' + shopCur())}</span></p>`;
}
function sellFormHTML() {
  const modes = [['none', L('بدون خصم', 'No discount')], ['pct', L('نسبة %', 'Percent %')], ['amount', L('مبلغ', 'Amount')]];
  const pays = SELL_PAYS.map(([p, ar, en]) => [p, L(ar, en)]);
  const left = sellLeftByLine();
  const finder = sellFinder();
  return `<datalist id="sellCusts"></datalist>
  <div class="sell-main">${sellLastSavedHTML()}
    <label>${esc(L('العميل', 'Customer'))}
      <input type="text" id="sellCust" list="sellCusts" autocomplete="off" placeholder="${esc(L('بدون اسم أو رقم', 'No name or phone'))}" value="${esc(SELL.cust)}"></label>
    <small class="sell-cust-note" id="sellCustNote">${sellCustNoteHTML()}</small>
    ${sellLinesHeadHTML()}
    <div class="sell-lines">${SELL.lines.map((line, i) => sellLineHTML(line, i, left[i], finder)).join('')}</div>
    <button type="button" class="mini-btn sell-add" id="sellAddLine">+ ${esc(L('منتج تاني', 'Another product'))}</button>
  </div>
  <div class="sell-side">
    <div class="seg wrap3" id="sellDiscModes">${modes.map(([m, label]) =>
      `<button type="button" data-sdisc="${m}" class="${SELL.discMode === m ? 'on' : ''}">${esc(label)}</button>`).join('')}</div>
    <label${SELL.discMode === 'none' ? ' hidden' : ''}>${esc(L('قيمة الخصم', 'Discount value'))}
      <input type="text" id="sellDiscVal" inputmode="decimal" autocomplete="off" data-num="" value="${esc(SELL.discVal)}"></label>
    <div class="sell-sums" id="sellSums">${sellSumsHTML()}</div>
    <div class="seg" id="sellPaySeg">${pays.map(([p, label]) =>
      `<button type="button" data-spay="${p}" class="${SELL.pay === p ? 'on' : ''}">${esc(label)}</button>`).join('')}</div>
    <label>${esc(L('دفعت كام', 'Amount paid'))}
      <input type="text" id="sellPaid" inputmode="decimal" autocomplete="off" data-num="" placeholder="0.00" value="${esc(SELL.paid)}"></label>
    <p class="muted sell-hint">${esc(L('الباقي هيتسجل دين على العميل، فلازم تكتب اسمه.', 'The remainder is recorded as customer debt, so a customer name is required.'))}</p>
    <div class="sell-bar"><span class="sell-bar-total" id="sellBarTotal">${sellBarTotalHTML()}</span>
      <button type="button" class="btn primary big" id="sellSave">${esc(L('حفظ الفاتورة', 'Save invoice'))}</button></div>
    <p class="muted sell-keys" id="sellKeys">${esc(L('F2 أو Ctrl+Enter: حفظ · 12* قبل الصنف: الكمية · *: كمية آخر صنف · F8: الخصم · F9: طريقة الدفع · Enter: اللي بعده، وفي منتج فاضي: دفعت كام · بعد الحفظ: P طباعة، Esc فاتورة جديدة · F4: اطبع آخر فاتورة تاني',
      'F2 or Ctrl+Enter: save · 12* before a product: its quantity · *: last line\'s quantity · F8: discount · F9: payment method · Enter: next; on an empty product: amount paid · After saving: P print, Esc new sale · F4: print the last receipt again'))}</p>
  </div>`;
}

// Which field has the focus, in a form that is about to be rebuilt.
function sellFocusKey() {
  const a = document.activeElement;
  const form = document.getElementById('sellForm');
  if (!a || !form || !form.contains(a)) return null;
  if (a.id) return { sel: '#' + a.id, a };
  if (a.dataset.sl2 != null) return { sel: `[data-sl2="${a.dataset.sl2}"][data-f="${a.dataset.f}"]`, a };
  // A chip chosen by keyboard keeps the focus, so the arrows go on from there.
  if (a.dataset.sdisc) return { sel: `[data-sdisc="${a.dataset.sdisc}"]`, a };
  if (a.dataset.spay) return { sel: `[data-spay="${a.dataset.spay}"]`, a };
  return null;
}
function sellRestoreFocus(key) {
  if (!key) return;
  const el = document.querySelector('#sellForm ' + key.sel);
  if (!el) return;
  el.focus();
  try {
    if (key.a.selectionStart != null) el.setSelectionRange(key.a.selectionStart, key.a.selectionEnd);
  } catch (e) { /* buttons keep no selection */ }
}

// The field a cashier starts from: the first line without a product, else the last line.
function sellFocusProduct() {
  const fields = document.querySelectorAll('#sellForm [data-f="name"]');
  if (!fields.length) return;
  const empty = Array.from(fields).find((f) => f.value.trim() === '');
  (empty || fields[fields.length - 1]).focus();
}
function sellFocusLine(i, f) {
  const el = document.querySelector(`#sellForm [data-sl2="${i}"][data-f="${f}"]`);
  if (!el) return;
  el.focus();
  if (f !== 'name') el.select();
}

export function renderSell() {
  const form = document.getElementById('sellForm');
  if (!form) return;
  const focus = sellFocusKey();
  // The field being left would report its typed text as committed while it goes away
  // (a change event), undoing the product a scan or a pick has just put on its line.
  for (const el of form.querySelectorAll('[data-f="name"]')) {
    const line = SELL.lines[Number(el.dataset.sl2)];
    if (line && el.value !== line.name) el.value = line.name;
  }
  if (SELL_FIND && !sellFinderFits(SELL_FIND)) SELL_FIND = null;
  SELL_SUG.items = [];
  form.innerHTML = sellFormHTML();
  applyLang();
  for (const el of form.querySelectorAll('[data-num]')) if (el.value) markNumberField(el);
  if (focus) sellRestoreFocus(focus);
  // Coming to the screen puts the cursor in the product field, unless a dialog is over it.
  else if (UI.view === 'sell' && !document.getElementById('modal').classList.contains('open')) sellFocusProduct();
}

// The total beside the save button, which stays in sight above the tab bar on a phone.
function sellBarTotalHTML() {
  return `${esc(L('المطلوب', 'Total'))} <b class="num">${esc(num(sellTotals().total) + ' ' + shopCur())}</b>`;
}
function sellRedrawSums() {
  const el = document.getElementById('sellSums');
  // Every label here comes through L(), so no language pass is needed while typing.
  if (el) el.innerHTML = sellSumsHTML();
  const bar = document.getElementById('sellBarTotal');
  if (bar) bar.innerHTML = sellBarTotalHTML();
  const finder = sellFinder();
  for (const u of document.querySelectorAll('#sellForm [data-sunit]')) {
    const line = SELL.lines[Number(u.dataset.sunit)];
    const html = line ? bidiTextHTML(sellLineUnit(line, finder)) : '';
    if (u.innerHTML !== html) u.innerHTML = html;
    const tot = u.parentElement.querySelector('[data-stotal]');
    if (tot) tot.textContent = line ? sellLineTotal(line) : '';
  }
  const left = sellLeftByLine();
  for (const s of document.querySelectorAll('#sellForm [data-sstock]')) {
    const info = left[Number(s.dataset.sstock)];
    s.textContent = sellStockText(info);
    s.classList.toggle('low', !!(info && info.low));
  }
}

function sellOnInput(e) {
  const t = e.target;
  if (t.dataset.sl2 != null) {
    const line = SELL.lines[Number(t.dataset.sl2)];
    if (!line) return;
    if (t.dataset.f === 'name' && sellQtyFirst(t, line)) return;
    line[t.dataset.f] = t.value;
    if (t.dataset.f === 'name') {
      line.pid = null;
      sellShowSug(t);
    }
    sellRedrawSums();
  } else if (t.id === 'sellCust') {
    SELL.cust = t.value;
    sellRedrawCustNote();
  } else if (t.id === 'sellDiscVal') {
    SELL.discVal = t.value;
    sellRedrawSums();
  } else if (t.id === 'sellPaid') {
    SELL.paid = t.value;
    sellRedrawSums();
  }
}

// Quantity first, as on a till: "12*" (or "12×") in the product field makes this line's
// quantity 12 and leaves the field for the scan or the name that follows; "*" alone goes
// to the quantity of the last line that has a product. Answers whether the text was that.
const SELL_QTY_FIRST = /^(\d+(?:[.,\u066b\u060c]\d+)?)?[*×]$/;
function sellQtyFirst(t, line) {
  const m = SELL_QTY_FIRST.exec(westernDigits(t.value).replace(NUMBER_IGNORED, ''));
  if (!m) return false;
  const i = Number(t.dataset.sl2);
  if (!m[1]) {
    const last = SELL.lines.map((l, k) => (String(l.name == null ? '' : l.name).trim() ? k : -1)).filter((k) => k >= 0 && k !== i).pop();
    if (last == null) return false;
    t.value = line.name;
    sellHideSug();
    sellFocusLine(last, 'qty');
    return true;
  }
  const q = readNumber(m[1], SELL_QTY);
  if (q.error || !(q.value > 0)) return false;
  line.qty = String(q.value);
  line.name = '';
  line.pid = null;
  t.value = '';
  sellHideSug();
  sellPatchLine(i);
  sellRedrawSums();
  return true;
}

// A committed product name (the field left after an edit) takes the product's price,
// replacing what was typed. Only the price field and the totals change, so the focus
// goes where the cashier sent it.
function sellFillPrice(t) {
  const line = SELL.lines[Number(t.dataset.sl2)];
  if (!line) return;
  line.name = t.value;
  const p = sellProduct(line);
  if (!p) return;
  line.price = String(round2(p.price));
  const price = document.querySelector(`#sellForm [data-sl2="${t.dataset.sl2}"][data-f="price"]`);
  if (price) price.value = line.price;
  sellRedrawSums();
}

function sellOnChange(e) {
  const t = e.target;
  if (t.dataset.sl2 != null && t.dataset.f === 'name') sellFillPrice(t);
}

// A scan changes a line or two and perhaps adds one: those are written into the form as it
// stands, not by drawing it again (and running the language pass over the whole page), so
// the next scan finds the field ready at once.
function sellPatchLine(i) {
  const line = SELL.lines[i];
  if (!line) return;
  for (const f of ['name', 'price', 'qty']) {
    const el = document.querySelector(`#sellForm [data-sl2="${i}"][data-f="${f}"]`);
    if (!el) continue;
    el.value = line[f] == null ? '' : String(line[f]);
    if (el.dataset.num != null) markNumberField(el);
  }
}
function sellAppendLine() {
  SELL.lines.push(sellNewLine());
  const i = SELL.lines.length - 1;
  const box = document.querySelector('#sellForm .sell-lines');
  if (box) box.insertAdjacentHTML('beforeend', sellLineHTML(SELL.lines[i], i, null, sellFinder()));
  return i;
}

// Puts a product on line i. A scan of a product already on another line adds one to that
// line instead, and leaves line i empty for the next scan. Then the cursor goes on: to the
// next empty line's product field (a scan), or to this line's quantity (a name).
function sellPut(i, p, how, qty) {
  const line = SELL.lines[i];
  if (!line) return;
  const finder = sellFinder();
  sellHideSug();
  if (how === 'scan') {
    const j = SELL.lines.findIndex((l, k) => k !== i && sellProduct(l, finder) === p);
    if (j >= 0) {
      // The quantity waiting on this line ("12*" before the scan), else one more.
      const q = readNumber(SELL.lines[j].qty, SELL_QTY);
      const own = readNumber(line.qty, SELL_QTY);
      const add = own.error || !(own.value > 0) ? 1 : own.value;
      SELL.lines[j].qty = String(round3((q.error ? 0 : Math.max(0, q.value)) + add));
      line.name = '';
      line.pid = null;
      line.qty = 1;
      sellPatchLine(j);
      sellPatchLine(i);
      sellRedrawSums();
      sellFocusLine(i, 'name');
      return;
    }
  }
  line.name = String(p.name);
  line.pid = p.id;
  line.price = String(round2(p.price));
  const q = readNumber(line.qty, SELL_QTY);
  if (qty != null) line.qty = String(qty);
  else if (q.empty || (!q.error && !(q.value > 0))) line.qty = 1;
  sellPatchLine(i);
  if (how === 'pick') {
    sellRedrawSums();
    sellFocusLine(i, 'qty');
    return;
  }
  let next = SELL.lines.findIndex((l, k) => k > i && String(l.name == null ? '' : l.name).trim() === '');
  if (next < 0) next = sellAppendLine();
  sellRedrawSums();
  sellFocusLine(next, 'name');
}

// Enter in a product field: an exact barcode, then an exact name, then the suggestion
// shown highlighted (the first when none was moved to). Digits that match nothing are an unknown barcode: said so, and the
// line is left empty. scanned: the text came as a scanner's burst.
function sellEnterName(input, scanned) {
  const i = Number(input.dataset.sl2);
  const text = input.value;
  const finder = sellFinder();
  const code = barcodeKey(text);
  const byCode = code ? finder.byCode.get(code) : null;
  if (byCode) { sellPut(i, byCode, 'scan'); return; }
  const label = sellScaleLabel(code, finder);
  if (label) {
    if (label.qty) { sellPut(i, label.p, 'scale', label.qty); return; }
    const line = SELL.lines[i];
    if (line) { line.name = ''; line.pid = null; }
    sellHideSug();
    input.value = '';
    sellRedrawSums();
    toast(label.why);
    return;
  }
  if (!scanned) {
    // A product found by name always waits for its quantity, one match or several: the
    // same Enter every time, so the hand never has to look at how many matched.
    const byName = finder.byName.get(norm(text));
    if (byName) { sellPut(i, byName, 'pick'); return; }
    const sug = SELL_SUG.line === i ? SELL_SUG.items : [];
    if (sug.length) {
      sellPut(i, sug[SELL_SUG.at] || sug[0], 'pick');
      return;
    }
  }
  if (scanned || /^\d+$/.test(code)) {
    const line = SELL.lines[i];
    if (line) { line.name = ''; line.pid = null; }
    sellHideSug();
    input.value = '';
    sellRedrawSums();
    toast(L('الباركود ده مش متسجل: ', 'Unknown barcode: ') + code);
  }
}

// ---- labels printed by a shop's scale --------------------------------------------------
// An EAN-13 whose first digits are the scale's prefix: then the product's code (its
// barcode field holds it), five digits of the weight in grams or the price in piasters
// just before the check digit; digits between the code and those five (a scale whose
// prefix and code are shorter) are the scale's own and ignored. Off until the shop gives
// the prefix. Answers null when the code is no such label, { p, qty } for a label read,
// and { why } for a label refused.
export function scaleSettings() {
  const st = isRec(DB.settings) ? DB.settings : {};
  const prefix = /^\d{1,3}$/.test(String(st.scalePrefix || '')) ? String(st.scalePrefix) : '';
  const n = Math.floor(toNum(st.scaleCodeLen));
  return { prefix, codeLen: n >= 1 && n <= 7 - prefix.length ? n : Math.min(5, 7 - prefix.length), kind: st.scaleKind === 'price' ? 'price' : 'weight' };
}
function ean13Valid(code) {
  if (!/^\d{13}$/.test(code)) return false;
  let sum = 0;
  for (let k = 0; k < 12; k++) sum += Number(code[k]) * (k % 2 ? 3 : 1);
  return (10 - (sum % 10)) % 10 === Number(code[12]);
}
function sellScaleLabel(code, finder) {
  const sc = scaleSettings();
  if (!sc.prefix || !/^\d{13}$/.test(code) || !code.startsWith(sc.prefix)) return null;
  if (!ean13Valid(code)) return { why: L('باركود الميزان غلط، امسحه تاني: ', 'Scale label misread, scan it again: ') + code };
  const key = code.slice(sc.prefix.length, sc.prefix.length + sc.codeLen);
  const p = finder.byCode.get(key) || finder.byCode.get(key.replace(/^0+/, ''));
  if (!p) return { why: L('كود الصنف ده مش متسجل: ', 'No product has this code: ') + key };
  const five = Number(code.slice(7, 12));
  let qty = 0;
  if (sc.kind === 'weight') qty = round3(five / 1000);
  else if (toNum(p.price) > 0) qty = round3(five / 100 / toNum(p.price));
  if (!(qty > 0)) return { why: L('الميزان طبع صفر: ', 'The scale printed nothing to sell: ') + code };
  return { p, qty };
}

// A scan that landed in another field (a quantity, the amount paid): the field gets back
// what it held before the burst, and the code goes to the first empty line.
function sellScanElsewhere(el, before, code) {
  el.value = before;
  el.dispatchEvent(new Event('input', { bubbles: true }));
  let i = SELL.lines.findIndex((l) => String(l.name == null ? '' : l.name).trim() === '');
  if (i < 0) i = sellAppendLine();
  const field = document.querySelector(`#sellForm [data-sl2="${i}"][data-f="name"]`);
  if (!field) return;
  field.value = code;
  SELL.lines[i].name = code;
  sellEnterName(field, true);
}

// A barcode scanner types its digits a few milliseconds apart and ends with Enter; no
// hand types six digits that fast. The burst is told apart by its timing alone, in
// whatever field it lands.
const SELL_SCAN_GAP = 50;
const SELL_SCAN_MIN = 6;
const SELL_BURST = { el: null, digits: '', last: 0, before: '' };
function sellBurstKey(e) {
  const t = e.target;
  const d = e.key && e.key.length === 1 ? westernDigits(e.key) : '';
  if (/^\d$/.test(d) && !e.ctrlKey && !e.altKey && !e.metaKey) {
    if (SELL_BURST.el === t && e.timeStamp - SELL_BURST.last < SELL_SCAN_GAP) SELL_BURST.digits += d;
    else { SELL_BURST.el = t; SELL_BURST.digits = d; SELL_BURST.before = t.value; }
    SELL_BURST.last = e.timeStamp;
    return null;
  }
  if (e.key === 'Enter' && SELL_BURST.el === t && SELL_BURST.digits.length >= SELL_SCAN_MIN
      && e.timeStamp - SELL_BURST.last < SELL_SCAN_GAP * 2) {
    const burst = { before: SELL_BURST.before, code: SELL_BURST.digits };
    SELL_BURST.el = null;
    return burst;
  }
  if (e.key !== 'Shift') SELL_BURST.el = null;
  return null;
}

// The arrows move along a row of chips and choose as they go, keeping the focus there.
function sellChipKey(e, el) {
  const group = el.parentElement;
  const chips = Array.from(group.querySelectorAll('button'));
  const at = chips.indexOf(el);
  const rtl = document.documentElement.dir === 'rtl';
  const step = { ArrowDown: 1, ArrowUp: -1, ArrowLeft: rtl ? 1 : -1, ArrowRight: rtl ? -1 : 1 }[e.key];
  if (!step) return;
  e.preventDefault();
  const next = chips[(at + step + chips.length) % chips.length];
  next.focus();
  next.click();
}

function sellOnKeydown(e) {
  const t = e.target;
  const burst = sellBurstKey(e);
  if (burst) {
    e.preventDefault();
    if (t.dataset.sl2 != null && t.dataset.f === 'name') {
      // The whole field is the code when it is all digits (the burst may have begun after
      // a slow first key); text typed before the scan gives way to the scanned digits.
      const whole = barcodeKey(t.value);
      const code = /^\d+$/.test(whole) ? whole : burst.code;
      t.value = code;
      const line = SELL.lines[Number(t.dataset.sl2)];
      if (line) line.name = code;
      sellEnterName(t, true);
    } else if (t.tagName === 'INPUT') {
      sellScanElsewhere(t, burst.before, burst.code);
    }
    return;
  }
  if (e.key === 'F2' || (e.key === 'Enter' && (e.ctrlKey || e.metaKey))) return; // the screen's own shortcut
  if (t.dataset.sdisc || t.dataset.spay) { sellChipKey(e, t); return; }
  const f = t.dataset.f;
  if (t.dataset.sl2 != null && f === 'name') {
    const i = Number(t.dataset.sl2);
    const open = SELL_SUG.line === i && SELL_SUG.items.length > 0;
    if ((e.key === 'ArrowDown' || e.key === 'ArrowUp') && open) {
      e.preventDefault();
      const n = SELL_SUG.items.length;
      SELL_SUG.at = (SELL_SUG.at + (e.key === 'ArrowDown' ? 1 : -1) + n) % n;
      SELL_SUG.moved = true;
      sellDrawSug(t);
    } else if (e.key === 'Escape' && open) {
      e.stopPropagation();
      sellHideSug();
    } else if (e.key === 'Enter' && !e.isComposing) {
      e.preventDefault();
      // Enter on an empty product field ends the items: on to the amount paid.
      if (t.value.trim() === '' && SELL.lines.some((l) => String(l.name == null ? '' : l.name).trim() !== '')) {
        const paid = document.getElementById('sellPaid');
        if (paid) paid.focus();
      } else {
        sellEnterName(t, false);
      }
    }
    return;
  }
  if (e.key !== 'Enter' || e.isComposing) return;
  if (t.dataset.sl2 != null && (f === 'qty' || f === 'price')) {
    e.preventDefault();
    const i = Number(t.dataset.sl2);
    if (i === SELL.lines.length - 1) sellAppendLine();
    sellFocusLine(i + 1, 'name');
  } else if (t.id === 'sellDiscVal') {
    e.preventDefault();
    const paid = document.getElementById('sellPaid');
    if (paid) paid.focus();
  } else if (t.id === 'sellPaid') {
    e.preventDefault();
    sellCheckout();
  }
}

// Shortcuts of the whole screen: F2 or Ctrl+Enter saves from any field; on the receipt of
// the sale just saved, P prints it and Escape starts the next sale with the cursor ready.
function sellOnShortcut(e) {
  const modal = document.getElementById('modal');
  const open = modal && modal.classList.contains('open');
  if (open && e.key === 'Escape' && modal.querySelector('#sellNewNo')) {
    e.preventDefault();
    e.stopPropagation();
    sellNewCustomerBack();
    return;
  }
  if (open) {
    const fresh = document.getElementById('btnNewSale');
    if (!fresh || !modal.contains(fresh)) return;
    if (e.key === 'Escape') {
      e.preventDefault();
      e.stopPropagation();
      closeModal();
      go('sell');
      sellFocusProduct();
    } else if (e.code === 'KeyP' && !e.ctrlKey && !e.altKey && !e.metaKey) {
      e.preventDefault();
      document.getElementById('btnPrint').click();
    }
    return;
  }
  if (UI.view !== 'sell') return;
  if (e.key === 'F2' || (e.key === 'Enter' && (e.ctrlKey || e.metaKey))) {
    e.preventDefault();
    sellCheckout();
  } else if (e.key === SELL_KEY_DISC) {
    // The next kind of discount, and the cursor in its value.
    e.preventDefault();
    const modes = ['none', 'pct', 'amount'];
    SELL.discMode = modes[(modes.indexOf(SELL.discMode) + 1) % modes.length];
    if (SELL.discMode === 'none') SELL.discVal = '';
    renderSell();
    const val = document.getElementById('sellDiscVal');
    if (SELL.discMode !== 'none' && val) { val.focus(); val.select(); }
    sellDraftSoon();
  } else if (e.key === SELL_KEY_REPRINT) {
    e.preventDefault();
    // The sale rung up last, voided or not: the customer at the counter asks for that one.
    const last = listOf(DB.sales).find(isRec);
    if (last) reprintReceipt(last);
    else toast(L('مفيش فواتير لسه.', 'No invoices yet.'));
  } else if (e.key === SELL_KEY_PAY) {
    e.preventDefault();
    const pays = SELL_PAYS.map(([p]) => p);
    SELL.pay = pays[(pays.indexOf(SELL.pay) + 1) % pays.length];
    for (const b of document.querySelectorAll('#sellPaySeg [data-spay]')) b.classList.toggle('on', b.dataset.spay === SELL.pay);
    sellDraftSoon();
  }
}
// Keys that no browser engine keeps for itself (F3 finds, F5 reloads, F7 asks about caret
// browsing), so a press always reaches the sale.
const SELL_KEY_DISC = 'F8';
const SELL_KEY_PAY = 'F9';
const SELL_KEY_REPRINT = 'F4';

function sellOnClick(e) {
  const opt = actionAt(e, 'sug');
  if (opt) {
    const p = SELL_SUG.items[Number(opt.dataset.sug)];
    if (p && SELL_SUG.line >= 0) sellPut(SELL_SUG.line, p, 'pick');
    return;
  }
  const el = e.target.closest('button');
  if (!el) return;
  if (el.dataset.slrm != null) {
    SELL.lines.splice(Number(el.dataset.slrm), 1);
    if (!SELL.lines.length) SELL.lines.push(sellNewLine());
    renderSell();
  } else if (el.id === 'sellAddLine') {
    SELL.lines.push(sellNewLine());
    renderSell();
    const inputs = document.querySelectorAll('#sellForm [data-f="name"]');
    if (inputs.length) inputs[inputs.length - 1].focus();
  } else if (el.dataset.sdisc) {
    SELL.discMode = el.dataset.sdisc;
    if (SELL.discMode === 'none') SELL.discVal = '';
    renderSell();
  } else if (el.dataset.spay) {
    SELL.pay = el.dataset.spay;
    for (const b of document.querySelectorAll('#sellPaySeg [data-spay]')) {
      b.classList.toggle('on', b === el);
    }
  } else if (el.id === 'sellSave') {
    sellCheckout();
  }
}

export function sellCheckout() {
  // A number that cannot be read is never taken as empty or 0: an unread amount paid
  // would have passed as paid in full.
  if (refuseUnreadNumbers(document.getElementById('sellForm'))) return;
  const finder = sellFinder();
  const items = [];
  const byId = new Map();
  for (const line of SELL.lines) {
    const name = String(line.name == null ? '' : line.name).trim();
    const q = sellNum(line.qty, SELL_QTY);
    if (!name || !(q > 0)) continue;
    const p = sellProduct(line, finder);
    if (!p) {
      toast(L('المنتج مش موجود في المخزون — ضيفه من إضافة منتجات', 'Product is not in stock — add it first'));
      return;
    }
    if (typeof p.stock === 'number' && p.stock < q) {
      // Says what is left, so the cashier can sell that much instead of guessing.
      const left = p.stock > 0 ? L('متبقي', 'left') + ' ' + qtyFmt(p.stock) : L('خلص من المخزن', 'Out of stock');
      toast(L('الكمية أكبر من المخزون: ', 'Not enough stock: ') + bidiIsolate(p.name) + ' · ' + left);
      return;
    }
    const price = round2(sellNum(line.price, SELL_PRICE));
    items.push({
      pid: p.id,
      name: p.name,
      price: price === 0 ? round2(p.price) : price,
      cost: p.cost == null ? 0 : toNum(p.cost),
      qty: round3(q),
      unit: p.unit || 'قطعة',
    });
    byId.set(p.id, p);
  }
  if (!items.length) {
    toast(L('ضيف منتج للفاتورة', 'Add a product to the invoice'));
    return;
  }
  let sub = 0;
  let cost = 0;
  for (const it of items) { sub += it.price * it.qty; cost += it.cost * it.qty; }
  sub = round2(sub);
  cost = round2(cost);
  const t = sellSplit(sub);
  if (t.paidRaw < 0) {
    toast(L('اكتب المبلغ المدفوع', 'Enter the amount paid'));
    return;
  }
  const custText = String(SELL.cust == null ? '' : SELL.cust).trim();
  if (t.due > 0 && !custText) {
    toast(L('اكتب اسم العميل عشان الباقي يتحسب دين', 'Enter a customer name to record the balance'));
    return;
  }
  // Text that finds nobody never makes a customer silently: a phone typed as the name once
  // put a debt on a new "customer" called 01112223334 while the real one owed nothing.
  const found = custText ? customerFind(custText) : null;
  if (custText && !found && SELL.custNew !== norm(custText)) {
    if (phoneKey(custText)) sellAskNameForPhone(custText);
    else sellAskNewCustomer(custText);
    return;
  }

  const now = Date.now();
  let customer = found ? found.c : null;
  if (custText && !customer) {
    customer = makeParty({ name: custText, phone: SELL.custPhone }, now);
    DB.customers.push(customer);
  }
  const sale = {
    id: uid(),
    no: DB.counter,
    ts: now,
    items,
    sub,
    disc: t.disc,
    total: t.total,
    discMode: SELL.discMode,
    // The value as it was read ("12,5" is kept as "12.5"), so the receipt's "خصم 12.5%"
    // says what was taken off.
    discVal: sellDiscText(),
    tax: 0,
    pay: SELL.pay,
    customerId: customer ? customer.id : null,
    // Found by phone, the sale names the customer, not the digits typed.
    customerName: found && found.by === 'phone' ? String(found.c.name) : custText || null,
    paid: t.paid,
    due: t.due,
    cash: t.paidRaw,
    change: t.change,
    voided: false,
    cost,
  };
  DB.counter = toNum(DB.counter) + 1;
  DB.sales.unshift(sale);
  for (const it of items) {
    const p = byId.get(it.pid);
    if (p && typeof p.stock === 'number') p.stock = Math.max(0, round3(p.stock - it.qty));
  }
  DB.draft = null;
  if (!save()) return;
  SELL = sellDefaults();
  SELL_SHOW_LAST = false;
  sellDraftStop();
  renderAll();
  showInvoice(sale, true);
  // The cursor leaves the form behind the receipt, so a key meant for the receipt (Enter
  // starts the next sale) never lands in a field of the emptied invoice.
  const next = document.getElementById('btnNewSale');
  if (next) next.focus();
  receiptAfterSale(sale);
}

// Asks once whether a name that finds no customer is a new one. Enter confirms (the button
// has the focus), Escape goes back to the customer field.
function sellAskNewCustomer(name) {
  openModal(L('عميل جديد؟', 'New customer?'), `<p class="muted confirm-text">${bidiTextHTML(L(
    'مفيش عميل بالاسم ده. نسجل «' + bidiIsolate(name) + '» عميل جديد؟',
    'No customer has this name. Record «' + bidiIsolate(name) + '» as a new customer?'))}</p>
    <div class="row-btns"><button type="button" class="btn" id="sellNewNo">${esc(L('رجوع', 'Back'))}</button>
    <button type="button" class="btn primary" id="sellNewYes">${esc(L('عميل جديد', 'New customer'))}</button></div>`);
  document.getElementById('sellNewNo').addEventListener('click', sellNewCustomerBack);
  document.getElementById('sellNewYes').addEventListener('click', () => {
    closeModal();
    SELL.custNew = norm(name);
    SELL.custPhone = '';
    sellCheckout();
  });
  document.getElementById('sellNewYes').focus();
}
// Digits that match no customer's phone: the new customer's name is asked before anything is
// saved, and the digits become its phone.
function sellAskNameForPhone(phone) {
  openModal(L('عميل جديد', 'New customer'), `<form class="form" id="sellNewForm" novalidate>
    <p class="muted confirm-text">${bidiTextHTML(L('مفيش عميل بالرقم ' + bidiIsolate(phone) + '. اكتب اسمه:',
      'No customer has the phone ' + bidiIsolate(phone) + '. Their name:'))}</p>
    <label>${esc(L('اسم العميل', 'Customer name'))}<input id="sellNewName" autocomplete="off"></label>
    <div class="row-btns"><button type="button" class="btn" id="sellNewNo">${esc(L('رجوع', 'Back'))}</button>
    <button type="submit" class="btn primary" id="sellNewYes">${esc(L('سجل وكمل', 'Save and go on'))}</button></div></form>`);
  document.getElementById('sellNewNo').addEventListener('click', sellNewCustomerBack);
  document.getElementById('sellNewForm').addEventListener('submit', (e) => {
    e.preventDefault();
    const name = document.getElementById('sellNewName').value.trim();
    if (!name || phoneKey(name)) { toast(L('اكتب اسم العميل', 'Enter the customer name')); return; }
    closeModal();
    SELL.cust = name;
    SELL.custNew = norm(name);
    SELL.custPhone = phone;
    const field = document.getElementById('sellCust');
    if (field) field.value = name;
    sellRedrawCustNote();
    sellCheckout();
  });
  document.getElementById('sellNewName').focus();
}
function sellNewCustomerBack() {
  closeModal();
  const field = document.getElementById('sellCust');
  if (field) { field.focus(); field.select(); }
}

function sellDiscText() {
  const r = readNumber(SELL.discVal);
  return r.empty || r.error ? '' : String(r.value);
}

// ---- The sale being typed, kept ------------------------------------------------------
// A sale half typed outlives the page: the window closed, the program ended, the power
// cut. It is kept in the record as `draft` (with the store, a commit of that member
// alone) once the cashier has stopped typing for a moment, and at once when the window
// is about to close; the next start takes it back onto the sell screen.
const SELL_DRAFT_WAIT = 400;
let sellDraftTimer = null;

function sellIsEmpty(s) {
  return !s.cust.trim() && !s.discVal && !s.paid &&
    s.lines.every((l) => !String(l.name).trim() && !String(l.price).trim());
}
function sellDraftOf(s) {
  if (sellIsEmpty(s)) return null;
  return {
    cust: s.cust, custNew: s.custNew, custPhone: s.custPhone, discMode: s.discMode, discVal: s.discVal, paid: s.paid, pay: s.pay,
    lines: s.lines.map((l) => ({ name: l.name, price: l.price, qty: l.qty, pid: l.pid || null })),
  };
}
// The sell screen's pending invoice from a kept draft; nothing when it is not one.
function sellFromDraft(d) {
  if (!isRec(d) || Array.isArray(d) || !Array.isArray(d.lines) || !d.lines.length) return null;
  const text = (v) => (typeof v === 'string' || typeof v === 'number' ? String(v) : '');
  const s = sellDefaults();
  s.cust = text(d.cust);
  s.custNew = text(d.custNew);
  s.custPhone = text(d.custPhone);
  s.discMode = ['none', 'pct', 'amount'].includes(d.discMode) ? d.discMode : 'none';
  s.discVal = text(d.discVal);
  s.paid = text(d.paid);
  if (SELL_PAYS.some(([p]) => p === d.pay)) s.pay = d.pay;
  s.lines = d.lines.filter(isRec).map((l) => ({
    name: text(l.name), price: text(l.price), qty: text(l.qty) || 1,
    pid: typeof l.pid === 'string' ? l.pid : null,
  }));
  if (!s.lines.length) s.lines = [sellNewLine()];
  return s;
}
function sellKeepDraft() {
  sellDraftStop();
  const d = sellDraftOf(SELL);
  if (JSON.stringify(d) === JSON.stringify(DB.draft ?? null)) return;
  DB.draft = d;
  save();
}
function sellDraftSoon() {
  sellDraftStop();
  sellDraftTimer = setTimeout(sellKeepDraft, SELL_DRAFT_WAIT);
}
function sellDraftStop() {
  clearTimeout(sellDraftTimer);
  sellDraftTimer = null;
}

afterBoot(() => {
  const form = document.getElementById('sellForm');
  if (!form) return;
  // A sale left half typed by the last run comes back where it was being typed.
  const kept = sellFromDraft(DB.draft);
  if (kept) {
    SELL = kept;
    go('sell');
    sellFocusProduct();
    toast(L('الفاتورة اللي كانت مفتوحة رجعت زي ما كانت.', 'The invoice that was open is back as it was.'));
  }
  beforeClose(sellKeepDraft);
  form.addEventListener('input', sellOnInput);
  form.addEventListener('change', sellOnChange);
  form.addEventListener('click', sellOnClick);
  form.addEventListener('keydown', sellOnKeydown);
  form.addEventListener('focusin', (e) => { if (e.target.hasAttribute('list')) sellFillSuggestions(e.target); });
  // A tap on a suggestion must not take the focus from the field first: that would close
  // the list before the click reaches it.
  form.addEventListener('mousedown', (e) => { if (actionAt(e, 'sug')) e.preventDefault(); });
  form.addEventListener('focusout', (e) => {
    if (e.target.dataset && e.target.dataset.f === 'name' && Number(e.target.dataset.sl2) === SELL_SUG.line) sellHideSug();
  });
  // Ahead of the shell's own Escape, which would only close the receipt.
  window.addEventListener('keydown', sellOnShortcut, true);
  // After the form's own handlers: whatever they changed of the invoice is kept.
  for (const type of ['input', 'change', 'click', 'keydown']) form.addEventListener(type, sellDraftSoon);
});

defineView('sell', { render: renderSell });
