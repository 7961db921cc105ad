'use strict';
// ---------------------------------------------------------------------------
// The receipt of one sale: in the modal, printed, shared as text, and voided.
// Drawn from the record each time it opens, so it always shows the current shop,
// prefix and currency and the present state of the sale.
// ---------------------------------------------------------------------------

// The customer a receipt names: the name typed on the invoice, else the customer the
// sale points to (a default label once that customer is deleted), else nobody. Lists of
// sales pass their id → name map (custNameMap) so no row searches the customers.
function saleCustomerText(s, names, fallback) {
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

function saleDiscLabel(s) {
  const base = L('خصم', 'Discount');
  return s.discMode === 'pct' ? base + ' ' + String(s.discVal == null ? '' : s.discVal).trim() + '%' : base;
}

// The invoice line of a receipt's head. Number, date and time are each set apart
// (bidiIsolate): run together, the digits of all three and the prefix's Latin letters made
// one left-to-right stretch inside Arabic, which put the time first and cut it from its
// marker. sep stands between date and time (" · " on screen, a blank on paper and in text).
function saleHeadText(s, word, sep) {
  return word + ' ' + bidiIsolate(saleNoText(s)) + ' · ' + bidiIsolate(dateStr(s.ts)) + sep + bidiIsolate(timeStr(s.ts));
}

function rcptTotHTML(label, value, cls) {
  return `<div class="rcpt-tot${cls ? ' ' + cls : ''}"><span>${esc(label)}</span><span class="num">${esc(value)}</span></div>`;
}

function invoiceHTML(s) {
  const c = ' ' + cur();
  const shopName = (DB.shop && DB.shop.name) || 'Vequora';
  const contact = shopContactText();
  const cust = saleCustomerText(s);
  const items = listOf(s.items).filter(isRec);
  const due = saleDue(s);
  const rows = items.map((it) => `<tr><td data-keep>${esc(it.name)}</td><td class="num">${qtyFmt(it.qty)}</td>
    <td class="num">${num(it.price)}</td><td class="num">${num(toNum(it.price) * toNum(it.qty))}</td></tr>`).join('');
  return `<div class="rcpt">
  <div class="rcpt-head">
    <div class="rcpt-shop" data-keep>${esc(shopName)}</div>
    ${contact ? `<div class="rcpt-line" data-keep>${esc(contact)}</div>` : ''}
    <div class="rcpt-line">${bidiTextHTML(saleHeadText(s, L('فاتورة', 'Invoice'), ' · '))}</div>
    ${cust ? `<div class="rcpt-line">${bidiTextHTML(L('العميل', 'Customer') + ': ' + bidiIsolate(cust))}</div>` : ''}
  </div>
  <table class="rcpt-tbl"><thead><tr><th>${esc(L('الصنف', 'Item'))}</th><th class="num">${esc(L('كمية', 'Qty'))}</th>
    <th class="num">${esc(L('سعر', 'Price'))}</th><th class="num">${esc(L('إجمالي', 'Total'))}</th></tr></thead>
    <tbody>${rows}</tbody></table>
  <div class="rcpt-tots">
    ${rcptTotHTML(L('الإجمالي', 'Subtotal'), num(s.sub) + c)}
    ${toNum(s.disc) !== 0 ? rcptTotHTML(saleDiscLabel(s), '− ' + num(s.disc) + c) : ''}
    ${toNum(s.tax) !== 0 ? rcptTotHTML(L('ضريبة', 'Tax'), num(s.tax) + c) : ''}
    ${rcptTotHTML(L('المطلوب', 'Total'), num(s.total) + c, 'grand')}
    ${rcptTotHTML(L('الدفع', 'Payment'), trCore(payName(s.pay)))}
    ${rcptTotHTML(L('المدفوع', 'Paid'), num(salePaid(s)) + c)}
    ${toNum(s.change) !== 0 ? rcptTotHTML(L('الباقي', 'Change'), num(s.change) + c) : ''}
    ${due > 0 ? rcptTotHTML(L('الباقي عليه', 'Balance due'), num(due) + c, 'due') : ''}
    ${s.voided === true ? `<div class="rcpt-void">${esc(L('ملغية', 'Voided'))}</div>` : ''}
  </div>
  <div class="rcpt-foot">${esc(L('شكرا لزيارتكم', 'Thank you'))} · VEQ</div>
</div>`;
}

function showInvoice(s, isNew) {
  const no = saleNoText(s);
  const title = isNew ? L('تم البيع', 'Sale completed') : L('فاتورة ' + bidiIsolate(no), 'Invoice ' + no);
  let last = '';
  if (isNew) last = `<button type="button" class="btn primary big" id="btnNewSale">${esc(L('فاتورة جديدة', 'New sale'))}</button>`;
  else if (s.voided !== true) last = `<button type="button" class="btn danger big" id="btnVoid">${esc(L('إلغاء الفاتورة', 'Void invoice'))}</button>`;
  openModal(title, `${invoiceHTML(s)}
  <div class="row-btns rcpt-btns">
    <button type="button" class="btn primary" id="btnPrint"><svg class="ic"><use href="#i-print"/></svg><span>${esc(L('طباعة / PDF', 'Print / PDF'))}</span></button>
    <button type="button" class="btn" id="btnShare"><svg class="ic"><use href="#i-share"/></svg><span>${esc(L('مشاركة', 'Share'))}</span></button>
  </div>${last}`);
  document.getElementById('btnPrint').addEventListener('click', () => printInvoice(s));
  document.getElementById('btnShare').addEventListener('click', () => shareInvoice(s));
  const nb = document.getElementById('btnNewSale');
  if (nb) nb.addEventListener('click', () => { closeModal(); go('sell'); });
  const vb = document.getElementById('btnVoid');
  if (vb) vb.addEventListener('click', () => voidSale(s));
}

function printInvoice(s) {
  const shopName = (DB.shop && DB.shop.name) || 'Vequora';
  const contact = shopContactText();
  const cust = saleCustomerText(s);
  const c = ' ' + cur();
  const due = saleDue(s);
  const items = listOf(s.items).filter(isRec);
  const table = rpTableHTML(
    [{ label: L('الصنف', 'Item') }, { label: L('كمية', 'Qty'), num: true }, { label: L('إجمالي', 'Total'), num: true }],
    items.map((it) => [it.name, qtyFmt(it.qty), num(toNum(it.price) * toNum(it.qty))]));
  const doc = `<div class="rp">
  <h1 data-keep>${esc(shopName)}</h1>
  ${contact ? `<div class="rp-sub" data-keep>${esc(contact)}</div>` : ''}
  <div class="rp-sub">${bidiTextHTML(saleHeadText(s, L('فاتورة', 'Invoice'), ' '))}</div>
  ${cust ? `<div class="rp-sub">${bidiTextHTML(L('العميل', 'Customer') + ': ' + bidiIsolate(cust))}</div>` : ''}
  <hr>${table}<hr>
  ${rpTotHTML(L('الإجمالي', 'Subtotal'), num(s.sub) + c)}
  ${toNum(s.disc) !== 0 ? rpTotHTML(saleDiscLabel(s), '- ' + num(s.disc)) : ''}
  ${toNum(s.tax) !== 0 ? rpTotHTML(L('ضريبة', 'Tax'), num(s.tax)) : ''}
  ${rpTotHTML(L('المطلوب', 'Total'), num(s.total) + c, true)}
  ${rpTotHTML(L('الدفع', 'Payment'), trCore(payName(s.pay)))}
  ${rpTotHTML(L('المدفوع', 'Paid'), num(salePaid(s)))}
  ${toNum(s.change) !== 0 ? rpTotHTML(L('الباقي', 'Change'), num(s.change)) : ''}
  ${due > 0 ? rpTotHTML(L('الباقي عليه', 'Balance due'), num(due)) : ''}
  ${rpFootHTML(L('شكرا لزيارتكم', 'Thank you') + ' — VEQ')}
</div>`;
  rpPrint(doc, 'VEQ-invoice-' + s.no);
}

// Plain text for sharing: its words stay Arabic in every language (the people it is
// sent to read Arabic); only the time marker and the currency mark follow the interface.
// It reads like the receipt, so the figures add up for whoever gets it: items, the
// discount and tax when there are any, the total, what was paid, and the change or what
// the customer still owes.
function invoiceText(s) {
  const c = ' ' + cur();
  const lines = [(DB.shop && DB.shop.name) || 'Vequora',
    saleHeadText(s, 'فاتورة', ' ')];
  const cust = saleCustomerText(s, null, 'عميل');
  if (cust) lines.push('العميل: ' + cust);
  for (const it of listOf(s.items).filter(isRec)) {
    lines.push(it.name + ' × ' + qtyFmt(it.qty) + ' = ' + num(toNum(it.price) * toNum(it.qty)));
  }
  lines.push('');
  const disc = toNum(s.disc);
  const tax = toNum(s.tax);
  if (disc !== 0 || tax !== 0) {
    lines.push('الإجمالي: ' + num(s.sub) + c);
    if (disc !== 0) {
      const pct = s.discMode === 'pct' ? ' ' + String(s.discVal == null ? '' : s.discVal).trim() + '%' : '';
      lines.push('خصم' + pct + ': - ' + num(disc) + c);
    }
    if (tax !== 0) lines.push('ضريبة: ' + num(tax) + c);
    lines.push('المطلوب: ' + num(s.total) + c);
  } else {
    lines.push('الإجمالي: ' + num(s.total) + c);
  }
  lines.push('الدفع: ' + payName(s.pay), 'المدفوع: ' + num(salePaid(s)) + c);
  if (toNum(s.change) !== 0) lines.push('الباقي: ' + num(s.change) + c);
  const due = saleDue(s);
  if (due > 0) lines.push('الباقي عليه: ' + num(due) + c);
  return lines.join('\n');
}

// The system share sheet when the web view offers one (a cancelled share is no error),
// else the clipboard, else nothing.
function shareSaleText(text) {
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

function voidSale(s) {
  confirmDialog('إلغاء الفاتورة', 'الفاتورة هتتسجل ملغية والأصناف هترجع للمخزون. تمام؟', 'إلغاء الفاتورة', () => {
    // Guards a second confirmation of the same sale (two receipts of it opened in a
    // row): the stock must come back once.
    if (s.voided === true) return;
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
