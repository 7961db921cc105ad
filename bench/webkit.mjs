// WebKitGTK, the engine of the Linux window, for the benchmark: Debian's WebKitWebDriver
// drives WebKitGTK's MiniBrowser on a private Xvfb, spoken to with plain fetch over the
// WebDriver protocol. Only what the benchmark needs: open a URL, run a script, close.
import { spawn } from 'node:child_process';
import { createServer } from 'node:net';
import { createHash } from 'node:crypto';
import http from 'node:http';

const MINIBROWSER = process.env.VEQ_MINIBROWSER || '/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser';

function freePort() {
  return new Promise((resolve, reject) => {
    const s = createServer();
    s.on('error', reject);
    s.listen(0, '127.0.0.1', () => { const { port } = s.address(); s.close(() => resolve(port)); });
  });
}

// A private X display: -displayfd tells which number it took once it is ready.
export function startXvfb() {
  const proc = spawn('Xvfb', ['-displayfd', '3', '-screen', '0', '1600x1000x24', '-nolisten', 'tcp'],
    { stdio: ['ignore', 'ignore', 'ignore', 'pipe'] });
  return new Promise((resolve, reject) => {
    let out = '';
    proc.on('error', reject);
    proc.on('exit', (code) => reject(new Error(`Xvfb exited ${code}`)));
    proc.stdio[3].on('data', (d) => {
      out += d;
      if (out.includes('\n')) resolve({ proc, display: ':' + out.trim() });
    });
  });
}

/** Starts Xvfb, WebKitWebDriver and one MiniBrowser session; resolves to a small driver. */
export async function launchWebKit({ width = 1280, height = 800 } = {}) {
  const xvfb = await startXvfb();
  const port = await freePort();
  const driver = spawn('WebKitWebDriver', [`--port=${port}`],
    { env: { ...process.env, DISPLAY: xvfb.display }, stdio: ['ignore', 'ignore', 'inherit'] });
  const base = `http://127.0.0.1:${port}`;
  const stop = () => { driver.kill(); xvfb.proc.kill(); };
  const call = async (method, path, body) => {
    const r = await fetch(base + path, {
      method, headers: { 'content-type': 'application/json' }, body: body === undefined ? undefined : JSON.stringify(body),
    });
    const j = await r.json();
    if (!r.ok) throw new Error(`WebDriver ${method} ${path}: ${j.value && (j.value.message || j.value.error)}`);
    return j.value;
  };
  try {
    for (let i = 0; ; i++) {
      try { await fetch(base + '/status'); break; } catch (e) {
        if (i > 100) throw e;
        await new Promise((r) => setTimeout(r, 100));
      }
    }
    const session = await call('POST', '/session', {
      capabilities: {
        alwaysMatch: {
          browserName: 'MiniBrowser',
          'webkitgtk:browserOptions': { binary: MINIBROWSER, args: ['--automation'] },
        },
      },
    });
    const s = `/session/${session.sessionId}`;
    await call('POST', `${s}/window/rect`, { width, height });
    return {
      version: session.capabilities.browserVersion,
      goto: (url) => call('POST', `${s}/url`, { url }),
      // The script is a function body; `arguments` holds args.
      execute: (script, args = []) => call('POST', `${s}/execute/sync`, { script, args }),
      async close() {
        try { await call('DELETE', s); } finally { stop(); }
      },
    };
  } catch (e) {
    stop();
    throw e;
  }
}

/**
 * The program's window gives its page the run's token before any of the page's scripts
 * run; WebDriver cannot. This relay stands in front of veqwin (at `target`, its origin) and
 * puts the same token script into the page as it passes, its hash added to the page's
 * script policy, so that MiniBrowser starts the page as the program's window does: the
 * record streamed from the store at the start. Requests go on with veqwin's own Host and
 * Origin, as the window's would. Resolves to { url, close() }.
 */
export function tokenRelay(target, token) {
  const to = new URL(target);
  const script = `window.veqToken = ${JSON.stringify(token)};`;
  const hash = createHash('sha256').update(script).digest('base64');
  const server = http.createServer((req, res) => {
    const headers = { ...req.headers, host: to.host };
    if (headers.origin) headers.origin = to.origin;
    delete headers.referer;
    const up = http.request({ host: to.hostname, port: to.port, method: req.method, path: req.url, headers }, (ans) => {
      const html = req.method === 'GET' && req.url === '/' && /text\/html/.test(ans.headers['content-type'] || '');
      if (!html) {
        res.writeHead(ans.statusCode, ans.headers);
        ans.pipe(res);
        return;
      }
      const parts = [];
      ans.on('data', (d) => parts.push(d));
      ans.on('end', () => {
        let doc = Buffer.concat(parts).toString('utf8');
        doc = doc.replace(/(script-src[^;"]*)/, `$1 'sha256-${hash}'`).replace('<head>', `<head><script>${script}</script>`);
        const body = Buffer.from(doc, 'utf8');
        const h = { ...ans.headers, 'content-length': String(body.length) };
        delete h['transfer-encoding'];
        res.writeHead(ans.statusCode, h);
        res.end(body);
      });
    });
    up.on('error', () => res.destroy());
    req.pipe(up);
  });
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve({
    url: `http://127.0.0.1:${server.address().port}/`,
    close: () => new Promise((r) => { server.closeAllConnections(); server.close(r); }),
  })));
}
