// Sign-in screen: the views, the failure texts, and the three account flows against the real
// bridge, relays and gateway stand-in.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { getPublicKey } from 'nostr-tools/pure';
import { npubEncode } from 'nostr-tools/nip19';
import { hexToBytes } from '@noble/hashes/utils';
import { identity, openPanel, screenshot, signUp, startPanelStack } from './support.mjs';

const errText = (page) => page.textContent('#signinErr');
// What the sign-in forms and Settings → Backup still hold of a key or password: nothing once an
// account opens or closes.
const SECRET_FIELDS = ['#mnemonicInput', '#signinPassword', '#createPassword', '#keepPassword', '#backupPassword'];
const wordsShown = (page) => page.$$eval('.seed-cell', (els) => els.length);
const secretsLeft = (page) => Promise.all(SECRET_FIELDS.map((sel) => page.inputValue(sel))).then((v) => v.filter(Boolean));

async function signOut(page) {
  await page.click('#headMenuBtn');
  await page.click('#rowSignOut');
  await page.waitForSelector('#signin.active');
}

describe('sign-in screen', () => {
  let env;
  before(async () => {
    env = await startPanelStack();
  });
  after(async () => {
    await env?.stop();
  });

  test('splash opens each view, back returns and clears the error line', async () => {
    const page = await openPanel(env);
    await screenshot(page, 'splash');
    assert.equal(await page.getAttribute('body', 'class'), 'signed-out');
    assert.equal(await page.textContent('.lede'), 'Message by name. End-to-end encrypted.');
    await page.click('#splashSignInBtn');
    assert.ok(await page.isVisible('#signinForm'));
    assert.ok(!(await page.isVisible('#splashActions')));
    await page.waitForFunction(() => document.activeElement?.id === 'signinHandle');
    await page.click('#signinBtn');
    assert.equal(await errText(page), 'enter your name');
    await page.click('#signinRecoverLink');
    assert.ok(await page.isVisible('#recoverForm'));
    assert.equal(await errText(page), '');
    assert.ok(page.url().endsWith('/messenger/'), 'the recover link does not navigate');
    await page.click('#recoverForm .signinBack');
    assert.ok(await page.isVisible('#splashActions'));
    await page.context().close();
  });

  test('the failure texts of the forms', async () => {
    const page = await openPanel(env);
    const cases = [
      ['signin', { signinHandle: '', signinPassword: 'x' }, '#signinBtn', 'enter your name'],
      ['signin', { signinHandle: '  alice  ', signinPassword: '' }, '#signinBtn', 'enter your password'],
      ['signup', { createHandle: '   ', createPassword: 'secret1' }, '#useCreateBtn', 'pick a name'],
      ['signup', { createHandle: 'alice', createPassword: '12345' }, '#useCreateBtn', 'password must be at least 6 characters'],
      ['signup', { createHandle: 'alice', createPassword: '123456789', createCloud: true }, '#useCreateBtn', 'a cloud backup needs a password of at least 10 characters: anyone can fetch it by your name'],
      ['recover', { mnemonicInput: '' }, '#recoverBtn', 'paste a 12- or 24-word mnemonic'],
      // A key from another client is taken (see below); one with a typo gets the bridge's text.
      ['recover', { mnemonicInput: 'nsec10allq0gjx7fddtzef0ax00mdps9t2kmtrldkyjfs8l5xruwvh2dq0lhhkq' }, '#recoverBtn', 'that nsec key is not valid; check it for a typo'],
      ['recover', { mnemonicInput: 'one two three four five six seven eight nine ten eleven' }, '#recoverBtn', 'paste a 12- or 24-word mnemonic'],
      ['recover', { mnemonicInput: 'leader monkey parrot ring guide accident before fence cannon height naive bean extra' }, '#recoverBtn', 'expected an nsec1… key or 12/24-word mnemonic'],
    ];
    const open = { signin: '#splashSignInBtn', signup: '#splashSignUpBtn' };
    for (const [view, fields, button, expected] of cases) {
      await page.click('#splashActions:not([hidden]) ' + (open[view] ?? '#splashSignInBtn'));
      if (view === 'recover') await page.click('#signinRecoverLink');
      for (const [id, value] of Object.entries(fields)) {
        if (typeof value === 'boolean') await page.setChecked('#' + id, value);
        else await page.fill('#' + id, value);
      }
      await page.click(button);
      await page.waitForFunction((t) => document.getElementById('signinErr').textContent === t, expected);
      assert.equal(await page.isDisabled(button), false, `${button} is enabled again`);
      await page.click(`#${{ signin: 'signinForm', signup: 'signupForm', recover: 'recoverForm' }[view]} .signinBack`);
    }
    assert.equal(await page.textContent('#recoverBtn'), 'Recover account');
    await page.context().close();
  });

  test('Enter submits the sign-in form, but not while an input method composes', async () => {
    const page = await openPanel(env);
    await page.click('#splashSignInBtn');
    await page.focus('#signinHandle');
    await page.dispatchEvent('#signinHandle', 'keydown', { key: 'Enter', isComposing: true });
    assert.equal(await errText(page), '');
    await page.press('#signinHandle', 'Enter');
    assert.equal(await errText(page), 'enter your name');
    await page.context().close();
  });

  test('the password eye shows and hides the password', async () => {
    const page = await openPanel(env);
    await page.click('#splashSignUpBtn');
    const eye = '#signupForm .pw-eye';
    assert.equal(await page.getAttribute(eye, 'aria-label'), 'Show password');
    assert.equal(await page.getAttribute(eye, 'tabindex'), '-1');
    await page.click(eye);
    assert.equal(await page.getAttribute('#createPassword', 'type'), 'text');
    assert.equal(await page.getAttribute(eye, 'aria-label'), 'Hide password');
    await page.click(eye);
    assert.equal(await page.getAttribute('#createPassword', 'type'), 'password');
    await page.context().close();
  });

  test('sign up with a 6-character password, sign out, sign in again with name and password', async () => {
    const page = await openPanel(env);
    const me = await signUp(page, 'carol', 'abc123');
    assert.match(me.pkHex, /^[0-9a-f]{64}$/);
    assert.equal(await page.getAttribute('body', 'class'), 'signed-in');
    assert.deepEqual(await secretsLeft(page), [], 'the new password is gone from the form');
    assert.ok(await page.isVisible('#contactsList'));
    assert.equal(await page.textContent('#contactsList'), 'No conversations yet.\nPress + to add one.');

    await signOut(page);
    assert.equal(await page.getAttribute('body', 'class'), 'signed-out');
    assert.ok(await page.isVisible('#splashActions'));
    assert.equal(await errText(page), '');
    assert.ok(page.dialogs.some((d) => d.message.startsWith('Sign out of Kestro?')));

    // A wrong password: the device wrap refuses and no cloud backup exists for the name.
    await page.click('#splashSignInBtn');
    await page.fill('#signinHandle', 'carol');
    await page.fill('#signinPassword', 'abc124');
    await page.click('#signinBtn');
    await page.waitForFunction(() => document.getElementById('signinErr').textContent !== '');
    assert.equal(await errText(page), 'no cloud backup found for "carol"');
    assert.equal(await page.textContent('#signinBtn'), 'Sign in');

    // Any name opens the device's wrap with its password; the typed name becomes the handle.
    await page.fill('#signinHandle', '  carol ');
    await page.fill('#signinPassword', 'abc123');
    await page.click('#signinBtn');
    await page.waitForSelector('#app.active');
    assert.deepEqual(await identity(page), me);
    assert.deepEqual(await secretsLeft(page), [], 'the password is gone from the form');
    await page.context().close();
  });

  test('sign-out empties every secret field and every revealed word, Settings → Backup included', async () => {
    const openBackup = async (page) => {
      await page.click('#headMenuBtn');
      await page.waitForSelector('#settingsModal.show');
      await page.click('.settings-row[data-pane="backup"]');
    };
    // A Skip account: its words shown before it opens, then a password typed to keep it, not kept.
    const skipper = await openPanel(env);
    await skipper.click('#splashSignUpBtn');
    await skipper.click('#useQuickBtn');
    await skipper.waitForSelector('#skipWordsGrid .seed-cell');
    await skipper.click('#skipWordsDone');
    await skipper.waitForSelector('#app.active');
    await openBackup(skipper);
    await skipper.waitForSelector('#keepBox:not([hidden])');
    await skipper.fill('#keepPassword', 'typed-not-kept');
    await skipper.click('#settingsClose');
    await signOut(skipper);
    assert.deepEqual(await secretsLeft(skipper), [], 'the keep password');
    assert.equal(await wordsShown(skipper), 0);
    await skipper.context().close();

    // A password account: the words revealed in Backup, with the password still in its field.
    const page = await openPanel(env);
    await signUp(page, 'erin', 'erin-pw-long');
    await openBackup(page);
    await page.fill('#backupPassword', 'erin-pw-long');
    await page.click('#revealSeedBtn');
    await page.waitForSelector('#backupReveal .seed-cell');
    await page.click('#settingsClose');
    await signOut(page);
    assert.deepEqual(await secretsLeft(page), [], 'the backup password');
    assert.equal(await wordsShown(page), 0, 'the revealed words');
    await page.context().close();
  });

  test('sign up with a cloud backup, then sign in by name and password on another device', async () => {
    const first = await openPanel(env);
    await first.click('#splashSignUpBtn');
    await first.fill('#createHandle', 'dave');
    await first.fill('#createPassword', 'hunter2222');
    await first.check('#createCloud');
    await first.click('#useCreateBtn');
    await first.waitForSelector('#app.active');
    const me = await identity(first);
    // The upload runs after the app shows; wait until the bridge has recorded it.
    await first.waitForFunction(async () => (await window.ostravelle.invoke('hasCloudBackup')).hasCloudBackup === true);

    const second = await openPanel(env);
    await second.click('#splashSignInBtn');
    await second.fill('#signinHandle', 'dave');
    await second.fill('#signinPassword', 'hunter2222');
    const labels = second.evaluate(
      () =>
        new Promise((resolve) => {
          const seen = [];
          const btn = document.getElementById('signinBtn');
          new MutationObserver(() => {
            seen.push(btn.textContent);
            if (document.getElementById('app').classList.contains('active')) resolve(seen);
          }).observe(btn, { childList: true, characterData: true, subtree: true });
        }),
    );
    await second.click('#signinBtn');
    await second.waitForSelector('#app.active');
    assert.deepEqual(await identity(second), me);
    assert.ok((await labels).includes('Looking up backup…'));
    await first.context().close();
    await second.context().close();
  });

  test('recover with the seed phrase on another device gives the same identity', async () => {
    const first = await openPanel(env);
    const me = await signUp(first, 'erin', 'pw-erin-1');
    const { mnemonic } = await first.evaluate(() => window.ostravelle.invoke('getBackup', { password: 'pw-erin-1' }));
    assert.equal(mnemonic.split(' ').length, 12);

    const second = await openPanel(env);
    await second.click('#splashSignInBtn');
    await second.click('#signinRecoverLink');
    await second.fill('#mnemonicInput', `  ${mnemonic}\n`);
    await second.click('#recoverBtn');
    await second.waitForSelector('#app.active');
    assert.deepEqual(await identity(second), me);
    await first.context().close();
    await second.context().close();
  });

  // The NIP-19 example key, as another client would export it.
  const otherClientKey = '7f7ff03d123792d6ac594bfa67bf6d0c0ab55b6b1fdb6249303fe861f1ccba9a';
  const keyForms = [
    ['an nsec', '  nsec10allq0gjx7fddtzef0ax00mdps9t2kmtrldkyjfs8l5xruwvh2dq0lhhkp\n'],
    ['64 hex digits in upper case', otherClientKey.toUpperCase()],
  ];
  test('recover signs in with a key from another client', async () => {
    const page = await openPanel(env);
    const expected = { pkHex: getPublicKey(hexToBytes(otherClientKey)), npub: npubEncode(getPublicKey(hexToBytes(otherClientKey))) };
    for (const [what, text] of keyForms) {
      await page.click('#splashSignInBtn');
      await page.click('#signinRecoverLink');
      await page.fill('#mnemonicInput', text);
      await page.click('#recoverBtn');
      await page.waitForSelector('#app.active');
      assert.deepEqual(await identity(page), expected, what);
      assert.deepEqual(await secretsLeft(page), [], `${what}: the key is gone from the form once signed in`);
      await signOut(page);
      // The next person at this screen cannot open Recover and read the key.
      assert.deepEqual(await secretsLeft(page), [], `${what}: nothing left after signing out`);
    }
    await page.context().close();
  });

  test('Skip shows the twelve words first, then signs in without a name or password', async () => {
    const page = await openPanel(env);
    await page.click('#splashSignUpBtn');
    await page.click('#useQuickBtn');
    await page.waitForSelector('#skipWordsView:not([hidden])');
    assert.equal(await page.isVisible('#app'), false);
    assert.match(await page.textContent('#skipWordsView .warn-note'), /only way back/);
    const words = await page.$$eval('#skipWordsGrid .seed-cell span', (els) => els.map((e) => e.textContent));
    assert.equal(words.length, 12);
    await page.click('#skipWordsDone');
    await page.waitForSelector('#app.active');
    const st = await page.evaluate(() => window.ostravelle.invoke('hasBackup'));
    assert.equal(st.hasBackup, false);
    // The words shown are the account's: they recover it elsewhere.
    const me = await identity(page);
    const second = await openPanel(env);
    await second.click('#splashSignInBtn');
    await second.click('#signinRecoverLink');
    await second.fill('#mnemonicInput', words.join(' '));
    await second.click('#recoverBtn');
    await second.waitForSelector('#app.active');
    assert.deepEqual(await identity(second), me);
    await second.context().close();
    await page.context().close();
  });

  test('without the bridge the splash says so', async () => {
    const context = await env.browser.newContext();
    await context.route('**/messenger/shim.js', (route) => route.abort());
    const page = await context.newPage();
    await page.goto(env.panelUrl);
    await page.waitForSelector('#splashActions:not([hidden])');
    assert.equal(await errText(page), 'sidebar bridge unavailable');
    await context.close();
  });
});
