// The panel while the device refuses to store messages: a lasting notice with the number waiting,
// the messages still shown, and the notice gone once writes succeed again.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { accept, openPanel, skipSignUp, startPanelStack, identity, bubbles } from './support.mjs';
import { handWrap, newKey, publishRaw } from '../bridge/support.mjs';
import { relayUrls } from '../../support/config.mjs';
import { storageNoticeText } from '../../../web/panel/views/storage-notice.js';

let env;
before(async () => {
  env = await startPanelStack();
});
after(async () => {
  await env?.stop();
});

test('the notice text counts what waits', () => {
  for (const [n, part] of [[1, '1 message waits'], [3, '3 messages wait'], [0, '0 messages wait']]) {
    assert.ok(storageNoticeText(n).includes(part), String(n));
  }
});

test('refused writes: the messages show, a lasting notice says how many wait, and it goes once they are saved', async () => {
  const page = await openPanel(env);
  // Writes of the message database fail while the session flag is set, as with a full disk.
  await page.addInitScript(() => {
    const native = IDBDatabase.prototype.transaction;
    IDBDatabase.prototype.transaction = function (names, mode) {
      if (mode === 'readwrite' && sessionStorage.getItem('refuse') === '1') throw new DOMException('full', 'QuotaExceededError');
      return native.call(this, names, mode);
    };
  });
  await page.reload();
  await skipSignUp(page);
  const me = await identity(page);
  const peer = newKey();
  await accept(page, peer.pkHex); // someone known: the conversation is in the list, not under Requests
  await page.evaluate(() => sessionStorage.setItem('refuse', '1'));
  await publishRaw(relayUrls[0], [
    handWrap({ authorSk: peer.sk, recipientPk: me.pkHex, content: 'kept in memory' }),
    handWrap({ authorSk: peer.sk, recipientPk: me.pkHex, content: 'and this one' }),
  ]);
  await page.waitForFunction(() => document.getElementById('storageNotice')?.textContent.includes('2 messages wait'));
  await page.click(`.contact[data-pk="${peer.pkHex}"]`);
  await page.waitForFunction(() => document.querySelectorAll('#thread .msg').length === 2);
  assert.deepEqual((await bubbles(page)).map((b) => b.text).sort(), ['and this one', 'kept in memory']);

  await page.evaluate(() => sessionStorage.setItem('refuse', '0'));
  await page.waitForSelector('#storageNotice', { state: 'detached', timeout: 40000 });
  await page.context().close();
});
