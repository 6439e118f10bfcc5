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

// Subscribes to a bridge event channel when the bridge offers events.
export function onBridgeEvent(channel, cb) {
  const b = bridge();
  if (b && typeof b.on === 'function') return b.on(channel, cb);
  return null;
}
