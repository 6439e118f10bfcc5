// The phase machine and rings from people the user does not know (the bridge marks their signals
// `stranger`): they never ring, they are told to the page as a missed call of a request, a busy
// side still says busy, and group invitations ring only from known peers with a roster of keys.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { B, C, D, E, F, G, activeIn, activeOut, idle, invited, joinFrom, offerFrom, play, ringingIn, runRow } from './fixtures.mjs';

const M = 'f0'.repeat(32); // Mallory, a stranger
const strangerOffer = (callId = 'm1', extra = {}) => ({ ...offerFrom(M, callId, extra), from: M, label: 'M', stranger: true });
const strangerJoin = (callId, participants) => ({ ...joinFrom(M, callId, participants), from: M, stranger: true });
const request = (callId, media = 'audio') => ({ type: 'stranger-ring', peer: M, callId, media });
const busy = (callId) => ({ type: 'hangup', callId, reason: 'busy' });
const leaveBusy = (callId) => ({ type: 'leave', callId, reason: 'busy' });
const placing = () => play(idle(), [{ type: 'place', peer: B, label: 'B', media: 'audio' }]);
const heldFrom = (out) => out.state.held?.from ?? null;

const rows = [
  {
    name: 'a stranger ringing an idle side: no ring, no answer, a missed call of a request',
    from: idle,
    input: strangerOffer('m1', { media: 'video' }),
    phase: 'idle',
    send: [],
    effects: ['stranger-ring', 'history'],
    has: [request('m1', 'video')],
  },
  {
    name: 'a stranger ringing while a known caller rings: that ring goes on, the stranger hears busy',
    from: ringingIn,
    input: strangerOffer('m2'),
    phase: 'ringing-in',
    send: [[M, busy('m2')]],
    effects: ['stranger-ring', 'history'],
    check: (out) => {
      assert.equal(heldFrom(out), B);
      assert.equal(out.state.conf.callId, 'c2');
    },
  },
  {
    name: 'a stranger ringing during a call: busy, the call untouched',
    from: activeOut,
    input: strangerOffer('m3'),
    phase: 'active',
    send: [[M, busy('m3')]],
    effects: ['stranger-ring', 'history'],
  },
  {
    name: 'a stranger ringing while a call is being placed: busy',
    from: placing,
    input: strangerOffer('m4'),
    send: [[M, busy('m4')]],
    check: (out) => assert.equal(out.state.placing.peer, B),
  },
  {
    name: 'a stranger on the end screen: no ring, no answer',
    from: () => play(activeIn(), [{ type: 'end' }]),
    input: strangerOffer('m5'),
    phase: 'ended',
    send: [],
    effects: ['stranger-ring', 'history'],
  },
  {
    name: "a stranger's invitation to an idle side does not ring and gets no answer",
    from: idle,
    input: strangerJoin('g7', [M, C]),
    phase: 'idle',
    send: [],
    effects: ['stranger-ring', 'history'],
    has: [request('g7')],
    check: (out) => assert.equal(out.state.pending.size, 0),
  },
  {
    name: "a stranger's invitation naming six while idle: not even told it is full",
    from: idle,
    input: strangerJoin('g8', [M, B, C, D, E, F]),
    phase: 'idle',
    send: [],
    effects: ['stranger-ring', 'history'],
  },
  {
    name: "a stranger's invitation naming six during a call: busy once",
    from: activeOut,
    input: strangerJoin('g9', [M, B, C, D, E, F]),
    phase: 'active',
    send: [[M, leaveBusy('g9')]],
    effects: ['stranger-ring', 'history'],
  },
  {
    name: 'a known host naming something that is not a key: the invitation is refused whole',
    from: idle,
    input: joinFrom(B, 'g2', [B, C, 'wss://relay.example']),
    phase: 'idle',
    send: [],
    effects: [],
  },
  {
    name: 'a known host naming an upper-case or short key: refused whole',
    from: idle,
    input: joinFrom(B, 'g3', [B, 'AB'.repeat(32).slice(0, 63)]),
    phase: 'idle',
    send: [],
    effects: [],
  },
  {
    name: "the host's roster change naming a non-key is ignored; the conference stays as it was",
    from: () => play(invited(), [{ type: 'accept' }]),
    input: joinFrom(B, 'g1', [G.slice(1)]),
    phase: 'connecting',
    send: [],
    effects: [],
    check: (out) => assert.equal(out.state.pending.has(G.slice(1)), false),
  },
  {
    name: 'a member the known host named, though a stranger here, is answered in the conference',
    from: () => play(invited(), [{ type: 'accept' }]),
    input: { ...offerFrom(C, 'g1'), stranger: true },
    has: [{ type: 'open-leg', peer: C, callId: 'g1', role: 'member' }],
    check: (out) => assert.ok(!out.effects.some((e) => e.type === 'stranger-ring')),
  },
];

for (const row of rows) test(row.name, () => runRow(row));

test('a known caller still rings from idle, and their invitation still rings', () => {
  for (const input of [offerFrom(B, 'k1'), joinFrom(B, 'k2', [B, C])]) {
    const s = play(idle(), [input]);
    assert.equal(s.conf.phase, 'ringing-in', input.type);
    assert.equal(s.held.from, B, input.type);
  }
});
