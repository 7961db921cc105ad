// ---------------------------------------------------------------------------
// Figures over the record. Every screen takes its figures from here so that the same
// figure is the same everywhere. Voided sales count in none of them. Readers are
// tolerant of odd records (a restored file may hold anything inside its lists): a line
// or record that is not an object is skipped, a field that is not a number counts as 0.
// Figures over whole lists are read from one computed set per drawing (figs(), below).
// ---------------------------------------------------------------------------

import { payMethod, payZeros } from './payments.js';
import { dayKey, keptEnds, listOf, round2, round3, startOfToday, toNum } from './helpers.js';
import { DB } from './record.js';

// The loops below read the lists in place rather than through filtered copies: every
// drawing runs them over thousands of sales, and the copies were most of their cost.

export function isRec(x) { return x !== null && typeof x === 'object'; }
export function isLiveSale(s) { return isRec(s) && s.voided !== true; }

export function liveSales() { return listOf(DB.sales).filter(isLiveSale); }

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
export function salePaid(s) {
  if (typeof s.paid === 'number') return round2(s.paid);
  return payMethod(s.pay).paidAtSale ? round2(s.total) : 0;
}
export function saleDue(s) {
  const d = round2(toNum(s.total) - salePaid(s));
  return d > 0 ? d : 0;
}
// Adds a sale to the money taken per payment method: the paid part under the sale's own
// method (a missing or unknown one counts as cash), what stays unpaid under credit. The
// two parts make up the total, so the shares still add up to the sales.
function salePayShares(s, pay, sign = 1) {
  const due = saleDue(s);
  pay[payMethod(s.pay).key] += sign * (toNum(s.total) - due);
  pay.credit += sign * due;
}

// ---- the figures, kept up to date ---------------------------------------------------
// Every figure over the record comes from one walk over its lists, made on first use and
// then kept as the record changes. The journals (sales, supplies, payments, expenses,
// returns) only ever gain and lose entries, which figs() finds by identity against the
// lists as last folded and folds in or out (figAddSale and the others, sign -1 to take one
// out): a sale at 100,000 costs what that sale costs, not a walk over the others. An entry
// changed in place (a void) is reported with entryChanged(), which drops the whole; a
// replaced record and a new day (today's figures) drop it too.

// Each journal with what of it counts and how one entry is folded in (sign 1) or out (-1).
const FIG_JOURNALS = [
  ['sales', isLiveSale, figAddSale],
  ['supplies', isRec, figAddSupply],
  ['payments', isRec, figAddPayment],
  ['expenses', isRec, figAddExpense],
  ['returns', isRec, figAddReturn],
];
// The lists are compared once after each save and at the start of each drawing (renderAll,
// go: figuresCheck), not at each of the many reads a drawing makes.
export let FIG = null;
// Tests put a fresh walk in place of the kept figures to compare the two (window.veq).
export function setFigures(f) { FIG = f; }
export function figs() {
  if (FIG && FIG.check) {
    FIG.check = false;
    if (FIG.db !== DB || FIG.t0 !== startOfToday() || !figFollow(FIG)) FIG = null;
  }
  if (!FIG || FIG.db !== DB) FIG = figuresOf(DB);
  return FIG;
}
export function figuresCheck() { if (FIG) FIG.check = true; }
export function figuresChanged() { FIG = null; }

// Folds into F what the journals gained and lost since it last looked; false when so much
// changed that a new walk costs less.
function figFollow(F) {
  const changes = [];
  for (const journal of FIG_JOURNALS) {
    const arr = listOf(F.db[journal[0]]);
    const old = F.seen[journal[0]];
    const [p, q] = keptEnds(arr, old);
    const oldEnd = old.length - q;
    const end = arr.length - q;
    if (p === oldEnd && p === end) continue;
    if (oldEnd - p + (end - p) > 1000) return false;
    changes.push([journal, arr, old, p, oldEnd, end]);
  }
  if (changes.length) F.version++;
  for (const [[name, counts, add], arr, old, p, oldEnd, end] of changes) {
    for (let i = p; i < oldEnd; i++) if (counts(old[i])) add(F, old[i], -1);
    for (let i = p; i < end; i++) if (counts(arr[i])) add(F, arr[i], 1);
    F.seen[name] = arr.slice();
    // What came in must keep the sales newest first with its neighbours; what went out
    // cannot undo that.
    if (name === 'sales' && F.salesNewestFirst && end > p) {
      F.salesNewestFirst = figNewestFirst(arr, Math.max(0, p - 1), Math.min(arr.length, end + 1));
    }
  }
  return true;
}

// Whether the sales list[from..to) are records with a time each, newest first, as the
// counter puts them (each sale goes to the front). Then the sales of a period lie in one
// run of the list (figSalesBetween); a record restored in another order is walked whole.
function figNewestFirst(list, from, to) {
  let prev = Infinity;
  for (let i = from; i < to; i++) {
    const s = list[i];
    const t = isRec(s) ? Number(s.ts) : NaN;
    if (!(t <= prev)) return false;
    prev = t;
  }
  return true;
}

// The sales with from <= ts < to (voided ones too): the one run of the list that holds
// them when the sales are newest first, else the whole list, for the caller to filter.
export function figSalesBetween(from, to) {
  const F = figs();
  const list = F.seen.sales;
  if (!F.salesNewestFirst) return listOf(DB.sales);
  // The first index whose time is below t.
  const below = (t) => {
    let lo = 0;
    let hi = list.length;
    while (lo < hi) {
      const mid = (lo + hi) >> 1;
      if (Number(list[mid].ts) >= t) lo = mid + 1; else hi = mid;
    }
    return lo;
  };
  return list.slice(below(to), below(from));
}

// The walk every drawing needs (the top bar and the home view are drawn each time): totals
// and the parties' balances. The figures per product line and per day cost a walk over
// every line or a date per record, so they are made only when a view first asks for them
// (figItems, figDays), and then kept with the rest.
export function figuresOf(db) {
  const F = {
    db, cust: new Map(), sup: new Map(), items: null, days: null, t0: startOfToday(),
    tops: new Map(), // best sellers by month key (statsTopsOf), made when asked for
    sales: 0, today: 0, profit: 0, supplies: 0, expenses: 0, returns: 0, retCharge: 0, refunds: 0,
    seen: {}, // each journal as folded (a copy of the list, by identity)
    check: false,
    version: 0, // counts the changes folded in since the walk
  };
  for (const [name, counts, add] of FIG_JOURNALS) {
    const list = listOf(db[name]);
    for (const x of list) if (counts(x)) add(F, x, 1);
    F.seen[name] = list.slice();
  }
  F.salesNewestFirst = figNewestFirst(F.seen.sales, 0, F.seen.sales.length);
  return F;
}
// Per product: sold quantity, revenue, profit; per customer and supplier: how many times
// each product id occurs on their records (a count, so that a record can be taken out).
export function figItems() {
  const F = figs();
  if (!F.items) {
    F.items = { prod: new Map(), cust: new Map(), sup: new Map() };
    for (const s of listOf(F.db.sales)) if (isLiveSale(s)) figAddSaleItems(F.items, s, 1);
    for (const r of listOf(F.db.supplies)) if (isRec(r)) figCountPids(F.items.sup, r.supplierId, r, 1);
  }
  return F.items;
}
// Per day key: { sales, count, profit (before charges), exp, ret, refund, refundCash } and
// the money per payment method (cash, card, …).
export function figDays() {
  const F = figs();
  if (!F.days) {
    F.days = new Map();
    F.dayOf = dayKeyer();
    for (const s of listOf(F.db.sales)) if (isLiveSale(s)) figAddSaleDay(F, s, 1);
    for (const e of listOf(F.db.expenses)) if (isRec(e)) figAddDay(F, e.ts, 'exp', expenseCharge(e));
    for (const r of listOf(F.db.returns)) if (isRec(r)) figAddReturnDay(F, r, 1);
  }
  return F.days;
}

function figEntry(map, key, make) {
  let e = map.get(key);
  if (!e) { e = make(); map.set(key, e); }
  return e;
}
const figPartyEntry = () => ({ total: 0, due: 0, paid: 0 });
const figDayEntry = () => ({ sales: 0, count: 0, profit: 0, exp: 0, ret: 0, refund: 0, refundCash: 0, ...payZeros() });
const figProductEntry = () => ({ qty: 0, revenue: 0, profit: 0 });
const figPidsEntry = () => new Map();
// dayKey of many times in a row. Sales come newest first, so most fall on the day of the
// one before: the day's local bounds are kept while the times stay inside them.
function dayKeyer() {
  let from = 0;
  let to = 0;
  let key = '';
  return (ts) => {
    if (!(ts >= from && ts < to)) {
      key = dayKey(ts);
      const d = new Date(ts);
      from = new Date(d.getFullYear(), d.getMonth(), d.getDate()).getTime();
      to = new Date(d.getFullYear(), d.getMonth(), d.getDate() + 1).getTime();
    }
    return key;
  };
}
// Adds to one field of the day of a moment; a value that is not a time has no day.
const FIG_TIME_MAX = 8.64e15;
function figAddDay(F, ts, field, v) {
  const t = Number(ts);
  if (!Number.isFinite(t) || Math.abs(t) > FIG_TIME_MAX) return null;
  const d = figEntry(F.days, F.dayOf(t), figDayEntry);
  d[field] += v;
  return d;
}
function figCountPids(byParty, partyId, s, sign) {
  const items = listOf(s.items);
  let pids = null;
  for (let i = 0; i < items.length; i++) {
    const it = items[i];
    if (!isRec(it) || it.pid == null || it.pid === '') continue;
    if (!pids) pids = figEntry(byParty, partyId, figPidsEntry);
    const n = (pids.get(it.pid) || 0) + sign;
    if (n > 0) pids.set(it.pid, n); else pids.delete(it.pid);
  }
}

// One live sale (sign -1 takes it out again): totals, its customer's purchases and dues,
// and, where they are kept, its lines and its day.
function figAddSale(F, s, sign) {
  const total = toNum(s.total);
  F.sales += sign * total;
  F.profit += sign * saleProfit(s);
  if (toNum(s.ts) >= F.t0) F.today += sign * total;
  if (s.customerId != null) {
    const c = figEntry(F.cust, s.customerId, figPartyEntry);
    c.total += sign * total;
    c.due += sign * saleDue(s);
  }
  if (F.items) figAddSaleItems(F.items, s, sign);
  if (F.days) figAddSaleDay(F, s, sign);
  if (F.tops.size) {
    const t = Number(s.ts);
    if (Number.isFinite(t) && Math.abs(t) <= FIG_TIME_MAX) F.tops.delete(figMonthKey(t));
  }
}
// The calendar month of a moment, as "yyyy-mm".
export function figMonthKey(ts) { return dayKey(ts).slice(0, 7); }
function figAddSaleItems(I, s, sign) {
  if (s.customerId != null) figCountPids(I.cust, s.customerId, s, sign);
  const items = listOf(s.items);
  for (let i = 0; i < items.length; i++) {
    const it = items[i];
    if (!isRec(it) || it.pid == null || it.pid === '') continue;
    const e = figEntry(I.prod, it.pid, figProductEntry);
    const q = toNum(it.qty);
    e.qty += sign * q;
    e.revenue += sign * toNum(it.price) * q;
    e.profit += sign * (toNum(it.price) - toNum(it.cost)) * q;
  }
}
function figAddSaleDay(F, s, sign) {
  const d = figAddDay(F, s.ts, 'sales', sign * toNum(s.total));
  if (d) {
    d.count += sign;
    d.profit += sign * saleProfit(s);
    salePayShares(s, d, sign);
  }
}
function figAddSupply(F, r, sign) {
  F.supplies += sign * toNum(r.total);
  figEntry(F.sup, r.supplierId, figPartyEntry).total += sign * toNum(r.total);
  if (F.items) figCountPids(F.items.sup, r.supplierId, r, sign);
}
function figAddPayment(F, p, sign) {
  const side = p.party === 'customer' ? F.cust : p.party === 'supplier' ? F.sup : null;
  if (side) figEntry(side, p.partyId, figPartyEntry).paid += sign * toNum(p.amount);
}
function figAddExpense(F, e, sign) {
  F.expenses += sign * toNum(e.amount);
  if (F.days) figAddDay(F, e.ts, 'exp', sign * expenseCharge(e));
}
function figAddReturn(F, r, sign) {
  F.returns += sign * toNum(r.amount);
  F.retCharge += sign * returnCharge(r);
  F.refunds += sign * returnRefund(r);
  // The credit lowers what the customer owes, as the sale's own due would have.
  if (isSaleReturn(r) && r.customerId != null && r.customerId !== '') {
    figEntry(F.cust, r.customerId, figPartyEntry).due -= sign * toNum(r.credit);
  }
  if (F.days) figAddReturnDay(F, r, sign);
}
// A return's day: the margin it cost (ret), the money handed back (refund) and, of that,
// what left the drawer in cash (refundCash).
function figAddReturnDay(F, r, sign) {
  const d = figAddDay(F, r.ts, 'ret', sign * returnCharge(r));
  if (!d) return;
  const money = returnRefund(r);
  d.refund += sign * money;
  if (!isSaleReturn(r) || payMethod(r.refundPay).key === 'cash') d.refundCash += sign * money;
}

// ---- readers: every view and print takes its figures from these ----------------------

// Products are few next to sales and change with every sale, so these two walk them.
export function capitalTotal() {
  let v = 0;
  for (const p of listOf(DB.products)) if (isRec(p)) v += toNum(p.cost) * toNum(p.stock);
  return round2(v);
}
export function stockValueSale() {
  let v = 0;
  for (const p of listOf(DB.products)) if (isRec(p)) v += toNum(p.price) * toNum(p.stock);
  return round2(v);
}

// Sold quantity, revenue and profit of one product over the live sales.
export function productFigures(pid) {
  const e = figItems().prod.get(pid);
  return e ? { qty: round3(e.qty), revenue: round2(e.revenue), profit: round2(e.profit) } : { qty: 0, revenue: 0, profit: 0 };
}

export function sumOf(list, field) {
  let t = 0;
  for (const x of list) if (isRec(x)) t += toNum(x[field]);
  return round2(t);
}
export function salesTotalAll() { return round2(figs().sales); }
export function supplyTotalAll() { return round2(figs().supplies); }
export function profitTotal() { return round2(figs().profit); }
function expensesTotalAll() { return round2(figs().expenses); }

// What one expense and one return take off profit. Goods that went back into counted
// stock are the shop's again at their cost, which the stock value (and the capital) gains
// at once: the return costs the money given back less that cost. Goods whose stock is not
// counted come back to no figure, so the whole value is lost. Returns stored without the
// `restocked` mark all went into counted stock.
function expenseCharge(e) { return toNum(e.amount); }
export function returnCharge(r) {
  const amount = toNum(r.amount);
  if (isSaleReturn(r)) {
    let back = 0;
    for (const l of r.lines) if (isRec(l) && l.restocked !== false) back += toNum(l.cost) * toNum(l.qty);
    return amount - back;
  }
  return r.restocked === false ? amount : amount - toNum(r.cost) * toNum(r.qty);
}
// The money a return handed back: the whole value of one without a sale, the part of a
// sale's return that its debt did not take.
function returnRefund(r) { return isSaleReturn(r) ? toNum(r.refund) : toNum(r.amount); }
// What the charges of some of the records come to (a period's, say).
export function chargeTotal(list, charge) {
  let t = 0;
  for (const x of list) if (isRec(x)) t += charge(x);
  return round2(t);
}
function returnsChargeAll() { return round2(figs().retCharge); }
function netProfitOf(profit) { return round2(profit - expensesTotalAll() - returnsChargeAll()); }
export function netProfitTotal() { return netProfitOf(profitTotal()); }

// The days that have sales, expenses or returns: { sales, count, profit (before
// charges), exp, ret, and the sales' money by payment method (salePayShares) }, keyed by
// day key.
export function dayFigures() { return figDays(); }

// A customer's or supplier's money: bought (customers) or delivered (suppliers) total,
// what was paid, and the balance (a customer's dues, or a supplier's deliveries, less
// the payments).
export function partyMoney(side, id) {
  const sup = side === 'supplier';
  const e = (sup ? figs().sup : figs().cust).get(id);
  if (!e) return { total: 0, paid: 0, balance: 0 };
  return { total: round2(e.total), paid: round2(e.paid), balance: round2((sup ? e.total : e.due) - e.paid) };
}
// The same with the number of distinct products on the party's records.
export function partyFigures(side, id) {
  const pids = (side === 'supplier' ? figItems().sup : figItems().cust).get(id);
  return { ...partyMoney(side, id), products: pids ? pids.size : 0 };
}
export function custBalance(id) { return partyMoney('customer', id).balance; }
export function supBalance(id) { return partyMoney('supplier', id).balance; }

// A sale is on credit when part of it stays unpaid; older records mark that with the
// payment method "credit" and no amount paid, which salePaid reads as nothing paid.
export function saleOnCredit(s) { return saleDue(s) > 0; }

// Only existing parties count: money of a deleted customer or supplier is in no total.
export function totalReceivables() {
  let t = 0;
  for (const c of listOf(DB.customers)) if (isRec(c)) t += Math.max(0, custBalance(c.id));
  return round2(t);
}
export function totalDebts() {
  let t = 0;
  for (const s of listOf(DB.suppliers)) if (isRec(s)) t += Math.max(0, supBalance(s.id));
  return round2(t);
}
export function todaySalesTotal() { return round2(figs().today); }

// The figures of the top bar and of the home view.
export function homeFigures() {
  return {
    today: todaySalesTotal(),
    net: netProfitTotal(),
    capital: capitalTotal(),
    debts: totalDebts(),
    receivables: totalReceivables(),
  };
}

// The minimum stock of a product: its own minimum, else the shop-wide level (0 included),
// else 5.
export function shLevelSet(v) { return typeof v === 'number' && Number.isFinite(v); }

export function minStockOf(p) {
  if (p && shLevelSet(p.minStock)) return p.minStock;
  const low = DB.settings && DB.settings.low;
  return shLevelSet(low) ? low : 5;
}


// ---- returns against the sale they come from ------------------------------------------
// A return that names its sale (saleId) carries its lines: { line (the index of the sale's
// line), pid, name, qty, price (as sold), cost, amount (what that quantity was paid),
// restocked }, and splits its value into credit (taken off what the sale still owed) and
// refund (money handed back, by refundPay). It keeps the single-product fields of a return
// without a sale too (pid, name, qty, price, amount = credit + refund, cost), so a reader
// that knows only those still adds it up.

export function isSaleReturn(r) {
  return isRec(r) && r.saleId != null && r.saleId !== '' && Array.isArray(r.lines);
}

// What has come back of one sale so far: quantity per line index, the credit taken off its
// debt and the money refunded.
export function saleReturned(s, returns) {
  const back = new Map();
  let credit = 0;
  let refund = 0;
  let count = 0;
  for (const r of listOf(returns)) {
    if (!isSaleReturn(r) || r.saleId !== s.id) continue;
    count++;
    credit += toNum(r.credit);
    refund += toNum(r.refund);
    for (const l of r.lines) if (isRec(l)) back.set(l.line, round3((back.get(l.line) || 0) + toNum(l.qty)));
  }
  return { back, credit: round2(credit), refund: round2(refund), count };
}

// A sale's total in cents spread over its lines by their value, so that the discount (and
// any tax) falls on each line in proportion; the cents rounding leaves over go one each to
// the lines with the largest remainders, so the lines add up to the total exactly.
function saleLineCents(s, items) {
  const values = items.map((it) => (isRec(it) ? toNum(it.price) * toNum(it.qty) : 0));
  const sub = values.reduce((a, b) => a + b, 0);
  const total = Math.round(round2(s.total) * 100);
  if (!(sub > 0)) return values.map(() => 0);
  const exact = values.map((v) => (total * v) / sub);
  const cents = exact.map((x) => Math.floor(x));
  let left = total - cents.reduce((a, b) => a + b, 0);
  const order = exact.map((x, i) => [x - Math.floor(x), i]).sort((a, b) => b[0] - a[0] || a[1] - b[1]);
  for (let k = 0; left > 0 && k < order.length; k++, left--) cents[order[k][1]]++;
  return cents;
}

// Each line of a sale with what can still come back of it: sold, back (already returned),
// left, and net (cents the whole line was paid, its share of the discount taken off).
export function saleReturnLines(s, returns) {
  const items = listOf(s && s.items);
  const cents = saleLineCents(s, items);
  const done = saleReturned(s, returns);
  const out = [];
  items.forEach((it, i) => {
    if (!isRec(it)) return;
    const qty = round3(toNum(it.qty));
    const back = done.back.get(i) || 0;
    out.push({
      line: i, pid: it.pid == null ? '' : it.pid, name: String(it.name == null ? '' : it.name),
      unit: it.unit, qty, price: round2(it.price), cost: toNum(it.cost), back,
      left: Math.max(0, round3(qty - back)), net: cents[i],
    });
  });
  return out;
}

// The cents of taking q more of a line: the share of the line's net up to back + q less
// the share up to back, so that returning a line in parts gives back its net exactly.
function lineRefundCents(l, q) {
  if (!(l.qty > 0)) return 0;
  const upTo = (n) => (n >= l.qty ? l.net : Math.round((l.net * n) / l.qty));
  return upTo(round3(l.back + q)) - upTo(l.back);
}

// A return of some quantities of a sale (picks: line index → quantity): its lines, value,
// and where the money goes. A sale with a customer that still owes on it has its debt
// lowered first, and only the rest is paid out, by the sale's own method (credit is no
// way to pay out: cash). error: 'none' when nothing is picked, 'over' with the line when a
// quantity is more than is left.
export function saleReturnPlan(s, returns, picks) {
  const lines = [];
  let cents = 0;
  for (const l of saleReturnLines(s, returns)) {
    const q = round3(toNum(picks.get(l.line)));
    if (!(q > 0)) continue;
    if (q > l.left) return { error: 'over', line: l };
    const c = lineRefundCents(l, q);
    cents += c;
    lines.push({ line: l.line, pid: l.pid, name: l.name, qty: q, price: l.price, cost: l.cost, amount: c / 100 });
  }
  if (!lines.length) return { error: 'none' };
  const owed = s.customerId != null && s.customerId !== '' && isLiveSale(s)
    ? Math.max(0, Math.round(saleDue(s) * 100) - Math.round(saleReturned(s, returns).credit * 100)) : 0;
  const credit = Math.min(cents, owed);
  const m = payMethod(s.pay);
  return {
    error: '', lines, amount: cents / 100, credit: credit / 100, refund: (cents - credit) / 100,
    refundPay: m.paidAtSale ? m.key : 'cash',
  };
}

// What a sale still owes once its returns have taken their credit off.
export function saleDueAfterReturns(s, returns) {
  return Math.max(0, round2(saleDue(s) - saleReturned(s, returns).credit));
}
