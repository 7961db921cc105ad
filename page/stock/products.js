// ---------------------------------------------------------------------------
// Inventory: the product list with its search, stock value and sales figures, the
// product form (editing, or a new product typed in directly) and deleting. The purchase
// invoice creates products too, from the names on its lines.
// ---------------------------------------------------------------------------

import { bidiIsolate } from '../i18n/bidi.js';
import { L, applyLang } from '../i18n/lang.js';
import {
  LIST_PAGE_ROWS, actionAt, barcodeKey, barcodeOwner, enCount, esc, fieldNumber, listOf,
  markNumberField, norm, num, pctHTML, qtyFmt, refuseUnreadNumbers, round2, round3,
  showMoreHTML, toNum, uid,
} from '../core/helpers.js';
import { isRec, productFigures, profitTotal } from '../core/figures.js';
import { DB, save } from '../core/record.js';
import {
  UI, afterBoot, closeModal, confirmDelete, defineView, focusModalField, openModal, renderAll,
  toast,
} from '../core/shell.js';
import { PROD_UNITS, unitLabel } from '../core/units.js';

// Stored in Arabic whatever the interface language; the labels follow the language pass.
const PROD_CATS = ['بقالة', 'مشروبات', 'سناكس', 'منظفات', 'مخبوزات', 'أخرى'];

// The inventory's own "running low" level: the shop-wide setting, where 0 or nothing
// set still means 5 (per-product minimums belong to the shortages view).
function prodLowLevel() {
  const low = DB.settings && DB.settings.low;
  return typeof low === 'number' && Number.isFinite(low) && low > 0 ? low : 5;
}
export function prodTracked(p) { return typeof p.stock === 'number' && Number.isFinite(p.stock); }

// Rows drawn at a time, best sellers first. Two thousand rows took several frames to
// build and translate on every keystroke of the search; the summary still counts the
// whole shop, and the search reaches every product. Back to one page when the search
// changes.
const PROD_PAGE_ROWS = LIST_PAGE_ROWS;
let prodShowRows = PROD_PAGE_ROWS;

export function renderProducts() {
  const list = document.getElementById('prodList');
  const summary = document.getElementById('prodSummary');
  if (!list || !summary) return;
  const products = listOf(DB.products).filter(isRec);
  const raw = String(UI.prodQ == null ? '' : UI.prodQ);
  const q = norm(raw);
  const code = raw.trim();
  const level = prodLowLevel();

  // The summary always speaks for the whole shop, not for what the search shows.
  let value = 0;
  let lowCount = 0;
  for (const p of products) {
    value += toNum(p.cost) * toNum(p.stock);
    if (prodTracked(p) && p.stock <= level) lowCount++;
  }
  summary.textContent = prodSummaryText(products.length, round2(value), lowCount);

  const shown = q
    ? products.filter((p) => norm(p.name).includes(q) || String(p.barcode == null ? '' : p.barcode).includes(code))
    : products;
  if (!shown.length) {
    list.innerHTML = `<div class="empty">مفيش منتجات مطابقة.</div>`;
    return;
  }
  const base = Math.max(0.0001, profitTotal());
  // Array sort is stable, so equal quantities keep the stored order.
  const rows = shown.map((p) => ({ p, f: productFigures(p.id) })).sort((a, b) => b.f.qty - a.f.qty);
  const more = rows.length - Math.min(rows.length, prodShowRows);
  list.innerHTML = rows.slice(0, prodShowRows).map(({ p, f }) => prodRowHTML(p, f.qty, f.profit, base, level)).join('') + (more > 0 ? showMoreHTML('prodMore', 'prod-more', more, PROD_PAGE_ROWS) : '');
}

function prodSummaryText(n, value, low) {
  return L(`${n} منتج · قيمة المخزون ${num(value)}` + (low > 0 ? ` · ${low} قرب يخلص` : ''),
    `${enCount(n, 'product', 'products')} · stock value ${num(value)}` + (low > 0 ? ` · ${low} low` : ''));
}

function prodShare(profit, base) {
  return Math.floor((profit / base) * 1000 + 0.5) / 10;
}

// The row's pencil and bin are drawn by the style sheet (base.css) rather than from the
// icon sprite: a thousand rows of <svg><use> take several times longer to build, and the
// list is rebuilt on every keystroke of the search.
function prodRowHTML(p, sold, profit, base, level) {
  const tracked = prodTracked(p);
  let sub1 = p.unit ? unitLabel(p.unit) : L('قطعة', 'pcs');
  if (tracked) sub1 += ` · ${L('مخزون', 'stock')} ${qtyFmt(p.stock)}`;
  if (p.cost != null) sub1 += ` · ${L('تكلفة', 'cost')} ${num(p.cost)}`;
  // The barcode the search finds it by, so the cashier sees why a row matched.
  if (barcodeKey(p.barcode)) sub1 += ` · ${barcodeKey(p.barcode)}`;
  const share = prodShare(profit, base);
  // The profit and its share are set apart by markup, so they read left to right, minus
  // first and sign last, in every web view (not all of them honour isolate marks in text).
  const sub2 = esc(L(`اتباع ${qtyFmt(sold)} · ربح `, `sold ${qtyFmt(sold)} · profit `))
    + `<span class="fig">${num(profit)}</span> (${pctHTML(share)})`;
  const id = esc(p.id);
  // No blanks between the tags: each would be one more node to build and to walk.
  return `<div class="row prod-row" data-prod="${id}"><div class="rmain">`
    + `<div class="rname" data-keep>${esc(p.name)}</div>`
    + `<div class="rsub">${esc(sub1)}</div><div class="rsub">${sub2}</div></div>`
    + (tracked && p.stock <= level ? '<span class="tag low">قرب يخلص</span>' : '')
    + `<div class="ramt">${num(p.price)}</div><div class="ract">`
    + `<button type="button" class="icon-btn mask-btn mask-ic-edit" data-pedit="${id}" aria-label="تعديل"></button>`
    + `<button type="button" class="icon-btn mask-btn mask-ic-trash" data-pdel="${id}" aria-label="حذف"></button>`
    + '</div></div>';
}

function prodById(id) {
  return listOf(DB.products).find((p) => isRec(p) && p.id === id);
}

export function prodDelete(id) {
  const p = prodById(id);
  if (!p) return;
  const name = bidiIsolate(p.name);
  // Past sales, supplies and returns keep their own copy of the name: nothing else changes.
  confirmDelete(L('حذف منتج', 'Delete product'),
    L(`هتشيل "${name}" من المنتجات. الفواتير القديمة مش هتتأثر.`,
      `Removes "${name}" from the products. Old invoices are not affected.`),
    () => { DB.products = listOf(DB.products).filter((x) => x !== p); });
}

// Choices the form offers are interface words; one the user brought (a category of older
// data) is shown as typed.
function prodOptionsHTML(values, chosen, offered) {
  return values.map((v) => `<option value="${esc(v)}"${v === chosen ? ' selected' : ''}`
    + `${offered.includes(v) ? '' : ' data-keep'}>${esc(v)}</option>`).join('');
}

// The product form: editing a product (also opened by the shortages view and the
// statistics' low-stock card) or, without an id, a new product typed in directly. Both
// hold the same fields, so a field added to one is there in the other.
export function productForm(id) {
  const isNew = id == null || id === '';
  const p = isNew ? { name: '', price: '', cost: null, unit: PROD_UNITS[0], cat: PROD_CATS[0], barcode: '', stock: null, minStock: null }
    : prodById(id);
  if (!p) return;
  const unit = PROD_UNITS.includes(p.unit) ? p.unit : PROD_UNITS[0];
  // A category from older data is offered as a seventh choice, so editing keeps it.
  const cats = p.cat && !PROD_CATS.includes(p.cat) ? PROD_CATS.concat([String(p.cat)]) : PROD_CATS;
  const cat = p.cat ? String(p.cat) : PROD_CATS[0];
  const val = (v) => (v == null ? '' : esc(v));
  // The same stored minimum as the shortages view; empty follows the shop-wide level,
  // which the placeholder shows.
  const min = typeof p.minStock === 'number' && Number.isFinite(p.minStock) ? p.minStock : null;
  const low = DB.settings && DB.settings.low;
  const shopLow = typeof low === 'number' && Number.isFinite(low) ? low : 5;
  openModal(isNew ? L('منتج جديد', 'New product') : L('تعديل منتج', 'Edit product'), `<div class="form prod-form">
    <label>اسم المنتج<input id="pfName" type="text" autocomplete="off" value="${val(p.name)}"></label>
    <div class="two">
      <label>سعر البيع<input id="pfPrice" type="text" inputmode="decimal" autocomplete="off" data-num="" value="${val(p.price)}"></label>
      <label>سعر التكلفة<input id="pfCost" type="text" inputmode="decimal" autocomplete="off" data-num="signed" value="${val(p.cost)}"></label>
    </div>
    <div class="two">
      <label>الوحدة<select id="pfUnit">${prodOptionsHTML(PROD_UNITS, unit, PROD_UNITS)}</select></label>
      <label>القسم<select id="pfCat">${prodOptionsHTML(cats, cat, PROD_CATS)}</select></label>
    </div>
    <div class="two">
      <label>الباركود<input id="pfBarcode" type="text" inputmode="numeric" autocomplete="off" value="${val(p.barcode)}"></label>
      <label>الكمية في المخزن<input id="pfStock" type="text" inputmode="decimal" autocomplete="off" data-num="qty signed" value="${val(p.stock)}"></label>
    </div>
    <div class="two">
      <label>الحد الأدنى للمخزون<input id="pfMin" type="text" inputmode="decimal" autocomplete="off" data-num="qty signed" placeholder="${esc(String(shopLow))}" value="${val(min)}"></label>
    </div>
    <button type="button" class="btn primary big" id="pfSave">${isNew ? 'حفظ المنتج' : 'حفظ التعديل'}</button>
  </div>`);
  document.getElementById('pfSave').addEventListener('click', () => saveProductForm(isNew ? null : p.id));
  focusModalField('pfName');
}

// A barcode names one product: the refusal when another product holds it already, or ''.
function productBarcodeRefusal(text, id) {
  const other = barcodeOwner(text, id);
  return other ? L('الباركود ده متسجل على منتج تاني: ' + bidiIsolate(other.name), 'This barcode already belongs to another product: ' + bidiIsolate(other.name)) : '';
}

// Saves the form into the product with that id, or into a new product when id is null.
function saveProductForm(id) {
  const field = (fid) => String(document.getElementById(fid).value);
  const name = field('pfName').trim();
  if (!name) { toast('اكتب اسم المنتج'); return; }
  const priceRead = markNumberField(document.getElementById('pfPrice'));
  if (priceRead.empty || priceRead.error) { toast('اكتب سعر صح'); return; }
  if (refuseUnreadNumbers(document.querySelector('.prod-form'))) return;
  const price = priceRead.value;
  const p = id == null ? { id: uid() } : prodById(id);
  // Gone since the form opened (the whole record can be replaced by a restore).
  if (!p) { closeModal(); return; }
  const barcodeRefusal = productBarcodeRefusal(field('pfBarcode'), id == null ? null : p.id);
  if (barcodeRefusal) { toast(barcodeRefusal); return; }
  const cost = fieldNumber(document.getElementById('pfCost'));
  const stock = fieldNumber(document.getElementById('pfStock'));
  const min = fieldNumber(document.getElementById('pfMin'));
  p.name = name;
  p.price = round2(price);
  p.cost = cost === null ? null : round2(cost);
  p.unit = field('pfUnit');
  p.cat = field('pfCat');
  p.barcode = field('pfBarcode').trim();
  p.stock = stock === null ? null : round3(stock);
  p.minStock = min === null ? null : Math.max(0, Math.floor(min));
  if (id == null) DB.products.push(p);
  if (save() === false) {
    // Not stored: the form stays with what was typed, and a second press must not add
    // the new product twice.
    if (id == null) DB.products = listOf(DB.products).filter((x) => x !== p);
    renderAll();
    return;
  }
  closeModal();
  renderAll();
  toast(id == null ? 'المنتج اتضاف' : 'اتعدل');
}

afterBoot(() => {
  const add = document.getElementById('btnNewProduct');
  if (add) add.addEventListener('click', () => productForm());
  const q = document.getElementById('qProd');
  if (q) {
    // The search text lives in UI, so coming back to the view shows the same filter.
    q.value = UI.prodQ || '';
    q.addEventListener('input', () => {
      UI.prodQ = q.value;
      prodShowRows = PROD_PAGE_ROWS;
      renderProducts();
      applyLang();
    });
  }
  const list = document.getElementById('prodList');
  if (list) {
    list.addEventListener('click', (e) => {
      if (e.target.closest('#prodMore')) {
        prodShowRows += PROD_PAGE_ROWS;
        renderProducts();
        applyLang();
        return;
      }
      const edit = actionAt(e, 'pedit');
      if (edit) { productForm(edit.dataset.pedit); return; }
      const del = actionAt(e, 'pdel');
      if (del) prodDelete(del.dataset.pdel);
    });
  }
});

defineView('inventory', { render: renderProducts });
