// ---------------------------------------------------------------------------
// Returns against the sale they come from: the sale is found by its printed number or
// by a scanned product, the cashier picks what comes back of each line (never more than
// is left of it), and the money follows the sale: what the customer still owed on it is
// lowered first, the rest is handed back by the sale's own method. The goods go back into
// counted stock, and a return receipt names the sale.
// ---------------------------------------------------------------------------

import { bidiIsolate } from '../i18n/bidi.js';
import { L, applyLang, trCore } from '../i18n/lang.js';
import {
  barcodeKey, bidiTextHTML, dateStr, esc, listOf, num, payName, qtyFmt, readNumber,
  refuseUnreadNumbers, round3, shopCur, timeStr, toNum, uid, westernDigits,
} from '../core/helpers.js';
import {
  isLiveSale, isRec, saleReturnLines, saleReturnPlan, saleReturned,
} from '../core/figures.js';
import { DB, save } from '../core/record.js';
import { STORE } from '../core/store.js';
import { openModal, renderAll, toast } from '../core/shell.js';
import { rpPrint, rpTableHTML, rpTotHTML } from '../core/print.js';
import { receiptFooterText, shareSaleText } from './receipt.js';
import { saleNoText } from './salerows.js';

// How far back a scanned product looks for the sales that hold it.
const RETURN_SCAN_DAYS = 30;

// The sale a typed number names: the printed form ("VEQ-2", any case, with or without the
// dash) or the digits alone, from any keyboard; null for other text.
export function returnSaleByNo(text) {
  const t = westernDigits(text).trim();
  const prefix = String((DB.shop && DB.shop.prefix) || 'VEQ').trim();
  let m = /^\d+$/.exec(t);
  if (!m && t.length > prefix.length && t.slice(0, prefix.length).toLowerCase() === prefix.toLowerCase()) {
    m = /^[-\s]?(\d+)$/.exec(t.slice(prefix.length));
  }
  if (!m) return null;
  const no = String(Number(m[m.length - 1]));
  return listOf(DB.sales).find((s) => isLiveSale(s) && String(s.no) === no) || null;
}

// The live sales of the last days that hold the product a barcode names, newest first.
export function returnSalesByBarcode(text, now = Date.now()) {
  const k = barcodeKey(text);
  if (!k) return [];
  const pids = new Set(listOf(DB.products).filter((p) => isRec(p) && barcodeKey(p.barcode) === k).map((p) => p.id));
  if (!pids.size) return [];
  const from = now - RETURN_SCAN_DAYS * 86400000;
  return listOf(DB.sales)
    .filter((s) => isLiveSale(s) && toNum(s.ts) >= from && listOf(s.items).some((it) => isRec(it) && pids.has(it.pid)))
    .sort((a, b) => toNum(b.ts) - toNum(a.ts));
}

// A row of a sale to return from, in the return picker.
export function returnSaleRowHTML(s) {
  const left = saleReturnLines(s, DB.returns).some((l) => l.left > 0);
  return `<div class="row click" data-retsale="${esc(s.id)}"><div class="rmain">
    <div class="rname"><span class="sale-no" data-keep>${esc(saleNoText(s))}</span></div>
    <div class="rsub">${bidiTextHTML(dateStr(s.ts) + ' · ' + timeStr(s.ts) + (left ? '' : ' · ' + L('رجعت كلها', 'all returned')))}</div></div>
    <div class="ramt">${num(s.total)}</div></div>`;
}

// Where a return's money went, in words: the part taken off the debt and the part handed
// back by its method.
function returnMoneyText(credit, refund, pay, words) {
  const w = words || L;
  const parts = [];
  if (credit > 0) parts.push(w('اتخصم من الدين', 'Off the balance due') + ' ' + num(credit));
  if (refund > 0 || credit === 0) {
    const how = pay === 'cash' ? w('رجع للعميل كاش', 'Paid back in cash')
      : w('رجع للعميل', 'Paid back') + ' (' + (words ? payName(pay) : trCore(payName(pay))) + ')';
    parts.push(how + ' ' + num(refund));
  }
  return parts.join(' · ');
}

function saleReturnLineHTML(l) {
  const sub = L('اتباع', 'sold') + ' ' + qtyFmt(l.qty) + ' · ' + L('رجع', 'returned') + ' ' + qtyFmt(l.back)
    + ' · ' + L('فاضل', 'left') + ' ' + qtyFmt(l.left);
  return `<div class="row"><div class="rmain"><div class="rname" data-keep>${esc(l.name)}</div>
    <div class="rsub">${esc(sub)} · ${esc(num(l.net / 100 / (l.qty || 1)))}</div></div>
    <input class="rs-qty" id="rsQty${l.line}" type="text" inputmode="decimal" autocomplete="off" data-num="qty"
      data-rsline="${l.line}" placeholder="0"${l.left > 0 ? '' : ' disabled'} aria-label="${esc(L('الكمية المرتجعة', 'Returned quantity'))}"></div>`;
}

// The quantities typed, line index → quantity; an unread field counts as nothing here
// (the save refuses it with its mark).
function saleReturnPicks() {
  const picks = new Map();
  for (const el of document.querySelectorAll('[data-rsline]')) {
    const r = readNumber(el.value, { places: 3, decimalComma: true });
    if (!r.error && r.value > 0) picks.set(Number(el.dataset.rsline), r.value);
  }
  return picks;
}

// The return of a sale: each line with what is left of it, the refund shown as it is typed.
export function saleReturnForm(s) {
  const lines = saleReturnLines(s, DB.returns);
  openModal(L('مرتجع من فاتورة', 'Return from invoice') + ' ' + bidiIsolate(saleNoText(s)), `<div class="form">
    <div class="list tight" id="rsLines">${lines.map(saleReturnLineHTML).join('')}</div>
    <div class="rs-total" id="rsTotal"></div>
    <button type="button" class="btn primary big" id="rsSave">${esc(L('حفظ المرتجع', 'Save return'))}</button></div>`);
  const total = document.getElementById('rsTotal');
  const draw = () => {
    const plan = saleReturnPlan(s, DB.returns, saleReturnPicks());
    if (plan.error === 'over') {
      total.textContent = L('أكبر من اللي فاضل', 'More than is left') + ': ' + plan.line.name;
    } else if (plan.error) {
      total.textContent = L('اكتب الكمية اللي رجعت', 'Type the quantity that came back');
    } else {
      total.textContent = L('قيمة المرتجع', 'Return value') + ' ' + num(plan.amount) + ' ' + shopCur() + ' · '
        + returnMoneyText(plan.credit, plan.refund, plan.refundPay);
    }
  };
  draw();
  document.getElementById('rsLines').addEventListener('input', draw);
  document.getElementById('rsSave').addEventListener('click', () => saveSaleReturn(s));
  applyLang();
}

function saveSaleReturn(s) {
  if (refuseUnreadNumbers(document.getElementById('rsLines'))) return;
  const plan = saleReturnPlan(s, DB.returns, saleReturnPicks());
  if (plan.error === 'over') { toast(L('أكبر من اللي فاضل: ', 'More than is left: ') + bidiIsolate(plan.line.name)); return; }
  if (plan.error) { toast(L('اكتب الكمية اللي رجعت', 'Type the quantity that came back')); return; }
  const byId = new Map();
  for (const p of listOf(DB.products)) if (isRec(p) && !byId.has(p.id)) byId.set(p.id, p);
  let qty = 0;
  let cost = 0;
  const lines = plan.lines.map((l) => {
    const p = byId.get(l.pid);
    // Goods of a product whose stock is counted go back into it; uncounted stock stays
    // uncounted, and the goods then come back at no cost (returnCharge).
    const restocked = !!p && typeof p.stock === 'number' && Number.isFinite(p.stock);
    if (restocked) p.stock = round3(p.stock + l.qty);
    qty += l.qty;
    cost += l.cost * l.qty;
    return { ...l, restocked };
  });
  const r = {
    id: uid(), ts: Date.now(), saleId: s.id, saleNo: s.no,
    customerId: s.customerId == null || s.customerId === '' ? null : s.customerId,
    lines, credit: plan.credit, refund: plan.refund, refundPay: plan.refundPay,
    pid: lines[0].pid, name: lines.map((l) => l.name).join('، '), qty: round3(qty),
    price: lines[0].price, amount: plan.amount, cost: qty > 0 ? cost / qty : 0,
    restocked: lines.some((l) => l.restocked),
  };
  DB.returns.push(r);
  const ok = save();
  if (!ok && STORE.on) { renderAll(); return; }
  renderAll();
  showReturnReceipt(r);
  if (ok) toast(L('المرتجع اتسجل', 'Return saved'));
}

// ---- the return receipt: screen, print and shared text from one model ------------------

function returnReceiptModel(r, text) {
  const w = text ? (ar) => ar : L;
  const s = listOf(DB.sales).find((x) => isRec(x) && x.id === r.saleId);
  const no = s ? saleNoText(s) : ((DB.shop && DB.shop.prefix) || 'VEQ') + '-' + r.saleNo;
  return {
    shop: (DB.shop && DB.shop.name) || 'Vequora',
    head: w('مرتجع', 'Return') + ' · ' + bidiIsolate(dateStr(r.ts)) + ' ' + bidiIsolate(timeStr(r.ts)),
    from: w('من فاتورة', 'From invoice') + ' ' + bidiIsolate(no),
    cols: [w('الصنف', 'Item'), w('كمية', 'Qty'), w('القيمة', 'Value')],
    lines: listOf(r.lines).filter(isRec).map((l) => ({ name: String(l.name), qty: qtyFmt(l.qty), value: num(l.amount) })),
    total: { label: w('قيمة المرتجع', 'Return value'), value: num(r.amount) + ' ' + shopCur() },
    money: returnMoneyText(toNum(r.credit), toNum(r.refund), r.refundPay, text ? w : null),
    footer: receiptFooterText(w),
  };
}

function returnReceiptHTML(m) {
  return `<div class="rcpt" id="rtReceipt"><div class="rcpt-head">
    <div class="rcpt-shop" data-keep>${esc(m.shop)}</div>
    <div class="rcpt-line">${bidiTextHTML(m.head)}</div>
    <div class="rcpt-line">${bidiTextHTML(m.from)}</div></div>
  <table class="rcpt-tbl"><thead><tr><th>${esc(m.cols[0])}</th><th class="num">${esc(m.cols[1])}</th><th class="num">${esc(m.cols[2])}</th></tr></thead>
    <tbody>${m.lines.map((l) => `<tr><td data-keep>${esc(l.name)}</td><td class="num">${esc(l.qty)}</td><td class="num">${esc(l.value)}</td></tr>`).join('')}</tbody></table>
  <div class="rcpt-tots"><div class="rcpt-tot grand"><span>${esc(m.total.label)}</span><span class="num">${esc(m.total.value)}</span></div>
    <div class="rcpt-tender">${esc(m.money)}</div></div></div>`;
}

export function returnReceiptText(r) {
  const m = returnReceiptModel(r, true);
  const lines = [m.shop, m.head, m.from];
  for (const l of m.lines) lines.push(l.name + ' × ' + l.qty + ' = ' + l.value);
  lines.push('', m.total.label + ': ' + m.total.value, m.money, '', m.footer.text);
  return lines.join('\n');
}

function printReturnReceipt(r) {
  const m = returnReceiptModel(r);
  rpPrint(`<div class="rp"><h1 data-keep>${esc(m.shop)}</h1>
    <div class="rp-sub">${bidiTextHTML(m.head)}</div><div class="rp-sub">${bidiTextHTML(m.from)}</div>
    <hr>${rpTableHTML([{ label: m.cols[0] }, { label: m.cols[1], num: true }, { label: m.cols[2], num: true }],
      m.lines.map((l) => [l.name, l.qty, l.value]))}<hr>
    ${rpTotHTML(m.total.label, m.total.value, true)}<div class="rp-sub">${esc(m.money)}</div></div>`,
  'VEQ-return-' + r.saleNo);
}

export function showReturnReceipt(r) {
  openModal(L('مرتجع', 'Return'), `${returnReceiptHTML(returnReceiptModel(r))}
  <div class="row-btns rcpt-btns">
    <button type="button" class="btn primary" id="rtPrint"><svg class="ic"><use href="#i-print"/></svg><span>${esc(L('طباعة / PDF', 'Print / PDF'))}</span></button>
    <button type="button" class="btn" id="rtShare"><svg class="ic"><use href="#i-share"/></svg><span>${esc(L('مشاركة', 'Share'))}</span></button>
  </div>`);
  document.getElementById('rtPrint').addEventListener('click', () => printReturnReceipt(r));
  document.getElementById('rtShare').addEventListener('click', () => shareSaleText(returnReceiptText(r)));
  applyLang();
}

// Whether anything of a sale can still come back (the invoice's Return button).
export function saleReturnable(s) {
  return isLiveSale(s) && saleReturnLines(s, DB.returns).some((l) => l.left > 0);
}

// The words under a line of a sale's receipt once some of it came back: "رجع 2 من 5".
export function saleLineBackText(s, words) {
  const w = words || L;
  const back = saleReturned(s, DB.returns).back;
  return (i, qty) => {
    const b = back.get(i) || 0;
    return b > 0 ? w('رجع ' + qtyFmt(b) + ' من ' + qtyFmt(qty), 'returned ' + qtyFmt(b) + ' of ' + qtyFmt(qty)) : '';
  };
}
