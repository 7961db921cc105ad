// The real veqwin against requests a hostile local program can send (see
// store_window_support.mjs): idle connections held by the thousand, bodies nested far
// deeper than any record or hundreds of megabytes long, and a body framed by a coding the
// server does not read. And the record on the disk: shop.db alone, copied without its
// log, holds a commit a few seconds after it.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import net from 'node:net';
import { readFileSync, copyFileSync, mkdtempSync, rmSync } from 'node:fs';
import { execFileSync, spawn } from 'node:child_process';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import {
  SHOP, newApp, dataDir, startHost, killHost, commit, state, storedRecord, openApp, wholeCommit, sell,
  TOKEN, sleep,
} from './store_window_support.mjs';

// The process's resident memory in kB, as the system counts it.
function rssKb(pid) {
  const m = /^VmRSS:\s+(\d+) kB/m.exec(readFileSync(`/proc/${pid}/status`, 'utf8'));
  return Number(m[1]);
}

// Sends head, then `size` bytes of `fill` (in pieces of 1 MB, as fast as the server takes
// them), on a connection of its own; resolves to all that came back once the server ended
// the connection. The server may answer long before the body is all sent: the rest is
// then left unsent (sending on would have the answer lost to the connection's reset).
function raw(port, head, size = 0, fill = ' ') {
  return new Promise((resolve) => {
    const chunks = [];
    const s = net.connect(port, '127.0.0.1');
    let left = size;
    const piece = Buffer.alloc(256 * 1024, fill);
    // A piece at a time, each once the one before is handed on, so that an answer is
    // seen between two of them.
    const pump = () => {
      if (left <= 0 || s.destroyed) return;
      const n = Math.min(left, piece.length);
      left -= n;
      s.write(n === piece.length ? piece : piece.subarray(0, n), () => setImmediate(pump));
    };
    s.on('connect', () => { s.write(head); pump(); });
    s.on('data', (d) => {
      chunks.push(d);
      if (left > 0) {
        left = 0;
        s.end();
      }
    });
    s.on('error', () => {});
    s.on('close', () => resolve(Buffer.concat(chunks).toString('latin1')));
  });
}
// The holder of idle connections: PORT COUNT. Prints "held" once COUNT are open; each
// one closed is opened again (at most 200,000 times in all, so it never spins for long).
const HOLDER = `
const net = require('net');
const [port, count] = process.argv.slice(1).map(Number);
let open = 0, told = false, reopened = 0;
const hold = () => {
  const s = net.connect(port, '127.0.0.1');
  s.on('error', () => {});
  s.once('connect', () => {
    if (++open >= count && !told) { told = true; process.stdout.write('held\\n'); }
  });
  s.once('close', (hadError) => {
    if (s.connecting === false) open--;
    if (reopened++ < 200000) hold();
  });
};
for (let i = 0; i < count; i++) hold();
`;
const statuses = (answer) => [...answer.matchAll(/^HTTP\/1\.1 (\d{3})/gm)].map((m) => Number(m[1]));
const commitHead = (port, length) => `POST /.veq/commit HTTP/1.1\r\nHost: 127.0.0.1:${port}\r\n`
  + `X-Veq-Token: ${TOKEN}\r\nContent-Type: application/json\r\nContent-Length: ${length}\r\n`
  + 'Connection: close\r\n\r\n';

test('the page loads and saves while a thousand idle connections are held', async () => {
  const app = newApp();
  const host = await startHost(app);
  const { port } = host;
  assert.equal((await commit(port, wholeCommit(SHOP, 0))).status, 200);

  // The same load with no one else connected, for comparison.
  {
    const started = performance.now();
    const { context } = await openApp(port);
    console.log(`page loaded in ${Math.round(performance.now() - started)} ms alone`);
    await context.close();
  }

  // Another program holds a thousand connections that never send a byte, and opens again
  // at once each one the server closes, for as long as the page is being loaded.
  const holder = spawn(process.execPath, ['-e', HOLDER, String(port), '1000'], { stdio: ['ignore', 'pipe', 'inherit'] });
  let told = '';
  await new Promise((resolve, reject) => {
    holder.stdout.on('data', (d) => {
      told += d;
      if (told.includes('held\n')) resolve();
    });
    holder.once('exit', () => reject(new Error(`the holder ended: ${told}`)));
  });

  try {
    const started = performance.now();
    const { page, context, errors } = await openApp(port);
    const loaded = performance.now() - started;
    const saveStarted = performance.now();
    await sell(page, 2);
    await page.waitForSelector('#modal.open');
    const saved = performance.now() - saveStarted;
    console.log(`page loaded in ${Math.round(loaded)} ms and a sale saved in ${Math.round(saved)} ms`
      + ' beside a thousand idle connections');
    assert.equal(await page.textContent('#modalTitle'), 'تم البيع');
    assert.deepEqual(errors, []);
    // Without room made, every request of the page waited in the listen queue until a
    // held connection reached its 10-second deadline; half of that is far more than a
    // load takes beside them.
    assert.ok(loaded < 5000, `the page took ${Math.round(loaded)} ms`);
    assert.ok(saved < 5000, `the sale took ${Math.round(saved)} ms`);
    await context.close();
  } finally {
    const ended = new Promise((resolve) => holder.once('exit', resolve));
    holder.kill();
    await ended;
  }
  assert.equal((await storedRecord(port)).sales.length, 1);
  await killHost(host);
});

test('bodies nested past any record or hundreds of megabytes long are refused and leave memory as it was', async () => {
  const app = newApp();
  const host = await startHost(app);
  const { port } = host;
  assert.equal((await commit(port, wholeCommit(SHOP, 0))).status, 200);
  const before = rssKb(host.proc.pid);

  const cases = [
    ['16 MB of [', 16 << 20, '['],
    ['30 MB of {"a":', 30 << 20, '{"a":'],
    ['300 MB of spaces', 300 << 20, ' '],
    ['200 MB of [ inside a string', 200 << 20, null],
  ];
  for (const [what, size, fill] of cases) {
    let answer;
    if (fill) {
      answer = await raw(port, commitHead(port, size), size, fill);
    } else {
      // One string of brackets: text, not nesting; the change it makes is no change of the
      // record, so it is refused once read whole.
      const body = `{"base":1,"keys":["v"],"parts":{"v":"${'['.repeat(size - 40)}"}}`;
      answer = await raw(port, commitHead(port, body.length) + body);
    }
    const after = rssKb(host.proc.pid);
    console.log(`${what}: ${statuses(answer).join(',')}; resident ${before} kB before, ${after} kB after`);
    assert.deepEqual(statuses(answer), [400], what);
    // Before, a 16 MB body of [ left the process above 1 GB and 300 MB of spaces left it
    // 460 MB larger; what the allocator keeps of a body now is a small part of it.
    assert.ok(after - before < 128 * 1024, `${what}: ${before} kB before, ${after} kB after`);
  }
  const s = await state(port);
  assert.equal(s.rev, 1, 'nothing was written');
  assert.equal((await commit(port, wholeCommit({ ...SHOP, counter: 2 }, 1))).status, 200);
  await killHost(host);
});

test('a body framed by a coding the server does not read is refused, never read as a request', async () => {
  const app = newApp();
  const host = await startHost(app);
  const { port } = host;
  const second = `GET /.veq/state HTTP/1.1\r\nHost: 127.0.0.1:${port}\r\nX-Veq-Token: ${TOKEN}\r\n\r\n`;
  for (const coding of ['xchunked', 'gzip', 'chunked, gzip', 'identity']) {
    const answer = await raw(port, `POST / HTTP/1.1\r\nHost: 127.0.0.1:${port}\r\n`
      + `Transfer-Encoding: ${coding}\r\n\r\n${second}`);
    assert.deepEqual(statuses(answer), [400], coding);
  }
  await killHost(host);
});

test('shop.db alone, copied without its log, holds a commit a few seconds after it', async () => {
  const app = newApp();
  const host = await startHost(app);
  const { port } = host;
  assert.equal((await commit(port, wholeCommit(SHOP, 0))).status, 200);
  const sale = JSON.stringify({ id: 's1', ts: 1, items: [{ p: 'p1', qty: 1, price: 10 }], total: 10 });
  const res = await commit(port, JSON.stringify({ base: 1, keys: Object.keys(SHOP), lists: { sales: { ins: [sale] } } }));
  assert.equal(res.status, 200, res.text);

  // What an owner's copy to a stick would hold: shop.db, and nothing beside it.
  const stick = mkdtempSync(join(tmpdir(), 'veq-stick-'));
  const copy = join(stick, 'shop.db');
  const read = (sql) => {
    rmSync(stick, { recursive: true, force: true });
    execFileSync('mkdir', ['-p', stick]);
    copyFileSync(join(dataDir(app), 'shop.db'), copy);
    try {
      return execFileSync('sqlite3', [copy, sql], { encoding: 'utf8', stdio: ['ignore', 'pipe', 'pipe'] }).trim();
    } catch (e) {
      return null; // no tables yet in the copy
    }
  };
  let rev = null;
  for (let i = 0; i < 600 && rev !== '2'; i++) {
    rev = read("SELECT value FROM meta WHERE key='rev'");
    if (rev !== '2') await sleep(100);
  }
  assert.equal(rev, '2', 'the copy holds the last commit');
  assert.equal(read("SELECT json FROM entries WHERE list='sales'"), sale);
  assert.equal(read('PRAGMA integrity_check'), 'ok');
  rmSync(stick, { recursive: true, force: true });
  await killHost(host);
});
