// The search field: filters the list as it is typed, searches the messages' words, looks up what
// looks like a phone number, and on Enter opens the first conversation shown or, with none, looks
// the typed name up. Under it, how far the word index of older messages has got.
import { $, h } from '../core/dom.js';
import { state } from '../core/state.js';
import { changed, subscribe } from '../core/redraw.js';
import { forgetNameLookup, lookUpName, lookUpPhone } from '../actions/contacts.js';
import { searchMessages } from '../actions/search.js';

const LOOKUP_DELAY_MS = 450;
// Messages are searched once typing pauses this long.
const SEARCH_DELAY_MS = 120;

let timer = null;
let searchTimer = null;

function drawIndexing() {
  const line = $('searchIndexing');
  if (!line) return;
  const progress = state.messageSearch.indexing;
  line.hidden = !progress;
  if (!progress) return;
  const share = progress.total > 0 ? Math.min(99, Math.floor((progress.done / progress.total) * 100)) : 0;
  line.textContent = `Indexing messages… ${share}%`;
}

export function setupSearch() {
  const search = $('search');
  // The progress line sits under the field's row.
  search.closest('.contacts-head')?.after(h('div', { id: 'searchIndexing', class: 'search-indexing', role: 'status', hidden: '' }));
  subscribe('indexing', drawIndexing);
  search.addEventListener('input', () => {
    forgetNameLookup();
    changed('search');
    clearTimeout(timer);
    timer = setTimeout(() => lookUpPhone(search.value.trim()), LOOKUP_DELAY_MS);
    clearTimeout(searchTimer);
    searchTimer = setTimeout(() => searchMessages(search.value), SEARCH_DELAY_MS);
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
