// ---------------------------------------------------------------------------
// Start-up: load the record, store it at once, set the language, then either the
// first-run setup or the home view.
// ---------------------------------------------------------------------------

import { applyLang, setLang } from '../i18n/lang.js';
import { DB, LOAD_NOTICE, loadDB, save, setRecord } from './record.js';
import { STORE, storeNotice, storeShowUnreadable } from './store.js';
import { UI, bindNavigation, drawView, markView, renderAll, warnToast } from './shell.js';

export function boot() {
  setRecord(loadDB());
  if (STORE.unreadable) {
    storeShowUnreadable();
    STORE.booted = true;
    return;
  }
  if (!STORE.keepEmpty) save();
  setLang(DB.settings.lang || 'ar');
  bindNavigation();
  if (DB.settings.setup === false) {
    drawView('setup');
    applyLang();
    tellLoadNotice();
    STORE.booted = true;
    return;
  }
  UI.view = 'home';
  markView('home');
  renderAll();
  applyLang();
  tellLoadNotice();
  if (!DB.settings.seen) {
    DB.settings.seen = true;
    save();
  }
  STORE.booted = true;
}

// What loading found: with the host's store it stays in sight until a save goes through
// (a damaged file set aside, an import, a store that cannot be written); otherwise a toast.
function tellLoadNotice() {
  if (STORE.on && STORE.notice) storeNotice(STORE.notice, true);
  else if (STORE.on && LOAD_NOTICE) storeNotice(LOAD_NOTICE, false);
  else if (LOAD_NOTICE) warnToast(LOAD_NOTICE);
}
