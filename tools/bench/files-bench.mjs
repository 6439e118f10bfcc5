// Benchmark of files in conversations in Debian's Chromium, against loopback relays and the test
// Blossom server. For files of several sizes prints the median time of
//  - sendFile: read, AES-GCM encryption, upload, the file message wrapped and published;
//  - openFile: download with the size cap, digest check, decryption.
// Needs a test build (tools/configure-test-build.sh DIR BASE && cmake --build DIR --target kestro-serve).
// Usage: KESTRO_BUILD_DIR=DIR KESTRO_TEST_PORT_BASE=BASE node tools/bench/files-bench.mjs [--runs N]
import { parseArgs } from 'node:util';
import { startBlossom, startStack } from '../../tests/support/services.mjs';
import { bridgePage, launchBridgeBrowser } from '../../tests/web/bridge/support.mjs';

const { values } = parseArgs({ options: { runs: { type: 'string', default: '5' } } });
const runs = Number(values.runs);
const SIZES_MIB = [1, 8, 24];

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

const stack = await startStack();
const blossom = await startBlossom();
const browser = await launchBridgeBrowser();
try {
  const page = await bridgePage(browser);
  const me = await page.call('init', { create: true });
  if (!me.ok) throw new Error('sign-in failed: ' + me.err);
  console.log(`files, ${runs} runs each (median ms)`);
  console.log('size MiB | sendFile | openFile');
  for (const mib of SIZES_MIB) {
    const send = [];
    const open = [];
    for (let i = 0; i < runs; i++) {
      const t = await page.evaluate(
        async ([to, bytes]) => {
          const data = new Uint8Array(bytes);
          for (let at = 0; at < bytes; at += 65536) crypto.getRandomValues(data.subarray(at, Math.min(bytes, at + 65536)));
          const file = new File([data], 'bench.bin', { type: 'application/octet-stream' });
          const t0 = performance.now();
          const sent = await ostravelle.invoke('sendFile', { to, file });
          const t1 = performance.now();
          if (!sent.ok) throw new Error(sent.err);
          const got = await ostravelle.invoke('openFile', { url: sent.record.text, tags: sent.record.tags });
          const t2 = performance.now();
          if (!got.ok || got.size !== bytes) throw new Error(got.err || 'wrong size');
          return [t1 - t0, t2 - t1];
        },
        [me.pkHex, mib * 1024 * 1024],
      );
      send.push(t[0]);
      open.push(t[1]);
    }
    console.log(`${String(mib).padStart(8)} | ${median(send).toFixed(0).padStart(8)} | ${median(open).toFixed(0).padStart(8)}`);
  }
} finally {
  await browser.close();
  await blossom.stop();
  await stack.stop();
}
