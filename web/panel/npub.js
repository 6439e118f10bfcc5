// NIP-19 npub text from a hex key, without the page's Nostr library (BIP-173 bech32).

const ALPHABET = 'qpzry9x8gf2tvdw0s3jn54khce6mua7l';
const GENERATORS = [0x3b6a57b2, 0x26508e6d, 0x1ea119fa, 0x3d4233dd, 0x2a1462b3];

function polymod(values) {
  let chk = 1;
  for (const v of values) {
    const top = chk >>> 25;
    chk = ((chk & 0x1ffffff) << 5) ^ v;
    for (let i = 0; i < 5; i++) if ((top >>> i) & 1) chk ^= GENERATORS[i];
  }
  return chk >>> 0;
}

function hrpExpand(hrp) {
  const out = [];
  for (let i = 0; i < hrp.length; i++) out.push(hrp.charCodeAt(i) >> 5);
  out.push(0);
  for (let i = 0; i < hrp.length; i++) out.push(hrp.charCodeAt(i) & 31);
  return out;
}

// Regroups 8-bit values into 5-bit groups, padding the last group; null on an out-of-range value.
function toWords(bytes) {
  let acc = 0;
  let bits = 0;
  const out = [];
  for (const b of bytes) {
    if (b < 0 || b > 255) return null;
    acc = (acc << 8) | b;
    bits += 8;
    while (bits >= 5) {
      bits -= 5;
      out.push((acc >>> bits) & 31);
    }
    acc &= (1 << bits) - 1;
  }
  if (bits > 0) out.push((acc << (5 - bits)) & 31);
  return out;
}

export function bech32Encode(hrp, words) {
  const mod = polymod([...hrpExpand(hrp), ...words, 0, 0, 0, 0, 0, 0]) ^ 1;
  let s = hrp + '1';
  for (const w of words) s += ALPHABET[w];
  for (let i = 0; i < 6; i++) s += ALPHABET[(mod >>> (5 * (5 - i))) & 31];
  return s;
}

const cache = new Map();

export function npubFromHex(hex) {
  if (typeof hex !== 'string' || !/^[0-9a-fA-F]{64}$/.test(hex)) return null;
  const key = hex.toLowerCase();
  let npub = cache.get(key);
  if (npub === undefined) {
    const bytes = [];
    for (let i = 0; i < 64; i += 2) bytes.push(parseInt(key.slice(i, i + 2), 16));
    const words = toWords(bytes);
    npub = words ? bech32Encode('npub', words) : null;
    cache.set(key, npub);
  }
  return npub;
}

export function shortNpub(hex) {
  const npub = npubFromHex(hex);
  if (npub) return npub.slice(0, 16) + '…' + npub.slice(-6);
  return String(hex ?? '').slice(0, 10) + '…';
}
