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
  const recs = (k) => (Array.isArray(DB[k]) ? DB[k] : []).filter((x) => x !== null && typeof x === 'object').slice(0, maxEach);
  if (lang) LANG = lang;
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
      go(v);
      const sec = document.getElementById('view-' + v);
      if (!sec.classList.contains('active') || !sec.textContent.trim()) throw new Error('drew nothing');
    });
    if (dialogs && rowOf[v]) step('row of ' + v, () => { click(rowOf[v]); closeModal(); });
  }
  if (dialogs) step('pricelist tabs', () => {
    go('pricelist');
    for (const t of ['suppliers', 'customers']) { click(`#plTabs [data-pltab="${t}"]`); click('#plList .row.click'); closeModal(); }
    UI.plTab = 'products';
  });

  for (const s of recs('sales')) {
    if (!dialogs) break;
    step('receipt ' + s.id, () => { showInvoice(s, false); click('#btnPrint'); });
    step('receipt share ' + s.id, () => invoiceText(s));
  }
  if (dialogs) {
    step('daily invoice', () => { dailyInvoice(''); click('#dyPrint'); dailyText(dailyRetail(dayKey(Date.now()))); });
    for (const c of recs('customers')) {
      step('customer view', () => { customerView(c.id); click('#cvSales [data-sale]'); });
      step('collect form', () => collectForm('customer', c.id, custBalance(c.id)));
      step('customer form', () => customerForm(c.id));
    }
    for (const s of recs('suppliers')) {
      step('supplier view', () => supplierView(s.id));
      step('supply form', () => { supplyForm(s.id); click('#supAddLine'); });
      step('supplier form', () => supplierForm(s.id));
    }
    for (const p of recs('products')) {
      step('product form', () => productForm(p.id));
      step('return form', () => returnForm(p));
    }
    for (const e of recs('employees')) step('employee form', () => employeeForm(e.id));
    step('purchase form', () => { purchaseForm(); click('#purAddLine'); });
    step('return picker', () => returnPicker());
    step('expense form', () => expenseForm());
    step('rent form', () => rentPayForm());
    step('new customer', () => customerForm());
    step('new supplier', () => supplierForm());
    step('new employee', () => employeeForm());
    step('close', () => closeModal());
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
  if (firstSale) printed('print receipt', () => { showInvoice(firstSale, false); click('#btnPrint'); closeModal(); });
  printed('print daily', () => { dailyInvoice(''); click('#dyPrint'); closeModal(); });
  printed('print expenses', () => printExpenses());
  printed('print shortages', () => printShortages());
  for (const t of ['products', 'suppliers', 'customers']) {
    printed('print price list ' + t, () => { UI.plTab = t; printPriceList(); });
  }
  for (const range of ['today', 'month', 'year']) {
    printed('print stats ' + range, () => { UI.repRange = range; printStats(); });
  }
  UI.repRange = 'today';
  step('print profit', () => {
    PROFIT.year = null; PROFIT.month = null;
    go('profits');
    if (PROFIT.rows.length) printProfit();
    click('#profitList [data-act2="y"]');
    if (PROFIT.rows.length) printProfit();
    click('#profitList [data-act2="m"]');
    if (PROFIT.rows.length) printProfit();
    PROFIT.year = null; PROFIT.month = null;
  });
  step('home', () => go('home'));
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
  const first = (k) => (Array.isArray(DB[k]) ? DB[k] : []).find((x) => x !== null && typeof x === 'object');
  window.print = () => {};
  URL.createObjectURL = () => 'data:,';
  HTMLAnchorElement.prototype.click = function () {};

  step('new customer', () => { customerForm(); set('cfName', 'fz-cust'); set('cfNote', 'n'); click('#cfSave'); });
  step('new supplier', () => { supplierForm(); set('sfName', 'fz-sup'); click('#sfSave'); });
  step('sale', () => {
    const p = first('products');
    SELL = sellDefaults();
    SELL.lines = [{ name: p ? String(p.name) : 'x', price: '', qty: 1 }];
    SELL.cust = 'fz-cust';
    SELL.paid = '0';
    sellCheckout();
    closeModal();
  });
  step('supply', () => {
    const s = first('suppliers'); const p = first('products');
    if (!s || !p) return;
    supplyForm(s.id);
    SUP.lines = [{ pid: p.id, qty: 2, cost: '3' }];
    saveSupply();
  });
  step('purchase', () => {
    const s = first('suppliers');
    purchaseForm();
    PUR.supplierId = s ? s.id : '';
    PUR.lines = [{ name: 'fz-prod', price: '5', cost: '3', qty: '2' }];
    PUR.paid = '1';
    savePurchase();
  });
  step('expense', () => { expenseForm(); set('exName', 'fz-exp'); set('exAmount', '7'); click('#exSave'); });
  step('return', () => { const p = first('products'); if (p) { returnForm(p); click('#retSave'); } });
  step('rent', () => { go('rent'); set('rentAmt', '1000'); set('rentDay', '31'); click('#rentSave'); });
  step('rent payment', () => { rentPayForm(); set('rpAmt', '1000'); click('#rpSave'); });
  step('employee', () => { employeeForm(); set('emName', 'fz-emp'); set('emJob', 'j'); set('emSal', '10'); click('#emSave'); });
  step('collect', () => {
    const c = first('customers');
    if (!c) return;
    collectForm('customer', c.id, 5); set('colAmt', '5'); click('#colSave');
  });
  step('pay supplier', () => {
    const s = first('suppliers');
    if (!s) return;
    collectForm('supplier', s.id, 5); set('colAmt', '5'); click('#colSave');
  });
  step('product edit', () => { const p = first('products'); if (p) { productForm(p.id); click('#pfSave'); } });
  step('shortage level', () => {
    go('shortages');
    const min = document.querySelector('#shList [data-minfor]');
    if (min) { min.value = '3'; min.dispatchEvent(new Event('change', { bubbles: true })); }
    set('shDefault', '4'); click('#shSaveDefault');
  });
  step('void', () => {
    const s = (Array.isArray(DB.sales) ? DB.sales : []).find((x) => x && typeof x === 'object' && x.voided !== true);
    if (s) { showInvoice(s, false); click('#btnVoid'); click('#cYes'); }
  });
  step('settings', () => { go('settings'); click('#btnSaveSettings'); });
  step('backup', () => exportBackup());
  for (const [view, sel] of [['inventory', '#prodList [data-pdel]'], ['expenses', '#exList [data-exdel]'],
    ['rent', '#rentList [data-rentdel]'], ['employees', '#empList [data-empdel]']]) {
    step('delete in ' + view, () => { go(view); click(sel); click('#cYes'); });
  }
  step('delete customer', () => { const c = first('customers'); if (c) { customerView(c.id); click('#cvDel'); click('#cYes'); } });
  step('delete supplier', () => { const s = first('suppliers'); if (s) { supplierView(s.id); click('#svDel'); click('#cYes'); } });
  step('sample data', () => addDemoData());
  step('stored', () => {
    const text = JSON.stringify(DB);
    if (localStorage.getItem('veq.v2') !== text) throw new Error('the record in memory is not the one stored');
  });
  step('close', () => closeModal());
  return bad;
}
