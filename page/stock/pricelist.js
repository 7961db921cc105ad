// ---------------------------------------------------------------------------
// Price list: a read-only overview in three tabs (products with their prices and stock,
// suppliers and customers with what they bought, what they owe and their latest
// invoices) and its printed report of the tab shown.
// ---------------------------------------------------------------------------

import { L, applyLang } from '../i18n/lang.js';
import {
  LIST_PAGE_ROWS, actionAt, dateStr, enCount, esc, figInText, listOf, norm, num, qtyFmt,
  shopCur, showMoreHTML, toNum,
} from '../core/helpers.js';
import {
  capitalTotal, isRec, liveSales, partyMoney, salesTotalAll, stockValueSale, supplyTotalAll,
} from '../core/figures.js';
import { DB } from '../core/record.js';
import { UI, afterBoot, defineView } from '../core/shell.js';
import { rpFootHTML, rpHead, rpPrint, rpTableHTML } from '../core/print.js';
import { customerView } from '../parties/customers.js';
import { supplierView } from '../parties/suppliers.js';

const PL_TABS = [['products', 'المنتجات'], ['suppliers', 'الموردين'], ['customers', 'العملاء']];

// Rows drawn at a time, whichever the tab: a shop's two thousand products took several
// frames to build and translate. The summary counts them all and the printed list holds
// every row. Back to one page when the tab changes.
const PL_PAGE_ROWS = LIST_PAGE_ROWS;
let plShowRows = PL_PAGE_ROWS;

// The list's rows up to the page limit, then the button that shows more; `total` counts
// the rows there are, of which `rows` may hold only the first.
function plPagedHTML(rows, rowFn, total = rows.length) {
  const more = total - Math.min(total, plShowRows);
  return rows.slice(0, plShowRows).map(rowFn).join('')
    + (more > 0 ? showMoreHTML('plMore', 'pl-more', more, PL_PAGE_ROWS) : '');
}

function plCurrentTab() {
  return PL_TABS.some(([k]) => k === UI.plTab) ? UI.plTab : 'products';
}

// Products by their norm names, compared as the browser's locale compares text; each
// name is normalised once, and equal names keep the stored order. With `n`, only the first
// n come back: comparing by the locale's rules is the dearest part of drawing a page of
// two thousand products, and picking the first 200 takes a third of the comparisons of
// ordering them all. The whole order, once made, is kept while the products stay the
// same ones under the same names in the same stored order: a sale changes stock and a
// price edit prices, neither the order.
export let plOrder = null; // { src: products as stored, names: their names then, sorted }
// Tests drop the order kept to see it made again (window.veq).
export function setPlOrder(order) { plOrder = order; }
export function plProducts(n) {
  const kept = plKeptOrder();
  if (kept) return n != null && n < kept.length ? kept.slice(0, n) : kept.slice();
  const coll = new Intl.Collator();
  const src = listOf(DB.products).filter(isRec);
  const keyed = src.map((p, i) => ({ p, k: norm(p.name), i }));
  const cmp = (a, b) => coll.compare(a.k, b.k) || a.i - b.i;
  if (n != null && n < keyed.length) return plFirstSorted(keyed, n, cmp).map((x) => x.p);
  const sorted = keyed.sort(cmp).map((x) => x.p);
  plOrder = { src, names: src.map((p) => p.name), sorted };
  return sorted.slice();
}

function plKeptOrder() {
  if (!plOrder) return null;
  const { src, names } = plOrder;
  let j = 0;
  for (const p of listOf(DB.products)) {
    if (!isRec(p)) continue;
    if (src[j] !== p || names[j] !== p.name) return null;
    j++;
  }
  return j === src.length ? plOrder.sorted : null;
}

// The n smallest of a list under a total order, in order: the list is split around
// pivots until the first n stand at its front (a selection), then only they are sorted.
function plFirstSorted(list, n, cmp) {
  const a = list.slice();
  const k = n - 1;
  let lo = 0;
  let hi = a.length - 1;
  while (lo < hi) {
    const pivot = a[(lo + hi) >> 1];
    let i = lo;
    let j = hi;
    while (i <= j) {
      while (cmp(a[i], pivot) < 0) i++;
      while (cmp(a[j], pivot) > 0) j--;
      if (i <= j) {
        const t = a[i]; a[i] = a[j]; a[j] = t;
        i++;
        j--;
      }
    }
    if (k <= j) hi = j;
    else if (k >= i) lo = i;
    else break;
  }
  return a.slice(0, n).sort(cmp);
}

// Every supplier with its purchases, balance and records newest first; one pass over
// the supplies. Ordered by purchases, highest first (stable for ties).
function plSupplierRows() {
  const recs = new Map();
  for (const s of listOf(DB.supplies)) {
    if (!isRec(s)) continue;
    if (!recs.has(s.supplierId)) recs.set(s.supplierId, []);
    recs.get(s.supplierId).push(s);
  }
  return listOf(DB.suppliers).filter(isRec).map((x) => {
    const f = partyMoney('supplier', x.id);
    return {
      id: x.id, name: x.name, bought: f.total, due: f.balance,
      recs: (recs.get(x.id) || []).slice().sort((a, b) => toNum(b.ts) - toNum(a.ts)),
    };
  }).sort((a, b) => b.bought - a.bought);
}

// Every customer with its live sales, newest first; one pass over the sales.
function plCustomerRows() {
  const recs = new Map();
  for (const s of liveSales()) {
    if (s.customerId == null) continue;
    if (!recs.has(s.customerId)) recs.set(s.customerId, []);
    recs.get(s.customerId).push(s);
  }
  return listOf(DB.customers).filter(isRec).map((x) => {
    const f = partyMoney('customer', x.id);
    return {
      id: x.id, name: x.name, bought: f.total, due: f.balance,
      recs: (recs.get(x.id) || []).slice().sort((a, b) => toNum(b.ts) - toNum(a.ts)),
    };
  }).sort((a, b) => b.bought - a.bought);
}

export function renderPriceList() {
  const tabs = document.getElementById('plTabs');
  const summary = document.getElementById('plSummary');
  const list = document.getElementById('plList');
  if (!tabs || !summary || !list) return;
  if (!UI.plTab) UI.plTab = 'products';
  const tab = plCurrentTab();
  tabs.innerHTML = PL_TABS.map(([k, label]) =>
    `<button type="button" class="chip${k === tab ? ' on' : ''}" data-pltab="${k}">${label}</button>`).join('');
  if (tab === 'suppliers') plDrawSuppliers(summary, list);
  else if (tab === 'customers') plDrawCustomers(summary, list);
  else plDrawProducts(summary, list);
  applyLang();
}

function plDrawProducts(summary, list) {
  const n = listOf(DB.products).filter(isRec).length;
  summary.textContent = L(
    `${n} منتج · قيمة بيع ${num(stockValueSale())} · قيمة شراء ${num(capitalTotal())}`,
    `${enCount(n, 'product', 'products')} · sale value ${num(stockValueSale())} · cost value ${num(capitalTotal())}`);
  list.innerHTML = n ? plPagedHTML(plProducts(plShowRows), plProductRowHTML, n) : `<div class="muted">مفيش منتجات.</div>`;
}

function plProductRowHTML(p) {
  const c = shopCur();
  let sub = `${L('بيع', 'Sale')} ${num(p.price)} ${c} · ${L('شراء', 'Cost')} ${p.cost == null ? '—' : num(p.cost)} ${c}`;
  if (typeof p.stock === 'number' && Number.isFinite(p.stock)) sub += ` · ${L('مخزون', 'stock')} ${qtyFmt(p.stock)}`;
  return `<div class="row"><div class="rmain"><div class="rname" data-keep>${esc(p.name)}</div>
    <div class="rsub">${esc(sub)}</div></div><div class="ramt">${num(p.price)}</div></div>`;
}

// "date · total" of the latest records, for the screen (six) and for paper (eight).
function plRecentText(recs, n, sep) {
  return recs.slice(0, n).map((r) => `${dateStr(r.ts)}${sep}${num(r.total)}`);
}

function plPartyRowHTML(r, attr, firstSub) {
  const invoices = r.recs.length
    ? `${L('فواتير: ', 'Invoices: ')}${plRecentText(r.recs, 6, ' · ').join('  |  ')}`
    : L('مفيش فواتير.', 'No invoices.');
  return `<div class="row click" ${attr}="${esc(r.id)}"><div class="rmain">
    <div class="rname" data-keep>${esc(r.name)}</div>
    <div class="rsub">${esc(firstSub)}</div><div class="rsub pl-recent">${esc(invoices)}</div></div>
    <div class="ramt pl-bal${r.due > 0 ? ' owed' : ''}">${num(r.due)}</div></div>`;
}

function plDrawSuppliers(summary, list) {
  const rows = plSupplierRows();
  // Counts every record, also those of suppliers deleted since.
  summary.textContent = L(`${rows.length} مورد · مشتريات ${num(supplyTotalAll())}`,
    `${enCount(rows.length, 'supplier', 'suppliers')} · purchases ${num(supplyTotalAll())}`);
  list.innerHTML = rows.length
    ? plPagedHTML(rows, (r) => plPartyRowHTML(r, 'data-sup',
      L(`اشتريت منه ${num(r.bought)} · عليك ${figInText(num(r.due))}`, `Bought ${num(r.bought)} · due ${figInText(num(r.due))}`)))
    : `<div class="muted">مفيش موردين.</div>`;
}

function plDrawCustomers(summary, list) {
  const rows = plCustomerRows();
  summary.textContent = L(`${rows.length} عميل · مبيعات ${num(salesTotalAll())}`,
    `${enCount(rows.length, 'customer', 'customers')} · sales ${num(salesTotalAll())}`);
  list.innerHTML = rows.length
    ? plPagedHTML(rows, (r) => plPartyRowHTML(r, 'data-cust',
      L(`اشترى بـ ${num(r.bought)} · عليه ${figInText(num(r.due))}`, `Spent ${num(r.bought)} · due ${figInText(num(r.due))}`)))
    : `<div class="muted">مفيش عملاء.</div>`;
}

export function printPriceList() {
  const tab = plCurrentTab();
  const recent = (recs) => (recs.length ? plRecentText(recs, 8, ' ').join(' · ') : '—');
  let title;
  let cols;
  let rows;
  if (tab === 'suppliers') {
    title = L('الموردين', 'Suppliers');
    cols = [{ label: L('المورد', 'Supplier') }, { label: L('مشتريات', 'Bought'), num: true },
      { label: L('مستحق', 'Due'), num: true }, { label: L('آخر الفواتير', 'Recent invoices') }];
    rows = plSupplierRows().map((r) => [r.name, num(r.bought), num(r.due), recent(r.recs)]);
  } else if (tab === 'customers') {
    title = L('العملاء', 'Customers');
    cols = [{ label: L('العميل', 'Customer') }, { label: L('مشتريات', 'Spent'), num: true },
      { label: L('عليه', 'Due'), num: true }, { label: L('آخر الفواتير', 'Recent invoices') }];
    rows = plCustomerRows().map((r) => [r.name, num(r.bought), num(r.due), recent(r.recs)]);
  } else {
    title = L('قائمة الأسعار', 'Price list');
    cols = [{ label: L('المنتج', 'Product') }, { label: L('سعر البيع', 'Sale'), num: true },
      { label: L('سعر الشراء', 'Cost'), num: true }, { label: L('المخزون', 'Stock'), num: true }];
    rows = plProducts().map((p) => [p.name, num(p.price), p.cost == null ? '—' : num(p.cost),
      typeof p.stock === 'number' && Number.isFinite(p.stock) ? qtyFmt(p.stock) : '—']);
  }
  const shopName = DB.shop && DB.shop.name ? String(DB.shop.name) : '';
  rpPrint(`<div class="rp a4">${rpHead(title, '')}<hr>${rpTableHTML(cols, rows, '—')}
    ${rpFootHTML('VEQ · ' + shopName)}</div>`, 'VEQ-price-list');
}

afterBoot(() => {
  const tabs = document.getElementById('plTabs');
  if (tabs) {
    tabs.addEventListener('click', (e) => {
      const chip = actionAt(e, 'pltab');
      if (!chip) return;
      if (UI.plTab !== chip.dataset.pltab) plShowRows = PL_PAGE_ROWS;
      UI.plTab = chip.dataset.pltab;
      renderPriceList();
    });
  }
  const list = document.getElementById('plList');
  if (list) {
    list.addEventListener('click', (e) => {
      if (e.target.closest('#plMore')) {
        plShowRows += PL_PAGE_ROWS;
        renderPriceList();
        return;
      }
      const sup = actionAt(e, 'sup');
      if (sup) { supplierView(sup.dataset.sup); return; }
      const cust = actionAt(e, 'cust');
      if (cust) customerView(cust.dataset.cust);
    });
  }
  const pdf = document.getElementById('plPdf');
  if (pdf) pdf.addEventListener('click', printPriceList);
});

defineView('pricelist', { render: renderPriceList });
