// ---------------------------------------------------------------------------
// This PC's receipt printer, through the program's host: which printers the system has,
// the one chosen for receipts, whether each sale prints at once and opens the cash
// drawer. The choice belongs to this PC, not to the shop's record, so the host keeps it
// and the page only asks. Without the host (a browser, or no token) there is no printer
// to choose: receipts go through the print dialog as before.
//
// Every call is asynchronous: a receipt can take the printer a few seconds, and the
// cashier goes on with the next sale meanwhile.
// ---------------------------------------------------------------------------

import { L } from '../i18n/lang.js';
import { isRec } from '../core/figures.js';
import { hostStoreToken } from '../core/store.js';

export const PRINTER = {
  // Settings as the host last answered them; null until read, or when the host has no
  // printing (an older host, or none).
  settings: null,
  printers: null, // the system's printers, as last listed
  loading: null, // the read in flight
};

export function printerHostReady() { return !!hostStoreToken(); }

// One request to the host's printing routes: { status, body } (body the parsed JSON or
// null); status 0 when the host could not be reached.
async function printerCall(method, path, body) {
  const headers = { 'X-Veq-Token': hostStoreToken() };
  if (body !== undefined) headers['Content-Type'] = 'application/json';
  try {
    const r = await fetch(path, {
      method, headers, cache: 'no-store', body: body === undefined ? undefined : JSON.stringify(body),
    });
    let json = null;
    try { json = await r.json(); } catch (e) { /* a body that is not JSON reads as none */ }
    return { status: r.status, body: isRec(json) ? json : null };
  } catch (e) {
    return { status: 0, body: null };
  }
}

function printSettingsOf(j) {
  if (!isRec(j)) return null;
  return { printer: typeof j.printer === 'string' ? j.printer : '', at_once: j.at_once === true, drawer: j.drawer === true };
}

// Reads the settings and the list of printers again; answers the settings (null when the
// host has no printing). Reads already in flight are shared.
export function printerLoad() {
  if (!printerHostReady()) return Promise.resolve(null);
  if (PRINTER.loading) return PRINTER.loading;
  PRINTER.loading = (async () => {
    const [st, list] = await Promise.all([printerCall('GET', '/.veq/print-settings'), printerCall('GET', '/.veq/printers')]);
    PRINTER.settings = st.status === 200 ? printSettingsOf(st.body) : null;
    PRINTER.printers = list.status === 200 && list.body && Array.isArray(list.body.printers)
      ? list.body.printers.filter((p) => isRec(p) && typeof p.name === 'string' && p.name) : null;
    PRINTER.loading = null;
    return PRINTER.settings;
  })();
  return PRINTER.loading;
}

// Answers { ok: true } or { error: name }.
function printerAnswer(res) {
  if (res.status === 200 && res.body && res.body.ok === true) return { ok: true };
  const error = res.body && typeof res.body.error === 'string' ? res.body.error : (res.status ? 'no_answer' : 'no_host');
  return { error };
}

export async function printerSettingsSave(next) {
  const res = await printerCall('POST', '/.veq/print-settings', next);
  if (res.status === 200 && printSettingsOf(res.body)) {
    PRINTER.settings = printSettingsOf(res.body);
    return { ok: true };
  }
  return printerAnswer(res);
}

// Prints what #printArea holds on the chosen printer; box is the page box rpPlace gave.
export async function printOnPrinter(box) {
  const job = { paper: box.paper };
  if (box.lengthMm) job.length_mm = Math.min(3000, Math.max(20, box.lengthMm));
  if (box.marginMm != null) job.margin_mm = box.marginMm;
  return printerAnswer(await printerCall('POST', '/.veq/print', job));
}

export async function drawerPulse() {
  return printerAnswer(await printerCall('POST', '/.veq/drawer', {}));
}

// The print dialog for what #printArea holds: the host's own where it has one (Windows
// shows it beside the page), else the browser's.
export async function printWithDialog() {
  if (printerHostReady()) {
    const ans = printerAnswer(await printerCall('POST', '/.veq/print-dialog', {}));
    if (ans.ok) return;
  }
  window.print();
}

// Why a receipt or the drawer did not go through, as the cashier can act on it.
export function printFailureText(error) {
  switch (error) {
    case 'missing_printer':
      return L('الطابعة مش موجودة على الجهاز ده دلوقتي. اتأكد إنها متوصلة، أو اختارها تاني من الإعدادات.',
        'The receipt printer is not on this PC now. Check that it is connected, or choose it again in Settings.');
    case 'printer_stopped':
      return L('الطابعة واقفة: اتأكد إنها شغالة وفيها ورق.', 'The printer is stopped: check that it is on and has paper.');
    case 'job_refused':
      return L('الطابعة مش بتستقبل طباعة دلوقتي.', 'The printer is not accepting jobs now.');
    case 'busy':
      return L('فيه إيصال تاني بيتطبع دلوقتي.', 'Another receipt is printing now.');
    case 'unsupported':
      return L('الجهاز ده بيطبع من نافذة الطباعة بس.', 'This PC prints only through the print dialog.');
    default:
      return L('الطابعة مردتش.', 'The printer did not answer.');
  }
}
