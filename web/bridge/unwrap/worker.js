// Opens gift wraps away from the page's main thread, on the WebAssembly curve library.
// Requests: { sk } sets the identity's secret key (null forgets it); { jobs: [{ id, wrap }, …] }
// opens a batch of wraps, answered in one message { results: [{ id, verified, rumor }, …] } in the
// same order; { id, wrap } opens one wrap, answered { id, verified, rumor } (rumor null when a
// check failed; `forged` set when the wrap's signature fails for its own id, see opener.js).
// Announces { ready: true } once the curve library is compiled; a worker that cannot compile it
// fails to load, and the page opens wraps itself instead.
import { createOpener } from './opener.js';
import { wasmPrimitives } from './wasm-primitives.js';
import { WARM_KEY, WARM_WRAP } from './warm-wrap.js';

const WARM_ROUNDS = 40;
const opener = createOpener(wasmPrimitives);

self.onmessage = (e) => {
  const data = e.data ?? {};
  if ('sk' in data) {
    opener.setKey(data.sk ? new Uint8Array(data.sk) : null);
    return;
  }
  if (Array.isArray(data.jobs)) {
    self.postMessage({ results: data.jobs.map(({ id, wrap }) => ({ id, ...opener.open(wrap) })) });
    return;
  }
  self.postMessage({ id: data.id, ...opener.open(data.wrap) });
};
self.postMessage({ ready: true });
// The worker starts as a sign-in begins: the path of opening a wrap is compiled fully while it goes
// on, on a wrap of its own (a message for the identity waits at most for this).
// It runs before any message is taken, so the opener's own key is free until then.
opener.setKey(WARM_KEY);
for (let i = 0; i < WARM_ROUNDS; i++) opener.open(WARM_WRAP);
opener.setKey(null);
