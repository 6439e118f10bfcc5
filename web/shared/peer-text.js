// How a peer is shown where no name is at hand: the initials on an avatar and a short form of
// the key. The panel and the call overlay draw both.
import { npubEncode } from 'nostr-tools/nip19';
import { hex64 } from './key-text.js';

export function initials(name) {
  const s = String(name ?? '').trim();
  if (!s) return '·';
  if (s.includes('.')) return s[0].toUpperCase();
  const words = s.split(/\s+/);
  return (words[0][0] + (words[1] ? words[1][0] : '')).toUpperCase();
}

// Every list row and thread head shows an npub; each is encoded once.
const npubs = new Map();

export function npubFromHex(hex) {
  const key = hex64(hex);
  if (!key) return null;
  let npub = npubs.get(key);
  if (npub === undefined) {
    npub = npubEncode(key);
    npubs.set(key, npub);
  }
  return npub;
}

// A key as a label: the npub's start and end, or, for text that is not a key, its first ten
// characters.
export function shortNpub(hex) {
  const npub = npubFromHex(hex);
  if (npub) return npub.slice(0, 16) + '…' + npub.slice(-6);
  return String(hex ?? '').slice(0, 10) + '…';
}
