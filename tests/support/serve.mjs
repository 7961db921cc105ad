// Starting our own page server and Debian's Chromium, shared by the browser tests and the
// benchmark. Nothing here belongs to a test runner.
import { spawn } from 'node:child_process';
import { join, dirname } from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';

export const ROOT = join(dirname(fileURLToPath(import.meta.url)), '..', '..');

/** Starts veqserve on a free loopback port; resolves to { proc, url } once it listens. */
export function startVeqServe() {
  const bin = process.env.VEQ_SERVE || join(ROOT, 'build', 'veqserve');
  return new Promise((resolve, reject) => {
    const proc = spawn(bin, ['0'], { stdio: ['ignore', 'pipe', 'inherit'] });
    let out = '';
    proc.on('error', reject);
    proc.stdout.on('data', (d) => {
      out += d;
      const m = /listening (\d+)/.exec(out);
      if (m) resolve({ proc, url: `http://127.0.0.1:${m[1]}/` });
    });
    proc.on('exit', (code) => reject(new Error(`veqserve exited ${code}`)));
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
