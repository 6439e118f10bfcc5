// The relays in use: listed with their state, added, removed.
import { MAX_OWN_RELAYS } from '../relays/settings.js';

/**
 * @param {object} deps
 * @param {ReturnType<import('../relays/settings.js').createRelaySettings>} deps.relaySettings
 * @param {(me: object) => void} deps.relaysChanged  the pool follows the list, the inbox-relay list
 *   is published again
 */
export function relayCommands({ relaySettings, pool, relaysChanged }) {
  function listed(pk) {
    const states = new Map(pool.states().map((s) => [s.url, s.state]));
    return relaySettings.listFor(pk).map((url) => ({ url, state: states.get(url) ?? 'connecting' }));
  }

  function change(ctx, next) {
    const me = ctx.signedIn();
    relaySettings.save(me.pkHex, next);
    relaysChanged(me);
    return { ok: true, relays: listed(me.pkHex), max: MAX_OWN_RELAYS };
  }

  return {
    async relaysList(_payload, ctx) {
      const me = ctx.signedIn();
      return { ok: true, relays: listed(me.pkHex), max: MAX_OWN_RELAYS };
    },

    async relaysAdd(payload, ctx) {
      const me = ctx.signedIn();
      return change(ctx, relaySettings.added(me.pkHex, payload.url));
    },

    async relaysRemove(payload, ctx) {
      const me = ctx.signedIn();
      return change(ctx, relaySettings.removed(me.pkHex, String(payload.url ?? '')));
    },
  };
}
