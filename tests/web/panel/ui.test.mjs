// Panel controls that need one signed-in person only: a contact without messages, the composer
// and its placeholder buttons, the popup menus and long press, the splitter.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { addContact, openPanel, row, skipSignUp, startPanelStack } from './support.mjs';

const PEER = 'b'.repeat(64);

async function openWithPeer(env, options) {
  const page = await openPanel(env, options);
  await skipSignUp(page);
  await addContact(page, PEER.toUpperCase());
  await page.waitForSelector('#threadHead:not([hidden])');
  return page;
}

describe('panel controls', () => {
  let env, page;
  before(async () => {
    env = await startPanelStack();
    page = await openWithPeer(env);
  });
  after(async () => {
    await env?.stop();
  });

  test('a contact without messages', async () => {
    assert.equal(await page.textContent('#threadName'), PEER);
    assert.equal(await page.textContent('#thread'), 'No messages yet. Say hi.');
    assert.equal(await row(page, PEER).locator('.contact-sub').textContent(), 'No messages yet');
    assert.equal(await row(page, PEER).locator('.avatar').textContent(), 'B');
  });

  test('the composer: send icon, growth, Enter with blanks, the placeholder buttons', async () => {
    const send = '#sendBtn';
    assert.deepEqual([await page.getAttribute(send, 'data-mode'), await page.getAttribute(send, 'title')], ['mic', 'Record a voice message']);
    await page.fill('#composeInput', 'x');
    assert.deepEqual([await page.getAttribute(send, 'data-mode'), await page.getAttribute(send, 'title')], ['send', 'Send']);
    await page.fill('#composeInput', 'line\n'.repeat(12));
    assert.equal(await page.$eval('#composeInput', (el) => el.getBoundingClientRect().height), 120);
    await page.fill('#composeInput', '   ');
    assert.equal(await page.$eval('#composeInput', (el) => el.getBoundingClientRect().height), 40);
    await page.press('#composeInput', 'Enter');
    assert.equal(await page.textContent('#thread'), 'No messages yet. Say hi.');
    assert.equal(await page.isVisible('#voiceBar'), false, 'Enter in a blank box neither sends nor records');
    assert.equal(await page.getAttribute(send, 'data-mode'), 'mic');

    // As when the call module's script could not load: the call buttons only announce calls.
    await page.evaluate(() => delete globalThis.KestroCall);
    const cases = [
      ['#emojiBtn', 'Emoji panel coming soon — meanwhile try your system emoji picker'],
      ['#headCallBtn', 'Voice calls landing in the next release'],
      ['#headVideoBtn', 'Video calls landing in the next release'],
    ];
    for (const [button, text] of cases) {
      await page.click(button);
      await page.waitForFunction((t) => document.getElementById('toast')?.textContent === t, text);
    }
    assert.equal(await page.evaluate(() => document.querySelectorAll('#toast').length), 1);

    // No file server listens in this file: each chosen file is its own upload, and each failure says
    // which file was not sent and why.
    const file = (name) => ({ name, mimeType: 'text/plain', buffer: Buffer.from('x') });
    await page.setInputFiles('#attachInput', [file('a.txt'), file('b.txt'), file('c.txt')]);
    await page.waitForFunction(() => /^[abc]\.txt was not sent: the file server could not be reached$/.test(document.getElementById('toast')?.textContent));
    await page.waitForFunction(() => document.querySelectorAll('#thread .upload-row').length === 0);
    await page.setInputFiles('#attachInput', [file('notes.txt')]);
    await page.waitForFunction(() => document.getElementById('toast')?.textContent === 'notes.txt was not sent: the file server could not be reached');
    assert.equal(await page.$eval('#attachInput', (el) => el.files.length), 0, 'the chooser is reset');
  });

  test('popup menus stay inside the window and open at 20, 20 from a keyboard', async () => {
    const place = (x, y) =>
      page.evaluate(
        ({ pk, x, y }) => {
          const el = document.querySelector(`.contact[data-pk="${pk}"]`);
          el.dispatchEvent(new MouseEvent('contextmenu', { bubbles: true, cancelable: true, clientX: x, clientY: y }));
          const r = document.getElementById('popupMenu').getBoundingClientRect();
          return { left: r.left, bottom: r.bottom, top: r.top, count: document.querySelectorAll('#popupMenu').length };
        },
        { pk: PEER, x, y },
      );
    const corner = await place(975, 715);
    assert.equal(corner.left, 980 - 220);
    assert.equal(corner.bottom, 720 - 8);
    const keyboard = await place(0, 0);
    assert.deepEqual([keyboard.left, keyboard.top, keyboard.count], [20, 20, 1]);
    await page.mouse.click(600, 400);
    assert.equal(await page.locator('#popupMenu').count(), 0, 'a press outside closes the menu');
  });

  test('"Mark as read" on a chat without messages marks it read up to the second before now', async () => {
    await row(page, PEER).click({ button: 'right' });
    const before = Math.floor(Date.now() / 1000);
    await page.click('#popupMenu >> text=Mark as read');
    await page.waitForFunction(async (pk) => (await window.ostravelle.invoke('inbox')).readState[pk] > 0, PEER);
    const mark = (await page.evaluate(() => window.ostravelle.invoke('inbox'))).readState[PEER];
    // The second before the click's: a message later in the click's second is still unread.
    assert.ok(mark >= before - 1 && mark <= before + 4, String(mark));
  });

  test('a touch held still for 650 ms opens the chat menu; moving or a mouse does not', async () => {
    const press = (pointerType, move) =>
      page.evaluate(
        async ({ pk, pointerType, move }) => {
          document.getElementById('popupMenu')?.remove();
          const el = document.querySelector(`.contact[data-pk="${pk}"]`);
          const opts = { bubbles: true, pointerType, clientX: 50, clientY: 50 };
          el.dispatchEvent(new PointerEvent('pointerdown', opts));
          if (move) el.dispatchEvent(new PointerEvent('pointermove', { ...opts, clientX: 51 }));
          await new Promise((r) => setTimeout(r, 750));
          el.dispatchEvent(new PointerEvent('pointerup', opts));
          return Boolean(document.getElementById('popupMenu'));
        },
        { pk: PEER, pointerType, move },
      );
    assert.equal(await press('touch', false), true);
    assert.equal(await press('touch', true), false);
    assert.equal(await press('mouse', false), false);
    await page.evaluate(() => document.getElementById('popupMenu')?.remove());
  });

  test('the splitter: stored widths, dragging, double-click', async () => {
    const width = () => page.$eval('.contacts-pane', (el) => el.getBoundingClientRect().width);
    const cases = [
      ['150', 320],
      ['2500', 320],
      ['180', 200],
      ['400', 400],
    ];
    for (const [stored, expected] of cases) {
      const p = await openPanel(env);
      await p.evaluate((w) => localStorage.setItem('kestro.cols.contactsW', w), stored);
      await p.reload();
      await skipSignUp(p);
      assert.equal(await p.$eval('.contacts-pane', (el) => el.getBoundingClientRect().width), expected, `stored ${stored}`);
      await p.context().close();
    }
    const bar = await page.$eval('#colSplitter', (el) => {
      const r = el.getBoundingClientRect();
      return { x: r.left + r.width / 2, y: r.top + 200 };
    });
    await page.mouse.move(bar.x, bar.y);
    await page.mouse.down();
    await page.mouse.move(bar.x + 100, bar.y, { steps: 4 });
    await page.mouse.up();
    assert.equal(await width(), 420);
    assert.equal(await page.evaluate(() => localStorage.getItem('kestro.cols.contactsW')), '420');
    await page.mouse.dblclick(bar.x + 100, bar.y);
    assert.equal(await width(), 320);
    assert.equal(await page.evaluate(() => localStorage.getItem('kestro.cols.contactsW')), null);
  });
});
