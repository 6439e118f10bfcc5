// The machine-readable reason at the start of a relay's "OK" false or "CLOSED" message: the word
// before the colon when it is one the bridge acts on, else null.
const KNOWN = new Set(['rate-limited', 'auth-required', 'restricted', 'invalid', 'blocked', 'pow', 'duplicate', 'error']);

export function refusal(message) {
  if (typeof message !== 'string') return null;
  const colon = message.indexOf(':');
  if (colon <= 0) return null;
  const word = message.slice(0, colon).trim().toLowerCase();
  return KNOWN.has(word) ? word : null;
}
