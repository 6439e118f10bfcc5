// The unwrap path against copies of one wrap handed over together, as relays deliver them: a
// hostile relay's copy that keeps the genuine id and signature but alters the wrap must not stand
// in for the genuine copies that arrive while it is being opened.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { createUnwrapPath } from '../../../web/bridge/unwrap/path.js';
import { createUnwrapper } from '../../../web/bridge/unwrap/client.js';
import { handWrap, newKey, nowS } from '../../web/bridge/support.mjs';

// The path with the page's own opener (no workers in Node) and a store that keeps what it is given.
function pathFor(me) {
  const stored = [];
  const signals = [];
  const path = createUnwrapPath({
    session: { identity: me },
    unwrapper: createUnwrapper({ loadLibrary: () => import('../../../web/lib/nostr.js'), useWorker: false }),
    store: {
      async recordMessage(_me, record) {
        if (stored.some((r) => r.id === record.id)) return false;
        stored.push(record);
        return true;
      },
    },
    emit: (channel, payload) => channel === 'kestro-call-signal' && signals.push(payload),
    now: nowS,
  });
  return { path, stored, signals };
}

// A wrap as it comes off the wire (plain JSON: none of the signing library's marks).
const wire = (w) => JSON.parse(JSON.stringify(w));

// Copies of a wrap altered the ways a relay can, each keeping the genuine id and signature.
const tampered = (w) => [
  ['content', { ...w, content: (w.content[0] === 'A' ? 'B' : 'A') + w.content.slice(1) }],
  ['created_at', { ...w, created_at: w.created_at + 1 }],
  ['tags', { ...w, tags: [['p', 'f'.repeat(64)]] }],
  ['pubkey', { ...w, pubkey: 'e'.repeat(64) }],
];

test('a tampered copy with the genuine id and signature, ahead of the genuine copies, costs nothing', async () => {
  const [B, M] = [newKey(), newKey()];
  const me = { sk: B.sk, pkHex: B.pkHex };
  const hangup = { type: 'hangup', callId: 'c1', reason: null };
  for (const kind of ['chat', 'call']) {
    const genuine = wire(kind === 'chat'
      ? handWrap({ authorSk: M.sk, recipientPk: B.pkHex, content: 'the real one' })
      : handWrap({ authorSk: M.sk, recipientPk: B.pkHex, kind: 25460, content: JSON.stringify(hangup) }));
    for (const [what, forged] of tampered(genuine)) {
      const { path, stored, signals } = pathFor(me);
      // All at once, the forgery first: the genuine copies arrive while it is being opened.
      await Promise.all([path.handle(forged), path.handle(wire(genuine)), path.handle(wire(genuine))]);
      await path.drain();
      if (kind === 'chat') assert.deepEqual(stored.map((r) => r.text), ['the real one'], `${kind}, ${what}`);
      else assert.deepEqual(signals.map((s) => s.body), [hangup], `${kind}, ${what}`);
      // A later copy of a wrap already handled is not opened again.
      await path.handle(wire(genuine));
      assert.equal(kind === 'chat' ? stored.length : signals.length, 1, `${kind}, ${what}: once`);
    }
  }
});

test('a file message is kept with its address and its tags, from a peer and from the user\'s other device', async () => {
  const M = newKey();
  const P = newKey();
  const url = 'https://files.example.org/' + 'ab'.repeat(32);
  const fileTags = [['file-type', 'image/png'], ['x', 'ab'.repeat(32)], ['decryption-key', '11'.repeat(32)]];
  const cases = [
    ['from a peer', P.sk, M.pkHex, 'in', P.pkHex],
    ['the own copy from another device', M.sk, P.pkHex, 'out', P.pkHex],
  ];
  for (const [what, authorSk, peer, direction, peerPkHex] of cases) {
    const { path, stored } = pathFor(M);
    // The own copy is wrapped to the user; it names the peer in its p tag.
    const tags = [['p', peer], ...fileTags, ['dim', 12], ['size']];
    await path.handle(wire(handWrap({ authorSk, recipientPk: M.pkHex, kind: 15, content: url, tags })));
    assert.equal(stored.length, 1, what);
    const [r] = stored;
    assert.deepEqual(
      { kind: r.kind, text: r.text, direction: r.direction, peerPkHex: r.peerPkHex, tags: r.tags },
      { kind: 15, text: url, direction, peerPkHex, tags: [['p', peer], ...fileTags, ['size']] },
      what,
    );
  }
});
