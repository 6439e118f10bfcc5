// A loader that runs `load` once and keeps its result. A failed load is not kept, so the next
// caller tries again.
export function loadOnce(load) {
  let pending = null;
  return () => {
    if (!pending) {
      pending = load().catch((e) => {
        pending = null;
        throw e;
      });
    }
    return pending;
  };
}
