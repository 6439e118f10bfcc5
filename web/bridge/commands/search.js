// Searching the signed-in identity's stored messages by their words.
import { peerOf } from '../store/db.js';
import { queryTerms, searchableText } from '../store/words.js';
import { snippetOf } from '../store/search-snippet.js';

const DEFAULT_LIMIT = 50;
const MAX_LIMIT = 200;
// The longest query read, and the most terms of it used.
const QUERY_CHARS = 200;
const MAX_TERMS = 8;

export function searchCommands({ store, searchBuild }) {
  return {
    async searchMessages(payload, ctx) {
      const me = ctx.signedIn();
      const query = typeof payload.query === 'string' ? payload.query.slice(0, QUERY_CHARS) : '';
      const asked = Number(payload.limit);
      const limit = Number.isInteger(asked) && asked > 0 ? Math.min(asked, MAX_LIMIT) : DEFAULT_LIMIT;
      const terms = queryTerms(query).slice(0, MAX_TERMS);
      const found = terms.length ? await store.searchMessages(me.pkHex, terms, { limit }) : { records: [], total: 0 };
      ctx.signedIn();
      const progress = searchBuild.progress(me.pkHex);
      return {
        ok: true,
        query,
        results: found.records.map((r) => ({
          id: r.id,
          peerPkHex: peerOf(r),
          senderPkHex: r.senderPkHex,
          createdAt: r.createdAt,
          direction: r.direction,
          kind: r.kind ?? 14,
          ...snippetOf(searchableText(r), terms),
        })),
        total: found.total,
        indexing: progress && !progress.finished ? { done: progress.done, total: progress.total } : null,
      };
    },
  };
}
