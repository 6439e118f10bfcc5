// scrypt for the password wrap, computed in a dedicated worker so that the page stays responsive
// (one derivation takes a few hundred milliseconds and 32 MiB). The worker script is a built-in
// file next to the bridge script. Where no worker can be started, the derivation runs on the page
// with the hash library instead.

import { builtInWorkerUrl } from '../core/worker-url.js';

const WORKER_FILE = 'scrypt-worker.js';
const IDLE_MS = 15000;

export const workerUrl = () => builtInWorkerUrl(WORKER_FILE);

class WorkerUnavailable extends Error {}

// One derivation at a time goes to the worker, each with a time limit: a derivation still running
// after it has its worker ended and replaced, so one costly wrap cannot hold every later sign-in.
// Version-1 parameters take well under a second; the largest accepted ones about eight times that.
export const DERIVATION_LIMIT_MS = 30000;

export function createScrypt({ url = workerUrl, loadFallback, limitMs = DERIVATION_LIMIT_MS }) {
  let worker = null;
  let ready = null;
  let usable = typeof Worker === 'function';
  let idleTimer = null;
  let nextId = 1;
  const queue = [];
  let running = null; // { id, job, timer }

  function stop() {
    worker?.terminate();
    worker = null;
    ready = null;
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
        if (!running || running.id !== data.id) return;
        if (data.error !== undefined) finish(new Error(data.error));
        else finish(null, new Uint8Array(data.key));
      };
      worker.onerror = (e) => {
        e.preventDefault?.();
        const error = announced
          ? new Error(`scrypt worker failed: ${e.message || 'unknown error'}`)
          : new WorkerUnavailable(e.message || 'worker did not load');
        stop();
        if (!announced) reject(error);
        if (running) finish(error);
      };
    });
    return ready;
  }

  function finish(error, key) {
    const { job, timer } = running;
    clearTimeout(timer);
    running = null;
    if (error) job.reject(error);
    else job.resolve(key);
    pump();
  }

  async function pump() {
    if (running) return;
    const job = queue.shift();
    if (!job) {
      armIdle();
      return;
    }
    clearTimeout(idleTimer);
    const id = nextId++;
    running = { id, job, timer: null };
    try {
      await start();
    } catch (e) {
      if (running?.id === id) finish(e);
      return;
    }
    if (running?.id !== id) return;
    running.timer = setTimeout(() => {
      stop();
      finish(new Error('key derivation took too long'));
    }, limitMs);
    const { password, salt, opts } = job;
    worker.postMessage({ id, password, salt, N: opts.N, r: opts.r, p: opts.p, dkLen: opts.dkLen });
  }

  function armIdle() {
    clearTimeout(idleTimer);
    idleTimer = setTimeout(() => {
      if (!running && queue.length === 0) stop();
    }, IDLE_MS);
  }

  function inWorker(password, salt, opts) {
    return new Promise((resolve, reject) => {
      queue.push({ password, salt, opts, resolve, reject });
      pump();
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
