// ---------------------------------------------------------------------------
// Profit drill-down: years, then the months of a year, then the days of a month.
// Every line is net of the expenses and returns of its own period, so the years
// add up to the home view's total profit. The level follows from PROFIT: no year
// lists the years, a year without a month lists its months, both list the days.
// ---------------------------------------------------------------------------

import { L, LANG, applyLang } from '../i18n/lang.js';
import { actionAt, dayKeyDateStr, esc, num, round2, shopCur } from '../core/helpers.js';
import { dayFigures } from '../core/figures.js';
import { afterBoot, defineView, go, toast } from '../core/shell.js';
import { rpFootHTML, rpHead, rpPrint, rpTableHTML, rpTotHTML } from '../core/print.js';

// year and month are reset by the shell whenever the view is opened from home;
// rows and title are what the print button prints.
export const PROFIT = { year: null, month: null, rows: [], title: '' };

const MONTHS_AR = ['يناير', 'فبراير', 'مارس', 'أبريل', 'مايو', 'يونيو', 'يوليو', 'أغسطس',
  'سبتمبر', 'أكتوبر', 'نوفمبر', 'ديسمبر'];
const MONTHS_EN = ['January', 'February', 'March', 'April', 'May', 'June', 'July', 'August',
  'September', 'October', 'November', 'December'];

export function monthName(m) {
  const n = Number(m);
  if (!Number.isInteger(n) || n < 1 || n > 12) return m;
  return (LANG === 'en' ? MONTHS_EN : MONTHS_AR)[n - 1];
}

// The bucket of a day key at the given level; null when the day lies outside the chosen
// year (or month).
function profitKey(day, level, y, m) {
  const parts = /^(-?\d+)-(\d\d)-\d\d$/.exec(day);
  if (!parts) return null;
  if (level === 'y') return String(Number(parts[1]));
  if (Number(parts[1]) !== y) return null;
  if (level === 'm') return String(Number(parts[2]));
  if (Number(parts[2]) !== m) return null;
  return day;
}

// The days' figures (core/figures.js) summed into the periods of the level. A period with
// only an expense or a return still gets its bucket, with no invoices.
function profitBuckets(level, y, m) {
  const map = new Map();
  for (const [day, d] of dayFigures()) {
    const key = profitKey(day, level, y, m);
    if (key === null) continue;
    let b = map.get(key);
    if (!b) { b = { profit: 0, sales: 0, count: 0, exp: 0, ret: 0, refund: 0 }; map.set(key, b); }
    b.profit += d.profit;
    b.sales += d.sales;
    b.count += d.count;
    b.exp += d.exp;
    b.ret += d.ret;
    b.refund += d.refund;
  }
  for (const b of map.values()) {
    b.exp = round2(b.exp);
    b.ret = round2(b.ret);
    b.refund = round2(b.refund);
    b.profit = round2(b.profit - b.exp - b.ret);
  }
  return map;
}

function profitLevel() {
  if (PROFIT.year == null) return 'y';
  return PROFIT.month == null ? 'm' : 'd';
}

// Rows of the current level, in display order, with labels; and the level's title.
function profitRows() {
  const level = profitLevel();
  const y = PROFIT.year;
  const m = PROFIT.month;
  const buckets = profitBuckets(level, y, m);
  const keys = [...buckets.keys()];
  if (level === 'm') keys.sort((a, b) => Number(b) - Number(a));
  else keys.sort((a, b) => (a < b ? 1 : a > b ? -1 : 0));
  const rows = keys.map((key) => {
    const b = buckets.get(key);
    let label = key;
    let act = '';
    if (level === 'y') act = 'y';
    else if (level === 'm') { label = monthName(Number(key)) + ' ' + y; act = 'm'; }
    else label = dayKeyDateStr(key);
    return { ...b, profit: round2(b.profit), sales: round2(b.sales), key, label, act };
  });
  const title = level === 'y' ? L('الأرباح', 'Profit')
    : level === 'm' ? String(y) : monthName(m) + ' ' + y;
  return { rows, title };
}

function profitTotals(rows) {
  const t = { profit: 0, sales: 0, exp: 0, ret: 0, refund: 0 };
  for (const r of rows) { t.profit += r.profit; t.sales += r.sales; t.exp += r.exp; t.ret += r.ret; t.refund += r.refund; }
  for (const k of Object.keys(t)) t[k] = round2(t[k]);
  return t;
}

function profitRowHTML(r) {
  // The figure counts invoices, so it is named as invoices, not as items.
  let sub = L(r.count + ' فاتورة', r.count + (r.count === 1 ? ' invoice' : ' invoices')) +
    ' · ' + L('مبيعات', 'sales') + ' ' + num(r.sales);
  if (r.exp !== 0) sub += ' · ' + L('مصاريف', 'expenses') + ' ' + num(r.exp);
  if (r.ret !== 0) sub += ' · ' + L('خسارة مرتجعات', 'margin lost on returns') + ' ' + num(r.ret);
  if (r.refund !== 0) sub += ' · ' + L('رجع للعملاء', 'refunded') + ' ' + num(r.refund);
  return `<div class="row${r.act ? ' click' : ''}" data-profit="${esc(r.key)}" data-act2="${esc(r.act)}">
    <div class="rmain"><div class="rname">${esc(r.label)}</div><div class="rsub">${esc(sub)}</div></div>
    <div class="ramt ${r.profit < 0 ? 'pf-neg' : 'pf-pos'}">${num(r.profit)}</div></div>`;
}

export function renderProfits() {
  const list = document.getElementById('profitList');
  if (!list) return;
  const { rows, title } = profitRows();
  PROFIT.rows = rows;
  PROFIT.title = title;
  const t = profitTotals(rows);
  document.getElementById('profitTitle').textContent = title;
  // Each figure is set apart by markup: isolate marks inside the text were not honoured by
  // every web view, which then drew a loss with its minus after the digits.
  const fig = (n) => `<span class="fig">${num(n)}</span>`;
  let summary = esc(L('صافي الأرباح', 'Net profit')) + ' ' + fig(t.profit) + ' ' + esc(shopCur()) +
    ' · ' + esc(L('مبيعات', 'sales')) + ' ' + fig(t.sales);
  if (t.exp !== 0 || t.ret !== 0 || t.refund !== 0) {
    summary += ' · ' + esc(L('مصاريف', 'expenses')) + ' ' + fig(t.exp) +
      ' · ' + esc(L('خسارة مرتجعات', 'margin lost on returns')) + ' ' + fig(t.ret);
    if (t.refund !== 0) summary += ' · ' + esc(L('رجع للعملاء', 'refunded')) + ' ' + fig(t.refund);
  }
  document.getElementById('profitSummary').innerHTML = summary;
  list.innerHTML = rows.length ? rows.map(profitRowHTML).join('')
    : `<div class="empty">${esc(L('مفيش مبيعات لسه.', 'No sales yet.'))}</div>`;
}

function profitStep() {
  renderProfits();
  applyLang();
  window.scrollTo(0, 0);
}

export function printProfit() {
  const rows = PROFIT.rows;
  if (!rows.length) { toast('مفيش بيانات للطباعة'); return; }
  const t = profitTotals(rows);
  const sym = shopCur();
  const cols = [{ label: L('الفترة', 'Period') }, { label: L('فواتير', 'Invoices'), num: true },
    { label: L('مبيعات', 'Sales'), num: true }, { label: L('مصاريف', 'Expenses'), num: true },
    { label: L('خسارة مرتجعات', 'Margin lost on returns'), num: true }, { label: L('صافي الربح', 'Net profit'), num: true }];
  const doc = `<div class="rp a4">${rpHead(L('تقرير الأرباح', 'Profit report'), PROFIT.title)}<hr>
    ${rpTableHTML(cols, rows.map((r) => [r.label, String(r.count), num(r.sales), num(r.exp), num(r.ret), num(r.profit)]), '—')}
    <hr>${rpTotHTML(L('إجمالي المبيعات', 'Total sales'), num(t.sales) + ' ' + sym)}
    ${rpTotHTML(L('إجمالي المصاريف', 'Total expenses'), num(t.exp) + ' ' + sym)}
    ${rpTotHTML(L('خسارة المرتجعات', 'Margin lost on returns'), num(t.ret) + ' ' + sym)}
    ${rpTotHTML(L('فلوس رجعت للعملاء', 'Refunds paid out'), num(t.refund) + ' ' + sym)}
    ${rpTotHTML(L('صافي الربح', 'Net profit'), num(t.profit) + ' ' + sym, true)}
    ${rpFootHTML('VEQ — Vequora')}</div>`;
  rpPrint(doc, 'VEQ-profit');
}

afterBoot(() => {
  document.getElementById('profitList').addEventListener('click', (e) => {
    const row = actionAt(e, 'profit');
    if (!row) return;
    const act = row.dataset.act2;
    if (act === 'y') { PROFIT.year = Number(row.dataset.profit); PROFIT.month = null; }
    else if (act === 'm') PROFIT.month = Number(row.dataset.profit);
    else return;
    profitStep();
  });
  document.getElementById('profitBack').addEventListener('click', () => {
    if (PROFIT.month != null) PROFIT.month = null;
    else if (PROFIT.year != null) PROFIT.year = null;
    else { go('home'); return; }
    profitStep();
  });
  document.getElementById('profitPdf').addEventListener('click', printProfit);
});

// A link to the profits opens them at the top, not at the year or month last looked at.
defineView('profits', { render: renderProfits, reset() { PROFIT.year = null; PROFIT.month = null; } });
