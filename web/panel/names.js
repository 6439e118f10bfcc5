// How names and keys are shown: initials, the bare-name rule, npub text.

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
