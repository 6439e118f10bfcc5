// Stand-in for the name-service gateway, for tests and development. Answers GET requests from a
// fixture file of routes:
//   { "routes": { "/api/name/alice.x": { "status": 200, "body": { "records": { "np": "…" } } },
//                 "/api/turn": { "status": 200, "body": {…}, "delayMs": 0 } } }
// Anything else answers 404. Tests may replace the routes while it runs:
//   PUT /__routes with the same JSON shape (loopback only, never part of the real gateway).
// Usage: node tools/gateway/gateway.mjs --port N [--fixture FILE]
import { createServer } from 'node:http';
import { readFileSync } from 'node:fs';
import { parseArgs } from 'node:util';

const { values } = parseArgs({ options: { port: { type: 'string' }, fixture: { type: 'string' } } });
const port = Number(values.port);
if (!Number.isInteger(port)) {
  console.error('usage: node tools/gateway/gateway.mjs --port N [--fixture FILE]');
  process.exit(2);
}
let routes = values.fixture ? JSON.parse(readFileSync(values.fixture, 'utf8')).routes ?? {} : {};
const log = [];

const server = createServer((req, res) => {
  const path = decodeURIComponent(new URL(req.url, 'http://x').pathname);
  // Pages call the gateway cross-origin.
  res.setHeader('Access-Control-Allow-Origin', '*');
  if (req.method === 'PUT' && path === '/__routes') {
    let body = '';
    req.on('data', (c) => (body += c));
    req.on('end', () => {
      try {
        routes = JSON.parse(body).routes ?? {};
        res.writeHead(204).end();
      } catch (e) {
        res.writeHead(400).end(String(e.message));
      }
    });
    return;
  }
  if (req.method === 'GET' && path === '/__log') {
    res.writeHead(200, { 'Content-Type': 'application/json' }).end(JSON.stringify(log));
    return;
  }
  log.push(path);
  const route = routes[path];
  const answer = () => {
    if (!route) return res.writeHead(404, { 'Content-Type': 'application/json' }).end('{"error":"not found"}');
    const body = typeof route.body === 'string' ? route.body : JSON.stringify(route.body ?? {});
    res.writeHead(route.status ?? 200, { 'Content-Type': 'application/json' }).end(body);
  };
  if (route?.delayMs) setTimeout(answer, route.delayMs);
  else answer();
});
server.listen(port, '127.0.0.1', () => console.log(`gateway listening on http://127.0.0.1:${server.address().port}`));
const stop = () => server.close(() => process.exit(0)) && setTimeout(() => process.exit(0), 500);
process.on('SIGTERM', stop);
process.on('SIGINT', stop);
