// Phone claims and their withdrawal. A claim is an application-data event tagged with a number's
// hash; its author withdraws it by publishing a replacement under the same tag that says so, which
// relays keep in the claim's place (the claim's own event is also asked to be deleted).
//
// Picking the claims that answer a directory query: per phone tag, each author's newest signed
// event stands for that author; authors whose newest event is a withdrawal drop out, and of the
// others the newest claim answers (the first received on equal times). "Newest" is bounded: an
// event dated ahead of now would beat the owner's for as long as its date lies ahead, so events
// dated too far past `now` (seconds) count for nothing, as for every replaceable event.
import { PHONE_TAG_PREFIX } from './tag.js';
import { datedTooFarAhead } from '../protocol/dated-ahead.js';

export const CLAIM_CONTENT = '{}';
export const WITHDRAWAL_CONTENT = '{"withdrawn":true}';

/** Whether a claim event is a withdrawal: content that is a JSON object with "withdrawn" true. */
export function isWithdrawal(ev) {
  try {
    const body = JSON.parse(ev.content);
    return Boolean(body) && typeof body === 'object' && body.withdrawn === true;
  } catch {
    return false;
  }
}

// `verify` checks an event's id and signature. Returns the answering claim per tag, in the order
// the tags were first received.
export function newestClaims(events, verify, now) {
  const byTag = new Map(); // tag -> Map(author -> { ev, at: receipt order })
  let order = 0;
  for (const ev of events) {
    const d = Array.isArray(ev?.tags) ? ev.tags.find((t) => Array.isArray(t) && t[0] === 'd') : null;
    const tag = typeof d?.[1] === 'string' ? d[1] : null;
    if (!tag || !tag.startsWith(PHONE_TAG_PREFIX)) continue;
    if (datedTooFarAhead(ev.created_at, now)) continue;
    let valid = false;
    try {
      valid = verify(ev) === true;
    } catch {
      valid = false;
    }
    if (!valid) continue;
    if (!byTag.has(tag)) byTag.set(tag, new Map());
    const authors = byTag.get(tag);
    const held = authors.get(ev.pubkey);
    if (!held || ev.created_at > held.ev.created_at) authors.set(ev.pubkey, { ev, at: order++ });
  }
  const kept = new Map();
  for (const [tag, authors] of byTag) {
    let best = null;
    for (const entry of authors.values()) {
      if (isWithdrawal(entry.ev)) continue;
      if (!best || entry.ev.created_at > best.ev.created_at || (entry.ev.created_at === best.ev.created_at && entry.at < best.at)) best = entry;
    }
    if (best) kept.set(tag, best.ev);
  }
  return kept;
}
