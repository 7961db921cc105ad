// The real veqwin with its store, for the benchmark: veqwin runs on a private Xvfb with a
// fixed token and its own window blank (VEQ_NO_PAGE), so the benchmark's browser is the
// store's only writer. The record is put into the store with whole commits, a slice of the
// long lists at a time, so that no single request passes the host's body cap.
//
// Run on its own, it measures the automatic backup of a large record: the backups folder's
// size and the time of commits made while the day's backup is being written:
//   node bench/store.mjs [--sales 365000]     (VEQ_BENCH_LOG=1: veqwin's own errors shown)
import { spawn } from 'node:child_process';
import { mkdtempSync, copyFileSync, readFileSync, existsSync, rmSync, statSync, readdirSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import http from 'node:http';
import { ROOT } from '../tests/support/serve.mjs';
import { startXvfb } from './webkit.mjs';

export const TOKEN = `bench-store-${process.pid}-${Date.now().toString(36)}`;
const LISTS = ['sales', 'supplies', 'payments', 'expenses', 'returns'];
// Entries per list in one commit: about 30 MB of sales, well under the cap.
const SLICE = 50000;

function request(port, method, path, body = null) {
  return new Promise((resolve, reject) => {
    // One connection per request: veqwin closes one left idle for 2 s, and building the
    // next slice of a large record on a busy machine takes longer (a write into it: EPIPE).
    const req = http.request({
      host: '127.0.0.1', port, method, path, agent: false,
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
  const launch = () => spawn(join(app, 'veqwin'), [], {
    env: { ...process.env, DISPLAY: xvfb.display, VEQ_TOKEN: TOKEN, VEQ_NO_PAGE: '1' }, stdio: ['ignore', 'ignore', process.env.VEQ_BENCH_LOG ? 'inherit' : 'ignore'],
  });
  let proc = launch();
  const stop = () => { proc.kill('SIGKILL'); xvfb.proc.kill(); rmSync(app, { recursive: true, force: true }); };
  const portFile = join(app, 'veq-data', 'port.txt');
  const port = await answering(portFile, stop);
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
    app,
    /** veqwin started again on the same data folder (its commits all stored). */
    async restart() {
      const gone = new Promise((resolve) => proc.once('exit', resolve));
      proc.kill('SIGTERM');
      await gone;
      proc = launch();
      await answering(portFile, stop);
    },
    request: (method, path, body) => request(port, method, path, body),
    /** Bytes of the data folder's database files. */
    size() {
      const dir = join(app, 'veq-data');
      return readdirSync(dir).filter((f) => f.startsWith('shop.db')).reduce((t, f) => t + statSync(join(dir, f)).size, 0);
    },
    stop,
  };
}

// The port the host answers on once it is up (polling its port file and its state).
async function answering(portFile, stop) {
  for (let i = 0; i < 600; i++) {
    if (existsSync(portFile)) {
      const p = Number(readFileSync(portFile, 'utf8'));
      try { if ((await request(p, 'GET', '/.veq/state')).status === 200) return p; } catch (e) { /* not yet */ }
    }
    await new Promise((r) => setTimeout(r, 100));
  }
  stop();
  throw new Error('veqwin did not start');
}

// The day's backup of a record of nSales sales: veqwin is started again on the seeded
// store with no backups, so that its next commit starts the day's backup; one sale is
// committed after another until the backup is in its folder, each commit timed at the
// client (the host's own wait for the disk, flush_ms, beside it).
async function benchBackup(nSales) {
  const { makeRecord } = await import('./gen.mjs');
  const end = Math.floor(Date.now() / 3600000) * 3600000;
  const rec = makeRecord({ sales: nSales, end });
  const host = await startStoreHost();
  try {
    console.error(`seeding ${nSales} sales`);
    await host.seed(rec);
    const backups = join(host.app, 'veq-data', 'backups');
    console.error('starting veqwin again');
    await host.restart();
    console.error('committing while the day\'s backup is written');
    rmSync(backups, { recursive: true, force: true });
    const keys = Object.keys(rec);
    const done = () => existsSync(backups) && readdirSync(backups).some((f) => /^VEQ-auto-.*\.json\.gz$/.test(f));
    let rev = JSON.parse((await host.request('GET', '/.veq/state')).text).rev;
    const times = [], flushes = [], quiet = [], quietFlushes = [], atHost = [], quietHost = [];
    const started = Date.now();
    let no = rec.counter;
    let backupMs = 0;
    // Then as many commits again with no backup under way, to compare with.
    while (!backupMs || quiet.length < times.length) {
      const sale = { ...rec.sales[0], id: 'bench' + no, no, ts: Date.now() };
      const body = JSON.stringify({ base: rev, keys, lists: { sales: { at: null, ins: [JSON.stringify(sale)] } } });
      const t0 = process.hrtime.bigint();
      const res = await host.request('POST', '/.veq/commit', body);
      const ms = Number(process.hrtime.bigint() - t0) / 1e6;
      if (res.status !== 200) throw new Error(`commit during the backup: ${res.status} ${res.text}`);
      const answer = JSON.parse(res.text);
      rev = answer.rev;
      if (!backupMs && done()) backupMs = Date.now() - started;
      (backupMs ? quiet : times).push(ms);
      (backupMs ? quietFlushes : flushes).push(answer.flush_ms);
      (backupMs ? quietHost : atHost).push(answer.commit_ms);
      no++;
      await new Promise((r) => setTimeout(r, 25));
      if (Date.now() - started > 600000) throw new Error('the backup did not finish in 10 minutes');
    }
    const state = JSON.parse((await host.request('GET', '/.veq/state')).text);
    const list = JSON.parse((await host.request('GET', '/.veq/backups')).text);
    const folder = readdirSync(backups).reduce((t, f) => t + statSync(join(backups, f)).size, 0);
    const spread = (xs) => {
      const sorted = xs.slice().sort((a, b) => a - b);
      const pct = (q) => sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))].toFixed(1);
      return `${pct(0.5)} / ${pct(0.95)} / ${sorted[sorted.length - 1].toFixed(1)}`;
    };
    const mb = (b) => (b / 1e6).toFixed(1);
    const jsonBytes = Buffer.byteLength(JSON.stringify(rec, null, 2));
    console.log(`automatic backup at ${nSales} sales (${list[0] && list[0].name}, failed: ${JSON.stringify(state.backup_failed)})`);
    console.log('| measure | value |');
    console.log('|---|---|');
    console.log(`| record as indented JSON (MB) | ${mb(jsonBytes)} |`);
    console.log(`| one automatic backup (MB) | ${mb(folder)} |`);
    console.log(`| backups folder at its fullest, 14 days + 12 months (MB) | ${mb(folder * 26)} |`);
    console.log(`| store on disk (MB) | ${mb(host.size())} |`);
    console.log(`| the day's backup written, from its commit (s) | ${(backupMs / 1000).toFixed(1)} |`);
    console.log(`| commits during the backup | ${times.length} |`);
    console.log(`| commit during the backup at the host, median / 95th / max (ms) | ${spread(atHost)} |`);
    console.log(`| commit during the backup at the client, median / 95th / max (ms) | ${spread(times)} |`);
    console.log(`| host's wait for the disk in those commits, median / 95th / max (ms) | ${spread(flushes)} |`);
    console.log(`| commit with no backup under way at the host, median / 95th / max (ms) | ${spread(quietHost)} |`);
    console.log(`| commit with no backup under way at the client, median / 95th / max (ms) | ${spread(quiet)} |`);
    console.log(`| host's wait for the disk in those commits, median / 95th / max (ms) | ${spread(quietFlushes)} |`);
  } finally {
    host.stop();
  }
}

if (process.argv[1] && fileURLToPath(import.meta.url) === process.argv[1]) {
  const args = process.argv.slice(2);
  const i = args.indexOf('--sales');
  await benchBackup(Number(i >= 0 ? args[i + 1] : 365000));
}
