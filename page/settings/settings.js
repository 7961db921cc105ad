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
import {
  PRINTER, drawerPulse, printFailureText, printerHostReady, printerLoad, printerSettingsSave,
} from '../selling/printer.js';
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
  printerFormTouched = false;
  renderPrinterSettings();
  // The list is read again each time the view is drawn; a choice made meanwhile stays.
  printerLoad().then(() => { if (!printerFormTouched) renderPrinterSettings(); });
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

// ---- this PC's receipt printer (kept by the host, not in the record) ----
let printerFormTouched = false;
function renderPrinterSettings() {
  const f = (id) => document.getElementById(id);
  if (!f('setPrinter')) return;
  const st = PRINTER.settings;
  f('setPrinterAway').hidden = !!st;
  f('setPrinterForm').hidden = !st;
  if (!st) return;
  const list = PRINTER.printers || [];
  const sel = f('setPrinter');
  const opt = (value, text) => {
    const o = document.createElement('option');
    o.value = value;
    o.textContent = text;
    o.setAttribute('data-keep', '');
    return o;
  };
  const marks = (p) => [
    p.default === true ? L('الافتراضية', 'default') : '',
    p.state === 'stopped' ? L('واقفة', 'stopped') : '',
    p.accepting === false ? L('مش بتستقبل', 'not accepting') : '',
  ].filter(Boolean);
  const options = [opt('', L('من غير طابعة: نافذة الطباعة', 'None: the print dialog'))];
  for (const p of list) {
    const m = marks(p);
    options.push(opt(p.name, m.length ? `${p.name} (${m.join(L('، ', ', '))})` : p.name));
  }
  // A chosen printer the system no longer lists stays in sight, named as missing, rather
  // than the choice changing by itself.
  if (st.printer && !list.some((p) => p.name === st.printer)) {
    options.push(opt(st.printer, `${st.printer} (${L('مش موجودة', 'missing')})`));
  }
  sel.replaceChildren(...options);
  sel.value = st.printer;
  f('setPrintAtOnce').checked = st.at_once;
  f('setDrawer').checked = st.drawer;
}

async function printerSettingsSubmit() {
  const f = (id) => document.getElementById(id);
  const ans = await printerSettingsSave({
    printer: f('setPrinter').value, at_once: f('setPrintAtOnce').checked, drawer: f('setDrawer').checked,
  });
  if (ans.ok) {
    renderPrinterSettings();
    toast('اتحفظ');
    return;
  }
  // The form keeps what was chosen; the list is read again, since it was out of date.
  toast(L('الطابعة متحفظتش: ', 'The printer was not saved: ') + printFailureText(ans.error));
  await printerLoad();
}

async function openDrawerNow() {
  const ans = await drawerPulse();
  toast(ans.ok ? L('الدرج اتفتح.', 'Drawer opened.') : L('الدرج مفتحش: ', 'The drawer did not open: ') + printFailureText(ans.error));
}

afterBoot(() => {
  if (!printerHostReady()) return;
  document.getElementById('btnSavePrinter').addEventListener('click', printerSettingsSubmit);
  document.getElementById('btnOpenDrawer').addEventListener('click', openDrawerNow);
  document.getElementById('setPrinterForm').addEventListener('change', () => { printerFormTouched = true; });
  // Read once at start, so that the first sale already knows whether to print at once.
  printerLoad();
});

defineView('settings', { render: renderSettings });
