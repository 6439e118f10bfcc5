// Which relay addresses the bridge dials. Addresses come from the name-service gateway and from
// contact records, that is from other people: only secure WebSocket addresses, and plain ones only
// to this machine (the test builds' relays), so a peer's record cannot point the messenger at hosts
// of the user's own network.
export const MAX_PEER_RELAYS = 8;

const LOOPBACK_HOST = /^(localhost|127\.\d{1,3}\.\d{1,3}\.\d{1,3}|\[::1\])$/;

export function isDialable(url) {
  let parsed;
  try {
    parsed = new URL(url);
  } catch {
    return false;
  }
  if (parsed.protocol === 'wss:') return true;
  return parsed.protocol === 'ws:' && LOOPBACK_HOST.test(parsed.hostname);
}
