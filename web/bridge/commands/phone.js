// The phone directory: a user links a number by publishing a claim tagged with the number's hash;
// others find them by hashing numbers. A linked number is discoverable while its claim is published;
// switching discovery off withdraws the claim and keeps the number linked on this device.
import { Application, EventDeletion } from 'nostr-tools/kinds';
import { CLAIM_CONTENT, WITHDRAWAL_CONTENT, newestClaims } from '../phone/claims.js';
import { normalisePhone } from '../phone/normalize.js';
import { PHONE_TAG_PREFIX, phoneTag } from '../phone/tag.js';

// Kept per account on this device: the linked number, and the id of the claim published now
// (empty while discovery is off).
const linkedKey = (pk) => `kestro.${pk}.phone.linked`;
const claimKey = (pk) => `kestro.${pk}.phone.eventId`;
// Earlier versions kept both for the whole device. They belong to the account whose events under
// the number's tag the relays hold, which takes them over at its first use; another account
// neither sees nor changes them.
const LEGACY_LINKED_KEY = 'kestro.phone.linked';
const LEGACY_CLAIM_KEY = 'kestro.phone.eventId';

export const NO_PHONE_LINKED = 'no phone number linked';

export function phoneCommands() {
  // The time of the last claim or withdrawal published from this page: the next one is dated
  // after it, so that relays, which keep the newer of two events under one tag, keep the next one
  // even when both fall in the same second.
  let lastAt = 0;
  // Per sign-in: whether the device-wide number of earlier versions is this account's, looked up once.
  const adoptions = new WeakMap();

  function adoptLegacy(ctx, me) {
    if (!adoptions.has(me)) adoptions.set(me, takeOverLegacy(ctx, me).catch(() => {}));
    return adoptions.get(me);
  }

  async function takeOverLegacy(ctx, me) {
    const e164 = ctx.storage.getText(LEGACY_LINKED_KEY);
    if (!e164 || ctx.storage.getText(linkedKey(me.pkHex))) return;
    const tag = await phoneTag(e164);
    const { verifyEvent } = await ctx.libs.nostr();
    const found = [];
    await ctx.query(ctx.relays, { kinds: [Application], authors: [me.pkHex], '#d': [tag], limit: 4 }, { prefix: 'ph-', onEvent: (ev) => found.push(ev) });
    const written = found.some((ev) => ev?.pubkey === me.pkHex && ev.tags?.some?.((t) => t[0] === 'd' && t[1] === tag) && verifyEvent(ev));
    if (!written || ctx.identity() !== me || ctx.storage.getText(LEGACY_LINKED_KEY) !== e164) return;
    ctx.storage.setText(linkedKey(me.pkHex), e164);
    ctx.storage.setText(claimKey(me.pkHex), ctx.storage.getText(LEGACY_CLAIM_KEY) || '');
    ctx.storage.drop(LEGACY_LINKED_KEY);
    ctx.storage.drop(LEGACY_CLAIM_KEY);
  }

  async function publishUnderTag(ctx, me, e164, content) {
    const { finalizeEvent } = await ctx.libs.nostr();
    lastAt = Math.max(ctx.now(), lastAt + 1);
    const event = finalizeEvent({ kind: Application, created_at: lastAt, tags: [['d', await phoneTag(e164)]], content }, me.sk);
    const { accepted } = await ctx.publish(event, ctx.relays);
    return accepted > 0 ? event : null;
  }

  async function publishClaim(ctx, me, e164) {
    const claim = await publishUnderTag(ctx, me, e164, CLAIM_CONTENT);
    if (!claim) throw new Error('no relay accepted the phone claim');
    ctx.storage.setText(claimKey(me.pkHex), claim.id);
  }

  // A NIP-09 deletion request for a published event; its results and any error are ignored.
  async function requestDeletion(ctx, me, id, reason) {
    try {
      const { finalizeEvent } = await ctx.libs.nostr();
      const request = finalizeEvent({ kind: EventDeletion, created_at: ctx.now(), tags: [['e', id]], content: reason }, me.sk);
      await ctx.publish(request, ctx.relays);
    } catch {
      // the claim is withdrawn or unlinked on this device whether or not the request went out
    }
  }

  async function getPhone(_payload, ctx) {
    const me = ctx.identity();
    if (!me) return { ok: true, phone: null, discoverable: false };
    await adoptLegacy(ctx, me);
    const phone = ctx.storage.getText(linkedKey(me.pkHex)) || null;
    return { ok: true, phone, discoverable: Boolean(phone && ctx.storage.getText(claimKey(me.pkHex))) };
  }

  async function setPhone({ phone }, ctx) {
    const me = ctx.signedIn();
    if (!phone) throw new Error('phone required');
    const e164 = normalisePhone(phone);
    await adoptLegacy(ctx, me);
    await publishClaim(ctx, me, e164);
    ctx.storage.setText(linkedKey(me.pkHex), e164);
    return { ok: true, phone: e164 };
  }

  async function clearPhone(_payload, ctx) {
    const me = ctx.identity();
    if (!me) return { ok: true };
    await adoptLegacy(ctx, me);
    const claimId = ctx.storage.getText(claimKey(me.pkHex));
    if (claimId) await requestDeletion(ctx, me, claimId, 'retracting kestro phone claim');
    ctx.storage.setText(linkedKey(me.pkHex), '');
    ctx.storage.setText(claimKey(me.pkHex), '');
    return { ok: true };
  }

  // On: the linked number's claim is published again. Off: a withdrawal replaces the claim under
  // its tag (relays keep only the newer of the two), and the claim's own event is asked to be
  // deleted; directory queries then find nobody for the number through this user.
  async function setPhoneDiscoverable({ discoverable }, ctx) {
    const me = ctx.signedIn();
    if (typeof discoverable !== 'boolean') throw new Error('discoverable must be true or false');
    await adoptLegacy(ctx, me);
    const e164 = ctx.storage.getText(linkedKey(me.pkHex));
    const claimId = ctx.storage.getText(claimKey(me.pkHex));
    if (discoverable) {
      if (!e164) throw new Error(NO_PHONE_LINKED);
      if (!claimId) await publishClaim(ctx, me, e164);
      return { ok: true, discoverable: true };
    }
    if (e164 && claimId) {
      if (!(await publishUnderTag(ctx, me, e164, WITHDRAWAL_CONTENT))) throw new Error('no relay accepted the withdrawal');
      ctx.storage.setText(claimKey(me.pkHex), '');
      await requestDeletion(ctx, me, claimId, 'withdrawing kestro phone claim');
    }
    return { ok: true, discoverable: false };
  }

  async function findByPhones({ phones }, ctx) {
    if (!Array.isArray(phones) || phones.length === 0) throw new Error('phones[] required');
    const asked = new Map(); // tag -> the entry exactly as passed
    for (const entry of phones) {
      let e164;
      try {
        e164 = normalisePhone(entry);
      } catch {
        continue;
      }
      const tag = await phoneTag(e164);
      if (!asked.has(tag)) asked.set(tag, entry);
    }
    if (asked.size === 0) throw new Error('no valid phones');
    const { verifyEvent } = await ctx.libs.nostr();
    const received = [];
    await ctx.query(
      ctx.relays,
      { kinds: [Application], '#d': [...asked.keys()], limit: asked.size * 2 },
      { prefix: 'ph-', onEvent: (ev) => received.push(ev) },
    );
    const matches = [];
    for (const [tag, ev] of newestClaims(received, verifyEvent, ctx.now())) {
      matches.push({
        phone: asked.has(tag) ? asked.get(tag) : null,
        pkHex: ev.pubkey,
        hash: tag.slice(PHONE_TAG_PREFIX.length),
      });
    }
    return { ok: true, matches, queried: asked.size };
  }

  return { getPhone, setPhone, clearPhone, setPhoneDiscoverable, findByPhones };
}
