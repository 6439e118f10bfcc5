// The call module's pure rules, without a browser: reading inbound call signals, the replay guard,
// and the texts the overlay shows.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { body, createDecoder, newCallId } from '../../../web/call/signals.js';
import { idleConference } from '../../../web/call/machine/draft.js';
import { createReplayGuard } from '../../../web/call/replay-guard.js';
import { formatDuration, initials, pillText, statusText } from '../../../web/call/overlay/format.js';

const PEER = 'AB'.repeat(32);
const signal = (b, wrapId = Math.random().toString(36)) => ({ fromPkHex: PEER, wrapId, body: b });

test('call ids are 16 lowercase hex digits and differ', () => {
  const ids = new Set(Array.from({ length: 50 }, newCallId));
  assert.equal(ids.size, 50);
  for (const id of ids) assert.match(id, /^[0-9a-f]{16}$/);
});

test('outbound bodies keep their wire order and write none as null', () => {
  assert.deepEqual(Object.keys(body.offer('c', 's', 'video')), ['type', 'callId', 'sdp', 'media']);
  assert.deepEqual(body.ice('c', 'candidate:1', undefined, undefined), { type: 'ice', callId: 'c', cand: 'candidate:1', mid: null, mline: null });
  assert.equal(JSON.stringify(body.hangup('c')), '{"type":"hangup","callId":"c","reason":null}');
  assert.equal(body.upgradeAnswer('s', 'c', 'camel').type, 'upgradeAnswer');
  assert.equal(body.upgradeDecline('timeout', 'c', null).type, 'upgrade-decline');
});

test('inbound signals: what is dropped and how fields are read', () => {
  const cases = [
    [{ type: 'offer', callId: 'c', sdp: 'x', media: 'video' }, { kind: 'offer', media: 'video', sdp: 'x' }],
    [{ type: 'offer', callId: 'c', sdp: 'x', media: 'VIDEO' }, { kind: 'offer', media: 'audio' }],
    [{ type: 'ice', callId: 'c', cand: 'k', mid: null, mline: null }, { kind: 'ice', candidate: { candidate: 'k', sdpMid: '', sdpMLineIndex: 0 } }],
    [{ type: 'ice', callId: 'c', cand: 'k', mid: '1', mline: '2' }, { kind: 'ice', candidate: { candidate: 'k', sdpMid: '1', sdpMLineIndex: 0 } }],
    [{ type: 'join', callId: 'c', participants: 'abc' }, { kind: 'join', participants: [] }],
    [{ type: 'join', callId: 'c', participants: ['AA'] }, { kind: 'join', participants: ['aa'] }],
    [{ type: 'hangup', callId: 'c' }, { kind: 'hangup', reason: null }],
    [{ type: 'presence', callId: 'c', muted: 1 }, { kind: 'presence', muted: true }],
    [{ type: 'upgradeOffer', callId: 'c', sdp: 'x' }, { kind: 'upgrade-offer' }],
    [{ type: 'upgradeAnswer', callId: 'c', sdp: 'x' }, { kind: 'upgrade-answer' }],
    [{ type: 'upgradeDecline', callId: 'c', reason: 'declined' }, null],
    [{ type: 'ring', callId: 'c' }, null],
    [{ type: 'offer', callId: '' }, null],
    [{ callId: 'c' }, null],
  ];
  const decode = createDecoder({ seenLimit: 512, onDialect: () => {} });
  for (const [b, want] of cases) {
    const got = decode(signal(b));
    if (want === null) assert.equal(got, null, JSON.stringify(b));
    else {
      for (const [k, v] of Object.entries(want)) assert.deepEqual(got[k], v, `${JSON.stringify(b)} → ${k}`);
      assert.equal(got.from, PEER.toLowerCase());
    }
  }
  assert.equal(decode({ wrapId: 'w', body: { type: 'offer', callId: 'c' } }), null, 'no sender');
});

test('a repeated gift wrap is dropped until the record of 512 ids starts again', () => {
  const decode = createDecoder({ seenLimit: 512, onDialect: () => {} });
  const hangup = { type: 'hangup', callId: 'c' };
  assert.ok(decode(signal(hangup, 'w0')));
  assert.equal(decode(signal(hangup, 'w0')), null);
  for (let i = 1; i <= 512; i++) decode(signal(hangup, `w${i}`));
  assert.ok(decode(signal(hangup, 'w0')), 'the record was emptied past 512');
});

test('the upgrade dialect is pinned by the latest offer, before any check', () => {
  const pins = [];
  const decode = createDecoder({ seenLimit: 512, onDialect: (d) => pins.push(d) });
  decode(signal({ type: 'upgradeOffer', callId: 'c' }));
  decode(signal({ type: 'upgrade-offer', callId: 'c' }));
  assert.deepEqual(pins, ['camel', 'kebab']);
});

test('the replay guard keeps the 256 most recently ended calls', () => {
  const guard = createReplayGuard(256);
  for (let i = 0; i < 257; i++) guard.add(`c${i}`);
  assert.equal(guard.has('c0'), false);
  assert.equal(guard.has('c1'), true);
  assert.equal(guard.has('c256'), true);
});

test('calls ended in the last two minutes are still guarded after a reload, older ones are let go', () => {
  const data = new Map();
  const storage = { getItem: (k) => data.get(k) ?? null, setItem: (k, v) => data.set(k, v) };
  let t = 1_000_000;
  const now = () => t;
  const first = createReplayGuard(256, { storage, now });
  first.add('old');
  t += 90_000;
  first.add('recent');
  t += 40_000;
  const reloaded = createReplayGuard(256, { storage, now });
  assert.deepEqual([reloaded.has('old'), reloaded.has('recent')], [false, true]);
  data.set('kestro.call.recentlyEnded', '{broken');
  assert.equal(createReplayGuard(256, { storage, now }).has('recent'), false, 'damaged text reads as empty');
});

test('initials, the call clock and the texts by phase', () => {
  for (const [text, want] of [['Bob Baker', 'BB'], ['  alice  ', 'A'], ['bob.x', 'B'], ['', '·'], ['one two three', 'OT']]) {
    assert.equal(initials(text), want, text);
  }
  for (const [ms, want] of [[0, '0:01'], [7400, '0:07'], [83000, '1:23'], [4503000, '75:03']]) assert.equal(formatDuration(ms), want);

  const label = () => 'Host';
  const at = (fields) => Object.assign(idleConference(), { peerLabel: 'Bob', peerPkHex: PEER, ...fields });
  const now = 1_000_000;
  const rows = [
    [{ phase: 'ringing-out' }, 'Ringing…', 'calling · Bob…'],
    [{ phase: 'ringing-out', media: 'video' }, 'Video · Ringing…', 'calling · Bob…'],
    [{ phase: 'ringing-in' }, 'Incoming call…', 'incoming call · Bob'],
    [{ phase: 'ringing-in', media: 'video' }, 'Incoming video call…', 'incoming video · Bob'],
    [{ phase: 'connecting', media: 'video' }, 'Video · Connecting…', 'connecting · Bob'],
    [{ phase: 'active', activeSinceMs: now - 500 }, '0:01', 'in call · Bob · 0:01'],
    [{ phase: 'ended', lastError: 'busy' }, 'Busy', 'call'],
    [{ phase: 'ended', lastError: 'ice-failed' }, 'Connection lost', 'call'],
    [{ phase: 'ended', lastError: 'no-mic-permission' }, 'Microphone blocked', 'call'],
    [{ phase: 'ended', lastError: 'camera-denied-fallback-audio' }, 'Camera blocked · audio only', 'call'],
    [{ phase: 'ended', lastError: 'weird' }, 'Call ended · weird', 'call'],
    [{ phase: 'ended', lastError: null }, 'Call ended', 'call'],
  ];
  for (const [fields, status, pill] of rows) {
    const s = at(fields);
    assert.equal(statusText(s, label, now), status, JSON.stringify(fields));
    assert.equal(pillText(s, now), pill, JSON.stringify(fields));
  }
});
