// What the lists show of what they are searched by: a customer's phone, a product's barcode,
// invoice numbers typed on an Arabic keyboard; and the price list's tabs.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { openPage, emptyShop, shot } from './support/page.mjs';

const NOW = '2025-03-07T12:00:00+02:00';
const t0 = Date.parse('2025-03-07T10:00:00+02:00');

function listsRecord() {
  const sale = (no, ts, total) => ({ id: 's' + no, no, ts, items: [{ pid: 'p1', name: 'رز', price: total, qty: 1, cost: 0, unit: 'قطعة' }],
    sub: total, disc: 0, discMode: 'none', discVal: '', tax: 0, total, pay: 'cash', customerId: null, customerName: null,
    paid: total, due: 0, cash: total, change: 0, voided: false });
  return emptyShop({
    products: [
      { id: 'p1', name: 'رز', price: 30, cost: 25, unit: 'كيلو', cat: 'بقالة', barcode: '6221234567890', stock: 9 },
      { id: 'p2', name: 'سكر', price: 35, cost: 30, unit: 'كيلو', cat: 'بقالة', barcode: '', stock: 9 },
    ],
    customers: [
      { id: 'c1', ts: 1, name: 'عم حسن', phone: '0111 222-3334', note: '' },
      { id: 'c2', ts: 1, name: 'مدام سعاد', phone: '', note: '' },
    ],
    suppliers: [{ id: 'u1', ts: 1, name: 'شركة الدوفار', phone: '0100', note: '' }],
    supplies: [{ id: 'y1', no: 1, ts: t0, supplierId: 'u1', items: [], total: 100 }],
    sales: [sale(125, t0 + 120000, 20), sale(12, t0 + 60000, 30), sale(5, t0, 40)],
    counter: 126,
  });
}

test('customers show their phone and are found by its digits from any keyboard, however it was written', async () => {
  const { page, context, errors } = await openPage({ storage: listsRecord(), now: NOW });
  await page.click('#sideNav [data-goto="customers"]');
  assert.deepEqual(await page.$$eval('#custList [data-cust] .party-phone', (els) => els.map((e) => e.textContent)), ['0111 222-3334']);
  const found = async (q) => {
    await page.fill('#qCust', q);
    return page.$$eval('#custList [data-cust]', (els) => els.map((e) => e.dataset.cust));
  };
  const cases = [
    ['01112223334', ['c1']],
    ['٠١١١٢٢٢٣٣٣٤', ['c1']],
    ['222-333', ['c1']],
    ['0111 222', ['c1']],
    ['سعاد', ['c2']],
    ['999', []],
  ];
  for (const [q, ids] of cases) assert.deepEqual(await found(q), ids, q);
  assert.deepEqual(errors, []);
  await context.close();
});

test('inventory rows show the barcode the search finds them by', async () => {
  const { page, context, errors } = await openPage({ storage: listsRecord(), now: NOW });
  await page.click('#sideNav [data-goto="inventory"]');
  const subs = await page.$$eval('#prodList [data-prod]', (els) => els.map((e) => [e.dataset.prod, e.querySelector('.rsub').textContent]));
  assert.match(subs.find(([id]) => id === 'p1')[1], /6221234567890/);
  assert.doesNotMatch(subs.find(([id]) => id === 'p2')[1], /·\s*$/);
  await page.fill('#qProd', '4567');
  assert.deepEqual(await page.$$eval('#prodList [data-prod]', (els) => els.map((e) => e.dataset.prod)), ['p1']);
  await shot(page, 'lists-inventory-barcode');
  assert.deepEqual(errors, []);
  await context.close();
});

test('invoice search reads Arabic-Indic digits as the same number', async () => {
  const { page, context, errors } = await openPage({ storage: listsRecord(), now: NOW });
  await page.click('#sideNav [data-goto="invoices"]');
  const found = async (q) => {
    await page.fill('#qInv', q);
    return page.$$eval('#invList [data-inv]', (els) => els.map((e) => e.dataset.inv));
  };
  // Digits alone: the invoice of that number first, then those whose number holds them.
  assert.deepEqual(await found('12'), ['s12', 's125']);
  assert.deepEqual(await found('١٢'), ['s12', 's125']);
  assert.deepEqual(await found('۱۲'), ['s12', 's125']);
  assert.deepEqual(await found('VEQ-١٢٥'), ['s125']);
  assert.deepEqual(errors, []);
  await context.close();
});

test('the price list\'s tabs and their rows answer clicks, wide and on a phone', async () => {
  for (const viewport of [{ width: 1280, height: 800 }, { width: 390, height: 844 }]) {
    const { page, context, errors } = await openPage({ storage: listsRecord(), now: NOW, viewport });
    await page.evaluate(() => veq.go('pricelist'));
    await page.click('#plTabs [data-pltab="suppliers"]');
    assert.equal(await page.getAttribute('#plTabs .chip.on', 'data-pltab'), 'suppliers');
    assert.match(await page.textContent('#plList'), /شركة الدوفار/);
    await page.click('#plList [data-sup="u1"]');
    assert.equal(await page.isVisible('#modal.open'), true);
    await page.keyboard.press('Escape');
    await page.click('#plTabs [data-pltab="customers"]');
    assert.equal(await page.getAttribute('#plTabs .chip.on', 'data-pltab'), 'customers');
    assert.deepEqual(errors, []);
    await context.close();
  }
});

// One date form in both languages, whatever the browser's own locale: lists, the profit
// drill-down, the statistics' pickers and the daily invoice's day field.
test('dates read day/month/year everywhere, pickers included, whatever the browser\'s locale', async () => {
  const cases = [
    { lang: 'ar', locale: 'en-US', month: 'مارس 2025' },
    { lang: 'en', locale: 'ar-EG', month: 'March 2025' },
  ];
  for (const c of cases) {
    const { page, context, errors } = await openPage({ storage: listsRecord(), now: NOW, lang: c.lang, locale: c.locale });
    await page.click('#sideNav [data-goto="invoices"]');
    assert.match(await page.textContent('#invList [data-inv="s5"]'), /7\/3\/2025/);
    await page.evaluate(() => { veq.PROFIT.year = 2025; veq.PROFIT.month = 3; veq.go('profits'); });
    assert.deepEqual(await page.$$eval('#profitList .rname', (els) => els.map((e) => e.textContent)), ['7/3/2025']);

    await page.evaluate(() => veq.go('stats'));
    assert.equal(await page.inputValue('#repDate'), '7/3/2025');
    await page.fill('#repDate', '٥/٣/٢٠٢٥');
    assert.match(await page.textContent('#repLabel'), /^5\/3\/2025 /);
    await page.click('#repRange [data-range="month"]');
    assert.equal(await page.$eval('#repMonth', (e) => e.selectedOptions[0].textContent), c.month);
    await page.selectOption('#repMonth', '2025-02');
    assert.match(await page.textContent('#repLabel'), c.lang === 'ar' ? /^فبراير 2025 / : /^February 2025 /);
    await shot(page, `lists-month-picker-${c.lang}`);

    await page.evaluate(() => veq.dailyInvoice(''));
    assert.equal(await page.inputValue('#dyDate'), '7/3/2025');
    // A day that does not exist is marked and changes nothing; a real one opens its day.
    await page.fill('#dyDate', '31/2/2025');
    await page.press('#dyDate', 'Enter');
    await page.dispatchEvent('#dyDate', 'change');
    assert.equal(await page.getAttribute('#dyDate', 'aria-invalid'), 'true');
    assert.match(await page.textContent('#modalBody'), /90\.00/);
    await page.fill('#dyDate', '6-3-2025');
    await page.dispatchEvent('#dyDate', 'change');
    assert.equal(await page.inputValue('#dyDate'), '6/3/2025');
    assert.doesNotMatch(await page.textContent('#modalBody'), /90\.00/);
    assert.deepEqual(errors, []);
    await context.close();
  }
});

test('readDayText: the forms a day is typed in', async () => {
  const { page, context } = await openPage({ storage: listsRecord(), now: NOW });
  const cases = [
    ['7/3/2025', '2025-03-07'], ['07/03/2025', '2025-03-07'], ['7-3-2025', '2025-03-07'], ['7.3.2025', '2025-03-07'],
    ['٧/٣/٢٠٢٥', '2025-03-07'], [' 7 / 3 / 2025 ', '2025-03-07'], ['2025-03-07', '2025-03-07'],
    ['29/2/2024', '2024-02-29'], ['29/2/2025', ''], ['31/4/2025', ''], ['0/3/2025', ''], ['7/13/2025', ''],
    ['7/3/25', ''], ['', ''], ['اليوم', ''],
  ];
  const got = await page.evaluate((cs) => cs.map(([t]) => veq.readDayText(t)), cases);
  cases.forEach(([text, want], i) => assert.equal(got[i], want, text));
  await context.close();
});
