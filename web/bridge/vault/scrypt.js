// scrypt for the password wrap, computed in a dedicated worker so that the page stays responsive
// (one derivation takes a few hundred milliseconds and 32 MiB). The worker script is a built-in
// file next to the bridge script. Where no worker can be started, the derivation runs on the page
// with the hash library instead.

const WORKER_FILE = 'scrypt-worker.js';
const IDLE_MS = 15000;

// The bridge is a classic script: its own address is only known while it first runs.
const scriptUrl = (() => {
  try {
    return (typeof document !== 'undefined' && document.currentScript?.src) || '';
  } catch {
    return '';
  }
})();

export function workerUrl() {
  const base = scriptUrl || (typeof document !== 'undefined' ? document.baseURI : '');
  return new URL(WORKER_FILE, base).href;
}

class WorkerUnavailable extends Error {}

export function createScrypt({ url = workerUrl, loadFallback }) {
  let worker = null;
  let ready = null;
  let usable = typeof Worker === 'function';
  let idleTimer = null;
  let nextId = 1;
  const pending = new Map();

  function stop() {
    worker?.terminate();
    worker = null;
    ready = null;
  }

  function failAll(error) {
    for (const { reject } of pending.values()) reject(error);
    pending.clear();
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
        if (data.error !== undefined) job.reject(new Error(data.error));
        else job.resolve(new Uint8Array(data.key));
        if (pending.size === 0) armIdle();
      };
      worker.onerror = (e) => {
        e.preventDefault?.();
        const error = announced
          ? new Error(`scrypt worker failed: ${e.message || 'unknown error'}`)
          : new WorkerUnavailable(e.message || 'worker did not load');
        stop();
        if (!announced) reject(error);
        failAll(error);
      };
    });
    return ready;
  }

  function armIdle() {
    clearTimeout(idleTimer);
    idleTimer = setTimeout(() => {
      if (pending.size === 0) stop();
    }, IDLE_MS);
  }

  async function inWorker(password, salt, opts) {
    await start();
    clearTimeout(idleTimer);
    return new Promise((resolve, reject) => {
      const id = nextId++;
      pending.set(id, { resolve, reject });
      worker.postMessage({ id, password, salt, N: opts.N, r: opts.r, p: opts.p, dkLen: opts.dkLen });
    });
  }

  async function onPage(password, salt, opts) {
    const lib = await loadFallback();
    return lib.scryptAsync(password, salt, { N: opts.N, r: opts.r, p: opts.p, dkLen: opts.dkLen });
  }

  return async function scrypt(password, salt, opts) {
    if (usable) {
      try {
        return await inWorker(password, salt, opts);
      } catch (e) {
        if (!(e instanceof WorkerUnavailable)) throw e;
        usable = false;
      }
    }
    return onPage(password, salt, opts);
  };
}
