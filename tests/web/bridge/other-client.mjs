// Another NIP-17 client, in Node on nostr-tools' NIP-59 envelope: it writes rumors the way such
// clients do (any kind and tags, one rumor wrapped to each recipient and to itself) and opens what
// reaches it with its own code.
import * as nip59 from 'nostr-tools/nip59';
import { relayUrls } from '../../support/config.mjs';
import { nowS, publishRaw, queryRaw, waitFor } from './support.mjs';

export function otherClient(key) {
  return {
    ...key,
    async send(recipients, { kind = 14, tags = [], content, createdAt = nowS() }) {
      const template = { kind, created_at: createdAt, tags: [...recipients.map((pk) => ['p', pk]), ...tags], content };
      const wraps = nip59.wrapManyEvents(template, key.sk, recipients);
      await publishRaw(relayUrls[0], wraps);
      return nip59.createRumor(template, key.sk);
    },
    async received() {
      const byId = new Map();
      for (const url of relayUrls) {
        for (const wrap of await queryRaw(url, { kinds: [1059], '#p': [key.pkHex] })) {
          try {
            const rumor = nip59.unwrapEvent(wrap, key.sk);
            byId.set(rumor.id, rumor);
          } catch {
            // not for this key
          }
        }
      }
      return [...byId.values()];
    },
    waitFor(test, what) {
      return waitFor(async () => (await this.received()).find(test), { what });
    },
  };
}

