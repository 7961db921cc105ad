// Stock: the inventory and the product form, the purchase invoice, shortages and the
// price list with their printed reports.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { openPage, stored, toastText, emptyShop, shot } from './support/page.mjs';

const NOW = '2025-03-10T10:00:00+02:00';
const T0 = Date.parse(NOW);
const MIN = 60000;

// A set-up shop with nothing in it but what each test adds.
const shopRec = emptyShop;
const prod = (id, name, o = {}) => ({ id, name, price: 10, cost: 8, unit: 'قطعة', cat: 'بقالة', barcode: '', stock: 20, ...o });
const party = (id, name) => ({ id, ts: T0, name, phone: '', note: '' });
const sale = (no, mins, lines, o = {}) => {
  const items = lines.map(([pid, qty, price, cost]) => ({ pid, name: pid, price, cost, qty, unit: 'قطعة' }));
  const sub = items.reduce((t, it) => t + it.price * it.qty, 0);
  return { id: 's' + no, no, ts: T0 - mins * MIN, items, sub, disc: 0, tax: 0, total: sub, pay: 'cash',
    customerId: null, paid: sub, due: 0, cash: sub, change: 0, voided: false, ...o };
};

async function open(rec, opts = {}) {
  const r = await openPage({ storage: rec, now: NOW, frozen: true, ...opts });
  // The print dialog would block a headless page: count the calls instead.
  await r.page.evaluate(() => { window.__prints = 0; window.print = () => { window.__prints++; }; });
  return r;
}
const ids = (page, sel) => page.$$eval(sel, (els) => els.map((e) => e.dataset.prod || e.dataset.sup || e.dataset.cust));
const printed = (page) => page.$$eval('#printArea tbody tr', (trs) => trs.map((tr) => [...tr.cells].map((c) => c.textContent)));

// ---------------------------------------------------------------- inventory

test('inventory search: norm spellings, barcode parts, blanks; the summary stays whole', async () => {
  const rec = shopRec({
    settings: { low: 5, seen: true, demo: false, lang: 'ar', setup: true },
    products: [
      prod('tea', 'شاي العروسة 250 جم', { barcode: '6221001', cost: 21, stock: 4 }),
      prod('mac', 'إسكندراني مكرونة', { barcode: '6222002', cost: 10, stock: 10 }),
      prod('chs', 'جبنة رومي', { cost: null, stock: 3 }),
      prod('swt', 'حلوى المولد', { stock: null }),
      prod('pep', 'Pepsi Cola', { cost: 5, stock: 2 }),
    ],
  });
  const { page, context, errors } = await open(rec);
  await page.evaluate(() => veq.go('inventory'));
  const cases = [
    ['', ['tea', 'mac', 'chs', 'swt', 'pep']],
    ['   ', ['tea', 'mac', 'chs', 'swt', 'pep']],
    ['اسكندراني', ['mac']],
    ['جبنه', ['chs']],
    ['حلوي', ['swt']],
    ['شَاي   العروسـة', ['tea']],
    ['PEPSI', ['pep']],
    ['1001', ['tea']],
    [' 6222 ', ['mac']],
    ['مش موجود', []],
  ];
  // tea 21×4 + mac 10×10 + chs (no cost) + swt (untracked) + pep 5×2; low: tea, chs, pep.
  const summary = '5 منتج · قيمة المخزون 194.00 · 3 قرب يخلص';
  for (const [q, want] of cases) {
    await page.fill('#qProd', q);
    assert.deepEqual(await ids(page, '#prodList [data-prod]'), want, JSON.stringify(q));
    assert.equal(await page.textContent('#prodSummary'), summary, JSON.stringify(q));
  }
  assert.equal((await page.textContent('#prodList .empty')).trim(), 'مفيش منتجات مطابقة.');
  // The filter survives a trip to another view.
  await page.fill('#qProd', 'جبنه');
  await page.evaluate(() => veq.go('home'));
  await page.evaluate(() => veq.go('inventory'));
  assert.equal(await page.inputValue('#qProd'), 'جبنه');
  assert.deepEqual(await ids(page, '#prodList [data-prod]'), ['chs']);
  assert.deepEqual(errors, []);
  await context.close();
});

test('inventory rows: sold order, profit share, low tag by the shop level (0 counts as 5)', async () => {
  const rec = shopRec({
    settings: { low: 0, seen: true, demo: false, lang: 'ar', setup: true },
    products: [
      prod('a', 'أرز', { stock: 5, cost: 8, unit: 'كيلو' }),
      prod('b', 'بسكويت', { stock: 6, cost: null }),
      prod('c', 'كاكاو', { stock: null }),
      prod('d', 'دقيق', { stock: 0, unit: '' }),
    ],
    sales: [
      sale(1, 10, [['b', 3, 10, 8], ['a', 1, 10, 8]]),
      sale(2, 20, [['c', 1, 12, 8]]),
      // A voided sale counts nowhere.
      sale(3, 30, [['d', 9, 10, 0]], { voided: true }),
    ],
  });
  const { page, context } = await open(rec);
  await page.evaluate(() => veq.go('inventory'));
  assert.deepEqual(await ids(page, '#prodList [data-prod]'), ['b', 'a', 'c', 'd']);
  const row = (id) => page.$eval(`#prodList [data-prod="${id}"]`, (r) => ({
    subs: [...r.querySelectorAll('.rsub')].map((s) => s.textContent),
    low: !!r.querySelector('.tag.low'),
    price: r.querySelector('.ramt').textContent,
  }));
  // Total profit 6 + 2 + 4 = 12.
  assert.deepEqual(await row('b'), { subs: ['قطعة · مخزون 6', 'اتباع 3 · ربح 6.00 (50%)'], low: false, price: '10.00' });
  assert.deepEqual(await row('a'), { subs: ['كيلو · مخزون 5 · تكلفة 8.00', 'اتباع 1 · ربح 2.00 (16.7%)'], low: true, price: '10.00' });
  assert.deepEqual(await row('c'), { subs: ['قطعة · تكلفة 8.00', 'اتباع 1 · ربح 4.00 (33.3%)'], low: false, price: '10.00' });
  assert.deepEqual(await row('d'), { subs: ['قطعة · مخزون 0 · تكلفة 8.00', 'اتباع 0 · ربح 0.00 (0%)'], low: true, price: '10.00' });
  assert.equal(await page.textContent('#prodSummary'), '4 منتج · قيمة المخزون 40.00 · 2 قرب يخلص');
  await context.close();
});

test('product form: every field saved, stock and cost cleared to null, 0 kept, refusals', async () => {
  const rec = shopRec({ products: [prod('p', 'زيت', { cat: 'قديم', barcode: '111', stock: 7 })] });
  const { page, context } = await open(rec, { lang: 'en' });
  await page.evaluate(() => veq.go('inventory'));
  // The name field takes the focus a moment after the form opens: wait for it, as a
  // user's first keystroke does.
  const openForm = async () => {
    await page.click('#prodList [data-pedit="p"]');
    await page.waitForFunction(() => document.activeElement && document.activeElement.id === 'pfName');
  };
  const edit = async (fields) => {
    await openForm();
    for (const [sel, v] of Object.entries(fields)) {
      if (sel === '#pfUnit' || sel === '#pfCat') await page.selectOption(sel, v);
      else await page.fill(sel, v);
    }
    await page.click('#pfSave');
  };
  // An old category is offered as a seventh choice and survives an edit.
  await openForm();
  assert.deepEqual(await page.$$eval('#pfCat option', (o) => o.map((x) => x.value)),
    ['بقالة', 'مشروبات', 'سناكس', 'منظفات', 'مخبوزات', 'أخرى', 'قديم']);
  assert.equal(await page.inputValue('#pfCat'), 'قديم');
  await page.keyboard.press('Escape');

  const cases = [
    [{ '#pfName': '  زيت عافية  ', '#pfPrice': '55.555', '#pfCost': '', '#pfStock': '', '#pfBarcode': ' 622 ', '#pfUnit': 'لتر' },
      { name: 'زيت عافية', price: 55.56, cost: null, stock: null, barcode: '622', unit: 'لتر', cat: 'قديم' }, 'Updated'],
    [{ '#pfPrice': '0', '#pfCost': '-2.5', '#pfStock': '0', '#pfCat': 'منظفات' },
      { name: 'زيت عافية', price: 0, cost: -2.5, stock: 0, barcode: '622', unit: 'لتر', cat: 'منظفات' }, 'Updated'],
    [{ '#pfName': '   ' }, null, 'Enter the product name'],
    [{ '#pfName': 'زيت', '#pfPrice': '' }, null, 'Enter a valid price'],
    [{ '#pfName': 'زيت', '#pfPrice': '-1' }, null, 'Enter a valid price'],
  ];
  let last = null;
  for (const [fields, want, msg] of cases) {
    await edit(fields);
    assert.equal(await toastText(page), msg);
    const p = (await stored(page)).products[0];
    const got = { name: p.name, price: p.price, cost: p.cost, stock: p.stock, barcode: p.barcode, unit: p.unit, cat: p.cat };
    if (want) { assert.deepEqual(got, want); last = got; } else {
      assert.deepEqual(got, last, 'a refused save changes nothing');
      assert.ok(await page.isVisible('#pfSave'), 'the form stays open');
      await page.keyboard.press('Escape');
    }
  }
  // Untracked stock: no figure; null cost: no cost part and no stock value.
  await edit({ '#pfName': 'زيت', '#pfPrice': '5', '#pfCost': '', '#pfStock': '' });
  const subs = await page.$$eval('#prodList .rsub', (s) => s.map((x) => x.textContent));
  assert.deepEqual(subs, ['L · 622', 'sold 0 · profit 0.00 (0%)']);
  assert.match(await page.textContent('#prodSummary'), /^1 product · stock value 0\.00$/);
  await context.close();
});

test('deleting a product asks first and leaves past invoices as they were', async () => {
  const rec = shopRec({
    products: [prod('a', 'أرز'), prod('b', 'بن')],
    sales: [sale(1, 5, [['a', 2, 10, 8]])],
  });
  const { page, context } = await open(rec);
  await page.evaluate(() => veq.go('inventory'));
  await page.click('#prodList [data-pdel="a"]');
  assert.equal(await page.textContent('#modalBody p'), 'هتشيل "أرز" من المنتجات. الفواتير القديمة مش هتتأثر.');
  await page.click('#cNo');
  assert.equal((await stored(page)).products.length, 2);
  await page.click('#prodList [data-pdel="a"]');
  await page.click('#cYes');
  assert.equal(await toastText(page), 'اتحذف');
  const after = await stored(page);
  assert.deepEqual(after.products.map((p) => p.id), ['b']);
  assert.deepEqual(after.sales, rec.sales);
  assert.deepEqual(await ids(page, '#prodList [data-prod]'), ['b']);
  await context.close();
});

// ---------------------------------------------------------------- purchase invoice

async function fillLine(page, i, line) {
  for (const f of ['name', 'barcode', 'price', 'cost', 'qty']) {
    if (line[f] === undefined) continue;
    const sel = `#purBody [data-pl="${i}"][data-f="${f}"]`;
    await page.fill(sel, line[f]);
    // Leave the name as a user does, so a known product's prices come in before the
    // next field is typed.
    if (f === 'name') await page.press(sel, 'Tab');
  }
}
const sumsText = (page) => page.$$eval('#purSums .pur-sum', (ls) => ls.map((l) => [...l.children].map((c) => c.textContent).join(' ')));

test('purchase invoice: matched names, new products, kept prices, capped payment, supply record', async () => {
  const rec = shopRec({
    supCounter: 7,
    suppliers: [party('s1', 'شركة النيل')],
    products: [
      prod('mac', 'إسكندراني مكرونة', { price: 12, cost: 9, stock: 10 }),
      prod('chs', 'جبنة رومي', { price: 70, cost: null, stock: null }),
    ],
  });
  const { page, context, errors } = await open(rec);
  await page.evaluate(() => veq.go('home'));
  await page.evaluate(() => veq.go('addproduct'));
  assert.equal(await page.evaluate(() => veq.UI.view), 'inventory');
  assert.equal(await page.textContent('#modalTitle'), 'فاتورة شراء — إضافة منتجات');

  // A known name brings its price and cost in when the field is left.
  await fillLine(page, 0, { name: 'اِسكندرانى   مكرونه' });
  await page.click('#purBody [data-pl="0"][data-f="qty"]');
  assert.equal(await page.inputValue('#purBody [data-pl="0"][data-f="price"]'), '12');
  assert.equal(await page.inputValue('#purBody [data-pl="0"][data-f="cost"]'), '9');
  await fillLine(page, 0, { price: '', cost: '0', qty: '5' });
  const lines = [
    { name: 'جبنه رومى', price: '80', cost: '60', qty: '2.5' },
    { name: 'عسل نحل', price: '50', cost: '', qty: '3' },
    { name: 'عسل   نحل', price: '55', cost: '40', qty: '2' },
    { name: 'خميرة', price: '5', cost: '', qty: '1' },
    { name: '', cost: '100', qty: '1' },
    { name: 'صنف بلا كمية', cost: '7', qty: '0' },
  ];
  for (let i = 0; i < lines.length; i++) {
    await page.click('#purAddLine');
    await fillLine(page, i + 1, lines[i]);
  }
  await page.selectOption('#purSup', 's1');
  await page.click('[data-pdisc="pct"]');
  await page.fill('#purDiscVal', '10');
  await page.fill('#purPaid', '1000');
  // The running figures count every line, the nameless one too.
  assert.deepEqual(await sumsText(page), ['الإجمالي 330.00 ج.م', 'الخصم − 33.00 ج.م', 'إجمالي المبلغ 297.00 ج.م', 'هيفضل عليك ديون 0.00 ج.م']);
  await page.click('#purSave');
  assert.equal(await toastText(page), 'الفاتورة اتحفظت');
  assert.equal(await page.evaluate(() => document.getElementById('modal').classList.contains('open')), false);

  const r = await stored(page);
  const honey = r.products[2];
  assert.deepEqual(r.products.map((p) => [p.name, p.price, p.cost, p.stock]), [
    ['إسكندراني مكرونة', 12, 9, 15],
    ['جبنة رومي', 80, 60, 2.5],
    ['عسل نحل', 55, 40, 5],
    ['خميرة', 5, 0, 1],
  ]);
  assert.deepEqual([honey.unit, honey.cat, honey.barcode], ['قطعة', 'أخرى', '']);
  assert.equal(r.supCounter, 8);
  const s = r.supplies[0];
  assert.deepEqual({ ...s, id: undefined }, {
    id: undefined, no: 7, ts: T0, supplierId: 's1',
    items: [
      { pid: 'mac', name: 'إسكندراني مكرونة', cost: 0, qty: 5, price: 0 },
      { pid: 'chs', name: 'جبنة رومي', cost: 60, qty: 2.5, price: 80 },
      { pid: honey.id, name: 'عسل نحل', cost: 0, qty: 3, price: 50 },
      { pid: honey.id, name: 'عسل نحل', cost: 40, qty: 2, price: 55 },
      { pid: r.products[3].id, name: 'خميرة', cost: 0, qty: 1, price: 5 },
    ],
    sub: 230, disc: 23, discMode: 'pct', discVal: '10', total: 207, paid: 207,
  });
  assert.equal(r.payments.length, 1);
  assert.deepEqual({ ...r.payments[0], id: undefined },
    { id: undefined, ts: T0, party: 'supplier', partyId: 's1', amount: 207, note: 'دفعة مع فاتورة شراء' });
  assert.deepEqual(errors, []);
  await context.close();
});

test('purchase invoice: refusals change nothing; no payment without an amount paid', async () => {
  const rec = shopRec({ suppliers: [party('s1', 'شركة النيل')], products: [prod('mac', 'مكرونة', { price: 12, cost: 9, stock: 10 })] });
  const { page, context } = await open(rec, { lang: 'en' });
  const before = await stored(page);
  const cases = [
    [{ name: '', cost: '5', qty: '2' }, 's1', '', 'Add a product and quantity'],
    [{ name: 'مكرونة', cost: '5', qty: '0' }, 's1', '', 'Add a product and quantity'],
    [{ name: 'صنف جديد', cost: '5', qty: '2' }, '', '', 'Choose the supplier'],
    [{ name: 'صنف جديد', price: '-1', cost: '5', qty: '2' }, 's1', '', 'Enter a valid price'],
    [{ name: 'مكرونة', cost: '-5', qty: '2' }, 's1', '', 'Enter a valid price'],
    [{ name: 'صنف جديد', cost: '5', qty: '2' }, 's1', '-50', 'Enter a valid amount'],
  ];
  for (const [line, sup, paid, msg] of cases) {
    await page.evaluate(() => veq.go('addproduct'));
    await fillLine(page, 0, line);
    if (sup) await page.selectOption('#purSup', sup);
    await page.fill('#purPaid', paid);
    await page.click('#purSave');
    assert.equal(await toastText(page), msg, JSON.stringify(line));
    assert.deepEqual(await stored(page), before, 'nothing written, not even products');
    assert.ok(await page.isVisible('#purSave'), 'the invoice stays open');
    await page.keyboard.press('Escape');
  }
  // A negative amount paid never shows a debt above the total.
  await page.evaluate(() => veq.go('addproduct'));
  await fillLine(page, 0, { name: 'صنف جديد', cost: '5', qty: '2' });
  await page.fill('#purPaid', '-50');
  assert.deepEqual(await sumsText(page), ['Subtotal 10.00 EGP', 'Total 10.00 EGP', 'Remaining debt 10.00 EGP']);
  // Discounts are held inside their range.
  for (const [mode, v, total] of [['pct', '150', '0.00'], ['amount', '25', '0.00'], ['amount', '-3', '10.00'], ['pct', '25', '7.50']]) {
    await page.click(`[data-pdisc="${mode}"]`);
    await page.fill('#purDiscVal', v);
    assert.equal((await sumsText(page)).find((l) => l.startsWith('Total')), `Total ${total} EGP`, `${mode} ${v}`);
  }
  // "none" hides the value and drops the discount; the typed value comes back with the mode.
  await page.click('[data-pdisc="none"]');
  assert.ok(await page.isHidden('#purDiscVal'));
  assert.equal((await sumsText(page)).length, 3);
  await page.click('[data-pdisc="pct"]');
  assert.equal(await page.inputValue('#purDiscVal'), '25');
  await page.click('[data-pdisc="none"]');
  await page.fill('#purPaid', '');
  await page.selectOption('#purSup', 's1');
  await page.click('#purSave');
  const r = await stored(page);
  assert.equal(r.payments.length, 0, 'an empty amount paid records no payment');
  assert.deepEqual([r.supplies[0].total, r.supplies[0].paid, r.supplies[0].discMode, r.supplies[0].discVal], [10, 0, 'none', '25']);
  assert.equal(await page.evaluate(() => veq.supBalance('s1')), 10);
  await context.close();
});

test('purchase invoice: a supplier added on the way comes back chosen, with everything typed', async () => {
  const rec = shopRec({ suppliers: [party('s1', 'شركة النيل')] });
  const { page, context } = await open(rec);
  await page.evaluate(() => veq.go('inventory'));
  await page.click('#view-inventory [data-goto="addproduct"]');
  await fillLine(page, 0, { name: 'فول', barcode: '6221234', price: '20', cost: '15', qty: '4' });
  await page.click('#purAddLine');
  await fillLine(page, 1, { name: 'عدس', price: '30', cost: '25', qty: '2' });
  await page.click('[data-pdisc="amount"]');
  await page.fill('#purDiscVal', '10');
  await page.fill('#purPaid', '50');
  await page.click('#purNewSup');
  await page.fill('#sfName', 'مورد جديد');
  await page.click('#sfSave');
  const sid = (await stored(page)).suppliers[1].id;
  assert.equal(await page.inputValue('#purSup'), sid);
  assert.deepEqual(await page.$$eval('#purBody [data-pl]', (els) => els.map((e) => e.value)),
    ['فول', '6221234', '20', '15', '4', 'عدس', '', '30', '25', '2']);
  assert.equal(await page.inputValue('#purDiscVal'), '10');
  assert.equal(await page.inputValue('#purPaid'), '50');
  assert.deepEqual(await sumsText(page), ['الإجمالي 110.00 ج.م', 'الخصم − 10.00 ج.م', 'إجمالي المبلغ 100.00 ج.م', 'هيفضل عليك ديون 50.00 ج.م']);
  // The × removes its line; the last one left is replaced by an empty line.
  await page.click('#purBody [data-plrm="0"]');
  assert.equal(await page.inputValue('#purBody [data-pl="0"][data-f="name"]'), 'عدس');
  await page.click('#purSave');
  const r = await stored(page);
  assert.deepEqual([r.supplies[0].supplierId, r.supplies[0].total, r.payments[0].amount], [sid, 40, 40]);
  assert.equal(await page.evaluate((id) => veq.supBalance(id), sid), 0);
  await context.close();
});

// ---------------------------------------------------------------- shortages

const shortRec = () => shopRec({
  products: [
    prod('eq', 'عند الحد', { stock: 5 }),
    prod('above', 'فوق الحد', { stock: 5.001 }),
    prod('own0', 'حده صفر', { stock: 0, minStock: 0 }),
    prod('half', 'نص', { stock: 0.5, minStock: 0 }),
    prod('far', 'بعيد', { stock: 1, minStock: 10 }),
    prod('zero1', 'خلص', { stock: 0, minStock: 1 }),
    prod('free', 'مش متتبع', { stock: null, minStock: 100 }),
  ],
});

test('shortages: who is short, screen order by distance, print order by stock', async () => {
  const { page, context, errors } = await open(shortRec());
  await page.evaluate(() => veq.go('shortages'));
  assert.deepEqual(await ids(page, '#shList [data-prod]'), ['far', 'zero1', 'eq', 'own0']);
  assert.equal(await page.textContent('#shSummary'), '4 منتج ناقص من 7');
  const sub = (id) => page.textContent(`#shList [data-prod="${id}"] .rsub`);
  assert.equal(await sub('own0'), 'خلص من المخزن · الحد 0');
  assert.equal(await sub('eq'), 'متبقي 5 · الحد 5');
  assert.equal(await page.inputValue('#shList [data-minfor="far"]'), '10');
  assert.equal(await page.inputValue('#shDefault'), '5');
  await page.click('#shPdf');
  assert.equal(await page.evaluate(() => window.__prints), 1);
  assert.equal(await page.textContent('#printArea .rp-title'), 'النواقص');
  assert.deepEqual(await printed(page), [['حده صفر', '0', '0'], ['خلص', '0', '1'], ['بعيد', '1', '10'], ['عند الحد', '5', '5']]);
  assert.equal(await page.textContent('#printArea .rp-foot'), 'VEQ');
  // The restock button opens the product form.
  await page.click('#shList [data-shrestock="far"]');
  assert.equal(await page.inputValue('#pfName'), 'بعيد');
  assert.deepEqual(errors, []);
  await context.close();
});

test('shortages: per-product minimum read as a whole number, cleared back to the default', async () => {
  const { page, context } = await open(shortRec());
  await page.evaluate(() => veq.go('shortages'));
  const cases = [['eq', '-3', 0, false], ['far', '2.7', 2, true], ['own0', '', null, true]];
  for (const [id, text, want, listed] of cases) {
    await page.fill(`#shList [data-minfor="${id}"]`, text);
    await page.press(`#shList [data-minfor="${id}"]`, 'Enter');
    assert.equal((await stored(page)).products.find((p) => p.id === id).minStock, want, `${id} ${text}`);
    assert.equal(await toastText(page), 'اتحفظ');
    await page.waitForFunction(([pid, l]) => !!document.querySelector(`#shList [data-prod="${pid}"]`) === l, [id, listed]);
  }
  // own0 follows the shop level again.
  assert.equal(await page.textContent('#shList [data-prod="own0"] .rsub'), 'خلص من المخزن · الحد 5');

  // Leaving a minimum by clicking into another row keeps that click: the field moved to
  // keeps the focus, and a restock button opens its product.
  await page.fill('#shList [data-minfor="far"]', '3');
  await page.click('#shList [data-minfor="zero1"]');
  await page.waitForFunction(() => document.querySelector('#shList [data-prod="far"] .rsub').textContent.endsWith('3'));
  assert.equal(await page.evaluate(() => document.activeElement.dataset.minfor), 'zero1');
  await page.fill('#shList [data-minfor="zero1"]', '0');
  await page.click('#shList [data-shrestock="far"]');
  assert.equal(await page.inputValue('#pfName'), 'بعيد');
  assert.equal((await stored(page)).products.find((p) => p.id === 'zero1').minStock, 0);
  await context.close();
});

test('shortages: the default level is not overwritten while typed; empty saves 0; empty print', async () => {
  const rec = shortRec();
  const { page, context } = await open(rec);
  await page.evaluate(() => veq.go('shortages'));
  await page.fill('#shDefault', '7');
  await page.evaluate(() => veq.renderAll());
  assert.equal(await page.inputValue('#shDefault'), '7');
  await page.fill('#shDefault', '');
  await page.click('#shSaveDefault');
  assert.equal(await toastText(page), 'اتحفظ');
  const r = await stored(page);
  assert.equal(r.settings.low, 0);
  assert.equal(r.products.find((p) => p.id === 'eq').minStock, undefined, 'own minimums untouched');
  assert.equal(await page.inputValue('#shDefault'), '0');
  // At level 0 "eq" (stock 5) is no longer short here, while the inventory still marks it low.
  assert.deepEqual(await ids(page, '#shList [data-prod]'), ['far', 'zero1', 'own0']);
  await page.evaluate(() => veq.go('inventory'));
  assert.ok(await page.isVisible('#prodList [data-prod="eq"] .tag.low'));

  await page.evaluate(() => { for (const p of veq.DB.products) p.stock = null; veq.save(); veq.go('shortages'); });
  assert.equal(await page.textContent('#shSummary'), 'مفيش نواقص دلوقتي.');
  assert.equal((await page.textContent('#shList .empty')).trim(), 'المخزون كويس.');
  await page.click('#shPdf');
  assert.deepEqual(await printed(page), [['—']]);
  assert.equal(await page.getAttribute('#printArea tbody td', 'colspan'), '3');
  await context.close();
});

test('minStockOf: own minimum, else the shop level (0 included), else 5', async () => {
  const { page, context } = await open(shopRec());
  const cases = [
    [{ minStock: 3 }, { low: 8 }, 3],
    [{ minStock: 0 }, { low: 8 }, 0],
    [{ minStock: null }, { low: 0 }, 0],
    [{}, { low: 8 }, 8],
    [{}, {}, 5],
  ];
  for (const [p, settings, want] of cases) {
    assert.equal(await page.evaluate(([pp, ss]) => { veq.DB.settings = ss; return veq.minStockOf(pp); }, [p, settings]), want, JSON.stringify([p, settings]));
  }
  await context.close();
});

// ---------------------------------------------------------------- price list

test('price list: products by name, null cost as —, PDF of the products', async () => {
  const rec = shopRec({
    products: [
      prod('b', 'بن', { price: 60, cost: null, stock: null }),
      prod('a', 'أرز', { price: 30, cost: 25, stock: 3 }),
      prod('c', 'ألبان', { price: 10, cost: 8, stock: 1.5 }),
    ],
  });
  const { page, context } = await open(rec);
  await page.evaluate(() => veq.go('pricelist'));
  const c = await page.evaluate(() => veq.cur());
  assert.deepEqual(await page.$$eval('#plList .rname', (n) => n.map((x) => x.textContent)), ['أرز', 'ألبان', 'بن']);
  assert.deepEqual(await page.$$eval('#plList .rsub', (n) => n.map((x) => x.textContent)), [
    `بيع 30.00 ${c} · شراء 25.00 ${c} · مخزون 3`,
    `بيع 10.00 ${c} · شراء 8.00 ${c} · مخزون 1.5`,
    `بيع 60.00 ${c} · شراء — ${c}`,
  ]);
  assert.equal(await page.textContent('#plSummary'), '3 منتج · قيمة بيع 105.00 · قيمة شراء 87.00');
  await page.click('#plPdf');
  assert.equal(await page.textContent('#printArea .rp-title'), 'قائمة الأسعار');
  assert.deepEqual(await printed(page), [['أرز', '30.00', '25.00', '3'], ['ألبان', '10.00', '8.00', '1.5'], ['بن', '60.00', '—', '—']]);
  assert.equal(await page.textContent('#printArea .rp-foot'), 'VEQ · محل التجربة');
  await context.close();
});

test('price list: parties with their latest invoices; the PDF follows the tab', async () => {
  const supplies = [];
  for (let i = 1; i <= 7; i++) supplies.push({ id: 'r' + i, no: i, ts: T0 - (7 - i) * 1440 * MIN, supplierId: 's1', items: [], total: i * 100 });
  supplies.push({ id: 'rx', no: 8, ts: T0, supplierId: 'gone', items: [], total: 50 });
  const rec = shopRec({
    suppliers: [party('s2', 'مورد ساكت'), party('s1', 'مورد نشيط')],
    customers: [party('c1', 'عميل أول'), party('c2', 'عميل تاني')],
    supplies,
    payments: [{ id: 'py', ts: T0, party: 'supplier', partyId: 's1', amount: 2800, note: '' }],
    sales: [
      sale(1, 60, [['x', 2, 50, 40]], { customerId: 'c2', paid: 40, due: 60 }),
      sale(2, 30, [['x', 1, 70, 40]], { customerId: 'c2', voided: true }),
      sale(3, 10, [['x', 1, 20, 10]]),
    ],
  });
  const { page, context } = await open(rec);
  await page.evaluate(() => veq.go('pricelist'));
  await page.click('[data-pltab="suppliers"]');
  assert.equal(await page.textContent('#plSummary'), '2 مورد · مشتريات 2,850.00');
  assert.deepEqual(await ids(page, '#plList [data-sup]'), ['s1', 's2']);
  const subs = await page.$$eval('#plList [data-sup="s1"] .rsub', (n) => n.map((x) => x.textContent));
  assert.equal(subs[0], 'اشتريت منه 2,800.00 · عليك 0.00');
  const shown = subs[1].replace('فواتير: ', '').split('  |  ');
  assert.equal(shown.length, 6);
  assert.equal(shown[0], '10/3/2025 · 700.00');
  assert.equal(await page.textContent('#plList [data-sup="s2"] .pl-recent'), 'مفيش فواتير.');
  await page.click('#plPdf');
  const sup = await printed(page);
  assert.equal(await page.textContent('#printArea .rp-title'), 'الموردين');
  assert.equal(sup[0][3].split(' · ').length, 7);
  assert.ok(sup[0][3].startsWith('10/3/2025 700.00 · 9/3/2025 600.00'));
  assert.deepEqual(sup[1], ['مورد ساكت', '0.00', '0.00', '—']);

  // The tab is remembered; the customers report counts no voided sale.
  await page.evaluate(() => veq.go('home'));
  await page.evaluate(() => veq.go('pricelist'));
  await page.click('[data-pltab="customers"]');
  assert.equal(await page.textContent('#plSummary'), '2 عميل · مبيعات 120.00');
  assert.deepEqual(await ids(page, '#plList [data-cust]'), ['c2', 'c1']);
  assert.equal(await page.$eval('#plList [data-cust="c2"] .ramt', (e) => e.className.includes('owed')), true);
  await page.click('#plPdf');
  assert.equal(await page.textContent('#printArea .rp-title'), 'العملاء');
  assert.deepEqual(await printed(page), [['عميل تاني', '100.00', '60.00', '10/3/2025 100.00'], ['عميل أول', '0.00', '0.00', '—']]);
  await page.click('#plList [data-cust="c2"]');
  assert.equal(await page.textContent('#modalTitle'), 'عميل تاني');
  await context.close();
});

test('price list: an empty tab prints one — row across the columns', async () => {
  const { page, context } = await open(shopRec());
  await page.evaluate(() => veq.go('pricelist'));
  for (const [tab, muted] of [['products', 'مفيش منتجات.'], ['suppliers', 'مفيش موردين.'], ['customers', 'مفيش عملاء.']]) {
    await page.click(`[data-pltab="${tab}"]`);
    assert.equal(await page.textContent('#plList .muted'), muted);
    await page.click('#plPdf');
    assert.deepEqual(await printed(page), [['—']], tab);
    assert.equal(await page.getAttribute('#printArea tbody td', 'colspan'), '4');
  }
  await context.close();
});

// ---------------------------------------------------------------- products typed in directly

test('product form: the minimum is the shortages view\'s own field; a new product is added as typed', async () => {
  const rec = shopRec({
    settings: { low: 2, seen: true, demo: false, lang: 'ar', setup: true },
    products: [prod('p', 'زيت', { stock: 3 })],
  });
  const { page, context, errors } = await open(rec);
  await page.evaluate(() => veq.go('inventory'));
  const minOf = async () => (await stored(page)).products[0].minStock;
  const editMin = async (v) => {
    await page.click('#prodList [data-pedit="p"]');
    await page.fill('#pfMin', v);
    await page.click('#pfSave');
    assert.equal(await toastText(page), 'اتعدل');
  };
  await page.click('#prodList [data-pedit="p"]');
  // Empty follows the shop-wide level, which the field shows as its hint.
  assert.equal(await page.inputValue('#pfMin'), '');
  assert.equal(await page.getAttribute('#pfMin', 'placeholder'), '2');
  await page.keyboard.press('Escape');
  await editMin('4');
  assert.equal(await minOf(), 4);
  await page.evaluate(() => veq.go('shortages'));
  assert.deepEqual(await ids(page, '#shList .row'), ['p'], 'short at 3 against its own minimum of 4');
  assert.equal(await page.inputValue('#shList [data-minfor="p"]'), '4');
  await page.evaluate(() => veq.go('inventory'));
  for (const [typed, want] of [['2.7', 2], ['-3', 0], ['', null]]) {
    await editMin(typed);
    assert.equal(await minOf(), want, typed);
  }

  // The direct form: every field, refusals first; "+ منتج" still opens the purchase invoice.
  await page.click('#btnNewProduct');
  assert.equal(await page.textContent('#modalTitle'), 'منتج جديد');
  assert.equal(await page.inputValue('#pfName'), '');
  assert.equal((await page.textContent('#pfSave')).trim(), 'حفظ المنتج');
  await page.click('#pfSave');
  assert.equal(await toastText(page), 'اكتب اسم المنتج');
  await page.fill('#pfName', '  سمنة  ');
  await page.click('#pfSave');
  assert.equal(await toastText(page), 'اكتب سعر صح');
  assert.equal((await stored(page)).products.length, 1, 'a refused form adds nothing');
  for (const [sel, v] of [['#pfPrice', '45'], ['#pfCost', '40'], ['#pfStock', '6'], ['#pfMin', '3']]) await page.fill(sel, v);
  await page.selectOption('#pfUnit', 'كيلو');
  await page.selectOption('#pfCat', 'مخبوزات');
  await page.click('#pfSave');
  assert.equal(await toastText(page), 'المنتج اتضاف');
  assert.equal(await page.isVisible('#modal.open'), false);
  const added = (await stored(page)).products[1];
  assert.ok(added.id && added.id !== 'p');
  assert.deepEqual({ ...added, id: 0 }, { id: 0, name: 'سمنة', price: 45, cost: 40, unit: 'كيلو', cat: 'مخبوزات',
    barcode: '', stock: 6, minStock: 3 });
  assert.ok((await ids(page, '#prodList .row')).includes(added.id));
  await page.click('#view-inventory [data-goto="addproduct"]');
  assert.equal(await page.textContent('#modalTitle'), 'فاتورة شراء — إضافة منتجات');
  assert.deepEqual(errors, []);
  await context.close();
});

test('purchase invoice: a cash purchase needs no supplier, is paid in full and leaves no debt', async () => {
  const rec = shopRec({ supCounter: 4, suppliers: [party('s1', 'شركة النيل')], products: [prod('mac', 'مكرونة', { price: 12, cost: 9, stock: 10 })] });
  const { page, context, errors } = await open(rec, { lang: 'en' });
  await page.evaluate(() => veq.go('addproduct'));
  await fillLine(page, 0, { name: 'مكرونة', cost: '8', qty: '5' });
  await page.fill('#purPaid', '10');
  await page.selectOption('#purSup', '-cash');
  assert.equal(await page.isVisible('#purPaid'), false, 'nothing to type: all of it is paid');
  assert.deepEqual(await sumsText(page), ['Subtotal 40.00 EGP', 'Total 40.00 EGP']);
  await page.click('#purSave');
  assert.equal(await toastText(page), 'Invoice saved');
  const r = await stored(page);
  assert.deepEqual({ ...r.supplies[0], id: 0, ts: 0 }, { id: 0, no: 4, ts: 0, supplierId: null,
    items: [{ pid: 'mac', name: 'مكرونة', cost: 8, qty: 5, price: 12 }],
    sub: 40, disc: 0, discMode: 'none', discVal: '', total: 40, paid: 40 });
  assert.deepEqual(r.payments, []);
  assert.equal(r.products[0].stock, 15);
  // Nobody's debt: the debts figure and the supplier's balance are untouched.
  assert.equal(await page.evaluate(() => [veq.totalDebts(), veq.supBalance('s1')].join()), '0,0');
  assert.deepEqual(errors, []);
  await context.close();
});

// A purchase with a discount and part paid, a cash purchase and a plain delivery.
function purchasesShop() {
  return shopRec({
    suppliers: [party('s1', 'شركة النيل')],
    supplies: [
      { id: 'u3', no: 3, ts: T0 - 10 * MIN, supplierId: 's1', items: [{ pid: 'mac', name: 'مكرونة', cost: 6, qty: 5 }], total: 30 },
      { id: 'u2', no: 2, ts: T0 - 20 * MIN, supplierId: null, items: [{ pid: 'tea', name: 'شاي', cost: 10, qty: 2, price: 12 }],
        sub: 20, disc: 0, discMode: 'none', discVal: '', total: 20, paid: 20 },
      { id: 'u1', no: 1, ts: T0 - 30 * MIN, supplierId: 's1', items: [{ pid: 'mac', name: 'مكرونة', cost: 8, qty: 10, price: 12 },
        { pid: 'oil', name: 'زيت <عافية>', cost: 20, qty: 1, price: 25 }], sub: 100, disc: 10, discMode: 'amount', discVal: '10', total: 90, paid: 50 },
    ],
  });
}

test('saved purchase invoices: listed from the inventory and the supplier, opened read-only, printed', async () => {
  const { page, context, errors } = await open(purchasesShop());
  await page.evaluate(() => veq.go('inventory'));
  await page.click('#btnPurchases');
  assert.equal(await page.textContent('#modalTitle'), 'المشتريات');
  const rows = () => page.$$eval('#supsList [data-supply]', (els) => els.map((e) => e.dataset.supply));
  assert.deepEqual(await rows(), ['u3', 'u2', 'u1']);
  assert.match(await page.textContent('#supsList [data-supply="u2"]'), /فاتورة شراء 2[\s\S]*شراء كاش من غير مورد/);
  assert.match(await page.textContent('#supsList [data-supply="u3"]'), /توريد 3[\s\S]*شركة النيل/);
  assert.match(await page.textContent('#supsSummary'), /3 فاتورة · 140\.00/);

  await page.click('#supsList [data-supply="u1"]');
  assert.equal(await page.textContent('#modalTitle'), 'فاتورة شراء 1');
  assert.equal(await page.locator('#modalBody input, #modalBody select').count(), 0, 'read-only');
  const lines = await page.$$eval('#modalBody tbody tr', (trs) => trs.map((tr) => [...tr.cells].map((c) => c.textContent)));
  assert.deepEqual(lines, [['مكرونة', '10', '8.00', '80.00'], ['زيت <عافية>', '1', '20.00', '20.00']]);
  assert.match(await page.textContent('#modalBody .rcpt-tots'),
    /الإجمالي100\.00[\s\S]*الخصم− 10\.00[\s\S]*إجمالي المبلغ90\.00[\s\S]*المدفوع50\.00[\s\S]*الباقي دين على المحل40\.00/);
  await page.click('#supPrint');
  assert.equal(await page.evaluate(() => window.__prints), 1);
  assert.deepEqual(await printed(page), lines);
  assert.match(await page.textContent('#printArea .rp-title'), /فاتورة شراء 1/);
  await page.click('#supBack');
  assert.equal(await page.textContent('#modalTitle'), 'المشتريات');

  // From the supplier: a delivery opens the same way and goes back to its supplier.
  await page.evaluate(() => { veq.closeModal(); veq.supplierView('s1'); });
  await page.click('#svSupplies [data-supply="u3"]');
  assert.equal(await page.textContent('#modalTitle'), 'توريد 3');
  assert.match(await page.textContent('#modalBody .rcpt-tots'), /إجمالي المبلغ30\.00[\s\S]*الباقي دين على المحل30\.00/);
  await page.click('#supBack');
  assert.equal(await page.textContent('#modalTitle'), 'شركة النيل');
  assert.deepEqual(errors, []);
  await context.close();
});

test('the new forms and lists look right in both directions and on a phone', async () => {
  const all = [];
  for (const lang of ['ar', 'en']) {
    for (const width of [390, 1280]) {
      const { page, context, errors } = await open(purchasesShop(), { lang, viewport: { width, height: 844 } });
      const tag = `${lang}-${width}`;
      await page.evaluate(() => veq.go('inventory'));
      await shot(page, `stock-inventory-head-${tag}`);
      await page.click('#btnNewProduct');
      await shot(page, `stock-new-product-${tag}`);
      await page.evaluate(() => { veq.closeModal(); veq.purchasesList(); });
      await shot(page, `stock-purchases-${tag}`);
      await page.click('#supsList [data-supply="u1"]');
      await shot(page, `stock-purchase-view-${tag}`);
      await page.evaluate(() => { veq.closeModal(); veq.go('addproduct'); });
      await page.selectOption('#purSup', '-cash');
      await shot(page, `stock-cash-purchase-${tag}`);
      // Nothing sticks out sideways on a phone.
      assert.equal(await page.evaluate(() => document.documentElement.scrollWidth <= window.innerWidth), true, tag);
      all.push(...errors);
      await context.close();
    }
  }
  assert.deepEqual(all, []);
});
