// A TCP proxy on loopback that puts distance between a client and a server: every chunk is held
// `delayMs` in each direction, and a new connection is held one round trip (2 × delayMs) before
// anything passes, as a TCP handshake costs. It counts the connections it accepted.
//
//   const proxy = await startLatencyProxy({ port, targetPort, delayMs });
//   proxy.connections   connections accepted so far
//   await proxy.stop()
import { connect, createServer } from 'node:net';

export async function startLatencyProxy({ port, targetPort, delayMs }) {
  const open = new Set();
  const proxy = { connections: 0, stop };

  const server = createServer((client) => {
    proxy.connections++;
    const upstream = connect(targetPort, '127.0.0.1');
    open.add(client).add(upstream);
    const readyAt = Date.now() + 2 * delayMs;
    // Each chunk leaves `delayMs` after it came, and never before the handshake's round trip; the
    // end of a direction follows its last chunk.
    const relay = (from, to) => {
      let last = 0;
      const later = (fn) => {
        last = Math.max(last, Date.now() + delayMs, readyAt);
        setTimeout(fn, last - Date.now());
      };
      from.on('data', (chunk) => later(() => to.writable && to.write(chunk)));
      from.on('end', () => later(() => to.end()));
    };
    relay(client, upstream);
    relay(upstream, client);
    const close = () => {
      client.destroy();
      upstream.destroy();
      open.delete(client);
      open.delete(upstream);
    };
    client.on('error', close);
    upstream.on('error', close);
    client.on('close', () => setTimeout(close, delayMs));
    upstream.on('close', () => setTimeout(close, delayMs));
  });
  await new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(port, '127.0.0.1', resolve);
  });

  async function stop() {
    for (const socket of open) socket.destroy();
    await new Promise((r) => server.close(r));
  }
  return proxy;
}
