// The phase machine when the user signs out: whatever call there is ends at once, the peers are
// told, and nothing of it is left for the identity that signs in next.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { B, C, activeOut, groupHost, idle, invited, play, ringingIn, ringingOut, runRow } from './fixtures.mjs';

const signOut = { type: 'sign-out' };
const hangupBody = (callId) => ({ type: 'hangup', callId, reason: 'signed-out' });
const leaveBody = (callId) => ({ type: 'leave', callId, reason: 'signed-out' });
const nothingLeft = (out) => {
  const s = out.state;
  assert.equal(s.placing, null, 'no call being placed');
  assert.equal(s.held, null, 'no ring held');
  assert.equal(s.conf.callId, null, 'no conference');
  assert.equal(s.conf.participants.size, 0, 'nobody in the roster');
  assert.equal(s.legs.size, 0, 'no legs');
};

const rows = [
  { name: 'during a two-party call', from: activeOut, send: [['B', hangupBody('c1')]] },
  { name: 'while ringing out', from: ringingOut, send: [['B', hangupBody('c1')]] },
  { name: 'while a ring rings here', from: ringingIn, send: [['B', hangupBody('c2')]] },
  { name: 'while hosting a group: every member is told', from: groupHost, send: [['B', leaveBody('c1')], ['C', leaveBody('c1')]] },
  { name: 'while an invitation rings: the host and the named member', from: invited, send: [['B', leaveBody('g1')], ['C', leaveBody('g1')]] },
  {
    name: 'while the own key is still asked for: the call never rings',
    from: () => play(idle(), [{ type: 'place', peer: B, label: 'B', media: 'audio' }]),
    send: [],
  },
].map((row) => ({
  ...row,
  name: `sign-out ${row.name}: idle at once`,
  input: signOut,
  phase: 'idle',
  check: nothingLeft,
}));

for (const row of rows) test(row.name, () => runRow(row));

test('a call being placed when the user signed out does not ring once its key arrives', () => {
  const s = play(idle(), [{ type: 'place', peer: C, label: 'C', media: 'audio' }, signOut, { type: 'placed', callId: 'late' }]);
  assert.equal(s.conf.phase, 'idle');
  assert.equal(s.conf.callId, null);
});
