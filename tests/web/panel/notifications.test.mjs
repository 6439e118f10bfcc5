// Settings → Notifications in the browser: the three switches start on, each change is kept on
// this device and survives a reload and a new sign-in.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { openPanel, screenshot, signInAgain, signUp, startPanelStack } from './support.mjs';

const SWITCHES = ['#notifyToggle', '#notifyPreviewToggle', '#notifySoundToggle'];
const positions = (page) => Promise.all(SWITCHES.map((s) => page.isChecked(s)));

async function openPane(page) {
  await page.click('#headMenuBtn');
  await page.waitForSelector('#settingsModal.show');
  await page.click('.settings-row[data-pane="notifications"]');
  await page.waitForSelector('.settings-pane[data-pane="notifications"]:not([hidden])');
}

const signInAgainAsNora = (page) => signInAgain(page, 'nora', 'nora-pw-long');

describe('notification settings', () => {
  let env, page;
  before(async () => {
    env = await startPanelStack();
    page = await openPanel(env);
    await signUp(page, 'nora', 'nora-pw-long');
  });
  after(async () => env?.stop());

  test('switches start on and keep each change across reloads', async () => {
    await openPane(page);
    assert.deepEqual(await positions(page), [true, true, true]);
    assert.equal(await page.isVisible('text=Not configurable yet'), false);
    await screenshot(page, 'settings-notifications');

    const steps = [
      { flip: '#notifyPreviewToggle', expected: [true, false, true] },
      { flip: '#notifySoundToggle', expected: [true, false, false] },
      { flip: '#notifyToggle', expected: [false, false, false] },
      { flip: '#notifyPreviewToggle', expected: [false, true, false] },
      { flip: '#notifyToggle', expected: [true, true, false] },
    ];
    for (const { flip, expected } of steps) {
      await page.click(`.switch-row:has(${flip})`);
      assert.deepEqual(await positions(page), expected, `after ${flip}`);
      const stored = await page.evaluate(() => JSON.parse(localStorage.getItem('kestro.notifications.v1')));
      assert.deepEqual([stored.notify, stored.previews, stored.sound], expected, `stored after ${flip}`);
      await signInAgainAsNora(page);
      await openPane(page);
      assert.deepEqual(await positions(page), expected, `after a reload, ${flip}`);
    }
  });

  test('an unreadable stored value reads as the defaults', async () => {
    await page.evaluate(() => localStorage.setItem('kestro.notifications.v1', '{not json'));
    await signInAgainAsNora(page);
    await openPane(page);
    assert.deepEqual(await positions(page), [true, true, true]);
  });
});
