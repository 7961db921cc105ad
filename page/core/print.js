// ---------------------------------------------------------------------------
// Printed documents. Every printable (receipts, the daily retail invoice, the A4
// reports) leaves the page the same way: build one document, put it in #printArea,
// open the print dialog. The print style sheet (style/print.css) prints #printArea
// alone; a "PDF" is whatever the print dialog saves.
//
// A document is one block of class "rp"; add "a4" for an A4 report, leave it out for
// a receipt (72 mm on an A4 page, or the width of the till roll the settings name).
// Inside it use: h1 (shop name), .rp-sub (centred receipt line),
// h2 (section heading, A4), hr, table with thead/tbody (.num on numeric cells),
// .rp-tot (label … value) with .rp-grand on the last one, .rp-foot, .pct. Write every
// label already in the current language (L() / trCore); the print path translates
// nothing by itself. Escape every user text with esc().
//
// Public surface, for every report:
//   rpPrint(docHTML, base)        write the document into #printArea and print it
//   rpPlace(docHTML)              write it there with its page box, print nothing
//   exportPdf(base)               print what #printArea holds (base: "VEQ-stats" …)
//   doPrint()                     open the print dialog
//   rpHead(title, sub)            A4 head block: shop block + title, sub-title, printed at
//                                 (title and sub are plain text; sub '' leaves its line out)
//   rpTableHTML(cols, rows, emptyText)
//                                 cols: [{ label, num }] (num: numeric column, aligned
//                                 and isolated left to right); rows: arrays of cells, each
//                                 plain text (escaped here) or rpHtmlCell(html) for markup
//                                 the caller built and escaped itself; an empty list gives
//                                 one row across all columns holding emptyText
//   rpTotHTML(label, value, grand)
//                                 one total line; label and value are plain text
//   rpFootHTML(text)              the closing centred line
//   rpTranslateHTML(html)         the document with every text node put through the
//                                 language pass's lookup (for documents built from
//                                 Arabic source texts, like the on-screen forms)
//
// Example, an A4 report:
//   rpPrint(`<div class="rp a4">${rpHead(L('النواقص', 'Shortages'), '')}
//     ${rpTableHTML([{ label: L('المنتج', 'Product') }, { label: L('الكمية', 'Qty'), num: true }],
//       rows.map((p) => [p.name, qtyFmt(p.stock)]), L('مفيش نواقص دلوقتي.', 'No shortages now.'))}
//     ${rpFootHTML('Vequora')}</div>`, 'VEQ-shortages');
// ---------------------------------------------------------------------------

import { LANG, trText } from '../i18n/lang.js';
import { dateStr, esc, timeStr } from './helpers.js';
import { isRec } from './figures.js';
import { DB } from './record.js';

// On this desktop build the print dialog is the only way out: the base name would
// name a file on a system that writes one, here it reaches nobody.
function exportPdf(base) {
  doPrint();
}

function doPrint() {
  window.print();
}

export function rpPrint(docHTML, base) {
  if (!rpPlace(docHTML)) return;
  exportPdf(base);
}

// Puts a document in #printArea with its page box, without printing it: for a receipt that
// goes to the printer by the host instead of the dialog. Answers the page box
// ({ paper, lengthMm, marginMm }; lengthMm only on a roll), or null with no print area.
export function rpPlace(docHTML) {
  const area = document.getElementById('printArea');
  if (!area) return null;
  area.innerHTML = docHTML;
  return rpSetPage(area);
}

// The receipt paper of the settings: "a4" (the receipt centred on an A4 page, also for
// anything stored that names no paper) or the width in mm of a till roll.
export const RECEIPT_PAPERS = ['a4', '80', '58'];
export function receiptPaper() {
  const p = isRec(DB.settings) ? DB.settings.paper : null;
  return RECEIPT_PAPERS.includes(p) ? p : 'a4';
}

const RP_ROLL_MARGIN_MM = 3;
const RP_PX_PER_MM = 96 / 25.4;

// The page box of what #printArea holds. Reports, and receipts on A4, keep the style
// sheet's A4 page. A receipt on a roll gets a page as wide as the roll and as long as the
// receipt itself: on an A4 box the printer shrank the slip or fed half a metre of blank
// paper. The length is measured with the print layout (it holds on screen too), laid out
// out of sight at the roll's width.
function rpSetPage(area) {
  const doc = area.firstElementChild;
  const receipt = !!doc && doc.classList.contains('rp') && !doc.classList.contains('a4');
  const paper = receipt ? receiptPaper() : 'a4';
  area.dataset.paper = paper;
  let style = document.getElementById('rpPage');
  if (paper === 'a4') {
    if (style) style.remove();
    return { paper };
  }
  const width = Number(paper);
  const inner = width - 2 * RP_ROLL_MARGIN_MM;
  area.style.cssText = `display:block;position:absolute;top:0;left:0;visibility:hidden;width:${inner}mm`;
  const height = doc.getBoundingClientRect().height / RP_PX_PER_MM;
  area.style.cssText = '';
  // A whole millimetre more than the receipt: a page filled to the last fraction spills
  // an empty second page on some printers.
  const length = Math.ceil(height) + 1 + 2 * RP_ROLL_MARGIN_MM;
  if (!style) {
    style = document.createElement('style');
    style.id = 'rpPage';
    document.head.appendChild(style);
  }
  style.textContent = `@media print { @page { size: ${width}mm ${length}mm; margin: ${RP_ROLL_MARGIN_MM}mm; } }`;
  return { paper, lengthMm: length, marginMm: RP_ROLL_MARGIN_MM };
}

export function rpHead(title, sub) {
  const shop = DB.shop || {};
  const contact = [shop.phone, shop.address].map((x) => String(x == null ? '' : x).trim())
    .filter(Boolean).join(' · ');
  const now = Date.now();
  return `<div class="rp-head">
  <div class="rp-hleft"><h1>${esc(shop.name || 'Vequora')}</h1>
    <div class="rp-brand">Vequora · VEQ</div>${contact ? `
    <div class="rp-brand" data-keep>${esc(contact)}</div>` : ''}</div>
  <div class="rp-hright"><div class="rp-title">${esc(title)}</div>${sub ? `
    <div class="rp-meta">${esc(sub)}</div>` : ''}
    <div class="rp-meta">${esc(dateStr(now) + ' · ' + timeStr(now))}</div></div>
</div>`;
}

// Markup cells carry a mark no record can hold: a name read from a damaged or edited
// backup may well be an object with an "html" member, and must still print as text.
const RP_HTML = Symbol('rpHtml');
export function rpHtmlCell(html) { return { [RP_HTML]: String(html) }; }
function rpCellHTML(c) {
  return c !== null && typeof c === 'object' && RP_HTML in c ? c[RP_HTML] : esc(c);
}

// A report's table. Its numeric columns (the first eight; print.css) are named once on the
// table rather than on each cell, and each cell is added to one text rather than mapped
// and joined: the price list of a large shop is twenty thousand cells, and their class
// attributes were a quarter of the time the browser took to read them.
const RP_COL_CLASSES = 8;
export function rpTableHTML(cols, rows, emptyText) {
  const cls = (c) => (c.num ? ' class="num"' : '');
  const head = cols.map((c) => `<th${cls(c)}>${esc(c.label)}</th>`).join('');
  if (!rows.length) {
    return `<table><thead><tr>${head}</tr></thead><tbody><tr><td colspan="${cols.length}">${
      esc(emptyText || '')}</td></tr></tbody></table>`;
  }
  const named = cols.map((c, i) => (c.num && i < RP_COL_CLASSES ? `n${i + 1}` : '')).filter(Boolean);
  const open = cols.map((c, i) => (i < RP_COL_CLASSES ? '<td>' : `<td${cls(c)}>`));
  let body = '';
  for (const r of rows) {
    body += '<tr>';
    for (let i = 0; i < open.length; i++) body += open[i] + rpCellHTML(r[i]) + '</td>';
    body += '</tr>';
  }
  return `<table${named.length ? ` class="${named.join(' ')}"` : ''}><thead><tr>${head}</tr></thead><tbody>${body}</tbody></table>`;
}

export function rpTotHTML(label, value, grand) {
  return `<div class="rp-tot${grand ? ' rp-grand' : ''}"><span>${esc(label)}</span><span>${esc(value)}</span></div>`;
}

export function rpFootHTML(text) {
  return `<div class="rp-foot">${esc(text)}</div>`;
}

// The same lookup the language pass applies to the screen, for a document that is
// built from Arabic source texts: what prints reads as the form on screen reads.
export function rpTranslateHTML(html) {
  if (LANG === 'ar') return html;
  const t = document.createElement('template');
  t.innerHTML = html;
  const walker = document.createTreeWalker(t.content, NodeFilter.SHOW_TEXT);
  for (let n = walker.nextNode(); n; n = walker.nextNode()) {
    if (n.parentNode.nodeType === 1 && n.parentNode.hasAttribute('data-keep')) continue;
    if (n.nodeValue.trim()) n.nodeValue = trText(n.nodeValue);
  }
  return t.innerHTML;
}
