// The commands over who the user knows: accepting a stranger's request, blocking and unblocking a
// key, and the blocked keys.
import { hex64 } from '../core/keys.js';
import { conversationKey } from '../../shared/conversation-key.js';

function target(payload, ctx) {
  const me = ctx.signedIn();
  // A person's key, or a group's room key (accepting or blocking the whole group).
  const peer = conversationKey(payload.peerPkHex);
  if (!peer) throw new Error('bad peer pubkey');
  return { me, peer };
}

export function peerCommands({ store, knownPeers }) {
  return {
    // The conversation leaves the requests: its peer is known from now on.
    async acceptRequest(payload, ctx) {
      const { me, peer } = target(payload, ctx);
      knownPeers.accept(me.pkHex, peer);
      return { ok: true };
    },

    // The key's messages are dropped and nothing from it is stored or rings from now on.
    async blockPeer(payload, ctx) {
      const { me, peer } = target(payload, ctx);
      knownPeers.block(me.pkHex, peer);
      await store.deleteThread(me.pkHex, peer);
      // A person's messages and reactions in groups go too: nothing they wrote stays anywhere.
      if (hex64(peer)) await store.deleteFrom(me.pkHex, peer);
      return { ok: true };
    },

    async unblockPeer(payload, ctx) {
      const { me, peer } = target(payload, ctx);
      knownPeers.unblock(me.pkHex, peer);
      return { ok: true };
    },

    // Which of the keys given are known (for conversations that hold only rings).
    async peersKnown(payload, ctx) {
      const me = ctx.identity();
      const keys = Array.isArray(payload.pkHexes) ? payload.pkHexes.map((k) => String(k).toLowerCase()) : [];
      return { ok: true, known: me ? keys.filter((k) => knownPeers.isKnown(me.pkHex, k)) : [] };
    },

    async blockedPeers(_payload, ctx) {
      const me = ctx.identity();
      return { ok: true, peers: me ? knownPeers.blockedList(me.pkHex) : [] };
    },
  };
}
