// A small Nostr client for tests: publishes events to loopback relays and reads stored ones.
import WebSocket from 'ws';

function talk(url, frame, onFrame, timeoutMs = 5000) {
  return new Promise((resolve, reject) => {
    const ws = new WebSocket(url);
    const timer = setTimeout(() => {
      ws.terminate();
      reject(new Error(`no answer from ${url}`));
    }, timeoutMs);
    const done = (value) => {
      clearTimeout(timer);
      ws.close();
      resolve(value);
    };
    ws.on('open', () => ws.send(JSON.stringify(frame)));
    ws.on('message', (data) => onFrame(JSON.parse(String(data)), done));
    ws.on('error', (e) => {
      clearTimeout(timer);
      reject(e);
    });
  });
}

export async function publishEvent(urls, event) {
  const answers = await Promise.all(
    urls.map((url) => talk(url, ['EVENT', event], (f, done) => f[0] === 'OK' && f[1] === event.id && done(f[2]))),
  );
  if (!answers.every(Boolean)) throw new Error(`a relay refused ${event.id}`);
}

export async function queryEvents(url, filter) {
  const events = [];
  await talk(url, ['REQ', 'test', filter], (f, done) => {
    if (f[0] === 'EVENT') events.push(f[2]);
    if (f[0] === 'EOSE') done();
  });
  return events;
}
