// Decoding inbound call signals before the machine sees them: malformed bodies, repeated gift
// wraps, the fields of each kind, the dialects.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { createDecoder } from '../../../web/call/signals.js';

const FROM = 'AB'.repeat(32);
const from = FROM.toLowerCase();
const detail = (body, wrapId = null) => ({ fromPkHex: FROM, wrapId, body, receivedAt: 1 });

test('each kind is read into a plain input; unknown kinds and malformed bodies are dropped', () => {
  const decode = createDecoder({ seenLimit: 512 });
  for (const [body, expected] of [
    [{ type: 'offer', callId: 'c', sdp: 'S', media: 'video' }, { type: 'offer', callId: 'c', from, sdp: 'S', media: 'video' }],
    [{ type: 'offer', callId: 'c', sdp: 'S', media: 'screen' }, { type: 'offer', callId: 'c', from, sdp: 'S', media: 'audio' }],
    [{ type: 'ice', callId: 'c', cand: 'x', mid: null, mline: null }, { type: 'ice', callId: 'c', from, candidate: { candidate: 'x', sdpMid: '', sdpMLineIndex: 0 } }],
    [{ type: 'ice', callId: 'c', cand: 'x', mid: 1, mline: 2 }, { type: 'ice', callId: 'c', from, candidate: { candidate: 'x', sdpMid: '1', sdpMLineIndex: 2 } }],
    [{ type: 'join', callId: 'c', participants: 'AA' }, { type: 'join', callId: 'c', from, participants: [] }],
    [{ type: 'join', callId: 'c', participants: ['AA', 'bb'] }, { type: 'join', callId: 'c', from, participants: ['aa', 'bb'] }],
    [{ type: 'presence', callId: 'c', muted: 1 }, { type: 'presence', callId: 'c', from, muted: true }],
    [{ type: 'hangup', callId: 'c' }, { type: 'hangup', callId: 'c', from, reason: null }],
    [{ type: 'leave', callId: 'c', reason: 'full' }, { type: 'leave', callId: 'c', from, reason: 'full' }],
    [{ type: 'upgradeOffer', callId: 'c', sdp: 'U' }, { type: 'upgrade-offer', callId: 'c', from, sdp: 'U', dialect: 'camel' }],
    [{ type: 'upgrade-offer', callId: 'c', sdp: 'U' }, { type: 'upgrade-offer', callId: 'c', from, sdp: 'U', dialect: 'kebab' }],
    [{ type: 'upgradeAnswer', callId: 'c', sdp: 'A' }, { type: 'upgrade-answer', callId: 'c', from, sdp: 'A' }],
    [{ type: 'upgradeDecline', callId: 'c', reason: 'declined' }, null],
    [{ type: 'place', callId: 'c' }, null],
    [{ type: 'offer', callId: '' }, null],
    [{ callId: 'c' }, null],
    ['offer', null],
  ]) {
    assert.deepEqual(decode(detail(body)), expected, JSON.stringify(body));
  }
  assert.equal(decode({ body: { type: 'offer', callId: 'c' } }), null, 'no sender');
});

test('a gift wrap is handled once; the record empties past its limit', () => {
  const decode = createDecoder({ seenLimit: 3 });
  const body = { type: 'hangup', callId: 'c' };
  assert.ok(decode(detail(body, 'w1')));
  assert.equal(decode(detail(body, 'w1')), null);
  for (const id of ['w2', 'w3', 'w4']) assert.ok(decode(detail(body, id)));
  assert.ok(decode(detail(body, 'w1')), 'after the record emptied, an old wrap passes again');
  assert.ok(decode(detail(body)) && decode(detail(body)), 'signals without a wrap id are never deduplicated');
});
