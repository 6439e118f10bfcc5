// Signing in and out, and the status object.
import { identityFromSecret, parseSecretInput, secretKeyFromMnemonic } from '../protocol/identity.js';
import { nextTask } from '../core/next-task.js';
import { keepMnemonic } from '../vault/keep.js';
import { NCRYPTSEC } from '../core/keys.js';
import { decryptSecretKey } from '../vault/ncryptsec.js';
import { wrapDeps } from '../vault/primitives.js';
import { SIGNED_OUT } from './registry.js';

/**
 * @param {object} deps
 * @param {{relaysFor: (me: object) => string[], prepare: (me: object) => Promise<void>,
 *   signedIn: (me: object) => void, signedOut: () => void}} deps.network  the identity's relays,
 *   what is done before its relays open (expired messages removed, who it knows), and the work
 *   that follows a sign-in (its inbox-relay list) or a sign-out
 */
export function sessionCommands({ session, pool, unwrap, store, announce, network }) {
  // Makes `identity` the signed-in one; inbox subscriptions already open move to it.
  function setIdentity(identity) {
    const previous = session.identity;
    store.drop();
    if (previous) unwrap.reset();
    session.identity = identity;
    if (previous) pool.resubscribe();
  }

  return {
    async init(payload, ctx) {
      let sk;
      let mnemonic = null;
      if (payload.create === true) {
        const { generateMnemonic, wordlist } = await ctx.libs.bip39();
        mnemonic = generateMnemonic(wordlist, 128);
        sk = await secretKeyFromMnemonic(mnemonic);
      } else {
        // Loaded first: without the library no input could become an identity anyway.
        await ctx.libs.nostr();
        const text = String(payload.mnemonic ?? '').trim();
        if (NCRYPTSEC.test(text)) {
          sk = await decryptSecretKey(text, payload.keyPassword ?? '', await wrapDeps(ctx));
        } else {
          ({ sk, mnemonic } = await parseSecretInput(text));
        }
      }
      const nostr = await ctx.libs.nostr();
      const me = identityFromSecret(nostr, sk);
      setIdentity(me);
      const handle = typeof payload.handle === 'string' ? payload.handle : '';
      const password = typeof payload.password === 'string' ? payload.password : '';
      // A sign-out or another sign-in while the wrap is made ends this one: it stores nothing and
      // opens no relay for an identity that is no longer signed in.
      const current = () => session.identity === me;
      if (!(await keepMnemonic(ctx, { mnemonic, password, handle }, current))) throw new Error(SIGNED_OUT);
      // Opening sockets and the look-ups that follow each take a task of their own, apart from the
      // key work above, so that no task of the sign-in holds the page for long.
      await nextTask();
      if (!current()) throw new Error(SIGNED_OUT);
      await network.prepare(me);
      if (!current()) throw new Error(SIGNED_OUT);
      // The pool follows this identity's relays: a previous identity's other relays close.
      pool.follow(network.relaysFor(me));
      announce();
      network.signedIn(me);
      // The caller's first drawing of the signed-in screen runs in a task after the sockets' one.
      await nextTask();
      return { ok: true, pkHex: me.pkHex, npub: me.npub, handle: payload.handle || null };
    },

    status: async () => statusOf(session, pool),

    'open-messages': async () => ({ ok: true }),

    async signOut() {
      store.drop();
      session.identity = null;
      pool.close();
      unwrap.reset();
      network.signedOut();
      announce();
      return { ok: true };
    },
  };
}

/** The status object: identity and relay pool counts. */
export function statusOf(session, pool) {
  const me = session.identity;
  const { connected, total } = pool.counts();
  return {
    ok: true,
    ready: Boolean(me),
    pkHex: me ? me.pkHex : null,
    npub: me ? me.npub : null,
    handle: null,
    relaysConnected: connected,
    relaysTotal: total,
    relays: { total, connected },
  };
}
