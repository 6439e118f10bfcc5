// A list longer than one drawing pass makes: every conversation gets its row, newest first, and
// rows already drawn keep their elements as later ones are added and others move.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { openPanel, signInAgain, signUp, startPanelStack } from './support.mjs';
import { handWrap, newKey, nowS, publishRaw } from '../bridge/support.mjs';
import { relayUrls } from '../../support/config.mjs';

let env;
before(async () => {
  env = await startPanelStack();
});
after(async () => {
  await env?.stop();
});

const shownPeers = (page) => page.$$eval('#contactsList .contact', (rows) => rows.map((r) => r.dataset.pk));

// Nobody here is known: the conversations are message requests, drawn under the Requests tab.
const openRequests = async (page) => {
  await page.waitForSelector('#requestsTab');
  await page.click('#requestsTab');
};

test('150 conversations are all drawn, newest first, as they arrive and at the next sign-in; a new message moves its row', async () => {
  const page = await openPanel(env);
  const me = await signUp(page, 'lister', 'lister-pw');
  const peers = Array.from({ length: 150 }, () => newKey());
  const t = nowS();
  await publishRaw(
    relayUrls[0],
    peers.map((p, i) => handWrap({ authorSk: p.sk, recipientPk: me.pkHex, content: `hello ${i}`, createdAt: t - 1000 + i })),
  );
  await openRequests(page);
  await page.waitForFunction(() => document.querySelectorAll('#contactsList .contact').length === 150, null, { timeout: 30000 });
  const expected = peers.map((p) => p.pkHex).reverse();
  assert.deepEqual(await shownPeers(page), expected);

  // Signing in again draws the whole stored list at once, more rows than one pass makes.
  await signInAgain(page, 'lister', 'lister-pw');
  await openRequests(page);
  await page.waitForFunction(() => document.querySelectorAll('#contactsList .contact').length === 150, null, { timeout: 30000 });
  assert.deepEqual(await shownPeers(page), expected);

  // The oldest conversation writes again: its row, the same element, goes to the top.
  await page.evaluate((pk) => (document.querySelector(`#contactsList .contact[data-pk="${pk}"]`).dataset.marked = '1'), peers[0].pkHex);
  await publishRaw(relayUrls[0], [handWrap({ authorSk: peers[0].sk, recipientPk: me.pkHex, content: 'again', createdAt: t })]);
  await page.waitForFunction((pk) => document.querySelector('#contactsList .contact')?.dataset.pk === pk, peers[0].pkHex);
  assert.deepEqual(await shownPeers(page), [peers[0].pkHex, ...expected.slice(0, -1)]);
  assert.equal(await page.$eval('#contactsList .contact', (el) => el.dataset.marked), '1');
  assert.equal(await page.$eval('#contactsList .contact .contact-sub', (el) => el.textContent), 'again');
  await page.context().close();
});
