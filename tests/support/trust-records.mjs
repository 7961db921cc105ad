// Malformed records for the damaged-data tests: a rich, valid record to start from and a
// seeded generator that breaks it the ways a damaged disk, an old build or a hand-edited
// backup would. Every case is JSON text, since that is all the page ever reads.

// mulberry32: small, fast, and the same sequence for the same seed on every machine.
export function rng(seed) {
  let a = seed >>> 0;
  return () => {
    a = (a + 0x6d2b79f5) >>> 0;
    let t = a;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

export const LISTS = ['products', 'customers', 'suppliers', 'sales', 'supplies', 'payments',
  'expenses', 'returns', 'employees'];
const TOP = ['v', 'shop', ...LISTS, 'rent', 'counter', 'supCounter', 'settings'];

// A shop with something in every list and every optional field in use, so that each
// reader has a record to trip over. Times are relative to `now` (ms).
export function richRecord(now) {
  const day = 86400000;
  const P = (id, name, price, cost, stock, extra) => ({
    id, name, price, cost, unit: 'قطعة', cat: 'بقالة', barcode: '622' + id.slice(1), stock, ...extra,
  });
  const products = [
    P('p1', 'شاي', 25, 21, 24), P('p2', 'سكر', 38, 34, 3, { minStock: 4 }),
    P('p3', 'مياه', 7, null, null), P('p4', 'شيبسي', 10, 8, 0, { unit: 'كيلو', cat: 'قديم' }),
  ];
  const party = (id, name, phone, note) => ({ id, ts: now - 40 * day, name, phone, note });
  const line = (p, qty) => ({ pid: p.id, name: p.name, price: p.price, cost: p.cost || 0, qty, unit: p.unit });
  const sale = (no, ago, lines, extra) => {
    const sub = lines.reduce((t, l) => t + l.price * l.qty, 0);
    return {
      id: 's' + no, no, ts: now - ago, items: lines, sub, disc: 0, tax: 0, total: sub, pay: 'cash',
      customerId: null, customerName: null, paid: sub, due: 0, cash: sub, change: 0, voided: false,
      discMode: 'none', discVal: '', cost: 0, ...extra,
    };
  };
  const [p1, p2, p3, p4] = products;
  return {
    v: 2,
    shop: { name: 'محل الأنوار', phone: '0100', address: 'شارع 9', currency: 'EGP', tax: 0, prefix: 'VEQ' },
    products,
    customers: [party('c1', 'أستاذ فيلور', '0101', 'جار'), party('c2', 'مخبز النور', '', '')],
    suppliers: [party('u1', 'شركة الدوفار', '0102', 'بقالة'), party('u2', 'مصنع النيل', '', '')],
    sales: [
      sale(5, 60000, [line(p1, 2), line(p4, 1)], { pay: 'card' }),
      sale(4, 3600000, [line(p2, 1.5)], { customerId: 'c1', customerName: 'أستاذ فيلور', paid: 20, due: 37, pay: 'cash',
        disc: 0, discMode: 'pct', discVal: '0' }),
      sale(3, 2 * day, [line(p3, 4), line(p1, 1)], { voided: true }),
      sale(2, 35 * day, [line(p1, 1)], { customerId: 'c2', pay: 'credit', paid: undefined, due: undefined }),
      sale(1, 400 * day, [line(p4, 3)], { disc: 5, discMode: 'amount', discVal: '5', total: 25 }),
    ],
    supplies: [
      { id: 'y2', no: 2, ts: now - day, supplierId: 'u1', total: 300, sub: 320, disc: 20, discMode: 'amount', discVal: '20',
        paid: 100, items: [{ pid: 'p1', name: 'شاي', cost: 20, qty: 16, price: 25 }] },
      { id: 'y1', no: 1, ts: now - 50 * day, supplierId: 'u2', total: 70, items: [{ pid: 'p3', name: 'مياه', cost: 5, qty: 14 }] },
    ],
    payments: [
      { id: 'm2', ts: now - day, party: 'supplier', partyId: 'u1', amount: 100, note: 'مع الفاتورة' },
      { id: 'm1', ts: now - 2 * day, party: 'customer', partyId: 'c1', amount: 10, note: '' },
    ],
    expenses: [
      { id: 'e1', ts: now - 7200000, name: 'أكياس', amount: 25 },
      { id: 'e2', ts: now - 3 * day, name: 'إيجار', amount: 2000, kind: 'rent' },
    ],
    returns: [{ id: 'r1', ts: now - 5000000, pid: 'p4', name: 'شيبسي', qty: 2, price: 10, amount: 20, cost: 8 }],
    employees: [{ id: 'w1', name: 'سيد', job: 'كاشير', salary: 3000 }],
    rent: { amount: 2000, day: 3 },
    counter: 6,
    supCounter: 3,
    settings: { low: 5, seen: true, demo: false, lang: 'ar', setup: true, lastBackup: now - 30 * day },
  };
}

// Values of the wrong kind. Objects carrying toString/valueOf that are not functions make
// every implicit conversion to text or number throw, which is how a hand-edited file
// turns a harmless `'x' + name` into a crash.
function oddValues(r, pick) {
  const deep = (n) => { let v = 'bottom'; for (let i = 0; i < n; i++) v = pick([[v], { a: v }]); return v; };
  return [
    () => null, () => undefined, () => true, () => false, () => 0, () => -1, () => 1.5, () => -0.000001,
    () => 1e308, () => -1e308, () => 8.64e15 + 1, () => Number.MAX_SAFE_INTEGER + 2,
    () => '', () => ' ', () => 'NaN', () => 'Infinity', () => '-Infinity', () => '1e999', () => '0x1F',
    () => ' 12 ', () => '١٢', () => '12abc', () => '-0', () => 'null', () => 'undefined', () => '__proto__',
    () => 'constructor', () => 'toString', () => 'hasOwnProperty', () => '<b id="fz">x</b>',
    () => '\u202Eevil', () => 'x'.repeat(20000), () => [], () => [null], () => [1, 'a', {}], () => {},
    () => ({ toString: 1 }), () => ({ valueOf: 'x', toString: null }), () => ({ html: '<b id="fz">x</b>' }),
    () => ({ length: 1e9 }), () => ({ id: 'p1', name: 'شاي' }), () => deep(3 + Math.floor(r() * 40)),
    () => deep(3000),
  ];
}

// A record member whose key is "__proto__": JSON keeps it as a plain key, and code that
// copies it with Object.assign or a spread would change a prototype instead.
function protoKey(obj, value) {
  Object.defineProperty(obj, '__proto__', { value, enumerable: true, configurable: true, writable: true });
}

/** `count` malformed record texts, the same for the same seed. */
export function malformedRecords(base, count, seed) {
  const r = rng(seed);
  const pick = (a) => a[Math.floor(r() * a.length)];
  const odd = oddValues(r, pick);
  const oddValue = () => pick(odd)();
  const fieldsOf = (o) => (o && typeof o === 'object' && !Array.isArray(o) ? Object.keys(o) : []);

  // Breaks one thing somewhere in a record (or in a record inside a list).
  const breakRecord = (o) => {
    if (!o || typeof o !== 'object' || Array.isArray(o)) return;
    const keys = fieldsOf(o);
    const x = r();
    if (x < 0.15 && keys.length) delete o[pick(keys)];
    else if (x < 0.2) protoKey(o, pick([{ name: 'x', stock: 3 }, null, [], 'x']));
    else if (x < 0.25) o[pick(['toString', 'valueOf', 'hasOwnProperty', 'constructor'])] = oddValue();
    else if (keys.length) o[pick(keys)] = oddValue();
  };
  const breakList = (list) => {
    if (!Array.isArray(list)) return;
    const x = r();
    if (x < 0.15 || !list.length) list.splice(Math.floor(r() * (list.length + 1)), 0, oddValue());
    else if (x < 0.25) list[Math.floor(r() * list.length)] = oddValue();
    else if (x < 0.3) list.push(JSON.parse(JSON.stringify(list[0] ?? null))); // a duplicate id
    else {
      const item = list[Math.floor(r() * list.length)];
      if (item && typeof item === 'object' && Array.isArray(item.items) && r() < 0.5) {
        if (r() < 0.3) item.items = oddValue();
        else if (r() < 0.3) item.items.push(oddValue());
        else breakRecord(pick(item.items));
      } else breakRecord(item);
    }
  };

  const out = [];
  for (let n = 0; n < count; n++) {
    const rec = structuredClone(base);
    const hits = 1 + Math.floor(r() * 6);
    for (let h = 0; h < hits; h++) {
      const x = r();
      // Mostly inside the lists, where nothing repairs what a record holds.
      if (x < 0.6) breakList(rec[pick(LISTS)]);
      else if (x < 0.75) breakRecord(pick([rec.shop, rec.settings, rec.rent]));
      else if (x < 0.85) {
        const k = pick(TOP.filter((t) => t !== 'products' && t !== 'sales'));
        rec[k] = oddValue();
      } else if (x < 0.9) {
        rec.settings = rec.settings && typeof rec.settings === 'object' ? rec.settings : {};
        rec.settings.lang = pick(['constructor', '__proto__', 'toString', 'xx', '', 5, {}, 'EN', null]);
      } else if (x < 0.95) {
        rec.shop = rec.shop && typeof rec.shop === 'object' ? rec.shop : {};
        rec.shop[pick(['currency', 'prefix', 'name'])] = pick(['constructor', '__proto__', 'toString', { toString: 1 }, 5, [], '']);
      } else {
        protoKey(rec, pick([{ products: [], sales: [] }, null, 'x']));
      }
    }
    // Now and then the record a view cannot stand on: its products or sales of the wrong
    // kind, a text cut short as a half-written file would be, or no record at all.
    const x = r();
    if (x < 0.04) rec[pick(['products', 'sales'])] = oddValue();
    let text = JSON.stringify(rec);
    if (x >= 0.04 && x < 0.1) text = text.slice(0, Math.floor(r() * text.length));
    else if (x >= 0.1 && x < 0.12) text = pick(['', 'null', '[]', '"x"', '42', '{}', '{"products":[]}', 'NaN', '\u0000']);
    out.push(text);
  }
  return out;
}
