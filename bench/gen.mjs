// Deterministic shop records of a given size, for the benchmark. The same seed and size
// always give the same record, so runs on one machine compare.
const AR_WORDS = ['شاي', 'سكر', 'أرز', 'مكرونة', 'زيت', 'جبنة', 'لبن', 'عصير', 'بسكويت', 'شيبسي',
  'صابون', 'شامبو', 'مياه', 'بن', 'عدس', 'فول', 'تونة', 'صلصة', 'مناديل', 'كلور'];
const BRANDS = ['العروسة', 'الضحى', 'جهينة', 'المراعي', 'دومتي', 'بيتي', 'كريستال', 'إيديتا', 'فريش', 'النيل'];
const UNITS = ['قطعة', 'كيلو', 'علبة', 'كرتونة', 'لتر'];
const CATS = ['بقالة', 'مشروبات', 'سناكس', 'منظفات', 'مخبوزات', 'أخرى'];
const FIRST = ['محمد', 'أحمد', 'محمود', 'مصطفى', 'إبراهيم', 'علي', 'حسن', 'سيد', 'منى', 'فاطمة', 'هدى', 'ياسمين'];
const LAST = ['عبد الله', 'السيد', 'حسين', 'إسماعيل', 'عثمان', 'رمضان', 'شعبان', 'فتحي'];
const DAY = 86400000;

function rng(seed) {
  let a = seed >>> 0;
  return () => {
    a = (a + 0x6D2B79F5) >>> 0;
    let t = a;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}
const r2 = (n) => Math.round(n * 100) / 100;

/**
 * The shop around `nSales` sales: about 100 sales a day; products 2,000, customers 300,
 * suppliers 40 up to about 100,000 sales, then growing with the shop (5,000 products at
 * 365,000 sales); expenses and returns over the sales' span, two years at least.
 */
export function shopShape(nSales, shape = {}) {
  const days = Math.max(30, Math.round(nSales / 100));
  return {
    products: shape.products || Math.min(5000, Math.max(2000, Math.round(nSales / 73))),
    customers: shape.customers || Math.max(300, Math.round(nSales / 300)),
    suppliers: Math.max(40, Math.round(nSales / 5000)),
    days, otherDays: Math.max(730, days),
  };
}

// Shops differ in more than their number of sales, and each difference lands on another
// part of the start: lines per sale and the names' length on the text to read and parse,
// the sales to named customers on the balances' figures, the number of customers and
// products on the lists drawn and searched. A shape names what differs from the default
// shop; every field is optional:
//   lines     mean lines per sale (each sale 1 to 2·lines − 1 lines, evenly; default 2.3)
//   named     share of the sales to a named customer, half of them on credit (default about
//             0.21: 12 % credit sales and a tenth of the rest)
//   names     'long': product and customer names two to three times as long as the default
//             (a full description with size and pack, a customer's full name and area)
//   customers, products   how many (defaults as shopShape says)
const LONG_TAIL = ['عبوة بلاستيك كبيرة الحجم', 'كرتونة ١٢ قطعة توفير', 'وزن صافي ٥٠٠ جرام',
  'إنتاج محلي درجة أولى', 'بطعم الفراولة والموز الطبيعي', 'مستورد من الإمارات العربية'];
const AREAS = ['شارع التحرير بجوار الصيدلية', 'عمارات الضباط الدور الثالث', 'ناصية المدرسة الإعدادية',
  'أرض الجمعية بعد المسجد الكبير'];

/** A shape from its written form, "lines=3,named=0.1,names=long" ("" or "base": the default). */
export function parseShape(text) {
  const shape = {};
  for (const part of String(text || '').split(',').filter((p) => p && p !== 'base')) {
    const [k, v] = part.split('=');
    if (!['lines', 'named', 'names', 'customers', 'products'].includes(k) || v === undefined) {
      throw new Error(`unknown record shape "${part}" (lines=N, named=SHARE, names=long, customers=N, products=N)`);
    }
    shape[k] = k === 'names' ? v : Number(v);
  }
  return shape;
}

/**
 * sales: number of sales; end: time of the newest sale (ms). Sales spread evenly back from
 * `end`, newest first; the rest as shopShape and `shape` (above) say. Without a shape the
 * record is the one every earlier run of the benchmark measured.
 */
export function makeRecord({ sales: nSales, end, seed = 7, shape: wanted = {} }) {
  const rand = rng(seed);
  const shape = shopShape(nSales, wanted);
  const long = wanted.names === 'long';
  const pick = (arr) => arr[Math.floor(rand() * arr.length)];
  let idn = 0;
  const id = () => 'b' + (idn++).toString(36);
  const products = [];
  for (let i = 0; i < shape.products; i++) {
    const cost = r2(2 + rand() * 200);
    products.push({
      id: id(), name: `${pick(AR_WORDS)} ${pick(BRANDS)} ${long ? pick(LONG_TAIL) + ' ' : ''}${i + 1}`, price: r2(cost * (1.1 + rand() * 0.3)),
      cost: i % 17 === 0 ? null : cost, unit: pick(UNITS), cat: pick(CATS),
      barcode: String(6220000000000 + i * 7), stock: i % 11 === 0 ? null : Math.floor(rand() * 60),
      ...(i % 9 === 0 ? { minStock: Math.floor(rand() * 10) } : {}),
    });
  }
  const customers = [];
  for (let i = 0; i < shape.customers; i++) {
    customers.push({ id: id(), ts: end - (shape.otherDays + 70) * DAY, name: long ? `${pick(FIRST)} ${pick(FIRST)} ${pick(LAST)} - ${pick(AREAS)} ${i + 1}` : `${pick(FIRST)} ${pick(LAST)} ${i + 1}`,
      phone: '010' + String(10000000 + i * 313).padStart(8, '0'), note: i % 5 ? '' : 'بياخد آجل' });
  }
  const suppliers = [];
  for (let i = 0; i < shape.suppliers; i++) {
    suppliers.push({ id: id(), ts: end - (shape.otherDays + 70) * DAY, name: `شركة ${pick(BRANDS)} للتوزيع ${i + 1}`,
      phone: '012' + String(20000000 + i * 911).padStart(8, '0'), note: '' });
  }
  const span = shape.days * DAY;
  const sales = [];
  for (let i = 0; i < nSales; i++) {
    const ts = Math.round(end - (i / nSales) * span - rand() * 60000);
    const nLines = wanted.lines ? 1 + Math.floor(rand() * (2 * wanted.lines - 1)) : 1 + Math.floor(rand() * 3) + (rand() < 0.3 ? 1 : 0);
    const items = [];
    for (let k = 0; k < nLines; k++) {
      const p = pick(products);
      items.push({ pid: p.id, name: p.name, price: p.price, cost: p.cost || 0,
        qty: rand() < 0.8 ? 1 + Math.floor(rand() * 3) : Math.round(rand() * 2500) / 1000, unit: p.unit });
    }
    const sub = r2(items.reduce((t, it) => t + it.price * it.qty, 0));
    const pct = rand() < 0.1;
    const disc = pct ? r2(sub * 0.05) : 0;
    const total = r2(sub - disc);
    let credit;
    let cust;
    if (wanted.named === undefined) {
      credit = rand() < 0.12;
      cust = credit || rand() < 0.1 ? pick(customers) : null;
    } else {
      cust = rand() < wanted.named ? pick(customers) : null;
      credit = cust !== null && rand() < 0.5;
    }
    const paid = credit ? r2(total * Math.floor(rand() * 3) / 4) : total;
    sales.push({
      id: id(), no: nSales - i, ts, items, sub, disc, discMode: pct ? 'pct' : 'none', discVal: pct ? '5' : '',
      tax: 0, total, pay: pick(['cash', 'cash', 'cash', 'card', 'wallet']), customerId: cust ? cust.id : null,
      customerName: cust ? cust.name : null, paid, due: r2(total - paid), cash: paid, change: 0,
      voided: rand() < 0.02, cost: r2(items.reduce((t, it) => t + it.cost * it.qty, 0)),
    });
  }
  const supplies = [];
  const nSup = Math.round(nSales / 15);
  for (let i = 0; i < nSup; i++) {
    const items = [];
    for (let k = 0; k < 1 + Math.floor(rand() * 4); k++) {
      const p = pick(products);
      items.push({ pid: p.id, name: p.name, cost: p.cost || 0, qty: 5 + Math.floor(rand() * 40) });
    }
    supplies.push({ id: id(), no: nSup - i, ts: Math.round(end - (i / nSup) * span), supplierId: pick(suppliers).id,
      items, total: r2(items.reduce((t, it) => t + it.cost * it.qty, 0)) });
  }
  const payments = [];
  for (let i = 0; i < Math.round(nSales / 20); i++) {
    const cust = rand() < 0.5;
    payments.push({ id: id(), ts: Math.round(end - rand() * span), party: cust ? 'customer' : 'supplier',
      partyId: (cust ? pick(customers) : pick(suppliers)).id, amount: r2(20 + rand() * 500), note: '' });
  }
  payments.sort((a, b) => b.ts - a.ts);
  const expenses = [];
  const returns = [];
  for (let d = shape.otherDays; d >= 0; d -= 1) {
    const ts = end - d * DAY;
    if (d % 2 === 0) expenses.push({ id: id(), ts, name: pick(['أكياس وتغليف', 'مواصلات', 'كهربا', 'نظافة']), amount: r2(10 + rand() * 150) });
    if (d % 30 === 0) expenses.push({ id: id(), ts, name: 'إيجار', amount: 3000, kind: 'rent' });
    if (d % 5 === 0) {
      const p = pick(products);
      const qty = 1 + Math.floor(rand() * 2);
      returns.push({ id: id(), ts, pid: p.id, name: p.name, qty, price: p.price, amount: r2(p.price * qty), cost: p.cost || 0 });
    }
  }
  return {
    v: 2,
    shop: { name: 'سوبر ماركت الأنوار', phone: '01000000000', address: 'شارع الجمهورية', currency: 'EGP', tax: 0, prefix: 'VEQ' },
    products, customers, suppliers, sales, supplies, payments, expenses, returns,
    employees: [{ id: id(), name: 'كريم', job: 'كاشير', salary: 4000 }],
    rent: { amount: 3000, day: 1 }, counter: nSales + 1, supCounter: nSup + 1,
    settings: { low: 5, seen: true, demo: false, lang: 'ar', setup: true, lastBackup: end - DAY },
  };
}

// The local-storage quota of Chromium and WebView2 for one origin, in UTF-16 characters
// (key included).
export const QUOTA = 5242880;

/** The largest record (by sales) whose text stays under `share` of the quota. */
export function largestUnderQuota({ end, share = 0.97 }) {
  let lo = 1000, hi = 20000;
  while (hi - lo > 50) {
    const mid = Math.floor((lo + hi) / 2);
    const len = JSON.stringify(makeRecord({ sales: mid, end })).length;
    if (len < QUOTA * share) lo = mid; else hi = mid;
  }
  return lo;
}
