// The store behind the real veqwin, with Chromium as its page (see store_window_support.mjs):
// a record an earlier version kept in local storage is taken into the store once.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  SHOP, privateMounts, newApp, dataDir, mount, remount, request, own, state, storedRecord, backups,
  dailyBackupWritten, commit, startHost, killHost, openApp, wholeCommit, sell, noticeText,
} from './store_window_support.mjs';

// What an earlier version left in local storage: a shop in use, from before some members
// existed (no counter, no employees, no rent, no setup flag, shop without its currency).
const EARLIER = JSON.stringify({
  v: 2,
  shop: { name: 'بقالة الحاج', phone: '0100 000 0000' },
  products: [{ id: 'e1', name: 'سكر كيلو', price: 38, cost: 34, unit: 'كيلو', cat: 'بقالة', barcode: '', stock: 12 }],
  customers: [{ id: 'c1', ts: 1700000000000, name: 'أم محمد', phone: '', note: '' }],
  suppliers: [],
  sales: [{ id: 's1', no: 1, ts: 1700000100000, items: [{ pid: 'e1', name: 'سكر كيلو', price: 38, cost: 34, qty: 2, unit: 'كيلو' }],
    sub: 76, disc: 0, tax: 0, total: 76, pay: 'cash', customerId: 'c1', cash: 50, change: 0, voided: false, paid: 50, due: 26 }],
  payments: [], expenses: [{ id: 'x1', ts: 1700000200000, name: 'كهربا', amount: 150 }], returns: [],
  settings: { low: 3, seen: true, lang: 'ar' },
});
const IMPORTED = 'البيانات القديمة اتنقلت لملف البيانات الجديد.';

test('an earlier version\'s record in local storage is taken into an empty or untouched store, once', async () => {
  // An empty store.
  let app = newApp();
  let host = await startHost(app);
  let { page, context, origin } = await openApp(host.port, { storage: EARLIER });
  const repaired = await page.evaluate((t) => JSON.stringify(veq.repairRecord(veq.parseRecordText(t))), EARLIER);
  assert.equal(await page.evaluate(() => JSON.stringify(veq.DB)), repaired);
  assert.equal(JSON.stringify(await storedRecord(host.port)), repaired);
  assert.equal(await noticeText(page), IMPORTED);
  assert.equal(await page.evaluate(() => localStorage.getItem('veq.v2')), EARLIER, 'local storage left as it is');
  assert.deepEqual((await state(host.port)).imported, [origin]);
  assert.deepEqual((await backups(host.port)).filter((b) => /-\d{6}\.json(\.gz)?$/.test(b.name)), [],
    'an empty store has nothing to keep first');
  // Repaired as loading repairs: set up, numbered from 1, the missing lists there.
  assert.equal(await page.isVisible('#setup'), false);
  // The notice goes with the first save.
  await sell(page, 1, 'سكر كيلو');
  await page.waitForSelector('#modal.open');
  assert.equal(await noticeText(page), null);
  const sold = await storedRecord(host.port);
  assert.equal(sold.sales[0].no, 1);
  assert.equal(sold.sales.length, 2);
  await context.close();
  // A later start at the same origin: the store is a shop now; nothing comes in again.
  ({ page, context } = await openApp(host.port, { storage: EARLIER }));
  assert.equal(await noticeText(page), null);
  assert.equal(await page.evaluate(() => JSON.stringify(veq.DB)), JSON.stringify(sold));
  await context.close();
  await killHost(host);

  // A store holding only the demo record its first start made: the import replaces it, and
  // no backup keeps it (restoring that would put the sample shop in place of the owner's).
  app = newApp();
  host = await startHost(app);
  ({ page, context } = await openApp(host.port));
  assert.equal(await page.isVisible('#setup'), true);
  const demo = await storedRecord(host.port);
  assert.equal(demo.settings.demo, true);
  await context.close();
  ({ page, context } = await openApp(host.port, { storage: EARLIER }));
  assert.equal(await page.evaluate(() => JSON.stringify(veq.DB)), repaired);
  assert.equal(JSON.stringify(await storedRecord(host.port)), repaired);
  assert.equal(await noticeText(page), IMPORTED);
  assert.deepEqual((await backups(host.port)).filter((b) => /-\d{6}\.json(\.gz)?$/.test(b.name)), [],
    'the untouched sample is not kept');
  await context.close();
  await killHost(host);

  // The earlier version's own untouched demo record: taken in once (the store then holds
  // an untouched demo record again), and the next start does not take it in again.
  app = newApp();
  host = await startHost(app);
  ({ page, context } = await openApp(host.port));
  const earlierDemo = await page.evaluate(() => JSON.stringify(veq.seedDB()));
  await context.close();
  // That first look made the store's own demo record; start over from an empty store.
  await killHost(host);
  app = newApp();
  host = await startHost(app);
  ({ page, context, origin } = await openApp(host.port, { storage: earlierDemo }));
  assert.equal(await noticeText(page), IMPORTED);
  assert.equal(JSON.stringify(await storedRecord(host.port)),
    await page.evaluate((t) => JSON.stringify(veq.repairRecord(JSON.parse(t))), earlierDemo));
  await context.close();
  const then = await state(host.port);
  const kept2 = await backups(host.port);
  assert.deepEqual(kept2, [], 'an untouched sample record is never backed up');
  ({ page, context } = await openApp(host.port, { storage: earlierDemo }));
  assert.equal(await noticeText(page), null, 'not imported twice');
  assert.equal((await state(host.port)).rev, then.rev);
  assert.deepEqual(await backups(host.port), kept2);
  assert.deepEqual(then.imported, [origin]);
  await context.close();
  await killHost(host);
});

test('a store holding a shop of its own takes nothing from local storage', async () => {
  const app = newApp();
  const host = await startHost(app);
  assert.equal((await commit(host.port, wholeCommit(SHOP, 0))).status, 200);
  const { page, context } = await openApp(host.port, { storage: EARLIER });
  assert.equal(await noticeText(page), null);
  assert.equal(await page.evaluate(() => JSON.stringify(veq.DB)),
    await page.evaluate((r) => JSON.stringify(veq.repairRecord(r)), SHOP));
  assert.deepEqual((await state(host.port)).imported, []);
  assert.equal(await page.evaluate(() => localStorage.getItem('veq.v2')), EARLIER);
  await context.close();
  await killHost(host);
});

test('an import the store refused is not marked as done, and the next start takes it in',
  { skip: !privateMounts && 'no private mount namespace here (a chroot?)' }, async () => {
    const app = newApp();
    const dir = dataDir(app);
    let host = await startHost(app);
    let { page, context } = await openApp(host.port);
    const demo = await storedRecord(host.port);
    assert.equal(demo.settings.demo, true);
    await context.close();
    await killHost(host);
    // The store can be read but not written: the import's commit is refused.
    mount('--bind', dir, dir);
    remount(dir, 'bind,ro');
    host = await startHost(app);
    ({ page, context } = await openApp(host.port, { storage: EARLIER }));
    assert.equal(await noticeText(page), await page.evaluate(() => veq.storeErrorText('read_only')));
    assert.equal(await page.evaluate(() => JSON.stringify(veq.DB)), await page.evaluate((r) => JSON.stringify(veq.repairRecord(r)), demo));
    // Writable again: the next change is stored, without the import it never carried.
    remount(dir, 'bind,rw');
    await page.evaluate(() => { veq.DB.settings.low = 7; veq.save(); });
    const after = await storedRecord(host.port);
    assert.equal(after.settings.low, 7);
    assert.equal(after.products.length, demo.products.length);
    assert.deepEqual((await state(host.port)).imported, []);
    await context.close();
    // So the next start takes the earlier record in.
    ({ page, context } = await openApp(host.port, { storage: EARLIER }));
    assert.equal(await noticeText(page), IMPORTED);
    assert.equal(JSON.stringify(await storedRecord(host.port)),
      await page.evaluate((t) => JSON.stringify(veq.repairRecord(veq.parseRecordText(t))), EARLIER));
    await context.close();
    await killHost(host);
  });

test('a page the host served without its token says so, saves nothing, and leaves local storage alone', async () => {
  const app = newApp();
  const host = await startHost(app);
  assert.equal((await commit(host.port, wholeCommit(SHOP, 0))).status, 200);
  await dailyBackupWritten(host.port);
  const before = await state(host.port);
  const { page, context } = await openApp(host.port, { storage: EARLIER, token: false });
  assert.equal(await noticeText(page), await page.evaluate(() => veq.storeErrorText('token')));
  assert.equal(await page.evaluate(() => veq.save()), false);
  await page.evaluate(() => { veq.DB.settings.low = 9; veq.save(); });
  assert.deepEqual(await state(host.port), before);
  assert.equal(await page.evaluate(() => localStorage.getItem('veq.v2')), EARLIER);
  await context.close();
  await killHost(host);
});
