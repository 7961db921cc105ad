// The record's life (load, repair, save) and the shell (navigation, modal, toast, layout).
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { openPage, demoRecord, emptyShop, stored, toastText, toastShown, shot } from './support/page.mjs';

test('first start stores a demo record at once and asks for setup', async () => {
  const { page, context, errors } = await openPage();
  const rec = await stored(page);
  assert.equal(rec.settings.setup, false);
  assert.equal(rec.settings.demo, true);
  assert.equal(rec.products.length, 4);
  assert.deepEqual(rec.sales.map((s) => s.no), [6, 5, 4, 3, 2, 1]);
  assert.deepEqual(rec.sales.map((s) => s.total), [80, 52, 53, 136, 46, 116]);
  assert.equal(rec.counter, 7);
  assert.equal(rec.supCounter, 3);
  assert.equal(await page.isHidden('#setup'), false);
  assert.deepEqual(errors, []);
  await context.close();
});

// A save sends a journal's kept entries only when reported changed: the browser tests'
// closing of a page on a store catches code that changes one in place and does not say so.
test('a journal entry changed in place reaches the store only when reported, and closing the page says so', async () => {
  const shop = emptyShop({ expenses: [{ id: 'a', ts: Date.parse('2025-03-01T10:00:00+02:00'), name: 'كهربا', amount: 100 }] });
  for (const reported of [true, false]) {
    const { page, context, errors } = await openPage({ storage: shop });
    const saved = await page.evaluate((r) => {
      const e = veq.DB.expenses[0];
      e.amount = 250;
      if (r) veq.entryChanged(e);
      return veq.save();
    }, reported);
    assert.equal(saved, true);
    assert.equal((await stored(page)).expenses[0].amount, reported ? 250 : 100);
    assert.deepEqual(errors, []);
    if (reported) await context.close();
    else await assert.rejects(context.close(), /expenses\[0\]: stored .*"amount":100.*in the page .*"amount":250/);
  }
});

test('loading repairs missing parts and keeps what is stored', async () => {
  const base = { products: [], sales: [{ id: 's', no: 9, ts: 1, items: [], total: 5 }] };
  const cases = [
    { rec: base, check: (r) => {
      assert.deepEqual(r.shop, { name: 'محل الأنوار', currency: 'EGP', tax: 0, prefix: 'VEQ', phone: '', address: '' });
      assert.equal(r.settings.setup, true);
      assert.equal(r.settings.low, 5);
      assert.equal(r.counter, 1);
      assert.equal(r.supCounter, 1);
      assert.equal(r.rent, null);
      for (const k of ['customers', 'suppliers', 'supplies', 'payments', 'expenses', 'returns', 'employees']) assert.deepEqual(r[k], []);
    } },
    { rec: { ...base, shop: { name: '', currency: '' }, settings: { low: 0, lang: 'en' }, counter: 0, supCounter: 12, customers: null },
      check: (r) => {
        assert.equal(r.shop.name, '');
        assert.equal(r.shop.currency, 'EGP');
        assert.equal(r.shop.prefix, 'VEQ');
        assert.equal(r.settings.low, 0);
        assert.equal(r.settings.lang, 'en');
        assert.equal(r.counter, 1);
        assert.equal(r.supCounter, 12);
        assert.deepEqual(r.customers, []);
      } },
  ];
  for (const { rec, check } of cases) {
    const { page, context, errors } = await openPage({ storage: rec });
    check(await stored(page));
    assert.equal(await page.isHidden('#setup'), true, 'a record without settings.setup opens the app');
    assert.ok(await page.isVisible('#view-home'));
    assert.deepEqual(errors, []);
    await context.close();
  }
});

test('navigation by side navigation, tab bar and data-goto marks one view', async () => {
  const rec = await demoRecord();
  const { page, context } = await openPage({ storage: rec, viewport: { width: 1280, height: 800 } });
  const state = () => page.evaluate(() => ({
    view: veq.UI.view,
    active: [...document.querySelectorAll('section.view.active')].map((s) => s.id),
    tab: [...document.querySelectorAll('#tabbar .tab.active')].map((t) => t.dataset.view),
    side: [...document.querySelectorAll('#sideNav .sn-item.on')].map((t) => t.dataset.goto),
  }));
  assert.deepEqual(await state(), { view: 'home', active: ['view-home'], tab: ['home'], side: ['home'] });
  await page.click('#sideNav [data-goto="customers"]');
  assert.deepEqual(await state(), { view: 'customers', active: ['view-customers'], tab: [], side: ['customers'] });
  await page.click('#view-customers [data-goto="home"]');
  assert.equal((await state()).view, 'home');
  await page.evaluate(() => veq.go('debts'));
  assert.deepEqual(await state(), { view: 'debts', active: ['view-debts'], tab: [], side: [] });
  await page.setViewportSize({ width: 390, height: 844 });
  await page.click('#tabbar [data-view="settings"]');
  assert.deepEqual(await state(), { view: 'settings', active: ['view-settings'], tab: ['settings'], side: ['settings'] });
  await context.close();
});

test('Ctrl with plus, minus and 0 zooms the page, this PC remembers it, and the paper is not zoomed', async () => {
  const { page, context } = await openPage({ storage: await demoRecord(), viewport: { width: 1024, height: 600 } });
  const zoom = () => page.evaluate(() => document.documentElement.style.zoom);
  const saveBottom = () => page.evaluate(() => { veq.go('sell'); return document.getElementById('sellSave').getBoundingClientRect().bottom; });
  const before = await saveBottom();
  await page.keyboard.press('Control+Minus');
  await page.keyboard.press('Control+Minus');
  assert.equal(await zoom(), '0.8');
  assert.ok(await saveBottom() < before, 'the save button comes up the screen');
  await page.reload();
  await page.waitForFunction(() => typeof veq !== 'undefined' && veq.STORE.booted === true);
  assert.equal(await zoom(), '0.8');
  assert.equal(await page.evaluate(() => 'zoom' in veq.DB.settings), false, 'not in the shop\'s record');
  await page.emulateMedia({ media: 'print' });
  assert.equal(await page.evaluate(() => getComputedStyle(document.documentElement).zoom), '1');
  await page.emulateMedia({ media: 'screen' });
  await page.keyboard.press('Control+Equal');
  assert.equal(await zoom(), '0.9');
  await page.keyboard.press('Control+0');
  assert.equal(await zoom(), '');
  await context.close();
});

test('side navigation from 1000 px, tab bar below it', async () => {
  const rec = await demoRecord();
  const { page, context } = await openPage({ storage: rec });
  for (const [width, side, tabs] of [[1000, true, false], [999, false, true], [390, false, true], [1440, true, false]]) {
    await page.setViewportSize({ width, height: 800 });
    assert.equal(await page.isVisible('#sideNav'), side, `side nav at ${width}`);
    assert.equal(await page.isVisible('#tabbar'), tabs, `tab bar at ${width}`);
  }
  await context.close();
});

test('modal: Escape closes it, a confirmation replaces a form and runs after closing', async () => {
  const rec = await demoRecord();
  const { page, context } = await openPage({ storage: rec });
  await page.keyboard.press('Escape');
  assert.equal(await page.evaluate(() => veq.UI.view), 'home');
  await page.evaluate(() => {
    veq.openModal('نموذج', '<div class="form"><input id="fld"><button id="ask">x</button></div>');
    document.getElementById('ask').addEventListener('click', () => {
      veq.confirmDialog('متأكد؟', 'هيتمسح <b>كل</b> حاجة', 'امسح', () => {
        window.__ran = { modalOpen: document.getElementById('modal').classList.contains('open') };
      }, true);
    });
  });
  await page.click('#ask');
  assert.equal(await page.locator('#fld').count(), 0, 'the form was replaced');
  assert.equal(await page.textContent('#modalBody p'), 'هيتمسح <b>كل</b> حاجة');
  assert.ok(await page.evaluate(() => document.getElementById('cYes').classList.contains('danger')));
  await page.click('#cYes');
  assert.deepEqual(await page.evaluate(() => window.__ran), { modalOpen: false });

  await page.evaluate(() => veq.openModal('x', '<p>y</p>'));
  await page.keyboard.press('Escape');
  assert.equal(await page.evaluate(() => document.getElementById('modal').classList.contains('open')), false);
  assert.ok(await page.isHidden('#backdrop'));
  await page.evaluate(() => veq.openModal('x', '<p>y</p>'));
  await page.mouse.click(5, 5);
  assert.equal(await page.evaluate(() => document.getElementById('modal').classList.contains('open')), false);
  await context.close();
});

test('a second toast replaces the first and stays 2,400 ms from its own start', async () => {
  const rec = await demoRecord();
  const { page, context } = await openPage({ storage: rec, now: '2026-03-10T10:00:00+02:00' });
  // Time moves only when the test moves it: on a loaded machine the real time between two
  // steps can be longer than the 400 ms the last check leaves.
  await page.clock.pauseAt(new Date('2026-03-10T10:10:00+02:00'));
  await page.evaluate(() => veq.toast('اتحفظ'));
  await page.clock.runFor(2000);
  await page.evaluate(() => veq.toast('اتحذف'));
  assert.equal(await toastText(page), 'اتحذف');
  await page.clock.runFor(2000);
  assert.equal(await toastShown(page), true);
  await page.clock.runFor(500);
  assert.equal(await toastShown(page), false);
  await context.close();
});

test('the shell at desktop and phone widths', async () => {
  const rec = await demoRecord();
  for (const [w, h, lang] of [[1280, 800, 'ar'], [390, 844, 'ar'], [1280, 800, 'en'], [390, 844, 'en']]) {
    const { page, context, errors } = await openPage({ storage: rec, lang, viewport: { width: w, height: h } });
    await shot(page, `shell-${lang}-${w}`);
    assert.deepEqual(errors, []);
    await context.close();
  }
});

// Every visible control of every view and of the main forms, on a phone: at least 44 × 44 px
// and 8 px from the next one. The tab bar is one strip of full-height tabs that touch, and a
// control that holds another (a clickable row and its buttons) is measured apart from it.
test('on a 390 px phone every tap target is 44 × 44 px or more, 8 px from the next', async () => {
  const rec = await demoRecord();
  for (const lang of ['ar', 'en']) {
    const { page, context, errors } = await openPage({ storage: rec, lang, viewport: { width: 390, height: 844 } });
    const screens = [
      ...['home', 'sell', 'inventory', 'stats', 'invoices', 'customers', 'suppliers', 'pricelist', 'shortages',
        'expenses', 'rent', 'employees', 'settings', 'profits', 'debts', 'receivables'].map((v) => `veq.go('${v}')`),
      "veq.go('inventory'); veq.productForm(veq.DB.products[0].id)",
      "veq.go('addproduct')",
      "veq.supplyForm(veq.DB.suppliers[0].id)",
      "veq.customerView(veq.DB.customers[0].id)",
      "veq.collectForm('customer', veq.DB.customers[0].id, 10)",
      "veq.go('expenses'); veq.expenseForm()",
      "veq.go('rent'); veq.rentPayForm()",
      "veq.go('employees'); veq.employeeForm()",
    ];
    const faults = await page.evaluate((screens) => {
      const SEL = 'button, a[href], input:not([type=hidden]), select, textarea, [data-goto], .row.click';
      const found = [];
      for (const s of screens) {
        veq.closeModal();
        // eslint-disable-next-line no-eval
        (0, eval)(s);
        const modal = document.getElementById('modal').classList.contains('open');
        const els = [...document.querySelectorAll(SEL)].filter((e) => {
          if (modal !== !!e.closest('#modal')) return false;
          if (!modal && e.closest('#backdrop')) return false;
          const r = e.getBoundingClientRect();
          return r.width > 0 && r.height > 0 && e.offsetParent !== null && getComputedStyle(e).visibility !== 'hidden';
        });
        const name = (e) => `${e.tagName.toLowerCase()}${e.id ? '#' + e.id : ''}.${String(e.className).replace(/ /g, '.')}`;
        for (const e of els) {
          const r = e.getBoundingClientRect();
          if (r.width < 44 || r.height < 44) found.push(`${s}: ${name(e)} ${Math.round(r.width)}×${Math.round(r.height)}`);
        }
        for (let i = 0; i < els.length; i++) {
          for (let j = i + 1; j < els.length; j++) {
            const a = els[i];
            const b = els[j];
            if (a.contains(b) || b.contains(a)) continue;
            const inBar = [a, b].filter((e) => e.closest('#tabbar')).length;
            if (inBar === 2 || (inBar === 1 && !modal)) continue;
            const ra = a.getBoundingClientRect();
            const rb = b.getBoundingClientRect();
            const gap = Math.max(rb.left - ra.right, ra.left - rb.right, rb.top - ra.bottom, ra.top - rb.bottom);
            if (gap < 7.5) found.push(`${s}: ${name(a)} and ${name(b)} ${gap.toFixed(1)} px apart`);
          }
        }
      }
      return [...new Set(found)];
    }, screens);
    assert.deepEqual(faults, [], lang);
    assert.deepEqual(errors, [], lang);
    await context.close();
  }
});
