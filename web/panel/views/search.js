// The search field: filters the list as it is typed, looks up what looks like a phone number, and
// on Enter opens the first conversation shown or, with none, looks the typed name up.
import { $ } from '../core/dom.js';
import { changed } from '../core/redraw.js';
import { forgetNameLookup, lookUpName, lookUpPhone } from '../actions/contacts.js';

const LOOKUP_DELAY_MS = 450;

let timer = null;

export function setupSearch() {
  const search = $('search');
  search.addEventListener('input', () => {
    forgetNameLookup();
    changed('search');
    clearTimeout(timer);
    timer = setTimeout(() => lookUpPhone(search.value.trim()), LOOKUP_DELAY_MS);
  });
  search.addEventListener('keydown', (ev) => {
    if (ev.key !== 'Enter' || ev.isComposing || ev.keyCode === 229) return;
    const text = search.value.trim();
    if (!text) return;
    ev.preventDefault();
    const first = $('contactsList').querySelector('.contact:not([hidden])');
    if (first) first.click();
    else lookUpName(text);
  });
}
