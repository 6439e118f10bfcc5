// Which relay addresses the bridge dials. Addresses come from the name-service gateway and from
// contact records, that is from other people: only secure WebSocket addresses, and plain ones only
// to this machine (the test builds' relays); and of those a peer names, only public hosts
// (shared/public-address.js; loopback too in test builds).
import { isLoopbackHost, isReachableUrl } from '../../shared/public-address.js';

export const MAX_PEER_RELAYS = 8;

export function isDialable(url) {
  let parsed;
  try {
    parsed = new URL(url);
  } catch {
    return false;
  }
  if (parsed.protocol === 'wss:') return true;
  return parsed.protocol === 'ws:' && isLoopbackHost(parsed.hostname);
}

// Test builds run their peers' relays on this machine; shipped builds never let a peer name it.
let peerLoopback = false;
export function allowLoopbackPeerRelays(allowed) {
  peerLoopback = Boolean(allowed);
}

/** A relay address from someone else's record that the bridge may dial on their word. */
export function isPeerRelay(url) {
  return isDialable(url) && isReachableUrl(url, { loopback: peerLoopback });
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
    if (isPeerRelay(url) && !kept.includes(url)) kept.push(url);
  }
  return kept;
}
