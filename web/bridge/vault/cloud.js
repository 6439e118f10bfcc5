// Choosing the cloud backup to open. Anyone can publish an event under someone else's backup tag,
// so the newest event is not necessarily the owner's: candidates are tried newest first and the
// first that opens with the password wins. Only when none opens is the failure reported, the one
// that got furthest: a backup that did not open with the password ("wrong password") before one of
// an unknown version, before one whose content is not JSON.
import { assertWrapFormat, deriveWrapKey, openWithKey } from './wrap.js';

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
// text otherwise. Candidates that share a salt and parameters share one key derivation.
export async function openFirst(candidates, password, deps) {
  const keys = new Map();
  const keyFor = (kdf) => {
    const id = JSON.stringify([kdf.N, kdf.r, kdf.p, kdf.salt]);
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
      const mnemonic = await openWithKey(body.wrap, await keyFor(body.wrap.kdf), deps);
      return { mnemonic, handle: typeof body.handle === 'string' ? body.handle : null };
    } catch {
      worst = 2;
    }
  }
  throw new Error(FAILURES[Math.max(worst, 0)]);
}
