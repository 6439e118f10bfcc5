// Takes the README's screenshots of a first session (sign-up, the list, a group, Settings) at a
// wide and a narrow width, and of a voice message and of messages found by a word at the wide one,
// against the loopback stack of a test build (with a loopback file server for the recording):
//   KESTRO_BUILD_DIR=$PWD/build-test node tools/screenshots.mjs
// The pictures go to docs/screenshots/.
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { repoRoot } from '../tests/support/config.mjs';
import { accept, addContact, openPanel, register, sendText, signUp, startPanelStack } from '../tests/web/panel/support.mjs';
import { startFilesStack } from '../tests/web/panel/file-sender.mjs';

const out = join(repoRoot, 'docs', 'screenshots');
const WIDTHS = [1280, 400];
const HEIGHT = 800;

async function shoot(page, name, width) {
  await page.waitForTimeout(300); // let the last frame settle
  await page.screenshot({ path: join(out, `${name}-${width}.png`) });
}

async function main() {
  mkdirSync(out, { recursive: true });
  const env = await startPanelStack();
  try {
    for (const width of WIDTHS) {
      const viewport = { width, height: HEIGHT };
      const [ann, ben, cat] = [await openPanel(env, { viewport }), await openPanel(env), await openPanel(env)];
      await ann.click('#splashSignUpBtn');
      await ann.fill('#createHandle', 'ann');
      await shoot(ann, 'sign-up', width);
      await ann.click('#signupForm .signinBack');
      const a = await signUp(ann, `ann${width}`, 'ann-password');
      const b = await signUp(ben, `ben${width}`, 'ben-password');
      const c = await signUp(cat, `cat${width}`, 'cat-password');
      await register(env, { [`ben${width}`]: b.npub, [`cat${width}`]: c.npub, [`ann${width}`]: a.npub });
      await accept(ben, a.pkHex);
      await accept(cat, a.pkHex);
      await addContact(ann, `ben${width}`);
      await ann.waitForSelector('#threadHead:not([hidden])');
      await sendText(ann, 'Are we still on for Saturday?');
      await ben.evaluate((to) => window.ostravelle.invoke('send', { to, text: 'Yes! I will bring the bread.' }), a.pkHex);
      await ann.waitForFunction(() => [...document.querySelectorAll('#thread .msg.them')].length > 0);
      if (width <= 540) await ann.click('#backBtn');
      await ann.click('#addBtn');
      await ann.click('#newGroupBtn');
      await ann.fill('#groupSubject', 'Picnic');
      await ann.check(`#groupPick input[value="${b.pkHex}"]`);
      await ann.fill('#groupAddName', `cat${width}`);
      await ann.click('#groupAddBtn');
      await ann.waitForSelector(`#groupPick input[value="${c.pkHex}"]:checked`);
      await ann.click('#groupCreate');
      await ann.waitForFunction(() => document.getElementById('threadName').textContent === 'Picnic');
      await sendText(ann, 'Who brings the blanket?');
      await cat.evaluate(async () => {
        const rooms = (await window.ostravelle.invoke('rooms')).rooms;
        const key = Object.keys(rooms)[0];
        if (key) await window.ostravelle.invoke('send', { to: key, text: 'I will!' });
      });
      await ann.waitForFunction(() => [...document.querySelectorAll('#thread .msg.them')].length > 0, null, { timeout: 30000 });
      await shoot(ann, 'group', width);
      if (width <= 540) {
        await ann.click('#backBtn');
        await shoot(ann, 'list', width);
      }
      await ann.click('#headMenuBtn');
      await ann.waitForSelector('#settingsModal.show');
      if (width <= 540) await ann.click('.settings-row[data-pane="account"]');
      await ann.waitForTimeout(1500); // the published profile comes in
      await shoot(ann, 'settings', width);
      for (const page of [ann, ben, cat]) await page.context().close();
    }
  } finally {
    await env.stop();
  }
}

// A voice message in a conversation, then the messages of two conversations found by one word.
async function voiceAndSearch() {
  const width = 1280;
  const env = await startFilesStack();
  try {
    const viewport = { width, height: HEIGHT };
    const [ann, ben, cat] = [await openPanel(env, { viewport }), await openPanel(env), await openPanel(env)];
    const a = await signUp(ann, 'annv', 'ann-password');
    const b = await signUp(ben, 'benv', 'ben-password');
    const c = await signUp(cat, 'catv', 'cat-password');
    await register(env, { benv: b.npub, catv: c.npub, annv: a.npub });
    await accept(ben, a.pkHex);
    await accept(cat, a.pkHex);
    const from = (page, text) => page.evaluate(({ to, text }) => window.ostravelle.invoke('send', { to, text }), { to: a.pkHex, text });
    await addContact(ann, 'catv');
    await ann.waitForSelector('#threadHead:not([hidden])');
    await sendText(ann, 'Is the picnic on Sunday or Saturday?');
    await from(cat, 'Saturday! The picnic starts at noon by the lake.');
    await ann.waitForFunction(() => document.querySelectorAll('#thread .msg.them').length > 0, null, { timeout: 30000 });
    await addContact(ann, 'benv');
    await ann.waitForFunction(() => document.getElementById('threadName').textContent.startsWith('benv'), null, { timeout: 30000 });
    await sendText(ann, 'Cat says the picnic is on Saturday.');
    await from(ben, 'Great, I will bring the bread and a blanket for the picnic.');
    await ann.waitForFunction(() => document.querySelectorAll('#thread .msg.them').length > 0, null, { timeout: 30000 });
    // A recording from the fake microphone, two seconds long.
    await ann.waitForSelector('#sendBtn[data-mode="mic"]');
    await ann.click('#sendBtn');
    await ann.waitForFunction(() => document.getElementById('voiceTime')?.textContent === '0:02', null, { timeout: 60000 });
    await ann.click('#sendBtn');
    await ann.waitForSelector('#thread .msg.me .voice-note', { timeout: 60000 });
    await from(ben, 'Got your voice message, see you there!');
    await ann.waitForFunction(() => document.querySelectorAll('#thread .msg.them').length > 1, null, { timeout: 30000 });
    await shoot(ann, 'voice', width);
    await ann.fill('#search', 'picnic');
    await ann.waitForFunction(() => document.querySelectorAll('#contactsList .search-group').length === 2, null, { timeout: 30000 });
    await shoot(ann, 'search', width);
    for (const page of [ann, ben, cat]) await page.context().close();
  } finally {
    await env.stop();
  }
}

if (process.argv.includes('--voice-and-search')) await voiceAndSearch();
else {
  await main();
  await voiceAndSearch();
}
