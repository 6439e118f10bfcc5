// Key text forms: which inputs are taken for a key of which kind. The bridge decodes them; the
// panel only needs to tell a pasted key from a phrase.
export const HEX64 = /^[0-9a-fA-F]{64}$/;
export const NSEC = /^nsec1[a-zA-Z0-9]+$/;
export const NPUB = /^npub1[a-zA-Z0-9]+$/;
export const NPROFILE = /^nprofile1[a-zA-Z0-9]+$/;
// A secret key under a password (NIP-49), as other clients export it.
export const NCRYPTSEC = /^ncryptsec1[a-zA-Z0-9]+$/;
