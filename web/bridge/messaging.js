// Sending chat messages and call signals, and the unwrap path for gift wraps from the relay pool.
import { KIND_CALL, KIND_CHAT, buildGiftWrap, openGiftWrap } from './giftwrap.js';
import { HEX64 } from './keys.js';

const CALL_MAX_AGE_S = 60;
const CALL_MAX_AHEAD_S = 5;

const isNonEmpty = (v) => v !== undefined && v !== null && v !== '' && v !== false && v !== 0;

export function messagingCommands(store) {
  return {
    async send(payload, ctx) {
      if (!ctx.identity()) throw new Error('signed out');
      const nostr = await ctx.libs.nostr();
      const to = String(payload.to ?? '');
      const text = payload.text === undefined || payload.text === null ? '' : String(payload.text);
      if (!text.trim()) throw new Error('empty message');
      const target = await ctx.resolve(to);
      const me = ctx.identity();
      if (!me) throw new Error('signed out');
      const wrap = buildGiftWrap(nostr, me, target.pkHex, KIND_CHAT, text, ctx.now());
      const { accepted, total } = await ctx.publish(wrap, [...target.relays, ...ctx.relays]);
      if (!accepted) throw new Error('no relay accepted the message');
      // Recorded for the identity that sent it, even if the user signed out meanwhile.
      store.recordMessage(me.pkHex, {
        id: wrap.id,
        peerPkHex: target.pkHex,
        senderPkHex: me.pkHex,
        meHex: me.pkHex,
        text,
        createdAt: ctx.now(),
        direction: 'out',
      });
      ctx.emit('kestro-message', {});
      return { ok: true, acceptedBy: accepted, totalRelays: total };
    },

    async sendCallSignal(payload, ctx) {
      if (!ctx.identity()) throw new Error('signed out');
      const nostr = await ctx.libs.nostr();
      const peer = String(payload.peerPkHex ?? '').toLowerCase();
      if (!HEX64.test(peer)) throw new Error('bad peer pubkey');
      const body = payload.body;
      if (!body || typeof body !== 'object' || !isNonEmpty(body.type) || !isNonEmpty(body.callId)) {
        throw new Error('malformed call body');
      }
      const me = ctx.identity();
      if (!me) throw new Error('signed out');
      const contact = store.contacts(me.pkHex).find((c) => c?.pkHex === peer);
      const contactRelays = Array.isArray(contact?.relays) ? contact.relays : [];
      const wrap = buildGiftWrap(nostr, me, peer, KIND_CALL, JSON.stringify(body), ctx.now());
      const { accepted, total } = await ctx.publish(wrap, [...contactRelays, ...ctx.relays]);
      if (!accepted) throw new Error('no relay accepted the call signal');
      return { ok: true, acceptedBy: accepted, totalRelays: total };
    },
  };
}

/**
 * The unwrap path. Every failure drops the gift wrap silently. The handled-wrap set is checked and
 * filled before the first wait, so a wrap delivered by several relays is opened once.
 */
export function createUnwrapPath({ session, libs, store, emit, now }) {
  let convKeys = new Map(); // peer pubkey -> conversation key with the signed-in identity

  return {
    // Forgets what was handled and cached for the previous identity.
    reset() {
      session.handled.clear();
      convKeys = new Map();
    },

    async handle(wrap) {
      try {
        const me = session.identity;
        if (!me || typeof wrap?.id !== 'string') return;
        if (session.handled.has(wrap.id)) return;
        session.handled.add(wrap.id);
        if (store.isDeleted(me.pkHex, wrap.id)) return;
        const nostr = await libs.nostr();
        if (session.identity !== me) return;
        const cache = convKeys;
        const keyFor = (pubkey, keep) => {
          let key = cache.get(pubkey);
          if (!key) {
            key = nostr.nip44.getConversationKey(me.sk, pubkey);
            if (keep) cache.set(pubkey, key);
          }
          return key;
        };
        const rumor = openGiftWrap(nostr, wrap, keyFor);
        const author = String(rumor.pubkey).toLowerCase();
        const t = now();
        if (rumor.kind === KIND_CALL) {
          const age = t - Number(rumor.created_at ?? 0);
          if (!(age <= CALL_MAX_AGE_S && age >= -CALL_MAX_AHEAD_S)) return;
          const body = JSON.parse(rumor.content);
          if (!body || typeof body !== 'object' || !isNonEmpty(body.type) || !isNonEmpty(body.callId)) return;
          emit('kestro-call-signal', { fromPkHex: author, wrapId: wrap.id, body, receivedAt: t });
          return;
        }
        if (rumor.kind !== KIND_CHAT) return;
        const createdAt = Number(rumor.created_at);
        store.recordMessage(me.pkHex, {
          id: wrap.id,
          peerPkHex: author,
          senderPkHex: author,
          meHex: me.pkHex,
          text: rumor.content === undefined || rumor.content === null ? '' : String(rumor.content),
          createdAt: Number.isNaN(createdAt) ? 0 : createdAt,
          direction: 'in',
        });
        emit('kestro-message', {});
      } catch {
        // dropped: damaged, foreign or forged gift wraps are expected on the wire
      }
    },
  };
}
