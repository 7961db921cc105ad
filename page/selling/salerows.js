// Rows of sales, shared by every list of sales (home, invoices, a customer's invoices), and
// the last sales on home.

import { bidiIsolate } from '../i18n/bidi.js';
import { L, nItems } from '../i18n/lang.js';
import { actionAt, bidiTextHTML, dateStr, esc, listOf, num, timeStr } from '../core/helpers.js';
import { isRec, saleDueAfterReturns, saleOnCredit } from '../core/figures.js';
import { DB } from '../core/record.js';
import { defineView } from '../core/shell.js';
import { saleCustomerText, salePayTag, salePayText, showInvoice } from './receipt.js';

// The prefix is read at drawing time, not stored on the sale: changing it in the
// settings renames every earlier invoice.
export function saleNoText(s) {
  return ((DB.shop && DB.shop.prefix) || 'VEQ') + '-' + s.no;
}

// id → name of every customer, built once per drawing so a long list of sales never
// searches the customers once per row.
export function custNameMap() {
  const m = new Map();
  for (const c of listOf(DB.customers)) if (isRec(c) && !m.has(c.id)) m.set(c.id, c.name);
  return m;
}

// One clickable row of a sale. A sale that left something unpaid (a credit sale of older
// data, or a sale of the sell screen paid in part) names its customer and what is still
// owed on it, so it never passes for a cash sale; a paid sale keeps its customer on the
// receipt.
export function saleRowHTML(s, withDate, names) {
  const parts = [timeStr(s.ts)];
  if (withDate) parts.push(dateStr(s.ts));
  parts.push(nItems(listOf(s.items).length));
  const voided = s.voided === true;
  // What returns took off the sale's debt is no longer owed on it.
  const due = voided ? 0 : saleDueAfterReturns(s, DB.returns);
  // Set apart, so an Arabic name in an English line does not carry the figures around it.
  if (!voided && saleOnCredit(s)) parts.push(bidiIsolate(saleCustomerText(s, names) || L('عميل', 'Customer')));
  return `<div class="row click${voided ? ' voided' : ''}" data-inv="${esc(s.id)}">
  <div class="rmain"><div class="rname"><span class="sale-no" data-keep>${esc(saleNoText(s))}</span>${voided ? ' <span class="tag void">ملغية</span>' : ''}</div>
  <div class="rsub">${bidiTextHTML(parts.join(' · '))}</div>${due > 0 ? saleDueLineHTML(due) : ''}</div>
  <span class="tag ${salePayTag(s)}">${esc(salePayText(s))}</span>
  <div class="ramt">${num(s.total)}</div>
</div>`;
}

// What a customer still owes on one sale, as a line under the sale in any list of sales.
export function saleDueLineHTML(due) {
  return `<div class="rsub sale-due">${esc(L('الباقي عليه', 'Balance due'))} <span class="num">${num(due)}</span></div>`;
}

// A click on a sale row opens its receipt as an earlier sale (bound to each list of
// sales that draws rows with saleRowHTML).
export function onSaleRowClick(e) {
  const row = actionAt(e, 'inv');
  if (!row) return;
  const s = listOf(DB.sales).find((x) => isRec(x) && x.id === row.dataset.inv);
  if (s) showInvoice(s, false);
}

// Home's last four sales.
function renderHomeSales() {
  const list = document.getElementById('homeSales');
  if (!list) return;
  const last = [];
  for (const s of listOf(DB.sales)) {
    if (last.length === 4) break;
    if (isRec(s)) last.push(s);
  }
  const names = custNameMap();
  list.innerHTML = last.length
    ? last.map((s) => saleRowHTML(s, false, names)).join('')
    : `<div class="empty">مفيش فواتير لسه.</div>`;
}

defineView('home', {
  render: renderHomeSales,
  bind() {
    const list = document.getElementById('homeSales');
    if (list) list.addEventListener('click', onSaleRowClick);
  },
});
