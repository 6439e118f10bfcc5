// The page's Nostr library, served as messenger/lib/nostr.js: the primitives of nostr.js, with the
// curve set for a page.
import { secp256k1 } from 'nostr-tools-curve';

export * from './nostr.js';

// The curve keeps a table of base-point multiples, built at its first use. The default table (a
// window of 8 bits) takes about 60 ms to build, one task of the page; a window of 4 takes about
// 15 ms, and each public key or signature then costs about 0.4 ms more, which a page that signs
// a few events does not feel (gift wraps are opened in workers, on another library).
secp256k1.utils.precompute(4);
