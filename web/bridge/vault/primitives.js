// The primitives the password wrap needs, bound to the page: hex from @noble/hashes and scrypt in
// the worker (one worker for the page, started at first use; the hash library on the page where
// no worker starts).
import { bytesToHex, hexToBytes } from '@noble/hashes/utils';
import { createScrypt } from './scrypt.js';

let scrypt = null;

export async function wrapDeps(ctx) {
  if (!scrypt) scrypt = createScrypt({ loadFallback: ctx.libs.hashes });
  return { hex: { bytesToHex, hexToBytes }, scrypt };
}
