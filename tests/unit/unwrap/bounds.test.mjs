// The unwrap path's bounds under a flood: how many wraps it takes up at once, what it refuses and
// tells the inbox feed about, and which failed wraps the opener remembers so that a resend costs no
// second signature check, without letting a forgery stand in for the genuine wrap.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import v8 from 'node:v8';
import { runInNewContext } from 'node:vm';
import { getEventHash } from 'nostr-tools/pure';
import { COPIES_MAX, createUnwrapPath, IN_FLIGHT_MAX } from '../../../web/bridge/unwrap/path.js';
import { createUnwrapper } from '../../../web/bridge/unwrap/client.js';
import { handWrap, newKey, nowS } from '../../web/bridge/support.mjs';

const wire = (w) => JSON.parse(JSON.stringify(w));
const B = newKey();
const A = newKey();
const me = { sk: B.sk, pkHex: B.pkHex };

// The page library with its signature checks counted.
function countedLibrary() {
  const counts = { verify: 0 };
  const load = async () => {
    const nostr = await import('../../../web/lib/nostr.js');
    return {
      ...nostr,
      verifyEvent: (event) => {
        counts.verify++;
        return nostr.verifyEvent(event);
      },
    };
  };
  return { counts, load };
}

function pathFor(unwrapper = createUnwrapper({ loadLibrary: countedLibrary().load, useWorker: false })) {
  const stored = [];
  const path = createUnwrapPath({
    session: { identity: me },
    unwrapper,
    store: {
      async recordMessage(_me, record) {
        if (stored.some((r) => r.id === record.id)) return false;
        stored.push(record);
        return true;
      },
    },
    emit: () => {},
    now: nowS,
  });
  return { path, stored };
}

// Outer events that open for nobody: cheap to make, and each holds a place until it is dropped.
const junk = (n, tag) => Array.from({ length: n }, (_, i) => ({ id: `${tag}${i}`.padStart(64, '0'), kind: 1059, pubkey: '0'.repeat(64), sig: '0'.repeat(128), tags: [], content: '', created_at: 1 }));

describe('the unwrap path under a flood', () => {
  const genuine = wire(handWrap({ authorSk: A.sk, recipientPk: B.pkHex, content: 'from a contact' }));
  // [what, wraps handed over before the genuine one (by name), whether the genuine one is taken up]
  const cases = [
    ['one place left: the genuine wrap is taken up', [['junk', IN_FLIGHT_MAX - 1]], true],
    ['every place taken: the genuine wrap is refused', [['junk', IN_FLIGHT_MAX]], false],
    ['a copy of a wrap already being opened is taken even when full', [['genuine', 1], ['junk', IN_FLIGHT_MAX - 1]], true],
  ];
  for (const [what, before, takenUp] of cases) {
    test(what, async () => {
      const { path, stored } = pathFor();
      const flood = [];
      for (const [name, n] of before) flood.push(...(name === 'junk' ? junk(n, 'j') : [genuine]));
      const jobs = flood.map((w) => path.handle(w));
      jobs.push(path.handle(genuine));
      assert.equal(path.holds(genuine), takenUp, 'told to the feed');
      assert.ok(path.untilRoom() instanceof Promise, 'no room for a page while full');
      await Promise.all(jobs);
      await path.drain();
      assert.equal(path.untilRoom(), null, 'room again once the flood is dropped');
      assert.deepEqual(stored.map((r) => r.text), takenUp ? ['from a contact'] : []);
      // Asked for again once there is room, a refused wrap is stored; one taken up is not stored twice.
      await path.handle(genuine);
      assert.deepEqual(stored.map((r) => r.text), ['from a contact']);
    });
  }

  test('room for a page comes back once half the places are free, not before', async () => {
    const { path } = pathFor();
    let ready = false;
    const jobs = junk(IN_FLIGHT_MAX / 2 + 1, 'r').map((w) => path.handle(w));
    const wait = path.untilRoom();
    assert.ok(wait instanceof Promise);
    wait.then(() => (ready = true));
    await Promise.all(jobs);
    await wait;
    assert.ok(ready);
    assert.equal(path.untilRoom(), null);
  });
});

describe('wraps that failed their checks', () => {
  // A wrap whose id is the hash of its fields, signed by someone else's key: a signature that
  // fails for its own id.
  const badSignature = (w) => {
    const other = wire(handWrap({ authorSk: A.sk, recipientPk: B.pkHex, content: 'other' }));
    return { ...w, sig: other.sig };
  };
  const alteredContent = (w) => ({ ...w, content: (w.content[0] === 'A' ? 'B' : 'A') + w.content.slice(1) });
  // The fields changed and the id made to match them again, the genuine signature kept.
  const rehashed = (w) => {
    const changed = { ...w, created_at: w.created_at - 1 };
    return { ...changed, id: getEventHash(changed) };
  };

  // [what, the failing copy made from the genuine wrap, whether a resend of it is checked again]
  const cases = [
    ['a signature that fails for its own id is remembered', badSignature, false],
    ['the genuine id rehashed with changed fields is remembered under its own id', rehashed, false],
    ['altered fields under the genuine id and signature are checked every time', alteredContent, true],
  ];
  for (const [what, forge, checkedAgain] of cases) {
    test(what, async () => {
      const { counts, load } = countedLibrary();
      const unwrapper = createUnwrapper({ loadLibrary: load, useWorker: false });
      const genuine = wire(handWrap({ authorSk: A.sk, recipientPk: B.pkHex, content: 'the real one' }));
      const forged = forge(genuine);
      const first = await unwrapper.open(me, wire(forged));
      assert.deepEqual(first, { verified: false, rumor: null });
      const before = counts.verify;
      const again = await unwrapper.open(me, wire(forged));
      assert.deepEqual(again, { verified: false, rumor: null });
      assert.equal(counts.verify > before, checkedAgain, 'resend checked again');
      // The genuine wrap still opens after its forgery was seen.
      const real = await unwrapper.open(me, wire(genuine));
      assert.equal(real.verified, true);
      assert.equal(real.rumor?.content, 'the real one');
    });
  }

  test('the memory is bounded: the oldest failure is checked again once forgotten', async () => {
    const { counts, load } = countedLibrary();
    const unwrapper = createUnwrapper({ loadLibrary: load, useWorker: false, rememberFailed: 2 });
    const genuine = wire(handWrap({ authorSk: A.sk, recipientPk: B.pkHex, content: 'x' }));
    const forged = [1, 2, 3].map((d) => {
      const changed = { ...genuine, created_at: genuine.created_at - d };
      return { ...changed, id: getEventHash(changed) };
    });
    for (const w of forged) await unwrapper.open(me, w);
    const checks = async (w) => {
      const before = counts.verify;
      await unwrapper.open(me, w);
      return counts.verify - before;
    };
    assert.deepEqual([await checks(forged[2]), await checks(forged[1])], [0, 0]);
    assert.equal(await checks(forged[0]), 1);
  });
});

describe('copies of one wrap id', () => {
  // Each copy parsed from its own frame, as relays deliver them, made one at a time.
  function* frames(w, n, alter = (x) => x) {
    const text = JSON.stringify(w);
    for (let i = 0; i < n; i++) yield alter(JSON.parse(text), i);
  }
  v8.setFlagsFromString('--expose-gc');
  const gc = runInNewContext('gc');
  const heapMiB = () => {
    gc();
    return process.memoryUsage().heapUsed / 2 ** 20;
  };

  // [what, copies handed over ahead of the genuine one]
  const cases = [
    ['the genuine wrap sent 30,000 times is opened once', (g) => frames(g, 30000)],
    [
      '30,000 altered copies under the genuine id hold a few places; the genuine copy is asked for again and opened',
      (g) => frames(g, 30000, (w, i) => ({ ...w, content: `A${i}` + w.content.slice(String(i).length + 1) })),
    ],
  ];
  for (const [what, flood] of cases) {
    test(what, async () => {
      const { counts, load } = countedLibrary();
      const { path, stored } = pathFor(createUnwrapper({ loadLibrary: load, useWorker: false }));
      const genuine = wire(handWrap({ authorSk: A.sk, recipientPk: B.pkHex, content: 'one of many' }));
      const before = heapMiB();
      const jobs = new Set();
      let refusedCopies = 0;
      for (const copy of flood(genuine)) {
        jobs.add(path.handle(copy));
        if (!path.holds(copy)) refusedCopies++;
      }
      const last = wire(genuine);
      jobs.add(path.handle(last));
      const askAgain = !path.holds(last);
      const grown = heapMiB() - before;
      await Promise.all(jobs);
      await path.drain();
      assert.ok(counts.verify <= COPIES_MAX + 1, `signature checks: ${counts.verify}`);
      assert.ok(grown < 16, `heap grew ${grown.toFixed(1)} MiB`);
      // The feed asks for a refused copy again once the copies ahead are done.
      if (askAgain) await path.handle(wire(genuine));
      assert.deepEqual(stored.map((r) => r.text), ['one of many']);
      if (refusedCopies) assert.ok(askAgain, 'the genuine copy refused is told to the feed');
    });
  }
});

describe('a sign-out while wraps are in a worker', () => {
  // A worker that takes wraps and never answers, and fails when the test says: the failure a
  // sign-out must not turn into opening the signed-out identity's wraps on the page.
  class StalledWorker {
    static made = [];
    constructor() {
      this.keys = [];
      StalledWorker.made.push(this);
      queueMicrotask(() => this.onmessage?.({ data: { ready: true } }));
    }
    postMessage(message) {
      if ('sk' in message) this.keys.push(message.sk);
    }
    terminate() {}
    fail() {
      this.onerror?.({ preventDefault() {} });
    }
  }

  for (const [what, loadFirst] of [
    ['the worker fails after the sign-out', false],
    ['the worker fails before, the page library still loading at the sign-out', true],
  ]) {
    test(`${what}: nothing opens, the key stays forgotten`, async () => {
      const saved = globalThis.Worker;
      globalThis.Worker = StalledWorker;
      StalledWorker.made = [];
      try {
        let release;
        const loading = new Promise((resolve) => (release = resolve));
        const unwrapper = createUnwrapper({
          url: 'unwrap-worker.js',
          workers: 1,
          loadLibrary: () => loading.then(() => import('../../../web/lib/nostr.js')),
        });
        unwrapper.warm();
        await new Promise((resolve) => setTimeout(resolve, 0));
        const wrap = wire(handWrap({ authorSk: A.sk, recipientPk: B.pkHex, content: 'for the one signed out' }));
        const opened = unwrapper.open(me, wrap);
        await new Promise((resolve) => setTimeout(resolve, 20)); // the batch goes to the worker in a later task
        const [worker] = StalledWorker.made;
        if (loadFirst) worker.fail();
        unwrapper.forget();
        if (!loadFirst) worker.fail();
        release();
        assert.deepEqual(await opened, { verified: false, rumor: null });
        // The worker still running is told to forget the key; a failed one was ended.
        assert.deepEqual(worker.keys, loadFirst ? [me.sk] : [me.sk, null]);
      } finally {
        globalThis.Worker = saved;
      }
    });
  }
});
