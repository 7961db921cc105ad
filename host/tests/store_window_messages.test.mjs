// What the page says when the store is not as it should be, through the real veqwin (see
// store_window_support.mjs): a folder where shop.db should be, a store another program
// holds at start, and a damaged store set aside.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { mkdirSync, rmdirSync, rmSync, writeFileSync, readdirSync } from 'node:fs';
import { join } from 'node:path';
import {
  SHOP, newApp, dataDir, startHost, killHost, commit, state, openApp, wholeCommit, noticeText, shot,
} from './store_window_support.mjs';

// The message standing in for the shop, or null when the shop is shown.
function heldText(page) {
  return page.evaluate(() => {
    const el = document.getElementById('storeHeld');
    return el && !el.hidden ? el.textContent : null;
  });
}
// No shop at all is in sight: nothing of the shell, no record's name.
async function noShopShown(page) {
  return page.evaluate(() => [...document.body.children].every((el) => el.id === 'storeHeld' || el.hidden));
}
// "Try again", and the page started afresh.
async function tryAgain(page) {
  await page.click('#storeHeld [data-store-retry]');
  await page.waitForFunction(() => typeof veq !== 'undefined' && veq.STORE.booted === true
    && performance.getEntriesByType('navigation')[0].type === 'reload');
}

test('a folder where shop.db should be is named, no shop is shown, and "try again" opens the store once it is gone', async () => {
  const app = newApp();
  const file = join(dataDir(app), 'shop.db');
  mkdirSync(file);
  const host = await startHost(app);
  assert.equal((await state(host.port)).error, 'not_a_file');
  const { page, context, errors } = await openApp(host.port);
  const text = await heldText(page);
  assert.ok(text && text.includes(file) && text.includes('there is a folder'), text);
  assert.ok(await noShopShown(page));
  await shot(page, 'store-held-folder');

  rmdirSync(file);
  await tryAgain(page);
  assert.equal(await heldText(page), null);
  assert.equal(await page.isVisible('#setup'), true, 'a new store: the setup');
  assert.deepEqual(errors, []);
  await context.close();
  await killHost(host);
});

test('a store another program holds at start is named with the cause, no demo is shown, and "try again" reads it once free', async () => {
  const app = newApp();
  const file = join(dataDir(app), 'shop.db');
  let host = await startHost(app);
  assert.equal((await commit(host.port, wholeCommit(SHOP, 0))).status, 200);
  await killHost(host);

  // Another program holds the file so that nobody else may even read it, as an antivirus
  // or a backup tool may, until it is told to let go.
  const holder = spawn('python3', ['-c', `
import sqlite3, sys
c = sqlite3.connect(sys.argv[1], isolation_level=None)
c.execute('PRAGMA locking_mode=EXCLUSIVE')
c.execute('BEGIN EXCLUSIVE')
c.execute("UPDATE meta SET value=value WHERE key='rev'")
print('holding', flush=True)
sys.stdin.read()
c.execute('ROLLBACK')
c.close()
`, file], { stdio: ['pipe', 'pipe', 'inherit'] });
  await new Promise((resolve) => holder.stdout.once('data', resolve));
  try {
    host = await startHost(app);
    const { page, context, errors } = await openApp(host.port);
    const text = await heldText(page);
    assert.ok(text && text.includes(file) && text.includes('Another program is holding'), text);
    assert.ok(await noShopShown(page));
    assert.equal(await page.evaluate(() => veq.DB.settings.demo), true, 'what is in memory is never shown');
    await shot(page, 'store-held-locked');

    holder.stdin.end();
    await new Promise((resolve) => holder.once('exit', resolve));
    await tryAgain(page);
    assert.equal(await heldText(page), null);
    assert.equal(await page.evaluate(() => veq.DB.shop.name), SHOP.shop.name);
    assert.equal(await noticeText(page), null);
    assert.deepEqual(errors, []);
    await context.close();
  } finally {
    holder.kill();
    await killHost(host);
  }
});

test('after a damaged store is set aside the new one stays empty until the owner sets up a shop', async () => {
  const app = newApp();
  const dir = dataDir(app);
  let host = await startHost(app);
  assert.equal((await commit(host.port, wholeCommit(SHOP, 0))).status, 200);
  await killHost(host);
  // Damaged whole: its log, which would stand in for what it lost, goes too.
  rmSync(join(dir, 'shop.db-wal'), { force: true });
  rmSync(join(dir, 'shop.db-shm'), { force: true });
  writeFileSync(join(dir, 'shop.db'), 'not a database at all, '.repeat(50));

  for (let start = 0; start < 2; start++) {
    host = await startHost(app);
    const { page, context, errors } = await openApp(host.port);
    const s = await state(host.port);
    assert.match(s.set_aside || '', /^shop\.db\.damaged-/, `start ${start}`);
    assert.equal(s.rev, 0, `start ${start}: nothing was written into the new store`);
    assert.ok((await noticeText(page)).includes(s.set_aside));
    assert.equal(await page.isVisible('#setup'), true);
    assert.deepEqual(errors, []);
    if (start === 1) {
      await page.fill('#setupShop', 'محل جديد');
      await page.click('#setupGo');
      await page.waitForSelector('#setup', { state: 'hidden' });
      assert.equal((await state(host.port)).rev, 1);
    }
    await context.close();
    await killHost(host);
  }
  assert.equal(readdirSync(dir).filter((n) => /^shop\.db\.damaged-[^-]+-\d+$/.test(n)).length, 1);
});
