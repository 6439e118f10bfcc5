// Call signal bodies as they travel (one JSON object per kind-25460 rumor), the inbound decoding
// steps that come before any matching, and the upgrade dialect pin.

const HEX = '0123456789abcdef';

// A conference handle: 8 random bytes as 16 lowercase hex digits.
export function newCallId() {
  const bytes = crypto.getRandomValues(new Uint8Array(8));
  let out = '';
  for (const b of bytes) out += HEX[b >> 4] + HEX[b & 15];
  return out;
}

const orNull = (v) => (v === undefined ? null : v);

// Outbound bodies, fields in wire order with `type` first.
export const body = {
  offer: (callId, sdp, media) => ({ type: 'offer', callId, sdp, media }),
  answer: (callId, sdp) => ({ type: 'answer', callId, sdp }),
  ice: (callId, cand, mid, mline) => ({ type: 'ice', callId, cand, mid: orNull(mid), mline: orNull(mline) }),
  hangup: (callId, reason) => ({ type: 'hangup', callId, reason: orNull(reason) }),
  join: (callId, participants) => ({ type: 'join', callId, participants }),
  leave: (callId, reason) => ({ type: 'leave', callId, reason: orNull(reason) }),
  presence: (callId, media, muted) => ({ type: 'presence', callId, media, muted: !!muted }),
  upgradeOffer: (sdp, callId) => ({ type: 'upgrade-offer', sdp, callId }),
  upgradeAnswer: (sdp, callId, dialect) => ({
    type: dialect === 'camel' ? 'upgradeAnswer' : 'upgrade-answer',
    sdp,
    callId,
  }),
  upgradeDecline: (reason, callId, dialect) => ({
    type: dialect === 'camel' ? 'upgradeDecline' : 'upgrade-decline',
    reason: orNull(reason),
    callId,
  }),
};

// Inbound kinds by wire name. Both upgrade-offer and upgrade-answer dialects decode; the camelCase
// decline is a name this side writes for older peers but never reads.
const KIND_OF = {
  offer: 'offer',
  answer: 'answer',
  ice: 'ice',
  hangup: 'hangup',
  join: 'join',
  leave: 'leave',
  presence: 'presence',
  'upgrade-offer': 'upgrade-offer',
  upgradeOffer: 'upgrade-offer',
  'upgrade-answer': 'upgrade-answer',
  upgradeAnswer: 'upgrade-answer',
  'upgrade-decline': 'upgrade-decline',
};

const nonEmpty = (v) => typeof v === 'string' ? v !== '' : v !== undefined && v !== null && v !== false && v !== 0;

/**
 * The decoder's first steps: drops malformed signals and repeated gift wraps, lowercases the
 * sender, pins the upgrade dialect, and reads each kind's fields into a plain message:
 * `{ kind, callId, from, ...fields }`, or null to drop.
 */
export function createDecoder({ seenLimit, onDialect }) {
  let seen = new Set();

  return function decode(detail) {
    const b = detail?.body;
    if (!b || typeof b !== 'object' || !nonEmpty(b.type) || !nonEmpty(b.callId) || !nonEmpty(detail.fromPkHex)) {
      return null;
    }
    if (nonEmpty(detail.wrapId)) {
      if (seen.has(detail.wrapId)) return null;
      seen.add(detail.wrapId);
      if (seen.size > seenLimit) seen = new Set();
    }
    const from = String(detail.fromPkHex).toLowerCase();
    const type = String(b.type);
    if (type === 'upgrade-offer') onDialect('kebab');
    else if (type === 'upgradeOffer') onDialect('camel');
    const kind = KIND_OF[type];
    if (!kind) return null;
    const msg = { kind, callId: String(b.callId), from };
    switch (kind) {
      case 'offer':
        msg.sdp = b.sdp;
        msg.media = b.media === 'video' ? 'video' : 'audio';
        break;
      case 'answer':
      case 'upgrade-offer':
      case 'upgrade-answer':
        msg.sdp = b.sdp;
        break;
      case 'ice':
        msg.candidate = {
          candidate: String(b.cand ?? ''),
          sdpMid: b.mid === undefined || b.mid === null || b.mid === '' ? '' : String(b.mid),
          sdpMLineIndex: typeof b.mline === 'number' ? b.mline : 0,
        };
        break;
      case 'join':
        msg.participants = Array.isArray(b.participants) ? b.participants.map((k) => String(k).toLowerCase()) : [];
        break;
      case 'presence':
        msg.muted = !!b.muted;
        break;
      default:
        msg.reason = b.reason === undefined || b.reason === null ? null : String(b.reason);
    }
    return msg;
  };
}
