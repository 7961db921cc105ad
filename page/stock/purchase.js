// ---------------------------------------------------------------------------
// Purchase invoice: goods bought from a supplier, or paid in cash to nobody on the
// record, enter the shop here. Lines take free product names; a name that matches a
// product (in norm form) adds to it, any other name creates a product. Saving writes one
// supply record and, when something was paid to a supplier at once, one payment; what
// stays unpaid is the supplier's debt. Saved invoices are listed and opened read-only.
// ---------------------------------------------------------------------------

import { L, applyLang } from '../i18n/lang.js';
import {
  actionAt, barcodeKey, barcodeOwner, esc, listOf, money, norm, readNumber, refuseUnreadNumbers,
  round2, round3, uid,
} from '../core/helpers.js';
import { isRec } from '../core/figures.js';
import { DB, save } from '../core/record.js';
import { closeModal, defineView, openModal, renderAll, toast } from '../core/shell.js';
import { supplierForm } from '../parties/suppliers.js';
import { receiveGoods, recordSupply } from '../parties/supplies.js';

// The invoice being typed. Every field writes here as it changes, so a redraw never
// loses what was typed; it starts afresh each time the invoice is opened.
export let PUR = purEmpty();

// The supplier choice of a purchase paid in cash to nobody in particular (a market stall,
// another shop): saved with no supplier, the whole total paid, nobody's debt. Supplier ids
// come from uid() and start with a letter, so this value names none of them.
const PUR_CASH = '-cash';

function purEmpty() {
  return { supplierId: '', lines: [purNewLine()], discMode: 'none', discVal: '', paid: '', done: false };
}
function purNewLine() { return { name: '', price: '', cost: '', qty: 1, barcode: '' }; }

// A typed field as a number: empty text counts as 0, and so does unreadable text in the
// live figures (the field is marked, and saving refuses it).
function purNum(v) {
  return readNumber(v).value;
}

export function purchaseForm() {
  PUR = purEmpty();
  purOpen();
}

// Opens the modal on PUR as it is: also the way back from adding a supplier.
function purOpen() {
  openModal(L('فاتورة شراء — إضافة منتجات', 'Purchase invoice — add products'), '<div id="purBody" class="pur-form"></div>');
  // Bound once per opening: the body stays while its content is redrawn, and listeners
  // added at every redraw would each act on one click (adding a line added two, then four).
  purBind(document.getElementById('purBody'));
  renderPurBody();
}

// The product names offered while typing a line are filled when a name field takes the
// focus, not with every redraw of the form: two thousand option elements cost several
// times the rest of it.
function purFillNames(input) {
  const dl = document.getElementById('purNames');
  if (!dl || dl.firstChild || input.getAttribute('list') !== 'purNames') return;
  // Suggestions carry the names as values only: a text node would be run through the
  // language pass and offer a translated name that matches no product.
  dl.innerHTML = listOf(DB.products).filter(isRec).map((p) => `<option value="${esc(p.name)}" data-keep></option>`).join('');
}

// The invoice figures over a set of lines (every line of the form while typing, the
// saved lines when saving). Negative numbers count as 0 here, so what is shown never
// holds a negative subtotal or a debt larger than the total.
function purTotals(lines) {
  const set = lines || PUR.lines;
  let sub = 0;
  for (const l of set) sub += Math.max(0, purNum(l.qty)) * Math.max(0, purNum(l.cost));
  sub = round2(sub);
  const v = Math.max(0, purNum(PUR.discVal));
  let disc = 0;
  if (PUR.discMode === 'pct') disc = (sub * Math.min(v, 100)) / 100;
  else if (PUR.discMode === 'amount') disc = Math.min(v, sub);
  disc = round2(disc);
  const total = round2(sub - disc);
  const paid = PUR.supplierId === PUR_CASH ? total : Math.min(Math.max(0, round2(purNum(PUR.paid))), total);
  const due = round2(Math.max(0, total - paid));
  return { sub, disc, total, paid, due };
}

function purSumsHTML() {
  const t = purTotals();
  const line = (label, value, cls) => `<div class="pur-sum${cls ? ' ' + cls : ''}"><span>${esc(label)}</span><b>${esc(value)}</b></div>`;
  return line(L('الإجمالي', 'Subtotal'), money(t.sub))
    + (t.disc !== 0 ? line(L('الخصم', 'Discount'), '\u2212 ' + money(t.disc)) : '')
    + line(L('إجمالي المبلغ', 'Total'), money(t.total), 'grand')
    + (PUR.supplierId === PUR_CASH ? '' : line(L('هيفضل عليك ديون', 'Remaining debt'), money(t.due), 'debt'));
}

function purLineHTML(l, i) {
  const v = (x) => esc(x == null ? '' : x);
  const numField = (label, f, step) => `<label class="pl-field">${esc(label)}
      <input type="text" inputmode="decimal" autocomplete="off" data-num="${step === '1' ? 'qty' : ''}" data-pl="${i}" data-f="${f}" value="${v(l[f])}"></label>`;
  return `<div class="pur-line">
    <label class="pl-field">${esc(L('اسم المنتج', 'Product name'))}
      <input type="text" list="purNames" autocomplete="off" data-pl="${i}" data-f="name" value="${v(l.name)}"></label>
    <label class="pl-field">${esc(L('الباركود', 'Barcode'))}
      <input type="text" inputmode="numeric" autocomplete="off" data-pl="${i}" data-f="barcode" value="${v(l.barcode)}"></label>
    <div class="pur-nums">
      ${numField(L('سعر البيع', 'Sale price'), 'price', '0.5')}
      ${numField(L('سعر الشراء', 'Cost price'), 'cost', '0.5')}
      ${numField(L('عدد القطع', 'Qty'), 'qty', '1')}
      <button type="button" class="icon-btn pur-rm" data-plrm="${i}" aria-label="حذف"><svg class="ic sm"><use href="#i-x"/></svg></button>
    </div></div>`;
}

function renderPurBody() {
  const body = document.getElementById('purBody');
  if (!body) return;
  const sups = listOf(DB.suppliers).filter(isRec);
  const supOpts = sups.map((s) => `<option value="${esc(s.id)}"${s.id === PUR.supplierId ? ' selected' : ''} data-keep>${esc(s.name)}</option>`).join('');
  const cash = PUR.supplierId === PUR_CASH;
  const modes = [['none', L('بدون خصم', 'No discount')], ['pct', L('نسبة %', 'Percent %')], ['amount', L('مبلغ', 'Amount')]];
  body.innerHTML = `<div class="form">
    <div class="pur-sup"><label for="purSup">${esc(L('المورد', 'Supplier'))}</label>
      <div class="credit-row"><select id="purSup"><option value="">${esc(L('اختار المورد…', 'Choose supplier…'))}</option>`
      + `<option value="${PUR_CASH}"${cash ? ' selected' : ''}>${esc(L('شراء كاش من غير مورد', 'Cash purchase, no supplier'))}</option>${supOpts}</select>
      <button type="button" class="mini-btn" id="purNewSup">+ ${esc(L('مورد', 'New'))}</button></div></div>
    <datalist id="purNames"></datalist>
    ${PUR.lines.map(purLineHTML).join('')}
    <button type="button" class="mini-btn pur-add" id="purAddLine">+ ${esc(L('منتج تاني', 'Another product'))}</button>
    <div class="seg wrap3" id="purDiscModes">${modes.map(([m, label]) =>
      `<button type="button" data-pdisc="${m}" class="${PUR.discMode === m ? 'on' : ''}">${esc(label)}</button>`).join('')}</div>
    <label id="purDiscWrap"${PUR.discMode === 'none' ? ' hidden' : ''}>${esc(L('قيمة الخصم', 'Discount value'))}
      <input id="purDiscVal" type="text" inputmode="decimal" autocomplete="off" data-num="" value="${esc(PUR.discVal)}"></label>
    <div id="purSums" class="pur-sums">${purSumsHTML()}</div>
    <label${cash ? ' hidden' : ''}>${esc(L('دفعت كام', 'Amount paid'))}
      <input id="purPaid" type="text" inputmode="decimal" autocomplete="off" data-num="" placeholder="0.00" value="${esc(PUR.paid)}"></label>
    <p class="muted">${esc(cash ? L('المنتجات هتتضاف للمخزون، والمبلغ كله مدفوع كاش.', 'Products go into stock; the whole amount is paid in cash.')
      : L('المنتجات هتتضاف للمخزون، والباقي هيتسجل دين على المورد.', 'Products go into stock; the remainder is recorded as a supplier debt.'))}</p>
    <button type="button" class="btn primary big" id="purSave">${esc(L('حفظ الفاتورة', 'Save invoice'))}</button>
  </div>`;
  applyLang();
}

function purRedrawSums() {
  const el = document.getElementById('purSums');
  if (el) el.innerHTML = purSumsHTML();
}

function purBind(body) {
  body.addEventListener('focusin', (e) => purFillNames(e.target));
  body.addEventListener('input', (e) => {
    const t = e.target;
    if (t.dataset.pl != null) {
      const line = PUR.lines[Number(t.dataset.pl)];
      if (!line) return;
      line[t.dataset.f] = t.value;
      if (t.dataset.f !== 'name' && t.dataset.f !== 'barcode') purRedrawSums();
    } else if (t.id === 'purDiscVal') {
      PUR.discVal = t.value; purRedrawSums();
    } else if (t.id === 'purPaid') {
      PUR.paid = t.value; purRedrawSums();
    }
  });
  body.addEventListener('change', (e) => {
    const t = e.target;
    // Cash or a supplier shows or hides the amount paid and the debt.
    if (t.id === 'purSup') { PUR.supplierId = t.value; renderPurBody(); }
    else if (t.dataset.f === 'name') purFillFromProduct(t);
  });
  body.addEventListener('click', (e) => {
    if (e.target.closest('#purNewSup')) {
      // The supplier form takes the modal; once the supplier is saved the invoice comes
      // back as it was typed, with that supplier chosen.
      supplierForm('', (id) => { PUR.supplierId = id; purOpen(); });
      return;
    }
    const rm = actionAt(e, 'plrm');
    if (rm) {
      PUR.lines.splice(Number(rm.dataset.plrm), 1);
      if (!PUR.lines.length) PUR.lines.push(purNewLine());
      renderPurBody();
      return;
    }
    const mode = actionAt(e, 'pdisc');
    if (mode) {
      // The typed value stays while "none" hides it, and counts again on switching back.
      PUR.discMode = mode.dataset.pdisc;
      for (const b of body.querySelectorAll('[data-pdisc]')) b.classList.toggle('on', b === mode);
      document.getElementById('purDiscWrap').hidden = PUR.discMode === 'none';
      purRedrawSums();
      return;
    }
    if (e.target.closest('#purAddLine')) { PUR.lines.push(purNewLine()); renderPurBody(); return; }
    if (e.target.closest('#purSave')) savePurchase();
  });
}

// A name that is a known product brings in that product's price and cost. Only the two
// fields of that line are rewritten, so the field the user moved to keeps its focus.
function purFillFromProduct(input) {
  const i = Number(input.dataset.pl);
  const line = PUR.lines[i];
  if (!line) return;
  const key = norm(line.name);
  if (!key) return;
  const p = listOf(DB.products).find((x) => isRec(x) && norm(x.name) === key);
  if (!p) return;
  line.price = p.price == null ? '' : String(p.price);
  line.cost = p.cost == null ? '' : String(p.cost);
  line.barcode = p.barcode == null ? '' : String(p.barcode);
  const body = document.getElementById('purBody');
  for (const f of ['price', 'cost', 'barcode']) {
    const el = body.querySelector(`[data-pl="${i}"][data-f="${f}"]`);
    if (el) el.value = line[f];
  }
  purRedrawSums();
}

// Negative prices, costs or amounts paid are refused: stored on a product or as a
// payment they would turn the shop's figures upside down.
function purNegative(lines) {
  const neg = (v) => readNumber(v, { negative: true }).value < 0;
  if (lines.some((l) => neg(l.price) || neg(l.cost))) return 'اكتب سعر صح';
  if (neg(PUR.paid)) return 'اكتب مبلغ صح';
  return '';
}

// A barcode names one product in the shop: a line may not give another product's barcode,
// nor two lines of different names the same one.
function purBarcodeClash(lines) {
  const byCode = new Map();
  for (const l of lines) {
    const code = barcodeKey(l.barcode);
    if (!code) continue;
    const key = norm(l.name);
    const own = listOf(DB.products).find((x) => isRec(x) && norm(x.name) === key);
    const other = barcodeOwner(code, own ? own.id : null);
    const twice = byCode.has(code) && byCode.get(code) !== key;
    if (other || twice) {
      const holder = other ? String(other.name) : String(lines.find((x) => norm(x.name) === byCode.get(code)).name).trim();
      return L('الباركود ' + code + ' متسجل على منتج تاني: ' + holder, 'Barcode ' + code + ' already belongs to another product: ' + holder);
    }
    byCode.set(code, key);
  }
  return '';
}

export function savePurchase() {
  // A second click of the same save (a double click) must not record the invoice twice.
  if (PUR.done) return;
  const lines = PUR.lines.filter((l) => String(l.name == null ? '' : l.name).trim() !== '' && purNum(l.qty) > 0);
  if (!lines.length) { toast(L('اكتب منتج وكمية', 'Add a product and quantity')); return; }
  const cash = PUR.supplierId === PUR_CASH;
  const supplier = cash ? null : listOf(DB.suppliers).find((s) => isRec(s) && s.id === PUR.supplierId);
  if (!cash && !supplier) { toast(L('اختار المورد', 'Choose the supplier')); return; }
  const refusal = purNegative(lines) || purBarcodeClash(lines);
  if (refusal) { toast(refusal); return; }
  if (refuseUnreadNumbers(document.getElementById('purBody'))) return;

  // First product of each norm name, in stored order; new products join it, so a later
  // line with the same new name adds to the product an earlier line created.
  const byName = new Map();
  for (const p of listOf(DB.products)) {
    if (!isRec(p)) continue;
    const k = norm(p.name);
    if (!byName.has(k)) byName.set(k, p);
  }
  const items = [];
  for (const l of lines) {
    const price = round2(purNum(l.price));
    const cost = round2(purNum(l.cost));
    const qty = round3(purNum(l.qty));
    const name = String(l.name).trim();
    const key = norm(name);
    const barcode = String(l.barcode == null ? '' : l.barcode).trim();
    let p = byName.get(key);
    if (!p) {
      p = { id: uid(), name, price, cost, unit: 'قطعة', cat: 'أخرى', barcode, stock: 0 };
      DB.products.push(p);
      byName.set(key, p);
    } else {
      if (price > 0) p.price = price;
      if (barcode) p.barcode = barcode;
    }
    receiveGoods(p, qty, cost);
    items.push({ pid: p.id, name: p.name, cost, qty, price });
  }
  const t = purTotals(lines);
  const now = Date.now();
  recordSupply({
    supplierId: supplier ? supplier.id : null, items,
    sub: t.sub, disc: t.disc, discMode: PUR.discMode, discVal: String(PUR.discVal == null ? '' : PUR.discVal),
    total: t.total, paid: t.paid,
  }, now);
  // A cash purchase is paid in full to nobody on the record: no payment, no debt.
  if (supplier && t.paid > 0) {
    DB.payments.unshift({
      id: uid(), ts: now, party: 'supplier', partyId: supplier.id, amount: t.paid,
      note: L('دفعة مع فاتورة شراء', 'Paid with purchase'),
    });
  }
  PUR.done = true;
  if (!save()) { PUR.done = false; return; }
  closeModal();
  renderAll();
  toast(L('الفاتورة اتحفظت', 'Invoice saved'));
}

// "Add a product" opens the inventory with the purchase form over it.
defineView('addproduct', { show: 'inventory', render: purchaseForm });
