// The answer to a relay's authentication challenge: a kind 22242 event naming the relay and the
// challenge, signed by the signed-in identity, and only for a relay in that identity's own list.
import { sameRelay } from './settings.js';

export const KIND_AUTH = 22242;

export async function authAnswer({ session, libs, relaySettings, url, challenge, now }) {
  const me = session.identity;
  if (!me || typeof challenge !== 'string' || !challenge) return null;
  if (!relaySettings.listFor(me.pkHex).some((u) => sameRelay(u, url))) return null;
  const nostr = await libs.nostr();
  if (session.identity !== me) return null;
  return nostr.finalizeEvent(
    { kind: KIND_AUTH, created_at: now(), tags: [['relay', url], ['challenge', challenge]], content: '' },
    me.sk,
  );
}
