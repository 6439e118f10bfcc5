// Sending chat messages and call signals, and the unwrap path for gift wraps from the relay pool.
import { boundedSet } from '../core/bounded.js';
import { deliver } from '../relays/inbox-relays.js';
import { KIND_CALL, KIND_CHAT, buildGiftWrap, makeRumor, wrapRumor } from '../protocol/giftwrap.js';
import { HEX64 } from '../core/keys.js';
import { ownCopyRecord } from '../protocol/own-copy.js';

const CALL_MAX_AGE_S = 60;
const CALL_MAX_AHEAD_S = 5;
// A chat rumor dated further ahead than this is stored at its receipt time: a date far ahead would
// keep it last in its conversation and, once read, hold the read mark past every later message.
const CHAT_MAX_AHEAD_S = 600;
// Wraps whose signature verified are not opened again while their ids are remembered; an id
// forgotten (the oldest first) only costs a repeated unwrap, as the store refuses a stored id.
const HANDLED_IDS = 20000;

// How long a send waits for a peer's inbox relays before it goes on without them (their look-up
// finishes in the background for the next one). A call signal must ring within half a second, and
// goes to the relays already known at once either way.
const MESSAGE_LOOKUP_MS = 2500;
const CALL_LOOKUP_MS = 400;

const isNonEmpty = (v) => v !== undefined && v !== null && v !== '' && v !== false && v !== 0;

export function messagingCommands(store, dmRelays) {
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
      const rumor = makeRumor(nostr, me.pkHex, target.pkHex, KIND_CHAT, text, ctx.now());
      const wrap = wrapRumor(nostr, me.sk, rumor, target.pkHex, ctx.now());
      // The same rumor wrapped to the user, for their other devices; a message to oneself is its
      // own copy.
      const copy = target.pkHex === me.pkHex ? wrap : wrapRumor(nostr, me.sk, rumor, me.pkHex, ctx.now());
      const known = [...target.relays, ...ctx.relays];
      const { accepted, total } = await deliver(ctx, dmRelays, { wrap, peer: target.pkHex, known, waitMs: MESSAGE_LOOKUP_MS });
      if (!accepted) throw new Error('no relay accepted the message');
      // Published only once the peer's copy went out (a copy of a message that failed would show
      // as sent on the other devices); its fate does not change the answer.
      if (copy !== wrap) ctx.publish(copy, ctx.relays).catch(() => {});
      // Recorded for the identity that sent it, even if the user signed out meanwhile, and
      // answered only once the record is committed (or held in memory while storage refuses it).
      // The record carries the copy's id: the copy coming back from the relays is this record.
      const record = {
        id: copy.id,
        peerPkHex: target.pkHex,
        senderPkHex: me.pkHex,
        meHex: me.pkHex,
        text,
        createdAt: ctx.now(),
        direction: 'out',
      };
      if (await store.recordMessage(me.pkHex, record)) ctx.emit('kestro-message', { record });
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
      const known = [...contactRelays, ...ctx.relays];
      const { accepted, total } = await deliver(ctx, dmRelays, { wrap, peer, known, waitMs: CALL_LOOKUP_MS });
      if (!accepted) throw new Error('no relay accepted the call signal');
      return { ok: true, acceptedBy: accepted, totalRelays: total };
    },
  };
}

// The rumor's time as stored: its created_at when that is a whole non-negative number no more than
// ten minutes ahead of now, else the time of receipt.
export function storedTime(createdAt, now) {
  return Number.isSafeInteger(createdAt) && createdAt >= 0 && createdAt <= now + CHAT_MAX_AHEAD_S ? createdAt : now;
}

/**
 * The unwrap path. Every failure drops the gift wrap silently. A wrap id is remembered as handled
 * only once the wrap's signature verified, so a forged copy sent ahead by a hostile relay cannot
 * stand in for the genuine wrap; copies of one wrap in flight at once are opened once. A chat
 * message is announced with its record only after the store committed it.
 *
 * `unwrapper.open(me, wrap)` gives { verified, rumor }: see unwrap/client.js.
 */
export function createUnwrapPath({ session, unwrapper, store, emit, now }) {
  const handled = boundedSet(HANDLED_IDS);
  const inFlight = new Map(); // id + signature -> the promise of its handling

  async function run(me, wrap) {
    const { verified, rumor } = await unwrapper.open(me, wrap);
    if (session.identity !== me) return;
    if (verified) handled.add(wrap.id);
    if (!rumor) return;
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
    const record = author === me.pkHex ? ownCopyRecord(me, wrap, rumor, t, storedTime) : {
      id: wrap.id,
      peerPkHex: author,
      senderPkHex: author,
      meHex: me.pkHex,
      text: rumor.content === undefined || rumor.content === null ? '' : String(rumor.content),
      createdAt: storedTime(rumor.created_at, t),
      direction: 'in',
    };
    if (!record) return;
    if (await store.recordMessage(me.pkHex, record)) emit('kestro-message', { record });
  }

  return {
    // Forgets what was handled for the previous identity, and its key.
    reset() {
      handled.clear();
      unwrapper.forget();
    },

    /** Resolves when the wrap is stored, announced or dropped. */
    handle(wrap) {
      const me = session.identity;
      if (!me || typeof wrap?.id !== 'string' || handled.has(wrap.id)) return Promise.resolve();
      const key = wrap.id + String(wrap.sig);
      if (inFlight.has(key)) return inFlight.get(key);
      const job = run(me, wrap)
        .catch(() => {
          // dropped: damaged, foreign or forged gift wraps are expected on the wire
        })
        .finally(() => inFlight.delete(key));
      inFlight.set(key, job);
      return job;
    },

    /** Resolves when every wrap taken up so far has been stored, announced or dropped. */
    drain: () => Promise.all([...inFlight.values()]).then(() => undefined),
  };
}
