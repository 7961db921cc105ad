// Trust: hostile text typed into every field, damaged records at start and in backup
// files, and storage that is full or refused. Nothing may run that the page did not ship,
// nothing may break, and nothing stored may be lost.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { createHash } from 'node:crypto';
import { openPage, stored, toastText, shot, KEY } from './support/page.mjs';
import { payload, openWithoutPolicy, injectionTraces, overflowTraces } from './support/trust-page.mjs';
import { richRecord, malformedRecords, LISTS } from './support/trust-records.mjs';
import { walkPage, walkWrites, VIEWS } from './support/trust-walk.mjs';

// ---- The page's script policy -------------------------------------------------------

test('the page allows no script but its own one', async () => {
  const { page, context, errors } = await openPage();
  const { policy, scripts } = await page.evaluate(() => ({
    policy: document.querySelector('meta[http-equiv="Content-Security-Policy"]')?.getAttribute('content'),
    scripts: [...document.scripts].map((s) => s.textContent),
  }));
  assert.ok(policy, 'the policy meta is there');
  const directives = Object.fromEntries(policy.split(';').map((d) => d.trim().split(/\s+/)).map(([k, ...v]) => [k, v]));
  assert.deepEqual(directives['default-src'], ["'none'"]);
  assert.deepEqual(directives['object-src'], ["'none'"]);
  assert.deepEqual(directives['base-uri'], ["'none'"]);
  const sources = directives['script-src'];
  assert.equal(sources.length, 1, policy);
  assert.ok(sources.every((s) => /^'sha256-[A-Za-z0-9+/]+=*'$/.test(s)), policy);
  // Inline styles are allowed; inline script, eval and inline handlers are not, anywhere.
  assert.ok(!/unsafe-eval|unsafe-hashes|strict-dynamic/.test(policy), policy);
  for (const [k, v] of Object.entries(directives)) {
    if (k !== 'style-src') assert.ok(!v.includes("'unsafe-inline'"), k);
  }
  // The hash is that of the one inline script.
  assert.equal(scripts.length, 1);
  const hashes = scripts.map((t) => `'sha256-${createHash('sha256').update(t, 'utf8').digest('base64')}'`);
  assert.deepEqual([...hashes].sort(), [...sources].sort());

  // And the browser enforces it: markup slipped into the page runs nothing.
  const outcome = await page.evaluate(async () => {
    const blocked = [];
    document.addEventListener('securitypolicyviolation', (e) => blocked.push(e.violatedDirective));
    const box = document.createElement('div');
    box.innerHTML = '<img src="data:," onerror="window.__pwned=1"><svg onload="window.__pwned=2"></svg>';
    document.body.appendChild(box);
    const s = document.createElement('script');
    s.textContent = 'window.__pwned = 3';
    document.body.appendChild(s);
    await new Promise((r) => setTimeout(r, 200));
    box.remove(); s.remove();
    return { pwned: window.__pwned, blocked };
  });
  assert.equal(outcome.pwned, undefined);
  assert.ok(outcome.blocked.some((d) => d.startsWith('script-src')), outcome.blocked.join());
  assert.ok(errors.every((e) => /Content Security Policy/.test(e)), errors.join('\n'));
  await context.close();
});

// ---- Hostile text in every field ------------------------------------------------------

const P = Object.fromEntries(['shop', 'phone', 'addr', 'prefix', 'sup', 'supPhone', 'supNote', 'prod', 'bar',
  'cust', 'custPhone', 'custNote', 'colNote', 'buyer', 'payNote', 'exp', 'emp', 'job', 'q'].map((k) => [k, payload(k)]));
P.prefix = P.prefix.toUpperCase(); // the prefix is stored in capitals
// Ten thousand characters: one unbroken word, and one of many words.
const LONG_PROD = 'W'.repeat(10000);
const LONG_CUST = 'Long name '.repeat(1000).slice(0, 9999) + 'z';

const nav = (page, view) => page.click(`#sideNav [data-goto="${view}"]`);
const idOf = (page, list, name) => page.evaluate(([l, n]) => veq.DB[l].find((x) => x.name === n).id, [list, name]);
// Forms put the caret in their first field a moment after opening: typing elsewhere
// before that would land there.
const focused = (page, id) => page.waitForFunction((x) => document.activeElement && document.activeElement.id === x, id);

// Everything a shop types, through the forms, starting from the first-run screen.
async function typeHostileShop(page) {
  await page.fill('#setupShop', P.shop);
  await page.click('#setupGo');

  await nav(page, 'settings');
  await page.fill('#setPhone', P.phone);
  await page.fill('#setAddress', P.addr);
  await page.fill('#setPrefix', payload('prefix'));
  // The largest amount a field takes (anything larger is refused, see the number reader).
  await page.fill('#setTax', '1,000,000,000');
  await page.fill('#setLow', '3');
  await page.click('#btnSaveSettings');

  await nav(page, 'suppliers');
  await page.click('#btnNewSupplier');
  await focused(page, 'sfName');
  await page.fill('#sfName', P.sup);
  await page.fill('#sfPhone', P.supPhone);
  await page.fill('#sfNote', P.supNote);
  await page.click('#sfSave');

  await nav(page, 'inventory');
  await page.click('#view-inventory [data-goto="addproduct"]');
  // After the empty choice and the cash purchase: the supplier just added.
  await page.selectOption('#purSup', { index: 2 });
  const pl = (i, f) => `#purBody [data-pl="${i}"][data-f="${f}"]`;
  for (const [i, [name, price, cost, qty]] of [[P.prod, '10', '4', '50'], [LONG_PROD, '3', '1', '2']].entries()) {
    if (i > 0) await page.click('#purAddLine');
    await page.fill(pl(i, 'name'), name);
    await page.fill(pl(i, 'price'), price);
    await page.fill(pl(i, 'cost'), cost);
    await page.fill(pl(i, 'qty'), qty);
  }
  await page.click('#purDiscModes [data-pdisc="amount"]');
  await page.fill('#purDiscVal', '1,000,000,000');
  await page.fill('#purPaid', '1,000,000,000');
  await page.click('#purSave');

  await page.click(`#prodList [data-pedit="${await idOf(page, 'products', P.prod)}"]`);
  await focused(page, 'pfName');
  await page.fill('#pfBarcode', P.bar);
  await page.click('#pfSave');

  await nav(page, 'customers');
  for (const [name, phone, note] of [[P.cust, P.custPhone, P.custNote], [LONG_CUST, '', '']]) {
    await page.click('#btnNewCustomer');
    await focused(page, 'cfName');
    await page.fill('#cfName', name);
    await page.fill('#cfPhone', phone);
    await page.fill('#cfNote', note);
    await page.click('#cfSave');
  }
  await page.click(`#custList [data-cust="${await idOf(page, 'customers', P.cust)}"]`);
  await page.click('#cvCollect');
  await focused(page, 'colAmt');
  await page.fill('#colAmt', '5');
  await page.fill('#colNote', P.colNote);
  await page.click('#colSave');
  await page.click('#modalClose');

  const sl = (i, f) => `#sellForm [data-sl2="${i}"][data-f="${f}"]`;
  const sell = async (cust, name, qty, extra) => {
    await nav(page, 'sell');
    if (cust) await page.fill('#sellCust', cust);
    await page.fill(sl(0, 'name'), name);
    await page.press(sl(0, 'name'), 'Tab');
    await page.fill(sl(0, 'qty'), qty);
    if (extra) await extra();
    await page.click('#sellSave');
    // The buyer is new to the shop: the sale asks once before making the customer.
    if (cust) await page.click('#sellNewYes');
  };
  // More than the stock: refused, and the refusal names the product as text.
  await sell(null, P.prod, '1000');
  assert.ok((await toastText(page)).includes(P.prod), 'the refusal names the product');
  await sell(P.buyer, P.prod, '2', async () => {
    await page.click('#sellDiscModes [data-sdisc="pct"]');
    await page.fill('#sellDiscVal', '1e308');
    await page.click('#sellDiscModes [data-sdisc="amount"]');
    await page.fill('#sellDiscVal', '2');
    await page.fill('#sellPaid', '0');
  });
  await page.click('#modalClose');
  await page.fill('#sellCust', '');
  await sell(null, P.prod, '1');
  await page.click('#modalClose');
  await sell(null, LONG_PROD, '1');
  await page.click('#modalClose');

  await nav(page, 'suppliers');
  const supId = await idOf(page, 'suppliers', P.sup);
  await page.click(`#supList [data-sup="${supId}"]`);
  await page.click('#svSupply');
  await page.selectOption('#supBody [data-sl="0"][data-f="pid"]', { index: 1 });
  await page.fill('#supBody [data-sl="0"][data-f="qty"]', '3');
  await page.fill('#supBody [data-sl="0"][data-f="cost"]', '4');
  await page.click('#supSave');
  await page.click(`#supList [data-sup="${supId}"]`);
  await page.click('#svPay');
  await focused(page, 'colAmt');
  await page.fill('#colAmt', '2');
  await page.fill('#colNote', P.payNote);
  await page.click('#colSave');
  await page.click('#modalClose');

  await nav(page, 'expenses');
  await page.click('#exAdd');
  await focused(page, 'exName');
  await page.fill('#exName', P.exp);
  await page.fill('#exAmount', '12.5');
  await page.click('#exSave');
  await page.click('#exTabs [data-extab="returns"]');
  await page.click('#exAdd');
  await focused(page, 'retQ');
  await page.fill('#retQ', P.q);
  assert.deepEqual(await page.evaluate(injectionTraces), []);
  await page.fill('#retQ', '');
  await page.click('#retList [data-ret]');
  await page.fill('#retQty', '1');
  await page.click('#retSave');

  await nav(page, 'rent');
  await page.fill('#rentAmt', '1500');
  await page.fill('#rentDay', '31');
  await page.click('#rentSave');
  await page.click('#rentPay');
  await page.fill('#rpAmt', '1500');
  await page.click('#rpSave');

  await nav(page, 'employees');
  await page.click('#empAdd');
  await page.fill('#emName', P.emp);
  await page.fill('#emJob', P.job);
  await page.fill('#emSal', '3000');
  await page.click('#emSave');

  for (const [view, field] of [['invoices', '#qInv'], ['inventory', '#qProd'], ['customers', '#qCust'], ['suppliers', '#qSup']]) {
    await nav(page, view);
    await page.fill(field, P.q);
    assert.deepEqual(await page.evaluate(injectionTraces), [], field);
    await page.fill(field, '');
  }
}

// Where each typed text must show, as text: [how to get there, the element, what it holds].
function showsTable(page) {
  const open = (view) => () => page.evaluate((v) => { veq.closeModal(); veq.go(v); }, view);
  const row = (view, sel) => async () => { await open(view)(); await page.click(sel); };
  const modal = '#modalBody';
  return [
    ['home', open('home'), '#homeShopName', [P.shop]],
    ['inventory', open('inventory'), '#prodList', [P.prod, LONG_PROD]],
    ['customers', open('customers'), '#custList', [P.cust, P.buyer, LONG_CUST]],
    ['receivables', open('receivables'), '#recvList', [P.buyer]],
    ['suppliers', open('suppliers'), '#supList', [P.sup]],
    ['debts', open('debts'), '#debtList', [P.sup, P.supPhone]],
    ['employees', open('employees'), '#empList', [P.emp, P.job]],
    ['expenses', async () => { await open('expenses')(); await page.click('#exTabs [data-extab="expenses"]'); }, '#exList', [P.exp]],
    ['shortages', open('shortages'), '#shList', [LONG_PROD]],
    ['stats', open('stats'), '#view-stats', [P.prod, P.sup]],
    ['price list', async () => { await open('pricelist')(); await page.click('#plTabs [data-pltab="products"]'); }, '#plList', [P.prod]],
    ['price list suppliers', () => page.click('#plTabs [data-pltab="suppliers"]'), '#plList', [P.sup]],
    ['price list customers', () => page.click('#plTabs [data-pltab="customers"]'), '#plList', [P.cust, P.buyer]],
    ['receipt', row('invoices', '#invList [data-inv]:nth-child(3)'), modal, [P.shop, P.phone, P.addr, P.prefix, P.prod, P.buyer]],
    ['receipt print', () => page.click('#btnPrint'), '#printArea', [P.shop, P.phone, P.addr, P.prefix, P.prod, P.buyer]],
    ['daily invoice', row('invoices', '#btnDaily'), modal, [P.shop, P.prod, LONG_PROD]],
    ['daily print', () => page.click('#dyPrint'), '#printArea', [P.shop, P.prod, LONG_PROD]],
    ['customer view', async () => row('customers', `#custList [data-cust="${await idOf(page, 'customers', P.cust)}"]`)(), modal, [P.custPhone, P.custNote, P.colNote]],
    ['customer title', async () => {}, '#modalTitle', [P.cust]],
    ['collect form', () => page.click('#cvCollect'), '#modalTitle', []],
    ['buyer view', row('receivables', '#recvList [data-cust]'), '#modalTitle', [P.buyer]],
    ['supplier view', row('suppliers', '#supList [data-sup]'), modal, [P.supPhone, P.supNote, P.payNote, P.prefix]],
    ['supplier title', async () => {}, '#modalTitle', [P.sup]],
    ['supply form', () => page.click('#svSupply'), '#modal', [P.sup, P.prod, LONG_PROD]],
    ['purchase form', row('inventory', '#view-inventory [data-goto="addproduct"]'), '#purSup', [P.sup]],
    ['product delete', async () => row('inventory', `#prodList [data-pdel="${await idOf(page, 'products', P.prod)}"]`)(), modal, [P.prod]],
    ['return picker', async () => { await page.click('#cNo'); await open('expenses')(); await page.click('#exTabs [data-extab="returns"]'); await page.click('#exAdd'); }, '#retList', [P.prod, LONG_PROD]],
    ['return form', async () => page.click(`#retList [data-ret="${await idOf(page, 'products', P.prod)}"]`), '#modalTitle', [P.prod]],
    ['returns', async () => { await open('expenses')(); await page.click('#exTabs [data-extab="returns"]'); }, '#exList', [P.prod]],
    ['expense delete', async () => { await page.click('#exTabs [data-extab="expenses"]'); await page.click(`#exList [data-exdel="${await idOf(page, 'expenses', P.exp)}"]`); }, modal, [P.exp]],
    ['employee delete', async () => { await page.click('#cNo'); await row('employees', '#empList [data-empdel]')(); }, modal, [P.emp]],
    ['expenses print', async () => { await page.click('#cNo'); await row('expenses', '#exPdf')(); }, '#printArea', [P.shop, P.phone, P.addr, P.exp, P.prod]],
    ['shortages print', row('shortages', '#shPdf'), '#printArea', [P.shop, LONG_PROD]],
    ['price list print', async () => { await open('pricelist')(); await page.click('#plTabs [data-pltab="products"]'); await page.click('#plPdf'); }, '#printArea', [P.shop, P.prod, LONG_PROD]],
    ['suppliers print', async () => { await page.click('#plTabs [data-pltab="suppliers"]'); await page.click('#plPdf'); }, '#printArea', [P.sup]],
    ['customers print', async () => { await page.click('#plTabs [data-pltab="customers"]'); await page.click('#plPdf'); }, '#printArea', [P.cust, P.buyer, LONG_CUST]],
    ['stats print', row('stats', '#repPdf'), '#printArea', [P.shop, P.prod, P.sup]],
    ['profit print', row('profits', '#profitPdf'), '#printArea', [P.shop]],
  ];
}

// Field values a form shows for editing: [how to open it, [field, value]…].
function formsTable(page) {
  const rowClick = (view, sel) => async () => { await page.evaluate((v) => { veq.closeModal(); veq.go(v); }, view); await page.click(sel); };
  return [
    ['settings', () => page.evaluate(() => veq.go('settings')), [['#setName', P.shop], ['#setPhone', P.phone], ['#setAddress', P.addr], ['#setPrefix', P.prefix]]],
    ['product form', async () => rowClick('inventory', `#prodList [data-pedit="${await idOf(page, 'products', P.prod)}"]`)(), [['#pfName', P.prod], ['#pfBarcode', P.bar]]],
    ['customer form', async () => { await rowClick('customers', `#custList [data-cust="${await idOf(page, 'customers', P.cust)}"]`)(); await page.click('#cvEdit'); },
      [['#cfName', P.cust], ['#cfPhone', P.custPhone], ['#cfNote', P.custNote]]],
    ['supplier form', async () => { await rowClick('suppliers', '#supList [data-sup]')(); await page.click('#svEdit'); },
      [['#sfName', P.sup], ['#sfPhone', P.supPhone], ['#sfNote', P.supNote]]],
    ['employee form', rowClick('employees', '#empList [data-emp] .rmain'), [['#emName', P.emp], ['#emJob', P.job]]],
    ['sell suggestions', async () => {
      await page.evaluate(() => veq.go('sell'));
      await page.focus('#sellCust');
      // The product's name is drawn in the list of matches while it is typed.
      await page.fill('#sellForm [data-sl2="0"][data-f="name"]', P.prod);
      await page.waitForSelector('#sellSug [data-sug]');
    }, [['#sellForm [data-sl2="0"][data-f="name"]', P.prod], ['#sellCusts option:first-child', P.cust]]],
  ];
}

async function checkEverywhere(page, lang) {
  const problems = [];
  const traces = async (where) => {
    for (const t of await page.evaluate(injectionTraces)) problems.push(`${lang} ${where}: ${t}`);
  };
  for (const v of VIEWS) {
    await page.evaluate((x) => veq.go(x), v);
    await traces('view ' + v);
    assert.doesNotMatch(await page.evaluate(() => document.querySelector('section.view.active').textContent), /NaN|Infinity|undefined|\[object/, v);
  }
  for (const [where, open, sel, texts] of showsTable(page)) {
    await open();
    await traces(where);
    const shown = await page.evaluate((s) => document.querySelector(s).textContent, sel);
    for (const t of texts) if (!shown.includes(t)) problems.push(`${lang} ${where}: ${t.slice(0, 12)}… is not shown in ${sel}`);
    assert.doesNotMatch(shown, /NaN|Infinity|\[object/, where);
  }
  await page.evaluate(() => veq.closeModal());
  for (const [where, open, fields] of formsTable(page)) {
    await open();
    await traces(where);
    for (const [sel, want] of fields) {
      const value = await page.evaluate((s) => document.querySelector(s).value, sel);
      if (value !== want) problems.push(`${lang} ${where}: ${sel} holds ${JSON.stringify(String(value).slice(0, 30))}`);
    }
    await page.evaluate(() => veq.closeModal());
  }
  return problems;
}

test('hostile text typed into every field stays text, in Arabic and in English', async () => {
  const { page, context, errors, dialogs } = await openWithoutPolicy({ now: '2024-05-14T10:00:00+03:00' });
  await typeHostileShop(page);
  assert.deepEqual(await checkEverywhere(page, 'ar'), []);
  await shot(page, 'trust-hostile-ar');
  await page.evaluate(() => veq.go('settings'));
  await page.selectOption('#setLang', 'en');
  assert.deepEqual(await checkEverywhere(page, 'en'), []);
  await page.evaluate(() => veq.go('customers'));
  await shot(page, 'trust-hostile-en');
  // The record holds every text as it was typed (trimmed), nothing escaped twice.
  const rec = await stored(page);
  assert.equal(rec.shop.name, P.shop);
  assert.equal(rec.customers.find((c) => c.phone === P.custPhone).note, P.custNote);
  assert.ok(rec.products.some((p) => p.name === LONG_PROD));
  assert.deepEqual(dialogs, []);
  assert.deepEqual(errors, []);
  await context.close();
});

// ---- Damaged records ----------------------------------------------------------------

const NOW = new Date('2024-05-14T10:00:00+03:00').getTime();
const GOOD = richRecord(NOW);
const DAMAGED = malformedRecords(GOOD, 1000, 20240514);

// Runs `fn(texts, first, tools)` in the page over the texts, 25 at a time (one round trip
// per case would take most of the run). `fn` returns one list of failures per text.
async function inBatches(page, texts, fn) {
  await page.evaluate(() => {
    window.__errs = [];
    addEventListener('error', (e) => window.__errs.push(String(e.error && e.error.stack || e.message)));
    addEventListener('unhandledrejection', (e) => window.__errs.push('rejected: ' + e.reason));
  });
  const out = [];
  for (let i = 0; i < texts.length; i += 25) {
    out.push(...await page.evaluate(`(${fn})(${JSON.stringify(texts.slice(i, i + 25))}, ${i}, {
      walkPage: ${walkPage}, walkWrites: ${walkWrites}, views: ${JSON.stringify(VIEWS)},
      lists: ${JSON.stringify(LISTS)}, good: ${JSON.stringify(JSON.stringify(GOOD))} })`));
  }
  return out;
}

// Failures of all cases, each once with the first case that showed it.
function summary(results) {
  const seen = new Map();
  results.forEach((list, n) => {
    for (const f of list) {
      const key = f.replace(/\d+/g, '#').slice(0, 240);
      if (!seen.has(key)) seen.set(key, `case ${n}: ${f.slice(0, 400)}`);
    }
  });
  return [...seen.values()];
}

// The three tests below put damaged text where the page reads its record at start and in
// between, thousands of times in one page: that text can only be local storage's (a store
// takes records, not text), so they run on a page without store routes. The test after them chooses
// damaged backup files on the store.
test('damaged records stored at start: every view, dialog and print draws, nothing stored is lost', async () => {
  const { page, context, errors } = await openPage({ local: true, storage: GOOD, now: NOW });
  const results = await inBatches(page, DAMAGED, (texts, first, t) => texts.map((text, j) => {
    const n = first + j;
    const bad = [];
    localStorage.removeItem('veq.v2.unreadable');
    localStorage.setItem('veq.v2', text);
    try { veq.boot(); } catch (e) { return ['start: ' + String(e.stack || e).split('\n').slice(0, 3).join(' | ')]; }
    // What was stored either lives on in the record or is kept aside, word for word.
    const aside = localStorage.getItem('veq.v2.unreadable');
    if (localStorage.getItem('veq.v2') !== JSON.stringify(veq.DB)) bad.push('the record shown is not the one stored');
    let orig;
    let parsed = true;
    // Members named like the conversions of every object are the one thing dropped.
    try { orig = JSON.parse(text, (k, v) => (['toString', 'valueOf', '__proto__'].includes(k) ? undefined : v)); } catch (e) { parsed = false; }
    const isObj = (x) => x !== null && typeof x === 'object' && !Array.isArray(x);
    if (isObj(orig) && Array.isArray(orig.products) && Array.isArray(orig.sales)) {
      for (const k of t.lists) {
        if (Array.isArray(orig[k]) && JSON.stringify(orig[k]) !== JSON.stringify(veq.DB[k])) bad.push('list changed: ' + k);
      }
      if (t.lists.some((k) => orig[k] && !Array.isArray(orig[k])) && aside !== text) bad.push('a list that was dropped is not kept aside');
    } else if ((!parsed || (isObj(orig) && Object.keys(orig).length)) && aside !== text) {
      bad.push('unusable text is not kept aside');
    }
    bad.push(...t.walkPage({ views: t.views, lang: n % 2 ? 'en' : 'ar', maxEach: 2 }));
    if (n % 5 === 0) bad.push(...t.walkWrites());
    bad.push(...window.__errs.splice(0));
    return bad;
  }));
  assert.equal(results.length, DAMAGED.length);
  assert.deepEqual(summary(results), []);
  assert.deepEqual(errors, []);
  await context.close();
});

test('damaged backup files: a restored one draws everywhere, a refused one changes nothing', async () => {
  const { page, context, errors } = await openPage({ local: true, storage: GOOD, now: NOW });
  await page.evaluate(() => veq.go('settings'));
  const results = await inBatches(page, DAMAGED, (texts, first, t) => texts.map((text, j) => {
    const bad = [];
    localStorage.setItem('veq.v2', t.good);
    veq.boot();
    const before = localStorage.getItem('veq.v2');
    const was = veq.DB;
    document.getElementById('toast').classList.remove('show');
    try { veq.importBackupText(text); } catch (e) { return ['restore: ' + String(e.stack || e).split('\n').slice(0, 3).join(' | ')]; }
    const yes = document.getElementById('modal').classList.contains('open') && document.getElementById('cYes');
    if (yes) {
      yes.click();
      if (veq.DB === was) bad.push('a backup that was accepted did not replace the record');
      if (localStorage.getItem('veq.v2') !== JSON.stringify(veq.DB)) bad.push('the restored record is not the one stored');
    } else {
      if (veq.DB !== was) bad.push('a refused file replaced the record');
      if (localStorage.getItem('veq.v2') !== before) bad.push('a refused file changed what is stored');
      if (document.getElementById('toast').textContent !== 'الملف مش نسخة صحيحة') bad.push('a refused file is not reported');
    }
    bad.push(...t.walkPage({ views: t.views, lang: (first + j) % 2 ? 'ar' : 'en', maxEach: 2, dialogs: false }));
    bad.push(...window.__errs.splice(0));
    return bad;
  }));
  assert.deepEqual(summary(results), []);
  assert.deepEqual(errors, []);
  await context.close();
});

test('damaged records through a real start and a real file choice', async () => {
  const texts = malformedRecords(GOOD, 40, 7);
  const { page, context, errors } = await openPage({ local: true, storage: GOOD, now: NOW });
  for (const text of texts.slice(0, 25)) {
    await page.evaluate((x) => { localStorage.removeItem('veq.v2.unreadable'); localStorage.setItem('veq.v2', x); }, text);
    await page.reload();
    await page.waitForFunction(() => typeof veq !== 'undefined' && veq.DB !== null);
    const shown = await page.evaluate(() => !document.getElementById('setup').hidden
      || document.getElementById('view-home').classList.contains('active') && document.getElementById('homeSales').children.length > 0);
    assert.ok(shown, text.slice(0, 200));
  }
  await page.reload();
  await page.evaluate((good) => { localStorage.setItem('veq.v2', good); }, JSON.stringify(GOOD));
  await page.reload();
  await page.evaluate(() => veq.go('settings'));
  for (const text of texts.slice(25)) {
    const before = await page.evaluate(() => localStorage.getItem('veq.v2'));
    await page.evaluate(() => { veq.closeModal(); document.getElementById('toast').classList.remove('show'); });
    await page.setInputFiles('#fileImport', { name: 'VEQ-backup.json', mimeType: 'application/json', buffer: Buffer.from(text) });
    await page.waitForFunction(() => document.getElementById('modal').classList.contains('open')
      || document.getElementById('toast').classList.contains('show'));
    if (await page.evaluate(() => document.getElementById('modal').classList.contains('open'))) {
      await page.click('#cYes');
      assert.equal(await page.evaluate(() => localStorage.getItem('veq.v2') === JSON.stringify(veq.DB)), true);
    } else {
      assert.equal(await page.evaluate(() => localStorage.getItem('veq.v2')), before);
    }
    for (const v of VIEWS) await page.evaluate((x) => veq.go(x), v);
  }
  assert.deepEqual(errors, []);
  await context.close();
});

test('damaged backup files chosen on the store: an accepted one is committed whole, a refused one commits nothing', async () => {
  const texts = malformedRecords(GOOD, 40, 7).slice(25);
  const { page, context, errors } = await openPage({ storage: GOOD, now: NOW });
  await page.evaluate(() => veq.go('settings'));
  let accepted = 0;
  for (const text of texts) {
    const before = await stored(page);
    await page.evaluate(() => { veq.closeModal(); document.getElementById('toast').classList.remove('show'); });
    await page.setInputFiles('#fileImport', { name: 'VEQ-backup.json', mimeType: 'application/json', buffer: Buffer.from(text) });
    await page.waitForFunction(() => document.getElementById('modal').classList.contains('open')
      || document.getElementById('toast').classList.contains('show'));
    if (await page.evaluate(() => document.getElementById('modal').classList.contains('open'))) {
      await page.click('#cYes');
      accepted++;
      assert.deepEqual(await stored(page), await page.evaluate(() => JSON.parse(JSON.stringify(veq.DB))), text.slice(0, 200));
    } else {
      assert.deepEqual(await stored(page), before, text.slice(0, 200));
    }
    for (const v of VIEWS) await page.evaluate((x) => veq.go(x), v);
  }
  assert.ok(accepted > 0 && accepted < texts.length, `${accepted} of ${texts.length} accepted: both ways are tried`);
  assert.deepEqual(errors, []);
  await context.close();
});

// Small records that each broke the page before it was mended.
const DAMAGE_CASES = [
  {
    name: 'a name that is an object with an "html" member prints as text',
    patch: (r) => {
      r.expenses[0].name = { html: '<b id="fz">x</b>' };
      r.products[0].name = { html: '<b id="fz">x</b>' };
      r.suppliers[0].name = { html: '<b id="fz">x</b>' };
    },
    run: () => {
      window.print = () => {};
      const found = [];
      for (const [what, print] of [['expenses', veq.printExpenses], ['price list', veq.printPriceList],
        ['stats', () => { veq.UI.repRange = 'year'; veq.printStats(); }]]) {
        print();
        if (document.querySelector('#printArea #fz')) found.push(what);
      }
      veq.UI.plTab = 'suppliers';
      veq.printPriceList();
      if (document.querySelector('#printArea #fz')) found.push('suppliers');
      return found;
    },
    want: [],
  },
  {
    name: 'members named toString or valueOf do not stop the page',
    patch: (r) => {
      r.shop.prefix = { toString: 1 };
      r.products[0].price = { valueOf: 'x' };
      r.customers[0].name = { toString: null, valueOf: null };
    },
    run: () => { for (const v of ['home', 'inventory', 'customers', 'invoices']) veq.go(v); return [veq.DB.shop.prefix, veq.DB.products[0].price]; },
    want: [{}, {}],
  },
  {
    name: 'a language that is no language starts in Arabic',
    patch: (r) => { r.settings.lang = 'constructor'; },
    run: () => [veq.LANG, document.documentElement.dir, document.getElementById('homeShopName').textContent],
    want: ['ar', 'rtl', 'محل الأنوار'],
  },
  {
    // Local storage sets the whole stored text aside; the store holds members, not text.
    name: 'a list stored as something else is set aside, and the form adds to a new list',
    local: true,
    patch: (r) => { r.customers = { c1: { id: 'c1', name: 'أستاذ فيلور' } }; },
    run: async () => {
      veq.customerForm();
      document.getElementById('cfName').value = 'عميل جديد';
      document.getElementById('cfSave').click();
      const aside = JSON.parse(localStorage.getItem('veq.v2.unreadable'));
      return [JSON.parse(localStorage.getItem('veq.v2')).customers.map((c) => c.name), aside.customers.c1.name];
    },
    want: [['عميل جديد'], 'أستاذ فيلور'],
  },
];

test('damaged records that once broke the page', async () => {
  for (const c of DAMAGE_CASES) {
    const rec = structuredClone(GOOD);
    c.patch(rec);
    const { page, context, errors } = await openPage({ storage: rec, now: NOW, local: !!c.local });
    assert.deepEqual(await page.evaluate(c.run), c.want, c.name);
    assert.deepEqual(errors, [], c.name);
    await context.close();
  }
});

// ---- Storage trouble --------------------------------------------------------------------
// Local storage that refuses to write: the page without a host's store (the store's own
// refusals, a full disk and a read-only folder, are the store window's tests).

const SAVE_WARNING = 'البيانات مش بتتحفظ على الجهاز ده دلوقتي. نزّل نسخة احتياطية حالا.';

// Makes the storage refuse every write from now on (or accept them again).
const storageFull = (page, full = true) => page.evaluate((on) => {
  if (!Storage.prototype.__realSetItem) Storage.prototype.__realSetItem = Storage.prototype.setItem;
  Storage.prototype.setItem = on
    ? () => { throw new DOMException('The quota has been exceeded.', 'QuotaExceededError'); }
    : Storage.prototype.__realSetItem;
}, full);

// Actions through the forms, each with what must be true of the record in memory after it.
const SAVE_ACTIONS = [
  ['adding a customer', async (page) => {
    await page.evaluate(() => veq.go('customers'));
    await page.click('#btnNewCustomer');
    await page.fill('#cfName', 'عميل جديد');
    await page.click('#cfSave');
  }, () => veq.DB.customers.some((c) => c.name === 'عميل جديد')],
  ['a sale', async (page) => {
    await page.evaluate(() => veq.go('sell'));
    await page.fill('#sellForm [data-sl2="0"][data-f="name"]', 'شاي');
    await page.press('#sellForm [data-sl2="0"][data-f="name"]', 'Tab');
    await page.click('#sellSave');
  }, () => veq.DB.sales[0].no === 6 && veq.DB.products[0].stock === 23],
  ['voiding a sale', async (page) => {
    await page.evaluate(() => { veq.go('invoices'); veq.showInvoice(veq.DB.sales[0], false); });
    await page.click('#btnVoid');
    await page.click('#cYes');
  }, () => veq.DB.sales[0].voided === true],
  ['a purchase invoice', async (page) => {
    await page.evaluate(() => veq.go('addproduct'));
    await page.selectOption('#purSup', 'u1');
    await page.fill('#purBody [data-pl="0"][data-f="name"]', 'أرز');
    await page.fill('#purBody [data-pl="0"][data-f="qty"]', '3');
    await page.click('#purSave');
  }, () => veq.DB.products.some((p) => p.name === 'أرز')],
  ['editing a product', async (page) => {
    await page.evaluate(() => veq.productForm('p1'));
    await page.fill('#pfPrice', '30');
    await page.click('#pfSave');
  }, () => veq.DB.products[0].price === 30],
  ['an expense', async (page) => {
    await page.evaluate(() => { veq.go('expenses'); veq.expenseForm(); });
    await page.fill('#exName', 'كهربا');
    await page.fill('#exAmount', '100');
    await page.click('#exSave');
  }, () => veq.DB.expenses.some((e) => e.name === 'كهربا')],
  ['a collection', async (page) => {
    await page.evaluate(() => veq.collectForm('customer', 'c1', 5));
    await page.click('#colSave');
  }, () => veq.DB.payments[0].partyId === 'c1'],
  ['the settings', async (page) => {
    await page.evaluate(() => veq.go('settings'));
    await page.fill('#setName', 'محل جديد');
    await page.click('#btnSaveSettings');
  }, () => veq.DB.shop.name === 'محل جديد'],
  ['the rent', async (page) => {
    await page.evaluate(() => veq.go('rent'));
    await page.fill('#rentAmt', '900');
    await page.fill('#rentDay', '2');
    await page.click('#rentSave');
  }, () => veq.DB.rent.amount === 900],
  ['a shortage level', async (page) => {
    await page.evaluate(() => veq.go('shortages'));
    await page.fill('#shDefault', '9');
    await page.click('#shSaveDefault');
  }, () => veq.DB.settings.low === 9],
];

test('a save the storage refuses: the user is told, the change stays on screen, the stored record stays whole', async () => {
  for (const [name, act, holds] of SAVE_ACTIONS) {
    const { page, context, errors } = await openPage({ local: true, storage: GOOD, now: NOW });
    const before = await page.evaluate((k) => localStorage.getItem(k), KEY);
    await storageFull(page);
    await act(page);
    assert.equal(await toastText(page), SAVE_WARNING, name);
    assert.equal(await page.evaluate(holds), true, name + ': the change is kept in memory');
    assert.equal(await page.evaluate((k) => localStorage.getItem(k), KEY), before, name + ': stored as it was');
    // Once there is room again, the next save stores the kept change with it.
    await storageFull(page, false);
    await page.evaluate(() => veq.save());
    assert.equal(await page.evaluate(() => localStorage.getItem('veq.v2') === JSON.stringify(veq.DB)), true, name);
    assert.deepEqual(errors.filter((e) => !/save failed/.test(e)), [], name);
    await context.close();
  }
});

// Reloads the page with storage trouble set up before any of its scripts runs.
async function reloadWith(page, trouble) {
  await page.addInitScript(trouble);
  await page.reload();
  await page.waitForFunction(() => typeof veq !== 'undefined' && veq.DB !== null);
}
const quotaAlways = () => {
  const real = Storage.prototype.setItem;
  Storage.prototype.setItem = function (k, v) {
    // The test fixture's own marker still goes through.
    if (this === window.sessionStorage) return real.call(this, k, v);
    throw new DOMException('The quota has been exceeded.', 'QuotaExceededError');
  };
};

test('storage full at start: the user is told and the stored record is shown and kept', async () => {
  const { page, context, errors } = await openPage({ local: true, storage: GOOD, now: NOW });
  const before = await page.evaluate((k) => localStorage.getItem(k), KEY);
  await reloadWith(page, quotaAlways);
  assert.equal(await toastText(page), SAVE_WARNING);
  assert.equal(await page.evaluate(() => JSON.stringify(veq.DB.sales)), JSON.stringify(GOOD.sales));
  assert.equal(await page.evaluate(() => document.getElementById('homeShopName').textContent), GOOD.shop.name);
  assert.equal(await page.evaluate((k) => localStorage.getItem(k), KEY), before);
  assert.deepEqual(errors.filter((e) => !/save failed/.test(e)), []);
  await context.close();
});

test('storage full during a restore: the user is told, the restored record stays on screen, the stored one whole', async () => {
  const { page, context, errors } = await openPage({ local: true, storage: GOOD, now: NOW });
  const before = await page.evaluate((k) => localStorage.getItem(k), KEY);
  await page.evaluate(() => veq.go('settings'));
  await storageFull(page);
  const backup = structuredClone(GOOD);
  backup.shop.name = 'محل من النسخة';
  await page.setInputFiles('#fileImport', { name: 'VEQ-backup.json', mimeType: 'application/json', buffer: Buffer.from(JSON.stringify(backup, null, 2)) });
  await page.click('#cYes');
  assert.equal(await toastText(page), SAVE_WARNING);
  assert.equal(await page.evaluate(() => document.getElementById('homeShopName').textContent), 'محل من النسخة');
  assert.equal(await page.evaluate((k) => localStorage.getItem(k), KEY), before);
  assert.deepEqual(errors.filter((e) => !/save failed/.test(e)), []);
  await context.close();
});

test('storage refused altogether: the page works from memory and says so at every save', async () => {
  const { page, context, errors } = await openPage({ local: true, storage: GOOD, now: NOW });
  await reloadWith(page, () => {
    Object.defineProperty(window, 'localStorage', {
      configurable: true,
      get() { throw new DOMException('Access is denied for this document.', 'SecurityError'); },
    });
  });
  // Told at start: read whether or not the 2.4 s toast is still shown on a loaded machine.
  assert.notEqual(await toastText(page), '', 'told at start');
  // Nothing could be read: the first-run screen, then the shop from memory.
  await page.fill('#setupShop', 'محل بدون تخزين');
  await page.click('#setupGo');
  assert.equal(await toastText(page), SAVE_WARNING);
  await page.evaluate(() => veq.go('customers'));
  await page.click('#btnNewCustomer');
  await page.fill('#cfName', 'عميل');
  await page.click('#cfSave');
  assert.equal(await toastText(page), SAVE_WARNING);
  assert.equal(await page.evaluate(() => veq.DB.customers.length), 1);
  assert.deepEqual(await page.evaluate(() => [...document.querySelectorAll('#custList .rname')].map((e) => e.textContent)), ['عميل']);
  assert.deepEqual(errors.filter((e) => !/save failed|load failed/.test(e)), []);
  await context.close();
});

test('a stored record that could not be read once is never written over', async () => {
  const { page, context, errors } = await openPage({ local: true, storage: GOOD, now: NOW });
  const before = await page.evaluate((k) => localStorage.getItem(k), KEY);
  await reloadWith(page, () => {
    const real = Storage.prototype.getItem;
    let failed = false;
    Storage.prototype.getItem = function (k) {
      if (k === 'veq.v2' && !failed) { failed = true; throw new DOMException('busy', 'UnknownError'); }
      return real.call(this, k);
    };
  });
  // Told at start: read whether or not the 2.4 s toast is still shown on a loaded machine.
  assert.notEqual(await toastText(page), '', 'told at start');
  await page.evaluate(() => { veq.DB.customers.push({ id: 'x', name: 'y' }); veq.save(); });
  assert.equal(await page.evaluate((k) => localStorage.getItem(k), KEY), before);
  assert.deepEqual(errors.filter((e) => !/save failed|load failed/.test(e)), []);
  await context.close();
});

// ---- Ten thousand characters ---------------------------------------------------------

test('ten-thousand-character names wrap: no view, dialog or printout grows wider than its page', async () => {
  const word = 'W'.repeat(10000);
  const words = 'Long name '.repeat(1000).trim();
  const rec = structuredClone(GOOD);
  Object.assign(rec.shop, { name: word, phone: word, address: words, prefix: 'P'.repeat(3000) });
  rec.products[0].name = word;
  rec.products[1].name = words;
  rec.products[0].barcode = word;
  Object.assign(rec.customers[0], { name: word, phone: word, note: word });
  Object.assign(rec.suppliers[0], { name: word, note: words });
  rec.expenses[0].name = word;
  Object.assign(rec.employees[0], { name: word, job: words });
  rec.sales[1].customerName = word;
  rec.payments[1].note = word;
  rec.returns[0].name = word;
  for (const it of rec.sales[0].items) it.name = word;
  const dialogs = [() => veq.showInvoice(veq.DB.sales[1], false), () => veq.dailyInvoice(''), () => veq.customerView('c1'),
    () => veq.supplierView('u1'), () => veq.supplyForm('u1'), () => veq.productForm('p1'), () => veq.purchaseForm(),
    () => veq.returnPicker(), () => veq.returnForm(veq.DB.products[0]), () => veq.employeeForm('w1'), () => veq.customerForm('c1'),
    () => veq.prodDelete('p1'), () => veq.deleteExpense('e1'), () => veq.collectForm('customer', 'c1', 3)];
  const prints = [() => veq.printInvoice(veq.DB.sales[0]), () => veq.printPriceList(), () => veq.printExpenses(), () => veq.printStats()];
  for (const viewport of [{ width: 1280, height: 800 }, { width: 390, height: 844 }]) {
    for (const lang of ['ar', 'en']) {
      const { page, context, errors } = await openPage({ storage: rec, viewport, lang, now: NOW });
      const found = [];
      for (const v of VIEWS) {
        await page.evaluate((x) => veq.go(x), v);
        found.push(...(await page.evaluate(overflowTraces)).map((t) => `${v}: ${t}`));
      }
      for (const open of dialogs) {
        await page.evaluate(`(${open})()`);
        await page.waitForFunction(() => getComputedStyle(document.getElementById('modal')).visibility === 'visible'
          && document.getAnimations().length === 0);
        found.push(...(await page.evaluate(overflowTraces)).map((t) => `${String(open).slice(6, 30)}: ${t}`));
        if (String(open).includes('showInvoice')) await shot(page, `trust-long-receipt-${viewport.width}-${lang}`);
        await page.evaluate(() => veq.closeModal());
      }
      await page.evaluate(() => { window.print = () => {}; veq.UI.plTab = 'products'; });
      await page.emulateMedia({ media: 'print' });
      for (const print of prints) {
        await page.evaluate(`(${print})()`);
        const wide = await page.evaluate(() => {
          const area = document.getElementById('printArea');
          return area.scrollWidth > area.clientWidth + 1 ? `${area.scrollWidth} > ${area.clientWidth}` : '';
        });
        if (wide) found.push(`${String(print).slice(6, 30)}: ${wide}`);
      }
      await page.emulateMedia({ media: 'screen' });
      assert.deepEqual(found, [], `${viewport.width} ${lang}`);
      assert.deepEqual(errors, []);
      await page.evaluate(() => veq.go('customers'));
      await shot(page, `trust-long-${viewport.width}-${lang}`);
      await context.close();
    }
  }
});

// ---- Direction marks -----------------------------------------------------------------

test('a direction override inside a name does not turn the rest of a question round', async () => {
  const rlo = 'abc\u202Edef';
  const rec = structuredClone(GOOD);
  rec.products[0].name = rlo;
  rec.expenses[0].name = rlo;
  rec.returns[0].name = rlo;
  rec.employees[0].name = rlo;
  const { page, context, errors } = await openPage({ storage: rec, lang: 'en', now: NOW });
  const asks = [() => veq.prodDelete('p1'), () => veq.deleteExpense('e1'), () => veq.deleteReturn('r1'), () => veq.employeeDelete('w1')];
  for (const ask of asks) {
    await page.evaluate(`(${ask})()`);
    // In a left-to-right sentence the words after the name come after it: to its right on
    // the same line, or on a later line.
    const inOrder = await page.evaluate(() => {
      const p = document.querySelector('#modalBody .confirm-text');
      const nodes = [];
      for (const w = document.createTreeWalker(p, NodeFilter.SHOW_TEXT); w.nextNode();) nodes.push(w.currentNode);
      const at = (node, from, n) => { const r = document.createRange(); r.setStart(node, from); r.setEnd(node, from + n); return r.getBoundingClientRect(); };
      const last = nodes[nodes.length - 1];
      const end = at(last, last.nodeValue.length - 5, 5);
      const holder = nodes.find((n) => n.nodeValue.includes('def'));
      const name = at(holder, holder.nodeValue.indexOf('def'), 3);
      return end.top > name.top + name.height / 2 || (Math.abs(end.top - name.top) < 2 && end.left > name.right);
    });
    assert.equal(inOrder, true, String(ask));
    await page.evaluate(() => veq.closeModal());
  }
  assert.deepEqual(errors, []);
  await context.close();
});

// ---- Numbers too large to round --------------------------------------------------------

// Each form with 1e308 typed into its amount or quantity: either refused, or stored as a
// number. (JSON has no Infinity: an amount that rounds to it is stored as null, and a
// product whose stock is null is no longer counted.)
const HUGE = '1e308';
const HUGE_CASES = [
  ['a collection', async (page) => {
    await page.evaluate(() => veq.collectForm('customer', 'c1', 0));
    await page.fill('#colAmt', HUGE);
    await page.click('#colSave');
  }, (r) => r.payments[0].amount],
  ['an expense', async (page) => {
    await page.evaluate(() => veq.expenseForm());
    await page.fill('#exName', 'x');
    await page.fill('#exAmount', HUGE);
    await page.click('#exSave');
  }, (r) => r.expenses[r.expenses.length - 1].amount],
  ['a stock count', async (page) => {
    await page.evaluate(() => veq.productForm('p1'));
    await page.fill('#pfStock', HUGE);
    await page.click('#pfSave');
  }, (r) => r.products[0].stock],
  ['a purchase', async (page) => {
    await page.evaluate(() => veq.go('addproduct'));
    await page.selectOption('#purSup', 'u1');
    await page.fill('#purBody [data-pl="0"][data-f="name"]', 'شاي');
    await page.fill('#purBody [data-pl="0"][data-f="qty"]', HUGE);
    await page.click('#purSave');
  }, (r) => r.products[0].stock],
  ['a return', async (page) => {
    await page.evaluate(() => veq.returnForm(veq.DB.products[0]));
    await page.fill('#retQty', HUGE);
    await page.fill('#retAmt', '1');
    await page.click('#retSave');
  }, (r) => r.returns[r.returns.length - 1].qty],
  ['the rent', async (page) => {
    await page.evaluate(() => veq.go('rent'));
    await page.fill('#rentAmt', HUGE);
    await page.fill('#rentDay', '3');
    await page.click('#rentSave');
  }, (r) => r.rent.amount],
  ['a salary', async (page) => {
    await page.evaluate(() => veq.employeeForm('w1'));
    await page.fill('#emSal', HUGE);
    await page.click('#emSave');
  }, (r) => r.employees[0].salary],
];

test('numbers too large to round are kept as numbers, not lost as null', async () => {
  for (const [name, act, field] of HUGE_CASES) {
    const { page, context, errors } = await openPage({ storage: GOOD, now: NOW });
    const before = await stored(page);
    await act(page);
    const after = await stored(page);
    const value = field(after);
    assert.ok(JSON.stringify(after) === JSON.stringify(before) || (typeof value === 'number' && Number.isFinite(value)),
      `${name}: ${JSON.stringify(value)}`);
    assert.deepEqual(errors, [], name);
    await context.close();
  }
});

test('storage full: the backup the warning asks for is still downloaded, and said so', async () => {
  const { page, context, errors } = await openPage({ local: true, storage: GOOD, now: NOW });
  await page.evaluate(() => veq.go('settings'));
  await storageFull(page);
  const [download] = await Promise.all([page.waitForEvent('download'), page.click('#btnExport')]);
  assert.equal(download.suggestedFilename(), 'VEQ-backup-2024-05-14.json');
  assert.equal(await toastText(page), 'اتحفظت النسخة في Downloads — VEQ-backup-2024-05-14.json');
  const saved = JSON.parse(await (await download.createReadStream()).toArray().then((c) => Buffer.concat(c).toString('utf8')));
  assert.deepEqual(saved.sales, JSON.parse(JSON.stringify(GOOD.sales)));
  assert.deepEqual(errors.filter((e) => !/save failed/.test(e)), []);
  await context.close();
});
