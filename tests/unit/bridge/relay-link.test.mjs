// One relay's link: the wait before each new attempt to dial it, and which handlers a relay's
// frames reach (the inbox feed relies on frames sent before the relay read its "CLOSE").
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { createBackoff, createLink } from '../../../web/bridge/relays/link.js';

test('the back-off: 1 s doubling to 30 s, back to 1 s once a socket opened', () => {
  // [what, steps ('fail': an attempt failed, the wait before the next one; 'open': a socket opened), waits]
  const cases = [
    ['failures in a row', ['fail', 'fail', 'fail', 'fail', 'fail', 'fail', 'fail'], [1000, 2000, 4000, 8000, 16000, 30000, 30000]],
    ['an open between failures', ['fail', 'fail', 'fail', 'open', 'fail', 'fail'], [1000, 2000, 4000, 1000, 2000]],
    ['an open after the longest wait', [...Array(8).fill('fail'), 'open', 'fail'], [1000, 2000, 4000, 8000, 16000, 30000, 30000, 30000, 1000]],
  ];
  for (const [what, steps, waits] of cases) {
    const backoff = createBackoff();
    const seen = [];
    for (const step of steps) {
      if (step === 'fail') seen.push(backoff.take());
      else backoff.reset();
    }
    assert.deepEqual(seen, waits, what);
  }
});

test("a subscription's frames reach its handlers until it is subscribed again or the socket goes", () => {
  const calls = [];
  const handlers = (tag) => ({
    event: (ev) => calls.push([tag, 'event', ev.id]),
    eose: () => calls.push([tag, 'eose']),
    closed: (message) => calls.push([tag, 'closed', message]),
  });
  const nothing = () => {};
  const owner = { dialing: nothing, opened: nothing, frame: nothing, socketGone: nothing, lost: nothing, unreachable: nothing, redialing: nothing };
  const link = createLink({ url: 'wss://relay.example.org/', own: true, owner });
  link.subscribe('inbox', { kinds: [1059] }, handlers('first'));
  link.subscribe('page', { kinds: [1059] }, handlers('page'));
  // [frame, taken by a subscription]
  const frames = [
    [['EVENT', 'inbox', { id: 'a' }], true],
    [['EOSE', 'page'], true],
    [['EVENT', 'page', { id: 'b' }], true], // sent before the relay read a "CLOSE" for it
    [['CLOSED', 'inbox', 'auth-required: who are you'], true],
    [['EVENT', 'other', { id: 'c' }], false],
    [['OK', 'inbox', true, ''], false],
  ];
  for (const [frame, taken] of frames) assert.equal(link.deliver(frame), taken, JSON.stringify(frame));
  link.subscribe('inbox', { kinds: [1059] }, handlers('again'));
  link.deliver(['EVENT', 'inbox', { id: 'd' }]);
  link.close();
  assert.equal(link.deliver(['EVENT', 'inbox', { id: 'e' }]), false, 'the socket went');
  assert.deepEqual(calls, [
    ['first', 'event', 'a'],
    ['page', 'eose'],
    ['page', 'event', 'b'],
    ['first', 'closed', 'auth-required: who are you'],
    ['again', 'event', 'd'],
  ]);
});
