// Phone directory and call relay commands, merged into the bridge's command table. A user links a
// number by publishing a claim tagged with the number's hash; others find them by hashing numbers.
import { Application, EventDeletion } from 'nostr-tools/kinds';
import { newestClaims } from '../phone/claims.js';
import { normalisePhone } from '../phone/normalize.js';
import { PHONE_TAG_PREFIX, phoneTag } from '../phone/tag.js';
import { fetchTurnConfig } from '../calls/turn.js';

const LINKED_KEY = 'kestro.phone.linked';
const CLAIM_KEY = 'kestro.phone.eventId';

async function getPhone(_payload, ctx) {
  return { ok: true, phone: ctx.storage.getText(LINKED_KEY) || null };
}

async function setPhone({ phone }, ctx) {
  const me = ctx.identity();
  if (!me) throw new Error('signed out');
  if (!phone) throw new Error('phone required');
  const e164 = normalisePhone(phone);
  const tag = await phoneTag(e164);
  const { finalizeEvent } = await ctx.libs.nostr();
  const claim = finalizeEvent({ kind: Application, created_at: ctx.now(), tags: [['d', tag]], content: '{}' }, me.sk);
  const { accepted } = await ctx.publish(claim, ctx.relays);
  if (accepted === 0) throw new Error('no relay accepted the phone claim');
  ctx.storage.setText(LINKED_KEY, e164);
  ctx.storage.setText(CLAIM_KEY, claim.id);
  return { ok: true, phone: e164 };
}

async function clearPhone(_payload, ctx) {
  const me = ctx.identity();
  if (!me) return { ok: true };
  const claimId = ctx.storage.getText(CLAIM_KEY);
  if (claimId) {
    try {
      const { finalizeEvent } = await ctx.libs.nostr();
      const request = finalizeEvent(
        { kind: EventDeletion, created_at: ctx.now(), tags: [['e', claimId]], content: 'retracting kestro phone claim' },
        me.sk,
      );
      await ctx.publish(request, ctx.relays);
    } catch {
      // The number is unlinked on this device whether or not the retraction went out.
    }
  }
  ctx.storage.setText(LINKED_KEY, '');
  ctx.storage.setText(CLAIM_KEY, '');
  return { ok: true };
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

async function getTurnConfig(_payload, ctx) {
  return { ok: true, ...(await fetchTurnConfig(ctx.gatewayGet)) };
}

export const phoneCommands = { getPhone, setPhone, clearPhone, findByPhones, getTurnConfig };
