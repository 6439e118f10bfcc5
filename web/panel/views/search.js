// The search field: filters the list as it is typed, and looks up what looks like a phone number.
import { $ } from '../core/dom.js';
import { redraw } from '../core/redraw.js';
import { lookUpPhone } from '../actions/contacts.js';

const LOOKUP_DELAY_MS = 450;

let timer = null;

export function setupSearch() {
  const search = $('search');
  search.addEventListener('input', () => {
    redraw('list');
    clearTimeout(timer);
    timer = setTimeout(() => lookUpPhone(search.value.trim()), LOOKUP_DELAY_MS);
  });
}
