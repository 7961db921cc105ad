// ---------------------------------------------------------------------------
// The top bar and the home dashboard. Both are redrawn by every renderAll, whichever
// view is shown, so today's total is right after any change (and drops yesterday's
// sales at the first drawing after midnight).
// ---------------------------------------------------------------------------

import { L, applyLang } from '../i18n/lang.js';
import { dateStr, esc, figMoneyHTML, num, round2, shopCur, startOfToday } from './helpers.js';
import { homeFigures, todaySalesTotal } from './figures.js';
import { DB } from './record.js';
import { STORE, STORE_BACKUPS, storeBackupsLater } from './store.js';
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
  renderHomeBackups();
}

// The automatic backups this PC holds: how many, and the newest. The host's list is asked
// for only when a commit may have added one; the line is filled in when it comes.
function homeBackupsHTML(list) {
  const made = list.map((b) => Number(b && b.made)).filter(Number.isFinite);
  const newest = made.length ? Math.max(...made) * 1000 : null;
  if (!list.length) return '<span>لسه مفيش نسخ تلقائية.</span>';
  return `<span>نسخ تلقائية على الجهاز ده</span>: <b class="num">${esc(String(list.length))}</b>`
    + (newest === null ? '' : ` · <span>آخرها</span>: <b class="num">${esc(dateStr(newest))}</b>`);
}
let HOME_BACKUP_RETRIES = 0;
function renderHomeBackups() {
  const el = document.getElementById('homeBackup');
  if (!el) return;
  el.hidden = !STORE.on;
  if (!STORE.on) return;
  const list = STORE_BACKUPS.list;
  if (list) el.innerHTML = homeBackupsHTML(list);
  if (list && !STORE_BACKUPS.stale) return;
  STORE_BACKUPS.stale = false;
  storeBackupsLater().then((got) => {
    // The host writes the day's backup after the commit that calls for it: until it is
    // in the list, the next drawing asks again.
    const today = new Date().toDateString();
    if (STORE_BACKUPS.day === today && !got.some((b) => b && new Date(b.made * 1000).toDateString() === today)) {
      STORE_BACKUPS.stale = true;
      if (HOME_BACKUP_RETRIES++ < 10) setTimeout(renderHomeBackups, 3000);
    } else {
      HOME_BACKUP_RETRIES = 0;
    }
    el.innerHTML = homeBackupsHTML(got);
    applyLang();
  });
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
