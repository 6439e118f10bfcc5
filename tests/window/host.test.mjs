// The real program in a real window under Xvfb.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { existsSync, readdirSync, readFileSync, rmSync } from 'node:fs';
import { join } from 'node:path';
import { buildDir, ports } from '../support/config.mjs';
import { PageSession } from './cdp.mjs';
import { startDisplay, startKestro, windowSize } from './harness.mjs';

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// The pid of the running `kestro` whose data folder is `dataHome`.
function programUsing(dataHome) {
  for (const name of readdirSync('/proc')) {
    if (!/^\d+$/.test(name)) continue;
    try {
      if (readFileSync(`/proc/${name}/cmdline`, 'utf8').split('\0')[0] !== join(buildDir, 'kestro')) continue;
      if (readFileSync(`/proc/${name}/environ`, 'utf8').split('\0').includes(`XDG_DATA_HOME=${dataHome}`)) {
        return Number(name);
      }
    } catch {
      // gone meanwhile
    }
  }
  return null;
}

describe('main window', () => {
  let screen, app;
  before(async () => {
    screen = await startDisplay();
    app = await startKestro(screen);
  });
  after(async () => {
    await app?.stop();
    await screen?.stop();
  });

  test('shows the panel document forwarded from the root document', async () => {
    await app.session.waitFor(`location.href === 'kestro://app/messenger/'`);
    assert.equal(await app.session.evaluate('document.title'), 'Kestro');
  });

  test('opens one window titled Kestro at 980 × 720', async () => {
    const id = await app.windowId();
    assert.deepEqual(await windowSize(screen, id), { width: 980, height: 720 });
    assert.deepEqual(await app.session.evaluate('[innerWidth, innerHeight]'), [980, 720]);
  });

  test('refuses to shrink below 360 × 480', async () => {
    const id = await app.windowId();
    const hints = await screen.x('xprop', ['-id', id, 'WM_NORMAL_HINTS']);
    assert.match(hints, /minimum size: 360 by 480/);
    await screen.x('xdotool', ['windowsize', id, '200', '300']);
    await sleep(500);
    assert.deepEqual(await windowSize(screen, id), { width: 360, height: 480 });
    await screen.x('xdotool', ['windowsize', id, '980', '720']);
    await sleep(300);
  });

  test('keyboard zoom is off', async () => {
    const id = await app.windowId();
    await screen.x('xdotool', ['windowactivate', '--sync', id]);
    for (const keys of ['ctrl+plus', 'ctrl+equal', 'ctrl+minus', 'ctrl+0']) {
      await screen.x('xdotool', ['key', keys]);
      await sleep(200);
      assert.deepEqual(await app.session.evaluate('[devicePixelRatio, innerWidth]'), [1, 980], keys);
    }
  });

  test('page code in the built-in origin sees the host facilities', async () => {
    const seen = await app.session.evaluate(`(async () => ({
      host: typeof window.kestroHost,
      methods: Object.keys(window.kestroHost).sort(),
      info: await window.kestroHost.invoke('app_info'),
      secure: isSecureContext,
      crypto: typeof crypto.subtle.importKey,
      unlisten: typeof (await window.kestroHost.listen('kestro-updater', () => {})),
    }))()`);
    assert.deepEqual(seen, {
      host: 'object',
      methods: ['invoke', 'listen'],
      info: { version: '0.3.18', name: 'Kestro' },
      secure: true,
      crypto: 'function',
      unlisten: 'function',
    });
  });

  test('an unknown host command is refused', async () => {
    const answer = await app.session.evaluate(
      `window.kestroHost.invoke('rm_rf').then(() => 'resolved', (e) => 'rejected: ' + e)`,
    );
    assert.equal(answer, 'rejected: unknown host command: rm_rf');
  });

  test('confirm returns true only for OK', async () => {
    // The page waits in confirm() while the native box is up; answer it from the keyboard.
    for (const [key, expected] of [['Escape', false], ['Return', true]]) {
      const answer = app.session.evaluate(`confirm('Delete this chat?')`);
      await sleep(800);
      await screen.x('xdotool', ['key', key]);
      assert.equal(await answer, expected, `answered with ${key}`);
    }
  });

  test('alert does not hold the page up', async () => {
    const after = await app.session.evaluate(`(() => { alert('Saved'); return 'went on'; })()`);
    assert.equal(after, 'went on');
    await sleep(500);
    await screen.x('xdotool', ['key', 'Return']);
  });

  test('the page can load its libraries and files from its own origin', async () => {
    const loaded = await app.session.evaluate(`import('./lib/nostr.js').then((m) => typeof m.getPublicKey)`);
    assert.equal(loaded, 'function');
  });
});

describe('program life', () => {
  let screen;
  before(async () => {
    screen = await startDisplay();
  });
  after(async () => screen?.stop());

  const endings = [
    ['closing the window', (screen) => screen.x('wmctrl', ['-c', 'Kestro'])],
    ['a termination signal', (screen, app) => app.proc.child.kill('SIGTERM')],
  ];
  for (const [how, end] of endings) {
    test(`local storage survives ${how}`, async () => {
      const first = await startKestro(screen);
      const dataHome = first.dataHome;
      await first.session.waitFor(`location.href === 'kestro://app/messenger/'`);
      await first.session.evaluate(`localStorage.setItem('kestro.test', 'kept ' + 42)`);
      await end(screen, first);
      // The program ends by itself, with status 0, having shut the web view down in order.
      const { code } = await Promise.race([first.proc.exited, sleep(15000).then(() => ({ code: 'timeout' }))]);
      assert.equal(code, 0);
      first.session.close();

      const second = await startKestro(screen, { dataHome });
      try {
        await second.session.waitFor(`location.href === 'kestro://app/messenger/'`);
        assert.equal(await second.session.evaluate(`localStorage.getItem('kestro.test')`), 'kept 42');
      } finally {
        await second.stop({ keepData: false });
      }
    });
  }

  test('restart_now starts a new program in place of the old, keeping storage', async () => {
    const first = await startKestro(screen);
    const dataHome = first.dataHome;
    await first.session.waitFor(`location.href === 'kestro://app/messenger/'`);
    await first.session.evaluate(`localStorage.setItem('kestro.test', 'before restart')`);
    first.session.evaluate(`window.kestroHost.invoke('restart_now')`).catch(() => {});
    const { code } = await Promise.race([first.proc.exited, sleep(15000).then(() => ({ code: 'timeout' }))]);
    assert.equal(code, 0);
    first.session.close();

    const session = await PageSession.attach(ports.debug, { timeoutMs: 30000 });
    try {
      await session.waitFor(`location.href === 'kestro://app/messenger/'`);
      assert.equal(await session.evaluate(`localStorage.getItem('kestro.test')`), 'before restart');
    } finally {
      session.close();
      // The new program is not our child: find it by its data folder and end it like a logout would.
      const pid = programUsing(dataHome);
      assert.ok(pid && pid !== first.proc.child.pid);
      process.kill(pid, 'SIGTERM');
      while (existsSync(`/proc/${pid}`)) await sleep(100);
      rmSync(dataHome, { recursive: true, force: true });
    }
  });

  test('without a display the program says so and exits non-zero', () => {
    const env = { ...process.env };
    delete env.DISPLAY;
    delete env.WAYLAND_DISPLAY;
    const r = spawnSync(join(buildDir, 'kestro'), [], { env, encoding: 'utf8', timeout: 20000 });
    assert.notEqual(r.status, 0);
    assert.match(r.stderr, /^error while running Kestro desktop: no display/);
  });
});
