// ---------------------------------------------------------------------------
// The top bar and the home dashboard. Both are redrawn by every renderAll, whichever
// view is shown, so today's total is right after any change (and drops yesterday's
// sales at the first drawing after midnight).
// ---------------------------------------------------------------------------

import { L } from '../i18n/lang.js';
import { dateStr, figMoneyHTML, num, round2, shopCur, startOfToday } from './helpers.js';
import { homeFigures, todaySalesTotal } from './figures.js';
import { DB } from './record.js';
import { afterBoot, defineView, renderAll } from './shell.js';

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
  if (c) c.textContent = shopCur();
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
}

function homeKpiSet(id, value) {
  const el = document.getElementById(id);
  if (el) el.innerHTML = figMoneyHTML(value);
}

// ---- the day, followed -------------------------------------------------------------
// Many shops leave the PC on overnight: every "today" figure moves to the new day at
// midnight and when the PC wakes from sleep, without a reload. Timers stop while the PC
// sleeps, so a wake or a return to the window looks at the clock too.
const DAY_CHECK_MS = 20000;
let DAY_SHOWN = 0;
export function followTheDay() {
  const t0 = startOfToday();
  const moved = DAY_SHOWN !== 0 && t0 !== DAY_SHOWN;
  DAY_SHOWN = t0;
  if (moved && DB) renderAll();
}
afterBoot(() => {
  DAY_SHOWN = startOfToday();
  setInterval(followTheDay, DAY_CHECK_MS);
  document.addEventListener('visibilitychange', followTheDay);
  window.addEventListener('focus', followTheDay);
  window.addEventListener('pageshow', followTheDay);
});

// The rest of home (the last sales, the rent's reminder) is registered by the subsystems
// that own it.
defineView('home', { render: renderTopbarAndHome });
