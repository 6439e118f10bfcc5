// The primitives the password wrap needs, bound to the page: hex from the hash library and scrypt
// in the worker (one worker for the page, started at first use).
import { createScrypt } from './scrypt.js';

let scrypt = null;

export async function wrapDeps(ctx) {
  const hashes = await ctx.libs.hashes();
  if (!scrypt) scrypt = createScrypt({ loadFallback: ctx.libs.hashes });
  return { hex: { bytesToHex: hashes.bytesToHex, hexToBytes: hashes.hexToBytes }, scrypt };
}
