// Conferences in known phases for the phase machine's tables, each reached by feeding the machine
// the inputs a real call goes through, and the helpers that read its answers.
import assert from 'node:assert/strict';
import { initialState, step } from '../../../web/call/machine/index.js';

export const NOW = 1_700_000_000_000;
export const [A, B, C, D, E, F, G] = 'abcdefg'.split('').map((ch) => ch.repeat(64));
const NAMES = new Map([A, B, C, D, E, F, G].map((k, i) => [k, 'ABCDEFG'[i]]));
export const who = (key) => NAMES.get(key) ?? key;

// Feeds the inputs in turn; returns the state after the last.
export function play(state, inputs, now = NOW) {
  let s = state;
  for (const input of inputs) s = step(s, input, now).state;
  return s;
}

export const idle = (selfHex = A) => initialState({ selfHex });
export const offerFrom = (from, callId, extra = {}) => ({ type: 'offer', from, callId, sdp: `offer-of-${who(from)}`, media: 'audio', label: who(from), ...extra });
export const answerFrom = (from, callId, sdp = `answer-of-${who(from)}`) => ({ type: 'answer', from, callId, sdp, label: who(from) });
export const iceFrom = (from, callId, n = 1) => ({ type: 'ice', from, callId, candidate: { candidate: `cand-${n}`, sdpMid: '0', sdpMLineIndex: 0 } });
export const hangupFrom = (from, callId, reason = null) => ({ type: 'hangup', from, callId, reason });
export const leaveFrom = (from, callId, reason = null) => ({ type: 'leave', from, callId, reason });
export const joinFrom = (from, callId, participants) => ({
  type: 'join',
  from,
  callId,
  participants,
  label: who(from),
  labels: Object.fromEntries(participants.map((k) => [k, who(k)])),
});

// A (self) rings B on 'c1', the ring sent. `media` 'video' for a video call.
export function ringingOut({ self = A, peer = B, media = 'audio' } = {}) {
  return play(idle(self), [
    { type: 'place', peer, label: who(peer), media },
    { type: 'placed', callId: 'c1' },
    { type: 'offer-made', peer, callId: 'c1', role: 'ring', sdp: 'own-offer' },
    { type: 'ring-sent', peer, callId: 'c1' },
  ]);
}
export const connectingOut = (opts) => play(ringingOut(opts), [answerFrom(opts?.peer ?? B, 'c1')]);
export const activeOut = (opts) => play(connectingOut(opts), [{ type: 'leg-connected', peer: opts?.peer ?? B }], NOW - 60000);

// B rings A (self) on 'c2'.
export const ringingIn = (self = A) => play(idle(self), [offerFrom(B, 'c2')]);
export const activeIn = () =>
  play(ringingIn(), [
    { type: 'accept' },
    { type: 'answer-made', peer: B, callId: 'c2', role: 'accept', sdp: 'own-answer' },
    { type: 'leg-connected', peer: B },
  ]);

// A hosts a group on 'c1': B and C connected, the roster A, B, C.
export function groupHost() {
  return play(activeOut(), [
    { type: 'add', peer: C, label: 'C', groupsEnabled: true },
    offerFrom(C, 'c1'),
    { type: 'answer-made', peer: C, callId: 'c1', role: 'member', sdp: 'own-answer-C' },
    { type: 'leg-connected', peer: C },
  ]);
}

// B invites A (self) to 'g1' with C already in it.
export const invited = () => play(idle(), [joinFrom(B, 'g1', [B, C])]);

// Two-party call ended by the peer, its end screen showing.
export const endedCall = () => play(activeOut(), [hangupFrom(B, 'c1')]);

// The whole state as text, maps and sets included, to see that a step left its input alone.
const snapshot = (s) => JSON.stringify(s, (k, v) => (v instanceof Map || v instanceof Set ? [...v] : v));

const pick = (obj, keys) => Object.fromEntries(keys.filter((k) => k in obj).map((k) => [k, obj[k]]));

/**
 * One table row: `from` (a state or a function giving one), `input`, `now`, and what is
 * expected: `phase`, `send` ([recipient letter, body] pairs, bodies compared whole), `effects`
 * (effect types in order), `has` (effects that must be there, compared on the fields given),
 * `check(out)` for anything else.
 */
export function runRow(row) {
  const before = typeof row.from === 'function' ? row.from() : row.from;
  const frozen = snapshot(before);
  const out = step(before, row.input, row.now ?? NOW);
  assert.equal(snapshot(before), frozen, 'the state given is left as it was');
  if ('phase' in row) assert.equal(out.state.conf.phase, row.phase, 'phase');
  if ('send' in row) assert.deepEqual(out.send.map(({ to, body }) => [who(to), body]), row.send, 'bodies sent');
  if ('effects' in row) assert.deepEqual(out.effects.map((e) => e.type), row.effects, 'effects');
  for (const want of row.has ?? []) {
    const found = out.effects.filter((e) => e.type === want.type).map((e) => pick(e, Object.keys(want)));
    assert.ok(
      found.some((e) => JSON.stringify(e) === JSON.stringify(want)),
      `effect ${JSON.stringify(want)} among ${JSON.stringify(found)}`,
    );
  }
  row.check?.(out);
}

export const roster = (out) => [...out.state.conf.participants.keys()].map(who);
