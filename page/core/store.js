// ---------------------------------------------------------------------------
// The host's store. When the program's own window gave this page its token
// (window.veqToken), the record lives in the host's database instead of local storage:
// it is read whole at start, and every save sends the host only what changed since the
// last commit, and counts as done only when the host answers that it is on disk.
//
// Finding what changed must not cost a serialisation of the long lists: each list is
// compared with the list as last committed, entry by entry by identity (new, removed or
// moved entries). Products, customers and suppliers are changed in place all the time
// (stock, edits), so each of their kept entries' own members is compared with a flat copy
// taken at the commit; a member that is itself an object or a list counts as changed only
// when it is another object. The journals (sales, supplies, payments, expenses, returns)
// grow to hundreds of thousands of entries and are hardly ever changed in place (a sale
// voided): the code that does so says so with entryChanged(), and those entries are sent
// whole at the next save. No copy of a journal's entries is kept, and nothing walks them
// after a save: a save costs what changed, not the years behind it.
// ---------------------------------------------------------------------------

import { L } from '../i18n/lang.js';
import { keptEnds } from './helpers.js';
import { figuresChanged, isRec } from './figures.js';
import {
  DB, KEY, LOAD_NOTICE, RECORD_BAD_KEYS, isUsableRecord, parseRecordText, repairRecord,
  seedDB, setLoadNotice, setRecord,
} from './record.js';
import { renderAll } from './shell.js';

const STORE_JOURNALS = ['sales', 'supplies', 'payments', 'expenses', 'returns'];
const STORE_LISTS = ['products', 'customers', 'suppliers', ...STORE_JOURNALS];
export const STORE = {
  on: false,
  rev: 0,
  keys: [],
  parts: Object.create(null), // member → its text as committed
  lists: Object.create(null), // long list → { refs, snaps, rows } as committed
  refused: null, // why the store cannot be written this run, when it cannot
  notice: null, // the notice in sight
  noticeIsError: false, // an error goes at the next save that goes through; news of the
  booted: false, //         start (an import, a file set aside) at the first one after start
  touched: new Set(), // journal entries changed in place since the last commit
  file: '', // where the host keeps the store (its shop.db), to name it in messages
  unreadable: null, // why the store could not be read at start: the page then runs no shop
  keepEmpty: false, // a damaged store was set aside: the new one stays empty until set up
  lastNo: 0, // the highest invoice number the store ever committed, as its last answer said
};

function storeTakeLastNo(answer) {
  const n = answer ? Number(answer.last_no) : NaN;
  if (Number.isInteger(n) && n >= 0) STORE.lastNo = n;
}

// Tells the store and the figures that an entry of a journal was changed in place (with
// no store, local storage takes the whole record). Every change in place of a journal's
// entry must be reported here before the save that follows, or the store never gets it.
export function entryChanged(e) {
  figuresChanged();
  if (STORE.on && e && typeof e === 'object') STORE.touched.add(e);
}

export function hostStoreToken() {
  return typeof window.veqToken === 'string' ? window.veqToken : '';
}

// Whether this page was served by the program's host but not given its token (the host
// marks its page as coming with a store). The record is then in the host's store, out of
// reach: running on local storage instead would start a second, empty shop beside the
// real one.
export function storeHostWithoutToken() {
  if (!/^https?:$/.test(location.protocol)) return false;
  const x = new XMLHttpRequest();
  try {
    x.open('HEAD', location.pathname, false);
    x.send(null);
  } catch (e) {
    return false;
  }
  return x.getResponseHeader('X-Veq-Store') === '1';
}

// One synchronous request to the host: the page's handlers finish within one event.
function storeCall(method, path, body) {
  const x = new XMLHttpRequest();
  try {
    x.open(method, path, false);
    x.setRequestHeader('X-Veq-Token', hostStoreToken());
    if (body != null) x.setRequestHeader('Content-Type', 'application/json');
    x.send(body == null ? null : body);
  } catch (e) {
    console.warn('store unreachable', e);
    return { status: 0, text: '' };
  }
  return { status: x.status, text: x.responseText };
}

// A request to the host that does not hold up the page (storeCall does).
function storeFetch(path) {
  return fetch(path, { headers: { 'X-Veq-Token': hostStoreToken() }, cache: 'no-store' });
}

// The host answers /.veq/record with a JSON text per line: each member of the record
// ({"set":name,"to":value}), each run of a long list's entries ({"add":name,"some":[…]}),
// and last the revision with the lists' row ids ({"rev":…,"rows":…}), which says the
// record came whole. The text is fed in as it comes; done() gives { record, rev, rows }.
function storeAnswerReader() {
  let record = null;
  let end = null;
  let list = null; // the list whose runs are coming in
  let open = []; // the pieces of the line not ended yet
  return {
    line(text) {
      if (!text) return;
      if (end) throw new Error('a line after the last');
      const j = parseRecordText(text);
      if (!isRec(j) || Array.isArray(j)) throw new Error('not a line of the record');
      if ('rev' in j) {
        end = j;
        return;
      }
      if (!record) record = {};
      const name = typeof j.set === 'string' ? j.set : j.add;
      if (typeof name !== 'string' || ('add' in j && !Array.isArray(j.some))) {
        throw new Error('not a line of the record');
      }
      if (RECORD_BAD_KEYS.has(name)) return; // dropped, as parseRecordText drops it inside
      if ('set' in j) {
        record[name] = j.to;
        list = null;
      } else if (list === name) {
        const to = record[name];
        for (let i = 0; i < j.some.length; i++) to.push(j.some[i]);
      } else {
        record[name] = j.some;
        list = name;
      }
    },
    // Feeds the next piece of the answer's text. Only the piece is searched for line
    // breaks: the start of a line still open is kept as the pieces it came in and joined
    // once its end arrives (a run of a long list spans pieces, and joining each piece to
    // it and searching the whole again cost more than the parse).
    feed(text) {
      let at = 0;
      for (let nl; (nl = text.indexOf('\n', at)) >= 0; at = nl + 1) {
        if (open.length) {
          open.push(text.slice(at, nl));
          const whole = open.join('');
          open = [];
          this.line(whole);
        } else {
          this.line(text.slice(at, nl));
        }
      }
      if (at < text.length) open.push(at ? text.slice(at) : text);
    },
    done() {
      if (open.length) {
        const last = open.join('');
        open = [];
        this.line(last);
      }
      if (!end) throw new Error('the record was cut short');
      return { record, rev: end.rev, rows: end.rows };
    },
  };
}

// The record is asked for as soon as this script runs, without waiting for the rest of the
// page: in a shop of some years it is the longest wait of the start, and the host gathers
// it meanwhile. Each line of the answer is parsed as it arrives, while the rest is on its
// way. The start takes the answer once (storeFirstRead).
async function storeFetchRecord() {
  try {
    const r = await storeFetch('/.veq/record');
    if (r.status !== 200 || !r.body || typeof r.body.getReader !== 'function') {
      return { status: r.status, text: await r.text() };
    }
    const reader = storeAnswerReader();
    const body = r.body.getReader();
    const decoder = new TextDecoder();
    for (;;) {
      const { done, value } = await body.read();
      if (done) break;
      reader.feed(decoder.decode(value, { stream: true }));
    }
    reader.feed(decoder.decode());
    const got = reader.done();
    performance.mark('veq:record-read');
    return { status: 200, got };
  } catch (e) {
    console.warn('store unreachable', e);
    return { status: 0, text: '' };
  }
}
const STORE_FIRST_READ = { pending: hostStoreToken() ? storeFetchRecord() : null, answer: null };

// Waits for that first answer, then runs start.
export function whenFirstRead(start) {
  if (!STORE_FIRST_READ.pending) return start();
  STORE_FIRST_READ.pending.then((answer) => {
    STORE_FIRST_READ.pending = null;
    STORE_FIRST_READ.answer = answer;
    start();
  });
}
function storeFirstRead() {
  const answer = STORE_FIRST_READ.answer;
  STORE_FIRST_READ.answer = null;
  return answer || storeCall('GET', '/.veq/record');
}

function storeAnswer(res) {
  try {
    return res.text ? JSON.parse(res.text) : null;
  } catch (e) {
    return null;
  }
}

// The data file as the host names it, for messages that say which file is at fault. A
// path reads left to right inside an Arabic sentence too (isolated, so the sentence's
// direction does not reorder its parts).
function storeFileName() {
  return '\u2066' + (STORE.file || 'shop.db') + '\u2069';
}
function storeFolderName() {
  const f = STORE.file;
  const cut = Math.max(f.lastIndexOf('/'), f.lastIndexOf('\\'));
  return cut > 0 ? '\u2066' + f.slice(0, cut) + '\u2069' : L('فولدر البيانات', 'the data folder');
}

// What the user is told for each of the host's refusals, in their language.
export function storeErrorText(error) {
  switch (error) {
    case 'not_a_file':
      return L('مكان ملف البيانات ' + storeFileName() + ' فيه فولدر مش ملف، فالتغيير ده متحفظش. انقل الفولدر ده أو غيّر اسمه وجرب تاني.',
        'In place of the data file ' + storeFileName() + ' there is a folder, so this change was not saved. Move or rename that folder and try again.');
    case 'disk_full':
      return L('الهارد مليان، فالتغيير ده متحفظش. فضّي مكان على الجهاز وجرب تاني.',
        'The disk is full, so this change was not saved. Free some space and try again.');
    case 'read_only':
      return L('الفولدر ' + storeFolderName() + ' مقفول للكتابة، فالتغيير ده متحفظش. اسأل حد يفتحه للكتابة وجرب تاني.',
        'The folder ' + storeFolderName() + ' cannot be written, so this change was not saved. Have it made writable and try again.');
    case 'locked':
      return L('برنامج تاني ماسك ملف البيانات ' + storeFileName() + '، فالتغيير ده متحفظش. اقفله وجرب تاني.',
        'Another program is holding the data file ' + storeFileName() + ', so this change was not saved. Close it and try again.');
    case 'damaged':
      return L('ملف البيانات تالف، فالتغيير ده متحفظش. اقفل البرنامج وافتحه تاني.',
        'The data file is damaged, so this change was not saved. Close the program and open it again.');
    case 'token':
      return L('البرنامج مش قادر يوصل لملف البيانات، فمفيش حاجة هتتحفظ. اقفل البرنامج وافتحه تاني.',
        'The program cannot reach its data file, so nothing will be saved. Close the program and open it again.');
    case 'stale':
      return L('البيانات اتغيرت من شباك تاني، فاتقرت من جديد. راجع وجرب تاني.',
        'The data was changed from another window and has been read again. Check and try again.');
    default:
      return L('التغيير ده متحفظش على الجهاز. جرب تاني، ولو فضلت المشكلة اقفل البرنامج وافتحه.',
        'This change was not saved. Try again; if it keeps failing, close the program and open it again.');
  }
}

// The notice stays in sight until a save goes through.
export function storeNotice(text, isError = true) {
  STORE.notice = text;
  STORE.noticeIsError = isError;
  const el = document.getElementById('storeNotice');
  if (!el) return;
  el.textContent = text || '';
  el.hidden = !text;
}

// ---- Reading -----------------------------------------------------------------------

// A flat copy of a short list's entry's own members, to tell later whether it was changed
// in place:
// the list of its names, then its values in their order. The entries of a list mostly
// have the same names in the same order, so one list of names serves them all (a new one
// is made only when an entry's names differ from the last entry's); a list of names is
// never changed once made.
let STORE_SNAP_NAMES = [];
function storeSnap(e) {
  if (e === null || typeof e !== 'object') return e;
  let names = STORE_SNAP_NAMES;
  const s = new Array(names.length + 1);
  let n = 0;
  for (const k in e) {
    if (names !== null && names[n] !== k) names = null;
    s[++n] = e[k];
  }
  if (names === null || names.length !== n) {
    names = [];
    for (const k in e) names.push(k);
    STORE_SNAP_NAMES = names;
  }
  s.length = n + 1;
  s[0] = names;
  return s;
}
function storeSame(e, s) {
  if (e === null || typeof e !== 'object') return e === s;
  if (!Array.isArray(s)) return false;
  const names = s[0];
  let n = 0;
  for (const k in e) {
    if (names[n] !== k || s[++n] !== e[k]) return false;
  }
  return n === names.length;
}

function storeMembers(r) {
  return Object.keys(r).filter((k) => r[k] !== undefined && typeof r[k] !== 'function');
}

// Remembers r as the store holds it, at revision rev with the given row ids.
function storeTakeShadow(r, rows, rev) {
  STORE.rev = rev;
  STORE.touched.clear();
  STORE.parts = Object.create(null);
  STORE.lists = Object.create(null);
  STORE.keys = r ? storeMembers(r) : [];
  for (const k of STORE.keys) {
    if (STORE_LISTS.includes(k) && Array.isArray(r[k]) && rows && Array.isArray(rows[k])) {
      STORE.lists[k] = STORE_JOURNALS.includes(k)
        ? { refs: r[k].slice(), rows: rows[k].slice() }
        : { refs: r[k].slice(), snaps: r[k].map(storeSnap), rows: rows[k].slice() };
    } else {
      STORE.parts[k] = JSON.stringify(r[k]);
    }
  }
}

// The record as the store holds it now ({ record, state }), or { error }.
function storeRead(res = storeCall('GET', '/.veq/record')) {
  if (res.status !== 200) {
    const a = storeAnswer(res);
    return { error: (a && a.error) || 'io' };
  }
  let got = res.got;
  try {
    if (!got) {
      const reader = storeAnswerReader();
      reader.feed(res.text);
      got = reader.done();
    }
  } catch (e) {
    console.warn('load failed', e);
    return { error: 'io' };
  }
  const r = isRec(got.record) && !Array.isArray(got.record) ? got.record : null;
  storeTakeShadow(r, got.rows, got.rev);
  return { record: r };
}

// A record under "veq.v2" from before the store, repaired as loading repairs it.
function storeLocalRecord() {
  let text = null;
  try {
    text = localStorage.getItem(KEY);
  } catch (e) {
    return null;
  }
  if (text == null) return null;
  try {
    const r = parseRecordText(text);
    return isUsableRecord(r) ? repairRecord(r) : null;
  } catch (e) {
    return null;
  }
}

// What the next commit carries besides the change (a backup first, an import mark).
let STORE_NEXT = null;

export function storeLoadDB() {
  STORE.on = true;
  const state = storeAnswer(storeCall('GET', '/.veq/state')) || {};
  if (typeof state.file === 'string') STORE.file = state.file;
  storeTakeLastNo(state);
  const got = storeRead(storeFirstRead());
  // No shop is shown from a store that cannot be read: not the sample, which would look
  // like the shop's record gone, and could never be saved anyway.
  if (got.error) {
    STORE.refused = got.error;
    STORE.unreadable = got.error;
    return seedDB();
  }
  // Until the owner sets up a shop or restores the backup offered, nothing is written
  // into the store that took the damaged one's place.
  STORE.keepEmpty = !!state.set_aside && !got.record;
  const notices = [];
  if (state.set_aside) {
    notices.push(L('ملف البيانات كان تالف، فاتحط على جنب باسم ' + state.set_aside + ' وبدأنا من جديد.',
      'The data file was damaged; it was set aside as ' + state.set_aside + ' and a new record started.'));
    if (state.backup) {
      notices.push(L('آخر نسخة احتياطية تلقائية: ' + state.backup + '. تقدر ترجعها من الإعدادات.',
        'Newest automatic backup: ' + state.backup + '. You can restore it from Settings.'));
    }
  }
  if (state.error && state.error !== 'none') notices.push(storeErrorText(state.error));
  let r = got.record;
  // First start with the store: a record this origin kept in local storage comes in,
  // unless the store already holds a shop of its own or took this origin's once.
  const untouched = !r || (isRec(r.settings) && r.settings.setup === false && r.settings.demo === true);
  const origin = location.origin;
  if (untouched && !(Array.isArray(state.imported) && state.imported.includes(origin))) {
    const old = storeLocalRecord();
    if (old) {
      STORE_NEXT = { before: 'import', imported: origin };
      notices.push(L('البيانات القديمة اتنقلت لملف البيانات الجديد.',
        'Your earlier data was moved into the new data file.'));
      r = old;
    }
  }
  if (notices.length) setLoadNotice(notices.join(' '));
  if (!r || !isUsableRecord(r)) return seedDB();
  return repairRecord(r);
}

// A run whose store cannot be read: nothing is saved, and the notice says why.
export function storeUnreachableDB(error, notices = []) {
  STORE.on = true;
  STORE.refused = error;
  notices.push(storeErrorText(error));
  setLoadNotice(notices.join(' '));
  STORE.notice = LOAD_NOTICE;
  return seedDB();
}

// Why the store could not be read at start, in Arabic and in English: the record is what
// says the shop's language, and it could not be read.
function storeUnreadableTexts(error) {
  const file = storeFileName();
  switch (error) {
    case 'locked':
      return [
        'برنامج تاني ماسك ملف البيانات ' + file + ' (ممكن يكون برنامج حماية من الفيروسات أو برنامج نسخ احتياطي أو مزامنة). استنى لحد ما يخلص أو اقفله، وبعدين دوس "جرب تاني".',
        'Another program is holding the data file ' + file + ' (an antivirus, or a backup or sync program). Wait until it is done or close it, then press "Try again".'];
    case 'not_a_file':
      return [
        'مكان ملف البيانات ' + file + ' فيه فولدر مش ملف. انقل الفولدر ده أو غيّر اسمه، وبعدين دوس "جرب تاني".',
        'In place of the data file ' + file + ' there is a folder. Move or rename that folder, then press "Try again".'];
    case 'read_only':
      return [
        'ملف البيانات ' + file + ' مش بيتفتح: الفولدر بتاعه أو الملف نفسه مقفول على البرنامج. اسأل حد يفتحه، وبعدين دوس "جرب تاني".',
        'The data file ' + file + ' cannot be opened: its folder or the file itself is closed to this program. Have it opened up, then press "Try again".'];
    default:
      return [
        'ملف البيانات ' + file + ' متقريش. اتأكد إن الجهاز شغال كويس، وبعدين دوس "جرب تاني".',
        'The data file ' + file + ' could not be read. Check that the PC is working properly, then press "Try again".'];
  }
}

// Shown instead of the whole shop when the store could not be read at start. "Try again"
// starts the page afresh, which reads the store again.
export function storeShowUnreadable() {
  for (const el of document.body.children) el.hidden = true;
  const box = document.createElement('main');
  box.id = 'storeHeld';
  box.setAttribute('role', 'alert');
  const [ar, en] = storeUnreadableTexts(STORE.unreadable);
  for (const [lang, dir, title, text, again] of [
    ['ar', 'rtl', 'مش قادر أقرا بيانات المحل', ar, 'جرب تاني'],
    ['en', 'ltr', "The shop's data cannot be read", en, 'Try again'],
  ]) {
    const part = document.createElement('section');
    part.lang = lang;
    part.dir = dir;
    const h = document.createElement('h1');
    h.textContent = title;
    const p = document.createElement('p');
    p.textContent = text;
    const b = document.createElement('button');
    b.type = 'button';
    b.className = 'btn';
    b.dataset.storeRetry = '';
    b.textContent = again;
    b.addEventListener('click', () => location.reload());
    part.append(h, p, b);
    box.append(part);
  }
  document.body.append(box);
}

// ---- Committing --------------------------------------------------------------------

// The change of one long list since its last commit: one run of entries replaced between
// the kept head and the kept tail, plus the kept entries changed in place (for a journal,
// those reported). With it comes the list's shadow as it is to be once the commit went
// through: whole for a short list; for a journal, how to splice the shadow in place (see
// storeAfter), so that a sale costs what it adds, not a copy of every sale kept.
function storeListChange(arr, base, full) {
  const old = base ? base.refs : [];
  const n = old.length;
  const m = arr.length;
  const [p, q] = keptEnds(arr, old);
  const set = [];
  // Entry i of the list, kept from entry j of the last commit: its new flat copy when it
  // was changed in place (and the change noted), else nothing.
  const changedAt = (i, j) => {
    if (storeSame(arr[i], base.snaps[j])) return null;
    set.push([base.rows[j], JSON.stringify(arr[i]) ?? 'null']);
    return storeSnap(arr[i]);
  };
  const added = arr.slice(p, m - q);
  const ins = added.map((e) => JSON.stringify(e) ?? 'null');
  const del = base ? base.rows.slice(p, n - q) : [];
  let after;
  if (full || !base) {
    // Built in order with push, so the arrays stay packed (see storeSpliceIn).
    const snaps = [];
    const rows = [];
    const keep = (i, j) => {
      rows.push(base.rows[j]);
      snaps.push(changedAt(i, j) || base.snaps[j]);
    };
    for (let i = 0; i < p; i++) keep(i, i);
    for (let i = p; i < m - q; i++) {
      rows.push(undefined);
      snaps.push(storeSnap(arr[i]));
    }
    for (let i = m - q; i < m; i++) keep(i, n - (m - i));
    after = { refs: arr.slice(), snaps, rows, from: p };
  } else {
    // A journal: the entries reported changed are sent as they are now.
    for (const e of STORE.touched) {
      const i = arr.indexOf(e);
      if (i >= 0 && (i < p || i >= m - q)) set.push([base.rows[i < p ? i : n - (m - i)], JSON.stringify(e)]);
    }
    if (!set.length && !del.length && !ins.length) return { after: base };
    after = { splice: { base, p, removed: n - q - p, refs: added } };
  }
  if (!set.length && !del.length && !ins.length && base) return { after };
  const change = { set, del, ins, at: q > 0 ? base.rows[n - q] : null };
  return { change, after };
}

// A list's shadow once its commit went through, with the row ids the host gave the
// entries put in (in their order).
function storeAfter(l, ids) {
  if (!l.splice) {
    for (let i = 0; i < ids.length; i++) l.rows[l.from + i] = ids[i];
    delete l.from;
    return l;
  }
  const { base, p, removed, refs } = l.splice;
  storeSpliceIn(base.refs, p, removed, refs);
  storeSpliceIn(base.rows, p, removed, refs.map((_, i) => ids[i]));
  return base;
}

// Replaces `removed` items of list at `at` with items, in place. Arrays with holes would
// take the engine's slow paths (one look-up an element), so the lists stay packed.
function storeSpliceIn(list, at, removed, items) {
  if (items.length <= 10000) {
    list.splice(at, removed, ...items);
    return;
  }
  const tail = list.slice(at + removed);
  list.length = at;
  for (let i = 0; i < items.length; i++) list.push(items[i]);
  for (let i = 0; i < tail.length; i++) list.push(tail[i]);
}

export function storeSave(opts) {
  if (STORE.refused) {
    storeNotice(storeErrorText(STORE.refused));
    console.warn('save failed', STORE.refused);
    return false;
  }
  const keys = storeMembers(DB);
  const body = { base: STORE.rev, keys, parts: {}, lists: {} };
  const parts = Object.create(null);
  const lists = Object.create(null);
  let changed = keys.join('\n') !== STORE.keys.join('\n');
  for (const k of keys) {
    if (STORE_LISTS.includes(k) && Array.isArray(DB[k])) {
      const c = storeListChange(DB[k], STORE.lists[k], !STORE_JOURNALS.includes(k));
      lists[k] = c.after;
      if (c.change) {
        body.lists[k] = c.change;
        changed = true;
      }
    } else {
      const text = JSON.stringify(DB[k]);
      parts[k] = text;
      if (STORE.parts[k] !== text || STORE.lists[k]) {
        body.parts[k] = text;
        changed = true;
      }
    }
  }
  const next = Object.assign({}, STORE_NEXT, opts && opts.before ? { before: opts.before } : null);
  Object.assign(body, next);
  if (!changed && !next.imported) return storeSaved();
  const res = storeCall('POST', '/.veq/commit', JSON.stringify(body));
  const answer = storeAnswer(res);
  if (res.status !== 200 || !answer || typeof answer.rev !== 'number') {
    const error = (answer && answer.error) || 'io';
    console.warn('save failed', error);
    storeRevert();
    storeNotice(storeErrorText(error));
    return false;
  }
  STORE_NEXT = null;
  STORE.rev = answer.rev;
  storeTakeLastNo(answer);
  // The day's first commit and a replacement are what make the host write a backup.
  const day = new Date().toDateString();
  if (next.before || next.imported || STORE_BACKUPS.day !== day) STORE_BACKUPS.stale = true;
  STORE_BACKUPS.day = day;
  STORE.keys = keys;
  STORE.parts = parts;
  for (const k of Object.keys(lists)) lists[k] = storeAfter(lists[k], (answer.ids && answer.ids[k]) || []);
  STORE.lists = lists;
  STORE.touched.clear();
  return storeSaved();
}

function storeSaved() {
  if (STORE.notice && (STORE.noticeIsError || STORE.booted)) storeNotice(null);
  return true;
}

// After a refused commit the record in memory goes back to what the store holds, so no
// later commit can carry a change the user was told was not saved. The open forms keep
// what was typed (they live outside the record) and are drawn again once this event is
// over.
function storeRevert() {
  // What the refused commit was to carry goes with it: an import that is no longer in
  // memory must not be marked as done, or the next start would never take it in.
  STORE_NEXT = null;
  const got = storeRead();
  if (got.error) {
    // The store cannot even be read now: nothing more can be saved this run.
    STORE.refused = got.error;
    return;
  }
  setRecord(got.record ? repairRecord(got.record) : seedDB());
  if (!got.record) storeTakeShadow(null, null, STORE.rev);
  setTimeout(() => renderAll(), 0);
}

// ---- Automatic backups --------------------------------------------------------------

// The host's automatic backups, newest first ({ name, size, reason, made, shop, sales,
// products, last_sale }; an old one's labels are null), or none without a store. The last
// list that came is kept for home, which draws at every change and must not ask each time.
export const STORE_BACKUPS = { list: null, stale: true, day: '' };
export function storeBackupsLater() {
  if (!STORE.on) return Promise.resolve([]);
  return storeFetch('/.veq/backups')
    .then((r) => (r.ok ? r.json() : []))
    .then((list) => (Array.isArray(list) ? list : []), () => [])
    .then((list) => {
      STORE_BACKUPS.list = list;
      return list;
    });
}

// The host's state as it is now (its last backup's failure, say), or null.
export function storeStateLater() {
  if (!STORE.on) return Promise.resolve(null);
  return storeFetch('/.veq/state')
    .then((r) => (r.ok ? r.json() : null))
    .then((s) => (isRec(s) ? s : null), () => null);
}

export function storeBackupText(name) {
  const res = storeCall('GET', '/.veq/backup?name=' + encodeURIComponent(name));
  return res.status === 200 ? res.text : null;
}
