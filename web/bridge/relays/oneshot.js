// Publishing an event to a set of relays and asking a set of relays for stored events, each relay
// over the pool's shared socket and each bounded by 6 s or, on a slow link, by the relay's pace.
import { isDialable } from './urls.js';

const ONESHOT_MS = 6000;

/**
 * @param {{publish: Function, query: Function}} pool  the relay pool
 */
export function createOneshot(pool) {
  // Publishes one event to one relay: {accepted: true} exactly when the relay answers ["OK", id,
  // true], else {accepted: false, reason}.
  const publishOne = (url, event) => pool.publish(url, event, ONESHOT_MS);

  // Publishes to a set of relays at once (exact duplicates removed) and counts acceptances; `took`
  // lists the relays that accepted, `refused` each other one's reason. Contact records stored before
  // relay lists were checked may still hold addresses the bridge does not dial; they are left out.
  async function publishTo(event, relayUrls) {
    const urls = [...new Set(relayUrls)].filter(isDialable);
    const results = await Promise.all(urls.map((url) => publishOne(url, event)));
    const took = urls.filter((_, i) => results[i].accepted);
    const refused = {};
    urls.forEach((url, i) => {
      if (!results[i].accepted) refused[url] = results[i].reason;
    });
    return { accepted: took.length, total: urls.length, took, refused };
  }

  // Asks every relay for stored events; resolves when each relay has finished (at its "EOSE", a
  // "CLOSED", when it cannot be reached, or after `timeoutMs`).
  function queryAll(relayUrls, filter, { prefix, onEvent, timeoutMs = ONESHOT_MS }) {
    const urls = [...new Set(relayUrls)].filter(isDialable);
    return Promise.all(urls.map((url) => pool.query(url, filter, { prefix, onEvent, timeoutMs }))).then(() => undefined);
  }

  return { publishOne, publishTo, queryAll };
}
