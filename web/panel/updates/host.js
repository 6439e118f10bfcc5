// The host facilities the update pieces use, when the page runs inside the desktop host.
export const UPDATER_CHANNEL = 'kestro-updater';

// The host-call facility, or null in an ordinary browser.
export function hostOf(doc) {
  const host = doc?.defaultView?.kestroHost;
  return host && typeof host.invoke === 'function' && typeof host.listen === 'function' ? host : null;
}

// Update event payloads that carry a state; anything else is ignored.
export function updaterPayload(event) {
  const payload = event?.payload;
  return payload && typeof payload === 'object' && payload.state != null ? payload : null;
}
