// What keeps the page quick with a full record, checked for the behaviour it must not
// change: the language pass that only visits what changed since the last pass, long lists
// drawn a page at a time, suggestion lists filled when a name field is used, forms that
// bind their listeners once, and the faster name comparison.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { openPage, demoRecord, emptyShop } from './support/page.mjs';

const prod = (i) => ({ id: 'p' + i, name: 'صنف ' + String(i).padStart(3, '0'), price: 10, cost: 8,
  unit: 'قطعة', cat: 'بقالة', barcode: String(9000 + i), stock: 20 });
const party = (i) => ({ id: 'c' + i, ts: 0, name: 'عميل ' + i, phone: '', note: '' });

const pageErrors = (errors) => errors.filter((e) => !/frame-ancestors/.test(e));

// Every text, translated attribute and option of the document, in document order.
function snapshot() {
  const out = [];
  const w = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
  for (let n = w.nextNode(); n; n = w.nextNode()) if (/\S/.test(n.nodeValue)) out.push(n.nodeValue);
  for (const el of document.querySelectorAll('[placeholder],[title],[aria-label]')) {
    out.push(['placeholder', 'title', 'aria-label'].map((a) => el.getAttribute(a)).join('|'));
  }
  for (const o of document.querySelectorAll('option')) out.push(o.text + '=' + o.value);
  return out;
}

test('language pass: after changes of every kind, the page reads as after a pass over everything', async () => {
  const { page, context, errors } = await openPage({ storage: await demoRecord(), lang: 'en' });
  try {
    // Changes made in one task and translated in a later one reach the pass through the
    // observer's callback rather than takeRecords().
    await page.evaluate(() => {
      for (const v of ['invoices', 'customers', 'inventory', 'expenses', 'stats', 'settings']) veq.go(v);
      const box = document.createElement('div');
      box.id = 'tBox';
      box.innerHTML = `<b id="tU">المصاريف</b><span id="tT">الكل</span><input id="tP" placeholder="الكل">
        <select id="tS"><option>كيلو</option></select>`;
      document.getElementById('view-home').appendChild(box);
    });
    await page.evaluate(() => {
      document.getElementById('tT').firstChild.nodeValue = 'اليوم';
      document.getElementById('tP').setAttribute('placeholder', 'بحث بالاسم');
      document.getElementById('tS').options[0].text = 'علبة';
      const opt = document.createElement('option');
      opt.textContent = 'لتر';
      document.getElementById('tS').appendChild(opt);
      // A node taken out and put back elsewhere, with a new text while it was out.
      const moved = document.getElementById('tT');
      moved.remove();
      moved.firstChild.nodeValue = 'الشهر';
      document.getElementById('view-settings').appendChild(moved);
      // Drawn while hidden: the pass must still reach it.
      veq.renderProducts();
      veq.go('home');
      veq.openModal('حذف منتج', '<p>هتشيل</p><button type="button" title="طباعة / PDF">رجوع</button>');
      // A printed document is built in the language shown and left as built.
      document.getElementById('printArea').innerHTML = '<p id="tPr">فاتورة</p>';
    });
    const got = await page.evaluate((s) => {
      veq.applyLang();
      const after = (0, eval)(`(${s})()`);
      // A change of language walks everything; going back and forth gives the reference.
      veq.LANG = 'ar'; veq.applyLang();
      veq.LANG = 'en'; veq.applyLang();
      const whole = (0, eval)(`(${s})()`);
      const $ = (id) => document.getElementById(id);
      const picked = [$('tU').textContent, $('tT').textContent, $('tP').placeholder, ...[...$('tS').options].map((o) => o.text),
        $('tPr').textContent];
      // Out of the page while the language goes back to Arabic, then put back: translated
      // nodes must come back in Arabic, though fresh Arabic nodes are passed over.
      const box = $('tBox');
      box.remove();
      veq.LANG = 'ar'; veq.applyLang();
      document.getElementById('view-home').appendChild(box);
      veq.applyLang();
      return { after, whole, picked, back: [$('tU').textContent, $('tP').placeholder, $('tS').options[1].text] };
    }, snapshot.toString());
    assert.deepEqual(got.after, got.whole);
    assert.deepEqual(got.picked, ['Expenses', 'Month', 'Search by name', 'box', 'L', 'فاتورة']);
    assert.deepEqual(got.back, ['المصاريف', 'بحث بالاسم', 'لتر']);
    assert.deepEqual(pageErrors(errors), []);
  } finally {
    await context.close();
  }
});

test('language pass in Arabic from the start: option values pinned, later switches still whole', async () => {
  const { page, context, errors } = await openPage({ storage: await demoRecord() });
  try {
    const got = await page.evaluate(() => {
      const box = document.createElement('div');
      box.innerHTML = '<select id="tS"><option>كيلو</option><option value="box">علبة</option></select><b id="tB">المصاريف</b>';
      document.getElementById('view-home').appendChild(box);
      veq.applyLang();
      const $ = (id) => document.getElementById(id);
      const opts = () => [...$('tS').options].map((o) => o.text + '=' + o.value);
      const ar = opts();
      veq.LANG = 'en'; veq.applyLang();
      const en = [...opts(), $('tB').textContent];
      veq.LANG = 'ar'; veq.applyLang();
      return { ar, en, back: [...opts(), $('tB').textContent] };
    });
    assert.deepEqual(got, {
      ar: ['كيلو=كيلو', 'علبة=box'],
      en: ['kg=كيلو', 'box=box', 'Expenses'],
      back: ['كيلو=كيلو', 'علبة=box', 'المصاريف'],
    });
    assert.deepEqual(pageErrors(errors), []);
  } finally {
    await context.close();
  }
});

test('long lists: 50 rows at a time, the summary counts all, a new search or tab starts over', async () => {
  const rec = emptyShop({ products: Array.from({ length: 450 }, (_, i) => prod(i + 1)) });
  const { page, context, errors } = await openPage({ storage: rec });
  try {
    const cases = [
      // view, list, button, summary, how to start over
      ['inventory', '#prodList', '#prodMore', '#prodSummary', () => page.fill('#qProd', 'صنف')],
      ['pricelist', '#plList', '#plMore', '#plSummary', async () => {
        await page.click('#plTabs [data-pltab="customers"]');
        await page.click('#plTabs [data-pltab="products"]');
      }],
    ];
    for (const [view, list, more, summary, startOver] of cases) {
      await page.evaluate((v) => veq.go(v), view);
      const rows = () => page.$$eval(`${list} > .row`, (els) => els.length);
      assert.equal(await rows(), 50, view);
      assert.match(await page.textContent(summary), /^450 منتج/, view);
      assert.equal(await page.textContent(more), 'عرض 50 كمان من 400', view);
      for (let shown = 100; shown <= 450; shown += 50) {
        await page.click(more);
        assert.equal(await rows(), shown, view);
      }
      assert.equal(await page.$(more), null, view);
      // A change elsewhere redraws the rows already shown.
      await page.evaluate(() => { veq.DB.products[449].price = 12; veq.save(); veq.renderAll(); });
      assert.equal(await rows(), 450, view);
      await startOver();
      assert.equal(await rows(), 50, view);
    }
    // The search reaches every product, not only the rows shown.
    await page.evaluate(() => veq.go('inventory'));
    await page.fill('#qProd', '450');
    assert.deepEqual(await page.$$eval('#prodList [data-prod]', (els) => els.map((e) => e.dataset.prod)), ['p450']);
    assert.deepEqual(errors, []);
  } finally {
    await context.close();
  }
});

// 120 customers and suppliers who each owe 10.00, 120 products out of stock, and eight
// expenses of 1.25 a day over 40 days: every list runs past its first page.
function pagedRecord() {
  const n = 120;
  // Literal instants: 23:00 Cairo (UTC+2 in winter) on 12 March 2025 and every three hours
  // back, so each group of eight falls on one Cairo day.
  const late = Date.UTC(2025, 2, 12, 21);
  return emptyShop({
    products: Array.from({ length: n }, (_, i) => ({ ...prod(i + 1), stock: 0 })),
    customers: Array.from({ length: n + 10 }, (_, i) => party(i + 1)),
    suppliers: Array.from({ length: n }, (_, i) => ({ ...party(i + 1), id: 's' + (i + 1), name: 'مورد ' + (i + 1) })),
    sales: Array.from({ length: n }, (_, i) => ({
      id: 'sale' + i, no: i + 1, ts: late - i * 60000, items: [{ pid: 'p1', name: 'شاي', price: 10, cost: 0, qty: 1 }],
      sub: 10, disc: 0, tax: 0, total: 10, pay: 'credit', customerId: 'c' + (i + 1), paid: 0, due: 10, voided: false,
    })),
    supplies: Array.from({ length: n }, (_, i) => ({ id: 'u' + i, no: i + 1, ts: late - i * 60000, supplierId: 's' + (i + 1),
      total: 10, items: [{ pid: 'p1', name: 'شاي', cost: 10, qty: 1 }] })),
    expenses: Array.from({ length: 320 }, (_, i) => ({ id: 'e' + i, ts: late - Math.floor(i / 8) * 86400000 - (i % 8) * 3 * 3600000,
      name: 'مصروف ' + i, amount: 1.25 })),
  });
}

test('long lists a page at a time: "show more" reaches every row, figures and day totals count every row', async () => {
  const { page, context, errors } = await openPage({ storage: pagedRecord(), now: Date.UTC(2025, 2, 13, 10) });
  try {
    const cases = [
      // view, list, rows in all, summary over all of them
      ['customers', '#custList', 130, '#custSummary', /^130 عميل · إجمالي المستحق 1,200\.00/],
      ['receivables', '#recvList', 120, '#recvSummary', /^120 عميل · إجمالي 1,200\.00/],
      ['debts', '#debtList', 120, '#debtSummary', /^120 مورد · إجمالي 1,200\.00/],
      ['shortages', '#shList', 120, '#shSummary', /^120 منتج ناقص من 120$/],
      ['expenses', '#exList', 320, null, null],
    ];
    for (const [view, list, all, summary, want] of cases) {
      await page.evaluate((v) => veq.go(v), view);
      const rows = () => page.$$eval(`${list} > .row`, (els) => els.length);
      if (summary) assert.match(await page.textContent(summary), want, view);
      assert.equal(await rows(), 50, view);
      for (let shown = 50; shown < all; shown += 50) {
        assert.equal(await page.textContent(`${list}More`), `عرض ${Math.min(50, all - shown)} كمان من ${all - shown}`, view);
        await page.click(`${list}More`);
        assert.equal(await rows(), Math.min(all, shown + 50), view);
      }
      assert.equal(await page.$(`${list}More`), null, view);
      // A change redraws the rows already shown.
      await page.evaluate(() => { veq.save(); veq.renderAll(); });
      assert.equal(await rows(), all, view);
      if (view === 'expenses') {
        // Every day shows up once, with its whole total, also the days cut by a page's end.
        const heads = await page.$$eval('#exList > .ex-dayhead', (els) => els.map((e) => e.textContent));
        assert.equal(heads.length, 40);
        assert.equal(new Set(heads).size, 40);
        for (const h of heads) assert.match(h, / · 10\.00 /);
      }
      // The search reaches past the first page; a new search starts over.
      if (view === 'customers') {
        await page.fill('#qCust', 'عميل 125');
        assert.deepEqual(await page.$$eval('#custList [data-cust]', (els) => els.map((e) => e.dataset.cust)), ['c125']);
        await page.fill('#qCust', '');
        assert.equal(await rows(), 50, view);
      }
    }
    // A day cut by the first page's end still heads its one row shown with the day's total.
    await page.click('#exTabs [data-extab="returns"]');
    await page.click('#exTabs [data-extab="expenses"]');
    assert.equal(await page.$$eval('#exList > .row', (els) => els.length), 50);
    const lastHead = await page.$$eval('#exList > .ex-dayhead', (els) => els[els.length - 1].textContent);
    assert.match(lastHead, / · 10\.00 /);
    assert.deepEqual(pageErrors(errors), []);
  } finally {
    await context.close();
  }
});

test('suggestions: the customer field offers every customer once it has the focus, the product field the first eight matches', async () => {
  const rec = emptyShop({
    products: Array.from({ length: 30 }, (_, i) => prod(i + 1)),
    customers: Array.from({ length: 7 }, (_, i) => party(i + 1)),
    suppliers: [{ id: 's1', ts: 0, name: 'مورد', phone: '', note: '' }],
  });
  const { page, context, errors } = await openPage({ storage: rec });
  try {
    const offered = (id) => page.$$eval(`#${id} option`, (os) => os.map((o) => o.value));
    const matches = () => page.$$eval('#sellSug .sell-sug-name', (els) => els.map((e) => e.textContent));
    const names = rec.products.map((p) => p.name);
    await page.evaluate(() => veq.go('sell'));
    await page.focus('#sellCust');
    assert.deepEqual(await offered('sellCusts'), rec.customers.map((c) => c.name));
    await page.fill('#sellForm [data-sl2="0"][data-f="name"]', 'صنف');
    assert.deepEqual(await matches(), names.slice(0, 8));
    // A redraw of the form (another line) finds again with the new field.
    await page.keyboard.press('Escape');
    await page.click('#sellAddLine');
    // A product added since is found at the next redraw.
    await page.evaluate(() => { veq.DB.products.push({ id: 'new', name: 'صنف جديد', price: 1, cost: 1, unit: 'قطعة', cat: 'أخرى', barcode: '', stock: 1 }); veq.renderAll(); });
    await page.fill('#sellForm [data-sl2="1"][data-f="name"]', 'جديد');
    assert.deepEqual(await matches(), ['صنف جديد']);

    await page.evaluate(() => veq.go('addproduct'));
    await page.focus('#purBody [data-pl="0"][data-f="name"]');
    assert.deepEqual((await offered('purNames')).length, 31);
    assert.deepEqual(errors, []);
  } finally {
    await context.close();
  }
});

test('purchase invoice: each click adds or removes one line, the supplier choice still counts', async () => {
  const rec = emptyShop({ suppliers: [{ id: 's1', ts: 0, name: 'مورد', phone: '', note: '' }] });
  const { page, context, errors } = await openPage({ storage: rec });
  try {
    await page.evaluate(() => veq.go('addproduct'));
    const lines = () => page.$$eval('#purBody .pur-line', (els) => els.length);
    for (const want of [2, 3, 4]) {
      await page.click('#purAddLine');
      assert.equal(await lines(), want);
    }
    await page.click('#purBody [data-plrm="3"]');
    assert.equal(await lines(), 3);
    await page.selectOption('#purSup', 's1');
    await page.fill('#purBody [data-pl="0"][data-f="name"]', 'أرز');
    await page.fill('#purBody [data-pl="0"][data-f="cost"]', '20');
    await page.click('#purSave');
    const saved = await page.evaluate(() => veq.DB.supplies.map((s) => [s.supplierId, s.items.length, s.total]));
    assert.deepEqual(saved, [['s1', 1, 20]]);
    assert.deepEqual(errors, []);
  } finally {
    await context.close();
  }
});

test('names compare alike across case, marks, letter forms and spacing', async () => {
  const { page, context } = await openPage({ storage: emptyShop() });
  try {
    const cases = [
      ['  أحمد   إبراهيم ', 'احمد ابراهيم'],
      ['فاطمةُ على', 'فاطمه علي'],
      ['ٱلـقاهرة', 'القاهره'],
      ['شَاي \u064B  العروسـة', 'شاي العروسه'],
      ['ABC\tdef\n', 'abc def'],
      ['a\u00a0b', 'a b'],
      [null, ''],
      [42, '42'],
    ];
    const got = await page.evaluate((cs) => cs.map(([s]) => veq.norm(s)), cases);
    assert.deepEqual(got, cases.map((c) => c[1]));
  } finally {
    await context.close();
  }
});

test('amounts: two decimals, grouping, no "-0.00", huge and odd values', async () => {
  const { page, context } = await openPage({ storage: emptyShop() });
  try {
    const cases = [
      [0, '0.00'], [-0.004, '0.00'], [0.005, '0.01'], [1.005, '1.00'], [2.675, '2.68'], [-2.675, '-2.67'],
      [999.995, '1,000.00'], [1234.5, '1,234.50'], [-1234.567, '-1,234.57'], [123456789.125, '123,456,789.13'],
      [999999999.99, '999,999,999.99'], [-1e9, '-1,000,000,000.00'], [1.5e12, '1,500,000,000,000.00'],
      ['12.5', '12.50'], [null, '0.00'], ['x', '0.00'], [Infinity, '0.00'],
    ];
    const got = await page.evaluate((cs) => cs.map(([v]) => veq.num(v)), cases);
    assert.deepEqual(got, cases.map((c) => c[1]));
    // The same as the browser's own formatter over many amounts of every size.
    const diff = await page.evaluate(() => {
      const out = [];
      for (let i = 0; i < 20000 && out.length < 5; i++) {
        const x = Math.round((Math.random() - 0.5) * 10 ** (1 + (i % 11)) * 1000) / 1000;
        const want = veq.NUM_FMT.format(veq.round2(x) === 0 ? 0 : veq.round2(x));
        if (veq.num(x) !== want) out.push([x, veq.num(x), want]);
      }
      return out;
    });
    assert.deepEqual(diff, []);
  } finally {
    await context.close();
  }
});

test('home figures, the first page of the price list and its kept order match the full computations', async () => {
  // Odd records on purpose: a voided and a credit sale, a sale of a deleted customer, a
  // payment for nobody, a line without cost, names that sort alike.
  const names = ['بن', 'أرز', 'ارز', 'زيت', 'Apple', 'apple', 'مكرونة', 'مكرونه', 'عدس', 'ألبان', '', 'بن'];
  const products = Array.from({ length: 60 }, (_, i) => ({ ...prod(i + 1), name: names[i % names.length] + ' ' + (i % 7) }));
  const sale = (no, o) => ({ id: 's' + no, no, ts: 1700000000000 + no, items: [{ pid: 'p1', name: 'x', price: 10.5, cost: 7.25, qty: 3 },
    { pid: 'p2', name: 'y', price: 3, qty: 1.5 }], sub: 36, disc: 1.1, tax: 0, total: 34.9, pay: 'cash',
  customerId: null, paid: 34.9, due: 0, voided: false, ...o });
  const rec = emptyShop({
    products,
    customers: [party(1), party(2)],
    suppliers: [{ id: 'sp', ts: 0, name: 'مورد', phone: '', note: '' }],
    sales: [sale(1, { ts: Date.now() }), sale(2, { voided: true, ts: Date.now() }), sale(3, { customerId: 'c1', paid: 10, due: 24.9 }),
      sale(4, { customerId: 'gone', paid: 0, due: 34.9 }), sale(5, { pay: 'credit', customerId: 'c2', paid: undefined }), 'junk'],
    supplies: [{ id: 'u1', no: 1, ts: 0, supplierId: 'sp', items: [], total: 99.99 }],
    payments: [{ id: 'y1', ts: 0, party: 'customer', partyId: 'c1', amount: 5 },
      { id: 'y2', ts: 0, party: 'customer', partyId: 'nobody', amount: 7 },
      { id: 'y3', ts: 0, party: 'supplier', partyId: 'sp', amount: 40 }],
    expenses: [{ id: 'e1', ts: 0, name: 'x', amount: 12.34 }],
    returns: [{ id: 'r1', ts: 0, pid: 'p1', name: 'x', qty: 1, price: 10.5, amount: 10.5, cost: 7.25 }],
  });
  const { page, context, errors } = await openPage({ storage: rec });
  try {
    const got = await page.evaluate(() => {
      const home = veq.homeFigures();
      const each = {
        today: veq.DB.sales.filter((s) => veq.isLiveSale(s) && s.ts >= veq.startOfToday()).reduce((t, s) => t + veq.toNum(s.total), 0),
        net: veq.netProfitTotal(), capital: veq.capitalTotal(), debts: veq.totalDebts(), receivables: veq.totalReceivables(),
      };
      const ids = (ps) => ps.map((p) => p.id);
      const sizes = [1, 2, 5, 13, 59, 60, 100];
      const picked = sizes.map((n) => ids(veq.plProducts(n)));
      const all = ids(veq.plProducts());
      const kept = sizes.map((n) => ids(veq.plProducts(n)));
      // The kept order gives way to a rename, an added product, a removed one and a
      // reordered record; a price or stock change keeps it.
      const afterChange = (change) => {
        change();
        const got = ids(veq.plProducts());
        veq.plOrder = null;
        return [got, ids(veq.plProducts())];
      };
      const changes = [
        afterChange(() => { veq.DB.products[7].price = 99; veq.DB.products[8].stock = -3; }),
        afterChange(() => { veq.DB.products[40].name = 'آ أول'; }),
        afterChange(() => { veq.DB.products.push({ ...veq.DB.products[0], id: 'new', name: 'ا جديد' }); }),
        afterChange(() => { veq.DB.products.splice(0, 1); }),
        afterChange(() => { veq.DB.products.reverse(); }),
      ];
      return {
        changes,
        firsts: picked.map((p, i) => [p, kept[i]]),
        home, each,
        pages: sizes.map((n, i) => [picked[i], all.slice(0, n)]),
      };
    });
    assert.deepEqual(got.home, got.each);
    assert.equal(got.home.today, 34.9);
    for (const [first, want] of got.pages) assert.deepEqual(first, want);
    for (const [first, kept] of got.firsts) assert.deepEqual(first, kept);
    for (const [got1, fresh] of got.changes) assert.deepEqual(got1, fresh);
    assert.notDeepEqual(got.changes[1][0], got.pages[6][1]);
    assert.deepEqual(errors, []);
  } finally {
    await context.close();
  }
});

// The lookups as they were before the shortcuts (texts without Arabic walk only the phrases
// without Arabic; one pass for the marks and letters): the same results for every language.
function referenceTrText(s, lang) {
  const arNormKey = (x) => String(x == null ? '' : x).replace(/[\u064B-\u0652\u0640]/g, '')
    .replace(/[أإآٱ]/g, 'ا').replace(/ى/g, 'ي').replace(/ة/g, 'ه').replace(/\s+/g, ' ').trim();
  const walk = (x, code) => {
    let out = x;
    for (const [k, v] of veq.PHRASES[code]) if (out.indexOf(k) !== -1) out = out.split(k).join(v);
    return out;
  };
  const core = (x) => {
    if (lang === 'ar' || x === '') return x;
    const dict = veq.I18N_DICTS[lang];
    if (Object.prototype.hasOwnProperty.call(dict, x)) return dict[x];
    const byNorm = new Map(Object.keys(dict).map((k) => [arNormKey(k), dict[k]])).get(arNormKey(x));
    if (byNorm !== undefined) return byNorm;
    let out = walk(x, lang);
    if (lang !== 'en' && /[\u0600-\u06FF]/.test(out)) out = walk(out, 'en');
    return out;
  };
  if (s === '' || !/\S/.test(s)) return s;
  const m = /^(\s*)([\s\S]*?)(\s*)$/.exec(s);
  return m[1] + core(m[2]) + m[3];
}

test('language lookups: the shortcuts give what the full lookup gives', async () => {
  const { page, context } = await openPage({ storage: emptyShop() });
  try {
    const texts = ['فاتورة', ' فاتورة  ', 'فاتوره', 'مفيش فواتير فى الفترة دى.', '\tكل  الفواتير\n', 'English (UK)',
      'Sold 3 · profit 25.00 (0.1%)', 'Lang: English (UK) ', 'stock value 5,032.50', '  PDF ', 'Vequora', 'x\u00a0y', '12.50', 'مياه 1.5 لتر',
      'شاي العروسة · 3 صنف', 'اتباع 3 · ربح 25.00', 'Anglais', 'فاتُورة VEQ-12', 'آخر 7 أيام', 'قطعة', 'ـــ'];
    const got = await page.evaluate(([ts, ref]) => {
      const reference = (0, eval)(`(${ref})`);
      const out = [];
      const keep = veq.LANG;
      for (const lang of ['en', 'fr', 'ru', 'zh', 'ar']) {
        veq.LANG = lang;
        for (const t of ts) {
          const a = veq.trText(t);
          const b = reference(t, lang);
          if (a !== b) out.push([lang, t, a, b]);
        }
      }
      veq.LANG = keep;
      return out;
    }, [texts, referenceTrText.toString()]);
    assert.deepEqual(got, []);
  } finally {
    await context.close();
  }
});

test('record text: parsed without the reviver only when no dropped name can be in it', async () => {
  const { page, context } = await openPage({ storage: emptyShop() });
  try {
    const cases = [
      // text, the own keys of a.b after parsing
      ['{"a":{"b":{"x":1,"y":"toString"}}}', ['x', 'y']],
      ['{"a":{"b":{"x":1,"toString":2}}}', ['x']],
      ['{"a":{"b":{"x":1,"to\\u0053tring":2,"valueOf":3}}}', ['x']],
      ['{"a":{"b":{"__proto__":{"p":1},"x":"\\u00e9"}}}', ['x']],
      ['{"a":{"b":{"x":"tab\\there"}}}', ['x']],
      // As the host gives it: every character beyond ASCII escaped.
      ['{"a":{"b":{"x":"\\u0645\\u062d\\u0644","\\u005F_proto__":{"p":1}}}}', ['x']],
    ];
    const got = await page.evaluate((cs) => cs.map(([t]) => {
      const b = veq.parseRecordText(t).a.b;
      return [Object.getOwnPropertyNames(b), Object.getPrototypeOf(b) === Object.prototype];
    }), cases);
    assert.deepEqual(got, cases.map(([, keys]) => [keys, true]));
  } finally {
    await context.close();
  }
});
