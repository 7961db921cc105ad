// ---------------------------------------------------------------------------
// Invoices list (period chips, search by number or date) and the daily retail
// invoice: one document summing a day's sales to walk-in buyers, by product.
// ---------------------------------------------------------------------------

import { L, applyLang } from '../i18n/lang.js';
import {
  LIST_PAGE_ROWS, actionAt, dateStr, dayFieldHTML, dayFieldValue, dayKey, esc, listOf, norm,
  num, qtyFmt, round2, round3, shopCur, showMoreHTML, startOfToday, toNum, userHTML,
  westernDigits,
} from '../core/helpers.js';
import { figSalesBetween, isLiveSale, isRec } from '../core/figures.js';
import { DB } from '../core/record.js';
import { UI, afterBoot, defineView, openModal } from '../core/shell.js';
import {
  rpFootHTML, rpHtmlCell, rpPrint, rpTableHTML, rpTotHTML, rpTranslateHTML,
} from '../core/print.js';
import { rcptTotHTML, shareSaleText } from './receipt.js';
import { custNameMap, onSaleRowClick, saleRowHTML } from './salerows.js';

// Sales of the current period that match the search, in stored order (newest first).
// A search that reads as an invoice number puts the invoice with exactly that number
// first, whatever its date: the printed form ("VEQ-2", any case, dash or not) lists it
// alone; digits alone also list, after it, the period's sales whose number or date text
// holds them. Any other text looks at the number and the date text, never the prefix.
function invFiltered() {
  let start = -Infinity;
  if (UI.invRange === 'today') start = startOfToday();
  else if (UI.invRange === '7') start = Date.now() - 7 * 86400000;
  // Digits from any keyboard: a number typed on the Arabic one names the same invoice.
  const typed = westernDigits(UI.invQ);
  const wanted = invSearchNo(typed);
  const exact = wanted ? listOf(DB.sales).filter((s) => isRec(s) && String(s.no) === wanted.no) : [];
  if (wanted && wanted.alone) return exact;
  const q = norm(typed);
  const period = start > -Infinity ? figSalesBetween(start, Infinity) : listOf(DB.sales);
  const rest = period.filter((s) => isRec(s) && toNum(s.ts) >= start && !exact.includes(s)
    && (!q || norm(String(s.no)).includes(q) || norm(dateStr(s.ts)).includes(q)));
  return exact.length ? exact.concat(rest) : rest;
}

// The invoice number a search text names: { no, alone } for the printed form (the shop's
// prefix, an optional dash or blank, the digits: that invoice alone) or for digits alone
// (alone false); null for any other text. Leading zeros name the same number.
function invSearchNo(text) {
  const t = String(text == null ? '' : text).trim();
  const digits = /^\d+$/.test(t) ? t : null;
  const prefix = String((DB.shop && DB.shop.prefix) || 'VEQ').trim();
  let printed = null;
  if (!digits && t.length > prefix.length && t.slice(0, prefix.length).toLowerCase() === prefix.toLowerCase()) {
    const m = /^[-\s]?(\d+)$/.exec(t.slice(prefix.length));
    if (m) printed = m[1];
  }
  const raw = digits || printed;
  if (!raw) return null;
  return { no: String(Number(raw)), alone: printed != null };
}

// Rows drawn at a time. A shop's "all" runs to thousands of invoices: drawing every row
// would hold the page for seconds and slow every later language pass, so the list
// grows by this much on demand. Back to one page whenever the search or period changes.
const INV_PAGE_ROWS = LIST_PAGE_ROWS;
let invShowRows = INV_PAGE_ROWS;

function renderInvoices() {
  const list = document.getElementById('invList');
  if (!list) return;
  const rows = invFiltered();
  let sum = 0;
  for (const s of rows) if (s.voided !== true) sum += toNum(s.total);
  document.getElementById('invSummary').textContent =
    L(rows.length + ' فاتورة · ' + num(sum), rows.length + ' invoices · ' + num(sum));
  const q = document.getElementById('qInv');
  if (q && q.value !== UI.invQ) q.value = UI.invQ;
  document.getElementById('btnDaily').textContent = dailyTitle();
  for (const chip of document.querySelectorAll('#invFilter [data-invrange]')) {
    chip.classList.toggle('on', chip.dataset.invrange === UI.invRange);
  }
  const names = custNameMap();
  const shown = rows.slice(0, invShowRows);
  const more = rows.length - shown.length;
  list.innerHTML = rows.length
    ? shown.map((s) => saleRowHTML(s, true, names)).join('')
      + (more > 0 ? showMoreHTML('invMore', 'inv-more', more, INV_PAGE_ROWS) : '')
    : `<div class="empty">مفيش فواتير في الفترة دي.</div>`;
}

// Re-drawn from a search or a chip: the router's language pass does not follow these.
function invRedraw() {
  renderInvoices();
  applyLang();
}

function dailyTitle() {
  return L('فاتورة مبيعات اليوم (قطاعي)', "Today's retail sales invoice");
}

// Day v is "yyyy-mm-dd". The day runs from its local midnight to the next calendar
// day's, so a day with a daylight-saving change is 23 or 25 hours long.
export function dailyRetail(v) {
  const y = Number(String(v).slice(0, 4));
  const m = Number(String(v).slice(5, 7));
  const d = Number(String(v).slice(8, 10));
  const from = new Date(y, m - 1, d).getTime();
  const to = new Date(y, m - 1, d + 1).getTime();
  const groups = new Map();
  let count = 0;
  let skipped = 0;
  let sub = 0;
  let disc = 0;
  let tax = 0;
  let total = 0;
  // The day's run of the sales (a day that reads as no date compares with nothing).
  const run = Number.isFinite(from) && Number.isFinite(to) ? figSalesBetween(from, to) : listOf(DB.sales);
  for (const s of run) {
    if (!isLiveSale(s)) continue;
    const ts = toNum(s.ts);
    if (ts < from || ts >= to) continue;
    const named = (s.customerId != null && s.customerId !== '')
      || String(s.customerName == null ? '' : s.customerName).trim() !== '';
    if (named) { skipped++; continue; }
    count++;
    sub += toNum(s.sub);
    disc += toNum(s.disc);
    tax += toNum(s.tax);
    total += toNum(s.total);
    for (const it of listOf(s.items).filter(isRec)) {
      const key = it.pid != null && it.pid !== '' ? 'p:' + it.pid : 'n:' + it.name;
      let g = groups.get(key);
      if (!g) { g = { name: it.name, qty: 0, total: 0 }; groups.set(key, g); }
      g.qty += toNum(it.qty);
      g.total += toNum(it.price) * toNum(it.qty);
    }
  }
  const rows = [...groups.values()].map((g) => ({ name: g.name, qty: round3(g.qty), total: round2(g.total) }));
  rows.sort((a, b) => b.total - a.total);
  return {
    label: d + '/' + m + '/' + y,
    rows, count, skipped,
    sub: round2(sub), disc: round2(disc), tax: round2(tax), total: round2(total),
  };
}

function dailyDocLabel() { return L('فاتورة مبيعات يومية (قطاعي)', 'Daily retail sales invoice'); }
function dailyEmptyText() { return L('مفيش مبيعات قطاعي في اليوم ده', 'No retail sales on this day'); }
function dailyGrandLabel() { return L('إجمالي اليوم', 'Day total'); }
function dailySkippedText(n) {
  return L('مش داخل هنا: ' + n + ' فاتورة باسم عميل', 'Not included: ' + n + (n === 1 ? ' invoice' : ' invoices') + ' with a customer name');
}

export function dailyHTML(r, print) {
  const shopName = (DB.shop && DB.shop.name) || '';
  const c = ' ' + shopCur();
  const head = dailyDocLabel() + ' · ' + r.label;
  const cols = [{ label: L('الصنف', 'Item') }, { label: L('كمية', 'Qty'), num: true }, { label: L('إجمالي', 'Total'), num: true }];
  const cells = r.rows.map((x) => [x.name, qtyFmt(x.qty), num(x.total)]);
  const tots = [
    [L('عدد الفواتير', 'Invoices'), String(r.count)],
    [L('الإجمالي', 'Subtotal'), num(r.sub) + c],
  ];
  if (r.disc !== 0) tots.push([L('خصم', 'Discount'), '- ' + num(r.disc)]);
  if (r.tax !== 0) tots.push([L('ضريبة', 'Tax'), num(r.tax)]);
  const grand = [dailyGrandLabel(), num(r.total) + c];
  const skipped = r.skipped > 0 ? dailySkippedText(r.skipped) : '';
  if (print) {
    return `<div class="rp">
  ${shopName ? `<h1 data-keep>${esc(shopName)}</h1>` : ''}
  <div class="rp-sub">${esc(head)}</div>
  <hr>${rpTableHTML(cols, cells.map(([n, q, t]) => [rpHtmlCell(userHTML(n)), q, t]), dailyEmptyText())}<hr>
  ${tots.map(([a, b]) => rpTotHTML(a, b)).join('')}
  ${rpTotHTML(grand[0], grand[1], true)}
  ${skipped ? rpFootHTML(skipped) : ''}
</div>`;
  }
  const body = cells.length
    ? cells.map(([n, q, t]) => `<tr><td data-keep>${esc(n)}</td><td class="num">${esc(q)}</td><td class="num">${esc(t)}</td></tr>`).join('')
    : `<tr><td colspan="3" class="rcpt-none">${esc(dailyEmptyText())}</td></tr>`;
  return `<div class="rcpt daily">
  <div class="rcpt-head">
    ${shopName ? `<div class="rcpt-shop" data-keep>${esc(shopName)}</div>` : ''}
    <div class="rcpt-line">${esc(head)}</div>
  </div>
  <table class="rcpt-tbl"><thead><tr>${cols.map((x) => `<th${x.num ? ' class="num"' : ''}>${esc(x.label)}</th>`).join('')}</tr></thead>
    <tbody>${body}</tbody></table>
  <div class="rcpt-tots">
    ${tots.map(([a, b]) => rcptTotHTML(a, b)).join('')}
    ${rcptTotHTML(grand[0], grand[1], 'grand')}
  </div>
  ${skipped ? `<div class="rcpt-note">${esc(skipped)}</div>` : ''}
</div>`;
}

// Plain text for sharing; its words stay Arabic in every language.
export function dailyText(r) {
  const lines = [(DB.shop && DB.shop.name) || '', 'فاتورة مبيعات يومية (قطاعي) ' + r.label];
  if (r.rows.length) for (const x of r.rows) lines.push(x.name + ' × ' + qtyFmt(x.qty) + ' = ' + num(x.total));
  else lines.push('');
  lines.push('عدد الفواتير: ' + r.count, 'إجمالي اليوم: ' + num(r.total) + ' ' + shopCur());
  return lines.join('\n');
}

export function dailyInvoice(v) {
  const day = v || dayKey(Date.now());
  const r = dailyRetail(day);
  openModal(dailyTitle(), `<div class="form daily-date"><label>${esc(L('التاريخ', 'Date'))}
    ${dayFieldHTML('dyDate', day)}</label></div>
  ${dailyHTML(r, false)}
  <div class="row-btns rcpt-btns">
    <button type="button" class="btn primary" id="dyPrint"><svg class="ic"><use href="#i-print"/></svg><span>${esc(L('طباعة / PDF', 'Print / PDF'))}</span></button>
    <button type="button" class="btn" id="dyShare"><svg class="ic"><use href="#i-share"/></svg><span>${esc(L('مشاركة', 'Share'))}</span></button>
  </div>`);
  document.getElementById('dyDate').addEventListener('change', (e) => {
    const key = dayFieldValue(e.target);
    if (key) dailyInvoice(key);
  });
  // The print follows the screen form word for word, product names included.
  document.getElementById('dyPrint').addEventListener('click', () => {
    rpPrint(rpTranslateHTML(dailyHTML(r, true)), 'VEQ-daily-' + day);
  });
  document.getElementById('dyShare').addEventListener('click', () => shareSaleText(dailyText(r)));
}

afterBoot(() => {
  const q = document.getElementById('qInv');
  if (!q) return;
  q.addEventListener('input', () => { UI.invQ = q.value; invShowRows = INV_PAGE_ROWS; invRedraw(); });
  document.getElementById('invFilter').addEventListener('click', (e) => {
    const chip = actionAt(e, 'invrange');
    if (!chip) return;
    UI.invRange = chip.dataset.invrange;
    invShowRows = INV_PAGE_ROWS;
    invRedraw();
  });
  document.getElementById('btnDaily').addEventListener('click', () => dailyInvoice(''));
  const list = document.getElementById('invList');
  list.addEventListener('click', (e) => {
    if (e.target.closest('#invMore')) {
      invShowRows += INV_PAGE_ROWS;
      invRedraw();
      return;
    }
    onSaleRowClick(e);
  });
});

defineView('invoices', { render: renderInvoices });
