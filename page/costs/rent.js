// ---------------------------------------------------------------------------
// Rent, employees and the home reminders.
//
// Rent payments are ordinary expenses (kind 'rent'), so they count in every profit
// figure without any other record of what was paid. The due date and the reminders
// are worked out from the record at every drawing, always in local calendar time: a
// month is a calendar month, a day is midnight to midnight, never a fixed number of ms.
// ---------------------------------------------------------------------------

import { bidiIsolate } from '../i18n/bidi.js';
import { L } from '../i18n/lang.js';
import {
  actionAt, dateStr, dayKey, daysInMonth, esc, listOf, listRemove, num, numberFieldValue,
  round2, shopCur, startOfToday, toNum, uid,
} from '../core/helpers.js';
import { isRec } from '../core/figures.js';
import { DB, save } from '../core/record.js';
import {
  afterBoot, closeModal, confirmDelete, defineView, openModal, renderAll, toast,
} from '../core/shell.js';

const RENT_WEEK_MS = 7 * 86400000;

// Midnight of the rent day in month m of year y; a day past the month's end falls on its
// last day (31 → 30 April, 28 or 29 February). Date rolls month 12 into January.
function rentDueOf(y, m, day) {
  const d = new Date(y, m, 1);
  const yy = d.getFullYear(), mm = d.getMonth();
  return new Date(yy, mm, Math.min(day, daysInMonth(yy, mm))).getTime();
}

function isRentPayment(e) { return isRec(e) && e.kind === 'rent'; }
// Rows carry ids as attribute text; a record without an id matches an empty one.
function rentIdText(id) { return id == null ? '' : String(id); }

export function rentDueInfo() {
  const r = DB.rent;
  if (!isRec(r)) return null;
  const amount = toNum(r.amount);
  const day = Math.floor(toNum(r.day));
  if (!(amount > 0) || !(day >= 1)) return null;
  const now = new Date();
  const y = now.getFullYear(), m = now.getMonth();
  const from = new Date(y, m, 1).getTime();
  const to = new Date(y, m + 1, 1).getTime();
  let paidThisMonth = false;
  for (const e of listOf(DB.expenses)) {
    if (!isRentPayment(e)) continue;
    const ts = toNum(e.ts);
    if (ts >= from && ts < to) { paidThisMonth = true; break; }
  }
  const due = rentDueOf(y, paidThisMonth ? m + 1 : m, day);
  // Rounded, so a day shortened or lengthened by daylight saving still counts as one.
  const daysLeft = Math.round((due - startOfToday()) / 86400000);
  return { due, daysLeft, paidThisMonth, amount: round2(amount) };
}

// The due state in words, Arabic and English; the home card and the summary build
// their own sentences around it.
function rentWhenParts(i) {
  const n = i.daysLeft;
  if (n < 0) return [`متأخر ${-n} يوم`, `${-n} ${-n === 1 ? 'day' : 'days'} overdue`];
  if (n === 0) return ['النهاردة', 'today'];
  if (n === 1) return ['بكرة', 'tomorrow'];
  return [`بعد ${n} يوم`, `in ${n} days`];
}

function backupReminder() {
  if (!listOf(DB.sales).length && !listOf(DB.products).length) return '';
  const settings = isRec(DB.settings) ? DB.settings : {};
  const last = typeof settings.lastBackup === 'number' && Number.isFinite(settings.lastBackup)
    ? settings.lastBackup : null;
  if (last !== null && Date.now() - last < RENT_WEEK_MS) return '';
  const when = last === null
    ? '<span>لسه مخدتش نسخة</span>'
    : `<span>${esc(L('آخر نسخة: ' + dateStr(last), 'Last backup: ' + dateStr(last)))}</span>`;
  return `<div class="card remind-card remind-backup">
  <div class="remind-title">خد نسخة على فلاشة برا الجهاز ده</div>
  <div class="remind-sub">${when}<span> · </span><span>الفواتير والمخزون محفوظين على الجهاز ده بس</span></div>
  <button type="button" class="btn primary sm" data-goto="settings">النسخ الاحتياطي</button>
</div>`;
}

function rentAlertHTML(i) {
  const [ar, en] = rentWhenParts(i);
  const late = i.daysLeft < 0;
  const title = L('ميعاد الإيجار ' + ar,
    late ? `Rent overdue by ${-i.daysLeft} ${i.daysLeft === -1 ? 'day' : 'days'}` : 'Rent due ' + en);
  return `<div class="card remind-card ${late ? 'remind-late' : 'remind-near'}">
  <div class="remind-title">${esc(title)}</div>
  <div class="remind-sub"><span class="num">${esc(dateStr(i.due))}</span> · <span class="num">${esc(num(i.amount) + ' ' + shopCur())}</span></div>
  <button type="button" class="btn primary sm" data-goto="rent">سجّل الدفع</button>
</div>`;
}

function renderRentAlert() {
  const slot = document.getElementById('rentAlert');
  if (!slot) return;
  const i = rentDueInfo();
  slot.innerHTML = backupReminder() + (i && i.daysLeft <= 5 ? rentAlertHTML(i) : '');
}

// ---- The rent view ---------------------------------------------------------------

// The two fields are filled from the record once, then left as the user typed them.
// A restore or an erase replaces the whole record, and with it what the fields should
// start from, so they are filled again after one.
const RENT_FORM = { amtFor: null, dayFor: null };

function rentFieldFill(id, key, value) {
  const el = document.getElementById(id);
  if (!el || RENT_FORM[key] === DB || document.activeElement === el) return;
  el.value = value;
  RENT_FORM[key] = DB;
}

function renderRent() {
  const list = document.getElementById('rentList');
  if (!list) return;
  const r = isRec(DB.rent) ? DB.rent : null;
  rentFieldFill('rentAmt', 'amtFor', r && r.amount != null ? String(r.amount) : '');
  rentFieldFill('rentDay', 'dayFor', r && r.day != null ? String(r.day) : '');
  const i = rentDueInfo();
  const sum = document.getElementById('rentSummary');
  if (sum) {
    if (i) {
      const [ar, en] = rentWhenParts(i);
      const d = dateStr(i.due), amt = num(i.amount) + ' ' + shopCur();
      sum.textContent = L(`الميعاد الجاي ${d} (${ar}) · ${amt}`, `Next due ${d} (${en}) · ${amt}`);
    } else {
      sum.textContent = L('اكتب مبلغ الإيجار ويوم السداد عشان يجيلك تنبيه',
        'Enter the rent amount and payment day to get a reminder');
    }
  }
  const rows = listOf(DB.expenses).filter(isRentPayment)
    .sort((a, b) => toNum(b.ts) - toNum(a.ts));
  list.innerHTML = rows.length ? rows.map(rentRowHTML).join('')
    : '<div class="empty">مفيش دفعات إيجار لسه.</div>';
}

function rentRowHTML(e) {
  return `<div class="row"><div class="rmain"><div class="rname">إيجار</div>
  <div class="rsub">${esc(dateStr(toNum(e.ts)))}</div></div>
  <div class="ramt rent-amt">${num(e.amount)}</div>
  <div class="ract"><button type="button" class="icon-btn" data-rentdel="${esc(e.id)}" aria-label="حذف"><svg class="ic"><use href="#i-trash"/></svg></button></div>
</div>`;
}

function rentSave() {
  const amount = round2(numberFieldValue(document.getElementById('rentAmt')));
  const day = Math.floor(numberFieldValue(document.getElementById('rentDay')));
  // Checked after rounding: 0.001 would be stored as 0, a rent that never falls due.
  if (!(amount > 0)) { toast('اكتب مبلغ صح'); return; }
  if (!(day >= 1 && day <= 31)) { toast('يوم السداد من 1 لـ 31'); return; }
  DB.rent = { amount, day };
  if (!save()) return;
  renderAll();
  toast('اتحفظ');
}

export function rentPayForm() {
  const r = isRec(DB.rent) ? DB.rent : null;
  const amt = r && toNum(r.amount) > 0 ? String(r.amount) : '';
  openModal('تسجيل دفع الإيجار', `<div class="form">
  <label>المبلغ<input id="rpAmt" type="text" inputmode="decimal" autocomplete="off" data-num="" value="${esc(amt)}"></label>
  <label>يوم السداد<input id="rpDate" type="date" value="${esc(dayKey(Date.now()))}"></label>
  <button type="button" class="btn primary big" id="rpSave">تسجيل</button>
</div>`);
  document.getElementById('rpSave').addEventListener('click', rentPaySave);
}

function rentPaySave() {
  const amount = round2(numberFieldValue(document.getElementById('rpAmt')));
  const date = document.getElementById('rpDate').value;
  if (!(amount > 0)) { toast('اكتب مبلغ صح'); return; }
  const m = /^(\d{4,})-(\d{2})-(\d{2})$/.exec(date);
  if (!m) { toast('اختار التاريخ'); return; }
  // A payment dated another day sits at noon of that day, well clear of both midnights.
  const ts = date === dayKey(Date.now()) ? Date.now()
    : new Date(Number(m[1]), Number(m[2]) - 1, Number(m[3]), 12, 0, 0).getTime();
  if (!Array.isArray(DB.expenses)) DB.expenses = [];
  DB.expenses.push({ id: uid(), ts, name: 'إيجار', amount, kind: 'rent' });
  if (!save()) return;
  closeModal();
  renderAll();
  toast('اتسجل الإيجار وبقى في المصاريف');
}

export function rentDelete(id) {
  const e = listOf(DB.expenses).find((x) => isRentPayment(x) && rentIdText(x.id) === id);
  if (!e) return;
  const d = dateStr(toNum(e.ts));
  confirmDelete('حذف دفعة إيجار',
    L('هتشيل دفعة ' + d + ' من المصاريف.', 'This removes the payment of ' + d + ' from the expenses.'),
    () => listRemove(DB.expenses, e));
}

// ---- The employees view ----------------------------------------------------------

function renderEmployees() {
  const list = document.getElementById('empList');
  if (!list) return;
  const emps = listOf(DB.employees).filter(isRec);
  let total = 0;
  for (const e of emps) total += toNum(e.salary);
  const sum = document.getElementById('empSummary');
  if (sum) {
    const t = num(round2(total)) + ' ' + shopCur();
    sum.textContent = L(`${emps.length} موظف · إجمالي المرتبات ${t}`,
      `${emps.length} ${emps.length === 1 ? 'employee' : 'employees'} · total salaries ${t}`);
  }
  list.innerHTML = emps.length ? emps.map(empRowHTML).join('')
    : '<div class="empty">مفيش موظفين لسه. دوس إضافة موظف.</div>';
}

function empRowHTML(e) {
  return `<div class="row click" data-emp="${esc(e.id)}"><div class="rmain">
  <div class="rname" data-keep>${esc(e.name)}</div><div class="rsub" data-keep>${esc(e.job)}</div></div>
  <div class="ramt">${num(e.salary)}</div>
  <div class="ract"><button type="button" class="icon-btn" data-empdel="${esc(e.id)}" aria-label="حذف"><svg class="ic"><use href="#i-trash"/></svg></button></div>
</div>`;
}

function empFind(id) {
  return listOf(DB.employees).find((e) => isRec(e) && rentIdText(e.id) === rentIdText(id));
}

export function employeeForm(id) {
  const e = id == null ? null : empFind(id);
  const v = (x) => esc(x == null ? '' : x);
  openModal(e ? 'تعديل موظف' : 'إضافة موظف', `<div class="form">
  <label>اسم الموظف<input id="emName" type="text" value="${e ? v(e.name) : ''}"></label>
  <label>الوظيفة<input id="emJob" type="text" value="${e ? v(e.job) : ''}"></label>
  <label>المرتب<input id="emSal" type="text" inputmode="decimal" autocomplete="off" data-num="" value="${e ? v(e.salary) : ''}"></label>
  <button type="button" class="btn primary big" id="emSave">حفظ</button>
</div>`);
  document.getElementById('emSave').addEventListener('click', () => employeeSave(e));
}

function employeeSave(e) {
  const name = document.getElementById('emName').value.trim();
  const job = document.getElementById('emJob').value.trim();
  const salary = numberFieldValue(document.getElementById('emSal'));
  if (!name) { toast('اكتب اسم الموظف'); return; }
  if (!job) { toast('اكتب الوظيفة'); return; }
  if (!(salary >= 0)) { toast('اكتب المرتب'); return; }
  if (e && listOf(DB.employees).includes(e)) {
    e.name = name; e.job = job; e.salary = round2(salary);
  } else {
    if (!Array.isArray(DB.employees)) DB.employees = [];
    DB.employees.push({ id: uid(), name, job, salary: round2(salary) });
  }
  if (!save()) return;
  closeModal();
  renderAll();
  toast('اتحفظ');
}

export function employeeDelete(id) {
  const e = empFind(id);
  if (!e) return;
  const name = bidiIsolate(e.name);
  confirmDelete('حذف موظف',
    L('هتشيل "' + name + '" من الموظفين.', 'This removes "' + name + '" from the employees.'),
    () => listRemove(DB.employees, e));
}

afterBoot(() => {
  document.getElementById('rentSave').addEventListener('click', rentSave);
  document.getElementById('rentPay').addEventListener('click', rentPayForm);
  document.getElementById('rentList').addEventListener('click', (ev) => {
    const b = actionAt(ev, 'rentdel');
    if (b) rentDelete(b.dataset.rentdel);
  });
  document.getElementById('empAdd').addEventListener('click', () => employeeForm());
  document.getElementById('empList').addEventListener('click', (ev) => {
    const del = actionAt(ev, 'empdel');
    if (del) { employeeDelete(del.dataset.empdel); return; }
    const row = actionAt(ev, 'emp');
    if (row) employeeForm(row.dataset.emp);
  });
});

defineView('rent', { render: renderRent });
defineView('employees', { render: renderEmployees });
defineView('home', { render: renderRentAlert });
