// What the bridge reads from a relay's refusals and from its information document.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { refusal } from '../../../web/bridge/relays/refusal.js';
import { limitsOf } from '../../../web/bridge/relays/relay-info.js';

test('the reason word of an "OK" false or "CLOSED" message', () => {
  const cases = [
    ['rate-limited: slow down', 'rate-limited'],
    ['auth-required: we only serve gift wraps to their recipient', 'auth-required'],
    ['restricted: not allowed to read', 'restricted'],
    ['invalid: bad signature', 'invalid'],
    ['Rate-Limited:', 'rate-limited'],
    ['blocked:', 'blocked'],
    // Not a reason word the relay protocol defines, or no prefix at all.
    ['rate limited, try later', null],
    ['error - something: else', null],
    [': nothing', null],
    ['', null],
    [undefined, null],
    [42, null],
  ];
  for (const [message, expected] of cases) assert.equal(refusal(message), expected, String(message));
});

test('the limits of a relay information document', () => {
  const cases = [
    [{ limitation: { max_subscriptions: 20, max_message_length: 16384 } }, { maxSubscriptions: 20, maxMessageLength: 16384 }],
    [{ limitation: { max_subscriptions: 10 } }, { maxSubscriptions: 10, maxMessageLength: null }],
    // Values a relay could get wrong are no limits; a document that states none has none.
    [{ limitation: { max_subscriptions: 0, max_message_length: -1 } }, null],
    [{ limitation: { max_subscriptions: '20', max_message_length: 1.5 } }, null],
    [{ limitation: { auth_required: true } }, null],
    [{ limitation: null }, null],
    [{ name: 'no limits' }, null],
    ['<html>', null],
    [null, null],
  ];
  for (const [doc, expected] of cases) assert.deepEqual(limitsOf(doc), expected, JSON.stringify(doc));
});
