// Commands about the user's place on the network: the relays in use (listed with their state,
// added, removed) and peers' profiles.
import { MAX_OWN_RELAYS } from '../relays/settings.js';

// Conversations whose peers' profiles are fetched at sign-in, newest first.
const PROFILED_CONVERSATIONS = 200;

/**
 * @param {object} deps
 * @param {ReturnType<import('../relays/settings.js').createRelaySettings>} deps.relaySettings
 * @param {(me: object) => void} deps.relaysChanged  the pool follows the list, the inbox-relay list
 *   is published again
 */
export function networkCommands({ relaySettings, pool, store, profiles, relaysChanged }) {
  function listed(pk) {
    const states = new Map(pool.states().map((s) => [s.url, s.state]));
    return relaySettings.listFor(pk).map((url) => ({ url, state: states.get(url) ?? 'connecting' }));
  }

  function change(ctx, next) {
    const me = ctx.identity();
    if (!me) throw new Error('signed out');
    relaySettings.save(me.pkHex, next);
    relaysChanged(me);
    return { ok: true, relays: listed(me.pkHex), max: MAX_OWN_RELAYS };
  }

  return {
    async relaysList(_payload, ctx) {
      const me = ctx.identity();
      if (!me) throw new Error('signed out');
      return { ok: true, relays: listed(me.pkHex), max: MAX_OWN_RELAYS };
    },

    async relaysAdd(payload, ctx) {
      const me = ctx.identity();
      if (!me) throw new Error('signed out');
      return change(ctx, relaySettings.added(me.pkHex, payload.url));
    },

    async relaysRemove(payload, ctx) {
      const me = ctx.identity();
      if (!me) throw new Error('signed out');
      return change(ctx, relaySettings.removed(me.pkHex, String(payload.url ?? '')));
    },

    // The kept profiles at once; those of the peers named (or, when none are, of the contacts and
    // the newest conversations) are fetched again in the background when due, each new one
    // announced as "kestro-profile".
    async peerProfiles(payload, ctx) {
      const me = ctx.identity();
      if (!me) return { ok: true, profiles: {} };
      const contacts = store.contacts(me.pkHex).filter((c) => c && typeof c.pkHex === 'string');
      const hints = contacts.flatMap((c) => (Array.isArray(c.relays) ? c.relays : []));
      const named = Array.isArray(payload.pkHexes) ? payload.pkHexes.map((k) => String(k).toLowerCase()) : null;
      const peers = named
        ? Promise.resolve(named)
        : store
            .conversations(me.pkHex)
            .then((list) => [...contacts.map((c) => c.pkHex), ...list.slice(0, PROFILED_CONVERSATIONS).map((c) => c.peerPkHex)]);
      peers.then((keys) => profiles.refresh(ctx, keys, hints)).catch(() => {});
      return { ok: true, profiles: profiles.kept(me.pkHex) };
    },
  };
}
