// What each call leaves in the call history, as a table: the machine gives the row (a `history`
// effect) and the panel keeps it as it is. A ring here is missed or declined, a call placed here
// that was never answered stays unanswered with what the callee said, a connected leg is a call
// with its length; a call that connected leaves no unanswered row.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  B,
  C,
  NOW,
  activeIn,
  activeOut,
  groupHost,
  hangupFrom,
  idle,
  leaveFrom,
  offerFrom,
  play,
  ringingIn,
  ringingOut,
  runRow,
} from './fixtures.mjs';

const rowsOf = (out) => out.effects.filter((e) => e.type === 'history').map((e) => e.row);
const sec = (ms) => Math.floor(ms / 1000);
const LATER = NOW + 7000;

// The ring B rang at NOW on 'c2'.
const ringRow = (kind, text) => ({
  id: `c2:${B}:${kind}`,
  peerPkHex: B,
  kind,
  durationMs: 0,
  at: sec(NOW),
  direction: 'in',
  media: 'audio',
  text,
});
// The call to B placed at NOW on 'c1', never answered.
const unansweredRow = (text, media = 'audio') => ({
  id: `c1:${B}:unanswered`,
  peerPkHex: B,
  kind: 'unanswered',
  durationMs: 0,
  at: sec(NOW),
  direction: 'out',
  media,
  text,
});

const rows = [
  // Rings here.
  {
    name: 'missed: the ring stopped by itself; the row dates from when it began',
    from: ringingIn,
    input: { type: 'timer', name: 'ring-timeout', callId: 'c2' },
    now: LATER,
    check: (out) => assert.deepEqual(rowsOf(out), [ringRow('missed', 'Missed call')]),
  },
  {
    name: 'missed: the caller hung up while it rang',
    from: ringingIn,
    input: hangupFrom(B, 'c2'),
    now: LATER,
    check: (out) => assert.deepEqual(rowsOf(out), [ringRow('missed', 'Missed call')]),
  },
  {
    name: 'missed: the same caller rang again under a new call, which rings on',
    from: ringingIn,
    input: offerFrom(B, 'c3'),
    phase: 'ringing-in',
    check: (out) => assert.deepEqual(rowsOf(out), [ringRow('missed', 'Missed call')]),
  },
  {
    name: 'missed: signing out while it rang',
    from: ringingIn,
    input: { type: 'sign-out' },
    check: (out) => assert.deepEqual(rowsOf(out), [ringRow('missed', 'Missed call')]),
  },
  {
    name: 'declined: the user declined the ring',
    from: ringingIn,
    input: { type: 'decline' },
    now: LATER,
    check: (out) => assert.deepEqual(rowsOf(out), [ringRow('declined', 'Declined call')]),
  },
  {
    name: "a stranger's ring that did not ring: a missed call of a request",
    from: idle,
    input: offerFrom(C, 'm1', { media: 'video', stranger: true }),
    check: (out) =>
      assert.deepEqual(rowsOf(out), [
        { id: `m1:${C}:missed`, peerPkHex: C, kind: 'missed', durationMs: 0, at: sec(NOW), direction: 'in', media: 'video', text: 'Missed call from an unknown sender', request: true },
      ]),
  },
  { name: 'an accepted ring leaves no row of its own', from: ringingIn, input: { type: 'accept' }, check: (out) => assert.deepEqual(rowsOf(out), []) },

  // Calls placed here.
  {
    name: 'unanswered: nobody answered in time',
    from: ringingOut,
    input: { type: 'timer', name: 'no-answer', callId: 'c1' },
    now: NOW + 30000,
    check: (out) => assert.deepEqual(rowsOf(out), [unansweredRow('No answer')]),
  },
  {
    name: 'unanswered: the callee was busy (or declined, which says busy on the wire)',
    from: ringingOut,
    input: hangupFrom(B, 'c1', 'busy'),
    check: (out) => assert.deepEqual(rowsOf(out), [unansweredRow('Busy')]),
  },
  {
    name: 'unanswered: a callee that names its decline',
    from: ringingOut,
    input: hangupFrom(B, 'c1', 'declined'),
    check: (out) => assert.deepEqual(rowsOf(out), [unansweredRow('Call declined')]),
  },
  {
    name: 'unanswered: the user gave up ringing; a video call keeps its media',
    from: () => ringingOut({ media: 'video' }),
    input: { type: 'end' },
    check: (out) => assert.deepEqual(rowsOf(out), [unansweredRow('No answer', 'video')]),
  },
  {
    name: "crossing rings: the side that yields answers the peer's ring, and its own ring leaves no row",
    from: ringingOut,
    input: offerFrom(B, 'c9'),
    check: (out) => assert.deepEqual(rowsOf(out), []),
  },

  // Answered.
  {
    name: 'answered: a call placed here, connected a minute, ends with one row and its length',
    from: activeOut,
    input: hangupFrom(B, 'c1'),
    now: NOW,
    check: (out) =>
      assert.deepEqual(rowsOf(out), [
        { id: `c1:${B}:call`, peerPkHex: B, kind: 'call', durationMs: 60000, at: sec(NOW) - 60, direction: 'out', media: 'audio', text: 'Outgoing audio call · 1:00' },
      ]),
  },
  {
    name: 'answered: a ring taken here, hung up by the user after seven seconds',
    from: activeIn,
    input: { type: 'end' },
    now: LATER,
    check: (out) =>
      assert.deepEqual(rowsOf(out), [
        { id: `c2:${B}:call`, peerPkHex: B, kind: 'call', durationMs: 7000, at: sec(LATER) - 7, direction: 'in', media: 'audio', text: 'Incoming audio call · 0:07' },
      ]),
  },
  {
    name: 'answered: a member leaving a group leaves a row for that leg only; the call goes on',
    from: groupHost,
    input: leaveFrom(C, 'c1'),
    now: NOW + 2000,
    phase: 'active',
    check: (out) =>
      assert.deepEqual(
        rowsOf(out).map((r) => [r.id, r.kind, r.durationMs]),
        [[`c1:${C}:call`, 'call', 2000]],
      ),
  },
  {
    name: 'a call that was answered but never connected leaves no row',
    from: () => play(ringingOut(), [{ type: 'answer', from: B, callId: 'c1', sdp: 'A' }]),
    input: { type: 'end' },
    check: (out) => assert.deepEqual(rowsOf(out), []),
  },
];

for (const row of rows) test(row.name, () => runRow(row));
