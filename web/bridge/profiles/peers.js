// Peers' profiles (kind 0): their chosen names and about text, fetched for the conversations and
// contacts, kept on the device and refreshed now and then. Only text is kept, cut to a length a
// label can hold; pictures are never fetched or kept.
import { newestByAuthorFrom, queryRelays } from '../relays/replaceable.js';
import { isPeerRelay } from '../relays/urls.js';
import { boundedMap } from '../core/bounded.js';
import { hex64 } from '../core/keys.js';
import { datedTooFarAhead } from '../protocol/dated-ahead.js';

export const KIND_PROFILE = 0;
export const profilesKey = (pk) => `kestro.${pk}.profiles`;

const KEPT = 500; // peers whose profile the device keeps
const STALE_MS = 6 * 3600 * 1000;
// A peer asked about and not found is asked again after this, not at every request.
const RETRY_MS = 30 * 60000;
const PER_QUERY = 100; // authors in one request
const NAME_MAX = 64;
const HINT_RELAYS = 12; // relays named by peers asked in one round, besides the user's own
const ABOUT_MAX = 280;

// Control characters and the bidirectional overrides that could make a name read as another.
const UNSAFE = /[\u0000-\u001f\u007f-\u009f\u200e\u200f\u202a-\u202e\u2066-\u2069]/g;
// Other format characters: zero-width and invisible ones. A zero-width joiner between two pictographs
// (emoji sequences such as families) is kept.
const INVISIBLE = /(?<!\p{Extended_Pictographic}[\p{Emoji_Modifier}\ufe0f]?)\u200d|\u200d(?!\p{Extended_Pictographic})|(?!\u200d)\p{Cf}/gu;
// Characters that show as blank space without being white space.
const BLANKS = /[\u115f\u1160\u2800\u3164\uffa0]/g;
// Code units of a peer's text looked at per character kept: what lies further on is never read,
// however long the field (a few characters are removed or folded away by the cleaning).
const RAW_PER_CHAR = 8;

// Text without control and invisible characters, its white space and blank look-alikes folded.
const scrubbed = (text) => text.replace(UNSAFE, ' ').replace(INVISIBLE, '').replace(BLANKS, ' ').replace(/\s+/g, ' ').trim();

/**
 * A peer's text: cut to a bounded length first, control characters removed, invisible format
 * characters dropped, white space and blank look-alikes folded, cut to `max` characters. Text that
 * is blank after cleaning is the empty string (no name).
 */
export function cleanText(value, max) {
  if (typeof value !== 'string') return '';
  let raw = value.length > max * RAW_PER_CHAR ? value.slice(0, max * RAW_PER_CHAR) : value;
  if (raw !== value && /[\ud800-\udbff]$/.test(raw)) raw = raw.slice(0, -1);
  const text = scrubbed(raw);
  const chars = [...text];
  return chars.length > max ? chars.slice(0, max).join('').trimEnd() + '…' : text;
}

// Longest kind-0 content read: far more than any profile's text, and public relays carry no longer
// events; a longer one is not parsed at all.
const CONTENT_MAX = 256 * 1024;

/** The fields a kind-0 content gives; null when it is not a JSON object or is too long to read. */
export function profileFromContent(content) {
  if (typeof content !== 'string' || content.length > CONTENT_MAX) return null;
  let data;
  try {
    data = JSON.parse(content);
  } catch {
    return null;
  }
  if (!data || typeof data !== 'object' || Array.isArray(data)) return null;
  return {
    displayName: cleanText(data.display_name ?? data.displayName, NAME_MAX),
    name: cleanText(data.name, NAME_MAX),
    about: cleanText(data.about, ABOUT_MAX),
  };
}

/**
 * Who is asked about whom: the user's own relays about every peer of the batch; a relay a peer's
 * record named (`hints`: peer -> relays) only about the peers that named it, so no relay a contact
 * chose learns who else the user talks to.
 */
export function asksFor(ownRelays, batch, hints) {
  const asks = [{ relays: ownRelays, authors: batch }];
  const byRelay = new Map();
  for (const peer of batch) {
    for (const url of queryRelays(hints?.get?.(peer) ?? []).filter(isPeerRelay)) {
      if (ownRelays.includes(url)) continue;
      if (!byRelay.has(url) && byRelay.size >= HINT_RELAYS) continue;
      byRelay.set(url, [...(byRelay.get(url) ?? []), peer]);
    }
  }
  for (const [url, authors] of byRelay) asks.push({ relays: [url], authors });
  return asks;
}

export function createProfiles({ storage, emit, clock = () => Date.now() }) {
  const asked = boundedMap(5000); // peer -> when last asked in this page

  function read(me) {
    const value = storage.getJson(profilesKey(me), {});
    return value && typeof value === 'object' && !Array.isArray(value) ? value : {};
  }

  function write(me, all) {
    const keys = Object.keys(all);
    if (keys.length > KEPT) {
      keys.sort((a, b) => (all[a].checkedAt ?? 0) - (all[b].checkedAt ?? 0));
      for (const k of keys.slice(0, keys.length - KEPT)) delete all[k];
    }
    storage.setJson(profilesKey(me), all);
  }

  // Kept text is short (cut when kept); kept before the cleaning dropped invisible characters, it is
  // cleaned again as it is read.
  const text = (v) => (typeof v === 'string' ? scrubbed(v) : '');
  const shown = ({ displayName, name, about }) => ({ displayName: text(displayName), name: text(name), about: text(about) });

  async function refresh(ctx, me, peers, hints) {
    const t = clock();
    for (let i = 0; i < peers.length; i += PER_QUERY) {
      const batch = peers.slice(i, i + PER_QUERY);
      const found = await newestByAuthorFrom(ctx, { kind: KIND_PROFILE, asks: asksFor(ctx.relays, batch, hints), prefix: 'p-' });
      if (ctx.identity()?.pkHex !== me) return;
      const all = read(me);
      for (const peer of batch) {
        const ev = found.get(peer);
        const held = all[peer];
        const profile = ev ? profileFromContent(ev.content) : null;
        // A kept profile dated too far ahead (kept before that was refused) does not hold its place.
        const pinned = held?.createdAt >= ev?.created_at && !datedTooFarAhead(held.createdAt, ctx.now());
        if (profile && !pinned) {
          all[peer] = { ...profile, createdAt: ev.created_at, checkedAt: t };
          emit('kestro-profile', { pkHex: peer, profile });
        } else if (held) held.checkedAt = t;
      }
      write(me, all);
    }
  }

  return {
    /** The kept profiles of the user's peers: pkHex -> {displayName, name, about}. */
    kept(me) {
      const out = {};
      for (const [peer, p] of Object.entries(read(me))) if (p && typeof p === 'object') out[peer] = shown(p);
      return out;
    },

    /**
     * Asks the relays for the profiles of those peers not checked lately; each new one is kept and
     * announced as "kestro-profile". Resolves when done; callers need not wait.
     */
    async refresh(ctx, peers, hints = new Map()) {
      const me = ctx.identity()?.pkHex;
      if (!me) return;
      const all = read(me);
      const t = clock();
      const due = [...new Set(peers)].filter((p) => {
        if (!hex64(p) || p === me) return false;
        if (t - (asked.get(p) ?? 0) < RETRY_MS) return false;
        return !(t - (all[p]?.checkedAt ?? 0) < STALE_MS);
      });
      if (!due.length) return;
      for (const p of due) asked.set(p, t);
      await refresh(ctx, me, due, hints);
    },

    forget: () => asked.clear(),
  };
}
