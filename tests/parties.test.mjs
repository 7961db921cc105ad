// Customers and suppliers: balances, collections, deliveries, payments, debts.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { openPage, stored, toastText, shot, emptyShop } from './support/page.mjs';

const NOW = new Date('2024-03-07T10:00:00+02:00').getTime();

// A small set-up record; each test adds only the records that show its case.
function rec(parts = {}) {
  return emptyShop({ counter: 50, ...parts });
}
const party = (id, name, phone = '', note = '') => ({ id, ts: NOW - 1e6, name, phone, note });
let saleNo = 1;
// A sale of one line; `paid` left out means an older record (paid in full unless credit).
function sale(customerId, total, more = {}) {
  const no = more.no || saleNo++;
  return {
    id: 'sale' + no, no, ts: NOW - no * 60000, items: [{ pid: more.pid || 'p1', name: 'شاي', price: total, cost: 0, qty: 1, unit: 'قطعة' }],
    sub: total, disc: 0, tax: 0, total, pay: 'cash', customerId, customerName: null,
    cash: total, change: 0, voided: false, ...more,
  };
}
const pay = (side, partyId, amount, note = '', ts = NOW - 30000) => ({ id: 'pay' + Math.random(), ts, party: side, partyId, amount, note });
const supply = (supplierId, total, no, pids = ['p1']) => ({
  id: 'sup' + no, no, ts: NOW - no * 60000, supplierId, total,
  items: pids.map((pid) => ({ pid, name: pid, cost: 1, qty: 1 })),
});

async function open(record, view, opts = {}) {
  const env = await openPage({ storage: record, now: NOW, ...opts });
  if (view) await env.page.evaluate((v) => veq.go(v), view);
  return env;
}
const text = (page, sel) => page.locator(sel).innerText();
const rowOf = (page, list, name) => page.locator(`${list} .row`, { hasText: name });
// The modal slides or fades in: a picture of it is taken once it stands still.
const settled = (page) => page.waitForFunction(() => document.getAnimations().every((a) => a.playState !== 'running'));

// ------------------------------------------------------------------ customers

test('customers list: purchases leave voided sales out, rows by purchases, share and balance colour', async () => {
  const record = rec({
    customers: [party('c1', 'أستاذ فيلور'), party('c2', 'مخبز النور'), party('c3', 'عم نيروك')],
    sales: [
      sale('c1', 100), sale('c1', 100, { voided: true }), sale('c1', 100),
      sale('c2', 300, { pid: 'p2', paid: 250, due: 50 }), sale(null, 400),
    ],
    payments: [pay('customer', 'c2', 70)],
  });
  const { page, context, errors } = await open(record, 'customers');
  const names = await page.locator('#custList .rname').allInnerTexts();
  assert.deepEqual(names, ['مخبز النور', 'أستاذ فيلور', 'عم نيروك']);
  // All live sales: 100 + 100 + 300 + 400 = 900; c1 bought 200 → 22.2 %.
  const c1 = rowOf(page, '#custList', 'أستاذ فيلور');
  assert.match(await c1.locator('.rsub').innerText(), /نسبة استحواذه 22\.2% · 1 منتج · مشتريات 200\.00/);
  assert.equal(await c1.locator('.ramt').innerText(), '0.00');
  assert.equal(await c1.locator('.ramt').evaluate((e) => getComputedStyle(e).color), 'rgb(100, 116, 139)');
  const barWidth = await c1.locator('.share-bar > i').evaluate((e) => e.style.width);
  assert.equal(barWidth, '22.2%');
  // c2 owes 50 − 70 = −20 (in credit): grey, and nothing in the receivables total.
  const c2 = rowOf(page, '#custList', 'مخبز النور');
  assert.equal(await c2.locator('.ramt').innerText(), '-20.00');
  assert.equal(await c2.locator('.ramt').evaluate((e) => getComputedStyle(e).color), 'rgb(100, 116, 139)');
  assert.equal(await text(page, '#custSummary'), '3 عميل · إجمالي المستحق 0.00 ج.م');
  assert.deepEqual(errors, []);
  await context.close();
});

test('a credit customer: balance, credit invoices, collections, collecting more than owed', async () => {
  const record = rec({
    customers: [party('c1', 'أستاذ فيلور', '01000000001', 'جار المحل')],
    sales: [
      sale('c1', 250, { no: 12, ts: NOW - 60000, paid: 150, due: 100 }),
      sale('c1', 80, { paid: 80, due: 0 }), // paid in full: purchases, not a credit invoice
    ],
    payments: [pay('customer', 'c1', 60, 'دفعة أولى')],
  });
  const { page, context, errors } = await open(record, 'customers');
  const row = rowOf(page, '#custList', 'أستاذ فيلور');
  assert.equal(await row.locator('.ramt').innerText(), '40.00');
  assert.equal(await row.locator('.ramt').evaluate((e) => getComputedStyle(e).color), 'rgb(220, 38, 38)');
  await row.click();
  assert.equal(await text(page, '#modalTitle'), 'أستاذ فيلور');
  const body = await text(page, '#modalBody');
  assert.match(body, /المستحق علي العميل[\s\S]*40\.00/);
  assert.match(body, /01000000001 · جار المحل/);
  const credit = await page.locator('#cvSales .row').allInnerTexts();
  assert.equal(credit.length, 1);
  assert.match(credit[0], /VEQ-12[\s\S]*7\/3\/2024 · 9:59 ص[\s\S]*250\.00/);
  assert.match(body, /دفعات محصّلة[\s\S]*7\/3\/2024[\s\S]*دفعة أولى[\s\S]*\+60\.00/);

  // The credit invoice opens its receipt as an earlier sale.
  await page.locator('#cvSales .row').click();
  await page.waitForFunction(() => document.getElementById('modal').classList.contains('open')
    && document.getElementById('modalTitle').textContent.includes('VEQ-12'));
  assert.match(await page.locator('#modalTitle').innerText(), /^فاتورة VEQ-12$/);
  assert.equal(await page.locator('#btnNewSale').count(), 0);

  // Collect 50 of 40: the customer is then 10 in credit.
  await page.evaluate(() => veq.customerView('c1'));
  await page.click('#cvCollect');
  assert.equal(await text(page, '#modalTitle'), 'تحصيل من عميل');
  assert.equal(await page.inputValue('#colAmt'), '40');
  await page.waitForFunction(() => document.activeElement && document.activeElement.id === 'colAmt');
  await page.keyboard.type('50');
  await page.fill('#colNote', '  باقي الحساب  ');
  await page.click('#colSave');
  assert.equal(await toastText(page), 'اتسجل التحصيل');
  assert.equal(await text(page, '#modalTitle'), 'أستاذ فيلور');
  assert.match(await text(page, '#modalBody'), /-10\.00/);
  const p = (await stored(page)).payments[0];
  assert.deepEqual([p.party, p.partyId, p.amount, p.note], ['customer', 'c1', 50, 'باقي الحساب']);
  await page.keyboard.press('Escape');
  assert.equal(await row.locator('.ramt').innerText(), '-10.00');
  assert.equal(await row.locator('.ramt').evaluate((e) => getComputedStyle(e).color), 'rgb(100, 116, 139)');
  await page.evaluate(() => veq.go('receivables'));
  assert.equal(await page.locator('#recvList .row').count(), 0);
  assert.equal(await text(page, '#recvList'), 'مفيش مبالغ مستحقة على العملاء.');
  assert.deepEqual(errors, []);
  await context.close();
});

test('receivables: only balances above 0.001, largest first, with their total', async () => {
  const record = rec({
    customers: [party('a', 'قليل', '0111'), party('b', 'كتير'), party('dust', 'تراب'), party('zero', 'صفر')],
    sales: [
      sale('a', 0.01, { paid: 0, due: 0.01 }),
      sale('b', 500, { pay: 'credit' }), // older credit sale without `paid`: wholly due
      sale('dust', 0.001, { paid: 0, due: 0.001 }),
      sale('zero', 90, { paid: 40, due: 50 }),
    ],
    payments: [pay('customer', 'zero', 50)],
  });
  const { page, context } = await open(record, 'receivables');
  const rows = await page.locator('#recvList .row').allInnerTexts();
  assert.equal(rows.length, 2);
  assert.match(rows[0], /كتير[\s\S]*مفيش رقم[\s\S]*500\.00/);
  assert.match(rows[1], /قليل[\s\S]*0111[\s\S]*0\.01/);
  assert.equal(await text(page, '#recvSummary'), '2 عميل · إجمالي 500.01 ج.م');
  assert.equal(await page.locator('#recvList .ramt').first().evaluate((e) => getComputedStyle(e).color), 'rgb(180, 83, 9)');
  await page.locator('#recvList .row').first().click();
  assert.equal(await text(page, '#modalTitle'), 'كتير');
  await page.keyboard.press('Escape');
  await page.click('#view-receivables [data-goto="customers"]');
  assert.equal(await page.evaluate(() => veq.UI.view), 'customers');
  await context.close();
});

test('customers search by phone digits and by name in any alef form or letter case', async () => {
  const record = rec({
    customers: [
      party('c1', 'أحمد علي', '01001234567'), party('c2', 'Sara Market', '0220100'),
      party('c3', 'إيمان', '01234'), party('c4', 'مكتبة النور', ''),
    ],
  });
  const { page, context } = await open(record, 'customers');
  const cases = [
    ['0100', ['أحمد علي', 'Sara Market']],
    ['احمد', ['أحمد علي']],
    ['  SARA  ', ['Sara Market']],
    ['ايمان', ['إيمان']],
    ['مكتبه', ['مكتبة النور']],
    ['', ['أحمد علي', 'Sara Market', 'إيمان', 'مكتبة النور']],
  ];
  for (const [q, want] of cases) {
    await page.fill('#qCust', q);
    assert.deepEqual(await page.locator('#custList .rname').allInnerTexts(), want, q);
  }
  // The summary always counts every customer.
  await page.fill('#qCust', 'مفيش حد كده');
  assert.match(await text(page, '#custList'), /مفيش عملاء لسه\./);
  assert.match(await text(page, '#custSummary'), /^4 عميل/);
  await page.click('#cAdd');
  assert.equal(await text(page, '#modalTitle'), 'عميل جديد');
  await context.close();
});

test('customer form: name required, fields trimmed, edit keeps the sales, one Enter adds one', async () => {
  const record = rec({ customers: [party('c1', 'قديم', '011', 'x')], sales: [sale('c1', 20, { customerName: 'قديم' })] });
  const { page, context, errors } = await open(record, 'customers');
  await page.click('#btnNewCustomer');
  assert.equal(await page.inputValue('#cfName'), '');
  await page.waitForFunction(() => document.activeElement && document.activeElement.id === 'cfName');
  await page.fill('#cfName', '   ');
  await page.click('#cfSave');
  assert.equal(await toastText(page), 'اكتب اسم العميل');
  assert.equal((await stored(page)).customers.length, 1);

  await page.fill('#cfName', '  <b>عم حسن</b> ');
  await page.fill('#cfPhone', ' 0109 ');
  // Enter twice in a row: only one customer.
  await page.press('#cfName', 'Enter');
  await page.evaluate(() => document.getElementById('cfForm').requestSubmit());
  assert.equal(await toastText(page), 'اتضاف');
  let r = await stored(page);
  assert.equal(r.customers.length, 2);
  assert.deepEqual([r.customers[1].name, r.customers[1].phone, r.customers[1].note], ['<b>عم حسن</b>', '0109', '']);
  assert.equal(await rowOf(page, '#custList', '<b>عم حسن</b>').count(), 1);

  await page.evaluate(() => veq.customerView('c1'));
  await page.click('#cvEdit');
  assert.equal(await text(page, '#modalTitle'), 'تعديل عميل');
  assert.equal(await page.inputValue('#cfPhone'), '011');
  await page.fill('#cfName', 'جديد');
  await page.click('#cfSave');
  assert.equal(await toastText(page), 'اتعدل');
  r = await stored(page);
  assert.equal(r.customers[0].name, 'جديد');
  assert.equal(r.customers[0].note, 'x');
  assert.equal(r.sales[0].customerName, 'قديم');
  assert.deepEqual(errors, []);
  await context.close();
});

test('deleting a customer who owes 40 takes 40 off the home receivables; sales and payments stay', async () => {
  const record = rec({
    customers: [party('c1', 'عليه فلوس'), party('c2', 'تاني')],
    sales: [sale('c1', 100, { paid: 60, due: 40 }), sale('c2', 30, { paid: 0, due: 30 })],
  });
  const { page, context } = await open(record);
  assert.match(await text(page, '#kpiRecv'), /70\.00/);
  await page.evaluate(() => veq.go('customers'));
  await rowOf(page, '#custList', 'عليه فلوس').click();
  await page.click('#cvDel');
  assert.equal(await text(page, '#modalTitle'), 'حذف عميل');
  assert.match(await text(page, '#modalBody'), /هتشيل العميل من القائمة\. الفواتير القديمة مش هتتأثر\./);
  await page.click('#cYes');
  assert.equal(await toastText(page), 'اتحذف');
  assert.match(await text(page, '#kpiRecv'), /30\.00/);
  const r = await stored(page);
  assert.deepEqual(r.customers.map((c) => c.id), ['c2']);
  assert.equal(r.sales.length, 2);
  assert.equal(await page.evaluate(() => { veq.customerView('c1'); return document.getElementById('modal').classList.contains('open'); }), false);
  await context.close();
});

test('payment form: empty for a customer at 0 or in credit; refuses amounts that are no money', async () => {
  const record = rec({
    customers: [party('c0', 'صفر'), party('cm', 'دافع زيادة')],
    sales: [sale('cm', 10, { paid: 0, due: 10 })],
    payments: [pay('customer', 'cm', 15)],
  });
  const { page, context } = await open(record, 'customers');
  for (const id of ['c0', 'cm']) {
    await page.evaluate((c) => veq.customerView(c), id);
    await page.click('#cvCollect');
    assert.equal(await page.inputValue('#colAmt'), '', id);
  }
  for (const bad of ['', '0', '-5', 'abc', '0.004']) {
    await page.evaluate((v) => { document.getElementById('colAmt').value = v; }, bad);
    await page.click('#colSave');
    assert.equal(await toastText(page), 'اكتب مبلغ صح', bad);
    assert.equal(await page.locator('#colAmt').count(), 1, bad);
  }
  assert.equal((await stored(page)).payments.length, 1);
  await context.close();
});

// ------------------------------------------------------------------ suppliers

test('suppliers: overpaid supplier is grey, out of debts, counts 0, and pays with an empty form', async () => {
  const record = rec({
    suppliers: [party('s1', 'شركة الدوفار', '01000000003'), party('s2', 'مصنع المياه'), party('s3', 'صفر')],
    supplies: [supply('s1', 1320, 2, ['p1', 'p2']), supply('s2', 600, 1), supply('s3', 100, 3)],
    payments: [pay('supplier', 's1', 400), pay('supplier', 's2', 700), pay('supplier', 's3', 100)],
  });
  const { page, context, errors } = await open(record, 'suppliers');
  assert.deepEqual(await page.locator('#supList .rname').allInnerTexts(), ['شركة الدوفار', 'مصنع المياه', 'صفر']);
  assert.equal(await text(page, '#supSummary'), '3 مورد · المستحق عليك 920.00 ج.م · مشتريات 2,020.00');
  const s1 = rowOf(page, '#supList', 'شركة الدوفار');
  assert.match(await s1.locator('.rsub').innerText(), /نسبة استحواذه 65\.3% · 2 منتج · مشتريات 1,320\.00/);
  assert.equal(await s1.locator('.ramt').evaluate((e) => getComputedStyle(e).color), 'rgb(220, 38, 38)');
  for (const name of ['مصنع المياه', 'صفر']) {
    assert.equal(await rowOf(page, '#supList', name).locator('.ramt').evaluate((e) => getComputedStyle(e).color), 'rgb(100, 116, 139)', name);
  }
  assert.match(await text(page, '#kpiDebt'), /920\.00/);

  await page.evaluate(() => veq.go('debts'));
  assert.deepEqual(await page.locator('#debtList .rname').allInnerTexts(), ['شركة الدوفار']);
  assert.equal(await text(page, '#debtSummary'), '1 مورد · إجمالي 920.00 ج.م');

  await page.evaluate(() => veq.go('suppliers'));
  await rowOf(page, '#supList', 'مصنع المياه').click();
  assert.match(await text(page, '#modalBody'), /المستحق للمورد[\s\S]*-100\.00[\s\S]*مفيش رقم/);
  await page.click('#svPay');
  assert.equal(await text(page, '#modalTitle'), 'سداد لمورد');
  assert.equal(await page.inputValue('#colAmt'), '');
  await page.fill('#colAmt', '25');
  await page.click('#colSave');
  assert.equal(await toastText(page), 'اتسجل السداد');
  assert.equal(await text(page, '#modalTitle'), 'مصنع المياه');
  assert.match(await text(page, '#modalBody'), /مدفوعات[\s\S]*-25\.00[\s\S]*-700\.00/);
  const p = (await stored(page)).payments[0];
  assert.deepEqual([p.party, p.partyId, p.amount], ['supplier', 's2', 25]);
  assert.deepEqual(errors, []);
  await context.close();
});

test('supplier detail: supplies newest first with numbers and line counts, deleting keeps them in purchases', async () => {
  const record = rec({
    suppliers: [party('s1', 'شركة', '', 'بقالة'), party('s2', 'تاني')],
    supplies: [supply('s1', 50, 4, ['a', 'b', 'c']), supply('s2', 30, 3), supply('s1', 20, 2)],
  });
  const { page, context } = await open(record, 'suppliers');
  await rowOf(page, '#supList', 'شركة').click();
  const rows = await page.locator('#modalBody .list').first().locator('.row').allInnerTexts();
  assert.equal(rows.length, 2);
  assert.match(rows[0], /VEQ-توريد 4[\s\S]*3 صنف[\s\S]*50\.00/);
  assert.match(rows[1], /VEQ-توريد 2[\s\S]*1 صنف[\s\S]*20\.00/);
  assert.match(await text(page, '#modalBody'), /مفيش رقم · بقالة[\s\S]*مفيش مدفوعات\./);
  await page.click('#svDel');
  assert.match(await text(page, '#modalBody'), /هتشيل المورد من القائمة\./);
  await page.click('#cYes');
  assert.equal(await toastText(page), 'اتحذف');
  assert.equal(await text(page, '#supSummary'), '1 مورد · المستحق عليك 30.00 ج.م · مشتريات 100.00');
  assert.equal((await stored(page)).supplies.length, 3);
  assert.equal(await page.evaluate(() => { veq.supplierView('s1'); return document.getElementById('modal').classList.contains('open'); }), false);
  await context.close();
});

test('suppliers search by phone and folded name; empty result offers to add; supplierForm reports the new id', async () => {
  const record = rec({ suppliers: [party('s1', 'مؤسسة الأمل', '01001'), party('s2', 'مصنع', '0229'), party('s3', 'X', '010077')] });
  const { page, context } = await open(record, 'suppliers');
  for (const [q, want] of [['0100', ['مؤسسة الأمل', 'X']], ['مؤسسه الامل', ['مؤسسة الأمل']], ['x', ['X']]]) {
    await page.fill('#qSup', q);
    assert.deepEqual(await page.locator('#supList .rname').allInnerTexts(), want, q);
  }
  await page.fill('#qSup', 'حد تاني');
  assert.match(await text(page, '#supList'), /مفيش موردين لسه\./);
  await page.click('#sAdd');
  assert.equal(await text(page, '#modalTitle'), 'مورد جديد');
  await page.click('#sfSave');
  assert.equal(await toastText(page), 'اكتب اسم المورد');

  await page.evaluate(() => { window.__done = []; veq.supplierForm('', (id) => window.__done.push(id)); });
  await page.fill('#sfName', ' مورد جديد ');
  await page.fill('#sfNote', ' ملاحظة ');
  await page.click('#sfSave');
  const r = await stored(page);
  const added = r.suppliers[3];
  assert.deepEqual([added.name, added.phone, added.note], ['مورد جديد', '', 'ملاحظة']);
  assert.deepEqual(await page.evaluate(() => window.__done), [added.id]);
  await page.evaluate(() => { window.__done = []; veq.supplierForm('s2', (id) => window.__done.push(id)); });
  await page.fill('#sfPhone', '0555');
  await page.click('#sfSave');
  assert.equal(await toastText(page), 'اتعدل');
  assert.deepEqual(await page.evaluate(() => window.__done), ['s2']);
  assert.equal((await stored(page)).suppliers[1].phone, '0555');
  await context.close();
});

// The edit forms put the focus in their first field a moment after they open. Someone who
// is already typing in another field by then (a quick hand; the test above, once in a
// while) kept typing into the name instead, and the save stored the old phone.
test('a field typed into at once keeps the typing when the form later focuses its first field', async () => {
  const record = rec({ customers: [party('c1', 'مخبز النور', '0100')], suppliers: [party('s1', 'مصنع', '0229')] });
  const { page, context, errors } = await open(record, 'suppliers');
  await page.clock.pauseAt(NOW + 3600e3);
  for (const [form, id, phone, save, list] of [['supplierForm', 's1', 'sfPhone', 'sfSave', 'suppliers'],
    ['customerForm', 'c1', 'cfPhone', 'cfSave', 'customers']]) {
    await page.evaluate(([form, id, phone]) => {
      veq[form](id);
      const f = document.getElementById(phone);
      f.focus();
      f.select();
    }, [form, id, phone]);
    await page.keyboard.type('05');
    await page.clock.runFor(500);
    await page.keyboard.type('55');
    await page.click('#' + save);
    const r = (await stored(page))[list][0];
    assert.deepEqual([r.name, r.phone], [record[list][0].name, '0555'], form);
  }
  assert.deepEqual(errors, []);
  await context.close();
});

// The supply form drives: choose, type, change, save.
async function supplyLine(page, i, { pid, qty, cost }) {
  if (pid !== undefined) await page.selectOption(`[data-sl="${i}"][data-f="pid"]`, pid);
  if (qty !== undefined) await page.fill(`[data-sl="${i}"][data-f="qty"]`, String(qty));
  if (cost !== undefined) await page.fill(`[data-sl="${i}"][data-f="cost"]`, String(cost));
  await page.locator(`[data-sl="${i}"][data-f="qty"]`).dispatchEvent('change');
}

test('supply form: stock in, cost kept or replaced, running and saved totals, numbering', async () => {
  const record = rec({
    products: [
      { id: 'tea', name: 'شاي', price: 25, cost: 21, unit: 'قطعة', cat: 'بقالة', barcode: '', stock: 10 },
      { id: 'rice', name: 'رز', price: 30, cost: null, unit: 'كيلو', cat: 'بقالة', barcode: '', stock: null },
      { id: 'oil', name: 'زيت', price: 90, cost: 70, unit: 'لتر', cat: 'بقالة', barcode: '', stock: 2 },
    ],
    suppliers: [party('s1', 'الدوفار')],
    supCounter: 7,
  });
  const { page, context, errors } = await open(record, 'suppliers');
  await rowOf(page, '#supList', 'الدوفار').click();
  await page.click('#svSupply');
  assert.equal(await text(page, '#modalTitle'), 'توريد بضاعة — الدوفار');
  assert.equal(await page.inputValue('[data-sl="0"][data-f="qty"]'), '1');
  // Choosing a product with a cost fills it in.
  await page.selectOption('[data-sl="0"][data-f="pid"]', 'tea');
  assert.equal(await page.inputValue('[data-sl="0"][data-f="cost"]'), '21');
  await supplyLine(page, 0, { qty: 4, cost: 20 });
  for (let i = 1; i <= 4; i++) await page.click('#supAddLine');
  await supplyLine(page, 1, { pid: 'rice', qty: 5 }); // no cost: stock only
  await supplyLine(page, 2, { pid: 'tea', qty: 2, cost: 22 }); // same product again: last positive cost wins
  await supplyLine(page, 3, { qty: 3, cost: 10 }); // no product: running total only
  await supplyLine(page, 4, { pid: 'oil', qty: 0, cost: 5 }); // nothing received: skipped
  // 80 + 0 + 44 + 30 + 0
  assert.equal(await text(page, '#supTotal'), '154.00 ج.م');
  // Removing a line keeps what the others hold.
  await page.click('[data-slrm="4"]');
  assert.equal(await page.locator('.sup-line').count(), 4);
  assert.equal(await page.inputValue('[data-sl="2"][data-f="cost"]'), '22');
  await page.click('#supSave');
  assert.equal(await toastText(page), 'التوريد اتسجل');
  assert.equal(await page.evaluate(() => document.getElementById('modal').classList.contains('open')), false);

  let r = await stored(page);
  const s = r.supplies[0];
  assert.equal(s.no, 7);
  assert.equal(r.supCounter, 8);
  assert.equal(s.supplierId, 's1');
  assert.equal(s.total, 124);
  assert.deepEqual(s.items, [
    { pid: 'tea', name: 'شاي', cost: 20, qty: 4 },
    { pid: 'rice', name: 'رز', cost: 0, qty: 5 },
    { pid: 'tea', name: 'شاي', cost: 22, qty: 2 },
  ]);
  const prod = Object.fromEntries(r.products.map((p) => [p.id, p]));
  assert.deepEqual([prod.tea.stock, prod.tea.cost, prod.tea.price], [16, 22, 25]);
  assert.deepEqual([prod.rice.stock, prod.rice.cost], [5, null]);
  assert.deepEqual([prod.oil.stock, prod.oil.cost], [2, 70]);
  assert.equal(r.payments.length, 0);
  assert.match(await rowOf(page, '#supList', 'الدوفار').locator('.ramt').innerText(), /124\.00/);

  // The next records, whichever form makes them, take the next numbers.
  await page.evaluate(() => veq.purchaseForm());
  await page.selectOption('#purSup', 's1');
  await page.fill('[data-pl="0"][data-f="name"]', 'شاي');
  await page.fill('[data-pl="0"][data-f="cost"]', '20');
  await page.click('#purSave');
  await page.evaluate(() => veq.supplyForm('s1'));
  await supplyLine(page, 0, { pid: 'rice', qty: 1, cost: 3 });
  await page.click('#supSave');
  r = await stored(page);
  assert.deepEqual(r.supplies.slice(0, 3).map((x) => x.no), [9, 8, 7]);
  assert.equal(r.supCounter, 10);
  assert.deepEqual(errors, []);
  await context.close();
});

test('supply form refuses a delivery with nothing received, or a negative cost, and changes nothing', async () => {
  const record = rec({
    products: [{ id: 'tea', name: 'شاي', price: 25, cost: 21, unit: 'قطعة', cat: 'بقالة', barcode: '', stock: 10 }],
    suppliers: [party('s1', 'الدوفار')],
    supCounter: 3,
  });
  const { page, context } = await open(record, 'suppliers');
  const cases = [
    [[{ qty: 2, cost: 5 }], 'ضيف صنف وكمية'],
    [[{ pid: 'tea', qty: 0 }, { pid: 'tea', qty: -1 }], 'ضيف صنف وكمية'],
    [[{ pid: 'tea', qty: 3 }, { pid: 'tea', qty: 2, cost: -4 }], 'اكتب سعر صح'],
  ];
  for (const [lines, msg] of cases) {
    await page.evaluate(() => veq.supplyForm('s1'));
    for (let i = 0; i < lines.length; i++) {
      if (i) await page.click('#supAddLine');
      await supplyLine(page, i, lines[i]);
    }
    await page.click('#supSave');
    assert.equal(await toastText(page), msg);
    assert.equal(await page.locator('#supSave').count(), 1);
  }
  const r = await stored(page);
  assert.deepEqual([r.supplies.length, r.supCounter, r.products[0].stock, r.products[0].cost], [0, 3, 10, 21]);
  await context.close();
});

// ------------------------------------------------------------------ looks

test('screens at desktop and phone sizes, Arabic and English', async () => {
  const record = rec({
    products: [{ id: 'tea', name: 'شاي العروسة 250 جم', price: 25, cost: 21, unit: 'قطعة', cat: 'بقالة', barcode: '', stock: 10 }],
    customers: [party('c1', 'أستاذ فيلور', '01000000001', 'جار المحل'), party('c2', 'مخبز النور', '01000000002'), party('c3', 'عم نيروك', '', 'بياخد آجل')],
    suppliers: [party('s1', 'شركة الدوفار للتوزيع', '01000000003', 'بقالة وسناكس'), party('s2', 'مصنع النيل للمياه')],
    sales: [sale('c1', 250, { paid: 150, due: 100 }), sale('c2', 120, { pay: 'credit' }), sale('c3', 60), sale(null, 300)],
    supplies: [supply('s1', 1320, 2, ['tea', 'x']), supply('s2', 600, 1)],
    payments: [pay('customer', 'c1', 60, 'دفعة أولى'), pay('supplier', 's1', 400)],
  });
  for (const lang of ['ar', 'en']) {
    for (const viewport of [{ width: 1280, height: 800 }, { width: 390, height: 844 }]) {
      const { page, context, errors } = await open(record, 'customers', { lang, viewport });
      const tag = `parties-${lang}-${viewport.width}`;
      await shot(page, `${tag}-customers`);
      await page.evaluate(() => veq.customerView('c1'));
      await settled(page);
      await shot(page, `${tag}-customer`);
      await page.evaluate(() => { veq.closeModal(); veq.go('suppliers'); });
      await shot(page, `${tag}-suppliers`);
      await page.evaluate(() => veq.supplierView('s1'));
      await settled(page);
      await shot(page, `${tag}-supplier`);
      await page.evaluate(() => veq.supplyForm('s1'));
      await page.selectOption('[data-sl="0"][data-f="pid"]', 'tea');
      await page.click('#supAddLine');
      await settled(page);
      await shot(page, `${tag}-supply`);
      await page.evaluate(() => { veq.closeModal(); veq.go('debts'); });
      await shot(page, `${tag}-debts`);
      await page.evaluate(() => veq.go('receivables'));
      await shot(page, `${tag}-receivables`);
      assert.deepEqual(errors, [], tag);
      await context.close();
    }
  }
});

// A name too long for its row is cut at its own end, whatever the page's direction: an
// Arabic name in the English list keeps its first words, so does an English name in the
// Arabic list; a short one still lines up with the page's side.
test('long names keep their beginning in lists of either direction', async () => {
  const long = 'محمد عبد الرحمن الشناوي - مدرس الرياضيات بمدرسة النصر الإعدادية';
  const latin = 'Mohamed Abdelrahman El Shennawy - mathematics teacher';
  const record = rec({ customers: [party('c1', long), party('c2', latin), party('c3', 'سيد')] });
  for (const lang of ['en', 'ar']) {
    const { page, context } = await open(record, 'customers', { lang, viewport: { width: 390, height: 844 } });
    const got = await page.$$eval('#custList .rname', (els, lang) => els.map((e) => {
      const box = e.getBoundingClientRect();
      const t = e.firstChild;
      const r = document.createRange();
      r.setStart(t, 0);
      r.setEnd(t, 1);
      const first = r.getBoundingClientRect();
      r.selectNodeContents(t);
      const all = r.getBoundingClientRect();
      return { name: t.nodeValue, cut: e.scrollWidth > e.clientWidth,
        seen: first.left >= box.left - 0.5 && first.right <= box.right + 0.5,
        side: lang === 'en' ? all.left - box.left : box.right - all.right };
    }), lang);
    const by = Object.fromEntries(got.map((g) => [g.name, g]));
    for (const n of [long, latin]) {
      assert.equal(by[n].cut, true, `${lang}: ${n} is long`);
      assert.equal(by[n].seen, true, `${lang}: ${n} keeps its first letter`);
    }
    // The short Arabic name stands at the page's start side, in English too.
    assert.ok(by['سيد'].side < 1, `${lang}: short name at the start side`);
    await shot(page, `parties-long-names-${lang}`);
    await context.close();
  }
});
