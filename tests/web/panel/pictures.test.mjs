// Received pictures are decoded in the page's worker on WebAssembly decoders and drawn on canvases:
// a picture of each format (the format read from its bytes, not its message), damaged and oversized
// pictures shown as "Picture could not be shown" with Save while the page keeps answering, and 200
// messages naming one large picture fetched once and held within the files' memory budget.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { randomBytes } from 'node:crypto';
import { readFileSync } from 'node:fs';
import { gif, jpeg, noisePng, pixels, png, webp } from '../../support/pictures.mjs';
import { addContact, openPanel, signUp } from './support.mjs';
import { fileSender, startFilesStack } from './file-sender.mjs';

const blobGets = async (blossom, x) => (await blossom.requests()).filter((r) => r.method === 'GET' && r.path.startsWith('/' + x));

// Counts, on the page's main thread, every use of the engine's own ways to decode bytes.
function countEngineDecoding(page) {
  return page.addInitScript(() => {
    const counts = (window.__engineDecoding = { createImageBitmap: 0, createObjectURL: 0 });
    const bitmap = window.createImageBitmap;
    window.createImageBitmap = function (...args) {
      counts.createImageBitmap++;
      return bitmap.apply(this, args);
    };
    const objectUrl = URL.createObjectURL;
    URL.createObjectURL = function (...args) {
      counts.createObjectURL++;
      return objectUrl.apply(this, args);
    };
  });
}

// A drawn canvas of a picture by name: its picture's own size and the colour at its centre.
const drawnPicture = (page, name) =>
  page
    .waitForFunction((n) => {
      const canvas = [...document.querySelectorAll('#thread .msg.file canvas[data-drawn]')].find((c) => c.getAttribute('aria-label') === n);
      if (!canvas) return null;
      const [r, g, b] = canvas.getContext('2d').getImageData(canvas.width >> 1, canvas.height >> 1, 1, 1).data;
      return { size: [Number(canvas.dataset.width), Number(canvas.dataset.height)], centre: [r, g, b] };
    }, name, { timeout: 60000 })
    .then((h) => h.jsonValue());

// The resident memory of the browser's processes, in MiB (from the kernel's own count).
async function browserMemory(browser) {
  const session = await browser.newBrowserCDPSession();
  try {
    const { processInfo } = await session.send('SystemInfo.getProcessInfo');
    let kib = 0;
    for (const { id } of processInfo) {
      try {
        kib += Number(/VmRSS:\s+(\d+)/.exec(readFileSync(`/proc/${id}/status`, 'utf8'))?.[1] ?? 0);
      } catch {
        // the process ended meanwhile
      }
    }
    return Math.round(kib / 1024);
  } finally {
    await session.detach();
  }
}

describe('received pictures', () => {
  let env, blossom;
  before(async () => {
    env = await startFilesStack();
    blossom = env.blossom;
  });
  after(async () => {
    await env?.stop();
  });

  async function contactThread(name) {
    const page = await openPanel(env);
    await countEngineDecoding(page);
    await page.reload();
    await page.waitForSelector('#splashActions:not([hidden])');
    const me = await signUp(page, name, `${name}-pw-long`);
    const peer = fileSender(blossom);
    await addContact(page, peer.npub);
    await page.waitForSelector('#threadHead:not([hidden])');
    return { page, me, peer };
  }

  test('a picture of each format is decoded in the worker and drawn on a canvas; the engine decodes none of them', async () => {
    const { page, me, peer } = await contactThread('pia');
    const size = [40, 30];
    const cases = [
      // name, file bytes, type the message names, colour, tolerance (lossy formats)
      ['red.png', png(pixels(40, 30, [200, 40, 40])), 'image/png', [200, 40, 40], 0],
      ['green.jpg', await jpeg(pixels(40, 30, [40, 160, 60]), 92), 'image/jpeg', [40, 160, 60], 12],
      ['blue.gif', gif(40, 30, [30, 60, 210]), 'image/gif', [30, 60, 210], 0],
      ['amber.webp', await webp(pixels(40, 30, [230, 170, 20]), { quality: 95 }), 'image/webp', [230, 170, 20], 12],
      ['lossless.webp', await webp(pixels(40, 30, [90, 20, 120]), { lossless: true }), 'image/webp', [90, 20, 120], 0],
      // The message says PNG; the bytes are a JPEG, and decide the decoder.
      ['named-wrong.png', await jpeg(pixels(40, 30, [240, 240, 240]), 92), 'image/png', [240, 240, 240], 12],
    ];
    for (const [name, bytes, type] of cases) await peer.sendFile(me.pkHex, bytes, { type, name, dim: size });
    for (const [name, , , colour, tolerance] of cases) {
      const shown = await drawnPicture(page, name);
      assert.deepEqual(shown.size, size, name);
      shown.centre.forEach((v, i) => assert.ok(Math.abs(v - colour[i]) <= tolerance, `${name}: centre ${shown.centre} against ${colour}`));
    }
    assert.equal(await page.$$eval('#thread img, img[src^="blob:"]', (els) => els.length), 0, 'no <img> shows a received picture');
    assert.deepEqual(await page.evaluate(() => window.__engineDecoding), { createImageBitmap: 0, createObjectURL: 0 });
    assert.ok(page.workers().some((w) => w.url().endsWith('/messenger/picture-worker.js')), 'the decoding worker ran');
    await page.context().close();
  });

  test('damaged and oversized pictures show "Picture could not be shown" with Save, and the page keeps answering', async () => {
    const { page, me, peer } = await contactThread('quin');
    // The page's main thread ticks every 50 ms; the longest gap between ticks is kept.
    await page.evaluate(() => {
      window.__longestGap = 0;
      let last = performance.now();
      setInterval(() => {
        const now = performance.now();
        window.__longestGap = Math.max(window.__longestGap, now - last);
        last = now;
      }, 50);
    });
    const noise = pixels(200, 200, () => [...randomBytes(3)]);
    const truncated = noisePng(200, 200).subarray(0, 30000);
    const webpBody = await webp(noise, { quality: 90 });
    const cases = [
      ['truncated.png', truncated, 'image/png', /damaged/],
      ['huge.png', png(pixels(8, 8, [1, 2, 3]), { declared: { width: 30000, height: 30000 } }), 'image/png', /too large \(30000 × 30000\)/],
      ['huge.gif', gif(8, 8, [1, 2, 3], { declared: { width: 20000, height: 20000 } }), 'image/gif', /too large \(20000 × 20000\)/],
      ['truncated.webp', webpBody.subarray(0, webpBody.length >> 1), 'image/webp', /damaged/],
      ['not-a-picture.jpg', randomBytes(5000), 'image/jpeg', /not a PNG, JPEG, GIF or WebP picture/],
    ];
    for (const [name, bytes, type] of cases) await peer.sendFile(me.pkHex, bytes, { type, name, dim: [200, 200] });
    await page.waitForFunction((n) => document.querySelectorAll('#thread .msg.file .file-error').length === n, cases.length, { timeout: 120000 });
    const cards = await page.$$eval('#thread .msg.file .file-error', (els) =>
      els.map((el) => ({ title: el.querySelector('.file-name').textContent, why: el.querySelector('.file-size').textContent, save: Boolean(el.querySelector('.file-save')) })),
    );
    assert.equal(cards.length, cases.length);
    cases.forEach(([name, , , why], i) => {
      assert.equal(cards[i].title, 'Picture could not be shown', name);
      assert.match(cards[i].why, why, name);
      assert.ok(cards[i].save, `${name} offers Save`);
    });
    assert.equal(await page.$$eval('#thread canvas', (els) => els.length), 0);

    // Save gives the file as it was sent.
    const [download] = await Promise.all([page.waitForEvent('download'), page.locator('#thread .msg.file .file-save').first().click()]);
    const saved = await download.createReadStream().then(async (stream) => Buffer.concat(await stream.toArray()));
    assert.ok(saved.equals(truncated), 'the saved file is the one sent');

    // The page answered all along and still does.
    const gap = await page.evaluate(() => window.__longestGap);
    assert.ok(gap < 2000, `the page's main thread was held ${Math.round(gap)} ms`);
    await page.fill('#composeInput', 'still here');
    assert.equal(await page.inputValue('#composeInput'), 'still here');
    await page.context().close();
  });

  test('200 messages naming one large picture: one fetch, pixels only near the view, memory within the budget', async (t) => {
    const { page, me, peer } = await contactThread('rho');
    // About 18 MiB: noise does not compress.
    const big = noisePng(2600, 2400);
    const session = await page.context().newCDPSession(page);
    await session.send('HeapProfiler.collectGarbage');
    const memoryBefore = await browserMemory(env.browser);
    const sent = await peer.sendFile(me.pkHex, big, { type: 'image/png', name: 'noise.png', dim: [2600, 2400], copies: 200 });
    await page.waitForFunction(() => document.querySelectorAll('#thread .msg.file').length === 200, null, { timeout: 120000 });
    await drawnPicture(page, 'noise.png');

    // Scrolled from the newest to the oldest and back: every picture comes near the view once.
    for (const to of ['top', 'bottom']) {
      for (;;) {
        const more = await page.evaluate((dir) => {
          const col = document.getElementById('thread');
          const before = col.scrollTop;
          col.scrollTop += (dir === 'top' ? -1 : 1) * col.clientHeight;
          return col.scrollTop !== before;
        }, to);
        await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
        if (!more) break;
      }
    }
    await drawnPicture(page, 'noise.png');
    const drawn = await page.$$eval('#thread canvas[data-drawn]', (els) => els.length);
    const bubbles = await page.$$eval('#thread .msg.file', (els) => els.length);
    await session.send('HeapProfiler.collectGarbage');
    const memoryAfter = await browserMemory(env.browser);
    t.diagnostic(`browser memory ${memoryBefore} MiB before, ${memoryAfter} MiB after 200 messages naming one ${(big.length / 1048576).toFixed(1)} MiB picture; ${drawn} canvases hold pixels`);

    assert.equal(bubbles, 200);
    assert.equal((await blobGets(blossom, sent.x)).length, 1, 'the blob was fetched once');
    assert.ok(drawn >= 1 && drawn <= 20, `only canvases near the view hold pixels (${drawn})`);
    // The files' budget is 64 MiB; the rest is room for the page's own garbage and the decoder.
    assert.ok(memoryAfter - memoryBefore < 400, `the browser grew by ${memoryAfter - memoryBefore} MiB`);
    await page.context().close();
  });
});
