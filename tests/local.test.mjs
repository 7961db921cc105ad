// The page on local storage, on purpose: a host whose store could not be loaded serves no
// store routes, and the page keeps its record under "veq.v2" (as every version before the
// store did). Loading and saving there, and the way such a record comes into the store.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { openPage, demoRecord, stored, storeOf, toastText, KEY } from './support/page.mjs';

test('without store routes the page starts on local storage and saves there', async () => {
  const { page, context, errors } = await openPage({ local: true });
  assert.equal(storeOf(page), undefined);
  assert.equal(await page.evaluate(() => veq.STORE.on), false);
  const rec = await stored(page);
  assert.equal(rec.settings.demo, true);
  await page.evaluate(() => { veq.DB.shop.name = 'محل المحلي'; veq.save(); });
  assert.equal((await stored(page)).shop.name, 'محل المحلي');
  await page.reload();
  await page.waitForFunction(() => typeof veq !== 'undefined' && veq.DB !== null);
  assert.equal(await page.evaluate(() => veq.DB.shop.name), 'محل المحلي');
  assert.deepEqual(errors, []);
  await context.close();
});

test('a record kept in local storage comes into an empty store once, and stays there', async () => {
  const earlier = await demoRecord((r) => { r.shop.name = 'محل قديم'; });
  const { page, context, errors } = await openPage({ earlier });
  assert.equal(await page.evaluate(() => veq.STORE.on), true);
  const rec = await stored(page);
  assert.equal(rec.shop.name, 'محل قديم');
  assert.deepEqual(rec.sales.map((s) => s.id), earlier.sales.map((s) => s.id));
  assert.match(await page.textContent('#storeNotice'), /data was moved|اتنقلت/);
  // A change after the import goes to the store; local storage keeps the old text, and the
  // next start does not take it in again over the change.
  await page.evaluate(() => { veq.DB.shop.name = 'محل جديد'; veq.save(); });
  await page.reload();
  await page.waitForFunction(() => typeof veq !== 'undefined' && veq.DB !== null);
  assert.equal(await page.evaluate(() => veq.DB.shop.name), 'محل جديد');
  assert.equal((await stored(page)).shop.name, 'محل جديد');
  assert.equal(JSON.parse(await page.evaluate((k) => localStorage.getItem(k), KEY)).shop.name, 'محل قديم');
  assert.deepEqual(errors, []);
  await context.close();
});

test('stored text that holds no usable record starts a demo record', async () => {
  for (const text of ['null', '[]', '{"products":[]}', '{"sales":[],"products":null}', '"x"', '0']) {
    const { page, context, errors } = await openPage({ local: true, storage: text });
    const rec = await stored(page);
    assert.equal(rec.settings.demo, true, text);
    assert.equal(rec.settings.setup, false, text);
    assert.deepEqual(errors, [], text);
    await context.close();
  }
});

test('unreadable stored text is set aside before the demo record replaces it', async () => {
  const cases = ['{"products":[1,2', '{"products":"oops","sales":[]}', '{"products":[],"sales":{"a":1}}'];
  for (const text of cases) {
    const { page, context } = await openPage({ local: true, storage: text });
    const kept = await page.evaluate(() => localStorage.getItem('veq.v2.unreadable'));
    assert.equal(kept, text);
    assert.equal((await stored(page)).settings.demo, true);
    // The notice came at start; on a loaded machine its 2.4 s may be over by now, so the
    // toast's text is read whether or not it is still shown.
    assert.notEqual(await toastText(page), '');
    await context.close();
  }
});

test('unreadable text that cannot be set aside is never written over', async () => {
  const { page, context } = await openPage({ local: true, storage: '{"products":[1,2' });
  // Reload with a storage that refuses the side key: the broken text must survive the run.
  await page.evaluate(() => localStorage.removeItem('veq.v2.unreadable'));
  await page.addInitScript(() => {
    const real = Storage.prototype.setItem;
    Storage.prototype.setItem = function (k, v) {
      if (k === 'veq.v2.unreadable') throw new DOMException('full', 'QuotaExceededError');
      return real.call(this, k, v);
    };
  });
  await page.evaluate(() => localStorage.setItem('veq.v2', '{"products":[1,2'));
  await page.reload();
  await page.waitForFunction(() => veq.DB !== null);
  assert.equal(await page.evaluate(() => localStorage.getItem('veq.v2')), '{"products":[1,2');
  await page.evaluate(() => { veq.DB.products.push({ id: 'p', name: 'x', price: 1 }); veq.save(); });
  assert.equal(await page.evaluate(() => localStorage.getItem('veq.v2')), '{"products":[1,2');
  assert.notEqual(await toastText(page), '');
  await context.close();
});


test('a save the storage refuses tells the user and keeps the change in memory', async () => {
  const rec = await demoRecord();
  const { page, context } = await openPage({ local: true, storage: rec });
  const before = await page.evaluate((k) => localStorage.getItem(k), KEY);
  await page.evaluate(() => {
    Storage.prototype.setItem = () => { throw new DOMException('full', 'QuotaExceededError'); };
    veq.DB.shop.name = 'محل جديد';
    veq.save();
  });
  assert.match(await toastText(page), /نسخة احتياطية/);
  assert.equal(await page.evaluate(() => veq.DB.shop.name), 'محل جديد');
  assert.equal(await page.evaluate((k) => localStorage.getItem(k), KEY), before);
  await context.close();
});
