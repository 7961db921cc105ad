// Walks the whole page inside the browser: every view, every dialog a record can open and
// every printed document, in one language. Passed to page.evaluate, so it must stay
// self-contained (it runs in the page's global scope, where the app's names live).

export const VIEWS = ['home', 'profits', 'debts', 'receivables', 'sell', 'customers', 'suppliers', 'inventory',
  'invoices', 'stats', 'pricelist', 'shortages', 'expenses', 'rent', 'employees', 'settings'];

/**
 * In the page: returns a list of failures ("where: message") after drawing everything.
 * `lang` is forced for the walk; `maxEach` bounds the records opened per list.
 */
export function walkPage({ views, lang, maxEach, dialogs = true }) {
  const bad = [];
  const step = (where, fn) => {
    try { fn(); } catch (e) { bad.push(`${where}: ${String(e && e.stack || e).split('\n').slice(0, 3).join(' | ')}`); }
  };
  const click = (sel) => { const el = document.querySelector(sel); if (el) el.click(); };
  const recs = (k) => (Array.isArray(veq.DB[k]) ? veq.DB[k] : []).filter((x) => x !== null && typeof x === 'object').slice(0, maxEach);
  if (lang) veq.LANG = lang;
  window.__prints = 0;
  window.print = () => { window.__prints++; };

  // Each view, then what a click on its first row opens, through the page's own handlers.
  const rowOf = {
    home: '#homeSales [data-inv]', invoices: '#invList [data-inv]', customers: '#custList [data-cust]',
    receivables: '#recvList [data-cust]', suppliers: '#supList [data-sup]', debts: '#debtList [data-debt]',
    inventory: '#prodList [data-pedit]', shortages: '#shList [data-shrestock]', stats: '#repLow [data-restock]',
    employees: '#empList [data-emp]', expenses: '#exList [data-exdel]', rent: '#rentList [data-rentdel]',
    profits: '#profitList [data-profit]', pricelist: '#plList .row.click',
  };
  for (const v of views) {
    step('view ' + v, () => {
      veq.go(v);
      const sec = document.getElementById('view-' + v);
      if (!sec.classList.contains('active') || !sec.textContent.trim()) throw new Error('drew nothing');
    });
    if (dialogs && rowOf[v]) step('row of ' + v, () => { click(rowOf[v]); veq.closeModal(); });
  }
  if (dialogs) step('pricelist tabs', () => {
    veq.go('pricelist');
    for (const t of ['suppliers', 'customers']) { click(`#plTabs [data-pltab="${t}"]`); click('#plList .row.click'); veq.closeModal(); }
    veq.UI.plTab = 'products';
  });

  for (const s of recs('sales')) {
    if (!dialogs) break;
    step('receipt ' + s.id, () => { veq.showInvoice(s, false); click('#btnPrint'); });
    step('receipt share ' + s.id, () => veq.invoiceText(s));
  }
  if (dialogs) {
    step('daily invoice', () => { veq.dailyInvoice(''); click('#dyPrint'); veq.dailyText(veq.dailyRetail(veq.dayKey(Date.now()))); });
    for (const c of recs('customers')) {
      step('customer view', () => { veq.customerView(c.id); click('#cvSales [data-sale]'); });
      step('collect form', () => veq.collectForm('customer', c.id, veq.custBalance(c.id)));
      step('customer form', () => veq.customerForm(c.id));
    }
    for (const s of recs('suppliers')) {
      step('supplier view', () => veq.supplierView(s.id));
      step('supply form', () => { veq.supplyForm(s.id); click('#supAddLine'); });
      step('supplier form', () => veq.supplierForm(s.id));
    }
    for (const p of recs('products')) {
      step('product form', () => veq.productForm(p.id));
      step('return form', () => veq.returnForm(p));
    }
    for (const e of recs('employees')) step('employee form', () => veq.employeeForm(e.id));
    step('purchase form', () => { veq.purchaseForm(); click('#purAddLine'); });
    step('return picker', () => veq.returnPicker());
    step('expense form', () => veq.expenseForm());
    step('rent form', () => veq.rentPayForm());
    step('new customer', () => veq.customerForm());
    step('new supplier', () => veq.supplierForm());
    step('new employee', () => veq.employeeForm());
    step('close', () => veq.closeModal());
  }
  // Each print must leave its document in the print area and reach the print dialog.
  const area = document.getElementById('printArea');
  const printed = (where, fn) => step(where, () => {
    area.innerHTML = '';
    const before = window.__prints;
    fn();
    if (!area.textContent.trim() || window.__prints !== before + 1) throw new Error('printed nothing');
  });
  const firstSale = recs('sales')[0];
  if (firstSale) printed('print receipt', () => { veq.showInvoice(firstSale, false); click('#btnPrint'); veq.closeModal(); });
  printed('print daily', () => { veq.dailyInvoice(''); click('#dyPrint'); veq.closeModal(); });
  printed('print expenses', () => veq.printExpenses());
  printed('print shortages', () => veq.printShortages());
  for (const t of ['products', 'suppliers', 'customers']) {
    printed('print price list ' + t, () => { veq.UI.plTab = t; veq.printPriceList(); });
  }
  for (const range of ['today', 'month', 'year']) {
    printed('print stats ' + range, () => { veq.UI.repRange = range; veq.printStats(); });
  }
  veq.UI.repRange = 'today';
  step('print profit', () => {
    veq.PROFIT.year = null; veq.PROFIT.month = null;
    veq.go('profits');
    if (veq.PROFIT.rows.length) veq.printProfit();
    click('#profitList [data-act2="y"]');
    if (veq.PROFIT.rows.length) veq.printProfit();
    click('#profitList [data-act2="m"]');
    if (veq.PROFIT.rows.length) veq.printProfit();
    veq.PROFIT.year = null; veq.PROFIT.month = null;
  });
  step('home', () => veq.go('home'));
  return bad;
}

/**
 * In the page: uses every form that writes the record once, on whatever record is loaded,
 * the way a user would after opening damaged data (fields filled, save pressed). Returns
 * failures; an action the page refuses with a toast is no failure.
 */
export function walkWrites() {
  const bad = [];
  const step = (where, fn) => {
    try { fn(); } catch (e) { bad.push(`${where}: ${String(e && e.stack || e).split('\n').slice(0, 3).join(' | ')}`); }
  };
  const $ = (id) => document.getElementById(id);
  const set = (id, v) => { const el = $(id); if (el) el.value = v; };
  const click = (sel) => { const el = document.querySelector(sel); if (el) el.click(); };
  const first = (k) => (Array.isArray(veq.DB[k]) ? veq.DB[k] : []).find((x) => x !== null && typeof x === 'object');
  window.print = () => {};
  URL.createObjectURL = () => 'data:,';
  HTMLAnchorElement.prototype.click = function () {};

  step('new customer', () => { veq.customerForm(); set('cfName', 'fz-cust'); set('cfNote', 'n'); click('#cfSave'); });
  step('new supplier', () => { veq.supplierForm(); set('sfName', 'fz-sup'); click('#sfSave'); });
  step('sale', () => {
    const p = first('products');
    veq.SELL = veq.sellDefaults();
    veq.SELL.lines = [{ name: p ? String(p.name) : 'x', price: '', qty: 1 }];
    veq.SELL.cust = 'fz-cust';
    veq.SELL.paid = '0';
    veq.sellCheckout();
    veq.closeModal();
  });
  step('supply', () => {
    const s = first('suppliers'); const p = first('products');
    if (!s || !p) return;
    veq.supplyForm(s.id);
    veq.SUP.lines = [{ pid: p.id, qty: 2, cost: '3' }];
    veq.saveSupply();
  });
  step('purchase', () => {
    const s = first('suppliers');
    veq.purchaseForm();
    veq.PUR.supplierId = s ? s.id : '';
    veq.PUR.lines = [{ name: 'fz-prod', price: '5', cost: '3', qty: '2' }];
    veq.PUR.paid = '1';
    veq.savePurchase();
  });
  step('expense', () => { veq.expenseForm(); set('exName', 'fz-exp'); set('exAmount', '7'); click('#exSave'); });
  step('return', () => { const p = first('products'); if (p) { veq.returnForm(p); click('#retSave'); } });
  step('rent', () => { veq.go('rent'); set('rentAmt', '1000'); set('rentDay', '31'); click('#rentSave'); });
  step('rent payment', () => { veq.rentPayForm(); set('rpAmt', '1000'); click('#rpSave'); });
  step('employee', () => { veq.employeeForm(); set('emName', 'fz-emp'); set('emJob', 'j'); set('emSal', '10'); click('#emSave'); });
  step('collect', () => {
    const c = first('customers');
    if (!c) return;
    veq.collectForm('customer', c.id, 5); set('colAmt', '5'); click('#colSave');
  });
  step('pay supplier', () => {
    const s = first('suppliers');
    if (!s) return;
    veq.collectForm('supplier', s.id, 5); set('colAmt', '5'); click('#colSave');
  });
  step('product edit', () => { const p = first('products'); if (p) { veq.productForm(p.id); click('#pfSave'); } });
  step('shortage level', () => {
    veq.go('shortages');
    const min = document.querySelector('#shList [data-minfor]');
    if (min) { min.value = '3'; min.dispatchEvent(new Event('change', { bubbles: true })); }
    set('shDefault', '4'); click('#shSaveDefault');
  });
  step('void', () => {
    const s = (Array.isArray(veq.DB.sales) ? veq.DB.sales : []).find((x) => x && typeof x === 'object' && x.voided !== true);
    if (s) { veq.showInvoice(s, false); click('#btnVoid'); click('#cYes'); }
  });
  step('settings', () => { veq.go('settings'); click('#btnSaveSettings'); });
  step('backup', () => veq.exportBackup());
  for (const [view, sel] of [['inventory', '#prodList [data-pdel]'], ['expenses', '#exList [data-exdel]'],
    ['rent', '#rentList [data-rentdel]'], ['employees', '#empList [data-empdel]']]) {
    step('delete in ' + view, () => { veq.go(view); click(sel); click('#cYes'); });
  }
  step('delete customer', () => { const c = first('customers'); if (c) { veq.customerView(c.id); click('#cvDel'); click('#cYes'); } });
  step('delete supplier', () => { const s = first('suppliers'); if (s) { veq.supplierView(s.id); click('#svDel'); click('#cYes'); } });
  step('sample data', () => veq.addDemoData());
  step('stored', () => {
    const text = JSON.stringify(veq.DB);
    if (localStorage.getItem('veq.v2') !== text) throw new Error('the record in memory is not the one stored');
  });
  step('close', () => veq.closeModal());
  return bad;
}
