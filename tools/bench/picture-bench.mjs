// Benchmark of received pictures in Debian's Chromium: the decode a picture from a peer takes (the
// page's picture worker, WebAssembly decoders, scaled to the size shown), and the whole opening of a
// picture message (download, digest check, decryption, decode) through the bridge against the
// loopback relays and the test Blossom server, for a 4,000 × 3,000 JPEG and a WebP of about 1 MB.
// The same-run reference is the engine's own decoder (createImageBitmap of the bytes), which the
// page never uses for a peer's bytes. Pictures are made here (photo-like: gradients and grain).
// Run on two cores:  taskset -c 0,1 node tools/bench/picture-bench.mjs [--runs N]
// Needs a test build (KESTRO_BUILD_DIR, KESTRO_TEST_PORT_BASE as for the tests).
import { parseArgs } from 'node:util';
import { startBlossom, startStack } from '../../tests/support/services.mjs';
import { bridgePage, launchBridgeBrowser } from '../../tests/web/bridge/support.mjs';
import { jpeg, pixels, webp } from '../../tests/support/pictures.mjs';

const { values } = parseArgs({ options: { runs: { type: 'string', default: '5' } } });
const runs = Number(values.runs);
const SHOWN = 520; // a picture's box (260 CSS pixels) on a screen of two device pixels per CSS pixel

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

// Gradients with grain, so the encoders work as on a photograph.
let seed = 7;
const grain = () => ((seed = (seed * 1103515245 + 12345) & 0x7fffffff) % 41) - 20;
const photo = (width, height) =>
  pixels(width, height, (x, y) => [
    (x * 255) / width + grain(),
    (y * 255) / height + grain(),
    128 + 100 * Math.sin((x + y) / 90) + grain(),
  ]);

console.log('making the pictures…');
const pictures = [
  ['JPEG 4000 × 3000', await jpeg(photo(4000, 3000), 85), 'image/jpeg'],
  ['WebP 1800 × 1400', await webp(photo(1800, 1400), { quality: 90 }), 'image/webp'],
];

const stack = await startStack();
const blossom = await startBlossom();
const browser = await launchBridgeBrowser();
try {
  const page = await bridgePage(browser);
  const me = await page.call('init', { create: true });
  if (!me.ok) throw new Error('sign-in failed: ' + me.err);
  console.log(`\nreceived pictures, median of ${runs} runs (ms), scaled to ${SHOWN} px where scaled`);
  console.log('picture                 | bytes   | fresh worker: start, compile, decode, scale | engine decode | engine decode, scaled | open message: fetch, check, decrypt, decode, scale');
  for (const [label, bytes, type] of pictures) {
    const times = { worker: [], engine: [], engineScaled: [], open: [] };
    const sent = await page.evaluate(
      async ([to, data, t]) => {
        window.benchPicture = Uint8Array.from(atob(data), (c) => c.charCodeAt(0));
        const res = await ostravelle.invoke('sendFile', { to, file: new File([window.benchPicture], 'bench', { type: t }) });
        if (!res.ok) throw new Error(res.err);
        return res.record;
      },
      [me.pkHex, bytes.toString('base64'), type],
    );
    for (let i = 0; i < runs; i++) {
      const t = await page.evaluate(
        async ([shown, record]) => {
          const bytes = window.benchPicture;
          // The worker as the bridge uses it, started afresh (its decoders compile at first use).
          const worker = new Worker('picture-worker.js');
          const t0 = performance.now();
          const answer = await new Promise((resolve) => {
            worker.onmessage = (e) => resolve(e.data);
            const copy = bytes.slice().buffer;
            worker.postMessage({ id: 1, bytes: copy, maxSide: shown }, [copy]);
          });
          const t1 = performance.now();
          worker.terminate();
          if (!answer.bitmap) throw new Error(answer.err);
          answer.bitmap.close();
          const blob = new Blob([bytes]);
          const t2 = performance.now();
          (await createImageBitmap(blob)).close();
          const t3 = performance.now();
          const scale = Math.min(1, shown / answer.width, shown / answer.height);
          (await createImageBitmap(blob, { resizeWidth: Math.round(answer.width * scale), resizeHeight: Math.round(answer.height * scale), resizeQuality: 'high' })).close();
          const t4 = performance.now();
          const opened = await ostravelle.invoke('openFile', { url: record.text, tags: record.tags, maxSide: shown });
          const t5 = performance.now();
          if (!opened.ok || !opened.picture) throw new Error(opened.err || opened.pictureErr);
          opened.picture.bitmap.close();
          return [t1 - t0, t3 - t2, t4 - t3, t5 - t4];
        },
        [SHOWN, sent],
      );
      times.worker.push(t[0]);
      times.engine.push(t[1]);
      times.engineScaled.push(t[2]);
      times.open.push(t[3]);
    }
    const cell = (xs, w) => median(xs).toFixed(0).padStart(w);
    console.log(
      `${label.padEnd(23)} | ${(bytes.length / 1048576).toFixed(2).padStart(4)} MB | ${cell(times.worker, 43)} | ${cell(times.engine, 13)} | ${cell(times.engineScaled, 21)} | ${cell(times.open, 10)}`,
    );
  }
} finally {
  await browser.close();
  await blossom.stop();
  await stack.stop();
}
