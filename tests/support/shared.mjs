// The services a whole test run shares between its files. tests/support/run-tests.mjs (started by
// tools/test.sh) serves a small control endpoint on loopback and names it in
// KESTRO_SHARED_SERVICES; startStack() and launchBrowser() then ask it for the run's relay stack
// and Chromium instead of starting their own. Without the variable (a file run by itself) every
// file starts its own, as before.
//
//   POST /stack            the shared kestro-serve, relays and gateway are running (started if not)
//   POST /release          the shared stack is stopped, so a file can start its own on those ports
//   POST /browser {args}   the address of a shared Chromium started with these arguments
//   POST /started {what}   a file started its own stack or browser (counted for the run's summary)
export const sharedServices = process.env.KESTRO_SHARED_SERVICES || null;

export async function askShared(path, body = {}) {
  const res = await fetch(`${sharedServices}${path}`, { method: 'POST', body: JSON.stringify(body) });
  if (!res.ok) throw new Error(`shared test services: ${path} answered ${res.status}: ${await res.text()}`);
  return res.json();
}

// Tells the run that this file started a service of its own (nothing to tell when run alone).
export async function countOwnStart(what) {
  if (sharedServices) await askShared('/started', { what });
}
