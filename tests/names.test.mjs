// What users typed is data: names, notes, units and the shop's details show exactly as typed
// in every language, on every view, dialog and print, even when they hold words that the
// dictionaries translate ("كاش" inside "الكاشف", "فاتورة", "كيلو", "مورد").
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { openPage } from './support/page.mjs';
import { richRecord } from './support/trust-records.mjs';
import { walkPage, VIEWS } from './support/trust-walk.mjs';

const NOW = Date.parse('2025-03-07T12:00:00+02:00');

// Each typed text holds dictionary keys; most also hold a word no row covers (found in the
// page below), by which a damaged copy of the name is recognised wherever it is shown.
function namedRecord() {
  const r = richRecord(NOW);
  r.shop.name = 'بقالة الحاج محمود';
  r.shop.address = 'شارع يوم السوق';
  const rename = (list, id, fields) => Object.assign(list.find((x) => x.id === id), fields);
  rename(r.products, 'p1', { name: 'أرز الضحى 1 كيلو' });
  rename(r.products, 'p3', { name: 'مياه 1.5 لتر' });
  rename(r.products, 'p4', { name: 'شيبسي فاتورة يوم', unit: 'شكارة بيع', cat: 'بيع جملة' });
  rename(r.customers, 'c1', { name: 'محمد الكاشف', note: 'بيع آجل كل يوم اتنين' });
  rename(r.suppliers, 'u1', { name: 'مورد1', note: 'بيع كاش الحاجة زينب' });
  rename(r.suppliers, 'u2', { name: 'مورد الدقهلية' });
  rename(r.expenses, 'e1', { name: 'فاتورة الكهرباء' });
  rename(r.payments, 'm2', { note: 'فاتورة يوم الخميس' });
  r.employees[0] = { ...r.employees[0], name: 'كاشير يوم الجمعة', job: 'بيع ومورد' };
  const byId = new Map(r.products.map((p) => [p.id, p]));
  for (const s of [...r.sales, ...r.supplies]) {
    for (const it of s.items) if (byId.has(it.pid)) it.name = byId.get(it.pid).name;
  }
  r.sales.find((s) => s.id === 's4').customerName = 'محمد الكاشف';
  r.returns[0].name = byId.get('p4').name;
  return r;
}

// Each typed text with the word of it that no row covers (checked in the page), or null.
const TYPED = [
  ['بقالة الحاج محمود', 'محمود'], ['شارع يوم السوق', 'السوق'], ['أرز الضحى 1 كيلو', 'الضحى'],
  ['مياه 1.5 لتر', null], ['شيبسي فاتورة يوم', 'شيبسي'], ['شكارة بيع', 'شكارة'], ['محمد الكاشف', 'محمد'],
  ['بيع آجل كل يوم اتنين', 'اتنين'], ['مورد1', null], ['بيع كاش الحاجة زينب', 'زينب'],
  ['مورد الدقهلية', 'الدقهلية'], ['فاتورة الكهرباء', 'الكهرباء'], ['فاتورة يوم الخميس', 'الخميس'],
  ['كاشير يوم الجمعة', 'الجمعة'], ['بيع ومورد', null], ['مخبز النور', 'مخبز'],
];

test('names hold dictionary words: every view, dialog and print shows them as typed, in all five languages', async () => {
  const rec = namedRecord();
  const typed = TYPED.map((t) => t[0]);
  const tokens = TYPED.map((t) => t[1]);
  const { page, context, errors } = await openPage({ storage: rec, now: NOW });
  // Every text the page shows after each language pass and each print: text nodes (the
  // print area included), option labels and the translated attributes.
  await page.evaluate(() => {
    window.__shown = new Set();
    const collect = () => {
      const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
      for (let n = walker.nextNode(); n; n = walker.nextNode()) {
        if (n.parentNode.nodeName !== 'SCRIPT' && n.parentNode.nodeName !== 'STYLE') window.__shown.add(n.nodeValue);
      }
      for (const el of document.querySelectorAll('[title], [aria-label], [placeholder]')) {
        for (const a of ['title', 'aria-label', 'placeholder']) if (el.hasAttribute(a)) window.__shown.add(el.getAttribute(a));
      }
      for (const o of document.querySelectorAll('option')) window.__shown.add(o.text);
    };
    veq.watchLangPass(collect);
    window.__collect = collect;
  });

  for (const lang of ['ar', 'en', 'fr', 'ru', 'zh']) {
    const got = await page.evaluate(({ lang, views, walk, typed, tokens }) => {
      window.__shown.clear();
      const failures = (0, eval)(`(${walk})`)({ views, lang, maxEach: 5 });
      // The supply form lists the products, the product form the user's own unit and category.
      veq.supplyForm('u1');
      document.getElementById('supAddLine').click();
      veq.productForm('p4');
      window.__collect();
      veq.closeModal();
      window.__collect();
      // A word of a typed text that no row covers in any language: where it shows, the
      // whole text must show with it.
      const plain = (w) => Object.keys(veq.I18N_DICTS).every((code) =>
        veq.i18nPhraseWalk(w, code) === w && !veq.I18N_NORM[code].has(veq.arNormKey(w)));
      const coveredTokens = tokens.filter((w) => w && !plain(w));
      const damaged = [];
      const seen = typed.map(() => false);
      for (const text of window.__shown) {
        typed.forEach((t, i) => {
          if (text.includes(t)) seen[i] = true;
          else if (tokens[i] && text.includes(tokens[i])) damaged.push(text);
        });
        // A typed text translated whole, or its translation left beside Arabic words.
        for (const t of typed) {
          const tr = (() => { const keep = veq.LANG; veq.LANG = lang; try { return veq.trCore(t); } finally { veq.LANG = keep; } })();
          if (lang !== 'ar' && tr !== t && text.includes(tr)) damaged.push(text);
        }
      }
      veq.LANG = lang;
      return { failures, damaged: [...new Set(damaged)], unseen: typed.filter((t, i) => !seen[i]), coveredTokens };
    }, { lang, views: VIEWS, walk: walkPage.toString(), typed, tokens });
    assert.deepEqual(got.failures, [], lang);
    assert.deepEqual(got.damaged, [], lang);
    assert.deepEqual(got.unseen, [], lang);
    // The fixture is only as strong as its uncovered words.
    assert.deepEqual(got.coveredTokens, [], lang);
  }
  assert.deepEqual(errors.filter((e) => !/frame-ancestors/.test(e)), []);
  await context.close();
});

test('a name inside a sentence: only the words around it are looked up', async () => {
  const { page, context } = await openPage();
  const got = await page.evaluate(() => {
    const out = {};
    for (const l of ['en', 'fr', 'zh']) {
      veq.LANG = l;
      out[l] = [veq.trCore('فاتورة ' + veq.bidiIsolate('مياه 1.5 لتر')), veq.L('عميل ' + veq.bidiIsolate('محمد الكاشف'), 'Customer x'),
        veq.unitLabel('كيلو'), veq.unitLabel('شكارة بيع')];
    }
    veq.LANG = 'ar';
    return out;
  });
  const mark = (s) => '\u2068' + s + '\u2069';
  assert.deepEqual(got.en, ['Invoice ' + mark('مياه 1.5 لتر'), 'Customer x', 'kg', mark('شكارة بيع')]);
  assert.equal(got.fr[0], 'Facture ' + mark('مياه 1.5 لتر'));
  // In French the sentence is complete around the name, so L() takes it over the English.
  assert.ok(got.fr[1].endsWith(mark('محمد الكاشف')) && !got.fr[1].startsWith('عميل'), got.fr[1]);
  assert.equal(got.zh[3], mark('شكارة بيع'));
  await context.close();
});
