// Page libraries, loaded from the page's own origin at first need and kept. The `./lib/` paths are
// the bundled script's (messenger/lib/ beside it), not this module's: the build leaves them as they are.
import { loadOnce as loader } from '../../shared/load-once.js';

/**
 * @typedef {object} Libs
 * @property {() => Promise<any>} nostr   NIP-19, NIP-44, event ids, signing and verification
 * @property {() => Promise<any>} hashes  scrypt, SHA-256, hex
 * @property {() => Promise<any>} bip39   new mnemonics and the English word list
 * @property {() => Promise<any>} blossom  Blossom upload authorization
 */

/** @type {Libs} */
export const libs = {
  nostr: loader(() => import('./lib/nostr.js')),
  hashes: loader(() => import('./lib/hashes.js')),
  bip39: loader(() => import('./lib/bip39.js')),
  blossom: loader(() => import('./lib/blossom.js')),
};
