import { openPage, demoRecord, shot, printPdf } from './support/page.mjs';
const rec = await demoRecord((r) => {
  r.expenses.push({ id: 'big', ts: r.sales[0].ts, name: 'إيجار', amount: 3000, kind: 'rent' });
  r.customers.push({ id: 'cl', ts: 1, name: 'محمد عبد الرحمن الشناوي - مدرس الرياضيات بمدرسة النصر', phone: '', note: '' });
  r.rent = { amount: 1000, day: 10 };
});
for (const [lang, w] of [['ar', 390], ['en', 390], ['ar', 1280], ['en', 1280]]) {
  const { page, context } = await openPage({ storage: rec, lang, viewport: { width: w, height: 844 }, now: '2026-12-17T15:02:00+02:00' });
  await page.evaluate(() => { window.print = () => {}; });
  await shot(page, `zz-home-${lang}-${w}`);
  await page.evaluate(() => showInvoice(DB.sales[0], false));
  await page.waitForTimeout(400);
  await shot(page, `zz-receipt-${lang}-${w}`);
  await page.evaluate(() => { closeModal(); go('profits'); });
  await shot(page, `zz-profits-${lang}-${w}`);
  await page.evaluate(() => { go('stats'); });
  await shot(page, `zz-stats-${lang}-${w}`);
  await page.evaluate(() => { go('customers'); });
  await shot(page, `zz-cust-${lang}-${w}`);
  await page.evaluate(() => { go('settings'); });
  await shot(page, `zz-settings-${lang}-${w}`);
  await page.evaluate(() => { go('inventory'); });
  await shot(page, `zz-inv-${lang}-${w}`);
  if (w === 1280) {
    for (const paper of ['a4', '80', '58']) {
      await page.evaluate((p) => { DB.settings.paper = p; printInvoice(DB.sales[2]); }, paper);
      await printPdf(page, `zz-rcpt-${lang}-${paper}`);
    }
    await page.evaluate(() => printStats());
    await printPdf(page, `zz-stats-${lang}`);
  }
  await context.close();
}
process.exit(0);
