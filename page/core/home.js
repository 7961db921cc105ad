'use strict';
// ---------------------------------------------------------------------------
// The top bar and the home dashboard. Both are redrawn by every renderAll, whichever
// view is shown, so today's total is right after any change (and drops yesterday's
// sales at the first drawing after midnight).
// ---------------------------------------------------------------------------

// The top bar and the home view, drawn together from one walk over the sales.
function renderTopbarAndHome() {
  const f = homeFigures();
  renderTopbar(f.today);
  renderHome(f);
}

// today: today's total when the caller has it already.
function renderTopbar(today) {
  const total = today === undefined ? todaySalesTotal() : today;
  const t = document.getElementById('todayTotal');
  if (t) t.textContent = num(total);
  const c = document.getElementById('todayCur');
  if (c) c.textContent = cur();
  const sub = document.getElementById('appSub');
  if (sub) {
    const d = dateStr(Date.now());
    sub.textContent = L('نقطة بيع · ' + d, 'Point of sale · ' + d);
  }
}

// figures: homeFigures() when the caller has them already.
function renderHome(figures) {
  const name = document.getElementById('homeShopName');
  if (!name) return;
  const shopName = DB.shop && DB.shop.name;
  // The shop's own name is shown as typed; only the stand-in label is interface text.
  name.toggleAttribute('data-keep', !!shopName);
  name.textContent = shopName || 'اسم المحل';
  const f = figures || homeFigures();
  homeKpiSet('kpiProfit', f.net);
  // A loss turns the whole card, not only its digits: the green card read as a gain.
  const card = document.getElementById('kpiProfit').closest('.kpi');
  const loss = round2(f.net) < 0;
  card.classList.toggle('k-green', !loss);
  card.classList.toggle('k-loss', loss);
  homeKpiSet('kpiCapital', f.capital);
  homeKpiSet('kpiDebt', f.debts);
  homeKpiSet('kpiRecv', f.receivables);
  callIfDefined('renderRentAlert');
  const list = document.getElementById('homeSales');
  const last = [];
  for (const s of listOf(DB.sales)) {
    if (last.length === 4) break;
    if (isRec(s)) last.push(s);
  }
  const names = custNameMap();
  list.innerHTML = last.length
    ? last.map((s) => saleRowHTML(s, false, names)).join('')
    : `<div class="empty">مفيش فواتير لسه.</div>`;
}

function homeKpiSet(id, value) {
  const el = document.getElementById(id);
  if (el) el.innerHTML = figMoneyHTML(value);
}

// ---- Shared by every list of sales (home, invoices, a customer's invoices) ----------

// The prefix is read at drawing time, not stored on the sale: changing it in the
// settings renames every earlier invoice.
function saleNoText(s) {
  return ((DB.shop && DB.shop.prefix) || 'VEQ') + '-' + s.no;
}

// id → name of every customer, built once per drawing so a long list of sales never
// searches the customers once per row.
function custNameMap() {
  const m = new Map();
  for (const c of listOf(DB.customers)) if (isRec(c) && !m.has(c.id)) m.set(c.id, c.name);
  return m;
}

const SALE_PAY_TAGS = { cash: 'cash', card: 'card', wallet: 'wallet', credit: 'credit' };

// One clickable row of a sale. A sale that left something unpaid (a credit sale of older
// data, or a sale of the sell screen paid in part) names its customer and what is still
// owed on it, so it never passes for a cash sale; a paid sale keeps its customer on the
// receipt.
function saleRowHTML(s, withDate, names) {
  const parts = [timeStr(s.ts)];
  if (withDate) parts.push(dateStr(s.ts));
  parts.push(nItems(listOf(s.items).length));
  const voided = s.voided === true;
  const due = voided ? 0 : saleDue(s);
  // Set apart, so an Arabic name in an English line does not carry the figures around it.
  if (!voided && saleOnCredit(s)) parts.push(bidiIsolate(saleCustomerText(s, names) || L('عميل', 'Customer')));
  return `<div class="row click${voided ? ' voided' : ''}" data-inv="${esc(s.id)}">
  <div class="rmain"><div class="rname"><span class="sale-no" data-keep>${esc(saleNoText(s))}</span>${voided ? ' <span class="tag void">ملغية</span>' : ''}</div>
  <div class="rsub">${bidiTextHTML(parts.join(' · '))}</div>${due > 0 ? saleDueLineHTML(due) : ''}</div>
  <span class="tag ${salePayTag(s)}">${esc(salePayText(s))}</span>
  <div class="ramt">${num(s.total)}</div>
</div>`;
}

// What a customer still owes on one sale, as a line under the sale in any list of sales.
function saleDueLineHTML(due) {
  return `<div class="rsub sale-due">${esc(L('الباقي عليه', 'Balance due'))} <span class="num">${num(due)}</span></div>`;
}

// A click on a sale row opens its receipt as an earlier sale (bound to each list of
// sales that draws rows with saleRowHTML).
function onSaleRowClick(e) {
  const row = actionAt(e, 'inv');
  if (!row) return;
  const s = listOf(DB.sales).find((x) => isRec(x) && x.id === row.dataset.inv);
  if (s) showInvoice(s, false);
}

afterBoot(() => {
  const list = document.getElementById('homeSales');
  if (list) list.addEventListener('click', onSaleRowClick);
});

// ---- the day, followed -------------------------------------------------------------
// Many shops leave the PC on overnight: every "today" figure moves to the new day at
// midnight and when the PC wakes from sleep, without a reload. Timers stop while the PC
// sleeps, so a wake or a return to the window looks at the clock too.
const DAY_CHECK_MS = 20000;
let DAY_SHOWN = 0;
function followTheDay() {
  const t0 = startOfToday();
  const moved = DAY_SHOWN !== 0 && t0 !== DAY_SHOWN;
  DAY_SHOWN = t0;
  if (moved && typeof DB !== 'undefined' && DB) renderAll();
}
afterBoot(() => {
  DAY_SHOWN = startOfToday();
  setInterval(followTheDay, DAY_CHECK_MS);
  document.addEventListener('visibilitychange', followTheDay);
  window.addEventListener('focus', followTheDay);
  window.addEventListener('pageshow', followTheDay);
});
