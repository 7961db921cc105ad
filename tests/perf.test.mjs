// What keeps the page quick with a full record, checked for the behaviour it must not
// change: the language pass that only visits what changed since the last pass.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { openPage, demoRecord } from './support/page.mjs';

const pageErrors = (errors) => errors.filter((e) => !/frame-ancestors/.test(e));

// Every text, translated attribute and option of the document, in document order.
function snapshot() {
  const out = [];
  const w = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
  for (let n = w.nextNode(); n; n = w.nextNode()) if (/\S/.test(n.nodeValue)) out.push(n.nodeValue);
  for (const el of document.querySelectorAll('[placeholder],[title],[aria-label]')) {
    out.push(['placeholder', 'title', 'aria-label'].map((a) => el.getAttribute(a)).join('|'));
  }
  for (const o of document.querySelectorAll('option')) out.push(o.text + '=' + o.value);
  return out;
}

test('language pass: after changes of every kind, the page reads as after a pass over everything', async () => {
  const { page, context, errors } = await openPage({ storage: await demoRecord(), lang: 'en' });
  try {
    // Changes made in one task and translated in a later one reach the pass through the
    // observer's callback rather than takeRecords().
    await page.evaluate(() => {
      for (const v of ['invoices', 'customers', 'inventory', 'expenses', 'stats', 'settings']) go(v);
      const box = document.createElement('div');
      box.id = 'tBox';
      box.innerHTML = `<b id="tU">المصاريف</b><span id="tT">الكل</span><input id="tP" placeholder="الكل">
        <select id="tS"><option>كيلو</option></select>`;
      document.getElementById('view-home').appendChild(box);
    });
    await page.evaluate(() => {
      document.getElementById('tT').firstChild.nodeValue = 'اليوم';
      document.getElementById('tP').setAttribute('placeholder', 'بحث بالاسم');
      document.getElementById('tS').options[0].text = 'علبة';
      const opt = document.createElement('option');
      opt.textContent = 'لتر';
      document.getElementById('tS').appendChild(opt);
      // A node taken out and put back elsewhere, with a new text while it was out.
      const moved = document.getElementById('tT');
      moved.remove();
      moved.firstChild.nodeValue = 'الشهر';
      document.getElementById('view-settings').appendChild(moved);
      // Drawn while hidden: the pass must still reach it.
      renderProducts();
      go('home');
      openModal('حذف منتج', '<p>هتشيل</p><button type="button" title="طباعة / PDF">رجوع</button>');
    });
    const got = await page.evaluate((s) => {
      applyLang();
      const after = (0, eval)(`(${s})()`);
      // A change of language walks everything; going back and forth gives the reference.
      LANG = 'ar'; applyLang();
      LANG = 'en'; applyLang();
      const whole = (0, eval)(`(${s})()`);
      const $ = (id) => document.getElementById(id);
      const picked = [$('tU').textContent, $('tT').textContent, $('tP').placeholder, ...[...$('tS').options].map((o) => o.text)];
      // Out of the page while the language goes back to Arabic, then put back: translated
      // nodes must come back in Arabic, though fresh Arabic nodes are passed over.
      const box = $('tBox');
      box.remove();
      LANG = 'ar'; applyLang();
      document.getElementById('view-home').appendChild(box);
      applyLang();
      return { after, whole, picked, back: [$('tU').textContent, $('tP').placeholder, $('tS').options[1].text] };
    }, snapshot.toString());
    assert.deepEqual(got.after, got.whole);
    assert.deepEqual(got.picked, ['Expenses', 'Month', 'Search by name', 'box', 'L']);
    assert.deepEqual(got.back, ['المصاريف', 'بحث بالاسم', 'لتر']);
    assert.deepEqual(pageErrors(errors), []);
  } finally {
    await context.close();
  }
});
