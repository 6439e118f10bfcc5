// When an action's work runs: a burst of asks served by one run. The actions keep no timers or
// runs under way of their own; these hold them.

/**
 * `run()` once, `ms` after the first ask of a burst: asks made until it has run (and, when it
 * answers a promise, until that settles) are served by that one run.
 */
export function scheduleOnce(ms, run) {
  let pending = false;
  return () => {
    if (pending) return;
    pending = true;
    setTimeout(async () => {
      try {
        await run();
      } finally {
        pending = false;
      }
    }, ms);
  };
}

/**
 * `run()` now, and asks made while it runs served by one more run after it, so a burst costs
 * two runs at most; every ask answers the promise of the runs under way.
 */
export function coalesce(run) {
  let running = null;
  let again = false;
  return () => {
    if (running) {
      again = true;
      return running;
    }
    running = (async () => {
      do {
        again = false;
        await run();
      } while (again);
    })().finally(() => {
      running = null;
    });
    return running;
  };
}
