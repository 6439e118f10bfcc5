// Key vault and backup commands, merged into the bridge's command table: the device's password
// wrap and its copy on the relays, found again by account name.
import { APP_DATA_KIND, BACKUP_QUERY_LIMIT, DELETION_KIND } from './kinds.js';
import { backupTag } from './backup-tag.js';
import { openFirst, orderCandidates } from './cloud.js';
import { CLOUD_AT_KEY, CLOUD_EVENT_KEY, readHandle, readLocalWrap } from './local.js';
import { wrapDeps } from './primitives.js';
import { unwrapSecret, wrapSecret } from './wrap.js';

// Answers without the `ok` field: this bridge has no host password vault.
async function canUseVault() {
  return { available: false };
}

async function hasBackup(_payload, ctx) {
  return { ok: true, hasBackup: readLocalWrap(ctx.storage).present };
}

async function getBackup({ password }, ctx) {
  const local = readLocalWrap(ctx.storage);
  if (!local.present) throw new Error('no backup on this device');
  if (!password) throw new Error('password required');
  const deps = await wrapDeps(ctx);
  try {
    return { ok: true, mnemonic: await unwrapSecret(local.wrap, String(password), deps) };
  } catch (e) {
    throw new Error(e?.message || 'wrong password');
  }
}

async function hasCloudBackup(_payload, ctx) {
  const at = ctx.storage.getText(CLOUD_AT_KEY) || null;
  return { ok: true, hasCloudBackup: Boolean(at), at };
}

async function publishCloudBackup({ password }, ctx) {
  const me = ctx.identity();
  if (!me) throw new Error('not signed in');
  if (!password) throw new Error('password required');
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
      kind: APP_DATA_KIND,
      created_at: ctx.now(),
      tags: [['d', await backupTag(handle)]],
      content: JSON.stringify({ v: 1, handle, wrap }),
    },
    me.sk,
  );
  const { accepted, total } = await ctx.publish(event, ctx.relays);
  if (accepted === 0) throw new Error('no relay accepted the backup');
  ctx.storage.setText(CLOUD_AT_KEY, new Date().toISOString());
  ctx.storage.setText(CLOUD_EVENT_KEY, event.id);
  return { ok: true, accepted, total };
}

async function removeCloudBackup(_payload, ctx) {
  const me = ctx.identity();
  if (!me) throw new Error('not signed in');
  const eventId = ctx.storage.getText(CLOUD_EVENT_KEY);
  if (!eventId) {
    ctx.storage.setText(CLOUD_AT_KEY, '');
    return { ok: true, deleted: false, note: 'no tracked event; cleared marker' };
  }
  const { finalizeEvent } = await ctx.libs.nostr();
  const request = finalizeEvent(
    { kind: DELETION_KIND, created_at: ctx.now(), tags: [['e', eventId]], content: 'retracting kestro cloud backup' },
    me.sk,
  );
  await ctx.publish(request, ctx.relays);
  ctx.storage.setText(CLOUD_AT_KEY, '');
  ctx.storage.setText(CLOUD_EVENT_KEY, '');
  return { ok: true, deleted: true };
}

async function fetchCloudBackup({ name, password }, ctx) {
  if (!name || !password) throw new Error('name and password required');
  const label = String(name);
  const deps = await wrapDeps(ctx);
  const received = [];
  await ctx.query(
    ctx.relays,
    { kinds: [APP_DATA_KIND], '#d': [await backupTag(label)], limit: BACKUP_QUERY_LIMIT },
    { prefix: 'b-', onEvent: (ev) => received.push(ev) },
  );
  const candidates = orderCandidates(received);
  if (candidates.length === 0) throw new Error(`no cloud backup found for "${label}"`);
  return { ok: true, ...(await openFirst(candidates, String(password), deps)) };
}

export const vaultCommands = {
  canUseVault,
  hasBackup,
  getBackup,
  hasCloudBackup,
  publishCloudBackup,
  removeCloudBackup,
  fetchCloudBackup,
};
