// The store behind the real veqwin, with Chromium as its page (see store_window_support.mjs):
// a sale survives veqwin killed at once, strangers are refused, the record follows the
// store to another port, and a refused commit keeps the sale to be saved once its cause
// is gone.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import net from 'node:net';
import { openSync, writeSync, closeSync, rmSync, statSync } from 'node:fs';
import { join } from 'node:path';
import {
  TOKEN, SHOP, sleep, JSON_BODY, privateMounts, newApp, dataDir, mount, remount, request, own, state,
  storedRecord, dailyBackupWritten, commit, startHost, killHost, openApp, wholeCommit, sell, noticeText, shot,
} from './store_window_support.mjs';
import { makeRecord } from '../../bench/gen.mjs';

test('a sale shown as done survives veqwin killed at once, and the routes refuse strangers', async () => {
  const app = newApp();
  let host = await startHost(app);
  let port = host.port;
  const seeded = await commit(port, wholeCommit(SHOP, 0));
  assert.equal(seeded.status, 200, seeded.text);

  // Strangers: each is refused with no body, and nothing is written.
  const body = wholeCommit(SHOP, 1);
  const json = JSON_BODY;
  const cases = [
    ['no token', 403, { Host: `127.0.0.1:${port}`, ...json }],
    ['a wrong token', 403, { Host: `127.0.0.1:${port}`, 'X-Veq-Token': TOKEN.slice(0, -1) + (TOKEN.endsWith('x') ? 'y' : 'x'), ...json }],
    ['a foreign Host', 403, own(port, { Host: `evil.example:${port}`, ...json })],
    ['another port in Host', 403, own(port, { Host: `127.0.0.1:${port + 1}`, ...json })],
    ['a foreign Origin', 403, own(port, { Origin: 'http://evil.example', ...json })],
    ['a text body', 403, own(port, { 'Content-Type': 'text/plain' })],
    ['a form body', 403, own(port, { 'Content-Type': 'application/x-www-form-urlencoded' })],
  ];
  for (const [what, status, headers] of cases) {
    const res = await request(port, { method: 'POST', path: '/.veq/commit', headers, body });
    assert.equal(res.status, status, what);
    assert.equal(res.text, '', what);
  }
  // A body over the route's cap is refused before it is read.
  const big = await request(port, {
    method: 'POST', path: '/.veq/commit',
    headers: own(port, { ...json, 'Content-Length': String(2 * 1024 * 1024 * 1024) }), body: '{}',
  }).catch(() => ({ status: 0 }));
  assert.notEqual(big.status, 200);
  assert.equal((await state(port)).rev, 1, 'nothing was written');

  // A sale, and veqwin killed the moment its receipt shows.
  let { page, context, errors } = await openApp(port);
  await sell(page, 3);
  await page.waitForSelector('#modal.open');
  assert.equal(await page.textContent('#modalTitle'), 'تم البيع');
  await killHost(host);
  await context.close();

  host = await startHost(app);
  assert.equal(host.port, port, 'the remembered port is free again once veqwin is gone');
  ({ page, context, errors } = await openApp(port));
  const rec = await page.evaluate(() => veq.DB);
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
  const after1 = await page.evaluate(() => [veq.DB.sales.length, veq.DB.products[0].stock]);
  assert.deepEqual(after1, [1, 47]);
  // Saved again once the cause is gone: one sale more, never two.
  await page.click('#sellSave');
  await page.waitForSelector('#modal.open');
  assert.equal(await page.isVisible('#storeNotice'), false);
  const stored = await storedRecord(port);
  assert.equal(stored.sales.length, 2);
  assert.equal(JSON.stringify(stored), JSON.stringify(await page.evaluate(() => veq.DB)));

  // The day's automatic backup, taken at the day's first commit (the shop before any sale),
  // is listed in the settings and restored through its button.
  await page.evaluate(() => { veq.closeModal(); veq.go('settings'); });
  await page.locator('#autoBackupList [data-auto-restore]').last().click();
  await page.click('#cYes');
  await page.waitForFunction(() => veq.DB.sales.length === 0);
  assert.equal((await storedRecord(port)).sales.length, 0);
  assert.deepEqual(errors, []);
  await context.close();
  await killHost(host);
});

test('with the remembered port held by another program the same record opens on the new port', async () => {
  const app = newApp();
  let host = await startHost(app);
  const first = host.port;
  assert.equal((await commit(first, wholeCommit(SHOP, 0))).status, 200);
  let { page, context } = await openApp(first);
  await sell(page, 4);
  await page.waitForSelector('#modal.open');
  const before = await page.evaluate(() => JSON.stringify(veq.DB));
  await context.close();
  await killHost(host);

  const holder = net.createServer();
  await new Promise((resolve, reject) => holder.once('error', reject).listen(first, '127.0.0.1', resolve));
  try {
    host = await startHost(app);
    assert.notEqual(host.port, first);
    ({ page, context } = await openApp(host.port));
    assert.equal(await page.evaluate(() => JSON.stringify(veq.DB)), before);
    assert.equal(await noticeText(page), null, 'nothing to tell: no import, no error');
    // And it goes on being saved there.
    await sell(page, 1);
    await page.waitForSelector('#modal.open');
    const rec = await storedRecord(host.port);
    assert.equal(rec.sales.length, 2);
    assert.equal(JSON.stringify(rec), await page.evaluate(() => JSON.stringify(veq.DB)));
    await context.close();
  } finally {
    holder.close();
    await killHost(host);
  }
});

// Fills the filesystem that holds file to its last byte.
function fillUp(file) {
  const fd = openSync(file, 'w');
  const block = Buffer.alloc(64 * 1024, 0x66);
  try {
    for (;;) writeSync(fd, block);
  } catch (e) {
    if (e.code !== 'ENOSPC') throw e;
    for (const size of [4096, 512, 1]) {
      try { for (;;) writeSync(fd, block, 0, size); } catch (e2) { if (e2.code !== 'ENOSPC') throw e2; }
    }
  } finally {
    closeSync(fd);
  }
}

async function logEmptied(dir) {
  for (;;) {
    let size = 0;
    try { size = statSync(join(dir, 'shop.db-wal')).size; } catch (e) { if (e.code !== 'ENOENT') throw e; }
    if (size === 0) return;
    await sleep(50);
  }
}

// Each fault is made for real on the data folder, in the shop's language.
const FAULTS = [
  {
    error: 'disk_full', lang: 'ar',
    // A small disk of its own, filled up while veqwin runs.
    async before(dir) { mount('-t', 'tmpfs', '-o', 'size=4m', 'tmpfs', dir); },
    // Once the idle checkpoint has emptied the log, the next commit must ask the disk for
    // room (a log with room left would take a small commit on a full disk, and rightly).
    async fault(dir) { await logEmptied(dir); fillUp(join(dir, 'filler')); },
    async mend(dir) { rmSync(join(dir, 'filler')); },
  },
  {
    error: 'read_only', lang: 'en',
    // The folder made read-only between two runs, as on a locked USB stick.
    restart: true,
    async fault(dir) { mount('--bind', dir, dir); remount(dir, 'bind,ro'); },
    async mend(dir) { remount(dir, 'bind,rw'); },
  },
];

for (const f of FAULTS) {
  test(`a commit refused for ${f.error}: no receipt, the notice stays, the form is kept, and the sale is saved once after`,
    { skip: !privateMounts && 'no private mount namespace here (a chroot?)' }, async () => {
      const app = newApp();
      const dir = dataDir(app);
      if (f.before) await f.before(dir);
      let host = await startHost(app);
      const shop = structuredClone(SHOP);
      shop.settings.lang = f.lang;
      assert.equal((await commit(host.port, wholeCommit(shop, 0))).status, 200);
      // Nothing else is writing when the fault is made (a backup that failed would free room).
      await dailyBackupWritten(host.port);
      if (f.restart) {
        await killHost(host);
        await f.fault(dir);
        host = await startHost(app);
      }
      const { page, context, errors } = await openApp(host.port);
      const held = await storedRecord(host.port);
      if (!f.restart) await f.fault(dir);
      const told = await page.evaluate((e) => veq.storeErrorText(e), f.error);

      await sell(page, 2);
      await page.waitForFunction((t) => document.getElementById('storeNotice').textContent === t
        && !document.getElementById('storeNotice').hidden, told);
      assert.equal(await page.isVisible('#modal.open'), false, 'no receipt');
      const qty = '#sellForm [data-sl2="0"][data-f="qty"]';
      assert.equal(await page.inputValue(qty), '2');
      assert.deepEqual(await page.evaluate(() => [veq.DB.sales.length, veq.DB.products[0].stock]), [0, 50]);
      assert.deepEqual(await storedRecord(host.port), held);
      // Moving about saves nothing, so the notice stays; the invoice waits as typed.
      await page.click('#sideNav [data-goto="home"]');
      await page.click('#sideNav [data-goto="sell"]');
      assert.equal(await noticeText(page), told);
      assert.equal(await page.inputValue(qty), '2');
      await shot(page, `store-notice-${f.error}-${f.lang}`);
      await page.setViewportSize({ width: 390, height: 844 });
      await shot(page, `store-notice-${f.error}-${f.lang}-390`);
      await page.setViewportSize({ width: 1280, height: 860 });

      await f.mend(dir);
      await page.click('#sellSave');
      await page.waitForSelector('#modal.open');
      assert.equal(await noticeText(page), null);
      const stored = await storedRecord(host.port);
      assert.equal(stored.sales.length, 1);
      assert.equal(stored.products[0].stock, 48);
      assert.equal(JSON.stringify(stored), await page.evaluate(() => JSON.stringify(veq.DB)));
      assert.deepEqual(errors, []);
      await context.close();
      await killHost(host);
    });
}

test('a voided sale is stored at once, and a sale changed in place goes to the store as that one entry once reported', async () => {
  const app = newApp();
  const host = await startHost(app);
  try {
    assert.equal((await commit(host.port, wholeCommit(SHOP, 0))).status, 200);
    const { page, context, errors } = await openApp(host.port);
    await sell(page, 2);
    await page.waitForSelector('#modal.open');
    await page.evaluate(() => { veq.closeModal(); veq.showInvoice(veq.DB.sales[0], false); });
    await page.click('#btnVoid');
    await page.click('#cYes');
    let rec = await storedRecord(host.port);
    assert.equal(rec.sales[0].voided, true, 'the void is in the store when it is shown');
    assert.equal(rec.products[0].stock, 50);

    // The commit carries the entry reported and nothing of the rest of the journal.
    const commits = [];
    page.on('request', (r) => { if (r.url().endsWith('/.veq/commit')) commits.push(JSON.parse(r.postData())); });
    const saved = await page.evaluate(() => {
      const s = veq.DB.sales[0];
      s.note = 'in place';
      veq.entryChanged(s);
      return veq.save();
    });
    assert.equal(saved, true);
    rec = await storedRecord(host.port);
    assert.equal(rec.sales[0].note, 'in place', 'in the store once the save returned');
    assert.equal(commits.length, 1);
    assert.deepEqual(Object.keys(commits[0].lists), ['sales']);
    const { set, ins, del } = commits[0].lists.sales;
    assert.deepEqual([set.length, ins, del], [1, [], []]);
    assert.equal(JSON.parse(set[0][1]).note, 'in place');
    assert.equal(JSON.stringify(rec), await page.evaluate(() => JSON.stringify(veq.DB)));
    assert.deepEqual(errors, []);
    await context.close();
  } finally {
    await killHost(host);
  }
});

test('a record of some megabytes comes in whole through its runs, a line longer than many pieces included, without a member no record may have', async () => {
  const app = newApp();
  const host = await startHost(app);
  try {
    const rec = makeRecord({ sales: 8000, end: Date.now() });
    rec.sales[3].note = 'سطر\nتاني';
    // Sent as escapes, 6 MB on one line: its run reaches the page in many pieces, joined
    // only once its end comes.
    rec.sales[4000].note = 'ملاحظة طويلة، '.repeat(75000);
    const body = JSON.parse(wholeCommit(rec, 0));
    body.lists.sales.ins[5] = body.lists.sales.ins[5].replace(',', ',\n'); // a line break between tokens
    const text = JSON.stringify(body).replace('"keys":[', '"keys":["__proto__",')
      .replace('"parts":{', '"parts":{"__proto__":"{\\"polluted\\":1}",');
    assert.equal((await commit(host.port, text)).status, 200);
    const answer = (await request(host.port, { path: '/.veq/record', headers: own(host.port) })).text;
    const runs = answer.split('\n').filter((l) => l.startsWith('{"add":"sales"'));
    assert.ok(runs.length > 5, 'the sales come in runs');
    assert.ok(Math.max(...runs.map((l) => l.length)) > 5e6, 'one run is longer than the pieces it comes in');

    const { page, context, errors } = await openApp(host.port);
    const got = await page.evaluate(() => ({
      sales: JSON.stringify(veq.DB.sales), rows: veq.STORE.lists.sales.rows.length,
      polluted: ({}).polluted ?? null, proto: Object.getPrototypeOf(veq.DB) === Object.prototype,
    }));
    assert.deepEqual({ ...got, sales: JSON.parse(got.sales) }, { sales: rec.sales, rows: 8000, polluted: null, proto: true });
    // The rows are the store's: the next sale goes in as one more.
    await sell(page, 1, rec.products[0].name);
    await page.waitForSelector('#modal.open');
    const held = await storedRecord(host.port);
    assert.equal(held.sales.length, 8001);
    assert.equal(JSON.stringify(held.sales.slice(1)), JSON.stringify(rec.sales));
    assert.deepEqual(errors, []);
    await context.close();
  } finally {
    await killHost(host);
  }
});
