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

// A peer's relays as they give them (a gateway "nr" record, a NIP-05 answer, an nprofile): the
// first MAX_PEER_RELAYS distinct addresses the bridge may dial, in order of first appearance; the
// own relay list when none is left.
export function peerRelayList(urls, ownRelays) {
  const kept = dialableRelays(urls);
  return kept.length ? kept : [...ownRelays];
}

// The same without the fallback: empty when the peer names no relay the bridge may dial.
export function dialableRelays(urls, max = MAX_PEER_RELAYS) {
  const kept = [];
  for (const item of Array.isArray(urls) ? urls : []) {
    if (kept.length === max) break;
    if (typeof item !== 'string') continue;
    const url = item.trim();
    if (isDialable(url) && !kept.includes(url)) kept.push(url);
  }
  return kept;
}
