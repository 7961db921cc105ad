// The profit drill-down and the period statistics: calendar periods in local time,
// figures net of expenses and returns, growth, the breakdowns and both printed reports.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { openPage, demoRecord, toastText, shot, printPdf, emptyShop } from './support/page.mjs';

// A fixed clock: Wednesday 12 March 2025, 14:00 in Cairo. Instants are written with
// Cairo's offset of their day (+02:00, or +03:00 in summer time since 2023), never
// computed from node's own time-zone data, which may predate Egypt's summer time.
const at = (iso) => Date.parse(iso);
const NOW = at('2025-03-12T14:00+02:00');

const record = emptyShop;
let saleNo = 0;
// lines: [pid, name, price, cost, qty]
function sale(ts, lines, extra = {}) {
  const items = lines.map(([pid, name, price, cost, qty]) => ({ pid, name, price, cost, qty, unit: 'قطعة' }));
  const sub = Math.round(items.reduce((t, i) => t + i.price * i.qty, 0) * 100) / 100;
  const disc = extra.disc || 0;
  saleNo += 1;
  return { id: 's' + saleNo, no: saleNo, ts, items, sub, disc, tax: 0, total: sub - disc, pay: 'cash',
    customerId: null, cash: sub - disc, change: 0, voided: false, ...extra };
}
const expense = (ts, amount, name = 'مصروف') => ({ id: 'e' + ts, ts, name, amount });

async function open(opts) {
  const ctx = await openPage({ now: NOW, frozen: true, ...opts });
  await ctx.page.evaluate(() => { window.print = () => { window.__printed = (window.__printed || 0) + 1; }; });
  ctx.sym = await ctx.page.evaluate(() => veq.cur());
  return ctx;
}
// For every minus sign before a figure under the selector: whether it is drawn before
// (left of) the figure's first digit.
const minusFirst = (page, sel) => page.evaluate((sel) => {
  const out = [];
  for (const root of document.querySelectorAll(sel)) {
    const w = document.createTreeWalker(root, NodeFilter.SHOW_TEXT);
    for (let n = w.nextNode(); n; n = w.nextNode()) {
      const re = /-(?=[\d.,]*\d)/g;
      for (let m = re.exec(n.nodeValue); m; m = re.exec(n.nodeValue)) {
        const box = (i) => { const r = document.createRange(); r.setStart(n, i); r.setEnd(n, i + 1); return r.getBoundingClientRect(); };
        out.push(box(m.index).left < box(m.index + 1).left);
      }
    }
  }
  return out;
}, sel);
// For every percentage under the selector: whether its sign is drawn after (right of) its
// last digit, as "32.5%" reads in every language.
const percentLast = (page, sel) => page.evaluate((sel) => {
  const out = [];
  for (const root of document.querySelectorAll(sel)) {
    const w = document.createTreeWalker(root, NodeFilter.SHOW_TEXT);
    for (let n = w.nextNode(); n; n = w.nextNode()) {
      const re = /\d%/g;
      for (let m = re.exec(n.nodeValue); m; m = re.exec(n.nodeValue)) {
        const box = (i) => { const r = document.createRange(); r.setStart(n, i); r.setEnd(n, i + 1); return r.getBoundingClientRect(); };
        out.push(box(m.index).left < box(m.index + 1).left);
      }
    }
  }
  return out;
}, sel);
const texts = (page, sel) => page.$$eval(sel, (els) => els.map((e) => e.textContent.trim().replace(/\s+/g, ' ')));

// ---- profit drill-down ---------------------------------------------------------

test('profits with no data: zero summary, empty text, nothing to print, back goes home', async () => {
  const { page, context, errors, sym } = await open({ storage: record() });
  await page.click('#kpiProfit');
  assert.equal(await page.evaluate(() => veq.UI.view), 'profits');
  assert.equal(await page.textContent('#profitTitle'), 'الأرباح');
  assert.equal(await page.textContent('#profitSummary'), `صافي الأرباح 0.00 ${sym} · مبيعات 0.00`);
  assert.equal((await page.textContent('#profitList')).trim(), 'مفيش مبيعات لسه.');
  await page.click('#profitPdf');
  assert.equal(await toastText(page), 'مفيش بيانات للطباعة');
  assert.equal(await page.evaluate(() => window.__printed || 0), 0);
  await page.click('#profitBack');
  assert.equal(await page.evaluate(() => veq.UI.view), 'home');
  assert.deepEqual(errors, []);
  await context.close();
});

test('a year with only an expense has its own red row with no invoices, down to its month', async () => {
  const { page, context, sym } = await open({ storage: record({ expenses: [expense(at('2023-06-10T12:00+03:00'), 15)] }) });
  await page.click('#kpiProfit');
  const row = (sel) => texts(page, `#profitList .row ${sel}`);
  assert.deepEqual(await row('.rname'), ['2023']);
  assert.deepEqual(await row('.rsub'), ['0 فاتورة · مبيعات 0.00 · مصاريف 15.00']);
  assert.deepEqual(await row('.ramt'), ['-15.00']);
  assert.equal(await page.getAttribute('#profitList .ramt', 'class'), 'ramt pf-neg');
  assert.equal(await page.textContent('#profitSummary'),
    `صافي الأرباح -15.00 ${sym} · مبيعات 0.00 · مصاريف 15.00 · خسارة مرتجعات 0.00`);
  await page.click('#profitList [data-profit="2023"]');
  assert.equal(await page.textContent('#profitTitle'), '2023');
  assert.deepEqual(await row('.rname'), ['يونيو 2023']);
  assert.deepEqual(await row('.rsub'), ['0 فاتورة · مبيعات 0.00 · مصاريف 15.00']);
  assert.deepEqual(await row('.ramt'), ['-15.00']);
  await context.close();
});

test('a loss reads minus first in every view and print, and the net profit cards turn red', async () => {
  const rec = record({
    sales: [sale(at('2025-03-12T10:00+02:00'), [['p', 'شاي', 20, 10, 1]])],
    expenses: [expense(at('2025-03-12T11:00+02:00'), 384.8), expense(at('2025-03-11T11:00+02:00'), 10)],
  });
  const red = 'rgb(220, 38, 38)';
  const colour = (page, sel) => page.$eval(sel, (e) => getComputedStyle(e).color);
  for (const lang of ['ar', 'en']) {
    const { page, context, errors } = await open({ storage: rec, lang });
    assert.equal((await page.textContent('#kpiProfit')).trim(), `-384.80 ${await page.evaluate(() => veq.cur())}`);
    assert.deepEqual(await minusFirst(page, '#kpiProfit'), [true]);
    assert.equal(await colour(page, '#kpiProfit .fig'), red);
    // The card itself, not only its digits: the green card read as a gain.
    assert.equal(await colour(page, '#kpiProfit'), red);
    await shot(page, `home-loss-${lang}`);
    await page.click('#kpiProfit');
    assert.deepEqual(await minusFirst(page, '#profitList .ramt, #profitSummary'), [true, true]);
    await page.click('#profitPdf');
    await page.emulateMedia({ media: 'print' });
    assert.deepEqual(await minusFirst(page, '#printArea tbody, #printArea .rp-tot'), [true, true]);
    await page.emulateMedia({ media: 'screen' });
    await page.evaluate(() => veq.go('stats'));
    // Net profit, its share of the sales (a loss of 1874 %), and the day before's net.
    assert.deepEqual(await minusFirst(page, '#repKpis'), [true, true, true]);
    const netCard = '#repKpis .kpi:nth-child(2)';
    assert.equal(await colour(page, `${netCard} .fig`), red);
    assert.equal(await colour(page, `${netCard} .kval`), red);
    assert.equal(await colour(page, '#repKpis .kpi:nth-child(3) .kval'), red);
    assert.equal(await page.$$eval('#repKpis .k-green', (els) => els.length), 0);
    assert.match(await page.textContent('#repKpis .kpi:last-child .ksub'), lang === 'ar' ? /^مبيعات 0\.00 · صافي -10\.00$/ : /^sales 0\.00 · net -10\.00$/);
    await page.click('#repPdf');
    await page.emulateMedia({ media: 'print' });
    assert.deepEqual(await minusFirst(page, '#printArea .rp-tot'), [true, true, true, true]);
    await page.emulateMedia({ media: 'screen' });
    await printPdf(page, `reports-loss-stats-${lang}`);
    assert.deepEqual(errors, []);
    await context.close();
  }
});

test('drilling down: midnight of New Year splits years, months and days; voided sales count nowhere', async () => {
  const rec = record({
    sales: [
      sale(at('2025-01-01T00:10+02:00'), [['p', 'شاي', 25, 20, 2]]),
      sale(at('2025-01-01T09:00+02:00'), [['p', 'شاي', 25, 20, 40]], { voided: true }),
      sale(at('2024-12-31T23:30+02:00'), [['p', 'شاي', 25, 20, 1]]),
    ],
    // Back into counted stock at its cost of 20: the return costs 4 of profit.
    returns: [{ id: 'r', ts: at('2025-01-01T10:00+02:00'), pid: 'p', name: 'شاي', qty: 1, price: 25, amount: 24, cost: 20 }],
  });
  const { page, context } = await open({ storage: rec });
  await page.click('#kpiProfit');
  const rows = () => page.$$eval('#profitList .row', (els) => els.map((r) =>
    [...r.querySelectorAll('.rname, .rsub, .ramt')].map((e) => e.textContent.trim()).join(' | ')));
  assert.deepEqual(await rows(), ['2025 | 1 فاتورة · مبيعات 50.00 · خسارة مرتجعات 4.00 · رجع للعملاء 24.00 | 6.00', '2024 | 1 فاتورة · مبيعات 25.00 | 5.00']);
  await page.click('#profitList [data-profit="2024"]');
  assert.deepEqual(await rows(), ['ديسمبر 2024 | 1 فاتورة · مبيعات 25.00 | 5.00']);
  await page.click('#profitList [data-profit="12"]');
  assert.equal(await page.textContent('#profitTitle'), 'ديسمبر 2024');
  assert.deepEqual(await rows(), ['31/12/2024 | 1 فاتورة · مبيعات 25.00 | 5.00']);
  // Back walks up one level at a time, then home.
  await page.click('#profitBack');
  assert.equal(await page.textContent('#profitTitle'), '2024');
  await page.click('#profitBack');
  assert.equal(await page.textContent('#profitTitle'), 'الأرباح');
  await page.click('#profitList [data-profit="2025"]');
  await page.click('#profitList [data-profit="1"]');
  assert.deepEqual(await rows(), ['1/1/2025 | 1 فاتورة · مبيعات 50.00 · خسارة مرتجعات 4.00 · رجع للعملاء 24.00 | 6.00']);
  // Opening the view again from home always starts at the years.
  await page.click('#sideNav [data-goto="home"]');
  await page.click('#kpiProfit');
  assert.equal(await page.textContent('#profitTitle'), 'الأرباح');
  await context.close();
});

test('day rows of March 2025 run from the 31st down and open nothing; month names follow the language', async () => {
  const rec = record({
    sales: ['01', '15', '31'].map((d) => sale(at(`2025-03-${d}T12:00+02:00`), [['p', 'شاي', 10, 8, 1]])),
  });
  const all = [];
  for (const [lang, title, summary] of [['ar', 'مارس 2025', 'صافي الأرباح'], ['en', 'March 2025', 'Net profit'],
    ['fr', 'مارس 2025', null]]) {
    const { page, context, errors } = await open({ storage: rec, lang });
    await page.click('#kpiProfit');
    await page.click('#profitList [data-profit="2025"]');
    assert.deepEqual(await texts(page, '#profitList .rname'), [title]);
    await page.click('#profitList [data-profit="3"]');
    assert.equal(await page.textContent('#profitTitle'), title);
    if (summary) assert.ok((await page.textContent('#profitSummary')).startsWith(summary));
    assert.deepEqual(await texts(page, '#profitList .rname'), ['31/3/2025', '15/3/2025', '1/3/2025']);
    assert.equal(await page.locator('#profitList .row.click').count(), 0);
    if (lang === 'en') assert.equal(await page.locator('#profitList .rsub').first().textContent(), '1 invoice · sales 10.00');
    await page.click('#profitList [data-profit="2025-03-15"]');
    assert.equal(await page.textContent('#profitTitle'), title, 'a day row is not a level');
    all.push(...errors);
    await context.close();
  }
  assert.deepEqual(all, []);
});

test('the years add up to the home view\'s total profit', async () => {
  const rec = await demoRecord((r) => {
    r.sales[0].ts = at('2024-07-01T12:00+03:00');
    r.sales[1].voided = true;
    r.expenses.push(expense(at('2023-02-02T12:00+02:00'), 1000));
  });
  const { page, context, sym } = await open({ storage: rec });
  await page.click('#kpiProfit');
  const home = await page.evaluate(() => veq.num(veq.netProfitTotal()));
  assert.ok((await page.textContent('#profitSummary')).startsWith(`صافي الأرباح ${home} ${sym}`));
  assert.equal(await page.locator('#profitList .row').count(), 3);
  await context.close();
});

test('printing the months level prints that year\'s months with the year as sub-title', async () => {
  const rec = record({
    sales: [sale(at('2024-03-05T12:00+02:00'), [['p', 'شاي', 100, 60, 1]]), sale(at('2024-11-05T12:00+02:00'), [['p', 'شاي', 50, 40, 2]])],
    expenses: [expense(at('2024-03-09T12:00+02:00'), 12.5)],
  });
  const { page, context, sym } = await open({ storage: rec, lang: 'en' });
  await page.click('#kpiProfit');
  await page.click('#profitList [data-profit="2024"]');
  await page.click('#profitPdf');
  assert.equal(await page.evaluate(() => window.__printed), 1);
  assert.equal(await page.textContent('#printArea .rp-title'), 'Profit report');
  assert.match(await page.textContent('#printArea .rp-meta'), /^2024$/);
  assert.deepEqual(await texts(page, '#printArea thead th'), ['Period', 'Invoices', 'Sales', 'Expenses', 'Margin lost on returns', 'Net profit']);
  assert.deepEqual(await page.$$eval('#printArea tbody tr', (trs) => trs.map((tr) => [...tr.cells].map((c) => c.textContent))),
    [['November 2024', '1', '100.00', '0.00', '0.00', '20.00'], ['March 2024', '1', '100.00', '12.50', '0.00', '27.50']]);
  assert.deepEqual(await texts(page, '#printArea .rp-tot'), [`Total sales200.00 ${sym}`, `Total expenses12.50 ${sym}`,
    `Margin lost on returns0.00 ${sym}`, `Refunds paid out0.00 ${sym}`, `Net profit47.50 ${sym}`]);
  assert.equal(await page.textContent('#printArea .rp-foot'), 'VEQ — Vequora');
  await printPdf(page, 'reports-profit-en');
  await context.close();
});

// ---- statistics: periods -----------------------------------------------------------

test('periods are calendar days, months and years, each compared with the one before', async () => {
  const { page, context } = await open({ storage: record() });
  const cases = [
    { ui: { repRange: 'today', repDate: '2024-03-01' }, label: '1/3/2024', prev: '29/2/2024',
      from: at('2024-03-01T00:00+02:00'), to: at('2024-03-02T00:00+02:00'), pfrom: at('2024-02-29T00:00+02:00') },
    { ui: { repRange: 'today', repDate: '2025-03-01' }, label: '1/3/2025', prev: '28/2/2025',
      from: at('2025-03-01T00:00+02:00'), to: at('2025-03-02T00:00+02:00'), pfrom: at('2025-02-28T00:00+02:00') },
    { ui: { repRange: 'month', repMonth: '2025-01' }, label: 'يناير 2025', prev: 'ديسمبر 2024',
      from: at('2025-01-01T00:00+02:00'), to: at('2025-02-01T00:00+02:00'), pfrom: at('2024-12-01T00:00+02:00') },
    { ui: { repRange: 'month', repMonth: '2024-12' }, label: 'ديسمبر 2024', prev: 'نوفمبر 2024',
      from: at('2024-12-01T00:00+02:00'), to: at('2025-01-01T00:00+02:00'), pfrom: at('2024-11-01T00:00+02:00') },
    { ui: { repRange: 'year', repYear: 2024 }, label: '2024', prev: '2023',
      from: at('2024-01-01T00:00+02:00'), to: at('2025-01-01T00:00+02:00'), pfrom: at('2023-01-01T00:00+02:00') },
    // Cairo's clocks jump from 00:00 to 01:00 on 26 April 2024 and fall back an hour at
    // the end of 31 October 2024: those days are 23 and 25 hours long.
    { ui: { repRange: 'today', repDate: '2024-04-26' }, label: '26/4/2024', prev: '25/4/2024',
      from: at('2024-04-26T01:00+03:00'), to: at('2024-04-27T00:00+03:00'), pfrom: at('2024-04-25T00:00+02:00'), hours: 23 },
    { ui: { repRange: 'today', repDate: '2024-10-31' }, label: '31/10/2024', prev: '30/10/2024',
      from: at('2024-10-31T00:00+03:00'), to: at('2024-11-01T00:00+02:00'), pfrom: at('2024-10-30T00:00+03:00'), hours: 25 },
    // Unset choices mean today, this month and this year.
    { ui: { repRange: 'today' }, label: '12/3/2025', prev: '11/3/2025',
      from: at('2025-03-12T00:00+02:00'), to: at('2025-03-13T00:00+02:00'), pfrom: at('2025-03-11T00:00+02:00') },
    { ui: { repRange: 'month' }, label: 'مارس 2025', prev: 'فبراير 2025',
      from: at('2025-03-01T00:00+02:00'), to: at('2025-04-01T00:00+02:00'), pfrom: at('2025-02-01T00:00+02:00') },
  ];
  for (const c of cases) {
    const got = await page.evaluate((ui) => {
      delete veq.UI.repDate; delete veq.UI.repMonth; delete veq.UI.repYear;
      Object.assign(veq.UI, ui);
      const w = veq.repWindow();
      const p = veq.prevWindow(w);
      return { w, p };
    }, c.ui);
    const name = JSON.stringify(c.ui);
    assert.equal(got.w.label, c.label, name);
    assert.equal(got.p.label, c.prev, name);
    assert.equal(got.w.from, c.from, name);
    assert.equal(got.w.to, c.to, name);
    assert.equal(got.p.from, c.pfrom, name);
    assert.equal(got.p.to, c.from, name);
    if (c.hours) assert.equal((got.w.to - got.w.from) / 3600000, c.hours, name);
  }
  await context.close();
});

test('the day picker, the pill and the edges of a day', async () => {
  const rec = record({
    sales: [
      sale(at('2024-03-02T00:00+02:00'), [['p', 'شاي', 1000, 0, 1]]),
      sale(at('2024-03-01T23:59:59.999+02:00'), [['p', 'شاي', 10, 5, 1]]),
      sale(at('2024-03-01T00:00+02:00'), [['p', 'شاي', 20, 5, 1]]),
      sale(at('2024-02-29T23:59:59.999+02:00'), [['p', 'شاي', 300, 0, 1]]),
    ],
  });
  const { page, context, errors } = await open({ storage: rec });
  await page.click('#sideNav [data-goto="stats"]');
  await page.fill('#repDate', '2024-03-01');
  assert.equal(await page.textContent('#repLabel'), '1/3/2024 · مقارنة بـ 29/2/2024');
  const kpis = await texts(page, '#repKpis .kpi');
  assert.match(kpis[0], /^المبيعات 30\.00/);
  assert.match(kpis[6], /^عدد الفواتير 2$/);
  assert.match(kpis[9], /^الفترة السابقة 300\.00 .* مبيعات 300\.00 · صافي 300\.00$/);
  assert.deepEqual(errors, []);
  await context.close();
});

test('growth: none without a previous figure, towards profit is up, rounded to one decimal', async () => {
  const { page, context } = await open({ storage: record() });
  const cases = [[100, -200, 150], [200, 300, -33.3], [100, 100, 0], [5, 0, null], [5, 0.004, null],
    [5, -0.004, null], [5, null, null], [1, 3, -66.7], [0, 50, -100], [250, 200, 25]];
  for (const [now, prev, want] of cases) {
    assert.equal(await page.evaluate(([a, b]) => veq.growthPct(a, b), [now, prev]), want, `${now} vs ${prev}`);
  }
  await context.close();
});

test('growth tags on screen and on paper: down 33.3% in sales, up 150% in profit, — without a previous period', async () => {
  const rec = record({
    sales: [
      sale(at('2025-03-12T09:00+02:00'), [['p', 'شاي', 200, 100, 1]]),
      sale(at('2025-03-11T09:00+02:00'), [['p', 'شاي', 300, 200, 1]]),
    ],
    expenses: [expense(at('2025-03-11T10:00+02:00'), 300)],
  });
  const { page, context, sym } = await open({ storage: rec });
  await page.click('#sideNav [data-goto="stats"]');
  const tags = () => page.$$eval('#repKpis .gtag', (els) => els.map((e) => [e.className, e.textContent]));
  assert.deepEqual(await tags(), [['gtag down', '▼ 33.3%'], ['gtag up', '▲ 150%']]);
  await page.click('#repPdf');
  const tots = await texts(page, '#printArea .rp-tot');
  assert.equal(tots[0], `المبيعات200.00 ${sym} · -33.3%`);
  assert.equal(tots[1], `صافي الربح100.00 ${sym} · +150%`);
  assert.equal(await page.textContent('#printArea .rp-tot .pct'), '-33.3%');
  // The day before has no day before it with sales: no growth at all.
  await page.fill('#repDate', '2025-03-11');
  assert.deepEqual(await tags(), [['gtag flat', '—'], ['gtag flat', '—']]);
  await page.click('#repPdf');
  assert.equal((await texts(page, '#printArea .rp-tot'))[0], `المبيعات300.00 ${sym}`);
  assert.equal(await page.locator('#printArea .pct').count(), 0);
  await context.close();
});

test('a typed year is kept between 2000 and 2100, an empty one means this year', async () => {
  const { page, context } = await open({ storage: record() });
  await page.click('#sideNav [data-goto="stats"]');
  await page.click('#repRange [data-range="year"]');
  assert.equal(await page.inputValue('#repYear'), '2025');
  for (const [typed, year] of [['1990', 2000], ['2200', 2100], ['2019', 2019], ['', 2025]]) {
    await page.fill('#repYear', typed);
    await page.press('#repYear', 'Tab');
    assert.equal(await page.evaluate(() => veq.UI.repYear), year, typed);
    assert.equal(await page.inputValue('#repYear'), String(year), typed);
    assert.match(await page.textContent('#repLabel'), new RegExp(`^${year} · مقارنة بـ ${year - 1}$`));
  }
  // Switching kinds keeps each kind's choice.
  await page.click('#repRange [data-range="month"]');
  await page.selectOption('#repMonth', '2024-02');
  await page.click('#repRange [data-range="year"]');
  await page.click('#repRange [data-range="month"]');
  assert.equal(await page.inputValue('#repMonth'), '2024-02');
  assert.match(await page.textContent('#repLabel'), /^فبراير 2024 · مقارنة بـ يناير 2024$/);
  await context.close();
});

test('a year with sales on 40 days draws the last 31, scaled over all 40', async () => {
  const sales = [];
  // Every third day from 1 January 2024, at 10:00 in winter and 11:00 once summer time
  // has begun: always the same calendar day.
  const first = at('2024-01-01T10:00+02:00');
  for (let i = 0; i < 40; i++) {
    sales.push(sale(first + i * 3 * 86400000, [['p', 'شاي', i === 0 ? 1000 : 100, 50, 1]]));
  }
  const { page, context } = await open({ storage: record({ sales }) });
  await page.click('#sideNav [data-goto="stats"]');
  await page.click('#repRange [data-range="year"]');
  await page.fill('#repYear', '2024');
  await page.press('#repYear', 'Tab');
  const bars = await page.$$eval('#repDays .bar', (els) => els.map((b) =>
    [b.querySelector('.bar-lbl').textContent, b.style.getPropertyValue('--w')]));
  assert.equal(bars.length, 31);
  // Calendar arithmetic on a date alone, in UTC, where no zone can move it.
  const dm = (i) => { const d = new Date(Date.UTC(2024, 0, 1 + i * 3)); return `${d.getUTCDate()}/${d.getUTCMonth() + 1}`; };
  assert.deepEqual(bars[0], [dm(9), '10%']);
  assert.deepEqual(bars.at(-1), [dm(39), '10%']);
  await context.close();
});

test('the month\'s breakdowns: best sellers, payment methods, suppliers and low stock', async () => {
  const P = (id, name, price, cost, stock, extra) => ({ id, name, price, cost, unit: 'قطعة', cat: 'بقالة', barcode: '', stock, ...extra });
  const rec = record({
    products: [P('p1', 'شاي', 25, 20, 2), P('p2', 'سكر', 38, 34, 0), P('p3', 'مياه', 7, 5, 100),
      P('p4', 'عيش', 1, 0.5, null), P('p5', 'زيت', 60, 50, 6, { minStock: 10 }), P('p6', 'رز', 30, 25, 5)],
    suppliers: [{ id: 'A', ts: 1, name: 'شركة الدوفار', phone: '', note: '' },
      { id: 'B', ts: 1, name: 'مصنع النيل', phone: '', note: '' }, { id: 'C', ts: 1, name: 'مورد خالص', phone: '', note: '' }],
    supplies: [
      { id: 'u1', no: 1, ts: at('2025-03-03T12:00+02:00'), supplierId: 'A', items: [], total: 500 },
      { id: 'u2', no: 2, ts: at('2025-01-03T12:00+02:00'), supplierId: 'B', items: [], total: 80 },
      { id: 'u3', no: 3, ts: at('2025-02-03T12:00+02:00'), supplierId: 'C', items: [], total: 50 },
    ],
    payments: [{ id: 'y1', ts: at('2025-03-04T12:00+02:00'), party: 'supplier', partyId: 'A', amount: 200, note: '' },
      { id: 'y2', ts: at('2025-02-04T12:00+02:00'), party: 'supplier', partyId: 'C', amount: 50, note: '' }],
    sales: [
      sale(at('2025-03-10T12:00+02:00'), [['p1', 'شاي', 25, 20, 2]]),
      sale(at('2025-03-09T12:00+02:00'), [['p2', 'سكر', 38, 34, 1]], { disc: 10, pay: 'card' }),
      sale(at('2025-03-08T12:00+02:00'), [['p1', 'شاي', 25, 20, 4]], { pay: 'wallet', paid: 40, due: 60 }),
      sale(at('2025-03-07T12:00+02:00'), [['p3', 'مياه', 7, 5, 10]], { voided: true }),
      sale(at('2025-03-06T12:00+02:00'), [[null, 'حاجة قديمة', 5, 0, 2]]),
    ],
    expenses: [expense(at('2025-03-02T12:00+02:00'), 5)],
    returns: [{ id: 'r', ts: at('2025-03-02T12:00+02:00'), pid: 'p1', name: 'شاي', qty: 1, price: 25, amount: 23, cost: 20 }],
  });
  const { page, context, errors, sym } = await open({ storage: rec });
  await page.click('#sideNav [data-goto="stats"]');
  await page.click('#repRange [data-range="month"]');
  const kpis = await texts(page, '#repKpis .kpi .kval');
  assert.deepEqual(kpis, [`188.00 ${sym}`, `26.00 ${sym}`, '13.8%', `5.00 ${sym}`, `3.00 ${sym}`,
    `23.00 ${sym}`, '4', `47.00 ${sym}`, `500.00 ${sym}`, `0.00 ${sym}`]);
  assert.deepEqual(await texts(page, '#repTop .bar'), ['شاي 150.00', 'سكر 38.00', 'حاجة قديمة 10.00']);
  assert.deepEqual(await texts(page, '#repPay .prow'),
    // The wallet sale of 100 left 60 unpaid: only 40 came in by wallet, 60 is credit.
    [`كاش 60.00 ${sym} · 32%`, `فيزا 28.00 ${sym} · 15%`, `محفظة 40.00 ${sym} · 21%`, `آجل 60.00 ${sym} · 32%`]);
  // The rate and the shares, all read digits first and sign last inside Arabic.
  assert.deepEqual(await percentLast(page, '#repKpis, #repPay'), [true, true, true, true, true]);
  const sup = await page.$$eval('#repSup .bar', (els) => els.map((b) =>
    [b.textContent.replace(/\s+/g, ' ').trim(), b.style.getPropertyValue('--w')]));
  assert.deepEqual(sup, [['شركة الدوفار 500.00', '100%'], ['مصنع النيل 0.00', '4%']]);
  assert.deepEqual(await texts(page, '#repLow .row .rmain'),
    ['سكر خلص من المخزن', 'شاي متبقي 2 قطعة', 'رز متبقي 5 قطعة', 'زيت متبقي 6 قطعة']);
  await page.click('#repLow [data-restock="p5"]');
  assert.equal(await page.isVisible('#modal.open'), true);
  await page.keyboard.press('Escape');

  // On paper, in English: the full line profit of the discounted sugar, the suppliers with their debts.
  await page.evaluate(() => { veq.DB.settings.lang = 'en'; veq.LANG = 'en'; veq.renderAll(); });
  await page.click('#repPdf');
  const rows = (n) => page.$$eval(`#printArea table:nth-of-type(${n}) tbody tr`, (trs) => trs.map((tr) => [...tr.cells].map((c) => c.textContent)));
  assert.deepEqual(await rows(1), [['شاي', '6', '150.00', '30.00'], ['سكر', '1', '38.00', '4.00'], ['حاجة قديمة', '2', '10.00', '10.00']]);
  assert.deepEqual(await rows(2), [['شركة الدوفار', '500.00', '300.00'], ['مصنع النيل', '0.00', '80.00']]);
  const tots = await texts(page, '#printArea .rp-tot');
  assert.equal(tots[6], 'Previous period (February 2025)sales 0.00 · net 0.00');
  assert.equal(tots.at(-1), 'Payment methodsCash 60.00 · Card 28.00 · Wallet 40.00 · Credit 60.00');
  assert.equal(await page.textContent('#printArea .rp-title'), 'Statistics');
  await printPdf(page, 'reports-stats-en');
  assert.deepEqual(errors, []);
  await context.close();
});

test('an empty period prints with placeholder rows', async () => {
  const { page, context } = await open({ storage: record() });
  await page.click('#sideNav [data-goto="stats"]');
  assert.equal((await page.textContent('#repDays')).trim(), 'مفيش بيانات.');
  assert.equal((await page.textContent('#repTop')).trim(), 'مفيش مبيعات لسه.');
  assert.equal((await page.textContent('#repSup')).trim(), 'مفيش مشتريات في الفترة دي.');
  assert.equal((await page.textContent('#repLow')).trim(), 'المخزون كويس.');
  await page.click('#repPdf');
  assert.equal(await page.evaluate(() => window.__printed), 1);
  assert.deepEqual(await page.$$eval('#printArea tbody td', (tds) => tds.map((t) => [t.textContent, t.colSpan])), [['—', 4], ['—', 3]]);
  assert.equal((await texts(page, '#printArea .rp-tot')).at(-1), 'طرق الدفع—');
  await context.close();
});

test('the statistics and profit views look right in both directions and on a phone', async () => {
  const rec = await demoRecord();
  const all = [];
  for (const [lang, viewport] of [['ar', { width: 1280, height: 800 }], ['en', { width: 390, height: 844 }],
    ['en', { width: 1280, height: 800 }], ['ar', { width: 390, height: 844 }]]) {
    const { page, context, errors } = await openPage({ storage: rec, lang, viewport });
    await page.evaluate(() => { window.print = () => {}; veq.go('stats'); });
    await shot(page, `reports-stats-${lang}-${viewport.width}`);
    if (viewport.width === 1280) {
      await page.click('#repPdf');
      await printPdf(page, `reports-stats-demo-${lang}`);
    }
    await page.evaluate(() => veq.go('home'));
    await page.click('#kpiProfit');
    await shot(page, `reports-profits-${lang}-${viewport.width}`);
    if (viewport.width === 1280) {
      await page.click('#profitList .row.click');
      await page.click('#profitPdf');
      await printPdf(page, `reports-profit-demo-${lang}`);
    }
    all.push(...errors);
    await context.close();
  }
  assert.deepEqual(all, []);
});

test('a return costs profit its value less the cost of goods back in counted stock, the same in every view and print', async () => {
  const rec = record({
    sales: [sale(at('2025-03-10T12:00+02:00'), [['p', 'شاي', 25, 15, 4]])],
    expenses: [expense(at('2025-03-11T12:00+02:00'), 5)],
    returns: [
      // Back into counted stock: 30 given back, 2 × 8 of goods regained, 14 lost.
      { id: 'r1', ts: at('2025-03-11T12:00+02:00'), pid: 'p', name: 'شاي', qty: 2, price: 15, amount: 30, cost: 8, restocked: true },
      // Its stock is not counted: the whole 10 is lost.
      { id: 'r2', ts: at('2025-03-11T12:00+02:00'), pid: 'q', name: 'عيش', qty: 1, price: 10, amount: 10, cost: 5, restocked: false },
      // Recorded before the mark existed: it went into stock, 6 − 4 = 2 lost.
      { id: 'r3', ts: at('2025-03-12T12:00+02:00'), pid: 'p', name: 'شاي', qty: 1, price: 6, amount: 6, cost: 4 },
    ],
  });
  // Sales profit 40, expenses 5, returns 14 + 10 + 2 = 26: net 9.
  const { page, context, errors, sym } = await open({ storage: rec });
  assert.equal(await page.textContent('#kpiProfit'), `9.00 ${sym}`);
  await page.click('#kpiProfit');
  assert.equal(await page.textContent('#profitSummary'), `صافي الأرباح 9.00 ${sym} · مبيعات 100.00 · مصاريف 5.00 · خسارة مرتجعات 26.00 · رجع للعملاء 46.00`);
  await page.click('#profitList [data-profit="2025"]');
  await page.click('#profitList [data-profit="3"]');
  assert.deepEqual(await texts(page, '#profitList .ramt'), ['-2.00', '-29.00', '40.00']);
  await page.click('#profitPdf');
  const tots = await texts(page, '#printArea .rp-tot');
  assert.ok(tots.includes(`خسارة المرتجعات26.00 ${sym}`), tots.join(' | '));
  assert.ok(tots.includes(`صافي الربح9.00 ${sym}`), tots.join(' | '));
  await page.click('#sideNav [data-goto="stats"]');
  await page.click('#repRange [data-range="month"]');
  const kpis = await texts(page, '#repKpis .kpi .kval');
  assert.deepEqual([kpis[1], kpis[3], kpis[4]], [`9.00 ${sym}`, `5.00 ${sym}`, `26.00 ${sym}`]);
  await page.click('#repPdf');
  const st = await texts(page, '#printArea .rp-tot');
  assert.ok(st.some((t) => t.startsWith(`صافي الربح9.00 ${sym}`)), st.join(' | '));
  assert.ok(st.includes(`خسارة المرتجعات26.00 ${sym}`), st.join(' | '));
  assert.ok(st.includes(`فلوس رجعت للعملاء46.00 ${sym}`), st.join(' | '));
  assert.deepEqual(errors, []);
  await context.close();
});

test('a return through the form: profit falls by what the stock did not take back', async () => {
  const rec = record({
    products: [{ id: 'p', name: 'شيبسي', price: 10, cost: 8, unit: 'قطعة', cat: 'سناكس', barcode: '', stock: 3 },
      { id: 'q', name: 'عيش', price: 2, cost: 1, unit: 'قطعة', cat: 'مخبوزات', barcode: '', stock: null }],
  });
  const { page, context, errors, sym } = await open({ storage: rec });
  const fig = async (id) => Number((await page.textContent(id)).replace(sym, '').replace(/,/g, '').trim());
  const give = async (pid, qty) => {
    await page.evaluate(() => veq.go('expenses'));
    await page.click('#exTabs [data-extab="returns"]');
    await page.click('#exAdd');
    await page.click(`#retList [data-ret="${pid}"]`);
    await page.fill('#retQty', String(qty));
    await page.click('#retSave');
    await page.evaluate(() => veq.go('home'));
  };
  assert.deepEqual([await fig('#kpiProfit'), await fig('#kpiCapital')], [0, 24]);
  // Four chips back for 40: the capital gains their cost of 32, the profit loses 8.
  await give('p', 4);
  assert.deepEqual([await fig('#kpiProfit'), await fig('#kpiCapital')], [-8, 56]);
  // Bread is not counted: the 6 paid back for three loaves are lost whole.
  await give('q', 3);
  assert.deepEqual([await fig('#kpiProfit'), await fig('#kpiCapital')], [-14, 56]);
  assert.deepEqual(errors, []);
  await context.close();
});

test('long names in the statistics\' bars are cut at their own end, in either direction', async () => {
  const long = 'مسحوق غسيل برسيل أوتوماتيك لافندر عبوة كبيرة اقتصادية ستة كيلو';
  const latin = 'Persil Automatic Lavender Washing Powder Economy Pack Six Kilos';
  const rec = record({
    sales: [sale(at('2025-03-12T10:00+02:00'), [['p1', long, 90, 50, 2], ['p2', latin, 80, 50, 2], ['p3', 'شاي', 5, 2, 1]])],
  });
  for (const lang of ['ar', 'en']) {
    const { page, context, errors } = await open({ storage: rec, lang, viewport: { width: 390, height: 844 } });
    await page.evaluate(() => veq.go('stats'));
    const got = await page.$$eval('#repTop .bar-lbl', (els) => els.map((e) => {
      const box = e.getBoundingClientRect();
      const t = e.firstChild;
      const r = document.createRange();
      r.setStart(t, 0);
      r.setEnd(t, 1);
      const first = r.getBoundingClientRect();
      return { name: t.nodeValue, cut: e.scrollWidth > e.clientWidth,
        seen: first.width > 0 && first.left >= box.left - 0.5 && first.right <= box.right + 0.5 };
    }));
    const by = Object.fromEntries(got.map((g) => [g.name, g]));
    for (const n of [long, latin]) {
      assert.equal(by[n].cut, true, `${lang}: ${n} is long`);
      assert.equal(by[n].seen, true, `${lang}: ${n} keeps its first letter`);
    }
    await shot(page, `reports-long-names-${lang}`);
    assert.deepEqual(errors, []);
    await context.close();
  }
});
