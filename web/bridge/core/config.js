/* global KESTRO_DEFAULT_RELAYS, KESTRO_GATEWAY_BASE, KESTRO_DEFAULT_STUN, KESTRO_DEFAULT_BLOSSOM */
// Build-time configuration of the page code: the default relay list, the name-service gateway and
// the STUN server of calls.

/** The default relay list, fixed at build time. */
export const DEFAULT_RELAYS = Object.freeze([...KESTRO_DEFAULT_RELAYS]);

/**
 * The gateway base: the configured endpoint, or the page's own origin when the build names none
 * (pages served by the gateway itself).
 */
export const GATEWAY_BASE = KESTRO_GATEWAY_BASE || globalThis.location?.origin || '';

/**
 * A build whose gateway is itself on this machine over plain HTTP (the test builds) may look
 * NIP-05 identifiers up on loopback hosts over plain HTTP too; a shipped build never does.
 */
export const LOOPBACK_LOOKUPS = /^http:\/\/127\.0\.0\.1(:\d+)?$/.test(KESTRO_GATEWAY_BASE);

/** The STUN server a call uses when the gateway names no ICE servers; empty when the build names none. */
export const DEFAULT_STUN = typeof KESTRO_DEFAULT_STUN === 'string' ? KESTRO_DEFAULT_STUN.trim() : '';

/** The Blossom servers files go to until the user names others; fixed at build time. */
export const DEFAULT_BLOSSOM = Object.freeze(typeof KESTRO_DEFAULT_BLOSSOM === 'undefined' ? [] : [...KESTRO_DEFAULT_BLOSSOM]);
