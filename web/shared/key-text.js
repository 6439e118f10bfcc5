// Key text forms: which inputs are taken for a key of which kind. The bridge decodes them; the
// panel only needs to tell a pasted key from a phrase.
const HEX64 = /^[0-9a-fA-F]{64}$/;
/**
 * The key or event id a value holds as 64 hex digits (of either case, as other clients may write
 * it), in the lowercase form kept and compared; null for anything else.
 */
export const hex64 = (value) => (typeof value === 'string' && HEX64.test(value) ? value.toLowerCase() : null);
export const NSEC = /^nsec1[a-zA-Z0-9]+$/;
export const NPUB = /^npub1[a-zA-Z0-9]+$/;
export const NPROFILE = /^nprofile1[a-zA-Z0-9]+$/;
// A secret key under a password (NIP-49), as other clients export it.
export const NCRYPTSEC = /^ncryptsec1[a-zA-Z0-9]+$/;
