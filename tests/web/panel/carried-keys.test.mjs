// Keys carried between clients as ncryptsec: one made by another client opens an account from the
// recover form, and the key exported from Settings → Backup opens in another client.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { generateSecretKey, getPublicKey } from 'nostr-tools/pure';
import * as nip49 from 'nostr-tools/nip49';
import { identity, openPanel, signUp, startPanelStack } from './support.mjs';

const errLine = (page, id) => page.textContent(id);
const until = (page, id, text) =>
  page.waitForFunction(([i, t]) => document.querySelector(i)?.textContent === t, [id, text], { timeout: 60000 });

describe('keys carried as ncryptsec', () => {
  let env;
  before(async () => {
    env = await startPanelStack();
  });
  after(async () => {
    await env?.stop();
  });

  test('a key from another client opens with its password, and nothing of it stays after sign-out', async () => {
    const sk = generateSecretKey();
    const ncryptsec = nip49.encrypt(sk, 'carried over safely', 16);
    const page = await openPanel(env);
    await page.click('#splashSignInBtn');
    await page.click('#signinRecoverLink');
    assert.equal(await page.isVisible('#recoverKeyPassword'), false, 'no key password field for a phrase');
    await page.fill('#mnemonicInput', ncryptsec);
    await page.waitForSelector('#recoverKeyPassword:not([hidden])');
    const cases = [
      ['', 'enter the password of that ncryptsec key'],
      ['not the password', 'wrong password for that ncryptsec key'],
    ];
    for (const [password, message] of cases) {
      await page.fill('#recoverKeyPassword', password);
      await page.click('#recoverBtn');
      await until(page, '#signinErr', message);
      await page.waitForFunction(() => !document.getElementById('recoverBtn').disabled);
    }
    await page.fill('#recoverKeyPassword', 'carried over safely');
    await page.press('#recoverKeyPassword', 'Enter');
    await page.waitForSelector('#app.active', { timeout: 60000 });
    assert.equal((await identity(page)).pkHex, getPublicKey(sk));

    await page.click('#headMenuBtn');
    await page.click('#rowSignOut');
    await page.waitForSelector('#signin.active');
    for (const id of ['#mnemonicInput', '#recoverKeyPassword']) assert.equal(await page.inputValue(id), '', id);
    await page.context().close();
  });

  test('Settings → Backup exports the key for another client, behind the account password', async () => {
    const page = await openPanel(env);
    const me = await signUp(page, 'carla', 'carla-account-pw');
    await page.click('#headMenuBtn');
    await page.waitForSelector('#settingsModal.show');
    await page.click('.settings-row[data-pane="backup"]');
    await page.waitForSelector('#backupHave:not([hidden])');
    const cases = [
      ['', 'short', 'short', 'choose a password of at least 10 characters'],
      ['', 'exported-key-pw', 'exported-key-px', 'the two passwords differ'],
      ['', 'exported-key-pw', 'exported-key-pw', 'enter your account password above'],
      ['not-my-password', 'exported-key-pw', 'exported-key-pw', 'wrong password'],
    ];
    for (const [account, password, confirm, message] of cases) {
      await page.fill('#backupPassword', account);
      await page.fill('#exportKeyPassword', password);
      await page.fill('#exportKeyConfirm', confirm);
      await page.click('#exportKeyBtn');
      await until(page, '#exportKeyErr', message);
      await page.waitForFunction(() => !document.getElementById('exportKeyBtn').disabled);
      assert.equal(await page.isVisible('#exportKeyOut'), false, message);
    }
    await page.fill('#backupPassword', 'carla-account-pw');
    await page.fill('#exportKeyPassword', 'exported-key-pw');
    await page.fill('#exportKeyConfirm', 'exported-key-pw');
    await page.click('#exportKeyBtn');
    await page.waitForSelector('#exportKeyOut:not([hidden])', { timeout: 60000 });
    assert.equal(await errLine(page, '#exportKeyErr'), '');
    const exported = await page.inputValue('#exportKeyText');
    assert.equal(getPublicKey(nip49.decrypt(exported, 'exported-key-pw')), me.pkHex);
    assert.equal(await page.inputValue('#exportKeyPassword'), '', 'the chosen password is not kept in the field');

    await page.click('#settingsClose');
    await page.click('#headMenuBtn');
    await page.click('#rowSignOut');
    await page.waitForSelector('#signin.active');
    assert.equal(await page.inputValue('#exportKeyText'), '', 'the exported key leaves with the account');
    await page.context().close();
  });
});
