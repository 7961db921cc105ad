// Selling with a queue at the counter: numbers as people type them in every amount field,
// the product field that finds by barcode and by part of a name, scanning item after item,
// the keyboard alone, the change before saving and the stock left on each line.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { openPage, emptyShop, stored, toastText, shot } from './support/page.mjs';

const product = (id, name, price, stock, extra = {}) => ({
  id, name, price, cost: round2(price * 0.8), unit: 'قطعة', cat: 'بقالة', barcode: '', stock, ...extra,
});
// The page's own rounding, so the expected values round as the stored ones do.
function round2(n) { return Math.round(n * 100) / 100; }
function round3(n) { return Math.round(n * 1000) / 1000; }

function shop(parts = {}) {
  return emptyShop({
    products: [
      product('p1', 'شاي العروسة', 25, 40, { barcode: '6221001' }),
      product('p2', 'أرز الضحى 1 كيلو', 32, 20, { barcode: '6221002' }),
      product('p3', 'مكرونة الضحى', 12, 6, { barcode: '6221003', minStock: 5 }),
      product('p4', 'ارز مصري', 28, null, { barcode: '6221004' }),
      product('p5', 'سكر', 1, null),
    ],
    customers: [{ id: 'c1', ts: 0, name: 'مني', phone: '', note: '' }],
    suppliers: [{ id: 's1', ts: 0, name: 'مورد', phone: '', note: '' }],
    ...parts,
  });
}

const nameField = (i) => `#sellForm [data-sl2="${i}"][data-f="name"]`;
const qtyField = (i) => `#sellForm [data-sl2="${i}"][data-f="qty"]`;
const active = (page) => page.evaluate(() => {
  const a = document.activeElement;
  return a.id ? '#' + a.id : a.dataset.sl2 != null ? `${a.dataset.f}${a.dataset.sl2}` : a.dataset.sdisc || a.dataset.spay || a.tagName;
});
const lines = (page) => page.evaluate(() => veq.SELL.lines.map((l) => [l.name, String(l.qty)]));
const sums = (page) => page.$$eval('#sellSums .sell-sum', (els) => els.map((e) => Array.from(e.children, (c) => c.textContent).join(' ')));
const UNREAD = 'في رقم مش مفهوم، صلّحه الأول';

// What every form must make of a typed number: its value, or null for a refusal (the field
// marked at once, a toast, nothing stored).
const READS = [
  ['50', 50], ['٥٠', 50], ['۱۲۵', 125], ['٢٫٥', 2.5], ['2,5', 2.5], ['12,5', 12.5], ['2.5', 2.5],
  ['1,250', 1250], ['1,250,000', 1250000], ['1٬250', 1250], ['١٬٢٥٠٫٥', 1250.5], ['1,250.75', 1250.75],
  ['0,250', 0.25], ['1,2345', 1.2345], ['.5', 0.5], [' 7 ', 7], ['1\u00a0000', 1000],
  ['\u200f15\u200e', 15], ['\u061c٣٠', 30], ['1000000000', 1e9],
  ['1000000001', null], ['1e21', null], ['1e3', null], ['12abc', null], ['-5', null], ['+5', null],
  ['--5', null], ['1.250,5', null], ['1.2.3', null], ['٥٠ جنيه', null], ['Infinity', null], ['0x10', null],
  [',', null], ['.', null],
];

// A quantity reads a comma as the decimal mark in every language: a scale's "1,250" is a
// kilo and a quarter, never 1,250 kilos. Only these rows read otherwise in a quantity.
const QTY_READS = new Map([
  ['1,250', 1.25], ['1,250,000', null], ['1,250.75', null], ['0,250', 0.25],
]);

// One form per row: how to open it (run in the page), the field, the save button, and
// where the record keeps the value.
const FORMS = [
  {
    name: 'sell: amount paid',
    open: `veq.SELL = veq.sellDefaults(); veq.go('sell'); set('#sellCust', 'مني'); set('${nameField(0)}', 'سكر');`,
    field: '#sellPaid',
    save: '#sellSave',
    count: (rec) => rec.sales.length,
    value: (rec) => rec.sales[0].cash,
    round: round2,
  },
  {
    name: 'sell: quantity',
    open: `veq.SELL = veq.sellDefaults(); veq.go('sell'); set('${nameField(0)}', 'سكر');`,
    field: qtyField(0),
    save: '#sellSave',
    count: (rec) => rec.sales.length,
    value: (rec) => rec.sales[0].items[0].qty,
    round: round3,
    reads: QTY_READS,
  },
  {
    name: 'purchase: cost',
    open: `veq.go('addproduct'); set('#purSup', 's1'); set('#purBody [data-pl="0"][data-f="name"]', 'سكر');`,
    field: '#purBody [data-pl="0"][data-f="cost"]',
    save: '#purSave',
    count: (rec) => rec.supplies.length,
    value: (rec) => rec.supplies[0].items[0].cost,
    round: round2,
  },
  {
    name: 'expense: amount',
    open: `veq.go('expenses'); veq.expenseForm(); set('#exName', 'كهربا');`,
    field: '#exAmount',
    save: '#exSave',
    count: (rec) => rec.expenses.length,
    value: (rec) => rec.expenses[rec.expenses.length - 1].amount,
    round: round2,
  },
  {
    name: 'collection: amount',
    open: `veq.go('customers'); veq.customerView('c1'); veq.collectForm('customer', 'c1', 0);`,
    field: '#colAmt',
    save: '#colSave',
    count: (rec) => rec.payments.length,
    value: (rec) => rec.payments[0].amount,
    round: round2,
  },
  {
    name: 'settings: tax %',
    // The shop's name changes with every save, so a save shows even when the tax does not.
    open: `veq.go('settings'); set('#setName', 'محل ' + Math.random());`,
    field: '#setTax',
    save: '#btnSaveSettings',
    count: (rec) => rec.shop.name,
    value: (rec) => rec.shop.tax,
    round: (v) => Math.min(100, v),
  },
];

// One row in one trip to the page: open the form, type the text into the field as an input
// event brings it, note how the field is marked, press save.
async function typeIntoForm(page, form, text) {
  return page.evaluate(([open, field, save, text]) => {
    const set = (sel, v) => {
      const el = document.querySelector(sel);
      el.focus();
      el.value = v;
      el.dispatchEvent(new Event('input', { bubbles: true }));
      el.dispatchEvent(new Event('change', { bubbles: true }));
    };
    veq.closeModal();
    // eslint-disable-next-line no-eval
    eval(open);
    // The record as the host's store holds it, asked for as the page asks (one line each).
    const storedNow = () => {
      const x = new XMLHttpRequest();
      x.open('GET', '/.veq/record', false);
      x.setRequestHeader('X-Veq-Token', window.veqToken);
      x.send();
      const rec = {};
      for (const line of x.responseText.split('\n').filter(Boolean)) {
        const j = JSON.parse(line);
        if ('set' in j) rec[j.set] = j.to;
        else if ('add' in j) rec[j.add] = (rec[j.add] || []).concat(j.some);
      }
      return rec;
    };
    const before = storedNow();
    set(field, text);
    const el = document.querySelector(field);
    const why = el.nextElementSibling && el.nextElementSibling.classList.contains('num-why') ? el.nextElementSibling.textContent : '';
    const marked = [el.classList.contains('num-bad'), el.getAttribute('aria-invalid'), why];
    document.querySelector(save).click();
    const t = document.getElementById('toast');
    return { marked, before, after: storedNow(),
      toast: t.classList.contains('show') ? t.textContent : '' };
  }, [form.open, form.field, form.save, text]);
}

test('one number reader: every form reads the same texts the same way, and refuses the same ones', async () => {
  const { page, context, errors } = await openPage({ storage: shop() });
  try {
    for (const form of FORMS) {
      for (const [text, amountWant] of READS) {
        const want = form.reads && form.reads.has(text) ? form.reads.get(text) : amountWant;
        const where = `${form.name} ← ${JSON.stringify(text)}`;
        const r = await typeIntoForm(page, form, text);
        if (want === null) {
          assert.ok(r.marked[0] && r.marked[1] === 'true' && r.marked[2] !== '', `${where}: marked at once ${r.marked}`);
          assert.equal(form.count(r.after), form.count(r.before), `${where}: nothing stored`);
          assert.notEqual(r.toast, '', `${where}: a toast says why`);
        } else {
          assert.deepEqual(r.marked, [false, null, ''], `${where}: not marked`);
          assert.notEqual(form.count(r.after), form.count(r.before), `${where}: stored`);
          assert.equal(form.value(r.after), form.round(want), where);
        }
      }
    }
    // Typed by the keyboard: a field whose text reads again loses its mark at once.
    await page.evaluate(() => { veq.closeModal(); veq.go('sell'); });
    await page.fill('#sellPaid', '12abc');
    assert.equal(await page.$eval('#sellPaid', (el) => el.classList.contains('num-bad')), true);
    await page.fill('#sellPaid', '١٢');
    assert.deepEqual(await page.$eval('#sellPaid', (el) => [el.classList.contains('num-bad'), !!el.parentElement.querySelector('.num-why')]), [false, false]);
    assert.deepEqual(errors, []);
  } finally {
    await context.close();
  }
});

test('number reader: French and Russian read the comma as the decimal mark; a price may be negative, a quantity may not round to nothing', async () => {
  const { page, context, errors } = await openPage({ storage: shop() });
  try {
    const read = (text, opts, lang) => page.evaluate(([t, o, l]) => {
      const keep = veq.LANG; veq.LANG = l; try { return veq.readNumber(t, o); } finally { veq.LANG = keep; }
    }, [text, opts, lang]);
    for (const [text, lang, want] of [['1,250', 'fr', 1.25], ['1,250', 'ru', 1.25], ['1,250', 'en', 1250], ['1,250', 'zh', 1250],
      ['2,5', 'fr', 2.5], ['1 250,5', 'fr', 1250.5], ['1,250', 'ar', 1250], ['12،5', 'ar', 12.5]]) {
      assert.equal((await read(text, {}, lang)).value, want, `${lang} ${text}`);
    }
    for (const lang of ['ar', 'en', 'zh', 'fr']) {
      assert.equal((await read('1,250', { places: 3, decimalComma: true }, lang)).value, 1.25, `quantity in ${lang}`);
    }
    assert.deepEqual(await read('', {}, 'ar'), { value: 0, empty: true, error: '' });
    assert.equal((await read('-2,5', { negative: true }, 'ar')).value, -2.5);
    assert.equal((await read('−3', { negative: true }, 'ar')).value, -3);
    assert.notEqual((await read('1e-7', { places: 3 }, 'ar')).error, '');
    assert.notEqual((await read('0.0000001', { places: 3 }, 'ar')).error, '');
    assert.equal((await read('0.0005', { places: 3 }, 'ar')).value, 0.0005);
    assert.equal((await read('0', { places: 3 }, 'ar')).value, 0);

    // On the sell screen: a negative line price is taken as typed; a quantity of 0 skips
    // the line as before; one that rounds to nothing is refused.
    await page.evaluate(() => veq.go('sell'));
    await page.fill(nameField(0), 'سكر');
    await page.press(nameField(0), 'Tab');
    await page.fill('#sellForm [data-sl2="0"][data-f="price"]', '-٢');
    await page.fill(qtyField(0), '0.0000001');
    await page.click('#sellSave');
    assert.equal(await toastText(page), UNREAD);
    assert.equal((await stored(page)).sales.length, 0);
    await page.fill(qtyField(0), '0');
    await page.click('#sellSave');
    assert.equal(await toastText(page), 'ضيف منتج للفاتورة');
    await page.fill(qtyField(0), '٣');
    await page.click('#sellAddLine');
    await page.fill(nameField(1), 'شاي العروسة');
    await page.press(nameField(1), 'Tab');
    await page.click('#sellSave');
    const s = (await stored(page)).sales[0];
    assert.deepEqual([s.items.map((it) => [it.price, it.qty]), s.total], [[[-2, 3], [25, 1]], 19]);
    assert.deepEqual(errors, []);
  } finally {
    await context.close();
  }
});

test('a weight typed with a decimal comma is a kilo and a quarter; an amount read with a grouping comma shows as read before it is saved', async () => {
  const kilo = product('k1', 'جبنة رومي', 60, 3, { unit: 'كيلو' });
  const untracked = product('k2', 'لحمة', 400, null, { unit: 'كيلو' });
  const { page, context, errors } = await openPage({ storage: shop({ products: [kilo, untracked] }) });
  try {
    await page.evaluate(() => veq.go('sell'));
    // The uncounted product: no stock check would have stopped 1,250 kg.
    await page.keyboard.type('لحمة');
    await page.keyboard.press('Enter');
    assert.equal(await active(page), 'qty0');
    await page.keyboard.type('1,250');
    assert.deepEqual((await sums(page))[0], 'الإجمالي 500.00 ج.م');
    await page.keyboard.press('Enter');
    await page.keyboard.type('جبنة');
    await page.keyboard.press('Enter');
    await page.keyboard.type('٠،٥');
    await page.keyboard.press('Enter');
    await page.keyboard.press('Enter');
    assert.equal(await active(page), '#sellPaid');
    // Handed over: 1,250 — an amount, so the comma groups thousands; Enter first shows it.
    await page.keyboard.type('1,250');
    assert.equal(await page.textContent('#sellPaid + .num-why'), 'هيتحسب 1250');
    await page.keyboard.press('Enter');
    assert.equal(await page.inputValue('#sellPaid'), '1250');
    assert.equal(await toastText(page), 'راجع المبلغ: 1250، وبعدين احفظ تاني');
    assert.equal((await stored(page)).sales.length, 0, 'nothing saved on the Enter that showed it');
    await page.keyboard.press('Enter');
    const s = (await stored(page)).sales[0];
    assert.deepEqual([s.items.map((it) => [it.pid, it.qty]), s.total, s.cash, s.change], [[['k2', 1.25], ['k1', 0.5]], 530, 1250, 720]);
    // Leaving the field shows the reading at once too.
    await page.keyboard.press('Escape');
    await page.fill('#sellPaid', '2,000');
    await page.press('#sellPaid', 'Tab');
    assert.equal(await page.inputValue('#sellPaid'), '2000');
    assert.deepEqual(errors, []);
  } finally {
    await context.close();
  }
});

test('scanning: three barcodes and a repeat, typed as a scanner types, make three lines with the right quantities and total', async () => {
  const { page, context, errors } = await openPage({ storage: shop() });
  try {
    await page.evaluate(() => veq.go('sell'));
    assert.equal(await active(page), 'name0', 'the cursor starts in the product field');
    for (const code of ['6221001', '6221002', '6221001', '6221003']) {
      await page.keyboard.type(code, { delay: 4 });
      await page.keyboard.press('Enter');
    }
    assert.deepEqual(await lines(page), [['شاي العروسة', '2'], ['أرز الضحى 1 كيلو', '1'], ['مكرونة الضحى', '1'], ['', '1']]);
    assert.equal(await active(page), 'name3', 'the cursor waits in the next empty line');
    assert.deepEqual((await sums(page)).slice(0, 2), ['الإجمالي 94.00 ج.م', 'المطلوب 94.00 ج.م']);
    // Digits from an Arabic keyboard are the same barcode.
    await page.keyboard.type('٦٢٢١٠٠٤');
    await page.keyboard.press('Enter');
    assert.deepEqual((await lines(page))[3], ['ارز مصري', '1']);
    // An unknown barcode says so and leaves the line empty, the cursor in it.
    await page.keyboard.type('6229999', { delay: 4 });
    await page.keyboard.press('Enter');
    assert.equal(await toastText(page), 'الباركود ده مش متسجل: 6229999');
    assert.deepEqual((await lines(page))[4], ['', '1']);
    assert.equal(await page.inputValue(nameField(4)), '');
    assert.equal(await active(page), 'name4');

    // A scan that lands in the amount paid is a scan, not an amount: the field keeps what it
    // held and the product joins the invoice. Typed at a scanner's pace inside the page, so
    // the machine's load can never make it look like a hand.
    await page.fill('#sellPaid', '200');
    await page.evaluate(([sel, code]) => {
      const el = document.querySelector(sel);
      el.focus();
      for (const key of [...code, 'Enter']) {
        const ev = new KeyboardEvent('keydown', { key, bubbles: true, cancelable: true });
        if (el.dispatchEvent(ev) && key !== 'Enter') {
          el.setRangeText(key, el.selectionStart, el.selectionEnd, 'end');
          el.dispatchEvent(new InputEvent('input', { bubbles: true, inputType: 'insertText', data: key }));
        }
      }
    }, ['#sellPaid', '6221002']);
    assert.equal(await page.inputValue('#sellPaid'), '200');
    assert.equal(await page.evaluate(() => veq.SELL.paid), '200');
    assert.deepEqual((await lines(page))[1], ['أرز الضحى 1 كيلو', '2']);
    assert.deepEqual((await sums(page)).slice(0, 2), ['الإجمالي 154.00 ج.م', 'المطلوب 154.00 ج.م']);

    await page.click('#sellSave');
    const s = (await stored(page)).sales[0];
    assert.deepEqual(s.items.map((it) => [it.pid, it.qty, it.price]), [['p1', 2, 25], ['p2', 2, 32], ['p3', 1, 12], ['p4', 1, 28]]);
    assert.deepEqual([s.total, s.cash, s.change], [154, 200, 46]);
    assert.deepEqual(errors, []);
  } finally {
    await context.close();
  }
});

test('part of a name: up to eight matches, starting ones first, hamza and taa folded, with price and stock; arrows, Enter and a tap', async () => {
  const many = Array.from({ length: 12 }, (_, i) => product('m' + i, 'زيت ' + (i + 1), 40 + i, 10));
  const { page, context, errors } = await openPage({ storage: shop({ products: [...shop().products, ...many] }), viewport: { width: 390, height: 844 } });
  try {
    await page.evaluate(() => veq.go('sell'));
    const shown = () => page.$$eval('#sellSug [data-sug]', (els) => els.map((e) => [e.querySelector('.sell-sug-name').textContent,
      e.querySelector('.sell-sug-sub').textContent.replace(/\s+/g, ' ').trim(), e.classList.contains('on')]));
    await page.keyboard.type('ارز');
    assert.deepEqual(await shown(), [
      ['أرز الضحى 1 كيلو', '32.00 ج.م · مخزون 20', true],
      ['ارز مصري', '28.00 ج.م', false],
    ]);
    await page.fill(nameField(0), 'الضحي');
    assert.deepEqual((await shown()).map((r) => r[0]), ['أرز الضحى 1 كيلو', 'مكرونة الضحى']);
    await page.fill(nameField(0), 'ضحى');
    assert.deepEqual((await shown()).map((r) => r[0]), ['أرز الضحى 1 كيلو', 'مكرونة الضحى']);
    await page.fill(nameField(0), 'مكرونه');
    assert.deepEqual((await shown()).map((r) => r[0]), ['مكرونة الضحى']);
    await page.fill(nameField(0), 'زيت');
    assert.equal((await shown()).length, 8);
    assert.deepEqual((await shown()).map((r) => r[0]).slice(0, 2), ['زيت 1', 'زيت 2']);
    await shot(page, 'counter-suggestions-ar-390');
    // Arrows move the highlight; Enter takes it and sends the cursor to that line's quantity.
    await page.keyboard.press('ArrowDown');
    await page.keyboard.press('ArrowDown');
    assert.deepEqual((await shown()).map((r) => r[2]).indexOf(true), 2);
    await page.keyboard.press('Enter');
    assert.deepEqual((await lines(page))[0], ['زيت 3', '1']);
    assert.equal(await page.inputValue('#sellForm [data-sl2="0"][data-f="price"]'), '42');
    assert.equal(await active(page), 'qty0');
    // A tap on a match does the same.
    await page.click('#sellAddLine');
    await page.keyboard.type('شا');
    await page.click('#sellSug [data-sug="0"]');
    assert.deepEqual((await lines(page))[1], ['شاي العروسة', '1']);
    assert.equal(await active(page), 'qty1');
    // Leaving the field after a full name still fills the price.
    await page.click('#sellAddLine');
    await page.fill(nameField(2), 'سكر');
    await page.press(nameField(2), 'Tab');
    assert.equal(await page.inputValue('#sellForm [data-sl2="2"][data-f="price"]'), '1');
    // An exact name wins over the first match on Enter; a name found, by any way, waits
    // for its quantity.
    await page.click('#sellAddLine');
    await page.fill(nameField(3), 'ارز مصري');
    await page.press(nameField(3), 'Enter');
    assert.deepEqual((await lines(page))[3], ['ارز مصري', '1']);
    assert.equal(await active(page), 'qty3');
    await page.keyboard.press('Enter');
    await page.keyboard.type('مكرونه');
    await page.keyboard.press('Enter');
    assert.deepEqual([(await lines(page))[4], await active(page)], [['مكرونة الضحى', '1'], 'qty4'], 'the only match goes to its quantity too');
    assert.deepEqual(errors, []);
  } finally {
    await context.close();
  }
});

test('a whole cash sale by keyboard alone: product, quantity, scan, paid, the change, save, print, next sale', async () => {
  const { page, context, errors } = await openPage({ storage: shop() });
  try {
    await page.evaluate(() => { window.print = () => { window.__printed = (window.__printed || 0) + 1; }; });
    await page.click('#sideNav [data-goto="sell"]');
    let keys = 0;
    const type = async (t) => { keys += [...t].length; await page.keyboard.type(t); };
    const press = async (k) => { keys += 1; await page.keyboard.press(k); };
    // The only match, taken from the list: the cursor goes to its quantity.
    await type('شا');
    await press('ArrowDown');
    await press('Enter');
    assert.equal(await active(page), 'qty0');
    await type('3');
    await press('Enter');
    assert.equal(await active(page), 'name1');
    await page.keyboard.type('6221003', { delay: 4 }); // the scanner's keys, not the cashier's
    await page.keyboard.press('Enter');
    assert.equal(await active(page), 'name2');
    await press('Enter');
    assert.equal(await active(page), '#sellPaid');
    await type('100');
    // The change shows before saving.
    assert.deepEqual(await sums(page), ['الإجمالي 87.00 ج.م', 'المطلوب 87.00 ج.م', 'الباقي للزبون 13.00 ج.م']);
    await shot(page, 'counter-sell-change-ar-wide');
    await press('Enter');
    assert.equal(await page.textContent('#modalTitle'), 'تم البيع');
    const s = (await stored(page)).sales[0];
    assert.deepEqual([s.items.map((it) => [it.pid, it.qty]), s.total, s.cash, s.change, s.pay],
      [[['p1', 3], ['p3', 1]], 87, 100, 13, 'cash']);
    await press('p');
    assert.equal(await page.evaluate(() => window.__printed), 1);
    await press('Escape');
    assert.equal(await page.evaluate(() => document.getElementById('modal').classList.contains('open')), false);
    assert.equal(await active(page), 'name0', 'the next sale starts in the product field');
    console.log(`# a two-item cash sale with change took ${keys} keys besides the scanner's`);

    // F2 saves from any field; the discount and payment chips answer the arrows and keep the focus.
    await page.keyboard.type('6221001', { delay: 4 });
    await page.keyboard.press('Enter');
    await page.focus('#sellDiscModes [data-sdisc="none"]');
    await page.keyboard.press('ArrowLeft');
    assert.deepEqual([await page.evaluate(() => veq.SELL.discMode), await active(page)], ['pct', 'pct']);
    await page.keyboard.press('ArrowDown');
    assert.deepEqual([await page.evaluate(() => veq.SELL.discMode), await active(page)], ['amount', 'amount']);
    await page.keyboard.press('Tab');
    assert.equal(await active(page), '#sellDiscVal');
    await page.keyboard.type('5');
    await page.focus('#sellPaySeg [data-spay="cash"]');
    await page.keyboard.press('ArrowLeft');
    assert.deepEqual([await page.evaluate(() => veq.SELL.pay), await active(page)], ['card', 'card']);
    await page.focus(nameField(1));
    await page.keyboard.press('F2');
    const t = (await stored(page)).sales[0];
    assert.deepEqual([t.no, t.total, t.disc, t.pay], [2, 20, 5, 'card']);
    await page.keyboard.press('Escape');
    await page.keyboard.type('6221002', { delay: 4 });
    await page.keyboard.press('Enter');
    await page.keyboard.press('Control+Enter');
    assert.equal((await stored(page)).sales[0].total, 32);
    assert.deepEqual(errors, []);
  } finally {
    await context.close();
  }
});

test('quantity first: "12*" then a scan or a name makes that line\'s quantity; "*" alone goes to the last line\'s quantity', async () => {
  const { page, context, errors } = await openPage({ storage: shop() });
  try {
    await page.evaluate(() => veq.go('sell'));
    await page.keyboard.type('12*');
    assert.deepEqual([await page.inputValue(nameField(0)), await page.inputValue(qtyField(0)), await active(page)], ['', '12', 'name0']);
    await page.keyboard.type('6221001', { delay: 4 });
    await page.keyboard.press('Enter');
    // Digits from an Arabic keyboard and the × sign; then a name, which waits at its quantity.
    await page.keyboard.type('٣×');
    await page.keyboard.type('سكر');
    await page.keyboard.press('Enter');
    assert.deepEqual([await page.inputValue(qtyField(1)), await active(page)], ['3', 'qty1']);
    await page.keyboard.press('Enter');
    // A weight typed first keeps its decimal comma.
    await page.keyboard.type('0,5*');
    await page.keyboard.type('6221003', { delay: 4 });
    await page.keyboard.press('Enter');
    // The same product scanned again with a quantity first adds that many to its line.
    await page.keyboard.type('2*');
    await page.keyboard.type('6221001', { delay: 4 });
    await page.keyboard.press('Enter');
    assert.deepEqual(await lines(page), [['شاي العروسة', '14'], ['سكر', '3'], ['مكرونة الضحى', '0.5'], ['', '1']]);
    // "*" alone: to the last line's quantity, the product field left as it was.
    await page.keyboard.type('*');
    assert.equal(await active(page), 'qty2');
    assert.equal(await page.inputValue(nameField(3)), '');
    await page.keyboard.type('2');
    await page.click('#sellSave');
    const s = (await stored(page)).sales[0];
    assert.deepEqual(s.items.map((it) => [it.pid, it.qty]), [['p1', 14], ['p5', 3], ['p3', 2]]);
    assert.equal(s.total, 350 + 3 + 24);
    assert.deepEqual(errors, []);
  } finally {
    await context.close();
  }
});

test('five lines by keyboard alone, with a discount and a card payment through their keys', async () => {
  const { page, context, errors } = await openPage({ storage: shop() });
  try {
    await page.click('#sideNav [data-goto="sell"]');
    const scan = async (code) => { await page.keyboard.type(code, { delay: 4 }); await page.keyboard.press('Enter'); };
    await scan('6221001');
    await page.keyboard.type('ارز مصري');
    await page.keyboard.press('Enter');
    await page.keyboard.type('2');
    await page.keyboard.press('Enter');
    await page.keyboard.type('3*');
    await scan('6221003');
    await page.keyboard.type('سكر');
    await page.keyboard.press('Enter');
    await page.keyboard.type('10');
    await page.keyboard.press('Enter');
    await scan('6221002');
    assert.match(await page.textContent('#sellKeys'), /F8: الخصم · F9: طريقة الدفع/);
    await page.keyboard.press('F8');
    assert.deepEqual([await page.evaluate(() => veq.SELL.discMode), await active(page)], ['pct', '#sellDiscVal']);
    await page.keyboard.type('10');
    await page.keyboard.press('F9');
    assert.equal(await page.evaluate(() => veq.SELL.pay), 'card');
    assert.equal(await page.getAttribute('#sellPaySeg [data-spay="card"]', 'class'), 'on');
    await page.keyboard.press('Enter');
    assert.equal(await active(page), '#sellPaid');
    await page.keyboard.press('Enter');
    const s = (await stored(page)).sales[0];
    assert.deepEqual([s.items.map((it) => [it.pid, it.qty]), s.sub, s.disc, s.total, s.pay, s.due],
      [[['p1', 1], ['p4', 2], ['p3', 3], ['p5', 10], ['p2', 1]], 159, 15.9, 143.1, 'card', 0]);
    assert.deepEqual(errors, []);
  } finally {
    await context.close();
  }
});

test('scale labels: the product by its code with the weight or the price printed; a bad check digit refused; off by default', async () => {
  const cheese = product('k1', 'جبنة رومي', 160, 5, { unit: 'كيلو', barcode: '12345' });
  const meat = product('k2', 'لحمة', 400, null, { unit: 'كيلو', barcode: '77' });
  const ean = (d12) => {
    let sum = 0;
    for (let k = 0; k < 12; k++) sum += Number(d12[k]) * (k % 2 ? 3 : 1);
    return d12 + ((10 - (sum % 10)) % 10);
  };
  const weightLabel = ean('20' + '12345' + '01250'); // 1.250 kg of cheese
  const { page, context, errors } = await openPage({ storage: shop({ products: [...shop().products, cheese, meat] }) });
  try {
    const scan = async (code) => { await page.keyboard.type(code, { delay: 4 }); await page.keyboard.press('Enter'); };
    await page.evaluate(() => veq.go('sell'));
    await scan(weightLabel);
    assert.equal(await toastText(page), 'الباركود ده مش متسجل: ' + weightLabel, 'off until a prefix is given');

    await page.click('#sideNav [data-goto="settings"]');
    assert.equal(await page.inputValue('#setScaleCode'), '5');
    await page.fill('#setScalePrefix', '622');
    await page.click('#btnSaveSellSettings');
    assert.match(await toastText(page), /7 أرقام بالكتير/, 'prefix and code longer than seven digits refused');
    await page.fill('#setScalePrefix', '20');
    await page.click('#btnSaveSellSettings');
    assert.deepEqual((({ scalePrefix, scaleCodeLen, scaleKind }) => [scalePrefix, scaleCodeLen, scaleKind])((await stored(page)).settings), ['20', 5, 'weight']);

    await page.click('#sideNav [data-goto="sell"]');
    await scan(weightLabel);
    await scan('6221001'); // an ordinary barcode still reads as before
    const bad = weightLabel.slice(0, 12) + ((Number(weightLabel[12]) + 1) % 10);
    await scan(bad);
    assert.equal(await toastText(page), 'باركود الميزان غلط، امسحه تاني: ' + bad);
    assert.deepEqual(await lines(page), [['جبنة رومي', '1.25'], ['شاي العروسة', '1'], ['', '1']]);

    // A scale that prints the price in piasters, with a prefix of one digit and a code of two.
    await page.evaluate(() => { veq.DB.settings.scalePrefix = '2'; veq.DB.settings.scaleCodeLen = 2; veq.DB.settings.scaleKind = 'price'; });
    await scan(ean('2' + '77' + '0000' + '15000')); // 150.00 of meat at 400 a kilo
    assert.deepEqual((await lines(page))[2], ['لحمة', '0.375']);
    await page.click('#sellSave');
    const s = (await stored(page)).sales[0];
    assert.deepEqual(s.items.map((it) => [it.pid, it.qty, it.price]), [['k1', 1.25, 160], ['p1', 1, 25], ['k2', 0.375, 400]]);
    assert.equal(s.total, 200 + 25 + 150);
    assert.deepEqual(errors, []);
  } finally {
    await context.close();
  }
});

test('the change and the debt before saving; the stock left on each line, red at the minimum', async () => {
  const { page, context, errors } = await openPage({ storage: shop() });
  try {
    await page.evaluate(() => veq.go('sell'));
    await page.keyboard.type('6221003', { delay: 4 });
    await page.keyboard.press('Enter');
    const stock = () => page.$$eval('#sellForm [data-sstock]', (els) => els.map((e) => [e.textContent, e.classList.contains('low')]));
    assert.deepEqual((await stock())[0], ['متبقي 5', true], 'six in stock, one sold: at the minimum of 5');
    await page.fill(qtyField(0), '0.5');
    assert.deepEqual((await stock())[0], ['متبقي 5.5', false]);
    await page.keyboard.press('Enter');
    await page.keyboard.type('شاي');
    await page.keyboard.press('ArrowDown');
    await page.keyboard.press('Enter');
    await page.keyboard.type('2');
    assert.deepEqual(await stock(), [['متبقي 5.5', false], ['متبقي 38', false]]);
    await page.fill('#sellPaid', '100');
    assert.deepEqual((await sums(page)).slice(-1), ['الباقي للزبون 44.00 ج.م']);
    await page.fill('#sellPaid', '50');
    assert.deepEqual((await sums(page)).slice(-1), ['هيفضل على العميل 6.00 ج.م']);
    await page.fill('#sellPaid', '');
    assert.deepEqual((await sums(page)).slice(-1), ['هيفضل على العميل 0.00 ج.م']);
    assert.deepEqual(errors, []);
  } finally {
    await context.close();
  }
});

test('barcodes on products: set in the product form and on a purchase line, unique in the shop, found by the sell screen', async () => {
  const { page, context, errors } = await openPage({ storage: shop() });
  try {
    await page.evaluate(() => { veq.go('inventory'); veq.productForm('p5'); });
    await page.fill('#pfBarcode', '6221001');
    await page.click('#pfSave');
    assert.equal(await toastText(page), 'الباركود ده متسجل على منتج تاني: شاي العروسة');
    assert.equal((await stored(page)).products[4].barcode, '');
    await page.fill('#pfBarcode', ' 6221005 ');
    await page.click('#pfSave');
    assert.equal((await stored(page)).products[4].barcode, '6221005');

    const line = (f) => `#purBody [data-pl="0"][data-f="${f}"]`;
    await page.evaluate(() => veq.go('addproduct'));
    await page.selectOption('#purSup', 's1');
    await page.fill(line('name'), 'عدس');
    await page.fill(line('barcode'), '٦٢٢١٠٠٥');
    await page.fill(line('cost'), '20');
    await page.click('#purSave');
    assert.equal(await toastText(page), 'الباركود 6221005 متسجل على منتج تاني: سكر');
    assert.equal((await stored(page)).products.length, 5);
    await page.fill(line('barcode'), '6221006');
    await page.click('#purSave');
    const rec = await stored(page);
    assert.deepEqual([rec.products[5].name, rec.products[5].barcode], ['عدس', '6221006']);

    await page.evaluate(() => veq.go('sell'));
    await page.keyboard.type('6221006', { delay: 4 });
    await page.keyboard.press('Enter');
    assert.deepEqual((await lines(page))[0], ['عدس', '1']);
    assert.deepEqual(errors, []);
  } finally {
    await context.close();
  }
});

test('one row per line: eight lines with their units, the total and the save button in sight at 1280 × 800; above the tab bar at 390', async () => {
  const kilo = product('k1', 'جبنة رومي بلدي قديمة من المنوفية', 160, 9, { unit: 'كيلو', barcode: '6221010' });
  const many = Array.from({ length: 6 }, (_, i) => product('m' + i, 'زيت ' + (i + 1), 40 + i, 10, { barcode: '62220' + (10 + i) }));
  for (const [lang, width, height] of [['ar', 1280, 800], ['en', 1280, 800], ['ar', 390, 844], ['en', 390, 844]]) {
    const { page, context, errors } = await openPage({ storage: shop({ products: [kilo, product('p1', 'شاي العروسة', 25, 40, { barcode: '6221001' }), ...many] }), lang, viewport: { width, height } });
    try {
      await page.evaluate(() => veq.go('sell'));
      for (const code of ['6221010', '6221001', ...many.map((p) => p.barcode)]) {
        await page.keyboard.type(code, { delay: 4 });
        await page.keyboard.press('Enter');
      }
      await page.fill(qtyField(0), '1,25');
      const unit = await page.$eval('[data-sunit="0"]', (e) => e.textContent);
      assert.equal(unit, lang === 'ar' ? 'كيلو' : 'kg');
      assert.equal(await page.textContent('[data-stotal="0"]'), '200.00');
      const box = await page.evaluate(() => {
        const r = (el) => { const b = el.getBoundingClientRect(); return { top: b.top, bottom: b.bottom }; };
        const rows = [...document.querySelectorAll('#sellForm .sell-line')].slice(0, 8).map((line) => ({
          line: r(line),
          // Every part of a line on one row: the same middle, give or take a pixel or two.
          mids: [...line.querySelectorAll('input, .sl-unit, .sl-total, [data-slrm]')].map((el) => { const b = el.getBoundingClientRect(); return Math.round((b.top + b.bottom) / 2); }),
        }));
        const tab = document.getElementById('tabbar');
        return { rows, save: r(document.getElementById('sellSave')), total: r(document.querySelector(innerWidth >= 1000 ? '#sellSums .grand' : '#sellBarTotal')),
          tabTop: tab && getComputedStyle(tab).display !== 'none' ? tab.getBoundingClientRect().top : innerHeight, h: innerHeight };
      });
      const where = `${lang} ${width}`;
      assert.ok(box.save.bottom <= box.tabTop && box.save.top >= 0, `${where}: the save button in sight ${JSON.stringify(box.save)}`);
      assert.ok(box.total.bottom <= box.tabTop && box.total.top >= 0, `${where}: the total in sight`);
      if (width >= 1024) {
        for (const row of box.rows) {
          assert.ok(Math.max(...row.mids) - Math.min(...row.mids) <= 2, `${where}: one row per line ${row.mids}`);
          assert.ok(row.line.bottom <= box.h, `${where}: eight lines in sight`);
        }
      } else {
        // The lines scroll under the bar; the bar stays.
        await page.evaluate(() => window.scrollTo(0, 0));
        const top = await page.$eval('#sellSave', (e) => e.getBoundingClientRect().bottom);
        assert.ok(top <= box.tabTop, `${where}: above the tab bar at the top of the page too`);
      }
      await shot(page, `counter-lines-${lang}-${width}`);
      assert.deepEqual(errors, []);
    } finally {
      await context.close();
    }
  }
});

test('the sell screen in Arabic and English, narrow and wide', async () => {
  for (const [lang, width] of [['ar', 390], ['ar', 1280], ['en', 390], ['en', 1280]]) {
    const { page, context, errors } = await openPage({ storage: shop(), lang, viewport: { width, height: 900 } });
    try {
      await page.evaluate(() => veq.go('sell'));
      await page.keyboard.type('6221003', { delay: 4 });
      await page.keyboard.press('Enter');
      await page.keyboard.type('شا');
      await page.fill('#sellPaid', '1,250');
      await page.fill(qtyField(0), '2,5x');
      await page.focus(nameField(1));
      await shot(page, `counter-sell-${lang}-${width}`);
      const hint = await page.textContent('#sellKeys');
      assert.match(hint, lang === 'ar' ? /حفظ/ : /save/);
      // Nothing spills out sideways.
      assert.equal(await page.evaluate(() => document.documentElement.scrollWidth <= window.innerWidth), true);
      assert.deepEqual(errors, []);
    } finally {
      await context.close();
    }
  }
});
