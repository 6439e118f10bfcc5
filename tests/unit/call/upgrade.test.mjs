// The phase machine's audio-to-video upgrade as a table: who may ask, which offers, answers and
// declines are taken, offers that cross, the waits on both sides, and the pinned dialect.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { B, C, activeIn, activeOut, connectingOut, groupHost, offerFrom, play, runRow } from './fixtures.mjs';

const upOffer = (dialect = 'kebab', extra = {}) => ({ type: 'upgrade-offer', from: B, callId: 'c1', sdp: 'UP', dialect, ...extra });
const upAnswer = (extra = {}) => ({ type: 'upgrade-answer', from: B, callId: 'c1', sdp: 'UA', ...extra });
const upDecline = (reason, extra = {}) => ({ type: 'upgrade-decline', from: B, callId: 'c1', reason, ...extra });
const decline = (type, reason, callId = 'c1') => ({ type, reason, callId });

const asking = () => play(activeOut(), [{ type: 'upgrade' }, { type: 'upgrade-offer-made', callId: 'c1', sdp: 'MINE' }, { type: 'upgrade-sent', callId: 'c1' }]);
const holding = (dialect) => play(activeOut(), [upOffer(dialect)]);
const videoCall = () => play(activeOut(), [{ type: 'upgrade' }, upAnswer(), { type: 'upgraded', callId: 'c1' }]);

const rows = [
  {
    name: 'asking on an active audio call marks the offer in flight and opens the camera',
    from: activeOut,
    input: { type: 'upgrade' },
    send: [],
    effects: ['render', 'upgrade-ask'],
    check: (out) => assert.equal(out.state.upgrade.inFlight, true),
  },
  { name: 'asking twice asks once', from: () => play(activeOut(), [{ type: 'upgrade' }]), input: { type: 'upgrade' }, effects: [] },
  { name: 'asking before the call is active does nothing', from: connectingOut, input: { type: 'upgrade' }, effects: [] },
  { name: 'asking on a video call does nothing', from: videoCall, input: { type: 'upgrade' }, effects: [] },
  {
    name: 'asking in a group says video is not available there and sends nothing',
    from: groupHost,
    input: { type: 'upgrade' },
    send: [],
    effects: ['banner'],
    has: [{ type: 'banner', text: 'Video not available in group calls' }],
  },
  {
    name: 'the own offer always goes out in kebab-case; the wait starts once it has left',
    from: () => play(activeOut(), [upOffer('camel'), { type: 'decline-upgrade', reason: 'declined' }, { type: 'upgrade' }]),
    input: { type: 'upgrade-offer-made', callId: 'c1', sdp: 'MINE' },
    send: [['B', { type: 'upgrade-offer', sdp: 'MINE', callId: 'c1' }]],
    check: (out) => assert.deepEqual(out.send[0].then, { type: 'upgrade-sent', callId: 'c1' }),
  },
  {
    name: 'the asking side gives up after 30 s: a kebab-case "timeout", back to audio',
    from: asking,
    input: { type: 'timer', name: 'upgrade-wait', side: 'ask' },
    send: [['B', decline('upgrade-decline', 'timeout')]],
    effects: ['video-stop'],
    has: [{ type: 'video-stop', banner: 'No answer to video' }],
  },
  {
    name: 'the answer to the own offer is applied',
    from: asking,
    input: upAnswer(),
    effects: ['cancel-timer', 'upgrade-apply'],
    has: [{ type: 'upgrade-apply', callId: 'c1', sdp: 'UA' }],
  },
  { name: 'an answer after the wait ran out is ignored', from: () => play(asking(), [{ type: 'timer', name: 'upgrade-wait', side: 'ask' }]), input: upAnswer(), effects: [] },
  { name: 'an answer from someone other than the peer is ignored', from: asking, input: upAnswer({ from: C }), effects: [] },
  {
    name: 'the camera failing when asking: "Camera blocked"',
    from: () => play(activeOut(), [{ type: 'upgrade' }]),
    input: { type: 'upgrade-failed', callId: 'c1', error: { name: 'NotAllowedError' } },
    has: [{ type: 'video-stop', banner: 'Camera blocked' }],
    check: (out) => assert.equal(out.state.upgrade.inFlight, false),
  },

  // Declines by reason.
  ...[
    ['timeout', 'No answer to video'],
    ['too-late', 'Video request expired'],
    ['group', 'Video not available in group calls'],
    ['declined', 'Video declined'],
    ['whatever', 'Video declined'],
  ].map(([reason, banner]) => ({
    name: `a decline "${reason}" of the own offer shows "${banner}"`,
    from: asking,
    input: upDecline(reason),
    has: [{ type: 'video-stop', banner }],
  })),

  // The peer asks.
  {
    name: "the peer's offer is held behind the modal for 30 s",
    from: activeOut,
    input: upOffer(),
    send: [],
    has: [{ type: 'timer', name: 'upgrade-wait', side: 'held', ms: 30000 }],
    check: (out) => assert.equal(out.state.upgrade.heldSdp, 'UP'),
  },
  { name: 'an offer on a video call is dropped without a reply', from: videoCall, input: upOffer(), send: [], effects: [] },
  { name: 'an offer while connecting is dropped without a reply', from: connectingOut, input: upOffer(), send: [], effects: [] },
  { name: 'an offer from someone other than the peer is dropped', from: activeOut, input: upOffer('kebab', { from: C }), send: [], effects: [] },
  {
    name: 'both asked at once: the peer\'s offer is declined, the own one goes on',
    from: asking,
    input: upOffer(),
    send: [['B', decline('upgrade-decline', 'declined')]],
    check: (out) => assert.equal(out.state.upgrade.inFlight, true),
  },
  {
    name: 'an offer in a group is refused "group" in the sender\'s dialect',
    from: groupHost,
    input: upOffer('camel', { from: C }),
    send: [['C', decline('upgradeDecline', 'group')]],
  },
  {
    name: 'accepting takes the held offer once and opens the camera',
    from: holding,
    input: { type: 'accept-upgrade' },
    effects: ['cancel-timer', 'render', 'upgrade-accept'],
    has: [{ type: 'upgrade-accept', sdp: 'UP', callId: 'c1' }],
    check: (out) => assert.equal(out.state.upgrade.heldSdp, null),
  },
  { name: 'accepting with nothing held does nothing', from: activeOut, input: { type: 'accept-upgrade' }, effects: [] },
  {
    name: 'the camera failing for an accepted offer: the peer hears it declined, the call stays on audio',
    from: () => play(holding('camel'), [{ type: 'remote-video' }, { type: 'accept-upgrade' }]),
    input: { type: 'upgrade-accept-failed', callId: 'c1' },
    send: [['B', decline('upgradeDecline', 'declined')]],
    has: [{ type: 'banner', text: 'Camera blocked · staying on audio' }],
    check: (out) => assert.deepEqual([out.state.conf.media, out.state.conf.remoteHasVideo], ['audio', false]),
  },
  {
    name: 'the camera failing after the call ended says nothing',
    from: () => play(holding(), [{ type: 'accept-upgrade' }, { type: 'end' }]),
    input: { type: 'upgrade-accept-failed', callId: 'c1' },
    send: [],
    effects: [],
  },
  ...[
    ['kebab', 'upgrade-answer'],
    ['camel', 'upgradeAnswer'],
  ].map(([dialect, type]) => ({
    name: `an offer in ${dialect} dialect is answered as "${type}" and the call becomes video`,
    from: () => play(holding(dialect), [{ type: 'accept-upgrade' }]),
    input: { type: 'upgrade-answer-made', callId: 'c1', sdp: 'MYANS' },
    send: [['B', { type, sdp: 'MYANS', callId: 'c1' }]],
    check: (out) => assert.equal(out.state.conf.media, 'video'),
  })),
  {
    name: 'declining in camel dialect writes "upgradeDecline"',
    from: () => holding('camel'),
    input: { type: 'decline-upgrade', reason: 'declined' },
    send: [['B', decline('upgradeDecline', 'declined')]],
  },
  {
    name: 'the modal\'s wait running out declines "timeout" in the pinned dialect',
    from: () => holding('camel'),
    input: { type: 'timer', name: 'upgrade-wait', side: 'held' },
    send: [['B', decline('upgradeDecline', 'timeout')]],
  },
  {
    name: 'the asker giving up closes the modal',
    from: holding,
    input: upDecline('timeout'),
    send: [],
    has: [{ type: 'banner', text: 'Video request expired' }],
    check: (out) => assert.equal(out.state.upgrade.heldSdp, null),
  },
  {
    name: 'a second offer while the modal is open replaces the first and restarts the wait',
    from: holding,
    input: upOffer('kebab', { sdp: 'UP2' }),
    has: [{ type: 'timer', name: 'upgrade-wait', side: 'held' }],
    check: (out) => assert.equal(out.state.upgrade.heldSdp, 'UP2'),
  },
  {
    name: 'a new ring forgets the held offer and the pinned dialect',
    from: () => play(activeIn(), [{ type: 'upgrade-offer', from: B, callId: 'c2', sdp: 'X', dialect: 'camel' }, { type: 'end' }]),
    input: offerFrom(C, 'c8'),
    check: (out) => {
      assert.equal(out.state.dialect, null);
      assert.equal(out.state.upgrade.heldSdp, null);
    },
  },
  {
    name: 'the dialect is pinned before any check: a dropped camel offer still pins it',
    from: connectingOut,
    input: upOffer('camel'),
    effects: [],
    check: (out) => assert.equal(out.state.dialect, 'camel'),
  },
];

for (const row of rows) test(row.name, () => runRow(row));
