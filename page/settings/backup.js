// ---------------------------------------------------------------------------
// Whole-record operations: download a backup, restore one, add the sample data, erase.
// The shop's data live only in this computer's storage, so the backup file is the
// record itself, indented, and restoring it gives back exactly what was saved.
// ---------------------------------------------------------------------------

import { L, applyLang, setLang } from '../i18n/lang.js';
import { actionAt, dateStr, dayKey, esc, listOf, num, timeStr, toNum, userHTML } from '../core/helpers.js';
import { isRec } from '../core/figures.js';
import { DB, parseRecordText, repairRecord, save, seedDB, setRecord } from '../core/record.js';
import { STORE, storeBackupText, storeBackupsLater, storeStateLater } from '../core/store.js';
import {
  UI, actionToast, afterBoot, closeModal, confirmDialog, openModal, renderAll, toast, warnToast,
} from '../core/shell.js';
import { showSetup } from './setup.js';

const BACKUP_LISTS = ['products', 'customers', 'suppliers', 'sales', 'supplies', 'payments',
  'expenses', 'returns', 'employees'];

function backupIsObject(x) { return isRec(x) && !Array.isArray(x); }

// A count that numbers invoices: a whole number of 1 or more.
function backupCounterOk(v) {
  const n = typeof v === 'string' && v.trim() !== '' ? Number(v) : v;
  return typeof n === 'number' && Number.isInteger(n) && n >= 1 ? n : 0;
}

function backupNextNo(list) {
  let max = 0;
  for (const x of list) {
    if (!isRec(x)) continue;
    const n = Math.floor(toNum(x.no));
    if (n > max) max = n;
  }
  return max + 1;
}

// ---- Download ---------------------------------------------------------------------

// JSON.stringify(r, null, 2) in parts: the text of ten years of sales can pass the
// longest string the engine makes, so the long lists are written a slice of entries at a
// time, each entry as JSON.stringify indents it one level further in.
export const BACKUP_SLICE = 2000;
export function backupTextParts(r) {
  const parts = [];
  const keys = Object.keys(r).filter((k) => r[k] !== undefined && typeof r[k] !== 'function' && typeof r[k] !== 'symbol');
  let head = '{';
  keys.forEach((k, i) => {
    const v = r[k];
    const tail = i < keys.length - 1 ? ',' : '';
    head += '\n  ' + JSON.stringify(k) + ': ';
    if (!Array.isArray(v) || v.length === 0) {
      head += JSON.stringify(v, null, 2).replace(/\n/g, '\n  ') + tail;
      return;
    }
    parts.push(head + '[');
    head = '';
    for (let from = 0; from < v.length; from += BACKUP_SLICE) {
      let text = '';
      const to = Math.min(v.length, from + BACKUP_SLICE);
      for (let j = from; j < to; j++) {
        const e = JSON.stringify(v[j], null, 2);
        text += '\n    ' + (e === undefined ? 'null' : e.replace(/\n/g, '\n    ')) + (j < v.length - 1 ? ',' : '');
      }
      parts.push(text);
    }
    head = '\n  ]' + tail;
  });
  parts.push(head + (keys.length ? '\n}' : '}'));
  return parts;
}

export function exportBackup() {
  const now = Date.now();
  DB.settings.lastBackup = now;
  save();
  const name = 'VEQ-backup-' + dayKey(now) + '.json';
  const url = URL.createObjectURL(new Blob(backupTextParts(DB), { type: 'application/json' }));
  const a = document.createElement('a');
  a.href = url;
  a.download = name;
  a.hidden = true;
  document.body.appendChild(a);
  a.click();
  a.remove();
  // The download may still be reading the data when click() returns.
  setTimeout(() => URL.revokeObjectURL(url), 60000);
  renderAll();
  // Said even when the storage refused the save above: the file is what its warning asks for.
  warnToast(L('اتحفظت النسخة في Downloads — ' + name, 'Backup saved in Downloads — ' + name));
}

// ---- Restore ----------------------------------------------------------------------

// This PC's own preferences: the language it is read in, the paper and the printer its
// receipts go to. A backup from another PC, or from before they were changed, would
// otherwise change them behind the owner's back; the restore keeps them unless asked.
const PC_PREFS = ['lang', 'paper', 'printer'];

// The highest invoice number ever given in this shop: a restored record must number on
// after it, or a sale made after the backup and a sale made after the restore would carry
// the same number. The host's store remembers it past any replacement; on local storage
// the record being replaced is all there is to go by (the untouched sample gave none).
function issuedUpTo() {
  const s = isRec(DB.settings) ? DB.settings : {};
  const sample = s.demo === true && s.setup === false;
  const own = sample ? 0 : Math.max(backupCounterOk(DB.counter) - 1, backupNextNo(listOf(DB.sales)) - 1);
  return Math.max(STORE.on ? toNum(STORE.lastNo) : 0, own, 0);
}

// The record a backup file gives, repaired at its top level, or null when it is not a
// backup. Lists of products and sales are what every view stands on: a file without
// them as lists is refused. Any other list that is not a list becomes empty. What the
// lists hold is taken as it is; the readers skip what is not a record.
// opts: { issued: the highest number given so far, prefs: this PC's settings to keep or null }
function restoredRecord(r, opts = {}) {
  if (!backupIsObject(r) || !Array.isArray(r.products) || !Array.isArray(r.sales)) return null;
  for (const k of BACKUP_LISTS) {
    if (!Array.isArray(r[k])) r[k] = [];
  }
  if (!backupIsObject(r.rent)) r.rent = null;
  // Numbers carry on after the highest one the file holds, and after the highest one ever
  // given here, so no invoice number is given twice. The numbers passed over are noted in
  // the record, so that a gap in the invoices is explained.
  const fileNext = backupCounterOk(r.counter) || backupNextNo(r.sales);
  const issued = Math.floor(toNum(opts.issued));
  r.counter = Math.max(fileNext, issued + 1);
  if (r.counter > fileNext) {
    r.skippedNumbers = listOf(r.skippedNumbers).concat([{ from: fileNext, to: r.counter - 1, at: Date.now() }]);
  }
  r.supCounter = backupCounterOk(r.supCounter) || backupNextNo(r.supplies);
  if (backupIsObject(r.shop) && typeof r.shop.currency !== 'string') delete r.shop.currency;
  repairRecord(r);
  r.settings.setup = true;
  r.settings.demo = false;
  r.settings.seen = true;
  if (opts.prefs) {
    for (const k of PC_PREFS) {
      if (opts.prefs[k] === undefined) delete r.settings[k];
      else r.settings[k] = opts.prefs[k];
    }
  }
  if (typeof r.settings.lang !== 'string') r.settings.lang = 'ar';
  return r;
}

// What a backup holds, from its record: the same facts the host labels its own with.
function backupFactsOf(r, size) {
  let last = null;
  for (const s of r.sales) {
    if (isRec(s) && Number.isFinite(s.ts) && (last === null || s.ts > last)) last = s.ts;
  }
  return {
    reason: null, made: null, size,
    shop: isRec(r.shop) && typeof r.shop.name === 'string' ? r.shop.name : null,
    sales: r.sales.length, products: r.products.length, last_sale: last,
  };
}

// Why a backup was made, as the list and the confirmation say it.
const BACKUP_REASONS = {
  day: 'أول حفظ في اليوم',
  restore: 'قبل استرجاع',
  erase: 'قبل مسح كل البيانات',
  import: 'قبل نقل البيانات القديمة',
  replace: 'قبل استبدال البيانات',
};

// The day and the time, each kept whole in a sentence of either direction.
function backupMadeHTML(made) {
  return `<span class="num"><bdi>${esc(dateStr(made))}</bdi> <bdi>${esc(timeStr(made))}</bdi></span>`;
}

// The when and why of a backup: its label when the host wrote one, else its file's day.
function backupTitleHTML(b) {
  const reason = Object.prototype.hasOwnProperty.call(BACKUP_REASONS, b.reason) ? BACKUP_REASONS[b.reason] : null;
  const made = Number.isFinite(b.made) ? b.made * 1000 : null;
  if (made === null) return `<span class="num">${esc(autoBackupDay(String(b.name || '')))}</span>`;
  return backupMadeHTML(made)
    + (reason ? ` · <span class="bk-why">${esc(reason)}</span>` : '');
}

// What a backup holds: the shop, its sales and products, the last sale, the size. An old
// backup without a label says only its size.
function backupFactsHTML(b) {
  const facts = [];
  if (typeof b.shop === 'string' && b.shop) facts.push(`<span class="bk-shop">${userHTML(b.shop)}</span>`);
  if (Number.isFinite(b.sales)) facts.push(`<span><span>فواتير</span>: <b class="num">${esc(String(b.sales))}</b></span>`);
  if (Number.isFinite(b.products)) facts.push(`<span><span>منتجات</span>: <b class="num">${esc(String(b.products))}</b></span>`);
  if (Number.isFinite(b.last_sale)) {
    facts.push(`<span><span>آخر بيع</span>: <b class="num">${esc(dateStr(b.last_sale))}</b></span>`);
  }
  if (Number.isFinite(b.size)) {
    facts.push(`<span class="num">${esc(num(Math.max(1, Math.round(b.size / 1024))).replace(/\.00$/, ''))} KB</span>`);
  }
  return facts.join('<span class="bk-sep"> · </span>');
}

// Asks before a restore, naming the backup; the owner may take the file's language and
// printing settings too. then(prefs): null to take the file's, else this PC's to keep.
function confirmRestore(facts, then) {
  openModal(L('استرجاع نسخة', 'Restore backup'), `<p class="muted confirm-text">هيستبدل كل البيانات الحالية بالنسخة دي. تمام؟</p>
    <div class="bk-about" id="restoreAbout"><div class="rname">${backupTitleHTML(facts)}</div>
    <div class="rsub bk-facts">${backupFactsHTML(facts)}</div></div>
    <label class="chk"><input type="checkbox" id="restorePrefs"> <span>استرجع كمان إعدادات الجهاز (اللغة وورق الإيصال والطابعة)</span></label>
    <div class="row-btns"><button type="button" class="btn" id="cNo">رجوع</button>
    <button type="button" class="btn danger" id="cYes">استرجاع</button></div>`);
  document.getElementById('cNo').addEventListener('click', closeModal);
  document.getElementById('cYes').addEventListener('click', () => {
    const withPrefs = document.getElementById('restorePrefs').checked;
    closeModal();
    then(withPrefs ? null : Object.assign({}, isRec(DB.settings) ? DB.settings : {}));
  });
}

function parsedBackup(text) {
  let parsed = null;
  try {
    parsed = parseRecordText(text);
  } catch (e) {
    parsed = null;
  }
  return backupIsObject(parsed) && Array.isArray(parsed.products) && Array.isArray(parsed.sales) ? parsed : null;
}

// Replaces the record with a backup's. Answers whether it is stored.
function restoreParsed(parsed, prefs) {
  setRecord(restoredRecord(parsed, { issued: issuedUpTo(), prefs }));
  setLang(DB.settings.lang || 'ar');
  // A refused save has told the user already; with the host's store the record is
  // then back to what it was, and so is the language.
  const ok = save({ before: 'restore' });
  setLang(DB.settings.lang || 'ar');
  renderAll();
  return ok;
}

// facts: what the host's label says of the backup, when it is one of its own.
export function importBackupText(text, facts) {
  const parsed = parsedBackup(text);
  if (!parsed) {
    toast('الملف مش نسخة صحيحة');
    return;
  }
  const about = Object.assign(backupFactsOf(parsed, new Blob([text]).size), facts || {});
  confirmRestore(about, (prefs) => {
    if (restoreParsed(parsed, prefs)) restoredToast();
  });
}

function importBackupFile(input) {
  const file = input.files && input.files[0];
  if (!file) return;
  // Cleared at once, so the same file can be chosen again later.
  input.value = '';
  // A file that cannot be read at all changes nothing and is not worth a message.
  const name = file.name;
  file.text().then((text) => importBackupText(text, { name }), () => {});
}

// ---- Sample data -------------------------------------------------------------------

// Adds a fresh sample record to the shop. Its sales and supplies take the next numbers
// of the shop's own counters, in their own order, and the counters move past them.
export function addDemoData() {
  const d = seedDB();
  const saleBase = backupCounterOk(DB.counter) || backupNextNo(listOf(DB.sales));
  const supBase = backupCounterOk(DB.supCounter) || backupNextNo(listOf(DB.supplies));
  for (const s of d.sales) s.no = saleBase + s.no - 1;
  for (const s of d.supplies) s.no = supBase + s.no - 1;
  DB.counter = saleBase + d.counter - 1;
  DB.supCounter = supBase + d.supCounter - 1;
  // Sales, supplies and payments are kept newest first; the sample's supplies come
  // oldest first, so they are turned round on the way in.
  const newestFirst = d.supplies.slice().sort((a, b) => b.ts - a.ts);
  DB.sales = d.sales.concat(listOf(DB.sales));
  DB.supplies = newestFirst.concat(listOf(DB.supplies));
  DB.payments = d.payments.concat(listOf(DB.payments));
  for (const k of ['products', 'customers', 'suppliers', 'expenses', 'returns']) {
    DB[k] = listOf(DB[k]).concat(d[k]);
  }
  const ok = save();
  renderAll();
  if (ok) toast('اتحملت البيانات التجريبية');
}

// ---- Erase -------------------------------------------------------------------------

function erasedRecord() {
  const d = seedDB();
  return {
    v: 2, shop: d.shop, products: [], customers: [], suppliers: [], sales: [], supplies: [],
    payments: [], expenses: [], returns: [], employees: [], rent: null, counter: 1, supCounter: 1,
    settings: { low: 5, seen: true, demo: false, lang: 'ar', setup: false },
  };
}

// An erase starts the shop over, so the setup screen follows at once rather than at the
// next start, when it would stand between the user and whatever was typed meanwhile.
function eraseAll() {
  setRecord(erasedRecord());
  const ok = save({ before: 'erase' });
  renderAll();
  if (ok) toast('اتمسح');
  if (DB.settings.setup === false) showSetup();
}

// ---- Automatic backups of the host's store --------------------------------------------

function autoBackupDay(name) {
  const m = /^VEQ-auto-(\d{4}-\d{2}-\d{2})(?:-(\d{2})(\d{2})(\d{2}))?\.json(?:\.gz)?$/.exec(name);
  return m ? m[1] + (m[2] ? ' ' + m[2] + ':' + m[3] : '') : name;
}

// The backup the host made just before today's last restore, while it is today's: the
// way back from a restore that brought the wrong file.
function undoBackupOf(list) {
  const b = list.find((x) => isRec(x) && Number.isFinite(x.made));
  return b && b.reason === 'restore' && dayKey(b.made * 1000) === dayKey(Date.now()) ? b : null;
}

function autoBackupRowHTML(b, i) {
  return `<div class="row"><div class="rmain"><div class="rname">${backupTitleHTML(b)}</div>
    <div class="rsub bk-facts">${backupFactsHTML(b)}</div></div>
    <button type="button" class="btn sm" data-auto-restore="${i}">استرجاع</button></div>`;
}

function undoRowHTML(b, i) {
  return `<div class="row bk-undo"><div class="rmain"><div class="rname">اللي كان قبل آخر استرجاع</div>
    <div class="rsub bk-facts">${backupFactsHTML(b)}</div></div>
    <button type="button" class="btn primary sm" data-auto-undo="${i}">تراجع عن الاسترجاع</button></div>`;
}

// Why the host's last backup failed, until one succeeds.
function backupFailedHTML(f) {
  if (!isRec(f)) return '';
  const at = Number.isFinite(f.at) ? f.at * 1000 : null;
  return `<div class="bk-failed" role="alert"><b>آخر نسخة تلقائية معرفتش تتعمل</b>
    ${at === null ? '' : backupMadeHTML(at)}
    <span class="num">${esc(String(f.name || ''))}</span> <span class="num">(${esc(String(f.error || ''))})</span>
    <div>اتأكد إن فيه مساحة فاضية على الجهاز، ونزّل نسخة على فلاشة دلوقتي.</div></div>`;
}

// The numbers a restore passed over because they had been given already.
function skippedNumbersHTML() {
  const list = listOf(DB.skippedNumbers).filter((x) => isRec(x) && Number.isFinite(x.from) && Number.isFinite(x.to));
  if (!list.length) return '';
  const x = list[list.length - 1];
  const range = x.from === x.to ? String(x.from) : x.from + '–' + x.to;
  return `<p class="muted bk-skipped"><span>أرقام فواتير اتسابت بعد الاسترجاع لأنها اتدت قبل كده:</span>
    <b class="num">${esc(range)}</b>${Number.isFinite(x.at) ? ` · <span class="num">${esc(dateStr(x.at))}</span>` : ''}</p>`;
}

// Drawn with the settings view, only where the host keeps a store. The host's list is
// asked for without holding up the drawing, and filled in when it comes (by the last
// drawing that asked).
let AUTO_BACKUP_ASKED = 0;
let AUTO_BACKUPS = [];
export function renderAutoBackups() {
  const card = document.getElementById('autoBackupCard');
  if (!card) return;
  document.getElementById('backupSkipped').innerHTML = skippedNumbersHTML();
  card.hidden = !STORE.on;
  if (!STORE.on) return;
  const asked = ++AUTO_BACKUP_ASKED;
  Promise.all([storeBackupsLater(), storeStateLater()]).then(([list, state]) => {
    if (asked !== AUTO_BACKUP_ASKED) return;
    AUTO_BACKUPS = list;
    const undo = undoBackupOf(list);
    document.getElementById('autoBackupFailed').innerHTML = backupFailedHTML(state && state.backup_failed);
    document.getElementById('autoBackupList').innerHTML = list.length
      ? (undo ? undoRowHTML(undo, 0) : '') + list.map(autoBackupRowHTML).join('')
      : `<p class="muted">لسه مفيش نسخ تلقائية.</p>`;
    applyLang();
  });
}

// Undoes a restore: the backup made just before it comes back, this PC's settings kept,
// without a question (the restore itself was asked for a moment ago).
function undoRestore(b) {
  const parsed = parsedBackup(storeBackupText(b.name));
  if (!parsed) { toast('الملف مش نسخة صحيحة'); return; }
  if (restoreParsed(parsed, Object.assign({}, DB.settings))) toast('رجعت البيانات زي ما كانت قبل الاسترجاع.');
}

// After a restore, the toast offers the way back, with the backup the host made before it.
function restoredToast() {
  toast('النسخة الاحتياطية اترجعت.');
  if (!STORE.on) return;
  storeBackupsLater().then((list) => {
    const b = undoBackupOf(list);
    if (b) actionToast('النسخة الاحتياطية اترجعت.', 'تراجع عن الاسترجاع', () => undoRestore(b));
  });
}

// An automatic backup is restored through the same path as a chosen file.
function restoreAutoBackup(e) {
  const undo = actionAt(e, 'auto-undo');
  if (undo) {
    const b = AUTO_BACKUPS[Number(undo.dataset.autoUndo)];
    if (b) undoRestore(b);
    return;
  }
  const btn = actionAt(e, 'auto-restore');
  if (!btn) return;
  const b = AUTO_BACKUPS[Number(btn.dataset.autoRestore)];
  if (!b) return;
  const text = storeBackupText(b.name);
  if (text == null) { toast('الملف مش نسخة صحيحة'); return; }
  importBackupText(text, b);
}

// A file dragged onto the window: left to the browser, it would open the file in place of
// the page (and the sale being typed with it), or type the file's path into a field. A
// file manager's drag is a list of file addresses, which WebKitGTK hands the page as such
// (no file to read); a drag of files that can be read (as Chromium and WebView2 hand
// them) is offered as a restore on the settings view, as a chosen file is. Anything else
// is refused with a word on where a backup goes.
function draggingFiles(e) {
  const types = e.dataTransfer ? Array.from(e.dataTransfer.types || []) : [];
  return types.includes('Files') || types.includes('text/uri-list');
}
function fileDropped(e) {
  if (!draggingFiles(e)) return;
  e.preventDefault();
  e.stopPropagation();
  const file = e.dataTransfer.files && e.dataTransfer.files[0];
  if (UI.view === 'settings' && file) {
    file.text().then(importBackupText, () => toast('الملف مش نسخة صحيحة'));
    return;
  }
  warnToast(L('مينفعش تفتح ملفات بالسحب هنا. علشان ترجّع نسخة احتياطية، افتح الإعدادات ودوس «استرجاع نسخة».',
    'Files cannot be opened by dropping them here. To restore a backup, open Settings and press "Restore backup".'));
}

afterBoot(() => {
  for (const type of ['dragenter', 'dragover']) {
    document.addEventListener(type, (e) => {
      if (!draggingFiles(e)) return;
      e.preventDefault();
      e.dataTransfer.dropEffect = 'copy';
    }, true);
  }
  document.addEventListener('drop', fileDropped, true);
  document.getElementById('autoBackupList').addEventListener('click', restoreAutoBackup);
  document.getElementById('btnExport').addEventListener('click', exportBackup);
  const input = document.getElementById('fileImport');
  document.getElementById('btnImport').addEventListener('click', () => input.click());
  input.addEventListener('change', () => importBackupFile(input));
  document.getElementById('btnDemo').addEventListener('click', () => {
    confirmDialog('بيانات تجريبية',
      'هيضيف منتجات وفواتير وعملاء تجريبية عشان تشوف البرنامج شغال. بياناتك الحالية مش هتتمسح.',
      'تحميل بيانات تجريبية', addDemoData, false);
  });
  document.getElementById('btnReset').addEventListener('click', () => {
    const text = 'هيمسح المنتجات والفواتير والعملاء والموردين والإعدادات. مفيش رجوع.';
    confirmDialog('مسح كل البيانات', STORE.on
      ? L(text + ' النسخ الاحتياطية التلقائية هتفضل موجودة.', 'Erases products, invoices, customers, '
        + 'suppliers and settings. There is no undo. The automatic backups are kept.')
      : text, 'امسح', eraseAll, true);
  });
});
