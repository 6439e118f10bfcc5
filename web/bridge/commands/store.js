// Commands over the local store: inbox, read marks, contacts and local deletion.

// The signed-in identity and the contact key a contact command is about.
function contactTarget(payload, ctx) {
  const me = ctx.signedIn();
  const key = String(payload.pkHex ?? '').toLowerCase();
  if (!key) throw new Error('pkHex required');
  return { me, key };
}

const DEFAULT_PAGE = 200;

export function storeCommands({ store, knownPeers }) {
  return {
    async inbox(_payload, ctx) {
      const me = ctx.identity();
      if (!me) return { ok: true, messages: [], readState: {} };
      return { ok: true, messages: await store.messages(me.pkHex), readState: store.readMarks(me.pkHex) };
    },

    // What the conversation list needs at sign-in, read from the store's indexes rather than from
    // every record: per peer the newest record, the unread inbound count and the total.
    async conversations(_payload, ctx) {
      const me = ctx.identity();
      if (!me) return { ok: true, conversations: [], readState: {} };
      const list = await store.conversations(me.pkHex);
      // A conversation with someone the user does not know is a request.
      const conversations = list.map((c) => ({ ...c, request: !knownPeers.isKnown(me.pkHex, c.peerPkHex, c.last?.members) }));
      return { ok: true, conversations, readState: store.readMarks(me.pkHex) };
    },

    // One conversation, newest first, for opening a thread and paging back through it.
    async messagesWith(payload, ctx) {
      const me = ctx.identity();
      const peer = String(payload.peerPkHex ?? '').toLowerCase();
      if (!me || !peer) return { ok: true, messages: [] };
      const asked = Number(payload.limit);
      const limit = Number.isInteger(asked) && asked > 0 ? asked : DEFAULT_PAGE;
      const before = payload.before === undefined || payload.before === null ? undefined : Number(payload.before);
      if (before !== undefined && Number.isNaN(before)) return { ok: true, messages: [] };
      return { ok: true, messages: await store.messagesWith(me.pkHex, peer, { limit, before }) };
    },

    async markThreadRead(payload, ctx) {
      const me = ctx.identity();
      if (!me) return { ok: true };
      const peer = String(payload.peerPkHex ?? '').toLowerCase();
      if (!peer) return { ok: true };
      const now = ctx.now();
      const asked = Number(payload.upToCreatedAt);
      const time = asked && !Number.isNaN(asked) ? asked : now;
      const marks = store.readMarks(me.pkHex);
      const stored = Number(marks[peer]) || 0;
      // Never past now: a message dated ahead (a fast clock on the sending device) would otherwise
      // carry the mark past the messages that arrive until then, and they would show as read.
      marks[peer] = Math.min(Math.max(time, stored), now);
      store.setReadMarks(me.pkHex, marks);
      return { ok: true, readUpTo: marks[peer] };
    },

    async contactsList(_payload, ctx) {
      const me = ctx.identity();
      return { ok: true, contacts: me ? store.contacts(me.pkHex) : [] };
    },

    async contactsAdd(payload, ctx) {
      const resolved = await ctx.resolve(payload.name);
      const me = ctx.signedIn();
      const list = store.contacts(me.pkHex);
      let contact = list.find((c) => c?.pkHex === resolved.pkHex);
      if (!contact) {
        const nickname = typeof payload.nickname === 'string' && payload.nickname ? payload.nickname : null;
        contact = {
          pkHex: resolved.pkHex,
          name: nickname ?? resolved.name ?? String(payload.name ?? ''),
          relays: resolved.relays,
          addedAt: ctx.now(),
        };
        list.push(contact);
        store.setContacts(me.pkHex, list);
      }
      return { ok: true, contact };
    },

    // A name looked up as contactsAdd does, without adding anyone: the search field offers to
    // open what it finds.
    async lookUpName(payload, ctx) {
      const resolved = await ctx.resolve(payload.name);
      ctx.signedIn();
      return { ok: true, pkHex: resolved.pkHex, name: resolved.name ?? String(payload.name ?? '').trim() };
    },

    async contactsUpdate(payload, ctx) {
      const { me, key } = contactTarget(payload, ctx);
      const list = store.contacts(me.pkHex);
      const contact = list.find((c) => c?.pkHex === key);
      if (!contact) throw new Error('not a contact');
      if (typeof payload.nickname === 'string') contact.name = payload.nickname;
      if (Array.isArray(payload.relays)) contact.relays = payload.relays;
      store.setContacts(me.pkHex, list);
      return { ok: true, contact };
    },

    async contactsRemove(payload, ctx) {
      const { me, key } = contactTarget(payload, ctx);
      store.setContacts(
        me.pkHex,
        store.contacts(me.pkHex).filter((c) => c?.pkHex !== key),
      );
      return { ok: true };
    },

    // Local deletion: the records leave the inbox and their gift-wrap ids are remembered, so a
    // relay delivering them again does not bring them back.
    async deleteMessage(payload, ctx) {
      const me = ctx.identity();
      const id = String(payload.id ?? '');
      if (me && id) await store.deleteMessage(me.pkHex, id);
      return { ok: true };
    },

    async deleteThread(payload, ctx) {
      const me = ctx.identity();
      const peer = String(payload.peerPkHex ?? '').toLowerCase();
      if (me && peer) await store.deleteThread(me.pkHex, peer);
      return { ok: true };
    },
  };
}
