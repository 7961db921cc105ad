// First-run setup, the settings form, and the whole-record operations: backup download,
// restore, sample data and erase.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { openPage, demoRecord, emptyShop, stored, toastText, killStore, noticeText } from './support/page.mjs';

const LISTS = ['products', 'customers', 'suppliers', 'sales', 'supplies', 'payments', 'expenses', 'returns', 'employees'];
const VIEWS = ['home', 'profits', 'debts', 'receivables', 'sell', 'customers', 'suppliers', 'inventory',
  'invoices', 'stats', 'pricelist', 'shortages', 'expenses', 'rent', 'employees', 'settings'];

const modalOpen = (page) => page.evaluate(() => document.getElementById('modal').classList.contains('open'));

// The modal keeps its last buttons while closed: wait for the new question before answering.
async function answer(page, id) {
  await page.waitForFunction(() => document.getElementById('modal').classList.contains('open'));
  await page.click(id);
}

async function openSettings(page) {
  await page.evaluate(() => veq.go('settings'));
}

// Hands text to the restore chooser as a picked file.
async function pickBackup(page, text, name = 'VEQ-backup.json') {
  await page.setInputFiles('#fileImport', { name, mimeType: 'application/json', buffer: Buffer.from(text) });
}

// ---- First-run setup --------------------------------------------------------------

test('setup with an empty name clears the sample record and numbers from 1', async () => {
  const { page, context, errors } = await openPage();
  assert.ok(await page.isVisible('#setup'));
  assert.equal(await page.inputValue('#setupCur'), 'EGP');
  await page.click('#setupGo');
  const r = await stored(page);
  assert.equal(r.shop.name, 'محل الأنوار');
  for (const k of LISTS) assert.deepEqual(r[k], [], k);
  assert.equal(r.rent, null);
  assert.equal(r.counter, 1);
  assert.equal(r.supCounter, 1);
  assert.deepEqual([r.settings.setup, r.settings.demo, r.settings.lang], [true, false, 'ar']);
  assert.deepEqual([r.shop.tax, r.shop.prefix, r.settings.low], [0, 'VEQ', 5]);
  assert.ok(await page.isHidden('#setup'));
  assert.equal(await page.evaluate(() => veq.UI.view), 'home');
  assert.equal(await toastText(page), 'تمام، المحل جاهز.');
  assert.equal(await page.textContent('#homeShopName'), 'محل الأنوار');
  assert.deepEqual(errors, []);
  await context.close();
});

test('a language picked on the setup screen turns it at once and is stored on completion', async () => {
  for (const [lang, dir] of [['en', 'ltr'], ['fr', 'ltr'], ['ar', 'rtl']]) {
    const { page, context, errors } = await openPage();
    await page.click(`#setupLang [data-lang="${lang}"]`);
    assert.equal(await page.getAttribute('html', 'dir'), dir, lang);
    const onButtons = await page.$$eval('#setupLang .on', (bs) => bs.map((b) => b.dataset.lang));
    assert.deepEqual(onButtons, [lang]);
    if (lang === 'en') {
      assert.equal((await page.textContent('#setup h1')).trim(), 'Welcome to VEQ');
      assert.equal(await page.textContent('#setupGo'), "Let's start");
    }
    assert.equal((await stored(page)).settings.lang, 'ar', 'nothing stored before completion');
    await page.selectOption('#setupCur', 'SAR');
    await page.fill('#setupShop', '  بقالة السعادة  ');
    if (lang === 'ar') await page.press('#setupShop', 'Enter');
    else await page.click('#setupGo');
    const r = await stored(page);
    assert.deepEqual([r.settings.lang, r.shop.name, r.shop.currency], [lang, 'بقالة السعادة', 'SAR']);
    const expected = lang === 'en' ? 'Ready. Your shop is set up.'
      : await page.evaluate(() => veq.trCore('تمام، المحل جاهز.'));
    assert.equal(await toastText(page), expected);
    if (lang === 'fr') assert.doesNotMatch(expected, /[\u0600-\u06FF]/);
    assert.deepEqual(errors, []);
    await context.close();
  }
});

test('setup never empties lists that are not the sample record', async () => {
  // A record whose setup is pending but that holds the user's own data (not the sample).
  const rec = { products: [{ id: 'p1', name: 'أرز', price: 20, stock: 3 }], sales: [], counter: 4,
    settings: { setup: false, demo: false, lang: 'ar' } };
  const { page, context } = await openPage({ storage: rec });
  await page.click('#setupGo');
  const r = await stored(page);
  assert.deepEqual(r.products.map((p) => p.name), ['أرز']);
  assert.equal(r.counter, 4);
  assert.equal(r.settings.setup, true);
  await context.close();
});

// ---- Settings form ----------------------------------------------------------------

test('saving the settings corrects what was typed', async () => {
  const rec = await demoRecord();
  const { page, context } = await openPage({ storage: rec });
  await openSettings(page);
  const cases = [
    ['#setTax', '150', (r) => r.shop.tax, 100],
    ['#setTax', '12,5', (r) => r.shop.tax, 12.5],
    ['#setTax', '٧', (r) => r.shop.tax, 7],
    ['#setPrefix', 'inv', (r) => r.shop.prefix, 'INV'],
    ['#setPrefix', '  ', (r) => r.shop.prefix, 'VEQ'],
    ['#setPrefix', 'счёт', (r) => r.shop.prefix, 'СЧЁТ'],
    ['#setPrefix', 'فاتورة', (r) => r.shop.prefix, 'فاتورة'],
    ['#setLow', '7.9', (r) => r.settings.low, 7],
    ['#setLow', '0', (r) => r.settings.low, 0],
    ['#setName', '   ', (r) => r.shop.name, 'محل الأنوار'],
    ['#setPhone', ' 0100 ', (r) => r.shop.phone, '0100'],
  ];
  for (const [sel, typed, read, want] of cases) {
    // A number field turns letters into an empty value, as the browser does for typing.
    await page.$eval(sel, (el, v) => { el.value = v; }, typed);
    await page.click('#btnSaveSettings');
    assert.equal(read(await stored(page)), want, `${sel} ${JSON.stringify(typed)}`);
    assert.equal(await toastText(page), 'اتحفظ');
  }
  // A stored level of 0 shows as 5 the next time the form is drawn.
  assert.equal(await page.inputValue('#setLow'), '5');
  // A number that cannot be read (or a minus, that no setting takes) is marked and nothing is saved.
  for (const [sel, typed] of [['#setTax', '-5'], ['#setTax', 'abc'], ['#setLow', '-3']]) {
    const before = await stored(page);
    await page.fill(sel, typed);
    await page.click('#btnSaveSettings');
    assert.equal(await toastText(page), 'في رقم مش مفهوم، صلّحه الأول', typed);
    assert.deepEqual(await stored(page), before, typed);
    assert.equal(await page.$eval(sel, (el) => el.getAttribute('aria-invalid')), 'true');
    await page.fill(sel, '5');
  }
  await page.selectOption('#setCurrency', 'USD');
  await page.click('#btnSaveSettings');
  assert.equal((await stored(page)).shop.currency, 'USD');
  assert.match(await page.textContent('#todayCur'), /\$/);
  await context.close();
});

test('the language select stores at once and unsaved edits give way to the record', async () => {
  const rec = await demoRecord();
  const { page, context } = await openPage({ storage: rec });
  await openSettings(page);
  await page.fill('#setName', 'اسم مش محفوظ');
  await page.selectOption('#setLang', 'en');
  assert.equal(await page.inputValue('#setName'), 'محل الأنوار');
  const r = await stored(page);
  assert.equal(r.settings.lang, 'en');
  assert.equal(r.shop.name, 'محل الأنوار');
  assert.equal(await page.getAttribute('html', 'dir'), 'ltr');
  assert.equal((await page.textContent('#view-settings h2')).trim(), 'Settings');
  assert.equal(await page.inputValue('#setLang'), 'en');
  await page.selectOption('#setLang', 'fr');
  assert.deepEqual(await page.$$eval('#setLang option', (os) => os.map((o) => o.text)),
    ['Arabe', 'Anglais', 'Français', 'Русский', '中文']);
  await page.selectOption('#setLang', 'ar');
  assert.deepEqual(await page.$$eval('#setLang option', (os) => os.map((o) => o.text)),
    ['العربية', 'English', 'Français', 'Русский', '中文']);
  assert.equal((await stored(page)).settings.lang, 'ar');
  await context.close();
});

// ---- Backup and restore -----------------------------------------------------------

test('a downloaded backup restores to the same record', async () => {
  const rec = await demoRecord((r) => { r.rent = { amount: 1500, day: 5 }; r.extra = { kept: [1, 2] }; });
  const { page, context, errors } = await openPage({ storage: rec, now: '2024-03-07T09:30:00+02:00' });
  await openSettings(page);
  const [download] = await Promise.all([page.waitForEvent('download'), page.click('#btnExport')]);
  assert.equal(download.suggestedFilename(), 'VEQ-backup-2024-03-07.json');
  const text = readFileSync(await download.path(), 'utf8');
  const before = await stored(page);
  assert.equal(text, JSON.stringify(before, null, 2), 'the whole record, indented by two spaces');
  assert.equal(before.settings.lastBackup, await page.evaluate(() => veq.DB.settings.lastBackup));
  assert.ok(Math.abs(before.settings.lastBackup - Date.parse('2024-03-07T09:30:00+02:00')) < 60000);
  assert.equal(await toastText(page), 'اتحفظت النسخة في Downloads — VEQ-backup-2024-03-07.json');

  // Change the shop, then bring the file back.
  await page.evaluate(() => { veq.DB.products = []; veq.DB.shop.name = 'غيره'; veq.save(); veq.renderAll(); });
  await page.click('#btnImport');
  await pickBackup(page, text);
  assert.ok(await modalOpen(page));
  assert.equal(await page.inputValue('#fileImport'), '', 'the chooser is cleared at once');
  await answer(page, '#cYes');
  const after = await stored(page);
  const expected = JSON.parse(text);
  expected.settings.setup = true;
  expected.settings.demo = false;
  expected.settings.seen = true;
  assert.deepEqual(after, expected);
  assert.equal(await toastText(page), 'النسخة الاحتياطية اترجعت.');
  assert.equal(await page.evaluate(() => veq.UI.view), 'settings');
  assert.deepEqual(errors, []);
  await context.close();
});

test('the backup is written in parts exactly as one JSON.stringify would write it', async () => {
  const { page, context } = await openPage({ storage: await demoRecord() });
  const differ = await page.evaluate(() => {
    const long = Array.from({ length: veq.BACKUP_SLICE * 2 + 1 }, (_, i) => ({ id: 's' + i, items: [{ q: i }], ok: i % 2 === 0 }));
    const cases = {
      empty: {},
      emptyList: { a: [] },
      odd: { a: [1, null, undefined, () => 1, { b: [[]], c: {} }, 'x\ny "q"', 'فول'], f: undefined, g: () => 1, n: null, o: {} },
      long: { v: 2, sales: long, shop: { name: 'محل' }, last: [long[0]] },
      record: veq.DB,
    };
    return Object.entries(cases).filter(([, r]) => veq.backupTextParts(r).join('') !== JSON.stringify(r, null, 2)).map(([k]) => k);
  });
  assert.deepEqual(differ, []);
  await context.close();
});

test('restoring repairs the top level of the file', async () => {
  const sale = (no) => ({ id: 's' + no, no, ts: 1, items: [], total: 1 });
  const cases = [
    { name: 'bare record', file: { products: [], sales: [] }, check: (r) => {
      assert.deepEqual(r.shop, { name: 'محل الأنوار', currency: 'EGP', tax: 0, prefix: 'VEQ', phone: '', address: '' });
      assert.equal(r.settings.lang, 'ar');
      assert.equal(r.settings.low, 5);
      assert.deepEqual([r.counter, r.supCounter], [1, 1]);
      for (const k of LISTS) assert.deepEqual(r[k], [], k);
      assert.equal(r.rent, null);
    } },
    { name: 'counter from the sales', file: { products: [], sales: [sale(3), sale(9), sale(4)] },
      check: (r) => assert.equal(r.counter, 10) },
    { name: 'kept counters', file: { products: [], sales: [sale(3)], counter: 20, supCounter: 7 },
      check: (r) => assert.deepEqual([r.counter, r.supCounter], [20, 7]) },
    { name: 'odd counters', file: { products: [], sales: [sale(3)], supplies: [{ id: 'u', no: 5 }], counter: -4, supCounter: 'x' },
      check: (r) => assert.deepEqual([r.counter, r.supCounter], [4, 6]) },
    { name: 'lists that are not lists', file: { products: [], sales: [], customers: 'x', payments: { a: 1 }, employees: 3, rent: 'soon' },
      check: (r) => {
        assert.deepEqual([r.customers, r.payments, r.employees, r.rent], [[], [], [], null]);
      } },
    { name: 'entries that are not records are kept as they are', file: { products: [null, { id: 'p', name: 'ع' }, 5], sales: ['x', { no: 2 }] },
      check: (r) => {
        assert.deepEqual(r.products, [null, { id: 'p', name: 'ع' }, 5]);
        assert.equal(r.counter, 3);
      } },
    { name: 'legacy currency and settings', file: { products: [], sales: [], shop: { currency: 'ج.م', name: 'X' },
      settings: { setup: false, demo: true, seen: false, low: 0 } },
    check: (r) => {
      assert.equal(r.shop.currency, 'EGP');
      assert.equal(r.shop.name, 'X');
      assert.deepEqual([r.settings.setup, r.settings.demo, r.settings.seen, r.settings.low], [true, false, true, 0]);
    } },
  ];
  // Each into a shop that never gave an invoice number: numbering follows the file alone.
  for (const { name, file, check } of cases) {
    const { page, context, errors } = await openPage({ storage: emptyShop() });
    await openSettings(page);
    await pickBackup(page, JSON.stringify(file));
    await answer(page, '#cYes');
    const r = await stored(page);
    check(r);
    assert.deepEqual(r, await page.evaluate(() => JSON.parse(JSON.stringify(veq.DB))), name);
    assert.deepEqual(errors, [], name);
    await context.close();
  }
});

test("a restore keeps this PC's language and paper unless the owner ticks them in", async () => {
  const file = JSON.stringify({ products: [], sales: [], settings: { lang: 'en', paper: 'roll58', low: 2 } });
  const rec = await demoRecord((r) => { r.settings.paper = 'roll80'; });

  // Not ticked: the shop's settings come from the file, this PC's stay.
  let { page, context } = await openPage({ storage: rec });
  await openSettings(page);
  await pickBackup(page, file);
  await page.waitForSelector('#restorePrefs');
  assert.equal(await page.isChecked('#restorePrefs'), false);
  await answer(page, '#cYes');
  let r = await stored(page);
  assert.deepEqual([r.settings.lang, r.settings.paper, r.settings.low], ['ar', 'roll80', 2]);
  assert.equal(await page.getAttribute('html', 'dir'), 'rtl');
  await context.close();

  // Ticked: the file's language turns the page at once.
  ({ page, context } = await openPage({ storage: rec }));
  await openSettings(page);
  await pickBackup(page, file);
  await page.waitForSelector('#restorePrefs');
  await page.check('#restorePrefs');
  await answer(page, '#cYes');
  r = await stored(page);
  assert.deepEqual([r.settings.lang, r.settings.paper, r.settings.low], ['en', 'roll58', 2]);
  assert.equal(await page.getAttribute('html', 'dir'), 'ltr');
  assert.equal((await page.textContent('#view-settings h2')).trim(), 'Settings');
  assert.equal(await page.inputValue('#setLang'), 'en');
  assert.match(await toastText(page), /^Backup restored\./);
  await context.close();
});

test('files that are not backups are refused and change nothing', async () => {
  const rec = await demoRecord();
  const { page, context } = await openPage({ storage: rec });
  await openSettings(page);
  const before = await stored(page);
  const files = ['[]', 'null', 'شوية كلام مش JSON', '42', '{"products":"x","sales":[]}',
    '{"products":[],"sales":{"a":1}}', '{"products":[]}', '{"sales":[],"products":null}', ''];
  for (const text of files) {
    await page.evaluate(() => { document.getElementById('toast').classList.remove('show'); });
    await pickBackup(page, text, 'x.txt');
    await page.waitForFunction(() => document.getElementById('toast').classList.contains('show'));
    assert.equal(await toastText(page), 'الملف مش نسخة صحيحة', text);
    assert.equal(await modalOpen(page), false, text);
    assert.deepEqual(await stored(page), before, text);
  }
  // Going back from the confirmation changes nothing either.
  await pickBackup(page, '{"products":[],"sales":[]}');
  await answer(page, '#cNo');
  assert.deepEqual(await stored(page), before);
  await context.close();
});

test('a restore the storage refuses is not reported as done', async () => {
  const rec = await demoRecord();
  const { page, context } = await openPage({ storage: rec });
  await openSettings(page);
  await killStore(page);
  await pickBackup(page, JSON.stringify({ products: [], sales: [] }));
  await answer(page, '#cYes');
  assert.notEqual(await toastText(page), 'النسخة الاحتياطية اترجعت.');
  assert.ok(await noticeText(page), 'the store\'s warning is in sight');
  await context.close();
});

// Small deterministic generator of records that parse but break the usual shapes.
function fuzzRecords(base, count, seed) {
  let s = seed >>> 0;
  const rnd = () => { s = (s * 1664525 + 1013904223) >>> 0; return s / 4294967296; };
  const pick = (a) => a[Math.floor(rnd() * a.length)];
  const ODD = [null, 0, -1, 2.5, 1e308, '', 'x', '12', '<b>&', true, false, [], {}, [null], { a: 1 }, [{}]];
  const oddify = (obj) => {
    if (!obj || typeof obj !== 'object' || Array.isArray(obj)) return;
    for (const k of Object.keys(obj)) {
      const r = rnd();
      if (r < 0.12) delete obj[k];
      else if (r < 0.3) obj[k] = pick(ODD);
    }
  };
  const out = [];
  for (let n = 0; n < count; n++) {
    const r = structuredClone(base);
    for (const k of LISTS) {
      const list = r[k];
      for (let i = 0; i < list.length; i++) {
        if (rnd() < 0.1) { list[i] = pick(ODD); continue; }
        oddify(list[i]);
        for (const inner of ['items']) {
          if (list[i] && Array.isArray(list[i][inner])) {
            list[i][inner] = list[i][inner].map((it) => (rnd() < 0.15 ? pick(ODD) : (oddify(it), it)));
          }
        }
      }
      if (rnd() < 0.08) r[k] = pick(ODD);
    }
    oddify(r.shop);
    oddify(r.settings);
    if (rnd() < 0.2) r.shop = pick(ODD);
    if (rnd() < 0.2) r.settings = pick(ODD);
    for (const k of ['rent', 'counter', 'supCounter', 'v']) if (rnd() < 0.3) r[k] = pick(ODD);
    if (r.rent === null && rnd() < 0.5) r.rent = { amount: pick([1500, '1500', -1, null]), day: pick([31, 0, '5', 40, null]) };
    out.push(JSON.stringify(r));
  }
  return out;
}

test('every view still draws after restoring malformed records', async () => {
  const base = await demoRecord((r) => {
    r.employees = [{ id: 'e1', name: 'سيد', job: 'كاشير', salary: 3000 }];
    r.rent = { amount: 2000, day: 3 };
    r.expenses.push({ id: 'r1', ts: Date.now(), name: 'إيجار', amount: 2000, kind: 'rent' });
    r.settings.lastBackup = 5;
  });
  const files = fuzzRecords(base, 240, 7);
  const { page, context, errors } = await openPage({ storage: base });
  const failures = await page.evaluate(({ files, views }) => {
    const bad = [];
    let restored = 0;
    const onErr = (e) => bad.push('uncaught: ' + (e.error && e.error.stack || e.message));
    window.addEventListener('error', onErr);
    files.forEach((text, n) => {
      try {
        const was = veq.DB;
        veq.importBackupText(text);
        const yes = document.getElementById('cYes');
        if (yes && document.getElementById('modal').classList.contains('open')) yes.click();
        if (veq.DB !== was) restored++;
      } catch (e) {
        bad.push(`#${n} restore: ${e.stack || e}`);
        return;
      }
      for (const v of views) {
        try { veq.go(v); } catch (e) { bad.push(`#${n} ${v}: ${String(e.stack || e).split('\n').slice(0, 2).join(' ')}`); }
      }
    });
    window.removeEventListener('error', onErr);
    return { bad, restored };
  }, { files, views: VIEWS });
  assert.ok(failures.restored > files.length / 2, `only ${failures.restored} files were restored`);
  assert.deepEqual(failures.bad.slice(0, 12), [], `${failures.bad.length} failures`);
  assert.deepEqual(errors, []);
  await context.close();
});

// ---- Sample data and erase --------------------------------------------------------

test('sample data joins a shop and keeps its records, erase then leaves nothing', async () => {
  const rec = {
    v: 2,
    shop: { name: 'بقالة سمير', phone: '0122', address: 'شبرا', currency: 'USD', tax: 0, prefix: 'SM' },
    products: [{ id: 'p1', name: 'أرز', price: 20, cost: 15, unit: 'كيلو', cat: 'بقالة', barcode: '', stock: 10 },
      { id: 'p2', name: 'زيت', price: 60, cost: 50, unit: 'لتر', cat: 'بقالة', barcode: '', stock: 4 }],
    customers: [], suppliers: [],
    sales: [{ id: 'a1', no: 1, ts: Date.now() - 3600000, items: [{ pid: 'p1', name: 'أرز', price: 20, cost: 15, qty: 1, unit: 'كيلو' }],
      sub: 20, disc: 0, tax: 0, total: 20, pay: 'cash', customerId: null, paid: 20, due: 0, cash: 20, change: 0, voided: false }],
    supplies: [{ id: 'u1', no: 1, ts: Date.now() - 7200000, supplierId: 'zz', items: [], total: 0 }],
    payments: [], expenses: [], returns: [],
    employees: [{ id: 'e1', name: 'سيد', job: 'كاشير', salary: 3000 }],
    rent: { amount: 1000, day: 1 }, counter: 2, supCounter: 2,
    settings: { low: 3, seen: true, demo: false, lang: 'ar', setup: true },
  };
  const { page, context, errors } = await openPage({ storage: rec });
  await openSettings(page);
  await page.click('#btnDemo');
  assert.ok(await page.evaluate(() => document.getElementById('cYes').classList.contains('primary')));
  await answer(page, '#cYes');
  const r = await stored(page);
  assert.equal(await toastText(page), 'اتحملت البيانات التجريبية');
  assert.deepEqual(r.products.slice(0, 2), rec.products);
  assert.equal(r.products.length, 6);
  assert.deepEqual(r.sales.map((s) => s.no), [7, 6, 5, 4, 3, 2, 1]);
  assert.deepEqual(r.sales[6], rec.sales[0]);
  assert.deepEqual(r.supplies.map((s) => s.no), [3, 2, 1]);
  assert.deepEqual([r.counter, r.supCounter], [8, 4]);
  assert.deepEqual([r.shop, r.settings, r.employees, r.rent], [rec.shop, rec.settings, rec.employees, rec.rent]);
  assert.deepEqual([r.customers.length, r.suppliers.length, r.payments.length, r.expenses.length, r.returns.length], [3, 2, 1, 2, 1]);
  // The sample's records still point at each other.
  const ids = (k) => new Set(r[k].map((x) => x.id));
  const credit = r.sales.find((s) => s.pay === 'credit');
  assert.equal(r.customers.find((c) => c.id === credit.customerId).name, 'أستاذ فيلور');
  assert.ok(r.supplies.slice(0, 2).every((s) => ids('suppliers').has(s.supplierId)));
  assert.ok(ids('suppliers').has(r.payments[0].partyId));
  assert.ok(ids('products').has(r.returns[0].pid));
  assert.ok(r.sales.slice(0, 6).every((s) => s.items.every((it) => ids('products').has(it.pid))));

  await page.click('#btnReset');
  assert.ok(await page.evaluate(() => document.getElementById('cYes').classList.contains('danger')));
  await answer(page, '#cYes');
  const e = await stored(page);
  for (const k of LISTS) assert.deepEqual(e[k], [], k);
  assert.equal(e.rent, null);
  assert.deepEqual([e.counter, e.supCounter], [1, 1]);
  assert.deepEqual(e.shop, { name: 'محل الأنوار', phone: '', address: '', currency: 'EGP', tax: 0, prefix: 'VEQ' });
  assert.deepEqual(e.settings, { low: 5, seen: true, demo: false, lang: 'ar', setup: false });
  // The shop starts over: the setup screen follows at once.
  assert.ok(await page.isVisible('#setup'));
  await page.fill('#setupShop', 'محل جديد');
  await page.click('#setupGo');
  assert.equal((await stored(page)).shop.name, 'محل جديد');
  assert.ok(await page.isHidden('#setup'));
  assert.deepEqual(errors, []);
  await context.close();
});

test('going back from the sample-data or erase question changes nothing', async () => {
  const rec = await demoRecord();
  const { page, context } = await openPage({ storage: rec });
  await openSettings(page);
  const before = await stored(page);
  for (const btn of ['#btnDemo', '#btnReset']) {
    await page.click(btn);
    await answer(page, '#cNo');
    assert.deepEqual(await stored(page), before, btn);
  }
  await context.close();
});
