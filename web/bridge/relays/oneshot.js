// One-shot publishes and queries: a fresh socket per relay, bounded by 6 s, never the pool's.
import { isDialable } from './urls.js';
const ONESHOT_MS = 6000;

// Publishes one event to one relay; true exactly when the relay answers ["OK", id, true].
export function publishOne(url, event) {
  return new Promise((resolve) => {
    let ws;
    try {
      ws = new WebSocket(url);
    } catch {
      resolve(false);
      return;
    }
    let done = false;
    const finish = (accepted) => {
      if (done) return;
      done = true;
      clearTimeout(timer);
      closeQuietly(ws);
      resolve(accepted);
    };
    const timer = setTimeout(() => finish(false), ONESHOT_MS);
    ws.onopen = () => ws.send(JSON.stringify(['EVENT', event]));
    ws.onmessage = (m) => {
      const frame = parseFrame(m.data);
      if (frame && frame[0] === 'OK' && frame[1] === event.id) finish(frame[2] === true);
    };
    ws.onerror = () => finish(false);
    ws.onclose = () => finish(false);
  });
}

// Publishes to a set of relays at once (exact duplicates removed) and counts acceptances. Contact
// records stored before relay lists were checked may still hold addresses the bridge does not
// dial; they are left out here.
export async function publishTo(event, relayUrls) {
  const urls = [...new Set(relayUrls)].filter(isDialable);
  const results = await Promise.all(urls.map((url) => publishOne(url, event)));
  return { accepted: results.filter(Boolean).length, total: urls.length };
}

// Asks every relay for stored events; resolves when each relay has finished (at its "EOSE", an
// error, or after `timeoutMs`).
export function queryAll(relayUrls, filter, { prefix, onEvent, timeoutMs = ONESHOT_MS }) {
  const kinds = Array.isArray(filter?.kinds) ? filter.kinds : null;
  return Promise.all(
    relayUrls.map(
      (url) =>
        new Promise((resolve) => {
          let ws;
          try {
            ws = new WebSocket(url);
          } catch {
            resolve();
            return;
          }
          const subId = prefix + randomSuffix();
          let done = false;
          const finish = () => {
            if (done) return;
            done = true;
            clearTimeout(timer);
            closeQuietly(ws);
            resolve();
          };
          const timer = setTimeout(finish, timeoutMs);
          ws.onopen = () => ws.send(JSON.stringify(['REQ', subId, filter]));
          ws.onmessage = (m) => {
            const frame = parseFrame(m.data);
            if (!frame || frame[1] !== subId) return;
            if (frame[0] === 'EVENT') {
              const ev = frame[2];
              if (ev && typeof ev === 'object' && (!kinds || kinds.includes(ev.kind))) {
                try {
                  onEvent(ev, url);
                } catch {
                  // the caller's handler decides alone what to keep
                }
              }
            } else if (frame[0] === 'EOSE') finish();
          };
          ws.onerror = finish;
        }),
    ),
  ).then(() => undefined);
}

export function parseFrame(data) {
  try {
    const frame = JSON.parse(data);
    return Array.isArray(frame) ? frame : null;
  } catch {
    return null;
  }
}

function closeQuietly(ws) {
  try {
    ws.close(1000);
  } catch {
    // already closing
  }
}

function randomSuffix() {
  const alphabet = 'abcdefghijklmnopqrstuvwxyz0123456789';
  const bytes = crypto.getRandomValues(new Uint8Array(8));
  return Array.from(bytes, (b) => alphabet[b % 36]).join('');
}
