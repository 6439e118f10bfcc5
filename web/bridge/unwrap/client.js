// Opens gift wraps for the unwrap path: in a dedicated worker on the WebAssembly curve library
// (a built-in file next to the bridge script, so it loads from the page's own origin), or, where
// no worker starts or it cannot compile WebAssembly, on the page with the Nostr page library.
import { libraryPrimitives } from '../giftwrap.js';
import { createOpener } from './opener.js';

const WORKER_FILE = 'unwrap-worker.js';

// The bridge is a classic script: its own address is only known while it first runs.
const scriptUrl = (() => {
  try {
    return (typeof document !== 'undefined' && document.currentScript?.src) || '';
  } catch {
    return '';
  }
})();

export function unwrapWorkerUrl() {
  const base = scriptUrl || (typeof document !== 'undefined' ? document.baseURI : '');
  return new URL(WORKER_FILE, base).href;
}

class WorkerUnavailable extends Error {}

/**
 * @param {object} opts
 * @param {() => Promise<any>} opts.loadLibrary  the Nostr page library, for the page's own path
 * @param {(() => string)|string} [opts.url]  the worker script
 * @param {boolean} [opts.useWorker]  false: always open on the page
 */
export function createUnwrapper({ loadLibrary, url = unwrapWorkerUrl, useWorker = typeof Worker === 'function' }) {
  let usable = useWorker;
  let worker = null;
  let ready = null;
  let keyOwner = null; // the identity whose key the worker holds
  let nextId = 1;
  const pending = new Map();
  let pageOpener = null;
  let pageOwner = null;

  function stop() {
    worker?.terminate();
    worker = null;
    ready = null;
    keyOwner = null;
  }

  function start() {
    if (ready) return ready;
    ready = new Promise((resolve, reject) => {
      let announced = false;
      try {
        worker = new Worker(typeof url === 'function' ? url() : url);
      } catch (e) {
        reject(new WorkerUnavailable(String(e?.message ?? e)));
        return;
      }
      worker.onmessage = (e) => {
        const data = e.data ?? {};
        if (data.ready) {
          announced = true;
          resolve();
          return;
        }
        const job = pending.get(data.id);
        if (!job) return;
        pending.delete(data.id);
        job.resolve({ verified: data.verified === true, rumor: data.rumor ?? null });
      };
      worker.onerror = (e) => {
        e.preventDefault?.();
        stop();
        const error = announced ? new Error('unwrap worker failed') : new WorkerUnavailable('unwrap worker did not load');
        if (!announced) reject(error);
        for (const job of pending.values()) job.reject(error);
        pending.clear();
      };
    });
    return ready;
  }

  async function inWorker(me, wrap) {
    await start();
    if (keyOwner !== me) {
      worker.postMessage({ sk: me.sk });
      keyOwner = me;
    }
    return new Promise((resolve, reject) => {
      const id = nextId++;
      pending.set(id, { resolve, reject });
      worker.postMessage({ id, wrap });
    });
  }

  async function onPage(me, wrap) {
    const nostr = await loadLibrary();
    pageOpener ??= createOpener(libraryPrimitives(nostr));
    if (pageOwner !== me) {
      pageOpener.setKey(me.sk);
      pageOwner = me;
    }
    return pageOpener.open(wrap);
  }

  return {
    /** Opens one wrap for `me`: { verified, rumor } (rumor null when a check failed). */
    async open(me, wrap) {
      if (usable) {
        try {
          return await inWorker(me, wrap);
        } catch (e) {
          if (!(e instanceof WorkerUnavailable)) throw e;
          usable = false;
        }
      }
      return onPage(me, wrap);
    },

    /** Starts the worker ahead of the first wrap (the curve library takes a moment to compile). */
    warm() {
      if (usable) start().catch(() => (usable = false));
    },

    /** Forgets the identity's key everywhere. */
    forget() {
      pageOpener?.setKey(null);
      pageOwner = null;
      if (worker && keyOwner) worker.postMessage({ sk: null });
      keyOwner = null;
    },

    /** Which path opens wraps: 'worker' once it has loaded, else 'page'. */
    mode: () => (usable && worker ? 'worker' : 'page'),
  };
}
