// ---------------------------------------------------------------------------
// The shell: views, navigation, the one modal, the confirmation and the toast.
// ---------------------------------------------------------------------------

import { applyLang, trCore } from '../i18n/lang.js';
import { actionAt, bidiTextHTML, esc, listShowMore } from './helpers.js';
import { figuresCheck } from './figures.js';
import { save } from './record.js';
import { followTheDay } from './home.js';

export const UI = {
  view: 'home', invQ: '', invRange: 'today', prodQ: '', custQ: '', supQ: '', repRange: 'today',
};

// Functions the views register to attach their listeners, run once right after boot.
export const BOOT_BINDERS = [];
export function afterBoot(fn) { BOOT_BINDERS.push(fn); }

// The views, each registered by the file that draws it, so the shell names none of them.
// A view may have several parts (home is drawn by core and by the subsystems that add to
// it), drawn in the order their files load. A part is { render, bind, reset, show }:
// render draws it; bind attaches its listeners once after boot; reset runs when a link
// opens the view afresh; show names the view a pseudo-view opens before its render runs.
const VIEWS = new Map();
export function defineView(name, part) {
  if (!VIEWS.has(name)) VIEWS.set(name, []);
  VIEWS.get(name).push(part);
  if (part.bind) afterBoot(part.bind);
}
function viewParts(name) { return VIEWS.get(name) || []; }
export function drawView(name) {
  for (const part of viewParts(name)) if (part.render) part.render();
}

// What must be stored before the window closes (the sale being typed). The program's
// window calls veqBeforeClose when its close button is pressed and closes once it
// returns; each function stores what it keeps and returns nothing.
const BEFORE_CLOSE = [];
export function beforeClose(fn) { BEFORE_CLOSE.push(fn); }
window.veqBeforeClose = () => {
  for (const fn of BEFORE_CLOSE) {
    try {
      fn();
    } catch (e) {
      console.warn('before close failed', e);
    }
  }
  return true;
};

export function markView(view) {
  for (const s of document.querySelectorAll('section.view')) {
    s.classList.toggle('active', s.id === 'view-' + view);
  }
  for (const t of document.querySelectorAll('#tabbar .tab')) {
    t.classList.toggle('active', t.dataset.view === view);
  }
  for (const b of document.querySelectorAll('#sideNav .sn-item')) {
    b.classList.toggle('on', b.dataset.goto === view);
  }
}

export function go(view) {
  const jump = viewParts(view).find((part) => part.show);
  if (jump) {
    go(jump.show);
    jump.render();
    return;
  }
  figuresCheck();
  followTheDay();
  UI.view = view;
  markView(view);
  renderView();
  applyLang();
  window.scrollTo(0, 0);
}

function renderView() {
  drawView(UI.view);
}

export function renderAll() {
  figuresCheck();
  drawView('home');
  if (UI.view !== 'home') renderView();
  applyLang();
}

function backdropClick() { closeModal(); }

export function openModal(title, html) {
  // A name in the title (bidiIsolate) is set apart and kept as typed.
  document.getElementById('modalTitle').innerHTML = bidiTextHTML(title);
  document.getElementById('modalBody').innerHTML = html;
  document.getElementById('modal').classList.add('open');
  const bd = document.getElementById('backdrop');
  bd.hidden = false;
  bd.addEventListener('click', backdropClick);
  applyLang();
}

// A form's first field takes the focus a moment after its modal opens, once the click or
// key that opened it is over. Unless the user is in the form by then: a field clicked and
// typed into at once (a quick hand, a scanner, a test) must not lose the rest of what is
// typed to this field.
export function focusModalField(id, select, delay) {
  setTimeout(() => {
    const body = document.getElementById('modalBody');
    const f = document.getElementById(id);
    if (!f || !body || !body.contains(f) || body.contains(document.activeElement)) return;
    f.focus();
    if (select) f.select();
  }, delay || 60);
}

export function closeModal() {
  document.getElementById('modal').classList.remove('open');
  const bd = document.getElementById('backdrop');
  bd.hidden = true;
  bd.removeEventListener('click', backdropClick);
}

export function confirmDialog(title, text, okText, onOk, danger) {
  openModal(title, `<p class="muted confirm-text">${bidiTextHTML(text)}</p>
    <div class="row-btns"><button type="button" class="btn" id="cNo">رجوع</button>
    <button type="button" class="btn ${danger ? 'danger' : 'primary'}" id="cYes">${esc(okText)}</button></div>`);
  document.getElementById('cNo').addEventListener('click', closeModal);
  document.getElementById('cYes').addEventListener('click', () => { closeModal(); onOk(); });
}

// The tail of every deletion: ask; on yes remove (remove() answers false when there was
// nothing left to remove), store, draw and say so. A refused save says nothing more: its
// warning stays in sight.
export function confirmDelete(title, text, remove) {
  confirmDialog(title, text, 'حذف', () => {
    if (remove() === false) return;
    if (!save()) return;
    renderAll();
    toast('اتحذف');
  }, true);
}

let toastTimer = null;
// A storage warning outlives the rest of the action that caused it: the "added" or
// "saved" such an action ends with would tell the user the opposite. Released when the
// action has run to its end, so the next action speaks again.
let toastHeld = false;
export function toast(msg) {
  if (!toastHeld) showToast(msg);
}
// A message the user must see: shown whatever is held, and held for the rest of the action.
export function warnToast(msg) {
  showToast(msg);
  if (toastHeld) return;
  toastHeld = true;
  setTimeout(() => { toastHeld = false; }, 0);
}
function showToast(msg, ms = 2400) {
  const el = document.getElementById('toast');
  if (!el) return;
  // A name in the message (bidiIsolate) is set apart and kept as typed.
  el.innerHTML = bidiTextHTML(trCore(String(msg == null ? '' : msg)));
  el.classList.remove('has-action');
  el.classList.add('show');
  clearTimeout(toastTimer);
  toastTimer = setTimeout(() => el.classList.remove('show'), ms);
}
// A toast with one button, that stays long enough to be pressed (an undo); the next toast
// takes its place.
export function actionToast(msg, label, onAction) {
  if (toastHeld) return;
  showToast(msg, 10000);
  const el = document.getElementById('toast');
  if (!el) return;
  const b = document.createElement('button');
  b.type = 'button';
  b.className = 'toast-btn';
  b.dataset.toastAction = '';
  b.textContent = trCore(label);
  b.addEventListener('click', () => {
    el.classList.remove('show', 'has-action');
    onAction();
  }, { once: true });
  el.append(' ', b);
  el.classList.add('has-action');
}

// One listener for every element that names a view to go to, wherever it is drawn.
function onGotoClick(e) {
  const el = actionAt(e, 'goto');
  if (!el) return;
  const view = el.dataset.goto;
  for (const part of viewParts(view)) if (part.reset) part.reset();
  go(view);
}

export function bindNavigation() {
  for (const t of document.querySelectorAll('#tabbar .tab')) {
    t.addEventListener('click', () => go(t.dataset.view));
  }
  document.addEventListener('click', onGotoClick);
}

// "Show more" under a paged list (pagedListHTML): one more page, the view drawn again.
function onListMoreClick(e) {
  const btn = e.target.closest && e.target.closest('.list-more');
  if (!btn || !btn.id.endsWith('More')) return;
  listShowMore(btn.id.slice(0, -'More'.length));
  renderView();
  applyLang();
}

afterBoot(() => {
  document.addEventListener('click', onListMoreClick);
  document.getElementById('modalClose').addEventListener('click', closeModal);
  document.addEventListener('keydown', (e) => { if (e.key === 'Escape') closeModal(); });
  document.addEventListener('keydown', zoomOnKey);
  applyZoom(zoomLevel());
});

// ---- Zoom --------------------------------------------------------------------------
// Ctrl with plus, minus or 0 draws the whole page larger, smaller or as designed: on a
// small screen the sell screen's save button can be brought into sight. The size belongs
// to this PC, so it is kept in this PC's local storage, not in the shop's record (a
// backup restored on another PC must not bring it along).
const ZOOM_KEY = 'veq.zoom';
const ZOOM_STEPS = [0.67, 0.75, 0.8, 0.9, 1, 1.1, 1.25, 1.5];
function zoomLevel() {
  let z = 1;
  try {
    z = Number(localStorage.getItem(ZOOM_KEY));
  } catch (e) { /* no storage: as designed */ }
  return ZOOM_STEPS.includes(z) ? z : 1;
}
function applyZoom(z) {
  document.documentElement.style.zoom = z === 1 ? '' : String(z);
}
function zoomOnKey(e) {
  if (!(e.ctrlKey || e.metaKey) || e.altKey) return;
  const at = ZOOM_STEPS.indexOf(zoomLevel());
  let z;
  if (e.key === '+' || e.key === '=') z = ZOOM_STEPS[Math.min(ZOOM_STEPS.length - 1, at + 1)];
  else if (e.key === '-' || e.key === '_') z = ZOOM_STEPS[Math.max(0, at - 1)];
  else if (e.key === '0') z = 1;
  else return;
  e.preventDefault();
  applyZoom(z);
  try {
    localStorage.setItem(ZOOM_KEY, String(z));
  } catch (err) { /* kept for this run only */ }
}
