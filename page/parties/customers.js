// Customers, their credit and what the shop collects from them; also the payment form that
// suppliers share. Balances are never stored: they come from the figures of the drawing
// (core/figures.js), so voiding a sale or recording a payment shows at once everywhere.

import { bidiIsolate } from '../i18n/bidi.js';
import { L, applyLang } from '../i18n/lang.js';
import {
  actionAt, dateStr, enCount, esc, listOf, listStartOver, norm, num, numberFieldValue,
  pagedListHTML, pctHTML, round2, shopCur, timeStr, toNum, uid, userHTML, westernDigits,
} from '../core/helpers.js';
import {
  custBalance, isLiveSale, isRec, partyFigures, saleDue, saleOnCredit, salesTotalAll,
} from '../core/figures.js';
import { DB, save } from '../core/record.js';
import {
  UI, afterBoot, closeModal, confirmDelete, defineView, focusModalField, openModal, renderAll,
  toast,
} from '../core/shell.js';
import { makeParty } from '../core/entities.js';
import { showInvoice } from '../selling/receipt.js';
import { saleDueLineHTML } from '../selling/salerows.js';
import { supplierView } from './suppliers.js';

// ---------------------------------------------------------------- figures (one pass)

// Share of all sales in percent with one decimal; 0 when nothing was sold at all.
export function partyShare(part, all) {
  return all > 0 ? Math.round(part * 1000 / all) / 10 : 0;
}

// The bar's filled width: the share, never past the full bar.
export function partyShareBarHTML(share) {
  const w = Math.min(100, Math.max(0, toNum(share)));
  return `<div class="share-bar"><i style="width:${w}%"></i></div>`;
}

export function partyShareLineHTML(share, nProducts, amount, boughtEn) {
  return `${esc(L('نسبة استحواذه', 'Share'))} ${pctHTML(share)} · ${nProducts}${esc(L(' منتج', ' products'))}`
    + ` · ${esc(L('مشتريات ', boughtEn))}${num(amount)}`;
}

// A phone as compared: its digits alone, from any keyboard.
function phoneDigits(phone) {
  return westernDigits(phone).replace(/\D/g, '');
}

export function partyPhoneLineHTML(p) {
  const phone = p.phone ? userHTML(p.phone) : esc(L('مفيش رقم', 'No phone'));
  return p.note ? `${phone} · ${userHTML(p.note)}` : phone;
}

// ---------------------------------------------------------------- customers view

function renderCustomers() {
  const list = document.getElementById('custList');
  if (!list) return;
  const customers = listOf(DB.customers).filter(isRec);
  const all = salesTotalAll();
  const q = norm(UI.custQ);
  const raw = String(UI.custQ == null ? '' : UI.custQ).trim();
  // Digits typed on any keyboard find a phone however it was written (blanks, dashes).
  const qDigits = /^[\d\u0660-\u0669\u06f0-\u06f9\s+-]+$/.test(raw) ? phoneDigits(raw) : '';
  let recv = 0;
  const rows = [];
  for (const c of customers) {
    const f = partyFigures('customer', c.id);
    if (f.balance > 0) recv += f.balance;
    if (q && !norm(c.name).includes(q) && !String(c.phone == null ? '' : c.phone).includes(raw)
      && !(qDigits && phoneDigits(c.phone).includes(qDigits))) continue;
    rows.push({ c, sales: f.total, products: f.products, bal: f.balance });
  }
  const sum = document.getElementById('custSummary');
  if (sum) {
    sum.textContent = L(`${customers.length} عميل · إجمالي المستحق ${num(recv)} ${shopCur()}`,
      `${enCount(customers.length, 'customer', 'customers')} · total due ${num(recv)} ${shopCur()}`);
  }
  // Array sort is stable: equal purchases keep the stored order.
  rows.sort((a, b) => b.sales - a.sales);
  list.innerHTML = rows.length
    ? pagedListHTML('custList', rows, (shown) => shown.map((r) => custRowHTML(r, all)).join(''))
    : `<div class="empty">${esc('مفيش عملاء لسه.')}<div class="party-empty-act">
        <button type="button" class="btn primary sm" id="cAdd">${esc('ضيف عميل')}</button></div></div>`;
}

// No blanks between the tags: each would be one more node to build and to walk.
function custRowHTML(r, all) {
  const share = partyShare(r.sales, all);
  return `<div class="row click" data-cust="${esc(r.c.id)}"><div class="rmain">`
    + `<div class="rname" data-keep>${esc(r.c.name)}</div>`
    + (r.c.phone ? `<div class="party-phone">${userHTML(r.c.phone)}</div>` : '')
    + `<div class="rsub">${partyShareLineHTML(share, r.products, r.sales, 'spent ')}</div>`
    + `${partyShareBarHTML(share)}</div>`
    + `<div class="ramt ${r.bal > 0 ? 'bal-owed' : 'bal-clear'}" dir="ltr">${num(r.bal)}</div></div>`;
}

// ---------------------------------------------------------------- receivables view

function renderReceivables() {
  const list = document.getElementById('recvList');
  if (!list) return;
  const rows = [];
  let total = 0;
  for (const c of listOf(DB.customers)) {
    if (!isRec(c)) continue;
    const b = custBalance(c.id);
    // Sub-piastre remainders are rounding dust, not money owed.
    if (b > 0.001) { rows.push({ c, bal: b }); total += b; }
  }
  rows.sort((a, b) => b.bal - a.bal);
  const sum = document.getElementById('recvSummary');
  if (sum) {
    sum.textContent = L(`${rows.length} عميل · إجمالي ${num(total)} ${shopCur()}`,
      `${enCount(rows.length, 'customer', 'customers')} · total ${num(total)} ${shopCur()}`);
  }
  list.innerHTML = rows.length
    ? pagedListHTML('recvList', rows, (shown) => shown.map(recvRowHTML).join(''))
    : `<div class="empty">${esc('مفيش مبالغ مستحقة على العملاء.')}</div>`;
}

function recvRowHTML(r) {
  const phone = r.c.phone ? userHTML(r.c.phone) : esc(L('مفيش رقم', 'No phone'));
  return `<div class="row click" data-cust="${esc(r.c.id)}"><div class="rmain">`
    + `<div class="rname" data-keep>${esc(r.c.name)}</div><div class="rsub">${phone}</div></div>`
    + `<div class="ramt bal-due" dir="ltr">${num(r.bal)}</div></div>`;
}

// ---------------------------------------------------------------- customer form

function custById(id) {
  return listOf(DB.customers).find((x) => isRec(x) && x.id === id);
}

export function customerForm(id) {
  const c = id ? custById(id) : null;
  if (id && !c) return;
  openModal(c ? 'تعديل عميل' : 'عميل جديد', `<form class="form" id="cfForm" novalidate>
      <label>${esc('اسم العميل')}<input id="cfName" autocomplete="off" value="${esc(c ? c.name : '')}"></label>
      <div class="two">
        <label>${esc('التليفون')}<input id="cfPhone" type="tel" inputmode="tel" autocomplete="off" value="${esc(c ? c.phone : '')}"></label>
        <label>${esc('ملاحظة')}<input id="cfNote" autocomplete="off" value="${esc(c ? c.note : '')}"></label>
      </div>
      <button type="submit" class="btn primary big" id="cfSave">${esc(c ? 'حفظ' : 'إضافة')}</button>
    </form>`);
  let done = false; // a second Enter while the modal closes must not add the customer twice
  document.getElementById('cfForm').addEventListener('submit', (e) => {
    e.preventDefault();
    if (done) return;
    const name = document.getElementById('cfName').value.trim();
    if (!name) { toast('اكتب اسم العميل'); return; }
    const phone = document.getElementById('cfPhone').value.trim();
    const note = document.getElementById('cfNote').value.trim();
    done = true;
    if (c) Object.assign(c, { name, phone, note });
    else DB.customers.push(makeParty({ name, phone, note }));
    if (!save()) { done = false; return; }
    closeModal();
    renderAll();
    toast(c ? 'اتعدل' : 'اتضاف');
  });
  focusModalField('cfName');
}

// ---------------------------------------------------------------- customer detail

export function customerView(id) {
  const c = custById(id);
  if (!c) return;
  const credit = listOf(DB.sales).filter((s) => isLiveSale(s) && s.customerId === id && saleOnCredit(s));
  const paid = listOf(DB.payments).filter((p) => isRec(p) && p.party === 'customer' && p.partyId === id);
  const bal = custBalance(id);
  const prefix = (DB.shop && DB.shop.prefix) || 'VEQ';
  openModal(bidiIsolate(c.name), `<div class="card party-bal">
      <div class="klbl">${esc('المستحق علي العميل')}</div>
      <div class="kval"><span dir="ltr">${num(bal)}</span> <small>${esc(shopCur())}</small></div>
      <div class="rsub">${partyPhoneLineHTML(c)}</div></div>
    <div class="row-btns">
      <button type="button" class="btn primary" id="cvCollect">${esc('تحصيل دفعة')}</button>
      <button type="button" class="btn" id="cvEdit">${esc('تعديل')}</button>
      <button type="button" class="btn danger" id="cvDel">${esc('حذف')}</button></div>
    <h3 class="party-h">${esc('فواتير آجلة')}</h3>
    <div class="list tight" id="cvSales">${credit.length ? credit.map((s) => `<div class="row click" data-sale="${esc(s.id)}">
        <div class="rmain"><div class="rname">${userHTML(prefix)}-${esc(String(s.no))}</div>
        <div class="rsub">${dateStr(s.ts)} · ${timeStr(s.ts)}</div>${saleDueLineHTML(saleDue(s))}</div>
        <div class="ramt" dir="ltr">${num(s.total)}</div></div>`).join('')
      : `<div class="muted">${esc('مفيش فواتير آجلة.')}</div>`}</div>
    <h3 class="party-h">${esc('دفعات محصّلة')}</h3>
    <div class="list tight">${paid.length ? paid.map((p) => `<div class="row">
        <div class="rmain"><div class="rname">${dateStr(p.ts)}</div>
        <div class="rsub">${timeStr(p.ts)}${p.note ? ' · ' + userHTML(p.note) : ''}</div></div>
        <div class="ramt pay-in" dir="ltr">+${num(p.amount)}</div></div>`).join('')
      : `<div class="muted">${esc('مفيش دفعات.')}</div>`}</div>`);
  document.getElementById('cvCollect').addEventListener('click', () => collectForm('customer', id, bal));
  document.getElementById('cvEdit').addEventListener('click', () => customerForm(id));
  document.getElementById('cvDel').addEventListener('click', () => confirmDelete('حذف عميل',
    'هتشيل العميل من القائمة. الفواتير القديمة مش هتتأثر.', () => custRemove(id)));
  document.getElementById('cvSales').addEventListener('click', (e) => {
    const row = actionAt(e, 'sale');
    if (!row) return;
    const s = listOf(DB.sales).find((x) => isRec(x) && x.id === row.dataset.sale);
    if (s) showInvoice(s, false);
  });
}

// Sales and payments stay: the customer's old invoices still show its name.
function custRemove(id) {
  const i = listOf(DB.customers).findIndex((x) => isRec(x) && x.id === id);
  if (i < 0) return false;
  DB.customers.splice(i, 1);
  return true;
}

// ---------------------------------------------------------------- payment form

// Collections from customers and payments to suppliers. A payment belongs to the party, not
// to an invoice, and may exceed the balance (the party is then in credit).
export function collectForm(party, partyId, balance) {
  const sup = party === 'supplier';
  const b = round2(balance);
  openModal(sup ? 'سداد لمورد' : 'تحصيل من عميل', `<form class="form" id="colForm" novalidate>
      <label>${esc('المبلغ')}<input id="colAmt" type="text" inputmode="decimal" data-num="" autocomplete="off" value="${b > 0 ? esc(String(b)) : ''}"></label>
      <label>${esc('ملاحظة (اختياري)')}<input id="colNote" autocomplete="off" placeholder="${esc('مثلا: دفعة أولى')}"></label>
      <button type="submit" class="btn primary big" id="colSave">${esc('تسجيل الدفعة')}</button>
    </form>`);
  let done = false; // a repeated Enter must not record the same payment twice
  document.getElementById('colForm').addEventListener('submit', (e) => {
    e.preventDefault();
    if (done) return;
    // Unreadable text ("12abc") is marked and refused; an amount that rounds to 0.00 is no
    // payment either.
    const typed = numberFieldValue(document.getElementById('colAmt'));
    const amount = round2(typed);
    if (!Number.isFinite(typed) || !(amount > 0)) { toast('اكتب مبلغ صح'); return; }
    done = true;
    DB.payments.unshift({ id: uid(), ts: Date.now(), party: sup ? 'supplier' : 'customer', partyId,
      amount, note: document.getElementById('colNote').value.trim() });
    if (!save()) { done = false; return; }
    closeModal();
    renderAll();
    toast(sup ? 'اتسجل السداد' : 'اتسجل التحصيل');
    if (sup) supplierView(partyId); else customerView(partyId);
  });
  focusModalField('colAmt', true);
}

// ---------------------------------------------------------------- bindings

afterBoot(() => {
  const q = document.getElementById('qCust');
  if (q) {
    q.addEventListener('input', () => {
      UI.custQ = q.value;
      listStartOver('custList');
      renderCustomers();
      applyLang();
    });
  }
  const add = document.getElementById('btnNewCustomer');
  if (add) add.addEventListener('click', () => customerForm());
  const list = document.getElementById('custList');
  if (list) {
    list.addEventListener('click', (e) => {
      if (e.target.closest('#cAdd')) { customerForm(); return; }
      const row = actionAt(e, 'cust');
      if (row) customerView(row.dataset.cust);
    });
  }
  const recv = document.getElementById('recvList');
  if (recv) {
    recv.addEventListener('click', (e) => {
      const row = actionAt(e, 'cust');
      if (row) customerView(row.dataset.cust);
    });
  }
});

defineView('customers', { render: renderCustomers });
defineView('receivables', { render: renderReceivables });
