// The whole program's memory as the system counts it: the proportional set size (each
// shared page split among the processes that map it, so a sum over processes counts every
// page once) of the host and every browser process, read from /proc/<pid>/smaps_rollup.
// The processes are found as descendants of this one, so another developer's browsers and
// hosts on the same machine are never counted.
import { readdirSync, readFileSync } from 'node:fs';

function procs() {
  const out = [];
  for (const d of readdirSync('/proc')) {
    if (!/^\d+$/.test(d)) continue;
    try {
      const stat = readFileSync(`/proc/${d}/stat`, 'utf8');
      // The name is in parentheses and may itself hold spaces or parentheses.
      const close = stat.lastIndexOf(')');
      const comm = stat.slice(stat.indexOf('(') + 1, close);
      const ppid = Number(stat.slice(close + 2).split(' ')[1]);
      // Chromium rewrites its helpers' command lines into one string, spaces between.
      const cmd = readFileSync(`/proc/${d}/cmdline`, 'utf8').split(/[\0 ]/);
      out.push({ pid: Number(d), ppid, comm, cmd });
    } catch (e) { /* ended meanwhile */ }
  }
  return out;
}

// { pss, uss } in kB: USS, the pages no other process maps, does not depend on what else
// runs on the machine; PSS does (a library's pages are split among every process that maps
// them, other developers' browsers included on a shared machine).
function sizesKB(pid) {
  try {
    const text = readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8');
    const kb = (name) => Number((new RegExp(`^${name}:\\s+(\\d+) kB`, 'm').exec(text) || [0, 0])[1]);
    return { pss: kb('Pss'), uss: kb('Private_Clean') + kb('Private_Dirty') };
  } catch (e) {
    return { pss: 0, uss: 0 }; // ended meanwhile: it holds nothing any more
  }
}

// What a process is to the program. Chromium names its helpers by --type=; WebKitGTK by
// the helper's own executable. The driver (WebKitWebDriver), the displays and the
// benchmark's own page server are not the program.
function role(p) {
  const exe = (p.cmd[0] || '').split('/').pop();
  if (p.comm === 'veqwin' || exe === 'veqwin') return 'host (veqwin)';
  const type = p.cmd.find((a) => a.startsWith('--type='));
  if (/chrom/i.test(p.comm) || /chrom/i.test(exe) || p.comm === 'headless_shell') {
    if (!type) return 'browser process';
    const t = type.slice(7);
    return t === 'renderer' ? 'renderer' : t === 'gpu-process' ? 'GPU process' : t === 'zygote' ? 'zygotes' : 'utility processes';
  }
  if (/WebKitWebProcess|WebKitWebProces/.test(p.comm) || /WebKitWebProcess/.test(exe)) return 'web process';
  if (/WebKitNetworkPr/.test(p.comm) || /WebKitNetworkProcess/.test(exe)) return 'network process';
  if (/MiniBrowser/.test(p.comm) || /MiniBrowser/.test(exe)) return 'browser process';
  return null;
}

// veqwin's own window is kept blank in the benchmark (the benchmark's browser shows the
// page), yet WebKitGTK starts a network process for it: shown, but not the program's.
const BLANK = "veqwin's blank window's helpers (not summed)";

/**
 * PSS in MB of this process's descendants that make up the program, by role, with
 * 'whole program' the sum of all but the blank window's helpers.
 */
export function programMemory() {
  const all = procs();
  const kids = new Map();
  for (const p of all) (kids.get(p.ppid) || kids.set(p.ppid, []).get(p.ppid)).push(p);
  const out = {};
  let uss = 0;
  const walk = (pid, underHost) => {
    for (const p of kids.get(pid) || []) {
      let r = role(p);
      const host = underHost || r === 'host (veqwin)';
      if (r && underHost) r = BLANK;
      if (r) {
        const kb = sizesKB(p.pid);
        out[r] = (out[r] || 0) + kb.pss / 1024;
        if (r !== BLANK) uss += kb.uss / 1024;
      }
      walk(p.pid, host);
    }
  };
  walk(process.pid, false);
  out['whole program'] = Object.entries(out).reduce((t, [k, mb]) => (k === BLANK ? t : t + mb), 0);
  out['whole program, its own pages only (USS)'] = uss;
  return out;
}

const TICK_MS = 10; // USER_HZ is 100 on every Linux the benchmark runs on

function ticks(path) {
  try {
    const stat = readFileSync(path, 'utf8');
    const f = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
    return Number(f[11]) + Number(f[12]); // utime, stime
  } catch (e) {
    return 0;
  }
}

/**
 * CPU time so far (ms) of the program's processes by role, and of the renderers' and web
 * processes' main threads (where the page's script, style and layout run). Unlike times on
 * the clock it hardly moves when the machine is busy with other work, so two readings
 * around a step tell what the step costs on an idle machine of this speed.
 */
export function programCpu() {
  const all = procs();
  const kids = new Map();
  for (const p of all) (kids.get(p.ppid) || kids.set(p.ppid, []).get(p.ppid)).push(p);
  const out = { 'page main thread': 0 };
  const walk = (pid, underHost) => {
    for (const p of kids.get(pid) || []) {
      let r = role(p);
      if (r && underHost) r = BLANK;
      if (r) out[r] = (out[r] || 0) + ticks(`/proc/${p.pid}/stat`) * TICK_MS;
      if (r === 'renderer' || r === 'web process') out['page main thread'] += ticks(`/proc/${p.pid}/task/${p.pid}/stat`) * TICK_MS;
      walk(p.pid, underHost || r === 'host (veqwin)');
    }
  };
  walk(process.pid, false);
  return out;
}
