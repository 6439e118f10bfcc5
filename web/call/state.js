// The conference state: one object for the life of the page, reset field by field between calls.
// Readers outside the module get it as `KestroCall.state` and must not change it.

export function createState() {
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
    selfHex: null,
    participants: new Map(),
  };
}

// A fresh conference with one remote peer in the roster.
export function setUpConference(state, { callId, peerHex, label, direction, media, hostHex, peerIsHost }) {
  Object.assign(state, {
    callId,
    peerPkHex: peerHex,
    peerLabel: label,
    direction,
    media: media === 'video' ? 'video' : 'audio',
    muted: false,
    speaker: false,
    videoOff: false,
    facingMode: 'user',
    remoteHasVideo: false,
    activeSinceMs: 0,
    lastError: null,
    hostHex,
  });
  state.participants = new Map([
    [
      peerHex,
      {
        peerHex,
        phase: 'connecting',
        muted: false,
        isSelf: false,
        isHost: !!peerIsHost,
        lastSeenMs: peerIsHost ? Date.now() : 0,
        label,
      },
    ],
  ]);
}

// Back to no call. The camera, remote-video and last-error fields stay for the next call to set.
export function resetToIdle(state) {
  Object.assign(state, {
    phase: 'idle',
    callId: null,
    peerPkHex: null,
    peerLabel: null,
    direction: null,
    hostHex: null,
    media: 'audio',
    muted: false,
    speaker: false,
    minimized: false,
    activeSinceMs: 0,
  });
  state.participants.clear();
}

export const isGroup = (state) => state.participants.size > 1;
export const isHost = (state) => !!state.selfHex && state.selfHex === state.hostHex;

// A group that falls back to two parties: the one member left becomes the call's peer, so the
// two-party Hangup, the card and the upgrade go to whoever is still there.
export function followRoster(state) {
  if (state.participants.size !== 1 || state.participants.has(state.peerPkHex)) return;
  const [p] = state.participants.values();
  state.peerPkHex = p.peerHex;
  state.peerLabel = p.label;
}
