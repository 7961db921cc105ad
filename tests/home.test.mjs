// The top bar and the home dashboard: today's total, the four key figures, the tiles
// and the last four invoices.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { openPage, demoRecord, shot } from './support/page.mjs';

const at = (iso) => new Date(iso).getTime();

function homeRecord(patch) {
  const rec = {
    v: 2,
    shop: { name: 'بقالة الحي', phone: '', address: '', currency: 'EGP', tax: 0, prefix: 'VEQ' },
    products: [
      { id: 'p1', name: 'رز', price: 40, cost: 30, unit: 'كيلو', cat: 'بقالة', barcode: '', stock: 10 },
      { id: 'p2', name: 'زيت', price: 90, cost: null, unit: 'لتر', cat: 'بقالة', barcode: '', stock: 4 },
      { id: 'p3', name: 'خدمة', price: 5, cost: 2, unit: 'قطعة', cat: 'أخرى', barcode: '', stock: null },
    ],
    customers: [{ id: 'c1', ts: 1, name: 'عم حسن', phone: '', note: '' }],
    suppliers: [{ id: 'u1', ts: 1, name: 'مورد أ', phone: '', note: '' }, { id: 'u2', ts: 1, name: 'مورد ب', phone: '', note: '' }],
    sales: [],
    supplies: [
      { id: 'y1', no: 1, ts: 1, supplierId: 'u1', items: [{ pid: 'p1', name: 'رز', cost: 30, qty: 10 }], total: 300 },
      { id: 'y2', no: 2, ts: 1, supplierId: 'u2', items: [{ pid: 'p2', name: 'زيت', cost: 50, qty: 1 }], total: 50 },
    ],
    // The second supplier was paid more than delivered: that credit lowers no debt.
    payments: [
      { id: 'm1', ts: 1, party: 'supplier', partyId: 'u1', amount: 100, note: '' },
      { id: 'm2', ts: 1, party: 'supplier', partyId: 'u2', amount: 80, note: '' },
    ],
    expenses: [], returns: [], employees: [], rent: null, counter: 1, supCounter: 3,
    settings: { low: 5, seen: true, demo: false, lang: 'ar', setup: true, lastBackup: Date.now() },
  };
  return patch ? patch(rec) || rec : rec;
}

function sale(no, ts, total, extra = {}) {
  return {
    id: 's' + no, no, ts, items: [{ pid: 'p1', name: 'رز', price: total, cost: total / 2, qty: 1, unit: 'كيلو' }],
    sub: total, disc: 0, discMode: 'none', discVal: '', tax: 0, total, pay: 'cash', customerId: null,
    customerName: null, paid: total, due: 0, cash: total, change: 0, voided: false, cost: total / 2, ...extra,
  };
}

const kpis = (page) => page.evaluate(() => ['kpiProfit', 'kpiCapital', 'kpiDebt', 'kpiRecv']
  .map((id) => document.getElementById(id).textContent));

test('home: no sales shows 0.00, the empty line and figures from the other records', async () => {
  const rec = homeRecord((r) => { r.shop.name = ''; });
  const { page, context, errors } = await openPage({ storage: rec });
  assert.equal(await page.textContent('#todayTotal'), '0.00');
  assert.equal(await page.textContent('#todayCur'), 'ج.م');
  assert.equal(await page.textContent('#homeSales'), 'مفيش فواتير لسه.');
  assert.equal(await page.textContent('#homeShopName'), 'اسم المحل');
  // Capital: 10 × 30, the oil has no cost, the service no stock. Debts: 300 − 100, the
  // supplier in credit counting 0.
  assert.deepEqual(await kpis(page), ['0.00 ج.م', '300.00 ج.م', '200.00 ج.م', '0.00 ج.م']);
  assert.match(await page.textContent('#appSub'), /^نقطة بيع · \d+\/\d+\/\d{4}$/);
  assert.equal(await page.$$eval('.home-tiles .htile', (els) => els.length), 11);
  assert.equal(await page.textContent('#rentAlert'), '');
  assert.deepEqual(errors, []);
  await context.close();
});

test('home: a voided sale is listed with its tag but counted nowhere; credit rows name the customer', async () => {
  const now = at('2025-06-10T15:00:00+03:00');
  const rec = homeRecord((r) => {
    r.sales = [
      sale(5, now - 60000, 100, { voided: true, pay: 'card', customerId: 'c1', paid: 0, due: 100 }),
      sale(4, now - 120000, 40, { pay: 'credit', customerId: 'c1', paid: undefined }),
      sale(3, now - 180000, 60, { customerId: 'c1', customerName: 'عم حسن' }),
      sale(2, now - 240000, 30, { pay: 'wallet' }),
      sale(1, now - 300000, 20),
    ];
  });
  const { page, context, errors } = await openPage({ storage: rec, now });
  assert.equal(await page.textContent('#todayTotal'), '150.00');
  const ids = await page.$$eval('#homeSales [data-inv]', (els) => els.map((e) => e.dataset.inv));
  assert.deepEqual(ids, ['s5', 's4', 's3', 's2']);
  const rows = await page.$$eval('#homeSales [data-inv]', (els) => els.map((e) => e.textContent.replace(/\s+/g, ' ').trim()));
  assert.equal(rows[0], 'VEQ-5 ملغية 2:59 م · 1 صنف فيزا 100.00');
  // Unpaid: the customer and what is owed on it; the voided sale owes nothing.
  assert.equal(rows[1], 'VEQ-4 2:58 م · 1 صنف · عم حسنالباقي عليه 40.00 آجل 40.00');
  assert.equal(rows[2], 'VEQ-3 2:57 م · 1 صنف كاش 60.00');
  assert.match(await page.getAttribute('#homeSales [data-inv="s5"]', 'class'), /voided/);
  assert.equal(await page.getAttribute('#homeSales [data-inv="s2"] .tag', 'class'), 'tag wallet');
  // Profit: halves of 40 + 60 + 30 (+ the 20 of sale 1); receivables: the credit sale only.
  assert.deepEqual(await kpis(page), ['75.00 ج.م', '300.00 ج.م', '200.00 ج.م', '40.00 ج.م']);
  await page.click('#homeSales [data-inv="s3"]');
  assert.equal(await page.textContent('#modalTitle'), 'فاتورة VEQ-3');
  assert.equal(await page.isVisible('#btnVoid'), true);
  assert.deepEqual(errors, []);
  await context.close();
});

test('home: expenses and returns above the profit show a negative figure', async () => {
  const rec = homeRecord((r) => {
    r.sales = [sale(1, Date.now(), 40)];
    r.expenses = [{ id: 'e1', ts: Date.now(), name: 'كهربا', amount: 30 }];
    // Not back in counted stock: its whole value comes off profit.
    r.returns = [{ id: 'r1', ts: Date.now(), pid: 'p1', name: 'رز', qty: 1, price: 40, amount: 5.5, cost: 30, restocked: false }];
  });
  const { page, context } = await openPage({ storage: rec });
  assert.equal(await page.textContent('#kpiProfit'), '-15.50 ج.م');
  // The figure reads left to right: the minus stands before the digits, the mark after.
  const order = await page.evaluate(() => {
    const t = document.querySelector('#kpiProfit .fig').firstChild;
    const r = document.createRange();
    const x = (a, b) => { r.setStart(t, a); r.setEnd(t, b); return r.getBoundingClientRect().x; };
    return [x(0, 1), x(1, 6), document.querySelector('#kpiProfit small').getBoundingClientRect().x];
  });
  assert.ok(order[0] < order[1] && order[1] < order[2], String(order));
  await context.close();
});

test('top bar: a sale just before midnight leaves today\'s total when the clock passes midnight, with nobody touching the screen', async () => {
  const rec = homeRecord((r) => { r.sales = [sale(1, at('2025-06-10T23:59:00+03:00'), 70)]; });
  const { page, context } = await openPage({ storage: rec, now: '2025-06-10T23:59:30+03:00' });
  assert.equal(await page.textContent('#todayTotal'), '70.00');
  await page.clock.fastForward(60000);
  await page.waitForFunction(() => document.getElementById('todayTotal').textContent === '0.00');
  assert.match(await page.textContent('#appSub'), /11\/6\/2025$/);
  await context.close();
});

test('home: looks right in Arabic and English, wide and narrow', async () => {
  const rec = await demoRecord();
  for (const lang of ['ar', 'en']) {
    for (const viewport of [{ width: 1280, height: 800 }, { width: 390, height: 844 }]) {
      const { page, context, errors } = await openPage({ storage: rec, lang, viewport });
      const dir = await page.evaluate(() => document.documentElement.dir);
      assert.equal(dir, lang === 'ar' ? 'rtl' : 'ltr');
      if (lang === 'en') {
        assert.equal(await page.textContent('#appSub'), 'Point of sale · ' + await page.evaluate(() => veq.dateStr(Date.now())));
        assert.match(await page.textContent('#homeSales'), /Cash/);
      }
      // Every tile fits its grid cell.
      const overflow = await page.$$eval('.htile', (els) => els.filter((e) => e.scrollWidth > e.clientWidth + 1).length);
      assert.equal(overflow, 0);
      await shot(page, `home-${lang}-${viewport.width}`);
      assert.deepEqual(errors, []);
      await context.close();
    }
  }
});
