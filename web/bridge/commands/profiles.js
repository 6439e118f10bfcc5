// Profiles (kind 0): peers' profiles kept on the device and refreshed from the relays, and the
// user's own profile, read from the user's relays for the Account pane and published from its
// fields.
import { KIND_PROFILE } from '../profiles/peers.js';
import { checkedFields, contentFor, fieldsOf } from '../profiles/own.js';
import { newestByAuthor } from '../relays/replaceable.js';

// Opening the pane waits for this at most; a relay that never answers does not hold it up.
const READ_MS = 3000;
// Conversations whose peers' profiles are fetched at sign-in, newest first.
const PROFILED_CONVERSATIONS = 200;

export function profileCommands({ store, profiles }) {
  // The newest published profile seen in this page, per identity: Save builds on it.
  const latest = new Map(); // pkHex -> { event, data }
  let saving = Promise.resolve();

  async function readPublished(ctx, me) {
    const found = await newestByAuthor(ctx, { kind: KIND_PROFILE, authors: [me.pkHex], relays: ctx.relays, prefix: 'p-', timeoutMs: READ_MS });
    const event = found.get(me.pkHex) ?? null;
    const held = latest.get(me.pkHex);
    if (event && !(held?.event?.created_at >= event.created_at)) {
      let data = null;
      try {
        data = JSON.parse(event.content);
      } catch {
        // a profile that is not JSON is replaced as a whole by the next Save
      }
      latest.set(me.pkHex, { event, data: data && typeof data === 'object' && !Array.isArray(data) ? data : {} });
    }
    return latest.get(me.pkHex) ?? null;
  }

  return {
    // The kept profiles at once; those of the peers named (or, when none are, of the contacts and
    // the newest conversations) are fetched again in the background when due, each new one
    // announced as "kestro-profile".
    async peerProfiles(payload, ctx) {
      const me = ctx.identity();
      if (!me) return { ok: true, profiles: {} };
      const contacts = store.contacts(me.pkHex).filter((c) => c && typeof c.pkHex === 'string');
      // The relays each contact's record named: asked about that contact alone.
      const hints = new Map(contacts.map((c) => [c.pkHex.toLowerCase(), Array.isArray(c.relays) ? c.relays : []]));
      const named = Array.isArray(payload.pkHexes) ? payload.pkHexes.map((k) => String(k).toLowerCase()) : null;
      const peers = named
        ? Promise.resolve(named)
        : store
            .conversations(me.pkHex)
            .then((list) => [...contacts.map((c) => c.pkHex), ...list.slice(0, PROFILED_CONVERSATIONS).map((c) => c.peerPkHex)]);
      peers.then((keys) => profiles.refresh(ctx, keys, hints)).catch(() => {});
      return { ok: true, profiles: profiles.kept(me.pkHex) };
    },

    async getProfile(_payload, ctx) {
      const me = ctx.identity();
      if (!me) return { ok: true, profile: null };
      const held = await readPublished(ctx, me);
      return { ok: true, profile: held ? fieldsOf(held.data) : null };
    },

    // One save at a time: the pane saves after a pause and again on leaving the field, and two
    // publishes in the same second would leave relays to pick either.
    updateProfile(payload, ctx) {
      const run = () => save(payload, ctx);
      saving = saving.then(run, run);
      return saving;
    },
  };

  async function save(payload, ctx) {
    const me = ctx.signedIn();
    const fields = checkedFields(payload);
    const held = latest.get(me.pkHex) ?? (await readPublished(ctx, me));
    const base = held?.data ?? {};
    const content = contentFor(base, fields);
    // Saving what is published already (the pane saves on every blur) sends nothing.
    if (JSON.stringify(content) === JSON.stringify(base)) return { ok: true, accepted: 0, total: 0 };
    const nostr = await ctx.libs.nostr();
    ctx.signedIn();
    const event = nostr.finalizeEvent(
      {
        kind: KIND_PROFILE,
        created_at: Math.max(ctx.now(), (held?.event?.created_at ?? 0) + 1),
        tags: [],
        content: JSON.stringify(content),
      },
      me.sk,
    );
    const { accepted, total } = await ctx.publish(event, ctx.relays);
    if (!accepted) throw new Error('no relay accepted the profile');
    latest.set(me.pkHex, { event, data: content });
    return { ok: true, accepted, total };
  }
}
