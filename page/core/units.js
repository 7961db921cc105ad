// Units of a product. The ones the product form offers are interface words, translated
// when shown; any other unit is the user's text.

import { bidiIsolate } from '../i18n/bidi.js';
import { LANG, trCore } from '../i18n/lang.js';

export const PROD_UNITS = ['قطعة', 'كيلو', 'علبة', 'كرتونة', 'لتر'];

// The units the product form offers are interface words; a unit typed in anywhere else
// (an old record, a restored file) is the user's and shows as typed.
export function unitLabel(u) {
  if (u == null || u === '') return '';
  const offered = PROD_UNITS.includes(u);
  if (!offered) return bidiIsolate(u);
  return LANG === 'ar' ? u : trCore(u);
}
