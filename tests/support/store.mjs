// Talking to a host's store routes from node, as the page does from the browser: a record
// put in whole by one commit, and the record read back as the store holds it.
import http from 'node:http';

const LISTS = ['sales', 'supplies', 'payments', 'expenses', 'returns'];

/** One request to 127.0.0.1:port with the token; resolves to { status, text }. */
export function storeRequest(port, token, { method = 'GET', path = '/.veq/state', body = null } = {}) {
  const headers = { 'X-Veq-Token': token };
  if (body != null) headers['Content-Type'] = 'application/json';
  return new Promise((resolve, reject) => {
    const req = http.request({ host: '127.0.0.1', port, method, path, headers }, (res) => {
      let text = '';
      res.setEncoding('utf8');
      res.on('data', (d) => { text += d; });
      res.on('end', () => resolve({ status: res.statusCode, text }));
    });
    req.on('error', reject);
    if (body != null) req.write(body);
    req.end();
  });
}

/** The body of the first commit of a new store, holding rec whole. */
export function wholeCommit(rec, base = 0) {
  const body = { base, keys: Object.keys(rec), parts: {}, lists: {} };
  for (const k of body.keys) {
    if (LISTS.includes(k) && Array.isArray(rec[k])) body.lists[k] = { ins: rec[k].map((e) => JSON.stringify(e)) };
    else body.parts[k] = JSON.stringify(rec[k]);
  }
  return JSON.stringify(body);
}

/**
 * The record from the host's answer to /.veq/record: a JSON text per line, a member or a
 * run of a list's entries, and last the revision with the rows. null for an empty store.
 */
export function recordOfAnswer(text) {
  const lines = text.split('\n');
  if (lines.pop() !== '') throw new Error('the record does not end with a line break');
  if (!('rev' in JSON.parse(lines.pop()))) throw new Error('the record has no revision line');
  let record = null;
  for (const line of lines) {
    const j = JSON.parse(line);
    record ??= {};
    if ('set' in j) record[j.set] = j.to;
    else record[j.add] = (Array.isArray(record[j.add]) ? record[j.add] : []).concat(j.some);
  }
  return record;
}

/** Puts rec into an empty store in one commit, as the page's first save would. */
export async function seedStore(port, token, rec) {
  const res = await storeRequest(port, token, { method: 'POST', path: '/.veq/commit', body: wholeCommit(rec) });
  if (res.status !== 200) throw new Error(`seeding the store: ${res.status} ${res.text}`);
}

/** The record as the store holds it now. */
export async function storeRecord(port, token) {
  const res = await storeRequest(port, token, { path: '/.veq/record' });
  if (res.status !== 200) throw new Error(`reading the store: ${res.status} ${res.text}`);
  return recordOfAnswer(res.text);
}
