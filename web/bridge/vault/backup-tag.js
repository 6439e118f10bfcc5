// The "d" tag under which an account's cloud backup is published: derived from the bare account
// name, so that any device can find the backup from the name the user types.
import { bytesToHex } from '@noble/hashes/utils';
import { sha256Text } from './digest.js';

export const BACKUP_TAG_PREFIX = 'kestro.backup.v1/';

// The name before its registry suffix, without a leading "kestro:" (only that exact spelling).
export function bareName(name) {
  const text = String(name ?? '');
  const dot = text.indexOf('.');
  const head = dot === -1 ? text : text.slice(0, dot);
  return head.startsWith('kestro:') ? head.slice('kestro:'.length) : head;
}

// Two spellings of one account name: the same bare name in any letter case. An empty name is no
// account.
export function sameAccount(a, b) {
  const x = bareName(a).toLowerCase();
  return x !== '' && x === bareName(b).toLowerCase();
}

export async function backupTag(name) {
  const digest = await sha256Text(bareName(name).toLowerCase());
  return BACKUP_TAG_PREFIX + bytesToHex(digest.subarray(0, 16));
}
