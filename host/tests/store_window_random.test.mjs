// A seeded random run of shop work through the page's own forms and handlers, against
// the real veqwin store: every so often, and at the end, the record read back from the
// store must be the record in memory, text for text, and a fresh page must load it; and
// the figures the page keeps up to date must be those of a fresh walk over the record.
// The seed is in the test's name; VEQ_SEED=N runs the same sequence again.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  SHOP, newApp, startHost, killHost, openApp, commit, wholeCommit, storedRecord, state, noticeText,
} from './store_window_support.mjs';

const SEED = process.env.VEQ_SEED ? Number(process.env.VEQ_SEED) : Math.floor(Math.random() * 2 ** 31);
const ACTIONS = 300;
const BATCH = 25;

const START = structuredClone(SHOP);
START.products = [
  ['شيبسي', 10, 8, 50], ['سكر كيلو', 38, 34, 40], ['مياه 1.5 لتر', 7, 5, 80],
  ['شاي العروسة 250 جم', 25, 21, 30], ['جبنة رومي', 180, 150, null],
].map(([name, price, cost, stock], i) => ({
  id: `p${i + 1}`, name, price, cost, unit: 'قطعة', cat: 'بقالة', barcode: '', stock,
}));
START.customers = ['أم محمد', 'عم سيد', 'مخبز النور'].map((name, i) => ({ id: `c${i + 1}`, ts: 1.7e12, name, phone: '', note: '' }));
START.suppliers = ['شركة الدوفار', 'مصنع النيل'].map((name, i) => ({ id: `s${i + 1}`, ts: 1.7e12, name, phone: '', note: '' }));

// In the page: defines the run's actions once, on a generator seeded with seed.
function defineRun(seed) {
  let a = seed >>> 0;
  const rnd = () => { // mulberry32
    a = (a + 0x6d2b79f5) >>> 0;
    let t = a;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
  const int = (lo, hi) => lo + Math.floor(rnd() * (hi - lo + 1));
  const pick = (list) => (list.length ? list[Math.floor(rnd() * list.length)] : null);
  const $ = (id) => document.getElementById(id);
  const set = (id, v) => { $(id).value = String(v); };
  const click = (sel) => document.querySelector(sel).click();
  const yes = () => click('#cYes');
  window.print = () => {};
  let snapshot = null;

  const actions = {
    sale() {
      veq.SELL = veq.sellDefaults();
      veq.SELL.lines = Array.from({ length: int(1, 3) }, () => ({ name: pick(veq.DB.products).name, price: '', qty: String(int(1, 4)) }));
      veq.SELL.pay = pick(['cash', 'card', 'wallet']);
      if (rnd() < 0.4) {
        veq.SELL.cust = rnd() < 0.8 ? pick(veq.DB.customers).name : 'زبون ' + int(1, 99);
        // As the cashier confirms a name new to the shop.
        veq.SELL.custNew = veq.norm(veq.SELL.cust);
        veq.SELL.paid = String(int(0, 20));
      }
      if (rnd() < 0.2) { veq.SELL.discMode = 'pct'; veq.SELL.discVal = String(int(1, 15)); }
      veq.sellCheckout();
    },
    void() {
      const s = pick(veq.DB.sales.filter((x) => !x.voided));
      if (!s) return;
      veq.showInvoice(s, false);
      click('#btnVoid');
      yes();
    },
    collect() {
      const c = pick(veq.DB.customers);
      if (!c) return;
      veq.collectForm('customer', c.id, 0);
      set('colAmt', int(1, 60));
      click('#colSave');
    },
    paySupplier() {
      const s = pick(veq.DB.suppliers);
      veq.collectForm('supplier', s.id, 0);
      set('colAmt', int(10, 300));
      set('colNote', 'دفعة ' + int(1, 9));
      click('#colSave');
    },
    supply() {
      veq.supplyForm(pick(veq.DB.suppliers).id);
      veq.SUP.lines = [{ pid: pick(veq.DB.products).id, qty: String(int(1, 30)), cost: String(int(3, 160)) }];
      veq.saveSupply();
    },
    purchase() {
      veq.purchaseForm();
      veq.PUR.supplierId = pick(veq.DB.suppliers).id;
      const name = rnd() < 0.5 ? pick(veq.DB.products).name : 'صنف ' + int(1, 40);
      veq.PUR.lines = [{ name, price: String(int(5, 200)), cost: String(int(3, 150)), qty: String(int(1, 20)), barcode: '' }];
      veq.PUR.paid = String(int(0, 100));
      veq.savePurchase();
    },
    expense() {
      veq.expenseForm();
      set('exName', pick(['كهربا', 'مية', 'أكياس', 'مواصلات']));
      set('exAmount', int(5, 500));
      click('#exSave');
    },
    return() {
      const p = pick(veq.DB.products);
      veq.returnForm(p);
      set('retQty', int(1, 3));
      click('#retSave');
    },
    deleteExpense() {
      const e = pick(veq.DB.expenses);
      if (!e) return;
      veq.deleteExpense(e.id);
      yes();
    },
    deleteReturn() {
      const r = pick(veq.DB.returns);
      if (!r) return;
      veq.deleteReturn(r.id);
      yes();
    },
    deleteProduct() {
      if (veq.DB.products.length < 4) return;
      veq.prodDelete(pick(veq.DB.products).id);
      yes();
    },
    deleteCustomer() {
      if (veq.DB.customers.length < 3) return;
      veq.customerView(pick(veq.DB.customers).id);
      click('#cvDel');
      yes();
    },
    newCustomer() {
      veq.customerForm();
      set('cfName', 'عميل ' + int(1, 999));
      click('#cfSave');
    },
    editCustomer() {
      veq.customerForm(pick(veq.DB.customers).id);
      set('cfPhone', '010' + int(10000000, 99999999));
      click('#cfSave');
    },
    editProduct() {
      veq.productForm(pick(veq.DB.products).id);
      set('pfPrice', int(5, 200));
      if (rnd() < 0.5) set('pfStock', int(0, 100));
      click('#pfSave');
    },
    restore() {
      if (!snapshot) return;
      veq.importBackupText(snapshot);
      yes();
    },
  };
  const weights = [
    ['sale', 30], ['void', 7], ['collect', 7], ['paySupplier', 4], ['supply', 7], ['purchase', 4],
    ['expense', 8], ['return', 6], ['deleteExpense', 4], ['deleteReturn', 3], ['deleteProduct', 2],
    ['deleteCustomer', 2], ['newCustomer', 3], ['editCustomer', 3], ['editProduct', 5],
  ];
  const total = weights.reduce((t, [, w]) => t + w, 0);
  const choose = () => {
    let r = rnd() * total;
    for (const [name, w] of weights) if ((r -= w) < 0) return name;
    return weights[0][0];
  };
  // Which kinds reached the store, so a run whose actions all quietly did nothing fails.
  const stored = {};
  // Runs actions from..to-1; returns the first failure or null.
  window.veqRunActions = (from, to, total) => {
    for (let i = from; i < to; i++) {
      // One restore half way, of what the shop held a third of the way in.
      const kind = i === Math.floor(total / 2) ? 'restore' : choose();
      if (i === Math.floor(total / 3)) snapshot = JSON.stringify(veq.DB);
      const rev = veq.STORE.rev;
      try {
        actions[kind]();
      } catch (e) {
        return { i, kind, error: String(e && e.stack || e) };
      }
      veq.closeModal();
      if (veq.STORE.notice && veq.STORE.noticeIsError) return { i, kind, error: 'refused: ' + veq.STORE.notice };
      if (veq.STORE.rev !== rev) stored[kind] = (stored[kind] || 0) + 1;
    }
    return null;
  };
  window.veqStoredKinds = () => stored;

  // The figures as kept up to date through the run, against a fresh walk over the record:
  // the names of those that differ. The lines' and days' maps are asked for first, so that
  // they are kept too.
  window.veqFiguresDiffer = () => {
    veq.figItems();
    veq.figDays();
    const kept = veq.figs();
    veq.FIG = veq.figuresOf(veq.DB);
    veq.figItems();
    veq.figDays();
    const fresh = veq.FIG;
    veq.FIG = kept;
    const r = (x) => Math.round(x * 100) / 100;
    const flat = (F) => {
      const out = {};
      for (const k of ['sales', 'today', 'profit', 'supplies', 'expenses', 'returns', 'retCharge']) out[k] = r(F[k]);
      const maps = { cust: F.cust, sup: F.sup, prod: F.items.prod, custPids: F.items.cust, days: F.days };
      for (const [name, map] of Object.entries(maps)) {
        for (const [key, e] of map) {
          for (const [f, v] of e instanceof Map ? e : Object.entries(e)) if (r(v) !== 0) out[`${name}.${key}.${f}`] = r(v);
        }
      }
      return out;
    };
    const a = flat(kept);
    const b = flat(fresh);
    const differ = [...new Set([...Object.keys(a), ...Object.keys(b)])].filter((k) => a[k] !== b[k]).map((k) => `${k}: ${a[k]} ≠ ${b[k]}`);
    // The year's best sellers, kept by month since the last check, against a walk.
    const year = veq.statsYearWindow(new Date().getFullYear());
    const tops = (list) => JSON.stringify(list.map((e) => [e.name, r(e.qty), r(e.rev), r(e.profit)]));
    if (tops(veq.statsTopsOf(year)) !== tops(veq.statsWalkTops(year))) differ.push('the year\'s best sellers');
    // The sales of a period, found in the list kept newest first.
    const now = Date.now();
    for (const [from, to] of [[now - 60000, now + 1], [0, now - 60000], [-Infinity, Infinity]]) {
      const inside = (s) => veq.isRec(s) && Number(s.ts) >= from && Number(s.ts) < to;
      const found = veq.figSalesBetween(from, to).filter(inside).map((s) => s.id).join();
      if (found !== veq.listOf(veq.DB.sales).filter(inside).map((s) => s.id).join()) differ.push(`sales between ${from} and ${to}`);
    }
    return differ;
  };
}

test(`a seeded random run of ${ACTIONS} actions through the page leaves the store holding the record in memory (VEQ_SEED=${SEED})`, async (t) => {
  const app = newApp();
  const host = await startHost(app);
  assert.equal((await commit(host.port, wholeCommit(START, 0))).status, 200);
  let { page, context, errors } = await openApp(host.port);
  await page.evaluate(defineRun, SEED);
  const where = `(VEQ_SEED=${SEED})`;
  for (let from = 0; from < ACTIONS; from += BATCH) {
    const to = Math.min(ACTIONS, from + BATCH);
    const failed = await page.evaluate(([a, b, n]) => veqRunActions(a, b, n), [from, to, ACTIONS]);
    assert.equal(failed, null, `action ${failed && failed.i} (${failed && failed.kind}) ${where}: ${failed && failed.error}`);
    // The store's text of the record and the page's, after every batch.
    const held = JSON.stringify(await storedRecord(host.port));
    const memory = await page.evaluate(() => JSON.stringify(veq.DB));
    assert.equal(held, memory, `after action ${to - 1} ${where}`);
    assert.deepEqual(await page.evaluate(() => veqFiguresDiffer()), [], `figures after action ${to - 1} ${where}`);
  }
  assert.deepEqual(errors, [], where);
  const kinds = await page.evaluate(() => veqStoredKinds());
  t.diagnostic(`changes stored, by kind: ${JSON.stringify(kinds)}`);
  for (const kind of ['sale', 'void', 'collect', 'paySupplier', 'supply', 'purchase', 'expense', 'return',
    'deleteExpense', 'deleteReturn', 'newCustomer', 'editCustomer', 'editProduct', 'restore']) {
    assert.ok(kinds[kind] > 0, `no ${kind} reached the store ${where}: ${JSON.stringify(kinds)}`);
  }
  const memory = await page.evaluate(() => JSON.stringify(veq.DB));
  await context.close();

  // A fresh page reads back the same record, and the store has nothing to tell.
  ({ page, context, errors } = await openApp(host.port));
  assert.equal(await page.evaluate(() => JSON.stringify(veq.DB)), memory, where);
  assert.equal(await noticeText(page), null, where);
  assert.equal((await state(host.port)).error, 'none');
  await context.close();
  await killHost(host);
});
