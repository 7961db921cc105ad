// Runs last: the document is parsed and every script has defined its functions.
document.addEventListener('DOMContentLoaded', () => {
  boot();
  for (const bind of BOOT_BINDERS) bind();
});
