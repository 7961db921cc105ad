// WebKitGTK, the engine of the Linux window, for the benchmark: Debian's WebKitWebDriver
// drives WebKitGTK's MiniBrowser on a private Xvfb, spoken to with plain fetch over the
// WebDriver protocol. Only what the benchmark needs: open a URL, run a script, close.
import { spawn } from 'node:child_process';
import { createServer } from 'node:net';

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
