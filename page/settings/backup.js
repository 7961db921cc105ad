// ---------------------------------------------------------------------------
// Whole-record operations: download a backup, restore one, add the sample data, erase.
// The shop's data live only in this computer's storage, so the backup file is the
// record itself, indented, and restoring it gives back exactly what was saved.
// ---------------------------------------------------------------------------

import { L, applyLang, setLang } from '../i18n/lang.js';
import { actionAt, dayKey, esc, listOf, num, toNum } from '../core/helpers.js';
import { isRec } from '../core/figures.js';
import { DB, parseRecordText, repairRecord, save, seedDB, setRecord } from '../core/record.js';
import { STORE, storeBackupText, storeBackupsLater } from '../core/store.js';
import { UI, afterBoot, confirmDialog, renderAll, toast, warnToast } from '../core/shell.js';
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

// The record a backup file gives, repaired at its top level, or null when it is not a
// backup. Lists of products and sales are what every view stands on: a file without
// them as lists is refused. Any other list that is not a list becomes empty. What the
// lists hold is taken as it is; the readers skip what is not a record.
function restoredRecord(r) {
  if (!backupIsObject(r) || !Array.isArray(r.products) || !Array.isArray(r.sales)) return null;
  for (const k of BACKUP_LISTS) {
    if (!Array.isArray(r[k])) r[k] = [];
  }
  if (!backupIsObject(r.rent)) r.rent = null;
  // Numbers carry on after the highest one the file holds, so no invoice number is
  // given twice.
  r.counter = backupCounterOk(r.counter) || backupNextNo(r.sales);
  r.supCounter = backupCounterOk(r.supCounter) || backupNextNo(r.supplies);
  if (backupIsObject(r.shop) && typeof r.shop.currency !== 'string') delete r.shop.currency;
  repairRecord(r);
  r.settings.setup = true;
  r.settings.demo = false;
  r.settings.seen = true;
  if (typeof r.settings.lang !== 'string') r.settings.lang = 'ar';
  return r;
}

export function importBackupText(text) {
  let parsed = null;
  try {
    parsed = parseRecordText(text);
  } catch (e) {
    parsed = null;
  }
  if (!backupIsObject(parsed) || !Array.isArray(parsed.products) || !Array.isArray(parsed.sales)) {
    toast('الملف مش نسخة صحيحة');
    return;
  }
  confirmDialog('استرجاع نسخة', 'هيستبدل كل البيانات الحالية بالنسخة دي. تمام؟', 'استرجاع', () => {
    setRecord(restoredRecord(parsed));
    setLang(DB.settings.lang || 'ar');
    // A refused save has told the user already; with the host's store the record is
    // then back to what it was, and so is the language.
    const ok = save({ before: 'restore' });
    setLang(DB.settings.lang || 'ar');
    renderAll();
    if (ok) toast('النسخة الاحتياطية اترجعت.');
  }, true);
}

function importBackupFile(input) {
  const file = input.files && input.files[0];
  if (!file) return;
  // Cleared at once, so the same file can be chosen again later.
  input.value = '';
  // A file that cannot be read at all changes nothing and is not worth a message.
  file.text().then(importBackupText, () => {});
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
  const m = /^VEQ-auto-(\d{4}-\d{2}-\d{2})(?:-(\d{2})(\d{2})(\d{2}))?\.json$/.exec(name);
  return m ? m[1] + (m[2] ? ' ' + m[2] + ':' + m[3] : '') : name;
}

function autoBackupRowHTML(b) {
  const kb = Math.max(1, Math.round(toNum(b.size) / 1024));
  return `<div class="row"><div class="rmain"><div class="rname">${esc(autoBackupDay(String(b.name)))}</div>
    <div class="rsub">${num(kb)} KB</div></div>
    <button type="button" class="btn sm" data-auto-restore="${esc(b.name)}">استرجاع</button></div>`;
}

// Drawn with the settings view, only where the host keeps a store. The host's list is
// asked for without holding up the drawing, and filled in when it comes (by the last
// drawing that asked).
let AUTO_BACKUP_ASKED = 0;
export function renderAutoBackups() {
  const card = document.getElementById('autoBackupCard');
  if (!card) return;
  card.hidden = !STORE.on;
  if (!STORE.on) return;
  const asked = ++AUTO_BACKUP_ASKED;
  storeBackupsLater().then((list) => {
    if (asked !== AUTO_BACKUP_ASKED) return;
    document.getElementById('autoBackupList').innerHTML = list.length
      ? list.map(autoBackupRowHTML).join('') : `<p class="muted">لسه مفيش نسخ تلقائية.</p>`;
    applyLang();
  });
}

// An automatic backup is restored through the same path as a chosen file.
function restoreAutoBackup(e) {
  const btn = actionAt(e, 'auto-restore');
  if (!btn) return;
  const text = storeBackupText(btn.dataset.autoRestore);
  if (text == null) { toast('الملف مش نسخة صحيحة'); return; }
  importBackupText(text);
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
  window.addEventListener('drop', (e) => console.log('DRAGDBG window drop', e.defaultPrevented), true);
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
