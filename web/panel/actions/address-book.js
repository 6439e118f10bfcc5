// Address-book imports: the entries of a vCard file or of the device's contact picker are looked
// up in one query, and every match is added as a contact under its address-book name.
import { call } from '../core/bridge-call.js';
import { libs } from '../core/libs.js';
import { vcardEntries } from '../models/vcard.js';
import { refreshContacts } from './inbox.js';

const digits = (s) => String(s ?? '').replace(/\D/g, '');

// Runs the look-up and add steps; `say` writes the result line. Resolves to the closing text, or
// raises an Error whose message is the failure to show.
export async function importEntries(entries, { say, lookingUp, closing }) {
  say(lookingUp(entries.length));
  const res = await call('findByPhones', { phones: entries.map((e) => e.phone) });
  if (!res.ok) throw new Error(res.err || 'lookup failed');
  const matches = (Array.isArray(res.matches) ? res.matches : []).filter((m) => m && typeof m.pkHex === 'string');
  if (!matches.length) return say('No matches among your contacts yet.');
  let added = 0;
  for (const m of matches) {
    const entry = entries.find((e) => digits(e.phone) === digits(m.phone));
    const label = entry?.name || String(m.phone ?? '');
    const r = await call('contactsAdd', { name: m.pkHex, nickname: label });
    if (r.ok) added += 1;
  }
  say(`Added ${added} of ${matches.length}${closing}`);
  await refreshContacts().catch(() => {});
}

export async function vcardFileEntries(file) {
  const text = await file.text();
  const { parse } = await libs.vcard();
  return vcardEntries(text, parse);
}

// One entry per non-empty phone of each picked contact, under the contact's first name.
export function pickedEntries(picked) {
  const entries = [];
  for (const c of Array.isArray(picked) ? picked : []) {
    const name = String((Array.isArray(c?.name) && c.name[0]) || '');
    for (const tel of Array.isArray(c?.tel) ? c.tel : []) {
      const phone = String(tel ?? '').trim();
      if (phone) entries.push({ name, phone });
    }
  }
  return entries;
}

