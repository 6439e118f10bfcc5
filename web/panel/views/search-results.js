// The messages the search field found, under the conversations it found by name: grouped by
// conversation, newest first, each a line of its text with the matched words marked. Choosing one
// opens its conversation at that message.
import { state } from '../core/state.js';
import { h } from '../core/dom.js';
import { openResult } from '../actions/search.js';
import { labelFor } from './labels.js';

// A snippet with its marked stretches: text nodes and <mark> elements, never markup.
export function markedText(snippet, marks) {
  const text = String(snippet ?? '');
  const kids = [];
  let at = 0;
  for (const mark of Array.isArray(marks) ? marks : []) {
    const [start, end] = mark.map(Number);
    if (!(start >= at && end > start && end <= text.length)) continue;
    if (start > at) kids.push(text.slice(at, start));
    kids.push(h('mark', { text: text.slice(start, end) }));
    at = end;
  }
  if (at < text.length) kids.push(text.slice(at));
  return kids;
}

function when(sec) {
  const d = new Date((Number(sec) || 0) * 1000);
  const now = new Date();
  if (d.toDateString() === now.toDateString()) return d.toLocaleTimeString(undefined, { hour: '2-digit', minute: '2-digit' });
  const opts = { day: 'numeric', month: 'short', ...(d.getFullYear() === now.getFullYear() ? {} : { year: 'numeric' }) };
  return d.toLocaleDateString(undefined, opts);
}

function hitRow(r) {
  const who = r.direction === 'out' ? 'You: ' : '';
  return h('div', { class: 'search-hit', role: 'button', tabindex: '0', 'data-pk': r.peerPkHex, 'data-id': r.id,
    onclick: () => openResult(r.peerPkHex, r.id),
    onkeydown: (ev) => ev.key === 'Enter' && openResult(r.peerPkHex, r.id),
  }, [
    h('div', { class: 'search-snippet' }, [who, ...markedText(r.snippet, r.marks)]),
    h('div', { class: 'search-when', text: when(r.createdAt) }),
  ]);
}

let drawn = { found: null, labels: null, rows: [] };

/** The elements of the message results for the list, or none while nothing was found. */
export function messageResultRows() {
  const found = state.messageSearch.found;
  if (!found || !found.results.length) return [];
  const labels = found.results.map((r) => labelFor(r.peerPkHex)).join('\n');
  if (drawn.found === found && drawn.labels === labels) return drawn.rows;
  const groups = new Map(); // conversation -> its results, in the order first found
  for (const r of found.results) {
    if (!groups.has(r.peerPkHex)) groups.set(r.peerPkHex, []);
    groups.get(r.peerPkHex).push(r);
  }
  const shown = found.results.length;
  const more = found.total === null ? ` (newest ${shown})` : found.total > shown ? ` (newest ${shown} of ${found.total})` : '';
  const rows = [h('div', { class: 'list-heading search-heading', text: `Messages${more}` })];
  for (const [peer, list] of groups) {
    rows.push(h('div', { class: 'search-group' }, [h('div', { class: 'search-peer', text: labelFor(peer) }), ...list.map(hitRow)]));
  }
  drawn = { found, labels, rows };
  return rows;
}
