// How a peer is labelled: the contact's name, else a phone number found for them, else a short
// npub. Pure over the contact list and the phone matches passed in.
import { renderHandle, shortNpub } from './names.js';

// The contact list is searched on every row of every draw; index it once per list.
let index = { list: null, byKey: new Map() };

export function contactIn(contacts, pkHex) {
  if (index.list !== contacts) {
    const byKey = new Map();
    for (const c of contacts || []) if (c && !byKey.has(c.pkHex)) byKey.set(c.pkHex, c);
    index = { list: contacts, byKey };
  }
  return index.byKey.get(pkHex) || null;
}

export function phoneMatchIn(matches, pkHex) {
  return (matches || []).find((m) => m.pkHex === pkHex) || null;
}

export function labelOf(pkHex, { contacts, phoneMatches }) {
  const c = contactIn(contacts, pkHex);
  if (c && c.name) return renderHandle(c.name);
  const match = phoneMatchIn(phoneMatches, pkHex);
  if (match && match.phone) return match.phone;
  return shortNpub(pkHex);
}
