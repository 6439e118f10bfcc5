// What the bridge reads from a relay's refusals and from its information document.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { createServer } from 'node:http';
import { refusal } from '../../../web/bridge/relays/refusal.js';
import { INFO_MAX_BYTES, fetchRelayLimits, limitsOf } from '../../../web/bridge/relays/relay-info.js';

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

test('an information document past its size cap is given up as it is read, never waited for to its end', async () => {
  const start = '{"limitation":{"max_subscriptions":3},"description":"';
  const pad = 'x'.repeat(16 * 1024);
  const sent = new Map(); // path -> bytes written before the client went away
  const server = createServer((req, res) => {
    const path = req.url;
    let written = 0;
    const write = (text) => {
      written += text.length;
      sent.set(path, written);
      return res.write(text);
    };
    res.writeHead(200, { 'Content-Type': 'application/nostr+json' });
    if (path === '/small') return res.end(start + 'a small relay"}');
    write(start);
    // '/large': 8 MiB and then the end of the document; '/endless': never ends.
    const more = () => {
      while (path === '/endless' || written < 8 * 2 ** 20) if (!write(pad)) return;
      res.end('"}');
    };
    res.on('drain', more);
    res.on('close', () => res.off('drain', more));
    more();
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const base = `ws://127.0.0.1:${server.address().port}`;
  try {
    assert.deepEqual(await fetchRelayLimits(`${base}/small`), { maxSubscriptions: 3, maxMessageLength: null });
    for (const path of ['/large', '/endless']) {
      const began = Date.now();
      assert.equal(await fetchRelayLimits(base + path), null, path);
      // Given up at the cap, long before the document's time-out (4 s) would end it.
      assert.ok(Date.now() - began < 3000, `${path}: ${Date.now() - began} ms`);
      assert.ok(sent.get(path) < 64 * INFO_MAX_BYTES, `${path}: ${sent.get(path)} bytes sent`);
    }
  } finally {
    server.closeAllConnections();
    server.close();
  }
});
