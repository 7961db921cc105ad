// ---------------------------------------------------------------------------
// First-run setup: language, shop name and currency, then the shop starts with empty
// lists. The screen covers the whole page until "يلا نبدأ" is pressed; the language
// picked here is only stored when the setup is completed.
// ---------------------------------------------------------------------------

import { curCode, fillCurrencies } from '../i18n/currencies.js';
import { LANG, applyLang, setLang } from '../i18n/lang.js';
import { actionAt } from '../core/helpers.js';
import { DB, save } from '../core/record.js';
import { STORE } from '../core/store.js';
import { afterBoot, defineView, go, renderAll, toast } from '../core/shell.js';

export function showSetup() {
  const el = document.getElementById('setup');
  if (!el) return;
  el.hidden = false;
  document.getElementById('setupShop').value = '';
  // Built in the language of this moment; each language button builds it again.
  fillCurrencies(document.getElementById('setupCur'), DB.shop && DB.shop.currency);
  setupMarkLang();
  applyLang();
  setTimeout(() => {
    const f = document.getElementById('setupShop');
    if (f && !el.hidden) f.focus();
  }, 200);
}

function setupMarkLang() {
  for (const b of document.querySelectorAll('#setupLang [data-lang]')) {
    b.classList.toggle('on', b.dataset.lang === LANG);
  }
}

// The sample record a first start is made from is cleared here. Lists that are not the
// sample (setup is also shown right after an erase, when they are empty anyway) are
// never emptied: nothing the user typed goes without a confirmation that said so.
function setupStart() {
  const name = document.getElementById('setupShop').value.trim();
  DB.shop.name = name || 'محل الأنوار';
  DB.shop.currency = curCode(document.getElementById('setupCur').value);
  const wasDemo = DB.settings.demo !== false;
  DB.settings.lang = LANG;
  DB.settings.setup = true;
  DB.settings.demo = false;
  if (wasDemo) {
    for (const k of ['products', 'sales', 'supplies', 'payments', 'expenses', 'returns',
      'customers', 'suppliers', 'employees']) DB[k] = [];
    DB.rent = null;
    DB.counter = 1;
    DB.supCounter = 1;
  }
  // The host's store drops a refused change, so the setup stays to be done again; local
  // storage keeps it in memory, and the shop carries on from there under the warning.
  if (!save() && STORE.on) return;
  document.getElementById('setup').hidden = true;
  renderAll();
  applyLang();
  go('home');
  toast(LANG === 'en' ? 'Ready. Your shop is set up.' : 'تمام، المحل جاهز.');
}

function bindSetup() {
  document.getElementById('setupLang').addEventListener('click', (e) => {
    const b = actionAt(e, 'lang');
    if (!b) return;
    setLang(b.dataset.lang);
    setupMarkLang();
    // The currency names follow the language too, with the choice kept.
    const cur = document.getElementById('setupCur');
    fillCurrencies(cur, cur.value);
    applyLang();
  });
  document.getElementById('setupGo').addEventListener('click', setupStart);
  // Typing the name and pressing Enter is the quickest way through.
  document.getElementById('setupShop').addEventListener('keydown', (e) => {
    if (e.key === 'Enter') setupStart();
  });
  document.getElementById('setLang').addEventListener('change', (e) => {
    DB.settings.lang = e.target.value;
    setLang(e.target.value);
    if (!save()) setLang(DB.settings.lang || 'ar');
    applyLang();
    renderAll();
    applyLang();
  });
}

afterBoot(bindSetup);

// Drawn by boot when the shop is not set up yet.
defineView('setup', { render: showSetup });
