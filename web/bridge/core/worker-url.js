// Where the bridge's built-in worker scripts are: files next to the bridge script, on the page's
// own origin. The bridge is a classic script, so its own address is only known while it first runs.
const scriptUrl = (() => {
  try {
    return (typeof document !== 'undefined' && document.currentScript?.src) || '';
  } catch {
    return '';
  }
})();

/** The address of the built-in worker script `file`. */
export function builtInWorkerUrl(file) {
  const base = scriptUrl || (typeof document !== 'undefined' ? document.baseURI : '');
  return new URL(file, base).href;
}
