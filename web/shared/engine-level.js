// What the window's engine (Chromium 102) lacks and bundled code calls, supplied once. The build
// (web/build.mjs) puts each in place of the engine's missing member in every bundle that names it,
// so the built code never calls the member itself.

/** `URL.canParse` (Chromium 120): whether `url` parses, against `base` when given. */
export function urlCanParse(url, base) {
  try {
    new URL(url, base);
    return true;
  } catch {
    return false;
  }
}
