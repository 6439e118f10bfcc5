// The panel among other Nostr clients: the Relays pane of Settings (the relays in use with their
// state, adding, refusals, removing, the pool following, the list after a reload), the Account
// pane's profile through the relays, and a peer's own chosen name labelling their conversation,
// shown as text.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { finalizeEvent } from 'nostr-tools/pure';
import { ports, relayUrls } from '../../support/config.mjs';
import { startRelay } from '../../support/services.mjs';
import { handWrap, newKey, nowS, publishRaw, queryRaw, waitFor } from '../bridge/support.mjs';
import { accept, identity, openPanel, row, screenshot, signInAgain, signUp, startPanelStack } from './support.mjs';

const [R1, R2, R3] = relayUrls;
const ELSEWHERE = `ws://127.0.0.1:${ports.spareRelays[0]}`;

const status = (page) => page.evaluate(() => window.ostravelle.invoke('status'));
const shownRelays = (page) =>
  page.$$eval('#relayList li', (els) =>
    els.map((el) => [el.querySelector('.relay-url').textContent, el.querySelector('.relay-state').dataset.state]),
  );

async function openRelays(page) {
  await page.click('#headMenuBtn');
  await page.waitForSelector('#settingsModal.show');
  await page.click('.settings-row[data-pane="relays"]');
  await page.waitForSelector('#relayList li');
}

async function addRelay(page, text) {
  await page.fill('#relayInput', text);
  await page.click('#relayAddBtn');
}

describe('panel on the network', () => {
  let env, elsewhere;
  before(async () => {
    env = await startPanelStack();
    elsewhere = await startRelay(ports.spareRelays[0]);
  });
  after(async () => {
    await elsewhere?.stop();
    await env?.stop();
  });

  test('Settings → Relays: the list with its state, refused entries, add, remove, and the same list after a reload', async () => {
    const page = await openPanel(env);
    await signUp(page, 'rita', 'rita-pw-long');
    await openRelays(page);
    await page.waitForFunction(() => [...document.querySelectorAll('#relayList .relay-state')].every((s) => s.dataset.state === 'connected'));
    assert.deepEqual(await shownRelays(page), [[R1, 'connected'], [R2, 'connected'], [R3, 'connected']]);
    assert.equal(await page.textContent('#rowRelaysSub'), '3 of 3 connected');

    const refused = [
      ['', 'enter a relay address'],
      ['https://relay.example.com', 'a relay address starts with wss://'],
      ['ws://relay.example.com', 'a relay address starts with wss://'],
      ['wss://me:secret@relay.example.com', 'a relay address carries no user name or password'],
      [R2, 'that relay is already in the list'],
    ];
    for (const [entry, err] of refused) {
      await addRelay(page, entry);
      await page.waitForFunction((e) => document.getElementById('relayErr').textContent === e, err);
    }
    assert.equal((await shownRelays(page)).length, 3);

    await page.fill('#relayInput', ELSEWHERE);
    await page.press('#relayInput', 'Enter');
    await page.waitForFunction((u) => document.querySelector(`#relayList li[data-url="${u}"] .relay-state`)?.dataset.state === 'connected', ELSEWHERE);
    assert.equal(await page.textContent('#relayErr'), '');
    assert.equal(await page.inputValue('#relayInput'), '');
    assert.equal((await status(page)).relaysTotal, 4);
    await screenshot(page, 'settings-relays');

    for (const url of [R1, R3, R2]) await page.click(`#relayList li[data-url="${url}"] .relay-remove`);
    await page.waitForFunction(() => document.querySelectorAll('#relayList li').length === 1);
    assert.deepEqual(await shownRelays(page), [[ELSEWHERE, 'connected']]);
    assert.equal(await page.isDisabled(`#relayList li[data-url="${ELSEWHERE}"] .relay-remove`), true, 'the last relay stays');
    assert.deepEqual((await status(page)).relays, { total: 1, connected: 1 });

    await signInAgain(page, 'rita', 'rita-pw-long');
    await openRelays(page);
    await page.waitForFunction(() => document.querySelector('#relayList .relay-state')?.dataset.state === 'connected');
    assert.deepEqual(await shownRelays(page), [[ELSEWHERE, 'connected']]);
    assert.equal((await status(page)).relaysTotal, 1);
    await page.context().close();
  });

  test('Settings → Account: the profile saved to the relays is loaded again after a reload', async () => {
    const page = await openPanel(env);
    const me = await signUp(page, 'ursula', 'ursula-pw-long');
    await page.click('#headMenuBtn');
    await page.waitForSelector('#settingsModal.show');
    const fields = { profileFirstName: 'Mary Ann', profileLastName: 'Le Guin', profileUsername: 'ursula_k', profileAbout: 'writes <b>books</b>' };
    for (const [id, value] of Object.entries(fields)) await page.fill(`#${id}`, value);
    await page.locator('#profileAbout').blur();
    // Every field typed while an earlier save was out reaches the relays.
    await waitFor(async () => {
      const [newest] = (await queryRaw(R1, { kinds: [0], authors: [me.pkHex] })).sort((a, b) => b.created_at - a.created_at);
      const content = newest ? JSON.parse(newest.content) : {};
      return content.name === 'ursula_k' && content.about === fields.profileAbout && content.display_name === 'Mary Ann Le Guin';
    }, { what: 'the whole profile on the relay' });
    await signInAgain(page, 'ursula', 'ursula-pw-long');
    await page.click('#headMenuBtn');
    await page.waitForSelector('#settingsModal.show');
    await page.waitForFunction(() => !document.getElementById('profileUsername').disabled);
    for (const [id, value] of Object.entries(fields)) assert.equal(await page.inputValue(`#${id}`), value, id);
    await page.context().close();
  });

  test("a peer's chosen name labels the conversation, as text; a name the user gives wins", async () => {
    const page = await openPanel(env);
    await signUp(page, 'lena', 'lena-pw-long');
    const me = await identity(page);
    const P = newKey();
    await accept(page, P.pkHex);
    const chosen = '<img src=x onerror="window.__pwned=1">Zed';
    await publishRaw(R1, [finalizeEvent({ kind: 0, created_at: nowS() - 5, tags: [], content: JSON.stringify({ display_name: chosen, name: 'zed', about: 'Writes <b>code</b>' }) }, P.sk)]);
    await publishRaw(R2, [handWrap({ authorSk: P.sk, recipientPk: me.pkHex, content: 'hi from another client' })]);
    const name = row(page, P.pkHex).locator('.contact-name');
    await name.waitFor();
    await page.waitForFunction(
      ([pk, text]) => document.querySelector(`#contactsList .contact[data-pk="${pk}"] .contact-name`)?.textContent === text,
      [P.pkHex, chosen],
    );
    assert.equal(await page.locator('#contactsList img').count(), 0);
    assert.equal(await page.evaluate(() => window.__pwned), undefined);
    await row(page, P.pkHex).click();
    await page.waitForFunction((text) => document.getElementById('threadName').textContent === text, chosen);
    // The profile dialog shows what the peer wrote about themself, as text; their name is the label.
    const peerRows = () =>
      page.$$eval('#peerInfo .peer-row', (els) => els.map((e) => [e.dataset.key, e.querySelector('.peer-value').textContent]));
    await page.click('#headTap');
    await page.waitForSelector('#peerModal.show');
    const shown = Object.fromEntries(await peerRows());
    assert.equal(shown.About, 'Writes <b>code</b>');
    assert.equal(shown['Their name'], undefined);
    assert.equal(await page.locator('#peerInfo b').count(), 0);
    await page.click('#peerClose');

    // Named by the user, the contact keeps that name.
    const added = await page.evaluate((pk) => window.ostravelle.invoke('contactsAdd', { name: pk, nickname: 'Zoe' }), P.pkHex);
    assert.equal(added.ok, true);
    await signInAgain(page, 'lena', 'lena-pw-long');
    await page.waitForFunction(
      (pk) => document.querySelector(`#contactsList .contact[data-pk="${pk}"] .contact-name`)?.textContent === 'zoe',
      P.pkHex,
    );
    // Named by the user, the dialog still tells the name the peer chose.
    await row(page, P.pkHex).click();
    await page.click('#headTap');
    await page.waitForSelector('#peerModal.show');
    await page.waitForFunction(() => document.querySelector('#peerInfo .peer-row[data-key="Their name"]'));
    assert.equal(Object.fromEntries(await peerRows())['Their name'], chosen);
    await page.context().close();
  });
});
