// Rent due dates and the home reminders (rent and backup), the rent view, employees.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { openPage, stored, toastText } from './support/page.mjs';

// A small shop that has a product, so the backup reminder has something to guard.
const shop = (extra = {}) => ({
  products: [{ id: 'p1', name: 'شاي', price: 25, cost: 20, unit: 'قطعة', stock: 5 }],
  sales: [], settings: { setup: true, lang: 'ar', lastBackup: Date.parse('2030-01-01') }, ...extra,
});

// Sets the rent and its payments, with payment days given in local calendar terms.
async function setRent(page, rent, paid) {
  await page.evaluate(({ rent, paid }) => {
    veq.DB.rent = rent;
    for (const [y, m, d] of paid) {
      veq.DB.expenses.push({ id: veq.uid(), ts: new Date(y, m - 1, d, 12).getTime(), name: 'إيجار', amount: 1000, kind: 'rent' });
    }
    veq.save();
    veq.renderAll();
  }, { rent, paid });
}

const alertCards = (page) => page.$$eval('#rentAlert .card', (cs) => cs.map((c) => ({
  kind: c.classList.contains('remind-late') ? 'late' : c.classList.contains('remind-near') ? 'near'
    : c.classList.contains('remind-backup') ? 'backup' : '?',
  title: c.querySelector('.remind-title').textContent.trim(),
  sub: c.querySelector('.remind-sub').textContent.replace(/\s+/g, ' ').trim(),
})));

const rentCard = async (page) => (await alertCards(page)).find((c) => c.kind === 'late' || c.kind === 'near');

test('rent due dates and the home reminder follow the calendar', async () => {
  const cases = [
    { name: 'day 31 in April falls on the 30th', now: '2025-04-27T10:00:00+03:00', rent: { amount: 1500, day: 31 }, paid: [],
      due: [30, 4, 2025], left: 3, card: { kind: 'near', title: 'ميعاد الإيجار بعد 3 يوم', sub: '30/4/2025 · 1,500.00 ج.م' } },
    { name: 'paid month, next due within 5 days', now: '2025-06-28T10:00:00+03:00', rent: { amount: 800, day: 1 }, paid: [[2025, 6, 2]],
      due: [1, 7, 2025], left: 3, card: { kind: 'near', title: 'ميعاد الإيجار بعد 3 يوم' } },
    { name: 'unpaid and late', now: '2025-03-12T10:00:00+02:00', rent: { amount: 1000, day: 10 }, paid: [],
      due: [10, 3, 2025], left: -2, card: { kind: 'late', title: 'ميعاد الإيجار متأخر 2 يوم' } },
    { name: 'last month\'s payment does not settle this one', now: '2025-03-12T10:00:00+02:00', rent: { amount: 1000, day: 10 },
      paid: [[2025, 2, 28]], due: [10, 3, 2025], left: -2, card: { kind: 'late' } },
    { name: 'December paid: next due in January', now: '2025-12-20T10:00:00+02:00', rent: { amount: 1000, day: 5 }, paid: [[2025, 12, 3]],
      due: [5, 1, 2026], left: 16, card: null },
    { name: 'February of a leap year', now: '2024-02-26T10:00:00+02:00', rent: { amount: 1000, day: 30 }, paid: [],
      due: [29, 2, 2024], left: 3, card: { kind: 'near' } },
    { name: 'across the spring clock change', now: '2024-04-24T10:00:00+02:00', rent: { amount: 1000, day: 27 }, paid: [],
      due: [27, 4, 2024], left: 3, card: { kind: 'near' } },
    { name: 'the day whose midnight was skipped', now: '2024-04-26T10:00:00+03:00', rent: { amount: 1000, day: 27 }, paid: [],
      due: [27, 4, 2024], left: 1, card: { kind: 'near', title: 'ميعاد الإيجار بكرة' } },
    { name: 'due today', now: '2025-03-10T23:30:00+02:00', rent: { amount: 1000, day: 10 }, paid: [],
      due: [10, 3, 2025], left: 0, card: { kind: 'near', title: 'ميعاد الإيجار النهاردة' } },
    { name: 'six days left: nothing yet', now: '2025-03-04T10:00:00+02:00', rent: { amount: 1000, day: 10 }, paid: [],
      due: [10, 3, 2025], left: 6, card: null },
  ];
  for (const c of cases) {
    const { page, context, errors } = await openPage({ storage: shop(), now: c.now });
    await setRent(page, c.rent, c.paid);
    const info = await page.evaluate(() => {
      const i = veq.rentDueInfo();
      const d = new Date(i.due);
      return { due: [d.getDate(), d.getMonth() + 1, d.getFullYear()], midnight: d.getHours() + d.getMinutes(), left: i.daysLeft };
    });
    assert.deepEqual(info.due, c.due, c.name);
    assert.equal(info.left, c.left, c.name);
    const card = await rentCard(page);
    if (!c.card) {
      assert.equal(card, undefined, c.name);
    } else {
      assert.equal(card && card.kind, c.card.kind, c.name);
      if (c.card.title) assert.equal(card.title, c.card.title, c.name);
      if (c.card.sub) assert.equal(card.sub, c.card.sub, c.name);
    }
    assert.deepEqual(errors, [], c.name);
    await context.close();
  }
});

test('paying the late rent today clears the reminder; deleting it brings it back', async () => {
  const { page, context, errors } = await openPage({ storage: shop(), now: '2025-03-12T10:00:00+02:00' });
  await setRent(page, { amount: 1000, day: 10 }, []);
  assert.equal((await rentCard(page)).kind, 'late');
  await page.click('#rentAlert [data-goto="rent"]');
  assert.equal(await page.evaluate(() => veq.UI.view), 'rent');
  assert.match(await page.textContent('#rentSummary'), /^الميعاد الجاي 10\/3\/2025 \(متأخر 2 يوم\) · 1,000.00 ج.م$/);
  await page.click('#rentPay');
  assert.equal(await page.inputValue('#rpAmt'), '1000');
  assert.equal(await page.inputValue('#rpDate'), '2025-03-12');
  await page.click('#rpSave');
  assert.equal(await toastText(page), 'اتسجل الإيجار وبقى في المصاريف');
  const r = await stored(page);
  const pay = r.expenses.at(-1);
  assert.deepEqual([pay.name, pay.kind, pay.amount], ['إيجار', 'rent', 1000]);
  assert.ok(Math.abs(pay.ts - Date.parse('2025-03-12T10:00:00+02:00')) < 60000, 'paid today: the time is now');
  assert.match(await page.textContent('#rentSummary'), /^الميعاد الجاي 10\/4\/2025 \(بعد 29 يوم\)/);
  assert.equal(await page.locator('#rentList [data-rentdel]').count(), 1);
  assert.equal(await rentCard(page), undefined);

  await page.click('#rentList [data-rentdel]');
  assert.equal(await page.textContent('#modalBody p'), 'هتشيل دفعة 12/3/2025 من المصاريف.');
  await page.click('#cYes');
  assert.equal(await toastText(page), 'اتحذف');
  assert.equal((await stored(page)).expenses.filter((e) => e.kind === 'rent').length, 0);
  assert.equal(await page.textContent('#rentList'), 'مفيش دفعات إيجار لسه.');
  assert.equal((await rentCard(page)).kind, 'late');
  assert.deepEqual(errors, []);
  await context.close();
});

test('a payment dated another day sits at noon of that day, newest first in the list', async () => {
  const { page, context } = await openPage({ storage: shop(), now: '2025-03-12T10:00:00+02:00' });
  await setRent(page, { amount: 1000, day: 10 }, [[2025, 1, 9]]);
  await page.evaluate(() => veq.go('rent'));
  await page.click('#rentPay');
  await page.fill('#rpAmt', '950.5');
  await page.fill('#rpDate', '2025-02-08');
  await page.click('#rpSave');
  const pay = (await stored(page)).expenses.at(-1);
  const local = await page.evaluate((ts) => { const d = new Date(ts); return [d.getDate(), d.getMonth() + 1, d.getHours(), d.getMinutes()]; }, pay.ts);
  assert.deepEqual(local, [8, 2, 12, 0]);
  assert.equal(pay.amount, 950.5);
  const rows = await page.$$eval('#rentList .row', (rs) => rs.map((r) => r.querySelector('.rsub').textContent + ' ' + r.querySelector('.ramt').textContent));
  assert.deepEqual(rows, ['8/2/2025 950.50', '9/1/2025 1,000.00']);
  await context.close();
});

test('rent setting and payment form refuse what cannot be a rent', async () => {
  const { page, context } = await openPage({ storage: shop(), now: '2025-03-12T10:00:00+02:00' });
  await page.evaluate(() => veq.go('rent'));
  assert.equal(await page.textContent('#rentSummary'), 'اكتب مبلغ الإيجار ويوم السداد عشان يجيلك تنبيه');
  const cases = [
    ['0', '5', 'اكتب مبلغ صح'], ['', '5', 'اكتب مبلغ صح'], ['-100', '5', 'اكتب مبلغ صح'], ['0.001', '5', 'اكتب مبلغ صح'],
    ['1000', '0', 'يوم السداد من 1 لـ 31'], ['1000', '32', 'يوم السداد من 1 لـ 31'], ['1000', '', 'يوم السداد من 1 لـ 31'],
  ];
  for (const [amt, day, msg] of cases) {
    await page.fill('#rentAmt', amt);
    await page.fill('#rentDay', day);
    await page.click('#rentSave');
    assert.equal(await toastText(page), msg, `${amt} / ${day}`);
    assert.equal((await stored(page)).rent, null);
  }
  await page.fill('#rentAmt', '1234.567');
  await page.fill('#rentDay', '15');
  await page.click('#rentSave');
  assert.equal(await toastText(page), 'اتحفظ');
  assert.deepEqual((await stored(page)).rent, { amount: 1234.57, day: 15 });
  assert.match(await page.textContent('#rentSummary'), /^الميعاد الجاي 15\/3\/2025 \(بعد 3 يوم\) · 1,234.57 ج.م$/);

  await page.click('#rentPay');
  await page.fill('#rpAmt', '0');
  await page.click('#rpSave');
  assert.equal(await toastText(page), 'اكتب مبلغ صح');
  await page.fill('#rpAmt', '100');
  await page.fill('#rpDate', '');
  await page.click('#rpSave');
  assert.equal(await toastText(page), 'اختار التاريخ');
  assert.equal((await stored(page)).expenses.length, 0);
  await context.close();
});

test('the rent fields keep what the user typed across redraws', async () => {
  const { page, context } = await openPage({ storage: shop({ rent: { amount: 900, day: 4 } }) });
  await page.evaluate(() => veq.go('rent'));
  assert.deepEqual([await page.inputValue('#rentAmt'), await page.inputValue('#rentDay')], ['900', '4']);
  await page.fill('#rentAmt', '950');
  await page.evaluate(() => { veq.go('home'); veq.go('rent'); veq.renderAll(); });
  assert.equal(await page.inputValue('#rentAmt'), '950');
  await context.close();
});

test('the backup reminder follows the last download', async () => {
  const now = Date.parse('2025-03-12T10:00:00+02:00');
  const H = 3600000;
  const cases = [
    ['never backed up', undefined, shop().products, 'لسه مخدتش نسخة · الفواتير والمخزون محفوظين على الجهاز ده بس'],
    ['6 days 23 hours ago', now - 7 * 24 * H + H, shop().products, null],
    ['7 days ago', now - 7 * 24 * H, shop().products, 'آخر نسخة: 5/3/2025 · الفواتير والمخزون محفوظين على الجهاز ده بس'],
    ['an empty shop', undefined, [], null],
  ];
  for (const [name, last, products, sub] of cases) {
    const settings = { setup: true, lang: 'ar' };
    if (last !== undefined) settings.lastBackup = last;
    const { page, context } = await openPage({ storage: { products, sales: [], settings }, now, frozen: true });
    const cards = await alertCards(page);
    if (sub === null) {
      assert.deepEqual(cards, [], name);
    } else {
      assert.deepEqual(cards, [{ kind: 'backup', title: 'خد نسخة على فلاشة برا الجهاز ده', sub }], name);
      await page.click('#rentAlert [data-goto="settings"]');
      assert.equal(await page.evaluate(() => veq.UI.view), 'settings', name);
    }
    await context.close();
  }
});

test('a download hides the backup reminder; the rent card stands after it', async () => {
  const rec = shop({ rent: { amount: 500, day: 14 } });
  delete rec.settings.lastBackup;
  const { page, context } = await openPage({ storage: rec, now: '2025-03-12T10:00:00+02:00' });
  assert.deepEqual((await alertCards(page)).map((c) => c.kind), ['backup', 'near']);
  await page.evaluate(() => veq.go('settings'));
  await Promise.all([page.waitForEvent('download'), page.click('#btnExport')]);
  assert.deepEqual((await alertCards(page)).map((c) => c.kind), ['near']);
  await context.close();
});

test('employees: add, refuse, edit and delete', async () => {
  const { page, context, errors } = await openPage({ storage: shop() });
  await page.click('#sideNav [data-goto="employees"]');
  assert.equal(await page.textContent('#empList'), 'مفيش موظفين لسه. دوس إضافة موظف.');
  assert.equal(await page.textContent('#empSummary'), '0 موظف · إجمالي المرتبات 0.00 ج.م');
  const refused = [
    [' ', 'كاشير', '100', 'اكتب اسم الموظف'],
    ['سيد', '  ', '100', 'اكتب الوظيفة'],
    ['سيد', 'كاشير', '', 'اكتب المرتب'],
    ['سيد', 'كاشير', '-1', 'اكتب المرتب'],
  ];
  await page.click('#empAdd');
  assert.equal(await page.textContent('#modalTitle'), 'إضافة موظف');
  for (const [name, job, sal, msg] of refused) {
    await page.fill('#emName', name);
    await page.fill('#emJob', job);
    await page.fill('#emSal', sal);
    await page.click('#emSave');
    assert.equal(await toastText(page), msg, `${name}/${job}/${sal}`);
  }
  assert.deepEqual((await stored(page)).employees, []);
  await page.fill('#emSal', '0');
  await page.fill('#emJob', ' كاشير ');
  await page.click('#emSave');
  await page.click('#empAdd');
  await page.fill('#emName', 'منى <b>');
  await page.fill('#emJob', 'مخزن');
  await page.fill('#emSal', '1500.555');
  await page.click('#emSave');
  let emps = (await stored(page)).employees;
  assert.deepEqual(emps.map((e) => [e.name, e.job, e.salary]), [['سيد', 'كاشير', 0], ['منى <b>', 'مخزن', 1500.56]]);
  assert.equal(await page.textContent('#empSummary'), '2 موظف · إجمالي المرتبات 1,500.56 ج.م');
  assert.equal(await page.textContent('#empList .row:nth-child(2) .rname'), 'منى <b>');

  const firstId = emps[0].id;
  await page.click('#empList .row:first-child .rmain');
  assert.equal(await page.textContent('#modalTitle'), 'تعديل موظف');
  assert.equal(await page.inputValue('#emName'), 'سيد');
  await page.fill('#emSal', '2500');
  await page.click('#emSave');
  emps = (await stored(page)).employees;
  assert.deepEqual(emps.map((e) => e.salary), [2500, 1500.56]);
  assert.equal(emps[0].id, firstId, 'edited in place');

  await page.click('#empList .row:nth-child(2) [data-empdel]');
  assert.equal(await page.textContent('#modalTitle'), 'حذف موظف');
  assert.equal(await page.textContent('#modalBody p'), 'هتشيل "منى <b>" من الموظفين.');
  await page.click('#cYes');
  assert.deepEqual((await stored(page)).employees.map((e) => e.name), ['سيد']);
  assert.equal(await toastText(page), 'اتحذف');
  assert.deepEqual(errors, []);
  await context.close();
});

// The reminders and the erase card are told apart by their borders: red for rent overdue,
// amber for rent due soon, blue for the backup, red for erasing. The shared card rule had
// outweighed them all with its grey 1 px line.
test('reminder and erase cards draw their own 2 px borders, not the grey of a card', async () => {
  const border = (page, sel) => page.$eval(sel, (e) => {
    const cs = getComputedStyle(e);
    return [cs.borderTopColor, cs.borderTopWidth];
  });
  const cases = [
    ['2025-03-12T10:00:00+02:00', '.remind-late', ['rgb(220, 38, 38)', '2px']],
    ['2025-03-07T10:00:00+02:00', '.remind-near', ['rgb(180, 83, 9)', '2px']],
  ];
  for (const [now, sel, want] of cases) {
    const { page, context } = await openPage({ storage: shop({ settings: { setup: true, lang: 'ar' } }), now });
    await setRent(page, { amount: 1000, day: 10 }, []);
    assert.deepEqual(await border(page, `#rentAlert ${sel}`), want, sel);
    assert.deepEqual(await border(page, '#rentAlert .remind-backup'), ['rgb(20, 86, 214)', '2px']);
    await page.evaluate(() => veq.go('settings'));
    assert.deepEqual(await border(page, '.set-erase'), ['rgb(220, 38, 38)', '1px']);
    // A payment tag of the card method is still a tag, not a card.
    await page.evaluate(() => { document.getElementById('rentAlert').insertAdjacentHTML('beforeend', '<span class="tag card" id="tagCard">فيزا</span>'); });
    assert.equal(await page.$eval('#tagCard', (e) => getComputedStyle(e).paddingTop), '2px');
    await context.close();
  }
});
