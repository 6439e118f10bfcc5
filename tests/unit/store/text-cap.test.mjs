// The bound on one message's stored text: cut in UTF-8 bytes at a character's start, marked, and
// applied to every record the store takes, so the record announced is the record kept.
import 'fake-indexeddb/auto';
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { CUT_MARK, TEXT_MAX_BYTES, capText } from '../../../web/bridge/protocol/text-cap.js';
import { createStorage } from '../../../web/bridge/core/storage.js';
import { createStore } from '../../../web/bridge/store/store.js';

const bytes = (s) => new TextEncoder().encode(s).length;
const MARK = bytes(CUT_MARK);

describe('text cap', () => {
  // [what, text, bound, expected]; a bound of 20 bytes keeps 20 - MARK bytes of text before the mark.
  const keep = 20 - MARK;
  const cases = [
    ['short text unchanged', 'hello', 20, 'hello'],
    ['exactly the bound unchanged', 'a'.repeat(20), 20, 'a'.repeat(20)],
    ['one byte over: cut and marked', 'a'.repeat(21), 20, 'a'.repeat(keep) + CUT_MARK],
    ['few code units but many bytes: cut by bytes', 'é'.repeat(11), 20, 'é'.repeat(Math.floor(keep / 2)) + CUT_MARK],
    ['a four-byte character the bound falls in is left out whole', 'a'.repeat(keep - 2) + '😀😀😀', 20, 'a'.repeat(keep - 2) + CUT_MARK],
    ['a three-byte character the bound falls in is left out whole', 'ab' + '€'.repeat(10), 20, 'ab' + '€'.repeat(Math.floor((keep - 2) / 3)) + CUT_MARK],
    ['not text: left as it is', 42, 20, 42],
  ];
  for (const [what, text, max, want] of cases) {
    test(what, () => {
      const got = capText(text, max);
      assert.equal(got, want);
      if (typeof got === 'string') assert.ok(bytes(got) <= max, `${bytes(got)} bytes`);
    });
  }

  test('the default bound: 64 KiB of UTF-8, also for text of many-byte characters', () => {
    assert.equal(TEXT_MAX_BYTES, 65536);
    for (const unit of ['x', 'é', '€', '😀']) {
      const fits = unit.repeat(Math.floor(TEXT_MAX_BYTES / bytes(unit)));
      assert.equal(capText(fits), fits, `${unit}: at the bound`);
      const cut = capText(fits + unit.repeat(1000));
      assert.ok(cut.endsWith(CUT_MARK) && bytes(cut) <= TEXT_MAX_BYTES && bytes(cut) > TEXT_MAX_BYTES - MARK - 4, `${unit}: ${bytes(cut)}`);
      assert.ok(fits.startsWith(cut.slice(0, -CUT_MARK.length)));
    }
  });
});

describe('the store keeps at most the bound of a message', () => {
  // Each case its own identity, so its own database.
  let pk;
  let n = 0;
  const peer = 'a'.repeat(64);
  const record = (id, text) => ({ id: id.repeat(64), peerPkHex: peer, senderPkHex: peer, meHex: pk, text, createdAt: 5, direction: 'in' });
  const newStore = () => {
    const backend = new Map();
    const storage = createStorage({
      getItem: (k) => backend.get(k) ?? null,
      setItem: (k, v) => backend.set(k, String(v)),
      removeItem: (k) => backend.delete(k),
    });
    pk = (++n).toString(16).padStart(64, 'd');
    return { store: createStore(storage), backend };
  };
  const long = 'z'.repeat(1 << 20);

  test('a record added: cut in the record it was handed too, so what is announced is what is kept', async () => {
    const { store } = newStore();
    const big = record('1', long);
    assert.equal(await store.recordMessage(pk, big), true);
    assert.ok(big.text.endsWith(CUT_MARK) && bytes(big.text) <= TEXT_MAX_BYTES);
    await store.recordMessage(pk, record('2', 'hi'));
    assert.deepEqual((await store.messagesWith(pk, peer)).map((r) => r.text), ['hi', big.text]);
  });

  test("an older installation's inbox moved in: cut on the way", async () => {
    const { store, backend } = newStore();
    backend.set(`kestro.${pk}.inbox`, JSON.stringify([record('3', long), record('4', 'hi')]));
    await store.open(pk);
    const texts = (await store.messagesWith(pk, peer)).map((r) => r.text);
    assert.equal(texts.length, 2);
    assert.ok(texts.every((t) => bytes(t) <= TEXT_MAX_BYTES));
    assert.ok(texts.includes('hi') && texts.some((t) => t.endsWith(CUT_MARK)));
  });
});
