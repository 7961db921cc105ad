// The payment methods, one row each; everything that names, draws or counts a method reads
// it here. key: as a sale stores it. ar, en: its label (the Arabic is the dictionaries'
// key). tag: the class of its coloured tag in lists (style/base.css). offered: the sell
// screen offers it. paidAtSale: a sale of an old record that carries no amount paid was
// paid in full by it (so it counts in the drawer that day) or not at all (credit: owed).
// Figures count the paid part of a sale under its method and what stays owed under credit.
export const PAY_METHODS = [
  { key: 'cash', ar: 'كاش', en: 'Cash', tag: 'cash', offered: true, paidAtSale: true },
  { key: 'card', ar: 'فيزا', en: 'Card', tag: 'card', offered: true, paidAtSale: true },
  { key: 'wallet', ar: 'محفظة', en: 'Wallet', tag: 'wallet', offered: true, paidAtSale: true },
  { key: 'credit', ar: 'آجل', en: 'Credit', tag: 'credit', offered: false, paidAtSale: false },
];
const PAY_BY_KEY = new Map(PAY_METHODS.map((m) => [m.key, m]));

// A method by its key; a missing or unknown one is cash, as it always was.
export function payMethod(key) {
  return PAY_BY_KEY.get(key) || PAY_METHODS[0];
}
// { cash: 0, card: 0, … }: the money per method of a day or a period, each starting at 0.
export function payZeros() {
  const out = {};
  for (const m of PAY_METHODS) out[m.key] = 0;
  return out;
}
