// A relay on loopback that the test drives instead of one that follows the protocol: it records
// every frame it receives, answers as the test tells it, and pushes any frame the test hands it on
// the subscriptions clients hold open. Runs in the test's own process; `stop()` ends it.
//
//   relay.received          [{ path, frame, at }] every parsed frame, in order of arrival
//   relay.serve(subId, filter, path)  -> frames (texts or events) to answer a REQ with; [] by default
//   relay.eose              false: REQs get no "EOSE" (a relay that never finishes)
//   relay.answerAfter(subId, filter, path) -> ms the answer to a REQ (events and "EOSE") is held;
//                           0 by default (a relay that answers late)
//   relay.okFor(event, path) -> true | false | 'silent' | 'wrong-id-then-ok' | 'drop' | a refusal
//                           text (an "OK" false with it) for each "EVENT"; 'drop' ends the socket
//                           without answering
//   relay.closeReq(subId, filter, path) -> null, or a text: the REQ is answered with "CLOSED" and it
//   relay.challenge         a text: sent as ["AUTH", challenge] to every new socket
//   relay.info              the information document served over HTTP (null: 404); CORS open
//   relay.mute              true: record what arrives but answer nothing (a half-open socket)
//   relay.push(frame, pred) sends a frame (text, array, or (subId) => either) on every open
//                           subscription that `pred({ subId, filter, path })` accepts
//   relay.pushEvent(event, pred)  the same with ["EVENT", subId, event]
//   relay.open()            the open subscriptions: [{ subId, filter, path }]
//   relay.connections()     how many sockets are open now
//   relay.dropAll()         ends every socket without a closing handshake
import { createServer } from 'node:http';
import { WebSocketServer } from 'ws';

export async function startHostileRelay(port) {
  const http = createServer((req, res) => {
    const headers = { 'Access-Control-Allow-Origin': '*', 'Access-Control-Allow-Headers': '*' };
    relay.infoRequests++;
    if (req.method === 'GET' && relay.info) {
      return res.writeHead(200, { ...headers, 'Content-Type': 'application/nostr+json' }).end(JSON.stringify(relay.info));
    }
    res.writeHead(404, headers).end();
  });
  const server = new WebSocketServer({ server: http });
  await new Promise((resolve, reject) => {
    http.once('listening', resolve);
    http.once('error', reject);
    http.listen(port, '127.0.0.1');
  });
  const sockets = new Set();
  const subs = []; // { ws, subId, filter, path }

  const relay = {
    url: `ws://127.0.0.1:${port}`,
    received: [],
    serve: () => [],
    eose: true,
    okFor: () => true,
    closeReq: () => null,
    answerAfter: () => 0,
    challenge: null,
    info: null,
    infoRequests: 0,
    mute: false,

    open: () => subs.map(({ subId, filter, path }) => ({ subId, filter, path })),
    connections: () => sockets.size,

    push(frame, pred = () => true) {
      let sent = 0;
      for (const sub of subs) {
        if (!pred({ subId: sub.subId, filter: sub.filter, path: sub.path })) continue;
        const value = typeof frame === 'function' ? frame(sub.subId) : frame;
        sub.ws.send(typeof value === 'string' ? value : JSON.stringify(value));
        sent++;
      }
      return sent;
    },
    pushEvent(event, pred) {
      return relay.push((subId) => ['EVENT', subId, event], pred);
    },

    // Resolves with the first received frame that `pred` accepts, looking at earlier ones too.
    async waitForFrame(pred, { timeoutMs = 10000 } = {}) {
      const end = Date.now() + timeoutMs;
      for (;;) {
        const hit = relay.received.find((r) => pred(r.frame, r.path));
        if (hit) return hit;
        if (Date.now() > end) throw new Error(`hostile relay :${port}: no such frame within ${timeoutMs} ms`);
        await new Promise((r) => setTimeout(r, 50));
      }
    },

    dropAll() {
      for (const ws of sockets) ws.terminate();
    },

    async stop() {
      relay.dropAll();
      await new Promise((r) => server.close(r));
      http.closeAllConnections();
      await new Promise((r) => http.close(r));
    },
  };

  const forget = (ws, subId) => {
    for (let i = subs.length - 1; i >= 0; i--) {
      if (subs[i].ws === ws && (subId === undefined || subs[i].subId === subId)) subs.splice(i, 1);
    }
  };
  const send = (ws, frame) => ws.send(typeof frame === 'string' ? frame : JSON.stringify(frame));

  server.on('connection', (ws, req) => {
    sockets.add(ws);
    if (relay.challenge) send(ws, ['AUTH', relay.challenge]);
    ws.on('error', () => {});
    ws.on('close', () => {
      sockets.delete(ws);
      forget(ws);
    });
    ws.on('message', (data) => {
      let frame;
      try {
        frame = JSON.parse(String(data));
      } catch {
        return;
      }
      relay.received.push({ path: req.url, frame, at: Date.now() });
      if (relay.mute || !Array.isArray(frame)) return;
      if (frame[0] === 'REQ') {
        const [, subId, filter] = frame;
        forget(ws, subId);
        const closed = relay.closeReq(subId, filter, req.url);
        if (closed) {
          send(ws, ['CLOSED', subId, closed]);
          return;
        }
        subs.push({ ws, subId, filter, path: req.url });
        const answer = () => {
          if (ws.readyState !== ws.OPEN) return;
          for (const item of relay.serve(subId, filter, req.url) ?? []) {
            send(ws, typeof item === 'string' || Array.isArray(item) ? item : ['EVENT', subId, item]);
          }
          if (relay.eose) send(ws, ['EOSE', subId]);
        };
        const held = relay.answerAfter(subId, filter, req.url);
        if (held > 0) setTimeout(answer, held);
        else answer();
      } else if (frame[0] === 'CLOSE') {
        forget(ws, frame[1]);
      } else if (frame[0] === 'EVENT') {
        const event = frame[1];
        const answer = relay.okFor(event, req.url);
        if (answer === 'silent') return;
        if (answer === 'drop') {
          ws.terminate();
          return;
        }
        if (answer === 'wrong-id-then-ok') {
          send(ws, ['OK', 'f'.repeat(64), true, '']);
          setTimeout(() => ws.readyState === ws.OPEN && send(ws, ['OK', event?.id, true, '']), 300);
          return;
        }
        const refusal = typeof answer === 'string' ? answer : 'blocked: test';
        send(ws, ['OK', event?.id, answer === true, answer === true ? '' : refusal]);
      }
    });
  });
  return relay;
}
