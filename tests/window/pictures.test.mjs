// Received pictures in the real program window (the host's engine, the kestro:// origin, where the
// page cannot fetch its own files): a PNG, a JPEG, a GIF and a WebP from another client are decoded
// by the page's picture worker and drawn on canvases, none through an <img>; a picture declaring
// 30000 × 30000 shows "Picture could not be shown" and the page keeps answering.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { startBlossom, startStack } from '../support/services.mjs';
import { gif, jpeg, pixels, png, webp } from '../support/pictures.mjs';
import { fileSender } from '../web/panel/file-sender.mjs';
import { startDisplay, startKestro } from './harness.mjs';

const fill = (id, value) =>
  `(() => { const el = document.getElementById(${JSON.stringify(id)}); el.value = ${JSON.stringify(value)};
     el.dispatchEvent(new Event('input', { bubbles: true })); })()`;
const click = (selector) => `document.querySelector(${JSON.stringify(selector)}).click()`;

describe('received pictures in the program window', () => {
  let stack, blossom, screen, app;
  before(async () => {
    stack = await startStack();
    blossom = await startBlossom();
    screen = await startDisplay();
    app = await startKestro(screen);
  });
  after(async () => {
    await app?.stop();
    await screen?.stop();
    await blossom?.stop();
    await stack?.stop();
  });

  test('pictures of each format are decoded in the worker and drawn on canvases; an oversized one shows the card', async () => {
    const s = app.session;
    await s.waitFor(`location.href === 'kestro://app/messenger/' && !!document.getElementById('splashActions')`);
    await s.evaluate(click('#splashSignUpBtn'));
    await s.evaluate(fill('createHandle', 'pixie'));
    await s.evaluate(fill('createPassword', 'window-pw'));
    await s.evaluate(click('#useCreateBtn'));
    await s.waitFor(`document.getElementById('app').classList.contains('active')`, 30000);
    const me = await s.evaluate(`window.ostravelle.invoke('status')`);

    const peer = fileSender(blossom);
    const accepted = await s.evaluate(`window.ostravelle.invoke('acceptRequest', { peerPkHex: ${JSON.stringify(peer.pkHex)} })`);
    assert.equal(accepted.ok, true, accepted.err);
    const cases = [
      ['red.png', png(pixels(40, 30, [200, 40, 40])), 'image/png', [200, 40, 40]],
      ['green.jpg', await jpeg(pixels(40, 30, [40, 160, 60]), 92), 'image/jpeg', [40, 160, 60]],
      ['blue.gif', gif(40, 30, [30, 60, 210]), 'image/gif', [30, 60, 210]],
      ['amber.webp', await webp(pixels(40, 30, [230, 170, 20]), { quality: 95 }), 'image/webp', [230, 170, 20]],
    ];
    for (const [name, bytes, type] of cases) await peer.sendFile(me.pkHex, bytes, { type, name, dim: [40, 30] });
    await peer.sendFile(me.pkHex, png(pixels(8, 8, [1, 2, 3]), { declared: { width: 30000, height: 30000 } }), { type: 'image/png', name: 'huge.png', dim: [300, 300] });

    await s.waitFor(`!!document.querySelector('#contactsList .contact[data-pk="${peer.pkHex}"]')`, 30000);
    await s.evaluate(click(`#contactsList .contact[data-pk="${peer.pkHex}"]`));
    await s.waitFor(`document.querySelectorAll('#thread canvas[data-drawn]').length === ${cases.length} && !!document.querySelector('#thread .file-error')`, 60000);
    const shown = await s.evaluate(`[...document.querySelectorAll('#thread canvas[data-drawn]')].map((c) => {
      const [r, g, b] = c.getContext('2d').getImageData(c.width >> 1, c.height >> 1, 1, 1).data;
      return [c.getAttribute('aria-label'), Number(c.dataset.width), Number(c.dataset.height), [r, g, b]];
    })`);
    for (const [name, , , colour] of cases) {
      const got = shown.find((c) => c[0] === name);
      assert.ok(got, `${name} is drawn`);
      assert.deepEqual(got.slice(1, 3), [40, 30], name);
      got[3].forEach((v, i) => assert.ok(Math.abs(v - colour[i]) <= 12, `${name}: centre ${got[3]} against ${colour}`));
    }
    assert.equal(await s.evaluate(`document.querySelectorAll('img[src^="blob:"], #thread img').length`), 0);
    const card = await s.evaluate(`document.querySelector('#thread .file-error').textContent`);
    assert.match(card, /Picture could not be shown.*too large \(30000 × 30000\)/);
    assert.equal(await s.evaluate(`1 + 1`), 2, 'the page answers');
  });
});
