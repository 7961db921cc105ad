// ---------------------------------------------------------------------------
// Figures over the record. Every screen takes its figures from here so that the same
// figure is the same everywhere. Voided sales count in none of them. Readers are
// tolerant of odd records (a restored file may hold anything inside its lists): a line
// or record that is not an object is skipped, a field that is not a number counts as 0.
// The *s() companions (custBalances, supBalances, productSales …) give the figure for
// every party or product in one pass, for views that show many at once.
// ---------------------------------------------------------------------------

// The loops below read the lists in place rather than through filtered copies: every
// drawing runs them over thousands of sales, and the copies were most of their cost.

function isRec(x) { return x !== null && typeof x === 'object'; }
function saleLines(s) { return listOf(s && s.items).filter(isRec); }
function isLiveSale(s) { return isRec(s) && s.voided !== true; }

function liveSales() { return listOf(DB.sales).filter(isLiveSale); }

function saleCost(s) {
  let c = 0;
  const items = listOf(s && s.items);
  for (let i = 0; i < items.length; i++) {
    const it = items[i];
    if (isRec(it)) c += toNum(it.cost) * toNum(it.qty);
  }
  return round2(c);
}
function saleProfit(s) { return round2(toNum(s.sub) - toNum(s.disc) - saleCost(s)); }
function salePaid(s) {
  if (typeof s.paid === 'number') return round2(s.paid);
  return s.pay === 'credit' ? 0 : round2(s.total);
}
function saleDue(s) {
  const d = round2(toNum(s.total) - salePaid(s));
  return d > 0 ? d : 0;
}
// Adds a sale to the money taken per payment method: the paid part under the sale's own
// method (a missing or unknown one counts as cash), what stays unpaid under credit. The
// two parts make up the total, so the shares still add up to the sales.
function salePayShares(s, pay) {
  const due = saleDue(s);
  const method = s.pay === 'card' || s.pay === 'wallet' || s.pay === 'credit' ? s.pay : 'cash';
  pay[method] += toNum(s.total) - due;
  pay.credit += due;
}
function todaySales() {
  const t0 = startOfToday();
  return listOf(DB.sales).filter((s) => isLiveSale(s) && toNum(s.ts) >= t0);
}

function capitalTotal() {
  let v = 0;
  for (const p of listOf(DB.products)) if (isRec(p)) v += toNum(p.cost) * toNum(p.stock);
  return round2(v);
}
function stockValueSale() {
  let v = 0;
  for (const p of listOf(DB.products)) if (isRec(p)) v += toNum(p.price) * toNum(p.stock);
  return round2(v);
}

// Sold quantity, revenue and profit of every product over the live sales, in one pass.
function productSales() { return productSalesWalk(false).byProduct; }
// The same, and with `withProfit` also profitTotal() from the same walk (the inventory
// needs both; every walk over thousands of sales costs milliseconds).
function productSalesWalk(withProfit) {
  const m = new Map();
  let profit = 0;
  for (const s of listOf(DB.sales)) {
    if (!isLiveSale(s)) continue;
    if (withProfit) profit += saleProfit(s);
    const items = listOf(s.items);
    for (let i = 0; i < items.length; i++) {
      const it = items[i];
      if (!isRec(it) || it.pid == null || it.pid === '') continue;
      let e = m.get(it.pid);
      if (!e) { e = { qty: 0, revenue: 0, profit: 0 }; m.set(it.pid, e); }
      const q = toNum(it.qty);
      e.qty += q;
      e.revenue += toNum(it.price) * q;
      e.profit += (toNum(it.price) - toNum(it.cost)) * q;
    }
  }
  for (const e of m.values()) {
    e.qty = round3(e.qty); e.revenue = round2(e.revenue); e.profit = round2(e.profit);
  }
  return { byProduct: m, profit: round2(profit) };
}
function soldQty(pid) { const e = productSales().get(pid); return e ? e.qty : 0; }
function prodProfit(pid) { const e = productSales().get(pid); return e ? e.profit : 0; }

function sumOf(list, field) {
  let t = 0;
  for (const x of list) if (isRec(x)) t += toNum(x[field]);
  return round2(t);
}
function salesTotalAll() { return sumOf(liveSales(), 'total'); }
function supplyTotalAll() { return sumOf(listOf(DB.supplies), 'total'); }
function profitTotal() {
  let t = 0;
  for (const s of listOf(DB.sales)) if (isLiveSale(s)) t += saleProfit(s);
  return round2(t);
}
function expensesTotalAll() { return sumOf(listOf(DB.expenses), 'amount'); }
function returnsTotalAll() { return sumOf(listOf(DB.returns), 'amount'); }

// What one expense and one return take off profit. Goods that went back into counted
// stock are the shop's again at their cost, which the stock value (and the capital) gains
// at once: the return costs the money given back less that cost. Goods whose stock is not
// counted come back to no figure, so the whole value is lost. Returns stored without the
// `restocked` mark all went into counted stock.
function expenseCharge(e) { return toNum(e.amount); }
function returnCharge(r) {
  const amount = toNum(r.amount);
  return r.restocked === false ? amount : amount - toNum(r.cost) * toNum(r.qty);
}
// The lists that come off profit, each with the bucket field it fills and its charge:
// every profit figure (home, drill-down, statistics and their prints) walks these.
function profitChargeLists() {
  return [[listOf(DB.expenses), 'exp', expenseCharge], [listOf(DB.returns), 'ret', returnCharge]];
}
function chargeTotal(list, charge) {
  let t = 0;
  for (const x of list) if (isRec(x)) t += charge(x);
  return round2(t);
}
function returnsChargeAll() { return chargeTotal(listOf(DB.returns), returnCharge); }
function netProfitOf(profit) { return round2(profit - expensesTotalAll() - returnsChargeAll()); }
function netProfitTotal() { return netProfitOf(profitTotal()); }

// Per customer: total bought, distinct products, what is still due (before collections).
function customerStats() {
  const m = new Map();
  for (const s of listOf(DB.sales)) {
    if (!isLiveSale(s) || s.customerId == null) continue;
    let e = m.get(s.customerId);
    if (!e) { e = { sales: 0, due: 0, pids: new Set() }; m.set(s.customerId, e); }
    e.sales += toNum(s.total);
    e.due += saleDue(s);
    linePids(s, e.pids);
  }
  return m;
}
// Adds the product ids of a sale's or supply's lines to a set.
function linePids(s, set) {
  const items = listOf(s.items);
  for (let i = 0; i < items.length; i++) {
    const it = items[i];
    if (isRec(it) && it.pid != null && it.pid !== '') set.add(it.pid);
  }
}
// Per supplier: total delivered and distinct products.
function supplierStats() {
  const m = new Map();
  for (const s of listOf(DB.supplies)) {
    if (!isRec(s)) continue;
    let e = m.get(s.supplierId);
    if (!e) { e = { total: 0, pids: new Set() }; m.set(s.supplierId, e); }
    e.total += toNum(s.total);
    linePids(s, e.pids);
  }
  return m;
}
// Sum of payments per party id, for one side ("customer" or "supplier").
function paymentsBy(party) {
  const m = new Map();
  for (const p of listOf(DB.payments)) {
    if (!isRec(p) || p.party !== party) continue;
    m.set(p.partyId, (m.get(p.partyId) || 0) + toNum(p.amount));
  }
  return m;
}

function customerSales(id) { const e = customerStats().get(id); return e ? round2(e.sales) : 0; }
function customerProducts(id) { const e = customerStats().get(id); return e ? e.pids.size : 0; }
function supplierPurchases(id) { const e = supplierStats().get(id); return e ? round2(e.total) : 0; }
function supplierProducts(id) { const e = supplierStats().get(id); return e ? e.pids.size : 0; }

// What each customer id still owes on its live sales, before collections.
function addSaleDue(m, s) {
  if (s.customerId != null) m.set(s.customerId, (m.get(s.customerId) || 0) + saleDue(s));
}
// Balance of every customer id that has sales or collections: due less collected. The
// dues are summed here rather than taken from customerStats(), which also gathers the
// products of every sale.
function custBalances() {
  const due = new Map();
  for (const s of listOf(DB.sales)) if (isLiveSale(s)) addSaleDue(due, s);
  return custBalancesOf(due);
}
// The balances from the dues of every customer (taken over as the result).
function custBalancesOf(due) {
  const m = due;
  for (const [id, paid] of paymentsBy('customer')) m.set(id, (m.get(id) || 0) - paid);
  for (const [id, v] of m) m.set(id, round2(v));
  return m;
}
// Balance of every supplier id that has supplies or payments: delivered less paid.
function supBalances() {
  const m = new Map();
  for (const s of listOf(DB.supplies)) {
    if (isRec(s)) m.set(s.supplierId, (m.get(s.supplierId) || 0) + toNum(s.total));
  }
  for (const [id, paid] of paymentsBy('supplier')) m.set(id, (m.get(id) || 0) - paid);
  for (const [id, v] of m) m.set(id, round2(v));
  return m;
}
function custBalance(id) { return custBalances().get(id) || 0; }
function supBalance(id) { return supBalances().get(id) || 0; }

// Only existing parties count: money of a deleted customer or supplier is in no total.
function totalReceivables() { return receivablesOf(custBalances()); }
function receivablesOf(b) {
  let t = 0;
  for (const c of listOf(DB.customers)) if (isRec(c)) t += Math.max(0, b.get(c.id) || 0);
  return round2(t);
}
function totalDebts() {
  const b = supBalances();
  let t = 0;
  for (const s of listOf(DB.suppliers)) if (isRec(s)) t += Math.max(0, b.get(s.id) || 0);
  return round2(t);
}

// The figures of the top bar (today's sales, as summed from todaySales()) and of the home
// view. They come from one walk over the sales, where todaySales(), netProfitTotal() and
// totalReceivables() would walk them each: both are drawn after every change, whichever
// view is shown.
function homeFigures() {
  let profit = 0;
  let today = 0;
  const t0 = startOfToday();
  const due = new Map();
  for (const s of listOf(DB.sales)) {
    if (!isLiveSale(s)) continue;
    profit += saleProfit(s);
    addSaleDue(due, s);
    if (toNum(s.ts) >= t0) today += toNum(s.total);
  }
  return {
    today,
    net: netProfitOf(round2(profit)),
    capital: capitalTotal(),
    debts: totalDebts(),
    receivables: receivablesOf(custBalancesOf(due)),
  };
}
