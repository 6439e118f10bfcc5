// What a failed update check says to the user: plain words, with the updater's own message kept
// for a "Details" disclosure.

// The updater's texts of a machine that cannot reach the update server.
const OFFLINE = /failed to connect|could not resolve|couldn't resolve|couldn't connect|could not connect|timed out|timeout|network|unreachable|connection (refused|reset)|host not found|no route/i;

/** {text, detail}: the sentence shown, and the technical message (empty when there is none). */
export function checkFailureText(message) {
  const detail = String(message ?? '').trim();
  if (OFFLINE.test(detail)) return { text: "Couldn't check for updates. You may be offline.", detail };
  return { text: "Couldn't check for updates. Try again later.", detail };
}
