// Colour contrast of the main screens, as axe-core checks it (WCAG 2.1 AA): the splash, sign-up,
// the conversation list, a conversation, and every settings pane. Any text below its contrast
// minimum fails the test, named with its colours.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { addContact, openPanel, register, sendText, signUp, startPanelStack } from './support.mjs';

const axeSource = readFileSync(createRequire(import.meta.url).resolve('axe-core/axe.min.js'), 'utf8');

// The contrast failures on the page as it is drawn now: one line per element.
async function contrastFailures(page) {
  // Evaluated through the engine's debugging protocol, which the page's script policy does not cover.
  if (!(await page.evaluate(() => typeof window.axe === 'object'))) await page.evaluate(axeSource);
  const violations = await page.evaluate(async () => {
    const res = await window.axe.run(document, { runOnly: { type: 'rule', values: ['color-contrast'] }, resultTypes: ['violations'] });
    return res.violations.flatMap((v) => v.nodes.map((n) => `${n.target.join(' ')}: ${n.any.map((a) => a.message).join('; ')}`));
  });
  return violations;
}

describe('colour contrast of the main screens', () => {
  let env, page, peer;
  before(async () => {
    env = await startPanelStack();
    page = await openPanel(env);
    peer = await openPanel(env);
  });
  after(async () => {
    await env?.stop();
  });

  test('splash and sign-up', async () => {
    assert.deepEqual(await contrastFailures(page), [], 'splash');
    await page.click('#splashSignUpBtn');
    await page.waitForSelector('#signupForm:not([hidden])');
    assert.deepEqual(await contrastFailures(page), [], 'sign-up');
    await page.click('#signupForm .signinBack');
  });

  test('the list, a conversation and every settings pane', async () => {
    const me = await signUp(page, 'rita', 'rita-pw-1');
    const other = await signUp(peer, 'sam', 'sam-pw-1');
    await register(env, { rita: me.npub, sam: other.npub });
    assert.deepEqual(await contrastFailures(page), [], 'empty list');
    await addContact(page, 'sam');
    await page.waitForSelector('#threadHead:not([hidden])');
    await sendText(page, 'hello there');
    await page.waitForFunction(() => [...document.querySelectorAll('#thread .glyph')].some((g) => g.textContent === '✓'));
    assert.deepEqual(await contrastFailures(page), [], 'list and conversation');

    await page.click('#headMenuBtn');
    await page.waitForSelector('#settingsModal.show');
    const panes = await page.$$eval('#settingsModal .settings-menu .settings-row[data-pane]', (els) => els.map((e) => e.dataset.pane));
    for (const pane of panes) {
      await page.click(`.settings-row[data-pane="${pane}"]`);
      await page.waitForSelector(`.settings-pane[data-pane="${pane}"]:not([hidden])`);
      assert.deepEqual(await contrastFailures(page), [], `settings: ${pane}`);
    }
    await page.click('#settingsClose');
  });
});
