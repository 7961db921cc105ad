// Runs last: the document is parsed and every script has defined its functions. With the
// host's store, the start waits for the record asked for at the top of the page.

import { whenFirstRead } from './store.js';
import { BOOT_BINDERS } from './shell.js';
import { boot } from './boot.js';

document.addEventListener('DOMContentLoaded', () => whenFirstRead(() => {
  boot();
  for (const bind of BOOT_BINDERS) bind();
  performance.mark('veq:started');
}));
