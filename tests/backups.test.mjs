// Backups the owner can trust: what each one says it holds, the restore that never gives
// an invoice number twice and keeps this PC's preferences, the way back from a restore,
// a failed backup in sight, and home's line on the automatic backups.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, rmSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { openPage, emptyShop, stored, storeOf, toastText, shot, TOKEN } from './support/page.mjs';
import { storeRequest } from './support/store.mjs';

const DAY = 24 * 3600 * 1000;
const sale = (no, ts = Date.parse('2025-03-01T10:00:00+02:00') + no * DAY) =>
  ({ id: 's' + no, no, ts, items: [], total: 10, pay: 'cash' });
const sales = (from, to) => Array.from({ length: to - from + 1 }, (_, i) => sale(to - i)).filter((s) => s.no >= from);
const product = (id, name) => ({ id, name, price: 5, cost: 3, stock: 10, unit: 'قطعة', cat: 'أخرى' });

// A shop of its own, with invoices 1 to 12 given.
const shop = () => emptyShop({
  shop: { name: 'بقالة النور', phone: '', address: '', currency: 'EGP', tax: 0, prefix: 'VEQ' },
  products: [product('p1', 'رز'), product('p2', 'سكر')],
  sales: sales(1, 12),
  counter: 13,
});

async function openSettings(page) {
  await page.evaluate(() => veq.go('settings'));
}

async function pickBackup(page, file, name = 'VEQ-backup.json') {
  await page.setInputFiles('#fileImport', { name, mimeType: 'application/json', buffer: Buffer.from(JSON.stringify(file)) });
  await page.waitForSelector('#restoreAbout');
}

// The host's list of backups, as it is now.
async function hostBackups(page) {
  const { port } = storeOf(page);
  return JSON.parse((await storeRequest(port, TOKEN, { path: '/.veq/backups' })).text);
}

// Polls the host until its list satisfies ok (the day's backup is written after its commit,
// off the commit's path).
async function backupsWhen(page, ok) {
  for (;;) {
    const list = await hostBackups(page);
    if (ok(list)) return list;
    await new Promise((r) => setTimeout(r, 50));
  }
}

// The automatic backups' rows as drawn once the host's list has come.
async function backupRows(page, count) {
  await page.waitForFunction((n) => document.querySelectorAll('#autoBackupList [data-auto-restore]').length === n, count);
  return drawnRows(page);
}
function drawnRows(page) {
  return page.$$eval('#autoBackupList .row', (rows) => rows.map((r) => ({
    undo: r.classList.contains('bk-undo'),
    title: r.querySelector('.rname').textContent.replace(/\s+/g, ' ').trim(),
    facts: r.querySelector('.rsub').textContent.replace(/\s+/g, ' ').trim(),
  })));
}

test('a restore numbers on after the highest invoice number ever given, and notes the numbers passed over', async () => {
  const cases = [
    // name, where the record lives, the file's counter and sales, the counter after, the note
    ['store, an older backup', {}, { sales: sales(1, 4), counter: 5 }, 13, { from: 5, to: 12 }],
    ['store, a backup without a counter', {}, { sales: sales(1, 7) }, 13, { from: 8, to: 12 }],
    ['store, a backup that is further on', {}, { sales: sales(1, 4), counter: 20 }, 20, null],
    ['local storage, an older backup', { local: true }, { sales: sales(1, 4), counter: 5 }, 13, { from: 5, to: 12 }],
  ];
  for (const [name, where, file, counter, note] of cases) {
    const { page, context, errors } = await openPage({ ...where, storage: shop() });
    await openSettings(page);
    await pickBackup(page, { products: [], ...file });
    await page.click('#cYes');
    const r = await stored(page);
    assert.equal(r.counter, counter, name);
    if (note) {
      assert.deepEqual(r.skippedNumbers.map(({ from, to }) => ({ from, to })), [note], name);
      assert.match(await page.textContent('#backupSkipped'), new RegExp(`${note.from}–${note.to}`), name);
    } else {
      assert.equal(r.skippedNumbers, undefined, name);
      assert.equal(await page.textContent('#backupSkipped'), '', name);
    }
    assert.deepEqual(errors, [], name);
    await context.close();
  }
});

test('each automatic backup says when and why it was made and what it holds', async () => {
  const { page, context, errors } = await openPage({ storage: shop() });
  await backupsWhen(page, (l) => l.some((b) => b.reason === 'day'));
  // One from before backups were labelled: only its day and size are known.
  writeFileSync(join(storeOf(page).dir, 'backups', 'VEQ-auto-2024-01-02.json'), JSON.stringify(emptyShop()));
  await openSettings(page);
  await pickBackup(page, { products: [product('p9', 'شاي')], sales: sales(1, 2), shop: { name: 'محل تاني' } });
  await page.click('#cYes');
  // The host names a backup by its second: the erase's must come in a later one.
  const [{ made }] = await backupsWhen(page, (l) => l[0] && l[0].reason === 'restore');
  while (Date.now() / 1000 < made + 1) await new Promise((r) => setTimeout(r, 50));
  await page.evaluate(() => document.getElementById('btnReset').click());
  await page.waitForSelector('#modal.open #cYes');
  await page.click('#cYes');
  await openSettings(page);
  const rows = await backupRows(page, 4);
  const today = new Date().toLocaleDateString('en-GB', { timeZone: 'Africa/Cairo' }).split('/').map(Number).join('/');
  const last = (n) => new Date(sale(n).ts).toLocaleDateString('en-GB', { timeZone: 'Africa/Cairo' }).split('/').map(Number).join('/');
  assert.deepEqual(rows.map((r) => [r.undo, r.title.replace(/ \d+:\d\d [صم]/, ''), r.facts]), [
    [false, today + ' · قبل مسح كل البيانات', `محل تاني · فواتير: 2 · منتجات: 1 · آخر بيع: ${last(2)} · 1 KB`],
    [false, today + ' · قبل استرجاع', `بقالة النور · فواتير: 12 · منتجات: 2 · آخر بيع: ${last(12)} · 1 KB`],
    [false, today + ' · أول حفظ في اليوم', `بقالة النور · فواتير: 12 · منتجات: 2 · آخر بيع: ${last(12)} · 1 KB`],
    [false, '2024-01-02', '1 KB'],
  ]);

  assert.deepEqual(errors, []);
  await context.close();
});

test('the restore question names the backup it would bring back', async () => {
  const { page, context, errors } = await openPage({ storage: shop() });
  await backupsWhen(page, (l) => l.some((b) => b.reason === 'day'));
  await openSettings(page);
  // A file chosen by the owner: its name and what it holds.
  await pickBackup(page, { products: [product('p9', 'شاي')], sales: sales(1, 3), shop: { name: 'محل تاني' } }, 'VEQ-backup-2025-03-04.json');
  const about = (await page.textContent('#restoreAbout')).replace(/\s+/g, ' ');
  for (const part of ['VEQ-backup-2025-03-04.json', 'محل تاني', 'فواتير: 3', 'منتجات: 1']) assert.ok(about.includes(part), part);
  await page.click('#cNo');
  // One of the host's own: its label.
  await backupRows(page, 1);
  await page.click('[data-auto-restore="0"]');
  await page.waitForSelector('#modal.open #restoreAbout');
  const auto = (await page.textContent('#restoreAbout')).replace(/\s+/g, ' ');
  for (const part of ['أول حفظ في اليوم', 'بقالة النور', 'فواتير: 12', 'منتجات: 2']) assert.ok(auto.includes(part), part);
  await shot(page, 'backup-confirm-ar');
  await page.click('#cNo');
  assert.equal((await stored(page)).shop.name, 'بقالة النور', 'going back changes nothing');
  assert.deepEqual(errors, []);
  await context.close();
});

test('a restore can be undone from its toast and from the top of the list', async () => {
  for (const way of ['toast', 'list']) {
    const { page, context, errors } = await openPage({ storage: shop() });
    await openSettings(page);
    await pickBackup(page, { products: [product('p9', 'شاي')], sales: [] });
    await page.click('#cYes');
    assert.deepEqual((await stored(page)).products.map((p) => p.name), ['شاي'], way);
    if (way === 'toast') {
      await page.waitForSelector('#toast.show [data-toast-action]');
      assert.match(await page.textContent('#toast'), /تراجع عن الاسترجاع/);
      await page.click('#toast [data-toast-action]');
    } else {
      await page.evaluate(() => veq.go('settings'));
      await page.waitForSelector('#autoBackupList [data-auto-undo]');
      const rows = await drawnRows(page);
      assert.deepEqual(rows[0].undo, true, 'the way back stands first');
      assert.match(rows[0].title, /اللي كان قبل آخر استرجاع/);
      await page.$eval('#autoBackupCard', (el) => el.scrollIntoView());
      await shot(page, 'backup-list-ar');
      await page.evaluate(() => { veq.LANG = 'en'; veq.renderAll(); });
      await page.waitForFunction(() => /Undo the restore/.test(document.getElementById('autoBackupList').textContent));
      await page.$eval('#autoBackupCard', (el) => el.scrollIntoView());
      await shot(page, 'backup-list-en');
      await page.evaluate(() => { veq.LANG = 'ar'; veq.renderAll(); });
      await page.waitForSelector('#autoBackupList [data-auto-undo]');
      assert.match(rows[0].facts, /بقالة النور/);
      await page.click('[data-auto-undo]');
    }
    const r = await stored(page);
    assert.deepEqual(r.products.map((p) => p.name), ['رز', 'سكر'], way);
    assert.equal(r.sales.length, 12, way);
    assert.equal(r.counter, 13, way);
    assert.equal(await toastText(page), 'رجعت البيانات زي ما كانت قبل الاسترجاع.', way);
    assert.deepEqual(errors, [], way);
    await context.close();
  }
});

test('a backup that could not be made is shown in settings until one is', async () => {
  const { page, context, errors } = await openPage({ storage: shop() });
  await backupsWhen(page, (l) => l.some((b) => b.reason === 'day'));
  const folder = join(storeOf(page).dir, 'backups');
  rmSync(folder, { recursive: true });
  writeFileSync(folder, 'not a folder');
  await openSettings(page);
  await pickBackup(page, { products: [], sales: [] });
  await page.click('#cYes');
  // The host refuses a replacement it could not back up first.
  assert.equal((await stored(page)).products.length, 2);
  await page.waitForSelector('#autoBackupFailed .bk-failed');
  assert.match(await page.textContent('#autoBackupFailed'), /آخر نسخة تلقائية معرفتش تتعمل[\s\S]*VEQ-auto-.*\.json\.gz/);
  await page.$eval('#autoBackupCard', (el) => el.scrollIntoView());
  await shot(page, 'backup-failed-ar');

  rmSync(folder);
  mkdirSync(folder);
  await pickBackup(page, { products: [], sales: [] });
  await page.click('#cYes');
  assert.equal((await stored(page)).products.length, 0);
  await openSettings(page);
  await backupRows(page, 1);
  assert.equal(await page.textContent('#autoBackupFailed'), '');
  assert.ok(errors.every((e) => /409|500|503|507|Failed to load/.test(e)), errors.join('\n'));
  await context.close();
});

test("home counts the automatic backups and names the newest; the reminder asks for a copy off this PC", async () => {
  const { page, context, errors } = await openPage({ storage: shop() });
  await backupsWhen(page, (l) => l.some((b) => b.reason === 'day'));
  await page.reload();
  await page.waitForFunction(() => typeof veq !== 'undefined' && veq.DB !== null);
  const today = new Date().toLocaleDateString('en-GB', { timeZone: 'Africa/Cairo' }).split('/').map(Number).join('/');
  await page.waitForFunction(() => /\d/.test(document.getElementById('homeBackup').textContent));
  assert.equal((await page.textContent('#homeBackup')).replace(/\s+/g, ' ').trim(), `نسخ تلقائية على الجهاز ده: 1 · آخرها: ${today}`);
  assert.match(await page.textContent('#rentAlert .remind-backup'), /خد نسخة على فلاشة برا الجهاز ده[\s\S]*لسه مخدتش نسخة/);
  await shot(page, 'home-backup-ar');

  // A restore adds the backup made before it, and home says so at once.
  await openSettings(page);
  await pickBackup(page, { products: [product('p9', 'شاي')], sales: [] });
  await page.click('#cYes');
  await page.evaluate(() => veq.go('home'));
  await page.waitForFunction(() => /: 2 /.test(document.getElementById('homeBackup').textContent));

  await page.evaluate(() => { veq.LANG = 'en'; veq.renderAll(); });
  await page.waitForFunction(() => /Automatic backups on this PC/.test(document.getElementById('homeBackup').textContent));
  assert.equal((await page.textContent('#homeBackup')).replace(/\s+/g, ' ').trim(), `Automatic backups on this PC: 2 · Newest: ${today}`);
  await shot(page, 'home-backup-en');
  assert.deepEqual(errors, []);
  await context.close();
});
