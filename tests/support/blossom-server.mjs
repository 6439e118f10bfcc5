// A Blossom file server for tests, on loopback: blobs kept by blossom-server-sdk's file-system
// storage, `PUT /upload` taking only a valid upload authorization (kind 24242) of the blob sent,
// `GET`/`HEAD /<sha256>[.ext]` serving them, every answer open to any origin. Test controls:
// `GET /__log` lists the blob requests since start, `PUT /__replace/<sha256>` swaps a stored blob's
// bytes for the body (a server that serves something else under the digest), `PUT /__hold` with
// "on" keeps every upload unanswered until "off" (or until the client gives up, which the log notes
// as `{method: 'PUT', path: '/upload', dropped: true}`).
//   node tests/support/blossom-server.mjs --port N --dir DIR
import { createServer } from 'node:http';
import { createHash } from 'node:crypto';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { Readable } from 'node:stream';
import { parseArgs } from 'node:util';
import { LocalStorage } from 'blossom-server-sdk/storage/local';
import { verifyEvent } from 'nostr-tools/pure';

const { values } = parseArgs({ options: { port: { type: 'string' }, dir: { type: 'string' } } });
const port = Number(values.port);
const dir = values.dir ?? mkdtempSync(join(tmpdir(), 'kestro-blossom-'));
const MAX_BLOB = 64 * 1024 * 1024;
const base = `http://127.0.0.1:${port}`;

const storage = new LocalStorage(dir);
await storage.setup();
const meta = new Map(); // sha256 -> {size, type, uploaded, owners}
const log = [];
let hold = false;
const released = [];

const HEADERS = {
  'Access-Control-Allow-Origin': '*',
  'Access-Control-Allow-Headers': 'Authorization, Content-Type, X-SHA-256, X-Content-Length, X-Content-Type',
  'Access-Control-Allow-Methods': 'GET, HEAD, PUT, DELETE, OPTIONS',
  'Access-Control-Expose-Headers': 'X-Reason',
};

function refuse(res, status, reason) {
  res.writeHead(status, { ...HEADERS, 'X-Reason': reason, 'Content-Type': 'application/json' });
  res.end(JSON.stringify({ message: reason }));
}

async function body(req, cap) {
  const chunks = [];
  let size = 0;
  for await (const c of req) {
    size += c.length;
    if (size > cap) throw new Error('too large');
    chunks.push(c);
  }
  return Buffer.concat(chunks);
}

// The upload authorization of a request, or the reason it is refused.
function authorization(req, sha256) {
  const header = req.headers.authorization ?? '';
  if (!header.startsWith('Nostr ')) return { reason: 'authorization required' };
  let ev;
  try {
    ev = JSON.parse(Buffer.from(header.slice(6), 'base64').toString('utf8'));
  } catch {
    return { reason: 'unreadable authorization' };
  }
  if (!ev || ev.kind !== 24242 || !verifyEvent(ev)) return { reason: 'invalid authorization event' };
  const tag = (name) => ev.tags.filter((t) => t[0] === name).map((t) => t[1]);
  const now = Math.floor(Date.now() / 1000);
  if (tag('t')[0] !== 'upload') return { reason: 'authorization is not for uploads' };
  if (!(Number(tag('expiration')[0]) > now)) return { reason: 'authorization expired' };
  if (ev.created_at > now + 60) return { reason: 'authorization from the future' };
  const xs = tag('x');
  if (xs.length && !xs.includes(sha256)) return { reason: 'authorization is for another blob' };
  return { pubkey: ev.pubkey };
}

async function upload(req, res) {
  let bytes;
  try {
    bytes = await body(req, MAX_BLOB);
  } catch {
    return refuse(res, 413, 'blob too large');
  }
  const sha256 = createHash('sha256').update(bytes).digest('hex');
  const announced = req.headers['x-sha-256'];
  if (announced && announced !== sha256) return refuse(res, 400, 'X-SHA-256 does not match the body');
  if (hold) {
    const dropped = await new Promise((resolve) => {
      released.push(() => resolve(false));
      res.once('close', () => resolve(!res.writableEnded));
    });
    if (dropped) return log.push({ method: 'PUT', path: '/upload', dropped: true });
  }
  const auth = authorization(req, sha256);
  if (!auth.pubkey) return refuse(res, 401, auth.reason);
  const type = String(req.headers['content-type'] ?? 'application/octet-stream').split(';')[0];
  if (!(await storage.hasBlob(sha256))) {
    await storage.writeBlob(sha256, Readable.from(bytes), type);
    // The storage answers once it has read the stream, maybe before the file is all written.
    const written = () => storage.getBlobSize(sha256).catch(() => 0); // no file yet: nothing written
    while ((await written()) < bytes.length) await new Promise((r) => setTimeout(r, 5));
  }
  const entry = meta.get(sha256) ?? { size: bytes.length, type, uploaded: Math.floor(Date.now() / 1000), owners: new Set() };
  entry.owners.add(auth.pubkey);
  meta.set(sha256, entry);
  res.writeHead(200, { ...HEADERS, 'Content-Type': 'application/json' });
  res.end(JSON.stringify({ url: `${base}/${sha256}`, sha256, size: entry.size, type: entry.type, uploaded: entry.uploaded }));
}

async function serveBlob(req, res, sha256) {
  if (!(await storage.hasBlob(sha256))) return refuse(res, 404, 'blob not found');
  const size = await storage.getBlobSize(sha256);
  const type = meta.get(sha256)?.type ?? 'application/octet-stream';
  res.writeHead(200, { ...HEADERS, 'Content-Type': type, 'Content-Length': size });
  if (req.method === 'HEAD') return res.end();
  (await storage.readBlob(sha256)).pipe(res);
}

const server = createServer(async (req, res) => {
  const path = new URL(req.url, base).pathname;
  try {
    if (req.method === 'OPTIONS') {
      res.writeHead(204, HEADERS);
      return res.end();
    }
    if (path === '/__log') {
      res.writeHead(200, { 'Content-Type': 'application/json' });
      return res.end(JSON.stringify(log));
    }
    const replace = /^\/__replace\/([0-9a-f]{64})$/.exec(path);
    if (replace && req.method === 'PUT') {
      const file = storage.getBlobFilename(replace[1]);
      if (!file) return refuse(res, 404, 'blob not found');
      writeFileSync(join(dir, file), await body(req, MAX_BLOB));
      res.writeHead(204);
      return res.end();
    }
    if (path === '/__hold' && req.method === 'PUT') {
      hold = String(await body(req, 16)) === 'on';
      if (!hold) for (const go of released.splice(0)) go();
      res.writeHead(204);
      return res.end();
    }
    log.push({ method: req.method, path });
    if (path === '/upload' && req.method === 'PUT') return await upload(req, res);
    if (path === '/upload' && req.method === 'HEAD') return refuse(res, 404, 'no upload check here');
    const blob = /^\/([0-9a-f]{64})(\.[a-z0-9]+)?$/.exec(path);
    if (blob && (req.method === 'GET' || req.method === 'HEAD')) return await serveBlob(req, res, blob[1]);
    refuse(res, 404, 'not found');
  } catch (e) {
    refuse(res, 500, String(e?.message ?? e));
  }
});

server.listen(port, '127.0.0.1', () => console.log(`blossom listening on ${base}`));
const stop = () => {
  server.close();
  if (!values.dir) rmSync(dir, { recursive: true, force: true });
  process.exit(0);
};
process.on('SIGTERM', stop);
process.on('SIGINT', stop);
