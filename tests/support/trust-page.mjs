// Helpers for the hostile-input tests: a page without its script policy (so a hole in the
// escaping would show as a script that runs, not only as a policy report), the payloads,
// and the in-page checks that nothing was injected.
import { openPage } from './page.mjs';

/** Hostile text for one field; `tag` names the field, so a finding says where it came from. */
export function payload(tag) {
  return `${tag}"><script>window.__pwned='${tag}'</script><img src=x data-pwn onerror="window.__pwned='${tag}'">`
    + `' onmouseover='window.__pwned=1' data-pwn='x' </textarea><i data-pwn>\u202E${tag}-end`;
}

/**
 * openPage, then the same page served again without its Content-Security-Policy meta: the
 * escaping is what must hold. Collects alert/confirm/prompt dialogs in `dialogs`.
 */
export async function openWithoutPolicy(opts) {
  const r = await openPage(opts);
  await r.page.route(r.url, async (route) => {
    const res = await route.fetch();
    const body = (await res.text()).replace(/<meta http-equiv="Content-Security-Policy"[^>]*>/, '');
    await route.fulfill({ response: res, body });
  });
  r.dialogs = [];
  r.page.on('dialog', (d) => { r.dialogs.push(d.message()); d.dismiss().catch(() => {}); });
  await r.page.reload();
  await r.page.waitForFunction(() => typeof veq !== 'undefined' && veq.DB !== null);
  const policy = await r.page.evaluate(() => !!document.querySelector('meta[http-equiv="Content-Security-Policy"]'));
  if (policy) throw new Error('the policy is still in the page');
  await r.page.evaluate(() => { window.print = () => { window.__prints = (window.__prints || 0) + 1; }; });
  return r;
}

/**
 * In the page: what an injection would have left behind. Inline handler attributes
 * (the page itself uses none), elements from the payloads, scripts other than the
 * page's three, and the flag the payloads set.
 */
export function injectionTraces() {
  const found = [];
  for (const el of document.querySelectorAll('*')) {
    for (const a of el.attributes) {
      if (/^on/i.test(a.name) || a.name === 'data-pwn') found.push(`${el.tagName.toLowerCase()}[${a.name}] in #${(el.closest('[id]') || {}).id}`);
    }
  }
  const scripts = document.querySelectorAll('script').length;
  if (scripts !== 1) found.push(scripts + ' scripts');
  if (document.querySelectorAll('img').length) found.push('img elements');
  if (window.__pwned !== undefined) found.push('script ran: ' + window.__pwned);
  return found;
}

/** In the page: where the document is wider than the window (a text that does not wrap). */
export function overflowTraces() {
  const found = [];
  const w = document.documentElement.clientWidth;
  if (document.documentElement.scrollWidth > w + 1) found.push(`page ${document.documentElement.scrollWidth} > ${w}`);
  const modal = document.getElementById('modal');
  if (modal.classList.contains('open')) {
    const body = document.getElementById('modalBody');
    if (body.scrollWidth > body.clientWidth + 1) found.push(`modal ${body.scrollWidth} > ${body.clientWidth}`);
    const title = document.getElementById('modalTitle');
    if (title.getBoundingClientRect().width > modal.getBoundingClientRect().width + 1) found.push('modal title');
    const close = document.getElementById('modalClose').getBoundingClientRect();
    const box = modal.getBoundingClientRect();
    if (close.top < box.top || close.bottom > Math.min(box.bottom, innerHeight) || close.width === 0) found.push('close button out of sight');
  }
  return found;
}
