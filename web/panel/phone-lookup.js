// Looking up a phone number typed in the search field.
import { state } from './state.js';
import { $ } from './dom.js';
import { call } from './bridge.js';
import { renderContacts } from './list.js';

let timer = null;

export async function maybePhoneLookup(raw) {
  const reduced = String(raw ?? '').replace(/[^0-9+]/g, '');
  if (!/^\+?[0-9]{7,}$/.test(reduced)) {
    if (state.phoneLookupMatches.length) {
      state.phoneLookupMatches = [];
      renderContacts();
    }
    return;
  }
  const number = reduced.startsWith('+') ? reduced : '+' + reduced;
  const res = await call('findByPhones', { phones: [number] });
  if (!res.ok) return;
  state.phoneLookupMatches = (Array.isArray(res.matches) ? res.matches : [])
    .filter((m) => m && typeof m.pkHex === 'string')
    .map((m) => ({ pkHex: m.pkHex.toLowerCase(), phone: String(m.phone ?? '') }));
  renderContacts();
}

export function setupSearch() {
  const search = $('search');
  search.addEventListener('input', () => {
    renderContacts();
    clearTimeout(timer);
    timer = setTimeout(() => maybePhoneLookup(search.value.trim()), 450);
  });
}
