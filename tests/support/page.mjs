// Shared fixture for the browser tests: one page server (our own veqserve) and one
// Chromium per test file, a fresh browser context (so a fresh local storage) per page.
import { join } from 'node:path';
import { after } from 'node:test';
import { ROOT, startVeqServe, launchChromium } from './serve.mjs';

export const KEY = 'veq.v2';

// What a test expects of a date comes from the page (Chromium, in Cairo) or is written as an
// instant with its offset, never from node's local time: Debian's node 18 carries zone data
// older than Egypt's return to summer time in 2023. Node itself runs half a world away from
// Cairo, so a test that slips back into node's local time fails on every machine, not only
// on one with old zone data.
process.env.TZ = 'Pacific/Kiritimati';

let serverPromise = null;
let browserPromise = null;

function startServer() {
  serverPromise ||= startVeqServe();
  return serverPromise;
}

function startBrowser() {
  browserPromise ||= launchChromium();
  return browserPromise;
}

after(async () => {
  if (browserPromise) await (await browserPromise).close().catch(() => {});
  if (serverPromise) (await serverPromise.catch(() => null))?.proc.kill();
});

/**
 * Opens the app in a fresh context.
 *  storage:  text (or a record, stringified) stored under "veq.v2" before the page loads;
 *            undefined leaves storage empty (first start).
 *  now:      fixed clock (Date, ms, or ISO text with its offset, such as
 *            "2025-03-07T10:00:00+02:00"); the clock still runs unless `frozen` is true.
 *  viewport: { width, height }, default 1280 × 800.
 *  lang:     sets settings.lang of a stored record before load.
 *  setup:    when storage is a record, false leaves settings.setup as given; by default a
 *            stored record opens straight into the app.
 * Returns { page, context, errors } — errors collects uncaught page errors and console
 * errors, so a test can assert that nothing broke.
 */
export async function openPage(opts = {}) {
  const { url } = await startServer();
  const browser = await startBrowser();
  const context = await browser.newContext({
    viewport: opts.viewport || { width: 1280, height: 800 },
    timezoneId: 'Africa/Cairo',
    locale: opts.locale || 'en-US',
    acceptDownloads: true,
  });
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
  let storage = opts.storage;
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
  await page.waitForFunction(() => typeof DB !== 'undefined' && DB !== null);
  return { page, context, errors, url };
}

/** A demo record as the page itself makes it, already set up (no setup screen). */
export async function demoRecord(patch) {
  const { page, context } = await openPage();
  const rec = await page.evaluate(() => { const r = seedDB(); r.settings.setup = true; return r; });
  await context.close();
  return patch ? patch(rec) || rec : rec;
}

/** The record as stored right now. */
export async function stored(page) {
  return page.evaluate((k) => JSON.parse(localStorage.getItem(k)), KEY);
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

/** A screenshot under build/shots/ for looking at by eye; returns the path. */
export async function shot(page, name) {
  const path = join(ROOT, 'build', 'shots', `${name}.png`);
  await page.screenshot({ path, fullPage: false });
  return path;
}

/** Prints #printArea to PDF (A4) under build/shots/ and returns the path. */
export async function printPdf(page, name) {
  const path = join(ROOT, 'build', 'shots', `${name}.pdf`);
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
