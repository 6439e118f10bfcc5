// Gives their words to the messages the signed-in identity stored before words were kept, in the
// background, once the sign-in's own work has had START_MS: a short transaction at a time, each in a task of its own, from where the last one
// stopped (a restart goes on from there). Progress is told as it goes, at most every
// PROGRESS_MS, and once more when the build is done.
import { nextTask } from '../core/next-task.js';

const PROGRESS_MS = 250;
const START_MS = 2000;
// A storage that fails is tried again after this long.
const RETRY_MS = 10000;

/**
 * @param {object} deps
 * @param {{indexOlder: (pk: string) => Promise<{indexed: number, finished: boolean}>,
 *   indexProgress: (pk: string) => Promise<{done: number, total: number, finished: boolean}>}} deps.store
 * @param {(pk: string, progress: {done: number, total: number, finished: boolean}) => void} deps.onProgress
 */
export function createSearchBuild({ store, onProgress, startMs = START_MS, setTimer = setTimeout, clearTimer = clearTimeout }) {
  let pk = null;
  let running = null;
  let timer = null;
  let progress = null; // {done, total, finished} of the identity signed in, once known

  function tell(mine, next) {
    progress = next;
    onProgress(mine, next);
  }

  async function run(mine) {
    try {
      let { done, total, finished } = await store.indexProgress(mine);
      if (pk !== mine) return;
      if (finished) {
        tell(mine, { done, total, finished: true });
        return;
      }
      tell(mine, { done, total, finished: false });
      let told = Date.now();
      while (pk === mine) {
        const step = await store.indexOlder(mine);
        if (pk !== mine) return;
        // Messages that arrived meanwhile count in the total: the share never reaches the whole early.
        done = Math.min(done + step.indexed, Math.max(0, total - 1));
        if (step.finished) break;
        if (Date.now() - told >= PROGRESS_MS) {
          told = Date.now();
          tell(mine, { done, total, finished: false });
        }
        await nextTask();
      }
      if (pk !== mine) return;
      const end = await store.indexProgress(mine);
      if (pk === mine) tell(mine, { ...end, done: end.total, finished: true });
    } catch {
      if (pk === mine) timer = setTimer(() => start(mine), RETRY_MS);
    }
  }

  function start(identity) {
    clearTimer(timer);
    timer = null;
    pk = identity;
    progress = null;
    const mine = identity;
    const wait = () => new Promise((resolve) => setTimer(resolve, startMs));
    running = (running ?? Promise.resolve())
      .then(wait)
      .then(() => (pk === mine ? run(mine) : undefined));
    return running;
  }

  return {
    /** Starts (or goes on with) the build for `identity`: at sign-in. */
    start,
    stop() {
      pk = null;
      progress = null;
      clearTimer(timer);
      timer = null;
    },
    /** The build's progress for `identity`: null until known. */
    progress: (identity) => (identity === pk ? progress : null),
    /** Resolves once the build under way has ended. */
    settled: () => running ?? Promise.resolve(),
  };
}
