// The real veqwin with its store, driven by Chromium: veqwin runs under Xvfb with
// VEQ_TOKEN and VEQ_NO_PAGE=1 (its own window stays blank), so the test browser, given
// the same token, is the store's only writer. Run by store_window.sh, which provides
// the display and VEQWIN.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { mkdtempSync, copyFileSync, readFileSync, existsSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import http from 'node:http';
import { launchChromium } from '../../tests/support/serve.mjs';

// A token of this run only: a veqwin of another run on this machine (its port read from a
// port.txt before this one's veqwin rewrote it) must refuse this test, not answer it.
const TOKEN = `store-window-${process.pid}-${Date.now().toString(36)}`;
const app = mkdtempSync(join(tmpdir(), 'veq-store-'));
copyFileSync(process.env.VEQWIN, join(app, 'veqwin'));
const browser = await launchChromium();
let host = null;
after(async () => {
  if (host) host.kill('SIGKILL');
  await browser.close();
  rmSync(app, { recursive: true, force: true });
});

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// One request with the headers exactly as given (Host included).
function request(port, { method = 'GET', path = '/.veq/state', headers = {}, body = null }) {
  return new Promise((resolve, reject) => {
    const req = http.request({ host: '127.0.0.1', port, method, path, headers, setHost: !('Host' in headers) },
      (res) => {
        let text = '';
        res.on('data', (d) => { text += d; });
        res.on('end', () => resolve({ status: res.statusCode, text }));
      });
    req.on('error', reject);
    if (body != null) req.write(body);
    req.end();
  });
}
const own = (port, extra = {}) => Object.assign({ Host: `127.0.0.1:${port}`, 'X-Veq-Token': TOKEN }, extra);
async function state(port) { return JSON.parse((await request(port, { headers: own(port) })).text); }

// Starts veqwin and waits until its server answers the store's state.
async function startHost() {
  host = spawn(join(app, 'veqwin'), [], {
    env: { ...process.env, VEQ_TOKEN: TOKEN, VEQ_NO_PAGE: '1' }, stdio: 'ignore',
  });
  const portFile = join(app, 'veq-data', 'port.txt');
  for (let i = 0; i < 600; i++) {
    if (existsSync(portFile)) {
      const port = Number(readFileSync(portFile, 'utf8'));
      try {
        if ((await request(port, { headers: own(port) })).status === 200) return port;
      } catch (e) { /* not listening yet */ }
    }
    await sleep(100);
  }
  throw new Error('veqwin did not start');
}

function killHost() {
  return new Promise((resolve) => { host.once('exit', resolve); host.kill('SIGKILL'); host = null; });
}

// A fresh browser profile with the run's token, as the app's own window gives it.
async function openApp(port) {
  const context = await browser.newContext({ viewport: { width: 1280, height: 860 } });
  await context.addInitScript(`window.veqToken = ${JSON.stringify(TOKEN)};`);
  const page = await context.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(String(e)));
  await page.goto(`http://127.0.0.1:${port}/`);
  await page.waitForFunction(() => typeof DB === 'object' && DB && Array.isArray(DB.sales));
  return { page, context, errors };
}

const SHOP = {
  v: 2,
  shop: { name: 'محل التجربة', currency: 'EGP', tax: 0, prefix: 'VEQ', phone: '', address: '' },
  products: [{ id: 'p1', name: 'شيبسي', price: 10, cost: 8, unit: 'قطعة', cat: 'سناكس', barcode: '', stock: 50 }],
  customers: [], suppliers: [], sales: [], supplies: [], payments: [], expenses: [], returns: [],
  employees: [], rent: null, counter: 1, supCounter: 1,
  settings: { low: 5, seen: true, demo: false, lang: 'ar', setup: true },
};
const LISTS = ['sales', 'supplies', 'payments', 'expenses', 'returns'];
function wholeCommit(rec, base) {
  const body = { base, keys: Object.keys(rec), parts: {}, lists: {} };
  for (const k of body.keys) {
    if (LISTS.includes(k)) body.lists[k] = { ins: rec[k].map((e) => JSON.stringify(e)) };
    else body.parts[k] = JSON.stringify(rec[k]);
  }
  return JSON.stringify(body);
}

async function sell(page, qty) {
  await page.click('#sideNav [data-goto="sell"]');
  const f = (k) => `#sellForm [data-sl2="0"][data-f="${k}"]`;
  await page.fill(f('name'), 'شيبسي');
  await page.press(f('name'), 'Tab');
  await page.fill(f('qty'), String(qty));
  await page.click('#sellSave');
}

test('a sale shown as done survives veqwin killed at once, and the routes refuse strangers', async () => {
  let port = await startHost();
  const seeded = await request(port, {
    method: 'POST', path: '/.veq/commit', headers: own(port, { 'Content-Type': 'application/json' }),
    body: wholeCommit(SHOP, 0),
  });
  assert.equal(seeded.status, 200, seeded.text);

  // Strangers: every one gets 403 with no body, and nothing is written.
  const body = wholeCommit(SHOP, 1);
  const json = { 'Content-Type': 'application/json' };
  const cases = [
    ['no token', { Host: `127.0.0.1:${port}`, ...json }],
    ['a wrong token', { Host: `127.0.0.1:${port}`, 'X-Veq-Token': TOKEN.slice(0, -1) + (TOKEN.endsWith('x') ? 'y' : 'x'), ...json }],
    ['a foreign Host', own(port, { Host: `evil.example:${port}`, ...json })],
    ['another port in Host', own(port, { Host: `127.0.0.1:${port + 1}`, ...json })],
    ['a foreign Origin', own(port, { Origin: 'http://evil.example', ...json })],
    ['a text body', own(port, { 'Content-Type': 'text/plain' })],
    ['a form body', own(port, { 'Content-Type': 'application/x-www-form-urlencoded' })],
  ];
  for (const [what, headers] of cases) {
    const res = await request(port, { method: 'POST', path: '/.veq/commit', headers, body });
    assert.equal(res.status, 403, what);
    assert.equal(res.text, '', what);
  }
  // A body over the route's cap is refused before it is read.
  const big = await request(port, {
    method: 'POST', path: '/.veq/commit',
    headers: own(port, { ...json, 'Content-Length': String(512 * 1024 * 1024) }), body: '{}',
  }).catch(() => ({ status: 0 }));
  assert.notEqual(big.status, 200);
  assert.equal((await state(port)).rev, 1, 'nothing was written');

  // A sale, and veqwin killed the moment its receipt shows.
  let { page, context, errors } = await openApp(port);
  await sell(page, 3);
  await page.waitForSelector('#modal.open');
  assert.equal(await page.textContent('#modalTitle'), 'تم البيع');
  await killHost();
  await context.close();

  port = await startHost();
  ({ page, context, errors } = await openApp(port));
  const rec = await page.evaluate(() => DB);
  assert.equal(rec.sales.length, 1);
  assert.equal(rec.sales[0].items[0].qty, 3);
  assert.equal(rec.products[0].stock, 47);
  assert.equal(rec.counter, 2);
  assert.deepEqual(errors, []);

  // A refused commit (another writer got there first): no receipt, the notice, the
  // form as typed, and the record in memory as the store holds it.
  const now = await state(port);
  const other = await request(port, {
    method: 'POST', path: '/.veq/commit', headers: own(port, json),
    body: JSON.stringify({ base: now.rev, keys: Object.keys(rec), parts: { counter: '2' } }),
  });
  assert.equal(other.status, 200, other.text);
  await sell(page, 2);
  await page.waitForSelector('#storeNotice:not([hidden])');
  assert.equal(await page.isVisible('#modal.open'), false, 'no receipt');
  assert.equal(await page.inputValue('#sellForm [data-sl2="0"][data-f="qty"]'), '2');
  const after1 = await page.evaluate(() => [DB.sales.length, DB.products[0].stock]);
  assert.deepEqual(after1, [1, 47]);
  // Saved again once the cause is gone: one sale more, never two.
  await page.click('#sellSave');
  await page.waitForSelector('#modal.open');
  assert.equal(await page.isVisible('#storeNotice'), false);
  const stored = JSON.parse((await request(port, { path: '/.veq/record', headers: own(port) })).text).record;
  assert.equal(stored.sales.length, 2);
  assert.equal(JSON.stringify(stored), JSON.stringify(await page.evaluate(() => DB)));
  await context.close();
});
