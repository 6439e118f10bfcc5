// The composer knows how long a message may be: NIP-44 seals at most 65,535 bytes, and the gift
// wrap carries the seal, which carries the message in base64, so a text of about 40 kB is the most
// one message holds. A longer one is refused as it is sent, with the reason, and stays in the box;
// one just under the bound goes out and arrives.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { accept, addContact, bubbles, openPanel, register, row, signUp, startPanelStack } from './support.mjs';

describe('a long message', () => {
  let env, alice, bob, a, b;
  before(async () => {
    env = await startPanelStack();
    alice = await openPanel(env);
    bob = await openPanel(env);
    a = await signUp(alice, 'alice', 'alice-pw');
    b = await signUp(bob, 'bob', 'bob-pw');
    await register(env, { alice: a.npub, bob: b.npub });
    await accept(bob, a.pkHex);
    await addContact(alice, 'bob');
    await alice.waitForSelector('#threadHead:not([hidden])');
  });
  after(async () => {
    await env?.stop();
  });

  test('50 kB is refused up front with the limit; a text just under the limit is sent and arrives', async () => {
    const max = await alice.evaluate((to) => window.ostravelle.invoke('messageLimit', { to }), b.pkHex);
    assert.equal(max.ok, true);
    assert.ok(max.maxBytes > 39000 && max.maxBytes < 41000, `room ${max.maxBytes}`);

    const big = 'x'.repeat(50000);
    await alice.fill('#composeInput', big);
    await alice.waitForSelector('#composeCount.over:not([hidden])');
    assert.equal(await alice.textContent('#composeCount'), `${(50000 - max.maxBytes).toLocaleString('en')} bytes over the limit of one message`);
    await alice.press('#composeInput', 'Enter');
    await alice.waitForFunction(() => document.getElementById('toast')?.textContent.startsWith('Message too long to send'));
    assert.equal(
      await alice.textContent('#toast'),
      `Message too long to send: 50,000 bytes, one message holds ${max.maxBytes.toLocaleString('en')}`,
    );
    assert.equal(await alice.inputValue('#composeInput'), big, 'the text stays in the box');
    assert.deepEqual(await bubbles(alice), [], 'nothing was sent');
    // The bridge refuses it too, before anything is signed.
    const direct = await alice.evaluate((to) => window.ostravelle.invoke('send', { to, text: 'x'.repeat(50000) }), b.pkHex);
    assert.deepEqual(direct, { ok: false, err: 'message too long', why: `at most ${max.maxBytes} bytes of text` });

    // Just under the limit, with two-byte letters and escaped line breaks counted as the seal counts them.
    const fits = 'é'.repeat(Math.floor((max.maxBytes - 20) / 2)) + '\n'.repeat(5) + '.';
    await alice.fill('#composeInput', fits);
    await alice.waitForSelector('#composeCount:not(.over):not([hidden])');
    await alice.press('#composeInput', 'Enter');
    await alice.waitForFunction(() => document.querySelector('#thread .msg.me .glyph')?.textContent === '✓', null, { timeout: 30000 });
    await row(bob, a.pkHex).click();
    await bob.waitForFunction((n) => [...document.querySelectorAll('#thread .msg-text')].some((el) => el.textContent.length === n), fits.length, { timeout: 30000 });
  });
});
