// Receiving into the store in Chromium, with two real relays and a hostile one the test drives: what
// the events carry, the conversation commands, a forged copy sent ahead of a genuine wrap, dates
// from the future, the unwrap worker, storage that refuses writes, and a flood of wraps.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { ports, readVectors, relayUrls } from '../../support/config.mjs';
import { startStack } from '../../support/services.mjs';
import { bridgePage, handWrap, launchBridgeBrowser, newKey, nowS, publishRaw, signed, sleep, waitFor } from './support.mjs';
import { startHostileRelay } from '../../support/hostile-relay.mjs';

const [R1] = relayUrls;
const wrapVectors = readVectors('giftwrap-examples.json');

describe('inbox and store', () => {
  let stack, browser, hostile;
  before(async () => {
    // Two real relays and, in third place, one the test scripts.
    stack = await startStack({ own: true, relays: ports.relays.slice(0, 2) });
    hostile = await startHostileRelay(ports.relays[2]);
    browser = await launchBridgeBrowser();
  });
  after(async () => {
    await browser?.close();
    await hostile?.stop();
    await stack?.stop();
  });

  const signIn = async (page, key) => {
    assert.equal((await page.call('init', { mnemonic: key.skHex })).ok, true);
    await waitFor(async () => (await page.call('status')).relaysConnected === 3, { what: 'relays' });
  };
  const inboxOf = async (page) => (await page.call('inbox')).messages;
  const waitCount = (page, n, what = `${n} messages`) =>
    waitFor(async () => ((await inboxOf(page)).length >= n ? inboxOf(page) : null), { what, timeoutMs: 20000 });

  test('"kestro-message" carries the committed record; conversations and pages read from the store', async () => {
    const [B, M, N] = [newKey(), newKey(), newKey()];
    const page = await bridgePage(browser);
    await signIn(page, B);
    const t = nowS();
    const wraps = [
      handWrap({ authorSk: M.sk, recipientPk: B.pkHex, content: 'm1', createdAt: t - 30 }),
      handWrap({ authorSk: M.sk, recipientPk: B.pkHex, content: 'm2', createdAt: t - 20 }),
      handWrap({ authorSk: N.sk, recipientPk: B.pkHex, content: 'n1', createdAt: t - 10 }),
    ];
    await publishRaw(R1, wraps);
    await waitCount(page, 3);
    const events = await page.events('kestro-message');
    assert.equal(events.length, 3);
    const stored = await inboxOf(page);
    for (const { record } of events) assert.deepEqual(record, stored.find((r) => r.id === record.id));
    const sent = await page.call('send', { to: M.pkHex, text: 'mine' });
    assert.equal(sent.ok, true);
    const mine = (await page.events('kestro-message')).at(-1).record;
    assert.deepEqual({ ...mine, id: '', createdAt: 0, rumorId: '' }, { id: '', kind: 14, peerPkHex: M.pkHex, senderPkHex: B.pkHex, meHex: B.pkHex, text: 'mine', createdAt: 0, direction: 'out', rumorId: '' });

    await page.call('markThreadRead', { peerPkHex: M.pkHex, upToCreatedAt: t - 30 });
    const { conversations, readState } = await page.call('conversations');
    assert.deepEqual(readState, { [M.pkHex]: t - 30 });
    assert.deepEqual(
      conversations.map((c) => [c.peerPkHex, c.last.text, c.unread, c.count]),
      [[M.pkHex, 'mine', 1, 3], [N.pkHex, 'n1', 1, 1]],
    );
    const newest = await page.call('messagesWith', { peerPkHex: M.pkHex.toUpperCase(), limit: 2 });
    assert.deepEqual(newest.messages.map((m) => m.text), ['mine', 'm2']);
    const older = await page.call('messagesWith', { peerPkHex: M.pkHex, before: newest.messages[1].createdAt });
    assert.deepEqual(older.messages.map((m) => m.text), ['m1']);
    await page.call('signOut');
    assert.deepEqual(await page.call('conversations'), { ok: true, conversations: [], readState: {} });
    assert.deepEqual(await page.call('messagesWith', { peerPkHex: M.pkHex }), { ok: true, messages: [] });
    await page.context().close();
  });

  test('a forged copy pushed ahead by a hostile relay does not stand in for the genuine wrap', async () => {
    const [B, M] = [newKey(), newKey()];
    const genuine = handWrap({ authorSk: M.sk, recipientPk: B.pkHex, content: 'the real one' });
    const forged = { ...genuine, sig: (genuine.sig[0] === '0' ? '1' : '0') + genuine.sig.slice(1) };
    hostile.serve = () => [forged];
    const page = await bridgePage(browser);
    await signIn(page, B);
    await waitFor(() => hostile.received.some((f) => f.frame[0] === 'REQ' && f.frame[2]['#p']?.[0] === B.pkHex), { what: 'the hostile REQ' });
    await sleep(500); // the forged copy has been tried and dropped
    assert.deepEqual(await inboxOf(page), []);
    await publishRaw(R1, [genuine]);
    const [got] = await waitCount(page, 1, 'the genuine wrap');
    assert.equal(got.text, 'the real one');
    hostile.serve = () => [];
    await page.context().close();
  });

  test('a chat rumor dated more than ten minutes ahead, or not a whole non-negative number, is stored at receipt', async () => {
    const [B, M] = [newKey(), newKey()];
    const page = await bridgePage(browser);
    await signIn(page, B);
    const t = nowS();
    const dates = [
      ['ten years ahead', t + 10 * 365 * 86400, 'receipt'],
      ['eleven minutes ahead', t + 660, 'receipt'],
      ['nine minutes ahead', t + 540, 'kept'],
      ['an hour ago', t - 3600, 'kept'],
      ['negative', -5, 'receipt'],
      ['fractional', t - 100.5, 'receipt'],
      // A rumor whose time is no number makes no event, so has no id: it is dropped.
      ['a numeric text', String(t - 100), 'dropped'],
    ];
    await publishRaw(R1, dates.map(([what, createdAt]) => handWrap({ authorSk: M.sk, recipientPk: B.pkHex, content: what, createdAt })));
    const list = await waitCount(page, dates.filter((d) => d[2] !== 'dropped').length);
    const received = nowS();
    for (const [what, createdAt, rule] of dates) {
      if (rule === 'dropped') {
        assert.equal(list.some((m) => m.text === what), false, what);
        continue;
      }
      const got = list.find((m) => m.text === what).createdAt;
      if (rule === 'kept') assert.equal(got, createdAt, what);
      else assert.ok(got >= t && got <= received, `${what}: stored at ${got}`);
    }
    await page.context().close();
  });

  test('the unwrap worker opens wraps: the public NIP-59 example and the bridge live path', async () => {
    const [B, M] = [newKey(), newKey()];
    const page = await bridgePage(browser);
    if (wrapVectors) {
      const { nip59 } = wrapVectors;
      const opened = await page.evaluate(
        ([sk, wrap]) =>
          new Promise((resolve) => {
            const w = new Worker('unwrap-worker.js');
            w.onmessage = (e) => {
              if (e.data.ready) {
                w.postMessage({ sk: Uint8Array.from(sk.match(/../g).map((h) => parseInt(h, 16))) });
                w.postMessage({ id: 1, wrap });
              } else resolve(e.data);
            };
          }),
        [nip59.recipient_sk, nip59.wrap],
      );
      assert.deepEqual(opened, { id: 1, verified: true, rumor: nip59.rumor });
    }
    await signIn(page, B);
    await publishRaw(R1, [handWrap({ authorSk: M.sk, recipientPk: B.pkHex, content: 'through the worker' })]);
    await waitCount(page, 1);
    assert.ok(page.workers().some((w) => w.url().endsWith('/messenger/unwrap-worker.js')));
    await page.context().close();
  });

  test('unwrap workers that fail mid-batch lose no wrap: the page opens what they held, each wrap stored once', async () => {
    const [B, ...senders] = [newKey(), newKey(), newKey(), newKey()];
    // Four cores, whatever this machine has: two workers open wraps side by side.
    const page = await bridgePage(browser, { before: () => Object.defineProperty(navigator, 'hardwareConcurrency', { get: () => 4 }) });
    // Every worker, once it has answered a batch (so the page surely knows it loaded), fails when
    // it has been sent more than five wraps, in the middle of a batch.
    let loads = 0;
    await page.context().route('**/messenger/unwrap-worker.js', async (route) => {
      loads++;
      const original = await route.fetch();
      const failing = `;(() => {
        const inner = self.onmessage;
        const post = self.postMessage.bind(self);
        let answered = 0;
        self.postMessage = (m, ...rest) => {
          if (m?.results) answered++;
          return post(m, ...rest);
        };
        let sent = 0;
        self.onmessage = (e) => {
          if (Array.isArray(e.data?.jobs) && (sent += e.data.jobs.length) > 5 && answered) throw new Error('worker fault');
          inner(e);
        };
      })();`;
      await route.fulfill({ response: original, body: (await original.text()) + failing });
    });
    await page.reopen();
    await signIn(page, B);
    const wraps = Array.from({ length: 52 }, (_, i) =>
      handWrap({ authorSk: senders[i % 3].sk, recipientPk: B.pkHex, content: `m${i}`, createdAt: nowS() - 100 + i }),
    );
    // The same wraps from two relays: each is opened and stored once. The first round loads the
    // workers, the second makes one fail, the third goes to its replacement.
    let from = 0;
    for (const upTo of [36, 48, 52]) {
      const round = wraps.slice(from, upTo);
      from = upTo;
      await Promise.all([publishRaw(R1, round), publishRaw(relayUrls[1], round)]);
      await waitCount(page, upTo);
    }
    await sleep(500);
    const stored = await inboxOf(page);
    assert.deepEqual(stored.map((r) => r.text).sort(), wraps.map((_, i) => `m${i}`).sort());
    const announced = (await page.events('kestro-message')).map((e) => e.record.id);
    assert.equal(new Set(announced).size, 52);
    assert.equal(announced.length, 52);
    assert.ok(loads > 2, `workers started ${loads} times: the failed ones were replaced`);
    await page.context().close();
  });

  test('storage refusing writes: messages are shown and held, the catch-up time waits, nothing is lost after a reload', async () => {
    const [B, M] = [newKey(), newKey()];
    // Writes of the message database fail while the session flag is set, as with a full disk.
    const page = await bridgePage(browser, {
      before: () => {
        const native = IDBDatabase.prototype.transaction;
        IDBDatabase.prototype.transaction = function (names, mode) {
          if (mode === 'readwrite' && sessionStorage.getItem('refuse') === '1') throw new DOMException('full', 'QuotaExceededError');
          return native.call(this, names, mode);
        };
      },
    });
    const caughtUp = () => page.local(`kestro.${B.pkHex}.inboxCaughtUp`);
    const wraps = ['w1', 'w2'].map((content) => handWrap({ authorSk: M.sk, recipientPk: B.pkHex, content }));
    await publishRaw(R1, wraps);
    await page.evaluate(() => sessionStorage.setItem('refuse', '1'));
    await signIn(page, B);
    await waitCount(page, 2);
    await publishRaw(R1, [handWrap({ authorSk: M.sk, recipientPk: B.pkHex, content: 'w3 live' })]);
    await waitCount(page, 3);
    assert.equal((await page.events('kestro-message')).length, 3);
    assert.deepEqual((await page.events('kestro-storage')).at(-1), { ok: false, unsaved: 3 });
    await sleep(1000);
    // The relay that delivered them finished its catch-up, but it is not recorded over unsaved
    // messages (a relay that had nothing for this identity may record its own).
    assert.equal(JSON.parse((await caughtUp()) || '{}')[R1], undefined);

    await page.evaluate(() => sessionStorage.setItem('refuse', '0'));
    await waitFor(async () => (await page.events('kestro-storage')).at(-1)?.ok === true, { what: 'writes again', timeoutMs: 40000 });
    assert.deepEqual((await page.events('kestro-storage')).at(-1), { ok: true, unsaved: 0 });
    // After a reload, before signing in: all three are in the database.
    await page.reopen();
    const count = await page.evaluate(
      (name) =>
        new Promise((resolve, reject) => {
          const req = indexedDB.open(name);
          req.onsuccess = () => {
            const c = req.result.transaction('messages').objectStore('messages').count();
            c.onsuccess = () => resolve(c.result);
            c.onerror = () => reject(c.error);
          };
        }),
      `kestro.${B.pkHex}.messages`,
    );
    assert.equal(count, 3);
    await signIn(page, B);
    await waitFor(async () => Object.keys(JSON.parse((await caughtUp()) || '{}')).length >= 2, { what: 'catch-up times recorded' });
    assert.equal((await inboxOf(page)).length, 3);
    await page.context().close();
  });

  test('a live flood past what the page takes up at once: the refused wraps are asked for again, nothing from a contact is lost', async () => {
    const [B, M] = [newKey(), newKey()];
    // The flood must outrun the page however fast this machine opens wraps: while `__hold` is set,
    // what the page sends its unwrap workers waits, so the places fill up and the rest is refused.
    // Inbox frames the page has received are counted, to know when the whole flood is in.
    const page = await bridgePage(browser, {
      before: () => {
        const post = Worker.prototype.postMessage;
        const held = [];
        Worker.prototype.postMessage = function (...args) {
          if (globalThis.__hold) held.push([this, args]);
          else post.apply(this, args);
        };
        globalThis.__release = () => {
          globalThis.__hold = false;
          for (const [worker, args] of held.splice(0)) post.apply(worker, args);
        };
        globalThis.__inboxFrames = 0;
        const Native = WebSocket;
        globalThis.WebSocket = class extends Native {
          constructor(...args) {
            super(...args);
            this.addEventListener('message', ({ data }) => {
              if (typeof data === 'string' && data.startsWith('["EVENT","kestro-inbox"')) globalThis.__inboxFrames++;
            });
          }
        };
      },
    });
    await signIn(page, B);
    const t = nowS();
    // Outer events signed by 500 one-time keys whose content opens for nobody, then the contact's
    // messages last, where a flood's refusals fall.
    const junk = Array.from({ length: 3000 }, (_, i) => {
      const sk = Buffer.from(((i % 500) + 1).toString(16).padStart(64, '7'), 'hex');
      return signed({ kind: 1059, created_at: t - 1000 + (i % 900), tags: [['p', B.pkHex]], content: 'A'.repeat(400) + i }, sk);
    });
    const mine = Array.from({ length: 10 }, (_, i) => handWrap({ authorSk: M.sk, recipientPk: B.pkHex, content: `m${i}`, wrapCreatedAt: t - 500 + i }));
    const all = [...junk, ...mine];
    // Asked again, the relay answers like one with a cap of 100 per request, newest first.
    const matches = (e, f) => (f.ids ? f.ids.includes(e.id) : e.created_at >= (f.since ?? 0) && e.created_at <= (f.until ?? Infinity));
    hostile.serve = (subId, f) =>
      subId === 'kestro-inbox-page' ? all.filter((e) => matches(e, f)).sort((a, b) => b.created_at - a.created_at).slice(0, 100) : [];
    await waitFor(() => hostile.open().some((sub) => sub.subId === 'kestro-inbox' && sub.filter['#p']?.[0] === B.pkHex), { what: 'the inbox subscription' });
    const seen = hostile.received.length;
    const framesBefore = await page.evaluate(() => globalThis.__inboxFrames);
    await page.evaluate(() => {
      globalThis.__hold = true;
    });
    const pushed = all.map((e) => hostile.pushEvent(e, ({ subId, filter }) => subId === 'kestro-inbox' && filter['#p']?.[0] === B.pkHex));
    assert.ok(pushed.every((n) => n === 1));
    await waitFor(async () => (await page.evaluate(() => globalThis.__inboxFrames)) >= framesBefore + all.length, {
      what: 'the whole flood received',
      timeoutMs: 60000,
    });
    await page.evaluate(() => globalThis.__release());
    const stored = await waitFor(async () => {
      const texts = (await inboxOf(page)).map((r) => r.text);
      return texts.length >= 10 && texts;
    }, { what: "the contact's messages", timeoutMs: 90000 });
    assert.deepEqual(stored.sort(), mine.map((_, i) => `m${i}`).sort());
    assert.ok(
      hostile.received.slice(seen).some(({ frame }) => frame[0] === 'REQ' && frame[1] === 'kestro-inbox-page' && frame[2]?.ids?.length > 0),
      'the refused wraps were asked for again by id',
    );
    await sleep(500);
    assert.equal((await page.events('kestro-message')).length, 10);
    hostile.serve = () => [];
    await page.context().close();
  });
});

