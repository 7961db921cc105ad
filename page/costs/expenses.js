// ---------------------------------------------------------------------------
// Expenses and customer returns: the money the shop deducts from its profit.
// Expenses are anything paid out (rent payments included); a return gives money
// back to a customer and puts the quantity back into stock. Records are never
// edited, only added and deleted. The view lists both kinds in two tabs and prints
// both as one A4 report over the whole record.
// ---------------------------------------------------------------------------

import { bidiIsolate } from '../i18n/bidi.js';
import { L, applyLang } from '../i18n/lang.js';
import {
  actionAt, barcodeKey, dateStr, dayKey, esc, listOf, listStartOver, norm, num, numberFieldValue,
  pagedListHTML, qtyFmt, round2, round3, shopCur, startOfToday, timeStr, toNum, uid,
} from '../core/helpers.js';
import { chargeTotal, isRec, isSaleReturn, returnCharge, sumOf } from '../core/figures.js';
import { DB, save } from '../core/record.js';
import { STORE } from '../core/store.js';
import {
  UI, afterBoot, closeModal, confirmDialog, defineView, focusModalField, openModal, renderAll,
  toast,
} from '../core/shell.js';
import { rpFootHTML, rpHead, rpPrint, rpTableHTML, rpTotHTML } from '../core/print.js';
import { prodTracked } from '../stock/products.js';
import {
  returnSaleByNo, returnSaleRowHTML, returnSalesByBarcode, saleReturnForm, showReturnReceipt,
} from '../selling/returns.js';
import { saleNoText } from '../selling/salerows.js';

function exRangeLabel() { return L('كل السجل', 'Full record'); }

// Newest first; Array#sort is stable, so records of the same moment keep stored order.
function exNewestFirst(list) {
  return listOf(list).filter(isRec).slice().sort((a, b) => toNum(b.ts) - toNum(a.ts));
}

// Everything dated from today's midnight on counts, so a rent payment dated
// tomorrow is already in today's figure.
function todayTotal(list) {
  const t0 = startOfToday();
  let t = 0;
  for (const r of listOf(list)) if (isRec(r) && toNum(r.ts) >= t0) t += toNum(r.amount);
  return round2(t);
}

function exDayHeadHTML(ts, sum) {
  const day = dayKey(ts) === dayKey(Date.now()) ? L('النهاردة', 'Today') : dateStr(ts);
  return `<div class="ex-dayhead">${esc(day)} · ${num(sum)} ${esc(shopCur())}</div>`;
}


// list is sorted newest first; drawn is the part of it on screen, from its start. The day
// sums are taken over the whole list in one pass before drawing: a day cut off by the end
// of the page still heads its rows with the whole day's total, and a long list does not
// sum itself again under every heading.
function groupByDay(list, rowFn, drawn = list) {
  const sums = new Map();
  for (const r of listOf(list)) {
    const key = dayKey(r.ts);
    sums.set(key, (sums.get(key) || 0) + toNum(r.amount));
  }
  let out = '';
  let last = null;
  for (const r of listOf(drawn)) {
    const key = dayKey(r.ts);
    if (key !== last) out += exDayHeadHTML(r.ts, round2(sums.get(key)));
    last = key;
    out += rowFn(r);
  }
  return out;
}

// The bin is drawn by the style sheet: a few hundred <svg><use> cost more than the rows.
function exTrashHTML(attr, id) {
  return `<div class="ract"><button type="button" class="icon-btn mask-btn mask-ic-trash" ${attr}="${esc(id)}" aria-label="حذف" title="حذف"></button></div>`;
}

function expenseRowHTML(e) {
  const rent = e.kind === 'rent' ? ` <span class="tag">${esc(L('إيجار', 'Rent'))}</span>` : '';
  // No blanks between the tags: each would be one more node to build and to walk.
  return `<div class="row"><div class="rmain"><div class="rname" data-keep>${esc(e.name)}${rent}</div>`
    + `<div class="rsub">${esc(dateStr(e.ts))} · ${esc(timeStr(e.ts))}</div></div>`
    + `<div class="ramt ex-out">${num(e.amount)}</div>${exTrashHTML('data-exdel', e.id)}</div>`;
}

// A return against a sale names that sale; a click on it opens its return receipt.
function returnRowHTML(r) {
  const linked = isSaleReturn(r);
  const from = linked ? ' · ' + L('من فاتورة', 'from invoice') + ' ' + saleNoText({ no: r.saleNo }) : '';
  return `<div class="row${linked ? ' click' : ''}"${linked ? ` data-retshow="${esc(r.id)}"` : ''}><div class="rmain"><div class="rname" data-keep>${esc(r.name)}</div>`
    + `<div class="rsub">${esc(dateStr(r.ts))} · ${esc(timeStr(r.ts))} · ${esc(L('كمية', 'qty'))} ${esc(qtyFmt(r.qty))}${r.restocked === false ? '' : ' · ' + esc(L('رجع للمخزن', 'back to stock'))}${esc(from)}</div></div>`
    + `<div class="ramt ex-ret">${num(r.amount)}</div>${exTrashHTML('data-retdel', r.id)}</div>`;
}

function exEmptyHTML(text) { return `<div class="empty">${esc(text)}</div>`; }

function renderExpenses() {
  const list = document.getElementById('exList');
  if (!list) return;
  if (!UI.exTab) UI.exTab = 'expenses';
  const returns = UI.exTab === 'returns';
  document.getElementById('exTabs').innerHTML = [['expenses', 'المصاريف'], ['returns', 'المرتجعات']]
    .map(([k, t]) => `<button type="button" class="chip${UI.exTab === k ? ' on' : ''}" data-extab="${k}">${t}</button>`)
    .join('');
  const rows = exNewestFirst(returns ? DB.returns : DB.expenses);
  const sym = shopCur();
  document.getElementById('exSummary').textContent = returns
    ? L('مرتجعات النهاردة', 'Returns today') + ' ' + num(todayTotal(rows)) + ' ' + sym + ' · ' +
      rows.length + ' ' + L('مرتجع', rows.length === 1 ? 'return' : 'returns')
    : L('مصاريف النهاردة', 'Spent today') + ' ' + num(todayTotal(rows)) + ' ' + sym;
  document.getElementById('exAdd').textContent = returns ? 'تسجيل مرتجع' : 'إضافة مصروف';
  if (returns) {
    list.innerHTML = rows.length
      ? pagedListHTML('exList', rows, (shown) => shown.map(returnRowHTML).join(''))
      : exEmptyHTML('مفيش مرتجعات في الفترة دي.');
  } else {
    list.innerHTML = rows.length
      ? pagedListHTML('exList', rows, (shown) => groupByDay(rows, expenseRowHTML, shown))
      : exEmptyHTML('مفيش مصاريف في الفترة دي.');
  }
  applyLang();
}

// ---- deleting --------------------------------------------------------------

// Saves, redraws, and says it is done only when the record really reached storage:
// otherwise the store's own warning stays on screen instead of a false "saved".
function exSaved(doneMsg) {
  const ok = save();
  // With the host's store a refused change is gone from memory: the form stays to be saved again.
  if (ok || !STORE.on) closeModal();
  renderAll();
  if (ok) toast(doneMsg);
}

export function deleteExpense(id) {
  const e = listOf(DB.expenses).find((x) => isRec(x) && x.id === id);
  if (!e) return;
  confirmDialog('حذف مصروف',
    L(`هتشيل "${bidiIsolate(e.name)}" من المصاريف.`, `This removes "${bidiIsolate(e.name)}" from the expenses.`), 'حذف', () => {
      const i = DB.expenses.indexOf(e);
      if (i < 0) return;
      DB.expenses.splice(i, 1);
      exSaved('اتحذف');
    }, true);
}

export function deleteReturn(id) {
  const r = listOf(DB.returns).find((x) => isRec(x) && x.id === id);
  if (!r) return;
  confirmDialog('حذف مرتجع',
    L(`هتشيل مرتجع "${bidiIsolate(r.name)}" وتخصم الكمية من المخزن تاني.`,
      `This removes the return of "${bidiIsolate(r.name)}" and takes the quantity out of stock again.`), 'حذف', () => {
      const i = DB.returns.indexOf(r);
      if (i < 0) return;
      // A product that is gone, or whose stock is not counted, has nothing to take back;
      // nor has one whose returned goods never went into counted stock. A return against a
      // sale takes back each of its lines; its credit and the sale's "returned" go with it.
      const back = isSaleReturn(r) ? r.lines.filter(isRec) : [r];
      for (const l of back) {
        const p = l.restocked === false ? null : listOf(DB.products).find((x) => isRec(x) && x.id === l.pid);
        if (p && typeof p.stock === 'number' && Number.isFinite(p.stock)) {
          p.stock = round3(Math.max(0, p.stock - toNum(l.qty)));
        }
      }
      DB.returns.splice(i, 1);
      exSaved('اتحذف');
    }, true);
}

// ---- recording an expense ----------------------------------------------------

// A typed amount or quantity: its number, or NaN when empty or unreadable (the field is
// then marked with the reason).
function exReadNumber(id) {
  return numberFieldValue(document.getElementById(id));
}

export function expenseForm() {
  openModal('إضافة مصروف', `<div class="form">
    <label>اسم المصروف<input id="exName" type="text" autocomplete="off"></label>
    <label>المبلغ<input id="exAmount" type="text" inputmode="decimal" autocomplete="off" data-num=""></label>
    <button type="button" class="btn primary big" id="exSave">حفظ المصروف</button></div>`);
  const saveIt = () => {
    const name = document.getElementById('exName').value.trim();
    const amount = exReadNumber('exAmount');
    if (!name) { toast('اكتب اسم المصروف'); return; }
    if (!(amount > 0) || !(round2(amount) > 0)) { toast('اكتب مبلغ صح'); return; }
    DB.expenses.push({ id: uid(), ts: Date.now(), name, amount: round2(amount) });
    exSaved('اتسجل المصروف');
  };
  document.getElementById('exSave').addEventListener('click', saveIt);
  exEnterSaves(['exName', 'exAmount'], saveIt);
  focusModalField('exName');
}

// Enter in a field of a small form does what its button does.
function exEnterSaves(ids, fn) {
  for (const id of ids) {
    document.getElementById(id).addEventListener('keydown', (e) => {
      if (e.key === 'Enter') { e.preventDefault(); fn(); }
    });
  }
}

// ---- recording a return ------------------------------------------------------

function retPickRowHTML(p) {
  const stock = typeof p.stock === 'number' ? qtyFmt(p.stock) : '—';
  return `<div class="row click" data-ret="${esc(p.id)}"><div class="rmain"><div class="rname" data-keep>${esc(p.name)}</div>
    <div class="rsub">${esc(L('سعر البيع', 'Sale price'))} ${num(p.price)} · ${esc(L('مخزون', 'stock'))} ${esc(stock)}</div></div>
    <div class="ramt">${num(p.price)}</div></div>`;
}

// One search finds the sale to return from (its printed number, or a scanned product:
// the sales of the last days that hold it) and, below, the products for a return without
// a receipt, by name or barcode.
export function returnPicker() {
  openModal('تسجيل مرتجع', `<div class="search-wrap sm"><svg class="ic sm"><use href="#i-search"></use></svg>
    <input id="retQ" type="search" placeholder="${esc(L('رقم الفاتورة أو الباركود أو الاسم', 'Invoice number, barcode or name'))}" autocomplete="off"></div>
    <p class="muted">اختار المنتج اللي رجع، والمرتجع بيتحسب مصروف ويرجع للمخزن تاني.</p>
    <div class="list tight" id="retList"></div>`);
  // The names are put in their compared form once per opening, not at every keystroke.
  const products = listOf(DB.products).filter(isRec);
  const keys = products.map((p) => norm(p.name));
  const codes = products.map((p) => barcodeKey(p.barcode));
  const list = document.getElementById('retList');
  let sales = [];
  const draw = () => {
    const typed = document.getElementById('retQ').value;
    const q = norm(typed);
    const code = barcodeKey(typed);
    const bySale = returnSaleByNo(typed);
    sales = (bySale ? [bySale] : []).concat(returnSalesByBarcode(typed).filter((s) => s !== bySale));
    const shown = q ? products.filter((p, i) => keys[i].includes(q) || (code && codes[i] === code)) : products;
    list.innerHTML = sales.length || shown.length
      ? sales.map(returnSaleRowHTML).join('') + shown.map(retPickRowHTML).join('')
      : exEmptyHTML('مفيش منتجات مطابقة.');
    applyLang();
  };
  draw();
  document.getElementById('retQ').addEventListener('input', draw);
  list.addEventListener('click', (e) => {
    const saleRow = actionAt(e, 'retsale');
    if (saleRow) {
      const s = sales.find((x) => x.id === saleRow.dataset.retsale);
      if (s) saleReturnForm(s);
      return;
    }
    const row = actionAt(e, 'ret');
    if (!row) return;
    const p = products.find((x) => x.id === row.dataset.ret);
    if (p) returnForm(p);
  });
  focusModalField('retQ', false, 80);
}

export function returnForm(p) {
  const price = toNum(p.price);
  openModal(L('مرتجع', 'Return') + ' — ' + bidiIsolate(p.name), `<div class="form">
    <label>الكمية المرتجعة<input id="retQty" type="text" inputmode="decimal" autocomplete="off" data-num="qty" value="1"></label>
    <label>قيمة المرتجع<input id="retAmt" type="text" inputmode="decimal" autocomplete="off" data-num="" value="${round2(price)}"></label>
    <button type="button" class="btn primary big" id="retSave">حفظ المرتجع</button>
    <p class="muted">${prodTracked(p) ? 'المرتجع بيتحسب مصروف ويقلل الربح، والكمية ترجع للمخزن.'
      : 'المرتجع بيتحسب مصروف ويقلل الربح. مخزون المنتج ده مش متسجل، فالكمية مش هتتعد.'}</p></div>`);
  const amt = document.getElementById('retAmt');
  // The value follows the quantity; a hand-typed value stands until the quantity changes again.
  document.getElementById('retQty').addEventListener('input', () => {
    const q = exReadNumber('retQty');
    if (q > 0) amt.value = String(round2(q * price));
  });
  const saveIt = () => {
    const qty = exReadNumber('retQty');
    const amount = exReadNumber('retAmt');
    if (!(qty > 0) || !(round3(qty) > 0)) { toast('اكتب كمية صح'); return; }
    if (!(amount >= 0)) { toast('اكتب مبلغ صح'); return; }
    // Goods of a product whose stock is not counted stay uncounted: starting a count from
    // the returned quantity would make the till refuse to sell more than that. The mark
    // tells every profit figure whether the goods came back at their cost (returnCharge).
    const restocked = prodTracked(p);
    DB.returns.push({
      id: uid(), ts: Date.now(), pid: p.id, name: p.name, qty: round3(qty), price,
      amount: round2(amount), cost: toNum(p.cost), restocked,
    });
    if (restocked) p.stock = round3(p.stock + qty);
    exSaved(restocked ? 'المرتجع اتسجل ورجع للمخزن' : 'المرتجع اتسجل');
  };
  document.getElementById('retSave').addEventListener('click', saveIt);
  exEnterSaves(['retQty', 'retAmt'], saveIt);
}

// ---- the printed report ------------------------------------------------------

export function printExpenses() {
  const sym = shopCur();
  const exps = exNewestFirst(DB.expenses);
  const rets = exNewestFirst(DB.returns);
  const expTotal = sumOf(exps, 'amount');
  const retTotal = sumOf(rets, 'amount');
  // Goods back in counted stock are worth their cost again: that much of the returns'
  // value is no loss (returnCharge).
  const backCost = round2(retTotal - chargeTotal(rets, returnCharge));
  const doc = `<div class="rp a4">${rpHead(L('مصاريف ومرتجعات', 'Expenses and returns'), exRangeLabel())}<hr>
    <h2>${esc(L('المصاريف', 'Expenses'))}</h2>
    ${rpTableHTML([{ label: L('البيان', 'Item') }, { label: L('التاريخ', 'Date'), num: true }, { label: L('المبلغ', 'Amount'), num: true }],
      exps.map((e) => [e.name, dateStr(e.ts), num(e.amount)]), '—')}
    ${rpTotHTML(L('إجمالي المصاريف', 'Total expenses'), num(expTotal) + ' ' + sym)}
    <hr><h2>${esc(L('المرتجعات', 'Returns'))}</h2>
    ${rpTableHTML([{ label: L('المنتج', 'Product') }, { label: L('التاريخ', 'Date'), num: true },
      { label: L('كمية', 'Qty'), num: true }, { label: L('القيمة', 'Value'), num: true }],
      rets.map((r) => [r.name, dateStr(r.ts), qtyFmt(r.qty), num(r.amount)]), '—')}
    ${rpTotHTML(L('إجمالي المرتجعات', 'Total returns'), num(retTotal) + ' ' + sym)}
    ${backCost !== 0 ? rpTotHTML(L('تكلفة البضاعة اللي رجعت للمخزن', 'Cost of goods back in stock'), '− ' + num(backCost) + ' ' + sym) : ''}
    <hr>${rpTotHTML(L('الإجمالي المخصوم من الربح', 'Total deducted from profit'), num(round2(expTotal + retTotal - backCost)) + ' ' + sym, true)}
    ${rpFootHTML('VEQ · ' + String((DB.shop && DB.shop.name) || ''))}</div>`;
  rpPrint(doc, 'VEQ-expenses');
}

afterBoot(() => {
  document.getElementById('exTabs').addEventListener('click', (e) => {
    const chip = actionAt(e, 'extab');
    if (!chip) return;
    UI.exTab = chip.dataset.extab;
    listStartOver('exList');
    renderExpenses();
  });
  document.getElementById('exAdd').addEventListener('click', () => {
    if (UI.exTab === 'returns') returnPicker(); else expenseForm();
  });
  document.getElementById('exList').addEventListener('click', (e) => {
    const ex = actionAt(e, 'exdel');
    if (ex) { e.stopPropagation(); deleteExpense(ex.dataset.exdel); return; }
    const ret = actionAt(e, 'retdel');
    if (ret) { e.stopPropagation(); deleteReturn(ret.dataset.retdel); return; }
    const shown = actionAt(e, 'retshow');
    const r = shown && listOf(DB.returns).find((x) => isRec(x) && x.id === shown.dataset.retshow);
    if (r) showReturnReceipt(r);
  });
  document.getElementById('exPdf').addEventListener('click', printExpenses);
});

defineView('expenses', { render: renderExpenses });
