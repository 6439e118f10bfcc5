// How names and keys are shown: the bare-name rule here; initials and the npub text forms are
// the shared ones of `shared/peer-text.js`, which the call overlay draws too.
export { initials, npubFromHex, shortNpub } from '../../shared/peer-text.js';

export const KESTRO_TLD = 'qon';

// Handles show bare: lower case, and the registry's own suffix dropped.
export function renderHandle(name) {
  const s = String(name ?? '').toLowerCase();
  if (!s.includes('.')) return s;
  const suffix = '.' + KESTRO_TLD;
  return s.endsWith(suffix) ? s.slice(0, -suffix.length) : s;
}
