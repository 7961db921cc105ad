'use strict';
// ---------------------------------------------------------------------------
// Sell screen: the pending invoice SELL, typed line by line, and its checkout.
// SELL lives as long as the page: leaving the view keeps it, only a successful save
// resets it. Typing redraws the totals block alone, so the field keeps its focus;
// structural changes (lines, discount mode, a product picked) rebuild the form and put
// the focus back where it was. Suggestions are the browser's own lists (datalist), so
// nothing in typing a line walks the sales.
// ---------------------------------------------------------------------------

function sellNewLine() { return { name: '', price: '', qty: 1 }; }
function sellDefaults() {
  return { cust: '', lines: [sellNewLine()], discMode: 'none', discVal: '', paid: '', pay: 'cash' };
}
let SELL = sellDefaults();

// norm(name) → the first product of that name, in stored order. Built once per
// computation so a keystroke costs one pass over the products, never one per line.
function sellProductIndex() {
  const m = new Map();
  for (const p of listOf(DB.products)) {
    if (!isRec(p)) continue;
    const k = norm(p.name);
    if (k && !m.has(k)) m.set(k, p);
  }
  return m;
}
function sellProduct(line, index) {
  const k = norm(line && line.name);
  if (!k) return null;
  return (index || sellProductIndex()).get(k) || null;
}

// Discount, total and the paid/due/change split, shared by the live block and the save.
function sellSplit(sub) {
  const v = toNum(SELL.discVal);
  let disc = 0;
  if (SELL.discMode === 'pct') disc = sub * Math.min(100, Math.max(0, v)) / 100;
  else if (SELL.discMode === 'amount') disc = Math.min(sub, Math.max(0, v));
  disc = round2(disc);
  const total = round2(sub - disc);
  const paidRaw = String(SELL.paid == null ? '' : SELL.paid).trim() === '' ? total : round2(toNum(SELL.paid));
  const paid = Math.min(paidRaw, total);
  return {
    disc, total, paidRaw, paid,
    due: round2(Math.max(0, total - paid)),
    change: round2(Math.max(0, paidRaw - total)),
  };
}

function sellTotals() {
  const index = sellProductIndex();
  let sub = 0;
  let cost = 0;
  for (const line of SELL.lines) {
    const q = toNum(line.qty);
    if (!(q > 0)) continue;
    sub += toNum(line.price) * q;
    const p = sellProduct(line, index);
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

function sellSumLineHTML(cls, label, valueText) {
  return `<div class="sell-sum${cls ? ' ' + cls : ''}"><span>${esc(label)}</span><span class="num">${esc(valueText)}</span></div>`;
}

function sellSumsHTML() {
  const t = sellTotals();
  const c = cur();
  return sellSumLineHTML('', L('الإجمالي', 'Subtotal'), num(t.sub) + ' ' + c)
    + (t.disc !== 0 ? sellSumLineHTML('', L('الخصم', 'Discount'), '− ' + num(t.disc) + ' ' + c) : '')
    + sellSumLineHTML('grand', L('المطلوب', 'Total'), num(t.total) + ' ' + c)
    + sellSumLineHTML('profit', L('ربح الفاتورة', 'Invoice profit'), num(t.profit) + ' ' + c)
    + sellSumLineHTML('due', L('هيفضل على العميل', 'Remaining due'), num(t.due) + ' ' + c);
}

function sellLineHTML(line, i) {
  return `<div class="pur-line">
    <label>${esc(L('اسم المنتج', 'Product name'))}
      <input type="text" list="sellProds" autocomplete="off" data-sl2="${i}" data-f="name" value="${esc(line.name)}"></label>
    <div class="sell-line-nums">
      <label>${esc(L('سعر البيع', 'Sale price'))}
        <input type="number" step="0.5" inputmode="decimal" data-sl2="${i}" data-f="price" value="${esc(line.price)}"></label>
      <label>${esc(L('عدد القطع', 'Qty'))}
        <input type="number" step="1" inputmode="decimal" data-sl2="${i}" data-f="qty" value="${esc(line.qty)}"></label>
      <button type="button" class="icon-btn" data-slrm="${i}" aria-label="حذف"><svg class="ic"><use href="#i-x"/></svg></button>
    </div>
  </div>`;
}

// The suggestions of a name field: every customer or every product, in stored order.
// They carry names as values only: a text node would go through the language pass and
// offer a translated name that matches nothing.
function sellSuggestionsHTML(list) {
  return listOf(list).map((x) => (isRec(x) && x.name ? `<option value="${esc(x.name)}"></option>` : '')).join('');
}

// The suggestion lists are drawn empty with the form and filled when a field that uses
// them takes the focus: a shop's two thousand option elements cost several times the rest
// of the form, and the form is redrawn after every sale, when nobody is typing a name.
function sellFillSuggestions(input) {
  const id = input.getAttribute('list');
  const dl = id === 'sellProds' || id === 'sellCusts' ? document.getElementById(id) : null;
  if (!dl || dl.firstChild) return;
  dl.innerHTML = sellSuggestionsHTML(id === 'sellProds' ? DB.products : DB.customers);
}

function sellFormHTML() {
  const modes = [['none', L('بدون خصم', 'No discount')], ['pct', L('نسبة %', 'Percent %')], ['amount', L('مبلغ', 'Amount')]];
  const pays = [['cash', L('كاش', 'Cash')], ['card', L('فيزا', 'Card')], ['wallet', L('محفظة', 'Wallet')]];
  return `<datalist id="sellCusts"></datalist><datalist id="sellProds"></datalist>
  <div class="sell-main">
    <label>${esc(L('العميل', 'Customer'))}
      <input type="text" id="sellCust" list="sellCusts" autocomplete="off" placeholder="${esc(L('بدون اسم', 'No name'))}" value="${esc(SELL.cust)}"></label>
    <div class="sell-lines">${SELL.lines.map(sellLineHTML).join('')}</div>
    <button type="button" class="mini-btn sell-add" id="sellAddLine">+ ${esc(L('منتج تاني', 'Another product'))}</button>
  </div>
  <div class="sell-side">
    <div class="seg wrap3" id="sellDiscModes">${modes.map(([m, label]) =>
      `<button type="button" data-sdisc="${m}" class="${SELL.discMode === m ? 'on' : ''}">${esc(label)}</button>`).join('')}</div>
    <label${SELL.discMode === 'none' ? ' hidden' : ''}>${esc(L('قيمة الخصم', 'Discount value'))}
      <input type="number" id="sellDiscVal" step="0.5" inputmode="decimal" value="${esc(SELL.discVal)}"></label>
    <div class="sell-sums" id="sellSums">${sellSumsHTML()}</div>
    <div class="seg" id="sellPaySeg">${pays.map(([p, label]) =>
      `<button type="button" data-spay="${p}" class="${SELL.pay === p ? 'on' : ''}">${esc(label)}</button>`).join('')}</div>
    <label>${esc(L('دفعت كام', 'Amount paid'))}
      <input type="number" id="sellPaid" step="0.5" inputmode="decimal" placeholder="0.00" value="${esc(SELL.paid)}"></label>
    <p class="muted sell-hint">${esc(L('الباقي هيتسجل دين على العميل، فلازم تكتب اسمه.', 'The remainder is recorded as customer debt, so a customer name is required.'))}</p>
    <button type="button" class="btn primary big" id="sellSave">${esc(L('حفظ الفاتورة', 'Save invoice'))}</button>
  </div>`;
}

// Which field has the focus, in a form that is about to be rebuilt.
function sellFocusKey() {
  const a = document.activeElement;
  const form = document.getElementById('sellForm');
  if (!a || !form || !form.contains(a)) return null;
  if (a.id) return { sel: '#' + a.id, a };
  if (a.dataset.sl2 != null) return { sel: `[data-sl2="${a.dataset.sl2}"][data-f="${a.dataset.f}"]`, a };
  return null;
}
function sellRestoreFocus(key) {
  if (!key) return;
  const el = document.querySelector('#sellForm ' + key.sel);
  if (!el) return;
  el.focus();
  try {
    if (key.a.selectionStart != null) el.setSelectionRange(key.a.selectionStart, key.a.selectionEnd);
  } catch (e) { /* number fields keep no selection */ }
}

function renderSell() {
  const form = document.getElementById('sellForm');
  if (!form) return;
  const focus = sellFocusKey();
  form.innerHTML = sellFormHTML();
  applyLang();
  sellRestoreFocus(focus);
}

function sellRedrawSums() {
  const el = document.getElementById('sellSums');
  // Every label here comes through L(), so no language pass is needed while typing.
  if (el) el.innerHTML = sellSumsHTML();
}

function sellOnInput(e) {
  const t = e.target;
  if (t.dataset.sl2 != null) {
    const line = SELL.lines[Number(t.dataset.sl2)];
    if (!line) return;
    line[t.dataset.f] = t.value;
    // Picking a suggestion replaces the whole text at once: that is a commit too.
    if (t.dataset.f === 'name' && (!e.inputType || e.inputType === 'insertReplacementText')) sellFillPrice(t);
    else sellRedrawSums();
  } else if (t.id === 'sellCust') {
    SELL.cust = t.value;
  } else if (t.id === 'sellDiscVal') {
    SELL.discVal = t.value;
    sellRedrawSums();
  } else if (t.id === 'sellPaid') {
    SELL.paid = t.value;
    sellRedrawSums();
  }
}

// A committed product name (the field left after an edit, or a suggestion picked)
// takes the product's price, replacing what was typed. Only the price field and the
// totals change, so the focus goes where the cashier sent it.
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

function sellOnClick(e) {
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

function sellCheckout() {
  const index = sellProductIndex();
  const items = [];
  const byId = new Map();
  for (const line of SELL.lines) {
    const name = String(line.name == null ? '' : line.name).trim();
    const q = toNum(line.qty);
    if (!name || !(q > 0)) continue;
    const p = sellProduct(line, index);
    if (!p) {
      toast(L('المنتج مش موجود في المخزون — ضيفه من إضافة منتجات', 'Product is not in stock — add it first'));
      return;
    }
    if (typeof p.stock === 'number' && p.stock < q) {
      // Says what is left, so the cashier can sell that much instead of guessing.
      const left = p.stock > 0 ? L('متبقي', 'left') + ' ' + qtyFmt(p.stock) : L('خلص من المخزن', 'Out of stock');
      toast(L('الكمية أكبر من المخزون: ', 'Not enough stock: ') + p.name + ' · ' + left);
      return;
    }
    const price = round2(line.price);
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

  const now = Date.now();
  let customer = null;
  if (custText) {
    const k = norm(custText);
    customer = listOf(DB.customers).find((c) => isRec(c) && norm(c.name) === k) || null;
    if (!customer) {
      customer = { id: uid(), ts: now, name: custText, phone: '', note: '' };
      DB.customers.push(customer);
    }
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
    discVal: SELL.discVal,
    tax: 0,
    pay: SELL.pay,
    customerId: customer ? customer.id : null,
    customerName: custText || null,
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
  save();
  SELL = sellDefaults();
  renderAll();
  showInvoice(sale, true);
}

afterBoot(() => {
  const form = document.getElementById('sellForm');
  if (!form) return;
  form.addEventListener('input', sellOnInput);
  form.addEventListener('change', sellOnChange);
  form.addEventListener('click', sellOnClick);
  form.addEventListener('focusin', (e) => { if (e.target.hasAttribute('list')) sellFillSuggestions(e.target); });
});
