// The loopback services of a test: relays, the gateway stand-in and kestro-serve.
import { join } from 'node:path';
import { buildDir, ports, repoRoot } from './config.mjs';
import { startProcess } from './processes.mjs';
import { askShared, countOwnStart, sharedServices } from './shared.mjs';

export function startRelay(port, { defaultLimit, db, authGiftWraps, maxSubscriptions, maxMessageLength } = {}) {
  const args = [join(repoRoot, 'tools/relay/relay.mjs'), '--port', String(port)];
  if (defaultLimit) args.push('--default-limit', String(defaultLimit));
  if (db) args.push('--db', db);
  if (authGiftWraps) args.push('--auth-gift-wraps');
  if (maxSubscriptions) args.push('--max-subscriptions', String(maxSubscriptions));
  if (maxMessageLength) args.push('--max-message-length', String(maxMessageLength));
  return startProcess(process.execPath, args, { ready: /relay listening/, name: `relay :${port}` });
}

// The test-only controls of the gateway stand-in: its routes and the paths it was asked for (those
// since `logFrom`, the log's length when this file took the gateway over).
function gatewayControls(target, logFrom = 0) {
  const base = `http://127.0.0.1:${ports.gateway}`;
  target.setRoutes = async (next) => {
    const res = await fetch(`${base}/__routes`, { method: 'PUT', body: JSON.stringify({ routes: next }) });
    if (!res.ok) throw new Error(`gateway routes refused: ${res.status}`);
  };
  target.requests = async () => (await (await fetch(`${base}/__log`)).json()).slice(logFrom);
  return target;
}

export async function startGateway(routes = {}) {
  const proc = await startProcess(
    process.execPath,
    [join(repoRoot, 'tools/gateway/gateway.mjs'), '--port', String(ports.gateway)],
    { ready: /gateway listening/, name: 'gateway' },
  );
  gatewayControls(proc);
  await proc.setRoutes(routes);
  return proc;
}

export function startServe(port = ports.serve) {
  return startProcess(join(buildDir, 'kestro-serve'), ['--port', String(port)], {
    ready: /listening/,
    name: 'kestro-serve',
  });
}

// Starts kestro-serve, the relays (the three configured ones unless told) and the gateway of one
// file; `stop()` ends them all.
export async function startOwnStack({ routes = {}, relays = ports.relays, relayOptions = {} } = {}) {
  const started = [];
  try {
    started.push(await startServe());
    for (const port of relays) started.push(await startRelay(port, relayOptions));
    const gateway = await startGateway(routes);
    started.push(gateway);
    return {
      pageUrl: `http://127.0.0.1:${ports.serve}/`,
      gateway,
      relays: started.slice(1, 1 + relays.length),
      stop: () => Promise.all(started.map((p) => p.stop())),
    };
  } catch (e) {
    await Promise.all(started.map((p) => p.stop()));
    throw e;
  }
}

const refuseStop = (what) => () => {
  throw new Error(`${what} is shared by the test run and cannot be stopped: start this file's stack with { own: true }`);
};

// The run's shared stack, with the gateway's routes set for this file. Its relays and gateway
// cannot be stopped; `stop()` only clears the routes and leaves the services to the next file.
async function sharedStack(routes) {
  await askShared('/stack');
  const gateway = gatewayControls({ stop: refuseStop('the gateway') });
  const logFrom = (await gateway.requests()).length;
  gatewayControls(gateway, logFrom);
  await gateway.setRoutes(routes);
  return {
    pageUrl: `http://127.0.0.1:${ports.serve}/`,
    gateway,
    relays: ports.relays.map((port) => ({ port, name: `relay :${port}`, stop: refuseStop(`relay :${port}`) })),
    stop: () => gateway.setRoutes({}),
  };
}

// kestro-serve, the three configured relays and the gateway with `routes`. Inside a whole test run
// these are the run's shared services; a file that stops or replaces a relay or the gateway, or
// needs other relays or relay options, says so with `own: true` and gets a stack of its own (the
// shared one is stopped first, as the two use the same ports; the run starts such files last).
export async function startStack({ own = false, routes = {}, relays = ports.relays, relayOptions = {} } = {}) {
  const special = relays !== ports.relays || Object.keys(relayOptions).length > 0;
  if (sharedServices && !own && !special) return sharedStack(routes);
  if (sharedServices) await askShared('/release');
  await countOwnStart('stack');
  return startOwnStack({ routes, relays, relayOptions });
}

// A Blossom file server on the port the test build names (tests/support/blossom-server.mjs), with
// its test controls: `requests()` (the blob requests it served), `replace(sha256, bytes)` and
// `hold(on)` (uploads left unanswered while on).
export async function startBlossom(port = ports.blossom) {
  const proc = await startProcess(process.execPath, [join(repoRoot, 'tests/support/blossom-server.mjs'), '--port', String(port)], {
    ready: /blossom listening/,
    name: `blossom :${port}`,
  });
  proc.url = `http://127.0.0.1:${port}`;
  proc.requests = async () => (await fetch(`${proc.url}/__log`)).json();
  proc.replace = async (sha256, bytes) => {
    const res = await fetch(`${proc.url}/__replace/${sha256}`, { method: 'PUT', body: bytes });
    if (!res.ok) throw new Error(`blob not replaced: ${res.status}`);
  };
  proc.hold = async (on) => {
    await fetch(`${proc.url}/__hold`, { method: 'PUT', body: on ? 'on' : 'off' });
  };
  return proc;
}
