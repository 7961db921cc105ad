// Setting a user's text apart inside a sentence: below every other page file, since
// the translation lookup needs it as much as the drawing does.

// A user's text inside a sentence, marked to be set apart for the layout (bidiTextHTML): a
// direction mark it holds (a right-to-left override, say) then cannot turn the rest of the
// sentence round. Isolate marks of its own are dropped, so the marking stays paired.
const BIDI_ISOLATE_MARKS = /[\u2066-\u2069]/g;
export function bidiIsolate(s) {
  return '\u2068' + String(s == null ? '' : s).replace(BIDI_ISOLATE_MARKS, '') + '\u2069';
}
