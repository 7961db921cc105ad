// The receipt printer of this PC: chosen in the settings from what the host lists, kept by
// the host; a sale's receipt printed at once without the dialog, the cash drawer opened with
// cash sales, a receipt that did not print kept on screen with a way through the dialog, and
// the last receipt printed again by one key. The page runs on the real store with its token;
// only the host's printing routes, which the test server does not have, are played here.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { openPage, stored, shot, TOKEN } from './support/page.mjs';

function shopRecord(paper) {
  return {
    v: 2,
    shop: { name: 'محل التجربة', phone: '0100', address: 'شارع النيل', currency: 'EGP', tax: 0, prefix: 'VEQ' },
    products: [{ id: 'p1', name: 'شاي العروسة', price: 25, cost: 20, unit: 'قطعة', cat: 'بقالة', barcode: '', stock: 10 }],
    customers: [{ id: 'c2', ts: 1, name: 'Mona', phone: '', note: '' }],
    suppliers: [], sales: [], supplies: [], payments: [], expenses: [], returns: [], employees: [],
    rent: null, counter: 12, supCounter: 1,
    settings: { low: 5, seen: true, demo: false, lang: 'ar', setup: true, ...(paper ? { paper } : {}) },
  };
}

const PRINTERS = [
  { name: 'POS-80', default: false, state: 'idle', accepting: true },
  { name: 'Office Laser', default: true, state: 'stopped', accepting: true },
];

// The host's printing routes as the program answers them, kept in this test's memory. Every
// request must carry the run's token. answers.print / answers.drawer / answers.dialog:
// [status, body] to answer instead of success, or 'abort' for a host that never answers.
async function fakeHost(page, settings, answers = {}) {
  const host = { settings: { printer: '', at_once: false, drawer: false, ...settings }, calls: [], answers, waiters: [] };
  // Resolves at the next request to path.
  host.next = (path) => new Promise((resolve) => host.waiters.push({ path, resolve }));
  const reply = (route, status, body) => route.fulfill({ status, contentType: 'application/json', body: JSON.stringify(body) });
  await page.context().route(/\/\.veq\/(printers|print-settings|print|drawer|print-dialog)$/, async (route) => {
    const req = route.request();
    const path = new URL(req.url()).pathname;
    if (req.headers()['x-veq-token'] !== TOKEN) return route.fulfill({ status: 403, body: '' });
    const body = req.postData() ? JSON.parse(req.postData()) : null;
    host.calls.push({ method: req.method(), path, body });
    for (const w of host.waiters.filter((x) => x.path === path)) w.resolve(body);
    host.waiters = host.waiters.filter((x) => x.path !== path);
    if (path === '/.veq/printers') return reply(route, 200, { printers: PRINTERS });
    if (path === '/.veq/print-settings') {
      if (req.method() === 'POST') {
        if (body.printer && !PRINTERS.some((p) => p.name === body.printer)) return reply(route, 404, { error: 'missing_printer' });
        host.settings = body;
      }
      return reply(route, 200, host.settings);
    }
    const kind = { '/.veq/print': 'print', '/.veq/drawer': 'drawer', '/.veq/print-dialog': 'dialog' }[path];
    const a = host.answers[kind];
    if (a === 'abort') return route.abort();
    return a ? reply(route, a[0], a[1]) : reply(route, 200, { ok: true });
  });
  return host;
}
// The page with these printing answers from its start, as the program's window has them
// (the settings are read once at start).
async function openWithHost(opts, settings, answers) {
  const opened = await openPage(opts);
  const host = await fakeHost(opened.page, settings, answers);
  await opened.page.reload();
  await opened.page.waitForFunction(() => typeof veq !== 'undefined' && veq.DB !== null);
  return { ...opened, host };
}
// The console's line for each answer a test gives on purpose.
const unexpected = (errors) => errors.filter((e) => !/Failed to load resource: the server responded with a status of (404|409|501|503)|net::ERR_FAILED/.test(e));
const callsTo = (host, path) => host.calls.filter((c) => c.path === path);

// window.print would open the browser's dialog: count the calls instead.
async function stubPrint(page) {
  await page.evaluate(() => { window.__prints = 0; window.print = () => { window.__prints++; }; });
}
const dialogPrints = (page) => page.evaluate(() => window.__prints);

async function sellOne(page, { pay = 'cash', paid, cust } = {}) {
  await page.click('#sideNav [data-goto="sell"]');
  if (cust) await page.fill('#sellCust', cust);
  await page.fill('#sellForm [data-sl2="0"][data-f="name"]', 'شاي العروسة');
  await page.press('#sellForm [data-sl2="0"][data-f="name"]', 'Tab');
  await page.click(`#sellPaySeg [data-spay="${pay}"]`);
  if (paid !== undefined) await page.fill('#sellPaid', String(paid));
  await page.click('#sellSave');
  await page.waitForSelector('#btnNewSale');
}
const printState = (page, state) => page.waitForSelector(`#rcptPrinting[data-state="${state}"]`);

test('settings: the host\'s printers are listed, the choice is kept by the host and not in the shop\'s record', async () => {
  for (const lang of ['ar', 'en']) {
    const { page, context, errors, host } = await openWithHost({ storage: shopRecord(), lang }, { printer: '' });
    await page.click('#sideNav [data-goto="settings"]');
    await page.waitForSelector('#setPrinterForm:not([hidden])');
    assert.equal(await page.isVisible('#setPrinterAway'), false);
    const options = await page.$$eval('#setPrinter option', (os) => os.map((o) => [o.value, o.textContent]));
    assert.deepEqual(options.map((o) => o[0]), ['', 'POS-80', 'Office Laser']);
    assert.match(options[2][1], lang === 'ar' ? /^Office Laser \(الافتراضية، واقفة\)$/ : /^Office Laser \(default, stopped\)$/);
    await page.selectOption('#setPrinter', 'POS-80');
    await page.check('#setPrintAtOnce');
    await page.check('#setDrawer');
    await shot(page, `printer-settings-${lang}`);
    await page.click('#btnSavePrinter');
    await page.waitForFunction(() => document.getElementById('toast').textContent !== '');
    assert.deepEqual(callsTo(host, '/.veq/print-settings').filter((c) => c.method === 'POST').map((c) => c.body),
      [{ printer: 'POS-80', at_once: true, drawer: true }]);
    const rec = await stored(page);
    assert.ok(!JSON.stringify(rec).includes('POS-80'), 'the printer is this PC\'s, not the shop\'s');

    // A new start reads it back from the host.
    await page.reload();
    await page.waitForFunction(() => typeof veq !== 'undefined' && veq.DB !== null);
    await page.click('#sideNav [data-goto="settings"]');
    await page.waitForSelector('#setPrinterForm:not([hidden])');
    assert.equal(await page.inputValue('#setPrinter'), 'POS-80');
    assert.equal(await page.isChecked('#setPrintAtOnce'), true);
    assert.equal(await page.isChecked('#setDrawer'), true);
    assert.deepEqual(errors, []);
    await context.close();
  }
});

test('settings: a chosen printer the system no longer lists stays chosen, named missing; saving one refused keeps the form', async () => {
  const { page, context, errors, host } = await openWithHost({ storage: shopRecord() }, { printer: 'Old POS', at_once: true });
  await page.click('#sideNav [data-goto="settings"]');
  await page.waitForSelector('#setPrinterForm:not([hidden])');
  assert.equal(await page.inputValue('#setPrinter'), 'Old POS');
  assert.equal(await page.textContent('#setPrinter option:checked'), 'Old POS (مش موجودة)');
  await page.click('#btnSavePrinter');
  await page.waitForFunction(() => /متحفظتش/.test(document.getElementById('toast').textContent));
  assert.equal(host.settings.printer, 'Old POS', 'nothing was stored over it');
  assert.equal(await page.inputValue('#setPrinter'), 'Old POS');
  assert.deepEqual(unexpected(errors), []);
  await context.close();
});

test('settings without the program\'s host: the printer is chosen in the program\'s window', async () => {
  const { page, context, errors } = await openPage({ storage: shopRecord(), local: true });
  await page.click('#sideNav [data-goto="settings"]');
  assert.equal(await page.isVisible('#setPrinterAway'), true);
  assert.equal(await page.isVisible('#setPrinterForm'), false);
  assert.deepEqual(errors, []);
  await context.close();
});

test('a sale with "print at once" goes to the printer with the paper and the receipt\'s length, no dialog', async () => {
  for (const paper of ['80', '58', 'a4']) {
    const { page, context, errors, host } = await openWithHost({ storage: shopRecord(paper) }, { printer: 'POS-80', at_once: true });
    await stubPrint(page);
    await sellOne(page);
    await printState(page, 'done');
    const jobs = callsTo(host, '/.veq/print');
    assert.equal(jobs.length, 1);
    assert.equal(jobs[0].body.paper, paper);
    if (paper === 'a4') {
      assert.equal(jobs[0].body.length_mm, undefined);
    } else {
      // The length the job asks for is the page box the print layout was given.
      const size = await page.textContent('#rpPage');
      assert.match(size, new RegExp(`size: ${paper}mm ${jobs[0].body.length_mm}mm`));
      assert.ok(jobs[0].body.length_mm >= 20 && jobs[0].body.length_mm < 300, `length ${jobs[0].body.length_mm}`);
      assert.equal(jobs[0].body.margin_mm, 3);
    }
    assert.match(await page.textContent('#printArea'), /VEQ-12/);
    assert.equal(await dialogPrints(page), 0);
    assert.equal(callsTo(host, '/.veq/drawer').length, 0, 'the drawer setting is off');
    assert.deepEqual(errors, []);
    await context.close();
  }
});

const FAILURES = [
  { answer: [503, { error: 'printer_stopped' }], why: /الطابعة واقفة/ },
  { answer: [404, { error: 'missing_printer' }], why: /الطابعة مش موجودة على الجهاز ده/ },
  { answer: [409, { error: 'busy' }], why: /فيه إيصال تاني بيتطبع/ },
  { answer: 'abort', why: /الطابعة مردتش/ },
];

test('a receipt that does not print stays on screen with the reason and the dialog; the sale is saved', async () => {
  for (const { answer, why } of FAILURES) {
    // The dialog through the host: this one has none of its own, so the page opens the browser's.
    const { page, context, errors } = await openWithHost({ storage: shopRecord('80') }, { printer: 'POS-80', at_once: true }, { print: answer, dialog: [501, { error: 'unsupported' }] });
    await stubPrint(page);
    await sellOne(page);
    await printState(page, 'failed');
    assert.match(await page.textContent('#rcptPrinting'), why);
    assert.match(await page.textContent('#modalBody .rcpt'), /VEQ-12/);
    assert.equal(await page.isVisible('#btnNewSale'), true);
    const rec = await stored(page);
    assert.deepEqual(rec.sales.map((s) => s.no), [12]);
    assert.equal(await dialogPrints(page), 0);
    await page.click('#btnPrintDialog');
    await page.waitForFunction(() => window.__prints === 1);
    assert.match(await page.textContent('#printArea'), /VEQ-12/);
    if (answer[1] && answer[1].error === 'printer_stopped') await shot(page, 'printer-failed-ar');
    if (errors.length) assert.deepEqual(unexpected(errors), []);
    await context.close();
  }
});

test('"print with the dialog" uses the host\'s own dialog where it has one', async () => {
  const { page, context, errors, host } = await openWithHost({ storage: shopRecord('80'), lang: 'en' }, { printer: 'POS-80', at_once: true }, { print: [503, { error: 'job_refused' }] });
  await stubPrint(page);
  await sellOne(page);
  await printState(page, 'failed');
  assert.match(await page.textContent('#rcptPrinting'), /The receipt did not print: The printer is not accepting jobs now\./);
  await shot(page, 'printer-failed-en');
  const asked = host.next('/.veq/print-dialog');
  await page.click('#btnPrintDialog');
  assert.deepEqual(await asked, {});
  assert.match(await page.textContent('#printArea'), /VEQ-12/);
  // The host's answer is in before the page would fall back to its own dialog.
  await page.evaluate(() => new Promise((r) => setTimeout(r, 0)));
  assert.equal(await dialogPrints(page), 0);
  assert.deepEqual(unexpected(errors), []);
  await context.close();
});

test('the drawer opens with a cash sale only, and only when it is on; "Open drawer" opens it by hand', async () => {
  const CASES = [
    { drawer: true, sale: { pay: 'cash' }, pulses: 1 },
    { drawer: true, sale: { pay: 'card' }, pulses: 0 },
    { drawer: true, sale: { pay: 'cash', paid: 0, cust: 'Mona' }, pulses: 0 },
    { drawer: false, sale: { pay: 'cash' }, pulses: 0 },
  ];
  for (const c of CASES) {
    const { page, context, errors, host } = await openWithHost({ storage: shopRecord('80') }, { printer: 'POS-80', at_once: true, drawer: c.drawer });
    await sellOne(page, c.sale);
    // The drawer goes before the receipt: once the receipt is out, the pulse was sent or never will be.
    await printState(page, 'done');
    assert.equal(callsTo(host, '/.veq/drawer').length, c.pulses, JSON.stringify(c));
    assert.deepEqual(errors, []);
    await context.close();
  }
  const { page, context, errors, host } = await openWithHost({ storage: shopRecord() }, { printer: 'POS-80' });
  await page.click('#sideNav [data-goto="settings"]');
  await page.waitForSelector('#setPrinterForm:not([hidden])');
  await page.click('#btnOpenDrawer');
  await page.waitForFunction(() => /الدرج اتفتح/.test(document.getElementById('toast').textContent));
  assert.deepEqual(callsTo(host, '/.veq/drawer').map((c) => c.body), [{}]);
  assert.deepEqual(errors, []);
  await context.close();
});

test('F4 on the sell screen prints the last receipt again: on the printer when one is chosen, else through the dialog', async () => {
  // Printer chosen, "at once" off: the sale prints nothing by itself, F4 prints it.
  {
    const { page, context, errors, host } = await openWithHost({ storage: shopRecord('80') }, { printer: 'POS-80', at_once: false });
    await stubPrint(page);
    await sellOne(page);
    await page.keyboard.press('Escape');
    assert.equal(callsTo(host, '/.veq/print').length, 0);
    await page.keyboard.press('F4');
    await page.waitForFunction(() => /الإيصال اتطبع/.test(document.getElementById('toast').textContent));
    assert.equal(callsTo(host, '/.veq/print').length, 1);
    assert.match(await page.textContent('#printArea'), /VEQ-12/);
    assert.equal(await dialogPrints(page), 0);
    // A reprint that fails opens the receipt with the reason.
    host.answers.print = [503, { error: 'printer_stopped' }];
    await page.keyboard.press('F4');
    await printState(page, 'failed');
    assert.match(await page.textContent('#modalBody .rcpt'), /VEQ-12/);
    assert.deepEqual(unexpected(errors), []);
    await context.close();
  }
  // No host: the dialog, and a shop with no sale yet says so.
  {
    const { page, context, errors } = await openPage({ storage: shopRecord('80'), local: true });
    await stubPrint(page);
    await page.click('#sideNav [data-goto="sell"]');
    await page.keyboard.press('F4');
    await page.waitForFunction(() => /مفيش فواتير لسه/.test(document.getElementById('toast').textContent));
    assert.equal(await dialogPrints(page), 0);
    await sellOne(page);
    await page.keyboard.press('Escape');
    await page.keyboard.press('F4');
    await page.waitForFunction(() => window.__prints === 1);
    assert.match(await page.textContent('#printArea'), /VEQ-12/);
    assert.deepEqual(errors, []);
    await context.close();
  }
});

test('the receipt prints in the screen\'s own fonts', async () => {
  const { page, context } = await openPage({ storage: shopRecord() });
  const fonts = await page.evaluate(() => {
    document.getElementById('printArea').innerHTML = '<div class="rp"><h1>محل</h1></div>';
    return [getComputedStyle(document.body).fontFamily, getComputedStyle(document.querySelector('#printArea .rp')).fontFamily];
  });
  assert.equal(fonts[1], fonts[0]);
  assert.match(fonts[1], /Noto Kufi Arabic/);
  await context.close();
});
