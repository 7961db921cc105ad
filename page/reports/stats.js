// ---------------------------------------------------------------------------
// Period statistics: one day, calendar month or calendar year, compared with the
// period just before it. Periods are local calendar dates stepped by calendar
// (day + 1, month + 1, year + 1), never by a fixed number of milliseconds, so the
// day the clock changes for daylight saving is still one whole day.
// The sums come from the figures kept per day (dayFigures), the best sellers from those
// kept per month.
// ---------------------------------------------------------------------------

import { L, LANG, applyLang, trCore } from '../i18n/lang.js';
import { PAY_METHODS, payZeros } from '../core/payments.js';
import {
  actionAt, dateStr, dayFieldHTML, dayFieldValue, dayKey, dayKeyDateStr, daysInMonth, esc,
  figMoneyHTML, listOf, num, pad2, payName, pctHTML, pctText, qtyFmt, readDayText, round2,
  round3, setHTML, shopCur, toNum,
} from '../core/helpers.js';
import {
  dayFigures, figMonthKey, figSalesBetween, figs, isRec, minStockOf, sumOf, supBalance,
} from '../core/figures.js';
import { DB } from '../core/record.js';
import { UI, afterBoot, defineView } from '../core/shell.js';
import { rpFootHTML, rpHead, rpPrint, rpTableHTML, rpTotHTML } from '../core/print.js';
import { unitLabel } from '../core/units.js';
import { productForm } from '../stock/products.js';
import { monthName } from './profit.js';

const STATS_PAY_ORDER = PAY_METHODS.map((m) => m.key);
const STATS_YEAR_MIN = 2000;
const STATS_YEAR_MAX = 2100;

// Local midnight of a calendar date; the month and day may run over and carry.
// setFullYear keeps a year below 100 as it is, where new Date(y, …) would add 1900.
function statsMidnight(y, m0, d) {
  const dt = new Date(2000, 0, 1);
  dt.setFullYear(y, m0, d);
  dt.setHours(0, 0, 0, 0);
  return dt;
}

function statsDayWindow(y, m0, d) {
  const from = statsMidnight(y, m0, d);
  const to = statsMidnight(from.getFullYear(), from.getMonth(), from.getDate() + 1);
  return { kind: 'today', from: from.getTime(), to: to.getTime(), label: dateStr(from.getTime()) };
}
function statsMonthWindow(y, m0) {
  const from = statsMidnight(y, m0, 1);
  const to = statsMidnight(from.getFullYear(), from.getMonth() + 1, 1);
  return {
    kind: 'month', from: from.getTime(), to: to.getTime(),
    label: monthName(from.getMonth() + 1) + ' ' + from.getFullYear(),
  };
}
export function statsYearWindow(y) {
  const from = statsMidnight(y, 0, 1);
  const to = statsMidnight(y + 1, 0, 1);
  return { kind: 'year', from: from.getTime(), to: to.getTime(), label: String(y) };
}

// Month and day that read as 0 or nothing count as 1.
function statsPart(text, a, b) {
  const n = parseInt(String(text).slice(a, b), 10);
  return Number.isFinite(n) && n > 0 ? n : 1;
}

export function repWindow() {
  const now = new Date();
  let w = null;
  if (UI.repRange === 'month') {
    const key = UI.repMonth || now.getFullYear() + '-' + pad2(now.getMonth() + 1);
    w = statsMonthWindow(parseInt(key.slice(0, 4), 10), statsPart(key, 5, 7) - 1);
  } else if (UI.repRange === 'year') {
    w = statsYearWindow(Number(UI.repYear) || now.getFullYear());
  } else {
    const key = UI.repDate || dayKey(now.getTime());
    w = statsDayWindow(parseInt(key.slice(0, 4), 10), statsPart(key, 5, 7) - 1, statsPart(key, 8, 10));
  }
  // A choice that names no date at all shows today rather than an empty, nameless period.
  if (!Number.isFinite(w.from) || !Number.isFinite(w.to)) {
    w = statsDayWindow(now.getFullYear(), now.getMonth(), now.getDate());
  }
  return w;
}

export function prevWindow(w) {
  const d = new Date(w.from);
  if (w.kind === 'month') return statsMonthWindow(d.getFullYear(), d.getMonth() - 1);
  if (w.kind === 'year') return statsYearWindow(d.getFullYear() - 1);
  return statsDayWindow(d.getFullYear(), d.getMonth(), d.getDate() - 1);
}

function statsInWindow(w, ts) {
  const t = Number(ts);
  return t >= w.from && t < w.to;
}
function statsEmptySums(w) {
  return { from: w.from, to: w.to, label: w.label, total: 0, gross: 0, exp: 0, ret: 0, refund: 0, net: 0, profit: 0, count: 0 };
}
// A period's sums, day by day from the kept day figures (dayFigures); with pay, its money by
// payment method, and with days, each day's sales (the days that had any). The days are
// stepped as calendar dates, with no clock time in between, so the day the clock changes
// is neither skipped nor counted twice.
function statsAddDays(x, pay, days) {
  const byDay = dayFigures();
  const a = new Date(x.from);
  const b = new Date(x.to);
  const ey = b.getFullYear();
  const em = b.getMonth();
  const ed = b.getDate();
  let y = a.getFullYear();
  let m = a.getMonth();
  let d = a.getDate();
  let last = daysInMonth(y, m);
  while (y < ey || (y === ey && (m < em || (m === em && d < ed)))) {
    const key = y + '-' + pad2(m + 1) + '-' + pad2(d);
    const e = byDay.get(key);
    if (e) {
      x.total += e.sales;
      x.gross += e.profit;
      x.count += e.count;
      x.exp += e.exp;
      x.ret += e.ret;
      x.refund += e.refund;
      if (pay) for (const k of STATS_PAY_ORDER) pay[k] += e[k];
      if (days && Math.round(e.count) > 0) days.set(key, e.sales);
    }
    if (++d > last) {
      d = 1;
      if (++m > 11) {
        m = 0;
        y++;
      }
      last = daysInMonth(y, m);
    }
  }
}
function statsSettle(x) {
  x.total = round2(x.total);
  x.gross = round2(x.gross);
  x.exp = round2(x.exp);
  x.ret = round2(x.ret);
  x.refund = round2(x.refund);
  x.net = round2(x.gross - x.exp - x.ret);
  x.profit = x.net;
  x.count = Math.round(x.count);
  return x;
}

export function growthPct(nowV, prevV) {
  if (prevV == null || !Number.isFinite(Number(prevV)) || Math.abs(prevV) < 0.005) return null;
  const g = (toNum(nowV) - prevV) / Math.abs(prevV) * 100;
  const r = Math.round(g * 10) / 10;
  return r === 0 ? 0 : r;
}

// Best sellers of a period by product id, or by name for lines without one; the list keeps
// the order in which the walk over the sales meets them, which breaks ties in the ranking.
// A month's list is a walk over its own sales, kept with the figures until a sale of that
// month comes or goes (figAddSale); a year's is its months' lists run together, newest
// month first, which is the walk over the year's sales when the sales are newest first.
// The period's list is kept until the sales change (the figures' version) or another
// period is asked for.
let STATS_TOPS = null;
export function statsTopsOf(w) {
  const F = figs();
  const kept = STATS_TOPS;
  if (kept && kept.fig === F && kept.version === F.version && kept.from === w.from && kept.to === w.to) return kept.list;
  let list;
  if (!F.salesNewestFirst || w.kind === 'today') list = statsWalkTops(w);
  else if (w.kind === 'month') list = statsMonthTops(F, w);
  else list = statsYearTops(F, new Date(w.from).getFullYear());
  STATS_TOPS = { fig: F, version: F.version, from: w.from, to: w.to, list };
  return list;
}
function statsMonthTops(F, w) {
  const key = figMonthKey(w.from);
  let list = F.tops.get(key);
  if (!list) {
    list = statsWalkTops(w);
    F.tops.set(key, list);
  }
  return list;
}
// A year's list, built up from January: the months up to each one run together are kept
// too ("yyyy-mm+", with the two lists they were made of), so that a sale in the newest
// month costs a walk over that month and one merge, not eleven.
function statsYearTops(F, y) {
  let upTo = null;
  for (let m0 = 0; m0 < 12; m0++) {
    const w = statsMonthWindow(y, m0);
    const month = statsMonthTops(F, w);
    const key = figMonthKey(w.from) + '+';
    const kept = F.tops.get(key);
    if (kept && kept.month === month && kept.before === upTo) upTo = kept;
    else {
      upTo = { month, before: upTo, list: upTo ? statsMergeTops(month, upTo.list) : month };
      F.tops.set(key, upTo);
    }
  }
  return upTo.list;
}
// Entries are { key, name, qty, rev, profit }; key tells a product id ("p…") from a name
// ("n…") so that the two never meet.
export function statsWalkTops(w) {
  const byPid = new Map();
  const byName = new Map();
  const list = [];
  for (const s of figSalesBetween(w.from, w.to)) {
    if (!isRec(s) || s.voided === true || !statsInWindow(w, s.ts)) continue;
    const items = listOf(s.items);
    for (let i = 0; i < items.length; i++) {
      const it = items[i];
      if (!isRec(it)) continue;
      const hasPid = it.pid != null && it.pid !== '';
      const map = hasPid ? byPid : byName;
      const id = String(hasPid ? it.pid : it.name);
      let e = map.get(id);
      if (!e) {
        e = { key: (hasPid ? 'p' : 'n') + id, name: String(it.name == null ? '' : it.name), qty: 0, rev: 0, profit: 0 };
        map.set(id, e);
        list.push(e);
      }
      const q = toNum(it.qty);
      e.qty += q;
      e.rev += q * toNum(it.price);
      e.profit += (toNum(it.price) - toNum(it.cost)) * q;
    }
  }
  return list;
}
// Two lists of periods that follow one another, the newer first, as one: an entry takes its
// name and place from the newer period it sold in.
function statsMergeTops(newer, older) {
  const byKey = new Map();
  const list = [];
  for (const part of [newer, older]) {
    for (const x of part) {
      const e = byKey.get(x.key);
      if (e) {
        e.qty += x.qty;
        e.rev += x.rev;
        e.profit += x.profit;
      } else {
        const copy = { key: x.key, name: x.name, qty: x.qty, rev: x.rev, profit: x.profit };
        byKey.set(x.key, copy);
        list.push(copy);
      }
    }
  }
  return list;
}

export function statsData() {
  const w = repWindow();
  const pw = prevWindow(w);
  const now = statsEmptySums(w);
  const prev = statsEmptySums(pw);
  const days = new Map();
  const pay = payZeros();
  statsAddDays(now, pay, days);
  statsAddDays(prev, null, null);
  const topList = statsTopsOf(w);
  statsSettle(now);
  statsSettle(prev);

  const supplies = [];
  const bought = new Map();
  for (const p of listOf(DB.supplies)) {
    if (!isRec(p) || !statsInWindow(w, p.ts)) continue;
    supplies.push(p);
    bought.set(p.supplierId, (bought.get(p.supplierId) || 0) + toNum(p.total));
  }
  const sups = listOf(DB.suppliers).filter(isRec)
    .map((s) => ({ id: s.id, name: s.name, bought: round2(bought.get(s.id) || 0), debt: supBalance(s.id) }))
    .filter((e) => e.bought > 0 || e.debt > 0)
    .sort((a, b) => b.bought - a.bought);

  const tops = topList.map((e) => ({ name: e.name, qty: round3(e.qty), rev: round2(e.rev), profit: round2(e.profit) }))
    .sort((a, b) => b.rev - a.rev);
  for (const k of STATS_PAY_ORDER) pay[k] = round2(pay[k]);
  for (const [k, v] of days) days.set(k, round2(v));

  return {
    ...now, kind: w.kind, prev, prevLabel: pw.label,
    salesGrowth: growthPct(now.total, prev.total), profitGrowth: growthPct(now.net, prev.net),
    supplies, buyTotal: sumOf(supplies, 'total'), top: tops, sups, days, pay,
  };
}

function statsRate(d) { return d.total ? Math.round(d.net / d.total * 100 * 10) / 10 : 0; }
function statsAvg(d) { return d.count ? round2(d.total / d.count) : 0; }

function gTag(g) {
  if (g == null) return '<div class="gtag flat">—</div>';
  if (g >= 0) return `<div class="gtag up">▲ ${pctHTML(g)}</div>`;
  return `<div class="gtag down">▼ ${pctHTML(Math.abs(g))}</div>`;
}

// ---- drawing -------------------------------------------------------------------

function statsMoneyHTML(n) { return figMoneyHTML(n); }

function statsKpiHTML(label, valueHTML, opts = {}) {
  return `<div class="kpi${opts.tone ? ' ' + opts.tone : ''}"><div class="klbl">${esc(label)}</div>
    <div class="kval${opts.valCls ? ' ' + opts.valCls : ''}">${valueHTML}</div>
    ${opts.under || ''}</div>`;
}

function statsKpisHTML(d) {
  return [
    statsKpiHTML(L('المبيعات', 'Sales'), statsMoneyHTML(d.total), { under: gTag(d.salesGrowth) }),
    statsKpiHTML(L('صافي الربح', 'Net profit'), statsMoneyHTML(d.net), { tone: round2(d.net) < 0 ? 'k-loss' : 'k-green', under: gTag(d.profitGrowth) }),
    statsKpiHTML(L('نسبة نجاح الشركة', 'Success rate'), pctHTML(statsRate(d)), { tone: statsRate(d) < 0 ? 'k-loss' : 'k-blue' }),
    statsKpiHTML(L('المصاريف', 'Expenses'), statsMoneyHTML(d.exp), { valCls: 'st-exp' }),
    // Two figures of the returns: the profit they took (the value less the cost of what went
    // back to stock) and the money handed back, which is what the customers got.
    statsKpiHTML(L('خسارة المرتجعات', 'Margin lost on returns'), statsMoneyHTML(d.ret), { valCls: 'st-ret' }),
    statsKpiHTML(L('فلوس رجعت للعملاء', 'Refunds paid out'), statsMoneyHTML(d.refund), { valCls: 'st-refund' }),
    statsKpiHTML(L('عدد الفواتير', 'Invoices'), String(d.count)),
    statsKpiHTML(L('متوسط الفاتورة', 'Average invoice'), statsMoneyHTML(statsAvg(d))),
    statsKpiHTML(L('المشتريات', 'Purchases'), statsMoneyHTML(d.buyTotal)),
    statsKpiHTML(L('الفترة السابقة', 'Previous period'), statsMoneyHTML(d.prev.total), {
      valCls: 'st-prev',
      under: `<div class="ksub">${esc(L('مبيعات', 'sales'))} <span class="fig">${num(d.prev.total)}</span> · ${esc(L('صافي', 'net'))} <span class="fig">${num(d.prev.net)}</span></div>`,
    }),
  ].join('');
}

// A bar's share of its scale, never thinner than 4 % so that a small figure still shows.
// labelHTML: the bar's label as markup (a day); or name: a name as typed. A name is the
// label's own text, not an isolate inside it: the label takes its direction from its first
// letter, and an isolate hid that letter, so a long Arabic name ran left to right and was
// cut at its beginning.
function statsBarHTML(labelHTML, value, scale, name) {
  const pct = Math.max(4, Math.min(100, value / scale * 100));
  const label = name == null ? `<span class="bar-lbl">${labelHTML}</span>`
    : `<span class="bar-lbl" data-keep>${esc(name)}</span>`;
  return `<div class="bar" style="--w:${Math.round(pct * 10) / 10}%">${label} `
    + `<span class="bar-val">${num(value)}</span><i class="bar-track"></i></div>`;
}

function statsEmptyHTML(text) { return `<div class="empty">${text}</div>`; }

function statsDaysHTML(days) {
  if (!days.size) return statsEmptyHTML('مفيش بيانات.');
  const keys = [...days.keys()].sort();
  let scale = 1;
  for (const v of days.values()) if (v > scale) scale = v;
  return '<div class="bars">' + keys.slice(-31)
    .map((k) => statsBarHTML(esc(Number(k.slice(8, 10)) + '/' + Number(k.slice(5, 7))), days.get(k), scale)).join('') + '</div>';
}

function statsTopHTML(top) {
  const shown = top.slice(0, 8);
  if (!shown.length) return statsEmptyHTML('مفيش مبيعات لسه.');
  const scale = Math.max(1, ...shown.map((e) => e.rev));
  return '<div class="bars">' + shown.map((e) => statsBarHTML('', e.rev, scale, e.name)).join('') + '</div>';
}

function statsPayHTML(d) {
  const rows = STATS_PAY_ORDER.filter((k) => d.pay[k] > 0).map((k) => {
    const share = d.total ? Math.round(d.pay[k] / d.total * 100) : 0;
    return `<div class="prow"><span>${payName(k)}</span>
      <span><b>${num(d.pay[k])}</b> ${esc(shopCur())} · ${pctHTML(share)}</span></div>`;
  });
  return rows.length ? `<div class="payrows">${rows.join('')}</div>` : statsEmptyHTML('مفيش بيانات.');
}

function statsSupHTML(sups) {
  if (!sups.length) return statsEmptyHTML('مفيش مشتريات في الفترة دي.');
  const scale = Math.max(1, ...sups.map((e) => e.bought));
  return '<div class="bars">' + sups.map((e) => statsBarHTML('', e.bought, scale, e.name)).join('') + '</div>';
}

function statsLowHTML() {
  const low = listOf(DB.products)
    .filter((p) => isRec(p) && typeof p.stock === 'number' && p.stock <= minStockOf(p))
    .sort((a, b) => a.stock - b.stock).slice(0, 10);
  if (!low.length) return statsEmptyHTML('المخزون كويس.');
  return '<div class="list tight">' + low.map((p) => {
    const left = p.stock <= 0 ? esc(L('خلص من المخزن', 'Out of stock'))
      : `${esc(L('متبقي', 'left'))} ${esc(qtyFmt(p.stock))} ${esc(unitLabel(p.unit))}`;
    return `<div class="row"><div class="rmain"><div class="rname" data-keep>${esc(p.name)}</div>
      <div class="rsub">${left}</div></div>
      <div class="ract"><button type="button" class="mini-btn" data-restock="${esc(p.id)}">تزويد</button></div></div>`;
  }).join('') + '</div>';
}

function statsPickerValue() {
  const now = new Date();
  if (UI.repRange === 'month') return UI.repMonth || now.getFullYear() + '-' + pad2(now.getMonth() + 1);
  if (UI.repRange === 'year') return String(UI.repYear || now.getFullYear());
  return UI.repDate || dayKey(now.getTime());
}

// The months a month picker offers, newest first, as "yyyy-mm": from this month back to the
// first month with a sale (at least two years), and the chosen one wherever it lies. Named
// in the page's language: the browser's month field named them in its own.
function statsMonthKeys(chosen) {
  const now = new Date();
  let y = now.getFullYear();
  let m = now.getMonth() + 1;
  let first = (y - 2) + '-' + pad2(m);
  for (const s of listOf(DB.sales)) {
    if (!isRec(s) || !Number.isFinite(Number(s.ts))) continue;
    const k = dayKey(Number(s.ts)).slice(0, 7);
    if (k < first && k >= STATS_YEAR_MIN + '-01') first = k;
  }
  const keys = [];
  for (let k = y + '-' + pad2(m); k >= first; k = y + '-' + pad2(m)) {
    keys.push(k);
    if (--m === 0) { m = 12; y--; }
  }
  if (chosen && !keys.includes(chosen)) keys.push(chosen);
  return keys.sort().reverse();
}
function statsMonthOptionsHTML(chosen) {
  return statsMonthKeys(chosen).map((k) => `<option value="${k}"${k === chosen ? ' selected' : ''}>${
    esc(monthName(Number(k.slice(5))) + ' ' + k.slice(0, 4))}</option>`).join('');
}

// The picker is rebuilt only when the kind of period changes: rebuilding it while a
// date is being typed would throw the cursor out of the field after every digit.
function statsDrawPicker() {
  const pick = document.getElementById('repPick');
  const kind = UI.repRange === 'month' || UI.repRange === 'year' ? UI.repRange : 'today';
  const value = statsPickerValue();
  const input = pick.firstElementChild;
  if (!input || input.dataset.kind !== kind) {
    const field = kind === 'month' ? `<select id="repMonth" data-kind="month">${statsMonthOptionsHTML(value)}</select>`
      : kind === 'year' ? `<input type="number" id="repYear" data-kind="year" min="${STATS_YEAR_MIN}" max="${STATS_YEAR_MAX}" step="1" inputmode="numeric">`
        : dayFieldHTML('repDate', value);
    pick.innerHTML = field;
    pick.firstElementChild.dataset.kind = kind;
    pick.firstElementChild.dataset.lang = LANG;
  }
  const el = pick.firstElementChild;
  if (kind === 'month') {
    // Month names follow the language: a picker drawn in another is drawn again.
    if (el.dataset.lang !== LANG || el.value !== value) { el.innerHTML = statsMonthOptionsHTML(value); el.dataset.lang = LANG; }
    el.value = value;
    return;
  }
  const shown = kind === 'today' ? dayKeyDateStr(value) : value;
  if (el.value !== shown && document.activeElement !== el) el.value = shown;
}

export function renderStats() {
  const kpis = document.getElementById('repKpis');
  if (!kpis) return;
  if (!UI.repRange) UI.repRange = 'today';
  setHTML(document.getElementById('repRange'), [['today', 'اليوم'], ['month', 'الشهر'], ['year', 'السنة']]
    .map(([k, t]) => `<button type="button" class="chip${UI.repRange === k ? ' on' : ''}" data-range="${k}">${t}</button>`)
    .join(''));
  statsDrawPicker();
  const d = statsData();
  const label = document.getElementById('repLabel');
  const labelText = d.label + ' · ' + L('مقارنة بـ', 'vs') + ' ' + d.prevLabel;
  if (label.textContent !== labelText) label.textContent = labelText;
  // Cards whose figures did not change are left as they are (setHTML).
  setHTML(kpis, statsKpisHTML(d));
  setHTML(document.getElementById('repDays'), statsDaysHTML(d.days));
  setHTML(document.getElementById('repTop'), statsTopHTML(d.top));
  setHTML(document.getElementById('repPay'), statsPayHTML(d));
  setHTML(document.getElementById('repSup'), statsSupHTML(d.sups));
  setHTML(document.getElementById('repLow'), statsLowHTML());
  applyLang();
}

// ---- the printed report -----------------------------------------------------------

function statsPctHTML(g) {
  return g == null ? '' : ` · <span class="pct">${esc(pctText(g, true))}</span>`;
}
// words: a value of words and figures, which reads in the document's direction with each
// figure set apart, rather than as one left-to-right amount.
function statsTotHTML(label, valueHTML, words) {
  return `<div class="rp-tot"><span>${esc(label)}</span><span${words ? ' class="rp-words"' : ''}>${valueHTML}</span></div>`;
}

export function printStats() {
  const d = statsData();
  const sym = shopCur();
  const amt = (n) => esc(num(n) + ' ' + sym);
  const fig = (n) => `<span class="num">${esc(num(n))}</span>`;
  const payHTML = STATS_PAY_ORDER.filter((k) => d.pay[k] > 0)
    .map((k) => esc(trCore(payName(k))) + ' ' + fig(d.pay[k])).join(' · ') || '—';
  const doc = `<div class="rp a4">${rpHead(L('إحصائيات', 'Statistics'), d.label)}<hr>
    ${statsTotHTML(L('المبيعات', 'Sales'), amt(d.total) + statsPctHTML(d.salesGrowth))}
    ${statsTotHTML(L('صافي الربح', 'Net profit'), amt(d.net) + statsPctHTML(d.profitGrowth))}
    ${rpTotHTML(L('نسبة نجاح الشركة', 'Success rate'), pctText(statsRate(d)))}
    ${rpTotHTML(L('المصاريف', 'Expenses'), num(d.exp) + ' ' + sym)}
    ${rpTotHTML(L('خسارة المرتجعات', 'Margin lost on returns'), num(d.ret) + ' ' + sym)}
    ${rpTotHTML(L('فلوس رجعت للعملاء', 'Refunds paid out'), num(d.refund) + ' ' + sym)}
    ${statsTotHTML(L('الفترة السابقة', 'Previous period') + ' (' + d.prevLabel + ')',
      esc(L('مبيعات', 'sales')) + ' ' + fig(d.prev.total) + ' · ' + esc(L('صافي', 'net')) + ' ' + fig(d.prev.net), true)}
    ${rpTotHTML(L('المشتريات', 'Purchases'), num(d.buyTotal) + ' ' + sym)}
    ${rpTotHTML(L('عدد الفواتير', 'Invoices'), String(d.count))}
    ${rpTotHTML(L('متوسط الفاتورة', 'Average invoice'), num(statsAvg(d)) + ' ' + sym)}
    ${statsTotHTML(L('طرق الدفع', 'Payment methods'), payHTML, true)}
    <hr><h2>${esc(L('الأكثر مبيعا', 'Best sellers'))}</h2>
    ${rpTableHTML([{ label: L('الصنف', 'Item') }, { label: L('كمية', 'Qty'), num: true },
      { label: L('مبيعات', 'Sales'), num: true }, { label: L('ربح', 'Profit'), num: true }],
      d.top.slice(0, 15).map((e) => [e.name, qtyFmt(e.qty), num(e.rev), num(e.profit)]), '—')}
    <hr><h2>${esc(L('الموردين', 'Suppliers'))}</h2>
    ${rpTableHTML([{ label: L('المورد', 'Supplier') }, { label: L('مشتريات', 'Bought'), num: true },
      { label: L('مستحق', 'Due'), num: true }],
      d.sups.map((e) => [e.name, num(e.bought), num(e.debt)]), '—')}
    ${rpFootHTML('VEQ · ' + String((DB.shop && DB.shop.name) || ''))}</div>`;
  rpPrint(doc, 'VEQ-stats');
}

afterBoot(() => {
  document.getElementById('repRange').addEventListener('click', (e) => {
    const chip = actionAt(e, 'range');
    if (!chip) return;
    UI.repRange = chip.dataset.range;
    renderStats();
  });
  // A day typed in full shows at once; one that names no day is marked when it is left.
  document.getElementById('repPick').addEventListener('input', (e) => {
    const el = e.target;
    if (el.id !== 'repDate') return;
    const key = readDayText(el.value);
    if (!key || key === UI.repDate) return;
    el.classList.remove('num-bad');
    UI.repDate = key;
    renderStats();
  });
  document.getElementById('repPick').addEventListener('change', (e) => {
    const el = e.target;
    if (el.id === 'repDate') { const key = dayFieldValue(el); if (!key) return; UI.repDate = key; }
    else if (el.id === 'repMonth') { if (!el.value) return; UI.repMonth = el.value; }
    else if (el.id === 'repYear') {
      const y = parseInt(el.value, 10);
      UI.repYear = Math.min(STATS_YEAR_MAX, Math.max(STATS_YEAR_MIN, Number.isFinite(y) ? y : new Date().getFullYear()));
      el.value = String(UI.repYear);
    } else return;
    renderStats();
  });
  document.getElementById('repLow').addEventListener('click', (e) => {
    const b = actionAt(e, 'restock');
    if (b) productForm(b.dataset.restock);
  });
  document.getElementById('repPdf').addEventListener('click', printStats);
});

defineView('stats', { render: renderStats });
