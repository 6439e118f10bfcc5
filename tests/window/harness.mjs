// The real program in a real window: Xvfb with a window manager, the built `kestro`, and a
// DevTools session on its page (the engine's remote debugging, switched on by the engine's own
// environment variable for this run only).
import { execFile, spawn } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { promisify } from 'node:util';
import { buildDir, ports } from '../support/config.mjs';
import { RunningProcess } from '../support/processes.mjs';
import { PageSession } from './cdp.mjs';

const run = promisify(execFile);

// Starts Xvfb on a free display (it reports the number itself) and openbox on it.
export async function startDisplay() {
  const xvfb = spawn('Xvfb', ['-displayfd', '3', '-screen', '0', '1600x1200x24', '-nolisten', 'tcp'], {
    stdio: ['ignore', 'ignore', 'pipe', 'pipe'],
  });
  const number = await new Promise((resolve, reject) => {
    let text = '';
    xvfb.stdio[3].on('data', (d) => {
      text += d;
      if (text.includes('\n')) resolve(text.trim());
    });
    xvfb.once('exit', (code) => reject(new Error(`Xvfb exited with ${code}`)));
  });
  const display = `:${number}`;
  const xvfbProc = new RunningProcess(xvfb, 'Xvfb');
  const wm = new RunningProcess(
    spawn('openbox', ['--sm-disable'], { env: { ...process.env, DISPLAY: display }, stdio: 'ignore' }),
    'openbox',
  );
  await new Promise((r) => setTimeout(r, 500));
  return {
    display,
    x: (cmd, args) => run(cmd, args, { env: { ...process.env, DISPLAY: display } }).then((r) => r.stdout),
    stop: async () => {
      await wm.stop();
      await xvfbProc.stop();
    },
  };
}

// Starts the built program on the display. Its data folder is a fresh temporary one unless
// `dataHome` is given (to see what survives a restart); `program` is another copy of it (an
// installed package's).
export async function startKestro(
  screen,
  { dataHome, env = {}, debugPort = ports.debug, program = join(buildDir, 'kestro') } = {},
) {
  const home = dataHome ?? mkdtempSync(join(tmpdir(), 'kestro-data-'));
  const runtime = mkdtempSync(join(tmpdir(), 'kestro-run-'));
  const child = spawn(program, [], {
    env: {
      ...process.env,
      DISPLAY: screen.display,
      XDG_DATA_HOME: home,
      XDG_CACHE_HOME: join(home, 'cache'),
      XDG_RUNTIME_DIR: runtime,
      QTWEBENGINE_REMOTE_DEBUGGING: `127.0.0.1:${debugPort}`,
      // Tests run as root, where the engine's sandbox cannot start; users keep it.
      QTWEBENGINE_DISABLE_SANDBOX: '1',
      QTWEBENGINE_CHROMIUM_FLAGS: '--use-fake-device-for-media-stream --use-fake-ui-for-media-stream',
      ...env,
    },
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  const proc = new RunningProcess(child, 'kestro');
  proc.output = '';
  child.stdout.on('data', (d) => (proc.output += d));
  child.stderr.on('data', (d) => (proc.output += d));
  let session;
  try {
    session = await PageSession.attach(debugPort, { urlPrefix: 'kestro://app/', timeoutMs: 30000 });
  } catch (e) {
    await proc.stop();
    throw new Error(`${e.message}\nprogram output:\n${proc.output}`);
  }
  return {
    proc,
    session,
    dataHome: home,
    // The top-level window titled "Kestro" (the program's only one, dialogs aside).
    async windowId() {
      const ids = (await screen.x('xdotool', ['search', '--sync', '--onlyvisible', '--name', '^Kestro$'])).trim().split('\n');
      return ids[0];
    },
    async stop({ keepData = Boolean(dataHome) } = {}) {
      session.close();
      await proc.stop();
      rmSync(runtime, { recursive: true, force: true });
      if (!keepData) rmSync(home, { recursive: true, force: true });
    },
  };
}

// Inner size of a window as the X server reports it.
export async function windowSize(screen, id) {
  const out = await screen.x('xwininfo', ['-id', id]);
  return {
    width: Number(/Width: (\d+)/.exec(out)[1]),
    height: Number(/Height: (\d+)/.exec(out)[1]),
  };
}
