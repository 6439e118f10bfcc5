// Replaceable events dated far ahead of the clock (a peer's profile, a peer's inbox-relay list) on
// real loopback relays: they do not count, so the author's current one is used, and a profile kept
// on the device with such a date gives way to the current one.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { finalizeEvent } from 'nostr-tools/pure';
import * as nip17 from 'nostr-tools/nip17';
import { ports, relayUrls } from '../../support/config.mjs';
import { startRelay, startStack } from '../../support/services.mjs';
import { bridgePage, launchBridgeBrowser, newKey, nowS, publishRaw, queryRaw, waitFor } from './support.mjs';

const [R1, R2] = relayUrls;
const INBOX = `ws://127.0.0.1:${ports.spareRelays[0]}`; // the peer's current inbox relay
const GONE = `ws://127.0.0.1:${ports.closed}`; // named by the list dated ahead; nothing listens
const DAY = 86400;

describe('replaceable events dated ahead', () => {
  let stack, inbox, browser;
  before(async () => {
    stack = await startStack();
    inbox = await startRelay(ports.spareRelays[0]);
    browser = await launchBridgeBrowser();
  });
  after(async () => {
    await browser?.close();
    await inbox?.stop();
    await stack?.stop();
  });

  const signedIn = async (key) => {
    const page = await bridgePage(browser);
    assert.equal((await page.call('init', { mnemonic: key.skHex })).ok, true);
    return page;
  };
  const profile = (key, name, createdAt) =>
    finalizeEvent({ kind: 0, created_at: createdAt, tags: [], content: JSON.stringify({ display_name: name }) }, key.sk);

  // [what, the relays' profiles (relay, name, seconds from now), a profile kept on the device]
  const cases = [
    ['a profile dated a day ahead on one relay, the current one on another', [[R1, 'Ahead', DAY], [R2, 'Current', -5]], null],
    ['a profile dated eleven minutes ahead', [[R1, 'Ahead', 660], [R2, 'Current', -5]], null],
    ['a kept profile dated a day ahead', [[R2, 'Current', -5]], ['Pinned', DAY]],
  ];
  for (const [what, published, kept] of cases) {
    test(`${what}: the current profile is taken`, async () => {
      const [A, P] = [newKey(), newKey()];
      for (const [url, name, ahead] of published) await publishRaw(url, [profile(P, name, nowS() + ahead)]);
      const page = await signedIn(A);
      if (kept) {
        const [name, ahead] = kept;
        const value = { [P.pkHex]: { displayName: name, name: '', about: '', createdAt: nowS() + ahead, checkedAt: 0 } };
        await page.evaluate(([k, v]) => localStorage.setItem(k, v), [`kestro.${A.pkHex}.profiles`, JSON.stringify(value)]);
      }
      await page.call('peerProfiles', { pkHexes: [P.pkHex] });
      const [arrived] = await waitFor(async () => {
        const got = await page.events('kestro-profile');
        return got.length ? got : null;
      }, { what: 'a profile' });
      assert.equal(arrived.profile.displayName, 'Current');
      assert.equal((await page.call('peerProfiles', { pkHexes: [P.pkHex] })).profiles[P.pkHex].displayName, 'Current');
      await page.context().close();
    });
  }

  test("an inbox-relay list dated a day ahead: the message goes to the current list's relay", async () => {
    const [A, P] = [newKey(), newKey()];
    await publishRaw(R1, [finalizeEvent({ kind: 10050, created_at: nowS() + DAY, tags: [['relay', GONE]], content: '' }, P.sk)]);
    await publishRaw(R2, [finalizeEvent({ kind: 10050, created_at: nowS() - 5, tags: [['relay', INBOX]], content: '' }, P.sk)]);
    const page = await signedIn(A);
    await waitFor(async () => (await page.call('status')).relaysConnected === relayUrls.length, { what: 'the relays' });
    assert.equal((await page.call('send', { to: P.pkHex, text: 'to your inbox' })).ok, true);
    const [wrap] = await waitFor(async () => {
      const found = await queryRaw(INBOX, { kinds: [1059], '#p': [P.pkHex] });
      return found.length ? found : null;
    }, { what: "the wrap on the current list's relay" });
    assert.equal(nip17.unwrapEvent(wrap, P.sk).content, 'to your inbox');
    await page.context().close();
  });
});
