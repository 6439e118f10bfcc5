// Benchmark of the key vault in Debian's Chromium against loopback relays. Prints:
//  - median password-wrap and unwrap times (scrypt N 32768, r 8, p 1 in the page's worker),
//  - median publishCloudBackup end to end (unwrap, wrap, sign, publish to three relays),
//  - the longest main-thread task (PerformanceObserver 'longtask') during each sign-in flow,
//  - for comparison, the longest task of one unwrap when scrypt runs on the page itself.
// Needs a test build (tools/configure-test-build.sh DIR BASE && make -C DIR kestro-serve).
// Usage: KESTRO_BUILD_DIR=DIR KESTRO_TEST_PORT_BASE=BASE node tools/bench/vault-bench.mjs [--runs N]
import { parseArgs } from 'node:util';
import { join } from 'node:path';
import { build } from 'esbuild';
import { repoRoot } from '../../tests/support/config.mjs';
import { launchBrowser, openPage } from '../../tests/support/browser.mjs';
import { startStack } from '../../tests/support/services.mjs';

const { values } = parseArgs({ options: { runs: { type: 'string', default: '7' } } });
const runs = Number(values.runs);

// The wrap module and its worker-backed scrypt, exactly as the bridge uses them, for timing.
const probe = await build({
  stdin: {
    contents: `
      import { wrapSecret, unwrapSecret } from './web/bridge/vault/wrap.js';
      import { createScrypt } from './web/bridge/vault/scrypt.js';
      const hashes = () => import('./lib/hashes.js');
      globalThis.vaultProbe = async (workerUrl) => {
        const lib = await hashes();
        const scrypt = createScrypt({ url: workerUrl, loadFallback: hashes });
        const deps = { hex: { bytesToHex: lib.bytesToHex, hexToBytes: lib.hexToBytes }, scrypt };
        return {
          wrap: (secret, password) => wrapSecret(secret, password, deps),
          unwrap: (wrap, password) => unwrapSecret(wrap, password, deps),
        };
      };`,
    resolveDir: repoRoot,
    loader: 'js',
  },
  bundle: true,
  format: 'iife',
  write: false,
  external: ['./lib/*'],
  target: 'chrome100',
});
const probeScript = probe.outputFiles[0].text;

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const ms = (x) => `${x.toFixed(0)} ms`;

const stack = await startStack();
const browser = await launchBrowser();
try {
  const open = async () => {
    const page = await openPage(browser, `${stack.pageUrl}messenger/`);
    await page.evaluate(() => {
      globalThis.longTasks = [];
      new PerformanceObserver((list) => {
        for (const e of list.getEntries()) globalThis.longTasks.push(e.duration);
      }).observe({ type: 'longtask', buffered: true });
    });
    return page;
  };
  // Runs `flow` in the page and reports its time and the longest main-thread task meanwhile.
  const measure = (page, flow, arg) =>
    page.evaluate(
      async ([source, a]) => {
        await new Promise((r) => setTimeout(r, 100));
        globalThis.longTasks.length = 0;
        const t0 = performance.now();
        const result = await (0, eval)(`(${source})`)(a);
        const elapsed = performance.now() - t0;
        await new Promise((r) => setTimeout(r, 100)); // let the observer deliver
        return { elapsed, longest: Math.max(0, ...globalThis.longTasks), result };
      },
      [flow.toString(), arg],
    );

  // 1. Wrap and unwrap through the worker.
  const page = await open();
  await page.addScriptTag({ content: probeScript });
  const wrapTimes = [];
  const unwrapTimes = [];
  let longestCrypto = 0;
  const words = 'legal winner thank year wave sausage worth useful legal winner thank yellow';
  for (let i = 0; i < runs; i++) {
    const w = await measure(page, async (s) => {
      const v = await globalThis.vaultProbe('scrypt-worker.js');
      globalThis.lastWrap = await v.wrap(s, 'bench password');
      return null;
    }, words);
    const u = await measure(page, async () => {
      const v = await globalThis.vaultProbe('scrypt-worker.js');
      return v.unwrap(globalThis.lastWrap, 'bench password');
    });
    if (u.result !== words) throw new Error('unwrap returned other words');
    wrapTimes.push(w.elapsed);
    unwrapTimes.push(u.elapsed);
    longestCrypto = Math.max(longestCrypto, w.longest, u.longest);
  }
  // The same unwrap with scrypt on the page (the fallback when no worker starts).
  const onPage = await measure(page, async () => {
    const v = await globalThis.vaultProbe('no-such-worker.js');
    return v.unwrap(globalThis.lastWrap, 'bench password');
  });
  if (onPage.result !== words) throw new Error('unwrap on the page returned other words');

  // 2. Sign-in flows through the bridge.
  const signUp = await open();
  const up = await measure(signUp, () =>
    globalThis.ostravelle.invoke('init', { create: true, password: 'bench password', handle: 'bench.kestro' }),
  );
  if (!up.result.ok) throw new Error(up.result.err);
  const publishTimes = [];
  for (let i = 0; i < runs; i++) {
    const p = await measure(signUp, () => globalThis.ostravelle.invoke('publishCloudBackup', { password: 'bench password' }));
    if (!p.result.ok) throw new Error(p.result.err);
    publishTimes.push(p.elapsed);
  }
  await signUp.evaluate(() => globalThis.ostravelle.invoke('signOut'));
  await signUp.reload();
  await signUp.evaluate(() => {
    globalThis.longTasks = [];
    new PerformanceObserver((list) => {
      for (const e of list.getEntries()) globalThis.longTasks.push(e.duration);
    }).observe({ type: 'longtask', buffered: true });
  });
  const fromWrap = await measure(signUp, async () => {
    const b = await globalThis.ostravelle.invoke('getBackup', { name: 'bench', password: 'bench password' });
    return globalThis.ostravelle.invoke('init', { mnemonic: b.mnemonic, password: 'bench password', handle: 'bench.kestro' });
  });
  const other = await open();
  const fromCloud = await measure(other, async () => {
    const b = await globalThis.ostravelle.invoke('fetchCloudBackup', { name: 'bench', password: 'bench password' });
    return globalThis.ostravelle.invoke('init', { mnemonic: b.mnemonic, password: 'bench password', handle: b.handle });
  });
  for (const r of [fromWrap, fromCloud]) if (!r.result.ok) throw new Error(r.result.err);

  console.log(`runs per median: ${runs}`);
  console.log(`wrap (scrypt in worker + AES-GCM), median:   ${ms(median(wrapTimes))}`);
  console.log(`unwrap (scrypt in worker + AES-GCM), median: ${ms(median(unwrapTimes))}`);
  console.log(`longest main-thread task during wraps/unwraps: ${ms(longestCrypto)}`);
  console.log(`publishCloudBackup end to end (3 relays), median: ${ms(median(publishTimes))}`);
  console.log(`sign-up (init create + password + handle): ${ms(up.elapsed)}, longest task ${ms(up.longest)}`);
  console.log(`sign-in from the device wrap (getBackup + init): ${ms(fromWrap.elapsed)}, longest task ${ms(fromWrap.longest)}`);
  console.log(`sign-in from the cloud (fetchCloudBackup + init): ${ms(fromCloud.elapsed)}, longest task ${ms(fromCloud.longest)}`);
  console.log(`for comparison, unwrap with scrypt on the page: ${ms(onPage.elapsed)}, longest task ${ms(onPage.longest)}`);
  console.log('(longest task 0 ms: no task over the 50 ms long-task threshold)');
} finally {
  await browser.close();
  await stack.stop();
}
