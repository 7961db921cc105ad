// Returns against the sale they come from: what can still come back, each line's refund
// with its share of the discount, the debt lowered before money is handed back, and every
// figure that follows (stock, the customer's balance, profit, the day's refunds), undone
// again by deleting the return.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { openPage, stored, toastText, shot, emptyShop } from './support/page.mjs';

const at = (iso) => Date.parse(iso);
const NOW = at('2025-03-12T14:00+02:00');
const YESTERDAY = at('2025-03-11T18:00+02:00');

const product = (id, name, price, cost, stock, barcode = '') =>
  ({ id, name, price, cost, unit: 'قطعة', cat: 'بقالة', barcode, stock });
// lines: [pid, name, price, cost, qty]
function sale(id, no, lines, extra = {}) {
  const items = lines.map(([pid, name, price, cost, qty]) => ({ pid, name, price, cost, qty, unit: 'قطعة' }));
  const sub = Math.round(items.reduce((t, i) => t + i.price * i.qty * 100, 0)) / 100;
  const disc = extra.disc || 0;
  const total = Math.round((sub - disc) * 100) / 100;
  return { id, no, ts: YESTERDAY, items, sub, disc, tax: 0, total, pay: 'cash', customerId: null,
    paid: total, cash: total, change: 0, voided: false, ...extra };
}
const TEA = ['p1', 'شاي', 10, 6, 5];
const shop = () => emptyShop({
  products: [product('p1', 'شاي', 10, 6, 20, '6221234567890'), product('p2', 'سكر', 5, 3, 10), product('p3', 'عيش', 1, 0.5, null)],
  customers: [{ id: 'c1', name: 'أم أحمد', phone: '', ts: YESTERDAY }],
  sales: [
    sale('cash', 1, [TEA]),
    sale('disc', 2, [['p1', 'شاي', 10, 6, 3], ['p2', 'سكر', 5, 3, 2]], { disc: 10 }),
    sale('thirds', 3, [['p1', 'شاي', 10, 6, 3]], { disc: 10 }),
    sale('part', 4, [TEA], { customerId: 'c1', customerName: 'أم أحمد', paid: 30, due: 20 }),
    sale('card', 5, [['p2', 'سكر', 5, 3, 2], ['p3', 'عيش', 1, 0.5, 4]], { pay: 'card' }),
  ],
  counter: 6,
});

async function open(opts = {}) {
  const ctx = await openPage({ now: NOW, frozen: true, storage: shop(), ...opts });
  await ctx.page.evaluate(() => { window.print = () => { window.__printed = (window.__printed || 0) + 1; }; });
  return ctx;
}

// Opens the sale's invoice, presses Return, types the quantities (line index → text) and saves.
async function returnFrom(page, saleId, picks) {
  await page.evaluate((id) => veq.showInvoice(veq.DB.sales.find((s) => s.id === id), false), saleId);
  await page.click('#btnReturn');
  for (const [line, text] of Object.entries(picks)) await page.fill(`#rsQty${line}`, text);
  const total = await page.textContent('#rsTotal');
  await page.click('#rsSave');
  return total;
}

// What the figures say after each step: the customer's balance and the receivables, the
// stock of tea and sugar, net profit and the day's money handed back.
const figures = (page) => page.evaluate(() => {
  const day = veq.figDays().get('2025-03-12') || { refund: 0, refundCash: 0 };
  return {
    balance: veq.custBalance('c1'), receivables: veq.totalReceivables(),
    stock: veq.DB.products.map((p) => p.stock), net: veq.netProfitTotal(),
    refund: Math.round(day.refund * 100) / 100, refundCash: Math.round(day.refundCash * 100) / 100,
  };
});

// Each case: the sale, then each return with the money it should come to, and the figures
// after it. Net profit before any return: 20 + 6 + 2 + 20 + 6 = 54 (the discounts lower
// it); a return costs its value less the cost of what went back into counted stock. The
// customer owes 20 on sale VEQ-4.
const BEFORE = { balance: 20, receivables: 20, stock: [20, 10, null], net: 54, refund: 0, refundCash: 0 };
const CASES = [
  { name: 'a full return of a cash sale', sale: 'cash', steps: [
    { picks: { 0: '5' }, money: { amount: 50, credit: 0, refund: 50, refundPay: 'cash' },
      after: { stock: [25, 10, null], net: 54 - 20, refund: 50, refundCash: 50 } }] },
  { name: 'twice from one sale until nothing is left', sale: 'cash', steps: [
    { picks: { 0: '3' }, money: { amount: 30, credit: 0, refund: 30, refundPay: 'cash' },
      after: { stock: [23, 10, null], net: 54 - 12, refund: 30, refundCash: 30 } },
    { picks: { 0: '٢' }, money: { amount: 20, credit: 0, refund: 20, refundPay: 'cash' },
      after: { stock: [25, 10, null], net: 54 - 20, refund: 50, refundCash: 50 } }] },
  // 40 of goods sold for 30: tea's line paid 22.50 of it, sugar's 7.50.
  { name: 'a partial return from a discounted sale', sale: 'disc', steps: [
    { picks: { 0: '1', 1: '2' }, money: { amount: 15, credit: 0, refund: 15, refundPay: 'cash' },
      after: { stock: [21, 12, null], net: 54 - (15 - 6 - 6), refund: 15, refundCash: 15 } }] },
  // 20.00 over three teas: 6.67, 6.66, 6.67, never a cent more or less than was paid.
  { name: 'a discounted line returned one by one, to the cent', sale: 'thirds', steps: [
    { picks: { 0: '1' }, money: { amount: 6.67, credit: 0, refund: 6.67, refundPay: 'cash' },
      after: { stock: [21, 10, null], net: 53.33, refund: 6.67, refundCash: 6.67 } },
    { picks: { 0: '1' }, money: { amount: 6.66, credit: 0, refund: 6.66, refundPay: 'cash' },
      after: { stock: [22, 10, null], net: 52.67, refund: 13.33, refundCash: 13.33 } },
    { picks: { 0: '1' }, money: { amount: 6.67, credit: 0, refund: 6.67, refundPay: 'cash' },
      after: { stock: [23, 10, null], refund: 20, refundCash: 20, net: 54 - (20 - 18) } }] },
  { name: 'a part-paid sale lowers the debt first, then pays out', sale: 'part', steps: [
    { picks: { 0: '2' }, money: { amount: 20, credit: 20, refund: 0, refundPay: 'cash' },
      after: { balance: 0, receivables: 0, stock: [22, 10, null], net: 54 - 8 } },
    { picks: { 0: '2' }, money: { amount: 20, credit: 0, refund: 20, refundPay: 'cash' },
      after: { balance: 0, receivables: 0, stock: [24, 10, null], net: 54 - 16, refund: 20, refundCash: 20 } }] },
  // Bread's stock is not counted: it does not start counting, and its whole value is lost.
  { name: 'a card sale is paid back to the card', sale: 'card', steps: [
    { picks: { 0: '1', 1: '4' }, money: { amount: 9, credit: 0, refund: 9, refundPay: 'card' },
      after: { stock: [20, 11, null], net: 54 - (5 - 3) - 4, refund: 9, refundCash: 0 } }] },
];

test('a table of returns against their sales: money, debt, stock and profit, then deleting each', async () => {
  for (const c of CASES) {
    const { page, context, errors } = await open();
    assert.deepEqual(await figures(page), BEFORE, c.name);
    let expect = BEFORE;
    for (const step of c.steps) {
      await returnFrom(page, c.sale, step.picks);
      await page.waitForSelector('#rtReceipt');
      const r = (await stored(page)).returns.at(-1);
      assert.deepEqual({ amount: r.amount, credit: r.credit, refund: r.refund, refundPay: r.refundPay }, step.money, c.name);
      assert.equal(r.saleId, c.sale);
      expect = { ...expect, ...step.after };
      assert.deepEqual(await figures(page), expect, c.name);
    }
    // Nothing is left of the sales returned whole: the invoice offers no Return.
    if (c.sale === 'cash' || c.sale === 'thirds') {
      await page.evaluate((id) => veq.showInvoice(veq.DB.sales.find((s) => s.id === id), false), c.sale);
      assert.equal(await page.locator('#btnReturn').count(), 0, c.name);
    }
    // Deleting the returns, newest first, brings every figure back.
    await page.evaluate(() => veq.closeModal());
    await page.click('#sideNav [data-goto="expenses"]');
    await page.click('#exTabs [data-extab="returns"]');
    const ids = (await stored(page)).returns.map((x) => x.id).reverse();
    for (const id of ids) {
      await page.click(`[data-retdel="${id}"]`);
      await page.click('#cYes');
    }
    assert.deepEqual((await stored(page)).returns, [], c.name);
    assert.deepEqual(await figures(page), BEFORE, c.name + ' after deleting');
    assert.deepEqual(errors, [], c.name);
    await context.close();
  }
});

test('nothing above what is left: the form refuses it and saves nothing', async () => {
  const { page, context } = await open();
  await returnFrom(page, 'cash', { 0: '4' });
  await page.waitForSelector('#rtReceipt');
  const total = await returnFrom(page, 'cash', { 0: '2' });
  assert.match(total, /أكبر من اللي فاضل/);
  assert.match(await toastText(page), /أكبر من اللي فاضل/);
  assert.equal((await stored(page)).returns.length, 1);
  // An unreadable quantity is marked, not read as nothing.
  await page.fill('#rsQty0', '1..');
  await page.click('#rsSave');
  assert.equal(await page.getAttribute('#rsQty0', 'aria-invalid'), 'true');
  await page.fill('#rsQty0', '1');
  assert.match(await page.textContent('#rsTotal'), /قيمة المرتجع 10\.00/);
  await context.close();
});

test('the invoice shows what came back of each line and the debt left, and a voided invoice with returns is refused', async () => {
  const { page, context, errors } = await open();
  await returnFrom(page, 'part', { 0: '2' });
  await page.waitForSelector('#rtReceipt');
  const receipt = await page.textContent('#rtReceipt');
  assert.match(receipt, /من فاتورة\s*\S*VEQ-4/);
  assert.match(receipt, /اتخصم من الدين 20\.00/);
  const text = await page.evaluate(() => veq.returnReceiptText(veq.DB.returns.at(-1)));
  assert.match(text, /من فاتورة \u2068VEQ-4\u2069/);
  await page.click('#rtPrint');
  assert.match(await page.textContent('#printArea'), /VEQ-4/);
  await page.evaluate(() => veq.showInvoice(veq.DB.sales.find((s) => s.id === 'part'), false));
  assert.equal(await page.textContent('.rcpt .rcpt-back'), 'رجع 2 من 5');
  const tots = await page.$$eval('.rcpt .rcpt-tot', (els) => els.map((e) => e.textContent.replace(/\s+/g, ' ').trim()));
  assert.ok(tots.some((t) => /^مرتجعات\s*- 20\.00/.test(t)), tots.join(' | '));
  assert.ok(!tots.some((t) => /الباقي عليه/.test(t)), tots.join(' | '));
  await shot(page, 'returns-invoice-ar');
  await page.evaluate(() => { veq.LANG = 'en'; veq.showInvoice(veq.DB.sales.find((s) => s.id === 'part'), false); });
  assert.equal(await page.textContent('.rcpt .rcpt-back'), 'returned 2 of 5');
  await shot(page, 'returns-invoice-en');
  await page.click('#btnVoid');
  await page.click('#cYes');
  assert.match(await toastText(page), /delete them first/);
  assert.equal((await stored(page)).sales.find((s) => s.id === 'part').voided, false);
  assert.deepEqual(errors, []);
  await context.close();
});

test('the sale is found by its number as printed, by digits, by Arabic-Indic digits and by a scanned product', async () => {
  const { page, context } = await open();
  await page.click('#sideNav [data-goto="expenses"]');
  await page.click('#exTabs [data-extab="returns"]');
  await page.click('#exAdd');
  const found = async (q) => {
    await page.fill('#retQ', q);
    return page.$$eval('#retList .row', (els) => els.map((e) => e.dataset.retsale || 'p:' + e.dataset.ret));
  };
  assert.deepEqual(await found('VEQ-2'), ['disc']);
  assert.deepEqual(await found('veq 4'), ['part']);
  assert.deepEqual(await found('٣'), ['thirds']);
  // The scanned tea: the sales of the last 30 days holding it, newest first, then the product.
  await page.evaluate(() => {
    const s = veq.DB.sales;
    const moved = [[s.find((x) => x.id === 'part'), Date.now() - 3600000],
      [s.find((x) => x.id === 'cash'), Date.now() - 40 * 86400000]];
    for (const [sale, ts] of moved) { sale.ts = ts; veq.entryChanged(sale); }
    veq.save();
  });
  assert.deepEqual(await found('٦٢٢١٢٣٤٥٦٧٨٩٠'), ['part', 'disc', 'thirds', 'p:p1']);
  await page.click('#retList [data-retsale="disc"]');
  assert.match(await page.textContent('#modalTitle'), /VEQ-2/);
  assert.equal(await page.locator('[data-rsline]').count(), 2);
  await context.close();
});

test('a backup holding linked returns restores with its balances, stock and returned lines', async () => {
  const { page, context } = await open();
  await returnFrom(page, 'part', { 0: '3' });
  await page.waitForSelector('#rtReceipt');
  const before = await figures(page);
  const text = JSON.stringify(await stored(page));
  await page.evaluate(() => { veq.DB.returns.length = 0; veq.save(); veq.renderAll(); });
  assert.equal((await figures(page)).balance, 20);
  await page.evaluate((t) => veq.importBackupText(t), text);
  await page.click('#cYes');
  assert.match(await toastText(page), /اترجعت/);
  assert.deepEqual(await figures(page), before);
  assert.equal(before.balance, 0);
  await page.evaluate(() => veq.showInvoice(veq.DB.sales.find((s) => s.id === 'part'), false));
  assert.equal(await page.textContent('.rcpt .rcpt-back'), 'رجع 3 من 5');
  await context.close();
});
