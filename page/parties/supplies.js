// ---- saved purchase invoices: the list and one invoice, read-only ---------------------

import { bidiIsolate } from '../i18n/bidi.js';
import { L, nItems } from '../i18n/lang.js';
import {
  actionAt, bidiTextHTML, dateStr, esc, listOf, num, qtyFmt, round2, round3, shopCur,
  showMoreHTML, supName, timeStr, toNum, uid,
} from '../core/helpers.js';
import { isRec, sumOf } from '../core/figures.js';
import { DB } from '../core/record.js';
import { afterBoot, openModal } from '../core/shell.js';
import { rpFootHTML, rpHead, rpPrint, rpTableHTML, rpTotHTML } from '../core/print.js';
import { rcptTotHTML } from '../selling/receipt.js';

// Purchase invoices carry their own figures (subtotal, discount, amount paid); a delivery
// of the supplier's detail view is a plain total owed in full.
function supplyIsPurchase(r) { return typeof r.sub === 'number' || typeof r.paid === 'number'; }

function supplyTitle(r) {
  return (supplyIsPurchase(r) ? L('فاتورة شراء', 'Purchase invoice') : L('توريد', 'Delivery')) + ' ' + String(r.no);
}

// Who the goods came from: the supplier, the default label once it is deleted, or, for a
// cash purchase, nobody.
function supplyParty(r) {
  if (r.supplierId == null || r.supplierId === '') return L('شراء كاش من غير مورد', 'Cash purchase, no supplier');
  return supName(r.supplierId);
}

// What was paid with the invoice and what it left owed (a delivery leaves all of it).
function supplyPaidDue(r) {
  const total = round2(r.total);
  const paid = supplyIsPurchase(r) ? Math.min(round2(r.paid), total) : 0;
  return { total, paid, due: round2(Math.max(0, total - paid)) };
}

function supplyRowHTML(r, withParty) {
  const sub = [dateStr(r.ts), timeStr(r.ts)];
  // Set apart, so an Arabic name in an English line does not carry the figures around it.
  if (withParty) sub.push(bidiIsolate(supplyParty(r)));
  sub.push(nItems(listOf(r.items).filter(isRec).length));
  return `<div class="row click" data-supply="${esc(r.id)}"><div class="rmain">
    <div class="rname">${esc(supplyTitle(r))}</div><div class="rsub">${bidiTextHTML(sub.join(' · '))}</div></div>
    <div class="ramt">${num(r.total)}</div></div>`;
}

// Rows drawn at a time in the purchases list; it grows on demand like the invoices list.
const SUPPLY_PAGE_ROWS = 100;

// Every purchase invoice and delivery, newest first, those without a supplier included.
// Opened from the inventory view; a row opens the invoice, whose back button returns here.
export function purchasesList(rows) {
  const all = listOf(DB.supplies).filter(isRec).slice().sort((a, b) => toNum(b.ts) - toNum(a.ts));
  const shown = Math.min(all.length, rows || SUPPLY_PAGE_ROWS);
  const more = all.length - shown;
  openModal(L('المشتريات', 'Purchases'), `<div class="pill wide" id="supsSummary">${esc(
    L(`${all.length} فاتورة · ${num(sumOf(all, 'total'))}`, `${all.length} invoices · ${num(sumOf(all, 'total'))}`))}</div>
    <div class="list tight" id="supsList">${all.length
    ? all.slice(0, shown).map((r) => supplyRowHTML(r, true)).join('')
      + (more > 0 ? showMoreHTML('supsMore', 'inv-more', more, SUPPLY_PAGE_ROWS) : '')
    : `<div class="empty">${esc('مفيش مشتريات لسه.')}</div>`}</div>`);
  document.getElementById('supsList').addEventListener('click', (e) => {
    if (e.target.closest('#supsMore')) { purchasesList(shown + SUPPLY_PAGE_ROWS); return; }
    const row = actionAt(e, 'supply');
    if (row) supplyView(row.dataset.supply, () => purchasesList(shown));
  });
}

// One saved purchase invoice or delivery with its lines, read-only, and its print. `back`
// reopens whatever listed it.
export function supplyView(id, back) {
  const r = listOf(DB.supplies).find((x) => isRec(x) && x.id === id);
  if (!r) return;
  const purchase = supplyIsPurchase(r);
  const f = supplyPaidDue(r);
  const c = ' ' + shopCur();
  const items = listOf(r.items).filter(isRec);
  const rows = items.map((it) => `<tr><td data-keep>${esc(it.name)}</td><td class="num">${qtyFmt(it.qty)}</td>
    <td class="num">${num(it.cost)}</td><td class="num">${num(toNum(it.cost) * toNum(it.qty))}</td></tr>`).join('');
  openModal(supplyTitle(r), `<div class="rcpt">
    <div class="rcpt-head">
      <div class="rcpt-line" data-keep>${esc(supplyParty(r))}</div>
      <div class="rcpt-line">${esc(dateStr(r.ts) + ' · ' + timeStr(r.ts))}</div>
    </div>
    <table class="rcpt-tbl"><thead><tr><th>${esc(L('الصنف', 'Item'))}</th><th class="num">${esc(L('كمية', 'Qty'))}</th>
      <th class="num">${esc(L('سعر الشراء', 'Cost price'))}</th><th class="num">${esc(L('إجمالي', 'Total'))}</th></tr></thead>
      <tbody>${rows}</tbody></table>
    <div class="rcpt-tots">
      ${purchase && toNum(r.disc) !== 0 ? rcptTotHTML(L('الإجمالي', 'Subtotal'), num(r.sub) + c)
        + rcptTotHTML(L('الخصم', 'Discount'), '− ' + num(r.disc) + c) : ''}
      ${rcptTotHTML(L('إجمالي المبلغ', 'Total'), num(f.total) + c, 'grand')}
      ${purchase ? rcptTotHTML(L('المدفوع', 'Paid'), num(f.paid) + c) : ''}
      ${f.due > 0 ? rcptTotHTML(L('الباقي دين على المحل', 'Left owed by the shop'), num(f.due) + c, 'due') : ''}
    </div></div>
    <div class="row-btns rcpt-btns">
      <button type="button" class="btn primary" id="supPrint"><svg class="ic"><use href="#i-print"/></svg><span>${esc(L('طباعة / PDF', 'Print / PDF'))}</span></button>
      ${back ? `<button type="button" class="btn" id="supBack"><svg class="ic"><use href="#i-back"/></svg><span>${esc(L('رجوع', 'Back'))}</span></button>` : ''}
    </div>`);
  document.getElementById('supPrint').addEventListener('click', () => printSupply(r));
  const b = document.getElementById('supBack');
  if (b) b.addEventListener('click', back);
}

function printSupply(r) {
  const purchase = supplyIsPurchase(r);
  const f = supplyPaidDue(r);
  const sym = ' ' + shopCur();
  const items = listOf(r.items).filter(isRec);
  const doc = `<div class="rp a4">${rpHead(supplyTitle(r), supplyParty(r) + ' · ' + dateStr(r.ts) + ' ' + timeStr(r.ts))}<hr>
    ${rpTableHTML([{ label: L('الصنف', 'Item') }, { label: L('كمية', 'Qty'), num: true },
      { label: L('سعر الشراء', 'Cost price'), num: true }, { label: L('إجمالي', 'Total'), num: true }],
    items.map((it) => [it.name, qtyFmt(it.qty), num(it.cost), num(toNum(it.cost) * toNum(it.qty))]), '—')}<hr>
    ${purchase && toNum(r.disc) !== 0 ? rpTotHTML(L('الإجمالي', 'Subtotal'), num(r.sub) + sym)
      + rpTotHTML(L('الخصم', 'Discount'), '- ' + num(r.disc) + sym) : ''}
    ${rpTotHTML(L('إجمالي المبلغ', 'Total'), num(f.total) + sym, true)}
    ${purchase ? rpTotHTML(L('المدفوع', 'Paid'), num(f.paid) + sym) : ''}
    ${f.due > 0 ? rpTotHTML(L('الباقي دين على المحل', 'Left owed by the shop'), num(f.due) + sym) : ''}
    ${rpFootHTML('VEQ · ' + String((DB.shop && DB.shop.name) || ''))}</div>`;
  rpPrint(doc, 'VEQ-purchase-' + r.no);
}

afterBoot(() => {
  const list = document.getElementById('btnPurchases');
  if (list) list.addEventListener('click', () => purchasesList());
});

// ---- saving: every supply enters the record here ---------------------------------------

// A delivery of the supplier's view or a purchase invoice: numbered from the one counter
// both share, newest first. `fields` is what the form adds (supplierId, items, total, and
// a purchase's own figures).
export function recordSupply(fields, ts = Date.now()) {
  const no = Number.isInteger(DB.supCounter) && DB.supCounter > 0 ? DB.supCounter : 1;
  DB.supCounter = no + 1;
  const supply = { id: uid(), no, ts, ...fields };
  DB.supplies.unshift(supply);
  return supply;
}

// Goods received are counted from now on, even for a product that was not tracked; a cost
// given replaces the product's.
export function receiveGoods(p, qty, cost) {
  p.stock = round3(toNum(p.stock) + qty);
  if (cost > 0) p.cost = cost;
}
