// ---------------------------------------------------------------------------
// The settings view: shop details, currency, tax, invoice prefix, low-stock level, the
// paper receipts print on and the line they close with.
// The form is refilled from the record at every drawing, so what was typed and not
// saved gives way to the stored values. The language select stores at once.
// ---------------------------------------------------------------------------

import { curCode, fillCurrencies } from '../i18n/currencies.js';
import { L } from '../i18n/lang.js';
import { barcodeKey, fieldNumber, refuseUnreadNumbers, toNum } from '../core/helpers.js';
import { isRec } from '../core/figures.js';
import { DB, save } from '../core/record.js';
import { afterBoot, defineView, renderAll, toast } from '../core/shell.js';
import { RECEIPT_PAPERS, receiptPaper } from '../core/print.js';
import { scaleSettings, sellShowsProfit } from '../selling/sell.js';
import { receiptFooterText } from '../selling/receipt.js';
import { renderAutoBackups } from './backup.js';

function renderSettings() {
  const f = (id) => document.getElementById(id);
  if (!f('setName')) return;
  const shop = isRec(DB.shop) ? DB.shop : {};
  const st = isRec(DB.settings) ? DB.settings : {};
  const text = (v) => (v == null ? '' : String(v));
  f('setName').value = text(shop.name);
  f('setPhone').value = text(shop.phone);
  f('setAddress').value = text(shop.address);
  fillCurrencies(f('setCurrency'), shop.currency);
  f('setTax').value = text(shop.tax || 0);
  f('setPrefix').value = text(shop.prefix || 'VEQ');
  f('setLow').value = text(st.low || 5);
  f('setLang').value = text(st.lang || 'ar');
  f('setPaper').value = receiptPaper();
  renderSellSettings();
  // Empty until the shop writes its own line; the placeholder shows what prints meanwhile.
  f('setFooter').value = text(shop.footer).trim();
  f('setFooter').placeholder = receiptFooterText(L).text;
  renderAutoBackups();
}

function settingsSave() {
  const f = (id) => document.getElementById(id);
  if (refuseUnreadNumbers(document.getElementById('view-settings'))) return;
  DB.shop.name = f('setName').value.trim() || 'محل الأنوار';
  DB.shop.phone = f('setPhone').value.trim();
  DB.shop.address = f('setAddress').value.trim();
  DB.shop.currency = curCode(f('setCurrency').value);
  DB.shop.tax = Math.min(100, Math.max(0, toNum(fieldNumber(f('setTax')))));
  // toUpperCase follows the Unicode case rules: Latin and Cyrillic change, Arabic and
  // Chinese have no case and stay as typed.
  DB.shop.prefix = (f('setPrefix').value.trim() || 'VEQ').toUpperCase();
  const low = Math.floor(toNum(fieldNumber(f('setLow'))));
  DB.settings.low = low > 0 ? low : 0;
  const paper = f('setPaper').value;
  DB.settings.paper = RECEIPT_PAPERS.includes(paper) ? paper : 'a4';
  DB.shop.footer = f('setFooter').value.trim();
  if (!save()) return;
  renderAll();
  toast('اتحفظ');
}

afterBoot(() => {
  document.getElementById('btnSaveSettings').addEventListener('click', settingsSave);
});

// ---- the sell screen's settings: the invoice's profit on screen, the scale's labels ----
function renderSellSettings() {
  const f = (id) => document.getElementById(id);
  if (!f('setSellProfit')) return;
  const sc = scaleSettings();
  f('setSellProfit').checked = sellShowsProfit();
  f('setScalePrefix').value = sc.prefix;
  f('setScaleCode').value = String(sc.codeLen);
  f('setScaleKind').value = sc.kind;
}
function sellSettingsSave() {
  const f = (id) => document.getElementById(id);
  const prefix = barcodeKey(f('setScalePrefix').value);
  const codeLen = Number(barcodeKey(f('setScaleCode').value) || '5');
  // The label is 13 digits: prefix and code share the seven before the five and the check.
  if (prefix && (!/^\d{1,3}$/.test(prefix) || !(Number.isInteger(codeLen) && codeLen >= 1 && prefix.length + codeLen <= 7))) {
    toast(L('البادئة من 1 لـ 3 أرقام، والبادئة مع كود الصنف 7 أرقام بالكتير',
      'The prefix is 1 to 3 digits, and prefix and product code 7 digits at most'));
    f('setScalePrefix').focus();
    return;
  }
  DB.settings.sellProfit = f('setSellProfit').checked;
  DB.settings.scalePrefix = prefix;
  DB.settings.scaleCodeLen = prefix ? codeLen : 5;
  DB.settings.scaleKind = f('setScaleKind').value === 'price' ? 'price' : 'weight';
  if (!save()) return;
  renderAll();
  toast('اتحفظ');
}
afterBoot(() => {
  const b = document.getElementById('btnSaveSellSettings');
  if (b) b.addEventListener('click', sellSettingsSave);
});

defineView('settings', { render: renderSettings });
