// The address rule for hosts named by other people (relays in peers' records and the documents
// describing them, NIP-05 domains, file addresses in messages and file-server lists): only hosts
// on the public internet. A name that means something only on this machine or the user's own
// network, and every address form that is not public, would make the messenger probe the user's
// network for whoever wrote the record. Test builds, whose services all run on this machine, let
// loopback through and nothing else.
//
// Hosts are compared as a URL parser gives them (lower case; IPv4 in dotted decimal whatever way it
// was written; IPv6 in brackets, compressed). Names are judged by their form only: a public name
// that resolves to a private address is not caught here.

// Names for the machine itself or a local network, and reserved names no public DNS answers.
const SPECIAL_SUFFIXES = [
  'localhost',
  'local',
  'localdomain',
  'internal',
  'intranet',
  'private',
  'lan',
  'home',
  'corp',
  'home.arpa',
  'arpa',
  'invalid',
  'onion',
];

// IPv4 blocks that are not public: [first octets as a number, prefix length].
const V4_BLOCKS = [
  ['0.0.0.0', 8], // "this network"
  ['10.0.0.0', 8],
  ['100.64.0.0', 10], // shared address space (carrier-grade NAT)
  ['127.0.0.0', 8],
  ['169.254.0.0', 16], // link-local
  ['172.16.0.0', 12],
  ['192.0.0.0', 24], // protocol assignments
  ['192.88.99.0', 24], // 6to4 relay anycast
  ['192.168.0.0', 16],
  ['198.18.0.0', 15], // benchmarking
  ['224.0.0.0', 4], // multicast
  ['240.0.0.0', 4], // reserved, broadcast
].map(([net, bits]) => [v4Number(net), bits]);

function v4Number(text) {
  const parts = text.split('.');
  if (parts.length !== 4 || !parts.every((p) => /^\d{1,3}$/.test(p) && Number(p) < 256)) return null;
  return parts.reduce((n, p) => n * 256 + Number(p), 0);
}

function v4Public(n) {
  return !V4_BLOCKS.some(([net, bits]) => Math.floor(n / 2 ** (32 - bits)) === Math.floor(net / 2 ** (32 - bits)));
}

// The eight 16-bit groups of an IPv6 address (no brackets), or null.
function v6Groups(text) {
  let ip = text;
  const dotted = /^(.*:)(\d+\.\d+\.\d+\.\d+)$/.exec(ip);
  if (dotted) {
    const n = v4Number(dotted[2]);
    if (n === null) return null;
    ip = `${dotted[1]}${Math.floor(n / 65536).toString(16)}:${(n % 65536).toString(16)}`;
  }
  const halves = ip.split('::');
  if (halves.length > 2) return null;
  const part = (s) => (s ? s.split(':') : []);
  const head = part(halves[0]);
  const tail = halves.length === 2 ? part(halves[1]) : [];
  const fill = halves.length === 2 ? 8 - head.length - tail.length : 0;
  if (fill < 0 || (halves.length === 1 && head.length !== 8)) return null;
  const groups = [...head, ...Array(fill).fill('0'), ...tail];
  if (groups.length !== 8 || !groups.every((g) => /^[0-9a-f]{1,4}$/.test(g))) return null;
  return groups.map((g) => parseInt(g, 16));
}

function v6Public(g) {
  const embeddedV4 = g[6] * 65536 + g[7];
  const zeros = (from, to) => g.slice(from, to).every((x) => x === 0);
  if (zeros(0, 6)) return false; // unspecified, loopback, IPv4-compatible (deprecated)
  if (zeros(0, 5) && g[5] === 0xffff) return v4Public(embeddedV4); // IPv4-mapped
  if (g[0] === 0x64 && g[1] === 0xff9b) return zeros(2, 6) && v4Public(embeddedV4); // NAT64, local-use NAT64
  if (g[0] === 0x2002) return v4Public(g[1] * 65536 + g[2]); // 6to4
  if (g[0] === 0x0100 && zeros(1, 4)) return false; // discard-only
  if (g[0] === 0x2001 && g[1] < 0x200) return false; // Teredo and other protocol assignments
  if ((g[0] & 0xfe00) === 0xfc00) return false; // unique-local
  if ((g[0] & 0xffc0) === 0xfe80 || (g[0] & 0xffc0) === 0xfec0) return false; // link-local, site-local
  if ((g[0] & 0xff00) === 0xff00) return false; // multicast
  return true;
}

/** Whether a URL host (as `new URL(…).hostname` gives it) is on the public internet. */
export function isPublicHost(hostname) {
  const host = String(hostname ?? '')
    .toLowerCase()
    .replace(/\.$/, '');
  if (!host) return false;
  if (host.startsWith('[')) {
    const groups = host.endsWith(']') ? v6Groups(host.slice(1, -1)) : null;
    return groups !== null && v6Public(groups);
  }
  const n = v4Number(host);
  if (n !== null) return v4Public(n);
  // Any other all-numeric form is an address a parser would read in its own way.
  if (/^[0-9.]+$/.test(host) || /^0x/.test(host)) return false;
  if (!host.includes('.')) return false; // single-label: resolved on the local network only
  if (!/^[a-z0-9_.-]+$/.test(host) || host.split('.').some((label) => !label)) return false;
  return !SPECIAL_SUFFIXES.some((suffix) => host === suffix || host.endsWith(`.${suffix}`));
}

/** Whether a URL host names this machine by loopback address or by the name "localhost". */
export function isLoopbackHost(hostname) {
  const host = String(hostname ?? '').toLowerCase();
  return host === 'localhost' || host === '[::1]' || /^127\.\d{1,3}\.\d{1,3}\.\d{1,3}$/.test(host);
}

/**
 * Whether a URL's host may be reached on someone else's word: a public host, or loopback where
 * `loopback` allows it (test builds).
 */
export function isReachableUrl(url, { loopback = false } = {}) {
  let parsed;
  try {
    parsed = new URL(url);
  } catch {
    return false;
  }
  return isPublicHost(parsed.hostname) || (loopback && isLoopbackHost(parsed.hostname));
}
