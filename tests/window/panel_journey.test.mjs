// One journey through the panel in the real program window (the host's engine and its kestro://
// origin), one window for all of it: the engine is the level the page is built for; sign up, add
// a person by name, send, and receive the answer from that person, who uses the panel in a browser
// page served by kestro-serve; the settings: copy the user id and see it as a QR code; a picture
// sent to another client (nostr-tools in Node), which fetches it from the file server and decrypts
// it whole, and a picture received; a voice message from the browser page played in the window; a
// group with both; the search field. (A call from the window
// is tests/window/call.test.mjs.)
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, writeFileSync } from 'node:fs';
import { createDecipheriv, createHash } from 'node:crypto';
import { join } from 'node:path';
import { npubEncode } from 'nostr-tools/nip19';
import { chromiumLevel } from '../../tools/build/engine-level.mjs';
import { launchBrowser } from '../support/browser.mjs';
import { repoRoot } from '../support/config.mjs';
import { startBlossom, startStack } from '../support/services.mjs';
import { otherClient } from '../web/bridge/other-client.mjs';
import { newKey, waitFor } from '../web/bridge/support.mjs';
import { accept, openPanel, register, row, sendText, signUp } from '../web/panel/support.mjs';
import { startDisplay, startKestro } from './harness.mjs';

// Page-side steps in the window: fields are filled the way typing does (value, then an input event).
const fill = (id, value) =>
  `(() => { const el = document.getElementById(${JSON.stringify(id)}); el.value = ${JSON.stringify(value)};
     el.dispatchEvent(new Event('input', { bubbles: true })); })()`;
const click = (selector) => `document.querySelector(${JSON.stringify(selector)}).click()`;

// A real click where the element shows, as a person gives it (the engine lets only such a click
// write the clipboard).
async function realClick(session, selector, button = 'left') {
  const at = await session.evaluate(`(() => { const r = document.querySelector(${JSON.stringify(selector)}).getBoundingClientRect();
    return { x: r.x + r.width / 2, y: r.y + r.height / 2 }; })()`);
  for (const type of ['mousePressed', 'mouseReleased']) {
    await session.send('Input.dispatchMouseEvent', { type, x: at.x, y: at.y, button, clickCount: 1 });
  }
}

async function shoot(session, name) {
  const shot = await session.send('Page.captureScreenshot', { format: 'png' });
  mkdirSync(join(repoRoot, 'test-artifacts'), { recursive: true });
  writeFileSync(join(repoRoot, 'test-artifacts', `${name}.png`), Buffer.from(shot.data, 'base64'));
}

describe('panel journey in the program window', () => {
  let stack, blossom, browser, screen, app;
  // The people of the journey: the window's user, a person in a browser page, another client.
  let wendy, bob, bobId, carol;
  before(async () => {
    stack = await startStack();
    blossom = await startBlossom();
    browser = await launchBrowser();
    screen = await startDisplay();
    app = await startKestro(screen);
  });
  after(async () => {
    await app?.stop();
    await screen?.stop();
    await browser?.close();
    await blossom?.stop();
    await stack?.stop();
  });

  test('the window runs the engine the page is built for', async () => {
    const agent = await app.session.evaluate('navigator.userAgent');
    assert.equal(Number(/ Chrome\/(\d+)\./.exec(agent)?.[1]), chromiumLevel, agent);
  });

  // The panel's style sheets are files of its own origin (kestro://app): each one the document links
  // reaches the window and applies, the tokens first.
  test('the window applies every style sheet the panel links', async () => {
    await app.session.waitFor(`location.href === 'kestro://app/messenger/' && document.readyState === 'complete'`, 60000);
    const sheets = JSON.parse(
      await app.session.evaluate(`(() => {
        return JSON.stringify({
          linked: [...document.querySelectorAll('link[rel="stylesheet"]')].map((l) => new URL(l.href).pathname),
          applied: [...document.styleSheets].filter((s) => s.href).map((s) => [new URL(s.href).pathname, s.cssRules.length]),
          origin: location.origin,
          width: getComputedStyle(document.documentElement).getPropertyValue('--contacts-w').trim(),
          ground: getComputedStyle(document.querySelector('.thread-pane')).backgroundColor,
        });
      })()`),
    );
    assert.equal(sheets.origin, 'kestro://app');
    assert.ok(sheets.linked.includes('/messenger/styles/tokens.css'), JSON.stringify(sheets.linked));
    assert.deepEqual(sheets.applied.map(([path]) => path), sheets.linked);
    for (const [path, rules] of sheets.applied) assert.ok(rules > 0, `${path}: ${rules} rules`);
    assert.equal(sheets.width, '320px');
    assert.equal(sheets.ground, 'rgb(14, 19, 28)');
  });

  // What voice messages rely on in this engine: recording Opus in WebM, and playing what other
  // clients send (WebM and Ogg Opus, MP4/AAC, MP3, WAV).
  test('the window records and plays the recordings voice messages use', async () => {
    const types = ['audio/webm; codecs=opus', 'audio/ogg; codecs=opus', 'audio/mp4; codecs=mp4a.40.2', 'audio/mpeg', 'audio/wav'];
    const got = JSON.parse(
      await app.session.evaluate(`JSON.stringify(${JSON.stringify(types)}.map((t) => [t, new Audio().canPlayType(t) !== '']))`),
    );
    assert.deepEqual(got, types.map((t) => [t, true]));
    assert.equal(await app.session.evaluate(`MediaRecorder.isTypeSupported('audio/webm;codecs=opus')`), true);
  });

  test('sign up, add a person by name, send and receive', async () => {
    const s = app.session;
    await s.waitFor(`location.href === 'kestro://app/messenger/' && !!document.getElementById('splashActions')`);
    assert.equal(await s.evaluate(`document.body.className`), 'signed-out');

    await s.evaluate(click('#splashSignUpBtn'));
    await s.evaluate(fill('createHandle', 'wendy'));
    await s.evaluate(fill('createPassword', 'window-pw'));
    await s.evaluate(click('#useCreateBtn'));
    await s.waitFor(`document.getElementById('app').classList.contains('active')`, 30000);
    wendy = await s.evaluate(`window.ostravelle.invoke('status')`);

    const env = { stack, browser, panelUrl: `${stack.pageUrl}messenger/` };
    bob = await openPanel(env);
    bobId = await signUp(bob, 'bob', 'bob-pw');
    await register(env, { wendy: wendy.npub, bob: bobId.npub });
    await accept(bob, wendy.pkHex);

    await s.evaluate(click('#addBtn'));
    await s.evaluate(fill('addName', 'bob'));
    await s.evaluate(click('#addConfirm'));
    await s
      .waitFor(`document.getElementById('threadName')?.textContent === 'bob.x'`, 20000)
      .catch(async (e) => {
        throw new Error(`${e.message}; add dialog says: ${await s.evaluate(`document.getElementById('addErr').textContent`)}`);
      });
    await s.evaluate(fill('composeInput', 'hello from the window <i>plain</i>'));
    await s.evaluate(click('#sendBtn'));
    await s.waitFor(`[...document.querySelectorAll('#thread .glyph')].some((g) => g.textContent === '✓')`, 20000);

    await row(bob, wendy.pkHex).locator('.badge').waitFor();
    await row(bob, wendy.pkHex).click();
    await bob.waitForSelector('#thread .msg.them');
    assert.equal(await bob.textContent('#thread .msg.them .msg-text'), 'hello from the window <i>plain</i>');
    await sendText(bob, 'hello back');

    await s.waitFor(`[...document.querySelectorAll('#thread .msg.them .msg-text')].some((t) => t.textContent === 'hello back')`, 20000);
    const seen = await s.evaluate(`[...document.querySelectorAll('#thread .msg')].map((m) => m.className)`);
    assert.deepEqual(seen, ['msg me stacked', 'msg them stacked']);
    assert.equal(await s.evaluate(`document.querySelectorAll('#thread i').length`), 0);

    await shoot(s, 'window-conversation');
  });

  test('open the settings, copy the user id, see the QR card', async () => {
    const s = app.session;
    const me = await s.evaluate(`window.ostravelle.invoke('status')`);
    await s.evaluate(click('#headMenuBtn'));
    await s.waitFor(`document.getElementById('settingsNpub').textContent === ${JSON.stringify(me.npub)}`, 10000);
    assert.equal(await s.evaluate(`document.getElementById('settingsTitle').textContent`), 'Account');
    // A real click, as a person gives it: the engine lets a click write the clipboard.
    const at = await s.evaluate(`(() => { const r = document.getElementById('copyNpubBtn').getBoundingClientRect();
      return { x: r.x + r.width / 2, y: r.y + r.height / 2 }; })()`);
    for (const type of ['mousePressed', 'mouseReleased']) {
      await s.send('Input.dispatchMouseEvent', { type, x: at.x, y: at.y, button: 'left', clickCount: 1 });
    }
    await s.waitFor(`document.getElementById('copyNpubBtn').textContent === 'Copied'`, 5000);
    // The id is on the desktop's clipboard, where other programs paste it from.
    assert.equal((await screen.x('xclip', ['-selection', 'clipboard', '-o'])).trim(), me.npub);

    await s.evaluate(click('#showQrBtn'));
    await s.waitFor(`!document.getElementById('qrLayer').hidden`, 5000);
    assert.equal(await s.evaluate(`document.getElementById('qrLabel').textContent`), me.npub);
    // The encoder comes from the program's own lib folder; a second opening draws with it.
    await s.waitFor(`(document.getElementById('showQrBtn').click(), document.getElementById('qrCanvas').dataset.drawn === 'qr')`, 10000);
    await shoot(s, 'window-qr-card');
  });

  test("the message menu's Copy and the peer dialog's rows copy to the desktop's clipboard", async () => {
    const s = app.session;
    const clipboard = async () => (await screen.x('xclip', ['-selection', 'clipboard', '-o'])).trim();
    await s.evaluate(click('#qrClose'));
    await s.evaluate(click('#settingsClose'));
    await s.waitFor(`!!document.querySelector('#thread .msg.them')`, 10000);
    await realClick(s, '#thread .msg.them .msg-text', 'right');
    await s.waitFor(`[...document.querySelectorAll('#popupMenu .popup-item')].some((b) => b.textContent === 'Copy')`, 5000);
    await s.evaluate(`[...document.querySelectorAll('#popupMenu .popup-item')].find((b) => b.textContent === 'Copy').id = 'copyItem'`);
    await realClick(s, '#copyItem');
    await waitForClipboard(clipboard, 'hello back');

    const peer = await s.evaluate(`(() => document.getElementById('threadName').textContent)()`);
    await realClick(s, '#headTap');
    await s.waitFor(`!!document.querySelector('#peerModal.show .peer-row[data-key="npub"] .peer-value')`, 5000);
    const npub = await s.evaluate(`document.querySelector('.peer-row[data-key="npub"] .peer-value').textContent`);
    assert.match(npub, /^npub1/, `the dialog of ${peer}`);
    await realClick(s, '.peer-row[data-key="npub"] .peer-value');
    await waitForClipboard(clipboard, npub);
    await s.evaluate(click('#peerClose'));
  });

  test('a picture sent from the window reaches another client, which decrypts it whole', async () => {
    const s = app.session;
    carol = otherClient(newKey());
    await addInWindow(s, npubEncode(carol.pkHex));
    await s.evaluate(click(`#contactsList .contact[data-pk="${carol.pkHex}"]`));
    await s.waitFor(`!document.getElementById('sendBtn').disabled`, 10000);

    // A picture made in the window and attached as the file chooser hands it over.
    const picture = Buffer.from(await s.evaluate(`(async () => {
      const canvas = document.createElement('canvas');
      canvas.width = 64;
      canvas.height = 40;
      const g = canvas.getContext('2d');
      g.fillStyle = '#d9822b';
      g.fillRect(0, 0, 64, 40);
      g.fillStyle = '#2b6fd9';
      g.fillRect(8, 8, 24, 16);
      const blob = await new Promise((r) => canvas.toBlob(r, 'image/png'));
      const chosen = new DataTransfer();
      chosen.items.add(new File([blob], 'trail.png', { type: 'image/png' }));
      const input = document.getElementById('attachInput');
      input.files = chosen.files;
      input.dispatchEvent(new Event('change'));
      let text = '';
      for (const byte of new Uint8Array(await blob.arrayBuffer())) text += String.fromCharCode(byte);
      return btoa(text);
    })()`), 'base64');

    const rumor = await waitFor(async () => (await carol.received()).find((r) => r.kind === 15 && r.pubkey === wendy.pkHex), {
      timeoutMs: 30000,
      what: 'the picture at the other client',
    }).catch(async (e) => {
      throw new Error(`${e.message}; the window says: ${await s.evaluate(`document.getElementById('toast')?.textContent`)}`);
    });
    const tag = (name) => rumor.tags.find((t) => t[0] === name)?.[1];
    assert.deepEqual([tag('name'), tag('file-type'), tag('dim'), tag('size')], ['trail.png', 'image/png', '64x40', String(picture.length)]);
    assert.ok(rumor.content.startsWith(`${blossom.url}/`), rumor.content);
    const blob = Buffer.from(await (await fetch(rumor.content)).arrayBuffer());
    assert.equal(sha(blob), tag('x'));
    const decipher = createDecipheriv('aes-256-gcm', Buffer.from(tag('decryption-key'), 'hex'), Buffer.from(tag('decryption-nonce'), 'hex'));
    decipher.setAuthTag(blob.subarray(blob.length - 16));
    const opened = Buffer.concat([decipher.update(blob.subarray(0, blob.length - 16)), decipher.final()]);
    assert.ok(opened.equals(picture), 'the other client has the bytes the window sent');
    assert.equal(sha(opened), tag('ox'));
    await s.waitFor(shownPicture('me'), 20000);
  });

  test('a picture received in the window shows', async () => {
    const s = app.session;
    await row(bob, wendy.pkHex).click();
    await bob.setInputFiles('#attachInput', { name: 'ridge.png', mimeType: 'image/png', buffer: await pictureOf(bob) });
    await s.evaluate(click(`#contactsList .contact[data-pk="${bobId.pkHex}"]`));
    await s.waitFor(shownPicture('them'), 30000);
    await shoot(s, 'window-pictures');
  });

  test('a voice message recorded in a browser page plays in the window', async () => {
    const s = app.session;
    // Bob's conversation with the window's user is open from the step before.
    await bob.click('#sendBtn');
    await bob.waitForFunction(() => document.getElementById('voiceTime')?.textContent === '0:02', null, { timeout: 60000 });
    await bob.click('#sendBtn');
    const note = '#thread .msg.them .voice-note';
    await s.waitFor(`!!document.querySelector(${JSON.stringify(note)})`, 60000);
    await realClick(s, `${note} .voice-play`);
    await s.waitFor(
      `(() => { const n = document.querySelector(${JSON.stringify(note)});
         return n.querySelector('.voice-time').textContent.includes(' / ') && !n.classList.contains('voice-unplayable'); })()`,
      60000,
    );
    await shoot(s, 'window-voice');
  });

  test('a group of the window, a browser page and another client: the name and the message reach all, an answer shows', async () => {
    const s = app.session;
    await s.evaluate(click('#addBtn'));
    await s.evaluate(click('#newGroupBtn'));
    await s.waitFor(`document.getElementById('groupModal')?.classList.contains('show')`, 5000);
    await s.evaluate(fill('groupSubject', 'Ridge walk'));
    for (const pk of [bobId.pkHex, carol.pkHex]) await s.evaluate(click(`#groupPick input[value="${pk}"]`));
    await s.evaluate(click('#groupCreate'));
    await s.waitFor(`document.getElementById('threadName').textContent === 'Ridge walk'`, 10000);
    await s.evaluate(fill('composeInput', 'Sunday at nine?'));
    await s.evaluate(click('#sendBtn'));

    const got = await waitFor(async () => (await carol.received()).find((r) => r.kind === 14 && r.content === 'Sunday at nine?'), {
      timeoutMs: 30000,
      what: 'the group message at the other client',
    });
    assert.deepEqual(got.tags.find((t) => t[0] === 'subject'), ['subject', 'Ridge walk']);
    assert.deepEqual(got.tags.filter((t) => t[0] === 'p').map((t) => t[1]).sort(), [bobId.pkHex, carol.pkHex].sort());
    // Bob knows the window's user, who started the group: it is no request for him, though he does
    // not know its third member; it is among his conversations, named and holding the message.
    assert.equal(await bob.locator('#requestsTab').isVisible(), false);
    await bob.locator('#contactsList .contact', { hasText: 'Ridge walk' }).click();
    await bob.locator('#thread .msg.them', { hasText: 'Sunday at nine?' }).waitFor();

    await carol.send([wendy.pkHex, bobId.pkHex], { content: 'Nine works' });
    await s.waitFor(`[...document.querySelectorAll('#thread .msg.them .msg-text')].some((t) => t.textContent === 'Nine works')`, 20000);
    assert.equal(await s.evaluate(`document.getElementById('threadName').textContent`), 'Ridge walk');
  });

  test('the search field keeps the conversations whose name or members hold the text', async () => {
    const s = app.session;
    const listed = `[...document.querySelectorAll('#contactsList .contact')].filter((r) => !r.hidden).map((r) => r.dataset.pk)`;
    const search = async (text) => {
      await s.evaluate(fill('search', text));
      return s.evaluate(listed);
    };
    const [group] = await search('RIDGE');
    assert.match(group, /^room:/);
    // A person's name finds them and the groups they are in.
    assert.deepEqual((await search('bob')).sort(), [bobId.pkHex, group].sort());
    assert.deepEqual(await search('nobody here'), []);
    assert.equal(await s.evaluate(`document.querySelector('#contactsList .list-empty')?.textContent`), 'No matches.\nPress Enter to look the name up.');
    assert.deepEqual((await search('')).sort(), [bobId.pkHex, carol.pkHex, group].sort());
  });
});

const sha = (bytes) => createHash('sha256').update(bytes).digest('hex');

// Adds a person in the window's add dialog and waits until the dialog has closed.
async function addInWindow(s, text) {
  await s.evaluate(click('#addBtn'));
  await s.evaluate(fill('addName', text));
  await s.evaluate(click('#addConfirm'));
  await s.waitFor(`!document.getElementById('addModal').classList.contains('show')`, 20000).catch(async (e) => {
    throw new Error(`${e.message}; add dialog says: ${await s.evaluate(`document.getElementById('addErr').textContent`)}`);
  });
}

// Whether a picture shows in the open conversation, in a bubble of `side` ('me' or 'them'): an
// image decoded with its size, or a canvas drawn.
const shownPicture = (side) => `[...document.querySelectorAll('#thread .msg.${side}.file')].some((m) => {
  const img = m.querySelector('img');
  const canvas = m.querySelector('canvas');
  return (img?.complete && img.naturalWidth > 0) || (canvas?.dataset.drawn && canvas.width > 0);
})`;

// A small PNG made in a browser page.
async function pictureOf(page) {
  const bytes = await page.evaluate(async () => {
    const canvas = document.createElement('canvas');
    canvas.width = 48;
    canvas.height = 32;
    const g = canvas.getContext('2d');
    g.fillStyle = '#3a9a5b';
    g.fillRect(0, 0, 48, 32);
    const blob = await new Promise((r) => canvas.toBlob(r, 'image/png'));
    return [...new Uint8Array(await blob.arrayBuffer())];
  });
  return Buffer.from(bytes);
}

// The clipboard is written a moment after the click; this waits for the text (5 s at most).
async function waitForClipboard(read, expected) {
  let seen = '';
  for (let i = 0; i < 50; i++) {
    seen = await read().catch(() => '');
    if (seen === expected) return;
    await new Promise((r) => setTimeout(r, 100));
  }
  assert.equal(seen, expected, 'the text on the clipboard');
}
