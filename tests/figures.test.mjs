// Every figure the views show, read off the screen, against a plain computation written
// here from the record: balances, purchases, sold quantities, profit per product and per
// period, today's total and the stock value, on a record with every kind of odd entry.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { openPage, emptyShop } from './support/page.mjs';
import { richRecord } from './support/trust-records.mjs';

const NOW = Date.parse('2025-06-15T12:00:00+03:00');
const DAY = 86400000;

// richRecord has a voided sale, a credit sale of old data (pay "credit", no amount paid),
// a part-paid one and returns; this adds an overpaid customer, parties deleted since, a
// return that went back to no counted stock and entries that are not records at all.
function variedRecord() {
  const r = richRecord(NOW);
  const line = (pid, price, cost, qty) => ({ pid, name: 'x', price, cost, qty });
  const sale = (no, ago, items, extra) => {
    const sub = items.filter(isObj).reduce((t, l) => t + l.price * l.qty, 0);
    return { id: 's' + no, no, ts: NOW - ago, items, sub, disc: 0, tax: 0, total: sub, pay: 'cash',
      customerId: null, paid: sub, voided: false, ...extra };
  };
  r.customers.push({ id: 'c3', ts: 0, name: 'زبون دافع زيادة', phone: '', note: '' });
  r.sales.unshift(
    sale(10, 1000, [line('p1', 25, 21, 2)], { customerId: 'c3', paid: 10 }),
    sale(11, 2000, [line('p2', 38, 34, 1), null, 'junk'], { customerId: 'gone', paid: 0, pay: 'credit' }),
    sale(12, 3 * DAY, [line('p3', 7, 0, 10)], { customerId: 'c1', pay: 'credit', paid: undefined, voided: true }),
    sale(13, 400 * DAY, [line('p1', 25, 20, 4)], { customerId: 'c2', paid: 60, disc: 5, total: 95, sub: 100 }),
    sale(14, 5000, [line('p4', 10, 8, 1.5)], { customerId: 'c1', paid: 15, pay: 'wallet' }),
    'not a sale', null,
  );
  r.payments.push(
    { id: 'm3', ts: NOW - DAY, party: 'customer', partyId: 'c3', amount: 200, note: '' },
    { id: 'm4', ts: NOW - DAY, party: 'customer', partyId: 'gone', amount: 5, note: '' },
    { id: 'm5', ts: NOW - DAY, party: 'supplier', partyId: 'u9', amount: 50, note: '' },
    { id: 'm6', ts: NOW - DAY, party: 'supplier', partyId: 'u2', amount: 500, note: '' },
    42,
  );
  r.supplies.push({ id: 'y9', no: 9, ts: NOW - 2 * DAY, supplierId: 'u9', total: 120,
    items: [{ pid: 'p2', name: 'x', cost: 30, qty: 4 }] }, 'junk');
  r.returns.push({ id: 'r2', ts: NOW - 40 * DAY, pid: 'p3', name: 'x', qty: 1, price: 7, amount: 7, cost: 5, restocked: false });
  r.expenses.push({ id: 'e3', ts: NOW - 400 * DAY, name: 'قديم', amount: 33.33 }, null);
  return r;
}

// ---- the plain computation ----
const r2 = (n) => Math.round(n * 100) / 100;
const isObj = (x) => x !== null && typeof x === 'object';
const sum = (list, f) => list.reduce((t, x) => t + f(x), 0);
function plain(rec, startOfToday, yearOf) {
  const live = rec.sales.filter((s) => isObj(s) && s.voided !== true);
  const lines = (s) => s.items.filter(isObj);
  const paid = (s) => (typeof s.paid === 'number' ? r2(s.paid) : s.pay === 'credit' ? 0 : r2(s.total));
  const due = (s) => Math.max(0, r2(s.total - paid(s)));
  const profit = (s) => r2(s.sub - s.disc - r2(sum(lines(s), (l) => l.cost * l.qty)));
  const pays = (side, id) => sum(rec.payments.filter((p) => isObj(p) && p.party === side && p.partyId === id), (p) => p.amount);
  const supplies = rec.supplies.filter(isObj);
  const cust = (id) => {
    const mine = live.filter((s) => s.customerId === id);
    return { bought: r2(sum(mine, (s) => s.total)), bal: r2(sum(mine, due) - pays('customer', id)) };
  };
  const sup = (id) => {
    const mine = supplies.filter((s) => s.supplierId === id);
    return { bought: r2(sum(mine, (s) => s.total)), bal: r2(sum(mine, (s) => s.total) - pays('supplier', id)) };
  };
  const expenses = rec.expenses.filter(isObj);
  const returns = rec.returns.filter(isObj);
  const retCharge = (x) => (x.restocked === false ? x.amount : x.amount - x.cost * x.qty);
  const net = (inPeriod) => r2(r2(sum(live.filter((s) => inPeriod(s.ts)), profit))
    - r2(sum(expenses.filter((e) => inPeriod(e.ts)), (e) => e.amount))
    - r2(sum(returns.filter((x) => inPeriod(x.ts)), retCharge)));
  const years = [...new Set([...live, ...expenses, ...returns].map((x) => yearOf[x.ts]))];
  const products = {};
  for (const p of rec.products) {
    const ls = live.flatMap(lines).filter((l) => l.pid === p.id);
    products[p.id] = { sold: Math.round(sum(ls, (l) => l.qty) * 1000) / 1000, profit: r2(sum(ls, (l) => (l.price - l.cost) * l.qty)) };
  }
  return {
    home: {
      today: r2(sum(live.filter((s) => s.ts >= startOfToday), (s) => s.total)),
      net: net(() => true),
      capital: r2(sum(rec.products, (p) => (p.cost || 0) * (p.stock || 0))),
      debts: r2(sum(rec.suppliers, (s) => Math.max(0, sup(s.id).bal))),
      receivables: r2(sum(rec.customers, (c) => Math.max(0, cust(c.id).bal))),
    },
    customers: Object.fromEntries(rec.customers.map((c) => [c.id, cust(c.id)])),
    suppliers: Object.fromEntries(rec.suppliers.map((s) => [s.id, sup(s.id)])),
    profitByYear: Object.fromEntries(years.map((y) => [String(y), net((ts) => yearOf[ts] === y)])),
    thisYear: (y) => ({
      sales: r2(sum(live.filter((s) => yearOf[s.ts] === y), (s) => s.total)),
      net: net((ts) => yearOf[ts] === y),
      count: live.filter((s) => yearOf[s.ts] === y).length,
    }),
    products,
  };
}

// ---- what the screen shows ----
function readScreen() {
  const money = (el) => {
    const m = /-?[\d,]+\.\d\d/.exec(el ? el.textContent : '');
    return m ? Number(m[0].replace(/,/g, '')) : NaN;
  };
  const moneys = (el) => [...(el ? el.textContent : '').matchAll(/-?[\d,]+\.\d\d/g)].map((m) => Number(m[0].replace(/,/g, '')));
  const rows = (sel, attr, read) => Object.fromEntries([...document.querySelectorAll(sel)].map((row) => [row.getAttribute(attr), read(row)]));
  const out = {};
  veq.go('home');
  out.home = { today: money(document.getElementById('todayTotal')) };
  for (const [k, id] of [['net', 'kpiProfit'], ['capital', 'kpiCapital'], ['debts', 'kpiDebt'], ['receivables', 'kpiRecv']]) {
    out.home[k] = money(document.getElementById(id));
  }
  veq.go('customers');
  out.customers = rows('#custList [data-cust]', 'data-cust', (row) => ({
    bought: moneys(row.querySelector('.rsub')).pop(), bal: money(row.querySelector('.ramt')) }));
  out.customerView = {};
  for (const c of veq.DB.customers) { veq.customerView(c.id); out.customerView[c.id] = money(document.querySelector('#modalBody .kval')); }
  veq.closeModal();
  veq.go('receivables');
  out.receivables = rows('#recvList [data-cust]', 'data-cust', (row) => money(row.querySelector('.ramt')));
  veq.go('suppliers');
  out.suppliers = rows('#supList [data-sup]', 'data-sup', (row) => ({
    bought: moneys(row.querySelector('.rsub')).pop(), bal: money(row.querySelector('.ramt')) }));
  out.supplierView = {};
  for (const s of veq.DB.suppliers) { veq.supplierView(s.id); out.supplierView[s.id] = money(document.querySelector('#modalBody .kval')); }
  veq.closeModal();
  veq.go('debts');
  out.debts = rows('#debtList [data-debt]', 'data-debt', (row) => money(row.querySelector('.ramt')));
  veq.go('pricelist');
  out.pricelist = {};
  for (const [tab, attr] of [['customers', 'data-cust'], ['suppliers', 'data-sup']]) {
    veq.UI.plTab = tab;
    veq.renderPriceList();
    out.pricelist[tab] = rows(`#plList [${attr}]`, attr, (row) => ({
      bought: moneys(row.querySelector('.rsub'))[0], bal: money(row.querySelector('.ramt')) }));
  }
  veq.UI.plTab = 'products';
  veq.go('inventory');
  out.products = rows('#prodList [data-prod]', 'data-prod', (row) => {
    const m = /sold (-?[\d.]+) · profit (-?[\d,]+\.\d\d)/.exec(row.textContent);
    return { sold: Number(m[1]), profit: Number(m[2].replace(/,/g, '')) };
  });
  veq.PROFIT.year = null; veq.PROFIT.month = null;
  veq.go('profits');
  out.profitByYear = rows('#profitList [data-profit]', 'data-profit', (row) => money(row.querySelector('.ramt')));
  veq.UI.repRange = 'year';
  veq.go('stats');
  // Read by their labels: the statistics gain cards over time.
  const kpi = (label) => [...document.querySelectorAll('#repKpis .kpi')]
    .find((k) => k.querySelector('.klbl').textContent.trim() === label).querySelector('.kval').textContent;
  const amount = (text) => Number(/-?[\d,]+\.\d\d/.exec(text)[0].replace(/,/g, ''));
  out.stats = { sales: amount(kpi('Sales')), net: amount(kpi('Net profit')), count: Number(kpi('Invoices')) };
  out.year = new Date().getFullYear();
  return out;
}

// The same sales kept newest first, as the counter keeps them, with nothing else in their
// list: the statistics then walk only the periods' own run of sales.
function newestFirstRecord() {
  const r = variedRecord();
  r.sales = r.sales.filter(isObj).sort((a, b) => b.ts - a.ts);
  return r;
}

for (const [name, make] of [['a varied record', variedRecord], ['its sales newest first', newestFirstRecord]]) {
  test(`every figure on screen equals the plain computation over ${name}`, async () => {
    const rec = make();
    const { page, context, errors } = await openPage({ storage: rec, lang: 'en', now: NOW, frozen: true });
    const times = [...rec.sales, ...rec.expenses, ...rec.returns].filter(isObj).map((x) => x.ts);
    const { startOfToday, yearOf } = await page.evaluate((ts) => ({
      startOfToday: veq.startOfToday(), yearOf: Object.fromEntries(ts.map((t) => [t, new Date(t).getFullYear()])),
    }), times);
    const want = plain(rec, startOfToday, yearOf);
    const got = await page.evaluate(readScreen);

    assert.deepEqual(got.home, want.home);
    const cust = want.customers;
    const sup = want.suppliers;
    assert.deepEqual(got.customers, cust);
    assert.deepEqual(got.customerView, Object.fromEntries(Object.entries(cust).map(([k, v]) => [k, v.bal])));
    assert.deepEqual(got.receivables, Object.fromEntries(Object.entries(cust).filter(([, v]) => v.bal > 0).map(([k, v]) => [k, v.bal])));
    assert.deepEqual(got.suppliers, sup);
    assert.deepEqual(got.supplierView, Object.fromEntries(Object.entries(sup).map(([k, v]) => [k, v.bal])));
    assert.deepEqual(got.debts, Object.fromEntries(Object.entries(sup).filter(([, v]) => v.bal > 0).map(([k, v]) => [k, v.bal])));
    assert.deepEqual(got.pricelist, { customers: cust, suppliers: sup });
    assert.deepEqual(got.products, want.products);
    assert.deepEqual(got.profitByYear, want.profitByYear);
    assert.deepEqual(got.stats, want.thisYear(got.year));
    // The record really is varied: an overpaid customer, a debt, several years.
    assert.ok(cust.c3.bal < 0 && Object.keys(want.profitByYear).length >= 2 && want.home.debts > 0);
    assert.deepEqual(errors.filter((e) => !/frame-ancestors/.test(e)), []);
    await context.close();
  });
}

test('figures follow each change: a sale voided, a payment made, a record restored', async () => {
  const rec = variedRecord();
  const { page, context } = await openPage({ storage: rec, lang: 'en', now: NOW, frozen: true });
  const got = await page.evaluate(() => {
    const recv = () => document.getElementById('kpiRecv').textContent;
    veq.go('home');
    const before = [recv(), veq.custBalance('c1')];
    const s = veq.DB.sales.find((x) => x && x.id === 's4'); // 37.00 still due on it
    veq.voidSale(s); // as the invoice's button does, confirmed
    document.getElementById('cYes').click();
    const afterVoid = [recv(), veq.custBalance('c1')];
    veq.DB.payments.unshift({ id: 'mx', ts: Date.now(), party: 'customer', partyId: 'c1', amount: 1, note: '' });
    veq.save();
    veq.renderAll();
    const afterPay = veq.custBalance('c1');
    // A record put in place whole (restore, erase) is seen at the next read.
    veq.DB = JSON.parse(JSON.stringify(veq.DB));
    veq.DB.payments.shift();
    return { before, afterVoid, afterPay, afterSwap: veq.custBalance('c1') };
  });
  assert.notEqual(got.before[0], got.afterVoid[0]);
  assert.equal(got.afterVoid[1], Math.round((got.before[1] - 37) * 100) / 100);
  assert.equal(got.afterPay, Math.round((got.afterVoid[1] - 1) * 100) / 100);
  assert.equal(got.afterSwap, got.afterVoid[1]);
  await context.close();
});

// A year's best sellers are its months' lists run together, each month kept until one of
// its sales comes or goes: they must rank as a walk over the year's own sales does, with
// each entry named after its newest line, as sales arrive in one month, land between
// older ones in another, and are voided.
test('a year\'s best sellers equal a walk over its sales as sales come, go in between and are voided', async () => {
  const at = (iso) => Date.parse(iso);
  const Y0 = at('2025-01-01T00:00+02:00');
  const Y1 = at('2026-01-01T00:00+02:00');
  let no = 0;
  const sale = (iso, lines, extra) => {
    const items = lines.map(([pid, name, price, cost, qty]) => ({ pid, name, price, cost, qty }));
    const sub = items.reduce((t, l) => t + l.price * l.qty, 0);
    no += 1;
    return { id: 's' + no, no, ts: at(iso), items, sub, disc: 0, tax: 0, total: sub, pay: 'cash', customerId: null, paid: sub, voided: false, ...extra };
  };
  // Newest first. p1 was sold under another name in January; "كيس" is a line without a
  // product, and p3 and p4 come to the same revenue, so the order they first sold in
  // decides between them.
  const sales = [
    sale('2025-06-14T10:00+03:00', [['p1', 'شاي العروسة', 25, 20, 2], ['p3', 'سكر', 10, 8, 3]]),
    sale('2025-05-20T10:00+03:00', [['p4', 'رز', 15, 12, 2], [null, 'كيس', 1, 0.5, 4]]),
    sale('2025-04-02T10:00+02:00', [['p2', 'زيت', 60, 50, 1]]),
    sale('2025-03-15T10:00+02:00', [['p1', 'شاي', 25, 20, 1], [null, 'كيس', 1, 0.5, 2]]),
    sale('2025-01-10T10:00+02:00', [['p1', 'شاي قديم', 20, 18, 5], ['', 'كيس', 1, 0.5, 1]]),
    sale('2024-12-30T10:00+02:00', [['p2', 'زيت', 60, 50, 9]]),
  ];
  const products = [{ id: 'p1', name: 'شاي العروسة', price: 25, cost: 20, unit: 'قطعة', cat: 'بقالة', barcode: '', stock: 50 }];
  const rec = emptyShop({ products, sales, counter: no + 1 });
  const { page, context, errors } = await openPage({ storage: rec, lang: 'en', now: '2025-06-15T12:00:00+03:00', frozen: true });

  const r2 = (n) => Math.round(n * 100) / 100;
  const walk = (list, from, to) => {
    const byKey = new Map();
    for (const s of list) {
      if (s.voided || s.ts < from || s.ts >= to) continue;
      for (const l of s.items) {
        const key = l.pid ? 'p' + l.pid : 'n' + l.name;
        const e = byKey.get(key) || byKey.set(key, { name: l.name, qty: 0, rev: 0, profit: 0 }).get(key);
        e.qty += l.qty;
        e.rev += l.qty * l.price;
        e.profit += (l.price - l.cost) * l.qty;
      }
    }
    return [...byKey.values()].map((e) => ({ name: e.name, qty: e.qty, rev: r2(e.rev), profit: r2(e.profit) }))
      .sort((a, b) => b.rev - a.rev);
  };
  const shown = (range, month) => page.evaluate(([r, m]) => {
    veq.UI.repRange = r;
    veq.UI.repYear = 2025;
    veq.UI.repMonth = m;
    veq.go('stats');
    return veq.statsData().top;
  }, [range, month]);
  const check = async (what) => {
    const list = await page.evaluate(() => veq.DB.sales);
    assert.deepEqual(await shown('year'), walk(list, Y0, Y1), `the year, ${what}`);
    assert.deepEqual(await shown('month', '2025-03'), walk(list, at('2025-03-01T00:00+02:00'), at('2025-04-01T00:00+02:00')), `March, ${what}`);
  };

  await check('as stored');
  assert.deepEqual((await shown('year')).map((e) => e.name), ['شاي العروسة', 'زيت', 'سكر', 'رز', 'كيس']);

  // A sale today through the counter, one put between March's and April's as a restore of
  // older work would, and one voided in May.
  await page.evaluate(() => {
    veq.SELL = veq.sellDefaults();
    veq.SELL.lines = [{ name: 'شاي العروسة', price: '', qty: '1' }];
    veq.sellCheckout();
    veq.closeModal();
  });
  await check('after a sale today');
  await page.evaluate(() => {
    const s = JSON.parse(JSON.stringify(veq.DB.sales.find((x) => x.no === 4)));
    s.id = 'sx';
    s.ts = Date.parse('2025-03-20T10:00+02:00');
    s.items = [{ pid: 'p5', name: 'عيش', price: 100, cost: 1, qty: 1 }];
    veq.DB.sales.splice(veq.DB.sales.findIndex((x) => x.no === 3) + 1, 0, s);
    veq.save();
  });
  await check('after a sale put in March');
  await page.evaluate(() => {
    veq.voidSale(veq.DB.sales.find((x) => x.no === 2));
    document.getElementById('cYes').click();
  });
  await check('after a void in May');
  assert.deepEqual(errors.filter((e) => !/frame-ancestors/.test(e)), []);
  await context.close();
});
