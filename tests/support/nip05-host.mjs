// A NIP-05 host on loopback, in the test's own process: answers /.well-known/nostr.json?name=…
// from a table of answers per name that the test sets, and records what was asked.
//   answers: { alice: { body: {...} | 'text', status?: 200, delayMs?: 0, headers?: {} } }
// A name without an answer gets 404.
import { createServer } from 'node:http';
import { ports } from './config.mjs';

export async function startNip05Host(port = ports.nip05) {
  let answers = {};
  const asked = [];
  const timers = new Set();
  const server = createServer((req, res) => {
    const url = new URL(req.url, 'http://x');
    asked.push(url.pathname + url.search);
    // Pages on other origins read it, as they read any NIP-05 host.
    res.setHeader('Access-Control-Allow-Origin', '*');
    const answer = url.pathname === '/.well-known/nostr.json' ? answers[url.searchParams.get('name')] : null;
    const reply = () => {
      timers.delete(timer);
      if (res.destroyed) return;
      if (!answer) return res.writeHead(404).end('not found');
      const body = typeof answer.body === 'string' ? answer.body : JSON.stringify(answer.body ?? {});
      res.writeHead(answer.status ?? 200, { 'Content-Type': 'application/json', ...answer.headers }).end(body);
    };
    const timer = setTimeout(reply, answer?.delayMs ?? 0);
    timers.add(timer);
  });
  await new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(port, '127.0.0.1', resolve);
  });
  return {
    domain: `127.0.0.1:${port}`,
    setAnswers(next) {
      answers = next;
    },
    asked: () => [...asked],
    async stop() {
      for (const t of timers) clearTimeout(t);
      server.closeAllConnections();
      await new Promise((r) => server.close(r));
    },
  };
}
