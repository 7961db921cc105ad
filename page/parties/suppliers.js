// Suppliers: what the shop bought from each and still owes, deliveries on credit (the supply
// form) and the debts view. Payments to suppliers go through collectForm (customers.js).
// A supplier's balance is always derived: its deliveries less what was paid to it.

import { bidiIsolate } from '../i18n/bidi.js';
import { L, applyLang, nItems } from '../i18n/lang.js';
import {
  actionAt, dateStr, enCount, esc, listOf, norm, num, pagedListHTML, readNumber,
  refuseUnreadNumbers, round2, round3, shopCur, supName, timeStr, userHTML,
} from '../core/helpers.js';
import { isRec, partyFigures, supBalance, supplyTotalAll } from '../core/figures.js';
import { DB, save } from '../core/record.js';
import {
  UI, afterBoot, closeModal, confirmDelete, defineView, focusModalField, openModal, renderAll,
  toast,
} from '../core/shell.js';
import { makeParty } from '../core/entities.js';
import {
  collectForm, partyPhoneLineHTML, partyShare, partyShareBarHTML, partyShareLineHTML,
} from './customers.js';
import { receiveGoods, recordSupply, supplyView } from './supplies.js';

// The supply form while it is open; dropped whenever the modal closes unsaved.
export let SUP = null;

function supById(id) {
  return listOf(DB.suppliers).find((x) => isRec(x) && x.id === id);
}
function supProduct(id) {
  return listOf(DB.products).find((x) => isRec(x) && x.id === id);
}

// ---------------------------------------------------------------- suppliers view

function renderSuppliers() {
  const list = document.getElementById('supList');
  if (!list) return;
  const suppliers = listOf(DB.suppliers).filter(isRec);
  const all = supplyTotalAll();
  const q = norm(UI.supQ);
  const raw = String(UI.supQ == null ? '' : UI.supQ).trim();
  let owed = 0;
  const rows = [];
  for (const s of suppliers) {
    const f = partyFigures('supplier', s.id);
    if (f.balance > 0) owed += f.balance;
    if (q && !norm(s.name).includes(q) && !String(s.phone == null ? '' : s.phone).includes(raw)) continue;
    rows.push({ s, bought: f.total, products: f.products, bal: f.balance });
  }
  const sum = document.getElementById('supSummary');
  if (sum) {
    const n = suppliers.length;
    const d = num(round2(owed));
    sum.textContent = L(`${n} مورد · المستحق عليك ${d} ${shopCur()} · مشتريات ${num(all)}`,
      `${enCount(n, 'supplier', 'suppliers')} · you owe ${d} ${shopCur()} · purchases ${num(all)}`);
  }
  rows.sort((a, b) => b.bought - a.bought);
  list.innerHTML = rows.length
    ? rows.map((r) => supRowHTML(r, all)).join('')
    : `<div class="empty">${esc('مفيش موردين لسه.')}<div class="party-empty-act">
        <button type="button" class="btn primary sm" id="sAdd">${esc('ضيف مورد')}</button></div></div>`;
}

function supRowHTML(r, all) {
  const share = partyShare(r.bought, all);
  return `<div class="row click" data-sup="${esc(r.s.id)}"><div class="rmain">
      <div class="rname" data-keep>${esc(r.s.name)}</div>
      <div class="rsub">${partyShareLineHTML(share, r.products, r.bought, 'bought ')}</div>
      ${partyShareBarHTML(share)}</div>
    <div class="ramt ${r.bal > 0 ? 'bal-owed' : 'bal-clear'}" dir="ltr">${num(r.bal)}</div></div>`;
}

// ---------------------------------------------------------------- debts view

function renderDebts() {
  const list = document.getElementById('debtList');
  if (!list) return;
  const rows = [];
  let total = 0;
  for (const s of listOf(DB.suppliers)) {
    if (!isRec(s)) continue;
    const b = supBalance(s.id);
    if (b > 0.001) { rows.push({ s, bal: b }); total += b; }
  }
  rows.sort((a, b) => b.bal - a.bal);
  const sum = document.getElementById('debtSummary');
  if (sum) {
    const t = num(round2(total));
    sum.textContent = L(`${rows.length} مورد · إجمالي ${t} ${shopCur()}`,
      `${enCount(rows.length, 'supplier', 'suppliers')} · total ${t} ${shopCur()}`);
  }
  list.innerHTML = rows.length
    ? pagedListHTML('debtList', rows, (shown) => shown.map(debtRowHTML).join(''))
    : `<div class="empty">${esc('مفيش ديون على المحل.')}</div>`;
}

function debtRowHTML(r) {
  const phone = r.s.phone ? userHTML(r.s.phone) : esc(L('مفيش رقم', 'No phone'));
  return `<div class="row click" data-debt="${esc(r.s.id)}"><div class="rmain">`
    + `<div class="rname" data-keep>${esc(r.s.name)}</div><div class="rsub">${phone}</div></div>`
    + `<div class="ramt bal-owed" dir="ltr">${num(r.bal)}</div></div>`;
}

// ---------------------------------------------------------------- supplier form

// Also used by the purchase invoice to add a supplier without leaving it: onDone receives
// the supplier's id (the new one when the form added a supplier).
export function supplierForm(id, onDone) {
  const s = id ? supById(id) : null;
  if (id && !s) return;
  openModal(s ? 'تعديل مورد' : 'مورد جديد', `<form class="form" id="sfForm" novalidate>
      <label>${esc('اسم المورد')}<input id="sfName" autocomplete="off" value="${esc(s ? s.name : '')}"></label>
      <div class="two">
        <label>${esc('التليفون')}<input id="sfPhone" type="tel" inputmode="tel" autocomplete="off" value="${esc(s ? s.phone : '')}"></label>
        <label>${esc('ملاحظة')}<input id="sfNote" autocomplete="off" value="${esc(s ? s.note : '')}"></label>
      </div>
      <button type="submit" class="btn primary big" id="sfSave">${esc(s ? 'حفظ' : 'إضافة')}</button>
    </form>`);
  let done = false; // a second Enter while the modal closes must not add the supplier twice
  document.getElementById('sfForm').addEventListener('submit', (e) => {
    e.preventDefault();
    if (done) return;
    const name = document.getElementById('sfName').value.trim();
    if (!name) { toast('اكتب اسم المورد'); return; }
    const phone = document.getElementById('sfPhone').value.trim();
    const note = document.getElementById('sfNote').value.trim();
    done = true;
    let sid;
    if (s) { Object.assign(s, { name, phone, note }); sid = s.id; }
    else {
      const made = makeParty({ name, phone, note });
      sid = made.id;
      DB.suppliers.push(made);
    }
    if (!save()) { done = false; return; }
    closeModal();
    renderAll();
    toast(s ? 'اتعدل' : 'اتضاف');
    if (typeof onDone === 'function') onDone(sid);
  });
  focusModalField('sfName');
}

// ---------------------------------------------------------------- supplier detail

export function supplierView(id) {
  const s = supById(id);
  if (!s) return;
  const supplies = listOf(DB.supplies).filter((r) => isRec(r) && r.supplierId === id);
  const paid = listOf(DB.payments).filter((p) => isRec(p) && p.party === 'supplier' && p.partyId === id);
  const bal = supBalance(id);
  const prefix = (DB.shop && DB.shop.prefix) || 'VEQ';
  openModal(bidiIsolate(s.name), `<div class="card party-bal">
      <div class="klbl">${esc('المستحق للمورد')}</div>
      <div class="kval"><span dir="ltr">${num(bal)}</span> <small>${esc(shopCur())}</small></div>
      <div class="rsub">${partyPhoneLineHTML(s)}</div></div>
    <div class="row-btns">
      <button type="button" class="btn primary" id="svSupply">${esc('توريد بضاعة')}</button>
      <button type="button" class="btn" id="svPay">${esc('سداد')}</button>
      <button type="button" class="btn" id="svEdit">${esc('تعديل')}</button>
      <button type="button" class="btn danger" id="svDel">${esc('حذف')}</button></div>
    <h3 class="party-h">${esc('توريدات')}</h3>
    <div class="list tight" id="svSupplies">${supplies.length ? supplies.map((r) => `<div class="row click" data-supply="${esc(r.id)}">
        <div class="rmain"><div class="rname">${userHTML(prefix)}-${esc('توريد')} ${esc(String(r.no))}</div>
        <div class="rsub">${dateStr(r.ts)} · ${esc(nItems(listOf(r.items).length))}</div></div>
        <div class="ramt" dir="ltr">${num(r.total)}</div></div>`).join('')
      : `<div class="muted">${esc('مفيش توريدات.')}</div>`}</div>
    <h3 class="party-h">${esc('مدفوعات')}</h3>
    <div class="list tight">${paid.length ? paid.map((p) => `<div class="row">
        <div class="rmain"><div class="rname">${dateStr(p.ts)}</div>
        <div class="rsub">${timeStr(p.ts)}${p.note ? ' · ' + userHTML(p.note) : ''}</div></div>
        <div class="ramt pay-in" dir="ltr">-${num(p.amount)}</div></div>`).join('')
      : `<div class="muted">${esc('مفيش مدفوعات.')}</div>`}</div>`);
  document.getElementById('svSupply').addEventListener('click', () => supplyForm(id));
  // A delivery or purchase invoice opens read-only with its lines; its back button
  // returns to this supplier.
  document.getElementById('svSupplies').addEventListener('click', (e) => {
    const row = actionAt(e, 'supply');
    if (row) supplyView(row.dataset.supply, () => supplierView(id));
  });
  document.getElementById('svPay').addEventListener('click', () => collectForm('supplier', id, bal));
  document.getElementById('svEdit').addEventListener('click', () => supplierForm(id));
  document.getElementById('svDel').addEventListener('click', () => confirmDelete('حذف مورد',
    'هتشيل المورد من القائمة.', () => supRemove(id)));
}

// Its deliveries and payments stay: they still count in the purchases and the statistics.
function supRemove(id) {
  const i = listOf(DB.suppliers).findIndex((x) => isRec(x) && x.id === id);
  if (i < 0) return false;
  DB.suppliers.splice(i, 1);
  return true;
}

// ---------------------------------------------------------------- supply form

function supNewLine() { return { pid: '', qty: 1, cost: '' }; }

export function supplyForm(supplierId) {
  SUP = { supplierId, lines: [supNewLine()] };
  openModal(L('توريد بضاعة — ', 'Supply stock — ') + bidiIsolate(supName(supplierId)), '<div id="supBody" class="form sup-form"></div>');
  const body = document.getElementById('supBody');
  // The body is drawn again on every structural change; listening on it once covers every
  // line that will ever be drawn inside it.
  body.addEventListener('input', (e) => {
    const f = actionAt(e, 'sl');
    if (!f || !SUP) return;
    const line = SUP.lines[Number(f.dataset.sl)];
    if (line && (f.dataset.f === 'qty' || f.dataset.f === 'cost')) line[f.dataset.f] = f.value;
  });
  body.addEventListener('change', (e) => {
    const f = actionAt(e, 'sl');
    if (!f || !SUP) return;
    const line = SUP.lines[Number(f.dataset.sl)];
    if (!line) return;
    if (f.dataset.f === 'pid') {
      line.pid = f.value;
      const p = supProduct(f.value);
      if (p && p.cost != null) {
        line.cost = p.cost;
        renderSupBody();
      }
      return;
    }
    line[f.dataset.f] = f.value;
    supShowTotal();
  });
  body.addEventListener('click', (e) => {
    if (!SUP) return;
    const rm = actionAt(e, 'slrm');
    if (rm) {
      SUP.lines.splice(Number(rm.dataset.slrm), 1);
      if (!SUP.lines.length) SUP.lines.push(supNewLine());
      renderSupBody();
    } else if (e.target.closest('#supAddLine')) {
      SUP.lines.push(supNewLine());
      renderSupBody();
    } else if (e.target.closest('#supSave')) {
      saveSupply();
    }
  });
  renderSupBody();
}

// What the lines add up to while typing: every line counts, with or without a product.
function supRunningTotal() {
  let t = 0;
  for (const l of SUP.lines) t += readNumber(l.qty).value * readNumber(l.cost).value;
  return round2(t);
}

function supShowTotal() {
  const el = document.getElementById('supTotal');
  if (el) el.innerHTML = `<span dir="ltr">${num(supRunningTotal())}</span> ${esc(shopCur())}`;
}

function renderSupBody() {
  const body = document.getElementById('supBody');
  if (!body || !SUP) return;
  const products = listOf(DB.products).filter(isRec);
  body.innerHTML = `<div class="sup-lines">${SUP.lines.map((l, i) => supLineHTML(l, i, products)).join('')}</div>
    <button type="button" class="mini-btn" id="supAddLine">+ ${esc('صنف تاني')}</button>
    <div class="sup-total"><span>${esc('إجمالي التوريد')}</span><b id="supTotal"></b></div>
    <p class="muted">${esc('التوريد بيزود المخزون وبيتسجل كدين للمورد.')}</p>
    <button type="button" class="btn primary big" id="supSave">${esc('حفظ التوريد')}</button>`;
  supShowTotal();
  applyLang();
}

function supLineHTML(l, i, products) {
  const opts = products.map((p) => `<option value="${esc(p.id)}"${p.id === l.pid ? ' selected' : ''} data-keep>${esc(p.name)}</option>`).join('');
  const val = (v) => (v == null ? '' : esc(String(v)));
  return `<div class="sup-line">
      <select data-sl="${i}" data-f="pid" aria-label="${esc('اختار صنف')}"><option value="">${esc('اختار صنف…')}</option>${opts}</select>
      <input data-sl="${i}" data-f="qty" type="text" inputmode="decimal" autocomplete="off" data-num="qty" aria-label="${esc('الكمية')}" value="${val(l.qty)}">
      <input data-sl="${i}" data-f="cost" type="text" inputmode="decimal" autocomplete="off" data-num="" placeholder="${esc('تكلفة')}" aria-label="${esc('التكلفة')}" value="${val(l.cost)}">
      <button type="button" class="icon-btn sup-rm" data-slrm="${i}" aria-label="${esc('حذف')}"><svg class="ic sm"><use href="#i-x"/></svg></button>
    </div>`;
}

export function saveSupply() {
  if (!SUP) return;
  // Settle every line before touching the record, so a refusal leaves nothing half-applied.
  // A minus is read here so that it gets its own answer (a line skipped, a cost refused).
  const signed = (v) => readNumber(v, { negative: true }).value;
  const take = [];
  for (const l of SUP.lines) {
    const p = l.pid ? supProduct(l.pid) : null;
    const qty = round3(signed(l.qty));
    if (!p || !(qty > 0)) continue;
    const cost = signed(l.cost);
    // A negative cost would quietly lower the debt to the supplier.
    if (!Number.isFinite(cost) || cost < 0) { toast('اكتب سعر صح'); return; }
    take.push({ p, qty, cost: round2(cost) });
  }
  if (!take.length) { toast('ضيف صنف وكمية'); return; }
  if (refuseUnreadNumbers(document.getElementById('supBody'))) return;
  const items = [];
  let total = 0;
  for (const { p, qty, cost } of take) {
    items.push({ pid: p.id, name: p.name, cost, qty });
    total += cost * qty;
    receiveGoods(p, qty, cost);
  }
  recordSupply({ supplierId: SUP.supplierId, items, total: round2(total) });
  if (!save()) return;
  SUP = null;
  closeModal();
  renderAll();
  toast('التوريد اتسجل');
}

// ---------------------------------------------------------------- bindings

afterBoot(() => {
  const q = document.getElementById('qSup');
  if (q) {
    q.addEventListener('input', () => {
      UI.supQ = q.value;
      renderSuppliers();
      applyLang();
    });
  }
  const add = document.getElementById('btnNewSupplier');
  if (add) add.addEventListener('click', () => supplierForm());
  const list = document.getElementById('supList');
  if (list) {
    list.addEventListener('click', (e) => {
      if (e.target.closest('#sAdd')) { supplierForm(); return; }
      const row = actionAt(e, 'sup');
      if (row) supplierView(row.dataset.sup);
    });
  }
  const debts = document.getElementById('debtList');
  if (debts) {
    debts.addEventListener('click', (e) => {
      const row = actionAt(e, 'debt');
      if (row) supplierView(row.dataset.debt);
    });
  }
});

defineView('suppliers', { render: renderSuppliers });
defineView('debts', { render: renderDebts });
