// Contact actions: adding by name or key, a contact's nickname, and phone look-ups.
import { state } from '../core/state.js';
import { call } from '../core/bridge-call.js';
import { changed } from '../core/redraw.js';
import { refreshContacts, selectThread } from './inbox.js';

// Adds a contact by name, npub or hex key and opens their chat; answers the bridge's envelope.
// `onAdded` runs once the bridge has added them, before their chat opens.
export async function addContact(name, { onAdded } = {}) {
  const res = await call('contactsAdd', { name });
  if (!res.ok) return res;
  onAdded?.();
  await refreshContacts({ draw: false });
  changed('contacts');
  const pk = res.contact?.pkHex;
  if (pk) await selectThread(String(pk).toLowerCase());
  return res;
}

// Someone found by phone number becomes a contact named by that number.
export async function startChatWithPhoneHit(pkHex) {
  const hit = state.phoneLookupMatches.find((m) => m.pkHex === pkHex);
  if (!hit) return;
  const res = await call('contactsAdd', { name: hit.pkHex, nickname: hit.phone });
  if (!res.ok) return;
  await refreshContacts({ draw: false });
  await selectThread(hit.pkHex);
}

// A nickname for a contact (null or empty: none), or a new contact for a peer who is not one.
export async function renameContact(pkHex, nickname) {
  const res = await call('contactsUpdate', { pkHex, nickname: nickname || null });
  if (res.ok) await refreshContacts();
  return res;
}

export async function addPeerToContacts(pkHex) {
  const res = await call('contactsAdd', { name: pkHex });
  if (res.ok) await refreshContacts();
  return res;
}

// Who a name or key stands for, without adding anyone: the bridge's envelope ({pkHex, name}).
export async function lookUpPerson(text) {
  const res = await call('lookUpName', { name: String(text ?? '').trim() });
  return res.ok && typeof res.pkHex === 'string' ? { ...res, pkHex: res.pkHex.toLowerCase() } : { ok: false, err: res.err };
}

// Looks up a typed name as the add dialog does, without adding anyone; the list offers to open
// what it finds (or says why nothing was found) while the search text stays the same.
export async function lookUpName(text) {
  const query = String(text ?? '').trim();
  if (!query) return;
  state.nameLookup = { query, pending: true };
  changed('search');
  const res = await lookUpPerson(query);
  if (state.nameLookup?.query !== query) return; // the search changed meanwhile
  state.nameLookup = res.ok ? { query, pkHex: res.pkHex, name: String(res.name || query) } : { query, err: res.err || 'could not look the name up' };
  changed('search');
}

export function forgetNameLookup() {
  if (!state.nameLookup) return;
  state.nameLookup = null;
  changed('search');
}

// Opens the conversation of the person the search found: a contact of the name they go by.
export async function openNameLookup() {
  const hit = state.nameLookup;
  if (!hit?.pkHex) return;
  if (state.threads.has(hit.pkHex) || state.contacts.some((c) => c?.pkHex === hit.pkHex)) return selectThread(hit.pkHex);
  return addContact(hit.name);
}

const PHONE_LIKE = /^\+?[0-9]{7,}$/;

// Looks up what was typed in the search field when it looks like a phone number.
export async function lookUpPhone(raw) {
  const reduced = String(raw ?? '').replace(/[^0-9+]/g, '');
  if (!PHONE_LIKE.test(reduced)) {
    if (state.phoneLookupMatches.length) {
      state.phoneLookupMatches = [];
      changed('search');
    }
    return;
  }
  const number = reduced.startsWith('+') ? reduced : '+' + reduced;
  const res = await call('findByPhones', { phones: [number] });
  if (!res.ok) return;
  state.phoneLookupMatches = (Array.isArray(res.matches) ? res.matches : [])
    .filter((m) => m && typeof m.pkHex === 'string')
    .map((m) => ({ pkHex: m.pkHex.toLowerCase(), phone: String(m.phone ?? '') }));
  changed('search');
}
