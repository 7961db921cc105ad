// The real veqwin with its store, for the benchmark: veqwin runs on a private Xvfb with a
// fixed token and its own window blank (VEQ_NO_PAGE), so the benchmark's browser is the
// store's only writer. The record is put into the store with whole commits, a slice of the
// long lists at a time, so that no single request passes the host's body cap.
import { spawn } from 'node:child_process';
import { mkdtempSync, copyFileSync, readFileSync, existsSync, rmSync, statSync, readdirSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import http from 'node:http';
import { ROOT } from '../tests/support/serve.mjs';
import { startXvfb } from './webkit.mjs';

export const TOKEN = `bench-store-${process.pid}-${Date.now().toString(36)}`;
const LISTS = ['sales', 'supplies', 'payments', 'expenses', 'returns'];
// Entries per list in one commit: about 30 MB of sales, well under the cap.
const SLICE = 50000;

function request(port, method, path, body = null) {
  return new Promise((resolve, reject) => {
    const req = http.request({
      host: '127.0.0.1', port, method, path,
      headers: { 'X-Veq-Token': TOKEN, ...(body != null ? { 'Content-Type': 'application/json' } : {}) },
    }, (res) => {
      const chunks = [];
      res.on('data', (d) => chunks.push(d));
      res.on('end', () => resolve({ status: res.statusCode, text: Buffer.concat(chunks).toString() }));
    });
    req.on('error', reject);
    if (body != null) req.write(body);
    req.end();
  });
}

/** Starts veqwin on a fresh data folder; resolves to { url, seed(record), size(), stop() }. */
export async function startStoreHost() {
  const xvfb = await startXvfb();
  const app = mkdtempSync(join(tmpdir(), 'veq-bench-'));
  copyFileSync(process.env.VEQWIN || join(ROOT, 'build', 'veqwin'), join(app, 'veqwin'));
  const proc = spawn(join(app, 'veqwin'), [], {
    env: { ...process.env, DISPLAY: xvfb.display, VEQ_TOKEN: TOKEN, VEQ_NO_PAGE: '1' }, stdio: 'ignore',
  });
  const stop = () => { proc.kill('SIGKILL'); xvfb.proc.kill(); rmSync(app, { recursive: true, force: true }); };
  const portFile = join(app, 'veq-data', 'port.txt');
  let port = 0;
  for (let i = 0; i < 600 && !port; i++) {
    if (existsSync(portFile)) {
      const p = Number(readFileSync(portFile, 'utf8'));
      try { if ((await request(p, 'GET', '/.veq/state')).status === 200) port = p; } catch (e) { /* not yet */ }
    }
    if (!port) await new Promise((r) => setTimeout(r, 100));
  }
  if (!port) { stop(); throw new Error('veqwin did not start'); }
  const commit = async (body) => {
    const res = await request(port, 'POST', '/.veq/commit', JSON.stringify(body));
    if (res.status !== 200) throw new Error(`seeding the store: ${res.status} ${res.text}`);
    return JSON.parse(res.text).rev;
  };
  return {
    url: `http://127.0.0.1:${port}/`,
    async seed(rec) {
      let rev = JSON.parse((await request(port, 'GET', '/.veq/state')).text).rev;
      const keys = Object.keys(rec);
      const first = { base: rev, keys, parts: {}, lists: {} };
      for (const k of keys) {
        if (LISTS.includes(k)) first.lists[k] = { ins: rec[k].slice(0, SLICE).map((e) => JSON.stringify(e)) };
        else first.parts[k] = JSON.stringify(rec[k]);
      }
      rev = await commit(first);
      for (let from = SLICE; LISTS.some((k) => rec[k].length > from); from += SLICE) {
        const lists = {};
        for (const k of LISTS) {
          if (rec[k].length > from) lists[k] = { ins: rec[k].slice(from, from + SLICE).map((e) => JSON.stringify(e)) };
        }
        rev = await commit({ base: rev, keys, lists });
      }
    },
    /** Bytes of the data folder's database files. */
    size() {
      const dir = join(app, 'veq-data');
      return readdirSync(dir).filter((f) => f.startsWith('shop.db')).reduce((t, f) => t + statSync(join(dir, f)).size, 0);
    },
    stop,
  };
}
