// The settings window through the interface: opening and its layouts, the Account pane's user id
// (copy, QR card), auto-save, the phone-discovery switch, the seed phrase and the cloud copy
// against real relays, the floating window's stored place, and the create-folder modal.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { openPanel, screenshot, signInAgain, signUp, skipSignUp, startPanelStack } from './support.mjs';

const PANES = ['account', 'address', 'folders', 'notifications', 'privacy', 'relays', 'fileServers', 'data', 'language', 'sessions', 'backup', 'about'];
const text = (page, sel) => page.textContent(sel).then((t) => t.trim());
const visible = (page, sel) => page.isVisible(sel);

async function openSettings(page) {
  await page.click('#headMenuBtn');
  await page.waitForSelector('#settingsModal.show');
}

// Records the bridge commands the page makes, by name.
async function watchCalls(page) {
  await page.evaluate(() => {
    const b = window.ostravelle;
    const invoke = b.invoke.bind(b);
    window.__calls = [];
    b.invoke = (name, payload) => {
      window.__calls.push({ name, payload });
      return invoke(name, payload);
    };
  });
}
const callsOf = (page, name) => page.evaluate((n) => window.__calls.filter((c) => c.name === n).map((c) => c.payload), name);

describe('settings window', () => {
  let env, alice;
  before(async () => {
    env = await startPanelStack();
    alice = await openPanel(env);
    await alice.context().grantPermissions(['clipboard-read', 'clipboard-write']);
    await signUp(alice, 'alice', 'alice-pw-long');
  });
  after(async () => {
    await env?.stop();
  });

  test('opens on Account in the wide layout, with the menu in order and computed subtitles', async () => {
    await openSettings(alice);
    const rows = await alice.$$eval('#settingsModal .settings-menu .settings-row', (els) =>
      els.map((e) => e.dataset.pane || e.id),
    );
    assert.deepEqual(rows, [...PANES, 'rowSignOut']);
    assert.equal(await text(alice, '#settingsTitle'), 'Account');
    assert.ok(await visible(alice, '.settings-pane[data-pane="account"]'));
    assert.equal(await alice.isVisible('#settingsBack'), false);
    assert.equal(await text(alice, '#rowAccountSub'), 'alice');
    assert.equal(await text(alice, '#rowBackupSub'), 'Seed phrase');
    assert.equal(await text(alice, '#rowFoldersSub'), 'None yet');
    const me = await alice.evaluate(() => window.ostravelle.invoke('status'));
    assert.equal(await text(alice, '#settingsNpub'), me.npub);
    assert.equal(await text(alice, '#profileAvatarGlyph'), 'A');
    assert.equal(await alice.isVisible('#saveProfileBtn'), false);
    assert.match(await text(alice, '#sessionAgent'), /^Mozilla\/5\.0 AppleWebKit/);
    for (const pane of PANES) {
      await alice.click(`.settings-row[data-pane="${pane}"]`);
      assert.ok(await visible(alice, `.settings-pane[data-pane="${pane}"]`), pane);
      await screenshot(alice, `settings-wide-${pane}`);
    }
    await alice.click('#settingsClose');
  });

  test('narrow layout: the menu first, then one pane with a way back', async () => {
    const page = await openPanel(env, { viewport: { width: 420, height: 760 } });
    await skipSignUp(page);
    await openSettings(page);
    assert.equal(await text(page, '#settingsTitle'), 'Settings');
    assert.equal(await visible(page, '.settings-content'), false);
    assert.match(await text(page, '#rowAccountSub'), /^npub1.{9}…$/);
    await screenshot(page, 'settings-narrow-menu');
    for (const pane of PANES) {
      await page.click(`.settings-row[data-pane="${pane}"]`);
      assert.ok(await visible(page, `.settings-pane[data-pane="${pane}"]`), pane);
      assert.ok(await visible(page, '#settingsBack'));
      await screenshot(page, `settings-narrow-${pane}`);
      await page.click('#settingsBack');
      assert.ok(await visible(page, '.settings-menu'));
    }
    await page.context().close();
  });

  test('copy user id and the QR card', async () => {
    await openSettings(alice);
    const npub = await text(alice, '#settingsNpub');
    await alice.click('#copyNpubBtn');
    await alice.waitForFunction(() => document.getElementById('copyNpubBtn').textContent === 'Copied');
    assert.equal(await alice.evaluate(() => navigator.clipboard.readText()), npub);
    await alice.waitForFunction(() => document.querySelector('#copyNpubBtn svg'));

    await alice.click('#showQrBtn');
    await alice.waitForSelector('#qrLayer:not([hidden])');
    assert.equal(await text(alice, '#qrLabel'), npub);
    assert.equal(await text(alice, '#qrTitle'), 'Your user id (npub)');
    assert.equal(await alice.getAttribute('#qrCanvas', 'data-drawn'), 'qr');
    // The code has both colours: modules were drawn on the white square.
    const dark = await alice.$eval('#qrCanvas', (c) => {
      const d = c.getContext('2d').getImageData(0, 0, 240, 240).data;
      let n = 0;
      for (let k = 0; k < d.length; k += 4) if (d[k] < 50) n++;
      return n;
    });
    assert.ok(dark > 5000 && dark < 240 * 240 - 5000, `dark pixels ${dark}`);
    await screenshot(alice, 'settings-qr-card');
    const centred = await alice.$eval('#qrCard', (c) => c.style.left);
    const head = await alice.locator('#qrHead').boundingBox();
    await alice.mouse.move(head.x + 30, head.y + 10);
    await alice.mouse.down();
    await alice.mouse.move(head.x + 10, head.y + 60, { steps: 4 });
    await alice.mouse.up();
    assert.notEqual(await alice.$eval('#qrCard', (c) => c.style.left), centred);
    await alice.keyboard.press('Escape');
    assert.equal(await alice.isVisible('#qrLayer'), false);
    await alice.click('#showQrBtn');
    assert.equal(await alice.$eval('#qrCard', (c) => c.style.left), centred);
    await alice.click('#qrClose');
    await alice.click('#settingsClose');
  });

  test('profile: refused usernames make no bridge call; auto-save shows its outcome', async () => {
    await watchCalls(alice);
    await openSettings(alice);
    for (const bad of ['a'.repeat(31), 'al.ice']) {
      await alice.fill('#profileUsername', bad);
      await alice.locator('#profileUsername').blur();
      assert.equal(await text(alice, '#profileErr'), 'username is a-z, 0-9, _ (1-30 chars)');
    }
    assert.equal((await callsOf(alice, 'updateProfile')).length, 0);
    await alice.fill('#profileUsername', 'alice_1');
    // Saving publishes the profile to the three relays.
    await alice.waitForFunction(() => document.getElementById('saveIndicator').textContent === 'Saved · 3/3 relays');
    assert.equal(await alice.getAttribute('#saveIndicator', 'data-state'), 'saved');
    assert.equal((await callsOf(alice, 'updateProfile')).length, 1);
    assert.equal(await text(alice, '#profileErr'), '');
    await alice.waitForFunction(() => document.getElementById('saveIndicator').textContent === '', null, { timeout: 4000 });
    // A save the bridge refuses after one that succeeded shows the failure, and keeps showing it
    // (past the moment a success fades) until a save succeeds again.
    await alice.fill('#profileAbout', 'x'.repeat(1001));
    await alice.locator('#profileAbout').blur();
    await alice.waitForFunction(() => document.getElementById('saveIndicator').dataset.state === 'failed');
    assert.equal(await text(alice, '#saveIndicator'), 'Save failed');
    assert.equal(await text(alice, '#profileErr'), 'profile field too long');
    await alice.waitForTimeout(2500);
    assert.equal(await text(alice, '#saveIndicator'), 'Save failed');
    await alice.fill('#profileAbout', 'short');
    await alice.locator('#profileAbout').blur();
    await alice.waitForFunction(() => document.getElementById('saveIndicator').textContent === 'Saved · 3/3 relays');
    await alice.click('#settingsClose');
  });

  test('the phone-discovery switch reports the refusal and stays off', async () => {
    await openSettings(alice);
    await alice.click('.settings-row[data-pane="privacy"]');
    assert.equal(await text(alice, '#privacyPhoneLabel'), 'Let others find me by my phone number (add one in Account)');
    const before = alice.dialogs.length;
    await alice.click('#privacyPhoneToggle');
    await alice.waitForFunction(() => !document.getElementById('privacyPhoneToggle').disabled);
    assert.equal(alice.dialogs[before]?.message, 'no phone number linked');
    assert.equal(await alice.isChecked('#privacyPhoneToggle'), false);
    await alice.click('#settingsClose');
  });

  test('Backup: reveal with the right and wrong password; cloud upload and removal on the relays', async () => {
    await openSettings(alice);
    await alice.click('.settings-row[data-pane="backup"]');
    const cases = [
      ['', 'enter your password', false],
      ['nope', 'wrong password', false],
      ['alice-pw-long', '', true],
    ];
    for (const [password, error, shown] of cases) {
      await alice.fill('#backupPassword', password);
      await alice.click('#revealSeedBtn');
      await alice.waitForFunction(() => !document.getElementById('revealSeedBtn').disabled);
      assert.equal(await text(alice, '#backupErr'), error, password);
      assert.equal(await alice.isVisible('#backupReveal'), shown, password);
    }
    const words = await alice.$$eval('#backupReveal .seed-cell', (els) => els.map((e) => e.textContent));
    assert.equal(words.length, 12);
    assert.match(words[0], /^1[a-z]+$/);

    await alice.fill('#backupPassword', '');
    await alice.click('#cloudBackupBtn');
    assert.equal(await text(alice, '#cloudBackupErr'), 'enter your password above');
    await alice.fill('#backupPassword', 'alice-pw-long');
    await alice.click('#cloudBackupBtn');
    await alice.waitForFunction(() => /^Backed up to the cloud \(\d+\/\d+ relays\)$/.test(document.getElementById('cloudBackupStatus').textContent));
    assert.equal(await text(alice, '#cloudBackupBtn'), 'Re-upload backup');
    assert.ok(await visible(alice, '#cloudRemoveBtn'));

    // Another device finds the copy on the relays by name and password.
    const other = await openPanel(env);
    const fetched = await other.evaluate(() => window.ostravelle.invoke('fetchCloudBackup', { name: 'alice', password: 'alice-pw-long' }));
    assert.equal(fetched.ok, true);
    await other.context().close();

    await alice.click('#cloudRemoveBtn');
    await alice.waitForFunction(() => document.getElementById('cloudRemoveBtn').hidden);
    assert.equal(await text(alice, '#cloudBackupStatus'), 'Not backed up to the cloud');
    assert.equal(await text(alice, '#cloudBackupBtn'), 'Back up to cloud');
    await alice.click('#cloudBackupBtn');
    await alice.waitForSelector('#cloudRemoveBtn:not([hidden])');
    assert.equal(await text(alice, '#cloudRemoveBtn'), 'Remove cloud backup');
    await alice.click('#settingsClose');
    await openSettings(alice);
    assert.equal(await text(alice, '#rowBackupSub'), 'Seed phrase · Cloud copy');
    await alice.click('#settingsClose');
  });

  test('Backup keeps a Skip account on this device under a name and password', async () => {
    const page = await openPanel(env);
    const me = await skipSignUp(page);
    await openSettings(page);
    await page.click('.settings-row[data-pane="backup"]');
    assert.ok(await visible(page, '#keepBox'));
    const cases = [
      ['', 'secret-pw', 'pick a name'],
      ['carol', 'short', 'password must be at least 6 characters'],
    ];
    for (const [name, password, error] of cases) {
      await page.fill('#keepHandle', name);
      await page.fill('#keepPassword', password);
      await page.click('#keepBtn');
      assert.equal(await text(page, '#keepErr'), error);
    }
    await page.fill('#keepHandle', 'carol');
    await page.fill('#keepPassword', 'secret-pw');
    await page.click('#keepBtn');
    await page.waitForSelector('#backupHave:not([hidden])');
    assert.equal(await text(page, '#rowBackupSub'), 'Seed phrase');

    await signInAgain(page, 'carol', 'secret-pw');
    assert.deepEqual(await page.evaluate(() => window.ostravelle.invoke('status').then((s) => s.pkHex)), me.pkHex);
    await page.context().close();
  });

  test('the floating window: minimise, drag, and the same place after a reload', async () => {
    await openSettings(alice);
    await alice.click('#settingsMinimize');
    assert.equal(await alice.isVisible('.settings-body'), false);
    await alice.click('#settingsClose');
    await openSettings(alice);
    assert.equal(await alice.isVisible('.settings-body'), false, 'reopens minimised');
    await alice.click('#settingsMinimize');
    const head = await alice.locator('.settings-head').boundingBox();
    await alice.mouse.move(head.x + 100, head.y + 12);
    await alice.mouse.down();
    await alice.mouse.move(head.x + 160, head.y + 52, { steps: 5 });
    await alice.mouse.up();
    const moved = await alice.locator('.settings-window').boundingBox();
    const stored = await alice.evaluate(() => JSON.parse(localStorage.getItem('kestro.settings.pos.v1')));
    assert.deepEqual([stored.x, stored.y], [Math.round(moved.x), Math.round(moved.y)]);

    await signInAgain(alice, 'alice', 'alice-pw-long');
    await openSettings(alice);
    const again = await alice.locator('.settings-window').boundingBox();
    assert.deepEqual([Math.round(again.x), Math.round(again.y)], [stored.x, stored.y]);
    await alice.click('#settingsClose');
  });

  test('the create-folder modal: name, colour and icon; editing from the tab', async () => {
    await alice.click('#folderTabs .folder-tab.new');
    await alice.waitForSelector('#newFolderModal:not([hidden])');
    assert.equal(await text(alice, '#nfTitle'), 'New folder');
    await alice.fill('#nfName', '   ');
    assert.equal(await alice.isDisabled('#nfConfirm'), true);
    await alice.fill('#nfName', '');
    await alice.type('#nfName', 'y'.repeat(40));
    assert.equal((await alice.inputValue('#nfName')).length, 32);
    await alice.fill('#nfName', 'Family');
    await alice.click('#nfSwatches .nf-swatch[data-c="7"]');
    await alice.click('#nfIcons .nf-icon[data-i="4"]');
    assert.equal(await alice.$eval('#nfBadge', (b) => getComputedStyle(b).backgroundColor), 'rgb(239, 83, 80)');
    await screenshot(alice, 'folder-modal');
    await alice.press('#nfName', 'Enter');
    await alice.waitForSelector('#newFolderModal', { state: 'hidden' });
    assert.equal(await text(alice, '#folderTabs .folder-tab.active'), 'Family');
    const dot = (page) =>
      page.$eval('#folderTabs .folder-tab.active', (t) => getComputedStyle(t, '::before').backgroundColor);
    assert.equal(await dot(alice), 'rgb(239, 83, 80)');
    const stored = await alice.evaluate(() => JSON.parse(localStorage.getItem('kestro.folders')));
    assert.deepEqual(stored.map(({ name, c, i }) => ({ name, c, i })), [{ name: 'Family', c: 7, i: 4 }]);
    assert.match(stored[0].id, /^f_[0-9a-z]{1,7}$/);

    await alice.click('#folderTabs .folder-tab >> text=Family', { button: 'right' });
    await alice.waitForSelector('#newFolderModal:not([hidden])');
    assert.deepEqual(
      [await text(alice, '#nfTitle'), await text(alice, '#nfConfirm'), await alice.inputValue('#nfName')],
      ['Edit folder', 'Save', 'Family'],
    );
    assert.ok(await alice.$eval('#nfSwatches .nf-swatch[data-c="7"]', (b) => b.classList.contains('selected')));
    await alice.fill('#nfName', 'Kin');
    await alice.click('#nfSwatches .nf-swatch[data-c="2"]');
    await alice.click('#nfConfirm');
    const edited = await alice.evaluate(() => JSON.parse(localStorage.getItem('kestro.folders')));
    assert.deepEqual(edited.map(({ name, c, i }) => ({ name, c, i })), [{ name: 'Kin', c: 2, i: 4 }]);
    assert.equal(await dot(alice), 'rgb(38, 166, 154)');
    await alice.keyboard.press('Escape');
    assert.deepEqual(alice.errors, []);
  });

  test('a number linked in Account; the discovery switch withdraws it and publishes it again', async () => {
    await openSettings(alice);
    await alice.click('.settings-row[data-pane="account"]');
    await alice.fill('#phoneInput', '+44 20 7946 0958');
    await alice.press('#phoneInput', 'Enter');
    await alice.waitForSelector('#phoneHave:not([hidden])');
    assert.equal(await text(alice, '#phoneShow'), '+442079460958');
    assert.equal(await alice.$('#verifyPhoneBtn, #startVerifyBtn, #phoneVerifiedBadge'), null);
    await alice.click('.settings-row[data-pane="privacy"]');
    assert.equal(await text(alice, '#privacyPhoneLabel'), 'Let others find me by my phone number');
    assert.equal(await alice.isChecked('#privacyPhoneToggle'), true);
    const phone = () => alice.evaluate(() => window.ostravelle.invoke('getPhone'));
    for (const on of [false, true]) {
      await alice.click('#privacyPhoneToggle');
      await alice.waitForFunction(() => !document.getElementById('privacyPhoneToggle').disabled);
      assert.equal(await alice.isChecked('#privacyPhoneToggle'), on);
      assert.deepEqual(await phone(), { ok: true, phone: '+442079460958', discoverable: on });
    }
    await alice.click('#settingsClose');
  });
});
