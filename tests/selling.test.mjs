// The road of one sale: typing it on the sell screen, its checkout, its receipt (print,
// share, void) and the invoices list with the daily retail invoice.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { openPage, demoRecord, stored, toastText, shot } from './support/page.mjs';

const MIN = 60000;

// A small shop: tea tracked at 10, chips tracked at 3, a service nobody counts, and two
// customers whose names are spelled one way here and typed another way at the till.
function shopRecord(patch) {
  const rec = {
    v: 2,
    shop: { name: 'محل التجربة', phone: '0100', address: 'شارع النيل', currency: 'EGP', tax: 0, prefix: 'VEQ' },
    products: [
      { id: 'p1', name: 'شاي العروسة', price: 25, cost: 20, unit: 'قطعة', cat: 'بقالة', barcode: '', stock: 10 },
      { id: 'p2', name: 'شيبسي', price: 10, cost: 8, unit: 'قطعة', cat: 'سناكس', barcode: '', stock: 3 },
      { id: 'p3', name: 'Phone Charge', price: 15, cost: null, unit: 'قطعة', cat: 'أخرى', barcode: '', stock: null },
    ],
    customers: [
      { id: 'c1', ts: 1, name: 'أسامة  علي', phone: '', note: '' },
      { id: 'c2', ts: 1, name: 'Mona', phone: '', note: '' },
    ],
    suppliers: [], sales: [], supplies: [], payments: [], expenses: [], returns: [], employees: [],
    rent: null, counter: 12, supCounter: 1,
    settings: { low: 5, seen: true, demo: false, lang: 'ar', setup: true },
  };
  return patch ? patch(rec) || rec : rec;
}

function sale(no, ts, lines, extra = {}) {
  const items = lines.map(([pid, name, price, qty, cost = 0]) => ({ pid, name, price, qty, cost, unit: 'قطعة' }));
  const sub = Math.round(items.reduce((t, it) => t + it.price * it.qty, 0) * 100) / 100;
  return {
    id: 's' + no, no, ts, items, sub, disc: 0, discMode: 'none', discVal: '', tax: 0, total: sub,
    pay: 'cash', customerId: null, customerName: null, paid: sub, due: 0, cash: sub, change: 0,
    voided: false, cost: 0, ...extra,
  };
}

// Types one invoice through the form, the way a cashier does, and presses save.
async function typeSale(page, s) {
  await page.click('#sideNav [data-goto="sell"]');
  if (s.cust != null) await page.fill('#sellCust', s.cust);
  for (let i = 0; i < s.lines.length; i++) {
    if (i > 0) await page.click('#sellAddLine');
    const l = s.lines[i];
    const f = (k) => `#sellForm [data-sl2="${i}"][data-f="${k}"]`;
    await page.fill(f('name'), l.name);
    await page.press(f('name'), 'Tab');
    if (l.price !== undefined) await page.fill(f('price'), String(l.price));
    if (l.qty !== undefined) await page.fill(f('qty'), String(l.qty));
  }
  if (s.disc) {
    await page.click(`#sellDiscModes [data-sdisc="${s.disc[0]}"]`);
    await page.fill('#sellDiscVal', String(s.disc[1]));
  }
  if (s.pay) await page.click(`#sellPaySeg [data-spay="${s.pay}"]`);
  if (s.paid !== undefined) await page.fill('#sellPaid', String(s.paid));
  await page.click('#sellSave');
  // A name that finds no customer is confirmed as a new one by Enter.
  if (s.newCust) {
    await page.waitForSelector('#sellNewYes');
    await page.keyboard.press('Enter');
  }
}

const NOT_IN_STOCK = 'المنتج مش موجود في المخزون — ضيفه من إضافة منتجات';
const NEED_NAME = 'اكتب اسم العميل عشان الباقي يتحسب دين';
const UNREAD_NUMBER = 'في رقم مش مفهوم، صلّحه الأول';

const CHECKOUT_CASES = [
  { name: 'a line without a product', input: { lines: [{ name: '' }] }, toast: 'ضيف منتج للفاتورة' },
  { name: 'an unknown product', input: { lines: [{ name: 'شاي', price: 5, qty: 1 }] }, toast: NOT_IN_STOCK },
  { name: 'more than the tracked stock', input: { lines: [{ name: 'شيبسي', qty: 4 }] }, toast: 'الكمية أكبر من المخزون: شيبسي · متبقي 3' },
  // Only a line's price may carry a minus: elsewhere the field is marked and nothing is saved.
  { name: 'a negative amount paid', input: { lines: [{ name: 'شيبسي', qty: 1 }], paid: -5 }, toast: UNREAD_NUMBER },
  { name: 'a negative discount', input: { lines: [{ name: 'شاي العروسة', qty: 1 }], disc: ['amount', -5] }, toast: UNREAD_NUMBER },
  { name: 'part paid without a customer name', input: { lines: [{ name: 'شيبسي', qty: 2 }], paid: 5 }, toast: NEED_NAME },
  {
    name: 'two lines of one product, each within stock, floor the stock at 0',
    input: { lines: [{ name: 'شيبسي', qty: 2 }, { name: 'شيبسي', qty: 2 }] },
    check: (s, rec) => {
      assert.equal(s.total, 40);
      assert.equal(rec.products[1].stock, 0);
    },
  },
  {
    name: 'a price of 0 sells at the product price',
    input: { lines: [{ name: 'شاي العروسة', price: 0, qty: 2 }] },
    check: (s, rec) => {
      assert.deepEqual(s.items, [{ pid: 'p1', name: 'شاي العروسة', price: 25, cost: 20, qty: 2, unit: 'قطعة' }]);
      assert.equal(s.sub, 50);
      assert.equal(s.cost, 40);
      assert.equal(rec.products[0].stock, 8);
    },
  },
  {
    name: 'a discount of 150 % takes the whole subtotal',
    input: { lines: [{ name: 'شاي العروسة', qty: 2 }], disc: ['pct', 150] },
    check: (s) => { assert.deepEqual([s.disc, s.total, s.discMode, s.discVal], [50, 0, 'pct', '150']); },
  },
  {
    name: 'an amount discount above the subtotal is cut to it',
    input: { lines: [{ name: 'شاي العروسة', qty: 1 }], disc: ['amount', 40] },
    check: (s) => { assert.deepEqual([s.disc, s.total], [25, 0]); },
  },
  {
    name: 'an empty amount paid pays the total exactly',
    input: { lines: [{ name: 'شاي العروسة', qty: 3 }], pay: 'wallet' },
    check: (s) => {
      assert.deepEqual([s.total, s.paid, s.due, s.cash, s.change, s.pay], [75, 75, 0, 75, 0, 'wallet']);
      assert.equal(s.customerId, null);
      assert.equal(s.customerName, null);
    },
  },
  {
    name: 'paying more records the change and needs no customer',
    input: { lines: [{ name: 'شاي العروسة', qty: 1 }], paid: 100 },
    check: (s) => { assert.deepEqual([s.paid, s.due, s.cash, s.change], [25, 0, 100, 75]); },
  },
  {
    name: 'part paid with a new name creates the customer',
    input: { cust: '  كريم  ', lines: [{ name: 'شاي العروسة', qty: 2 }], paid: 20, newCust: true },
    check: (s, rec) => {
      assert.equal(rec.customers.length, 3);
      const c = rec.customers[2];
      assert.deepEqual([c.name, c.phone, c.note], ['كريم', '', '']);
      assert.deepEqual([s.customerId, s.customerName, s.paid, s.due], [c.id, 'كريم', 20, 30]);
    },
  },
  {
    name: 'a name typed with other alef forms and spacing finds the customer, keeps the typing',
    input: { cust: 'اسامه علي', lines: [{ name: 'شاي العروسة', qty: 1 }], paid: 0 },
    check: (s, rec) => {
      assert.equal(rec.customers.length, 2);
      assert.deepEqual([s.customerId, s.customerName, s.due], ['c1', 'اسامه علي', 25]);
    },
  },
  {
    name: 'a name in other letter case finds the customer',
    input: { cust: 'MONA', lines: [{ name: 'phone charge', qty: 1 }], paid: 0 },
    check: (s) => { assert.deepEqual([s.customerId, s.customerName], ['c2', 'MONA']); },
  },
  {
    name: 'an untracked product sells any quantity and stays untracked',
    input: { lines: [{ name: 'Phone Charge', qty: 500 }] },
    check: (s, rec) => {
      assert.equal(rec.products[2].stock, null);
      assert.deepEqual([s.items[0].qty, s.items[0].cost, s.total], [500, 0, 7500]);
    },
  },
];

for (const c of CHECKOUT_CASES) {
  test(`checkout: ${c.name}`, async () => {
    const { page, context, errors } = await openPage({ storage: shopRecord() });
    await typeSale(page, c.input);
    const rec = await stored(page);
    if (c.toast) {
      assert.equal(await toastText(page), c.toast);
      assert.equal(rec.sales.length, 0, 'nothing is saved');
      assert.deepEqual(rec.products.map((p) => p.stock), [10, 3, null]);
      assert.equal(rec.counter, 12);
      // The pending invoice stays as typed.
      assert.equal(await page.inputValue('#sellForm [data-sl2="0"][data-f="name"]'), c.input.lines[0].name);
    } else {
      assert.equal(rec.sales.length, 1);
      const s = rec.sales[0];
      assert.equal(s.no, 12);
      assert.equal(rec.counter, 13);
      assert.equal(s.voided, false);
      assert.equal(s.tax, 0);
      assert.equal(Math.round((s.paid + s.due) * 100), Math.round(s.total * 100));
      c.check(s, rec);
      assert.equal(await page.textContent('#modalTitle'), 'تم البيع');
      // The form is empty again for the next customer.
      assert.equal(await page.inputValue('#sellForm [data-sl2="0"][data-f="name"]'), '');
      assert.equal(await page.inputValue('#sellCust'), '');
    }
    assert.deepEqual(errors, []);
    await context.close();
  });
}

test('sell screen: live totals follow the typing without taking the focus away', async () => {
  const { page, context, errors } = await openPage({ storage: shopRecord() });
  await page.click('#sideNav [data-goto="sell"]');
  const name = '#sellForm [data-sl2="0"][data-f="name"]';
  await page.fill(name, 'شاي العروسة');
  await page.press(name, 'Tab');
  // Committing the name filled its price and put the cursor in the quantity field beside it.
  assert.equal(await page.inputValue('#sellForm [data-sl2="0"][data-f="price"]'), '25');
  assert.equal(await page.evaluate(() => document.activeElement.dataset.f), 'qty');
  await page.fill('#sellForm [data-sl2="0"][data-f="qty"]', '');
  await page.keyboard.type('3');
  const sums = await page.textContent('#sellSums');
  assert.match(sums, /الإجمالي75\.00 ج\.م/);
  assert.doesNotMatch(sums, /ربح/, 'the profit is not for the customer\'s eyes');
  assert.equal(await page.evaluate(() => document.activeElement.dataset.f), 'qty');
  await page.click('#sellDiscModes [data-sdisc="pct"]');
  await page.fill('#sellDiscVal', '10');
  await page.fill('#sellPaid', '50');
  assert.equal(await page.evaluate(() => document.activeElement.id), 'sellPaid');
  const t = await page.evaluate(() => veq.sellTotals());
  assert.deepEqual(t, { sub: 75, disc: 7.5, total: 67.5, cost: 60, profit: 7.5, paid: 50, due: 17.5, change: 0 });
  assert.match(await page.textContent('#sellSums'), /الخصم− 7\.50 ج\.م.*هيفضل على العميل17\.50 ج\.م/);
  // The pending invoice survives a trip to another view.
  await page.click('#sideNav [data-goto="home"]');
  await page.click('#sideNav [data-goto="sell"]');
  assert.equal(await page.inputValue('#sellDiscVal'), '10');
  assert.equal(await page.inputValue('#sellPaid'), '50');
  // Back to no discount empties the value and hides the field.
  await page.click('#sellDiscModes [data-sdisc="none"]');
  assert.equal(await page.isVisible('#sellDiscVal'), false);
  assert.equal(await page.evaluate(() => veq.SELL.discVal), '');
  // Removing the only line leaves one empty line.
  await page.click('#sellForm [data-slrm="0"]');
  assert.deepEqual(await page.evaluate(() => veq.SELL.lines), [{ name: '', price: '', qty: 1 }]);
  await shot(page, 'sell-ar-1280');
  assert.deepEqual(errors, []);
  await context.close();
});

test('sell screen: typing a line walks no sales', async () => {
  // Thousands of sales and a thousand products: a keystroke must not touch DB.sales.
  const rec = shopRecord((r) => {
    for (let i = 0; i < 1000; i++) r.products.push({ id: 'x' + i, name: 'صنف ' + i, price: 1, cost: 1, unit: 'قطعة', cat: 'أخرى', barcode: '', stock: 5 });
    for (let i = 0; i < 3000; i++) r.sales.push(sale(i + 1, Date.now() - i * MIN, [['x1', 'صنف 1', 1, 1]]));
  });
  const { page, context } = await openPage({ storage: rec });
  await page.click('#sideNav [data-goto="sell"]');
  await page.evaluate(() => {
    const real = veq.DB.sales;
    window.__salesReads = 0;
    Object.defineProperty(veq.DB, 'sales', { configurable: true, get() { window.__salesReads++; return real; } });
  });
  const name = '#sellForm [data-sl2="0"][data-f="name"]';
  await page.click(name);
  await page.keyboard.type('صنف 99');
  await page.press(name, 'Tab');
  await page.fill('#sellForm [data-sl2="0"][data-f="qty"]', '4');
  assert.equal(await page.evaluate(() => window.__salesReads), 0);
  assert.equal(await page.evaluate(() => veq.sellTotals().sub), 4);
  await context.close();
});

test('sell screen: the product field follows products renamed, given a barcode, added or removed elsewhere', async () => {
  const { page, context, errors } = await openPage({ storage: shopRecord() });
  await page.click('#sideNav [data-goto="sell"]');
  const found = () => page.evaluate(() => [
    veq.sellProduct({ name: 'شاي ليبتون' })?.id ?? null, veq.sellProduct({ name: 'شاي العروسة' })?.id ?? null,
    veq.sellFinder().byCode.get(veq.barcodeKey('6221112223334'))?.id ?? null, veq.sellProduct({ name: 'مياه' })?.id ?? null,
    veq.sellProduct({ name: 'شيبسي' })?.id ?? null,
  ]);
  assert.deepEqual(await found(), [null, 'p1', null, null, 'p2']);
  // Changed in place, as the stock screen's forms change them, then back to selling.
  await page.evaluate(() => {
    veq.DB.products[0].name = 'شاي ليبتون';
    veq.DB.products[1].barcode = '6221112223334';
    veq.DB.products.push({ id: 'p9', name: 'مياه', price: 5, cost: 3, unit: 'قطعة', cat: 'أخرى', barcode: '', stock: 9 });
    veq.save();
  });
  await page.click('#sideNav [data-goto="inventory"]');
  await page.click('#sideNav [data-goto="sell"]');
  assert.deepEqual(await found(), ['p1', null, 'p2', 'p9', 'p2']);
  await page.evaluate(() => { veq.DB.products.splice(1, 1); veq.save(); });
  await page.click('#sideNav [data-goto="inventory"]');
  await page.click('#sideNav [data-goto="sell"]');
  assert.deepEqual(await found(), ['p1', null, null, 'p9', null]);
  assert.deepEqual(errors, []);
  await context.close();
});

test('receipt: a saved sale opens as new, with the customer and no void', async () => {
  const { page, context, errors } = await openPage({ storage: shopRecord() });
  await typeSale(page, { cust: 'Mona', lines: [{ name: 'شاي العروسة', qty: 2 }], paid: 30, pay: 'card' });
  const body = await page.textContent('#modalBody');
  assert.match(body, /فاتورة VEQ-12/);
  assert.match(body, /العميل: Mona/);
  assert.match(body, /الباقي عليه20\.00 ج\.م/);
  assert.equal(await page.isVisible('#btnVoid'), false);
  // The shared text adds up like the receipt: the customer, what was paid and what is owed.
  const text = (await page.evaluate(() => veq.invoiceText(veq.DB.sales[0]))).split('\n');
  assert.equal(text[2], 'العميل: Mona');
  assert.deepEqual(text.slice(3), ['شاي العروسة: 2 × 25.00 = 50.00', '', 'المطلوب: 50.00 ج.م', 'الدفع: آجل جزئي',
    'المدفوع: 30.00 ج.م', 'الباقي عليه: 20.00 ج.م', '', 'شكراً لزيارتكم']);
  await shot(page, 'receipt-new-ar');
  await page.click('#btnNewSale');
  assert.equal(await page.evaluate(() => veq.UI.view), 'sell');
  assert.equal(await page.isVisible('#modal.open'), false);
  assert.deepEqual(errors, []);
  await context.close();
});

test('receipt: a demo credit sale reads unpaid, its text names the customer', async () => {
  const rec = await demoRecord();
  const { page, context, errors } = await openPage({ storage: rec });
  await page.click('#homeSales [data-inv="' + rec.sales[2].id + '"]');
  assert.equal(await page.textContent('#modalTitle'), 'فاتورة VEQ-4');
  const body = await page.textContent('#modalBody');
  assert.match(body, /العميل: أستاذ فيلور/);
  assert.match(body, /الدفعآجل/);
  // Nothing was paid: no line says so.
  assert.doesNotMatch(body, /المدفوع/);
  assert.match(body, /الباقي عليه53\.00 ج\.م/);
  assert.equal(await page.isVisible('#btnVoid'), true);
  assert.equal(await page.isVisible('#btnNewSale'), false);
  const text = await page.evaluate(() => veq.invoiceText(veq.DB.sales[2]));
  const lines = text.split('\n');
  assert.equal(lines[0], 'محل الأنوار');
  assert.match(lines[1], /^فاتورة \u2068VEQ-4\u2069 · \u2068\d+\/\d+\/\d{4}\u2069 \u2068\d+:\d\d [صم]\u2069$/);
  assert.deepEqual(lines.slice(2), ['العميل: أستاذ فيلور', 'شاي العروسة 250 جم: 1 × 25.00 = 25.00',
    'مياه 1.5 لتر: 4 × 7.00 = 28.00', '', 'المطلوب: 53.00 ج.م', 'الدفع: آجل',
    'الباقي عليه: 53.00 ج.م', '', 'شكراً لزيارتكم']);
  assert.deepEqual(errors, []);
  await context.close();
});

test('receipt: discount label, prefix and a paid-in-full sale in Arabic and English', async () => {
  const t0 = new Date('2025-03-07T10:00:00+02:00').getTime();
  const rec = shopRecord((r) => {
    r.sales = [sale(12, t0, [['p1', 'شاي العروسة', 25, 4]], { disc: 10, discMode: 'pct', discVal: '10', total: 90, paid: 90, cash: 90 }),
      sale(11, t0 - MIN, [['p1', 'شاي العروسة', 25, 1]], { disc: 5, discMode: 'amount', discVal: '5', total: 20, paid: 20, cash: 20 })];
    r.shop.prefix = 'ABC';
  });
  for (const lang of ['ar', 'en']) {
    const { page, context, errors } = await openPage({ storage: rec, lang, now: t0 + 5 * MIN });
    const body = async (i) => {
      await page.evaluate((k) => veq.showInvoice(veq.DB.sales[k], false), i);
      return page.textContent('#modalBody');
    };
    const b0 = await body(0);
    const b1 = await body(1);
    if (lang === 'ar') {
      assert.match(b0, /خصم 10%- 10\.00 ج\.م/);
      assert.match(b1, /خصم- 5\.00 ج\.م/);
      // Paid exactly: the total is not said a second time.
      assert.doesNotMatch(b0, /المدفوع|الباقي|العميل/);
    } else {
      await page.evaluate(() => veq.showInvoice(veq.DB.sales[0], false));
      assert.equal(await page.textContent('#modalTitle'), 'Invoice ABC-12');
      assert.match(b0, /Discount 10%- 10\.00 EGP/);
      assert.match(b1, /Discount- 5\.00 EGP/);
      assert.doesNotMatch(b0, /Paid|Change|Balance due|Customer/);
      await shot(page, 'receipt-en');
    }
    assert.match(b0, /ABC-12/);
    assert.deepEqual(errors, []);
    await context.close();
  }
});

// Number, date and time of the receipt's head, each set apart: in Arabic they read from
// the right after "فاتورة", the time with its marker after the digits; in English from the
// left. On screen, on paper, and as marks in the shared text.
test('receipt: number, date and time of the head read in order in both directions', async () => {
  const t0 = Date.parse('2026-12-17T15:02:00+02:00');
  const rec = shopRecord((r) => { r.sales = [sale(1, t0, [['p1', 'شاي العروسة', 25, 1]])]; });
  // Left and right edges of each set-apart piece, and of the marker and the first digit of the time.
  const pieces = (page, sel) => page.$$eval(`${sel} bdi`, (els) => els.map((e) => {
    const r = e.getBoundingClientRect();
    const t = e.firstChild;
    const at = (i) => { const g = document.createRange(); g.setStart(t, i); g.setEnd(t, i + 1); return g.getBoundingClientRect().left; };
    return { text: e.textContent, left: r.left, right: r.right, digit: at(0), mark: at(t.length - 1) };
  }));
  for (const [lang, time] of [['ar', '3:02 م'], ['en', '3:02 PM']]) {
    const { page, context, errors } = await openPage({ storage: rec, lang, now: t0 + MIN });
    await page.evaluate(() => { window.print = () => {}; veq.showInvoice(veq.DB.sales[0], false); });
    const screen = await pieces(page, '.rcpt-line');
    await page.click('#btnPrint');
    await page.emulateMedia({ media: 'print' });
    const paper = await pieces(page, '#printArea .rp-sub');
    await page.emulateMedia({ media: 'screen' });
    for (const [where, p] of [['screen', screen], ['paper', paper]]) {
      assert.deepEqual(p.map((x) => x.text), ['VEQ-1', '17/12/2026', time], `${lang} ${where}`);
      if (lang === 'ar') {
        assert.ok(p[0].right > p[1].right && p[1].right > p[2].right, `${lang} ${where} right to left`);
        assert.ok(p[2].mark < p[2].digit, `${lang} ${where}: the marker after the digits`);
      } else {
        assert.ok(p[0].left < p[1].left && p[1].left < p[2].left, `${lang} ${where} left to right`);
        assert.ok(p[2].mark > p[2].digit, `${lang} ${where}: the marker after the digits`);
      }
    }
    const head = (await page.evaluate(() => veq.invoiceText(veq.DB.sales[0]))).split('\n')[1];
    assert.equal(head, `فاتورة \u2068VEQ-1\u2069 · \u206817/12/2026\u2069 \u2068${time}\u2069`);
    assert.deepEqual(errors, []);
    await context.close();
  }
});

test('receipt: voiding returns stock even from 0 and leaves collected money on the customer', async () => {
  const rec = shopRecord((r) => {
    r.products[1].stock = 0;
    r.sales = [sale(7, Date.now() - MIN, [['p2', 'شيبسي', 10, 3], ['gone', 'صنف اتمسح', 10, 1], ['p3', 'Phone Charge', 15, 2]],
      { customerId: 'c2', customerName: 'Mona', paid: 25, due: 40, total: 65, sub: 65 })];
    r.payments = [{ id: 'pay1', ts: Date.now(), party: 'customer', partyId: 'c2', amount: 40, note: '' }];
  });
  const { page, context, errors } = await openPage({ storage: rec });
  assert.equal(await page.evaluate(() => veq.custBalance('c2')), 0);
  await page.click('#sideNav [data-goto="invoices"]');
  await page.click('#invFilter [data-invrange="all"]');
  await page.click('#invList [data-inv="s7"]');
  await page.click('#btnVoid');
  assert.equal(await page.textContent('#modalTitle'), 'إلغاء الفاتورة');
  await page.click('#cYes');
  assert.equal(await toastText(page), 'الفاتورة اتلغت');
  const after = await stored(page);
  assert.equal(after.sales[0].voided, true);
  assert.deepEqual(after.products.map((p) => p.stock), [10, 3, null]);
  assert.equal(after.payments.length, 1);
  assert.equal(await page.evaluate(() => veq.custBalance('c2')), -40);
  // Opened again: the void mark, and no way to void twice.
  await page.click('#invList [data-inv="s7"]');
  assert.match(await page.textContent('#modalBody'), /ملغية/);
  assert.equal(await page.isVisible('#btnVoid'), false);
  assert.match(await page.getAttribute('#invList [data-inv="s7"]', 'class'), /voided/);
  assert.deepEqual(errors, []);
  await context.close();
});

test('receipt: share goes to the system sheet, else the clipboard with its two toasts', async () => {
  const rec = await demoRecord();
  const cases = [
    { name: 'share sheet', setup: () => { window.__shared = []; navigator.share = (d) => { window.__shared.push(d); return Promise.resolve(); }; }, toast: '', shared: 1 },
    { name: 'share cancelled', setup: () => { window.__shared = []; navigator.share = () => Promise.reject(new Error('AbortError')); }, toast: '', shared: 0 },
    { name: 'clipboard', setup: () => { window.__shared = []; navigator.share = undefined; navigator.clipboard.writeText = (t) => { window.__shared.push({ text: t }); return Promise.resolve(); }; }, toast: 'اتنسخ', shared: 1 },
    { name: 'clipboard refused', setup: () => { window.__shared = []; navigator.share = undefined; navigator.clipboard.writeText = () => Promise.reject(new Error('denied')); }, toast: 'مش قادر ينسخ', shared: 0 },
  ];
  for (const c of cases) {
    const { page, context, errors } = await openPage({ storage: rec });
    await page.evaluate(c.setup);
    await page.evaluate(() => veq.showInvoice(veq.DB.sales[0], false));
    await page.click('#btnShare');
    await page.waitForTimeout(50);
    assert.equal(await toastText(page), c.toast, c.name);
    const shared = await page.evaluate(() => window.__shared);
    assert.equal(shared.length, c.shared, c.name);
    if (shared.length) assert.match(shared[0].text, /^محل الأنوار\nفاتورة \u2068VEQ-6\u2069/);
    assert.deepEqual(errors, [], c.name);
    await context.close();
  }
});

// ---- Invoices list and daily retail invoice ----------------------------------------

const at = (iso) => new Date(iso).getTime();

test('invoices: search by number or date, summary pill counts voided but sums live', async () => {
  const rec = shopRecord((r) => {
    r.sales = [
      sale(120, at('2025-03-21T10:00:00+02:00'), [['p1', 'شاي العروسة', 25, 1]]),
      sale(112, at('2024-03-11T10:00:00+02:00'), [['p1', 'شاي العروسة', 25, 2]], { voided: true }),
      sale(40, at('2024-12-05T10:00:00+02:00'), [['p1', 'شاي العروسة', 25, 3]]),
      sale(12, at('2023-01-09T10:00:00+02:00'), [['p1', 'شاي العروسة', 25, 4]]),
      sale(5, at('2023-04-01T10:00:00+02:00'), [['p1', 'شاي العروسة', 25, 5]]),
      sale(3, at('2022-03-01T10:00:00+02:00'), [['p1', 'شاي العروسة', 25, 6]]),
    ];
  });
  const { page, context, errors } = await openPage({ storage: rec, now: '2025-03-22T09:00:00+02:00' });
  await page.click('#sideNav [data-goto="invoices"]');
  assert.equal(await page.textContent('#invList'), 'مفيش فواتير في الفترة دي.');
  await page.click('#invFilter [data-invrange="all"]');
  const listed = () => page.$$eval('#invList [data-inv]', (els) => els.map((e) => e.dataset.inv));
  assert.deepEqual(await listed(), ['s120', 's112', 's40', 's12', 's5', 's3']);
  const cases = [
    // 12: invoice 12 first, then numbers 120, 112 and any date with 12 in it (the 12th month).
    ['12', ['s12', 's120', 's112', 's40']],
    // The number as printed on the receipt, in any case, with or without the dash: that
    // invoice alone.
    ['VEQ-12', ['s12']],
    ['veq12', ['s12']],
    [' Veq-5 ', ['s5']],
    ['VEQ-7', []],
    ['VEQ-1/3', []],
    // 1/3: the 1st, 11th, 21st and 31st of March, of any year; no number has a slash.
    ['1/3', ['s120', 's112', 's3']],
    ['VEQ', []],
  ];
  for (const [q, want] of cases) {
    await page.fill('#qInv', q);
    assert.deepEqual(await listed(), want, q);
  }
  await page.fill('#qInv', '12');
  // Four listed, the voided one counted but not summed: 25 + 75 + 100.
  assert.equal(await page.textContent('#invSummary'), '4 فاتورة · 200.00');
  assert.match(await page.textContent('#invList [data-inv="s112"]'), /ملغية/);
  await shot(page, 'invoices-ar');
  assert.deepEqual(errors, []);
  await context.close();
});

test('invoices: a number finds its invoice whatever the period; digits also list today\'s date matches after it', async () => {
  const rec = shopRecord((r) => {
    r.sales = [
      sale(31, at('2025-03-22T08:00:00+02:00'), [['p1', 'شاي العروسة', 25, 1]]),
      sale(30, at('2025-03-22T07:00:00+02:00'), [['p1', 'شاي العروسة', 25, 1]]),
      sale(2, at('2024-01-05T10:00:00+02:00'), [['p1', 'شاي العروسة', 25, 1]]),
    ];
    r.shop.prefix = 'AB';
  });
  const { page, context, errors } = await openPage({ storage: rec, now: '2025-03-22T09:00:00+02:00' });
  await page.click('#sideNav [data-goto="invoices"]');
  const listed = () => page.$$eval('#invList [data-inv]', (els) => els.map((e) => e.dataset.inv));
  for (const [q, want] of [
    // Today's chip: invoice 2 of last year comes first, then today's sales (22/3/2025 holds a 2).
    ['2', ['s2', 's31', 's30']],
    ['ab-2', ['s2']],
    ['AB2', ['s2']],
    // The shop's own prefix is the printed form; another one is plain text.
    ['VEQ-2', []],
  ]) {
    await page.fill('#qInv', q);
    assert.deepEqual(await listed(), want, q);
  }
  assert.deepEqual(errors, []);
  await context.close();
});

test('invoices: "today" right after midnight drops last evening, the last 7 days keep it', async () => {
  const rec = shopRecord((r) => {
    r.sales = [sale(2, at('2025-03-21T23:50:00+02:00'), [['p1', 'شاي العروسة', 25, 1]], { pay: 'credit', customerId: 'c2', paid: undefined }),
      sale(1, at('2025-03-14T00:10:00+02:00'), [['p1', 'شاي العروسة', 25, 1]])];
  });
  const { page, context } = await openPage({ storage: rec, now: '2025-03-22T00:05:00+02:00' });
  await page.click('#sideNav [data-goto="invoices"]');
  const listed = () => page.$$eval('#invList [data-inv]', (els) => els.map((e) => e.dataset.inv));
  assert.deepEqual(await listed(), []);
  assert.equal(await page.textContent('#todayTotal'), '0.00');
  await page.click('#invFilter [data-invrange="7"]');
  assert.deepEqual(await listed(), ['s2']);
  // A credit sale names its customer in the row.
  assert.match(await page.textContent('#invList [data-inv="s2"]'), /11:50 م · 21\/3\/2025 · 1 صنف · Mona/);
  await context.close();
});

test('invoices: a long period draws 50 rows at a time, the pill counts them all', async () => {
  const t0 = at('2025-03-22T09:00:00+02:00');
  const rec = shopRecord((r) => {
    for (let i = 450; i >= 1; i--) r.sales.push(sale(i, t0 - (451 - i) * 3600000, [['p2', 'شيبسي', 10, 1]]));
  });
  const { page, context } = await openPage({ storage: rec, now: t0 + MIN });
  await page.click('#sideNav [data-goto="invoices"]');
  await page.click('#invFilter [data-invrange="all"]');
  const rows = () => page.$$eval('#invList [data-inv]', (els) => els.length);
  assert.equal(await rows(), 50);
  assert.equal(await page.textContent('#invSummary'), '450 فاتورة · 4,500.00');
  assert.equal(await page.textContent('#invMore'), 'عرض 50 كمان من 400');
  for (let shown = 100; shown <= 450; shown += 50) {
    await page.click('#invMore');
    assert.equal(await rows(), shown);
  }
  assert.equal(await page.isVisible('#invMore'), false);
  // A new search starts again from the top.
  await page.fill('#qInv', '2025');
  assert.equal(await rows(), 50);
  await context.close();
});

test('daily retail: named sales skipped, voided ones ignored, one row per product', async () => {
  const d = (t) => at('2025-03-07T' + t + '+02:00');
  const rec = shopRecord((r) => {
    r.sales = [
      sale(6, at('2025-03-08T00:00:00+02:00'), [['p1', 'شاي العروسة', 25, 9]]),
      sale(5, d('23:59:00'), [['p1', 'شاي العروسة', 30, 1], ['p2', 'شيبسي', 10, 2]], { disc: 5, discMode: 'amount', discVal: '5', total: 45 }),
      sale(4, d('15:00:00'), [['p3', 'Phone Charge', 15, 1]], { customerName: 'زبون' }),
      sale(3, d('12:00:00'), [['p2', 'شيبسي', 10, 9]], { voided: true }),
      sale(2, d('10:00:00'), [['p1', 'شاي العروسة', 25, 2], [null, 'كيس', 1, 0.5]]),
      sale(1, at('2025-03-06T23:59:00+02:00'), [['p1', 'شاي العروسة', 25, 9]]),
    ];
  });
  const { page, context, errors } = await openPage({ storage: rec, now: '2025-03-07T18:00:00+02:00' });
  const r = await page.evaluate(() => veq.dailyRetail('2025-03-07'));
  assert.deepEqual(r, {
    label: '7/3/2025',
    rows: [{ name: 'شاي العروسة', qty: 3, total: 80 }, { name: 'شيبسي', qty: 2, total: 20 }, { name: 'كيس', qty: 0.5, total: 0.5 }],
    count: 2, skipped: 1, sub: 100.5, disc: 5, tax: 0, total: 95.5,
  });
  await page.click('#sideNav [data-goto="invoices"]');
  await page.click('#btnDaily');
  assert.equal(await page.inputValue('#dyDate'), '7/3/2025');
  const body = await page.textContent('#modalBody');
  assert.match(body, /مش داخل هنا: 1 فاتورة باسم عميل/);
  assert.match(body, /إجمالي اليوم95\.50 ج\.م/);
  assert.match(body, /خصم- 5\.00/);
  await shot(page, 'daily-ar');
  // Another day in the date field: the empty day.
  await page.fill('#dyDate', '2025-03-05');
  await page.dispatchEvent('#dyDate', 'change');
  const empty = await page.textContent('#modalBody');
  assert.match(empty, /مفيش مبيعات قطاعي في اليوم ده/);
  assert.match(empty, /عدد الفواتير0/);
  assert.match(empty, /إجمالي اليوم0\.00 ج\.م/);
  assert.doesNotMatch(empty, /مش داخل هنا/);
  const text = await page.evaluate(() => veq.dailyText(veq.dailyRetail('2025-03-07')));
  assert.equal(text, 'محل التجربة\nفاتورة مبيعات يومية (قطاعي) 7/3/2025\nشاي العروسة × 3 = 80.00\nشيبسي × 2 = 20.00\nكيس × 0.5 = 0.50\nعدد الفواتير: 2\nإجمالي اليوم: 95.50 ج.م');
  assert.deepEqual(errors, []);
  await context.close();
});

test('daily retail: a day with a daylight-saving change spans its calendar day', async () => {
  // Cairo moved its clocks from 00:00 to 01:00 on 26 April 2024 and back on 31 October.
  const rec = shopRecord((r) => {
    r.sales = [
      sale(5, at('2024-10-31T23:59:00+02:00'), [['p2', 'شيبسي', 10, 1]]),
      sale(4, at('2024-10-31T00:30:00+03:00'), [['p2', 'شيبسي', 10, 2]]),
      sale(3, at('2024-04-27T00:00:00+03:00'), [['p1', 'شاي العروسة', 25, 9]]),
      sale(2, at('2024-04-26T23:59:00+03:00'), [['p1', 'شاي العروسة', 25, 1]]),
      sale(1, at('2024-04-26T01:00:00+03:00'), [['p1', 'شاي العروسة', 25, 2]]),
    ];
  });
  const { page, context } = await openPage({ storage: rec });
  const spring = await page.evaluate(() => veq.dailyRetail('2024-04-26'));
  assert.deepEqual([spring.count, spring.total], [2, 75]);
  const autumn = await page.evaluate(() => veq.dailyRetail('2024-10-31'));
  assert.deepEqual([autumn.count, autumn.total], [2, 30]);
  await context.close();
});

test('checkout: "not enough stock" says how much is left, in Arabic and English', async () => {
  const cases = [
    // language, stock of the chips, toast
    ['ar', 3, 'الكمية أكبر من المخزون: شيبسي · متبقي 3'],
    ['ar', 0, 'الكمية أكبر من المخزون: شيبسي · خلص من المخزن'],
    ['en', 2.5, 'Not enough stock: شيبسي · left 2.5'],
    ['en', 0, 'Not enough stock: شيبسي · Out of stock'],
  ];
  for (const [lang, stock, want] of cases) {
    const rec = shopRecord((r) => { r.products[1].stock = stock; });
    const { page, context, errors } = await openPage({ storage: rec, lang });
    await typeSale(page, { lines: [{ name: 'شيبسي', qty: 4 }] });
    assert.equal(await toastText(page), want);
    assert.equal((await stored(page)).sales.length, 0);
    assert.deepEqual(errors, []);
    await context.close();
  }
});

test('a sale paid in part shows its customer and what is owed in every list of sales', async () => {
  const t0 = at('2025-03-22T08:00:00+02:00');
  const rec = shopRecord((r) => {
    r.sales = [
      sale(14, t0 + 2 * MIN, [['p1', 'شاي العروسة', 25, 1]], { voided: true, customerId: 'c1', customerName: 'أسامة علي', paid: 5, due: 20 }),
      sale(13, t0 + MIN, [['p1', 'شاي العروسة', 25, 2]], { customerId: 'c2', customerName: 'Mona', paid: 20, due: 30, cash: 20 }),
      sale(12, t0, [['p1', 'شاي العروسة', 25, 1]], { customerId: 'c2', customerName: 'Mona' }),
    ];
  });
  for (const lang of ['ar', 'en']) {
    const { page, context, errors } = await openPage({ storage: rec, lang, now: t0 + 5 * MIN, viewport: { width: 390, height: 800 } });
    const row = (list, id) => page.textContent(`${list} [data-inv="${id}"]`);
    const owed = lang === 'ar' ? /Mona[\s\S]*الباقي عليه 30\.00/ : /Mona[\s\S]*Balance due 30\.00/;
    assert.match(await row('#homeSales', 's13'), owed);
    // Paid in full: the customer stays on the receipt. Voided: nothing is owed.
    assert.doesNotMatch(await row('#homeSales', 's12'), /Mona|الباقي|Balance/);
    assert.doesNotMatch(await row('#homeSales', 's14'), /الباقي|Balance/);
    await page.evaluate(() => veq.go('invoices'));
    assert.match(await row('#invList', 's13'), owed);
    await shot(page, `invoices-part-paid-${lang}-390`);
    // The customer's own view shows the same amount owed on the invoice.
    await page.evaluate(() => veq.customerView('c2'));
    assert.match(await page.textContent('#cvSales'), lang === 'ar' ? /VEQ-13[\s\S]*الباقي عليه 30\.00/ : /VEQ-13[\s\S]*Balance due 30\.00/);
    assert.deepEqual(errors, []);
    await context.close();
  }
});

test('customer by phone: any spelling of a customer\'s phone puts the debt on that customer, named and shown before saving', async () => {
  const { page, context, errors } = await openPage({ storage: shopRecord((r) => {
    r.customers.push({ id: 'c3', ts: 1, name: 'حسن', phone: '01112223334', note: '' });
  }) });
  try {
    const spellings = ['01112223334', '+20 111 222 3334', '٠١١١٢٢٢٣٣٣٤', '0111-222-3334', '1112223334'];
    for (const phone of spellings) {
      await typeSale(page, { cust: phone, lines: [{ name: 'شاي العروسة', qty: 1 }], paid: 5 });
      await page.waitForSelector('#btnNewSale');
      await page.keyboard.press('Escape');
    }
    const rec = await stored(page);
    assert.equal(rec.customers.length, 3, 'no customer made of digits');
    assert.deepEqual(rec.sales.map((s) => [s.customerId, s.customerName, s.due]), spellings.map(() => ['c3', 'حسن', 20]));
    // While typing, the field says whom it found; the suggestions carry the phone beside the name.
    await page.fill('#sellCust', '+20 1112223334');
    assert.equal(await page.textContent('#sellCustNote'), 'حسن · 01112223334');
    await page.focus('#sellCust');
    assert.deepEqual(await page.$$eval('#sellCusts option', (os) => os.map((o) => [o.value, o.label])).then((r) => r[2]), ['حسن', '01112223334']);
    await page.fill('#sellCust', 'حسين');
    assert.equal(await page.textContent('#sellCustNote'), 'عميل جديد');
    assert.deepEqual(errors, []);
  } finally {
    await context.close();
  }
});

test('customer unknown: a new name is asked once (Escape goes back, Enter confirms); unknown digits ask for a name before anything is saved', async () => {
  const { page, context, errors } = await openPage({ storage: shopRecord() });
  try {
    await typeSale(page, { cust: 'كريم', lines: [{ name: 'شاي العروسة', qty: 2 }], paid: 20 });
    assert.match(await page.textContent('#modalBody'), /كريم/);
    await page.keyboard.press('Escape');
    assert.equal(await page.evaluate(() => document.getElementById('modal').classList.contains('open')), false);
    assert.equal(await page.evaluate(() => document.activeElement.id), 'sellCust', 'back in the customer field');
    assert.equal((await stored(page)).sales.length, 0);
    // Even a sale paid in full asks: a name that finds nobody never makes a customer silently.
    await page.fill('#sellPaid', '');
    await page.keyboard.press('F2');
    await page.waitForSelector('#sellNewYes');
    await page.keyboard.press('Enter');
    await page.waitForSelector('#btnNewSale');
    let rec = await stored(page);
    assert.deepEqual([rec.customers.length, rec.customers[2].name, rec.sales[0].customerId], [3, 'كريم', rec.customers[2].id]);
    await page.keyboard.press('Escape');

    // Digits that are nobody's phone: a name is asked, the digits become its phone.
    await typeSale(page, { cust: '0100 999 8887', lines: [{ name: 'شيبسي', qty: 1 }], paid: 0 });
    await page.waitForSelector('#sellNewName');
    await page.keyboard.press('Escape');
    assert.equal((await stored(page)).sales.length, 1, 'Escape saved nothing');
    await page.keyboard.press('F2');
    await page.waitForSelector('#sellNewName');
    await page.keyboard.press('Enter');
    assert.equal(await toastText(page), 'اكتب اسم العميل');
    await page.keyboard.type('سعيد');
    await page.keyboard.press('Enter');
    await page.waitForSelector('#btnNewSale');
    rec = await stored(page);
    const c = rec.customers[3];
    assert.deepEqual([c.name, c.phone, rec.sales[0].customerId, rec.sales[0].customerName, rec.sales[0].due],
      ['سعيد', '0100 999 8887', c.id, 'سعيد', 10]);
    assert.deepEqual(errors, []);
  } finally {
    await context.close();
  }
});

test('the sell screen\'s profit shows only when the owner turns it on; what is owed is red only when something is', async () => {
  const { page, context, errors } = await openPage({ storage: shopRecord() });
  try {
    await typeSale(page, { lines: [{ name: 'شاي العروسة', qty: 3 }] });
    await page.keyboard.press('Escape');
    const owed = () => page.$eval('#sellSums .sell-sum.due .num', (e) => [e.textContent, getComputedStyle(e).color]);
    await page.fill('#sellForm [data-sl2="0"][data-f="name"]', 'شاي العروسة');
    await page.press('#sellForm [data-sl2="0"][data-f="name"]', 'Tab');
    const [, plain] = await owed();
    const danger = await page.evaluate(() => { const i = document.createElement('i'); i.style.color = 'var(--danger)'; document.body.append(i); const c = getComputedStyle(i).color; i.remove(); return c; });
    assert.notEqual(plain, danger, 'nothing owed: not in the danger colour');
    await page.fill('#sellPaid', '10');
    assert.deepEqual(await owed(), ['15.00 ج.م', danger]);
    assert.equal(await page.$('#sellSums .sell-sum.profit'), null);

    await page.click('#sideNav [data-goto="settings"]');
    await page.check('#setSellProfit');
    await page.click('#btnSaveSellSettings');
    assert.equal((await stored(page)).settings.sellProfit, true);
    await page.click('#sideNav [data-goto="sell"]');
    assert.equal(await page.textContent('#sellSums .sell-sum.profit'), 'ربح الفاتورة5.00 ج.م');
    assert.deepEqual(errors, []);
  } finally {
    await context.close();
  }
});

test('after a restart the sell screen names the last saved invoice, until the next sale', async () => {
  const rec = shopRecord((r) => {
    r.sales = [sale(12, Date.parse('2026-03-08T21:40:00+02:00'), [['p1', 'شاي العروسة', 25, 2]]),
      sale(11, Date.parse('2026-03-08T20:00:00+02:00'), [['p2', 'شيبسي', 10, 1]])];
    r.counter = 13;
  });
  const { page, context, errors } = await openPage({ storage: rec, now: '2026-03-08T21:45:00+02:00' });
  try {
    await page.click('#sideNav [data-goto="sell"]');
    assert.equal(await page.textContent('#sellLastSaved'), 'آخر فاتورة اتحفظت: VEQ-12 · 9:40 م · 50.00 ج.م');
    await typeSale(page, { lines: [{ name: 'شيبسي', qty: 1 }] });
    await page.waitForSelector('#btnNewSale');
    await page.keyboard.press('Escape');
    assert.equal(await page.$('#sellLastSaved'), null, 'gone once a sale is saved in this run');
    // The program started again: the sale just saved is the one named.
    await page.reload();
    await page.click('#sideNav [data-goto="sell"]');
    assert.match(await page.textContent('#sellLastSaved'), /VEQ-13 · 9:4\d م · 10\.00 ج\.م$/);
    assert.deepEqual(errors, []);
  } finally {
    await context.close();
  }
});

test('past midnight with the program open, every "today" moves to the new day: on the clock, on a view change and on waking', async () => {
  const { page, context, errors } = await openPage({ storage: shopRecord(), now: '2026-03-08T23:50:00+02:00' });
  try {
    await typeSale(page, { lines: [{ name: 'شيبسي', qty: 2 }] });
    await page.waitForSelector('#btnNewSale');
    await page.keyboard.press('Escape');
    assert.equal(await page.textContent('#todayTotal'), '20.00');
    // The clock runs past midnight with nobody touching the screen.
    await page.clock.runFor('20:00');
    await page.waitForFunction(() => document.getElementById('todayTotal').textContent === '0.00');
    await page.click('#sideNav [data-goto="home"]');
    assert.equal(await page.textContent('#todayTotal'), '0.00');

    // A sale on the new day, then the PC sleeps a day through: no timer ran, the wake tells.
    await typeSale(page, { lines: [{ name: 'شيبسي', qty: 1 }] });
    await page.waitForSelector('#btnNewSale');
    await page.keyboard.press('Escape');
    assert.equal(await page.textContent('#todayTotal'), '10.00');
    await page.clock.setSystemTime(new Date('2026-03-10T08:00:00+02:00'));
    await page.evaluate(() => document.dispatchEvent(new Event('visibilitychange')));
    assert.equal(await page.textContent('#todayTotal'), '0.00');
    // Going to another view looks at the clock too.
    await typeSale(page, { lines: [{ name: 'Phone Charge', qty: 1 }] });
    await page.waitForSelector('#btnNewSale');
    await page.keyboard.press('Escape');
    assert.equal(await page.textContent('#todayTotal'), '15.00');
    await page.clock.setSystemTime(new Date('2026-03-11T08:00:00+02:00'));
    await page.click('#sideNav [data-goto="invoices"]');
    assert.equal(await page.textContent('#todayTotal'), '0.00');
    assert.deepEqual(errors, []);
  } finally {
    await context.close();
  }
});
