// The local store: records, order, read marks, contacts, storage faults and local deletion.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { relayUrls } from '../../support/config.mjs';
import { startStack } from '../../support/services.mjs';
import {
  afterCatchUps, bridgePage, caughtUpSince, handWrap, launchBridgeBrowser, newKey, nowS, publishRaw, waitFor,
} from './support.mjs';

const [R1] = relayUrls;

describe('store', () => {
  let stack, browser;
  before(async () => {
    stack = await startStack();
    browser = await launchBridgeBrowser();
  });
  after(async () => {
    await browser?.close();
    await stack?.stop();
  });

  const signIn = async (page, key) => {
    assert.equal((await page.call('init', { mnemonic: key.skHex })).ok, true);
    await waitFor(async () => (await page.call('status')).relaysConnected === 3, { what: 'relays' });
  };
  const texts = async (page) => (await page.call('inbox')).messages.map((m) => m.text);
  const waitTexts = (page, n) => waitFor(async () => ((await texts(page)).length >= n ? texts(page) : null), { what: `${n} texts` });

  test('records: stored once across reloads, ordered by time, equal times in arrival order', async () => {
    const [B, M] = [newKey(), newKey()];
    const page = await bridgePage(browser);
    await signIn(page, B);
    const t = nowS();
    for (const [content, createdAt] of [['first at t', t], ['second at t', t], ['earlier', t - 10]]) {
      await publishRaw(R1, [handWrap({ authorSk: M.sk, recipientPk: B.pkHex, content, createdAt })]);
      await waitFor(async () => (await texts(page)).includes(content));
    }
    assert.deepEqual(await texts(page), ['earlier', 'first at t', 'second at t']);
    const since = await afterCatchUps(page, B.pkHex);
    await page.reopen();
    await signIn(page, B);
    await caughtUpSince(page, B.pkHex, since); // the relays have delivered all three again
    assert.deepEqual(await texts(page), ['earlier', 'first at t', 'second at t']);
    await page.context().close();
  });

  test('stored texts that do not parse read as empty and are replaced at the next write', async () => {
    const B = newKey();
    const page = await bridgePage(browser);
    await page.evaluate((pk) => {
      localStorage.setItem(`kestro.${pk}.inbox`, '{broken');
      localStorage.setItem(`kestro.${pk}.contacts`, 'nope');
      localStorage.setItem(`kestro.${pk}.read`, '[1,');
    }, B.pkHex);
    await signIn(page, B);
    assert.deepEqual(await page.call('inbox'), { ok: true, messages: [], readState: {} });
    assert.deepEqual(await page.call('contactsList'), { ok: true, contacts: [] });
    assert.deepEqual(await page.call('markThreadRead', { peerPkHex: 'aa', upToCreatedAt: 7 }), { ok: true, readUpTo: 7 });
    assert.equal(await page.local(`kestro.${B.pkHex}.read`), '{"aa":7}');
    await page.context().close();
  });

  test('contacts: add, update and remove', async () => {
    const [A, P] = [newKey(), newKey()];
    const page = await bridgePage(browser);
    await signIn(page, A);
    const added = await page.call('contactsAdd', { name: P.pkHex });
    assert.deepEqual({ ...added.contact, addedAt: 0 }, { pkHex: P.pkHex, name: P.pkHex, relays: relayUrls, addedAt: 0 });
    const steps = [
      [{ pkHex: P.pkHex.toUpperCase(), nickname: 'Pat' }, { name: 'Pat', relays: relayUrls }],
      [{ pkHex: P.pkHex, nickname: null, relays: ['wss://only.example'] }, { name: 'Pat', relays: ['wss://only.example'] }],
      [{ pkHex: P.pkHex, nickname: '' }, { name: '', relays: ['wss://only.example'] }],
    ];
    for (const [payload, want] of steps) {
      const r = await page.call('contactsUpdate', payload);
      assert.deepEqual({ name: r.contact.name, relays: r.contact.relays }, want);
    }
    const failures = [
      ['contactsUpdate', { nickname: 'x' }, 'pkHex required'],
      ['contactsUpdate', { pkHex: 'ab'.repeat(32) }, 'not a contact'],
      ['contactsRemove', {}, 'pkHex required'],
    ];
    for (const [name, payload, err] of failures) assert.deepEqual(await page.call(name, payload), { ok: false, err });
    assert.deepEqual(await page.call('contactsRemove', { pkHex: 'ab'.repeat(32) }), { ok: true });
    assert.deepEqual(await page.call('contactsRemove', { pkHex: P.pkHex }), { ok: true });
    assert.deepEqual((await page.call('contactsList')).contacts, []);
    await page.context().close();
  });

  test('another identity sees its own data; device-wide keys stay', async () => {
    const [A, B] = [newKey(), newKey()];
    const page = await bridgePage(browser);
    await page.evaluate(() => localStorage.setItem('kestro.handle', 'first'));
    await signIn(page, A);
    await page.call('contactsAdd', { name: B.pkHex });
    await page.call('signOut');
    await signIn(page, B);
    assert.deepEqual((await page.call('contactsList')).contacts, []);
    await page.call('signOut');
    await signIn(page, A);
    assert.equal((await page.call('contactsList')).contacts.length, 1);
    assert.equal(await page.local('kestro.handle'), 'first');
    await page.context().close();
  });

  const faults = [
    [
      'local storage unavailable: everything lives in memory until reload',
      () => Object.defineProperty(window, 'localStorage', { get() { throw new Error('denied'); } }),
      false,
    ],
    [
      'local storage refusing writes: values are kept in memory',
      () => {
        Storage.prototype.setItem = function () {
          throw new DOMException('full', 'QuotaExceededError');
        };
      },
      false,
    ],
  ];
  for (const [what, fault] of faults) {
    test(what, async () => {
      const [B, M] = [newKey(), newKey()];
      const page = await bridgePage(browser, { before: fault });
      await signIn(page, B);
      await publishRaw(R1, [handWrap({ authorSk: M.sk, recipientPk: B.pkHex, content: 'kept in memory' })]);
      await waitTexts(page, 1);
      assert.equal((await page.call('contactsAdd', { name: M.pkHex })).ok, true);
      assert.deepEqual(await page.call('markThreadRead', { peerPkHex: M.pkHex, upToCreatedAt: 9 }), { ok: true, readUpTo: 9 });
      assert.equal((await page.call('contactsList')).contacts.length, 1);
      await page.evaluate(() => ostravelle.storage.set('k', { v: 1 }));
      assert.deepEqual(await page.evaluate(() => ostravelle.storage.get('k')), { v: 1 });
      await page.reopen();
      await page.call('init', { mnemonic: B.skHex });
      assert.deepEqual((await page.call('contactsList')).contacts, []);
      assert.deepEqual((await page.call('inbox')).readState, {});
      await page.context().close();
    });
  }

  test('a refused write is served from memory until a later write of the key succeeds', async () => {
    const B = newKey();
    const page = await bridgePage(browser, {
      before: () => {
        const native = Storage.prototype.setItem;
        window.__refuse = true;
        Storage.prototype.setItem = function (k, v) {
          if (window.__refuse && k.endsWith('.read')) throw new DOMException('full', 'QuotaExceededError');
          return native.call(this, k, v);
        };
      },
    });
    await signIn(page, B);
    await page.call('markThreadRead', { peerPkHex: 'aa', upToCreatedAt: 5 });
    assert.equal(await page.local(`kestro.${B.pkHex}.read`), null);
    assert.deepEqual((await page.call('inbox')).readState, { aa: 5 });
    await page.evaluate(() => (window.__refuse = false));
    await page.call('markThreadRead', { peerPkHex: 'bb', upToCreatedAt: 6 });
    assert.equal(await page.local(`kestro.${B.pkHex}.read`), '{"aa":5,"bb":6}');
    await page.context().close();
  });

  test('deleteMessage and deleteThread remove records for good, even when relays deliver them again', async () => {
    const [B, M, N] = [newKey(), newKey(), newKey()];
    const page = await bridgePage(browser);
    await signIn(page, B);
    const wraps = [
      handWrap({ authorSk: M.sk, recipientPk: B.pkHex, content: 'm1', createdAt: nowS() - 3 }),
      handWrap({ authorSk: M.sk, recipientPk: B.pkHex, content: 'm2', createdAt: nowS() - 2 }),
      handWrap({ authorSk: N.sk, recipientPk: B.pkHex, content: 'n1', createdAt: nowS() - 1 }),
      handWrap({ authorSk: N.sk, recipientPk: B.pkHex, content: 'n2', createdAt: nowS() }),
    ];
    await publishRaw(R1, wraps);
    await waitTexts(page, 4);
    assert.deepEqual(await page.call('deleteMessage', { id: wraps[0].id }), { ok: true });
    assert.deepEqual(await page.call('deleteThread', { peerPkHex: N.pkHex.toUpperCase() }), { ok: true });
    assert.deepEqual(await texts(page), ['m2']);
    const since = await afterCatchUps(page, B.pkHex);
    await page.reopen();
    await signIn(page, B);
    await caughtUpSince(page, B.pkHex, since); // the relays have delivered what they hold again
    assert.deepEqual(await texts(page), ['m2']);
    // A new message in a deleted thread still arrives.
    await publishRaw(R1, [handWrap({ authorSk: N.sk, recipientPk: B.pkHex, content: 'n3' })]);
    await waitTexts(page, 2);
    assert.deepEqual(await texts(page), ['m2', 'n3']);
    await page.call('signOut');
    assert.deepEqual(await page.call('deleteMessage', { id: 'x' }), { ok: true });
    assert.deepEqual(await page.call('deleteThread', {}), { ok: true });
    await page.context().close();
  });

  // What expired while nobody was signed in is removed as the sign-in prepares, so the first read
  // of the conversations (the panel's list) never shows it, and who is known is worked out
  // without it.
  test('a message that expired while signed out is gone from the first read after the sign-in', async () => {
    const [B, M] = [newKey(), newKey()];
    const page = await bridgePage(browser);
    await signIn(page, B);
    const now = nowS();
    const expiresAt = now + 3;
    await publishRaw(R1, [
      handWrap({ authorSk: M.sk, recipientPk: B.pkHex, content: 'kept', createdAt: now - 20 }),
      handWrap({ authorSk: M.sk, recipientPk: B.pkHex, content: 'fleeting', createdAt: now - 10, tags: [['p', B.pkHex], ['expiration', String(expiresAt)]] }),
    ]);
    await waitTexts(page, 2);
    assert.deepEqual((await page.call('signOut')).ok, true);
    await waitFor(async () => nowS() > expiresAt, { timeoutMs: 15000, what: 'the expiry' });
    const first = await page.evaluate(async (sk) => {
      const signedIn = await ostravelle.invoke('init', { mnemonic: sk });
      const { conversations } = await ostravelle.invoke('conversations');
      return { ok: signedIn.ok, list: conversations.map((c) => [c.last?.text, c.count]) };
    }, B.skHex);
    assert.deepEqual(first, { ok: true, list: [['kept', 1]] });
    await page.context().close();
  });
});
