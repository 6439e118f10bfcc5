// How names and keys are shown: initials, the bare-name rule, npub text.
import { npubEncode } from 'nostr-tools/nip19';

export const KESTRO_TLD = 'qon';

export function initials(name) {
  const s = String(name ?? '').trim();
  if (!s) return '·';
  if (s.includes('.')) return s[0].toUpperCase();
  const words = s.split(/\s+/);
  return (words[0][0] + (words[1] ? words[1][0] : '')).toUpperCase();
}

// Handles show bare: lower case, and the registry's own suffix dropped.
export function renderHandle(name) {
  const s = String(name ?? '').toLowerCase();
  if (!s.includes('.')) return s;
  const suffix = '.' + KESTRO_TLD;
  return s.endsWith(suffix) ? s.slice(0, -suffix.length) : s;
}

// Every list row and thread head shows an npub; each is encoded once.
const npubs = new Map();

export function npubFromHex(hex) {
  if (typeof hex !== 'string' || !/^[0-9a-fA-F]{64}$/.test(hex)) return null;
  const key = hex.toLowerCase();
  let npub = npubs.get(key);
  if (npub === undefined) {
    npub = npubEncode(key);
    npubs.set(key, npub);
  }
  return npub;
}

export function shortNpub(hex) {
  const npub = npubFromHex(hex);
  if (npub) return npub.slice(0, 16) + '…' + npub.slice(-6);
  return String(hex ?? '').slice(0, 10) + '…';
}
