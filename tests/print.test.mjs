// The printed document frame: the receipt on a 72 mm strip centred on A4, the A4 head
// block, direction by language and figures kept in order inside Arabic text.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { openPage, demoRecord, printPdf, stored, emptyShop, shot } from './support/page.mjs';

const MM = 96 / 25.4;

// window.print would open a dialog: count the calls instead.
async function stubPrint(page) {
  await page.evaluate(() => { window.__prints = 0; window.print = () => { window.__prints++; }; });
}

async function rect(page, sel) {
  return page.evaluate((s) => {
    const r = document.querySelector(s).getBoundingClientRect();
    return { left: r.left, right: r.right, width: r.width };
  }, sel);
}

function pdfPages(path) {
  return Number(/Pages:\s+(\d+)/.exec(execFileSync('pdfinfo', [path], { encoding: 'utf8' }))[1]);
}

test('receipt: printed 72 mm wide, centred, replacing what the print area held', async () => {
  const rec = await demoRecord((r) => { r.shop.phone = '01000000009'; r.shop.address = 'شارع التحرير'; });
  for (const lang of ['ar', 'en']) {
    const { page, context, errors } = await openPage({ storage: rec, lang });
    await stubPrint(page);
    await page.evaluate(() => { document.getElementById('printArea').innerHTML = '<p id="old">old</p>'; });
    await page.click(`#homeSales [data-inv="${rec.sales[2].id}"]`);
    await page.click('#btnPrint');
    assert.equal(await page.evaluate(() => window.__prints), 1);
    assert.equal(await page.$$eval('#printArea > *', (els) => els.length), 1);
    assert.equal(await page.getAttribute('#printArea > *', 'class'), 'rp');
    const first = await page.innerHTML('#printArea');
    await page.click('#btnPrint');
    assert.equal(await page.innerHTML('#printArea'), first, 'the same receipt twice prints the same');

    await page.emulateMedia({ media: 'print' });
    const rp = await rect(page, '#printArea .rp');
    const area = await rect(page, '#printArea');
    assert.ok(Math.abs(rp.width - 72 * MM) < 0.5, `width ${rp.width / MM} mm`);
    assert.ok(Math.abs((rp.left - area.left) - (area.right - rp.right)) < 1, 'centred');
    assert.equal(await page.isVisible('.shell'), false);
    await page.emulateMedia({ media: 'screen' });
    assert.equal(await page.isVisible('#printArea'), false);

    const text = await page.textContent('#printArea');
    if (lang === 'ar') {
      assert.match(text, /العميل: أستاذ فيلور/);
      assert.match(text, /الدفعآجل/);
      assert.match(text, /الباقي عليه53\.00/);
      assert.match(text.trim(), /شكراً لزيارتكم$/);
    } else {
      assert.match(text, /Invoice VEQ-4 · \d+\/\d+\/\d{4} \d+:\d\d [AP]M/);
      assert.match(text, /PaymentCredit/);
      assert.match(text, /Balance due53\.00/);
      assert.match(text, /Total53\.00 EGP/);
    }
    const pdf = await printPdf(page, `receipt-${lang}`);
    assert.equal(pdfPages(pdf), 1);
    assert.deepEqual(errors, []);
    await context.close();
  }
});

// Page size of a PDF in millimetres, and its number of pages.
function pdfPageMm(path) {
  const info = execFileSync('pdfinfo', [path], { encoding: 'utf8' });
  const [, w, h] = /Page size:\s+([\d.]+) x ([\d.]+) pts/.exec(info);
  return { w: Number(w) * 25.4 / 72, h: Number(h) * 25.4 / 72, pages: pdfPages(path), path };
}
// Where the words of a PDF's first page begin and end, in millimetres from the left edge.
function pdfTextSpanMm(path) {
  const html = execFileSync('pdftotext', ['-bbox', '-f', '1', '-l', '1', path, '-'], { encoding: 'utf8' });
  const xs = [...html.matchAll(/xMin="([\d.]+)" yMin="[\d.]+" xMax="([\d.]+)"/g)];
  return [Math.min(...xs.map((m) => Number(m[1]))), Math.max(...xs.map((m) => Number(m[2])))].map((pt) => pt * 25.4 / 72);
}

test('receipt paper: A4 by default, a roll takes its width and the receipt\'s own length; reports stay A4', async () => {
  const rec = await demoRecord((r) => { r.shop.phone = '01000000009'; });
  const { page, context, errors } = await openPage({ storage: rec });
  await stubPrint(page);
  const printed = async (name, how) => {
    await page.evaluate(how);
    return pdfPageMm(await printPdf(page, name));
  };
  const receipt = () => veq.printInvoice(veq.DB.sales.find((s) => s.items.length > 1));
  // The setting as the settings view shows and stores it.
  await page.click('#sideNav [data-goto="settings"]');
  assert.equal(await page.inputValue('#setPaper'), 'a4');
  let lengths = {};
  for (const paper of ['80', '58', 'a4']) {
    await page.selectOption('#setPaper', paper);
    await page.click('#btnSaveSettings');
    assert.equal((await stored(page)).settings.paper, paper);
    const got = await printed(`receipt-paper-${paper}`, receipt);
    assert.equal(got.pages, 1, paper);
    if (paper === 'a4') {
      assert.ok(Math.abs(got.w - 210) < 1 && Math.abs(got.h - 297) < 1, `A4: ${got.w} × ${got.h}`);
    } else {
      assert.ok(Math.abs(got.w - Number(paper)) < 0.5, `${paper} mm roll: width ${got.w}`);
      assert.ok(got.h > 60 && got.h < 250, `${paper} mm roll: length ${got.h}`);
      // The slip fills the roll between its 3 mm margins: its words reach both.
      const [left, right] = pdfTextSpanMm(got.path);
      assert.ok(left > 2.5 && left < 6, `${paper} mm roll: text from ${left} mm`);
      assert.ok(right < Number(paper) - 2.5 && right > Number(paper) - 6, `${paper} mm roll: text to ${right} mm`);
      lengths[paper] = got.h;
      // A report printed meanwhile is still on A4, and the next receipt on the roll again.
      const report = await printed(`report-paper-${paper}`, () => veq.printStats());
      assert.ok(Math.abs(report.w - 210) < 1 && Math.abs(report.h - 297) < 1, `report with ${paper} mm roll`);
      assert.ok(Math.abs((await printed(`receipt-paper-${paper}-again`, receipt)).h - got.h) < 0.5);
    }
  }
  // A narrower roll wraps more: its receipt is at least as long.
  assert.ok(lengths['58'] >= lengths['80']);
  // A stored value that names no paper prints on A4.
  await page.evaluate(() => { veq.DB.settings.paper = 'A5'; veq.renderAll(); });
  const odd = await printed('receipt-paper-odd', receipt);
  assert.ok(Math.abs(odd.w - 210) < 1);
  assert.deepEqual(errors, []);
  await context.close();
});

test('daily retail: printed in the interface language, 72 mm wide', async () => {
  // The three newest demo sales on one day: two walk-in, one on credit (skipped).
  const day = new Date('2025-03-07T10:00:00+02:00').getTime();
  const rec = await demoRecord((r) => { r.sales.forEach((s, i) => { s.ts = day - i * (i < 3 ? 3600000 : 86400000); }); });
  for (const lang of ['ar', 'en']) {
    const { page, context, errors } = await openPage({ storage: rec, lang, now: '2025-03-07T18:00:00+02:00' });
    await stubPrint(page);
    await page.evaluate(() => veq.dailyInvoice(''));
    await page.click('#dyPrint');
    assert.equal(await page.evaluate(() => window.__prints), 1);
    const text = await page.textContent('#printArea');
    if (lang === 'ar') {
      assert.match(text, /فاتورة مبيعات يومية \(قطاعي\) · /);
      assert.match(text, /مش داخل هنا: 1 فاتورة باسم عميل/);
    } else {
      assert.match(text, /Daily retail sales invoice · /);
      assert.match(text, /ItemQtyTotal/);
      assert.match(text, /Not included: 1 invoice with a customer name/);
      // Nothing Arabic is left but the names the shop typed, printed as typed (as the
      // screen and the receipt show them).
      const rest = await page.evaluate(() => {
        let t = document.getElementById('printArea').textContent;
        for (const n of [veq.DB.shop.name, ...veq.DB.products.map((p) => p.name)]) t = t.split(n).join('');
        return t;
      });
      assert.match(text, /مياه 1\.5 لتر/);
      assert.doesNotMatch(rest, /[\u0600-\u06FF]/);
    }
    await page.emulateMedia({ media: 'print' });
    assert.ok(Math.abs((await rect(page, '#printArea .rp')).width - 72 * MM) < 0.5);
    await page.emulateMedia({ media: 'screen' });
    const pdf = await printPdf(page, `daily-${lang}`);
    assert.equal(pdfPages(pdf), 1);
    assert.deepEqual(errors, []);
    await context.close();
  }
});

test('A4 head: name, brand, contact and the title block', async () => {
  const cases = [
    { shop: { name: 'محل النور', phone: '0100', address: 'شارع 9' }, sub: 'مارس 2025', h1: 'محل النور', brands: ['Vequora · VEQ', '0100 · شارع 9'], right: 3 },
    { shop: { name: '', phone: '0100', address: '' }, sub: '', h1: 'Vequora', brands: ['Vequora · VEQ', '0100'], right: 2 },
    { shop: { name: 'X', phone: '', address: '  ' }, sub: '', h1: 'X', brands: ['Vequora · VEQ'], right: 2 },
    { shop: { name: '<b>&</b>', phone: '', address: '' }, sub: '<i>', h1: '<b>&</b>', brands: ['Vequora · VEQ'], right: 3 },
  ];
  const { page, context } = await openPage({ storage: await demoRecord(), now: '2025-03-07T16:05:00+02:00' });
  for (const c of cases) {
    const got = await page.evaluate(({ shop, sub }) => {
      Object.assign(veq.DB.shop, shop);
      const box = document.createElement('div');
      box.innerHTML = veq.rpHead('تقرير', sub);
      return {
        h1: box.querySelector('.rp-hleft h1').textContent,
        brands: [...box.querySelectorAll('.rp-hleft .rp-brand')].map((e) => e.textContent),
        right: [...box.querySelector('.rp-hright').children].map((e) => e.textContent),
        tags: box.querySelectorAll('b, i').length,
      };
    }, c);
    assert.equal(got.h1, c.h1);
    assert.deepEqual(got.brands, c.brands);
    assert.equal(got.right.length, c.right);
    assert.equal(got.right[0], 'تقرير');
    assert.equal(got.right[got.right.length - 1], '7/3/2025 · 4:05 م');
    if (c.sub) assert.equal(got.right[1], c.sub);
    assert.equal(got.tags, 0, 'user text is escaped');
  }
  await context.close();
});

test('A4 report: direction follows the language, figures keep their order', async () => {
  const rec = await demoRecord();
  for (const lang of ['ar', 'en']) {
    const { page, context } = await openPage({ storage: rec, lang });
    await stubPrint(page);
    await page.evaluate(() => {
      const rows = [];
      for (let i = 1; i <= 80; i++) rows.push(['صنف رقم ' + i, veq.qtyFmt(i), { html: `<span class="pct">-${i}%</span>` }, veq.money(-1234.5 * i)]);
      veq.rpPrint(`<div class="rp a4">${veq.rpHead(veq.L('تقرير تجربة', 'Test report'), '')}<h2>${veq.esc(veq.L('الأصناف', 'Items'))}</h2>
        ${veq.rpTableHTML([{ label: veq.L('الصنف', 'Item') }, { label: veq.L('كمية', 'Qty'), num: true }, { label: '%', num: true }, { label: veq.L('إجمالي', 'Total'), num: true }], rows)}
        ${veq.rpTotHTML(veq.L('الإجمالي', 'Total'), veq.money(-1234.5), true)}${veq.rpFootHTML('Vequora')}</div>`, 'VEQ-test');
    });
    assert.equal(await page.evaluate(() => window.__prints), 1);
    await page.emulateMedia({ media: 'print' });
    const left = await rect(page, '.rp-hleft');
    const right = await rect(page, '.rp-hright');
    if (lang === 'ar') assert.ok(left.left > right.left, 'shop block at the right edge in Arabic');
    else assert.ok(left.left < right.left, 'shop block at the left edge in English');
    // In the total line and in a numeric cell the minus, the figure and the currency mark
    // read left to right, Arabic text around them or not.
    const order = await page.evaluate(() => {
      const pos = (el) => {
        const t = el.firstChild;
        const r = document.createRange();
        const x = (a, b) => { r.setStart(t, a); r.setEnd(t, b); return r.getBoundingClientRect().x; };
        const n = t.length;
        return [x(0, 1), x(1, n - 4), x(n - 3, n)];
      };
      return [pos(document.querySelector('.rp-grand > :last-child')), pos(document.querySelector('.rp tbody td:last-child'))];
    });
    for (const [minus, digits, mark] of order) assert.ok(minus < digits && digits < mark, String(order));
    // Figures hug the far edge of their column: the left in Arabic, the right in English.
    const gaps = await page.evaluate(() => {
      const td = document.querySelector('.rp tbody tr:first-child td:nth-child(4)');
      const r = document.createRange();
      r.selectNodeContents(td);
      const t = r.getBoundingClientRect();
      const c = td.getBoundingClientRect();
      return { start: t.left - c.left, end: c.right - t.right };
    });
    if (lang === 'ar') assert.ok(gaps.start < 10 && gaps.end > 10, JSON.stringify(gaps));
    else assert.ok(gaps.end < 10 && gaps.start > 10, JSON.stringify(gaps));
    await page.emulateMedia({ media: 'screen' });
    const pdf = await printPdf(page, `a4-${lang}`);
    assert.ok(pdfPages(pdf) >= 2, 'eighty rows run over a page');
    await context.close();
  }
});

// A cash sale of weighed rice and two packs, 200 handed over for 119; a sale paid 40 of 100
// that leaves its customer owing 60.
function tillRecord(patch) {
  const t0 = Date.parse('2025-03-07T10:00:00+02:00');
  const line = (pid, name, price, qty, unit) => ({ pid, name, price, qty, cost: 0, unit });
  const rec = emptyShop({
    products: [
      { id: 'p1', name: 'رز بسمتي', price: 60, cost: 50, unit: 'كيلو', cat: 'بقالة', barcode: '', stock: 20 },
      { id: 'p2', name: 'مكرونة', price: 22, cost: 18, unit: 'علبة', cat: 'بقالة', barcode: '', stock: 20 },
    ],
    customers: [{ id: 'c1', ts: 1, name: 'عم حسن', phone: '01112223334', note: '' }],
    sales: [
      { id: 's2', no: 2, ts: t0 + 60000, items: [line('p2', 'مكرونة', 20, 5, 'علبة')], sub: 100, disc: 0, discMode: 'none',
        discVal: '', tax: 0, total: 100, pay: 'cash', customerId: 'c1', customerName: 'عم حسن', paid: 40, due: 60,
        cash: 40, change: 0, voided: false },
      { id: 's1', no: 1, ts: t0, items: [line('p1', 'رز بسمتي', 60, 1.25, 'كيلو'), line('p2', 'مكرونة', 22, 2, 'علبة')],
        sub: 119, disc: 0, discMode: 'none', discVal: '', tax: 0, total: 119, pay: 'cash', customerId: null,
        customerName: null, paid: 119, due: 0, cash: 200, change: 81, voided: false },
    ],
    counter: 3,
  });
  return patch ? patch(rec) || rec : rec;
}

test('receipt: unit prices, weights, what was handed over, a part credit and the shop\'s own last line', async () => {
  for (const lang of ['ar', 'en']) {
    const ar = lang === 'ar';
    const { page, context, errors } = await openPage({ storage: tillRecord(), lang, now: '2025-03-07T12:00:00+02:00' });
    await stubPrint(page);
    const open = async (id) => { await page.evaluate((i) => veq.showInvoice(veq.DB.sales.find((s) => s.id === i), false), id); };
    const cells = () => page.$$eval('#modalBody .rcpt-tbl tbody tr', (trs) => trs.map((tr) => [...tr.cells].map((c) => c.textContent)));
    const tots = () => page.$$eval('#modalBody .rcpt-tot, #modalBody .rcpt-tender', (els) => els.map((e) => e.textContent));

    await open('s1');
    assert.deepEqual(await cells(), [['رز بسمتي', ar ? '1.250 كيلو' : '1.250 kg', '60.00', '75.00'], ['مكرونة', '2', '22.00', '44.00']]);
    // The total once, then how it was paid, what was handed over and the change.
    assert.deepEqual(await tots(), ar
      ? ['المطلوب119.00 ج.م', 'الدفعكاش', 'دفع 200.00 · الباقي 81.00']
      : ['Total119.00 EGP', 'PaymentCash', 'Paid 200.00 · Change 81.00']);
    assert.equal(await page.textContent('#modalBody .rcpt-foot'), ar ? 'شكراً لزيارتكم' : 'Thank you for your visit');
    await shot(page, `receipt-tender-${lang}`);
    await page.setViewportSize({ width: 390, height: 844 });
    await shot(page, `receipt-tender-${lang}-390`);
    await page.setViewportSize({ width: 1280, height: 800 });

    await open('s2');
    assert.match(await page.textContent('#modalBody .rcpt-head'), ar ? /العميل: عم حسن/ : /Customer: عم حسن/);
    assert.deepEqual(await tots(), ar
      ? ['المطلوب100.00 ج.م', 'الدفعآجل جزئي', 'المدفوع40.00 ج.م', 'الباقي عليه60.00 ج.م']
      : ['Total100.00 EGP', 'PaymentPart credit', 'Paid40.00 EGP', 'Balance due60.00 EGP']);
    await shot(page, `receipt-part-credit-${lang}`);
    await page.keyboard.press('Escape');

    // The same words as the badge of its row in the invoices list.
    await page.click('#sideNav [data-goto="invoices"]');
    const tags = await page.$$eval('#invList [data-inv] .tag', (els) => els.map((e) => [e.className, e.textContent]));
    assert.deepEqual(tags, [['tag credit', ar ? 'آجل جزئي' : 'Part credit'], ['tag cash', ar ? 'كاش' : 'Cash']]);

    // The shared text says the same, in Arabic whatever the interface (but its currency mark).
    const sym = await page.evaluate(() => veq.cur());
    const text = await page.evaluate(() => veq.DB.sales.map((s) => veq.invoiceText(s).split('\n').slice(2)));
    assert.deepEqual(text[1], ['رز بسمتي: 1.250 كيلو × 60.00 = 75.00', 'مكرونة: 2 × 22.00 = 44.00', '',
      `المطلوب: 119.00 ${sym}`, 'الدفع: كاش', 'دفع 200.00 · الباقي 81.00', '', 'شكراً لزيارتكم']);
    assert.deepEqual(text[0], ['العميل: عم حسن', 'مكرونة: 5 × 20.00 = 100.00', '', `المطلوب: 100.00 ${sym}`,
      'الدفع: آجل جزئي', `المدفوع: 40.00 ${sym}`, `الباقي عليه: 60.00 ${sym}`, '', 'شكراً لزيارتكم']);

    // The shop's own line, from the settings, on the screen, the paper and the text.
    await page.click('#sideNav [data-goto="settings"]');
    assert.equal(await page.inputValue('#setFooter'), '');
    await page.fill('#setFooter', '  أهلاً بيك <دايماً>  ');
    await page.click('#btnSaveSettings');
    assert.equal((await stored(page)).shop.footer, 'أهلاً بيك <دايماً>');
    await open('s1');
    assert.equal(await page.textContent('#modalBody .rcpt-foot'), 'أهلاً بيك <دايماً>');
    assert.equal(await page.evaluate(() => veq.invoiceText(veq.DB.sales[1]).split('\n').at(-1)), 'أهلاً بيك <دايماً>');

    // On paper, each of the three: one page, with the price column, the weight, the change
    // and the shop's line, and no brand of ours.
    for (const paper of ['a4', '80', '58']) {
      for (const id of ['s1', 's2']) {
        await page.evaluate(([p, i]) => { veq.DB.settings.paper = p; veq.printInvoice(veq.DB.sales.find((s) => s.id === i)); }, [paper, id]);
        const printed = (await page.textContent('#printArea')).trim();
        assert.doesNotMatch(printed, /VEQ$|— VEQ/);
        assert.match(printed, /أهلاً بيك <دايماً>$/);
        if (id === 's1') {
          assert.match(printed, ar ? /دفع 200\.00 · الباقي 81\.00/ : /Paid 200\.00 · Change 81\.00/);
          assert.match(printed, ar ? /1\.250 كيلو60\.0075\.00/ : /1\.250 kg60\.0075\.00/);
        } else {
          assert.match(printed, ar ? /الدفعآجل جزئي/ : /PaymentPart credit/);
          assert.match(printed, ar ? /الباقي عليه60\.00 ج\.م/ : /Balance due60\.00 EGP/);
        }
        const pdf = await printPdf(page, `receipt-${id}-${paper}-${lang}`);
        assert.equal(pdfPages(pdf), 1, `${id} on ${paper}`);
      }
    }
    assert.deepEqual(errors, []);
    await context.close();
  }
});
