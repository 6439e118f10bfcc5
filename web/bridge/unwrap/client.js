// Opens gift wraps for the unwrap path: in dedicated workers on the WebAssembly curve library (a
// built-in file next to the bridge script, so it loads from the page's own origin), or, where no
// worker starts or it cannot compile WebAssembly, on the page with the Nostr page library.
//
// Wraps that arrive together (a catch-up delivers hundreds in a burst) are gathered for one turn of
// the event loop, or until a batch is full, and sent in batches, each to the worker with the least
// work in hand; each batch is answered in one message. Two workers open wraps side by side on a
// machine with two cores or more. The wraps a worker still held when it failed are opened on the
// page, so a failure loses none.
//
// A worker is handed at most IN_WORKER wraps it has not answered yet; the rest wait on the page,
// where the unwrap path bounds how many are taken up at once. A wrap whose signature failed for its
// own id is remembered (by id and signature, a bounded number) and answered at once when a relay
// sends it again; a copy with the same id and signature but altered fields is still opened, so a
// forgery never stands in for the genuine wrap.
import { boundedSet } from '../core/bounded.js';
import { libraryPrimitives } from '../protocol/giftwrap.js';
import { nextTask } from '../core/next-task.js';
import { builtInWorkerUrl } from '../core/worker-url.js';
import { createOpener } from './opener.js';

const WORKER_FILE = 'unwrap-worker.js';
// Wraps per message to a worker: large enough that messaging costs little beside opening them,
// small enough that the first messages of a burst are stored and drawn while the rest are opened.
const BATCH = 25;
// Wraps sent to the workers in one task of the page.
const FLUSH_MAX = 200;
// A worker that failed after it had loaded is replaced this many times; then the page opens wraps.
const MAX_RESTARTS = 3;
// Wraps handed to one worker and not answered yet: enough batches to keep it busy between answers.
export const IN_WORKER = 200;
// Wraps remembered as failing their signature check.
export const FAILED_WRAPS = 10000;

const NOT_OPENED = Object.freeze({ verified: false, rumor: null });
const failedKey = (wrap) => `${wrap?.id}:${wrap?.sig}`;

export const unwrapWorkerUrl = () => builtInWorkerUrl(WORKER_FILE);

// A worker per core, at most two. On two cores (the relays and the browser on the same two), a
// catch-up of 1,000 wraps took 0.40 x the page library's time with two workers against 0.51 x with
// one, and no task of the page ran longer: the page waits on the relays much of the time.
const defaultWorkers = () => Math.max(1, Math.min(2, Number(globalThis.navigator?.hardwareConcurrency) || 1));

/**
 * @param {object} opts
 * @param {() => Promise<any>} opts.loadLibrary  the Nostr page library, for the page's own path
 * @param {(() => string)|string} [opts.url]  the worker script
 * @param {boolean} [opts.useWorker]  false: always open on the page
 * @param {number} [opts.workers]  how many workers open wraps side by side
 * @param {number} [opts.rememberFailed]  how many failed wraps are remembered
 */
export function createUnwrapper({
  loadLibrary,
  url = unwrapWorkerUrl,
  useWorker = typeof Worker === 'function',
  workers = defaultWorkers(),
  rememberFailed = FAILED_WRAPS,
}) {
  let usable = useWorker;
  let restarts = 0;
  let slots = [];
  let nextId = 1;
  let queue = []; // jobs waiting for the next batch: { me, wrap, resolve, reject }
  let flushQueued = false;
  let pageOpener = null;
  let pageOwner = null;
  // Counts the identities forgotten: a job of an earlier one is never opened, so no path (a worker
  // failing after a sign-out, the page library still loading) puts a signed-out key back.
  let epoch = 0;
  const failed = boundedSet(rememberFailed);

  // The answer for a job; a forged wrap is remembered.
  function answer(job, result) {
    if (result.forged === true) failed.add(failedKey(job.wrap));
    job.resolve({ verified: result.verified === true, rumor: result.rumor ?? null });
  }

  async function onPage(me, wrap, jobEpoch) {
    if (jobEpoch !== epoch) return NOT_OPENED;
    const nostr = await loadLibrary();
    if (jobEpoch !== epoch) return NOT_OPENED;
    pageOpener ??= createOpener(libraryPrimitives(nostr));
    if (pageOwner !== me) {
      pageOpener.setKey(me.sk);
      pageOwner = me;
    }
    return pageOpener.open(wrap);
  }

  // The batch goes out in the next task of the page.
  function schedule() {
    if (flushQueued) return;
    flushQueued = true;
    nextTask().then(flush);
  }

  const openOnPage = (job) => onPage(job.me, job.wrap, job.epoch).then((result) => answer(job, result), job.reject);

  function startSlot() {
    const slot = { worker: null, announced: false, keyOwner: null, pending: new Map() };
    try {
      slot.worker = new Worker(typeof url === 'function' ? url() : url);
    } catch {
      usable = false;
      return null;
    }
    slot.worker.onmessage = (e) => {
      const data = e.data ?? {};
      if (data.ready) {
        slot.announced = true;
        return;
      }
      for (const result of Array.isArray(data.results) ? data.results : [data]) {
        const job = slot.pending.get(result.id);
        if (!job) continue;
        slot.pending.delete(result.id);
        answer(job, result);
      }
      if (queue.length) schedule();
    };
    slot.worker.onerror = (e) => {
      e.preventDefault?.();
      lose(slot);
    };
    return slot;
  }

  // A worker that failed: gone, and its wraps opened on the page. One that never loaded means
  // workers or WebAssembly are unavailable here; one that failed later is replaced a few times.
  function lose(slot) {
    if (!slots.includes(slot)) return;
    slot.worker.terminate();
    slots = slots.filter((s) => s !== slot);
    if (!slot.announced || ++restarts > MAX_RESTARTS) {
      usable = false;
      for (const other of slots) if (!other.announced) lose(other);
    }
    const jobs = [...slot.pending.values()];
    slot.pending.clear();
    for (const job of jobs) openOnPage(job);
  }

  function ensureSlots() {
    while (usable && slots.length < workers) {
      const slot = startSlot();
      if (!slot) break;
      slots.push(slot);
    }
  }

  function flush() {
    flushQueued = false;
    // Copying wraps to the workers is the page's work: a flood is sent a slice per task, so no
    // task of the page runs long.
    ensureSlots();
    if (!usable || !slots.length) {
      const jobs = queue.splice(0, FLUSH_MAX);
      if (queue.length) schedule();
      for (const job of jobs) openOnPage(job);
      return;
    }
    // Only as many as the workers have room for: the rest are sent as answers come back.
    const room = slots.reduce((n, slot) => n + Math.max(0, IN_WORKER - slot.pending.size), 0);
    const jobs = queue.splice(0, Math.min(FLUSH_MAX, room));
    if (queue.length && jobs.length === FLUSH_MAX) schedule();
    for (let i = 0; i < jobs.length; ) {
      const me = jobs[i].me;
      const batch = [];
      while (i < jobs.length && batch.length < BATCH && jobs[i].me === me) batch.push(jobs[i++]);
      const slot = slots.reduce((a, b) => (b.pending.size < a.pending.size ? b : a));
      if (slot.keyOwner !== me) {
        slot.worker.postMessage({ sk: me.sk });
        slot.keyOwner = me;
      }
      const message = [];
      for (const job of batch) {
        const id = nextId++;
        slot.pending.set(id, job);
        message.push({ id, wrap: job.wrap });
      }
      try {
        slot.worker.postMessage({ jobs: message });
      } catch {
        lose(slot); // a wrap that cannot be copied to a worker is opened on the page
      }
    }
  }

  return {
    /** Opens one wrap for `me`: { verified, rumor } (rumor null when a check failed). */
    open(me, wrap) {
      if (failed.has(failedKey(wrap))) return Promise.resolve({ ...NOT_OPENED });
      if (!usable) return new Promise((resolve, reject) => openOnPage({ me, wrap, epoch, resolve, reject }));
      return new Promise((resolve, reject) => {
        queue.push({ me, wrap, epoch, resolve, reject });
        // A full batch goes out at once: while a relay's burst of frames holds the page, a task
        // asked for now would run only after all of them, and the workers would wait meanwhile.
        if (queue.length >= BATCH) flush();
        else schedule();
      });
    },

    /** Starts the workers ahead of the first wrap (the curve library takes a moment to compile). */
    warm() {
      ensureSlots();
    },

    /** Forgets the identity's key everywhere. */
    forget() {
      epoch++;
      // Wraps not yet answered are dropped unopened: their identity is gone. A worker's late
      // answer for one finds no job.
      for (const job of queue.splice(0)) job.resolve({ ...NOT_OPENED });
      pageOpener?.setKey(null);
      pageOwner = null;
      for (const slot of slots) {
        if (slot.keyOwner) slot.worker.postMessage({ sk: null });
        slot.keyOwner = null;
        for (const job of slot.pending.values()) job.resolve({ ...NOT_OPENED });
        slot.pending.clear();
      }
    },

    /** Which path opens wraps: 'worker' while workers do, else 'page'. */
    mode: () => (usable && slots.length ? 'worker' : 'page'),
  };
}
