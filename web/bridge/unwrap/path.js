// The unwrap path: gift wraps from the relay pool opened for the signed-in identity, messages,
// files and reactions stored and announced (protocol/rumor-record.js), call signals announced.
import { boundedSet } from '../core/bounded.js';
import { isCallBody } from '../protocol/call-signal.js';
import { KIND_CALL } from '../protocol/giftwrap.js';
import { KIND_DELETION, KIND_REACTION, deletionTargets, fileReaction, ownMessageReactedTo, recordFromRumor } from '../protocol/rumor-record.js';

const CALL_MAX_AGE_S = 60;
const CALL_MAX_AHEAD_S = 5;
// A chat rumor dated further ahead than this is stored at its receipt time: a date far ahead would
// keep it last in its conversation and, once read, hold the read mark past every later message.
const CHAT_MAX_AHEAD_S = 600;
// Wraps whose signature verified are not opened again while their ids are remembered; an id
// forgotten (the oldest first) only costs a repeated unwrap, as the store refuses a stored id.
const HANDLED_IDS = 20000;
// Wraps being opened at once. A flood beyond this is not taken up: the inbox feed asks the relays
// for what was refused once there is room again (below half), so memory stays bounded and nothing
// is lost.
export const IN_FLIGHT_MAX = 2000;
const ROOM_AT = IN_FLIGHT_MAX / 2;
// Differing copies of one wrap id waiting to be opened. Every relay may send its own copy, and a
// hostile one may alter its copy in endless ways; past this bound a copy is refused like a wrap
// that finds no place, so the feed asks for the id again once the copies ahead are done. A copy
// identical to one already waiting adds nothing and is dropped.
export const COPIES_MAX = 4;

// The rumor's time as stored: its created_at when that is a whole non-negative number no more than
// ten minutes ahead of now, else the time of receipt.
export function storedTime(createdAt, now) {
  return Number.isSafeInteger(createdAt) && createdAt >= 0 && createdAt <= now + CHAT_MAX_AHEAD_S ? createdAt : now;
}

/**
 * The unwrap path. Every failure drops the gift wrap silently. A wrap id is remembered as handled
 * only once the wrap's signature verified, so a forged copy sent ahead by a hostile relay cannot
 * stand in for the genuine wrap. Copies of one id that arrive while one is being opened wait for
 * it: once it verified they are dropped, else each is opened in turn, so a copy that keeps the
 * genuine id and signature but alters the wrap cannot take the genuine copies down with it. A chat
 * message is announced with its record only after the store committed it.
 *
 * `unwrapper.open(me, wrap)` gives { verified, rumor }: see unwrap/client.js.
 */
export function createUnwrapPath({ session, unwrapper, store, rooms = null, emit, now }) {
  const handled = boundedSet(HANDLED_IDS);
  // id -> { job: the promise of the handling of its latest copy, copies: the copies waiting }
  const inFlight = new Map();
  const refused = new WeakSet(); // wraps just refused for want of room
  let waiting = []; // resolvers of untilRoom() promises

  function settled(key, job, copy) {
    const entry = inFlight.get(key);
    if (entry) entry.copies = entry.copies.filter((held) => held !== copy);
    if (entry?.job === job) inFlight.delete(key);
    if (waiting.length && inFlight.size <= ROOM_AT) {
      const ready = waiting;
      waiting = [];
      for (const resolve of ready) resolve();
    }
  }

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
      if (!isCallBody(body)) return;
      emit('kestro-call-signal', { fromPkHex: author, wrapId: wrap.id, body, receivedAt: t });
      return;
    }
    if (rumor.kind === KIND_DELETION) {
      // Only what the request's author wrote is deleted; the panel reads the changed records again.
      let changed = 0;
      for (const id of deletionTargets(rumor.tags)) changed += (await store.deleteByAuthor(me.pkHex, id, author)).length;
      if (changed) emit('kestro-message', {});
      return;
    }
    const record = recordFromRumor(me, wrap.id, rumor, t, storedTime);
    if (!record) return;
    // A reaction to one of the user's own messages carries what it names, for its notification.
    let reactedTo = null;
    if (record.kind === KIND_REACTION) {
      const targets = await store.recordsOfRumor(me.pkHex, record.target);
      const target = targets.find((r) => r.kind !== KIND_REACTION);
      fileReaction(record, target, me.pkHex);
      reactedTo = ownMessageReactedTo(record, target, me.pkHex);
    }
    if (!(await store.recordMessage(me.pkHex, record))) return;
    // A group's members and name are kept beside its records, for the conversation list.
    if (record.members) rooms?.note(me.pkHex, record);
    emit('kestro-message', reactedTo ? { record, reactedTo } : { record });
  }

  return {
    // Forgets what was handled for the previous identity, and its key.
    reset() {
      handled.clear();
      unwrapper.forget();
    },

    /**
     * Resolves when the wrap is stored, announced or dropped. A wrap that finds every place taken
     * (a new id while IN_FLIGHT_MAX are being opened) is not taken up: `holds` tells.
     */
    handle(wrap) {
      const me = session.identity;
      if (!me || typeof wrap?.id !== 'string' || handled.has(wrap.id)) return Promise.resolve();
      const key = wrap.id;
      const ahead = inFlight.get(key);
      if (!ahead && inFlight.size >= IN_FLIGHT_MAX) {
        refused.add(wrap);
        return Promise.resolve();
      }
      if (ahead?.copies.some((held) => sameCopy(held, wrap))) return ahead.job;
      if (ahead && ahead.copies.length >= COPIES_MAX) {
        refused.add(wrap);
        return ahead.job;
      }
      const open = () => (handled.has(key) ? undefined : run(me, wrap));
      const job = (ahead ? ahead.job.then(open) : open())
        .catch(() => {
          // dropped: damaged, foreign or forged gift wraps are expected on the wire
        })
        .finally(() => settled(key, job, wrap));
      const entry = ahead ?? { job, copies: [] };
      entry.job = job;
      entry.copies.push(wrap);
      inFlight.set(key, entry);
      return job;
    },

    /** False only for a wrap just refused for want of room: it is to be asked for again. */
    holds: (wrap) =>
      !session.identity || typeof wrap?.id !== 'string' || handled.has(wrap.id) || (inFlight.has(wrap.id) && !refused.has(wrap)),

    /**
     * null while there is room for a relay's page of wraps (at most half the places taken), else a
     * promise resolved once there is.
     */
    untilRoom: () => (inFlight.size <= ROOM_AT ? null : new Promise((resolve) => waiting.push(resolve))),

    /** Resolves when every wrap taken up so far has been stored, announced or dropped. */
    drain: () => Promise.all([...inFlight.values()].map((entry) => entry.job)).then(() => undefined),
  };
}

// Whether two copies of one id differ in nothing (then the second opens as the first did).
function sameCopy(a, b) {
  if (a.sig !== b.sig || a.content !== b.content || a.pubkey !== b.pubkey) return false;
  if (a.created_at !== b.created_at || a.kind !== b.kind) return false;
  try {
    return JSON.stringify(a.tags) === JSON.stringify(b.tags);
  } catch {
    return false;
  }
}
