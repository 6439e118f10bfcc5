// Start-up benchmark: time from process start to the panel document's first script, and peak
// memory of the whole process tree, for Kestro and for the bare engine showing the same files.
// Usage: node tools/bench/startup-bench.mjs [runs]   (needs a built test or shipped build:
// KESTRO_BUILD_DIR, default build-test; builds the kestro-bare-engine target itself)
import { spawn, execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { buildDir, ports } from '../../tests/support/config.mjs';
import { startDisplay } from '../../tests/window/harness.mjs';
import { listTargets, PageSession } from '../../tests/window/cdp.mjs';
import { treePssKiB } from './proc-tree.mjs';

const runs = Number(process.argv[2] ?? 5);
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

execFileSync('cmake', ['--build', buildDir, '--target', 'kestro-bare-engine', 'kestro'], { stdio: 'ignore' });

async function measure(screen, command, args, env) {
  const start = performance.timeOrigin + performance.now();
  const child = spawn(command, args, {
    env: { ...process.env, ...env, DISPLAY: screen.display, QTWEBENGINE_DISABLE_SANDBOX: '1',
           QTWEBENGINE_REMOTE_DEBUGGING: `127.0.0.1:${ports.debug}` },
    stdio: 'ignore',
  });
  let peak = 0;
  const sampler = setInterval(() => (peak = Math.max(peak, treePssKiB(child.pid))), 50);
  let target;
  while (!target) {
    await sleep(20);
    target = (await listTargets(ports.debug).catch(() => [])).find((t) => /\/messenger\/(index\.html)?$/.test(t.url));
  }
  const session = new PageSession(target.webSocketDebuggerUrl);
  await session.opened;
  // The panel document's first script runs as soon as its response has arrived and parsing began.
  const firstScript = await session.waitFor(
    `(() => { const n = performance.getEntriesByType('navigation')[0]; return n && n.responseEnd > 0 && performance.timeOrigin + n.responseEnd; })()`,
  );
  await sleep(2000);  // memory settles after the first paint
  clearInterval(sampler);
  peak = Math.max(peak, treePssKiB(child.pid));
  session.close();
  child.kill('SIGTERM');
  await new Promise((r) => child.once('exit', r));
  await sleep(300);
  return { ms: firstScript - start, mib: peak / 1024 };
}

const screen = await startDisplay();
const dataHome = mkdtempSync(join(tmpdir(), 'kestro-bench-'));
try {
  const kestro = () => measure(screen, join(buildDir, 'kestro'), [], {
    XDG_DATA_HOME: dataHome, XDG_CACHE_HOME: join(dataHome, 'cache'), XDG_RUNTIME_DIR: dataHome });
  const bare = () => measure(screen, join(buildDir, 'kestro-bare-engine'), [`file://${buildDir}/www/index.html`], {
    XDG_RUNTIME_DIR: dataHome });
  await kestro();  // warm-up: first start creates the profile
  await bare();
  const k = [], b = [];
  for (let i = 0; i < runs; i++) {
    k.push(await kestro());
    b.push(await bare());
  }
  const row = (name, xs) => {
    const ms = median(xs.map((x) => x.ms)), mib = median(xs.map((x) => x.mib));
    return { name, ms, mib };
  };
  const rk = row('kestro', k), rb = row('bare engine', b);
  console.log(`start-up, median of ${runs} runs (process start -> panel's first script; peak PSS of the process tree)`);
  console.log(`${'program'.padEnd(12)} ${'time ms'.padStart(9)} ${'memory MiB'.padStart(11)}`);
  for (const r of [rk, rb]) console.log(`${r.name.padEnd(12)} ${r.ms.toFixed(0).padStart(9)} ${r.mib.toFixed(1).padStart(11)}`);
  console.log(`overhead     ${(((rk.ms / rb.ms) - 1) * 100).toFixed(1).padStart(8)}% ${(((rk.mib / rb.mib) - 1) * 100).toFixed(1).padStart(10)}%`);
} finally {
  await screen.stop();
  rmSync(dataHome, { recursive: true, force: true });
}
