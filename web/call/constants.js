// Call timing and sizes, in milliseconds where they are times.
export const RING_RESEND_MS = [4000, 8000];
export const NO_ANSWER_MS = 30000;
// An incoming ring stops by itself after this, as missed: its caller may have crashed, gone
// offline or lost its Hangup on the way.
export const RING_TIMEOUT_MS = 45000;
export const END_GRACE_MS = 1200;
export const TICK_MS = 1000;
export const DISCONNECTED_GRACE_MS = 8000;
export const UPGRADE_TIMEOUT_MS = 30000;
export const UPGRADE_BANNER_MS = 2000;
export const PENDING_PEER_OFFER_TIMEOUT = 25000;
export const PRESENCE_TICK_MS = 5000;
export const MAX_ROSTER = 5;

// Bounds that keep a long-lived page from growing its guards without limit.
export const REPLAY_GUARD_SIZE = 256;
export const SEEN_WRAPS_SIZE = 512;

export const AUDIO_CONSTRAINTS = { echoCancellation: true, noiseSuppression: true, autoGainControl: true };
export const videoConstraints = (facingMode) => ({ facingMode, width: { ideal: 640 }, height: { ideal: 480 } });
