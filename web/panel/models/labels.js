// How a peer is labelled: the name the user gave the contact, else the name the peer chose for
// themselves (their profile's display name, else its name), else a contact's name that is only a
// key, a phone number found for them, else a short npub. Pure over the contact list, the phone
// matches and the profiles passed in; `peerLabel` reads them from the panel's state, and every
// label the panel shows or hands out (list, thread head, notifications, the call overlay) is it.
import { NPROFILE, NPUB, hex64 } from '../../shared/key-text.js';
import { renderHandle, shortNpub } from './names.js';
import { isRoomKey, roomLabelOf } from './groups.js';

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

// A contact added by key without a nickname is named by the key text: the user chose no name.
const isKeyText = (name) => {
  const s = String(name).trim();
  return hex64(s) !== null || NPUB.test(s) || NPROFILE.test(s);
};

/** The name a peer chose, from their profile; empty when they chose none. */
export function chosenName(profiles, pkHex) {
  const p = profiles && Object.hasOwn(profiles, pkHex) ? profiles[pkHex] : null;
  if (!p || typeof p !== 'object') return '';
  const pick = (v) => (typeof v === 'string' ? v.trim() : '');
  return pick(p.displayName) || pick(p.name);
}

export function labelOf(pkHex, { contacts, phoneMatches, profiles }) {
  const c = contactIn(contacts, pkHex);
  if (c && c.name && !isKeyText(c.name)) return renderHandle(c.name);
  const chosen = chosenName(profiles, pkHex);
  if (chosen) return chosen;
  if (c && c.name) return renderHandle(c.name);
  const match = phoneMatchIn(phoneMatches, pkHex);
  if (match && match.phone) return match.phone;
  return shortNpub(pkHex);
}

/**
 * A peer's label from the panel's state: its contacts, phone matches and peers' profiles. A group
 * (a room key) is labelled by its name or its members'.
 */
export function peerLabel(state, pkHex) {
  const one = (pk) => labelOf(pk, { contacts: state.contacts, phoneMatches: state.phoneLookupMatches, profiles: state.profiles });
  if (!isRoomKey(pkHex)) return one(pkHex);
  const room = state.rooms && Object.hasOwn(state.rooms, pkHex) ? state.rooms[pkHex] : null;
  return roomLabelOf(room, state.session?.pkHex, one);
}
