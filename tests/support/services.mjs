// The loopback services of a test: relays, the gateway stand-in and kestro-serve.
import { join } from 'node:path';
import { buildDir, ports, repoRoot } from './config.mjs';
import { startProcess } from './processes.mjs';

export function startRelay(port, { defaultLimit, db } = {}) {
  const args = [join(repoRoot, 'tools/relay/relay.mjs'), '--port', String(port)];
  if (defaultLimit) args.push('--default-limit', String(defaultLimit));
  if (db) args.push('--db', db);
  return startProcess(process.execPath, args, { ready: /relay listening/, name: `relay :${port}` });
}

export async function startGateway(routes = {}) {
  const proc = await startProcess(
    process.execPath,
    [join(repoRoot, 'tools/gateway/gateway.mjs'), '--port', String(ports.gateway)],
    { ready: /gateway listening/, name: 'gateway' },
  );
  const base = `http://127.0.0.1:${ports.gateway}`;
  proc.setRoutes = async (next) => {
    const res = await fetch(`${base}/__routes`, { method: 'PUT', body: JSON.stringify({ routes: next }) });
    if (!res.ok) throw new Error(`gateway routes refused: ${res.status}`);
  };
  proc.requests = async () => (await fetch(`${base}/__log`)).json();
  await proc.setRoutes(routes);
  return proc;
}

export function startServe(port = ports.serve) {
  return startProcess(join(buildDir, 'kestro-serve'), ['--port', String(port)], {
    ready: /listening/,
    name: 'kestro-serve',
  });
}

// Starts kestro-serve, the three configured relays and the gateway; `stop()` ends them all.
export async function startStack({ routes = {}, relays = ports.relays, relayOptions = {} } = {}) {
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
