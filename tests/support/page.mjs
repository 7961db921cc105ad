// Shared fixture for the browser tests: one Chromium per test file and, for each page
// opened, a fresh browser context and our own veqserve with a fresh store folder, the page
// given the run's token as the program's window gives it. So every save a test checks went
// through a commit to shop.db, as in the shop. `local: true` opens the page on a server
// without store routes instead, where it keeps its record in local storage (a host whose
// store could not be loaded; the record of a version before the store).
import { join } from 'node:path';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { after } from 'node:test';
import { OUT, startVeqServe, launchChromium } from './serve.mjs';
import { seedStore, storeRecord } from './store.mjs';

export const KEY = 'veq.v2';

// A token of this run only: a server of another run on this machine refuses it.
export const TOKEN = `browser-test-${process.pid}-${Date.now().toString(36)}`;

// What a test expects of a date comes from the page (Chromium, in Cairo) or is written as an
// instant with its offset, never from node's local time: Debian's node 18 carries zone data
// older than Egypt's return to summer time in 2023. Node itself runs half a world away from
// Cairo, so a test that slips back into node's local time fails on every machine, not only
// on one with old zone data.
process.env.TZ = 'Pacific/Kiritimati';

let serverPromise = null;
let browserPromise = null;
// Each page opened on a store: its server and folder, until its context closes.
const stores = new WeakMap();
const running = new Set();

function startLocalServer() {
  serverPromise ||= startVeqServe();
  return serverPromise;
}

async function startStoreServer() {
  const dir = mkdtempSync(join(tmpdir(), 'veq-browser-'));
  const server = await startVeqServe({ store: dir, token: TOKEN });
  const entry = { ...server, dir };
  running.add(entry);
  return entry;
}

function stopStoreServer(entry) {
  if (!running.delete(entry)) return Promise.resolve();
  return new Promise((resolve) => {
    const gone = () => {
      rmSync(entry.dir, { recursive: true, force: true });
      resolve();
    };
    if (entry.proc.exitCode !== null || entry.proc.signalCode !== null) return gone();
    entry.proc.once('exit', gone);
    entry.proc.kill('SIGKILL');
  });
}

function startBrowser() {
  browserPromise ||= launchChromium();
  return browserPromise;
}

after(async () => {
  if (browserPromise) await (await browserPromise).close().catch(() => {});
  if (serverPromise) (await serverPromise.catch(() => null))?.proc.kill();
  await Promise.all([...running].map(stopStoreServer));
});

const JOURNALS = ['sales', 'supplies', 'payments', 'expenses', 'returns'];

// A save sends the store a journal's new and removed entries, and of its kept ones only
// those reported changed in place (entryChanged): a busy shop's journals are too long to
// compare whole at each save. So before a page on a store closes, one more save goes
// through and every journal entry the store holds must then read as the page's: one that
// does not was changed by code that never said so, and would be lost at the next start.
// Pages whose store is gone or refuses (the tests of those) have nothing to compare.
async function journalsNotStored(context, server) {
  const page = context.pages()[0];
  if (!page || page.isClosed()) return [];
  let memory;
  try {
    memory = await page.evaluate((lists) => {
      if (typeof veq === 'undefined' || !veq.DB || !veq.STORE.on || veq.STORE.refused || !veq.save()) return null;
      const out = {};
      for (const k of lists) if (Array.isArray(veq.DB[k])) out[k] = veq.DB[k].map((e) => JSON.stringify(e) ?? 'null');
      return out;
    }, JOURNALS);
  } catch (e) {
    return []; // the test closed or broke the page itself
  }
  if (!memory) return [];
  let held;
  try {
    held = await storeRecord(server.port, TOKEN);
  } catch (e) {
    return [];
  }
  const differ = [];
  for (const k of Object.keys(memory)) {
    const kept = Array.isArray(held && held[k]) ? held[k].map((e) => JSON.stringify(e) ?? 'null') : [];
    if (kept.length !== memory[k].length) {
      differ.push(`${k}: ${kept.length} stored, ${memory[k].length} in the page`);
      continue;
    }
    const i = kept.findIndex((text, j) => text !== memory[k][j]);
    if (i >= 0) differ.push(`${k}[${i}]: stored ${kept[i].slice(0, 300)}, in the page ${memory[k][i].slice(0, 300)}`);
  }
  return differ;
}

// The record a test hands openPage, as an object to commit: text must hold one.
function recordToSeed(storage, lang) {
  let rec = storage;
  if (typeof rec === 'string') {
    try {
      rec = JSON.parse(rec);
    } catch (e) {
      rec = undefined;
    }
  }
  if (!rec || typeof rec !== 'object' || Array.isArray(rec)) {
    throw new Error('openPage: a store holds a record object; text that is none is a case for local: true');
  }
  rec = structuredClone(rec);
  if (rec.settings && lang) rec.settings.lang = lang;
  return rec;
}

/**
 * Opens the app in a fresh context, on a fresh store.
 *  storage:  the record (or its JSON text) the store holds before the page loads, put in
 *            by one commit; undefined leaves the store empty (first start). With local,
 *            text (or a record, stringified) stored under "veq.v2" instead.
 *  local:    true opens the page without store routes and without a token: its record
 *            lives in local storage.
 *  earlier:  on a store, text (or a record) kept under "veq.v2" by a version before the
 *            store, for the page's import to find.
 *  now:      fixed clock (Date, ms, or ISO text with its offset, such as
 *            "2025-03-07T10:00:00+02:00"); the clock still runs unless `frozen` is true.
 *  viewport: { width, height }, default 1280 × 800.
 *  lang:     sets settings.lang of a stored record before load.
 * Returns { page, context, errors } — errors collects uncaught page errors and console
 * errors, so a test can assert that nothing broke.
 */
export async function openPage(opts = {}) {
  const local = !!opts.local;
  const server = local ? await startLocalServer() : await startStoreServer();
  const { url } = server;
  if (!local && opts.storage !== undefined) {
    try {
      await seedStore(server.port, TOKEN, recordToSeed(opts.storage, opts.lang));
    } catch (e) {
      await stopStoreServer(server);
      throw e;
    }
  }
  const browser = await startBrowser();
  const context = await browser.newContext({
    viewport: opts.viewport || { width: 1280, height: 800 },
    timezoneId: 'Africa/Cairo',
    locale: opts.locale || 'en-US',
    acceptDownloads: true,
  });
  if (!local) {
    stores.set(context, server);
    context.on('close', () => { stopStoreServer(server); });
    const close = context.close.bind(context);
    context.close = async (...args) => {
      const unsaved = await journalsNotStored(context, server);
      await close(...args);
      if (unsaved.length) {
        throw new Error(`entries changed in place that no save sent to the store (entryChanged() missing):\n  ${unsaved.join('\n  ')}`);
      }
    };
    // As the program's window does: the token is there before the page's scripts run.
    await context.addInitScript(`window.veqToken = ${JSON.stringify(TOKEN)};`);
    // The program's host answers its printing routes beside the store's; this test server
    // has only the store, so it answers here as a PC with no printer installed does. A test
    // of the printing puts its own answers over these (tests/printer.test.mjs).
    await context.route(/\/\.veq\/(printers|print-settings)$/, (route) => route.fulfill({
      status: 200,
      contentType: 'application/json',
      body: JSON.stringify(/printers$/.test(route.request().url())
        ? { printers: [] } : { printer: '', at_once: false, drawer: false }),
    }));
  }
  const page = await context.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(String(e && e.stack || e)));
  page.on('console', (m) => { if (m.type() === 'error') errors.push(m.text()); });
  if (opts.now !== undefined) {
    if (typeof opts.now === 'string' && !/(Z|[+-]\d\d:\d\d)$/.test(opts.now)) {
      throw new Error(`openPage: "${opts.now}" names no offset, so node would read it in its own zone`);
    }
    const time = new Date(opts.now);
    if (opts.frozen) await page.clock.setFixedTime(time);
    else await page.clock.install({ time });
  }
  let storage = local ? opts.storage : opts.earlier;
  if (storage !== undefined && typeof storage !== 'string') {
    storage = structuredClone(storage);
    if (storage && storage.settings && opts.lang) storage.settings.lang = opts.lang;
    storage = JSON.stringify(storage);
  }
  if (storage !== undefined) {
    await page.addInitScript(([k, v]) => {
      // Only on the first load of this context: a reload must see what the page saved.
      if (!sessionStorage.getItem('__veqSeeded')) {
        sessionStorage.setItem('__veqSeeded', '1');
        localStorage.setItem(k, v);
      }
    }, [KEY, storage]);
  }
  await page.goto(url);
  await page.waitForFunction(() => typeof veq !== 'undefined' && veq.DB !== null);
  return { page, context, errors, url };
}

/** A demo record as the page itself makes it, already set up (no setup screen). */
export async function demoRecord(patch) {
  const { page, context } = await openPage({ local: true });
  const rec = await page.evaluate(() => { const r = veq.seedDB(); r.settings.setup = true; return r; });
  await context.close();
  return patch ? patch(rec) || rec : rec;
}

/** The record as stored right now: in the page's store, or in its local storage. */
export async function stored(page) {
  const server = stores.get(page.context());
  if (server) return storeRecord(server.port, TOKEN);
  return page.evaluate((k) => JSON.parse(localStorage.getItem(k)), KEY);
}

/**
 * Ends the page's store server, as when the host is gone: every later commit is refused.
 * Resolves once the process has ended.
 */
export function killStore(page) {
  const server = stores.get(page.context());
  return new Promise((resolve) => {
    if (server.proc.exitCode !== null || server.proc.signalCode !== null) return resolve();
    server.proc.once('exit', () => resolve());
    server.proc.kill('SIGKILL');
  });
}

/** The text of the store's notice, or null while it is hidden. */
export function noticeText(page) {
  return page.evaluate(() => {
    const el = document.getElementById('storeNotice');
    return el && !el.hidden ? el.textContent : null;
  });
}

/** The page's store server ({ port, dir, proc }), or undefined for a page on local storage. */
export function storeOf(page) {
  return stores.get(page.context());
}

/**
 * Text of the last toast shown since the previous call ('' when none was). Read whether or
 * not its 2.4 s are over: on a loaded machine they can be gone before the test gets here.
 * Each toast puts a new text node into #toast, so a toast already read is told apart from
 * a later one with the same words.
 */
export async function toastText(page) {
  return page.evaluate(() => {
    const t = document.getElementById('toast');
    const node = t && t.firstChild;
    if (!node || node.__veqRead) return '';
    node.__veqRead = true;
    return t.textContent;
  });
}

/** Whether the toast is on screen now. */
export async function toastShown(page) {
  return page.evaluate(() => document.getElementById('toast').classList.contains('show'));
}

/** A screenshot under the build folder's test-out/ for looking at by eye; returns the path. */
export async function shot(page, name) {
  const path = join(OUT, `${name}.png`);
  await page.screenshot({ path, fullPage: false });
  return path;
}

/** Prints #printArea to PDF (A4) under the build folder's test-out/ and returns the path. */
export async function printPdf(page, name) {
  const path = join(OUT, `${name}.pdf`);
  await page.emulateMedia({ media: 'print' });
  await page.pdf({ path, preferCSSPageSize: true, printBackground: true });
  await page.emulateMedia({ media: 'screen' });
  return path;
}

/** A set-up shop with empty lists; `parts` replaces whole top-level fields. */
export function emptyShop(parts = {}) {
  return {
    v: 2,
    shop: { name: 'محل التجربة', phone: '', address: '', currency: 'EGP', tax: 0, prefix: 'VEQ' },
    products: [], customers: [], suppliers: [], sales: [], supplies: [], payments: [],
    expenses: [], returns: [], employees: [], rent: null, counter: 1, supCounter: 1,
    settings: { low: 5, seen: true, demo: false, lang: 'ar', setup: true },
    ...parts,
  };
}
