// A per-identity list of server addresses kept on this device (relays, file servers): the
// build-time list until the user edits it, edits checked and refused with the text the user sees.

/**
 * @param {object} o
 * @param {(pk: string) => string[] | null} o.stored  the identity's own list, null when it has none
 * @param {(pk: string, list: string[]) => void} o.save
 * @param {readonly string[]} o.fallback  the list in use without an own one
 * @param {(text: string) => string} o.check  an address typed by the user, as kept; raises
 * @param {(a: string, b: string) => boolean} [o.same]  whether two addresses name one server
 * @param {number} o.max
 * @param {{duplicate: string, absent: string, last: string, full: string}} o.texts  the refusals
 */
export function createAddressList({ stored, save, fallback, check, same = (a, b) => a === b, max, texts }) {
  const listFor = (pk) => (pk && stored(pk)) || [...fallback];
  return {
    /** The list in use for an identity (the fallback while signed out or without one). */
    listFor,
    /** Whether this identity has a list of its own on this device. */
    isOwn: (pk) => Boolean(stored(pk)),
    save,

    /** The list with `text` added; raises with the refusal text. */
    added(pk, text) {
      const url = check(text);
      const list = listFor(pk);
      if (list.some((u) => same(u, url))) throw new Error(texts.duplicate);
      if (list.length >= max) throw new Error(texts.full);
      return [...list, url];
    },

    /** The list without `url`; an empty list is refused. */
    removed(pk, url) {
      const list = listFor(pk);
      const next = list.filter((u) => u !== url);
      if (next.length === list.length) throw new Error(texts.absent);
      if (!next.length) throw new Error(texts.last);
      return next;
    },
  };
}
