// The phase machine's group conferences as a table: invitations and their refusals, Join deltas
// from the host, members' Offers and where they go, leaving, presence, the pending members'
// time-outs and the host adding people.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  A,
  B,
  C,
  D,
  E,
  F,
  G,
  NOW,
  activeOut,
  groupHost,
  hangupFrom,
  iceFrom,
  idle,
  invited,
  joinFrom,
  leaveFrom,
  offerFrom,
  play,
  ringingOut,
  roster,
  runRow,
} from './fixtures.mjs';

const leave = (callId, reason) => ({ type: 'leave', callId, reason });
// A is a member of B's conference 'g1' with C; both legs connected.
const member = () =>
  play(invited(), [
    { type: 'accept' },
    { type: 'offer-made', peer: B, callId: 'g1', role: 'invite-offer', sdp: 'to-B' },
    { type: 'offer-made', peer: C, callId: 'g1', role: 'invite-offer', sdp: 'to-C' },
    { type: 'answer', from: B, callId: 'g1', sdp: 'ans-B' },
    { type: 'answer', from: C, callId: 'g1', sdp: 'ans-C' },
    { type: 'leg-connected', peer: B },
    { type: 'leg-connected', peer: C },
  ]);
const videoCall = () => activeOut({ media: 'video' });

const rows = [
  // Invitations.
  {
    name: 'an invitation rings as audio; the others named are pending, each with 25 s to offer',
    from: idle,
    input: joinFrom(B, 'g1', [B, C, A]),
    phase: 'ringing-in',
    send: [],
    has: [{ type: 'timer', name: 'pending', key: C, ms: 25000 }, { type: 'ring-tone', on: true }],
    check: (out) => {
      assert.deepEqual(roster(out), ['B', 'C']);
      assert.deepEqual([...out.state.conf.participants.values()].map((p) => [p.phase, p.isHost, p.label]), [
        ['connecting', true, 'B'],
        ['pending', false, 'C'],
      ]);
      assert.equal(out.state.conf.media, 'audio');
      assert.ok(out.state.held.invite);
    },
  },
  { name: 'an invitation while on a call is refused "busy"', from: activeOut, input: joinFrom(D, 'g2', [D]), phase: 'active', send: [['D', leave('g2', 'busy')]] },
  { name: 'an invitation while ringing out is refused "busy"', from: ringingOut, input: joinFrom(D, 'g2', [D]), send: [['D', leave('g2', 'busy')]] },
  {
    name: 'an invitation naming four others makes five and rings',
    from: idle,
    input: joinFrom(B, 'g1', [B, C, D, E]),
    phase: 'ringing-in',
  },
  {
    name: 'an invitation naming five others is refused "full"',
    from: idle,
    input: joinFrom(B, 'g1', [B, C, D, E, F]),
    phase: 'idle',
    send: [['B', leave('g1', 'full')]],
    effects: [],
  },
  {
    name: 'the host leaving before the invitation is answered ends it',
    from: invited,
    input: leaveFrom(B, 'g1'),
    phase: 'ended',
    send: [],
  },
  {
    name: 'accepting an invitation offers to the host and to every member named, after one capture',
    from: invited,
    input: { type: 'accept' },
    phase: 'connecting',
    send: [],
    check: (out) => {
      const open = out.effects.find((e) => e.type === 'open-invitation');
      assert.deepEqual(open.legs, [
        { peer: B, role: 'invite-offer' },
        { peer: C, role: 'invite-offer' },
      ]);
      assert.deepEqual([...out.state.conf.participants.values()].map((p) => p.phase), ['connecting', 'connecting']);
      assert.ok(out.effects.some((e) => e.type === 'timer' && e.name === 'presence'), 'a group starts its heartbeat');
    },
  },
  {
    name: "an invitee's Offer to a member goes out and is sent again until answered",
    from: () => play(invited(), [{ type: 'accept' }]),
    input: { type: 'offer-made', peer: C, callId: 'g1', role: 'invite-offer', sdp: 'to-C' },
    send: [['C', { type: 'offer', callId: 'g1', sdp: 'to-C', media: 'audio' }]],
    has: [
      { type: 'timer', name: 'pending', key: C, ms: 25000 },
      { type: 'timer', name: 'member-resend', key: C, ms: 4000 },
      { type: 'timer', name: 'member-resend', key: C, ms: 8000 },
    ],
  },
  {
    name: 'the member resend stops once that member answered',
    from: () => play(member(), []),
    input: { type: 'timer', name: 'member-resend', key: C, callId: 'g1' },
    send: [],
  },

  // Members' Offers.
  {
    name: "a member's Offer while the invitation rings is held, not answered before Accept",
    from: invited,
    input: offerFrom(C, 'g1'),
    phase: 'ringing-in',
    send: [],
    effects: ['cancel-timer'],
    check: (out) => assert.ok(out.state.held.memberOffers.has(C)),
  },
  {
    name: 'on Accept, a member who already offered is answered, the host is offered to',
    from: () => play(invited(), [offerFrom(C, 'g1')]),
    input: { type: 'accept' },
    check: (out) => {
      const open = out.effects.find((e) => e.type === 'open-invitation');
      assert.deepEqual(open.legs.map((l) => [l.peer, l.role, l.sdp]), [
        [B, 'invite-offer', undefined],
        [C, 'member', 'offer-of-C'],
      ]);
    },
  },
  {
    name: "the host answers its invitee's Offer",
    from: () => play(activeOut(), [{ type: 'add', peer: C, label: 'C', groupsEnabled: true }]),
    input: offerFrom(C, 'c1'),
    phase: 'active',
    effects: ['cancel-timer', 'open-leg'],
    has: [{ type: 'open-leg', peer: C, callId: 'c1', role: 'member', sdp: 'offer-of-C' }],
  },
  {
    name: 'the same member Offer sent again is dropped',
    from: () => play(activeOut(), [{ type: 'add', peer: C, label: 'C', groupsEnabled: true }, offerFrom(C, 'c1')]),
    input: offerFrom(C, 'c1'),
    effects: [],
  },
  {
    name: "a stranger's Offer on the current call is kept until the host's Join names it",
    from: member,
    input: offerFrom(D, 'g1'),
    effects: [],
    check: (out) => assert.ok(out.state.strayOffers.has(D)),
  },
  {
    name: 'the Join naming a kept Offer answers it',
    from: () => play(member(), [offerFrom(D, 'g1'), iceFrom(D, 'g1', 7)]),
    input: joinFrom(B, 'g1', [D]),
    has: [{ type: 'open-leg', peer: D, role: 'member', sdp: 'offer-of-D' }],
    check: (out) => {
      assert.deepEqual(roster(out), ['B', 'C', 'D']);
      assert.deepEqual(out.effects.find((e) => e.type === 'open-leg').early.map((c) => c.candidate), ['cand-7']);
    },
  },
  {
    name: 'a member Offer that cannot be applied removes that member; the rest go on',
    from: () => play(groupHost(), [{ type: 'add', peer: D, label: 'D', groupsEnabled: true }, offerFrom(D, 'c1')]),
    input: { type: 'failed', peer: D, callId: 'c1', role: 'member', error: { message: 'bad' } },
    phase: 'active',
    send: [],
    check: (out) => assert.deepEqual(roster(out), ['B', 'C']),
  },

  // Join deltas.
  {
    name: 'a Join delta from the host adds a pending member and starts the heartbeat',
    from: member,
    input: joinFrom(B, 'g1', [D]),
    send: [],
    has: [{ type: 'timer', name: 'pending', key: D }],
    check: (out) => {
      assert.ok(out.state.pending.has(D));
      assert.deepEqual(roster(out), ['B', 'C'], 'a member named by the host has no tile until it offers');
    },
  },
  { name: 'a Join on the current call from a member who is not the host is dropped', from: member, input: joinFrom(C, 'g1', [D]), send: [], effects: [] },
  {
    name: 'a Join delta that would make six members is refused "full"; nothing changes',
    from: member,
    input: joinFrom(B, 'g1', [D, E, F, A]),
    send: [['B', leave('g1', 'full')]],
    effects: [],
    check: (out) => {
      assert.deepEqual([...out.state.pending.keys()], []);
      assert.deepEqual(roster(out), ['B', 'C']);
    },
  },
  {
    name: 'a two-party video call that receives a Join delta drops to audio, nothing renegotiated',
    from: () => play(idle(), [offerFrom(B, 'c2', { media: 'video' }), { type: 'accept' }, { type: 'leg-connected', peer: B }]),
    input: joinFrom(B, 'c2', [C]),
    phase: 'active',
    send: [],
    has: [{ type: 'video-off' }],
    check: (out) => assert.equal(out.state.conf.media, 'audio'),
  },

  // Leaving.
  {
    name: 'a Leave removes only its sender',
    from: groupHost,
    input: leaveFrom(C, 'c1'),
    phase: 'active',
    send: [],
    has: [{ type: 'close-leg', peer: C }],
    check: (out) => assert.deepEqual(roster(out), ['B']),
  },
  {
    name: 'a Hangup from one member of a group removes that member only',
    from: groupHost,
    input: hangupFrom(B, 'c1'),
    phase: 'active',
    check: (out) => {
      assert.deepEqual(roster(out), ['C']);
      assert.equal(out.state.conf.peerPkHex, C, 'the one left is the peer of the two-party call');
    },
  },
  {
    name: 'the last member leaving without a reason ends the call; its report says "peer left"',
    from: () => play(groupHost(), [leaveFrom(C, 'c1')]),
    input: leaveFrom(B, 'c1'),
    phase: 'ended',
    has: [{ type: 'leg-ended', detail: { peerPkHex: B, callId: 'c1', direction: 'out', durationMs: 60000, label: 'Outgoing audio call', reason: 'peer left', media: 'audio', group: false } }],
    check: (out) => assert.equal(out.state.conf.lastError, null),
  },
  {
    name: 'the history label of a member leaving a group placed here counts the members',
    from: groupHost,
    input: leaveFrom(C, 'c1', 'bye'),
    check: (out) => {
      const { detail } = out.effects.find((e) => e.type === 'leg-ended');
      assert.deepEqual([detail.label, detail.group, detail.reason], ['Group call with 2', true, 'bye']);
    },
  },
  {
    name: "the history label of a group joined here names the host",
    from: member,
    input: leaveFrom(C, 'g1'),
    check: (out) => assert.equal(out.effects.find((e) => e.type === 'leg-ended').detail.label, 'Group call with B'),
  },
  { name: 'a Leave for another call is dropped', from: groupHost, input: leaveFrom(C, 'zz'), effects: [] },
  {
    name: 'leaving a group sends Leave to every member',
    from: groupHost,
    input: { type: 'end' },
    phase: 'ended',
    send: [
      ['B', leave('c1', null)],
      ['C', leave('c1', null)],
    ],
  },

  // Presence and the group's timers.
  {
    name: 'presence from a member sets its mute and when it was seen, and draws nothing',
    from: groupHost,
    input: { type: 'presence', from: C, callId: 'c1', muted: true },
    now: NOW + 9,
    effects: [],
    check: (out) => assert.deepEqual([out.state.conf.participants.get(C).muted, out.state.conf.participants.get(C).lastSeenMs], [true, NOW + 9]),
  },
  { name: 'presence from outside the roster is ignored', from: groupHost, input: { type: 'presence', from: D, callId: 'c1', muted: true }, effects: [], check: (out) => assert.deepEqual(roster(out), ['B', 'C']) },
  {
    name: 'the heartbeat sends presence to every live leg',
    from: groupHost,
    input: { type: 'timer', name: 'presence' },
    send: [
      ['B', { type: 'presence', callId: 'c1', media: 'audio', muted: false }],
      ['C', { type: 'presence', callId: 'c1', media: 'audio', muted: false }],
    ],
  },
  { name: 'the heartbeat of a call back to two parties sends nothing', from: () => play(groupHost(), [leaveFrom(C, 'c1')]), input: { type: 'timer', name: 'presence' }, send: [] },
  {
    name: 'a pending member that never offers is gone after its time',
    from: () => play(groupHost(), [{ type: 'add', peer: D, label: 'D', groupsEnabled: true }]),
    input: { type: 'timer', name: 'pending', key: D },
    phase: 'active',
    send: [],
    check: (out) => assert.deepEqual(roster(out), ['B', 'C']),
  },
  {
    name: 'an invitee that never offers, alone with the host: the call ends',
    from: () => play(invited(), [{ type: 'accept' }, { type: 'offer-made', peer: B, callId: 'g1', role: 'invite-offer', sdp: 'x' }, leaveFrom(C, 'g1')]),
    input: { type: 'timer', name: 'pending', key: B },
    phase: 'ended',
  },

  // Adding people.
  {
    name: 'the host adds a member: Join with the roster to the invitee, the new key to the others',
    from: groupHost,
    input: { type: 'add', peer: D.toUpperCase(), label: 'Dee', groupsEnabled: true },
    send: [
      ['D', { type: 'join', callId: 'c1', participants: [A, B, C] }],
      ['B', { type: 'join', callId: 'c1', participants: [D] }],
      ['C', { type: 'join', callId: 'c1', participants: [D] }],
    ],
    has: [{ type: 'result', ok: true }, { type: 'timer', name: 'pending', key: D, ms: 25000 }],
    check: (out) => assert.deepEqual([out.state.conf.participants.get(D).phase, out.state.conf.participants.get(D).label], ['pending', 'Dee']),
  },
  {
    name: 'adding to a video call drops it to audio',
    from: videoCall,
    input: { type: 'add', peer: C, label: 'C', groupsEnabled: true },
    has: [{ type: 'video-off' }, { type: 'result', ok: true }],
    check: (out) => assert.equal(out.state.conf.media, 'audio'),
  },
];

for (const row of rows) test(row.name, () => runRow(row));

test('adding a member is refused for each reason', () => {
  const full = () => play(groupHost(), [D, E].map((peer) => ({ type: 'add', peer, label: null, groupsEnabled: true })));
  for (const [from, peer, enabled, err] of [
    [groupHost, D, false, 'groups disabled'],
    [ringingOut, C, true, 'not in a call'],
    [member, D, true, 'not host'],
    [full, G, true, 'full'],
    [groupHost, A, true, 'self'],
    [groupHost, C, true, 'already in call'],
    [() => play(groupHost(), [{ type: 'add', peer: D, label: null, groupsEnabled: true }]), D, true, 'already in call'],
  ]) {
    runRow({ from, input: { type: 'add', peer, label: null, groupsEnabled: enabled }, send: [], has: [{ type: 'result', ok: false, err }] });
  }
});
