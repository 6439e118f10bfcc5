// One running program per user: a second start brings the first window forward and ends.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { buildDir } from '../support/config.mjs';
import { startDisplay, startKestro } from './harness.mjs';

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// Starts the program as a user would a second time (same display, data and runtime folders) and
// waits for it to end on its own.
function startAgain(screen, dataHome, runtime) {
  const child = spawn(join(buildDir, 'kestro'), [], {
    env: {
      ...process.env,
      DISPLAY: screen.display,
      XDG_DATA_HOME: dataHome,
      XDG_CACHE_HOME: join(dataHome, 'cache'),
      XDG_RUNTIME_DIR: runtime,
      QTWEBENGINE_DISABLE_SANDBOX: '1',
    },
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  let output = '';
  child.stdout.on('data', (d) => (output += d));
  child.stderr.on('data', (d) => (output += d));
  return Promise.race([
    new Promise((resolve) => child.once('exit', (code) => resolve({ code, output }))),
    sleep(20000).then(() => {
      child.kill('SIGKILL');
      return { code: 'still running after 20 s', output };
    }),
  ]);
}

async function isMinimized(screen, id) {
  return /_NET_WM_STATE_HIDDEN/.test(await screen.x('xprop', ['-id', id, '_NET_WM_STATE']));
}

describe('single instance', () => {
  let screen, runtime;
  before(async () => {
    screen = await startDisplay();
    runtime = mkdtempSync(join(tmpdir(), 'kestro-run-'));
  });
  after(async () => {
    await screen?.stop();
    rmSync(runtime, { recursive: true, force: true });
  });

  test('a second start brings the running window forward and exits 0', async () => {
    const first = await startKestro(screen, { env: { XDG_RUNTIME_DIR: runtime } });
    try {
      await first.session.waitFor(`location.href === 'kestro://app/messenger/'`);
      const id = await first.windowId();
      await screen.x('xdotool', ['windowminimize', '--sync', id]);
      assert.equal(await isMinimized(screen, id), true);

      const second = await startAgain(screen, first.dataHome, runtime);
      assert.equal(second.code, 0, second.output);
      assert.equal(second.output, '');

      await sleep(500);
      assert.equal(await isMinimized(screen, id), false);
      assert.equal((await screen.x('xdotool', ['getactivewindow'])).trim(), id);
      // Still the one program, its page alive.
      assert.equal(first.proc.child.exitCode, null);
      assert.equal(await first.session.evaluate('location.href'), 'kestro://app/messenger/');
    } finally {
      await first.stop({ keepData: false });
    }
  });

  test('a program that was killed leaves nothing in the way of the next start', async () => {
    const first = await startKestro(screen, { env: { XDG_RUNTIME_DIR: runtime } });
    await first.session.waitFor(`location.href === 'kestro://app/messenger/'`);
    first.proc.child.kill('SIGKILL');
    await first.proc.exited;
    await first.stop({ keepData: false });

    const next = await startKestro(screen, { env: { XDG_RUNTIME_DIR: runtime } });
    try {
      await next.session.waitFor(`location.href === 'kestro://app/messenger/'`);
    } finally {
      await next.stop({ keepData: false });
    }
  });
});
