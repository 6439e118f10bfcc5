// The machine's working copy: each step copies the state it is given, changes the copy, and
// collects what the runtime is to send and do. Nothing here touches the page.

export const ACTIVE_PHASES = ['ringing-out', 'connecting', 'active'];

// The conference fields published as `KestroCall.state`, as a new call finds them.
export function idleConference(selfHex = null) {
  return {
    phase: 'idle',
    callId: null,
    direction: null,
    media: 'audio',
    muted: false,
    speaker: false,
    videoOff: false,
    facingMode: 'user',
    remoteHasVideo: false,
    minimized: false,
    activeSinceMs: 0,
    lastError: null,
    peerPkHex: null,
    peerLabel: null,
    hostHex: null,
    selfHex,
    participants: new Map(),
  };
}

export const noUpgrade = () => ({ inFlight: false, heldSdp: null, waiting: null });

/**
 * `ended`: the replay guard's [callId, endedAtMs] pairs, oldest first (read back from the device).
 */
export function initialState({ ended = [], selfHex = null } = {}) {
  return {
    conf: idleConference(selfHex),
    hostLabel: null,
    since: 0, // when the conference was set up: the time its ring's history row gives
    placing: null, // { peer, label, media, crossing } while the own key is asked for before a ring
    held: null, // the ring waiting for the user: { from, sdp } or { invite: true, from, memberOffers }
    legs: new Map(), // peer -> { answered, offerSdp, startedMs, ring }
    pending: new Map(), // members named to this conference whose Offer or Answer is awaited -> label
    earlyIce: new Map(), // peer -> candidates that came before the peer's leg
    strayIce: new Map(), // callId -> { from, list }: candidates of a call not yet seen
    strayOffers: new Map(), // sender -> its Offer, on the current callId before the Join naming it
    heartbeat: false,
    ended: ended.map(([id, at]) => [id, at]),
    crossed: null, // the callId of the peer's ring left unanswered while ours to them goes out
    dialect: null, // pinned upgrade dialect: 'kebab', 'camel' or null
    upgrade: noUpgrade(),
  };
}

const copyMap = (m, copyValue) => new Map([...m].map(([k, v]) => [k, copyValue(v)]));

function copyState(s) {
  return {
    ...s,
    conf: { ...s.conf, participants: copyMap(s.conf.participants, (p) => ({ ...p })) },
    placing: s.placing && { ...s.placing },
    held: s.held && { ...s.held, ...(s.held.memberOffers ? { memberOffers: new Map(s.held.memberOffers) } : {}) },
    legs: copyMap(s.legs, (l) => ({ ...l })),
    pending: new Map(s.pending),
    earlyIce: copyMap(s.earlyIce, (list) => [...list]),
    strayIce: copyMap(s.strayIce, (e) => ({ ...e, list: [...e.list] })),
    strayOffers: new Map(s.strayOffers),
    ended: s.ended.map(([id, at]) => [id, at]),
    upgrade: { ...s.upgrade },
  };
}

// A step's working context: the copy `s`, the time `now`, and the bodies and effects gathered.
export function draft(state, now) {
  const t = { s: copyState(state), now, send: [], effects: [] };
  t.sendTo = (to, body, then) => t.send.push(then ? { to, body, then } : { to, body });
  t.effect = (type, fields = {}) => t.effects.push({ type, ...fields });
  t.result = (ok, err) => t.effect('result', ok ? { ok: true } : { ok: false, err });
  return t;
}

export const isGroup = (conf) => conf.participants.size > 1;
export const isHost = (conf) => !!conf.selfHex && conf.selfHex === conf.hostHex;
// The call is over, or there is none: the one test of it.
export const isOver = (conf) => conf.phase === 'idle' || conf.phase === 'ended';
