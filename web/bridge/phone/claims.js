// Picking the phone claims that answer a directory query: per phone tag, the newest signed claim.
// "Newest" is bounded: a claim dated ahead of now would beat the owner's for as long as its date
// lies ahead, so claims dated more than ten minutes past `now` (seconds) count for nothing.
import { PHONE_TAG_PREFIX } from './tag.js';

export const CLAIM_MAX_AHEAD_S = 600;

// `verify` checks an event's id and signature. Returns the kept events per tag, in the order the
// tags were first received.
export function newestClaims(events, verify, now) {
  const kept = new Map();
  for (const ev of events) {
    const d = Array.isArray(ev?.tags) ? ev.tags.find((t) => Array.isArray(t) && t[0] === 'd') : null;
    const tag = typeof d?.[1] === 'string' ? d[1] : null;
    if (!tag || !tag.startsWith(PHONE_TAG_PREFIX)) continue;
    if (!(Number(ev.created_at) <= now + CLAIM_MAX_AHEAD_S)) continue;
    let valid = false;
    try {
      valid = verify(ev) === true;
    } catch {
      valid = false;
    }
    if (!valid) continue;
    const held = kept.get(tag);
    if (!held || ev.created_at > held.created_at) kept.set(tag, ev);
  }
  return kept;
}
