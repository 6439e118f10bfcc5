// Searching the messages from the search field (`state.messageSearch`): the results for the text
// typed, how far the word index of older messages has got, and opening a result at its message.
import { state } from '../core/state.js';
import { call } from '../core/bridge-call.js';
import { changed } from '../core/redraw.js';
import { loadOlder, selectThread } from './inbox.js';

// Pages read back at most to reach a result's message (two hundred messages each).
const MAX_PAGES = 100;

/** Searches the messages for `text` (trimmed); an empty text forgets the results. */
export async function searchMessages(text) {
  const query = String(text ?? '').trim();
  const messageSearch = state.messageSearch;
  const mine = ++messageSearch.asked;
  messageSearch.query = query;
  if (!query) {
    messageSearch.found = null;
    changed('search');
    return;
  }
  const res = await call('searchMessages', { query });
  // Only the answer to the latest text is shown.
  if (mine !== messageSearch.asked || messageSearch !== state.messageSearch || !res.ok) return;
  messageSearch.found = { query, results: Array.isArray(res.results) ? res.results : [], total: Number.isInteger(res.total) ? res.total : null };
  if (res.indexing) messageSearch.indexing = res.indexing;
  changed('search', 'indexing');
}

/** The word index's progress from the bridge: shown under the search field until it is done. */
export function indexProgress(payload) {
  const messageSearch = state.messageSearch;
  messageSearch.indexing = payload && !payload.finished ? { done: Number(payload.done) || 0, total: Number(payload.total) || 0 } : null;
  // Only the progress line draws it: the list does not change while the index is built.
  changed('indexing');
  // What was typed meanwhile may find more now.
  if (payload?.finished && messageSearch.query) searchMessages(messageSearch.query);
}

/** Opens a result's conversation with its message loaded, shown and marked for a moment. */
export async function openResult(peer, id) {
  if (!peer || !id) return;
  await selectThread(peer);
  const thread = () => state.threads.get(peer);
  for (let i = 0; i < MAX_PAGES && state.selected === peer; i++) {
    const t = thread();
    if (!t || t.messages.some((m) => m.id === id) || t.complete !== false) break;
    await loadOlder(peer);
  }
  if (state.selected !== peer) return;
  state.messageSearch.focus = { peer, id };
  changed('messages');
}

/** The message the thread is to show, once: taken by the thread view as it draws `peer`. */
export function takeFocus(peer) {
  const focus = state.messageSearch.focus;
  if (!focus || focus.peer !== peer) return null;
  state.messageSearch.focus = null;
  return focus.id;
}
