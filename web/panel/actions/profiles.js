// Peers' profiles (their chosen names): the ones the device keeps are read at sign-in, new ones
// arrive as "kestro-profile", and a peer first seen in a message is asked about once per session.
import { state } from '../core/state.js';
import { isRoomKey } from '../../shared/conversation-key.js';
import { call } from '../core/bridge-call.js';
import { changed, changedSoon } from '../core/redraw.js';
import { scheduleOnce } from '../core/schedule.js';

const signedInAs = () => state.session?.pkHex ?? null;

/** A new session (`pk` signed in) reads the profiles the device keeps. */
export async function loadProfiles(pk) {
  const res = await call('peerProfiles');
  if (signedInAs() !== pk || !res.ok || !res.profiles || typeof res.profiles !== 'object') return;
  // Profiles announced while this read was under way are newer than the kept ones.
  state.profiles = { ...res.profiles, ...state.profiles };
  changed('profiles');
}

export function profileArrived(payload) {
  const pk = payload?.pkHex;
  if (!signedInAs() || typeof pk !== 'string' || !payload.profile || typeof payload.profile !== 'object') return;
  // A new object, not a change in place: views keep labels worked out per profiles object.
  state.profiles = { ...state.profiles, [pk]: payload.profile };
  changedSoon('profiles');
}

// Peers wanted within this long are asked for in one request: a catch-up brings messages from
// dozens of new peers in a burst, and each request costs the bridge a round of relay sockets.
const GATHER_MS = 100;

const askWanted = scheduleOnce(GATHER_MS, () => {
  const pkHexes = state.profilesWanted;
  state.profilesWanted = [];
  if (signedInAs() && pkHexes.length) call('peerProfiles', { pkHexes });
});

/** A peer whose profile is not known yet: ask for it, once a session. */
export function profileWanted(peer) {
  if (!signedInAs() || typeof peer !== 'string' || state.profiles[peer] || state.profilesAsked.has(peer)) return;
  state.profilesAsked.add(peer);
  state.profilesWanted.push(peer);
  askWanted();
}

/** A message with a peer: their profile is wanted for the label. */
export function peerSeen(payload) {
  const record = payload?.record;
  // In a group, the person who wrote it.
  profileWanted(isRoomKey(record?.peerPkHex) ? record.senderPkHex : record?.peerPkHex);
}
