// Prints the bridge's figures in real Chromium against loopback relays:
//  - catch-up of 1,000 gift wraps into an inbox that already holds 10,000 messages, against the
//    floor: the Nostr library's own verify-and-decrypt of the same wraps in the same page;
//  - `inbox` with 11,000 messages;
//  - `send` latency to three loopback relays.
// Usage: KESTRO_BUILD_DIR=... KESTRO_TEST_PORT_BASE=... node tools/bench/bridge-catchup.mjs
import { relayUrls } from '../../tests/support/config.mjs';
import { startStack } from '../../tests/support/services.mjs';
import { libraryFloorMs } from './library-floor.mjs';
import { bridgePage, handWrap, launchBridgeBrowser, newKey, nowS, publishRaw } from '../../tests/web/bridge/support.mjs';

const WRAPS = 1000;
const STORED = 10000;
const stack = await startStack();
const browser = await launchBridgeBrowser();
try {
  const [B, M, P] = [newKey(), newKey(), newKey()];
  const wraps = Array.from({ length: WRAPS }, (_, i) =>
    handWrap({ authorSk: M.sk, recipientPk: B.pkHex, content: `catch-up message ${i}`, wrapCreatedAt: nowS() - (i % 86400) }),
  );
  await publishRaw(relayUrls[0], wraps);

  const page = await bridgePage(browser);
  const stored = Array.from({ length: STORED }, (_, i) => ({
    id: i.toString(16).padStart(64, '0'),
    peerPkHex: P.pkHex,
    senderPkHex: P.pkHex,
    meHex: B.pkHex,
    text: `older message number ${i}`,
    createdAt: nowS() - 30 * 86400 + i,
    direction: 'in',
  }));
  const persisted = await page.evaluate(
    ([key, text]) => {
      try {
        localStorage.setItem(key, text);
        return true;
      } catch {
        return false;
      }
    },
    [`kestro.${B.pkHex}.inbox`, JSON.stringify(stored)],
  );

  // Floor: the library's verify and decrypt of the same wraps (fresh copies), in this page.
  const floorMs = await libraryFloorMs(page, B.skHex, wraps);

  // Catch-up: from init until every wrap has been unwrapped and stored.
  const { ms: catchUpMs, stored: afterCatchUp } = await page.evaluate(
    ([skHex, total]) =>
      new Promise((resolve) => {
        let t0;
        let seen = 0;
        const un = ostravelle.on('kestro-message', () => {
          if (++seen < total) return;
          un();
          const ms = performance.now() - t0;
          ostravelle.invoke('inbox').then((r) => resolve({ ms, stored: r.messages.length }));
        });
        t0 = performance.now();
        ostravelle.invoke('init', { mnemonic: skHex });
      }),
    [B.skHex, WRAPS],
  );

  const inboxMs = await page.evaluate(async () => {
    const t0 = performance.now();
    for (let i = 0; i < 10; i++) await ostravelle.invoke('inbox');
    return (performance.now() - t0) / 10;
  });

  const sends = await page.evaluate(async (to) => {
    const times = [];
    for (let i = 0; i < 10; i++) {
      const t0 = performance.now();
      const r = await ostravelle.invoke('send', { to, text: `bench ${i}` });
      if (!r.ok || r.acceptedBy !== 3) throw new Error(JSON.stringify(r));
      times.push(performance.now() - t0);
    }
    return times.sort((a, b) => a - b);
  }, P.pkHex);

  console.log(`inbox held ${STORED} messages (${persisted ? 'in local storage' : 'local storage refused: memory'})`);
  console.log(`floor: library verify+decrypt of ${WRAPS} wraps: ${floorMs.toFixed(0)} ms (${((WRAPS / floorMs) * 1000).toFixed(0)}/s)`);
  console.log(
    `catch-up of ${WRAPS} wraps from init (network, paging, unwrap, store): ${catchUpMs.toFixed(0)} ms ` +
      `(${((WRAPS / catchUpMs) * 1000).toFixed(0)}/s), ${(catchUpMs / floorMs).toFixed(2)} × floor`,
  );
  if (afterCatchUp !== STORED + WRAPS) throw new Error(`inbox holds ${afterCatchUp}`);
  console.log(`inbox with ${STORED + WRAPS} messages: ${inboxMs.toFixed(1)} ms`);
  console.log(`send to 3 loopback relays: median ${sends[5].toFixed(0)} ms, max ${sends[9].toFixed(0)} ms`);
} finally {
  await browser.close();
  await stack.stop();
}
