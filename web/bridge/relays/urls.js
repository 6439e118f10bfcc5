// Which relay addresses the bridge dials. Addresses come from the name-service gateway and from
// contact records, that is from other people: only secure WebSocket addresses, and plain ones only
// to this machine (the test builds' relays); and of those a peer names, none on this machine or
// the user's own network (loopback only in test builds).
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

// Hosts of the user's own machine or network, named by address or by a name that only means
// something there: a peer's record must not make the messenger dial them (it would probe the
// user's network for whoever wrote the record).
const PRIVATE_V4 = [
  [0, 8], // "this network"
  [10, 8],
  [100 * 256 + 64, 10], // shared address space (carrier-grade NAT)
  [127, 8],
  [169 * 256 + 254, 16], // link-local
  [172 * 256 + 16, 12],
  [192 * 256 + 168, 16],
];

function privateV4(host) {
  const parts = host.split('.');
  if (parts.length !== 4 || !parts.every((p) => /^\d{1,3}$/.test(p) && Number(p) < 256)) return false;
  const [a, b] = parts.map(Number);
  return PRIVATE_V4.some(([net, bits]) => {
    const value = bits <= 8 ? a : a * 256 + b;
    const shift = (bits <= 8 ? 8 : 16) - bits;
    return value >> shift === net >> shift;
  });
}

function privateV6(host) {
  if (!host.startsWith('[')) return false;
  const ip = host.slice(1, -1).toLowerCase();
  if (ip === '::' || ip === '::1') return true;
  const mapped = /^::ffff:(\d+\.\d+\.\d+\.\d+)$/.exec(ip);
  if (mapped) return privateV4(mapped[1]);
  if (/^::ffff:[0-9a-f]{1,4}:[0-9a-f]{1,4}$/.test(ip)) return true; // mapped, written in hex: refused whole
  return /^f[cd][0-9a-f]{2}:/.test(ip) || /^fe[89ab][0-9a-f]:/.test(ip); // unique-local, link-local
}

const LOCAL_NAME = /(^|\.)(localhost|local|localdomain|internal|lan|home\.arpa)$/;

/** Whether a relay address names this machine or the user's own network. */
export function isPrivateRelay(url) {
  let host;
  try {
    host = new URL(url).hostname.toLowerCase().replace(/\.$/, '');
  } catch {
    return true;
  }
  return LOCAL_NAME.test(host) || privateV4(host) || privateV6(host);
}

// Test builds run their peers' relays on this machine; shipped builds never let a peer name it.
let peerLoopback = false;
export function allowLoopbackPeerRelays(allowed) {
  peerLoopback = Boolean(allowed);
}

/** A relay address from someone else's record that the bridge may dial on their word. */
export function isPeerRelay(url) {
  if (!isDialable(url)) return false;
  if (!isPrivateRelay(url)) return true;
  return peerLoopback && LOOPBACK_HOST.test(new URL(url).hostname);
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
