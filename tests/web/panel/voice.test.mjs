// Voice messages with Chromium's fake microphone and another client (nostr-tools, a Blossom server):
// a recording reaches the other client as an audio file message with its length and loudness, whole;
// Escape discards one; the other client's recording plays in its bubble with its length known, and
// one this engine cannot play says so and offers Save.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { waitFor } from '../bridge/support.mjs';
import { fileSender, openSentFile, startFilesStack } from './file-sender.mjs';
import { addContact, openPanel, signUp } from './support.mjs';

const tagOf = (tags, name) => tags.find((t) => t[0] === name)?.[1];

// One second of a 440 Hz tone as 16-bit mono WAV.
function wav(seconds = 1, rate = 8000) {
  const samples = Math.round(seconds * rate);
  const data = Buffer.alloc(samples * 2);
  for (let i = 0; i < samples; i++) data.writeInt16LE(Math.round(Math.sin((2 * Math.PI * 440 * i) / rate) * 12000), i * 2);
  const head = Buffer.alloc(44);
  head.write('RIFF', 0);
  head.writeUInt32LE(36 + data.length, 4);
  head.write('WAVEfmt ', 8);
  head.writeUInt32LE(16, 16);
  head.writeUInt16LE(1, 20);
  head.writeUInt16LE(1, 22);
  head.writeUInt32LE(rate, 24);
  head.writeUInt32LE(rate * 2, 28);
  head.writeUInt16LE(2, 32);
  head.writeUInt16LE(16, 34);
  head.write('data', 36);
  head.writeUInt32LE(data.length, 40);
  return Buffer.concat([head, data]);
}

const uploads = async (blossom) => (await blossom.requests()).filter((r) => r.path === '/upload').length;

describe('voice messages', () => {
  let env;
  before(async () => {
    env = await startFilesStack();
  });
  after(async () => {
    await env?.stop();
  });

  test('a recording reaches the other client whole, with its length and loudness; Escape discards one', async () => {
    const page = await openPanel(env);
    const me = await signUp(page, 'vera', 'vera-pw-long');
    const peer = fileSender(env.blossom);
    await addContact(page, peer.npub);
    await page.waitForSelector('#threadHead:not([hidden])');
    assert.equal(await page.getAttribute('#sendBtn', 'data-mode'), 'mic');

    // Discarded: nothing is uploaded and the composer comes back.
    const before = await uploads(env.blossom);
    await page.click('#sendBtn');
    await page.waitForFunction(() => document.getElementById('voiceTime')?.textContent === '0:01', null, { timeout: 60000 });
    await page.keyboard.press('Escape');
    await page.waitForSelector('#voiceBar', { state: 'hidden' });
    assert.ok(await page.isVisible('#composeInput'));
    assert.equal(await page.getAttribute('#sendBtn', 'data-mode'), 'mic');

    await page.click('#sendBtn');
    await page.waitForFunction(() => document.getElementById('voiceTime')?.textContent === '0:02', null, { timeout: 60000 });
    await page.click('#sendBtn');
    const [rumor] = await waitFor(async () => {
      const got = await peer.filesFrom(me.pkHex);
      return got.length ? got : null;
    }, { what: 'the recording at the other client', timeoutMs: 60000 });
    assert.equal(await uploads(env.blossom), before + 1, 'only the recording that was sent was uploaded');
    assert.match(tagOf(rumor.tags, 'file-type'), /^audio\/(webm|ogg)$/);
    const duration = Number(tagOf(rumor.tags, 'duration'));
    assert.ok(duration >= 2 && duration <= 30, `duration ${duration}`);
    const waveform = tagOf(rumor.tags, 'waveform').split(' ').map(Number);
    assert.ok(waveform.length > 0 && waveform.length <= 48 && waveform.every((v) => Number.isInteger(v) && v >= 0 && v <= 100), String(waveform));
    assert.ok(waveform.includes(100), 'scaled to the loudest');
    const audio = await openSentFile(rumor);
    assert.ok(audio.subarray(0, 4).equals(Buffer.from([0x1a, 0x45, 0xdf, 0xa3])) || audio.subarray(0, 4).toString() === 'OggS', 'a WebM or Ogg stream');
    // The sender's own bubble plays it too, and the list says what it is.
    await page.waitForSelector('#thread .msg.me .voice-note');
    assert.match(await page.textContent('#thread .msg.me .voice-time'), /^0:0\d$/);
    await page.context().close();
  });

  test('the other client\'s recording plays in its bubble; one the engine cannot play offers Save', async () => {
    const page = await openPanel(env);
    const me = await signUp(page, 'walt', 'walt-pw-long');
    const peer = fileSender(env.blossom);
    await addContact(page, peer.npub);
    await page.waitForSelector('#threadHead:not([hidden])');
    // No length in the message: the one shown once it plays comes from the file itself.
    await peer.sendFile(me.pkHex, wav(2), { type: 'audio/wav', name: 'hello.wav', extra: [['waveform', '10 50 100 50 10']] });
    const note = page.locator('#thread .msg.them .voice-note');
    await note.waitFor({ timeout: 60000 });
    assert.equal(await note.locator('.voice-time').textContent(), 'Voice message');
    assert.equal(await note.locator('.voice-wave span').count(), 5);
    await note.locator('.voice-play').click();
    await page.waitForFunction(() => /^0:0\d \/ 0:02$/.test(document.querySelector('#thread .msg.them .voice-time')?.textContent ?? ''), null, {
      timeout: 60000,
    });
    assert.equal(await note.locator('.voice-play').getAttribute('aria-label'), 'Pause', 'it plays');
    await note.locator('.voice-play').click();
    await page.waitForFunction(() => document.querySelector('#thread .msg.them .voice-play')?.getAttribute('aria-label') === 'Play');
    assert.match(await page.textContent('#contactsList'), /Voice message/);

    await peer.sendFile(me.pkHex, Buffer.from('not a recording at all'), { type: 'audio/ogg', name: 'broken.ogg' });
    const broken = page.locator('#thread .msg.them .voice-note').nth(1);
    await broken.waitFor({ timeout: 60000 });
    await broken.locator('.voice-play').click();
    await page.waitForFunction(
      () => document.querySelectorAll('#thread .msg.them .voice-note')[1]?.textContent.includes('This recording cannot be played here'),
      null,
      { timeout: 60000 },
    );
    assert.ok(await broken.locator('.file-save').isVisible(), 'Save is offered');
    await page.context().close();
  });
});
