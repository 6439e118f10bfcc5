// Choosing the cloud backup to open. Anyone can publish an event under someone else's backup tag,
// so the newest event is not necessarily the owner's: candidates are tried newest first and the
// first that opens with the password wins. Only when none opens is the failure reported, the one
// that got furthest: a backup that did not open with the password ("wrong password") before one of
// an unknown version, before one whose content is not JSON.
//
// Each try costs a scrypt derivation, so only signed events under the asked tag are candidates
// (and only the owner's when the name's key is known), and a few derivations end the search.
import { Application } from 'nostr-tools/kinds';
import { assertScryptParams, assertWrapFormat, deriveWrapKey, openWithKey } from './wrap.js';

export const MAX_CLOUD_DERIVATIONS = 3;

// Events that may be a backup under `tag`: application data carrying that "d" tag first, by
// `author` when one is given, with a valid id and signature (`verify`).
export function validCandidates(events, { tag, author = null, verify }) {
  return events.filter((ev) => {
    if (!ev || typeof ev !== 'object' || ev.kind !== Application) return false;
    if (author !== null && ev.pubkey !== author) return false;
    const d = Array.isArray(ev.tags) ? ev.tags.find((t) => Array.isArray(t) && t[0] === 'd') : null;
    if (d?.[1] !== tag) return false;
    try {
      return verify(ev) === true;
    } catch {
      return false;
    }
  });
}

const FAILURES = ['corrupt backup payload', 'unsupported backup version', 'wrong password'];

// Events by id (first received kept), newest first; equal times keep the order of receipt.
export function orderCandidates(events) {
  const seen = new Set();
  const unique = [];
  for (const ev of events) {
    if (!ev || typeof ev !== 'object' || seen.has(ev.id)) continue;
    seen.add(ev.id);
    unique.push(ev);
  }
  return unique
    .map((ev, i) => ({ ev, i, at: Number.isFinite(ev.created_at) ? ev.created_at : -Infinity }))
    .sort((a, b) => b.at - a.at || a.i - b.i)
    .map((c) => c.ev);
}

// Resolves with { mnemonic, handle } of the first candidate that opens; raises with the failure
// text otherwise. Candidates that share a salt and parameters share one key derivation; once
// `maxDerivations` keys have been derived, candidates that need another are passed over.
export async function openFirst(candidates, password, deps, { maxDerivations = Infinity } = {}) {
  const keys = new Map();
  const keyId = (kdf) => JSON.stringify([kdf.N, kdf.r, kdf.p, kdf.salt]);
  const keyFor = (kdf) => {
    const id = keyId(kdf);
    if (!keys.has(id)) keys.set(id, deriveWrapKey(password, kdf, deps));
    return keys.get(id);
  };
  let worst = -1;
  for (const ev of candidates) {
    let body;
    try {
      body = JSON.parse(ev.content);
    } catch {
      worst = Math.max(worst, 0);
      continue;
    }
    if (!body || typeof body !== 'object' || body.v !== 1 || !body.wrap) {
      worst = Math.max(worst, 1);
      continue;
    }
    try {
      assertWrapFormat(body.wrap);
      assertScryptParams(body.wrap.kdf);
      const kdf = body.wrap.kdf;
      if (keys.size >= maxDerivations && !keys.has(keyId(kdf))) {
        worst = 2;
        continue;
      }
      const mnemonic = await openWithKey(body.wrap, await keyFor(kdf), deps);
      return { mnemonic, handle: typeof body.handle === 'string' ? body.handle : null };
    } catch {
      worst = 2;
    }
  }
  throw new Error(FAILURES[Math.max(worst, 0)]);
}
