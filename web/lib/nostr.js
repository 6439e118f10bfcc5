// The Nostr primitives the bridge uses; the page loads them through nostr-page.js.
export * as nip19 from 'nostr-tools/nip19';
export * as nip44 from 'nostr-tools/nip44';
export { finalizeEvent, generateSecretKey, getEventHash, getPublicKey, verifyEvent } from 'nostr-tools/pure';
