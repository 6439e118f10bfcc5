// The phase machine's two-party calls as a table: placing, ringing, accepting, declining, busy,
// stale flows, crossing rings, the Answer, the peer's Hangup, ICE routing and the timers.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  A,
  B,
  C,
  E,
  NOW,
  activeIn,
  activeOut,
  answerFrom,
  connectingOut,
  endedCall,
  hangupFrom,
  iceFrom,
  idle,
  offerFrom,
  play,
  ringingIn,
  ringingOut,
  runRow,
} from './fixtures.mjs';

const placing = () => play(idle(), [{ type: 'place', peer: B, label: 'B', media: 'audio' }]);
const busy = (callId) => ({ type: 'hangup', callId, reason: 'busy' });

const rows = [
  // Placing a call.
  {
    name: 'place from idle waits for the own key; nothing is rung yet',
    from: idle,
    input: { type: 'place', peer: B.toUpperCase(), label: 'B', media: 'video' },
    phase: 'idle',
    send: [],
    effects: [],
    check: (out) => assert.deepEqual(out.state.placing, { peer: B, label: 'B', media: 'video' }),
  },
  {
    name: 'place while a ring goes out is refused',
    from: ringingOut,
    input: { type: 'place', peer: C, label: 'C', media: 'audio' },
    phase: 'ringing-out',
    send: [],
    has: [{ type: 'result', ok: false, err: 'already on a call' }],
  },
  {
    name: 'place while the first is still asking for the own key is refused',
    from: placing,
    input: { type: 'place', peer: C, label: 'C', media: 'audio' },
    has: [{ type: 'result', ok: false, err: 'already on a call' }],
  },
  {
    name: 'placed: a fresh conference rings out, the peer alone in the roster, self the host',
    from: placing,
    input: { type: 'placed', callId: 'c1' },
    phase: 'ringing-out',
    effects: ['clear-timers', 'phase', 'open-leg'],
    has: [{ type: 'open-leg', peer: B, callId: 'c1', role: 'ring' }],
    check: (out) => {
      const { conf } = out.state;
      assert.deepEqual([conf.callId, conf.direction, conf.hostHex, conf.peerLabel], ['c1', 'out', A, 'B']);
      assert.deepEqual([...conf.participants.values()].map((p) => [p.phase, p.isHost]), [['connecting', false]]);
    },
  },
  {
    name: 'the Offer made goes to the peer; the resends wait for the send to complete',
    from: () => play(placing(), [{ type: 'placed', callId: 'c1' }]),
    input: { type: 'offer-made', peer: B, callId: 'c1', role: 'ring', sdp: 'S' },
    send: [['B', { type: 'offer', callId: 'c1', sdp: 'S', media: 'audio' }]],
    effects: [],
    check: (out) => assert.deepEqual(out.send[0].then, { type: 'ring-sent', peer: B, callId: 'c1' }),
  },
  {
    name: 'a video call whose camera was refused rings as audio',
    from: () =>
      play(idle(), [{ type: 'place', peer: B, label: 'B', media: 'video' }, { type: 'placed', callId: 'c1' }, { type: 'camera-fallback' }]),
    input: { type: 'offer-made', peer: B, callId: 'c1', role: 'ring', sdp: 'S' },
    send: [['B', { type: 'offer', callId: 'c1', sdp: 'S', media: 'audio' }]],
    check: (out) => assert.equal(out.state.conf.lastError, 'camera-denied-fallback-audio'),
  },
  {
    name: 'ring sent: resends at 4 s and 8 s, the no-answer check at 30 s, the place succeeds',
    from: () =>
      play(placing(), [{ type: 'placed', callId: 'c1' }, { type: 'offer-made', peer: B, callId: 'c1', role: 'ring', sdp: 'S' }]),
    input: { type: 'ring-sent', peer: B, callId: 'c1' },
    effects: ['timer', 'timer', 'timer', 'result'],
    has: [
      { type: 'timer', name: 'resend', ms: 4000, callId: 'c1' },
      { type: 'timer', name: 'resend', ms: 8000, callId: 'c1' },
      { type: 'timer', name: 'no-answer', ms: 30000, callId: 'c1' },
      { type: 'result', ok: true },
    ],
  },
  {
    name: 'stale: an Offer made after the call was ended sends nothing and reports the end',
    from: () => play(placing(), [{ type: 'placed', callId: 'c1' }, { type: 'end' }]),
    input: { type: 'offer-made', peer: B, callId: 'c1', role: 'ring', sdp: 'S' },
    phase: 'ended',
    send: [],
    effects: ['result'],
    has: [{ type: 'result', ok: false, err: 'call ended' }],
  },
  {
    name: 'stale: a ring whose capture was superseded by the peer answering our crossing ring still counts as placed',
    from: () => play(placing(), [{ type: 'placed', callId: 'c1' }, offerFrom(B, 'c9')]),
    input: { type: 'failed', peer: B, callId: 'c1', role: 'ring', error: { name: 'Superseded', message: 'superseded' }, superseded: true },
    phase: 'connecting',
    send: [],
    effects: ['result'],
    has: [{ type: 'result', ok: true }],
  },
  {
    name: 'a refused microphone ends the call with "no-mic-permission"',
    from: () => play(placing(), [{ type: 'placed', callId: 'c1' }]),
    input: { type: 'failed', peer: B, callId: 'c1', role: 'ring', error: { name: 'NotAllowedError', message: 'denied' } },
    phase: 'ended',
    send: [['B', { type: 'hangup', callId: 'c1', reason: 'no-mic-permission' }]],
    has: [{ type: 'result', ok: false, err: 'no-mic-permission' }, { type: 'remember-ended' }],
  },
  {
    name: 'no microphone when accepting ends the call with "no-mic"',
    from: () => play(ringingIn(), [{ type: 'accept' }]),
    input: { type: 'failed', peer: B, callId: 'c2', role: 'accept', error: { name: 'NotFoundError', message: 'none' } },
    phase: 'ended',
    send: [['B', { type: 'hangup', callId: 'c2', reason: 'no-mic' }]],
    check: (out) => assert.equal(out.state.conf.lastError, 'no-mic'),
  },

  // The caller's timers.
  {
    name: 'a resend while still ringing out sends the same Offer again',
    from: ringingOut,
    input: { type: 'timer', name: 'resend', key: B, callId: 'c1' },
    send: [['B', { type: 'offer', callId: 'c1', sdp: 'own-offer', media: 'audio' }]],
  },
  {
    name: 'a resend after the Answer sends nothing',
    from: connectingOut,
    input: { type: 'timer', name: 'resend', key: B, callId: 'c1' },
    send: [],
    effects: [],
  },
  {
    name: 'no answer in 30 s: hang up with "no-answer", the end screen, the return to idle later',
    from: ringingOut,
    input: { type: 'timer', name: 'no-answer', callId: 'c1' },
    phase: 'ended',
    send: [['B', { type: 'hangup', callId: 'c1', reason: 'no-answer' }]],
    effects: ['history', 'remember-ended', 'clear-timers', 'ring-tone', 'teardown', 'phase', 'timer'],
    has: [{ type: 'timer', name: 'end-grace', ms: 1200 }],
  },
  {
    name: 'the end grace returns to idle, keeping the last error',
    from: () => play(ringingOut(), [{ type: 'timer', name: 'no-answer', callId: 'c1' }]),
    input: { type: 'timer', name: 'end-grace' },
    phase: 'idle',
    effects: ['clear-timers', 'render', 'phase'],
    check: (out) => {
      const { conf } = out.state;
      assert.deepEqual([conf.callId, conf.peerPkHex, conf.hostHex, conf.participants.size], [null, null, null, 0]);
      assert.equal(conf.lastError, 'no-answer');
    },
  },

  // The Answer.
  {
    name: 'the Answer moves the ring to connecting and is applied',
    from: ringingOut,
    input: answerFrom(B, 'c1', 'ANS'),
    phase: 'connecting',
    effects: ['phase', 'apply-answer'],
    has: [{ type: 'apply-answer', peer: B, callId: 'c1', sdp: 'ANS' }],
  },
  { name: 'a second copy of the Answer is dropped', from: connectingOut, input: answerFrom(B, 'c1'), phase: 'connecting', effects: [] },
  { name: 'an Answer from a stranger is dropped', from: ringingOut, input: answerFrom(C, 'c1'), phase: 'ringing-out', effects: [] },
  { name: 'an Answer for another call is dropped', from: ringingOut, input: answerFrom(B, 'zz'), phase: 'ringing-out', effects: [] },
  {
    name: 'an Answer that cannot be applied ends a two-party call with its message',
    from: connectingOut,
    input: { type: 'answer-failed', peer: B, callId: 'c1', error: { name: 'Error', message: 'bad sdp' } },
    phase: 'ended',
    send: [['B', { type: 'hangup', callId: 'c1', reason: 'bad sdp' }]],
  },
  {
    name: 'the first connected leg starts the call clock and makes the call active',
    from: connectingOut,
    input: { type: 'leg-connected', peer: B },
    now: NOW + 5,
    phase: 'active',
    effects: ['phase', 'render'],
    check: (out) => {
      assert.equal(out.state.conf.activeSinceMs, NOW + 5);
      assert.equal(out.state.conf.participants.get(B).phase, 'active');
    },
  },

  // Receiving rings; busy.
  {
    name: 'an Offer while idle rings, the caller the host',
    from: idle,
    input: offerFrom(B, 'c2', { media: 'video' }),
    phase: 'ringing-in',
    send: [],
    effects: ['clear-timers', 'teardown', 'ring-tone', 'phase', 'timer'],
    has: [{ type: 'timer', name: 'ring-timeout', ms: 45000, callId: 'c2' }],
    check: (out) => {
      const { conf } = out.state;
      assert.deepEqual([conf.callId, conf.direction, conf.media, conf.hostHex, conf.peerLabel], ['c2', 'in', 'video', B, 'B']);
      assert.deepEqual(out.state.held, { from: B, sdp: 'offer-of-B' });
    },
  },
  {
    name: 'busy while on a call: a new ring is refused, the call goes on',
    from: activeOut,
    input: offerFrom(C, 'c7'),
    phase: 'active',
    send: [['C', busy('c7')]],
    effects: [],
  },
  { name: 'busy while ringing out to someone else', from: ringingOut, input: offerFrom(C, 'c7'), phase: 'ringing-out', send: [['C', busy('c7')]] },
  { name: 'busy while the own key is asked for before a ring', from: placing, input: offerFrom(C, 'c7'), phase: 'idle', send: [['C', busy('c7')]] },
  {
    name: "another caller's ring while one rings gets busy; the ring that came first goes on",
    from: ringingIn,
    input: offerFrom(C, 'c3'),
    phase: 'ringing-in',
    send: [['C', busy('c3')]],
    effects: [],
    check: (out) => assert.deepEqual([out.state.conf.peerPkHex, out.state.conf.callId], [B, 'c2']),
  },
  {
    name: 'the same caller ringing again under a new call replaces their own ring',
    from: ringingIn,
    input: offerFrom(B, 'c4'),
    phase: 'ringing-in',
    send: [],
    check: (out) => assert.deepEqual([out.state.conf.peerPkHex, out.state.conf.callId], [B, 'c4']),
  },
  {
    name: 'a ring nobody took stops by itself after 45 s, as missed, telling the caller nothing',
    from: ringingIn,
    input: { type: 'timer', name: 'ring-timeout', callId: 'c2' },
    phase: 'ended',
    send: [],
    has: [{ type: 'ring-tone', on: false }],
    check: (out) => {
      assert.equal(out.state.conf.lastError, 'missed');
      assert.ok(out.state.ended.some(([id]) => id === 'c2'), 'its resent Offers do not ring again');
    },
  },
  {
    name: "an earlier ring's time-out does not end the call that replaced it",
    from: () => play(ringingIn(), [offerFrom(B, 'c4')]),
    input: { type: 'timer', name: 'ring-timeout', callId: 'c2' },
    phase: 'ringing-in',
    effects: [],
  },
  { name: 'a ring time-out after the ring was accepted changes nothing', from: activeIn, input: { type: 'timer', name: 'ring-timeout', callId: 'c2' }, phase: 'active', effects: [] },
  { name: 'a resent Offer of the held ring does not ring again', from: ringingIn, input: offerFrom(B, 'c2'), phase: 'ringing-in', effects: [] },
  { name: 'a ring during the end screen rings at once', from: endedCall, input: offerFrom(C, 'c3'), phase: 'ringing-in', has: [{ type: 'clear-timers' }] },

  // Crossing rings.
  {
    name: 'crossing rings: the lower key drops its own ring and answers the other',
    from: ringingOut,
    input: offerFrom(B, 'c9'),
    phase: 'connecting',
    send: [],
    effects: ['remember-ended', 'clear-timers', 'teardown', 'ring-tone', 'phase', 'timer', 'phase', 'ring-tone', 'open-leg'],
    has: [{ type: 'open-leg', peer: B, callId: 'c9', role: 'accept', sdp: 'offer-of-B' }],
    check: (out) => {
      assert.equal(out.state.conf.direction, 'in');
      assert.ok(out.state.ended.some(([id]) => id === 'c1'), 'the dropped ring is in the replay guard');
    },
  },
  {
    name: 'crossing rings: the higher key keeps its call and leaves the other unanswered, so no refusal overtakes its own ring',
    from: () => ringingOut({ self: E }),
    input: offerFrom(B, 'c9'),
    phase: 'ringing-out',
    send: [],
    effects: [],
    check: (out) => assert.equal(out.state.crossed, 'c9'),
  },
  {
    name: 'crossing rings: the higher key whose ring goes unanswered refuses the crossing ring as busy at the end',
    from: () => play(ringingOut({ self: E }), [offerFrom(B, 'c9')]),
    input: { type: 'timer', name: 'no-answer', callId: 'c1' },
    phase: 'ended',
    send: [['B', { type: 'hangup', callId: 'c1', reason: 'no-answer' }], ['B', busy('c9')]],
  },
  {
    name: 'crossing rings: the higher key ending its ring refuses the crossing ring too',
    from: () => play(ringingOut({ self: E }), [offerFrom(B, 'c9')]),
    input: { type: 'end' },
    phase: 'ended',
    send: [['B', { type: 'hangup', callId: 'c1', reason: null }], ['B', busy('c9')]],
  },
  {
    name: 'crossing rings: once the lower key answers, the end of the call refuses nothing more',
    from: () => play(ringingOut({ self: E }), [offerFrom(B, 'c9'), answerFrom(B, 'c1')]),
    input: { type: 'end' },
    phase: 'ended',
    send: [['B', { type: 'hangup', callId: 'c1', reason: null }]],
  },
  {
    name: 'crossing rings while the own key is asked for: the lower key yields once it is known, and the place succeeds',
    from: () => play(placing(), [offerFrom(B, 'c9')]),
    input: { type: 'placed', callId: 'c1' },
    phase: 'connecting',
    send: [],
    has: [{ type: 'open-leg', peer: B, callId: 'c9', role: 'accept', sdp: 'offer-of-B' }, { type: 'result', ok: true }],
    check: (out) => assert.equal(out.state.conf.direction, 'in'),
  },
  {
    name: 'crossing rings while the own key is asked for: the higher key rings out and keeps the other unanswered',
    from: () => play(idle(E), [{ type: 'place', peer: B, label: 'B', media: 'audio' }, offerFrom(B, 'c9')]),
    input: { type: 'placed', callId: 'c1' },
    phase: 'ringing-out',
    send: [],
    has: [{ type: 'open-leg', peer: B, callId: 'c1', role: 'ring' }],
    check: (out) => assert.equal(out.state.crossed, 'c9'),
  },
  {
    name: 'while the own key is asked for, a ring from anyone else is refused as busy',
    from: placing,
    input: offerFrom(C, 'c9'),
    phase: 'idle',
    send: [['C', busy('c9')]],
  },
  {
    name: 'crossing rings with the own key unknown: busy',
    from: () => ringingOut({ self: null }),
    input: offerFrom(B, 'c9'),
    phase: 'ringing-out',
    send: [['B', busy('c9')]],
  },
  {
    name: 'the busy refusal of a dropped ring does not end the call that replaced it',
    from: () => play(ringingOut(), [offerFrom(B, 'c9')]),
    input: hangupFrom(B, 'c1', 'busy'),
    phase: 'connecting',
    effects: [],
  },

  // Accepting and declining.
  {
    name: 'accept: connecting, tone off, the held Offer answered with the candidates that came first',
    from: () => play(idle(), [iceFrom(B, 'c2', 1), offerFrom(B, 'c2'), iceFrom(B, 'c2', 2)]),
    input: { type: 'accept' },
    phase: 'connecting',
    effects: ['phase', 'ring-tone', 'open-leg'],
    check: (out) => {
      const open = out.effects.at(-1);
      assert.deepEqual(open.early.map((c) => c.candidate), ['cand-1', 'cand-2']);
      assert.equal(out.state.held, null);
    },
  },
  { name: 'accept with nothing ringing does nothing', from: activeOut, input: { type: 'accept' }, phase: 'active', effects: [] },
  {
    name: 'the Answer made is sent to the caller',
    from: () => play(ringingIn(), [{ type: 'accept' }]),
    input: { type: 'answer-made', peer: B, callId: 'c2', role: 'accept', sdp: 'A1' },
    send: [['B', { type: 'answer', callId: 'c2', sdp: 'A1' }]],
  },
  {
    name: 'decline: "busy" to the caller, straight back to idle, no end screen',
    from: ringingIn,
    input: { type: 'decline' },
    phase: 'idle',
    send: [['B', busy('c2')]],
    effects: ['ring-tone', 'history', 'remember-ended', 'teardown', 'clear-timers', 'render', 'phase'],
  },
  { name: 'decline while not ringing does nothing', from: activeOut, input: { type: 'decline' }, send: [], effects: [] },

  // Hangups.
  {
    name: 'the peer hangs up: the call ends with its reason and a history report of the connected leg',
    from: activeOut,
    input: hangupFrom(B, 'c1', 'gone'),
    now: NOW,
    phase: 'ended',
    send: [],
    has: [
      {
        type: 'leg-ended',
        detail: { peerPkHex: B, callId: 'c1', direction: 'out', durationMs: 60000, label: 'Outgoing audio call', reason: 'gone', media: 'audio', group: false },
      },
    ],
    check: (out) => assert.equal(out.state.conf.lastError, 'gone'),
  },
  {
    name: 'the history label of an incoming video call still reads as audio, its media says video',
    from: () => play(idle(), [offerFrom(B, 'c2', { media: 'video' }), { type: 'accept' }, { type: 'leg-connected', peer: B }]),
    input: hangupFrom(B, 'c2'),
    check: (out) => {
      const { detail } = out.effects.find((e) => e.type === 'leg-ended');
      assert.deepEqual([detail.label, detail.media, detail.reason], ['Incoming audio call', 'video', null]);
    },
  },
  { name: 'a Hangup from someone other than the peer is dropped', from: activeOut, input: hangupFrom(C, 'c1'), phase: 'active', effects: [] },
  { name: 'a Hangup of an unknown call is dropped', from: activeOut, input: hangupFrom(B, 'nope'), phase: 'active', effects: [] },
  { name: 'a Hangup while idle is dropped', from: idle, input: hangupFrom(B, 'c1'), phase: 'idle', effects: [] },
  {
    name: 'the user ends a two-party call: Hangup with no reason, the end screen',
    from: activeIn,
    input: { type: 'end' },
    phase: 'ended',
    send: [['B', { type: 'hangup', callId: 'c2', reason: null }]],
  },
  { name: 'ending while idle does nothing', from: idle, input: { type: 'end' }, send: [], effects: [] },
  {
    name: 'the last leg failing ends the call with "ice-failed"',
    from: activeOut,
    input: { type: 'leg-failed', peer: B, reason: 'ice-failed' },
    phase: 'ended',
    send: [],
    has: [{ type: 'close-leg', peer: B }, { type: 'leg-ended' }],
    check: (out) => assert.equal(out.state.conf.lastError, 'ice-failed'),
  },

  // ICE.
  {
    name: 'a remote candidate for a leg goes to it',
    from: connectingOut,
    input: iceFrom(B, 'c1'),
    effects: ['add-ice'],
  },
  {
    name: 'a candidate of a call not yet seen is kept for its ring',
    from: idle,
    input: iceFrom(B, 'c5'),
    effects: [],
    check: (out) => assert.equal(out.state.strayIce.get('c5').list.length, 1),
  },
  {
    name: 'a local candidate goes to its peer with the call id',
    from: connectingOut,
    input: { type: 'local-ice', peer: B, cand: 'candidate:1', mid: undefined, mline: undefined },
    send: [['B', { type: 'ice', callId: 'c1', cand: 'candidate:1', mid: null, mline: null }]],
  },
];

for (const row of rows) test(row.name, () => runRow(row));

test('unknown inputs, and signals named like gestures, change nothing', () => {
  for (const input of [{ type: 'nonsense' }, null, { type: 'upgradeDecline', callId: 'c1', from: B }]) {
    runRow({ from: activeOut, input, phase: 'active', send: [], effects: [] });
  }
});
