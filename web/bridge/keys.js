// Key text forms shared by the commands: which inputs are taken for a key of which kind (the
// decoding itself is nostr-tools' NIP-19 and @noble/hashes' hex).
export const HEX64 = /^[0-9a-fA-F]{64}$/;
export const NSEC = /^nsec1[a-zA-Z0-9]+$/;
export const NPUB = /^npub1[a-zA-Z0-9]+$/;

export { nowSeconds } from '../shared/time.js';
