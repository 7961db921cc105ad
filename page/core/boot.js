// ---------------------------------------------------------------------------
// Start-up: load the record, store it at once, set the language, then either the
// first-run setup or the home view.
// ---------------------------------------------------------------------------

function boot() {
  DB = loadDB();
  save();
  LANG = DB.settings.lang || 'ar';
  bindNavigation();
  if (DB.settings.setup === false) {
    callIfDefined('showSetup');
    applyLang();
    if (LOAD_NOTICE) warnToast(LOAD_NOTICE);
    return;
  }
  UI.view = 'home';
  markView('home');
  renderAll();
  applyLang();
  if (LOAD_NOTICE) warnToast(LOAD_NOTICE);
  if (!DB.settings.seen) {
    DB.settings.seen = true;
    save();
  }
}
