// ---------------------------------------------------------------------------
// The receipt of one sale: in the modal, printed, shared as text, and voided.
// Drawn from the record each time it opens, so it always shows the current shop,
// prefix and currency and the present state of the sale.
// ---------------------------------------------------------------------------

import { bidiIsolate } from '../i18n/bidi.js';
import { L, trCore } from '../i18n/lang.js';
import { payMethod } from '../core/payments.js';
import {
  bidiTextHTML, dateStr, esc, listOf, num, payName, pctText, qtyFmt, readNumber, round3,
  shopCur, timeStr, toNum, userHTML,
} from '../core/helpers.js';
import { isRec, saleDue, saleDueAfterReturns, salePaid, saleReturned } from '../core/figures.js';
import { DB, save } from '../core/record.js';
import { entryChanged } from '../core/store.js';
import { closeModal, confirmDialog, go, openModal, renderAll, toast } from '../core/shell.js';
import { rpPlace, rpPrint, rpTableHTML, rpTotHTML } from '../core/print.js';
import { unitLabel } from '../core/units.js';
import { saleNoText } from './salerows.js';
import {
  PRINTER, drawerPulse, printFailureText, printOnPrinter, printWithDialog, printerLoad,
} from './printer.js';
import { saleLineBackText, saleReturnForm, saleReturnable } from './returns.js';

// The customer a receipt names: the name typed on the invoice, else the customer the
// sale points to (a default label once that customer is deleted), else nobody. Lists of
// sales pass their id → name map (custNameMap) so no row searches the customers.
export function saleCustomerText(s, names, fallback) {
  const typed = String(s.customerName == null ? '' : s.customerName).trim();
  if (typed) return typed;
  if (s.customerId == null || s.customerId === '') return '';
  const name = names ? names.get(s.customerId)
    : (listOf(DB.customers).find((x) => isRec(x) && x.id === s.customerId) || {}).name;
  return name ? String(name) : (fallback || L('عميل', 'Customer'));
}

function shopContactText() {
  const shop = DB.shop || {};
  return [shop.phone, shop.address].map((x) => String(x == null ? '' : x).trim())
    .filter(Boolean).join(' · ');
}

// words: L, or the Arabic alone for the shared text.
function saleDiscLabel(s, words) {
  const base = (words || L)('خصم', 'Discount');
  return s.discMode === 'pct' ? base + ' ' + pctText(readNumber(s.discVal).value) : base;
}

// The invoice line of a receipt's head. Number, date and time are each set apart
// (bidiIsolate): run together, the digits of all three and the prefix's Latin letters made
// one left-to-right stretch inside Arabic, which put the time first and cut it from its
// marker. sep stands between date and time (" · " on screen, a blank on paper and in text).
function saleHeadText(s, word, sep) {
  return word + ' ' + bidiIsolate(saleNoText(s)) + ' · ' + bidiIsolate(dateStr(s.ts)) + sep + bidiIsolate(timeStr(s.ts));
}

// Units sold by measure: their quantity is written to the gram with its unit ("1.250 kg"),
// so the customer can check the weight against the price. Pieces and packs stay bare.
const RECEIPT_MEASURED_UNITS = ['كيلو', 'لتر'];

// The shop's own closing line of its receipts; nothing typed gives the usual thanks.
export function receiptFooterText(words) {
  const typed = String(DB.shop && DB.shop.footer != null ? DB.shop.footer : '').trim();
  return typed ? { text: typed, typed: true } : { text: words('شكراً لزيارتكم', 'Thank you for your visit'), typed: false };
}

// How a sale was settled, as its receipt and its row in every list of sales name it. A sale
// that left part of its total unpaid is a part credit whatever method the paid part took.
export function salePayText(s) {
  // A voided sale owes nothing: it keeps the method it was rung up with.
  const due = s.voided === true ? 0 : saleDue(s);
  if (due > 0 && salePaid(s) > 0) return L('آجل جزئي', 'Part credit');
  if (due > 0) return trCore(payName('credit'));
  return trCore(payName(s.pay));
}
export function salePayTag(s) {
  return s.voided !== true && saleDue(s) > 0 ? 'credit' : payMethod(s.pay).tag;
}

// The one model of a receipt: the screen, the printed slip and the shared text are each
// drawn from it, so they never disagree. text: the shared text, whose words stay Arabic
// in every language (the people it is sent to read Arabic).
function receiptModel(s, text) {
  const w = text ? (ar) => ar : L;
  const c = ' ' + shopCur();
  const backText = saleLineBackText(s, text ? w : null);
  const lines = [];
  listOf(s.items).forEach((it, i) => {
    if (!isRec(it)) return;
    const measured = RECEIPT_MEASURED_UNITS.includes(it.unit);
    const qty = measured ? round3(it.qty).toFixed(3) + ' ' + (text ? it.unit : unitLabel(it.unit)) : qtyFmt(it.qty);
    lines.push({
      name: String(it.name == null ? '' : it.name), qty, price: num(it.price),
      total: num(toNum(it.price) * toNum(it.qty)), back: backText(i, it.qty),
    });
  });
  const tots = [];
  const disc = toNum(s.disc);
  const tax = toNum(s.tax);
  if (disc !== 0 || tax !== 0) {
    tots.push({ label: w('الإجمالي', 'Subtotal'), value: num(s.sub) + c });
    if (disc !== 0) tots.push({ label: saleDiscLabel(s, w), value: '- ' + num(disc) + c });
    if (tax !== 0) tots.push({ label: w('ضريبة', 'Tax'), value: num(tax) + c });
  }
  tots.push({ label: w('المطلوب', 'Total'), value: num(s.total) + c, cls: 'grand' });
  // Returns against the sale: what they were worth, and what is owed once their credit is off.
  const returned = saleReturned(s, DB.returns);
  const retValue = returned.credit + returned.refund;
  if (returned.count) tots.push({ label: w('مرتجعات', 'Returns'), value: '- ' + num(retValue) + c });
  const due = returned.count ? saleDueAfterReturns(s, DB.returns) : saleDue(s);
  const paid = salePaid(s);
  const payWords = text ? (due > 0 ? (paid > 0 ? 'آجل جزئي' : 'آجل') : payName(s.pay)) : salePayText(s);
  tots.push({ label: w('الدفع', 'Payment'), value: payWords });
  // What was handed over and given back, when that was more than the total: the paid
  // amount equal to the total would only repeat it.
  let tender = '';
  if (due > 0) {
    if (paid > 0) tots.push({ label: w('المدفوع', 'Paid'), value: num(paid) + c });
    tots.push({ label: w('الباقي عليه', 'Balance due'), value: num(due) + c, cls: 'due' });
  } else if (toNum(s.change) > 0) {
    const handed = toNum(s.cash) > 0 ? toNum(s.cash) : toNum(s.total) + toNum(s.change);
    tender = w('دفع', 'Paid') + ' ' + num(handed) + ' · ' + w('الباقي', 'Change') + ' ' + num(s.change);
  }
  return {
    shop: (DB.shop && DB.shop.name) || 'Vequora',
    contact: shopContactText(),
    // On screen the time stands apart by a dot; on paper and in the text by a blank.
    head: saleHeadText(s, w('فاتورة', 'Invoice'), text ? ' ' : ' · '),
    printHead: saleHeadText(s, w('فاتورة', 'Invoice'), ' '),
    cust: text ? saleCustomerText(s, null, 'عميل') : saleCustomerText(s),
    custLabel: w('العميل', 'Customer'),
    cols: [w('الصنف', 'Item'), w('كمية', 'Qty'), w('سعر', 'Price'), w('إجمالي', 'Total')],
    lines, tots, tender,
    voided: s.voided === true ? w('ملغية', 'Voided') : '',
    footer: receiptFooterText(w),
  };
}

export function rcptTotHTML(label, value, cls) {
  return `<div class="rcpt-tot${cls ? ' ' + cls : ''}"><span>${esc(label)}</span><span class="num">${esc(value)}</span></div>`;
}
function receiptFootHTML(m, cls) {
  return `<div class="${cls}"${m.footer.typed ? ' data-keep' : ''}>${m.footer.typed ? userHTML(m.footer.text) : esc(m.footer.text)}</div>`;
}

function invoiceHTML(s) {
  const m = receiptModel(s);
  const rows = m.lines.map((l) => `<tr><td><span data-keep>${esc(l.name)}</span>${l.back ? `<div class="rcpt-back">${esc(l.back)}</div>` : ''}</td><td class="num">${esc(l.qty)}</td>
    <td class="num">${esc(l.price)}</td><td class="num">${esc(l.total)}</td></tr>`).join('');
  return `<div class="rcpt" data-sale="${esc(s.id)}">
  <div class="rcpt-head">
    <div class="rcpt-shop" data-keep>${esc(m.shop)}</div>
    ${m.contact ? `<div class="rcpt-line" data-keep>${esc(m.contact)}</div>` : ''}
    <div class="rcpt-line">${bidiTextHTML(m.head)}</div>
    ${m.cust ? `<div class="rcpt-line">${bidiTextHTML(m.custLabel + ': ' + bidiIsolate(m.cust))}</div>` : ''}
  </div>
  <table class="rcpt-tbl"><thead><tr><th>${esc(m.cols[0])}</th><th class="num">${esc(m.cols[1])}</th>
    <th class="num">${esc(m.cols[2])}</th><th class="num">${esc(m.cols[3])}</th></tr></thead>
    <tbody>${rows}</tbody></table>
  <div class="rcpt-tots">
    ${m.tots.map((t) => rcptTotHTML(t.label, t.value, t.cls)).join('\n    ')}
    ${m.tender ? `<div class="rcpt-tender">${esc(m.tender)}</div>` : ''}
    ${m.voided ? `<div class="rcpt-void">${esc(m.voided)}</div>` : ''}
  </div>
  ${receiptFootHTML(m, 'rcpt-foot')}
</div>`;
}

export function showInvoice(s, isNew) {
  const no = saleNoText(s);
  const title = isNew ? L('تم البيع', 'Sale completed') : L('فاتورة ' + bidiIsolate(no), 'Invoice ' + no);
  let last = '';
  if (isNew) last = `<button type="button" class="btn primary big" id="btnNewSale">${esc(L('فاتورة جديدة', 'New sale'))}</button>`;
  else if (s.voided !== true) {
    last = (saleReturnable(s) ? `<button type="button" class="btn big" id="btnReturn">${esc(L('إرجاع', 'Return'))}</button>` : '')
      + `<button type="button" class="btn danger big" id="btnVoid">${esc(L('إلغاء الفاتورة', 'Void invoice'))}</button>`;
  }
  openModal(title, `${invoiceHTML(s)}
  <div class="rcpt-printing" id="rcptPrinting" hidden></div>
  <div class="row-btns rcpt-btns">
    <button type="button" class="btn primary" id="btnPrint"><svg class="ic"><use href="#i-print"/></svg><span>${esc(L('طباعة / PDF', 'Print / PDF'))}</span></button>
    <button type="button" class="btn" id="btnShare"><svg class="ic"><use href="#i-share"/></svg><span>${esc(L('مشاركة', 'Share'))}</span></button>
  </div>${last}`);
  document.getElementById('btnPrint').addEventListener('click', () => printInvoice(s));
  document.getElementById('btnShare').addEventListener('click', () => shareInvoice(s));
  const nb = document.getElementById('btnNewSale');
  if (nb) nb.addEventListener('click', () => { closeModal(); go('sell'); });
  const rb = document.getElementById('btnReturn');
  if (rb) rb.addEventListener('click', () => saleReturnForm(s));
  const vb = document.getElementById('btnVoid');
  if (vb) vb.addEventListener('click', () => voidSale(s));
}

export function printInvoice(s) {
  rpPrint(receiptPrintHTML(s), 'VEQ-invoice-' + s.no);
}

function receiptPrintHTML(s) {
  const m = receiptModel(s);
  const table = rpTableHTML(
    [{ label: m.cols[0] }, { label: m.cols[1], num: true }, { label: m.cols[2], num: true }, { label: m.cols[3], num: true }],
    m.lines.map((l) => [l.back ? l.name + ' (' + l.back + ')' : l.name, l.qty, l.price, l.total]));
  return `<div class="rp">
  <h1 data-keep>${esc(m.shop)}</h1>
  ${m.contact ? `<div class="rp-sub" data-keep>${esc(m.contact)}</div>` : ''}
  <div class="rp-sub">${bidiTextHTML(m.printHead)}</div>
  ${m.cust ? `<div class="rp-sub">${bidiTextHTML(m.custLabel + ': ' + bidiIsolate(m.cust))}</div>` : ''}
  <hr>${table}<hr>
  ${m.tots.map((t) => rpTotHTML(t.label, t.value, t.cls === 'grand')).join('\n  ')}
  ${m.tender ? `<div class="rp-sub rp-tender">${esc(m.tender)}</div>` : ''}
  ${m.voided ? `<div class="rp-sub">${esc(m.voided)}</div>` : ''}
  ${receiptFootHTML(m, 'rp-foot')}
</div>`;
}

// ---- straight to this PC's receipt printer ----

// What the receipt in sight says about its printing: the state ("printing", "done",
// "failed") is on the element for whoever waits for it. A failure keeps the receipt on
// screen with the reason and a way through the dialog; the sale itself is saved already.
function receiptPrintingShow(s, state, text) {
  // The modal keeps its last content once closed: only an open one shows the receipt.
  const shown = document.querySelector(`#modal.open #modalBody .rcpt[data-sale="${CSS.escape(String(s.id))}"]`);
  let box = shown ? document.getElementById('rcptPrinting') : null;
  if (!box) {
    if (state !== 'failed') return;
    showInvoice(s, false);
    box = document.getElementById('rcptPrinting');
  }
  box.hidden = false;
  box.dataset.state = state;
  box.classList.toggle('fail', state === 'failed');
  box.innerHTML = state === 'failed'
    ? `<p class="rcpt-printing-why" role="alert">${esc(text)}</p>
    <p class="muted">${esc(L('الفاتورة متسجلة، الإيصال بس اللي متطبعش.', 'The sale is saved; only the receipt did not print.'))}</p>
    <button type="button" class="btn primary" id="btnPrintDialog">${esc(L('اطبع بنافذة الطباعة', 'Print with the dialog'))}</button>`
    : `<p class="muted">${esc(text)}</p>`;
  const b = document.getElementById('btnPrintDialog');
  if (b) {
    b.addEventListener('click', () => {
      if (rpPlace(receiptPrintHTML(s))) printWithDialog();
    });
    b.focus();
  }
}

// Prints a sale's receipt on the chosen printer, without the dialog. Answers whether it
// printed.
async function printReceiptNow(s) {
  const box = rpPlace(receiptPrintHTML(s));
  if (!box) return false;
  receiptPrintingShow(s, 'printing', L('الإيصال بيتطبع…', 'Printing the receipt…'));
  const ans = await printOnPrinter(box);
  if (ans.ok) receiptPrintingShow(s, 'done', L('الإيصال اتطبع.', 'Receipt printed.'));
  else receiptPrintingShow(s, 'failed', L('الإيصال متطبعش: ', 'The receipt did not print: ') + printFailureText(ans.error));
  return !!ans.ok;
}

// Right after a sale is saved: the drawer opens for money taken in cash, then the receipt
// prints, each as this PC's printer settings say. Nothing here touches the sale.
export async function receiptAfterSale(s) {
  const st = PRINTER.settings || await printerLoad();
  if (!st || !st.printer) return;
  if (st.drawer && s.pay === 'cash' && salePaid(s) > 0) {
    const ans = await drawerPulse();
    if (!ans.ok) toast(L('الدرج مفتحش: ', 'The drawer did not open: ') + printFailureText(ans.error));
  }
  if (st.at_once) await printReceiptNow(s);
}

// Another copy of a receipt: on the chosen printer when there is one, else the dialog.
export async function reprintReceipt(s) {
  const st = PRINTER.settings || await printerLoad();
  if (st && st.printer) {
    if (await printReceiptNow(s)) toast(L('الإيصال اتطبع.', 'Receipt printed.'));
  } else {
    printInvoice(s);
  }
}

// Plain text for sharing: its words stay Arabic in every language; only the time marker
// and the currency mark follow the interface. It reads like the receipt, so the figures
// add up for whoever gets it.
export function invoiceText(s) {
  const m = receiptModel(s, true);
  const lines = [m.shop, m.head];
  if (m.cust) lines.push(m.custLabel + ': ' + m.cust);
  for (const l of m.lines) lines.push(l.name + ': ' + l.qty + ' × ' + l.price + ' = ' + l.total + (l.back ? ' (' + l.back + ')' : ''));
  lines.push('');
  for (const t of m.tots) lines.push(t.label + ': ' + t.value);
  if (m.tender) lines.push(m.tender);
  if (m.voided) lines.push(m.voided);
  lines.push('', m.footer.text);
  return lines.join('\n');
}

// The system share sheet when the web view offers one (a cancelled share is no error),
// else the clipboard, else nothing.
export function shareSaleText(text) {
  if (typeof navigator.share === 'function') {
    try {
      const p = navigator.share({ text });
      if (p && typeof p.catch === 'function') p.catch(() => {});
    } catch (e) { /* refused before it started: nothing to tell */ }
    return;
  }
  if (navigator.clipboard && typeof navigator.clipboard.writeText === 'function') {
    navigator.clipboard.writeText(text).then(() => toast('اتنسخ'), () => toast('مش قادر ينسخ'));
  }
}

function shareInvoice(s) { shareSaleText(invoiceText(s)); }

export function voidSale(s) {
  confirmDialog('إلغاء الفاتورة', 'الفاتورة هتتسجل ملغية والأصناف هترجع للمخزون. تمام؟', 'إلغاء الفاتورة', () => {
    // Guards a second confirmation of the same sale (two receipts of it opened in a
    // row): the stock must come back once.
    if (s.voided === true) return;
    // Its returns already put their goods back and took their credit off: voiding on top
    // would count both twice.
    if (saleReturned(s, DB.returns).count) {
      toast(L('الفاتورة عليها مرتجعات، احذفها الأول', 'This invoice has returns: delete them first'));
      return;
    }
    s.voided = true;
    entryChanged(s);
    const byId = new Map();
    for (const p of listOf(DB.products)) if (isRec(p) && !byId.has(p.id)) byId.set(p.id, p);
    for (const it of listOf(s.items).filter(isRec)) {
      const p = it.pid == null ? null : byId.get(it.pid);
      if (p && typeof p.stock === 'number') p.stock = round3(p.stock + toNum(it.qty));
    }
    if (!save()) return;
    renderAll();
    toast('الفاتورة اتلغت');
  }, true);
}
