// The record's entities: how one is made and how one is found.

import { listOf, norm, uid, westernDigits } from './helpers.js';
import { isRec } from './figures.js';
import { DB } from './record.js';

// A phone as it is compared: digits from any keyboard; blanks, dashes, dots, brackets, a
// leading +20 (or 0020) and a leading 0 make no difference, so "+20 111-222-3334" is the
// customer saved as 01112223334. Empty when the text is not a phone number.
const PHONE_IGNORED = /[\s\u00a0\-\u2010-\u2015().\u061c\u200e\u200f\u2066-\u2069]/g;
export function phoneKey(s) {
  let d = westernDigits(s).replace(PHONE_IGNORED, '');
  if (!/^\+?\d+$/.test(d)) return '';
  d = d.replace(/^(\+|00)20/, '').replace(/^\+/, '').replace(/^0+/, '');
  // Below four digits it is a count or a typo, never a number to find someone by.
  return d.length >= 4 ? d : '';
}

// The customer a typed text names: by name as names are compared, else by phone.
// { c, by: 'name' | 'phone' }, or null when it names nobody.
export function customerFind(text) {
  const k = norm(text);
  if (!k) return null;
  const list = listOf(DB.customers);
  const byName = list.find((c) => isRec(c) && norm(c.name) === k);
  if (byName) return { c: byName, by: 'name' };
  const pk = phoneKey(text);
  const byPhone = pk ? list.find((c) => isRec(c) && phoneKey(c.phone) === pk) : null;
  return byPhone ? { c: byPhone, by: 'phone' } : null;
}

// A customer or a supplier as the record keeps it, the same shape for both: made here by
// their forms, the sell screen (a customer named on a sale) and the demo record.
export function makeParty(fields, ts = Date.now()) {
  return { id: uid(), ts, name: fields.name, phone: fields.phone || '', note: fields.note || '' };
}
