// ---------------------------------------------------------------------------
// Shortages: products at or below their minimum stock, the minimum-stock rule of the
// whole system (a shop-wide default plus an optional minimum per product), and its
// printed list.
// ---------------------------------------------------------------------------

import { L, applyLang } from '../i18n/lang.js';
import { actionAt, esc, listOf, pagedListHTML, qtyFmt } from '../core/helpers.js';
import { isRec, minStockOf, shLevelSet } from '../core/figures.js';
import { DB, save } from '../core/record.js';
import { afterBoot, defineView, toast } from '../core/shell.js';
import { rpFootHTML, rpHead, rpPrint, rpTableHTML } from '../core/print.js';
import { productForm } from './products.js';

// Whether a mouse button or finger is down right now (see shSetMin).
let SH_PRESSED = false;

// Untracked stock (not a number) is never short.
function shIsShort(p) {
  return isRec(p) && typeof p.stock === 'number' && Number.isFinite(p.stock) && p.stock <= minStockOf(p);
}

// A typed minimum as a whole number: the leading digits in base 10 ("2.7" gives 2).
function shWhole(text) {
  return parseInt(String(text == null ? '' : text), 10);
}

function renderShortages() {
  const list = document.getElementById('shList');
  const summary = document.getElementById('shSummary');
  if (!list || !summary) return;
  const field = document.getElementById('shDefault');
  // Never write over a level the user is typing.
  if (field && document.activeElement !== field) {
    const low = DB.settings && DB.settings.low;
    field.value = String(shLevelSet(low) ? low : 5);
  }
  const products = listOf(DB.products).filter(isRec);
  // Stable sort: equal distances keep the stored order.
  const short = products.filter(shIsShort)
    .map((p) => ({ p, min: minStockOf(p) }))
    .sort((a, b) => (a.p.stock - a.min) - (b.p.stock - b.min));
  summary.textContent = short.length
    ? L(`${short.length} منتج ناقص من ${products.length}`, `${short.length} of ${products.length} products low`)
    : L('مفيش نواقص دلوقتي.', 'Nothing is low right now.');
  list.innerHTML = short.length
    ? pagedListHTML('shList', short, (shown) => shown.map(({ p, min }) => shRowHTML(p, min)).join(''))
    : `<div class="empty">المخزون كويس.</div>`;
  applyLang();
}

function shRowHTML(p, min) {
  const left = p.stock <= 0
    ? L('خلص من المخزن', 'Out of stock')
    : `${L('متبقي', 'left')} ${qtyFmt(p.stock)}`;
  const id = esc(p.id);
  // No blanks between the tags: each would be one more node to build and to walk.
  return `<div class="row short" data-prod="${id}"><div class="rmain">`
    + `<div class="rname" data-keep>${esc(p.name)}</div>`
    + `<div class="rsub">${esc(`${left} · ${L('الحد', 'min')} ${qtyFmt(min)}`)}</div></div>`
    + `<input class="sh-min" type="number" min="0" step="1" inputmode="numeric" aria-label="min" data-minfor="${id}" value="${esc(min)}">`
    + `<button type="button" class="mini-btn" data-shrestock="${id}">تزويد</button></div>`;
}

function shSetMin(input) {
  const p = listOf(DB.products).find((x) => isRec(x) && x.id === input.dataset.minfor);
  if (!p) return;
  const n = shWhole(input.value);
  // Nothing readable puts the product back on the shop-wide level.
  p.minStock = Number.isNaN(n) ? null : Math.max(0, n);
  if (!save()) return;
  toast('اتحفظ');
  // The list is redrawn only once the click that left the field is over (a redraw under
  // a pressed button would swallow its click, "تزويد" of this very row for instance);
  // the minimum field the user moved to gets its focus back.
  const redraw = () => {
    const to = document.activeElement;
    const next = to && to.dataset ? to.dataset.minfor : undefined;
    renderShortages();
    if (next != null) {
      const el = document.querySelector(`#shList [data-minfor="${CSS.escape(next)}"]`);
      if (el) el.focus();
    }
  };
  if (SH_PRESSED) document.addEventListener('pointerup', () => setTimeout(redraw, 0), { once: true });
  else setTimeout(redraw, 0);
}

function shSaveDefault() {
  const n = shWhole(document.getElementById('shDefault').value);
  DB.settings.low = Number.isNaN(n) || n < 0 ? 0 : n;
  if (!save()) return;
  renderShortages();
  toast('اتحفظ');
}

export function printShortages() {
  // On paper the list runs by stock alone, lowest first.
  const rows = listOf(DB.products).filter(shIsShort).sort((a, b) => a.stock - b.stock)
    .map((p) => [p.name, qtyFmt(p.stock), qtyFmt(minStockOf(p))]);
  rpPrint(`<div class="rp a4">${rpHead(L('النواقص', 'Shortages'), '')}<hr>
    ${rpTableHTML([{ label: L('المنتج', 'Product') }, { label: L('المتبقي', 'Left'), num: true },
      { label: L('الحد', 'Min'), num: true }], rows, '—')}
    ${rpFootHTML('VEQ')}</div>`, 'VEQ-shortages');
}

afterBoot(() => {
  document.addEventListener('pointerdown', () => { SH_PRESSED = true; }, true);
  document.addEventListener('pointerup', () => { SH_PRESSED = false; }, true);
  document.addEventListener('pointercancel', () => { SH_PRESSED = false; }, true);
  const pdf = document.getElementById('shPdf');
  if (pdf) pdf.addEventListener('click', printShortages);
  const saveBtn = document.getElementById('shSaveDefault');
  if (saveBtn) saveBtn.addEventListener('click', shSaveDefault);
  const list = document.getElementById('shList');
  if (list) {
    list.addEventListener('change', (e) => {
      if (e.target.dataset.minfor != null) shSetMin(e.target);
    });
    list.addEventListener('click', (e) => {
      const b = actionAt(e, 'shrestock');
      if (b) productForm(b.dataset.shrestock);
    });
  }
});

defineView('shortages', { render: renderShortages });
