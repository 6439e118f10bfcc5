// Read marks as the bridge keeps them: a mark only moves forward, and never past now, whatever time
// the panel asks for (a message dated ahead by a device with a fast clock).
import 'fake-indexeddb/auto';
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { createStorage } from '../../../web/bridge/core/storage.js';
import { createStore } from '../../../web/bridge/store/store.js';
import { storeCommands } from '../../../web/bridge/commands/store.js';

const ME = 'e'.repeat(64);
const PEER = 'a'.repeat(64);
const NOW = 1_000_000;

test('markThreadRead: forward only, never past now', async (t) => {
  // [what, mark stored before, time asked, mark kept]
  const cases = [
    ['the time asked', undefined, NOW - 50, NOW - 50],
    ['an earlier time leaves the mark', NOW - 10, NOW - 50, NOW - 10],
    ['no time: now', NOW - 10, undefined, NOW],
    ['a time ahead of now: now', undefined, NOW + 600, NOW],
    ['a time ahead of a mark that is ahead: now', NOW + 300, NOW + 600, NOW],
    ['a mark left ahead of now is brought back to now', NOW + 300, NOW - 50, NOW],
  ];
  for (const [what, stored, asked, want] of cases) {
    await t.test(what, async () => {
      const backend = new Map();
      const storage = createStorage({ getItem: (k) => backend.get(k) ?? null, setItem: (k, v) => backend.set(k, String(v)), removeItem: (k) => backend.delete(k) });
      const store = createStore(storage);
      if (stored !== undefined) store.setReadMarks(ME, { [PEER]: stored });
      const commands = storeCommands({ store });
      const ctx = { identity: () => ({ pkHex: ME }), now: () => NOW };
      const res = await commands.markThreadRead({ peerPkHex: PEER, ...(asked === undefined ? {} : { upToCreatedAt: asked }) }, ctx);
      assert.deepEqual(res, { ok: true, readUpTo: want });
      assert.deepEqual(store.readMarks(ME), { [PEER]: want });
    });
  }
});
