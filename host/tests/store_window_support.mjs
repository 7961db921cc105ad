// The real veqwin with its store, driven by Chromium: veqwin runs under Xvfb with
// VEQ_TOKEN and VEQ_NO_PAGE=1 (its own window stays blank), so the test browser, given
// the same token, is the store's only writer. Used by the store_window*.test.mjs files,
// which store_window.sh runs with a display, VEQWIN and, where one can be made, a private
// mount namespace (VEQ_PRIVATE_MOUNTS=1) for full and read-only data folders.
import { after } from 'node:test';
import { spawn, execFileSync } from 'node:child_process';
import { mkdtempSync, copyFileSync, rmSync, mkdirSync, readdirSync, readlinkSync, readFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import http from 'node:http';
import { launchChromium, OUT } from '../../tests/support/serve.mjs';
import { wholeCommit, recordOfAnswer } from '../../tests/support/store.mjs';

export { wholeCommit };

// Dates the page shows are Cairo's, in Chromium and in veqwin alike.
process.env.TZ = 'Africa/Cairo';

// A token of this run only: a veqwin of another run on this machine must refuse this
// test's requests, not answer them with its record.
export const TOKEN = `store-window-${process.pid}-${Date.now().toString(36)}`;
export const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
export const privateMounts = process.env.VEQ_PRIVATE_MOUNTS === '1';

export const browser = await launchChromium();
const apps = [];
const hosts = new Set();
const mounts = [];
after(async () => {
  for (const h of hosts) h.kill('SIGKILL');
  await browser.close();
  for (const m of mounts.slice().reverse()) unmount(m);
  for (const a of apps) rmSync(a, { recursive: true, force: true });
});

// A folder holding its own copy of veqwin, as a shop would unpack it.
export function newApp() {
  const app = mkdtempSync(join(tmpdir(), 'veq-store-'));
  copyFileSync(process.env.VEQWIN, join(app, 'veqwin'));
  mkdirSync(join(app, 'veq-data'));
  apps.push(app);
  return app;
}
export const dataDir = (app) => join(app, 'veq-data');

// Mounts made here live in this process's private namespace only.
export function mount(...args) {
  execFileSync('mount', args, { stdio: 'pipe' });
  mounts.push(args[args.length - 1]);
}
export function remount(dir, options) {
  execFileSync('mount', ['-o', `remount,${options}`, dir], { stdio: 'pipe' });
}
// Lazily: a helper of the browser engine may still hold files in the folder.
export function unmount(dir) {
  try {
    execFileSync('umount', ['-l', dir], { stdio: 'pipe' });
  } catch (e) { /* already gone */ }
  const i = mounts.lastIndexOf(dir);
  if (i >= 0) mounts.splice(i, 1);
}

// One request with the headers exactly as given (Host included).
export function request(port, { method = 'GET', path = '/.veq/state', headers = {}, body = null }) {
  return new Promise((resolve, reject) => {
    const req = http.request({ host: '127.0.0.1', port, method, path, headers, setHost: !('Host' in headers) },
      (res) => {
        let text = '';
        res.setEncoding('utf8');
        res.on('data', (d) => { text += d; });
        res.on('end', () => resolve({ status: res.statusCode, text }));
      });
    req.on('error', reject);
    if (body != null) req.write(body);
    req.end();
  });
}
export const own = (port, extra = {}) => Object.assign({ Host: `127.0.0.1:${port}`, 'X-Veq-Token': TOKEN }, extra);
export const JSON_BODY = { 'Content-Type': 'application/json' };
export async function state(port) { return JSON.parse((await request(port, { headers: own(port) })).text); }
export async function storedRecord(port) {
  const res = await request(port, { path: '/.veq/record', headers: own(port) });
  if (res.status !== 200) throw new Error(`record: ${res.status} ${res.text}`);
  return recordOfAnswer(res.text);
}
export async function backups(port) {
  return JSON.parse((await request(port, { path: '/.veq/backups', headers: own(port) })).text);
}
// The day's automatic backup is written off the commit path; waits until it is there.
export async function dailyBackupWritten(port) {
  for (;;) {
    if ((await backups(port)).some((b) => /^VEQ-auto-\d{4}-\d{2}-\d{2}\.json(\.gz)?$/.test(b.name))) return;
    await sleep(50);
  }
}
export async function commit(port, body) {
  return request(port, { method: 'POST', path: '/.veq/commit', headers: own(port, JSON_BODY), body });
}

// The port a process listens on, as the system tells it: the remembered port may be held
// by someone else, so port.txt does not say where this run serves. Read from the process's
// own descriptors and the kernel's socket table, not with `ss -p`, which walks every
// descriptor of every process on the machine at each call of this poll.
function listeningPort(pid) {
  let inodes;
  try {
    inodes = new Set(readdirSync(`/proc/${pid}/fd`).map((fd) => {
      try {
        return /^socket:\[(\d+)\]$/.exec(readlinkSync(`/proc/${pid}/fd/${fd}`))?.[1];
      } catch (e) {
        return undefined; // closed meanwhile
      }
    }).filter(Boolean));
  } catch (e) {
    return null; // the process is gone
  }
  for (const line of readFileSync('/proc/net/tcp', 'utf8').split('\n').slice(1)) {
    const f = line.trim().split(/\s+/);
    // local address 127.0.0.1 as the kernel writes it, state 0A = listening
    if (f.length > 9 && f[1].startsWith('0100007F:') && f[3] === '0A' && inodes.has(f[9])) {
      return parseInt(f[1].slice(9), 16);
    }
  }
  return null;
}

// Starts veqwin in app and waits until its server answers the store's state.
// Resolves to { proc, port }. A start that does not come says what it waited for, with
// the end of what veqwin wrote.
export async function startHost(app) {
  const proc = spawn(join(app, 'veqwin'), [], {
    env: { ...process.env, VEQ_TOKEN: TOKEN, VEQ_NO_PAGE: '1' }, stdio: ['ignore', 'pipe', 'pipe'],
  });
  let log = '';
  const keep = (d) => { log = (log + d).slice(-4000); };
  proc.stdout.on('data', keep);
  proc.stderr.on('data', keep);
  hosts.add(proc);
  let exited = null;
  proc.once('exit', (code, signal) => { exited = code ?? signal; hosts.delete(proc); });
  let port = null;
  let answer = 'none';
  const deadline = Date.now() + 120000;
  while (exited === null && Date.now() < deadline) {
    port ??= listeningPort(proc.pid);
    if (port) {
      try {
        const res = await request(port, { headers: own(port) });
        if (res.status === 200) return { proc, port };
        answer = res.status;
      } catch (e) { answer = e.code || String(e); }
    }
    await sleep(100);
  }
  throw new Error(exited !== null
    ? `veqwin ended at start (${exited}); its output:\n${log}`
    : `veqwin (pid ${proc.pid}) did not answer /.veq/state in 120 s (listening on ${port}, last answer ${answer}); its output:\n${log}`);
}

export function killHost(host) {
  return new Promise((resolve) => {
    if (host.proc.exitCode !== null || host.proc.signalCode !== null) return resolve();
    host.proc.once('exit', resolve);
    host.proc.kill('SIGKILL');
  });
}

// A fresh browser profile with the run's token, as the app's own window gives it.
// storage: text kept under "veq.v2" for this origin before the page loads, as an earlier
// version of the program left it. token: false opens the page as a window that was not
// given its token would.
export async function openApp(port, { storage, viewport, token = true } = {}) {
  const origin = `http://127.0.0.1:${port}`;
  const context = await browser.newContext({
    viewport: viewport || { width: 1280, height: 860 },
    timezoneId: 'Africa/Cairo',
    storageState: storage === undefined ? undefined
      : { cookies: [], origins: [{ origin, localStorage: [{ name: 'veq.v2', value: storage }] }] },
  });
  if (token) await context.addInitScript(`window.veqToken = ${JSON.stringify(TOKEN)};`);
  const page = await context.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(String(e && e.stack || e)));
  await page.goto(`${origin}/`);
  // Boot is over once the page has told whatever loading found.
  await page.waitForFunction(() => typeof veq !== 'undefined' && veq.STORE.booted === true);
  return { page, context, errors, origin };
}

export const SHOP = {
  v: 2,
  shop: { name: 'محل التجربة', currency: 'EGP', tax: 0, prefix: 'VEQ', phone: '', address: '' },
  products: [{ id: 'p1', name: 'شيبسي', price: 10, cost: 8, unit: 'قطعة', cat: 'سناكس', barcode: '', stock: 50 }],
  customers: [], suppliers: [], sales: [], supplies: [], payments: [], expenses: [], returns: [],
  employees: [], rent: null, counter: 1, supCounter: 1,
  settings: { low: 5, seen: true, demo: false, lang: 'ar', setup: true },
};
// Types a sale of qty of one product on the sell screen and presses save.
export async function sell(page, qty, product = 'شيبسي') {
  await page.click('#sideNav [data-goto="sell"]');
  const f = (k) => `#sellForm [data-sl2="0"][data-f="${k}"]`;
  await page.fill(f('name'), product);
  await page.press(f('name'), 'Tab');
  await page.fill(f('qty'), String(qty));
  await page.click('#sellSave');
}

// The text of the storage notice, or null while it is hidden.
export function noticeText(page) {
  return page.evaluate(() => {
    const el = document.getElementById('storeNotice');
    return el && !el.hidden ? el.textContent : null;
  });
}

// A screenshot under the build folder's test-out/ for looking at by eye; returns the path.
export async function shot(page, name) {
  const path = join(OUT, `${name}.png`);
  await page.screenshot({ path });
  return path;
}
