// Another NIP-17 client, in Node on nostr-tools' NIP-59 envelope: it writes rumors the way such
// clients do (any kind and tags, one rumor wrapped to each recipient and to itself) and opens what
// reaches it with its own code.
import * as nip59 from 'nostr-tools/nip59';
import { relayUrls } from '../../support/config.mjs';
import { nowS, publishRaw, queryRaw, waitFor } from './support.mjs';

export function otherClient(key) {
  return {
    ...key,
    // `claimId` sends the rumor claiming that id instead of its own (null: carrying none).
    async send(recipients, { kind = 14, tags = [], content, createdAt = nowS(), claimId }) {
      const template = { kind, created_at: createdAt, tags: [...recipients.map((pk) => ['p', pk]), ...tags], content };
      if (claimId === undefined) {
        const wraps = nip59.wrapManyEvents(template, key.sk, recipients);
        await publishRaw(relayUrls[0], wraps);
        return nip59.createRumor(template, key.sk);
      }
      const rumor = nip59.createRumor(template, key.sk);
      if (claimId === null) delete rumor.id;
      else rumor.id = claimId;
      await this.wrapAgain(rumor, recipients);
      return rumor;
    },
    // Wraps a rumor once more to each recipient (and to itself), as clients that resend do.
    async wrapAgain(rumor, recipients) {
      const wraps = [key.pkHex, ...recipients].map((pk) => nip59.createWrap(nip59.createSeal(rumor, key.sk, pk), pk));
      await publishRaw(relayUrls[0], wraps);
      return wraps;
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

