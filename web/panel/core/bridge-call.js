// The panel's access to the bridge object the shim installs.
import { errorText } from '../../shared/error-text.js';

export function bridge() {
  const b = globalThis.ostravelle;
  return b && typeof b.invoke === 'function' ? b : null;
}

// Runs a bridge command. Always resolves with an envelope: a missing bridge, an exception or a
// malformed answer become failures, so callers only test `ok`.
export async function call(name, payload = {}) {
  const b = bridge();
  if (!b) return { ok: false, err: 'sidebar bridge unavailable' };
  try {
    const res = await b.invoke(name, payload);
    return res && typeof res === 'object' ? res : { ok: false };
  } catch (e) {
    return { ok: false, err: errorText(e) || String(e) };
  }
}

// Subscribes once to each bridge event channel of `table` (channel -> handlers) when the bridge
// offers events; an event runs its channel's handlers one after another in the listed order, and
// a handler that throws keeps none of the later ones from running.
export function routeBridgeEvents(table) {
  const b = bridge();
  if (!b || typeof b.on !== 'function') return;
  for (const [channel, handlers] of Object.entries(table)) {
    b.on(channel, (payload) => {
      for (const handle of handlers) {
        try {
          handle(payload);
        } catch (e) {
          console.error(e);
        }
      }
    });
  }
}
