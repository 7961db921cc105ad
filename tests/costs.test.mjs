// Expenses and customer returns: the lists by day, the cap, the forms, deleting with
// its stock rules, and the printed report over the whole record.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { openPage, stored, toastText, shot, printPdf, emptyShop, killStore, noticeText } from './support/page.mjs';

// A fixed clock: Wednesday 12 March 2025, 14:00 in Cairo. Every date here falls in March
// 2025, when Cairo keeps UTC+2: instants are written with that offset, never computed from
// node's own time-zone data.
const at = (y, m, d, h = 12, min = 0) => Date.UTC(y, m - 1, d, h - 2, min);
const NOW = at(2025, 3, 12, 14, 0);

const record = emptyShop;
const product = (id, name, price, stock, cost = 5) =>
  ({ id, name, price, cost, unit: 'قطعة', cat: 'بقالة', barcode: '', stock });

async function openExpenses(opts) {
  const ctx = await openPage({ now: NOW, frozen: true, ...opts });
  // The print dialog would wait for a person; count the calls instead.
  await ctx.page.evaluate(() => { window.print = () => { window.__printed = (window.__printed || 0) + 1; }; });
  await ctx.page.click('#sideNav [data-goto="expenses"]');
  return ctx;
}
const texts = (page, sel) => page.$$eval(sel, (els) => els.map((e) => e.textContent.trim()));

test('expenses are grouped by day, newest day first, each heading with its own day sum', async () => {
  const rec = record({
    expenses: [
      { id: 'a', ts: at(2025, 3, 10, 9), name: 'كهربا', amount: 100 },
      { id: 'b', ts: at(2025, 3, 12, 8), name: 'أكياس', amount: 25.5 },
      { id: 'c', ts: at(2025, 3, 11, 18), name: 'مواصلات', amount: 15 },
      { id: 'd', ts: at(2025, 3, 12, 13), name: 'إيجار', amount: 2000, kind: 'rent' },
      { id: 'e', ts: at(2025, 3, 10, 22), name: 'مية', amount: 4.5 },
    ],
  });
  const { page, context, errors } = await openExpenses({ storage: rec });
  const sym = await page.evaluate(() => veq.cur());
  assert.deepEqual(await texts(page, '#exList .ex-dayhead'),
    [`النهاردة · 2,025.50 ${sym}`, `11/3/2025 · 15.00 ${sym}`, `10/3/2025 · 104.50 ${sym}`]);
  assert.deepEqual(await texts(page, '#exList .rname'), ['إيجار إيجار', 'أكياس', 'مواصلات', 'مية', 'كهربا']);
  assert.equal(await page.locator('#exList .row .tag').first().textContent(), 'إيجار');
  assert.equal(await page.textContent('#exSummary'), `مصاريف النهاردة 2,025.50 ${sym}`);
  await shot(page, 'costs-expenses-ar-1280');
  await page.click('#exTabs [data-extab="returns"]');
  assert.equal(await page.textContent('#exList'), 'مفيش مرتجعات في الفترة دي.');
  assert.deepEqual(errors, []);
  await context.close();
});

test('a rent payment dated tomorrow already counts in today\'s figure', async () => {
  const rec = record({
    expenses: [
      { id: 'y', ts: at(2025, 3, 11, 23, 59), name: 'أمس', amount: 7 },
      { id: 't', ts: at(2025, 3, 12, 0, 0), name: 'أول النهار', amount: 3 },
      { id: 'r', ts: at(2025, 3, 13, 12), name: 'إيجار', amount: 1500, kind: 'rent' },
    ],
  });
  const { page, context } = await openExpenses({ storage: rec });
  const sym = await page.evaluate(() => veq.cur());
  assert.equal(await page.textContent('#exSummary'), `مصاريف النهاردة 1,503.00 ${sym}`);
  // Tomorrow is neither today nor hidden: it gets its own dated heading.
  assert.deepEqual(await texts(page, '#exList .ex-dayhead'),
    [`13/3/2025 · 1,500.00 ${sym}`, `النهاردة · 3.00 ${sym}`, `11/3/2025 · 7.00 ${sym}`]);
  await context.close();
});

test('305 expenses: the screen shows 50 at a time with whole day totals, the report lists and totals all 305', async () => {
  const expenses = [];
  // 30 a day from 1 March on, 5 on 11 March: the first page ends after 15 of 9 March's 30.
  for (let i = 0; i < 305; i++) {
    expenses.push({ id: 'e' + i, ts: at(2025, 3, 1 + Math.floor(i / 30), 8, i % 30), name: 'بند ' + i, amount: 1 });
  }
  const { page, context } = await openExpenses({ storage: record({ expenses }) });
  const sym = await page.evaluate(() => veq.cur());
  assert.equal(await page.locator('#exList .row').count(), 50);
  assert.deepEqual(await texts(page, '#exList .ex-dayhead'),
    [`11/3/2025 · 5.00 ${sym}`, `10/3/2025 · 30.00 ${sym}`, `9/3/2025 · 30.00 ${sym}`]);
  while (await page.locator('#exListMore').count()) await page.click('#exListMore');
  assert.equal(await page.locator('#exList .row').count(), 305);
  const heads = await texts(page, '#exList .ex-dayhead');
  assert.equal(heads.length, 11);
  assert.equal(heads[0], `11/3/2025 · 5.00 ${sym}`);
  assert.equal(heads.at(-1), `1/3/2025 · 30.00 ${sym}`);
  await page.click('#exPdf');
  assert.equal(await page.evaluate(() => window.__printed), 1);
  assert.equal(await page.locator('#printArea table').first().locator('tbody tr').count(), 305);
  const tots = await texts(page, '#printArea .rp-tot');
  assert.deepEqual(tots, [`إجمالي المصاريف305.00 ${sym}`, `إجمالي المرتجعات0.00 ${sym}`,
    `الإجمالي المخصوم من الربح305.00 ${sym}`]);
  // With no returns the returns table holds one placeholder row across its columns.
  const empty = page.locator('#printArea table').nth(1).locator('tbody td');
  assert.equal(await empty.count(), 1);
  assert.equal(await empty.getAttribute('colspan'), '4');
  await context.close();
});

test('adding an expense: refused inputs keep the form open, a good one is saved dated now', async () => {
  const { page, context } = await openExpenses({ storage: record() });
  await page.click('#exAdd');
  // The name field takes the focus a moment after opening; typing before that would land there.
  await page.waitForFunction(() => document.activeElement && document.activeElement.id === 'exName');
  const cases = [
    ['', '10', 'اكتب اسم المصروف'],
    ['   ', '10', 'اكتب اسم المصروف'],
    ['كهربا', '', 'اكتب مبلغ صح'],
    ['كهربا', '0', 'اكتب مبلغ صح'],
    ['كهربا', '-5', 'اكتب مبلغ صح'],
    ['كهربا', '0.001', 'اكتب مبلغ صح'],
  ];
  for (const [name, amount, msg] of cases) {
    await page.fill('#exName', name);
    await page.fill('#exAmount', amount);
    await page.click('#exSave');
    assert.equal(await toastText(page), msg, `${name}/${amount}`);
    assert.equal(await page.isVisible('#exSave'), true);
  }
  assert.deepEqual((await stored(page)).expenses, []);
  await page.fill('#exName', '  كهربا الشهر  ');
  await page.fill('#exAmount', '123.456');
  await page.press('#exAmount', 'Enter');
  assert.equal(await toastText(page), 'اتسجل المصروف');
  const [e] = (await stored(page)).expenses;
  assert.deepEqual({ ...e, id: typeof e.id }, { id: 'string', ts: NOW, name: 'كهربا الشهر', amount: 123.46 });
  assert.equal(await page.locator('#exList .row').count(), 1);
  await context.close();
});

test('when the record cannot be stored, no "saved" message hides the store\'s warning', async () => {
  const rec = record({ products: [product('p1', 'شيبسي', 10, 3)] });
  const { page, context } = await openExpenses({ storage: rec });
  await killStore(page);
  await page.click('#exAdd');
  await page.waitForFunction(() => document.activeElement && document.activeElement.id === 'exName');
  await page.fill('#exName', 'كهربا');
  await page.fill('#exAmount', '50');
  await page.click('#exSave');
  assert.equal(await toastText(page), '');
  const warning = await noticeText(page);
  assert.ok(warning, 'the store\'s warning is in sight');
  // With the host gone the record cannot be read back either: the expense stays on screen
  // for this session, and the form keeps what was typed.
  assert.equal(await page.locator('#exList .row').count(), 1);
  assert.equal(await page.inputValue('#exName'), 'كهربا');
  await page.evaluate(() => veq.closeModal());
  await page.click('#exTabs [data-extab="returns"]');
  await page.click('#exAdd');
  await page.click('#retList [data-ret="p1"]');
  await page.click('#retSave');
  assert.equal(await toastText(page), '');
  assert.equal(await noticeText(page), warning);
  await context.close();
});

test('deleting an expense asks first, then removes it everywhere', async () => {
  const rec = record({
    expenses: [{ id: 'r1', ts: at(2025, 3, 1), name: 'إيجار', amount: 900, kind: 'rent' },
      { id: 'x1', ts: at(2025, 3, 2), name: 'مية', amount: 5 }],
  });
  const { page, context } = await openExpenses({ storage: rec });
  await page.click('[data-exdel="r1"]');
  assert.equal(await page.textContent('#modalTitle'), 'حذف مصروف');
  assert.match(await page.textContent('#modalBody'), /هتشيل "إيجار" من المصاريف\./);
  await page.click('#cNo');
  assert.equal((await stored(page)).expenses.length, 2);
  await page.click('[data-exdel="r1"]');
  await page.click('#cYes');
  assert.equal(await toastText(page), 'اتحذف');
  assert.deepEqual((await stored(page)).expenses.map((e) => e.id), ['x1']);
  await context.close();
});

test('recording a return: the value follows the quantity, 0 is a valid value, counted stock goes up', async () => {
  const rec = record({
    products: [product('p1', 'شيبسي', 10, 3), product('p2', 'سكر كيلو', 38, null, null),
      product('p3', 'مياه 1.5 لتر', 7, 20)],
  });
  const { page, context, errors } = await openExpenses({ storage: rec });
  await page.click('#exTabs [data-extab="returns"]');
  assert.equal((await page.textContent('#exAdd')).trim(), 'تسجيل مرتجع');
  await page.click('#exAdd');
  await page.waitForFunction(() => document.activeElement && document.activeElement.id === 'retQ');
  assert.equal(await page.locator('#retList .row').count(), 3);
  await page.fill('#retQ', 'سكر');
  assert.deepEqual(await texts(page, '#retList .rname'), ['سكر كيلو']);
  assert.match(await page.textContent('#retList .rsub'), /مخزون —/);
  await page.fill('#retQ', 'زيت');
  assert.equal(await page.textContent('#retList'), 'مفيش منتجات مطابقة.');
  await page.fill('#retQ', 'شيبس');
  await page.click('#retList [data-ret="p1"]');
  assert.equal(await page.inputValue('#retQty'), '1');
  assert.equal(await page.inputValue('#retAmt'), '10');
  await page.fill('#retQty', '2');
  assert.equal(await page.inputValue('#retAmt'), '20');
  await page.fill('#retAmt', '0');
  for (const [qty, msg] of [['0', 'اكتب كمية صح'], ['', 'اكتب كمية صح'], ['-1', 'اكتب كمية صح']]) {
    await page.fill('#retQty', qty);
    await page.click('#retSave');
    assert.equal(await toastText(page), msg, qty);
  }
  // A quantity that does not read as a number leaves the typed value alone.
  assert.equal(await page.inputValue('#retAmt'), '0');
  await page.fill('#retQty', '2');
  assert.equal(await page.inputValue('#retAmt'), '20', 'a new quantity writes the value again');
  await page.fill('#retAmt', '-1');
  await page.click('#retSave');
  assert.equal(await toastText(page), 'اكتب مبلغ صح');
  await page.fill('#retAmt', '0');
  await page.click('#retSave');
  assert.equal(await toastText(page), 'المرتجع اتسجل ورجع للمخزن');
  let r = await stored(page);
  assert.deepEqual({ ...r.returns[0], id: 0 },
    { id: 0, ts: NOW, pid: 'p1', name: 'شيبسي', qty: 2, price: 10, amount: 0, cost: 5, restocked: true });
  assert.equal(r.products[0].stock, 5);

  // A product whose stock is not counted stays uncounted: the return is marked so, and
  // the form and the list say nothing of stock.
  await page.click('#exAdd');
  await page.click('#retList [data-ret="p2"]');
  assert.match(await page.textContent('#modalBody'), /مخزون المنتج ده مش متسجل/);
  await page.click('#retSave');
  assert.equal(await toastText(page), 'المرتجع اتسجل');
  r = await stored(page);
  assert.equal(r.products[1].stock, null);
  assert.equal(r.returns[1].amount, 38);
  assert.equal(r.returns[1].cost, 0);
  assert.equal(r.returns[1].restocked, false);
  assert.deepEqual((await texts(page, '#exList .rsub')).map((t) => t.includes('رجع للمخزن')), [true, false]);
  const sym = await page.evaluate(() => veq.cur());
  assert.equal(await page.textContent('#exSummary'), `مرتجعات النهاردة 38.00 ${sym} · 2 مرتجع`);
  assert.deepEqual(errors, []);
  await context.close();
});

test('deleting a return takes its quantity out of stock, never below 0, and leaves a gone product alone', async () => {
  const rec = record({
    products: [product('p1', 'شيبسي', 10, 3), product('p2', 'مياه', 7, 10), product('p3', 'عيش', 1, null)],
    returns: [
      { id: 'r1', ts: at(2025, 3, 1), pid: 'p1', name: 'شيبسي', qty: 5, price: 10, amount: 50, cost: 8 },
      { id: 'r2', ts: at(2025, 3, 2), pid: 'gone', name: 'منتج اتمسح', qty: 4, price: 3, amount: 12, cost: 1 },
      { id: 'r3', ts: at(2025, 3, 3), pid: 'p2', name: 'مياه', qty: 2.5, price: 7, amount: 17.5, cost: 5 },
      { id: 'r4', ts: at(2025, 3, 4), pid: 'p3', name: 'عيش', qty: 2, price: 1, amount: 2, cost: 0 },
      // Its goods never went into counted stock (the product was not counted then).
      { id: 'r5', ts: at(2025, 3, 5), pid: 'p2', name: 'مياه', qty: 3, price: 7, amount: 21, cost: 5, restocked: false },
    ],
  });
  const { page, context } = await openExpenses({ storage: rec });
  await page.click('#exTabs [data-extab="returns"]');
  const cases = [['r1', [0, 10, null]], ['r2', [0, 10, null]], ['r3', [0, 7.5, null]], ['r4', [0, 7.5, null]],
    ['r5', [0, 7.5, null]]];
  for (const [id, stocks] of cases) {
    await page.click(`[data-retdel="${id}"]`);
    assert.equal(await page.textContent('#modalTitle'), 'حذف مرتجع');
    await page.click('#cYes');
    const r = await stored(page);
    assert.equal(r.returns.some((x) => x.id === id), false, id);
    assert.deepEqual(r.products.map((p) => p.stock), stocks, id);
  }
  await context.close();
});

test('the printed report lists both kinds newest first with their totals', async () => {
  const rec = record({
    shop: { name: 'محل <الأمل>', phone: '', address: '', currency: 'EGP', tax: 0, prefix: 'VEQ' },
    expenses: [{ id: 'a', ts: at(2025, 3, 1), name: 'كهربا', amount: 100 },
      { id: 'b', ts: at(2025, 3, 5), name: 'إيجار', amount: 900, kind: 'rent' }],
    returns: [{ id: 'r', ts: at(2025, 3, 4), pid: 'p', name: 'شيبسي', qty: 1.5, price: 10, amount: 15, cost: 8 }],
  });
  const { page, context } = await openExpenses({ storage: rec, lang: 'en' });
  await page.click('#exPdf');
  const sym = await page.evaluate(() => veq.cur());
  assert.equal(await page.textContent('#printArea .rp-title'), 'Expenses and returns');
  assert.match(await page.textContent('#printArea .rp-meta'), /Full record/);
  assert.deepEqual(await texts(page, '#printArea table:first-of-type tbody tr'), ['إيجار5/3/2025900.00', 'كهربا1/3/2025100.00']);
  assert.deepEqual(await texts(page, '#printArea table:last-of-type tbody tr'), ['شيبسي4/3/20251.515.00']);
  // The 1.5 chips went back into stock at their cost of 8: 12.00 of the return is no loss.
  assert.match(await page.textContent('#printArea'), new RegExp(`Cost of goods back in stock− 12\\.00 ${sym}`));
  assert.equal((await texts(page, '#printArea .rp-grand'))[0], `Total deducted from profit1,003.00 ${sym}`);
  assert.equal(await page.textContent('#printArea .rp-foot'), 'VEQ · محل <الأمل>');
  await printPdf(page, 'costs-expenses-report-en');
  await context.close();
});

test('the view looks right in both directions and on a phone', async () => {
  const rec = record({
    products: [product('p1', 'شيبسي', 10, 3)],
    expenses: [{ id: 'a', ts: at(2025, 3, 12, 9), name: 'أكياس وتغليف', amount: 25 },
      { id: 'b', ts: at(2025, 3, 11, 9), name: 'إيجار', amount: 2000, kind: 'rent' },
      { id: 'c', ts: at(2025, 3, 9, 9), name: 'مواصلات وتوصيل', amount: 15 }],
    returns: [{ id: 'r', ts: at(2025, 3, 12, 10), pid: 'p1', name: 'شيبسي', qty: 2, price: 10, amount: 20, cost: 8 }],
  });
  const all = [];
  for (const [lang, viewport] of [['ar', { width: 390, height: 844 }], ['en', { width: 1280, height: 800 }]]) {
    const { page, context, errors } = await openPage({ now: NOW, frozen: true, storage: rec, lang, viewport });
    await page.evaluate(() => veq.go('expenses'));
    await shot(page, `costs-expenses-${lang}-${viewport.width}`);
    await page.click('#exTabs [data-extab="returns"]');
    await shot(page, `costs-returns-${lang}-${viewport.width}`);
    await page.click('#exAdd');
    await page.click('#retList [data-ret="p1"]');
    await shot(page, `costs-return-form-${lang}-${viewport.width}`);
    all.push(...errors);
    await context.close();
  }
  assert.deepEqual(all, []);
});
