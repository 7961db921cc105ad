// The interface languages: the lookup rules, the dictionaries as the page holds them after
// the override, the language pass over the real document, and the currency table.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, readdirSync, copyFileSync, writeFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, dirname } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';
import { openPage, demoRecord } from './support/page.mjs';

const ROOT = join(dirname(fileURLToPath(import.meta.url)), '..');
const ARABIC = /[\u0600-\u06FF]/;
// Chromium's notice that a CSP given in a meta element ignores frame-ancestors is about the
// document's head, not about anything translated here.
const pageErrors = (errors) => errors.filter((e) => !/frame-ancestors/.test(e));

// One page for the lookups that need no drawing; LANG is switched inside each evaluation.
let shared = null;
async function lookupPage() {
  if (!shared) shared = await openPage();
  return shared.page;
}
async function inLang(lang, fn, arg) {
  const page = await lookupPage();
  return page.evaluate(([l, src, a]) => {
    const keep = veq.LANG;
    veq.LANG = l;
    try { return (0, eval)(src)(a); } finally { veq.LANG = keep; }
  }, [lang, fn.toString(), arg]);
}

test('lookup: exact row, normalised row, phrases inside a longer text', async () => {
  const cases = [
    // lang, text, expected
    ['en', 'مفيش فواتير في الفترة دي.', 'No invoices in this period.'],
    ['en', 'مفيش فواتير فى الفترة دى.', 'No invoices in this period.'], // final ى
    ['en', 'كل  الفواتير', 'All invoices'], // doubled blank
    ['en', 'اضافة منتجات', 'Add products'], // bare alef
    ['en', 'فاتُورة', 'Invoice'], // a short vowel
    ['en', 'محفظه', 'Wallet'], // haa for taa marbuta
    ['en', 'فاتورة VEQ-12', 'Invoice VEQ-12'],
    ['en', '3 فاتورة · 1,250.00', '3 Invoice · 1,250.00'],
    ['en', 'إجمالي رأس المال', 'Total Capital'],
    ['en', 'نقطة بيع · 7/3/2024', 'Point of sale · 7/3/2024'],
    // A typed name is data: set apart (bidiIsolate), only the words around it are looked up.
    ['en', 'فاتورة \u2068مياه 1.5 لتر\u2069', 'Invoice \u2068مياه 1.5 لتر\u2069'],
    ['en', 'Vequora', 'Vequora'],
    ['fr', 'فاتورة VEQ-12', 'Facture VEQ-12'],
    ['fr', 'English (UK)', 'Anglais (UK)'], // the one key without Arabic letters
    ['zh', 'آخر 7 أيام', '最近 7 天'],
    ['ar', 'فاتورة VEQ-12', 'فاتورة VEQ-12'],
    ['xx', 'فاتورة', 'فاتورة'], // a language code from an edited backup
  ];
  for (const [lang, text, want] of cases) {
    assert.equal(await inLang(lang, (s) => veq.trCore(s), text), want, `${lang}: ${text}`);
  }
});

test('lookup: the three pairs of keys that normalise alike', async () => {
  const cases = [
    ['en', 'منتج', 'product'], // exact row first
    ['en', 'منتج ', ' products'], // the index holds the later key " منتج"
    ['en', 'ابحث بالاسم أو التليفون', 'Search by name or phone'],
    ['en', 'ابحث  بالاسم أو التليفون  ', 'Search by name or phone'],
    ['fr', 'مشتريات ', 'Achats '],
    ['fr', 'مشتريات  ', 'Achats'], // the index holds the later key "مشتريات"
    ['ru', 'مشتريات  ', 'Закупки'],
    ['zh', ' منتج ', ' 个商品'],
  ];
  for (const [lang, text, want] of cases) {
    assert.equal(await inLang(lang, (s) => veq.trCore(s), text), want, `${lang}: "${text}"`);
  }
});

test('trText keeps the blanks around a text; blank texts pass unchanged', async () => {
  const cases = [
    ['  الكل ', '  All '],
    ['\n\t فاتورة\n', '\n\t Invoice\n'],
    ['الكل', 'All'],
    ['   ', '   '],
    ['', ''],
  ];
  for (const [text, want] of cases) {
    assert.equal(await inLang('en', (s) => veq.trText(s), text), want, JSON.stringify(text));
  }
});

test('L: the caller\'s English wins over a half-translated text', async () => {
  const cases = [
    // lang, ar, en, expected
    ['ar', 'اختيار اللغة', 'Choose language', 'اختيار اللغة'],
    ['en', 'اختيار اللغة', 'Choose language', 'Choose language'],
    ['en', 'فاتورة', 'Bill', 'Bill'], // English never consults the table
    ['fr', 'اختيار اللغة', 'Choose language', null], // the French row, whatever it says
    ['fr', 'فاتورة VEQ-12', 'Invoice VEQ-12', 'Facture VEQ-12'], // phrases cover it all
    ['fr', 'مياه 1.5 لتر', 'Water 1.5 L', 'Water 1.5 L'], // Arabic would remain
    ['ru', 'ص', 'AM', 'AM'], // one letter: no row, no phrase
    ['xx', 'فاتورة', 'Invoice', 'Invoice'],
  ];
  for (const [lang, ar, en, want] of cases) {
    const got = await inLang(lang, ([a, e]) => veq.L(a, e), [ar, en]);
    if (want === null) {
      const row = await inLang(lang, (k) => veq.I18N_DICTS[veq.LANG][k], ar);
      assert.ok(row && !ARABIC.test(row), `${lang} has a row for ${ar}`);
      assert.equal(got, row);
    } else {
      assert.equal(got, want, `${lang}: L(${ar}, ${en})`);
    }
  }
});

test('units and counts of invoice lines', async () => {
  assert.deepEqual(await inLang('en', () => [veq.nItems(1), veq.nItems(3), veq.unitLabel('كيلو'), veq.unitLabel(''), veq.unitLabel(null)]),
    ['1 item', '3 items', 'kg', '', '']);
  assert.deepEqual(await inLang('ar', () => [veq.nItems(3), veq.unitLabel('كيلو')]), ['3 صنف', 'كيلو']);
  // The Arabic count form reaches the other languages through the pass.
  assert.deepEqual(await inLang('fr', () => [veq.trText(veq.nItems(3)), veq.unitLabel('علبة')]), ['3 article', 'boîte']);
  assert.equal(await inLang('zh', () => veq.trText(veq.nItems(2))), '2 项');
});

// A French table that lacks most rows shows what the French rows do not cover in English,
// not in Arabic. The page's own French table covers every English key, so this runs the
// translation script on its own with a small French table in place of the real one.
// The translation modules themselves, run by node, with a French table of one row.
test('lookup: what the French table does not cover comes out in English', async () => {
  const dir = mkdtempSync(join(tmpdir(), 'veq-i18n-'));
  try {
    for (const f of readdirSync(join(ROOT, 'page', 'i18n'))) {
      copyFileSync(join(ROOT, 'page', 'i18n', f), join(dir, f));
    }
    writeFileSync(join(dir, 'dict-fr.js'), 'export const I18N_FR = { "فاتورة": "Facture" };\n');
    // Node 18 takes a .js file for a module only where a package.json says so.
    writeFileSync(join(dir, 'package.json'), '{ "type": "module" }\n');
    const { setLang, trCore, L } = await import(pathToFileURL(join(dir, 'lang.js')).href);
    setLang('fr');
    assert.equal(trCore('فاتورة · الكل'), 'Facture · All');
    assert.equal(trCore('الكل'), 'All');
    assert.equal(trCore('مياه الكل'), 'مياه All');
    assert.equal(L('مياه الكل', 'All water'), 'All water');
    assert.equal(L('الكل', 'Everything'), 'All');
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
});

// Values other code or the user depends on, after the override ('—': no row).
const BINDING = [
  ['الرئيسية', 'Home', 'Accueil', 'Главная', '首页'],
  ['بيع', 'Sell', 'Vente', 'Продажа', '售价'],
  ['English', 'English', 'Anglais', 'Английский', '英语'],
  ['العربية', 'Arabic', 'Arabe', 'Арабский', '阿拉伯语'],
  [' منتج', ' products', ' produits', ' товаров', ' 个商品'],
  ['منتج', 'product', 'produit', 'товар', '商品'],
  ['صنف', 'item', 'article', 'поз.', '项'],
  ['يوم', 'days', 'jours', 'дн.', '天'],
  ['اليوم', 'Today', 'Aujourd’hui', 'Сегодня', '今天'],
  ['فاتورة', 'Invoice', 'Facture', 'Счёт', '发票'],
  ['قطاعي', 'retail', 'détail', 'розница', '零售'],
  ['قطعة', 'pcs', 'pcs', 'шт.', '件'],
  ['كيلو', 'kg', 'kg', 'кг', '千克'],
  ['علبة', 'box', 'boîte', 'уп.', '盒'],
  ['كرتونة', 'carton', 'carton', 'кор.', '箱'],
  ['لتر', 'L', 'L', 'л', '升'],
  ['كاش', 'Cash', 'Espèces', 'Наличные', '现金'],
  ['فيزا', 'Card', 'Carte', 'Карта', '刷卡'],
  ['محفظة', 'Wallet', 'Portefeuille', 'Кошелёк', '钱包'],
  ['آجل', 'Credit', 'Crédit', 'В долг', '赊账'],
  ['ملغية', 'Voided', 'Annulée', 'Аннулирован', '已作废'],
  ['آخر 7 أيام', 'Last 7 days', '7 derniers jours', 'Последние 7 дней', '最近 7 天'],
  ['طباعة / PDF', 'Print / PDF', 'Imprimer / PDF', 'Печать / PDF', '打印 / PDF'],
  ['اتحفظت النسخة في Downloads — ', 'Backup saved in Downloads — ',
    'Sauvegarde enregistrée dans Downloads — ', 'Копия сохранена в Downloads — ',
    '备份已保存到 Downloads — '],
  ['ابحث بالاسم أو التليفون', 'Search by name or phone', 'Rechercher par nom ou téléphone',
    'Поиск по имени или телефону', '按姓名或电话搜索'],
  ['ابحث بالاسم أو التليفون ', 'Search by name or phone', 'Rechercher par nom ou téléphone',
    'Поиск по имени или телефону', '按姓名或电话搜索'],
  ['مشتريات ', '—', 'Achats ', 'Закупки ', '采购 '],
  ['مشتريات', '—', 'Achats', 'Закупки', '采购'],
  ['النواقص', 'Shortages', 'Manques', 'Нехватка', '缺货'],
  ['الشهر', 'Month', 'Mois', 'Месяц', '月'],
  ['جنيه مصري', 'Egyptian pound', 'Livre égyptienne', 'Египетский фунт', '埃及镑'],
  ['ريال سعودي', 'Saudi riyal', 'Riyal saoudien', 'Саудовский риал', '沙特里亚尔'],
  ['درهم إماراتي', 'UAE dirham', 'Dirham des Émirats', 'Дирхам ОАЭ', '阿联酋迪拉姆'],
  ['دولار', 'US dollar', 'Dollar américain', 'Доллар США', '美元'],
  ['يورو', 'Euro', 'Euro', 'Евро', '欧元'],
  ['دينار كويتي', 'Kuwaiti dinar', 'Dinar koweïtien', 'Кувейтский динар', '科威特第纳尔'],
  ['أهلا بيك في VEQ', 'Welcome to VEQ', 'Bienvenue dans VEQ', 'Добро пожаловать в VEQ', '欢迎使用 VEQ'],
  ['نسخة 1.6 — تشتغل أوفلاين على الكمبيوتر', 'Version 1.6 — works offline on this computer',
    'Version 1.6 — fonctionne hors ligne sur PC', 'Версия 1.6 — работает офлайн на ПК',
    '版本 1.6 — 可在电脑上离线使用'],
  ['اتحذف', 'Deleted', 'Supprimé', 'Удалено', '已删除'],
  ['اتعدل', 'Updated', 'Modifié', 'Обновлено', '已更新'],
  ['اتضاف', 'Added', 'Ajouté', 'Добавлено', '已添加'],
];
const LANG_COLS = ['en', 'fr', 'ru', 'zh'];
const ROWS = { en: 422, fr: 494, ru: 494, zh: 494 };

test('dictionaries after the override: row counts and the rows that bind', async () => {
  const page = await lookupPage();
  const dicts = await page.evaluate(() => veq.I18N_DICTS);
  const fix = await page.evaluate(() => veq.I18N_FIX16);
  for (const code of LANG_COLS) {
    assert.equal(Object.keys(fix[code]).length, 55, `override ${code}`);
  }
  // The French, Russian and Chinese tables are written separately; check whichever landed.
  const present = LANG_COLS.filter((c) => Object.keys(dicts[c]).length > Object.keys(fix[c]).length);
  assert.ok(present.includes('en'));
  for (const code of present) {
    assert.equal(Object.keys(dicts[code]).length, ROWS[code], `${code} rows`);
    for (const row of BINDING) {
      const want = row[1 + LANG_COLS.indexOf(code)];
      if (want === '—') assert.ok(!(row[0] in dicts[code]), `${code} has no row "${row[0]}"`);
      else assert.equal(dicts[code][row[0]], want, `${code} "${row[0]}"`);
    }
  }
  // English keeps the key list's order, the override's new keys after the base table's:
  // the later additions close it, starting with the payment-day label.
  const enKeys = Object.keys(dicts.en);
  assert.equal(enKeys[0], 'الرئيسية');
  assert.equal(enKeys.indexOf('يوم السداد في الشهر (1 - 31)'), 311);
  assert.equal(enKeys[357], 'النسخة الاحتياطية اترجعت.');
});

// Every text the pass can change, in document order.
function snapshot() {
  const out = [];
  const w = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
  for (let n = w.nextNode(); n; n = w.nextNode()) {
    if (/\S/.test(n.nodeValue) && !/^(SCRIPT|STYLE)$/.test(n.parentNode.nodeName)) out.push(n.nodeValue);
  }
  for (const el of document.querySelectorAll('[placeholder],[title],[aria-label]')) {
    out.push(['placeholder', 'title', 'aria-label'].map((a) => el.getAttribute(a)).join('|'));
  }
  for (const o of document.querySelectorAll('option')) out.push(o.text + '=' + o.value);
  return out;
}

test('pass: Arabic → Chinese → Arabic → French equals Arabic → French', async () => {
  const rec = await demoRecord();
  const a = await openPage({ storage: rec });
  const b = await openPage({ storage: rec });
  try {
    const prep = () => { veq.go('invoices'); veq.confirmDialog('حذف منتج', 'هتشيل', 'حذف', () => {}, true); };
    const snap = `(${snapshot})()`;
    const viaChinese = await a.page.evaluate(([p, s]) => {
      (0, eval)(`(${p})()`);
      const ar0 = (0, eval)(s);
      for (const l of ['zh', 'ar']) { veq.LANG = l; veq.applyLang(); }
      const ar1 = (0, eval)(s);
      veq.LANG = 'fr'; veq.applyLang();
      return { ar0, ar1, fr: (0, eval)(s) };
    }, [prep.toString(), snap]);
    const straight = await b.page.evaluate(([p, s]) => {
      (0, eval)(`(${p})()`);
      veq.LANG = 'fr'; veq.applyLang();
      return (0, eval)(s);
    }, [prep.toString(), snap]);
    assert.deepEqual(viaChinese.ar1, viaChinese.ar0);
    assert.deepEqual(viaChinese.fr, straight);
    assert.notDeepEqual(straight, viaChinese.ar0);
    const dir = await a.page.evaluate(() => [document.documentElement.dir, document.documentElement.lang,
      document.documentElement.dataset.lang]);
    assert.deepEqual(dir, ['ltr', 'fr', 'fr']);
    assert.deepEqual(pageErrors(a.errors), []);
  } finally {
    await a.context.close();
    await b.context.close();
  }
});

test('pass: placeholders, labels and options; kept options and typed values untouched', async () => {
  const { page, context, errors } = await openPage({ storage: await demoRecord() });
  try {
    const got = await page.evaluate(() => {
      const box = document.createElement('div');
      box.innerHTML = `<input id="tP" placeholder="ابحث برقم الفاتورة" value="فاتورة">
        <button id="tB" title="طباعة / PDF" aria-label="رجوع">x</button>
        <textarea id="tA">كيلو</textarea>
        <select id="tS"><option>كيلو</option><option value="box">علبة</option></select>
        <select id="tC"></select>`;
      document.getElementById('view-home').appendChild(box);
      veq.LANG = 'ar';
      veq.fillCurrencies(document.getElementById('tC'), 'EGP');
      veq.LANG = 'en';
      veq.applyLang();
      const $ = (id) => document.getElementById(id);
      const opts = [...$('tS').options].map((o) => [o.text, o.value]);
      return {
        ph: $('tP').placeholder, val: $('tP').value, title: $('tB').title,
        aria: $('tB').getAttribute('aria-label'), area: $('tA').value, opts,
        egp: $('tC').options[$('tC').selectedIndex].text, close: $('modalClose').getAttribute('aria-label'),
      };
    });
    assert.deepEqual(got, {
      ph: 'Search by invoice number', val: 'فاتورة', title: 'Print / PDF', aria: 'Back', area: 'كيلو',
      // the value of an option without one stays the Arabic source
      opts: [['kg', 'كيلو'], ['box', 'box']],
      // built in Arabic before the switch, and kept as built
      egp: 'ج.م — جنيه مصري (EGP)',
      close: 'Close',
    });
    assert.deepEqual(pageErrors(errors), []);
  } finally {
    await context.close();
  }
});

test('pass: a text a renderer puts into a kept element becomes its new source', async () => {
  const { page, context } = await openPage({ storage: await demoRecord() });
  try {
    const got = await page.evaluate(() => {
      const box = document.createElement('div');
      box.innerHTML = '<input id="tP" placeholder="الكل"><span id="tT">الكل</span>';
      document.getElementById('view-home').appendChild(box);
      const inp = document.getElementById('tP');
      const txt = document.getElementById('tT').firstChild;
      veq.LANG = 'en'; veq.applyLang();
      const first = [inp.placeholder, txt.nodeValue];
      inp.placeholder = 'بحث بالاسم';
      txt.nodeValue = 'اليوم';
      veq.applyLang();
      const changed = [inp.placeholder, txt.nodeValue];
      veq.LANG = 'ar'; veq.applyLang();
      return { first, changed, back: [inp.placeholder, txt.nodeValue] };
    });
    assert.deepEqual(got, {
      first: ['All', 'All'], changed: ['Search by name', 'Today'], back: ['بحث بالاسم', 'اليوم'],
    });
  } finally {
    await context.close();
  }
});

test('pass: a failing text walk is reported and the attributes are still translated', async () => {
  const { page, context } = await openPage({ storage: await demoRecord() });
  try {
    const warnings = [];
    page.on('console', (m) => { if (m.type() === 'warning') warnings.push(m.text()); });
    const aria = await page.evaluate(() => {
      const real = document.createTreeWalker;
      document.createTreeWalker = () => { throw new Error('boom'); };
      try { veq.LANG = 'en'; veq.applyLang(); } finally { document.createTreeWalker = real; }
      return document.getElementById('modalClose').getAttribute('aria-label');
    });
    assert.equal(aria, 'Close');
    assert.ok(warnings.some((w) => w.startsWith('lang walk failed')), warnings.join('\n'));
  } finally {
    await context.close();
  }
});

// The frame of the page: side navigation, tab bar, top bar and every view's heading row.
function frameArabic() {
  const found = [];
  const roots = [document.getElementById('sideNav'), document.getElementById('tabbar'),
    document.querySelector('.topbar'), document.getElementById('modalClose'),
    ...document.querySelectorAll('.view-head')];
  for (const root of roots) {
    const w = document.createTreeWalker(root, NodeFilter.SHOW_TEXT);
    for (let n = w.nextNode(); n; n = w.nextNode()) if (/[\u0600-\u06FF]/.test(n.nodeValue)) found.push(n.nodeValue);
    for (const el of [root, ...root.querySelectorAll('*')]) {
      if (el === document.getElementById('sideNav')) continue; // its label "القائمة" has no row
      for (const a of ['title', 'aria-label', 'placeholder']) {
        const v = el.getAttribute(a);
        if (v && /[\u0600-\u06FF]/.test(v)) found.push(`${a}: ${v}`);
      }
    }
  }
  return found;
}

test('no Arabic letter left in the frame of the page in any other language', async () => {
  const rec = await demoRecord();
  for (const lang of ['en', 'fr', 'ru', 'zh']) {
    const { page, context, errors } = await openPage({ storage: rec, lang });
    try {
      const left = await page.evaluate((f) => (0, eval)(`(${f})()`), frameArabic.toString());
      assert.deepEqual(left, [], lang);
      assert.equal(await page.evaluate(() => document.documentElement.dir), 'ltr');
      // and back to Arabic, as the settings select does it
      const back = await page.evaluate(() => {
        veq.LANG = 'ar';
        veq.renderAll();
        return [[...document.querySelectorAll('#tabbar .tab span')].map((s) => s.textContent),
          document.documentElement.dir];
      });
      assert.deepEqual(back, [['الرئيسية', 'بيع', 'المخزون', 'الإحصائيات', 'الإعدادات'], 'rtl'], lang);
      assert.deepEqual(pageErrors(errors), [], lang);
    } finally {
      await context.close();
    }
  }
});

const CODES = ('AED AFN ALL AMD ANG AOA ARS AUD AWG AZN BAM BBD BDT BGN BHD BIF BMD BND BOB BRL BSD BTN '
  + 'BWP BYN BZD CAD CDF CHF CLP CNY COP CRC CUP CVE CZK DJF DKK DOP DZD EGP ERN ETB EUR FJD FKP GBP GEL '
  + 'GHS GIP GMD GNF GTQ GYD HKD HNL HTG HUF IDR ILS INR IQD IRR ISK JMD JOD JPY KES KGS KHR KMF KPW KRW '
  + 'KWD KYD KZT LAK LBP LKR LRD LSL LYD MAD MDL MGA MKD MMK MNT MOP MRU MUR MVR MWK MXN MYR MZN NAD NGN '
  + 'NIO NOK NPR NZD OMR PAB PEN PGK PHP PKR PLN PYG QAR RON RSD RUB RWF SAR SBD SCR SDG SEK SGD SHP SLE '
  + 'SOS SRD SSP STN SVC SYP SZL THB TJS TMT TND TOP TRY TTD TWD TZS UAH UGX USD UYU UZS VES VND VUV WST '
  + 'XAF XCD XOF XPF YER ZAR ZMW ZWL').split(' ');

const CUR_BINDING = [
  ['EGP', 'ج.م', 'جنيه مصري', 'Egyptian pound'], ['SAR', 'ر.س', 'ريال سعودي', 'Saudi riyal'],
  ['AED', 'د.إ', 'درهم إماراتي', 'UAE dirham'], ['KWD', 'د.ك', 'دينار كويتي', 'Kuwaiti dinar'],
  ['BHD', 'د.ب', 'دينار بحريني', 'Bahraini dinar'], ['QAR', 'ر.ق', 'ريال قطري', 'Qatari riyal'],
  ['OMR', 'ر.ع', 'ريال عماني', 'Omani rial'], ['JOD', 'د.أ', 'دينار أردني', 'Jordanian dinar'],
  ['IQD', 'ع.د', 'دينار عراقي', 'Iraqi dinar'], ['LBP', 'ل.ل', 'ليرة لبنانية', 'Lebanese pound'],
  ['SYP', 'ل.س', 'ليرة سورية', 'Syrian pound'], ['LYD', 'ل.د', 'دينار ليبي', 'Libyan dinar'],
  ['TND', 'د.ت', 'دينار تونسي', 'Tunisian dinar'], ['DZD', 'د.ج', 'دينار جزائري', 'Algerian dinar'],
  ['MAD', 'د.م', 'درهم مغربي', 'Moroccan dirham'], ['SDG', 'ج.س', 'جنيه سوداني', 'Sudanese pound'],
  ['YER', '﷼', 'ريال يمني', 'Yemeni rial'], ['IRR', '﷼', 'ريال إيراني', 'Iranian rial'],
  ['AFN', '؋', 'أفغاني', 'Afghan afghani'], ['USD', '$', 'دولار أمريكي', 'US dollar'],
  ['EUR', '€', 'يورو', 'Euro'], ['GBP', '£', 'جنيه إسترليني', 'British pound'],
  ['JPY', '¥', 'ين ياباني', 'Japanese yen'], ['CNY', '¥', 'يوان صيني', 'Chinese yuan'],
  ['CHF', 'CHF', 'فرنك سويسري', 'Swiss franc'], ['RUB', '₽', 'روبل روسي', 'Russian ruble'],
  ['TRY', '₺', 'ليرة تركية', 'Turkish lira'], ['INR', '₹', 'روبية هندية', 'Indian rupee'],
  ['XAF', 'FCFA', 'فرنك وسط أفريقيا', 'Central African CFA franc'],
  ['XOF', 'CFA', 'فرنك غرب أفريقيا', 'West African CFA franc'],
  ['MOP', 'MOP$', 'باتاكا ماكاو', 'Macanese pataca'], ['PAB', 'B/.', 'بالبوا بنمي', 'Panamanian balboa'],
  ['PEN', 'S/', 'سول بيروفي', 'Peruvian sol'], ['UZS', 'soʻm', 'سوم أوزبكي', 'Uzbekistani som'],
];

test('currency table: every code in order, the rows that bind, names and signs filled', async () => {
  const page = await lookupPage();
  const table = await page.evaluate(() => veq.CURRENCIES.map((c) => {
    const r = veq.CURMAP[c[0]];
    return [r.code, r.s, r.ar, r.en];
  }));
  assert.deepEqual(table.map((r) => r[0]), CODES);
  for (const row of CUR_BINDING) assert.deepEqual(table.find((r) => r[0] === row[0]), row);
  for (const [code, s, ar, en] of table) {
    assert.ok(s && ar && en && ARABIC.test(ar) && !ARABIC.test(en), code);
  }
  const count = (s) => table.filter((r) => r[1] === s).length;
  assert.deepEqual(['$', 'F', '£', 'Rs', 'L', 'kr', '¥', '﷼', '₩', 'ƒ', 'K', 'C$', 'Bs', 'Br'].map(count),
    [24, 6, 5, 5, 5, 4, 2, 2, 2, 2, 2, 2, 2, 2]);
});

test('currency: stored values, signs per language, labels, the select', async () => {
  const codes = await inLang('ar', (vals) => vals.map(veq.curCode),
    ['ج.م', 'ر.س', 'د.إ', '$', '€', 'د.ك', '', null, 'EGP', 'JPY', 'XYZ', '¥', 'constructor']);
  assert.deepEqual(codes, ['EGP', 'SAR', 'AED', 'USD', 'EUR', 'KWD', 'EGP', 'EGP', 'EGP', 'JPY', 'XYZ', '¥', 'constructor']);

  const marks = (l) => inLang(l, () => {
    const keep = veq.DB.shop.currency;
    const out = [];
    for (const c of ['JPY', 'CNY', 'ج.م', 'XYZ']) { veq.DB.shop.currency = c; out.push(veq.money(12.5)); }
    veq.DB.shop.currency = keep;
    return out;
  });
  assert.deepEqual(await marks('ar'), ['12.50 ¥', '12.50 ¥', '12.50 ج.م', '12.50 XYZ']);
  assert.deepEqual(await marks('en'), ['12.50 JPY', '12.50 CNY', '12.50 EGP', '12.50 XYZ']);

  assert.equal(await inLang('ar', () => veq.curLabel('EGP')), 'ج.م — جنيه مصري (EGP)');
  assert.equal(await inLang('fr', () => veq.curLabel('EGP')), 'ج.م — Egyptian pound (EGP)');
  assert.deepEqual(await inLang('ru', () => [veq.curName('USD'), veq.curName('XYZ'), veq.curLabel('XYZ')]),
    ['US dollar', 'XYZ', 'XYZ']);

  const sel = await inLang('en', () => {
    const s = document.createElement('select');
    veq.fillCurrencies(s, '');
    const empty = [s.value, s.options.length, s.options[0].hasAttribute('data-keep'), s.options[39].text];
    veq.fillCurrencies(s, '$');
    const legacy = s.value;
    veq.fillCurrencies(s, 'XYZ');
    veq.fillCurrencies(null, 'EGP'); // no element: nothing happens
    return [...empty, legacy, s.value, s.selectedIndex];
  });
  assert.deepEqual(sel, ['EGP', 155, true, 'ج.م — Egyptian pound (EGP)', 'USD', '', -1]);
});

after(async () => {
  // The shared browser may already be closed by the fixture's own hook.
  if (shared) await shared.context.close().catch(() => {});
});

// Texts that used to come out half translated ("days الPay", "1 suppliers", a currency list
// left in Arabic on the English setup screen, a previous period without its sales figure,
// storage notices in English for French, Russian and Chinese) read whole in every language.
test('the rent form, the employees, the counts, the previous period and the setup currencies in every language', async () => {
  const rec = await demoRecord((r) => {
    r.employees = [];
    r.suppliers = r.suppliers.slice(0, 1);
    r.expenses.push({ id: 'rent1', ts: r.sales[0].ts, name: 'إيجار', amount: 900, kind: 'rent' });
  });
  const english = {
    label: 'Payment date', button: 'Record', title: 'Delete rent payment',
    empty: 'No employees yet. Press Add employee.',
  };
  for (const lang of ['ar', 'en', 'fr', 'ru', 'zh']) {
    const { page, context, errors } = await openPage({ storage: rec, lang });
    const got = await page.evaluate(() => {
      veq.go('rent');
      veq.rentPayForm();
      const out = { label: document.getElementById('rpDate').parentNode.textContent.trim(),
        button: document.getElementById('rpSave').textContent };
      veq.rentDelete('rent1');
      out.title = document.getElementById('modalTitle').textContent;
      veq.closeModal();
      veq.go('employees');
      out.empty = document.getElementById('empList').textContent.trim();
      veq.go('suppliers');
      out.suppliers = document.getElementById('supSummary').textContent;
      veq.go('stats');
      out.prev = document.querySelector('#repKpis .kpi:last-child .ksub').textContent;
      return out;
    });
    if (lang === 'ar') {
      assert.deepEqual([got.label, got.button, got.title], ['يوم السداد', 'تسجيل', 'حذف دفعة إيجار']);
    } else {
      for (const k of ['label', 'button', 'title', 'empty', 'suppliers', 'prev']) {
        assert.doesNotMatch(got[k], /[\u0600-\u06FF]/, `${lang} ${k}: ${got[k]}`);
      }
    }
    if (lang === 'en') {
      for (const k of Object.keys(english)) assert.equal(got[k], english[k], k);
      assert.match(got.suppliers, /^1 supplier · /);
    }
    assert.equal((got.prev.match(/-?\d[\d,]*\.\d\d/g) || []).length, 2, `${lang} previous period: ${got.prev}`);
    assert.deepEqual(errors, [], lang);
    await context.close();
  }
  // The setup screen's currencies follow its language buttons, the choice kept.
  const { page, context } = await openPage();
  await page.selectOption('#setupCur', 'SAR');
  const labels = [];
  for (const lang of ['en', 'fr', 'ar']) {
    await page.click(`#setupLang [data-lang="${lang}"]`);
    labels.push(await page.$eval('#setupCur', (s) => s.options[s.selectedIndex].textContent));
  }
  assert.deepEqual(labels, ['ر.س — Saudi riyal (SAR)', 'ر.س — Saudi riyal (SAR)', 'ر.س — ريال سعودي (SAR)']);
  // The storage notices have their own French, Russian and Chinese forms.
  const notices = await page.evaluate(() => ['fr', 'ru', 'zh'].map((code) => {
    veq.LANG = code;
    const t = veq.L('البيانات مش بتتحفظ على الجهاز ده دلوقتي. نزّل نسخة احتياطية حالا.',
      'Your data could not be saved on this computer. Download a backup now.');
    veq.LANG = 'ar';
    return t;
  }));
  assert.deepEqual(notices, ['Vos données ne s’enregistrent pas sur cet ordinateur. Téléchargez une sauvegarde maintenant.',
    'Данные сейчас не сохраняются на этом компьютере. Скачайте резервную копию прямо сейчас.',
    '数据目前无法保存在这台电脑上。请立即下载备份。']);
  await context.close();
});
