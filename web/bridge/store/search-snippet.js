// The line a search result shows: the part of a message's text around its first match, with where
// the matched words lie in it, for the panel to mark (as text, never as markup).
import { meets, tokensOf } from './words.js';

/** Characters of a message a result shows, and of them how many come before the first match. */
export const SNIPPET_CHARS = 160;
const LEAD_CHARS = 40;
const ELLIPSIS = '…';

const isLow = (text, i) => i > 0 && i < text.length && /[\udc00-\udfff]/.test(text[i]);

/**
 * {snippet, marks}: the text around the first word that meets a term (line breaks as spaces), an
 * ellipsis where it was cut, and the matched stretches as [start, end) offsets into the snippet,
 * in order and not overlapping.
 * @param {string} text @param {{word: string, prefix: boolean}[]} terms
 */
export function snippetOf(text, terms) {
  const source = typeof text === 'string' ? text : '';
  const spans = [];
  for (const t of tokensOf(source)) {
    if (!terms.some((term) => meets(t.word, term))) continue;
    const last = spans[spans.length - 1];
    if (last && t.start <= last[1]) last[1] = Math.max(last[1], t.end);
    else spans.push([t.start, t.end]);
  }
  let start = spans.length ? Math.max(0, spans[0][0] - LEAD_CHARS) : 0;
  if (isLow(source, start)) start--;
  let end = Math.min(source.length, start + SNIPPET_CHARS);
  if (isLow(source, end)) end--;
  const head = start > 0 ? ELLIPSIS : '';
  const body = source.slice(start, end).replace(/[\r\n\t]/g, ' ');
  const shift = head.length - start;
  const marks = spans
    .filter(([a, b]) => a < end && b > start)
    .map(([a, b]) => [Math.max(a, start) + shift, Math.min(b, end) + shift]);
  return { snippet: head + body + (end < source.length ? ELLIPSIS : ''), marks };
}
