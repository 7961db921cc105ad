// The page's one surface for its tests and tools: window.veq. The page's own names are
// no globals (pagepack joins the modules inside one function), so whatever a test reads,
// calls or puts in place goes through here. Nothing in the page reads it.

import { I18N_FIX16 } from './i18n/dict-fix.js';
import {
  CURMAP, CURRENCIES, cur, curCode, curLabel, curName, fillCurrencies,
} from './i18n/currencies.js';
import { bidiIsolate } from './i18n/bidi.js';
import {
  I18N_DICTS, I18N_NORM, L, LANG, PHRASES, applyLang, arNormKey, i18nPhraseWalk, nItems,
  setLang, trCore, trText, watchLangPass,
} from './i18n/lang.js';
import {
  NUM_FMT, barcodeKey, dateStr, dayKey, esc, listOf, money, norm, num, qtyFmt, readDayText,
  readNumber, round2, startOfToday, toNum, uid,
} from './core/helpers.js';
import {
  FIG, capitalTotal, custBalance, figDays, figItems, figSalesBetween, figs, figuresChanged,
  figuresOf, homeFigures, isLiveSale, isRec, minStockOf, netProfitTotal, returnCharge, saleReturnLines,
  saleReturnPlan, setFigures, supBalance, totalDebts, totalReceivables,
} from './core/figures.js';
import {
  DB, SAVE_TIME, loadDB, parseRecordText, repairRecord, save, seedDB, setRecord,
} from './core/record.js';
import { STORE, entryChanged, storeErrorText } from './core/store.js';
import { UI, closeModal, confirmDialog, go, openModal, renderAll, toast } from './core/shell.js';
import {
  rpFootHTML, rpHead, rpPrint, rpTableHTML, rpTotHTML, rpTranslateHTML,
} from './core/print.js';
import { unitLabel } from './core/units.js';
import { boot } from './core/boot.js';
import {
  SELL, renderSell, sellCheckout, sellDefaults, sellFinder, sellProduct, sellTotals, setSell,
} from './selling/sell.js';
import { invoiceText, printInvoice, showInvoice, voidSale } from './selling/receipt.js';
import { dailyHTML, dailyInvoice, dailyRetail, dailyText } from './selling/invoices.js';
import { returnReceiptText, saleReturnForm } from './selling/returns.js';
import { collectForm, customerForm, customerView } from './parties/customers.js';
import { SUP, saveSupply, supplierForm, supplierView, supplyForm } from './parties/suppliers.js';
import { purchasesList } from './parties/supplies.js';
import { prodDelete, productForm, renderProducts } from './stock/products.js';
import { PUR, purchaseForm, savePurchase } from './stock/purchase.js';
import { printShortages } from './stock/shortages.js';
import {
  plOrder, plProducts, printPriceList, renderPriceList, setPlOrder,
} from './stock/pricelist.js';
import {
  deleteExpense, deleteReturn, expenseForm, printExpenses, returnForm, returnPicker,
} from './costs/expenses.js';
import {
  employeeDelete, employeeForm, rentDelete, rentDueInfo, rentPayForm,
} from './costs/rent.js';
import { PROFIT, printProfit, renderProfits } from './reports/profit.js';
import {
  growthPct, prevWindow, printStats, renderStats, repWindow, statsData, statsTopsOf,
  statsWalkTops, statsYearWindow,
} from './reports/stats.js';
import {
  BACKUP_SLICE, addDemoData, backupTextParts, exportBackup, importBackupText,
} from './settings/backup.js';

// What a module may replace (the record, the language, a screen's state) is read through a
// getter, so a test sees the value of the moment; the setters go through the owner.
window.veq = Object.freeze({
  BACKUP_SLICE,
  CURMAP,
  CURRENCIES,
  get DB() { return DB; }, set DB(v) { setRecord(v); },
  get FIG() { return FIG; }, set FIG(v) { setFigures(v); },
  I18N_DICTS,
  I18N_FIX16,
  I18N_NORM,
  L,
  get LANG() { return LANG; }, set LANG(v) { setLang(v); },
  NUM_FMT,
  PHRASES,
  PROFIT,
  get PUR() { return PUR; },
  SAVE_TIME,
  get SELL() { return SELL; }, set SELL(v) { setSell(v); },
  STORE,
  get SUP() { return SUP; },
  UI,
  addDemoData,
  applyLang,
  arNormKey,
  backupTextParts,
  barcodeKey,
  bidiIsolate,
  boot,
  capitalTotal,
  closeModal,
  collectForm,
  confirmDialog,
  cur,
  curCode,
  curLabel,
  curName,
  custBalance,
  customerForm,
  customerView,
  dailyHTML,
  dailyInvoice,
  dailyRetail,
  dailyText,
  dateStr,
  dayKey,
  deleteExpense,
  deleteReturn,
  employeeDelete,
  employeeForm,
  entryChanged,
  esc,
  expenseForm,
  exportBackup,
  figDays,
  figItems,
  figSalesBetween,
  figs,
  figuresChanged,
  figuresOf,
  fillCurrencies,
  go,
  growthPct,
  homeFigures,
  i18nPhraseWalk,
  importBackupText,
  invoiceText,
  isLiveSale,
  isRec,
  listOf,
  loadDB,
  minStockOf,
  money,
  nItems,
  netProfitTotal,
  norm,
  num,
  openModal,
  parseRecordText,
  get plOrder() { return plOrder; }, set plOrder(v) { setPlOrder(v); },
  plProducts,
  prevWindow,
  printExpenses,
  printInvoice,
  printPriceList,
  printProfit,
  printShortages,
  printStats,
  prodDelete,
  productForm,
  purchaseForm,
  purchasesList,
  qtyFmt,
  readDayText,
  readNumber,
  renderAll,
  renderPriceList,
  renderProducts,
  renderProfits,
  renderSell,
  renderStats,
  rentDelete,
  rentDueInfo,
  rentPayForm,
  repWindow,
  repairRecord,
  returnCharge,
  returnForm,
  returnPicker,
  returnReceiptText,
  round2,
  rpFootHTML,
  rpHead,
  rpPrint,
  rpTableHTML,
  rpTotHTML,
  rpTranslateHTML,
  save,
  savePurchase,
  saleReturnForm,
  saleReturnLines,
  saleReturnPlan,
  saveSupply,
  seedDB,
  sellCheckout,
  sellDefaults,
  sellFinder,
  sellProduct,
  sellTotals,
  showInvoice,
  startOfToday,
  statsData,
  statsTopsOf,
  statsWalkTops,
  statsYearWindow,
  storeErrorText,
  supBalance,
  supplierForm,
  supplierView,
  supplyForm,
  toNum,
  toast,
  totalDebts,
  totalReceivables,
  trCore,
  trText,
  uid,
  unitLabel,
  voidSale,
  watchLangPass,
});
