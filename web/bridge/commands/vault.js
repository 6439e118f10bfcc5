// Key vault and backup commands: the device's password wrap and its copy on the relays, found
// again by account name.
import { Application, EventDeletion } from 'nostr-tools/kinds';
import { backupTag, sameAccount } from '../vault/backup-tag.js';
import { MAX_CLOUD_DERIVATIONS, openFirst, orderCandidates, validCandidates } from '../vault/cloud.js';
import {
  LEGACY_CLOUD_AT_KEY,
  LEGACY_CLOUD_EVENT_KEY,
  cloudAtKey,
  cloudEventKey,
  readHandle,
  readLocalWrap,
} from '../vault/local.js';
import { wrapDeps } from '../vault/primitives.js';
import { unwrapSecret, wrapSecret } from '../vault/wrap.js';
import { encryptSecretKey } from '../vault/ncryptsec.js';

// Candidates asked for per relay when fetching a backup: enough that junk published under the
// same tag cannot hide the owner's backup behind the newest event.
const BACKUP_QUERY_LIMIT = 20;

export const OTHER_ACCOUNT = 'the backup on this device is for another name';
// A cloud backup can be fetched by anyone who knows the name, so only its password guards it.
export const CLOUD_PASSWORD_MIN = 10;
export const SHORT_CLOUD_PASSWORD = `a cloud backup needs a password of at least ${CLOUD_PASSWORD_MIN} characters`;

// Answers without the `ok` field: this bridge has no host password vault.
async function canUseVault() {
  return { available: false };
}

async function hasBackup(_payload, ctx) {
  return { ok: true, hasBackup: readLocalWrap(ctx.storage).present };
}

// The device's wrap belongs to the stored account name. Sign-in passes the typed `name`: another
// name must not open this account (and then be stored as its name), so it is refused and the
// caller goes to the relays as on a new device.
async function getBackup({ password, name }, ctx) {
  const local = readLocalWrap(ctx.storage);
  if (!local.present) throw new Error('no backup on this device');
  if (!password) throw new Error('password required');
  if (name !== undefined && name !== null && !sameAccount(name, readHandle(ctx.storage))) {
    throw new Error(OTHER_ACCOUNT);
  }
  const deps = await wrapDeps(ctx);
  try {
    return { ok: true, mnemonic: await unwrapSecret(local.wrap, String(password), deps) };
  } catch (e) {
    throw new Error(e?.message || 'wrong password');
  }
}

// Per sign-in: whether the device-wide markers of earlier versions are this account's, looked up
// once. They are when the backup event they name was written by this account's key; another
// account neither sees nor removes them.
const adoptions = new WeakMap();

function adoptLegacyMarkers(ctx, me) {
  if (!adoptions.has(me)) adoptions.set(me, takeOverMarkers(ctx, me).catch(() => {}));
  return adoptions.get(me);
}

async function takeOverMarkers(ctx, me) {
  const eventId = ctx.storage.getText(LEGACY_CLOUD_EVENT_KEY);
  if (!eventId || ctx.storage.getText(cloudEventKey(me.pkHex))) return;
  const { verifyEvent } = await ctx.libs.nostr();
  const found = [];
  await ctx.query(ctx.relays, { ids: [eventId], authors: [me.pkHex], kinds: [Application] }, { prefix: 'cb-', onEvent: (ev) => found.push(ev) });
  const written = found.some((ev) => ev?.id === eventId && ev.pubkey === me.pkHex && verifyEvent(ev));
  if (!written || ctx.identity() !== me || ctx.storage.getText(LEGACY_CLOUD_EVENT_KEY) !== eventId) return;
  ctx.storage.setText(cloudAtKey(me.pkHex), ctx.storage.getText(LEGACY_CLOUD_AT_KEY) || new Date().toISOString());
  ctx.storage.setText(cloudEventKey(me.pkHex), eventId);
  ctx.storage.drop(LEGACY_CLOUD_AT_KEY);
  ctx.storage.drop(LEGACY_CLOUD_EVENT_KEY);
}

// The key carried to another client as an ncryptsec. Whoever sits at an open window could otherwise
// take the key away under a password of their own, so where the device keeps a password wrap its
// password is asked for first, as for revealing the phrase.
export const EXPORT_PASSWORD_MIN = CLOUD_PASSWORD_MIN;

async function exportKey({ password, accountPassword }, ctx) {
  const me = ctx.signedIn();
  if ([...String(password ?? '')].length < EXPORT_PASSWORD_MIN) {
    throw new Error('an exported key needs a password of at least 10 characters');
  }
  const deps = await wrapDeps(ctx);
  const local = readLocalWrap(ctx.storage);
  if (local.present) {
    if (!accountPassword) throw new Error('enter your account password');
    try {
      await unwrapSecret(local.wrap, String(accountPassword), deps);
    } catch {
      throw new Error('wrong password');
    }
    ctx.signedIn();
  }
  const ncryptsec = await encryptSecretKey(me.sk, String(password), deps);
  ctx.signedIn();
  return { ok: true, ncryptsec };
}

async function hasCloudBackup(_payload, ctx) {
  const me = ctx.identity();
  if (!me) return { ok: true, hasCloudBackup: false, at: null };
  await adoptLegacyMarkers(ctx, me);
  const at = ctx.storage.getText(cloudAtKey(me.pkHex)) || null;
  return { ok: true, hasCloudBackup: Boolean(at), at };
}

async function publishCloudBackup({ password }, ctx) {
  const me = ctx.signedIn();
  if (!password) throw new Error('password required');
  if ([...String(password)].length < CLOUD_PASSWORD_MIN) throw new Error(SHORT_CLOUD_PASSWORD);
  const local = readLocalWrap(ctx.storage);
  if (!local.present) {
    throw new Error('no local wrap to upload — this account was signed in from the seed phrase, no mnemonic saved');
  }
  const deps = await wrapDeps(ctx);
  let mnemonic;
  try {
    mnemonic = await unwrapSecret(local.wrap, String(password), deps);
  } catch {
    throw new Error("wrong password — doesn't match the one you set at signup");
  }
  const handle = readHandle(ctx.storage);
  if (!handle) throw new Error('no handle on this account');
  const wrap = await wrapSecret(mnemonic, String(password), deps);
  const { finalizeEvent } = await ctx.libs.nostr();
  const event = finalizeEvent(
    {
      kind: Application,
      created_at: ctx.now(),
      tags: [['d', await backupTag(handle)]],
      content: JSON.stringify({ v: 1, handle, wrap }),
    },
    me.sk,
  );
  const { accepted, total } = await ctx.publish(event, ctx.relays);
  if (accepted === 0) throw new Error('no relay accepted the backup');
  ctx.storage.setText(cloudAtKey(me.pkHex), new Date().toISOString());
  ctx.storage.setText(cloudEventKey(me.pkHex), event.id);
  return { ok: true, accepted, total };
}

async function removeCloudBackup(_payload, ctx) {
  const me = ctx.signedIn();
  await adoptLegacyMarkers(ctx, me);
  const eventId = ctx.storage.getText(cloudEventKey(me.pkHex));
  if (!eventId) {
    ctx.storage.setText(cloudAtKey(me.pkHex), '');
    return { ok: true, deleted: false, note: 'no tracked event; cleared marker' };
  }
  const { finalizeEvent } = await ctx.libs.nostr();
  const request = finalizeEvent(
    { kind: EventDeletion, created_at: ctx.now(), tags: [['e', eventId]], content: 'retracting kestro cloud backup' },
    me.sk,
  );
  await ctx.publish(request, ctx.relays);
  ctx.storage.setText(cloudAtKey(me.pkHex), '');
  ctx.storage.setText(cloudEventKey(me.pkHex), '');
  return { ok: true, deleted: true };
}

// Anyone can publish under a name's backup tag. When the name resolves to a key, that key's own
// backups are asked for first, so junk from other keys can neither hide nor outnumber them; the
// tag alone is the fallback (unregistered names, backups made under another key).
async function fetchCloudBackup({ name, password }, ctx) {
  if (!name || !password) throw new Error('name and password required');
  const label = String(name);
  const deps = await wrapDeps(ctx);
  const { verifyEvent } = await ctx.libs.nostr();
  const tag = await backupTag(label);
  const ask = async (author) => {
    const received = [];
    const filter = { kinds: [Application], '#d': [tag], limit: BACKUP_QUERY_LIMIT };
    if (author) filter.authors = [author];
    await ctx.query(ctx.relays, filter, { prefix: 'b-', onEvent: (ev) => received.push(ev) });
    return orderCandidates(validCandidates(received, { tag, author, verify: verifyEvent }));
  };
  const owner = await ownerKey(ctx, label);
  let candidates = owner ? await ask(owner) : [];
  if (candidates.length === 0) candidates = await ask(null);
  if (candidates.length === 0) throw new Error(`no cloud backup found for "${label}"`);
  return {
    ok: true,
    ...(await openFirst(candidates, String(password), deps, { maxDerivations: MAX_CLOUD_DERIVATIONS })),
  };
}

// The key a name is registered to, or null when it does not resolve.
async function ownerKey(ctx, name) {
  try {
    return (await ctx.resolve(name)).pkHex;
  } catch {
    return null;
  }
}

export const vaultCommands = () => ({
  canUseVault,
  hasBackup,
  getBackup,
  exportKey,
  hasCloudBackup,
  publishCloudBackup,
  removeCloudBackup,
  fetchCloudBackup,
});
