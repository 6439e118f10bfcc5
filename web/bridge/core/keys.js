// Key text forms shared by the commands (the decoding itself is nostr-tools' NIP-19 and
// @noble/hashes' hex).
export { hex64, NSEC, NPUB, NPROFILE, NCRYPTSEC } from '../../shared/key-text.js';

export { nowSeconds } from '../../shared/time.js';
