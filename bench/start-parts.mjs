// The start's reading of the record taken apart, in Chromium over the real veqwin's store:
// when the answer's first and last bytes come, in how many pieces, and what decoding,
// splitting into lines and parsing cost when done again on the same pieces with nothing
// else going on; the page's own splitting against one that searches only the new text.
//   node bench/start-parts.mjs [sales=100000] [cpu slowdown=1] [shape, as --shapes takes one]
import { startStoreHost, TOKEN } from './store.mjs';
import { launchChromium } from '../tests/support/serve.mjs';
import { makeRecord, parseShape } from './gen.mjs';
import http from 'node:http';

// Node keeps connections open between requests; veqwin closes one left idle for 2 s. On a
// busy machine building the next slice of a large record takes longer than that, and the
// seeding's next commit was written into a closed connection (EPIPE): one connection per
// request instead.
http.globalAgent = new http.Agent({ keepAlive: false });
process.env.TZ = 'Africa/Cairo';
const N = Number(process.argv[2] || 100000);
const SLOW = Number(process.argv[3] || 1);
const rec = makeRecord({ sales: N, end: Math.floor(Date.now() / 3600000) * 3600000, shape: parseShape(process.argv[4] || '') });
const host = await startStoreHost();
await host.seed(rec);
const b = await launchChromium();
const ctx = await b.newContext({ timezoneId: 'Africa/Cairo' });
const page = await ctx.newPage();
const cdp = await ctx.newCDPSession(page);
if (SLOW !== 1) await cdp.send('Emulation.setCPUThrottlingRate', { rate: SLOW });
await page.addInitScript((token) => {
  window.veqToken = token;
  const io = (window.__chunks = { bytes: [], readWait: 0, decodeMs: 0, asked: 0, firstByte: 0, lastByte: 0, keep: [] });
  const f0 = window.fetch;
  window.fetch = function (url, ...a) {
    const isRec = String(url).endsWith('/.veq/record');
    if (isRec) io.asked = performance.now();
    const p = f0.call(this, url, ...a);
    if (!isRec) return p;
    return p.then((r) => {
      io.headers = performance.now();
      const reader = r.body.getReader();
      const read0 = reader.read.bind(reader);
      reader.read = async () => {
        const t = performance.now();
        const x = await read0();
        io.readWait += performance.now() - t;
        if (x.value) { io.bytes.push(x.value.length); io.keep.push(x.value.slice()); if (!io.firstByte) io.firstByte = performance.now(); io.lastByte = performance.now(); }
        return x;
      };
      return new Proxy(r, { get: (t, k) => (k === 'body' ? { getReader: () => reader } : (typeof t[k] === 'function' ? t[k].bind(t) : t[k])) });
    });
  };
  const dec = TextDecoder.prototype.decode;
  TextDecoder.prototype.decode = function (...a) { const t = performance.now(); try { return dec.apply(this, a); } finally { io.decodeMs += performance.now() - t; } };
}, TOKEN);
await page.goto(host.url);
await page.waitForFunction(() => typeof DB !== 'undefined' && DB !== null && performance.getEntriesByName('veq:started').length, null, { timeout: 300000 });
const out = await page.evaluate(() => {
  const io = window.__chunks;
  const started = performance.getEntriesByName('veq:started')[0].startTime;
  const read = performance.getEntriesByName('veq:record-read')[0].startTime;
  const total = io.bytes.reduce((a, b) => a + b, 0);
  const s = io.bytes.slice().sort((a, b) => a - b);
  // The same chunks again, split two ways, with no network in the way.
  const time = (fn) => { const t = performance.now(); const n = fn(); return [performance.now() - t, n]; };
  const decodeAll = () => { const d = new TextDecoder(); return io.keep.map((c) => d.decode(c, { stream: true })); };
  const [decodeOnly, texts] = time(decodeAll);
  const pageWay = () => { let rest = ''; let n = 0; for (const t of texts) { const text = rest + t; let at = 0; for (let nl; (nl = text.indexOf('\n', at)) >= 0; at = nl + 1) { text.slice(at, nl); n++; } rest = text.slice(at); } return n; };
  // The text before a line break is searched once: a line's pieces wait in a list.
  const newOnly = () => { let parts = []; let n = 0; for (const t of texts) { let at = 0; for (let nl; (nl = t.indexOf('\n', at)) >= 0; at = nl + 1) { parts.push(t.slice(at, nl)); parts.join(''); parts = []; n++; } parts.push(t.slice(at)); } return n; };
  const [pageMs, n1] = time(pageWay);
  const [newMs, n2] = time(newOnly);
  let parseMs = 0;
  { let rest = ''; for (const t of texts) { const text = rest + t; let at = 0; for (let nl; (nl = text.indexOf('\n', at)) >= 0; at = nl + 1) { const line = text.slice(at, nl); const t0 = performance.now(); JSON.parse(line); parseMs += performance.now() - t0; } rest = text.slice(at); } }
  return {
    started, asked: io.asked, headers: io.headers - io.asked, firstByte: io.firstByte - io.asked, lastByte: io.lastByte - io.asked, recordRead: read - io.asked, drawAfter: started - read,
    chunks: io.bytes.length, MB: total / 1048576, chunkMedianKB: s[s.length >> 1] / 1024, chunkMaxKB: s[s.length - 1] / 1024,
    readWait: io.readWait, decodeInStart: io.decodeMs, decodeAlone: decodeOnly, lines: n1, splitPageWay: pageMs, splitNewTextOnly: newMs, parseLinesAlone: parseMs,
    textChars: texts.reduce((a, t) => a + t.length, 0),
  };
});
console.log(JSON.stringify(out, (k, v) => (typeof v === 'number' ? Math.round(v * 10) / 10 : v), 1));
await b.close(); host.stop();
