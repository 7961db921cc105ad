// The token's script as the Windows program hands it to WebView2, run in
// real documents: WebView2 runs an added script in every document and frame
// the control shows, whatever its origin, so the script itself must keep the
// token to the top document of the host's own origin and port.
//
// Playwright's init scripts run the same way (every document, every frame,
// before the page's own scripts); the documents are answered by a route, so
// each has the origin of its URL and no server is needed.
//
//   VEQ_SCRIPT=standin-script.js VEQ_PORT=47021 node --test token_script_origins.test.mjs

import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { launchChromium } from '../../../tests/support/serve.mjs';

const script = readFileSync(process.env.VEQ_SCRIPT, 'utf8');
const port = Number(process.env.VEQ_PORT);
const own = `http://127.0.0.1:${port}`;

let browser;
let context;
before(async () => {
  browser = await launchChromium();
  context = await browser.newContext();
  // A marker beside the script, so a document where the script never ran
  // cannot pass for one it ran in and refused.
  await context.addInitScript('window.__scriptRan = true;');
  await context.addInitScript(script);
  await context.route('**/*', (route) => {
    const url = new URL(route.request().url());
    const frame = url.searchParams.get('frame');
    const body = frame === null ? '<!DOCTYPE html><title>doc</title>'
      : `<!DOCTYPE html><title>top</title><iframe src="${frame.replace(/"/g, '&quot;')}"></iframe>`;
    return route.fulfill({ status: 200, contentType: 'text/html', body });
  });
});
after(async () => { await browser?.close(); });

// What one frame of the page holds: the token, if any, and whether the script ran there.
async function seen(frame) {
  return frame.evaluate(() => ({
    token: typeof window.veqToken === 'string' ? window.veqToken : null,
    ran: window.__scriptRan === true,
  }));
}

test('only the top document of the host\'s own origin and port gets the token', async () => {
  const cases = [
    { name: 'own origin, top', url: `${own}/`, top: 'token' },
    { name: 'own origin, deeper path', url: `${own}/x?y=1#z`, top: 'token' },
    { name: 'another port of 127.0.0.1', url: `http://127.0.0.1:${port + 1}/`, top: null },
    { name: 'localhost, same port', url: `http://localhost:${port}/`, top: null },
    { name: 'own-origin frame in the own top document', url: `${own}/?frame=${encodeURIComponent(`${own}/inner`)}`,
      top: 'token', frame: null },
    { name: 'own-origin frame in another port\'s document',
      url: `http://127.0.0.1:${port + 1}/?frame=${encodeURIComponent(`${own}/inner`)}`, top: null, frame: null },
    { name: 'about:blank frame in the own top document', url: `${own}/?frame=about:blank`, top: 'token', frame: null },
  ];
  const page = await context.newPage();
  for (const c of cases) {
    await page.goto(c.url);
    const top = await seen(page.mainFrame());
    assert.ok(top.ran, `${c.name}: the script did not run in the top document`);
    if (c.top === 'token') assert.match(top.token ?? '', /^[0-9a-f]{32}$|^check-token$/, c.name);
    else assert.equal(top.token, null, `${c.name}: the top document got the token`);
    if ('frame' in c) {
      const [child] = page.mainFrame().childFrames();
      assert.ok(child, `${c.name}: no frame`);
      const inner = await seen(child);
      assert.ok(inner.ran, `${c.name}: the script did not run in the frame`);
      assert.equal(inner.token, null, `${c.name}: the frame got the token`);
    }
  }
  await page.goto('about:blank');
  const blank = await seen(page.mainFrame());
  assert.ok(blank.ran, 'about:blank: the script did not run');
  assert.equal(blank.token, null, 'about:blank got the token');
  await page.close();
});
