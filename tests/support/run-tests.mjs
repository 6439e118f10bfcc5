// Runs test files with `node --test`, one file at a time, sharing one relay stack (kestro-serve,
// the three configured relays, the gateway stand-in) and one Chromium per set of launch arguments
// between the files that can share them (see shared.mjs). Files under tests/window run after the
// rest, once the shared stack is stopped, so the program window meets no relay it did not ask for.
// Files that start a stack of their own ({ own: true } in their source) run after the files that
// share, so the shared stack starts once; a file that asks for its own stack while the shared one
// runs gets the ports free all the same.
// Usage: node tests/support/run-tests.mjs FILE...   (prints the services started at the end)
import { spawn } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { createServer } from 'node:http';
import { chromium } from 'playwright-core';
import { chromiumLaunchOptions } from './browser.mjs';
import { startOwnStack } from './services.mjs';

const files = process.argv.slice(2);
const ownsStack = (file) => /\bown:\s*true\b/.test(readFileSync(file, 'utf8'));
const isWindow = (file) => file.split(/[\\/]/).includes('window');
const shares = files.filter((f) => !isWindow(f) && !ownsStack(f));
const owns = files.filter((f) => !isWindow(f) && ownsStack(f));
const windowFiles = files.filter(isWindow);

const starts = { sharedStack: 0, ownStack: 0, sharedBrowser: 0, ownBrowser: 0 };
let stack = null;
let stackChange = Promise.resolve();
const browsers = new Map(); // JSON of the arguments → launching or launched BrowserServer

// Stack changes are queued, so a start and a stop never overlap.
const changeStack = (step) => (stackChange = stackChange.then(step, step));
const ensureStack = () =>
  changeStack(async () => {
    if (stack) return;
    stack = await startOwnStack();
    starts.sharedStack++;
  });
const releaseStack = () =>
  changeStack(async () => {
    const running = stack;
    stack = null;
    await running?.stop();
  });

function browserFor(args) {
  const key = JSON.stringify(args);
  if (!browsers.has(key)) {
    const launching = chromium.launchServer({ ...chromiumLaunchOptions(args), host: '127.0.0.1' });
    browsers.set(key, launching);
    launching.then(() => starts.sharedBrowser++, () => browsers.delete(key));
  }
  return browsers.get(key);
}

const routes = {
  '/stack': async () => (await ensureStack(), {}),
  '/release': async () => (await releaseStack(), {}),
  '/browser': async ({ args }) => ({ wsEndpoint: (await browserFor(args)).wsEndpoint() }),
  '/started': async ({ what }) => {
    if (what === 'stack') starts.ownStack++;
    else if (what === 'browser') starts.ownBrowser++;
    return {};
  },
};

const control = createServer((req, res) => {
  let body = '';
  req.on('data', (c) => (body += c));
  req.on('end', async () => {
    const route = req.method === 'POST' && routes[req.url];
    if (!route) return res.writeHead(404).end();
    try {
      res.writeHead(200, { 'Content-Type': 'application/json' }).end(JSON.stringify(await route(JSON.parse(body || '{}'))));
    } catch (e) {
      res.writeHead(500).end(String(e?.stack ?? e));
    }
  });
});
await new Promise((r) => control.listen(0, '127.0.0.1', r));
const address = `http://127.0.0.1:${control.address().port}`;

async function shutDown() {
  await releaseStack();
  await Promise.all([...browsers.values()].map((b) => b.then((s) => s.close(), () => {})));
  browsers.clear();
  control.close();
}
for (const signal of ['SIGINT', 'SIGTERM']) {
  process.on(signal, () => shutDown().finally(() => process.exit(130)));
}

function runFiles(list) {
  if (list.length === 0) return Promise.resolve(0);
  return new Promise((resolve) => {
    const child = spawn(
      process.execPath,
      ['--test', '--test-concurrency=1', '--test-timeout=300000', ...list],
      { stdio: 'inherit', env: { ...process.env, KESTRO_SHARED_SERVICES: address } },
    );
    child.on('exit', (code, signal) => resolve(code ?? (signal ? 1 : 0)));
  });
}

const began = Date.now();
let status = 0;
try {
  // `node --test` runs the files it is given in its own order, so each group is a run of its own.
  status |= await runFiles(shares);
  status |= await runFiles(owns);
  await releaseStack();
  status |= await runFiles(windowFiles);
} finally {
  await shutDown();
}
const s = ((Date.now() - began) / 1000).toFixed(0);
console.log(
  `== test services: ${starts.sharedStack + starts.ownStack} stack starts (${starts.sharedStack} shared, ` +
    `${starts.ownStack} own), ${starts.sharedBrowser + starts.ownBrowser} browser starts ` +
    `(${starts.sharedBrowser} shared, ${starts.ownBrowser} own); node --test took ${s} s`,
);
process.exit(status ? 1 : 0);
