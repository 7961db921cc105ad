// Starting our own page server and Debian's Chromium, shared by the browser tests and the
// benchmark. Nothing here belongs to a test runner.
import { spawn } from 'node:child_process';
import { join, dirname } from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';

export const ROOT = join(dirname(fileURLToPath(import.meta.url)), '..', '..');

/** Where a test run's outputs go: the build folder ctest runs from, else the checkout's. */
export const OUT = process.env.VEQ_OUT || join(ROOT, 'build', 'test-out');

/**
 * Starts veqserve on a free loopback port; resolves to { proc, url, port } once it listens.
 * With store (a folder that exists) and token, the page's record lives in that folder's
 * shop.db behind the host's store routes, as in the shop; without, there are no store routes
 * and the page keeps its record in local storage.
 */
export function startVeqServe({ store, token } = {}) {
  const bin = process.env.VEQ_SERVE || join(ROOT, 'build', 'veqserve');
  const args = store ? ['--store', store, '0'] : ['0'];
  const env = token ? { ...process.env, VEQ_TOKEN: token } : process.env;
  return new Promise((resolve, reject) => {
    const proc = spawn(bin, args, { env, stdio: ['ignore', 'pipe', 'pipe'] });
    let out = '';
    let err = '';
    proc.on('error', reject);
    proc.stderr.on('data', (d) => { err += d; });
    proc.stdout.on('data', (d) => {
      out += d;
      const m = /listening (\d+)/.exec(out);
      if (m) resolve({ proc, port: Number(m[1]), url: `http://127.0.0.1:${m[1]}/` });
    });
    proc.on('exit', (code, signal) => reject(new Error(`veqserve ended (${code ?? signal}) before it listened: ${err}`)));
  });
}

/** Debian's Chromium, headless, with the flags it needs as root on a closed network. */
export function launchChromium() {
  // Playwright gives the browser a fresh profile folder of its own and removes it after.
  return chromium.launch({
    executablePath: process.env.CHROMIUM || '/usr/bin/chromium',
    args: ['--no-sandbox', '--disable-gpu', '--disable-background-networking',
      '--disable-component-update', '--disable-sync', '--no-first-run', '--disable-quic'],
  });
}
