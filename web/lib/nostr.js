// The Nostr primitives the bridge uses, served as messenger/lib/nostr.js.
import { secp256k1 } from 'nostr-tools-curve';

export * as nip19 from 'nostr-tools/nip19';
export * as nip44 from 'nostr-tools/nip44';
export { finalizeEvent, generateSecretKey, getEventHash, getPublicKey, verifyEvent } from 'nostr-tools/pure';

// The curve keeps a table of base-point multiples, built at its first use. The default table (a
// window of 8 bits) takes about 60 ms to build, one task of the page; a window of 4 takes about
// 15 ms, and each public key or signature then costs about 0.4 ms more, which a page that signs
// a few events does not feel (gift wraps are opened in workers, on another library).
secp256k1.utils.precompute(4);
