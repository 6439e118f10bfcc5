// The panel's session: the signed-in key kept once, in one form, set in one place from the
// bridge's statuses and the sign-in's answer; a new key or a sign-out puts every part of the state
// that belongs to a session back afresh, and cancels what the last session still had under way.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { sessionParts, state } from '../../../web/panel/core/state.js';
import { setSession, statusChanged } from '../../../web/panel/actions/session.js';

const ANN = 'ab'.repeat(32);
const BO = 'cd'.repeat(32);

const asked = [];
globalThis.ostravelle = {
  invoke: async (name, payload) => {
    asked.push([name, payload]);
    return { ok: false };
  },
};

// Fills every part of the session with something of the last one.
function useSession() {
  state.threads.set(ANN, { messages: [{ id: 'm1' }] });
  state.messageIds.add('m1');
  state.requests.add(BO);
  state.profiles = { [BO]: { name: 'bo' } };
  state.profilesAsked.add(BO);
  state.selected = BO;
  state.uploads.set('up-1', { id: 'up-1', peerPkHex: BO });
  state.notices.chats.set(`chat:${BO}`, { peer: BO, count: 1 });
  state.notices.reactionsTold.add(`t|${BO}`);
  state.textRooms.set('{}', 60000);
  state.unkeptMnemonic = 'words';
}

const fresh = () => {
  const { session, ...parts } = sessionParts();
  return parts;
};
const partsNow = () => Object.fromEntries(Object.keys(fresh()).map((k) => [k, state[k]]));

test('statuses and the sign-in set one session, its key in one form', () => {
  const cases = [
    ['a status names the key in capitals', { ready: true, pkHex: ANN.toUpperCase(), npub: 'npub1ann' }, { pkHex: ANN, npub: 'npub1ann', handle: null }],
    ['the sign-in answers with the name it was opened under', { pkHex: ANN, npub: 'npub1ann', handle: 'ann' }, { pkHex: ANN, npub: 'npub1ann', handle: 'ann' }],
    ['a later status keeps the name', { ready: true, pkHex: ANN, npub: 'npub1ann', handle: null }, { pkHex: ANN, npub: 'npub1ann', handle: 'ann' }],
    ['a status of nobody signed in', { ready: false, pkHex: null }, null],
    ['a key that is no key is nobody', { ready: true, pkHex: 'npub1ann' }, null],
  ];
  for (const [what, given, expected] of cases) {
    if ('ready' in given) statusChanged(given);
    else setSession(given);
    const got = state.session && { pkHex: state.session.pkHex, npub: state.session.npub, handle: state.session.handle };
    assert.deepEqual(got, expected, what);
  }
});

test('the same key keeps its session; another key or a sign-out starts every part afresh', () => {
  statusChanged({ ready: true, pkHex: ANN, npub: 'npub1ann' });
  const started = state.session;
  assert.ok(Number.isFinite(started.liveSince), 'news starts at the sign-in');
  useSession();
  const used = partsNow();

  statusChanged({ ready: true, pkHex: ANN.toUpperCase(), npub: 'npub1ann' });
  assert.equal(state.session, started, 'the same key: the same session');
  assert.deepEqual(partsNow(), used, 'and its parts kept');

  asked.length = 0;
  for (const next of [{ ready: true, pkHex: BO, npub: 'npub1bo' }, { ready: false, pkHex: null }]) {
    useSession();
    const before = partsNow();
    statusChanged(next);
    assert.deepEqual(partsNow(), fresh(), `every part of the state afresh for ${next.pkHex ?? 'nobody'}`);
    for (const [k, v] of Object.entries(before)) {
      if (v && typeof v === 'object') assert.notEqual(state[k], v, `${k} is a new object, not the last session's`);
    }
  }
  assert.equal(state.session, null);
  assert.deepEqual(
    asked.filter(([name]) => name === 'cancelUpload'),
    [
      ['cancelUpload', { uploadId: 'up-1' }],
      ['cancelUpload', { uploadId: 'up-1' }],
    ],
    "each ended session's upload cancelled",
  );
});
